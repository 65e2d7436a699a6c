// The motion bodies report (reported_motion and the report's accel): still for bodies at rest in a settled
// pile, the body's real motion for every body that moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

namespace kinora {
namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kMoving = 1e-3;  // m/s: a box reported faster than this reads as moving

void run(Scene& s, SceneRuntime& rt, int frames) {
    for (int f = 0; f < frames; ++f) physics_step(s, rt, kDt);
}

// A tall pile of wooden boxes laid like bricks, every other row 0.1 m along and every other box three times
// as heavy, swings by up to mm/s in the solver's last substep while the pile stays put to micrometres; what
// the bodies report must read still. The solver's own velocities are watched beside the reports, so the pile
// is known to show what the reports leave out (a tenth of a mm/s at least). Columns of boxes all alike settle
// still to micrometres per second: they show nothing.
TEST(RestingReports, ASettledPileReadsStill) {
#ifndef NDEBUG
    GTEST_SKIP() << "optimised builds only: 400 boxes over 20 s take minutes without optimisation";
#endif
    Scene s = testing::gravity_scene();
    testing::add_body(s, BoxShape{30.0, 1.0}, {0.0, -0.5}, 1.0, true);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col) {
            Body& b = testing::add_body(s, BoxShape{0.5, 0.5},
                                        {-5.0 + 0.5 * col + 0.1 * (row % 2), 0.25 + 0.501 * row}, 0.5);
            b.mu_s = 0.4;  // wood
            b.mu_k = 0.32;
            b.restitution = 0.2;
            if ((row + col) % 2) b.mass *= 3.0;
        }
    SceneRuntime rt = new_scene_runtime();
    rt.threads.set_count(1);  // the figures below are those of one thread; any count gives the same
    rt.threads.force(true);
    run(s, rt, 900);

    std::vector<Vec2> settled, last_vel;
    for (const Body& b : s.bodies) {
        settled.push_back(b.pos);
        last_vel.push_back(b.vel);
    }
    double own_fastest = 0.0, fastest = 0.0, spin = 0.0, accel = 0.0, drift = 0.0;
    for (int f = 0; f < 600; ++f) {
        physics_step(s, rt, kDt);
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const Body& b = s.bodies[i];
            const BodyMotion shown = reported_motion(rt, b);
            own_fastest = std::max(own_fastest, length(b.vel));
            fastest = std::max(fastest, length(shown.vel));
            spin = std::max(spin, std::abs(shown.omega));
            accel = std::max(accel, length(rt.body_reports.at(b.id).accel));
            // The telemetry sample of the frame holds the same figures.
            const TelemetrySample& sample = rt.body_samples.at(b.id).back();
            ASSERT_EQ(sample.vx, shown.vel.x);
            ASSERT_EQ(sample.vy, shown.vel.y);
            ASSERT_EQ(sample.accel, length(rt.body_reports.at(b.id).accel));
            drift = std::max(drift, length(b.pos - settled[i]));
        }
    }
    EXPECT_LT(drift, 1e-4) << "the pile must stay put for its reports to read still";
    EXPECT_GT(own_fastest, kMoving / 10.0)
        << "the solver's own velocities no longer swing: the pile shows nothing";
    EXPECT_LT(fastest, kMoving);
    EXPECT_LT(spin, kMoving / 0.25);
    EXPECT_LT(accel, 0.01);
}

// A body that moves reports its motion. `act` runs before each frame from the case's start; `tracked` is
// the body watched. Where the hand moves the body (a drag sets its pose between frames, and its velocity to
// zero), the report reads the body's own velocity; elsewhere, at the end of every frame the body moves
// through (its poses show more than 1 mm/s over the frames before and after), it reports at least half of
// the slower of the two.
struct MovingCase {
    std::string name;
    std::function<Scene()> build;
    int settle = 0;  // frames before the case starts
    std::function<void(Scene&, SceneRuntime&, int frame)> act;
    int frames = 120;
    std::size_t tracked = 1;
    double travel = 0.05;  // m the tracked body goes at least
    bool by_hand = false;
};

void PrintTo(const MovingCase& c, std::ostream* os) { *os << c.name; }

// A box of 1 kg on a wide slab, both with a new body's friction (μs 0.3, μk 0.25).
Scene box_on_ground() {
    Scene s = testing::gravity_scene();
    testing::add_body(s, BoxShape{40.0, 1.0}, {0.0, -0.5}, 1.0, true);
    testing::add_body(s, BoxShape{0.5, 0.5}, {0.0, 0.25}, 1.0);
    return s;
}

Scene ball_on_ground(double speed) {
    Scene s = testing::gravity_scene();
    testing::add_body(s, BoxShape{40.0, 1.0}, {0.0, -0.5}, 1.0, true);
    Body& ball = testing::add_body(s, CircleShape{0.25}, {0.0, 0.25}, 1.0);
    ball.vel = {speed, 0.0};
    ball.omega = -speed / 0.25;
    return s;
}

