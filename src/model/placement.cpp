/*
 * Works out world positions for records that hang on other records: anchors, pins, devices, belt
 * connectors, circuit boxes and the sources of their input wires. Most of them come down to
 * finding a host body and applying body_to_world, with a stored position or an empty result when
 * the host is missing. Hosts are found either by scanning the scene or through an id → index map
 * that must match the current body list. On top of this, free_circuit_box_spot searches for room
 * for a box and circuit_box_layout places its pins. The scene is read and never changed.
 */
#include "model/placement.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <variant>

#include "model/geometry.h"

namespace kinora {

const Body* indexed_body(const std::vector<Body>& bodies, const BodyIndexMap& body_index, uint64_t id) {
    const auto it = body_index.find(id);
    // The range check catches an index past the end of a shortened list, but not one that now
    // points at a different body, so the map has to be rebuilt when bodies are added, removed or
    // reordered.
    if (it == body_index.end() || it->second >= bodies.size()) return nullptr;
    return &bodies[it->second];
}

std::optional<uint64_t> anchor_body_id(const Anchor& anchor) {
    if (const auto* b = std::get_if<BodyAnchor>(&anchor)) return b->body_id;
    return std::nullopt;
}

std::optional<Vec2> anchor_world_point(const Scene& scene, const Anchor& anchor) {
    return anchor_world_point(anchor, [&](uint64_t id) { return find_body(scene, id); });
}

std::optional<Vec2> anchor_world_point(const Scene& scene, const BodyIndexMap& first_bodies,
                                       const Anchor& anchor) {
    return anchor_world_point(anchor,
                              [&](uint64_t id) { return indexed_body(scene.bodies, first_bodies, id); });
}

std::optional<ResolvedAnchor> resolve_anchor(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                                             const Anchor& anchor) {
    // A world anchor needs no look-up and cannot fail; its empty body index tells the caller that
    // no body is attached.
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) return ResolvedAnchor{w->point, std::nullopt};
    const auto& b = std::get<BodyAnchor>(anchor);
    const auto it = body_index.find(b.body_id);
    if (it == body_index.end() || it->second >= bodies.size()) return std::nullopt;
    return ResolvedAnchor{body_to_world(bodies[it->second], b.local), it->second};
}

std::optional<ResolvedAnchor> resolve_anchor(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                                             const Anchor& anchor, RotationCache& rotations) {
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) return ResolvedAnchor{w->point, std::nullopt};
    const auto& b = std::get<BodyAnchor>(anchor);
    const auto it = body_index.find(b.body_id);
    if (it == body_index.end() || it->second >= bodies.size()) return std::nullopt;
    // The cache gets the body's index as well as the body, so index and list must belong together.
    return ResolvedAnchor{rotations.to_world(bodies[it->second], it->second, b.local), it->second};
}

// The fallback serves two cases: no mount at all, and a mount whose body is gone.
Vec2 mount_world_point(const Scene& scene, const std::optional<Mount>& mount, Vec2 fallback) {
    if (!mount) return fallback;
    const Body* body = find_body(scene, mount->body_id);
    return body ? body_to_world(*body, mount->offset) : fallback;
}

Vec2 device_world_pos(const ElectricDevice& device, const Scene& scene) {
    // Falls through step by step: a target pin that no longer exists, or one with neither end
    // resolving, leaves the device to its mount and then to its own pos.
    if (device.target_pin_id) {
        const auto pin = std::find_if(scene.pins.begin(), scene.pins.end(),
                                      [&](const PinJoint& p) { return p.id == *device.target_pin_id; });
        if (pin != scene.pins.end()) {
            if (auto a = anchor_world_point(scene, pin->a)) return *a;
            if (auto b = anchor_world_point(scene, pin->b)) return *b;
        }
    }
    return mount_world_point(scene, device.mounted_body, device.pos);
}

