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
// Inline: the solver asks for it for every participant of every segment on every iteration.
inline BodyTerms body_terms(const std::vector<Body>& bodies, const std::vector<InverseMass>& inv,
                            std::size_t i) {
    BodyTerms t;
    if (bodies[i].is_static) return t;
    t.fixed = false;
    t.inv_mass = inv[i].mass;
    t.inv_inertia = inv[i].inertia;
    t.turning = t.inv_inertia > 1e-12;
    return t;
}

// A resolved cable end: its world point and, for a body anchor, the body index.
using End = ResolvedAnchor;

// The path the solver works on for cable i in the current poses (no drawn points, waypoint radii from the
// frame); null when it has none. Valid until the next call for that cable; ctx.cable_paths[i] holds its
// resolved ends.
// Inline: the passes ask for it many times per substep.
inline const CablePath* path_of(const Scene& scene, const StepContext& ctx, std::size_t i) {
    if (i >= ctx.cable_paths.size()) [[unlikely]]
        ctx.cable_paths.resize(scene.cables.size());
    return ctx.cable_paths[i].get(scene, ctx.body_index, ctx.waypoint_radii, ctx.rotations, scene.cables[i]);
}

// project_simple_cable with its ends resolved already (those of the path memo, which the step's solver has
// just built the path from).
double project_simple_between(std::vector<Body>& bodies, const std::vector<InverseMass>& inv, const End& a,
                              const End& b, const CablePath& path, double d);

// cable_layout worked out afresh and kept.
const CableLayout& refresh_cable_layout(const Scene& scene, const StepContext& ctx, std::size_t i,
                                        const CablePath& path);
// The drums and turning pulleys of cable i's path, just returned by path_of; valid until the next call for
// that cable. Inline: the kept layout serves almost every call.
inline const CableLayout& cable_layout(const Scene& scene, const StepContext& ctx, std::size_t i,
                                       const CablePath& path) {
    if (i < ctx.cable_layouts.size()) {
        const KeptCableLayout& kept = ctx.cable_layouts[i];
        if (kept.known && kept.version == ctx.cable_paths[i].contacts_version()) return kept.layout;
    }
    return refresh_cable_layout(scene, ctx, i, path);
}

// Pre-pass of segmented cable i into `work` (its buffers reused), from its path just returned by path_of (or
// update_waypoints) with the bodies as they are; false when it stopped early.
bool segmented_prepass(Scene& scene, CableStates& states, const StepContext& ctx, std::size_t i,
                       const CablePath& path, SegmentedCableWork& work);
// One iteration of segmented cable i.
void solve_segmented(Scene& scene, StepContext& ctx, std::size_t i, SegmentedCableWork& work);

}  // namespace kinora::cable_detail
