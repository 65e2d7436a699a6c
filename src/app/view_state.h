#pragma once

#include <cstdint>
#include <optional>

#include "canvas/camera.h"
#include "gui_kit/types.h"
#include "model/view.h"

namespace kinora::classic {

// How the scene is seen: the canvas's camera and its fit, the display toggles and the drawer and side
// panel around the canvas.
struct ViewState {
    Camera camera{};
    bool fit_request = true;
    bool touch_gesture = false;  // two fingers are zooming or panning the canvas
    // The last fit and the canvas it was made for: until the camera is moved the framing follows the
    // canvas's size (the toolbar measuring itself, a resized window or side panel).
    std::optional<Camera> fitted_camera;
    gui::Rect fitted_rect{};
    ViewOptions options{};
    bool show_drawer = false;
    std::uint8_t drawer_graph = 1;
    std::uint8_t side_tab = 0;
};

}  // namespace kinora::classic
