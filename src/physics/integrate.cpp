/*
 * Predicts each moving body's pose from its summed loads, then, once the poses have been
 * corrected, rebuilds velocities from the distance moved since ctx.start, which must stay
 * unchanged between the two passes.
 */
#include "physics/detail/integrate.h"

namespace kinora {

void integrate_bodies(Scene& scene, StepContext& ctx) {
    const double h = ctx.k.h;
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        Body& body = scene.bodies[i];
        ctx.start[i] = {body.pos, body.angle};
        if (body.is_static) {
            ctx.pre_solve[i] = {};
            continue;
        }
        const InverseMass& inv = ctx.inv[i];
        // Velocity goes first so the pose below uses the new value: from rest, h = 0.01 and
        // acceleration 10 give vel 0.1 and a move of 0.001.
        body.vel += ctx.force[i] * (h * inv.mass);
        // A locked or massless body keeps whatever spin it already has.
        body.omega += h * ctx.torque[i] * inv.inertia;
        ctx.pre_solve[i] = {body.vel, body.omega};
        body.pos += body.vel * h;
        body.angle += body.omega * h;
    }
}

void update_velocities(Scene& scene, StepContext& ctx) {
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        Body& body = scene.bodies[i];
        if (body.is_static) continue;
        // Overwrites the predicted velocity, so a pose correction made during the substep becomes
        // speed. Wrapping the angle in between would show up as false spin.
        body.vel = (body.pos - ctx.start[i].pos) * ctx.k.inv_h;
        body.omega = (body.angle - ctx.start[i].angle) * ctx.k.inv_h;
    }
}

}  // namespace kinora
