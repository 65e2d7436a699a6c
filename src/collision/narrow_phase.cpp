#include "collision/narrow_phase.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "model/geometry.h"

namespace kinora {

namespace {

// Faces closer than this are reported as (speculative) contacts even when they do not overlap yet. A face
// resting on another rocks by fractions of a micrometre from substep to substep; without the margin its
// lighter corner drops out of the contact list whenever it lifts, and the load swings from corner to corner.
// A contact that stays apart moves nothing (its correction starts only at overlap).
constexpr double kFaceMargin = 1e-4;

double norm(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The vertex after i of k, without the division of (i + 1) % k, which costs tens of cycles a piece edge.
size_t next_of(size_t i, size_t k) { return i + 1 == k ? 0 : i + 1; }

Vec2 edge_normal(Vec2 from, Vec2 to) {
    const Vec2 e = to - from;
    const double len = norm(e);
    if (len <= 1e-12) return {0, 0};
    return Vec2{e.y, -e.x} / len;
}

// Bit i set for an outer edge i < 64.
uint64_t outer_mask(const std::vector<bool>& outer, size_t count) {
    uint64_t mask = 0;
    for (size_t i = 0; i < count && i < 64; ++i) mask |= static_cast<uint64_t>(outer[i]) << i;
    return mask;
}

bool any_outer(const std::vector<bool>& outer, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (outer[i]) return true;
    }
    return false;
}

struct EdgeChoice {
    bool apart = false;
    size_t edge = 0;  // the candidate reference edge
    double separation = 0.0;
};

// Separating-axis scan of p's edges against q's vertices.
bool degenerate(Vec2 n) { return n.x == 0.0 && n.y == 0.0; }

// The least separation of q's vertices from the edge through v with normal n.
[[gnu::always_inline]] inline double edge_separation(Vec2 v, Vec2 n, const Vec2* qv, size_t m) {
    double sep = INFINITY;
    if (m == 4) {
        // A box's four corners, without the loop.
        sep = std::min(sep, dot(qv[0] - v, n));
        sep = std::min(sep, dot(qv[1] - v, n));
        sep = std::min(sep, dot(qv[2] - v, n));
        sep = std::min(sep, dot(qv[3] - v, n));
    } else {
        for (size_t j = 0; j < m; ++j) sep = std::min(sep, dot(qv[j] - v, n));
    }
    return sep;
}

#if defined(__SSE2__)
// best_plain_edge of two four-cornered pieces: each edge's four dot products in the same order, two edges of
// p side by side, so that every edge's least separation is the loop's to the bit; then the loop's choice.
[[gnu::always_inline]] inline EdgeChoice best_quad_edge(const Vec2* pv, const Vec2* pn, const Vec2* qv) {
    const auto load = [](const Vec2* v) { return _mm_loadu_pd(&v->x); };
    const __m128d v0 = load(pv), v1 = load(pv + 1), v2 = load(pv + 2), v3 = load(pv + 3);
    const __m128d n0 = load(pn), n1 = load(pn + 1), n2 = load(pn + 2), n3 = load(pn + 3);
    const __m128d vx01 = _mm_unpacklo_pd(v0, v1), vy01 = _mm_unpackhi_pd(v0, v1);
    const __m128d vx23 = _mm_unpacklo_pd(v2, v3), vy23 = _mm_unpackhi_pd(v2, v3);
    const __m128d nx01 = _mm_unpacklo_pd(n0, n1), ny01 = _mm_unpackhi_pd(n0, n1);
    const __m128d nx23 = _mm_unpacklo_pd(n2, n3), ny23 = _mm_unpackhi_pd(n2, n3);
    __m128d m01 = _mm_set1_pd(INFINITY), m23 = m01;
    // Written out four times: a loop would keep its counter and the corner's address.
    const auto corner = [&](const Vec2* qj) {
        const __m128d q = load(qj);
        const __m128d qx = _mm_unpacklo_pd(q, q), qy = _mm_unpackhi_pd(q, q);
        const __m128d d01 =
            _mm_add_pd(_mm_mul_pd(_mm_sub_pd(qx, vx01), nx01), _mm_mul_pd(_mm_sub_pd(qy, vy01), ny01));
        const __m128d d23 =
            _mm_add_pd(_mm_mul_pd(_mm_sub_pd(qx, vx23), nx23), _mm_mul_pd(_mm_sub_pd(qy, vy23), ny23));
        // min(d, m) keeps m unless d is less, NaN never, as std::min(m, d) does.
        m01 = _mm_min_pd(d01, m01);
        m23 = _mm_min_pd(d23, m23);
    };
    corner(qv);
    corner(qv + 1);
    corner(qv + 2);
    corner(qv + 3);
    // Apart when any edge separates: the loop stops at the first such edge with the same answer.
    const __m128d margin = _mm_set1_pd(kFaceMargin);
    if (_mm_movemask_pd(_mm_or_pd(_mm_cmpge_pd(m01, margin), _mm_cmpge_pd(m23, margin))) != 0)
        return {true, 0, 0};
    double sep[4];
    _mm_storeu_pd(sep, m01);
    _mm_storeu_pd(sep + 2, m23);
    // The loop's scan (the first of equal ones wins, NaN never), in selects rather than branches: which edge
    // is best is a toss-up from pair to pair.
    size_t best = 0;
    double best_sep = sep[0];
    for (size_t i = 1; i < 4; ++i) {
        const bool better = sep[i] > best_sep;
        best = better ? i : best;
        best_sep = better ? sep[i] : best_sep;
    }
    return {false, best, best_sep};
}
#endif

#if defined(__x86_64__)
// best_quad_edge of both pieces at once, four lanes wide: each lane does the products of one edge in the
// loop's order from the pieces' lanes, so every separation is the loop's to the bit (no fused multiply-add is
// enabled here). `sep`: the least separations of b's corners from a's four edges, then of a's corners from
// b's. True when any edge separates.
[[gnu::target("avx2")]] bool quad_separations_wide(const double* a, const double* b, double* sep) {
    const __m256d margin = _mm256_set1_pd(kFaceMargin);
    __m256d apart = _mm256_setzero_pd();
    // Unrolled: a loop would keep its counters and addresses.
#pragma GCC unroll 2
    for (size_t side = 0; side < 2; ++side) {
        const double* const p = side == 0 ? a : b;
        const double* const q = side == 0 ? b : a;
        const __m256d vx = _mm256_loadu_pd(p), vy = _mm256_loadu_pd(p + 4);
        const __m256d nx = _mm256_loadu_pd(p + 8), ny = _mm256_loadu_pd(p + 12);
        __m256d m = _mm256_set1_pd(INFINITY);
#pragma GCC unroll 4
        for (size_t j = 0; j < 4; ++j) {
            const __m256d qx = _mm256_broadcast_sd(q + j), qy = _mm256_broadcast_sd(q + 4 + j);
            const __m256d d = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(qx, vx), nx),
                                            _mm256_mul_pd(_mm256_sub_pd(qy, vy), ny));
            // min(d, m) keeps m unless d is less, NaN never, as std::min(m, d) does.
            m = _mm256_min_pd(d, m);
        }
        _mm256_storeu_pd(sep + 4 * side, m);
        apart = _mm256_or_pd(apart, _mm256_cmp_pd(m, margin, _CMP_GE_OQ));
    }
    return _mm256_movemask_pd(apart) != 0;
}

