#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/picking.h"
#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// What a front end draws and picks of records whose look depends on the last step. Missing runtime values
// fall back to the scene's geometry at rest.

struct CableDraw {
    std::vector<Vec2> points;
    double tension = 0.0;
    bool taut = true;
};
// The runtime's cable report when there is one, else the cable's geometric path with no tension, taut
// when the path is as long as the cable. None when the path names a missing body.
std::optional<CableDraw> cable_draw(const Scene& scene, const SceneRuntime& runtime, const Cable& cable);

// The device's output power of the last step; 0 without one.
double device_power(const SceneRuntime& runtime, uint64_t device_id);

// What `pick_at` reads of the runtime: the clock and the reported cable and belt lines, so that a click
// finds a cable or belt where it is drawn.
LastStep last_step(const SceneRuntime& runtime);

}  // namespace kinora
