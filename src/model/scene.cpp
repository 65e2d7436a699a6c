/*
 * Creates scenes and the objects in them with their starting values, and looks up bodies and pins
 * by id. Most builders copy a definition into a new object, but new_body picks values by shape,
 * and new_cable and new_belt measure their length along a path through the given scene. The
 * builders return the object without adding it to a scene; blank_scene is the one that does so,
 * for its ground. Callers supply the ids.
 */
#include "model/scene.h"

#include <algorithm>
#include <numbers>
#include <type_traits>

#include "model/geometry.h"
#include "model/paths.h"

namespace kinora {

Scene empty_scene() {
    Scene s;
    s.name = "Untitled Problem";
    return s;
}

Scene blank_scene() {
    Scene s = empty_scene();
    s.name = "Blank Canvas";
    Body ground = new_body(take_id(s), "Ground", BoxShape{24.0, 0.8}, {0.0, -0.4});
    // These replace the box defaults of new_body: friction 0.35 and 0.3 instead of 0.3 and 0.25,
    // restitution 0 instead of 0.1, and static.
    ground.mu_s = 0.35;
    ground.mu_k = 0.3;
    ground.restitution = 0.0;
    ground.is_static = true;
    ground.color = {100, 116, 139};
    s.bodies.push_back(std::move(ground));
    return s;
}

// Sets values common to all shapes first, then lets the visitor override them by shape. Boxes,
// circles, ramps, pulleys and polygons keep friction 0.3 and 0.25, while cogwheels and wheels
// bring their own. A ramp or pulley starts static, and a pulley also has its rotation locked.
Body new_body(uint64_t id, std::string label, BodyShape shape, Vec2 pos) {
    Body b;
    b.id = id;
    b.label = std::move(label);
    b.pos = pos;
    b.mass = 2.0;
    b.mu_s = 0.3;
    b.mu_k = 0.25;
    std::visit(
        [&b](const auto& kind) {
            using S = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<S, BoxShape>) {
                b.color = {56, 152, 208};
                b.restitution = 0.1;
            } else if constexpr (std::is_same_v<S, CircleShape>) {
                b.color = {234, 112, 52};
                b.restitution = 0.65;
            } else if constexpr (std::is_same_v<S, RampShape>) {
                b.color = {100, 116, 139};
                b.restitution = 0.05;
                b.is_static = true;
            } else if constexpr (std::is_same_v<S, PulleyShape>) {
                b.color = {82, 95, 112};
                b.restitution = 0.0;
                b.is_static = true;
                b.lock_rotation = true;
            } else if constexpr (std::is_same_v<S, PolygonShape>) {
                b.color = {168, 85, 247};
                b.restitution = 0.15;
            } else if constexpr (std::is_same_v<S, CogwheelShape>) {
                b.color = {217, 155, 56};
                b.mu_s = 0.1;
                b.mu_k = 0.06;
                b.restitution = 0.05;
            } else {
                // The last branch accepts wheels alone, so a shape type added to BodyShape stops
                // the build here until it has a branch of its own.
                static_assert(std::is_same_v<S, WheelShape>, "every shape has its defaults");
                const auto [mu_s, mu_k] = grip_friction(kind.grip);
                b.color = {55, 65, 81};
                b.mu_s = mu_s;
                b.mu_k = mu_k;
                b.restitution = 0.12;
            }
        },
        shape);
    // Moved last, because the visitor above still reads the shape.
    b.shape = std::move(shape);
    return b;
}

// Takes a fraction of the shape's own radius, held between 0.18 and 2.5: a circle of radius 1
// gives 0.85, one of radius 4 would give 3.4 and is cut to 2.5. Shapes without a branch here use
// 0.45 of the bounding radius within 0.22 to 1.2.
double connector_radius(const BodyShape& shape) {
    if (const auto* c = std::get_if<CircleShape>(&shape)) return clamp_up_down(0.85 * c->radius, 0.18, 2.5);
    if (const auto* p = std::get_if<PulleyShape>(&shape)) return clamp_up_down(p->radius, 0.18, 2.5);
    if (const auto* g = std::get_if<CogwheelShape>(&shape)) return clamp_up_down(0.72 * g->radius, 0.18, 2.5);
    if (const auto* w = std::get_if<WheelShape>(&shape)) return clamp_up_down(0.68 * w->radius, 0.18, 2.5);
    return clamp_up_down(0.45 * shape_bounding_radius(shape), 0.22, 1.2);
}

BeltConnector new_mounted_connector(uint64_t id, std::string label, const Body& host, Vec2 local_offset) {
    BeltConnector c;
    c.id = id;
    c.label = std::move(label);
    c.body_id = host.id;
    c.local_offset = local_offset;
    // The world position is worked out from the host's pose at this moment; body_id and
    // local_offset keep the link from which it can be worked out again.
    c.pos = body_to_world(host, local_offset);
    c.radius = connector_radius(host.shape);
    return c;
}

BeltConnector new_hub_connector(uint64_t id, std::string label, const Body& host) {
    return new_mounted_connector(id, std::move(label), host, {0.0, 0.0});
}

