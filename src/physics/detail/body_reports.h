#pragma once

// The rules the step and the refresh share when they build reports and energies.

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// The eight report categories summed, always in this order so both builders give the same bits.
inline Vec2 net_force(const BodyReport& r) {
    return r.gravity + r.normal + r.friction + r.tension + r.elastic + r.applied + r.buoyancy + r.reaction;
}

// Kinetic energy (translation and rotation) and gravitational potential energy of a loose body.
inline void set_body_energies(BodyReport& r, const Body& body, double inertia, double g) {
    r.ek = 0.5 * body.mass * length_sq(body.vel) + 0.5 * inertia * body.omega * body.omega;
    r.ep = body.mass * g * body.pos.y;
}

// A tension-only spring pushes nothing and stores nothing while it is not stretched.
inline bool spring_slack(const Spring& spring, double extension) {
    return spring.tension_only && extension <= 0.0;
}
inline double spring_energy(const Spring& spring, double extension) {
    return spring_slack(spring, extension) ? 0.0 : 0.5 * spring.k * extension * extension;
}

}  // namespace kinora
