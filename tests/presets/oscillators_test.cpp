#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/geometry.h"
#include "presets/builders.h"
#include "presets/run_scene.h"

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;

Vec2 anchor_point(const Scene& s, const Anchor& a) {
    if (const auto* w = std::get_if<WorldAnchor>(&a)) return w->point;
    const auto& b = std::get<BodyAnchor>(a);
    return body_to_world(*find_body(s, b.body_id), b.local);
}

double spring_length(const Scene& s, const Spring& k) {
    return length(anchor_point(s, k.a) - anchor_point(s, k.b));
}

TEST(OscillatorPresets, SpringsStartStretched) {
    const Scene s = preset_springs();
    const struct {
        const char* label;
        double length;
        double rest;
        double k;
        double damping;
    } cases[] = {{"k1", 3.17, 2.2, 40.0, 0.0},
                 {"k2", 1.82, 1.6, 45.0, 0.1},
                 {"k3", 1.7, 1.5, 30.0, 0.1},
                 {"k4", 3.1, 2.0, 25.0, 0.0}};
    ASSERT_EQ(s.springs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Spring& k = s.springs[i];
        EXPECT_EQ(k.label, cases[i].label);
        EXPECT_NEAR(spring_length(s, k), cases[i].length, 1e-12) << k.label;
        EXPECT_EQ(k.rest_length, cases[i].rest);
        EXPECT_EQ(k.k, cases[i].k);
        EXPECT_EQ(k.damping, cases[i].damping);
        EXPECT_FALSE(k.tension_only);
    }
    // The ceiling springs start just under the ceiling's lower face; k4 at the wall's right face.
    EXPECT_EQ(s.springs[0].a, (Anchor{WorldAnchor{{-3.0, 6.57}}}));
    EXPECT_EQ(s.springs[3].a, (Anchor{WorldAnchor{{3.2, 0.4}}}));
    const Body& m4 = s.bodies.back();
    EXPECT_EQ(m4.mu_s, 0.0);
    EXPECT_EQ(m4.mu_k, 0.0);
    EXPECT_FALSE(m4.lock_rotation);
    EXPECT_EQ(s.bodies[2].mass, 2.0);
    EXPECT_EQ(s.bodies[3].mass, 1.5);
}

TEST(OscillatorPresets, ResonanceDriveAtTheNaturalFrequency) {
    const Scene s = preset_resonance();
    ASSERT_EQ(s.springs.size(), 2u);
    ASSERT_EQ(s.forces.size(), 2u);
    const double frequencies[] = {0.5, 1.15};
    for (size_t i = 0; i < 2; ++i) {
        const Spring& k = s.springs[i];
        EXPECT_NEAR(k.k, 2 * kPi * kPi, 1e-12);  // m·(2πf)² for m = 2 kg, f = 0.5 Hz
        // A 2 kg block on this spring has the natural frequency 0.5 Hz: f = √(k/m)/2π.
        EXPECT_NEAR(std::sqrt(k.k / 2.0) / (2 * kPi), 0.5, 1e-12);
        EXPECT_NEAR(spring_length(s, k), k.rest_length, 1e-12);
        EXPECT_EQ(k.rest_length, 4.95);
        EXPECT_EQ(k.damping, 0.35);
        const AppliedForce& f = s.forces[i];
        EXPECT_EQ(f.frequency_hz, frequencies[i]);
        EXPECT_EQ(f.magnitude, 6.0);
        EXPECT_EQ(f.angle_deg, 0.0);
        EXPECT_EQ(f.phase_deg, 0.0);
        EXPECT_FALSE(f.local_frame);
        const Body& block = *find_body(s, f.body_id);
        EXPECT_EQ(block.mass, 2.0);
        EXPECT_EQ(block.mu_s, 0.0);
        EXPECT_TRUE(block.lock_rotation);
        EXPECT_EQ(block.restitution, 0.1);
    }
    EXPECT_EQ(s.bodies[2].pos, (Vec2{0.0, 3.775}));
    EXPECT_EQ(s.bodies[3].pos, (Vec2{0.0, 0.4}));
}

