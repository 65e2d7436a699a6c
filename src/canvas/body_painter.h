#pragma once

#include "canvas/camera.h"
#include "canvas/labels.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"

namespace kinora {

// One rigid body in its shape: fill, outline, motion marks, static hatching, selection marks and text.
// A name that does not fit inside the body goes beside it, on a label; with `labels` that label joins the
// frame's layout, and a name drawn inside keeps the other labels off it.
void paint_body_shape(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                      const Camera& camera, const CanvasPalette& palette, bool selected,
                      CanvasLabels* labels = nullptr);

}  // namespace kinora
