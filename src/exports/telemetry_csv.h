#pragma once

#include <string>

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// The one telemetry CSV of the system: a header row and the recorded samples of every dynamic body,
// grouped by body in scene order, oldest first.
std::string write_telemetry_csv(const Scene& scene, const SceneRuntime& runtime);

}  // namespace kinora