// The side with more ports sets the height, and a box without ports is sized as if it had one.
// Three ports give 0.56 * 3 + 1.15 = 2.83 m; from eight on, 5.63 is cut to 5.2 and the pins move
// closer together.
std::pair<double, double> circuit_box_size(const CircuitModule& box) {
    const size_t n = std::max(
        {schematic_in_ports(box.schematic).size(), schematic_out_ports(box.schematic).size(), size_t{1}});
    return {2.45, std::min(0.56 * static_cast<double>(n) + 1.15, 5.2)};
}

Vec2 circuit_box_position(const Scene& scene, const CircuitModule& box) {
    return mount_world_point(scene, box.mounted_body, box.pos);
}

namespace {

constexpr double kDeviceReach = 0.45;  // m about a device's point: its disc at the canvas's usual zoom

}  // namespace

// Gathers what is in the way as rectangles, lifts the spot above ground slabs, then moves it
// rightwards past the other obstacles.
Vec2 free_circuit_box_spot(const Scene& scene, const CircuitModule& box, Vec2 origin) {
    const auto [width, height] = circuit_box_size(box);
    // The gap is added once to the box being placed, so the obstacles keep their plain bounds. A
    // 2.45 m wide box gets half.x = 1.225 + 0.6 = 1.825.
    const Vec2 half{width / 2.0 + kCircuitBoxGap, height / 2.0 + kCircuitBoxGap};
    std::vector<Bounds> obstacles;
    obstacles.reserve(scene.circuits.size() + scene.electric_devices.size() + scene.fluids.size() +
                      scene.bodies.size());
    for (const CircuitModule& other : scene.circuits) {
        // The box may already be in the scene and must not block itself.
        if (other.id == box.id) continue;
        const Vec2 centre = circuit_box_position(scene, other);
        const auto [w, h] = circuit_box_size(other);
        obstacles.push_back({centre - Vec2{w / 2.0, h / 2.0}, centre + Vec2{w / 2.0, h / 2.0}});
    }
    for (const ElectricDevice& device : scene.electric_devices) {
        const Vec2 at = device_world_pos(device, scene);
        obstacles.push_back({at - Vec2{kDeviceReach, kDeviceReach}, at + Vec2{kDeviceReach, kDeviceReach}});
    }
    // A pin inside a tank could not be told from the water, nor a wire from it.
    for (const FluidZone& tank : scene.fluids) {
        const Vec2 half_tank{std::fabs(tank.width) / 2.0, std::fabs(tank.height) / 2.0};
        obstacles.push_back({tank.pos - half_tank, tank.pos + half_tank});
    }
    Vec2 spot = origin;
    // Captures spot by reference, so each test sees the latest move. The comparisons are strict: a
    // box exactly one gap away counts as free, which lets a spot just moved past an obstacle come
    // to rest.
    const auto in_reach = [&](const Bounds& b) {
        return spot.x + half.x > b.min.x && spot.x - half.x < b.max.x && spot.y + half.y > b.min.y &&
               spot.y - half.y < b.max.y;
    };
    // Going round a ground slab would put the box past its end, out of sight: the box stands above it.
    std::vector<Bounds> slabs;
    for (const Body& body : scene.bodies)
        (is_ground_slab(body) ? slabs : obstacles).push_back(body_world_bounds(body));
    // Repeats because a lift can bring another slab into reach. The spot only rises, and only when
    // that is real progress, so the loop ends. A slab with its top at 0 puts a one-port box, 1.71
    // m high, at y = 0.855 + 0.6 = 1.455.
    for (bool lifted = true; lifted;) {
        lifted = false;
        for (const Bounds& b : slabs) {
            if (in_reach(b) && b.max.y + half.y > spot.y) {
                spot.y = b.max.y + half.y;
                lifted = true;
            }
        }
    }
    // Each obstacle in the way moves the spot past its right side, always rightwards, so none moves it
    // twice and the search ends within as many rounds as there are obstacles.
    for (bool moved = true; moved;) {
        moved = false;
        for (const Bounds& b : obstacles) {
            const double past = b.max.x + half.x;
            // Far from the origin the sum may round back onto the spot: no progress, so no move.
            if (in_reach(b) && past > spot.x) {
                spot.x = past;
                moved = true;
            }
        }
    }
    return spot;
}

