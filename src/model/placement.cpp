#include "model/placement.h"

#include <algorithm>
#include <variant>

#include "model/geometry.h"

namespace kinora {

const Body* indexed_body(const std::vector<Body>& bodies, const BodyIndexMap& body_index, uint64_t id) {
    const auto it = body_index.find(id);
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

std::optional<ResolvedAnchor> resolve_anchor(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                                             const Anchor& anchor) {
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
    return ResolvedAnchor{rotations.to_world(bodies[it->second], it->second, b.local), it->second};
}

Vec2 mount_world_point(const Scene& scene, const std::optional<Mount>& mount, Vec2 fallback) {
    if (!mount) return fallback;
    const Body* body = find_body(scene, mount->body_id);
    return body ? body_to_world(*body, mount->offset) : fallback;
}

Vec2 device_world_pos(const ElectricDevice& device, const Scene& scene) {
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

std::pair<double, double> circuit_box_size(const CircuitModule& box) {
    const size_t n = std::max(
        {schematic_in_ports(box.schematic).size(), schematic_out_ports(box.schematic).size(), size_t{1}});
    return {2.45, std::min(0.56 * static_cast<double>(n) + 1.15, 5.2)};
}

Vec2 circuit_box_position(const Scene& scene, const CircuitModule& box) {
    return mount_world_point(scene, box.mounted_body, box.pos);
}

Vec2 connector_world_pos(const Scene& scene, const BeltConnector& connector) {
    if (!connector.body_id) return connector.pos;
    return mount_world_point(scene, Mount{*connector.body_id, connector.local_offset}, connector.pos);
}

}  // namespace kinora