// Chosen once at start: the processor has the wide lanes or not; the contacts are the same either way.
const bool kWideLanes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool kWideLanes = false;
bool quad_separations_wide(const double*, const double*, double*) { return false; }
#endif

// The scan of best_quad_edge over four separations, in selects (the first of equal ones wins, NaN never).
EdgeChoice best_of_four(const double* sep) {
    size_t best = 0;
    double best_sep = sep[0];
#pragma GCC unroll 3
    for (size_t i = 1; i < 4; ++i) {
        const bool better = sep[i] > best_sep;
        best = better ? i : best;
        best_sep = better ? sep[i] : best_sep;
    }
    return {false, best, best_sep};
}

// best_edge of a plain piece p: no edge is skipped and the best outer edge is the best edge, so the scan
// keeps one choice. Inlined where the pieces' pairs are tested, twice a pair.
[[gnu::always_inline]] inline EdgeChoice best_plain_edge(const WorldPiece& p, const WorldPiece& q) {
    const size_t k = p.count, m = q.count;
    const Vec2* const pv = p.vertices;
    const Vec2* const pn = p.normals;
    const Vec2* const qv = q.vertices;
    size_t best = 0;
    double best_sep = -INFINITY;
#if defined(__SSE2__)
    if (k == 4 && m == 4) return best_quad_edge(pv, pn, qv);
#endif
    for (size_t i = 0; i < k; ++i) {
        const double sep = edge_separation(pv[i], pn[i], qv, m);
        if (sep >= kFaceMargin) return {true, 0, 0};
        if (i == 0 || sep > best_sep) {
            best = i;
            best_sep = sep;
        }
    }
    if (k == 0) return {true, 0, 0};
    return {false, best, best_sep};
}

