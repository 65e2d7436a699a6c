#pragma once

#include <cstdint>
#include <optional>

#include "circuit/schematic.h"
#include "circuit_ui/lab_editor.h"
#include "gui_kit/context.h"

namespace kinora::lab {

// The left panel: the Select, Wire and Erase tools and one button per placeable component.
void lab_tool_palette(CircuitLabEditor& lab, gui::Context& ctx);

// The right panel: the selected component's editor with its live readings, or, with nothing selected,
// the schematic's box terminals and "🗑 Clear Schematic", a template load that detaches `box`.
void lab_overview_panel(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, gui::Context& ctx);

// "Power IN (Dynamo)", "Light Sensor" or "Trigger Switch".
const char* input_mode_name(PortInputMode mode);

}  // namespace kinora::lab
