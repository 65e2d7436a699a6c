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

// Takes the selection and clears it. With nothing selected it stops there: no snapshot. Otherwise the
// scene is snapshotted and the item removed (see remove_selection), even when no record has its id.
std::optional<Removal> delete_selection(Scene& scene, SceneHistory& history,
                                        std::optional<Selection>& selection);

// Only for a selected body: snapshots the scene, then adds a copy at kDuplicateOffset, which becomes the
// selection. Returns the copy's id; none when no body is selected (no snapshot) or the body is gone (the
// snapshot stays).
std::optional<uint64_t> duplicate_selection(Scene& scene, SceneHistory& history,
                                            std::optional<Selection>& selection);

}  // namespace kinora