// Separating-axis scan of p's edges against q's vertices. A zero-length edge (a repeated vertex) has no
// direction and is no separating axis, so it is skipped rather than taken as proof that the pieces are apart.
// A plain piece p takes best_plain_edge instead.
EdgeChoice best_edge(const WorldPiece& p, const WorldPiece& q) {
    const size_t k = p.count, m = q.count;
    const Vec2* const pv = p.vertices;
    const Vec2* const pn = p.normals;
    const Vec2* const qv = q.vertices;
    size_t best = 0, best_outer = 0;
    double best_sep = -INFINITY, best_outer_sep = -INFINITY;
    bool found = false, found_outer = false;
    for (size_t i = 0; i < k; ++i) {
        const Vec2 v = pv[i], n = pn[i];
        if (degenerate(n)) continue;
        const double sep = edge_separation(v, n, qv, m);
        if (sep >= kFaceMargin) return {true, 0, 0};
        if (!found || sep > best_sep) {
            found = true;
            best = i;
            best_sep = sep;
        }
        const bool outer = i < 64 ? (p.outer_mask >> i) & 1 : (*p.outer)[i];
        if (outer && (!found_outer || sep > best_outer_sep)) {
            found_outer = true;
            best_outer = i;
            best_outer_sep = sep;
        }
    }
    if (!found) return {true, 0, 0};
    if (p.has_outer && found_outer) return {false, best_outer, best_outer_sep};
    return {false, best, best_sep};
}

// R(−angle)·v from the cosine and sine of the angle itself, bit for bit rotate(v, −angle): for finite angles
// cos(−a) = cos(a) and sin(−a) = −sin(a) exactly (a test checks the math library); anything else takes the
// plain way.
[[gnu::always_inline]] inline Vec2 to_body_frame(Vec2 v, double angle, BodyTurn turn) {
    if (!std::isfinite(angle)) return rotate(v, -angle);
    const double c = turn.cos, s = -turn.sin;
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

}  // namespace

bool wide_box_lanes() { return kWideLanes; }

BodyTurn body_turn(const Body& body) { return {std::cos(body.angle), std::sin(body.angle)}; }

uint64_t outer_piece_mask(const ConvexPiece& piece) {
    return outer_mask(piece.outer, std::min(piece.vertices.size(), piece.outer.size()));
}

WorldPiece place_piece(const ConvexPiece& piece, Vec2 pos, double c, double s, Vec2* vertices,
                       Vec2* normals) {
    return place_piece(piece, outer_piece_mask(piece), pos, c, s, vertices, normals);
}

