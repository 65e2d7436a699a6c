/*
 * Turns an applied-force record into a vector at a given time and sizes the arrow for a force.
 */
#include "model/applied_force.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/angles.h"

namespace kinora {

Vec2 applied_force_vector(const AppliedForce& f, const Body& body, double t) {
    // At or below 1e-6 Hz the force is constant and its phase is ignored.
    const double factor =
        f.frequency_hz > 1e-6
            ? std::cos(2.0 * std::numbers::pi * f.frequency_hz * t + deg_to_rad(f.phase_deg))
            : 1.0;
    double alpha = deg_to_rad(f.angle_deg);
    if (f.local_frame) alpha += body.angle;
    return Vec2{std::cos(alpha), std::sin(alpha)} * (f.magnitude * factor);
}

double force_arrow_px(double px_per_newton, double newtons) {
    // At 10 px per newton, 8 N gives min(80, 146) = 80 px and 50 N gives min(500, 170) = 170 px.
    return std::clamp(std::min(px_per_newton * newtons, 130.0 + 8.0 * std::sqrt(newtons / 2.0)), 22.0, 210.0);
}

}  // namespace kinora
