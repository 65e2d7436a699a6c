#pragma once

#include <string>

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// The headless report: scene and time, world, energy balance, dynamic bodies, cables and springs.
std::string format_report_table(const Scene& scene, const SceneRuntime& runtime);

}  // namespace kinora