TEST(OscillatorPresets, PendulumsGeometry) {
    const Scene s = preset_pendulums();
    const Body& m1 = s.bodies[1];
    // 3.2 m from the pivot at 40° from straight down.
    const Vec2 r = m1.pos - Vec2{-3.2, 6.2};
    EXPECT_NEAR(length(r), 3.2, 1e-12);
    EXPECT_NEAR(std::atan2(-r.x, -r.y), 40.0 * kPi / 180.0, 1e-12);
    ASSERT_EQ(s.rods.size(), 3u);
    EXPECT_EQ(s.rods[0].length, 3.2);
    // The double pendulum's rods join its pivot (2.2, 6.2) and bobs as placed.
    EXPECT_NEAR(s.rods[1].length, std::hypot(4.09 - 2.2, 5.28461 - 6.2), 1e-12);
    EXPECT_NEAR(s.rods[2].length, std::hypot(5.49 - 4.09, 3.85641 - 5.28461), 1e-12);
    EXPECT_EQ(s.bodies[2].pos, (Vec2{4.09, 5.28461}));
    EXPECT_EQ(s.bodies[3].pos, (Vec2{5.49, 3.85641}));
    EXPECT_EQ(s.rods[2].a, (Anchor{BodyAnchor{4, {0.0, 0.0}}}));
    EXPECT_EQ(s.rods[2].b, (Anchor{BodyAnchor{5, {0.0, 0.0}}}));
    EXPECT_EQ(s.rods[0].color, (Color{90, 102, 120}));
    EXPECT_EQ(s.bodies[2].mass, 1.5);
    EXPECT_EQ(s.bodies[2].restitution, 0.65);
}

TEST(OscillatorPresets, CradleGeometry) {
    const Scene s = preset_cradle();
    // Ropes hang 0.842 m apart from x = −1.68; the first ball is drawn 50° to the left on its 3.5 m rope.
    const double th = 50.0 * kPi / 180.0;
    const Vec2 positions[] = {{-1.68 - 3.5 * std::sin(th), 6.0 - 3.5 * std::cos(th)},
                              {-1.68 + 0.842, 2.5},
                              {-1.68 + 2 * 0.842, 2.5},
                              {-1.68 + 3 * 0.842, 2.5},
                              {-1.68 + 4 * 0.842, 2.5}};
    for (size_t k = 0; k < 5; ++k) {
        const Body& ball = s.bodies[2 + k];
        EXPECT_NEAR(ball.pos.x, positions[k].x, 1e-12) << ball.label;
        EXPECT_NEAR(ball.pos.y, positions[k].y, 1e-12) << ball.label;
        EXPECT_EQ(ball.restitution, 0.99);
        EXPECT_EQ(ball.mu_s, 0.0);
        const Cable& c = s.cables[k];
        EXPECT_EQ(c.length, 3.5);
        EXPECT_TRUE(c.pulleys.empty());
        EXPECT_EQ(c.b, (Anchor{BodyAnchor{ball.id, {0.0, 0.0}}}));
        // Every ball starts on its taut rope.
        EXPECT_NEAR(length(anchor_point(s, c.a) - ball.pos), 3.5, 1e-12);
        // Hanging points 0.842 m apart with diameter 0.84: neighbours at rest are 0.002 m apart.
        EXPECT_NEAR(anchor_point(s, c.a).x, -1.68 + 0.842 * static_cast<double>(k), 1e-12);
        if (k >= 2) {
            EXPECT_NEAR(ball.pos.x - s.bodies[1 + k].pos.x - 0.84, 0.002, 1e-12);
        }
    }
    const Vec2 r = s.bodies[2].pos - Vec2{-1.68, 6.0};
    EXPECT_NEAR(std::atan2(-r.x, -r.y), 50.0 * kPi / 180.0, 1e-12);
}

TEST(OscillatorPresets, SeesawFulcrumNeverCollides) {
    const Scene s = preset_seesaw();
    EXPECT_FALSE(s.bodies[1].collidable);
    EXPECT_TRUE(s.bodies[1].is_static);
    const PinJoint& pin = s.pins.at(0);
    EXPECT_EQ(pin.a, (Anchor{WorldAnchor{{0.0, 1.8}}}));
    EXPECT_EQ(pin.b, (Anchor{BodyAnchor{3, {0.0, 0.0}}}));
    EXPECT_FALSE(pin.motor_enabled);
    EXPECT_EQ(pin.motor_speed, 3.0);
    EXPECT_EQ(pin.max_motor_torque, 40.0);
    // 4 kg at 1.5 m left, 2.5 kg at 3.0 m right: the right arm's torque is the larger.
    EXPECT_EQ(s.bodies[3].mass * -s.bodies[3].pos.x, 6.0);
    EXPECT_EQ(s.bodies[4].mass * s.bodies[4].pos.x, 7.5);
    // The loads rest on the lever's top face (1.95).
    EXPECT_NEAR(s.bodies[3].pos.y - 0.5, 1.95, 1e-12);
    EXPECT_NEAR(s.bodies[4].pos.y - 0.425, 1.955, 1e-12);
}

