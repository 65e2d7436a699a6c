/*
 * Splits an outline into convex pieces and normalizes outlines by direct, unoptimized rules.
 * decompose_convex first handles convex and self-crossing outlines, then cuts the rest into
 * triangles with clip_ears and joins them greedily with try_merge. Between those steps pieces are
 * lists of indices into the original points, which is how the end can tell outline edges from
 * inner cuts. normalize_polygon stands apart and is not called by the decomposition.
 */
#pragma once

// The polygon tools as first written: every pair of edges tested, ear passes and merge scans that start
// again after every change. Slow but plainly the rules, so the fast versions are compared with them.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "model/geometry.h"
#include "model/polygon.h"

namespace kinora::reference {

inline bool polygon_self_intersects(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    if (n <= 3) return false;
    auto side = [](Vec2 a, Vec2 b, Vec2 q) { return cross(b - a, q - a); };
    // A value within 1e-8 of zero belongs to neither side, so touching and collinear edges do not
    // count as crossing. NaN fails every comparison and gives false too.
    auto strictly_apart = [](double s1, double s2) {
        return (s1 > 1e-8 && s2 < -1e-8) || (s1 < -1e-8 && s2 > 1e-8);
    };
    for (size_t i = 0; i + 3 <= n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n];
        for (size_t k = i + 2; k < n; ++k) {
            // The first and last edges share p[0], so they are neighbours although their indices
            // are far apart.
            if (i == 0 && k == n - 1) continue;
            const Vec2 c = p[k], d = p[(k + 1) % n];
            if (strictly_apart(side(c, d, a), side(c, d, b)) &&
                strictly_apart(side(a, b, c), side(a, b, d))) {
                return true;
            }
        }
    }
    return false;
}

inline bool is_convex_polygon(const std::vector<Vec2>& pts) {
    const size_t n = pts.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 e1 = pts[i] - pts[(i + n - 1) % n];
        const Vec2 e2 = pts[(i + 1) % n] - pts[i];
        // Scaling by both lengths makes this a limit on the sine of the turn, independent of size.
        // Straight corners pass; a right turn beyond the limit fails, so clockwise outlines do
        // too.
        if (cross(e1, e2) < -1e-7 * length(e1) * length(e2)) return false;
    }
    return true;
}

// Expects a counterclockwise outline of at least four points. Returns triangles as indices into p,
// or nothing when a pass finds no ear to clip.
inline std::vector<std::vector<size_t>> clip_ears(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    std::vector<size_t> rest(n);
    for (size_t i = 0; i < n; ++i) rest[i] = i;
    std::vector<std::vector<size_t>> tris;
    const size_t budget = n * n + 8;
    for (size_t ears = 0; ears < budget; ++ears) {
        const size_t m = rest.size();
        bool clipped = false;
        for (size_t l = 0; l < m && !clipped; ++l) {
            const size_t a = rest[(l + m - 1) % m], b = rest[l], c = rest[(l + 1) % m];
            if (cross(p[b] - p[a], p[c] - p[b]) <= 1e-10) continue;
            bool blocked = false;
            for (size_t q : rest) {
                if (q == a || q == b || q == c) continue;
                // Points on the triangle's border block the ear as well. Corners are excluded by
                // index, so a second point at the same place as a corner still blocks.
                if (cross(p[b] - p[a], p[q] - p[a]) >= -1e-9 && cross(p[c] - p[b], p[q] - p[b]) >= -1e-9 &&
                    cross(p[a] - p[c], p[q] - p[c]) >= -1e-9) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) continue;
            tris.push_back({a, b, c});
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(l));
            clipped = true;
        }
        if (!clipped) return {};
        if (rest.size() == 3) {
            tris.push_back(rest);
            return tris;
        }
    }
    return {};
}

inline std::vector<Vec2> points_at(const std::vector<Vec2>& p, const std::vector<size_t>& idx) {
    std::vector<Vec2> out;
    for (size_t i : idx) out.push_back(p[i]);
    return out;
}

