#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "collision/contact.h"
#include "collision/narrow_phase.h"
#include "collision/pair_grid.h"
#include "model/geometry.h"

namespace kinora {

namespace {

// Drops a contact when an earlier kept one of the same pair sits within 1 mm with nearly the same normal.
// `turn`: cos and sin of a's angle, so the points are exactly body_to_world's.
void remove_duplicates(const Body& a, BodyTurn turn, std::vector<Contact>& out, size_t first) {
    if (out.size() - first < 2) return;
    const auto to_world = [&](Vec2 v) {
        return a.pos + Vec2{v.x * turn.cos - v.y * turn.sin, v.x * turn.sin + v.y * turn.cos};
    };
    // The first is always kept.
    size_t kept = first + 1;
    for (size_t k = first + 1; k < out.size(); ++k) {
        const Vec2 pk = to_world(out[k].local_a);
        bool duplicate = false;
        for (size_t m = first; m < kept && !duplicate; ++m) {
            // A point 1 mm off on either axis is at least that far: the cheap tests come first.
            const Vec2 d = to_world(out[m].local_a) - pk;
            duplicate = dot(out[m].normal, out[k].normal) > 0.995 && std::abs(d.x) < 0.001 &&
                        std::abs(d.y) < 0.001 && length(d) < 0.001;
        }
        if (duplicate) continue;
        if (kept != k) out[kept] = out[k];
        ++kept;
    }
    out.resize(kept);
}

// Counter-clockwise and strictly convex, every edge longer than 1 µm.
bool regular_piece(const std::vector<Vec2>& v) {
    const size_t n = v.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 e = v[(i + 1) % n] - v[i], f = v[(i + 2) % n] - v[(i + 1) % n];
        if (!(length(e) > 1e-6) || !(cross(e, f) > 0.0)) return false;
    }
    return true;
}

}  // namespace

std::vector<BodyCollider> build_colliders(const std::vector<Body>& bodies) {
    std::vector<SharedPieces> pieces;
    pieces.reserve(bodies.size());
    for (const Body& b : bodies) {
        pieces.push_back(std::make_shared<const std::vector<ConvexPiece>>(
            b.collidable && !round_radius(b.shape) ? shape_convex_pieces(b.shape)
                                                   : std::vector<ConvexPiece>{}));
    }
    return build_colliders(bodies, pieces);
}

std::vector<BodyCollider> build_colliders(const std::vector<Body>& bodies,
                                          const std::vector<SharedPieces>& pieces) {
    static const SharedPieces kNone = std::make_shared<const std::vector<ConvexPiece>>();
    std::vector<BodyCollider> out(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        BodyCollider& c = out[i];
        c.pieces = kNone;
        c.collidable = b.collidable;
        if (!c.collidable) continue;
        const std::optional<double> radius = round_radius(b.shape);
        c.circular = radius.has_value();
        c.radius = radius.value_or(0.0);
        c.bound = shape_bounding_radius(b.shape);
        if (!c.circular && pieces[i]) c.pieces = pieces[i];
        for (const ConvexPiece& piece : *c.pieces) {
            Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
            for (const Vec2 v : piece.vertices) {
                lo = {std::min(lo.x, v.x), std::min(lo.y, v.y)};
                hi = {std::max(hi.x, v.x), std::max(hi.y, v.y)};
            }
            const bool empty = piece.vertices.empty();
            c.piece_centres.push_back(empty ? Vec2{} : (lo + hi) * 0.5);
            c.piece_half_sizes.push_back(empty ? Vec2{} : (hi - lo) * 0.5);
            c.piece_regular.push_back(regular_piece(piece.vertices));
            c.piece_outer_masks.push_back(outer_piece_mask(piece));
        }
    }
    return out;
}

bool find_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                   std::vector<Contact>& out, PairSearch search) {
    ContactScratch scratch;
    return find_contacts(bodies, col, out, scratch, search);
}

bool find_pairs(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                ContactScratch& scratch, PairSearch search) {
    std::vector<std::pair<uint32_t, uint32_t>>& pairs = scratch.pairs;
    pairs.clear();
    if (search == PairSearch::Auto)
        search = bodies.size() < kFewBodies ? PairSearch::AllPairs : PairSearch::Grid;
    const PairCircles circles{bodies, col};
    const bool listed =
        search == PairSearch::AllPairs ? all_pairs(circles, pairs) : PairGrid(circles, scratch).pairs(pairs);
    if (!listed) {
        // A crowded pass must not keep its gigabytes of buffers for the next one.
        scratch.pairs = {};
        scratch.wide_hits = {};
        return false;
    }
    size_pieces(bodies, col, scratch);
    return true;
}

