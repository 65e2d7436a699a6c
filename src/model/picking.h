#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "model/geometry.h"
#include "model/scene.h"
#include "model/selection.h"
#include "model/view.h"

namespace kinora {

// What a pick reads of the scene's last step: the clock, which a harmonic force's arrow follows, and the
// lines cables and belts were last drawn along, by id. A cable or belt without a line is picked along its
// path at rest; one whose line is empty is not picked until a refresh gives it one.
struct LastStep {
    double sim_time = 0.0;
    std::unordered_map<uint64_t, std::vector<Vec2>> cable_paths;
    std::unordered_map<uint64_t, std::vector<Vec2>> belt_paths;
};

// The one item a click at the world point (x, y) selects, or none. Kinds are tried in a fixed order
// and, within a kind, the latest record first; thin items get a tolerance in screen pixels.
std::optional<Selection> pick_at(const Scene& scene, const LastStep& last_step, const ViewScale& camera,
                                 const ViewOptions& view, double x, double y);

// The last listed body that `accept` takes and whose shape holds `p`: the one drawn on top.
template <typename Accept>
const Body* topmost_body_at(const std::vector<Body>& bodies, Vec2 p, Accept accept) {
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
        if (accept(*it) && body_contains_point(*it, p)) return &*it;
    }
    return nullptr;
}

// The body under `p` in the order a click picks bodies: moving ones and pulleys, then the other fixed ones.
const Body* body_at(const Scene& scene, Vec2 p);

}  // namespace kinora
