#include "physics/detail/belts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/cable_rig.h"

namespace kinora {
namespace {

constexpr double kH = 1.0 / 1920;

// A scene of wheels and idlers joined by one belt; wheel i is a disc of mass m and radius R, so
// I = m R²/2, and its connector has the given belt radius.
struct BeltScene {
    Scene scene;
    StepContext ctx;

    uint64_t wheel(double mass, double radius, double belt_radius, double omega) {
        Body b = new_body(take_id(scene), "wheel", CircleShape{radius}, {0, 0});
        b.mass = mass;
        b.omega = omega;
        scene.bodies.push_back(b);
        BeltConnector c = new_hub_connector(take_id(scene), "c", b);
        c.radius = belt_radius;
        scene.belt_connectors.push_back(c);
        return c.id;
    }
    uint64_t idler(double radius) {
        BeltConnector c;
        c.id = take_id(scene);
        c.radius = radius;
        scene.belt_connectors.push_back(c);
        return c.id;
    }
    Belt& belt(std::vector<BeltNode> nodes, double max_force = 1e9, double grip = 1.0) {
        Belt b;
        b.id = take_id(scene);
        b.nodes = std::move(nodes);
        b.max_force = max_force;
        b.grip = grip;
        scene.belts.push_back(b);
        return scene.belts.back();
    }
    void solve() {
        ctx = test::phase_context(scene);
        solve_belts(scene, ctx);
    }
    double force(std::size_t i) const { return ctx.belt_force_sums[i]; }
    double speed(std::size_t i) const { return ctx.belt_speed_sums[i]; }
    double omega(std::size_t i) const { return scene.bodies[i].omega; }
};

// Without slip the rims share one speed, ω1·r1 = ω2·r2, and the belt conserves the rim momentum
// Σ (I/r²)·(ω·r): v = (I1 ω1/r1 + I2 ω2/r2) / (I1/r1² + I2/r2²).
TEST(Belts, WheelsOfDifferentSizesReachOneRimSpeed) {
    struct Case {
        double m1, big_r1, r1, w1, m2, big_r2, r2, w2;
    };
    for (const Case c : {Case{2, 0.5, 0.4, 3, 1, 0.3, 0.25, 0}, Case{5, 1, 0.8, -1, 0.5, 0.2, 0.15, 4},
                         Case{1, 0.4, 0.3, 0, 1, 0.4, 0.6, 2}}) {
        BeltScene s;
        const uint64_t a = s.wheel(c.m1, c.big_r1, c.r1, c.w1);
        const uint64_t b = s.wheel(c.m2, c.big_r2, c.r2, c.w2);
        s.belt({{a, 1}, {b, 1}});
        s.solve();
        const double i1 = 0.5 * c.m1 * c.big_r1 * c.big_r1, i2 = 0.5 * c.m2 * c.big_r2 * c.big_r2;
        const double v = (i1 * c.w1 / c.r1 + i2 * c.w2 / c.r2) / (i1 / (c.r1 * c.r1) + i2 / (c.r2 * c.r2));
        EXPECT_NEAR(s.omega(0) * c.r1, s.omega(1) * c.r2, 1e-9);
        EXPECT_NEAR(s.omega(0) * c.r1, v, 1e-9);
        EXPECT_NEAR(s.ctx.belt_speed_sums[0], v, 1e-9);
        EXPECT_NEAR(s.scene.belts[0].travel, v * kH, 1e-12);
        // The belt force is half the impulses exchanged, per unit time: |ΔL1|/r1 / h.
        EXPECT_NEAR(s.ctx.belt_force_sums[0], i1 * std::abs(s.omega(0) - c.w1) / c.r1 / kH, 1e-6);
    }
}

TEST(Belts, ForceLimitLetsTheBeltSlip) {
    BeltScene s;
    const uint64_t a = s.wheel(2, 0.5, 0.5, 10);
    const uint64_t b = s.wheel(2, 0.5, 0.5, 0);
    s.belt({{a, 1}, {b, 1}}, 50);
    s.solve();
    // Each wheel receives the largest impulse the belt allows, F·h at the rim: Δω = r·F·h/I.
    const double dw = 0.5 * 50 * kH / (0.5 * 2 * 0.25);
    EXPECT_NEAR(s.omega(0), 10 - dw, 1e-9);
    EXPECT_NEAR(s.omega(1), dw, 1e-9);
    EXPECT_NEAR(s.ctx.belt_force_sums[0], 50, 1e-9);
}

TEST(Belts, ForceLimitShiftsTheRestToTheOtherWheels) {
    // A heavy wheel needs more impulse than the limit; the light ones share what it can give.
    BeltScene s;
    const uint64_t heavy = s.wheel(100, 0.5, 0.5, 10);
    const uint64_t l1 = s.wheel(1, 0.5, 0.5, 0);
    const uint64_t l2 = s.wheel(1, 0.5, 0.5, 0);
    const double jmax = 0.5;  // impulse per substep
    s.belt({{heavy, 1}, {l1, 1}, {l2, 1}}, jmax / kH);
    s.solve();
    const double inv_rim_mass = 0.25 / (0.5 * 1 * 0.25);  // r²/I of a light wheel
    // The heavy wheel is clamped at −jmax; the light ones split +jmax.
    EXPECT_NEAR(s.omega(0), 10 - 0.5 * jmax / (0.5 * 100 * 0.25), 1e-9);
    EXPECT_NEAR(s.omega(1) * 0.5, 0.5 * jmax * inv_rim_mass, 1e-9);
    EXPECT_NEAR(s.omega(2), s.omega(1), 1e-12);
}

TEST(Belts, EdgeCases) {
    {
        SCOPED_TRACE("two idlers and no body");
        BeltScene s;
        s.belt({{s.idler(0.3), 1}, {s.idler(0.3), 1}});
        s.solve();
        EXPECT_EQ(s.ctx.belt_force_sums[0], 0.0);
        EXPECT_EQ(s.ctx.belt_speed_sums[0], 0.0);
        EXPECT_EQ(s.scene.belts[0].travel, 0.0);
    }
    {
        SCOPED_TRACE("one driving pulley and an idler");
        BeltScene s;
        const uint64_t a = s.wheel(2, 0.5, 0.5, 2);
        const uint64_t idle = s.idler(0.25);
        s.belt({{a, 1}, {idle, 1}});
        s.solve();
        EXPECT_EQ(s.omega(0), 2.0);
        EXPECT_NEAR(s.ctx.belt_speed_sums[0], 1.0, 1e-12);
        EXPECT_NEAR(s.scene.belt_connectors[1].idler_spin, kH / 0.25, 1e-12);
        EXPECT_NEAR(s.scene.belts[0].travel, kH, 1e-12);
    }
    {
        SCOPED_TRACE("grip 0.5 covers half the gap");
        BeltScene s;
        const uint64_t a = s.wheel(1, 0.5, 0.5, 2);
        const uint64_t b = s.wheel(1, 0.5, 0.5, -2);
        s.belt({{a, 1}, {b, 1}}, 1e9, 0.5);
        s.solve();
        EXPECT_NEAR(s.omega(0), 1, 1e-12);
        EXPECT_NEAR(s.omega(1), -1, 1e-12);
    }
    for (const auto& [name, max_force, grip] :
         {std::tuple{"no force", 0.0, 1.0}, std::tuple{"no grip", 400.0, 0.0}}) {
        SCOPED_TRACE(name);
        BeltScene s;
        const uint64_t a = s.wheel(1, 0.5, 0.5, 2);
        const uint64_t b = s.wheel(3, 0.5, 0.5, 0);
        s.belt({{a, 1}, {b, 1}}, max_force, grip);
        s.solve();
        EXPECT_EQ(s.omega(0), 2.0);
        EXPECT_EQ(s.omega(1), 0.0);
        EXPECT_EQ(s.ctx.belt_force_sums[0], 0.0);
        EXPECT_NEAR(s.ctx.belt_speed_sums[0], 0.25, 1e-12);  // rim-mass-weighted mean of 1 and 0
    }
    {
        SCOPED_TRACE("a wheel under two nodes is one member");
        BeltScene s;
        const uint64_t a = s.wheel(1, 0.5, 0.5, 2);
        const uint64_t b = s.wheel(1, 0.5, 0.5, 0);
        s.scene.belt_connectors.push_back(s.scene.belt_connectors[0]);
        s.scene.belt_connectors.back().id = 99;
        s.belt({{a, 1}, {b, 1}, {99, -1}});
        s.solve();
        EXPECT_NEAR(s.omega(0), 1, 1e-12);
        EXPECT_NEAR(s.omega(1), 1, 1e-12);
    }
    {
        SCOPED_TRACE("a static pulley is turned, not driven");
        BeltScene s;
        const uint64_t a = s.wheel(1, 0.5, 0.5, 2);
        Body p = new_body(take_id(s.scene), "p", PulleyShape{0.4}, {2, 0});
        p.omega = 0;
        s.scene.bodies.push_back(p);
        BeltConnector c = new_hub_connector(take_id(s.scene), "pc", p);
        c.radius = 0.4;
        s.scene.belt_connectors.push_back(c);
        s.belt({{a, 1}, {c.id, 1}});
        s.solve();
        EXPECT_EQ(s.scene.bodies[1].omega, 0.0);
        EXPECT_NEAR(s.scene.bodies[1].pulley_spin, 1.0 * kH / 0.4, 1e-12);
        EXPECT_NEAR(s.scene.belt_connectors[1].idler_spin, 1.0 * kH / 0.4, 1e-12);
    }
    {
        SCOPED_TRACE("side −0 counts as +1, a negative side crosses the belt");
        BeltScene s;
        const uint64_t a = s.wheel(1, 0.5, 0.5, 2);
        const uint64_t b = s.wheel(1, 0.5, 0.5, 0);
        const uint64_t c = s.wheel(1, 0.5, 0.5, 0);
        s.belt({{a, -0.0}, {b, 1}, {c, -1}});
        s.solve();
        EXPECT_NEAR(s.omega(0), 2.0 / 3, 1e-12);
        EXPECT_NEAR(s.omega(1), 2.0 / 3, 1e-12);
        EXPECT_NEAR(s.omega(2), -2.0 / 3, 1e-12);
    }
    {
        SCOPED_TRACE("missing connector and too few nodes");
        BeltScene s;
        const uint64_t a = s.wheel(1, 0.5, 0.5, 2);
        s.belt({{a, 1}, {12345, 1}});
        s.belt({{a, 1}});
        s.solve();
        EXPECT_EQ(s.omega(0), 2.0);
        EXPECT_NEAR(s.ctx.belt_speed_sums[0], 1.0, 1e-12);  // the one member sets the speed
        EXPECT_EQ(s.ctx.belt_speed_sums[1], 0.0);
    }
}

TEST(Belts, SecondPassCarriesSpeedThroughASharedWheel) {
    // A drives B over one belt, B drives C over another; with two passes C already moves in this substep.
    BeltScene s;
    const uint64_t a = s.wheel(1, 0.5, 0.5, 3);
    const uint64_t b1 = s.wheel(1, 0.5, 0.5, 0);
    Body& hub = s.scene.bodies[1];
    BeltConnector second = new_hub_connector(take_id(s.scene), "b2", hub);
    second.radius = 0.5;
    s.scene.belt_connectors.push_back(second);
    const uint64_t c = s.wheel(1, 0.5, 0.5, 0);
    s.belt({{a, 1}, {b1, 1}});
    s.belt({{second.id, 1}, {c, 1}});
    s.solve();
    // Total rim momentum is kept: all three end near 1 (two passes do not finish the exchange).
    EXPECT_NEAR(s.omega(0) + s.omega(1) + s.omega(2), 3, 1e-9);
    EXPECT_GT(s.omega(2), 0.0);
}

// Through whole frames: a motor-driven wheel turns a second wheel over a belt without slip, so the rims
// move together, ω1·r1 = ω2·r2, and the belt reports that rim speed.
TEST(Belts, MotorDrivenWheelTurnsTheOtherWithoutSlip) {
    test::CableRig rig;
    const double r1 = 0.3, r2 = 0.6;
    uint64_t hubs[2];
    for (int i = 0; i < 2; ++i) {
        Body& w = rig.add(CircleShape{0.7}, {2.0 * i, 1}, 1.0);
        w.collidable = false;
        BeltConnector c = new_hub_connector(take_id(rig.scene), "hub", w);
        c.radius = i == 0 ? r1 : r2;
        hubs[i] = c.id;
        rig.scene.belt_connectors.push_back(c);
        rig.axle(w.id);
    }
    PinJoint& motor = rig.scene.pins.front();
    motor.motor_enabled = true;
    motor.motor_speed = 3.0;
    motor.max_motor_torque = 100.0;
    Belt belt;
    belt.id = take_id(rig.scene);
    belt.nodes = {{hubs[0], 1}, {hubs[1], 1}};
    rig.scene.belts.push_back(belt);
    for (int f = 0; f < 60; ++f) rig.frame_step(1.0 / 60);
    const double w1 = rig.scene.bodies[0].omega, w2 = rig.scene.bodies[1].omega;
    ASSERT_GT(std::abs(w1), 0.5);
    EXPECT_NEAR(w2 * r2, w1 * r1, 0.01 * std::abs(w1 * r1));
    EXPECT_NEAR(rig.runtime.belt_reports.at(belt.id).speed, w1 * r1, 0.01 * std::abs(w1 * r1));
}

}  // namespace
}  // namespace kinora
