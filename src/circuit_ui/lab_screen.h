#pragma once

#include <cstdint>
#include <optional>

#include "circuit_ui/lab_editor.h"
#include "gui_kit/context.h"
#include "services/theme.h"

namespace kinora::lab {

// The Circuit Lab screen in the space the toolbar and status bar leave: live solving, the palette and
// overview panel, and the schematic canvas; `box` is the scene box the Lab edits, which the template
// loads, undo and redo set. Returns what the classic app must do with the scene.
LabAction circuit_lab_ui(CircuitLabEditor& lab, std::optional<std::uint64_t>& box, gui::Context& ctx,
                         StudioTheme theme, double dt);

}  // namespace kinora::lab
