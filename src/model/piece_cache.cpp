/*
 * Keeps convex pieces per body id and cuts a shape again when it has changed. frame_pieces marks
 * the entries it uses and then sweeps out the rest.
 */
#include "model/piece_cache.h"

#include <utility>

#include "model/geometry.h"

namespace kinora {

SharedPieces cached_convex_pieces(PieceCache& cache, const Body& body) {
    static const SharedPieces kNone = std::make_shared<const std::vector<ConvexPiece>>();
    if (round_radius(body.shape)) return kNone;
    PieceCache::Entry& e = cache.by_body[body.id];
    e.used = true;
    // A new vector replaces the old one, so holders of the earlier pointer keep their pieces
    // intact.
    if (!e.pieces || !(e.shape == body.shape)) {
        e.pieces = std::make_shared<const std::vector<ConvexPiece>>(shape_convex_pieces(body.shape));
        e.shape = body.shape;
        ++cache.decompositions;
    }
    return e.pieces;
}

std::vector<SharedPieces> frame_pieces(PieceCache& cache, const std::vector<Body>& bodies) {
    // A body that has become round stays unmarked too, so its old entry goes.
    for (auto& [id, entry] : cache.by_body) entry.used = false;
    std::vector<SharedPieces> out;
    out.reserve(bodies.size());
    for (const Body& b : bodies) out.push_back(cached_convex_pieces(cache, b));
    std::erase_if(cache.by_body, [](const auto& kv) { return !kv.second.used; });
    return out;
}

}  // namespace kinora
