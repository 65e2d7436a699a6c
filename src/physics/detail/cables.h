#pragma once

#include <vector>

#include "collision/inverse_mass.h"
#include "model/paths.h"
#include "model/scene.h"
#include "physics/detail/cable_state.h"
#include "physics/detail/step_context.h"

namespace kinora {

// Moves a simple cable's bodies to shorten its path by d. Returns the multiplier (0 when nothing moved).
// `rotations`: the step's cache of the bodies' rotations, or null.
double project_simple_cable(std::vector<Body>& bodies, const std::vector<InverseMass>& inv,
                            const BodyIndexMap& body_index, const Cable& cable, const CablePath& path,
                            double d, RotationCache* rotations = nullptr);

// The engage and release rule of a cable with exactly one waypoint: a rope that has slipped off its pulley
// runs straight until it cuts into the pulley again. `rotations`: the step's cache of the bodies' rotations,
// or null.
void update_single_pulley(Scene& scene, const BodyIndexMap& body_index, Cable& cable,
                          RotationCache* rotations = nullptr);

// Start of a substep: pulls overstretched cables back before the start poses are taken (so without giving
// the bodies speed) and prepares the segmented cables' work records.
void cable_prepass(Scene& scene, CableStates& states, StepContext& ctx);

// One solver iteration over all cables, in list order.
void solve_cables(Scene& scene, StepContext& ctx);

// After the iterations: turns pulley and drum rotation into rope moved between segments and wound in or out.
void feed_rope(Scene& scene, CableStates& states, const StepContext& ctx);

// Display rotation of pulleys that the rope slides over without turning them.
void spin_fixed_pulleys(Scene& scene, const StepContext& ctx);

// End of a substep: adds each cable's multiplier sum as a force to its frame sum.
void finish_cable_substep(StepContext& ctx);

}  // namespace kinora
