/*
 * Checks how pins, rods and pin motors hold and drive bodies, from a single solver pass up to many
 * simulated swings. The lowest tests call begin_frame and then one solve function, and read
 * multipliers, booked forces and moved positions straight from the StepContext and the scene. The
 * next level runs whole frames through physics_step or run and reads the reports in the
 * SceneRuntime, which has to stay with its scene from frame to frame. Expected values come from
 * statics, momentum or closed-form pendulum periods. The last test calls drive_pin_motor on bare
 * bodies, with no stepping at all.
 */
#include "physics/detail/joints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "model/geometry.h"
#include "physics/detail/step_context.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_ball;
using testing::add_body;
using testing::add_cable;
using testing::add_disc;
using testing::add_pin;
using testing::add_rod;
using testing::gravity_scene;
using testing::index_of;
using testing::on;
using testing::run;
using testing::world;

constexpr double kDt = 1.0 / 60.0;

// The base's anchor lies at x = 0.5 and the free box's at 0.6, so the gap is 0.1 m. The static
// base has no inverse mass, so the free box must close the whole gap itself.
TEST(SolvePins, OnePassJoinsTheAnchorsAndBooksOppositeForces) {
    Scene s = gravity_scene(0.0);
    const uint64_t base = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.0}, 1.0, /*is_static=*/true).id;
    Body& free = add_body(s, BoxShape{0.2, 0.2}, {0.6, 0.0}, 2.0);
    free.lock_rotation = true;
    const uint64_t moving = free.id;
    add_pin(s, BodyAnchor{base, {0.5, 0.0}}, BodyAnchor{moving, {0.0, 0.0}});
    StepContext ctx;
    // begin_frame has to run first, since solve_pins works on what it puts into ctx. Calling the
    // one pass by hand keeps integration and contacts out of the numbers.
    begin_frame(ctx, s, 0.0, kDt);
    solve_pins(s, ctx);
    EXPECT_NEAR(s.bodies[1].pos.x, 0.5, 1e-12);
    EXPECT_EQ(s.bodies[0].pos, Vec2{});
    // λ = 0.1 m / (1/2 kg): P = 0.2 kg·m along +x, booked as P/h².
    const double force = 0.2 * ctx.k.inv_h2;
    // The two bookings are equal and opposite: the base is pulled towards the box (+x), and the
    // box back towards the base (-x), the way it has just moved.
    EXPECT_NEAR(ctx.cat.reaction[0].x, force, 1e-6 * force);
    EXPECT_NEAR(ctx.cat.reaction[1].x, -force, 1e-6 * force);
    EXPECT_NEAR(ctx.pin_multipliers[0].x, 0.2, 1e-12);
    ASSERT_EQ(ctx.excluded.size(), 1u);
    EXPECT_EQ(ctx.excluded[0], (std::pair<uint64_t, uint64_t>{base, moving}));
    // A pin to a static body is still a pin between two bodies: it excludes the pair from contact
    // but does not count as a pin to the world.
    EXPECT_FALSE(ctx.pinned_to_world[1]);
}

// No solve is called here: begin_frame alone sorts the pins into excluded pairs and world-pinned
// bodies. A world pin has no second body, so there is no pair to exclude.
TEST(SolvePins, WorldPinMarksTheBodyAndExcludesNothing) {
    Scene s = gravity_scene();
    const uint64_t id = add_ball(s, {0.0, 0.0}, 1.0).id;
    add_pin(s, world({0.0, 0.0}), BodyAnchor{id, {}});
    StepContext ctx;
    begin_frame(ctx, s, 0.0, kDt);
    EXPECT_TRUE(ctx.excluded.empty());
    EXPECT_TRUE(ctx.pinned_to_world[0]);
}

