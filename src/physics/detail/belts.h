#pragma once

#include "model/scene.h"
#include "physics/detail/step_context.h"

namespace kinora {

// Looks up every belt node's connector and host body for the frame (after the id maps are built).
void index_belt_nodes(const Scene& scene, StepContext& ctx);

// Pulls the rim speeds of the rotating bodies under each belt toward a common speed, limited by the
// force the belt can transmit, and turns idlers, fixed pulleys and the belts' travel. Angular only.
void solve_belts(Scene& scene, StepContext& ctx);

}  // namespace kinora
