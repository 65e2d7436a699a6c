#pragma once

// Pins (hinges) and rods (massless rigid links) as position projections without compliance. Both move
// the bodies in place in list order, book P/h² into ctx.cat.reaction and add their multipliers to
// ctx.pin_multipliers / ctx.rod_multipliers, which finish_joint_substep turns into frame force sums.

#include "model/scene.h"
#include "physics/step_context.h"

namespace kinora {

void solve_pins(Scene& scene, StepContext& ctx);
void solve_rods(Scene& scene, StepContext& ctx);
// Velocity stage: every enabled pin motor drives its pin and books the torque it used.
void apply_pin_motors(Scene& scene, StepContext& ctx);
// End of a substep: multiplier sums / h² into the pins' and rods' frame sums.
void finish_joint_substep(const Scene& scene, StepContext& ctx);

// Excluded pairs and pinned_to_world flags from the pins, in pin order.
void build_pin_frame_data(const Scene& scene, StepContext& ctx);

}  // namespace kinora