#if defined(__SSE2__)
// The corners, box and edge normals of a four-cornered piece (every box), two lanes at a time: each lane does
// the general loop's operations in its order, so every bit is the same. True when every edge has a direction.
[[gnu::always_inline]] inline bool place_quad(const Vec2* local, Vec2 pos, double c, double s, Vec2* vertices,
                                              Vec2* normals, double* lanes, WorldPiece& out) {
    const __m128d cs = _mm_set_pd(s, c), sc = _mm_set_pd(c, s), at = _mm_set_pd(pos.y, pos.x);
    __m128d lo = _mm_set1_pd(INFINITY), hi = _mm_set1_pd(-INFINITY);
    // Written out four times, the corners staying in registers.
    const auto corner = [&](size_t i) {
        const __m128d v = _mm_loadu_pd(&local[i].x);
        const __m128d a = _mm_mul_pd(_mm_unpacklo_pd(v, v), cs);  // (x c, x s)
        const __m128d b = _mm_mul_pd(_mm_unpackhi_pd(v, v), sc);  // (y s, y c)
        // (x c − y s, x s + y c): the difference and the sum, one lane of each.
        const __m128d w = _mm_add_pd(at, _mm_move_sd(_mm_add_pd(a, b), _mm_sub_pd(a, b)));
        _mm_storeu_pd(&vertices[i].x, w);
        lo = _mm_min_pd(w, lo);
        hi = _mm_max_pd(w, hi);
        return w;
    };
    const __m128d w[4] = {corner(0), corner(1), corner(2), corner(3)};
    _mm_storeu_pd(&out.lo.x, lo);
    _mm_storeu_pd(&out.hi.x, hi);
    // Edges 0, 1 and 2, 3 side by side: x and y parts in separate registers.
    const __m128d e0 = _mm_sub_pd(w[1], w[0]), e1 = _mm_sub_pd(w[2], w[1]);
    const __m128d e2 = _mm_sub_pd(w[3], w[2]), e3 = _mm_sub_pd(w[0], w[3]);
    const __m128d tiny = _mm_set1_pd(1e-12), sign = _mm_set1_pd(-0.0);
    if (lanes) {
        _mm_storeu_pd(lanes, _mm_unpacklo_pd(w[0], w[1]));
        _mm_storeu_pd(lanes + 2, _mm_unpacklo_pd(w[2], w[3]));
        _mm_storeu_pd(lanes + 4, _mm_unpackhi_pd(w[0], w[1]));
        _mm_storeu_pd(lanes + 6, _mm_unpackhi_pd(w[2], w[3]));
    }
    // Returns bit i set for an edge whose normal came out (0, 0).
    const auto two = [&](__m128d ea, __m128d eb, Vec2* n, size_t first) {
        const __m128d ex = _mm_unpacklo_pd(ea, eb), ey = _mm_unpackhi_pd(ea, eb);
        const __m128d len = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ex, ex), _mm_mul_pd(ey, ey)));
        // A zero-length edge has no direction: (0, 0).
        const __m128d keep = _mm_cmpnle_pd(len, tiny);
        const __m128d nx = _mm_and_pd(keep, _mm_div_pd(ey, len));
        const __m128d ny = _mm_and_pd(keep, _mm_div_pd(_mm_xor_pd(ex, sign), len));
        _mm_storeu_pd(&n[0].x, _mm_unpacklo_pd(nx, ny));
        _mm_storeu_pd(&n[1].x, _mm_unpackhi_pd(nx, ny));
        if (lanes) {
            _mm_storeu_pd(lanes + 8 + first, nx);
            _mm_storeu_pd(lanes + 12 + first, ny);
        }
        const __m128d none = _mm_setzero_pd();
        return _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(nx, none), _mm_cmpeq_pd(ny, none)));
    };
    return (two(e0, e1, normals, 0) | two(e2, e3, normals + 2, 2)) == 0;
}
#endif

WorldPiece place_piece(const ConvexPiece& piece, uint64_t mask, Vec2 pos, double c, double s, Vec2* vertices,
                       Vec2* normals) {
    WorldPiece out;
    place_piece(out, piece, mask, pos, c, s, vertices, normals);
    return out;
}

