/*
 * Checks the force vector for constant and oscillating forces, in world and body frame, against
 * values worked out by hand.
 */
#include "model/applied_force.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(AppliedForceVector, DirectionFrameAndHarmonicFactor) {
    // The body is turned by a quarter, so that body frame and world frame give different
    // directions; at angle 0 a mix-up would go unnoticed.
    Body body = new_body(1, "B", BoxShape{1, 1}, {0, 0});
    body.angle = kPi / 2;
    AppliedForce f;
    f.magnitude = 10.0;
    f.angle_deg = 30.0;
    struct Case {
        bool local;
        double frequency_hz;
        double phase_deg;
        double t;
        Vec2 want;
    };
    const Case cases[] = {
        {false, 0.0, 0.0, 5.0, {10 * std::sqrt(3.0) / 2, 5}},     // constant: t plays no part
        {true, 0.0, 0.0, 0.0, {-5, 10 * std::sqrt(3.0) / 2}},     // turns with the body: 120°
        {false, 2.0, 0.0, 0.25, {-10 * std::sqrt(3.0) / 2, -5}},  // cos(2π·2·0.25) = −1
        {false, 2.0, 90.0, 0.0, {0, 0}},                          // cos(90°) = 0
        {false, 1e-7, 0.0, 0.25, {10 * std::sqrt(3.0) / 2, 5}},   // below 1 µHz counts as constant
    };
    // One force is reused, so a case must set the frame, frequency and phase; magnitude 10 and
    // angle 30° stay fixed throughout.
    for (const Case& c : cases) {
        f.local_frame = c.local;
        f.frequency_hz = c.frequency_hz;
        f.phase_deg = c.phase_deg;
        const Vec2 got = applied_force_vector(f, body, c.t);
        EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.frequency_hz << " " << c.t;
        EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.frequency_hz << " " << c.t;
    }
}

}  // namespace
}  // namespace kinora
