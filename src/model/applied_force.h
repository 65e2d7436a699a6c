#pragma once

#include "model/scene.h"

namespace kinora {

// The force vector of an applied-force record on its body at time t (N, world frame), whether or not it
// is enabled: a harmonic force is scaled by cos(2πft + phase), a local one turns with its body.
Vec2 applied_force_vector(const AppliedForce& force, const Body& body, double t);

// Screen length of a force arrow of `newtons` at `px_per_newton`: proportional while short, growing with the
// root of the force when large, and always between 22 and 210 px so that a diagram stays readable.
double force_arrow_px(double px_per_newton, double newtons);

}  // namespace kinora
