#include "physics/detail/joints.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "collision/prepare_contacts.h"
#include "model/geometry.h"

namespace kinora {

namespace {

constexpr std::size_t kNoBody = static_cast<std::size_t>(-1);

// From the frame's shape_inertia cache when there is one: a cogwheel's inertia needs its whole outline.
double inverse_inertia(const std::vector<Body>& bodies, std::size_t i, const ShapeInertias* inertia) {
    const Body& b = bodies[i];
    const double I =
        inertia && i < inertia->size() ? (*inertia)[i] : shape_inertia(b.shape, std::max(b.mass, 1e-9));
    return 1.0 / std::max(I, 1e-9);
}

// A pin end a motor can turn: a free, rotatable body with mass and a finite inertia.
struct PinEnd {
    size_t index = kNoBody;  // found: the body is in the index map
    bool usable = false;
    double inv_inertia = 0.0;
};

PinEnd resolve_end(const std::vector<Body>& bodies, const BodyIndexMap& index, const Anchor& anchor,
                   const ShapeInertias* inertia) {
    PinEnd end;
    const auto id = anchor_body_id(anchor);
    if (!id) return end;
    const auto it = index.find(*id);
    if (it == index.end() || it->second >= bodies.size()) return end;
    end.index = it->second;
    const Body& b = bodies[end.index];
    if (b.is_static || b.lock_rotation || !(b.mass > 1e-9)) return end;
    const double inv = inverse_inertia(bodies, end.index, inertia);
    if (!(inv > 0.0) || !std::isfinite(inv)) return end;
    end.usable = true;
    end.inv_inertia = inv;
    return end;
}

double motor_relative_spin(const std::vector<Body>& bodies, const PinEnd& a, const PinEnd& b) {
    if (a.usable && b.usable) return bodies[b.index].omega - bodies[a.index].omega;
    if (a.usable) return bodies[a.index].omega;
    if (b.index != kNoBody) return bodies[b.index].omega;
    return 0.0;
}

using JointEnd = ResolvedAnchor;

constexpr std::size_t kWorldEnd = static_cast<std::size_t>(-2);

// Index of an anchor's body in the frame's map, kWorldEnd for a world point, kNoBody when the body is gone.
std::size_t end_body(const Scene& scene, const StepContext& ctx, const Anchor& anchor) {
    const auto* b = std::get_if<BodyAnchor>(&anchor);
    if (!b) return kWorldEnd;
    const auto it = ctx.body_index.find(b->body_id);
    return it != ctx.body_index.end() && it->second < scene.bodies.size() ? it->second : kNoBody;
}

// End `e` (0 or 1) of joint j through the indices found once per frame in `ends`; the same as
// resolve_anchor. Inline, as are the corrections below: the solver runs them for every joint on every
// iteration.
[[gnu::always_inline]] inline std::optional<JointEnd> resolve(const Scene& scene, const StepContext& ctx,
                                                              const Anchor& anchor,
                                                              const std::vector<std::size_t>& ends,
                                                              std::size_t j, int e) {
    if (2 * j + 1 >= ends.size()) return resolve_anchor(scene.bodies, ctx.body_index, anchor, ctx.rotations);
    const std::size_t i = ends[2 * j + e];
    if (i == kWorldEnd) return JointEnd{std::get<WorldAnchor>(anchor).point, std::nullopt};
    if (i == kNoBody) return std::nullopt;
    return JointEnd{ctx.rotations.to_world(scene.bodies[i], i, std::get<BodyAnchor>(anchor).local), i};
}

[[gnu::always_inline]] inline double end_inverse_mass(const Scene& scene, const StepContext& ctx,
                                                      const JointEnd& end, Vec2 n) {
    if (!end.body) return 0.0;
    return generalized_inverse_mass(ctx.inv[*end.body], end.point - scene.bodies[*end.body].pos, n);
}

// Turns the body by the correction `delta` acting at lever arm `arm`.
[[gnu::always_inline]] inline void apply_correction(Scene& scene, const StepContext& ctx, const JointEnd& end,
                                                    Vec2 delta, Vec2 arm) {
    if (!end.body) return;
    Body& body = scene.bodies[*end.body];
    if (body.is_static) return;
    const InverseMass& inv = ctx.inv[*end.body];
    body.pos += delta * inv.mass;
    body.angle += cross(arm, delta) * inv.inertia;
}

// Moves both ends by ±P at the lever arms `ra` and `rb` and books the force P/h² on each body end, static
// ones included.
[[gnu::always_inline]] inline void correct_pair(Scene& scene, StepContext& ctx, const JointEnd& a,
                                                const JointEnd& b, Vec2 p, Vec2 ra, Vec2 rb) {
    apply_correction(scene, ctx, a, p, ra);
    apply_correction(scene, ctx, b, -p, rb);
    const Vec2 f = p * ctx.k.inv_h2;
    if (a.body) book(ctx.cat.reaction, *a.body, f);
    if (b.body) book(ctx.cat.reaction, *b.body, -f);
}

// A joint end now (its point and lever arm) and at the start of the substep. A joint corrects along its
// directions at the start of the substep: corrected along the directions of the predicted poses, a body
// circling on a rod or pin is put back onto its circle a little behind where it was heading, and loses a
// share of its speed of the order of (turn per substep)² in every substep, so a pendulum dies away at a
// rate proportional to the substep length. With the start directions it keeps its energy.
struct EndArms {
    Vec2 now, start;   // lever arms from the body's centre (zero for a world end)
    Vec2 start_point;  // where the end was at the start of the substep
    InverseMass inv;   // zero for a world end and a static body
};

[[gnu::always_inline]] inline EndArms end_arms(const Scene& scene, const StepContext& ctx,
                                               const JointEnd& end, const Anchor& anchor) {
    EndArms e{{}, {}, end.point, {}};
    if (!end.body) return e;
    const std::size_t i = *end.body;
    const Body& body = scene.bodies[i];
    e.now = end.point - body.pos;
    e.inv = ctx.inv[i];
    if (i >= ctx.start.size()) {  // no substep under way: the directions now serve
        e.start = e.now;
        e.start_point = end.point;
        return e;
    }
    const Vec2 local = std::get<BodyAnchor>(anchor).local;
    e.start = local.x == 0.0 && local.y == 0.0 ? Vec2{} : rotate(local, ctx.start[i].angle);
    e.start_point = ctx.start[i].pos + e.start;
    return e;
}

// How far a correction P·m at the start arms moves the ends apart along n, per unit of P (m = n for a pin,
// the start direction for a rod); only trusted while it stays near the same along the directions now, as it
// does unless a body turned by a large angle within the substep.
[[gnu::always_inline]] inline double mixed_inverse_mass(const EndArms& a, const EndArms& b, Vec2 n, Vec2 m) {
    return dot(n, m) * (a.inv.mass + b.inv.mass) + a.inv.inertia * cross(a.start, m) * cross(a.now, n) +
           b.inv.inertia * cross(b.start, m) * cross(b.now, n);
}

}  // namespace

void build_pin_frame_data(const Scene& scene, StepContext& ctx) {
    ctx.excluded = excluded_pairs(scene);
    ctx.pin_ends.clear();
    for (const PinJoint& pin : scene.pins) {
        ctx.pin_ends.push_back(end_body(scene, ctx, pin.a));
        ctx.pin_ends.push_back(end_body(scene, ctx, pin.b));
    }
    ctx.rod_ends.clear();
    for (const Rod& rod : scene.rods) {
        ctx.rod_ends.push_back(end_body(scene, ctx, rod.a));
        ctx.rod_ends.push_back(end_body(scene, ctx, rod.b));
    }
    ctx.pinned_to_world.assign(scene.bodies.size(), false);
    for (const PinJoint& pin : scene.pins) {
        const auto a = anchor_body_id(pin.a);
        const auto b = anchor_body_id(pin.b);
        if (a.has_value() == b.has_value()) continue;
        if (const auto it = ctx.body_index.find(a ? *a : *b); it != ctx.body_index.end())
            ctx.pinned_to_world[it->second] = true;
    }
}

void solve_pins(Scene& scene, StepContext& ctx) {
    for (std::size_t j = 0; j < scene.pins.size(); ++j) {
        const PinJoint& pin = scene.pins[j];
        const auto a = resolve(scene, ctx, pin.a, ctx.pin_ends, j, 0);
        const auto b = resolve(scene, ctx, pin.b, ctx.pin_ends, j, 1);
        if (!a || !b) continue;
        const Vec2 d = b->point - a->point;
        const double dist = length(d);
        if (dist < 1e-12) continue;
        const Vec2 n = d / dist;
        const double w = end_inverse_mass(scene, ctx, *a, n) + end_inverse_mass(scene, ctx, *b, n);
        if (w < 1e-12) continue;
        const EndArms ea = end_arms(scene, ctx, *a, pin.a), eb = end_arms(scene, ctx, *b, pin.b);
        const double w_start = mixed_inverse_mass(ea, eb, n, n);
        const bool from_start = w_start >= 0.5 * w && w_start <= 2.0 * w;
        const Vec2 p = n * (dist / (from_start ? w_start : w));
        correct_pair(scene, ctx, *a, *b, p, from_start ? ea.start : ea.now, from_start ? eb.start : eb.now);
        ctx.pin_multipliers[j] += p;
    }
}

void solve_rods(Scene& scene, StepContext& ctx) {
    for (std::size_t j = 0; j < scene.rods.size(); ++j) {
        const Rod& rod = scene.rods[j];
        const auto a = resolve(scene, ctx, rod.a, ctx.rod_ends, j, 0);
        const auto b = resolve(scene, ctx, rod.b, ctx.rod_ends, j, 1);
        if (!a || !b) continue;
        const Vec2 d = b->point - a->point;
        const double dist = length(d);
        if (dist < 1e-12) continue;
        const double c = dist - rod.length;
        if (std::abs(c) < 1e-12) continue;
        const Vec2 n = d / dist;
        const double w = end_inverse_mass(scene, ctx, *a, n) + end_inverse_mass(scene, ctx, *b, n);
        if (w < 1e-12) continue;
        const EndArms ea = end_arms(scene, ctx, *a, rod.a), eb = end_arms(scene, ctx, *b, rod.b);
        const Vec2 d0 = eb.start_point - ea.start_point;
        const double dist0 = length(d0);
        if (dist0 >= 1e-12) {
            const Vec2 n0 = d0 / dist0;
            const double w_start = mixed_inverse_mass(ea, eb, n, n0);
            if (dot(n, n0) > 0.5 && w_start >= 0.5 * w && w_start <= 2.0 * w) {
                const double lambda = c / w_start;
                correct_pair(scene, ctx, *a, *b, n0 * lambda, ea.start, eb.start);
                ctx.rod_multipliers[j] += lambda;
                continue;
            }
        }
        const double lambda = c / w;
        correct_pair(scene, ctx, *a, *b, n * lambda, ea.now, eb.now);
        ctx.rod_multipliers[j] += lambda;
    }
}

void apply_pin_motors(Scene& scene, StepContext& ctx) {
    for (std::size_t j = 0; j < scene.pins.size(); ++j) {
        const PinJoint& pin = scene.pins[j];
        if (!pin.motor_enabled || !(pin.max_motor_torque > 0.0)) continue;
        ctx.pin_torque_sums[j] += drive_pin_motor(scene.bodies, ctx.body_index, pin, pin.motor_speed,
                                                  pin.max_motor_torque, ctx.k.h, &ctx.inertia);
    }
}

void finish_joint_substep(const Scene& scene, StepContext& ctx) {
    for (std::size_t j = 0; j < scene.pins.size(); ++j)
        ctx.pin_force_sums[j] += ctx.pin_multipliers[j] * ctx.k.inv_h2;
    for (std::size_t j = 0; j < scene.rods.size(); ++j)
        ctx.rod_force_sums[j] += ctx.rod_multipliers[j] * ctx.k.inv_h2;
}

double pin_relative_spin(const Scene& scene, const BodyIndexMap& body_index, uint64_t pin_id) {
    const PinJoint* pin = find_pin(scene, pin_id);
    if (!pin) return 0.0;
    auto spin = [&](const Anchor& a) {
        const auto id = anchor_body_id(a);
        const Body* b = id ? indexed_body(scene.bodies, body_index, *id) : nullptr;
        return b ? b->omega : 0.0;
    };
    return spin(pin->b) - spin(pin->a);
}

double drive_pin_motor(std::vector<Body>& bodies, const BodyIndexMap& body_index, const PinJoint& pin,
                       double target_speed, double max_torque, double h, const ShapeInertias* inertia) {
    if (!(max_torque > 0.0) || !(h > 0.0)) return 0.0;
    const PinEnd a = resolve_end(bodies, body_index, pin.a, inertia);
    const PinEnd b = resolve_end(bodies, body_index, pin.b, inertia);
    const double k = a.inv_inertia + b.inv_inertia;
    if (!(k >= 1e-12)) return 0.0;
    const double limit = max_torque * h;
    const double impulse =
        clamp_up_down((target_speed - motor_relative_spin(bodies, a, b)) / k, -limit, limit);
    if (!std::isfinite(impulse)) return 0.0;
    if (a.usable && b.usable) {
        bodies[a.index].omega -= impulse * a.inv_inertia;
        bodies[b.index].omega += impulse * b.inv_inertia;
    } else if (b.usable) {
        bodies[b.index].omega += impulse * b.inv_inertia;
    } else if (a.usable) {
        // A single driven body turns at +target whichever end it is.
        bodies[a.index].omega += impulse * a.inv_inertia;
    }
    return impulse / h;
}

void apply_motor_drives(std::vector<Body>& bodies, const BodyIndexMap& body_index,
                        const std::vector<PinJoint>& pins, const std::vector<MotorDrive>& drives, double h,
                        std::vector<double>& motor_torque_sums, const ShapeInertias* inertia) {
    for (const MotorDrive& d : drives) {
        const auto it =
            std::find_if(pins.begin(), pins.end(), [&](const PinJoint& p) { return p.id == d.pin_id; });
        if (it == pins.end()) continue;
        const double torque =
            drive_pin_motor(bodies, body_index, *it, d.target_speed, d.max_torque, h, inertia);
        const size_t i = static_cast<size_t>(it - pins.begin());
        if (i < motor_torque_sums.size()) motor_torque_sums[i] += torque;
    }
}

double motor_relative_spin(const std::vector<Body>& bodies, const BodyIndexMap& index, const PinJoint& pin,
                           const ShapeInertias* inertia) {
    return motor_relative_spin(bodies, resolve_end(bodies, index, pin.a, inertia),
                               resolve_end(bodies, index, pin.b, inertia));
}

}  // namespace kinora