// Belongs to no host: body_id keeps its default, and the radius is taken as given, without the
// limits of connector_radius.
BeltConnector new_idler_connector(uint64_t id, std::string label, Vec2 pos, double radius) {
    BeltConnector c;
    c.id = id;
    c.label = std::move(label);
    c.pos = pos;
    c.radius = radius;
    return c;
}

// Designated initializers must follow the member order of PinJoint, and members not named here
// keep their defaults. The same holds for the other builders written this way.
PinJoint new_pin_joint(uint64_t id, std::string label, PinDef def) {
    return {.id = id,
            .label = std::move(label),
            .a = def.a,
            .b = def.b,
            .motor_enabled = def.motor_enabled,
            .motor_speed = def.motor_speed,
            .max_motor_torque = def.max_motor_torque};
}

// The length comes from the definition and is not measured between the two ends.
Rod new_rod(uint64_t id, std::string label, RodDef def) {
    return {.id = id,
            .label = std::move(label),
            .a = def.a,
            .b = def.b,
            .length = def.length,
            .color = def.color};
}

AppliedForce new_applied_force(uint64_t id, std::string label, ForceDef def) {
    return {.id = id,
            .label = std::move(label),
            .body_id = def.body_id,
            .local_point = def.local_point,
            .magnitude = def.magnitude,
            .angle_deg = def.angle_deg,
            .color = def.color};
}

Spring new_spring(uint64_t id, std::string label, SpringDef def) {
    return {.id = id,
            .label = std::move(label),
            .a = def.a,
            .b = def.b,
            .k = def.k,
            .rest_length = def.rest_length,
            .damping = def.damping,
            .color = def.color};
}

Cable new_cable(const Scene& scene, uint64_t id, std::string label, CableDef def) {
    Cable cable{.id = id,
                .label = std::move(label),
                .a = def.a,
                .b = def.b,
                .pulleys = std::move(def.pulleys),
                .color = def.color};
    // The path is found from the cable itself, so its ends and pulleys must be filled in before
    // this call. def.pulleys has been moved from by now, but fallback_length is still intact and
    // serves when there is no path.
    const std::optional<CablePath> path = cable_path(scene, cable);
    cable.length = path ? path->length : def.fallback_length;
    return cable;
}

Belt new_belt(const Scene& scene, uint64_t id, std::string label, std::vector<BeltNode> nodes) {
    Belt belt;
    belt.id = id;
    belt.label = std::move(label);
    belt.nodes = std::move(nodes);
    belt.max_force = 400.0;
    belt.grip = 1.0;
    belt.color = kDefaultBeltColor;
    belt.travel = 0.0;
    // Needs the nodes already in place. Without a path the rest length becomes 0, as a belt has no
    // fallback length to use.
    const std::optional<BeltPath> path = belt_path(scene, belt);
    belt.rest_length = path ? path->length : 0.0;
    return belt;
}

FluidZone new_fluid_zone(uint64_t id, std::string label, FluidDef def) {
    return {.id = id,
            .label = std::move(label),
            .pos = def.pos,
            .width = def.width,
            .height = def.height,
            .density = def.density,
            .drag = def.drag,
            .color = def.color};
}

ElectricDevice new_electric_device(uint64_t id, std::string label, ElectricDeviceKind kind, Vec2 pos) {
    struct KindDefaults {
        double angle, resistance, kv, strength, range;
    };
    // Zeroed first, so a kind that matches no case gets zeros instead of indeterminate values.
    KindDefaults k{};
    switch (kind) {
        case ElectricDeviceKind::Motor:
            k = {0.0, 4.0, 0.85, 65.0, 1.0};
            break;
        case ElectricDeviceKind::Dynamo:
            k = {0.0, 0.5, 2.2, 35.0, 1.0};
            break;
        case ElectricDeviceKind::Light:
            k = {0.0, 12.0, 0.0, 1.2, 8.0};
            break;
        case ElectricDeviceKind::Pump:
            // The pump alone starts turned, by a quarter turn. The row order is that of
            // KindDefaults: angle, resistance, kv, strength, range.
            k = {std::numbers::pi / 2.0, 6.0, 0.0, 4.2, 6.5};
            break;
        case ElectricDeviceKind::Electromagnet:
            k = {0.0, 5.0, 0.0, 55.0, 5.5};
            break;
    }
    ElectricDevice d;
    d.id = id;
    d.label = std::move(label);
    d.kind = kind;
    d.pos = pos;
    d.angle = k.angle;
    d.resistance = k.resistance;
    d.kv = k.kv;
    d.strength = k.strength;
    d.range = k.range;
    return d;
}

const Body* find_body(const Scene& scene, uint64_t id) { return find_by_id(scene.bodies, id); }

// For callers that change the body in place. The pointer refers into scene.bodies, so adding or
// removing bodies can invalidate it; keep the id instead.
Body* find_body(Scene& scene, uint64_t id) { return find_by_id(scene.bodies, id); }

const PinJoint* find_pin(const Scene& scene, uint64_t id) { return find_by_id(scene.pins, id); }

}  // namespace kinora
