#include "physics/cables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/geometry.h"
#include "physics/cable_internal.h"

namespace kinora {

namespace cable_detail {

BodyTerms body_terms(const Body& body) {
    BodyTerms t;
    if (body.is_static) return t;
    t.fixed = false;
    t.inv_mass = body.mass > 1e-9 ? 1.0 / body.mass : 0.0;
    if (!body.lock_rotation && body.mass > 1e-9) {
        t.inv_inertia = 1.0 / std::max(shape_inertia(body.shape, std::max(body.mass, 1e-9)), 1e-9);
    }
    t.turning = t.inv_inertia > 1e-12;
    return t;
}

std::optional<End> resolve_end(const std::vector<Body>& bodies, const BodyIndexMap& body_index,
                               const Anchor& anchor) {
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) return End{w->point, std::nullopt};
    const auto& b = std::get<BodyAnchor>(anchor);
    const auto it = body_index.find(b.body_id);
    if (it == body_index.end()) return std::nullopt;
    return End{body_to_world(bodies[it->second], b.local), it->second};
}

std::optional<CablePath> path_of(const Scene& scene, const BodyIndexMap& body_index, const Cable& cable) {
    return cable_path(scene, body_index, cable);
}

CableLayout cable_layout(const Scene& scene, const BodyIndexMap& body_index, const Cable& cable,
                         const CablePath& path) {
    CableLayout layout;
    for (std::size_t k = 0; k < path.contacts.size(); ++k) {
        if (body_terms(scene.bodies[path.contacts[k].body_index]).turning) layout.turning.push_back(k);
    }
    const auto drum = [&](const Anchor& anchor, std::optional<std::size_t>& slot, double& radius) {
        const auto* b = std::get_if<BodyAnchor>(&anchor);
        if (b == nullptr) return;
        const auto it = body_index.find(b->body_id);
        if (it == body_index.end()) return;
        const Body& body = scene.bodies[it->second];
        const auto* pulley = std::get_if<PulleyShape>(&body.shape);
        if (pulley == nullptr || !body_terms(body).turning) return;
        slot = it->second;
        radius = std::max(pulley->radius, 0.05);
    };
    drum(cable.a, layout.drum_a, layout.radius_a);
    drum(cable.b, layout.drum_b, layout.radius_b);
    return layout;
}

}  // namespace cable_detail

using namespace cable_detail;

namespace {

// Radius at which a rope meets a waypoint body; the same rule as the cable path.
double waypoint_radius(const Body& body) {
    double radius = 0.5 * shape_bounding_radius(body.shape);
    if (const auto* c = std::get_if<CircleShape>(&body.shape)) radius = c->radius;
    if (const auto* p = std::get_if<PulleyShape>(&body.shape)) radius = p->radius;
    return std::max(radius, 0.05);
}

// Wrap angle of the rope from A over the circle (c, r) to B on the given side, in [0, 2π).
double wrap_angle(Vec2 a, Vec2 b, Vec2 c, double r, double s) {
    const double da = length(a - c), db = length(b - c);
    const Vec2 na = (a - c) / da, nb = (b - c) / db;
    const double ca = std::min(1.0, r / da), cb = std::min(1.0, r / db);
    const double sa = std::sqrt(std::max(1.0 - ca * ca, 0.0)), sb = std::sqrt(std::max(1.0 - cb * cb, 0.0));
    const Vec2 ta{ca * na.x - s * sa * na.y, ca * na.y + s * sa * na.x};
    const Vec2 tb{cb * nb.x + s * sb * nb.y, cb * nb.y - s * sb * nb.x};
    const double in = std::atan2(ta.y, ta.x), out = std::atan2(tb.y, tb.x);
    double phi =
        s > 0 ? std::fmod(out - in, 2 * std::numbers::pi) : std::fmod(in - out, 2 * std::numbers::pi);
    if (phi < 0) phi += 2 * std::numbers::pi;
    return phi;
}

void add_tension(std::vector<Vec2>& tension, std::size_t body, Vec2 force) {
    if (body < tension.size()) tension[body] += force;
}

void simple_prepass(Scene& scene, const CableStepInput& in, const Cable& cable, const CablePath& path,
                    double& residual) {
    const double excess = path.length - cable.length - 0.004;
    if (excess <= 0) return;
    project_simple_cable(scene.bodies, in.body_index, cable, path, 0.35 * excess);
    if (const auto again = path_of(scene, in.body_index, cable)) {
        residual = std::max(again->length - cable.length - 0.004, 0.0);
    }
}

// Solves a cable that slides freely over its pulleys: one inextensible, pull-only length constraint.
void solve_simple(Scene& scene, const CableStepInput& in, Cable& cable, double residual, CableFrame& frame,
                  std::size_t index) {
    if (cable.pulleys.size() == 1) update_single_pulley(scene, in.body_index, cable);
    const auto path = path_of(scene, in.body_index, cable);
    if (!path) return;
    const double c = path->length - (cable.length + residual);
    if (c <= 1e-12) return;  // slack
    const auto a = resolve_end(scene.bodies, in.body_index, cable.a);
    const auto b = resolve_end(scene.bodies, in.body_index, cable.b);
    const double lambda = project_simple_cable(scene.bodies, in.body_index, cable, *path, c);
    if (lambda <= 0) return;
    const double to_force = 1.0 / (in.h * in.h);
    if (a && a->body) add_tension(frame.body_tension, *a->body, -lambda * path->end_dir_a * to_force);
    if (b && b->body) add_tension(frame.body_tension, *b->body, -lambda * path->end_dir_b * to_force);
    for (const PulleyContact& pc : path->contacts) {
        if (body_terms(scene.bodies[pc.body_index]).fixed) continue;
        add_tension(frame.body_tension, pc.body_index, -lambda * pc.reaction_dir * to_force);
    }
    frame.multiplier_sums[index] += lambda;
}

}  // namespace

