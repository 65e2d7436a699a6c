#pragma once

// The semi-implicit Euler prediction of a substep and the velocity rebuild after the position solve.

#include "model/scene.h"
#include "physics/detail/step_context.h"

namespace kinora {

// Stores the start poses and pre-solve velocities, then vel += h·F/m, pos += h·vel.
void integrate_bodies(Scene& scene, StepContext& ctx);
// Velocities rebuilt from the pose change since the start of the substep.
void update_velocities(Scene& scene, StepContext& ctx);

}  // namespace kinora
