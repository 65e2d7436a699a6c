#pragma once

#include <vector>

#include "collision/contact.h"

namespace kinora {

// A convex piece placed in the world with its edge normals, for one detection pass.
struct WorldPiece {
    std::vector<Vec2> vertices;
    std::vector<Vec2> normals;  // outward unit normal per edge, (0, 0) for a zero-length edge
    const std::vector<bool>* outer = nullptr;
    bool has_outer = false;
    Vec2 lo, hi;  // bounding box
};

void place_piece(const ConvexPiece& piece, const Body& body, WorldPiece& out);

void circle_circle_contact(uint64_t index_a, const Body& a, double radius_a, uint64_t index_b, const Body& b,
                           double radius_b, std::vector<Contact>& out);

// Piece p of body a against piece q of body b; `box_test` when either body has several pieces.
void piece_piece_contact(uint64_t index_a, const Body& a, const WorldPiece& p, uint64_t index_b,
                         const Body& b, const WorldPiece& q, bool box_test, std::vector<Contact>& out);

}  // namespace kinora
