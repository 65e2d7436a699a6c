#pragma once

#include "canvas/camera.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"

namespace kinora {

// One rigid body in its shape: fill, outline, motion marks, static hatching, selection marks and text.
void paint_body_shape(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                      const Camera& camera, const CanvasPalette& palette, bool selected);

}  // namespace kinora
