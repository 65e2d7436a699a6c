#include "physics/joints.h"

#include <optional>
#include <variant>

#include "model/geometry.h"

namespace kinora {

namespace {

struct JointEnd {
    Vec2 point;
    std::optional<std::size_t> body;
};

std::optional<JointEnd> resolve(const Scene& scene, const StepContext& ctx, const Anchor& anchor) {
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) return JointEnd{w->point, std::nullopt};
    const auto& ba = std::get<BodyAnchor>(anchor);
    const auto it = ctx.body_index.find(ba.body_id);
    if (it == ctx.body_index.end()) return std::nullopt;
    return JointEnd{body_to_world(scene.bodies[it->second], ba.local), it->second};
}

double end_inverse_mass(const Scene& scene, const StepContext& ctx, const JointEnd& end, Vec2 n) {
    if (!end.body) return 0.0;
    return generalized_inverse_mass(ctx.inv[*end.body], end.point - scene.bodies[*end.body].pos, n);
}

void apply_correction(Scene& scene, const StepContext& ctx, const JointEnd& end, Vec2 delta) {
    if (!end.body) return;
    Body& body = scene.bodies[*end.body];
    if (body.is_static) return;
    const InverseMass& inv = ctx.inv[*end.body];
    const Vec2 r = end.point - body.pos;
    body.pos += delta * inv.mass;
    body.angle += cross(r, delta) * inv.inertia;
}

// Moves both ends by ±P and books the force P/h² on each body end, static ones included.
void correct_pair(Scene& scene, StepContext& ctx, const JointEnd& a, const JointEnd& b, Vec2 p) {
    apply_correction(scene, ctx, a, p);
    apply_correction(scene, ctx, b, -p);
    const Vec2 f = p * ctx.k.inv_h2;
    if (a.body) book(ctx.cat.reaction, *a.body, f);
    if (b.body) book(ctx.cat.reaction, *b.body, -f);
}

}  // namespace

void build_pin_frame_data(const Scene& scene, StepContext& ctx) {
    ctx.excluded.clear();
    ctx.pinned_to_world.assign(scene.bodies.size(), false);
    for (const PinJoint& pin : scene.pins) {
        const auto* ba = std::get_if<BodyAnchor>(&pin.a);
        const auto* bb = std::get_if<BodyAnchor>(&pin.b);
        if (ba && bb) {
            ctx.excluded.emplace_back(ba->body_id, bb->body_id);
            continue;
        }
        const BodyAnchor* body_end = ba ? ba : bb;
        if (!body_end) continue;
        if (const auto it = ctx.body_index.find(body_end->body_id); it != ctx.body_index.end())
            ctx.pinned_to_world[it->second] = true;
    }
}

void solve_pins(Scene& scene, StepContext& ctx) {
    for (std::size_t j = 0; j < scene.pins.size(); ++j) {
        const PinJoint& pin = scene.pins[j];
        const auto a = resolve(scene, ctx, pin.a);
        const auto b = resolve(scene, ctx, pin.b);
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
        const auto a = resolve(scene, ctx, rod.a);
        const auto b = resolve(scene, ctx, rod.b);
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
                                                  pin.max_motor_torque, ctx.k.h);
    }
}

void finish_joint_substep(const Scene& scene, StepContext& ctx) {
    for (std::size_t j = 0; j < scene.pins.size(); ++j)
        ctx.pin_force_sums[j] += ctx.pin_multipliers[j] * ctx.k.inv_h2;
    for (std::size_t j = 0; j < scene.rods.size(); ++j)
        ctx.rod_force_sums[j] += ctx.rod_multipliers[j] * ctx.k.inv_h2;
}

}  // namespace kinora