// With 1 kg and 3 kg ends the inverse masses add up to 4/3. Stretched by 0.1 m, the rod gets the
// multiplier 0.1 / (4/3) = 0.075 kg·m, which moves the light end 0.075 m and the heavy one 0.025 m
// towards each other. Compressed by 0.1 m it gets -0.075 and pushes them apart by the same
// amounts, and at its own length it moves nothing.
TEST(SolveRods, MultiplierSignFollowsStretch) {
    struct Case {
        double distance, length;
        int sign;
    };
    for (const Case c : {Case{0.6, 0.5, +1}, Case{0.4, 0.5, -1}, Case{0.5, 0.5, 0}}) {
        Scene s = gravity_scene(0.0);
        Body& a = add_body(s, BoxShape{0.1, 0.1}, {0.0, 0.0}, 1.0);
        a.lock_rotation = true;
        Body& b = add_body(s, BoxShape{0.1, 0.1}, {c.distance, 0.0}, 3.0);
        b.lock_rotation = true;
        // The second add_body may move the stored bodies, so the first one's reference is not used
        // after it; the ends are taken by index instead.
        add_rod(s, on(s.bodies[0]), on(s.bodies[1]), c.length);
        StepContext ctx;
        begin_frame(ctx, s, 0.0, kDt);
        solve_rods(s, ctx);
        const double w = 1.0 + 1.0 / 3.0;
        EXPECT_NEAR(ctx.rod_multipliers[0], (c.distance - c.length) / w, 1e-12) << c.distance;
        EXPECT_NEAR(s.bodies[1].pos.x - s.bodies[0].pos.x, c.length, 1e-12) << c.distance;
        // The lighter end moves three times as far: the centre of mass stays.
        EXPECT_NEAR(s.bodies[0].pos.x * 1.0 + s.bodies[1].pos.x * 3.0, 3.0 * c.distance, 1e-12);
    }
}

TEST(Rods, ReportedForceIsTheLoadWithTensionPositive) {
    // A 2 kg bob hanging 1 m below a world point stretches its rod with m·g; standing on it, it compresses
    // the rod with m·g.
    const double m = 2.0, g = 9.81;
    for (const double side : {-1.0, 1.0}) {
        Scene s = gravity_scene(g);
        // The bob starts exactly in line with the world point. Standing on the rod is an unstable
        // balance, which holds for the whole second only because nothing pushes the bob sideways.
        Body& bob = add_ball(s, {0.0, side * 1.0}, m);
        bob.lock_rotation = true;
        const uint64_t rod = add_rod(s, world({0.0, 0.0}), on(bob), 1.0).id;
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 1.0);
        // Hanging (side -1) must report +19.62 N and standing (side +1) -19.62 N.
        EXPECT_NEAR(rt.rod_reports.at(rod).force, -side * m * g, 1e-6 * m * g) << side;
        EXPECT_NEAR(rt.rod_reports.at(rod).length, 1.0, 1e-9);
        // The force on the bob points up in both cases, as it carries the weight either way; only
        // the rod's own signed force tells tension from compression.
        EXPECT_NEAR(rt.body_reports.at(s.bodies[0].id).reaction.y, m * g, 1e-6 * m * g) << side;
    }
}

// The ids 555 and 556 belong to no body in the scene. The step must get through both dangling
// joints: the rod drops out of the reports, while the pin keeps an entry with zero reaction. The
// ball hangs on neither, so its reaction stays zero too.
TEST(SolveRods, MissingEndBodyGivesNoReportButPinsStillReport) {
    Scene s = gravity_scene();
    const uint64_t id = add_ball(s, {0.0, -1.0}, 1.0).id;
    add_rod(s, world({0.0, 0.0}), BodyAnchor{555, {}}, 1.0);
    add_pin(s, world({0.0, 0.0}), BodyAnchor{556, {}});
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, kDt);
    EXPECT_TRUE(rt.rod_reports.empty());
    ASSERT_EQ(rt.pin_reports.size(), 1u);
    EXPECT_EQ(rt.pin_reports.begin()->second.reaction, Vec2{});
    EXPECT_EQ(rt.body_reports.at(id).reaction, Vec2{});
}

