#pragma once

#include "gui_kit/types.h"
#include "services/theme.h"

namespace kinora {

// The nine colours the physics canvas and the telemetry drawer are drawn in, per theme.
struct CanvasPalette {
    gui::Color background{};
    gui::Color grid_minor{};
    gui::Color grid_major{};
    gui::Color axis{};
    gui::Color ink{};
    gui::Color muted{};
    gui::Color hatch{};
    gui::Color accent{};
    gui::Color label_fill{};
    friend bool operator==(const CanvasPalette&, const CanvasPalette&) = default;
};

CanvasPalette canvas_palette(StudioTheme theme);

}  // namespace kinora
