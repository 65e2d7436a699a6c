#pragma once

// Loads on the bodies and the semi-implicit prediction, one substep at a time. Each load phase adds to
// ctx.force / ctx.torque and books its category sum; integrate_bodies stores ctx.start and ctx.pre_solve.

#include "model/scene.h"
#include "physics/step_context.h"

namespace kinora {

struct SubmergedRegion {
    double area = 0.0;  // m²
    Vec2 centroid;      // world frame
};

// Part of a body inside a rectangular liquid tank.
SubmergedRegion submerged_region(const FluidZone& tank, const Body& body);

// Pump jets with their recoil and electromagnets, from the device outputs in use.
void apply_device_forces(Scene& scene, StepContext& ctx);
// Gravity, linear air drag, buoyancy and liquid drag.
void apply_body_loads(Scene& scene, StepContext& ctx);
// AppliedForce records, constant or harmonic, at the time of the substep start.
void apply_applied_forces(Scene& scene, StepContext& ctx);
// Springs as explicit forces, stiffness and damping together.
void apply_spring_forces(Scene& scene, StepContext& ctx);
// Stores the start poses and pre-solve velocities, then vel += h·F/m, pos += h·vel.
void integrate_bodies(Scene& scene, StepContext& ctx);
// Velocities rebuilt from the pose change since the start of the substep.
void update_velocities(Scene& scene, StepContext& ctx);

}  // namespace kinora
