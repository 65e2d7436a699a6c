#pragma once

#include <vector>

#include "model/scene.h"

namespace kinora {

// Inverse mass and inverse inertia of a body; both 0 for a static body, the inertia also 0 when rotation is
// locked. They do not change during a frame, so the world step computes them once per frame.
struct InverseMass {
    double mass = 0.0;
    double inertia = 0.0;
};

InverseMass body_inverse_mass(const Body& body);
// The same from the body's shape_inertia(shape, max(mass, 1e-9)), already known.
InverseMass body_inverse_mass(const Body& body, double inertia);
std::vector<InverseMass> inverse_masses(const std::vector<Body>& bodies);

// Inverse mass felt at lever arm r (world point minus body position) along the unit direction n.
inline double generalized_inverse_mass(const InverseMass& inv, Vec2 r, Vec2 n) {
    const double rn = cross(r, n);
    return inv.mass + rn * rn * inv.inertia;
}

}  // namespace kinora
