#pragma once

// Loads on the bodies, one substep at a time. Each load phase adds to ctx.force / ctx.torque and books its
// category sum.

#include "model/polygon.h"
#include "model/scene.h"
#include "physics/detail/step_context.h"

namespace kinora {

struct SubmergedRegion {
    double area = 0.0;  // m²
    Vec2 centroid;      // world frame
};

// Part of a body inside a rectangular liquid tank.
SubmergedRegion submerged_region(const FluidZone& tank, const Body& body);
// The same with the body's convex pieces already at hand (shape_convex_pieces of its shape).
SubmergedRegion submerged_region(const FluidZone& tank, const Body& body,
                                 const std::vector<ConvexPiece>& pieces);
// The same with `reach`, the largest distance of a piece vertex from the body's origin (pieces_reach), known:
// a shape that is not round then needs no outline.
SubmergedRegion submerged_region(const FluidZone& tank, const Body& body,
                                 const std::vector<ConvexPiece>& pieces, std::optional<double> reach);
double pieces_reach(const std::vector<ConvexPiece>& pieces);

// Pump jets with their recoil and electromagnets, from the device outputs in use.
void apply_device_forces(Scene& scene, StepContext& ctx);
// Gravity, linear air drag, buoyancy and liquid drag.
void apply_body_loads(Scene& scene, StepContext& ctx);
// Each applied force's body index and, for a steady world-frame force, its vector: found once a frame.
void build_force_frame_data(const Scene& scene, StepContext& ctx);
// AppliedForce records, constant or harmonic, at the time of the substep start.
void apply_applied_forces(Scene& scene, StepContext& ctx);
// Springs as explicit forces, stiffness and damping together.
void apply_spring_forces(Scene& scene, StepContext& ctx);

}  // namespace kinora
