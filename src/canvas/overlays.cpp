/*
 * Draws a scale bar with an optional pointer readout, and hatches a body's outline with parallel
 * diagonal lines. The hatching works in the body's own frame, where each line is a set of points
 * with x − y constant, so the pattern turns with the body. The outline gives the span of x − y to
 * cover, the view narrows it to a range of line numbers, and each line is then cut against the
 * outline's edges and its inside pieces are projected and clipped to the canvas.
 */
#include "canvas/overlays.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gui_kit/contrast.h"
#include "model/geometry.h"

namespace kinora {

using gui::Point;

void paint_scale_bar(const gui::Painter& painter, const gui::Rect& rect, const Camera& camera,
                     std::optional<Vec2> pointer, StudioTheme theme) {
    const CanvasPalette palette = canvas_palette(theme);
    // A round length of about 80 px by the 1-2-5 rule.
    const double raw = 80.0 / camera.scale;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / p;
    // At 50 px per metre raw is 1.6, so p is 1, r is 1.6 and the bar stands for 2 m, 100 px long.
    // The cut-offs keep the bar between about 46 and 114 px at any zoom.
    const double len = r < 1.5 ? p : r < 3.5 ? 2 * p : r < 7.5 ? 5 * p : 10 * p;
    const float x1 = rect.right - 14.0f;
    const float y = rect.bottom - 22.0f;
    const float x0 = x1 - static_cast<float>(len * camera.scale);
    std::string text = len < 1.0 ? fmt::format("{:.2f} m", len) : fmt::format("{:.0f} m", len);
    if (pointer) text = fmt::format("{}  ·  ({:+.2f}, {:+.2f}) m", text, pointer->x, pointer->y);
    // Centred over the bar, unless that would cut the readout's end off at the canvas's right edge.
    constexpr gui::FontSpec kFont{gui::FontFace::Monospace, 10.0f};
    const float half = painter.text_size(text, kFont).x / 2.0f;
    const float centre = std::min((x0 + x1) / 2.0f, rect.right - 4.0f - half);
    // The box reaches left as far as the readout does.
    const float left = std::min(x0 - 10.0f, centre - half - 6.0f);
    painter.rect_filled({left, y - 22.0f, std::max(x1 + 8.0f, centre + half + 6.0f), y + 14.0f}, 6.0f,
                        palette.label_fill);
    painter.line({x0, y}, {x1, y}, {2.0f, palette.ink});
    painter.line({x0, y - 4.0f}, {x0, y + 4.0f}, {1.8f, palette.ink});
    painter.line({x1, y - 4.0f}, {x1, y + 4.0f}, {1.8f, palette.ink});
    painter.text(
        {centre, y - 6.0f}, gui::kCenterBottom, text, kFont,
        gui::readable_text_on(palette.muted, gui::composite(palette.label_fill, palette.background)));
}

std::optional<HatchRange> visible_hatch_range(const gui::Rect& rect, const Camera& camera, const Body& body,
                                              double lo, double hi, double spacing) {
    if (!(spacing > 0.0) || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    double view_lo = std::numeric_limits<double>::infinity(), view_hi = -view_lo;
    // A pixel beyond the edges, so a line just outside still shows its antialiased edge.
    const gui::Rect r = rect.shrink(-1.0f);
    // x − y is linear, so its extremes over the rectangle lie at corners; all four are needed
    // because the body may be turned any way.
    for (gui::Point corner : {r.min(), r.max(), gui::Point{r.left, r.bottom}, gui::Point{r.right, r.top}}) {
        const Vec2 local = world_to_body(body, screen_to_world(camera, rect, corner));
        view_lo = std::min(view_lo, local.x - local.y);
        view_hi = std::max(view_hi, local.x - local.y);
    }
    const double from = std::max(lo, view_lo), to = std::min(hi, view_hi);
    if (!(from <= to)) return std::nullopt;
    // Lines stand at lo + k × spacing for k ≥ 1 while below hi.
    const double first = std::max(std::ceil((from - lo) / spacing), 1.0);
    // With lo 0, spacing 0.5 and a visible span of 0.6 to 1.7, first is 2 and last is 3: the lines
    // at 1.0 and 1.5.
    const double last = std::floor((to - lo) / spacing);
    // First exceeds last when the view falls between two neighbouring lines. The upper bound keeps
    // the casts to 64-bit integers in range.
    if (!(first <= last) || !(last < 0x1p62)) return std::nullopt;
    return HatchRange{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)};
}

void paint_hatch_line(const gui::Painter& painter, const gui::Rect& rect, const Camera& camera,
                      const Body& body, Vec2 a, Vec2 b, gui::Stroke stroke) {
    // The ends stay in double until the segment is clipped: far off the canvas at high zoom, a
    // float could no longer hold them to the pixel.
    const Vec2 p = world_to_screen_exact(camera, rect, body_to_world(body, a));
    const Vec2 q = world_to_screen_exact(camera, rect, body_to_world(body, b));
    const auto span = gui::clip_segment(p.x, p.y, q.x, q.y, rect, 2.0);
    if (!span) return;
    auto at = [&](double t) {
        return gui::Point{static_cast<float>(p.x + (q.x - p.x) * t),
                          static_cast<float>(p.y + (q.y - p.y) * t)};
    };
    painter.line(at(span->first), at(span->second), stroke);
}

void paint_static_hatching(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                           const Camera& camera, gui::Color color, double size) {
    const std::optional<std::vector<Vec2>> outline = shape_outline(body.shape);
    if (!outline || outline->size() < 3) return;
    const std::vector<Vec2>& pts = *outline;
    // Lines stand 16 px apart while that is 0.22 to 0.9 m; at 100 px per metre, 0.16 m is raised
    // to 0.22 m.
    const double s = std::clamp(16.0 / camera.scale, 0.22, 0.9);
    double u = pts[0].x - pts[0].y, w = u;
    for (const Vec2& q : pts) {
        u = std::min(u, q.x - q.y);
        w = std::max(w, q.x - q.y);
    }
    const double min_len = 0.02 * std::min(size, 1.0);
    const gui::Stroke stroke{1.0f, color.with_alpha(95)};
    // Only the lines that cross the visible rectangle: x − y over it ranges between its corners' values.
    const std::optional<HatchRange> visible = visible_hatch_range(rect, camera, body, u, w, s);
    if (!visible) return;
    std::vector<Vec2> hits;
    for (std::int64_t k = visible->first; k <= visible->last; ++k) {
        const double c = u + static_cast<double>(k) * s;
        // The range may include a line exactly at the outline's far extreme, which would only
        // touch it.
        if (!(c < w)) break;
        hits.clear();
        for (size_t i = 0; i < pts.size(); ++i) {
            const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
            const double ka = a.x - a.y - c, kb = b.x - b.y - c;
            // Counting zero on one side only makes a line through a vertex cross once where the
            // outline passes through, and twice or not at all where it merely touches, so hits
            // pair up.
            const bool crosses = (ka <= 0.0 && kb > 0.0) || (kb <= 0.0 && ka > 0.0);
            if (!crosses || !(std::fabs(ka - kb) > 1e-12)) continue;
            const double t = std::clamp(ka / (ka - kb), 0.0, 1.0);
            hits.push_back(a + (b - a) * t);
        }
        // Along a line of constant x − y, x + y grows steadily, so this orders the hits from one
        // end to the other.
        std::sort(hits.begin(), hits.end(), [](Vec2 p, Vec2 q) { return p.x + p.y < q.x + q.y; });
        // Successive pairs bound the stretches inside the outline; the gaps between pairs, as in a
        // concave shape, stay bare.
        for (size_t i = 0; i + 1 < hits.size(); i += 2) {
            if (!(kinora::length(hits[i + 1] - hits[i]) > min_len)) continue;
            paint_hatch_line(painter, rect, camera, body, hits[i], hits[i + 1], stroke);
        }
    }
}

}  // namespace kinora
