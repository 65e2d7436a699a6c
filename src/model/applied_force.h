#pragma once

#include "model/scene.h"

namespace kinora {

// The force vector of an applied-force record on its body at time t (N, world frame), whether or not it
// is enabled: a harmonic force is scaled by cos(2πft + phase), a local one turns with its body.
Vec2 applied_force_vector(const AppliedForce& force, const Body& body, double t);

}  // namespace kinora
