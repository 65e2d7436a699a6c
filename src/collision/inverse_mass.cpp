#include "collision/inverse_mass.h"

#include <algorithm>

#include "model/geometry.h"

namespace kinora {

InverseMass body_inverse_mass(const Body& body) {
    InverseMass inv;
    if (body.is_static || !(body.mass > 1e-9)) return inv;
    inv.mass = 1.0 / body.mass;
    if (!body.lock_rotation) inv.inertia = 1.0 / std::max(shape_inertia(body.shape, body.mass), 1e-9);
    return inv;
}

std::vector<InverseMass> inverse_masses(const std::vector<Body>& bodies) {
    std::vector<InverseMass> out;
    out.reserve(bodies.size());
    for (const Body& b : bodies) out.push_back(body_inverse_mass(b));
    return out;
}

}  // namespace kinora
