#pragma once

#include <cstdint>
#include <optional>

#include "canvas/camera.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"
#include "services/theme.h"

namespace kinora {

// The scale bar in the canvas's lower right corner, with the pointer's world coordinates when given.
void paint_scale_bar(const gui::Painter& painter, const gui::Rect& rect, const Camera& camera,
                     std::optional<Vec2> pointer, StudioTheme theme);
// Which hatch lines x − y = lo + k × spacing (body frame, k ≥ 1, below hi) cross the canvas `rect`: the
// first and last k, or none. Shared by every hatched body, so a slab kilometres long costs what shows.
struct HatchRange {
    std::int64_t first = 1;
    std::int64_t last = 0;
};
std::optional<HatchRange> visible_hatch_range(const gui::Rect& rect, const Camera& camera, const Body& body,
                                              double lo, double hi, double spacing);
// One hatch line of `body` between body-frame points a and b: only its part on the canvas, none when it
// misses.
void paint_hatch_line(const gui::Painter& painter, const gui::Rect& rect, const Camera& camera,
                      const Body& body, Vec2 a, Vec2 b, gui::Stroke stroke);
// 45° hatching (in the body frame) inside a static body's outline; `size` (m) sets the shortest
// segment kept. Only the lines that cross the canvas are worked out.
void paint_static_hatching(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                           const Camera& camera, gui::Color color, double size);

}  // namespace kinora