TEST(OscillatorPresets, ProjectilesAreMidFlight) {
    const Scene s = preset_projectiles();
    const struct { double deg; } cases[] = {{30}, {45}, {60}};
    for (size_t i = 0; i < 3; ++i) {
        const Body& ball = s.bodies[1 + i];
        // 0.15 s after a launch from (−6.5, 0.2) at 11 m/s under g = 10.
        const double th = cases[i].deg * kPi / 180.0;
        EXPECT_NEAR(ball.vel.y, 11 * std::sin(th) - 1.5, 1e-12);
        EXPECT_NEAR(ball.pos.x, -6.5 + 0.15 * 11 * std::cos(th), 1e-12);
        EXPECT_NEAR(ball.vel.x, 11 * std::cos(th), 1e-12);
        EXPECT_NEAR(ball.pos.y, 0.2 + 0.15 * 11 * std::sin(th) - 0.5 * 10 * 0.15 * 0.15, 1e-12);
        EXPECT_EQ(ball.restitution, 0.35);
    }
}

TEST(OscillatorPresets, BilliardsWithoutGravityOrFloor) {
    const Scene s = preset_billiards();
    EXPECT_EQ(s.settings.gravity, 0.0);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(s.bodies[i].is_static);
        EXPECT_EQ(s.bodies[i].restitution, 0.95);
        EXPECT_EQ(s.bodies[i].mu_s, 0.0);
    }
    const Body& cue = s.bodies[4];
    EXPECT_EQ(cue.vel, (Vec2{6.5, 0.0}));
    EXPECT_EQ(cue.color, (Color{241, 245, 249}));
    for (size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(s.bodies[i].restitution, 1.0);
        EXPECT_EQ(s.bodies[i].mass, 1.0);
        if (i > 4) {
            EXPECT_EQ(s.bodies[i].vel, (Vec2{0.0, 0.0}));
        }
    }
    // The cue's line passes 0.4 m below B1's centre: an oblique hit.
    EXPECT_NEAR(s.bodies[5].pos.y - cue.pos.y, 0.4, 1e-12);
}

// Complete elliptic integral of the first kind, K(k) = π / (2·AGM(1, √(1 − k²))).
double elliptic_k(double k) {
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 20; ++i) {
        const double m = (a + b) / 2;
        b = std::sqrt(a * b);
        a = m;
    }
    return kPi / (2 * a);
}

TEST(OscillatorPresetsInMotion, SpringPeriodsAreTwoPiRootMOverK) {
    Scene s = preset_springs();
    testing::SignChanges vertical, horizontal;
    testing::run_frames(s, 4.0, [&](double t, const SceneRuntime&) {
        vertical.add(t, find_body(s, 3)->vel.y);
        horizontal.add(t, find_body(s, 10)->vel.x);
    });
    // Released from rest, the velocity turns at every half period. Gravity only moves the vertical
    // block's centre of oscillation, not its period.
    const struct {
        const char* name;
        const testing::SignChanges& turns;
        double period;
    } cases[] = {{"m1 (k=40)", vertical, 2 * kPi * std::sqrt(2.0 / 40.0)},
                 {"m4", horizontal, 2 * kPi * std::sqrt(2.0 / 25.0)}};
    for (const auto& c : cases) {
        ASSERT_GE(c.turns.times.size(), 3u) << c.name;
        EXPECT_NEAR(c.turns.times[0], c.period / 2, 0.005 * c.period) << c.name;
        EXPECT_NEAR(c.turns.times[2] - c.turns.times[0], c.period, 0.005 * c.period) << c.name;
    }
}

