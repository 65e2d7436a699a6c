#pragma once

namespace kinora {

inline constexpr double kDefaultVectorScale = 3.2;  // px per newton

// Display settings of a scene's view: what the canvas draws and how a drawn point snaps. The look (the
// theme) belongs to the window, not to the view.
struct ViewOptions {
    double snap_step = 0.5;
    double vector_scale = kDefaultVectorScale;  // px per newton of drawn force arrows
    bool show_grid = true;
    bool snap = true;
    bool show_fbd = true;
    bool force_labels = true;
    bool weight_decomposition = false;
    bool velocity_accel = false;
    bool arcs = true;
    bool trails = true;
    friend bool operator==(const ViewOptions&, const ViewOptions&) = default;
};

// The zoom of a canvas, for tolerances given in screen pixels; the front ends keep their own cameras.
struct ViewScale {
    double scale = 68.0;  // px per metre
};

}  // namespace kinora
