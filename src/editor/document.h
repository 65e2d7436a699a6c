#pragma once

#include <optional>

#include "editor/history.h"
#include "model/scene.h"
#include "model/selection.h"
#include "physics/runtime.h"

namespace kinora {

// The scene a window edits: the live scene and its run, what reset restores, the undo history and the
// selection. Each window gives the history its own limit: `SceneDocument doc{.history = SceneHistory{n}}`.
struct SceneDocument {
    SceneRuntime runtime{};
    Scene scene{};
    Scene baseline{};  // what reset restores
    SceneHistory history;
    std::optional<Selection> selection{};
};

}  // namespace kinora
