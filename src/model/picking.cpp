/*
 * Turns a point in world coordinates into the item found there. pick_at scales a screen tolerance
 * to metres, then tries one kind of item after another and returns at the first hit, so the order
 * of its blocks is the picking priority. Point-like and drawn-on-top items come first, then moving
 * bodies and pulleys, then links, tanks and the remaining fixed bodies. The helpers measure
 * distances to segments, polylines and arrows, and last_hit walks a list backwards so that the
 * later record wins. Nothing here changes the scene.
 */
#include "model/picking.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/angles.h"
#include "model/applied_force.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora {
namespace {

// Projects p onto the line through a and b and clamps the parameter to the segment, so past an end
// the distance is to that end point. For a (0,0), b (4,0) and p (6,1), t is 24/16 = 1.5, clamped
// to 1, and the result is √5.
double segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 v = b - a;
    const double vv = length_sq(v);
    // Ends closer than 1e-9 m count as one point; dividing by vv would otherwise blow up or give
    // NaN.
    if (vv < 1e-18) return length(p - a);
    const double t = clamp_up_down(dot(p - a, v) / vv, 0.0, 1.0);
    return length(p - (a + t * v));
}

// Starts at the second point, so an empty or one-point line is never near anything.
bool near_polyline(Vec2 p, const std::vector<Vec2>& line, double tol) {
    for (size_t i = 1; i < line.size(); ++i) {
        if (segment_distance(p, line[i - 1], line[i]) <= tol) return true;
    }
    return false;
}

// Tests the straight line between the two anchors; a link with either body missing cannot be hit.
bool near_link(const Scene& scene, Vec2 p, const Anchor& a, const Anchor& b, double tol) {
    const auto pa = anchor_world_point(scene, a);
    const auto pb = anchor_world_point(scene, b);
    return pa && pb && segment_distance(p, *pa, *pb) <= tol;
}

// The arrow the views draw: a disabled or momentarily zero force keeps a stub along its own angle.
bool near_force_arrow(const Body& body, const AppliedForce& f, double t, Vec2 p, double tol, double px_per_n,
                      double px_per_m) {
    const Vec2 start = body_to_world(body, f.local_point);
    const Vec2 force = f.enabled ? applied_force_vector(f, body, t) : Vec2{};
    const double size = length(force);
    const Vec2 u = size > 1e-4 ? force / size
                               : Vec2{std::cos(f.angle_deg * kRadPerDeg), std::sin(f.angle_deg * kRadPerDeg)};
    // The length of the stub: a disabled 50 N force has size 0, so c is min(50, 1) = 1 and the
    // arrow is as long as that of 1 N. With magnitude 0 the arrow shrinks to its start point,
    // which can still be hit within tol.
    const double c = std::max(size, std::min(f.magnitude, 1.0));
    double arrow = 0.0;
    // The arrow length comes in pixels; dividing by pixels per metre brings it to the world units
    // of start and p.
    if (c > 1e-4) arrow = force_arrow_px(px_per_n, c) / px_per_m;
    return segment_distance(p, start, start + arrow * u) <= tol;
}

template <typename T, typename Hit>
std::optional<uint64_t> last_hit(const std::vector<T>& list, Hit hit) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (hit(*it)) return it->id;
    }
    return std::nullopt;
}

// Moving bodies and every pulley are picked before links and tanks, the other fixed bodies after them.
bool picked_before_links(const Body& body) {
    return !body.is_static || std::holds_alternative<PulleyShape>(body.shape);
}

// The exact complement of picked_before_links, so each body belongs to one of the two passes and
// none is skipped or tested by both.
bool picked_last(const Body& body) { return !picked_before_links(body); }

}  // namespace

// Runs the same two body passes as pick_at, without the links and tanks that pick_at tries between
// them.
const Body* body_at(const Scene& scene, Vec2 p) {
    if (const Body* b = topmost_body_at(scene.bodies, p, picked_before_links)) return b;
    return topmost_body_at(scene.bodies, p, picked_last);
}

