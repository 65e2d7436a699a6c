#pragma once

// What a headless frame would put on the screen, read from what it drew: the colour of the topmost solid
// fill under a point, and whether a text or line of one colour was drawn inside a rectangle.
#include <algorithm>
#include <cmath>
#include <optional>

#include "gui_kit/headless.h"
#include "gui_kit/types.h"

namespace kinora::test {

inline gui::UnmultipliedRgba opaque_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
}

inline bool inside_triangle(gui::Point p, gui::Point a, gui::Point b, gui::Point c) {
    auto side = [](gui::Point p1, gui::Point p2, gui::Point q) {
        return (p2.x - p1.x) * (q.y - p1.y) - (p2.y - p1.y) * (q.x - p1.x);
    };
    const float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// Calls `f` with the colour of every solid triangle (one colour, one texture coordinate: no glyph) drawn over
// `p` inside its clip rectangle, in drawing order.
template <typename F>
void each_solid_triangle_over(const gui::DrawnFrame& drawn, gui::Point p, F f) {
    for (const gui::DrawnTriangle& t : drawn.triangles) {
        if (p.x < t.clip.left || p.y < t.clip.top || p.x >= t.clip.right || p.y >= t.clip.bottom) continue;
        const gui::DrawnVertex &a = t.corners[0], &b = t.corners[1], &c = t.corners[2];
        if (a.colour != b.colour || a.colour != c.colour) continue;
        if (a.uv != b.uv || a.uv != c.uv) continue;
        if (inside_triangle(p, a.pos, b.pos, c.pos)) f(a.colour);
    }
}

// The opaque colour of the last solid triangle drawn over `p`; none when nothing opaque covers it.
inline std::optional<gui::UnmultipliedRgba> colour_at(const gui::DrawnFrame& drawn, gui::Point p) {
    std::optional<gui::UnmultipliedRgba> found;
    each_solid_triangle_over(drawn, p, [&](gui::UnmultipliedRgba c) {
        if (c.a == 0xff) found = c;
    });
    return found;
}

// What the screen shows at `p`, glyphs left out: every solid triangle over it laid over the ones before at
// its alpha, on black.
inline gui::UnmultipliedRgba laid_over(const gui::DrawnFrame& drawn, gui::Point p) {
    double r = 0.0, g = 0.0, b = 0.0;
    each_solid_triangle_over(drawn, p, [&](gui::UnmultipliedRgba f) {
        const double alpha = f.a / 255.0;
        r = f.r * alpha + r * (1.0 - alpha);
        g = f.g * alpha + g * (1.0 - alpha);
        b = f.b * alpha + b * (1.0 - alpha);
    });
    auto u8 = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {u8(r), u8(g), u8(b), 255};
}

// Whether any vertex of exactly this colour lies inside `r` (text and lines are drawn in their colour).
inline bool draws_colour_in(const gui::DrawnFrame& drawn, const gui::Rect& r, gui::UnmultipliedRgba colour) {
    return std::any_of(drawn.vertices.begin(), drawn.vertices.end(), [&](const gui::DrawnVertex& v) {
        return v.colour == colour && v.pos.x >= r.left && v.pos.x <= r.right && v.pos.y >= r.top &&
               v.pos.y <= r.bottom;
    });
}

}  // namespace kinora::test
