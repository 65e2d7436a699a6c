#pragma once

// Pins (hinges) and rods (massless rigid links) as position projections without compliance. Both move
// the bodies in place in list order, book P/h² into ctx.cat.reaction and add their multipliers to
// ctx.pin_multipliers / ctx.rod_multipliers, which finish_joint_substep turns into frame force sums.

#include <vector>

#include "model/placement.h"
#include "model/scene.h"
#include "physics/detail/step_context.h"

namespace kinora {

void solve_pins(Scene& scene, StepContext& ctx);
void solve_rods(Scene& scene, StepContext& ctx);
// Velocity stage: every enabled pin motor drives its pin and books the torque it used.
void apply_pin_motors(Scene& scene, StepContext& ctx);
// End of a substep: multiplier sums / h² into the pins' and rods' frame sums.
void finish_joint_substep(const Scene& scene, StepContext& ctx);

// ω_b − ω_a across the first pin with this id; 0 when there is none.
double pin_relative_spin(const Scene& scene, const BodyIndexMap& body_index, uint64_t pin_id);

// Pin motors. Velocity-level motor: pushes the pin's relative spin towards target with at most max_torque
// over h. Returns the torque applied (N·m).
// `inertia`: the frame's shape_inertia per body (StepContext.inertia), or null to compute it.
double drive_pin_motor(std::vector<Body>& bodies, const BodyIndexMap& body_index, const PinJoint& pin,
                       double target_speed, double max_torque, double h,
                       const ShapeInertias* inertia = nullptr);

// Applies each drive to the first pin it names and adds the torque to that pin's entry of
// motor_torque_sums (by pin index, sized like pins).
void apply_motor_drives(std::vector<Body>& bodies, const BodyIndexMap& body_index,
                        const std::vector<PinJoint>& pins, const std::vector<MotorDrive>& drives, double h,
                        std::vector<double>& motor_torque_sums, const ShapeInertias* inertia = nullptr);

// Spin a motor on this pin sees: relative when both ends turn, else that of the one driven body.
double motor_relative_spin(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                           const PinJoint& pin, const ShapeInertias* inertia = nullptr);

// Excluded pairs and pinned_to_world flags from the pins, in pin order.
void build_pin_frame_data(const Scene& scene, StepContext& ctx);

}  // namespace kinora
