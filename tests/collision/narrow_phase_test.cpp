#include "collision/narrow_phase.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "model/geometry.h"

namespace kinora {
namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Contact points are mapped back into a body frame with the cosine and sine of the body's own angle, taking
// cos(−a) = cos(a) and sin(−a) = −sin(a) for granted. That holds for the C library in use, bit for bit, over
// every range its reductions treat differently; a library for which it fails would change the results.
TEST(NarrowPhase, MathLibraryCosineIsEvenAndSineOdd) {
    std::vector<double> angles = {0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  1e-300,
                                  1e-8,
                                  0.5,
                                  std::numbers::pi / 4,
                                  std::numbers::pi / 2,
                                  std::numbers::pi,
                                  2 * std::numbers::pi,
                                  105414350.0,
                                  1e22,
                                  std::numeric_limits<double>::max()};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 20000; ++k)
        angles.push_back(std::ldexp(unit(rng), static_cast<int>(rng() % 80) - 40));
    for (double a : angles) {
        EXPECT_EQ(bits(std::cos(-a)), bits(std::cos(a))) << a;
        EXPECT_EQ(bits(std::sin(-a)), bits(-std::sin(a))) << a;
    }
}

// The narrow phase's body-frame points are the plain rotation by −angle, with the cosine and sine given once.
TEST(NarrowPhase, BodyFramePointsAreTheRotationByMinusTheAngle) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    for (int k = 0; k < 200; ++k) {
        Body circle, polygon;
        circle.shape = CircleShape{0.5};
        circle.pos = {0.2 * u(rng), 0.55 + 0.02 * u(rng)};
        circle.angle = u(rng) * 100;
        polygon.shape = BoxShape{2, 1};
        polygon.angle = k == 0 ? -0.0 : 0.01 * u(rng);
        const std::vector<Vec2> box = {body_to_world(polygon, {-1, -0.5}), body_to_world(polygon, {1, -0.5}),
                                       body_to_world(polygon, {1, 0.5}), body_to_world(polygon, {-1, 0.5})};
        std::vector<Contact> out;
        circle_piece_contact(0, circle, body_turn(circle), 1, polygon, body_turn(polygon), box.data(),
                             box.size(), {true, true, true, true}, 0.5, out);
        ASSERT_EQ(out.size(), 1u);
        // The circle's point faces the box along the normal, R(−angle)·(r·n) to the last bit; the box's lies
        // on its top face.
        EXPECT_EQ(out[0].local_a, rotate(out[0].normal * 0.5, -circle.angle));
        EXPECT_NEAR(out[0].local_b.y, 0.5, 1e-12);
    }
}

}  // namespace
}  // namespace kinora