TEST(Pins, HangingBodyIsHeldWithItsWeight) {
    const double m = 2.0, g = 9.81;
    Scene s = gravity_scene(g);
    const uint64_t id = add_ball(s, {0.0, 0.0}, m).id;
    const uint64_t pin = add_pin(s, world({0.0, 0.0}), BodyAnchor{id, {}}).id;
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 1.0);
    EXPECT_NEAR(rt.body_reports.at(id).reaction.y, m * g, 1e-6 * m * g);
    // The report gives the force at end a (the world point): the body pulls it down.
    EXPECT_NEAR(rt.pin_reports.at(pin).reaction.y, -m * g, 1e-6 * m * g);
    // Net force is the sum of weight and reaction, so it vanishes for a body at rest; the next
    // check makes sure that the body has not sagged from the pin.
    EXPECT_NEAR(rt.body_reports.at(id).net.y, 0.0, 1e-6);
    EXPECT_LT(length(s.bodies[0].pos), 1e-9);
}

// The boxes are 1 m wide with centres 0.4 m apart, so they overlap by 0.6 m. Both anchors start at
// x = 0.2, which means the pin has nothing to correct at the start and any change in spacing would
// come from contact between the boxes.
TEST(Pins, PinnedBodiesDoNotCollideButWorldPinnedOnesDo) {
    // Two overlapping boxes pinned together rest on the ground without pushing each other apart.
    Scene s = gravity_scene();
    add_body(s, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    const uint64_t a = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.5}, 1.0).id;
    const uint64_t b = add_body(s, BoxShape{1.0, 1.0}, {0.4, 0.5}, 1.0).id;
    add_pin(s, BodyAnchor{a, {0.2, 0.0}}, BodyAnchor{b, {-0.2, 0.0}});
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 0.5);
    EXPECT_NEAR(s.bodies[2].pos.x - s.bodies[1].pos.x, 0.4, 1e-3);
    // Only the sum of the two ground forces is checked, because the pin can pass load from one box
    // to the other.
    EXPECT_NEAR(rt.body_reports.at(a).normal.y + rt.body_reports.at(b).normal.y, 2.0 * 9.81,
                0.05 * 2.0 * 9.81);
}

