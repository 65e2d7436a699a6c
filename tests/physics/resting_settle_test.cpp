#include "physics/detail/resting_settle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace kinora {
namespace {

SolverBody body(double mass, double inertia, Vec2 vel, double omega) {
    SolverBody s;
    s.fixed = mass == 0.0;
    s.im = s.fixed ? 0.0 : 1.0 / mass;
    s.ii = s.fixed ? 0.0 : 1.0 / inertia;
    s.vel = s.fixed ? Vec2{} : vel;
    s.omega = s.fixed ? 0.0 : omega;
    return s;
}

// Relative speed of a's point at lever arm ra and b's at rb along d, worked out from the bodies' motion.
double speed_along(const SolverBody& a, Vec2 ra, const SolverBody& b, Vec2 rb, Vec2 d) {
    const Vec2 va{a.vel.x - a.omega * ra.y, a.vel.y + a.omega * ra.x};
    const Vec2 vb{b.vel.x - b.omega * rb.y, b.vel.y + b.omega * rb.x};
    return (va.x - vb.x) * d.x + (va.y - vb.y) * d.y;
}

struct FaceCase {
    std::string name;
    double mass_a, inertia_a, mass_b, inertia_b;
    Vec2 normal;
    Vec2 ra[2], rb[2];
    Vec2 vel_a, vel_b;
    double omega_a, omega_b;
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

Vec2 unit(double angle) { return {std::cos(angle), std::sin(angle)}; }

std::vector<FaceCase> face_cases() {
    return {
        {"BoxOnGround",
         2.0,
         0.4,
         0.0,
         0.0,
         {0, -1},
         {{-0.5, -0.25}, {0.5, -0.25}},
         {{-0.5, 0}, {0.5, 0}},
         {0.3, -0.7},
         {},
         0.9,
         0.0},
        {"GroundUnderBox",
         0.0,
         0.0,
         1.5,
         0.2,
         {0, 1},
         {{-0.4, 0}, {0.4, 0}},
         {{-0.4, -0.3}, {0.4, -0.3}},
         {},
         {-0.2, 0.5},
         0.0,
         -1.3},
        {"TwoBoxesTilted",
         1.0,
         0.17,
         3.0,
         0.9,
         unit(0.3),
         {{0.2, 0.4}, {0.1, -0.45}},
         {{-0.6, 0.3}, {-0.7, -0.5}},
         {0.05, 0.2},
         {-0.4, 0.1},
         0.25,
         -0.6},
        {"UnequalArms",
         0.5,
         0.01,
         4.0,
         2.5,
         unit(-2.1),
         {{0.01, 0.3}, {0.33, -0.2}},
         {{1.1, 0.2}, {0.9, -0.8}},
         {1.0, -1.0},
         {0.2, 0.3},
         -2.0,
         0.4},
    };
}

class SettleTwoPoints : public ::testing::TestWithParam<FaceCase> {};

// With friction enough, a two-point face's settling leaves each point's normal speed at its target and no
// slip at the points' mean, moves the bodies by opposite impulses, and takes the slip impulse into `held`.
TEST_P(SettleTwoPoints, ReachesTheTargetsWithOppositeImpulses) {
    const FaceCase& c = GetParam();
    SolverBody a = body(c.mass_a, c.inertia_a, c.vel_a, c.omega_a);
    SolverBody b = body(c.mass_b, c.inertia_b, c.vel_b, c.omega_b);
    const SolverBody a0 = a, b0 = b;
    const ContactCoefficients k;
    const Face f{0, 2, a, b, k};
    SettleRows rows;
    settle_rows(rows, c.normal, c.ra, c.rb, 2, f);
    const double target[2] = {-0.01, 0.0};
    double held = 0.25;
    ASSERT_TRUE(settle_face(rows, f, target, 1e9, held));

    const Vec2 t{-c.normal.y, c.normal.x};
    const Vec2 ma = (c.ra[0] + c.ra[1]) * 0.5, mb = (c.rb[0] + c.rb[1]) * 0.5;
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(speed_along(a, c.ra[i], b, c.rb[i], c.normal), target[i], 1e-10) << "point " << i;
    EXPECT_NEAR(speed_along(a, ma, b, mb, t), 0.0, 1e-10);

    // The impulse on b, from either body's change of speed (the static one's is zero).
    const SolverBody& moving = b.fixed ? a : b;
    const SolverBody& before = b.fixed ? a0 : b0;
    const double sign = b.fixed ? -1.0 : 1.0;
    const Vec2 impulse = (moving.vel - before.vel) * (sign / moving.im);
    if (!a.fixed && !b.fixed) {
        const Vec2 on_a = (a.vel - a0.vel) * (1.0 / a.im);
        EXPECT_NEAR(on_a.x, -impulse.x, 1e-10);
        EXPECT_NEAR(on_a.y, -impulse.y, 1e-10);
    }
    EXPECT_NEAR(held - 0.25, dot(impulse, t), 1e-10);
    if (a.fixed) {
        EXPECT_EQ(a.vel, a0.vel);
    }
    if (b.fixed) {
        EXPECT_EQ(b.vel, b0.vel);
    }
}

// Without friction enough for the slip impulse nothing changes, and a face between two static bodies has no
// rows to solve.
TEST_P(SettleTwoPoints, LeavesTheBodiesAsTheyWereWhenItCannotHold) {
    const FaceCase& c = GetParam();
    SolverBody a = body(c.mass_a, c.inertia_a, c.vel_a, c.omega_a);
    SolverBody b = body(c.mass_b, c.inertia_b, c.vel_b, c.omega_b);
    const ContactCoefficients k;
    const Face f{0, 2, a, b, k};
    SettleRows rows;
    settle_rows(rows, c.normal, c.ra, c.rb, 2, f);
    const double target[2] = {0.0, 0.0};
    double held = 0.0;
    const SolverBody a0 = a, b0 = b;
    EXPECT_FALSE(settle_face(rows, f, target, 1e-15, held));
    EXPECT_EQ(held, 0.0);
    EXPECT_EQ(a.vel, a0.vel);
    EXPECT_EQ(b.vel, b0.vel);
    EXPECT_EQ(a.omega, a0.omega);
    EXPECT_EQ(b.omega, b0.omega);

    SolverBody ground_a = body(0.0, 0.0, {}, 0.0), ground_b = body(0.0, 0.0, {}, 0.0);
    const Face both_static{0, 2, ground_a, ground_b, k};
    SettleRows none;
    settle_rows(none, c.normal, c.ra, c.rb, 2, both_static);
    EXPECT_FALSE(none.regular);
    EXPECT_FALSE(settle_face(none, both_static, target, 1e9, held));
}

INSTANTIATE_TEST_SUITE_P(ContactSettling, SettleTwoPoints, ::testing::ValuesIn(face_cases()),
                         [](const auto& info) { return info.param.name; });

// The sweeps over faces at rest, for faces of one and of two points that share a body: repeated, they bring
// every point of every face to rest along its normal and along the face, each face's slip impulse kept in
// its own entry.
TEST(ContactSettling, SweepsBringSharedFacesToRest) {
    ContactSolve solve;
    solve.bodies = {body(0.0, 0.0, {}, 0.0), body(1.0, 0.2, {0.3, -0.4}, 0.7),
                    body(2.0, 0.5, {-0.1, 0.2}, -0.3)};
    struct Made {
        uint32_t a, b;
        size_t count;
        Vec2 normal, ra[2], rb[2];
    };
    const std::vector<Made> made = {
        {0, 1, 2, {0, 1}, {{-0.5, 0}, {0.5, 0}}, {{-0.5, -0.5}, {0.5, -0.5}}},
        {1, 2, 1, unit(0.4), {{0.45, 0.2}, {}}, {{-0.55, 0.1}, {}}},
    };
    std::vector<RestingFace> faces;
    const ContactCoefficients k;
    for (size_t i = 0; i < made.size(); ++i) {
        const Made& m = made[i];
        RestingFace rf;
        rf.a = m.a;
        rf.b = m.b;
        rf.held = static_cast<uint32_t>(i);
        rf.own = true;
        rf.limit = 1e9;
        rf.arm_a = rf.arm_b = 1.0;
        const Face f{0, m.count, solve.bodies[m.a], solve.bodies[m.b], k};
        settle_rows(rf.rows, m.normal, m.ra, m.rb, m.count, f);
        for (size_t p = 0; p < m.count; ++p) {
            rf.normal[p] = m.normal;
            rf.normal_arm_a[p] = cross(m.ra[p], m.normal);
            rf.normal_arm_b[p] = cross(m.rb[p], m.normal);
        }
        faces.push_back(rf);
    }
    std::vector<double> held(made.size(), 0.0);
    settle_resting_faces(solve, 200, held, faces);

    for (const Made& m : made) {
        const SolverBody& a = solve.bodies[m.a];
        const SolverBody& b = solve.bodies[m.b];
        const Vec2 t{-m.normal.y, m.normal.x};
        for (size_t p = 0; p < m.count; ++p)
            EXPECT_NEAR(speed_along(a, m.ra[p], b, m.rb[p], m.normal), 0.0, 1e-7);
        const Vec2 ma = m.count == 2 ? (m.ra[0] + m.ra[1]) * 0.5 : m.ra[0];
        const Vec2 mb = m.count == 2 ? (m.rb[0] + m.rb[1]) * 0.5 : m.rb[0];
        EXPECT_NEAR(speed_along(a, ma, b, mb, t), 0.0, 1e-7);
    }
    // The ground takes nothing; the shared box's slip impulses act on it from both faces.
    EXPECT_EQ(solve.bodies[0].vel, Vec2{});
    EXPECT_NE(held[0], 0.0);
    EXPECT_NE(held[1], 0.0);
}

}  // namespace
}  // namespace kinora
