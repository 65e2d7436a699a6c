#pragma once

#include <cstdint>
#include <optional>

#include "editor/history.h"
#include "model/scene.h"
#include "model/selection.h"
#include "physics/runtime.h"

namespace kinora {

// The scene a window edits: the live scene and its run, what reset restores, the undo history, the
// selection and the circuit box the Lab edits. Each window gives the history its own limit: `SceneDocument
// doc{.history = SceneHistory{n}}`.
struct SceneDocument {
    SceneRuntime runtime{};
    Scene scene{};
    Scene baseline{};  // what reset restores
    SceneHistory history;
    std::optional<Selection> selection{};
    std::optional<std::uint64_t> lab_box{};  // the scene circuit box whose schematic the Lab has open
    // Counts the edits; a save or a load records the count its file holds, so that a window about to close
    // knows whether work would be lost.
    std::uint64_t revision = 0;
    std::uint64_t saved_revision = 0;
};

}  // namespace kinora
