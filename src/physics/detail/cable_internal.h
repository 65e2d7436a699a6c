#pragma once

// Shared by the cable phase files only.

#include <cstddef>
#include <optional>
#include <vector>

#include "physics/detail/cables.h"

namespace kinora::cable_detail {

// Mass terms of a body as the cable code sees it: fixed bodies are never moved.
struct BodyTerms {
    bool fixed = true;
    double inv_mass = 0.0;
    double inv_inertia = 0.0;
    bool turning = false;
};
BodyTerms body_terms(const std::vector<Body>& bodies, const std::vector<InverseMass>& inv, std::size_t i);

// A resolved cable end: its world point and, for a body anchor, the body index.
using End = ResolvedAnchor;

// The path the solver works on: no drawn points, waypoint radii from the frame.
std::optional<CablePath> path_of(const Scene& scene, const StepContext& ctx, const Cable& cable);

// Drums and turning pulleys of a path.
struct CableLayout {
    std::vector<std::size_t> turning;   // contact indices whose body turns
    std::optional<std::size_t> drum_a;  // body index of a drum at end a
    std::optional<std::size_t> drum_b;
    double radius_a = 0.0;
    double radius_b = 0.0;
    bool segmented() const { return !turning.empty() || drum_a || drum_b; }
};
CableLayout cable_layout(const Scene& scene, const StepContext& ctx, const Cable& cable,
                         const CablePath& path);

// Pre-pass of one segmented cable; empty when it stopped early.
std::optional<SegmentedCableWork> segmented_prepass(Scene& scene, CableStates& states, const StepContext& ctx,
                                                    const Cable& cable);
// One iteration of one segmented cable.
void solve_segmented(Scene& scene, StepContext& ctx, const Cable& cable, SegmentedCableWork& work);

}  // namespace kinora::cable_detail
