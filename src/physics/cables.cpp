#include "physics/detail/cables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "model/geometry.h"
#include "physics/detail/cable_internal.h"

namespace kinora {

namespace cable_detail {

// The solver asks for the layout on every iteration; the path's contacts rarely change within a frame.
const CableLayout& refresh_cable_layout(const Scene& scene, const StepContext& ctx, std::size_t i,
                                        const CablePath& path) {
    if (i >= ctx.cable_layouts.size()) ctx.cable_layouts.resize(scene.cables.size());
    KeptCableLayout& kept = ctx.cable_layouts[i];
    const uint64_t version = ctx.cable_paths[i].contacts_version();
    CableLayout& layout = kept.layout;
    layout.turning.clear();
    layout.drum_a = layout.drum_b = std::nullopt;
    layout.radius_a = layout.radius_b = 0.0;
    for (std::size_t k = 0; k < path.contacts.size(); ++k) {
        if (body_terms(scene.bodies, ctx.inv, path.contacts[k].body_index).turning)
            layout.turning.push_back(k);
    }
    const auto drum = [&](const End& end, std::optional<std::size_t>& slot, double& radius) {
        if (!end.body) return;
        const auto* pulley = std::get_if<PulleyShape>(&scene.bodies[*end.body].shape);
        if (pulley == nullptr || !body_terms(scene.bodies, ctx.inv, *end.body).turning) return;
        slot = *end.body;
        radius = std::max(pulley->radius, 0.05);
    };
    drum(ctx.cable_paths[i].end_a(), layout.drum_a, layout.radius_a);
    drum(ctx.cable_paths[i].end_b(), layout.drum_b, layout.radius_b);
    kept.known = true;
    kept.version = version;
    return layout;
}

}  // namespace cable_detail

using namespace cable_detail;

namespace {

// Wrap angle of the rope from A over the circle (c, r) to B on the given side, in [0, 2π).
double wrap_angle(Vec2 a, Vec2 b, Vec2 c, double r, double s) {
    const double da = length(a - c), db = length(b - c);
    const Vec2 na = (a - c) / da, nb = (b - c) / db;
    const double ca = std::min(1.0, r / da), cb = std::min(1.0, r / db);
    const double sa = std::sqrt(std::max(1.0 - ca * ca, 0.0)), sb = std::sqrt(std::max(1.0 - cb * cb, 0.0));
    const Vec2 ta{ca * na.x - s * sa * na.y, ca * na.y + s * sa * na.x};
    const Vec2 tb{cb * nb.x + s * sb * nb.y, cb * nb.y - s * sb * nb.x};
    const double in = std::atan2(ta.y, ta.x), out = std::atan2(tb.y, tb.x);
    double phi = s > 0 ? fmod_turn(out - in) : fmod_turn(in - out);
    if (phi < 0) phi += 2 * std::numbers::pi;
    return phi;
}

// +1 when length(v) lies surely above limit, −1 surely below, 0 when only hypot can tell: the squared length
// decides while it is further than a relative 1e-9 from limit², far beyond the rounding of either, and
// while the squares stay normal numbers.
int length_side(Vec2 v, double limit) {
    if (!(limit > 1e-100 && limit < 1e100)) return 0;
    const double sq = length_sq(v);
    const double limit_sq = limit * limit;
    if (sq > limit_sq * (1.0 + 1e-9)) return 1;
    if (sq < limit_sq * (1.0 - 1e-9)) return -1;
    return 0;
}

// The engage and release rule of update_single_pulley for ends a and b and the pulley's circle (c, r); a
// rope that cuts deeper than `max_cut` into the pulley does not engage.
void engage_or_release(PulleyWaypoint& wp, Vec2 a, Vec2 b, Vec2 c, double r,
                       double max_cut = std::numeric_limits<double>::infinity()) {
    // These distances are only compared, with the results of comparing their hypot.
    const auto above = [](Vec2 v, double limit) {
        const int side = length_side(v, limit);
        return side > 0 || (side == 0 && length(v) > limit);
    };
    const auto below = [](Vec2 v, double limit) {
        const int side = length_side(v, limit);
        return side < 0 || (side == 0 && length(v) < limit);
    };
    const auto at_least = [](Vec2 v, double limit) {
        const int side = length_side(v, limit);
        return side > 0 || (side == 0 && length(v) >= limit);
    };
    const Vec2 d = b - a;
    const double dl = length(d);
    if (!(dl > 1e-6 && above(a - c, r + 1e-4) && above(b - c, r + 1e-4))) return;
    const Vec2 u = d / dl;
    const double t = std::clamp(dot(c - a, d) / (dl * dl), 0.0, 1.0);
    const Vec2 q = a + t * d;
    const double side = cross(u, c - a);  // < 0: the centre lies right of the line from A to B
    const Vec2 gap = c - q;
    if (!wp.enabled) {
        if (below(gap, r - 1e-4) && !below(gap, r - max_cut)) {
            // The rope re-engages on the side where it lies: a centre on its right means the pulley stays
            // on the rope's right, the clockwise wrap. The other wrap would make the rope jump through it.
            wp.side = side < 0 ? -1.0 : 1.0;
            wp.enabled = true;
        }
        return;
    }
    const double s = wp.side < 0 || std::isnan(wp.side) ? -1.0 : 1.0;
    // A wrap of almost a full turn while the straight rope clears the pulley on the wrapped side means the
    // rope has slipped off: it runs straight until it cuts into the pulley again. The wrap, the dear test,
    // comes last.
    if (s * side >= r - 1e-4 && at_least(gap, r - 1e-4) && wrap_angle(a, b, c, r, s) > 1.5 * std::numbers::pi)
        wp.enabled = false;
}

void simple_prepass(Scene& scene, const StepContext& ctx, std::size_t i, const CablePath& path,
                    double& residual) {
    const Cable& cable = scene.cables[i];
    const double excess = path.length - cable.length - 0.004;
    if (excess <= 0) return;
    project_simple_between(scene.bodies, ctx.inv, ctx.cable_paths[i].end_a(), ctx.cable_paths[i].end_b(),
                           path, 0.35 * excess);
    if (const CablePath* again = path_of(scene, ctx, i)) {
        residual = std::max(again->length - cable.length - 0.004, 0.0);
    }
}

// update_single_pulley with the ends and the pulley found through the indices the path memo keeps, which
// then holds the resolved ends; false when a body is missing. Not inlined: scenes without cables would pay
// for its registers in every iteration.
[[gnu::noinline]] bool update_single_pulley(const Scene& scene, const StepContext& ctx, Cable& cable,
                                            std::size_t index) {
    if (index >= ctx.cable_paths.size()) ctx.cable_paths.resize(scene.cables.size());
    CablePathMemo& memo = ctx.cable_paths[index];
    const auto pulley =
        memo.resolve_ends(scene, ctx.body_index, ctx.rotations, cable) ? memo.waypoint_body(0) : std::nullopt;
    if (!pulley) return false;
    const double r = *pulley < ctx.waypoint_radii.size() ? ctx.waypoint_radii[*pulley]
                                                         : waypoint_radius(scene.bodies[*pulley].shape);
    engage_or_release(cable.pulleys[0], memo.end_a().point, memo.end_b().point, scene.bodies[*pulley].pos, r);
    return true;
}

// Where the rope leaves a pulley of the path and where it meets one: a wrap of sign s has its centre on the
// left (s > 0) or right of the rope's travel, a radius away.
Vec2 leave_point(const Scene& scene, const PulleyContact& pc) {
    const Vec2 u = pc.dir_forward;
    return scene.bodies[pc.body_index].pos + (pc.sign * pc.radius) * Vec2{u.y, -u.x};
}
Vec2 meet_point(const Scene& scene, const PulleyContact& pc) {
    const Vec2 u = pc.dir_back;  // against the travel
    return scene.bodies[pc.body_index].pos - (pc.sign * pc.radius) * Vec2{u.y, -u.x};
}

// The engage and release rule of a single pulley for every waypoint of a cable over several, between the
// points where the rope comes from and goes to: a pulley that rises through the line of its neighbours
// would otherwise be wrapped the other way round, and once that wrap counts the path is longer by most of
// the pulley's circumference from one iteration to the next. Returns the cable's path after the rule.
[[gnu::noinline]] const CablePath* update_waypoints(const Scene& scene, const StepContext& ctx, Cable& cable,
                                                    std::size_t index) {
    const CablePath* path = path_of(scene, ctx, index);
    if (!path) return nullptr;
    const CablePathMemo& memo = ctx.cable_paths[index];
    std::size_t before = 0;  // contacts of the enabled waypoints before this one
    for (std::size_t k = 0; k < cable.pulleys.size(); ++k) {
        PulleyWaypoint& wp = cable.pulleys[k];
        const bool was = wp.enabled;
        std::size_t body = 0;
        double r = 0.0;
        if (was) {
            body = path->contacts[before].body_index;
            r = path->contacts[before].radius;
        } else {
            const auto found = memo.waypoint_body(k);
            if (!found) continue;
            body = *found;
            r = body < ctx.waypoint_radii.size() ? ctx.waypoint_radii[body]
                                                 : waypoint_radius(scene.bodies[body].shape);
        }
        const std::size_t after = was ? before + 1 : before;
        const bool first = before == 0, last = after >= path->contacts.size();
        const Vec2 from = first ? memo.end_a().point : leave_point(scene, path->contacts[before - 1]);
        const Vec2 to = last ? memo.end_b().point : meet_point(scene, path->contacts[after]);
        const Vec2 c = scene.bodies[body].pos;
        // An end of the rope that the pulley has swallowed (a free pulley risen over the rope's anchor) has
        // no tangent to it, and the path's run to it no gradient that moves the pulley as the length
        // changes: the rope has come off, and runs straight from that end.
        const auto swallowed = [&](const End& end) {
            return end.body != body && !(length_sq(end.point - c) > (r + 1e-4) * (r + 1e-4));
        };
        if (was && ((first && swallowed(memo.end_a())) || (last && swallowed(memo.end_b())))) {
            wp.enabled = false;
        } else if (!was || wrap_sign(wp.side) * cross(to - from, c - from) > 0) {
            // (An engaged pulley whose centre lies on the far side of the straight rope has not come off.)
            // A rope that comes to lie deep inside a pulley has passed through it (past an anchor the pulley
            // had swallowed, or faster than an iteration sees): wrapped, its path would jump by the arc.
            engage_or_release(wp, from, to, c, r, 0.01 * r);
        }
        if (wp.enabled != was && !(path = path_of(scene, ctx, index))) return nullptr;
        if (wp.enabled) ++before;
    }
    return path;
}

// Corrects a straight rope (no pulleys) by `c` along its direction at the start of the substep, as rods do:
// along its direction in the predicted poses, a pendulum on a rope lost 0.735 J of 39 J in 20 s at 32
// substeps (joints.cpp tells why). Falls back to project_simple_between where a body turned so far within the
// substep that the start direction no longer serves. Returns λ.
double project_straight(Scene& scene, const StepContext& ctx, const Cable& cable, const End& a, const End& b,
                        const CablePath& path, double c) {
    struct Arm {
        Vec2 now, start, start_point;
        InverseMass inv;
        bool moves = false;
    };
    const auto arm = [&](const End& end, const Anchor& anchor) {
        Arm e{{}, {}, end.point, {}, false};
        if (!end.body || *end.body >= ctx.start.size()) return e;
        const Body& body = scene.bodies[*end.body];
        e.now = end.point - body.pos;
        const Vec2 local = std::get<BodyAnchor>(anchor).local;
        e.start = local.x == 0.0 && local.y == 0.0 ? Vec2{} : rotate(local, ctx.start[*end.body].angle);
        e.start_point = ctx.start[*end.body].pos + e.start;
        e.moves = !body.is_static;
        if (e.moves) e.inv = ctx.inv[*end.body];
        return e;
    };
    const bool known = (!a.body || *a.body < ctx.start.size()) && (!b.body || *b.body < ctx.start.size());
    const Arm ea = arm(a, cable.a), eb = arm(b, cable.b);
    const Vec2 d0 = ea.start_point - eb.start_point;
    const double dist0 = length(d0);
    const Vec2 u = path.end_dir_a;
    const double w = ea.inv.mass + ea.inv.inertia * cross(ea.now, u) * cross(ea.now, u) + eb.inv.mass +
                     eb.inv.inertia * cross(eb.now, u) * cross(eb.now, u);
    if (!known || !(dist0 >= 1e-12) || !(w >= 1e-12))
        return project_simple_between(scene.bodies, ctx.inv, a, b, path, c);
    const Vec2 u0 = d0 / dist0;
    const double w_start = dot(u, u0) * (ea.inv.mass + eb.inv.mass) +
                           ea.inv.inertia * cross(ea.start, u0) * cross(ea.now, u) +
                           eb.inv.inertia * cross(eb.start, u0) * cross(eb.now, u);
    if (!(dot(u, u0) > 0.5 && w_start >= 0.5 * w && w_start <= 2.0 * w))
        return project_simple_between(scene.bodies, ctx.inv, a, b, path, c);
    const double lambda = c / w_start;
    const auto move = [&](const End& end, const Arm& e, Vec2 delta) {
        if (!e.moves) return;
        Body& body = scene.bodies[*end.body];
        body.pos += delta * e.inv.mass;
        body.angle += cross(e.start, delta) * e.inv.inertia;
    };
    move(a, ea, -lambda * u0);
    move(b, eb, lambda * u0);
    return lambda;
}

// Solves a cable that slides freely over its pulleys: one inextensible, pull-only length constraint.
void solve_simple(Scene& scene, StepContext& ctx, Cable& cable, std::size_t index) {
    const CablePath* path = nullptr;
    if (cable.pulleys.size() > 1) {
        path = update_waypoints(scene, ctx, cable, index);
    } else {
        const bool resolved = cable.pulleys.size() == 1 && update_single_pulley(scene, ctx, cable, index);
        path = resolved ? ctx.cable_paths[index].get_resolved(scene, ctx.waypoint_radii, cable)
                        : path_of(scene, ctx, index);
    }
    if (!path) return;
    const double c = path->length - (cable.length + ctx.cable_residuals[index]);
    if (c <= 1e-12) return;  // slack
    const End& a = ctx.cable_paths[index].end_a();
    const End& b = ctx.cable_paths[index].end_b();
    const double lambda = path->contacts.empty()
                              ? project_straight(scene, ctx, cable, a, b, *path, c)
                              : project_simple_between(scene.bodies, ctx.inv, a, b, *path, c);
    if (lambda <= 0) return;
    const double to_force = ctx.k.inv_h2;
    // Ends book the pull even on fixed bodies; pulleys only where they can move.
    if (a.body) book(ctx.cat.tension, *a.body, -lambda * path->end_dir_a * to_force);
    if (b.body) book(ctx.cat.tension, *b.body, -lambda * path->end_dir_b * to_force);
    for (const PulleyContact& pc : path->contacts) {
        if (body_terms(scene.bodies, ctx.inv, pc.body_index).fixed) continue;
        book(ctx.cat.tension, pc.body_index, -lambda * pc.reaction_dir * to_force);
    }
    ctx.cable_multipliers[index] += lambda;
}

}  // namespace

double project_simple_cable(std::vector<Body>& bodies, const std::vector<InverseMass>& inv,
                            const BodyIndexMap& body_index, const Cable& cable, const CablePath& path,
                            double d, RotationCache* rotations) {
    if (d <= 1e-12) return 0.0;
    const auto resolve = [&](const Anchor& anchor) {
        return rotations ? resolve_anchor(bodies, body_index, anchor, *rotations)
                         : resolve_anchor(bodies, body_index, anchor);
    };
    const auto a = resolve(cable.a);
    const auto b = resolve(cable.b);
    if (!a || !b) return 0.0;
    return project_simple_between(bodies, inv, *a, *b, path, d);
}

double cable_detail::project_simple_between(std::vector<Body>& bodies, const std::vector<InverseMass>& inv,
                                            const End& a, const End& b, const CablePath& path, double d) {
    if (d <= 1e-12) return 0.0;
    const auto end_weight = [&](const End& end, Vec2 dir) {
        if (!end.body) return 0.0;
        const Body& body = bodies[*end.body];
        const BodyTerms t = body_terms(bodies, inv, *end.body);
        if (t.fixed) return 0.0;
        const double lever = cross(end.point - body.pos, dir);
        return t.inv_mass + t.inv_inertia * lever * lever;
    };
    double w = end_weight(a, path.end_dir_a) + end_weight(b, path.end_dir_b);
    for (const PulleyContact& pc : path.contacts) {
        const BodyTerms t = body_terms(bodies, inv, pc.body_index);
        if (!t.fixed) w += t.inv_mass * length_sq(pc.reaction_dir);
    }
    if (w < 1e-12) return 0.0;
    const double lambda = d / w;
    const auto move_end = [&](const End& end, Vec2 dir) {
        if (!end.body) return;
        Body& body = bodies[*end.body];
        const BodyTerms t = body_terms(bodies, inv, *end.body);
        if (t.fixed) return;
        const Vec2 delta = -lambda * dir;
        const Vec2 lever = end.point - body.pos;
        body.pos += t.inv_mass * delta;
        body.angle += t.inv_inertia * cross(lever, delta);
    };
    move_end(a, path.end_dir_a);
    move_end(b, path.end_dir_b);
    for (const PulleyContact& pc : path.contacts) {
        const BodyTerms t = body_terms(bodies, inv, pc.body_index);
        if (!t.fixed) bodies[pc.body_index].pos += -t.inv_mass * lambda * pc.reaction_dir;
    }
    return lambda;
}

void update_single_pulley(Scene& scene, const BodyIndexMap& body_index, Cable& cable,
                          RotationCache* rotations) {
    if (cable.pulleys.size() != 1) return;
    const auto resolve = [&](const Anchor& anchor) {
        return rotations ? resolve_anchor(scene.bodies, body_index, anchor, *rotations)
                         : resolve_anchor(scene.bodies, body_index, anchor);
    };
    const auto a = resolve(cable.a);
    const auto b = resolve(cable.b);
    const auto pit = body_index.find(cable.pulleys[0].body_id);
    if (!a || !b || pit == body_index.end()) return;
    const Body& pulley = scene.bodies[pit->second];
    engage_or_release(cable.pulleys[0], a->point, b->point, pulley.pos, waypoint_radius(pulley.shape));
}

void cable_prepass(Scene& scene, CableStates& states, StepContext& ctx) {
    const std::size_t n = scene.cables.size();
    ctx.cable_residuals.assign(n, 0.0);
    ctx.cable_multipliers.assign(n, 0.0);
    ctx.cable_work.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The last substep's record lends its buffers.
        std::optional<SegmentedCableWork>& slot = ctx.cable_work[i];
        SegmentedCableWork work = slot ? std::move(*slot) : SegmentedCableWork{};
        slot.reset();
        const CablePath* path = path_of(scene, ctx, i);
        if (!path) continue;
        // A cable that grips its pulleys comes off them and back on by the same rule, once a substep: the
        // segments are built on the path it leaves.
        if (scene.cables[i].pulleys.size() > 1 && cable_layout(scene, ctx, i, *path).segmented() &&
            !(path = update_waypoints(scene, ctx, scene.cables[i], i))) {
            continue;
        }
        if (cable_layout(scene, ctx, i, *path).segmented()) {
            if (segmented_prepass(scene, states, ctx, i, *path, work)) slot = std::move(work);
        } else {
            simple_prepass(scene, ctx, i, *path, ctx.cable_residuals[i]);
            // While the rope slides, the rest lengths it had in segments say nothing of where it lies: once
            // it grips again, its segments start from its path.
            if (!states.empty()) {
                if (const auto it = states.find(scene.cables[i].id); it != states.end())
                    it->second.wraps.clear();
            }
        }
    }
}