void size_pieces(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                 ContactScratch& scratch) {
    const std::vector<std::pair<uint32_t, uint32_t>>& pairs = scratch.pairs;
    // World pieces are placed at most once per pass and shared by all their pairs, in two flat buffers.
    std::vector<uint32_t>& first_piece = scratch.first_piece;
    std::vector<uint32_t>& first_vertex = scratch.first_vertex;
    std::vector<char>& needed = scratch.needed;
    // The count and the buffers read once: the stores below could otherwise alias them.
    const size_t n = bodies.size();
    first_piece.assign(n + 1, 0);
    needed.assign(n, 0);
    char* const need = needed.data();
    // Two one-piece bodies go straight to the narrow phase and two circles test their circles: only the
    // bodies of other pairs need their piece boxes.
    scratch.boxed.resize(n);
    char* const box = scratch.boxed.data();
    for (size_t b = 0; b < n; ++b) box[b] = col[b].circular ? 2 : col[b].pieces->size() == 1 ? 1 : 0;
    for (const auto& [i, j] : pairs) {
        need[i] = need[j] = 1;
        const int ki = box[i] & 3, kj = box[j] & 3;
        if (ki != kj || ki == 0) {
            box[i] |= 4;
            box[j] |= 4;
        }
    }
    size_t total_vertices = 0, total_pieces = 0;
    first_vertex.clear();
    uint32_t* const first = first_piece.data();
    for (size_t b = 0; b < n; ++b) {
        first[b] = static_cast<uint32_t>(total_pieces);
        if (!need[b]) continue;
        const std::vector<ConvexPiece>& pieces = *col[b].pieces;
        total_pieces += pieces.size();
        for (const ConvexPiece& piece : pieces) {
            first_vertex.push_back(static_cast<uint32_t>(total_vertices));
            total_vertices += piece.vertices.size();
        }
    }
    first[n] = static_cast<uint32_t>(total_pieces);
    scratch.vertices.resize(total_vertices);
    scratch.normals.resize(total_vertices);
    scratch.lanes.resize(16 * total_pieces);
    scratch.placed.resize(total_pieces);
    scratch.is_placed.assign(total_pieces, 0);
    scratch.piece_centres.resize(total_pieces);
    scratch.piece_reach.resize(total_pieces);
    scratch.rotations.resize(bodies.size());
    scratch.turns.resize(bodies.size());
    scratch.body_centres.resize(bodies.size());
    scratch.body_reach.resize(bodies.size());
}

// The world boxes of body b's pieces and the box around them all, for the pairs that test them.
static void place_boxes(const Body& body, const BodyCollider& col, size_t b, double c, double s, size_t first,
                        ContactScratch& scratch) {
#if defined(__SSE2__)
    // Both axes at once, each lane with the operations of the plain form below.
    const __m128d cs = _mm_set_pd(s, c), sc = _mm_set_pd(c, s), at = _mm_loadu_pd(&body.pos.x);
    const __m128d abs_cs = _mm_set_pd(std::abs(s), std::abs(c)),
                  abs_sc = _mm_set_pd(std::abs(c), std::abs(s));
    __m128d lo = _mm_set1_pd(INFINITY), hi = _mm_set1_pd(-INFINITY);
#else
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
#endif
    for (size_t k = 0; k < col.pieces->size(); ++k) {
        // The world box around the turned local box.
        const size_t slot = first + k;
#if defined(__SSE2__)
        const __m128d v = _mm_loadu_pd(&col.piece_centres[k].x);
        const __m128d h = _mm_loadu_pd(&col.piece_half_sizes[k].x);
        const __m128d a = _mm_mul_pd(_mm_unpacklo_pd(v, v), cs), e = _mm_mul_pd(_mm_unpackhi_pd(v, v), sc);
        const __m128d centre = _mm_add_pd(at, _mm_move_sd(_mm_add_pd(a, e), _mm_sub_pd(a, e)));
        const __m128d reach =
            _mm_add_pd(_mm_mul_pd(abs_cs, _mm_unpacklo_pd(h, h)), _mm_mul_pd(abs_sc, _mm_unpackhi_pd(h, h)));
        _mm_storeu_pd(&scratch.piece_centres[slot].x, centre);
        _mm_storeu_pd(&scratch.piece_reach[slot].x, reach);
        lo = _mm_min_pd(_mm_sub_pd(centre, reach), lo);
        hi = _mm_max_pd(_mm_add_pd(centre, reach), hi);
#else
        const Vec2 v = col.piece_centres[k], h = col.piece_half_sizes[k];
        scratch.piece_centres[slot] = body.pos + Vec2{v.x * c - v.y * s, v.x * s + v.y * c};
        scratch.piece_reach[slot] = {std::abs(c) * h.x + std::abs(s) * h.y,
                                     std::abs(s) * h.x + std::abs(c) * h.y};
        lo = {std::min(lo.x, scratch.piece_centres[slot].x - scratch.piece_reach[slot].x),
              std::min(lo.y, scratch.piece_centres[slot].y - scratch.piece_reach[slot].y)};
        hi = {std::max(hi.x, scratch.piece_centres[slot].x + scratch.piece_reach[slot].x),
              std::max(hi.y, scratch.piece_centres[slot].y + scratch.piece_reach[slot].y)};
#endif
    }
    // The box around all the body's piece boxes (none without pieces).
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5);
    _mm_storeu_pd(&scratch.body_centres[b].x, _mm_mul_pd(_mm_add_pd(lo, hi), half));
    _mm_storeu_pd(&scratch.body_reach[b].x, _mm_mul_pd(_mm_sub_pd(hi, lo), half));
