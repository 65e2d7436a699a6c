#include "model/polygon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/geometry.h"

namespace kinora {

namespace {

ConvexPiece all_outer(std::vector<Vec2> vertices) {
    ConvexPiece piece;
    piece.outer.assign(vertices.size(), true);
    piece.vertices = std::move(vertices);
    return piece;
}

std::vector<ConvexPiece> hull_piece(const std::vector<Vec2>& points) {
    std::vector<Vec2> hull = convex_hull(points);
    if (hull.size() < 3) return {};
    return {all_outer(std::move(hull))};
}

// Ear clipping on the index list; empty when some pass finds no ear (or the ear budget runs out).
std::vector<std::vector<size_t>> clip_ears(const std::vector<Vec2>& p) {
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

std::vector<Vec2> points_at(const std::vector<Vec2>& p, const std::vector<size_t>& idx) {
    std::vector<Vec2> out;
    out.reserve(idx.size());
    for (size_t i : idx) out.push_back(p[i]);
    return out;
}

// Joins g and i across their shared edge A→B (B→A in i) when the union stays convex.
bool try_merge(const std::vector<Vec2>& p, std::vector<size_t>& g, const std::vector<size_t>& i) {
    const size_t ng = g.size(), ni = i.size();
    for (size_t k = 0; k < ng; ++k) {
        const size_t a = g[k], b = g[(k + 1) % ng];
        for (size_t l = 0; l < ni; ++l) {
            if (i[l] != b || i[(l + 1) % ni] != a) continue;
            std::vector<size_t> merged;
            merged.reserve(ng + ni - 2);
            for (size_t s = 1; s < ng; ++s) merged.push_back(g[(k + s) % ng]);  // B .. before A
            for (size_t s = 1; s < ni; ++s) merged.push_back(i[(l + s) % ni]);  // A .. before B
            if (is_convex_polygon(points_at(p, merged))) {
                g = std::move(merged);
                return true;
            }
        }
    }
    return false;
}

void merge_pieces(const std::vector<Vec2>& p, std::vector<std::vector<size_t>>& polys) {
    bool merged = true;
    while (merged) {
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
}

}  // namespace

bool is_convex_polygon(const std::vector<Vec2>& pts) {
    const size_t n = pts.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 e1 = pts[i] - pts[(i + n - 1) % n];
        const Vec2 e2 = pts[(i + 1) % n] - pts[i];
        if (cross(e1, e2) < -1e-7 * length(e1) * length(e2)) return false;
    }
    return true;
}

std::vector<Vec2> convex_hull(const std::vector<Vec2>& points) {
    std::vector<Vec2> sorted = points;
    std::sort(sorted.begin(), sorted.end(),
              [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto chain = [](auto first, auto last) {
        std::vector<Vec2> c;
        for (auto it = first; it != last; ++it) {
            while (c.size() >= 2 && cross(c.back() - c[c.size() - 2], *it - c.back()) <= 1e-9) c.pop_back();
            c.push_back(*it);
        }
        return c;
    };
    std::vector<Vec2> lower = chain(sorted.begin(), sorted.end());
    std::vector<Vec2> upper = chain(sorted.rbegin(), sorted.rend());
    std::vector<Vec2> hull;
    if (!lower.empty()) hull.insert(hull.end(), lower.begin(), lower.end() - 1);
    if (!upper.empty()) hull.insert(hull.end(), upper.begin(), upper.end() - 1);
    return hull;
}

bool polygon_self_intersects(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    if (n <= 3) return false;
    auto side = [](Vec2 a, Vec2 b, Vec2 q) { return cross(b - a, q - a); };
    auto strictly_apart = [](double s1, double s2) {
        return (s1 > 1e-8 && s2 < -1e-8) || (s1 < -1e-8 && s2 > 1e-8);
    };
    for (size_t i = 0; i + 3 <= n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n];
        for (size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1) continue;  // neighbours through the closing point
            const Vec2 c = p[k], d = p[(k + 1) % n];
            if (strictly_apart(side(c, d, a), side(c, d, b)) &&
                strictly_apart(side(a, b, c), side(a, b, d))) {
                return true;
            }
        }
    }
    return false;
}

std::vector<ConvexPiece> decompose_convex(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    if (n < 3) return {};
    if (n == 3 || is_convex_polygon(p)) return {all_outer(p)};
    if (polygon_self_intersects(p)) return hull_piece(p);
    std::vector<std::vector<size_t>> polys = clip_ears(p);
    if (polys.empty()) return hull_piece(p);
    merge_pieces(p, polys);
    std::vector<ConvexPiece> pieces;
    pieces.reserve(polys.size());
    for (const auto& idx : polys) {
        ConvexPiece piece;
        piece.vertices = points_at(p, idx);
        for (size_t k = 0; k < idx.size(); ++k) {
            piece.outer.push_back(idx[(k + 1) % idx.size()] == (idx[k] + 1) % n);
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<ConvexPiece> cogwheel_pieces(uint32_t teeth, double radius, double tooth_depth) {
    const CogwheelTerms t = cogwheel_terms(teeth, radius, tooth_depth);
    auto polar = [](double r, double a) { return Vec2{r * std::cos(a), r * std::sin(a)}; };
    std::vector<ConvexPiece> pieces;
    pieces.reserve(t.teeth + 1);
    ConvexPiece hub;
    for (uint32_t i = 0; i < t.teeth; ++i) {
        const double th = i * t.pitch;
        const Vec2 root_lo = polar(t.root_radius, th - t.root_half_angle);
        const Vec2 root_hi = polar(t.root_radius, th + t.root_half_angle);
        pieces.push_back({{root_lo, polar(t.tip_radius, th - t.tip_half_angle),
                           polar(t.tip_radius, th + t.tip_half_angle), root_hi},
                          {true, true, true, false}});
        // Under a tooth the hub edge is a seam; between two teeth it is the gear's surface.
        hub.vertices.push_back(root_lo);
        hub.outer.push_back(false);
        hub.vertices.push_back(root_hi);
        hub.outer.push_back(true);
    }
    pieces.push_back(std::move(hub));
    return pieces;
}

std::vector<ConvexPiece> shape_convex_pieces(const BodyShape& shape) {
    if (const auto* p = std::get_if<PolygonShape>(&shape)) return decompose_convex(p->vertices);
    if (const auto* c = std::get_if<CogwheelShape>(&shape)) {
        return cogwheel_pieces(c->teeth, c->radius, c->tooth_depth);
    }
    if (std::holds_alternative<BoxShape>(shape) || std::holds_alternative<RampShape>(shape)) {
        return {all_outer(*shape_outline(shape))};
    }
    return {};
}

std::optional<NormalizedPolygon> normalize_polygon(const std::vector<Vec2>& input) {
    std::vector<Vec2> pts;
    for (const Vec2& q : input) {
        if (pts.empty() || length(q - pts.back()) > 1e-4) pts.push_back(q);
    }
    while (pts.size() > 1 && length(pts.back() - pts.front()) <= 1e-4) pts.pop_back();
    if (pts.size() < 3) return std::nullopt;

    // Drop points that only continue a straight run; a point where the outline turns back stays.
    for (size_t i = 0; i < pts.size();) {
        const size_t n = pts.size();
        const Vec2 g = pts[i] - pts[(i + n - 1) % n];
        const Vec2 h = pts[(i + 1) % n] - pts[i];
        const double lg = length(g), lh = length(h);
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

std::vector<Vec2> star_polygon(uint32_t points, double outer_radius, double inner_radius, double phase) {
    const uint32_t n = std::max<uint32_t>(points, 4);
    const double outer = std::max(outer_radius, 0.2), inner = std::max(inner_radius, 0.1);
    std::vector<Vec2> out;
    out.reserve(2 * n);
    for (uint32_t j = 0; j < 2 * n; ++j) {
        const double a = phase + j * 2.0 * std::numbers::pi / (2.0 * n);
        const double r = j % 2 == 0 ? outer : inner;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

std::vector<Vec2> regular_polygon(uint32_t sides, double radius, double phase) {
    const uint32_t n = std::max<uint32_t>(sides, 3);
    const double r = std::max(radius, 0.15);
    std::vector<Vec2> out;
    out.reserve(n);
    for (uint32_t j = 0; j < n; ++j) {
        const double a = 2.0 * std::numbers::pi * j / n + phase;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

std::vector<Vec2> l_bar_polygon(double width, double height, double thickness) {
    const double w = std::max(width, 0.5), h = std::max(height, 0.5);
    const double t = clamp_up_down(thickness, 0.15, 0.6 * std::min(w, h));
    std::vector<Vec2> raw{{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}};
    if (auto norm = normalize_polygon(raw)) return std::move(norm->vertices);
    return raw;
}

std::vector<Vec2> world_to_local_points(const std::vector<Vec2>& points, Vec2 pos, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const Vec2& p : points) {
        const double dx = p.x - pos.x, dy = p.y - pos.y;
        out.push_back({dx * c + dy * s, -dx * s + dy * c});
    }
    return out;
}

}  // namespace kinora
