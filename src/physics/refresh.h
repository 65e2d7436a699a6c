#pragma once

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// Rebuilds every report, the energies and the circuit readings from the scene as it stands, without
// advancing time. Clock and histories stay; while the clock is at 0, e0 follows the edited scene.
void refresh_runtime(const Scene& scene, SceneRuntime& runtime);

}  // namespace kinora
