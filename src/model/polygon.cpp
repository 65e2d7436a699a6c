/*
 * Builds and cleans the point lists behind body shapes: hulls, gear pieces, stars, regular
 * polygons and L bars, plus the change from world to body coordinates. normalize_polygon is the
 * central path: it drops near-duplicate points, passes the rest through straightened, rejects
 * outlines without usable area, turns them counter-clockwise and moves the centroid to the origin.
 * l_bar_polygon goes through it, while the star and regular builders place their points around the
 * origin directly.
 */
#include "model/polygon.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "model/geometry.h"

namespace kinora {

namespace {

// The cross product is weighed against both lengths, so 1e-5 bounds the sine of the turn at any
// scale. A fold back by 180 degrees also has a zero cross product; the dot product tells it apart.
// An edge under 1e-6 has no reliable direction, so its point counts as straight.
bool continues_straight(Vec2 before, Vec2 at, Vec2 after) {
    const Vec2 g = at - before;
    const Vec2 h = after - at;
    const double lg = length(g), lh = length(h);
    return lg < 1e-6 || lh < 1e-6 || (std::abs(cross(g, h)) < 1e-5 * lg * lh && dot(g, h) >= 0);
}

// Drops points that only continue a straight run (a point where the outline turns back stays), always the
// first such point in order, as a scan that starts again after every removal would. Whether a point
// continues straight depends only on its two neighbours, so after a removal only those two are tested
// again. Fewer than 3 points: a removal would have left too few, the outline has no area.
std::vector<Vec2> straightened(std::vector<Vec2> pts) {
    const size_t n = pts.size();
    // A ring of indices: unlinking a point shifts nothing in pts, so the indices held in the set
    // stay valid.
    std::vector<size_t> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    std::set<size_t> straight;
    auto test = [&](size_t i) {
        if (continues_straight(pts[prev[i]], pts[i], pts[next[i]])) {
            straight.insert(i);
        } else {
            straight.erase(i);
        }
    };
    for (size_t i = 0; i < n; ++i) test(i);
    std::vector<bool> kept(n, true);
    for (size_t left = n; !straight.empty(); --left) {
        if (left - 1 < 3) return {};
        const size_t i = *straight.begin();
        straight.erase(straight.begin());
        kept[i] = false;
        next[prev[i]] = next[i];
        prev[next[i]] = prev[i];
        // A neighbour's edge is now longer and may point elsewhere, so the test can add it to the
        // set or take it out.
        test(prev[i]);
        test(next[i]);
    }
    std::vector<Vec2> out;
    for (size_t i = 0; i < n; ++i) {
        if (kept[i]) out.push_back(pts[i]);
    }
    return out;
}

}  // namespace

// Monotone chain: one pass left to right gives the lower side, one pass back the upper, together
// counter-clockwise. Popping at a cross product up to 1e-9 also drops collinear points. For (0,0),
// (1,1), (2,0) the lower pass pops (1,1) at cross -2, the upper pass keeps it at +2.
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
    // Each chain ends on the point where the other starts, so its last point is left out; the
    // check keeps end() - 1 off an empty vector.
    if (!lower.empty()) hull.insert(hull.end(), lower.begin(), lower.end() - 1);
    if (!upper.empty()) hull.insert(hull.end(), upper.begin(), upper.end() - 1);
    return hull;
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
        // Counter-clockwise from the low root corner; the fourth edge, root_hi back to root_lo, is
        // the seam with the hub.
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

std::optional<NormalizedPolygon> normalize_polygon(const std::vector<Vec2>& input) {
    std::vector<Vec2> pts;
    for (const Vec2& q : input) {
        if (pts.empty() || length(q - pts.back()) > 1e-4) pts.push_back(q);
    }
    while (pts.size() > 1 && length(pts.back() - pts.front()) <= 1e-4) pts.pop_back();
    if (pts.size() < 3) return std::nullopt;

    pts = straightened(std::move(pts));
    if (pts.size() < 3) return std::nullopt;

    double area = polygon_signed_area(pts);
    // Vertices far out make the cross products overflow: an area that is not finite is no area either.
    if (!(std::abs(area) >= 1e-4) || !std::isfinite(area)) return std::nullopt;
    // Reversing the order flips the sign of the area, so both change together and polygon_centroid
    // still gets a matching pair.
    if (area < 0) {
        std::reverse(pts.begin(), pts.end());
        area = -area;
    }
    const Vec2 c = polygon_centroid(pts, area);
    // The centroid multiplies coordinates by cross products once more, so it can overflow although
    // the area was finite.
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return std::nullopt;
    for (Vec2& q : pts) q -= c;
    return NormalizedPolygon{std::move(pts), c, area};
}

// Sums (a + b) * cross(a, b) over the edges. Winding flips both the sum and the area, so the sign
// cancels; the area must not be zero. The unit square at the origin sums to (3,3), and dividing by
// 6 gives (0.5,0.5).
Vec2 polygon_centroid(const std::vector<Vec2>& points, double signed_area) {
    Vec2 c;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % n];
        c += (a + b) * cross(a, b);
    }
    return c / (6.0 * signed_area);
}

std::vector<Vec2> star_polygon(uint32_t points, double outer_radius, double inner_radius, double phase) {
    const uint32_t n = std::max<uint32_t>(points, 4);
    const double outer = std::max(outer_radius, 0.2), inner = std::max(inner_radius, 0.1);
    std::vector<Vec2> out;
    out.reserve(2 * n);
    // Even steps take the outer radius, odd ones the inner: 5 points give 10 vertices, 36 degrees
    // apart.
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
    // With both sides at least 0.5 the upper bound is at least 0.3, so the limits cannot cross,
    // and the inner corner (t, t) stays inside the bar's extent.
    const double t = clamp_up_down(thickness, 0.15, 0.6 * std::min(w, h));
    std::vector<Vec2> raw{{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}};
    if (auto norm = normalize_polygon(raw)) return std::move(norm->vertices);
    return raw;
}

// Subtracts pos, then turns by -angle. With pos (1,0) and a quarter turn, (1,2) becomes (2,0).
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