#else
    scratch.body_centres[b] = (lo + hi) * 0.5;
    scratch.body_reach[b] = (hi - lo) * 0.5;
#endif
}

void place_bodies(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                  ContactScratch& scratch, size_t first_body, size_t last_body, bool all_pieces) {
    const std::vector<uint32_t>& first_piece = scratch.first_piece;
    for (size_t b = first_body; b < last_body; ++b) {
        if (!scratch.needed[b]) continue;
        // Once per body and pass: every contact point is mapped back into the body frame with it.
        const double c = std::cos(bodies[b].angle), s = std::sin(bodies[b].angle);
        scratch.rotations[b] = {c, s};
        scratch.turns[b] = {std::bit_cast<uint64_t>(bodies[b].angle), c, s, true};
        if (scratch.boxed[b] & 4) place_boxes(bodies[b], col[b], b, c, s, first_piece[b], scratch);
        if (!all_pieces) continue;
        for (size_t k = 0; k < col[b].pieces->size(); ++k) {
            const size_t slot = first_piece[b] + k;
            place_piece(scratch.placed[slot], (*col[b].pieces)[k], col[b].piece_outer_masks[k], bodies[b].pos,
                        c, s, scratch.vertices.data() + scratch.first_vertex[slot],
                        scratch.normals.data() + scratch.first_vertex[slot],
                        scratch.lanes.data() + 16 * slot);
            scratch.is_placed[slot] = 1;
        }
    }
}