TEST(OscillatorPresetsInMotion, PendulumPeriodForItsLengthAndAmplitude) {
    // Large-amplitude period T = 4·√(L/g)·K(sin(θ₀/2)), about 3 % above the small-angle 2π·√(L/g).
    const double L = 3.2, g = 9.81, theta0 = 40.0 * kPi / 180.0, pivot_x = -3.2;
    const double period = 4 * std::sqrt(L / g) * elliptic_k(std::sin(theta0 / 2));
    EXPECT_GT(period, 1.03 * 2 * kPi * std::sqrt(L / g));

    // As built, the double pendulum's lower bob swings into the simple pendulum after about 1.5 s, before
    // its first half swing ends; until then the bob keeps its free motion and passes under the pivot at T/4.
    {
        Scene s = preset_pendulums();
        testing::SignChanges under_pivot;
        testing::run_frames(s, 1.2, [&](double t, const SceneRuntime&) {
            under_pivot.add(t, find_body(s, 2)->pos.x - pivot_x);
        });
        ASSERT_EQ(under_pivot.times.size(), 1u);
        EXPECT_NEAR(under_pivot.times[0], period / 4, 0.003 * period);
    }
    // With the double pendulum out of reach the full swing shows: turning points at T/2 and T.
    Scene s = preset_pendulums();
    for (Body& b : s.bodies) b.collidable = b.id != 4 && b.id != 5;
    testing::SignChanges turns;
    double lowest = 1e9;
    testing::run_frames(s, 4.2, [&](double t, const SceneRuntime&) {
        const Body& bob = *find_body(s, 2);
        turns.add(t, bob.vel.x);
        lowest = std::min(lowest, bob.pos.y);
    });
    ASSERT_GE(turns.times.size(), 2u);
    EXPECT_NEAR(turns.times[0], period / 2, 0.003 * period);
    EXPECT_NEAR(turns.times[1], period, 0.003 * period);
    // The rod keeps the bob on its circle: the lowest point is L below the pivot.
    EXPECT_NEAR(lowest, 6.2 - L, 0.01);
}

TEST(OscillatorPresetsInMotion, ProjectileRangesAndApexes) {
    Scene s = preset_projectiles();
    const double v = 11.0, g = 10.0;
    const Vec2 launch{-6.5, 0.2};
    struct Track {
        double apex = -1e9;
        double landing_x = 0.0;
        bool landed = false;
        Vec2 pos, vel;
    } tracks[3];
    for (int i = 0; i < 3; ++i) tracks[i].pos = s.bodies[1 + i].pos, tracks[i].vel = s.bodies[1 + i].vel;
    testing::run_frames(s, 2.1, [&](double, const SceneRuntime&) {
        for (int i = 0; i < 3; ++i) {
            Track& tr = tracks[i];
            const Body& ball = *find_body(s, 2 + i);
            tr.apex = std::max(tr.apex, ball.pos.y);
            // The ball meets the floor and bounces within one frame of passing launch height, so the last
            // frame of the descent is carried to launch height along its parabola.
            if (!tr.landed && tr.vel.y < 0 && (ball.pos.y <= launch.y || ball.vel.y > 0)) {
                const double rise = tr.pos.y - launch.y;
                const double tau = (tr.vel.y + std::sqrt(tr.vel.y * tr.vel.y + 2 * g * rise)) / g;
                tr.landing_x = tr.pos.x + tr.vel.x * tau;
                tr.landed = true;
            }
            tr.pos = ball.pos;
            tr.vel = ball.vel;
        }
    });
    const double degrees[] = {30, 45, 60};
    for (int i = 0; i < 3; ++i) {
        const double th = degrees[i] * kPi / 180.0;
        const double range = v * v * std::sin(2 * th) / g;
        const double height = v * v * std::sin(th) * std::sin(th) / (2 * g);
        SCOPED_TRACE(degrees[i]);
        ASSERT_TRUE(tracks[i].landed);
        EXPECT_NEAR(tracks[i].landing_x - launch.x, range, 0.005 * range);
        EXPECT_NEAR(tracks[i].apex - launch.y, height, 0.005 * height);
    }
}