void place_piece(WorldPiece& out, const ConvexPiece& piece, uint64_t mask, Vec2 pos, double c, double s,
                 Vec2* vertices, Vec2* normals, double* lanes) {
    const size_t k = piece.vertices.size();
    out.vertices = vertices;
    out.normals = normals;
    out.count = k;
    out.outer = &piece.outer;
    out.outer_mask = mask;
    out.has_outer =
        out.outer_mask != 0 || (k > 64 && any_outer(piece.outer, std::min(k, piece.outer.size())));
    out.cos = c;
    out.sin = s;
    out.lanes = nullptr;
    // Lanes serve only the wide test; without it a box is tested from its corners as before.
    if (!kWideLanes) lanes = nullptr;
    bool directed = true;
#if defined(__SSE2__)
    if (k == 4) {
        directed = place_quad(piece.vertices.data(), pos, c, s, vertices, normals, lanes, out);
        out.plain = directed && out.outer_mask == 0xf;
        if (out.plain) out.lanes = lanes;
        return;
    }
#else
    (void)lanes;
#endif
    out.lo = {INFINITY, INFINITY};
    out.hi = {-INFINITY, -INFINITY};
    for (size_t i = 0; i < k; ++i) {
        const Vec2 v = piece.vertices[i];
        const Vec2 w = pos + Vec2{v.x * c - v.y * s, v.x * s + v.y * c};
        vertices[i] = w;
        out.lo = {std::min(out.lo.x, w.x), std::min(out.lo.y, w.y)};
        out.hi = {std::max(out.hi.x, w.x), std::max(out.hi.y, w.y)};
    }
    for (size_t i = 0; i < k; ++i) {
        normals[i] = edge_normal(vertices[i], vertices[next_of(i, k)]);
        directed = directed && !degenerate(normals[i]);
    }
    out.plain = directed && k <= 64 && out.outer_mask == (k == 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1);
}

void circle_circle_contact(uint64_t index_a, const Body& a, BodyTurn turn_a, double radius_a,
                           uint64_t index_b, const Body& b, BodyTurn turn_b, double radius_b,
                           std::vector<Contact>& out) {
    const Vec2 d = b.pos - a.pos;
    const double s = radius_a + radius_b;
    if (length_sq(d) >= s * s) return;
    const double dist = norm(d);
    const Vec2 n = dist > 1e-12 ? d / dist : Vec2{1, 0};
    Contact c;
    c.body_a = index_a;
    c.body_b = index_b;
    c.normal = n;
    c.depth = s - dist;
    c.local_a = to_body_frame(n * radius_a, a.angle, turn_a);
    c.local_b = to_body_frame(-n * radius_b, b.angle, turn_b);
    out.push_back(c);
}

void circle_polygon_contact(uint64_t circle_index, const Body& circle, uint64_t polygon_index,
                            const Body& polygon, const std::vector<Vec2>& piece,
                            const std::vector<bool>& outer, double radius, std::vector<Contact>& out) {
    circle_piece_contact(circle_index, circle, body_turn(circle), polygon_index, polygon, body_turn(polygon),
                         piece.data(), piece.size(), outer, radius, out);
}

