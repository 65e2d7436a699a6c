#pragma once

#include <vector>

#include "collision/contact.h"

namespace kinora {

// Maps the piece through a pose given by its position and the cosine and sine of its angle; `vertices` and
// `normals` have room for the piece's vertices.
WorldPiece place_piece(const ConvexPiece& piece, Vec2 pos, double cos_angle, double sin_angle, Vec2* vertices,
                       Vec2* normals);
// The same with the piece's outer_piece_mask given, which a collider keeps rather than reading the flags of
// every piece it places in every pass.
WorldPiece place_piece(const ConvexPiece& piece, uint64_t outer_mask, Vec2 pos, double cos_angle,
                       double sin_angle, Vec2* vertices, Vec2* normals);
// The same written into `out`, every field of it, without a copy through a temporary; with `lanes` (room for
// 16 values) a plain four-cornered piece also gets its lanes there.
void place_piece(WorldPiece& out, const ConvexPiece& piece, uint64_t outer_mask, Vec2 pos, double cos_angle,
                 double sin_angle, Vec2* vertices, Vec2* normals, double* lanes = nullptr);
// Whether a box placed with room for lanes gets them: the processor has four-wide lanes (AVX2), chosen at
// start. The contacts are the same either way.
bool wide_box_lanes();

// Bit i set for an outer edge i < 64 of the piece.
uint64_t outer_piece_mask(const ConvexPiece& piece);

// The cosine and sine of a body's angle, worked out once per detection pass for all its contacts.
struct BodyTurn {
    double cos = 1.0;
    double sin = 0.0;
};
BodyTurn body_turn(const Body& body);

void circle_piece_contact(uint64_t circle_index, const Body& circle, BodyTurn circle_turn,
                          uint64_t polygon_index, const Body& polygon, BodyTurn polygon_turn,
                          const Vec2* piece, size_t count, const std::vector<bool>& outer, double radius,
                          std::vector<Contact>& out);

void circle_circle_contact(uint64_t index_a, const Body& a, BodyTurn turn_a, double radius_a,
                           uint64_t index_b, const Body& b, BodyTurn turn_b, double radius_b,
                           std::vector<Contact>& out);

// Piece p of body a against piece q of body b.
void piece_piece_contact(uint64_t index_a, const Body& a, const WorldPiece& p, uint64_t index_b,
                         const Body& b, const WorldPiece& q, std::vector<Contact>& out);

}  // namespace kinora
