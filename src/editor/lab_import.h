#pragma once

#include <cstdint>
#include <optional>

#include "circuit/schematic.h"
#include "editor/history.h"
#include "model/editing.h"
#include "model/scene.h"
#include "model/selection.h"

namespace kinora {

// The Lab's "import to scene": snapshots the scene, writes the schematic into the box the Lab edits (or a
// new box placed from `origin`, which the Lab then edits) and selects that box. The caller applies its own
// reset-target rule, refreshes the runtime and tells the user which of the two happened.
BoxImport import_lab_schematic(Scene& scene, SceneHistory& history, std::optional<Selection>& selection,
                               std::optional<uint64_t>& lab_box, const CircuitSchematic& schematic,
                               Vec2 origin);

}  // namespace kinora
