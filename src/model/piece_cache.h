#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/polygon.h"
#include "model/scene.h"

namespace kinora {

// The convex pieces of one shape, shared read-only by everything that uses them in a frame.
using SharedPieces = std::shared_ptr<const std::vector<ConvexPiece>>;

// Convex pieces kept from frame to frame per body: decomposing a concave polygon costs far more than
// comparing its outline, so a body's shape is decomposed again only when it differs from the cached one.
struct PieceCache {
    struct Entry {
        BodyShape shape;
        SharedPieces pieces;
        bool used = false;
    };
    std::unordered_map<uint64_t, Entry> by_body;  // body id
    uint64_t decompositions = 0;                  // shapes cut into pieces so far
};

// The pieces of the body's shape (shape_convex_pieces), from the cache while its shape is unchanged.
// Round shapes have no pieces and are not cached.
SharedPieces cached_convex_pieces(PieceCache& cache, const Body& body);

// Pieces for every body of the list, in list order; entries of bodies no longer in the list are dropped.
std::vector<SharedPieces> frame_pieces(PieceCache& cache, const std::vector<Body>& bodies);

}  // namespace kinora