void solve_cables(Scene& scene, StepContext& ctx) {
    for (std::size_t i = 0; i < scene.cables.size() && i < ctx.cable_work.size(); ++i) {
        if (ctx.cable_work[i]) {
            solve_segmented(scene, ctx, i, *ctx.cable_work[i]);
        } else {
            solve_simple(scene, ctx, scene.cables[i], i);
        }
    }
}

void finish_cable_substep(StepContext& ctx) {
    for (std::size_t i = 0; i < ctx.cable_multipliers.size() && i < ctx.cable_force_sums.size(); ++i) {
        double sum = ctx.cable_multipliers[i];
        if (i < ctx.cable_work.size() && ctx.cable_work[i]) {
            // A segmented cable reports its most loaded segment.
            const auto& sums = ctx.cable_work[i]->multiplier_sums;
            sum = sums.empty() ? 0.0 : *std::max_element(sums.begin(), sums.end());
        }
        ctx.cable_force_sums[i] += sum * ctx.k.inv_h2;
    }
}

void spin_fixed_pulleys(Scene& scene, const StepContext& ctx) {
    const double h = ctx.k.h;
    for (std::size_t i = 0; i < scene.cables.size(); ++i) {
        if (scene.cables[i].pulleys.empty()) continue;
        const CablePath* path = path_of(scene, ctx, i);
        if (!path || path->contacts.empty()) continue;
        const End& a = ctx.cable_paths[i].end_a();
        Vec2 va;
        if (a.body) {
            const Body& body = scene.bodies[*a.body];
            va = body.vel + cross(body.omega, a.point - body.pos);
        }
        const Vec2 vp = scene.bodies[path->contacts.front().body_index].vel;
        const double v = -dot(path->end_dir_a, va - vp);
        for (const PulleyContact& pc : path->contacts) {
            if (body_terms(scene.bodies, ctx.inv, pc.body_index).turning) continue;  // its angle shows it
            scene.bodies[pc.body_index].pulley_spin += pc.sign * v * h / std::max(pc.radius, 0.05);
        }
    }
}

}  // namespace kinora
