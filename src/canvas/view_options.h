#pragma once

#include <cstdint>
#include <optional>

#include "model/selection.h"
#include "services/theme.h"

namespace kinora::classic {

// Display settings of the classic canvas. (The core's own `ViewOptions` only carries the vector scale;
// this one lives in its own namespace so the two never meet.)
struct ViewOptions {
    double snap_step = 0.5;
    double vector_scale = 3.2;  // px per newton of drawn force arrows
    StudioTheme theme = StudioTheme::LiquidOchre;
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

}  // namespace kinora::classic
