#pragma once

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// Advances the scene by one frame of dt seconds in substeps and solver iterations, then rebuilds the
// runtime's reports and energies and records telemetry. A dt that is not a positive finite number is no
// step: scene and runtime stay as they are.
void physics_step(Scene& scene, SceneRuntime& runtime, double dt);

}  // namespace kinora
