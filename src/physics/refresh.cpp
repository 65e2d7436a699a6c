#include "physics/refresh.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <variant>

#include "collision/contact.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "physics/contacts.h"
#include "physics/electrics.h"
#include "physics/forces.h"

namespace kinora {

namespace {

const BodyAnchor* body_anchor(const Anchor& anchor) { return std::get_if<BodyAnchor>(&anchor); }

bool pinned_pair(const Scene& scene, uint64_t a, uint64_t b) {
    for (const PinJoint& pin : scene.pins) {
        const auto* pa = body_anchor(pin.a);
        const auto* pb = body_anchor(pin.b);
        if (!pa || !pb) continue;
        if ((pa->body_id == a && pb->body_id == b) || (pa->body_id == b && pb->body_id == a)) return true;
    }
    return false;
}

}  // namespace

void refresh_runtime(const Scene& scene, SceneRuntime& runtime) {
    clear_reports(runtime);
    runtime.circuit_solutions.clear();
    runtime.device_outputs.clear();
    runtime.cable_states.clear();  // segmented cables start over from their paths

    // Support normals from the contacts at the current poses; pinned pairs never touch.
    std::unordered_map<uint64_t, std::optional<Vec2>> support;
    for (const Contact& c : find_contacts(scene.bodies)) {
        const Body& a = scene.bodies[c.body_a];
        const Body& b = scene.bodies[c.body_b];
        if (pinned_pair(scene, a.id, b.id)) continue;
        if (!a.is_static) {
            auto& slot = support[a.id];
            if (c.normal.y < -0.05) offer_support_normal(slot, -c.normal);
        }
        if (!b.is_static) {
            auto& slot = support[b.id];
            if (c.normal.y > 0.05) offer_support_normal(slot, c.normal);
        }
    }

    const double g = scene.settings.gravity;
    double ek = 0.0, ep = 0.0, elastic = 0.0;
    for (const Body& body : scene.bodies) {
        BodyReport r;
        if (!body.is_static) {
            const double m = body.mass;
            r.gravity = {0.0, -m * g};
            double lift = 0.0;
            for (const FluidZone& zone : scene.fluids) {
                const SubmergedRegion sub = submerged_region(zone, body);
                if (sub.area > 1e-6) lift += sub.area * zone.density * g;
            }
            r.buoyancy = {0.0, lift};
            const double inertia = shape_inertia(body.shape, std::max(m, 1e-9));
            r.ek = 0.5 * m * length_sq(body.vel) + 0.5 * inertia * body.omega * body.omega;
            r.ep = m * g * body.pos.y;
            if (const auto it = support.find(body.id); it != support.end()) r.support_normal = it->second;
            ek += r.ek;
            ep += r.ep;
        }
        runtime.body_reports[body.id] = r;
    }

    for (const AppliedForce& f : scene.forces) {
        const Body* body = find_body(scene, f.body_id);
        if (!body || !f.enabled) continue;
        double theta = f.angle_deg * std::numbers::pi / 180.0;
        if (f.local_frame) theta += body->angle;
        const double factor = f.frequency_hz > 1e-6
                                  ? std::cos(f.phase_deg * std::numbers::pi / 180.0 +
                                             2.0 * std::numbers::pi * f.frequency_hz * runtime.sim_time)
                                  : 1.0;
        runtime.body_reports[body->id].applied +=
            Vec2{std::cos(theta), std::sin(theta)} * (f.magnitude * factor);
    }

    for (const Spring& spring : scene.springs) {
        const auto a = anchor_world_point(scene, spring.a), b = anchor_world_point(scene, spring.b);
        if (!a || !b) continue;
        const Vec2 d = *b - *a;
        const double len = length(d);
        const double x = len - spring.rest_length;
        double f = 0.0;
        if (!(spring.tension_only && x <= 0.0)) {
            f = spring.k * x;
            elastic += 0.5 * spring.k * x * x;
        }
        const Vec2 force = len > 1e-12 ? d * (f / len) : Vec2{};
        if (const auto* ba = body_anchor(spring.a); ba && find_body(scene, ba->body_id))
            runtime.body_reports[find_body(scene, ba->body_id)->id].elastic += force;
        if (const auto* bb = body_anchor(spring.b); bb && find_body(scene, bb->body_id))
            runtime.body_reports[find_body(scene, bb->body_id)->id].elastic -= force;
        runtime.spring_reports[spring.id] = {len, x, std::abs(f)};
    }

    for (const Cable& cable : scene.cables) {
        auto path = cable_path(scene, cable);
        if (!path) continue;
        const bool taut = path->length >= cable.length - 0.0001;
        runtime.cable_reports[cable.id] = {std::move(path->points), path->length, 0.0, taut};
    }
    for (const Belt& belt : scene.belts) {
        auto path = belt_path(scene, belt);
        if (path) runtime.belt_reports[belt.id] = {std::move(path->points), path->length, 0.0, 0.0};
    }

    for (const Rod& rod : scene.rods) {
        const auto a = anchor_world_point(scene, rod.a), b = anchor_world_point(scene, rod.b);
        if (a && b) runtime.rod_reports[rod.id] = {length(*b - *a), 0.0};
    }
    for (const PinJoint& pin : scene.pins) runtime.pin_reports[pin.id] = {};

    for (const Body& body : scene.bodies) {
        BodyReport& r = runtime.body_reports[body.id];
        r.net =
            r.gravity + r.normal + r.friction + r.tension + r.elastic + r.applied + r.buoyancy + r.reaction;
        r.accel = body.is_static || !(body.mass > 1e-9) ? Vec2{} : r.net / body.mass;
    }

    runtime.ek = ek;
    runtime.ep_grav = ep;
    runtime.ep_elastic = elastic;

    // Circuits: two uncommitted runs on throwaway copies; the second lets lamp light reach light sensors.
    // Without boxes or devices both runs are empty, so the copies are skipped.
    if (!scene.circuits.empty() || !scene.electric_devices.empty()) {
        BodyIndexMap body_index;
        for (std::size_t i = 0; i < scene.bodies.size(); ++i) body_index[scene.bodies[i].id] = i;
        ContactBodies touching;
        for (const auto& [id, slot] : support) touching.insert(id);
        Scene first_copy = scene;
        const ElectricsResult first = step_electrics(first_copy, body_index, touching, {}, false, 1.0 / 60.0);
        Scene second_copy = scene;
        ElectricsResult second =
            step_electrics(second_copy, body_index, touching, first.outputs, false, 1.0 / 60.0);
        runtime.circuit_solutions = std::move(second.solutions);
        runtime.device_outputs = std::move(second.outputs);
    }

    if (runtime.sim_time == 0.0) runtime.e0 = runtime.total_energy();
}

std::optional<WeightDecomposition> weight_decomposition(const Scene& scene, const Body& body,
                                                        const SceneRuntime& runtime) {
    const double g = scene.settings.gravity;
    if (body.is_static || !(std::abs(g) > 1e-6)) return std::nullopt;
    const auto report_it = runtime.body_reports.find(body.id);
    const BodyReport* report = report_it != runtime.body_reports.end() ? &report_it->second : nullptr;
    Vec2 w = report && length(report->gravity) > 0.1 ? report->gravity : Vec2{0.0, -body.mass * g};
    if (!(length(w) > 0.1)) return std::nullopt;

    std::optional<Vec2> n;
    if (report && report->support_normal && length_sq(*report->support_normal) > 0.25) {
        const Vec2 s = *report->support_normal;
        if (s.y <= 0.05 || std::abs(s.y) >= 0.996) return std::nullopt;
        const double len = length(s);
        n = len > 1e-12 ? s / len : Vec2{};
    }
    if (!n) {
        for (const Rod& rod : scene.rods) {
            const auto* ra = body_anchor(rod.a);
            const auto* rb = body_anchor(rod.b);
            const Anchor* near_end = nullptr;
            const Anchor* far_end = nullptr;
            if (ra && ra->body_id == body.id) {
                near_end = &rod.a;
                far_end = &rod.b;
            } else if (rb && rb->body_id == body.id) {
                near_end = &rod.b;
                far_end = &rod.a;
            } else {
                continue;
            }
            const auto p = anchor_world_point(scene, *near_end), q = anchor_world_point(scene, *far_end);
            if (!p || !q) continue;
            const Vec2 d = *q - *p;
            const double len = length(d);
            if (!(len > 1e-12)) continue;
            const double up = d.y / len;
            if (up > 0.05 && up < 0.996) {
                n = d / len;
                break;
            }
        }
    }
    if (!n) {
        const bool flat_sided = std::holds_alternative<BoxShape>(body.shape) ||
                                std::holds_alternative<RampShape>(body.shape) ||
                                std::holds_alternative<PolygonShape>(body.shape);
        if (flat_sided && std::abs(std::sin(body.angle)) > 0.03)
            n = Vec2{-std::sin(body.angle), std::cos(body.angle)};
    }
    if (!n) {
        for (const Cable& cable : scene.cables) {
            if (const auto it = runtime.cable_reports.find(cable.id);
                it != runtime.cable_reports.end() && !it->second.taut)
                continue;
            const auto* ca = body_anchor(cable.a);
            const auto* cb = body_anchor(cable.b);
            const bool at_a = ca && ca->body_id == body.id;
            const bool at_b = !at_a && cb && cb->body_id == body.id;
            if (!at_a && !at_b) continue;
            const auto path = cable_path(scene, cable);
            if (!path) continue;
            const Vec2 e = at_a ? path->end_dir_a : path->end_dir_b;
            if (e.y > -0.996 && e.y < -0.05) {
                n = -e;
                break;
            }
        }
    }
    if (!n || length_sq(*n) < 0.5) return std::nullopt;
    if (dot(w, *n) > 0.0) n = -*n;
    const Vec2 wn = *n * dot(w, *n);
    const double alpha = std::acos(std::min(1.0, length(wn) / length(w)));
    if (alpha < 0.02) return std::nullopt;
    const Vec2 wt = w - wn;
    if (!(length(wt) > 0.05)) return std::nullopt;
    return WeightDecomposition{w, wn, wt, alpha};
}

ProjectileArc projectile_arc_points(double x0, double y0, double vx, double vy, double g, double k,
                                    double y_ground) {
    ProjectileArc arc;
    arc.points.push_back({x0, y0});
    arc.apex = {x0, y0};
    if (!(g > 1e-6) || !(vx * vx + vy * vy >= 1e-4)) return arc;
    k = std::max(k, 0.0);
    constexpr double dt = 0.025, half = 0.0125;
    double x = x0, y = y0;
    for (int step = 0; step < 320; ++step) {
        const double ax = -k * vx, ay = -g - k * vy;
        const double vy_next = vy + dt * (-g - k * (vy + half * ay));
        if (vy > 0.0 && vy_next <= 0.0) {
            const double tau = dt * std::min(1.0, vy / std::max(vy - vy_next, 1e-9));
            const double ya = y + vy * tau + 0.5 * ay * tau * tau;
            if (ya > arc.apex.y) arc.apex = {x + vx * tau + 0.5 * ax * tau * tau, ya};
        }
        const double vx_next = vx + dt * (-k * (vx + half * ax));
        const double x_next = x + half * (vx + vx_next);
        const double y_next = y + half * (vy + vy_next);
        if (y_next > arc.apex.y) arc.apex = {x_next, y_next};
        if (y > y_ground && y_ground >= y_next) {
            const double s = std::clamp((y - y_ground) / std::max(y - y_next, 1e-9), 0.0, 1.0);
            const Vec2 landing{x + s * (x_next - x), y + s * (y_next - y)};
            arc.points.push_back(landing);
            arc.landing = landing;
            return arc;
        }
        arc.points.push_back({x_next, y_next});
        x = x_next;
        y = y_next;
        vx = vx_next;
        vy = vy_next;
    }
    return arc;
}

double polygon_winding_sign(const std::vector<Vec2>& points) {
    if (points.size() < 3) return 1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) sum += cross(points[i], points[(i + 1) % points.size()]);
    return sum / 2.0 >= 0.0 ? 1.0 : -1.0;
}

}  // namespace kinora