void begin_cable_frame(CableFrame& frame, const Scene& scene) {
    frame.body_tension.assign(scene.bodies.size(), Vec2{});
    frame.force_sums.assign(scene.cables.size(), 0.0);
    frame.residuals.assign(scene.cables.size(), 0.0);
    frame.multiplier_sums.assign(scene.cables.size(), 0.0);
    frame.work.assign(scene.cables.size(), std::nullopt);
}

double project_simple_cable(std::vector<Body>& bodies, const BodyIndexMap& body_index, const Cable& cable,
                            const CablePath& path, double d) {
    if (d <= 1e-12) return 0.0;
    const auto a = resolve_end(bodies, body_index, cable.a);
    const auto b = resolve_end(bodies, body_index, cable.b);
    if (!a || !b) return 0.0;
    const auto end_weight = [&](const End& end, Vec2 dir) {
        if (!end.body) return 0.0;
        const Body& body = bodies[*end.body];
        const BodyTerms t = body_terms(body);
        if (t.fixed) return 0.0;
        const double lever = cross(end.point - body.pos, dir);
        return t.inv_mass + t.inv_inertia * lever * lever;
    };
    double w = end_weight(*a, path.end_dir_a) + end_weight(*b, path.end_dir_b);
    for (const PulleyContact& pc : path.contacts) {
        const BodyTerms t = body_terms(bodies[pc.body_index]);
        if (!t.fixed) w += t.inv_mass * length_sq(pc.reaction_dir);
    }
    if (w < 1e-12) return 0.0;
    const double lambda = d / w;
    const auto move_end = [&](const End& end, Vec2 dir) {
        if (!end.body) return;
        Body& body = bodies[*end.body];
        const BodyTerms t = body_terms(body);
        if (t.fixed) return;
        const Vec2 delta = -lambda * dir;
        const Vec2 lever = end.point - body.pos;
        body.pos += t.inv_mass * delta;
        body.angle += t.inv_inertia * cross(lever, delta);
    };
    move_end(*a, path.end_dir_a);
    move_end(*b, path.end_dir_b);
    for (const PulleyContact& pc : path.contacts) {
        Body& body = bodies[pc.body_index];
        const BodyTerms t = body_terms(body);
        if (!t.fixed) body.pos += -t.inv_mass * lambda * pc.reaction_dir;
    }
    return lambda;
}

