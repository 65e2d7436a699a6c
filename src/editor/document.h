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

// Whether what reset restores follows an edit: a window may keep the scene that a run started from.
enum class ResetTarget : bool { Follows, Kept };

// What comes before and after every edit of the live scene, in both windows. Before: the live scene
// becomes one undo step, and the edit counts as unsaved work even when its gesture ends before it is
// finished (a drag cut short).
void take_undo_step(SceneDocument& doc);
// After: the edit counts as unsaved work, reset restores the edited scene unless `target` keeps the run's
// start, and the runtime follows the scene.
void finish_edit(SceneDocument& doc, ResetTarget target);
// An undo or a redo is finished as an edit; false (nothing changed) when there is nothing to restore.
bool undo_edit(SceneDocument& doc, ResetTarget target);
bool redo_edit(SceneDocument& doc, ResetTarget target);

}  // namespace kinora