void circle_piece_contact(uint64_t circle_index, const Body& circle, BodyTurn circle_turn,
                          uint64_t polygon_index, const Body& polygon, BodyTurn polygon_turn,
                          const Vec2* piece, size_t count, const std::vector<bool>& outer, double radius,
                          std::vector<Contact>& out) {
    const size_t k = count;
    if (k == 0) return;
    const Vec2 c = circle.pos;
    double best_sep = -INFINITY, outer_sep = -INFINITY;
    Vec2 best_n, outer_n;
    bool found = false, has_outer = false;
    for (size_t i = 0; i < k; ++i) {
        const Vec2 n = edge_normal(piece[i], piece[next_of(i, k)]);
        if (degenerate(n)) continue;  // a repeated vertex faces nowhere
        const double sep = dot(c - piece[i], n);
        if (!found || sep > best_sep) {
            found = true;
            best_sep = sep;
            best_n = n;
        }
        if (outer[i] && (!has_outer || sep > outer_sep)) {
            has_outer = true;
            outer_sep = sep;
            outer_n = n;
        }
    }
    if (!found) return;
    if (best_sep >= radius) return;

    Contact ct;
    ct.body_a = circle_index;
    ct.body_b = polygon_index;
    if (best_sep > 0) {
        // Centre outside: nearest boundary point, seams excluded where the piece has a real surface.
        double best_d2 = INFINITY;
        Vec2 q;
        for (size_t i = 0; i < k; ++i) {
            if (has_outer && !outer[i]) continue;
            const Vec2 v = piece[i], e = piece[next_of(i, k)] - v;
            const double e2 = length_sq(e);
            Vec2 p = v;
            if (e2 >= 1e-18) p = v + e * clamp_up_down(dot(c - v, e) / e2, 0.0, 1.0);
            const double d2 = length_sq(p - c);
            if (d2 < best_d2) {
                best_d2 = d2;
                q = p;
            }
        }
        if (!(best_d2 < radius * radius)) return;
        const double dist = std::sqrt(best_d2);
        Vec2 n = dist > 1e-12 ? (q - c) / dist : (has_outer ? -outer_n : Vec2{0, -1});
        ct.normal = n;
        ct.depth = radius - dist;
        ct.local_a = to_body_frame(n * radius, circle.angle, circle_turn);
        ct.local_b = to_body_frame(q - polygon.pos, polygon.angle, polygon_turn);
    } else {
        const Vec2 m = has_outer ? outer_n : best_n;
        const double s = has_outer ? outer_sep : best_sep;
        ct.normal = -m;
        ct.depth = radius - s;
        ct.local_a = to_body_frame(-m * radius, circle.angle, circle_turn);
        ct.local_b = to_body_frame(c - m * s - polygon.pos, polygon.angle, polygon_turn);
    }
    out.push_back(ct);
}

void piece_piece_contact(uint64_t index_a, const Body& a, const WorldPiece& p, uint64_t index_b,
                         const Body& b, const WorldPiece& q, std::vector<Contact>& out) {
    // Pieces whose bounding boxes lie further apart than the face margin give no contact (as the pieces of
    // many-piece bodies always did), which spares the two separating-axis scans.
    if (p.hi.x < q.lo.x - kFaceMargin || q.hi.x + kFaceMargin < p.lo.x) return;
    if (p.hi.y < q.lo.y - kFaceMargin || q.hi.y + kFaceMargin < p.lo.y) return;
    if (p.count == 0 || q.count == 0) return;
    EdgeChoice ep, eq;
    if (p.lanes && q.lanes) {
        // Two boxes placed with their lanes: both scans at once and one test of both for a separating edge
        // (the scans have no effects, so stopping after the first that separates or testing both gives the
        // same answer).
        double sep[8];
        if (quad_separations_wide(p.lanes, q.lanes, sep)) return;
        ep = best_of_four(sep);
        eq = best_of_four(sep + 4);
    } else {
        ep = p.plain ? best_plain_edge(p, q) : best_edge(p, q);
        if (ep.apart) return;
        eq = q.plain ? best_plain_edge(q, p) : best_edge(q, p);
        if (eq.apart) return;
    }

    const bool ref_is_p = ep.separation >= eq.separation - 1e-6;
    const WorldPiece& ref = ref_is_p ? p : q;
    const WorldPiece& inc = ref_is_p ? q : p;
    const size_t re = ref_is_p ? ep.edge : eq.edge;
    const Vec2 n = ref.normals[re];
    const Vec2 v1 = ref.vertices[re], v2 = ref.vertices[next_of(re, ref.count)];

    const size_t ki = inc.count;
    size_t ie = 0;
    double min_dot = INFINITY;
    // Selects rather than a branch, as in the edge scans.
    const auto take = [&](size_t i, double d) {
        const bool less = d < min_dot;
        ie = less ? i : ie;
        min_dot = less ? d : min_dot;
    };
#if defined(__SSE2__)
    if (inc.lanes) {
        // A box's four products in lanes, each as dot() forms it.
        const __m128d nx = _mm_set1_pd(n.x), ny = _mm_set1_pd(n.y);
        const double* const l = inc.lanes;
        double d[4];
        _mm_storeu_pd(d,
                      _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(l + 8), nx), _mm_mul_pd(_mm_loadu_pd(l + 12), ny)));
        _mm_storeu_pd(d + 2,
                      _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(l + 10), nx), _mm_mul_pd(_mm_loadu_pd(l + 14), ny)));
        take(0, d[0]);
        take(1, d[1]);
        take(2, d[2]);
        take(3, d[3]);
    } else
