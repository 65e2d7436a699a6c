#pragma once

// Figures the views and editors draw from the scene and its runtime: the weight split of a free-body
// diagram, the ballistic preview of a moving body and the orientation of a drawn loop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model/placement.h"
#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// The weight split along and across what supports a body, for free-body diagrams.
struct WeightDecomposition {
    Vec2 total;
    Vec2 normal;
    Vec2 tangential;
    double alpha = 0.0;  // incline angle, rad
};
std::optional<WeightDecomposition> weight_decomposition(const Scene& scene, const Body& body,
                                                        const SceneRuntime& runtime);

// Which rods and cables end on which body, and the bodies by id, found once for the weight splits of many
// bodies: a scan of every link for every body costs bodies × links.
struct SupportLinks {
    std::vector<std::pair<uint64_t, std::size_t>> rod_ends;    // (body id, rod index), sorted
    std::vector<std::pair<uint64_t, std::size_t>> cable_ends;  // (body id, cable index), sorted
    BodyIndexMap first_bodies;                                 // first_index_by_id(scene.bodies)
};
SupportLinks support_links(const Scene& scene);
// The same split as above, for a scene unchanged since `links` was found.
std::optional<WeightDecomposition> weight_decomposition(const Scene& scene, const Body& body,
                                                        const SceneRuntime& runtime,
                                                        const SupportLinks& links);

struct ProjectileArc {
    std::vector<Vec2> points;  // start first, at most 321
    Vec2 apex;
    std::optional<Vec2> landing;
};
// Ballistic preview with linear drag k (1/s); g is positive downwards.
ProjectileArc projectile_arc_points(double x0, double y0, double vx, double vy, double g, double k,
                                    double y_ground);

// +1 for a counter-clockwise (or degenerate) loop, −1 for a clockwise one.
double polygon_winding_sign(const std::vector<Vec2>& points);

}  // namespace kinora
