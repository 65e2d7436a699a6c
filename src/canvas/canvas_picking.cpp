/*
 * Turns a world point near the pointer into something a tool can use: an anchor, a pin, a
 * connector, a handle or a port id. Lists of drawn things are searched so that the item listed
 * last wins, while the electric lookups take the first match in list order. Tolerances given in
 * pixels are divided by the camera scale before being compared with distances in metres, so the
 * reach on screen stays the same at every zoom. Only the pan and zoom function changes its input;
 * the others read the scene and return values or a pointer into the given bodies.
 */
#include "canvas/canvas_picking.h"

#include <algorithm>
#include <cmath>

#include "canvas/scene_painter.h"
#include "model/geometry.h"
#include "model/picking.h"
#include "model/placement.h"

namespace kinora {

namespace {

constexpr double kAnchorSnapPx = 14.0;

// The step must not be zero. With step 0.5, 0.7 becomes 1.4 steps, rounds to 1 and gives 0.5.
double snap_axis(double v, double step) { return std::round(v / step) * step; }

}  // namespace

Vec2 snap_point(const ViewOptions& view, Vec2 q) {
    const double g = view.snap_step;
    // Written as a negated comparison so that a NaN step is turned away along with zero and
    // negative ones, before the division.
    if (!view.snap || !(g > 0.0)) return q;
    return {snap_axis(q.x, g), snap_axis(q.y, g)};
}

void pan_zoom_camera(Camera& camera, const gui::Rect& rect, gui::Point centre, gui::Point translation,
                     float zoom) {
    // Dragging right by 68 points at scale 68 moves the centre 1 m left, which carries the world
    // right with the fingers. The y sign is opposite because canvas y grows downwards.
    camera.centre.x -= translation.x / camera.scale;
    camera.centre.y += translation.y / camera.scale;
    // The pan comes first, so the zoom works on the camera that already has the world under the
    // fingers. Factors within 0.0001 of 1 are skipped.
    if (std::fabs(zoom - 1.0f) > 1e-4f) zoom_camera_at(camera, rect, centre, zoom);
}

AnchorPick pick_body(const Scene& scene, const Camera& camera, const ViewOptions& view, bool include_pulleys,
                     Vec2 p) {
    // 14 px at scale 68 is about 0.21 m.
    const double tol = kAnchorSnapPx / camera.scale;
    const auto anchorable = [&](bool fixed) {
        // Captures by value because the returned predicate outlives this call's `fixed` parameter.
        return [=](const Body& b) {
            return b.is_static == fixed && (include_pulleys || !std::holds_alternative<PulleyShape>(b.shape));
        };
    };
    // Bodies that can move are tried before static ones, so a block lying over the ground is
    // chosen even if the ground is listed later.
    const Body* hit = topmost_body_at(scene.bodies, p, anchorable(false));
    if (!hit) hit = topmost_body_at(scene.bodies, p, anchorable(true));
    if (!hit) {
        const Vec2 q = snap_point(view, p);
        return {WorldAnchor{q}, q};
    }
    const Body& b = *hit;
    const double r = shape_bounding_radius(b.shape);
    // Tested before the edge points, so on a small body the centre wins. With r = 1 m the zone is
    // 0.28 m, wider than the 0.21 m tolerance at scale 68.
    if (length(p - b.pos) <= std::max(tol, 0.28 * r)) return {BodyAnchor{b.id, {0.0, 0.0}}, b.pos};
    std::vector<Vec2> candidates;
    if (const auto* box = std::get_if<BoxShape>(&b.shape)) {
        candidates = {
            {0.0, box->height / 2}, {0.0, -box->height / 2}, {box->width / 2, 0.0}, {-box->width / 2, 0.0}};
    } else if (const auto* poly = std::get_if<PolygonShape>(&b.shape)) {
        const auto& v = poly->vertices;
        for (size_t i = 0; i < v.size(); ++i) {
            candidates.push_back(v[i]);
            // The modulo closes the outline: the last vertex is paired with the first.
            candidates.push_back((v[i] + v[(i + 1) % v.size()]) * 0.5);
        }
    }
    // The first candidate in reach wins, not the nearest. Shapes that add no candidates fall
    // through to the exact point below.
    for (const Vec2& local : candidates) {
        const Vec2 world = body_to_world(b, local);
        if (length(world - p) <= 1.15 * tol) return {BodyAnchor{b.id, local}, world};
    }
    return {BodyAnchor{b.id, world_to_body(b, p)}, p};
}

std::optional<CircuitPinHit> pick_circuit_pin(const Scene& scene, const Camera& camera, Vec2 p) {
    const double tol = 18.0 / camera.scale;
    // Runs backwards so the last listed box wins; within a box, output pins are tried before input
    // pins.
    for (auto it = scene.circuits.rbegin(); it != scene.circuits.rend(); ++it) {
        const CircuitBoxLayout layout = circuit_box_layout(scene, *it);
        for (const CircuitPinSpot& pin : layout.out_pins)
            if (length(pin.pos - p) <= tol) return CircuitPinHit{it->id, pin.component_id, true, pin.pos};
        for (const CircuitPinSpot& pin : layout.in_pins)
            if (length(pin.pos - p) <= tol) return CircuitPinHit{it->id, pin.component_id, false, pin.pos};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> pick_belt_connector(const Scene& scene, const std::vector<BeltConnector>& among,
                                                 const Camera& camera, Vec2 p) {
    for (auto it = among.rbegin(); it != among.rend(); ++it) {
        double reach = std::max(it->radius, 16.0 / camera.scale);
        if (std::isnan(reach)) reach = it->radius;
        if (length(connector_world_pos(scene, *it) - p) <= reach) return it->id;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> pick_belt_connector(const Scene& scene, const Camera& camera, Vec2 p) {
    return pick_belt_connector(scene, scene.belt_connectors, camera, p);
}

Vec2 body_handle_point(const Body& body, const Camera& camera) {
    // Dividing 26 by the scale keeps the gap constant on screen: 0.5 m at scale 52.
    return body_to_world(body, {0.0, shape_bounding_radius(body.shape) + 26.0 / camera.scale});
}

std::optional<Vec2> velocity_handle_point(const Body& body) {
    if (body.is_static) return std::nullopt;
    const double speed = length(body.vel);
    // Also guards the division by speed below.
    if (!(speed > 0.05)) return std::nullopt;
    // The arrow is 0.35 m per m/s within limits: speed 1 gives 0.4 m, speed 4 gives 1.4 m, speed
    // 20 gives 3.2 m.
    return body.pos + body.vel / speed * std::clamp(0.35 * speed, 0.4, 3.2);
}

const Body* pick_dynamic_body(const std::vector<Body>& bodies, Vec2 p) {
    return topmost_body_at(bodies, p, [](const Body& b) {
        return !b.is_static && !std::holds_alternative<WheelShape>(b.shape);
    });
}

// The point is kept in the body's frame, so it stays on the same spot of the body as it moves and
// turns.
BodyGrab grab_body_point(const Body& body, Vec2 p) { return {body.id, body.label, world_to_body(body, p)}; }

Vec2 body_attach_point(const Body& body, Vec2 p, double scale) {
    // Up to about 117 px per metre the 14 px reach decides; closer in, the 0.12 m floor takes
    // over.
    if (length(p - body.pos) <= std::max(14.0 / scale, 0.12)) return {0.0, 0.0};
    return world_to_body(body, p);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> first_box_with_out_port(
    const std::vector<CircuitModule>& circuits) {
    for (const CircuitModule& box : circuits) {
        const std::vector<OutPortInfo> outs = schematic_out_ports(box.schematic);
        if (!outs.empty()) return std::pair{box.id, outs.front().component_id};
    }
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> first_free_generator_port(
    const std::vector<CircuitModule>& circuits) {
    for (const CircuitModule& box : circuits) {
        for (const InPortInfo& port : schematic_in_ports(box.schematic)) {
            if (port.mode != PortInputMode::Generator) continue;
            // A link entry without a source leaves its port free, so the entry's mere presence is
            // not enough.
            const bool linked =
                std::any_of(box.in_links.begin(), box.in_links.end(), [&](const CircuitInLink& l) {
                    return l.port_comp_id == port.component_id && l.source.has_value();
                });
            if (!linked) return std::pair{box.id, port.component_id};
        }
    }
    return std::nullopt;
}

std::optional<PortInputMode> in_port_mode(const CircuitModule& box, std::uint64_t port_id) {
    for (const InPortInfo& port : schematic_in_ports(box.schematic))
        if (port.component_id == port_id) return port.mode;
    return std::nullopt;
}

std::optional<std::uint64_t> default_in_port(const CircuitModule& box) {
    const std::vector<InPortInfo> ports = schematic_in_ports(box.schematic);
    for (const InPortInfo& port : ports)
        if (port.mode == PortInputMode::Generator) return port.component_id;
    // With no generator port the first port of another mode serves; a box without input ports
    // gives nothing.
    if (!ports.empty()) return ports.front().component_id;
    return std::nullopt;
}

}  // namespace kinora
