#pragma once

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
// 45° hatching (in the body frame) inside a static body's outline; `size` (m) sets the shortest
// segment kept.
void paint_static_hatching(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                           const Camera& camera, gui::Color color, double size);

}  // namespace kinora
