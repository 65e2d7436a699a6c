#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "model/geometry.h"
#include "model/rotation_cache.h"
#include "model/scene.h"

namespace kinora {

// Where records that hang on bodies sit in the world. A missing body leaves a record where it was stored.

using BodyIndexMap = std::unordered_map<uint64_t, std::size_t>;  // body id → index in Scene::bodies

// The body with this id through the map; null when the map has no such id.
const Body* indexed_body(const std::vector<Body>& bodies, const BodyIndexMap& body_index, uint64_t id);

// id → index of the first record with each id, which is what find_body and the other scans by id find when
// a file repeats an id: for callers that look many ids up at once.
template <typename Record>
BodyIndexMap first_index_by_id(const std::vector<Record>& records) {
    BodyIndexMap map;
    map.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) map.emplace(records[i].id, i);
    return map;
}
// The same from a map of the list's ids (to any index of each): that map itself when it holds as many ids
// as the list has records, so no id repeats; else first_index_by_id kept in `own`, or nothing when there
// are no look-ups to make.
template <typename Record>
const BodyIndexMap& first_index_of(const std::vector<Record>& records, const BodyIndexMap& any_index,
                                   std::size_t lookups, BodyIndexMap& own) {
    if (any_index.size() == records.size() || lookups == 0) return any_index;
    own = first_index_by_id(records);
    return own;
}

// The body id of a body anchor; none for a world point.
std::optional<uint64_t> anchor_body_id(const Anchor& anchor);

// World point of an anchor, its body looked up by `find` (id → const Body*, null when missing).
template <typename Find>
std::optional<Vec2> anchor_world_point(const Anchor& anchor, Find find) {
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) return w->point;
    const auto& b = std::get<BodyAnchor>(anchor);
    const Body* body = find(b.body_id);
    if (!body) return std::nullopt;
    return body_to_world(*body, b.local);
}
// World point of an anchor; none when its body is missing.
std::optional<Vec2> anchor_world_point(const Scene& scene, const Anchor& anchor);
// The same with the body found through first_index_by_id(scene.bodies).
std::optional<Vec2> anchor_world_point(const Scene& scene, const BodyIndexMap& first_bodies,
                                       const Anchor& anchor);

// An anchor resolved through an id → index map: its world point and, for a body anchor, the body index.
struct ResolvedAnchor {
    Vec2 point;
    std::optional<std::size_t> body;
};
// None when the body of a body anchor is not in the map.
std::optional<ResolvedAnchor> resolve_anchor(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                                             const Anchor& anchor);
// The same with the bodies' rotations from a cache sized for `bodies` (the physics step's).
std::optional<ResolvedAnchor> resolve_anchor(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                                             const Anchor& anchor, RotationCache& rotations);

// A mounted point: on its body when that exists, else the fallback.
Vec2 mount_world_point(const Scene& scene, const std::optional<Mount>& mount, Vec2 fallback);
// Where a device is drawn and acts: its target pin, else its mount, else its own pos.
Vec2 device_world_pos(const ElectricDevice& device, const Scene& scene);
// (width, height) in metres of a circuit box, from its port counts.
std::pair<double, double> circuit_box_size(const CircuitModule& box);
// Centre of a circuit box: on its mounting body when that exists.
Vec2 circuit_box_position(const Scene& scene, const CircuitModule& box);
// Where `box` first fits from `origin` rightwards, kCircuitBoxGap m clear of the scene's other boxes (ids
// other than its own), its devices, its tanks and its bodies, so that their pins, wires and names stay in
// sight: at `origin` when that is free, else beside what is in the way. A ground slab in reach lifts the
// spot above it instead of pushing it along. Every window places a new box with this one rule.
inline constexpr double kCircuitBoxGap = 0.6;
Vec2 free_circuit_box_spot(const Scene& scene, const CircuitModule& box, Vec2 origin);
// A pin is drawn at end a, else end b, when its body exists; none when neither resolves.
std::optional<Vec2> pin_world_pos(const Scene& scene, const PinJoint& pin);
// The same with the bodies found through first_index_by_id(scene.bodies).
std::optional<Vec2> pin_world_pos(const Scene& scene, const BodyIndexMap& first_bodies, const PinJoint& pin);
// Where the wire to a circuit box input starts: the dynamo device, the body, or the pin; none for the
// light level and for a source that names something missing.
std::optional<Vec2> in_link_source_pos(const Scene& scene, const InLinkSource& source);

// Pins stand on the box's left (IN) and right (OUT) edges, the first of a side at the top.
inline constexpr double kCircuitPinOffsetX = 1.225;
struct CircuitPinSpot {
    uint64_t component_id = 0;  // the port component in the box's schematic
    std::string name;
    Vec2 pos;
};
struct CircuitBoxLayout {
    Vec2 center;
    double width = 0.0;
    double height = 0.0;
    std::vector<CircuitPinSpot> in_pins;   // schematic IN ports, in their order
    std::vector<CircuitPinSpot> out_pins;  // schematic OUT ports, in their order
};
CircuitBoxLayout circuit_box_layout(const Scene& scene, const CircuitModule& box);

// Centre of a belt connector: on its host body when that exists.
Vec2 connector_world_pos(const Scene& scene, const BeltConnector& connector);
// The same with the host found through first_index_by_id(scene.bodies).
Vec2 connector_world_pos(const Scene& scene, const BodyIndexMap& first_bodies,
                         const BeltConnector& connector);

}  // namespace kinora