void pair_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                   ContactScratch& scratch, size_t first_pair, size_t last_pair, std::vector<char>& reaches,
                   std::vector<Contact>& out) {
    const std::vector<uint32_t>& first_piece = scratch.first_piece;
    std::vector<WorldPiece>& placed = scratch.placed;
    const auto turn = [&](uint32_t b) { return BodyTurn{scratch.rotations[b].x, scratch.rotations[b].y}; };
    // A piece is placed when a pair first needs it (unless every piece was placed beforehand), so the far
    // teeth of a cogwheel cost nothing.
    const auto place = [&](uint32_t b, size_t k) -> const WorldPiece& {
        const size_t slot = first_piece[b] + k;
        if (!scratch.is_placed[slot]) {
            const Vec2 r = scratch.rotations[b];
            place_piece(placed[slot], (*col[b].pieces)[k], col[b].piece_outer_masks[k], bodies[b].pos, r.x,
                        r.y, scratch.vertices.data() + scratch.first_vertex[slot],
                        scratch.normals.data() + scratch.first_vertex[slot],
                        scratch.lanes.data() + 16 * slot);
            scratch.is_placed[slot] = 1;
        }
        return placed[slot];
    };
    // True when boxes (centre, half size) lie so far apart on an axis that the narrow phase's own box test of
    // the placed pieces (with its 0.1 mm face margin) must reject the pair: the slop covers any rounding of
    // the placed vertices, and NaN never skips.
    const auto boxes_far = [](Vec2 ca, Vec2 ha, Vec2 cb, Vec2 hb) {
        const double slop = 1e-3 + 1e-9 * (std::abs(ca.x) + std::abs(ca.y) + std::abs(cb.x) + std::abs(cb.y) +
                                           ha.x + ha.y + hb.x + hb.y);
        return std::abs(ca.x - cb.x) > ha.x + hb.x + slop || std::abs(ca.y - cb.y) > ha.y + hb.y + slop;
    };
    const auto far_apart = [&](uint32_t a, size_t p, uint32_t b, size_t q) {
        const size_t sa = first_piece[a] + p, sb = first_piece[b] + q;
        return boxes_far(scratch.piece_centres[sa], scratch.piece_reach[sa], scratch.piece_centres[sb],
                         scratch.piece_reach[sb]);
    };
    // Piece p of body a so far from body b's box that boxes_far holds against every piece of b: a piece box q
    // within b's box lies at least as far, and this slop covers q's own (its centre and size are within b's
    // box's) and the rounding of b's box.
    const auto far_from_body = [&](uint32_t a, size_t p, uint32_t b) {
        const size_t sa = first_piece[a] + p;
        const Vec2 ca = scratch.piece_centres[sa], ha = scratch.piece_reach[sa];
        const Vec2 cb = scratch.body_centres[b], hb = scratch.body_reach[b];
        const double slop = 1e-3 + 1e-6 +
                            1e-9 * (std::abs(ca.x) + std::abs(ca.y) + std::abs(cb.x) + std::abs(cb.y) +
                                    3.0 * (hb.x + hb.y) + ha.x + ha.y);
        return std::abs(ca.x - cb.x) > ha.x + hb.x + slop || std::abs(ca.y - cb.y) > ha.y + hb.y + slop;
    };
    // The same for a circle (centre c, radius r) and a regular piece: a centre that far outside the piece
    // gives no contact whatever its radius.
    const auto circle_far = [&](Vec2 c, double r, uint32_t b, size_t q) {
        const size_t sb = first_piece[b] + q;
        const double reach = std::max(r, 0.0);
        return col[b].piece_regular[q] &&
               boxes_far(c, {reach, reach}, scratch.piece_centres[sb], scratch.piece_reach[sb]);
    };
    // Each body's kind as the sizing marked it (1: one piece).
    const char* const kinds = scratch.boxed.data();
    const size_t start = out.size();
    for (size_t k = first_pair; k < last_pair; ++k) {
        const auto [i, j] = scratch.pairs[k];
        const Body& bi = bodies[i];
        const Body& bj = bodies[j];
        const size_t first = out.size();
        if ((kinds[i] & 3) == 1 && (kinds[j] & 3) == 1) {
            // Most bodies are one piece: the narrow phase's own box test turns far pairs away.
            piece_piece_contact(i, bi, place(i, 0), j, bj, place(j, 0), out);
        } else if (col[i].circular && col[j].circular) {
            circle_circle_contact(i, bi, turn(i), col[i].radius, j, bj, turn(j), col[j].radius, out);
        } else if (col[i].circular) {
            for (size_t q = 0; q < col[j].pieces->size(); ++q) {
                if (circle_far(bi.pos, col[i].radius, j, q)) continue;
                const WorldPiece& p = place(j, q);
                circle_piece_contact(i, bi, turn(i), j, bj, turn(j), p.vertices, p.count, *p.outer,
                                     col[i].radius, out);
            }
        } else if (col[j].circular) {
            for (size_t q = 0; q < col[i].pieces->size(); ++q) {
                if (circle_far(bj.pos, col[j].radius, i, q)) continue;
                const WorldPiece& p = place(i, q);
                circle_piece_contact(j, bj, turn(j), i, bi, turn(i), p.vertices, p.count, *p.outer,
                                     col[j].radius, out);
            }
            for (size_t m = first; m < out.size(); ++m) {
                Contact& c = out[m];
                std::swap(c.body_a, c.body_b);
                std::swap(c.local_a, c.local_b);
                c.normal = -c.normal;
            }
        } else {
            const size_t np = col[i].pieces->size(), nq = col[j].pieces->size();
            // Of two bodies of many pieces (toothed wheels), only the pieces that reach the other body's box
            // can meet a piece of it.
            const bool many = np > 1 && nq > 1;
            if (many) {
                reaches.assign(nq, 1);
                for (size_t q = 0; q < nq; ++q) reaches[q] = !far_from_body(j, q, i);
            }
            for (size_t p = 0; p < np; ++p) {
                if (many && far_from_body(i, p, j)) continue;
                for (size_t q = 0; q < nq; ++q) {
                    if ((many && !reaches[q]) || far_apart(i, p, j, q)) continue;
                    piece_piece_contact(i, bi, place(i, p), j, bj, place(j, q), out);
                }
            }
        }
        remove_duplicates(bi, turn(i), out, first);
        // The caller sees the whole pass beyond the limit once the parts are joined; the part stops here.
        if (out.size() - start > kMaxContacts) return;
    }
}

bool find_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                   std::vector<Contact>& out, ContactScratch& scratch, PairSearch search) {
    if (!find_pairs(bodies, col, scratch, search)) return false;
    place_bodies(bodies, col, scratch, 0, bodies.size(), false);
    const size_t out_start = out.size();
    pair_contacts(bodies, col, scratch, 0, scratch.pairs.size(), scratch.reaches, out);
    if (out.size() - out_start > kMaxContacts) {
        out.resize(out_start);
        scratch.pairs = {};
        scratch.wide_hits = {};
        return false;
    }
    return true;
}

std::vector<Contact> find_contacts(const std::vector<Body>& bodies) {
    std::vector<Contact> out;
    find_contacts(bodies, build_colliders(bodies), out);
    return out;
}

}  // namespace kinora