std::optional<Selection> pick_at(const Scene& scene, const LastStep& last_step, const ViewScale& camera,
                                 const ViewOptions& view, double x, double y) {
    const Vec2 p{x, y};
    // Ten pixels in metres, so the reach on screen stays the same at each zoom: at 50 pixels per
    // metre it is 0.2 m. The scale must not be zero.
    const double tol = 10.0 / camera.scale;
    const auto found = [](SelectionKind kind, std::optional<uint64_t> id) -> std::optional<Selection> {
        if (!id) return std::nullopt;
        return Selection{kind, *id};
    };

    if (auto s = found(SelectionKind::ElectricDevice,
                       last_hit(scene.electric_devices, [&](const ElectricDevice& d) {
                           // Devices get 16.5 pixels around their point, whatever size they are
                           // drawn at.
                           return length(p - device_world_pos(d, scene)) <= 1.65 * tol;
                       }))) {
        return s;
    }
    if (auto s = found(SelectionKind::Circuit, last_hit(scene.circuits, [&](const CircuitModule& box) {
                           const Vec2 c = circuit_box_position(scene, box);
                           const auto [w, h] = circuit_box_size(box);
                           // The box is tested by its size in metres, not by tol. The extra 0.14 m
                           // at the left and right takes in the outer part of the pins, which
                           // stand on those edges.
                           return std::abs(x - c.x) <= w / 2 + 0.14 && std::abs(y - c.y) <= h / 2;
                       }))) {
        return s;
    }
    if (auto s = found(SelectionKind::Pin, last_hit(scene.pins, [&](const PinJoint& pin) {
                           // The same choice of end as pin_world_pos: end a, and end b when a's
                           // body is missing.
                           auto at = anchor_world_point(scene, pin.a);
                           if (!at) at = anchor_world_point(scene, pin.b);
                           return at && length(p - *at) <= 1.25 * tol;
                       }))) {
        return s;
    }
    if (auto s =
            found(SelectionKind::BeltConnector, last_hit(scene.belt_connectors, [&](const BeltConnector& c) {
                      const double d = length(p - connector_world_pos(scene, c));
                      // A connector on a body is its rim only, so the body underneath stays pickable.
                      if (c.body_id) return std::abs(d - c.radius) <= 0.95 * tol;
                      // A free connector is hit over its whole disc, and a small one is widened to
                      // 13.5 pixels so that it can still be clicked when zoomed out.
                      return d <= std::max(c.radius, 1.35 * tol);
                  }))) {
        return s;
    }
    if (auto s = found(SelectionKind::Force, last_hit(scene.forces, [&](const AppliedForce& f) {
                           const Body* body = find_body(scene, f.body_id);
                           return body && near_force_arrow(*body, f, last_step.sim_time, p, tol,
                                                           view.vector_scale, camera.scale);
                       }))) {
        return s;
    }
    if (const Body* b = topmost_body_at(scene.bodies, p, picked_before_links)) {
        return Selection{SelectionKind::Body, b->id};
    }
    if (auto s = found(SelectionKind::Spring, last_hit(scene.springs, [&](const Spring& sp) {
                           return near_link(scene, p, sp.a, sp.b, 1.3 * tol);
                       }))) {
        return s;
    }
    if (auto s = found(SelectionKind::Cable, last_hit(scene.cables, [&](const Cable& c) {
                           // A recorded line decides alone, even when it is empty: near_polyline
                           // then says no, and the path is not worked out from the scene instead.
                           if (auto r = last_step.cable_paths.find(c.id); r != last_step.cable_paths.end()) {
                               return near_polyline(p, r->second, tol);
                           }
                           const auto path = cable_path(scene, c);
                           return path && near_polyline(p, path->points, tol);
                       }))) {
        return s;
    }
    if (auto s = found(SelectionKind::Belt, last_hit(scene.belts, [&](const Belt& b) {
                           if (auto r = last_step.belt_paths.find(b.id); r != last_step.belt_paths.end()) {
                               return near_polyline(p, r->second, 1.25 * tol);
                           }
                           const auto path = belt_path(scene, b);
                           return path && near_polyline(p, path->points, 1.25 * tol);
                       }))) {
        return s;
    }
    if (auto s = found(SelectionKind::Rod, last_hit(scene.rods, [&](const Rod& r) {
                           return near_link(scene, p, r.a, r.b, tol);
                       }))) {
        return s;
    }
    // Tanks are hit over their whole area. Coming after links and moving bodies, they leave those
    // pickable inside the water, but they win over a fixed body at the same point.
    if (auto s = found(SelectionKind::Fluid, last_hit(scene.fluids, [&](const FluidZone& f) {
                           return std::abs(x - f.pos.x) <= f.width / 2 &&
                                  std::abs(y - f.pos.y) <= f.height / 2;
                       }))) {
        return s;
    }
    if (const Body* b = topmost_body_at(scene.bodies, p, picked_last)) {
        return Selection{SelectionKind::Body, b->id};
    }
    return std::nullopt;
}

}  // namespace kinora