TEST(OscillatorPresetsInMotion, ResonanceFollowsTheDrivenOscillator) {
    Scene s = preset_resonance();
    const double m = 2.0, k = 2 * (kPi * kPi), c = 0.35, f0 = 6.0;
    const double w0 = std::sqrt(k / m), gamma = c / (2 * m), wd = std::sqrt(w0 * w0 - gamma * gamma);
    // From rest at x = 0, driven at ω0: x(t) = F0/(cω0)·sin ω0t − F0/(cωd)·e^(−γt)·sin ωdt, an amplitude
    // that grows towards F0/(cω0).
    const auto resonant = [&](double t) {
        return f0 / (c * w0) * std::sin(w0 * t) - f0 / (c * wd) * std::exp(-gamma * t) * std::sin(wd * t);
    };
    const double x_res = find_body(s, 3)->pos.x, x_off = find_body(s, 6)->pos.x;
    double worst = 0.0, peak_res = 0.0, peak_off = 0.0;
    testing::run_frames(s, 6.0, [&](double t, const SceneRuntime&) {
        const double x = find_body(s, 3)->pos.x - x_res;
        worst = std::max(worst, std::abs(x - resonant(t)));
        peak_res = std::max(peak_res, std::abs(x));
        peak_off = std::max(peak_off, std::abs(find_body(s, 6)->pos.x - x_off));
    });
    EXPECT_GT(peak_res, 1.5);
    EXPECT_LT(worst, 0.01 * peak_res);
    // Driven at 1.15 Hz, far from 0.5 Hz, the steady amplitude is only F0/m / |ω0² − ω²| (about 7 cm) and
    // the start-up transient is of the same size.
    const double w = 2 * kPi * 1.15;
    const double steady = f0 / m / std::hypot(w0 * w0 - w * w, 2 * gamma * w);
    EXPECT_LT(peak_off, 3 * steady);
    EXPECT_LT(peak_off, 0.1 * peak_res);
}

TEST(OscillatorPresetsInMotion, BilliardCueAndTargetLeaveAtRightAngles) {
    Scene s = preset_billiards();
    // Equal masses, elastic and frictionless: the target takes the cue's velocity along the line of centres
    // at impact, the cue keeps the rest, and the two leave at 90°.
    const double d = 0.84, offset = 1.65 - 1.25;
    const Vec2 n{std::sqrt(d * d - offset * offset) / d, offset / d};
    const Vec2 v{6.5, 0.0};
    const Vec2 target = n * dot(v, n), cue = v - target;
    ASSERT_NEAR(dot(target, cue), 0.0, 1e-12);
    // The cue meets B1 near 0.47 s and then runs clear of the others until the bottom cushion near 1.1 s.
    testing::run_frames(s, 0.8, [](double, const SceneRuntime&) {});
    const Vec2 got = find_body(s, 5)->vel;
    EXPECT_NEAR(got.x, cue.x, 0.02 * length(v));
    EXPECT_NEAR(got.y, cue.y, 0.02 * length(v));
}

TEST(OscillatorPresetsInMotion, SeesawTipsTowardsTheLargerTorque) {
    // 4 kg at 1.5 m against 2.5 kg at 3 m: the right arm's 7.5·g N·m outweighs the left's 6·g, so the
    // lever is not in equilibrium and turns clockwise (right end down).
    Scene s = preset_seesaw();
    testing::run_frames(s, 0.5, [](double, const SceneRuntime&) {});
    const Body& lever = *find_body(s, 3);
    EXPECT_LT(lever.angle, -0.01);
    EXPECT_LT(lever.omega, 0.0);
    // The pin holds the lever's centre on the pivot.
    EXPECT_NEAR(lever.pos.x, 0.0, 1e-3);
    EXPECT_NEAR(lever.pos.y, 1.8, 1e-3);
}

TEST(OscillatorPresetsInMotion, CradlePassesTheSwingDownTheRow) {
    Scene s = preset_cradle();
    // B1 reaches the row at v = √(2gL(1 − cos 50°)). Each of the four hits between equal balls with
    // restitution e hands on (1 + e)/2 of the speed, so B5 rises to 1 − cos θ5 = ((1 + e)/2)⁸·(1 − cos
    // 50°).
    const double e = 0.99, L = 3.5, g = 9.81, theta1 = 50.0 * kPi / 180.0;
    const double v1 = std::sqrt(2 * g * L * (1 - std::cos(theta1)));
    const double theta5 = std::acos(1 - std::pow((1 + e) / 2, 8) * (1 - std::cos(theta1)));
    double swing5 = 0.0, b1_after = 1e9;
    testing::run_frames(s, 2.3, [&](double t, const SceneRuntime&) {
        const Body& b5 = *find_body(s, 11);
        swing5 = std::max(swing5, std::atan2(b5.pos.x - 1.688, 6.0 - b5.pos.y));
        if (t > 1.2) b1_after = std::min(b1_after, -std::abs(find_body(s, 3)->vel.x));
    });
    EXPECT_NEAR(swing5, theta5, 0.5 * kPi / 180.0);
    // The first ball is left nearly at rest.
    EXPECT_GT(b1_after, -0.02 * v1);
}

}  // namespace
}  // namespace kinora