#endif
        if (inc.plain && ki == 4) {
        // A box's four edges written out.
        const Vec2* const in = inc.normals;
        take(0, dot(in[0], n));
        take(1, dot(in[1], n));
        take(2, dot(in[2], n));
        take(3, dot(in[3], n));
    } else {
        for (size_t i = 0; i < ki; ++i) {
            if (!inc.plain && degenerate(inc.normals[i])) continue;
            take(i, dot(inc.normals[i], n));
        }
    }
    const Vec2 i1 = inc.vertices[ie], i2 = inc.vertices[next_of(ie, ki)];

    // The reference edge always has a direction (an edge without one is never chosen), and its unit normal
    // is (e.y, −e.x) / |e|: the unit tangent e / |e| is the normal turned back, to the bit.
    const Vec2 t{-n.y, n.x};

    Vec2 pts[3];
    size_t count = 0;
    const double g1 = dot(v1 - i1, t), g2 = dot(v1 - i2, t);
    if (g1 <= 0) pts[count++] = i1;
    if (g2 <= 0) pts[count++] = i2;
    if (g1 * g2 < 0) pts[count++] = i1 + (i2 - i1) * (g1 / (g1 - g2));
    if (count != 2) return;

    const Vec2 c0 = pts[0], c1 = pts[1];
    count = 0;
    const double h0 = dot(c0 - v2, t), h1 = dot(c1 - v2, t);
    if (h0 <= 0) pts[count++] = c0;
    if (h1 <= 0) pts[count++] = c1;
    if (h0 * h1 < 0) pts[count++] = c0 + (c1 - c0) * (h0 / (h0 - h1));

    // A corner meeting a corner, cut by the reference edge's end to a sliver narrower than the margin (one
    // point where the ends are flush): no
    // face to rest on, and no load to take along a normal that flips with micrometres of rocking. In a pile
    // of aligned boxes every diagonal pair meets so, and those faces came and went in every substep, each
    // time changing the colours of the faces solved after them: the settled pile shook by mm/s.
    const bool cut = g1 > 0 || g2 > 0 || h0 > 0 || h1 > 0;
    if (cut && (count == 1 || (count == 2 && std::abs(dot(pts[1] - pts[0], t)) < kFaceMargin))) return;

    // Read once: the list's stores could otherwise alias the bodies and pieces.
    const Vec2 pos_a = a.pos, pos_b = b.pos;
    const double angle_a = a.angle, angle_b = b.angle;
    const BodyTurn turn_a{p.cos, p.sin}, turn_b{q.cos, q.sin};
    const Vec2 normal = ref_is_p ? n : -n;
    for (size_t k = 0; k < count; ++k) {
        const Vec2 pt = pts[k];
        const double s = dot(pt - v1, n);
        if (!(s <= kFaceMargin)) continue;
        const Vec2 on_ref = pt - n * s;
        // Every field given at once: a contact made empty first would be cleared to zeros and then written.
        out.push_back(Contact{
            index_a, index_b, to_body_frame((ref_is_p ? on_ref : pt) - pos_a, angle_a, turn_a),
            to_body_frame((ref_is_p ? pt : on_ref) - pos_b, angle_b, turn_b), normal, std::max(-s, 0.0)});
    }
}

}  // namespace kinora
