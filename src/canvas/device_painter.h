#pragma once

#include <optional>

#include "canvas/camera.h"
#include "canvas/labels.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"
#include "model/selection.h"
#include "physics/runtime.h"

namespace kinora {

// The electric part of the scene, in four passes so that wires lie under what they join: the wires into
// circuit-box IN pins, the wires from OUT pins to the devices they feed, the boxes with their pins, and
// the devices with their live state (lit lamps, pump jets, magnet fields, a turning dynamo rotor). A
// missing solution or device output reads as zeros. `dark` is true for every theme but the light one. The
// devices' value labels go to `labels` when given.
void paint_devices(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                   const SceneRuntime& runtime, const Camera& camera, const CanvasPalette& palette, bool dark,
                   std::optional<Selection> selection, CanvasLabels* labels = nullptr);

}  // namespace kinora