void update_single_pulley(Scene& scene, const BodyIndexMap& body_index, Cable& cable) {
    if (cable.pulleys.size() != 1) return;
    PulleyWaypoint& wp = cable.pulleys[0];
    const auto a = resolve_end(scene.bodies, body_index, cable.a);
    const auto b = resolve_end(scene.bodies, body_index, cable.b);
    const auto pit = body_index.find(wp.body_id);
    if (!a || !b || pit == body_index.end()) return;
    const Body& pulley = scene.bodies[pit->second];
    const Vec2 c = pulley.pos;
    const double r = waypoint_radius(pulley);
    const Vec2 d = b->point - a->point;
    const double dl = length(d);
    if (!(dl > 1e-6 && length(a->point - c) > r + 1e-4 && length(b->point - c) > r + 1e-4)) return;
    const Vec2 u = d / dl;
    const double t = std::clamp(dot(c - a->point, d) / (dl * dl), 0.0, 1.0);
    const Vec2 q = a->point + t * d;
    const double side = cross(u, c - a->point);  // < 0: the centre lies right of the line from A to B
    const double gap = length(c - q);
    if (!wp.enabled) {
        if (gap < r - 1e-4) {
            // The rope re-engages on the side where it lies: a centre on its right means the pulley stays
            // on the rope's right, the clockwise wrap. The other wrap would make the rope jump through it.
            wp.side = side < 0 ? -1.0 : 1.0;
            wp.enabled = true;
        }
        return;
    }
    const double s = wp.side < 0 || std::isnan(wp.side) ? -1.0 : 1.0;
    const double phi = wrap_angle(a->point, b->point, c, r, s);
    // A wrap of almost a full turn while the straight rope clears the pulley on the wrapped side means the
    // rope has slipped off: it runs straight until it cuts into the pulley again.
    if (phi > 1.5 * std::numbers::pi && s * side >= r - 1e-4 && gap >= r - 1e-4) wp.enabled = false;
}

void cable_prepass(Scene& scene, CableStates& states, const CableStepInput& in, CableFrame& frame) {
    if (frame.residuals.size() != scene.cables.size()) {
        frame.residuals.assign(scene.cables.size(), 0.0);
        frame.multiplier_sums.assign(scene.cables.size(), 0.0);
        frame.work.assign(scene.cables.size(), std::nullopt);
        if (frame.force_sums.size() != scene.cables.size()) frame.force_sums.assign(scene.cables.size(), 0.0);
    }
    std::fill(frame.residuals.begin(), frame.residuals.end(), 0.0);
    std::fill(frame.multiplier_sums.begin(), frame.multiplier_sums.end(), 0.0);
    for (std::size_t i = 0; i < scene.cables.size(); ++i) {
        frame.work[i].reset();
        const Cable& cable = scene.cables[i];
        const auto path = path_of(scene, in.body_index, cable);
        if (!path) continue;
        if (cable_layout(scene, in.body_index, cable, *path).segmented()) {
            frame.work[i] = segmented_prepass(scene, states, in, cable);
        } else {
            simple_prepass(scene, in, cable, *path, frame.residuals[i]);
        }
    }
}

void solve_cables(Scene& scene, const CableStepInput& in, CableFrame& frame) {
    for (std::size_t i = 0; i < scene.cables.size() && i < frame.work.size(); ++i) {
        if (frame.work[i]) {
            solve_segmented(scene, in, scene.cables[i], *frame.work[i], frame.body_tension);
        } else {
            solve_simple(scene, in, scene.cables[i], frame.residuals[i], frame, i);
        }
    }
}

void finish_cable_substep(CableFrame& frame, double h) {
    const double to_force = 1.0 / (h * h);
    for (std::size_t i = 0; i < frame.multiplier_sums.size() && i < frame.force_sums.size(); ++i) {
        double sum = frame.multiplier_sums[i];
        if (i < frame.work.size() && frame.work[i]) {
            // A segmented cable reports its most loaded segment.
            const auto& sums = frame.work[i]->multiplier_sums;
            sum = sums.empty() ? 0.0 : *std::max_element(sums.begin(), sums.end());
        }
        frame.force_sums[i] += sum * to_force;
    }
}

void spin_fixed_pulleys(Scene& scene, const BodyIndexMap& body_index, double h) {
    for (const Cable& cable : scene.cables) {
        if (cable.pulleys.empty()) continue;
        const auto path = path_of(scene, body_index, cable);
        if (!path || path->contacts.empty()) continue;
        const auto a = resolve_end(scene.bodies, body_index, cable.a);
        if (!a) continue;
        Vec2 va;
        if (a->body) {
            const Body& body = scene.bodies[*a->body];
            va = body.vel + cross(body.omega, a->point - body.pos);
        }
        const Vec2 vp = scene.bodies[path->contacts.front().body_index].vel;
        const double v = -dot(path->end_dir_a, va - vp);
        for (const PulleyContact& pc : path->contacts) {
            Body& body = scene.bodies[pc.body_index];
            if (body_terms(body).turning) continue;  // its own angle shows the turning
            body.pulley_spin += pc.sign * v * h / std::max(pc.radius, 0.05);
        }
    }
}

}  // namespace kinora