// Joins i into g across a shared edge, which runs a to b in g and b to a in i because both turn
// the same way. With g = {0, 1, 2} and i = {0, 2, 3} the shared edge is 2-0 and the result is {0,
// 1, 2, 3}. g changes only on success, and the caller must then erase i.
inline bool try_merge(const std::vector<Vec2>& p, std::vector<size_t>& g, const std::vector<size_t>& i) {
    const size_t ng = g.size(), ni = i.size();
    for (size_t k = 0; k < ng; ++k) {
        const size_t a = g[k], b = g[(k + 1) % ng];
        for (size_t l = 0; l < ni; ++l) {
            if (i[l] != b || i[(l + 1) % ni] != a) continue;
            std::vector<size_t> merged;
            for (size_t s = 1; s < ng; ++s) merged.push_back(g[(k + s) % ng]);
            for (size_t s = 1; s < ni; ++s) merged.push_back(i[(l + s) % ni]);
            if (reference::is_convex_polygon(points_at(p, merged))) {
                g = std::move(merged);
                return true;
            }
        }
    }
    return false;
}

inline std::vector<ConvexPiece> decompose_convex(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    auto all_outer = [](std::vector<Vec2> v) {
        ConvexPiece piece;
        // The size has to be read before v is moved from.
        piece.outer.assign(v.size(), true);
        piece.vertices = std::move(v);
        return piece;
    };
    auto hull_piece = [&](const std::vector<Vec2>& pts) -> std::vector<ConvexPiece> {
        std::vector<Vec2> hull = convex_hull(pts);
        if (hull.size() < 3) return {};
        return {all_outer(std::move(hull))};
    };
    if (n < 3) return {};
    if (n == 3 || reference::is_convex_polygon(p)) return {all_outer(p)};
    if (reference::polygon_self_intersects(p)) return hull_piece(p);
    std::vector<std::vector<size_t>> polys = reference::clip_ears(p);
    if (polys.empty()) return hull_piece(p);
    // The scan restarts after each merge because the grown piece may now fit with ones already
    // rejected. It ends because every merge leaves one piece fewer.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t g = 0; g < polys.size() && !merged; ++g) {
            for (size_t i = g + 1; i < polys.size() && !merged; ++i) {
                if (try_merge(p, polys[g], polys[i])) {
                    polys.erase(polys.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                }
            }
        }
    }
    std::vector<ConvexPiece> pieces;
    for (const auto& idx : polys) {
        ConvexPiece piece;
        piece.vertices = reference::points_at(p, idx);
        // An edge is outer when its end index follows its start index in p, wrapping at n. For n =
        // 5, piece {4, 0, 2} has only 4-0 as an outer edge.
        for (size_t k = 0; k < idx.size(); ++k)
            piece.outer.push_back(idx[(k + 1) % idx.size()] == (idx[k] + 1) % n);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

inline std::optional<NormalizedPolygon> normalize_polygon(const std::vector<Vec2>& input) {
    std::vector<Vec2> pts;
    for (const Vec2& q : input) {
        // Distance is measured from the last kept point, so a run of tiny steps is thinned rather
        // than dropped whole.
        if (pts.empty() || length(q - pts.back()) > 1e-4) pts.push_back(q);
    }
    while (pts.size() > 1 && length(pts.back() - pts.front()) <= 1e-4) pts.pop_back();
    if (pts.size() < 3) return std::nullopt;
    for (size_t i = 0; i < pts.size();) {
        const size_t n = pts.size();
        const Vec2 g = pts[i] - pts[(i + n - 1) % n];
        const Vec2 h = pts[(i + 1) % n] - pts[i];
        const double lg = length(g), lh = length(h);
        // The dot product keeps a spike that doubles back: its cross product is near zero too, but
        // it is not a straight run.
        const bool straight =
            lg < 1e-6 || lh < 1e-6 || (std::abs(cross(g, h)) < 1e-5 * lg * lh && dot(g, h) >= 0);
        if (!straight) {
            ++i;
            continue;
        }
        if (n - 1 < 3) return std::nullopt;
        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
        i = 0;
    }
    double area = polygon_signed_area(pts);
    if (std::abs(area) < 1e-4) return std::nullopt;
    if (area < 0) {
        // The order and the sign of the area must change together, since the centroid sum below
        // flips sign with the order.
        std::reverse(pts.begin(), pts.end());
        area = -area;
    }
    Vec2 c;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = pts[i], b = pts[(i + 1) % n];
        c += (a + b) * cross(a, b);
    }
    c = c / (6.0 * area);
    for (Vec2& q : pts) q -= c;
    return NormalizedPolygon{std::move(pts), c, area};
}

}  // namespace kinora::reference