std::optional<Vec2> pin_world_pos(const Scene& scene, const PinJoint& pin) {
    if (auto a = anchor_world_point(scene, pin.a)) return a;
    return anchor_world_point(scene, pin.b);
}

std::optional<Vec2> pin_world_pos(const Scene& scene, const BodyIndexMap& first_bodies, const PinJoint& pin) {
    if (auto a = anchor_world_point(scene, first_bodies, pin.a)) return a;
    return anchor_world_point(scene, first_bodies, pin.b);
}

std::optional<Vec2> in_link_source_pos(const Scene& scene, const InLinkSource& source) {
    if (const auto* dynamo = std::get_if<InLinkDynamo>(&source)) {
        for (const ElectricDevice& device : scene.electric_devices) {
            if (device.id == dynamo->device_id) return device_world_pos(device, scene);
        }
        return std::nullopt;
    }
    // Wires from a body's spin or contact start at the body's pos.
    const auto body_pos = [&](uint64_t id) -> std::optional<Vec2> {
        const Body* body = find_body(scene, id);
        return body ? std::optional<Vec2>(body->pos) : std::nullopt;
    };
    if (const auto* spin = std::get_if<InLinkBodySpin>(&source)) return body_pos(spin->body_id);
    if (const auto* contact = std::get_if<InLinkBodyContact>(&source)) return body_pos(contact->body_id);
    if (const auto* pin_spin = std::get_if<InLinkPinSpin>(&source)) {
        const PinJoint* pin = find_pin(scene, pin_spin->pin_id);
        return pin ? pin_world_pos(scene, *pin) : std::nullopt;
    }
    return std::nullopt;  // the light level has no place
}

static void spread_pins(std::vector<CircuitPinSpot>& pins, Vec2 center, double x, double spread) {
    const size_t count = pins.size();
    for (size_t i = 0; i < count; ++i) {
        const double j = count == 1 ? 0.0 : 0.5 - static_cast<double>(i) / static_cast<double>(count - 1);
        pins[i].pos = {center.x + x, center.y - 0.1 + spread * j};
    }
}

// Both pin lists are filled with empty positions first, because the spacing depends on how many
// pins a side has.
CircuitBoxLayout circuit_box_layout(const Scene& scene, const CircuitModule& box) {
    CircuitBoxLayout layout;
    layout.center = circuit_box_position(scene, box);
    std::tie(layout.width, layout.height) = circuit_box_size(box);
    for (auto& port : schematic_in_ports(box.schematic))
        layout.in_pins.push_back({port.component_id, port.name, {}});
    for (auto& port : schematic_out_ports(box.schematic)) {
        layout.out_pins.push_back({port.component_id, port.name, {}});
    }
    // Both sides share one spread, so the side with fewer ports has wider steps between its pins.
    const double spread = std::max(layout.height - 0.65, 0.4);
    spread_pins(layout.in_pins, layout.center, -kCircuitPinOffsetX, spread);
    spread_pins(layout.out_pins, layout.center, kCircuitPinOffsetX, spread);
    return layout;
}

// A connector without a host uses its stored pos, and so does one whose host is missing.
Vec2 connector_world_pos(const Scene& scene, const BeltConnector& connector) {
    if (!connector.body_id) return connector.pos;
    return mount_world_point(scene, Mount{*connector.body_id, connector.local_offset}, connector.pos);
}

Vec2 connector_world_pos(const Scene& scene, const BodyIndexMap& first_bodies,
                         const BeltConnector& connector) {
    if (!connector.body_id) return connector.pos;
    const Body* body = indexed_body(scene.bodies, first_bodies, *connector.body_id);
    return body ? body_to_world(*body, connector.local_offset) : connector.pos;
}

}  // namespace kinora
