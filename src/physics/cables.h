#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/paths.h"
#include "model/scene.h"
#include "physics/cable_state.h"

namespace kinora {

using BodyIndexMap = std::unordered_map<uint64_t, std::size_t>;

// Working values of the cable phases inside one physics_step. Per-body arrays follow Scene.bodies,
// per-cable arrays follow Scene.cables.
struct CableFrame {
    std::vector<Vec2> body_tension;  // frame sum of tension forces per body, N
    std::vector<double> force_sums;  // frame sum per cable, N
    // Rebuilt every substep by cable_prepass.
    std::vector<double> residuals;                        // m, simple cables
    std::vector<double> multiplier_sums;                  // kg·m
    std::vector<std::optional<SegmentedCableWork>> work;  // segmented cables only
};

// What the cable phases read of the step, besides the scene.
struct CableStepInput {
    const BodyIndexMap& body_index;
    const std::vector<bool>& pinned_to_world;  // per body, may be empty
    const std::vector<double>& start_angles;   // per body angle at the substep start, may be empty
    double h = 0.0;
};

// Zeroes the frame sums for this scene.
void begin_cable_frame(CableFrame& frame, const Scene& scene);

// Moves a simple cable's bodies to shorten its path by d. Returns the multiplier (0 when nothing moved).
double project_simple_cable(std::vector<Body>& bodies, const BodyIndexMap& body_index, const Cable& cable,
                            const CablePath& path, double d);

// The single-pulley engage and release rule for a cable with exactly one waypoint.
void update_single_pulley(Scene& scene, const BodyIndexMap& body_index, Cable& cable);

// Start of a substep: pulls overstretched cables back without giving the bodies speed and prepares the
// segmented cables' work records.
void cable_prepass(Scene& scene, CableStates& states, const CableStepInput& in, CableFrame& frame);

// One solver iteration over all cables.
void solve_cables(Scene& scene, const CableStepInput& in, CableFrame& frame);

// After the iterations: turns pulley and drum rotation into rope moved between segments and wound in or out.
void feed_rope(Scene& scene, CableStates& states, const CableStepInput& in, const CableFrame& frame);

// End of a substep: adds each cable's multiplier sum as a force to its frame sum.
void finish_cable_substep(CableFrame& frame, double h);

// Display rotation of pulleys that the rope slides over without turning them.
void spin_fixed_pulleys(Scene& scene, const BodyIndexMap& body_index, double h);

}  // namespace kinora
