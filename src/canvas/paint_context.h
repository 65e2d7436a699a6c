#pragma once

#include <optional>

#include "canvas/camera.h"
#include "canvas/labels.h"
#include "canvas/palette.h"
#include "gui_kit/painter.h"
#include "model/scene.h"
#include "model/selection.h"
#include "model/view.h"
#include "physics/runtime.h"

namespace kinora {

// What every pass of the scene's painting reads: where it draws, the scene and its run, how it is seen
// (the view and the window's theme), and the board its labels go to. paint_scene builds one per frame
// and hands it to each pass.
struct PaintContext {
    const gui::Painter& painter;
    const gui::Rect& rect;
    const Scene& scene;
    const SceneRuntime& runtime;
    const Camera& camera;
    const ViewOptions& view;
    StudioTheme theme;
    const CanvasPalette& palette;
    std::optional<Selection> selection;
    CanvasLabels* labels;  // null: each label is painted at once where it lies

    gui::Point s(Vec2 w) const { return world_to_screen(camera, rect, w); }
    float px(double metres) const { return static_cast<float>(metres * camera.scale); }
};

}  // namespace kinora
