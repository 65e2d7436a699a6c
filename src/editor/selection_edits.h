#pragma once

#include <cstdint>
#include <optional>

#include "editor/history.h"
#include "model/editing.h"
#include "model/scene.h"
#include "model/selection.h"

namespace kinora {

// Where a duplicate lands relative to its original, in metres.
inline constexpr Vec2 kDuplicateOffset{0.6, 0.4};

// The whole-selection edits every front end offers. Each takes its own undo snapshot; the caller then
// applies its own rule for the reset target and refreshes the runtime.

// An item the selection names but the scene no longer holds (undone, replaced) is not edited: the history
// stays as it was, so that what an undo put on the redo stack can still come back.

// Takes the selection and clears it. With nothing selected, or an item that is gone, it stops there: no
// snapshot. Otherwise the scene is snapshotted and the item removed (see remove_selection).
std::optional<Removal> delete_selection(Scene& scene, SceneHistory& history,
                                        std::optional<Selection>& selection);

// Only for a selected body that exists: snapshots the scene, then adds a copy at kDuplicateOffset, which
// becomes the selection. Returns the copy's id; none (and no snapshot) otherwise, a gone body's selection
// cleared.
std::optional<uint64_t> duplicate_selection(Scene& scene, SceneHistory& history,
                                            std::optional<Selection>& selection);

}  // namespace kinora