// Period of a rigid pendulum released from rest at θ0: 4·√(L/g)·K(sin(θ0/2)).
TEST(Rods, PendulumPeriodMatchesTheExactFormula) {
    const double g = 9.81;
    struct Case {
        double length, theta_deg;
    };
    for (const Case c : {Case{1.0, 5.0}, Case{1.0, 40.0}, Case{2.0, 40.0}, Case{0.5, 20.0}}) {
        Scene s = gravity_scene(g);
        const double th = c.theta_deg * std::numbers::pi / 180.0;
        Body& bob = add_ball(s, {c.length * std::sin(th), -c.length * std::cos(th)}, 1.0, 0.05);
        bob.lock_rotation = true;
        add_rod(s, world({0.0, 0.0}), on(bob), c.length);
        SceneRuntime rt = new_scene_runtime();
        std::vector<double> crossings;
        double prev = s.bodies[0].pos.x, prev_t = 0.0;
        const double exact = 4.0 * std::sqrt(c.length / g) * testing::elliptic_k(std::sin(th / 2.0));
        // Released at rest on the right, the bob first crosses the middle rightwards after 3/4 of
        // a period and then once per period. In 6.5 periods that gives six crossings, one more
        // than the check below needs.
        while (rt.sim_time < 6.5 * exact) {
            physics_step(s, rt, kDt);
            const double x = s.bodies[0].pos.x;
            // Only rightward crossings count, and each is placed between two frames by linear
            // interpolation. Going from x = -0.02 to 0.03 puts it 0.02 / 0.05 = 0.4 of the way
            // through the frame. Without this the times would be rounded to whole frames.
            if (prev < 0.0 && x >= 0.0)
                crossings.push_back(prev_t + (rt.sim_time - prev_t) * -prev / (x - prev));
            prev = x;
            prev_t = rt.sim_time;
        }
        ASSERT_GE(crossings.size(), 5u);
        // n crossings span n - 1 periods, so the error in the first and last crossing time is
        // spread over all of them.
        const double period =
            (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
        EXPECT_NEAR(period, exact, 0.003 * exact) << c.length << " m, " << c.theta_deg << " deg";
        EXPECT_NEAR(length(s.bodies[0].pos), c.length, 1e-6);
        // The large-angle correction is resolved: 40° runs about 3 % slower than the small-angle period.
        if (c.theta_deg >= 40.0) {
            EXPECT_GT(period, 1.02 * 2.0 * std::numbers::pi * std::sqrt(c.length / g));
        }
    }
}

// Frictionless pendulums keep their energy and swing with the period of the closed form
// 4·√(I/(m·g·d))·K(sin(θ0/2)) (I about the hinge, d the hinge's distance from the centre of mass), at any
// number of substeps: a 1 kg bob 2 m down a rod or a rope, a 2 m bar on a pin at its end, and two bobs on two
// rods.
TEST(Pendulums, FrictionlessOnesKeepTheirEnergyAtAnyNumberOfSubsteps) {
    const double g = 9.81, th = 60.0 * std::numbers::pi / 180.0;
    enum class Kind { Rod, Rope, Pin, Double };
    for (const Kind kind : {Kind::Rod, Kind::Rope, Kind::Pin, Kind::Double}) {
        for (const uint32_t substeps : {8u, 32u, 128u}) {
            Scene s = gravity_scene(g);
            s.settings.substeps = substeps;
            double period = 0.0;  // of the closed form; none for the double pendulum
            if (kind == Kind::Rod || kind == Kind::Rope) {
                const Body& bob = add_ball(s, {2.0 * std::sin(th), -2.0 * std::cos(th)}, 1.0);
                if (kind == Kind::Rod) {
                    add_rod(s, world({0.0, 0.0}), on(bob), 2.0);
                } else {
                    // Released 60° from the vertical, the bob keeps the rope taut: the tension is
                    // least at the turning points, m·g·cos 60° or about 4.9 N. The rope therefore
                    // swings with the rod's period.
                    add_cable(s, world({0.0, 0.0}), on(bob));
                }
                period = 4.0 * std::sqrt(2.0 / g) * testing::elliptic_k(std::sin(th / 2.0));
            } else if (kind == Kind::Pin) {
                Body& bar = add_body(s, BoxShape{0.2, 2.0}, {std::sin(th), -std::cos(th)}, 1.0);
                bar.angle = th;
                bar.collidable = false;
                // The bar's centre lies 1 m from the origin and the bar is turned by the same
                // angle, so its local top end (0, 1) falls exactly on the world point.
                add_pin(s, world({0.0, 0.0}), on(bar, {0.0, 1.0}));
                // The bar's inertia about its centre plus m·d² with m = 1 kg and d = 1 m: 0.337 +
                // 1 = 1.337 kg·m². With those values m·g·d is just g in the period below.
                const double hinge_inertia = (0.2 * 0.2 + 2.0 * 2.0) / 12.0 + 1.0;
                period = 4.0 * std::sqrt(hinge_inertia / g) * testing::elliptic_k(std::sin(th / 2.0));
            } else {
                const Vec2 p1{1.5 * std::sin(th), -1.5 * std::cos(th)};
                const uint64_t first = add_ball(s, p1, 1.0).id;
                const uint64_t second = add_ball(s, p1 + Vec2{1.5, 0.0}, 1.0).id;
                add_rod(s, world({0.0, 0.0}), BodyAnchor{first, {}}, 1.5);
                add_rod(s, BodyAnchor{first, {}}, BodyAnchor{second, {}}, 1.5);
            }
            SceneRuntime rt = new_scene_runtime();
            physics_step(s, rt, kDt);
            const double e0 = *rt.e0;
            double worst = 0.0, prev = s.bodies[0].pos.x, prev_t = rt.sim_time;
            std::vector<double> crossings;
            while (rt.sim_time < 20.0) {
                physics_step(s, rt, kDt);
                // The largest drift over the run is kept, not the last one, so an error that comes
                // and goes still counts. The single 2 m bob swings with 9.81 J, of which the 0.1 J
                // limit is about 1 %.
                worst = std::max(worst, std::abs(rt.total_energy() - e0));
                const double x = s.bodies[0].pos.x;
                if (prev < 0.0 && x >= 0.0)
                    crossings.push_back(prev_t + (rt.sim_time - prev_t) * -prev / (x - prev));
                prev = x;
                prev_t = rt.sim_time;
            }
            const int k = static_cast<int>(kind);
            EXPECT_LT(worst, 0.1) << "kind " << k << ", " << substeps << " substeps";
            // The double pendulum leaves period at zero and is judged by its energy alone. The 2 m
            // rod and rope swing in about 3.04 s, so 20 s hold six rightward crossings.
            if (period > 0.0) {
                ASSERT_GE(crossings.size(), 5u);
                const double measured =
                    (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
                EXPECT_NEAR(measured, period, 0.002 * period)
                    << "kind " << k << ", " << substeps << " substeps";
            }
        }
    }
}

// A disc on an axle: I = ½·m·r².
struct MotorScene {
    Scene s = gravity_scene(0.0);
    uint64_t wheel = 0, pin = 0;
    double inertia = 0.0;
    explicit MotorScene(double speed, double max_torque) {
        Body& w = add_body(s, CircleShape{0.5}, {0.0, 0.0}, 2.0);
        w.collidable = false;
        wheel = w.id;
        inertia = 0.5 * 2.0 * 0.25;
        // The world is end a and the wheel end b, so a positive motor speed turns the wheel in the
        // positive direction.
        PinJoint& p = add_pin(s, world({0.0, 0.0}), BodyAnchor{wheel, {}});
        p.motor_enabled = true;
        p.motor_speed = speed;
        p.max_motor_torque = max_torque;
        pin = p.id;
    }
};

// The torque limit is far above what the step needs, so it never caps the motor. The frame's mean
// torque is 0.25 · 3 · 60 = 45 N·m.
TEST(PinMotors, StrongMotorReachesTargetSpeedInOneSubstep) {
    MotorScene m(3.0, 1e6);
    SceneRuntime rt = new_scene_runtime();
    physics_step(m.s, rt, kDt);
    EXPECT_NEAR(m.s.bodies[0].omega, 3.0, 1e-9);
    // Only the first substep does work: I·Δω/h, averaged over the frame's substeps = I·Δω/dt.
    EXPECT_NEAR(rt.pin_reports.at(m.pin).motor_torque, m.inertia * 3.0 / kDt, 1e-6);
    run(m.s, rt, 1.0);
    EXPECT_NEAR(m.s.bodies[0].omega, 3.0, 1e-9);
    // With no gravity and no load, a wheel already at its target needs no torque to stay there.
    EXPECT_NEAR(rt.pin_reports.at(m.pin).motor_torque, 0.0, 1e-6);
}

TEST(PinMotors, WeakMotorAcceleratesAtTorqueOverInertia) {
    MotorScene m(3.0, 0.1);
    SceneRuntime rt = new_scene_runtime();
    run(m.s, rt, 1.0);
    // α = T/I = 0.4 rad/s², still below target after 1 s.
    EXPECT_NEAR(m.s.bodies[0].omega, 0.1 / m.inertia * rt.sim_time, 1e-9);
    // The motor is at its limit in every substep, so the frame's mean equals the limit, unlike the
    // strong motor's, whose work is done in the first substep.
    EXPECT_NEAR(rt.pin_reports.at(m.pin).motor_torque, 0.1, 1e-9);
    // Kinetic energy ½·I·ω².
    EXPECT_NEAR(rt.ek, 0.5 * m.inertia * 0.4 * 0.4, 1e-9);
}

TEST(PinMotors, DisabledOrZeroTorqueMotorDoesNothing) {
    for (const bool enabled : {false, true}) {
        // Each run takes away one condition only: the disabled motor has torque to spare, and the
        // enabled one has none. The checks are exact because an idle motor must not touch the
        // wheel at all.
        MotorScene m(3.0, enabled ? 0.0 : 10.0);
        m.s.pins[0].motor_enabled = enabled;
        SceneRuntime rt = new_scene_runtime();
        run(m.s, rt, 0.2);
        EXPECT_EQ(m.s.bodies[0].omega, 0.0);
        EXPECT_EQ(rt.pin_reports.at(m.pin).motor_torque, 0.0);
        EXPECT_EQ(rt.pin_reports.at(m.pin).reaction, Vec2{});
    }
}

TEST(PinMotor, DrivesTheFreeEnd) {
    struct Case {
        bool body_on_a;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        Scene scene;
        const uint64_t disc = add_disc(scene, 1.0).id;
        const Anchor body_end = BodyAnchor{disc, {0, 0}};
        const Anchor world_end = WorldAnchor{{0, 0}};
        const uint64_t pin =
            c.body_on_a ? add_pin(scene, body_end, world_end).id : add_pin(scene, world_end, body_end).id;
        const BodyIndexMap index = index_of(scene);
        // Relative spin is end b's minus end a's, so a disc turning at 1 rad/s reads -1 when it
        // sits on end a.
        EXPECT_EQ(pin_relative_spin(scene, index, pin), c.body_on_a ? -1.0 : 1.0);
        // An unbounded torque reaches the target in one call, whichever end the body is on.
        drive_pin_motor(scene.bodies, index, scene.pins[0], 5.0, 1e9, 0.01);
        // Against the world the target is the disc's own spin, not the relative spin: with the
        // disc on end a it still ends at +5, where the relative spin would read -5.
        EXPECT_NEAR(scene.bodies[0].omega, 5.0, 1e-9);
        // A bounded torque changes the spin by at most T·h/J.
        const double j = 0.5 * 2.0 * 0.25;
        // The target is out of reach, so the limit decides: 2 N·m for 0.01 s on 0.25 kg·m² takes
        // 0.08 rad/s off, leaving 4.92. The returned torque carries the sign of the push.
        const double torque = drive_pin_motor(scene.bodies, index, scene.pins[0], -100.0, 2.0, 0.01);
        EXPECT_NEAR(torque, -2.0, 1e-12);
        EXPECT_NEAR(scene.bodies[0].omega, 5.0 - 2.0 * 0.01 / j, 1e-9);
        EXPECT_EQ(drive_pin_motor(scene.bodies, index, scene.pins[0], 5.0, 0.0, 0.01), 0.0);
    }

    // Two discs on one pin: equal and opposite impulses bring the relative spin to the target.
    Scene pair;
    const uint64_t a = add_disc(pair, 0.0).id;
    const uint64_t b = add_disc(pair, 0.0, 1.0, 2.0).id;
    add_pin(pair, BodyAnchor{a, {0, 0}}, BodyAnchor{b, {0, 0}});
    const BodyIndexMap index = index_of(pair);
    // The inertias are 0.25 and 1 kg·m², so a unit impulse changes the relative spin by 4 + 1 = 5.
    // Reaching 3 rad/s takes an impulse of 0.6, which leaves the discs at -2.4 and +0.6 rad/s.
    drive_pin_motor(pair.bodies, index, pair.pins[0], 3.0, 1e9, 0.01);
    EXPECT_NEAR(pair.bodies[1].omega - pair.bodies[0].omega, 3.0, 1e-9);
    EXPECT_NEAR(0.25 * pair.bodies[0].omega + 1.0 * pair.bodies[1].omega, 0.0,
                1e-9);  // no net angular impulse

    Scene statics;
    const uint64_t s1 = add_disc(statics, 0.0).id;
    const uint64_t s2 = add_disc(statics, 0.0).id;
    statics.bodies[0].is_static = statics.bodies[1].is_static = true;
    add_pin(statics, BodyAnchor{s1, {0, 0}}, BodyAnchor{s2, {0, 0}});
    // Neither static disc can turn, so their inverse inertias add up to zero and no impulse can be
    // worked out from them; the call has to report zero torque.
    EXPECT_EQ(drive_pin_motor(statics.bodies, index_of(statics), statics.pins[0], 3.0, 10, 0.01), 0.0);
}

}  // namespace
}  // namespace kinora
