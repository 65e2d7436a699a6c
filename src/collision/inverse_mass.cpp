#include "collision/inverse_mass.h"

#include <algorithm>

#include "model/geometry.h"

namespace kinora {

InverseMass body_inverse_mass(const Body& body, double inertia) {
    InverseMass inv;
    if (body.is_static || !(body.mass > 1e-9)) return inv;
    inv.mass = 1.0 / body.mass;
    if (!body.lock_rotation) inv.inertia = 1.0 / std::max(inertia, 1e-9);
    return inv;
}

InverseMass body_inverse_mass(const Body& body) {
    // With mass above 1e-9 the floor changes nothing; a cogwheel's inertia needs its whole outline, so
    // it is computed only when used.
    if (body.is_static || !(body.mass > 1e-9) || body.lock_rotation) return body_inverse_mass(body, 0.0);
    return body_inverse_mass(body, shape_inertia(body.shape, body.mass));
}

std::vector<InverseMass> inverse_masses(const std::vector<Body>& bodies) {
    std::vector<InverseMass> out;
    out.reserve(bodies.size());
    for (const Body& b : bodies) out.push_back(body_inverse_mass(b));
    return out;
}

}  // namespace kinora