void push(Scene& s, std::size_t body, double newtons) {
    AppliedForce f;
    f.id = take_id(s);
    f.body_id = s.bodies[body].id;
    f.magnitude = newtons;
    s.forces.push_back(f);
}

// An edit of the velocity between frames shows at once, in the report that predates it.
void edit_velocity(Scene& s, SceneRuntime& rt, Vec2 vel) {
    Body& box = s.bodies[1];
    ASSERT_TRUE(rt.body_reports.at(box.id).resting) << "the box should rest before the edit";
    box.vel = vel;
    EXPECT_EQ(reported_motion(rt, box).vel, vel);
}

std::vector<MovingCase> moving_cases() {
    const double grip = 0.3 * 9.81;  // N: static friction holds the box up to this push
    return {
        {"PushedPastItsGrip", box_on_ground, 120,
         [=](Scene& s, SceneRuntime&, int f) {
             if (f == 0) push(s, 1, 1.05 * grip);
         },
         120, 1, 0.05, false},
        {"PushedHard", box_on_ground, 120,
         [=](Scene& s, SceneRuntime&, int f) {
             if (f == 0) push(s, 1, 3.0 * grip);
         },
         120, 1, 0.05, false},
        {"Dragged", box_on_ground, 120,
         [](Scene& s, SceneRuntime& rt, int) {
             Body& box = s.bodies[1];
             box.pos.x += 0.005;  // 0.3 m/s
             box.vel = {};
             box.omega = 0.0;
             refresh_runtime(s, rt);
         },
         120, 1, 0.5, true},
        {"EditedVelocity", box_on_ground, 120,
         [](Scene& s, SceneRuntime& rt, int f) {
             if (f == 0) edit_velocity(s, rt, {0.8, 0.0});
         },
         120, 1, 0.05, false},
        {"EditedToAFewMillimetresPerSecond", box_on_ground, 120,
         [](Scene& s, SceneRuntime& rt, int f) {
             if (f == 0) edit_velocity(s, rt, {0.0, 0.004});
         },
         10, 1, 0.0, false},
        {"RollingBall", [] { return ball_on_ground(1.0); }, 0, {}, 120, 1, 1.0, false},
        // Slow enough that static friction holds it and a frame moves it by less than the pile's jiggle.
        {"BallRollingAtOneAndAHalfMillimetresPerSecond", [] { return ball_on_ground(0.0015); }, 0, {}, 300, 1,
         0.006, false},
        {"HitByABall",
         [] {
             Scene s = box_on_ground();
             testing::add_body(s, CircleShape{0.15}, {-1.5, 0.15}, 1.0);
             return s;
         },
         120,
         [](Scene& s, SceneRuntime&, int f) {
             if (f == 0) s.bodies[2].vel = {5.0, 0.0};
         },
         120, 1, 0.05, false},
        {"CarriedOnASlidingBox",
         [] {
             Scene s = testing::gravity_scene();
             testing::add_body(s, BoxShape{40.0, 1.0}, {0.0, -0.5}, 1.0, true);
             testing::add_body(s, BoxShape{1.0, 0.5}, {0.0, 0.25}, 2.0);
             testing::add_body(s, BoxShape{0.5, 0.5}, {0.0, 0.75}, 1.0);
             return s;
         },
         120,
         // 3 kg slide on μk 0.25 at 1.5 m/s², within what static friction gives the box on top.
         [](Scene& s, SceneRuntime&, int f) {
             if (f == 0) push(s, 1, 3.0 * (0.25 * 9.81 + 1.5));
         },
         120, 2, 0.5, false},
    };
}

class MovingBodies : public ::testing::TestWithParam<MovingCase> {};

TEST_P(MovingBodies, ReportTheirMotion) {
    const MovingCase& c = GetParam();
    Scene s = c.build();
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, c.settle);
    const Vec2 start = s.bodies[c.tracked].pos;
    double last_moved = 0.0, last_shown = 0.0;
    for (int f = 0; f < c.frames; ++f) {
        if (c.act) c.act(s, rt, f);
        const Vec2 before = s.bodies[c.tracked].pos;
        physics_step(s, rt, kDt);
        const Body& b = s.bodies[c.tracked];
        const BodyMotion shown = reported_motion(rt, b);
        const double moved = length(b.pos - before) / kDt;
        if (c.by_hand) {
            ASSERT_EQ(shown.vel, b.vel) << "frame " << f;
            ASSERT_EQ(shown.omega, b.omega) << "frame " << f;
        } else if (std::min(last_moved, moved) > kMoving) {
            // Moving through the last frame's end: its poses before and after show it.
            ASSERT_GE(last_shown, 0.5 * std::min(last_moved, moved))
                << "frame " << f - 1 << ": moved at " << last_moved << " then " << moved << " m/s";
        }
        last_moved = moved;
        last_shown = length(shown.vel);
    }
    EXPECT_GE(length(s.bodies[c.tracked].pos - start), c.travel);
}

INSTANTIATE_TEST_SUITE_P(RestingReports, MovingBodies, ::testing::ValuesIn(moving_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kinora
