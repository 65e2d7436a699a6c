#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "circuit/schematic.h"
#include "circuit_ui/lab_editor.h"
#include "gui_kit/context.h"
#include "services/theme.h"

namespace kinora::lab {

// The smallest and largest grid cell on screen, in points.
inline constexpr float kMinCellPx = 18.0f;
inline constexpr float kMaxCellPx = 62.0f;
// How near a wire a click must land to hit it, in points.
inline constexpr float kPickPx = 9.0f;

// The Lab's grid: draws the schematic with its live readings and edits it with the mouse by the active
// tool; owns the view (pan, zoom, the zoom buttons, the fit). Fills the panel's available space.
void schematic_canvas(CircuitLabEditor& lab, StudioTheme theme, gui::Context& ctx);

// Centres the view on everything drawn and picks a cell size that shows it in a canvas of that size.
void fit_schematic_view(CircuitLabEditor& lab, float width, float height);

// The topmost component covering a grid point: the 3 × 3 cells round its centre, or one of its pins.
std::optional<std::uint64_t> component_at_grid_point(const std::vector<CircuitComponent>& components,
                                                     GridPoint p);

// The first wire within `distance` points of a screen point.
std::optional<std::uint64_t> wire_near_point(const CircuitLabEditor& lab, const gui::Rect& rect, gui::Point q,
                                             float distance);

}  // namespace kinora::lab
