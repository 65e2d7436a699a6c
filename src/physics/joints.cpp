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

[[gnu::always_inline]] inline void apply_correction(Scene& scene, const StepContext& ctx, const JointEnd& end,
                                                    Vec2 delta) {
    if (!end.body) return;
    Body& body = scene.bodies[*end.body];
    if (body.is_static) return;
    const InverseMass& inv = ctx.inv[*end.body];
    const Vec2 r = end.point - body.pos;
    body.pos += delta * inv.mass;
    body.angle += cross(r, delta) * inv.inertia;
}

// Moves both ends by ±P and books the force P/h² on each body end, static ones included.
[[gnu::always_inline]] inline void correct_pair(Scene& scene, StepContext& ctx, const JointEnd& a,
                                                const JointEnd& b, Vec2 p) {
    apply_correction(scene, ctx, a, p);
    apply_correction(scene, ctx, b, -p);
    const Vec2 f = p * ctx.k.inv_h2;
    if (a.body) book(ctx.cat.reaction, *a.body, f);
    if (b.body) book(ctx.cat.reaction, *b.body, -f);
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
        const Vec2 p = n * (dist / w);
        correct_pair(scene, ctx, *a, *b, p);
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
        const double lambda = c / w;
        correct_pair(scene, ctx, *a, *b, n * lambda);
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
