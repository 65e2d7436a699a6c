#include "canvas/overlays.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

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
    const double len = r < 1.5 ? p : r < 3.5 ? 2 * p : r < 7.5 ? 5 * p : 10 * p;
    const float x1 = rect.right - 14.0f;
    const float y = rect.bottom - 22.0f;
    const float x0 = x1 - static_cast<float>(len * camera.scale);
    painter.rect_filled({x0 - 10.0f, y - 22.0f, x1 + 8.0f, y + 14.0f}, 6.0f, palette.label_fill);
    painter.line({x0, y}, {x1, y}, {2.0f, palette.ink});
    painter.line({x0, y - 4.0f}, {x0, y + 4.0f}, {1.8f, palette.ink});
    painter.line({x1, y - 4.0f}, {x1, y + 4.0f}, {1.8f, palette.ink});
    std::string text = len < 1.0 ? fmt::format("{:.2f} m", len) : fmt::format("{:.0f} m", len);
    if (pointer) text = fmt::format("{}  ·  ({:+.2f}, {:+.2f}) m", text, pointer->x, pointer->y);
    // Centred over the bar, unless that would cut the readout's end off at the canvas's right edge.
    constexpr gui::FontSpec kFont{gui::FontFace::Monospace, 10.0f};
    const float half = painter.text_size(text, kFont).x / 2.0f;
    const float centre = std::min((x0 + x1) / 2.0f, rect.right - 4.0f - half);
    painter.text({centre, y - 6.0f}, gui::kCenterBottom, text, kFont, palette.muted);
}

void paint_static_hatching(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                           const Camera& camera, gui::Color color, double size) {
    const std::optional<std::vector<Vec2>> outline = shape_outline(body.shape);
    if (!outline || outline->size() < 3) return;
    const std::vector<Vec2>& pts = *outline;
    const double s = std::clamp(16.0 / camera.scale, 0.22, 0.9);
    double u = pts[0].x - pts[0].y, w = u;
    for (const Vec2& q : pts) {
        u = std::min(u, q.x - q.y);
        w = std::max(w, q.x - q.y);
    }
    const double min_len = 0.02 * std::min(size, 1.0);
    const gui::Stroke stroke{1.0f, color.with_alpha(95)};
    std::vector<Vec2> hits;
    for (int k = 1;; ++k) {
        const double c = u + k * s;
        if (!(c < w)) break;
        hits.clear();
        for (size_t i = 0; i < pts.size(); ++i) {
            const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
            const double ka = a.x - a.y - c, kb = b.x - b.y - c;
            const bool crosses = (ka <= 0.0 && kb > 0.0) || (kb <= 0.0 && ka > 0.0);
            if (!crosses || !(std::fabs(ka - kb) > 1e-12)) continue;
            const double t = std::clamp(ka / (ka - kb), 0.0, 1.0);
            hits.push_back(a + (b - a) * t);
        }
        std::sort(hits.begin(), hits.end(), [](Vec2 p, Vec2 q) { return p.x + p.y < q.x + q.y; });
        for (size_t i = 0; i + 1 < hits.size(); i += 2) {
            if (!(kinora::length(hits[i + 1] - hits[i]) > min_len)) continue;
            painter.line(world_to_screen(camera, rect, body_to_world(body, hits[i])),
                         world_to_screen(camera, rect, body_to_world(body, hits[i + 1])), stroke);
        }
    }
}

}  // namespace kinora
