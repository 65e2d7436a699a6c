#include "physics/world_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "collision/contact.h"
#include "model/polygon.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/step_context.h"
#include "physics/solver_threads.h"
#include "physics/step_profile.h"
#include "presets/registry.h"
#include "support/scenes.h"
#include "tasks/worker_pool.h"

namespace kinora {
namespace {

using testing::add_ball;
using testing::add_body;
using testing::add_cable;
using testing::add_pin;
using testing::add_rod;
using testing::add_spring;
using testing::discs_at_one_spot;
using testing::gravity_scene;
using testing::on;
using testing::run;
using testing::world;

constexpr double kDt = 1.0 / 60.0;

// Pose and velocity equal to the bit.
bool same_motion(const Body& a, const Body& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.angle == b.angle && a.vel.x == b.vel.x &&
           a.vel.y == b.vel.y && a.omega == b.omega;
}

TEST(FrameConstants, ClampsSubstepsAndIterations) {
    struct Case {
        uint32_t substeps, iters, want_substeps, want_iters;
    };
    for (const Case c : {Case{0, 0, 4, 1}, Case{1, 6, 4, 6}, Case{4, 1, 4, 1}, Case{32, 20, 32, 20},
                         Case{200, 50, 128, 20}}) {
        WorldSettings ws;
        ws.substeps = c.substeps;
        ws.solver_iters = c.iters;
        const FrameConstants k = frame_constants(ws, kDt, 0.0);
        EXPECT_EQ(k.substeps, c.want_substeps) << c.substeps;
        EXPECT_EQ(k.iterations, c.want_iters) << c.iters;
        EXPECT_DOUBLE_EQ(k.h, kDt / c.want_substeps);
    }
}

TEST(FrameConstants, BounceThresholdAndDragFloor) {
    WorldSettings ws;
    ws.air_drag = -1.0;
    const FrameConstants k = frame_constants(ws, kDt, 0.0);
    EXPECT_DOUBLE_EQ(k.h, 1.0 / 1920.0);
    EXPECT_DOUBLE_EQ(k.bounce_threshold, 0.25);
    EXPECT_EQ(k.air_drag, 0.0);
    EXPECT_NEAR(k.cable_cap, 1500.0 / (1920.0 * 1920.0), 1e-15);
    ws.substeps = 4;
    EXPECT_DOUBLE_EQ(frame_constants(ws, 0.1, 0.0).bounce_threshold, 2.0 * 9.81 * 0.025);
}

// Settings outside the ranges step exactly like the clamped values.
TEST(PhysicsStep, OutOfRangeSubstepsAndIterationsStepLikeTheirClamps) {
    auto stepped = [](uint32_t substeps, uint32_t iters) {
        Scene s = gravity_scene();
        s.settings.substeps = substeps;
        s.settings.solver_iters = iters;
        add_body(s, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
        Body& box = add_body(s, BoxShape{1.0, 1.0}, {0.2, 0.6}, 1.0);
        box.angle = 0.3;
        Body& bob = add_ball(s, {1.5, 2.0}, 1.0);
        testing::add_rod(s, world({1.0, 3.0}), on(bob), 1.2);
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 0.25);
        return s;
    };
    struct Case {
        uint32_t substeps, iters, same_substeps, same_iters;
    };
    for (const Case c : {Case{0, 0, 4, 1}, Case{1, 3, 4, 3}, Case{200, 50, 128, 20}}) {
        EXPECT_EQ(stepped(c.substeps, c.iters).bodies, stepped(c.same_substeps, c.same_iters).bodies)
            << c.substeps << "/" << c.iters;
    }
    EXPECT_NE(stepped(8, 6).bodies, stepped(4, 6).bodies);
}

// The engine assumes a positive frame step; anything else must leave scene and runtime untouched.
TEST(PhysicsStep, NonPositiveOrNonFiniteStepIsNoStep) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double dt : {0.0, -kDt, std::nan(""), inf, -inf, 1e-300}) {
        Scene s = gravity_scene();
        Body& b = add_ball(s, {0.0, 5.0}, 1.0);
        b.vel = {1.0, 2.0};
        const Scene before = s;
        SceneRuntime rt = new_scene_runtime();
        physics_step(s, rt, dt);
        EXPECT_EQ(s, before) << dt;
        EXPECT_FALSE(rt.e0.has_value()) << dt;
        EXPECT_EQ(rt.sim_time, 0.0) << dt;
        EXPECT_TRUE(rt.body_reports.empty()) << dt;
        EXPECT_TRUE(rt.body_samples.empty()) << dt;
    }
}

TEST(PhysicsStep, FreshRuntimeRefreshesFirstAndRecordsAtTheFrameStep) {
    Scene s = gravity_scene();
    const Body& b = add_ball(s, {0.0, 2.0}, 3.0);
    const uint64_t id = b.id;
    add_body(s, BoxShape{4.0, 1.0}, {0.0, -5.0}, 2.0, /*is_static=*/true);
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, kDt);
    ASSERT_TRUE(rt.e0.has_value());
    EXPECT_DOUBLE_EQ(*rt.e0, 3.0 * 9.81 * 2.0);  // energy before the step
    EXPECT_DOUBLE_EQ(rt.sim_time, kDt);
    ASSERT_EQ(rt.body_samples.size(), 1u);
    EXPECT_DOUBLE_EQ(rt.body_samples.at(id).back().t, kDt);
}

// The frame's reports measure each link on the first record of a repeated id, as a scan finds it, while
// the solver moves the later one.
TEST(PhysicsStep, LinksOnRepeatedIdsAreReportedOnTheFirstRecords) {
    Scene s = testing::links_on_repeated_ids();
    SceneRuntime rt = new_scene_runtime();
    for (int i = 0; i < 3; ++i) physics_step(s, rt, 1.0 / 60.0);
    const Body& hub = s.bodies[0];
    EXPECT_EQ(rt.spring_reports.at(s.springs[0].id).length,
              length(body_to_world(hub, {0.1, 0.0}) - Vec2{0.0, 3.0}));
    EXPECT_EQ(rt.rod_reports.at(s.rods[0].id).length, length(hub.pos - Vec2{0.0, -2.0}));
    EXPECT_EQ(rt.cable_reports.at(s.cables[0].id).path.back(), body_to_world(hub, {0.0, 0.1}));
    EXPECT_NEAR(rt.belt_reports.at(s.belts[0].id).length, 6 * 3.0 + 2 * std::numbers::pi * 0.3, 1e-9);
}

// The reports are of the frame's bodies alone, whatever the runtime held before: a body taken away loses
// its report, a new one gets one, and a repeated id keeps one report, the later body's.
TEST(PhysicsStep, BodyReportsFollowTheBodyList) {
    Scene s = gravity_scene();
    for (double x : {0.0, 1.0, 2.0}) add_ball(s, {x, 10.0}, 2.0);
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, kDt);
    physics_step(s, rt, kDt);
    const uint64_t gone = s.bodies[1].id;
    const auto ids_of = [](const SceneRuntime& r) {
        std::vector<uint64_t> ids;
        for (const auto& entry : r.body_reports) ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    struct Case {
        const char* change;
        void (*apply)(Scene&, uint64_t);
    };
    const Case cases[] = {
        {"body taken away",
         [](Scene& sc, uint64_t id) {
             std::erase_if(sc.bodies, [id](const Body& b) { return b.id == id; });
         }},
        {"body added",
         [](Scene& sc, uint64_t) {
             add_ball(sc, {5.0, 10.0}, 4.0);
         }},
        {"id repeated",
         [](Scene& sc, uint64_t) {
             sc.bodies.push_back(sc.bodies.front());
             sc.bodies.back().mass = 8.0;
         }},
        {"list emptied", [](Scene& sc, uint64_t) { sc.bodies.clear(); }},
    };
    for (const Case& c : cases) {
        c.apply(s, gone);
        physics_step(s, rt, kDt);
        std::vector<uint64_t> expected;
        for (const Body& b : s.bodies) expected.push_back(b.id);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(ids_of(rt), expected) << c.change;
        // Each report is the weight of the last body of its id.
        for (const uint64_t id : expected) {
            const auto last =
                std::find_if(s.bodies.rbegin(), s.bodies.rend(), [id](const Body& b) { return b.id == id; });
            EXPECT_NEAR(rt.body_reports.at(id).gravity.y, -last->mass * 9.81, 1e-9) << c.change;
            // The frame's sample of the id carries the same report's values.
            const TelemetrySample& sample = rt.body_samples.at(id).back();
            const BodyReport& report = rt.body_reports.at(id);
            EXPECT_EQ(sample.t, rt.sim_time);
            EXPECT_EQ(sample.ek, report.ek) << c.change;
            EXPECT_EQ(sample.ep, report.ep) << c.change;
            EXPECT_EQ(sample.accel, length(report.accel)) << c.change;
        }
    }
}

TEST(PhysicsStep, StaticBodyReportHasNoMotionTerms) {
    Scene s = gravity_scene();
    const Body& ground = add_body(s, BoxShape{4.0, 1.0}, {0.0, 3.0}, 5.0, /*is_static=*/true);
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, kDt);
    const BodyReport& r = rt.body_reports.at(ground.id);
    EXPECT_EQ(r.ek, 0.0);
    EXPECT_EQ(r.ep, 0.0);
    EXPECT_EQ(r.accel, Vec2{});
    EXPECT_EQ(r.gravity, Vec2{});
    EXPECT_EQ(rt.ek + rt.ep_grav, 0.0);
}

// Semi-implicit Euler: velocity exact under constant force, position lags by g·t·h/2.
TEST(PhysicsStep, FreeFallFollowsTheClosedForm) {
    Scene s = gravity_scene();
    const Body& b = add_ball(s, {0.0, 10.0}, 2.0);
    const uint64_t id = b.id;
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 1.0);
    const double t = rt.sim_time, g = 9.81;
    EXPECT_NEAR(s.bodies[0].vel.y, -g * t, 1e-6);  // rebuilt from positions: rounding only
    EXPECT_NEAR(s.bodies[0].pos.y, 10.0 - 0.5 * g * t * t, 0.005);
    const BodyReport& r = rt.body_reports.at(id);
    EXPECT_NEAR(r.gravity.y, -2.0 * g, 1e-9);
    EXPECT_NEAR(r.net.y, -2.0 * g, 1e-9);
    EXPECT_NEAR(r.accel.y, -g, 1e-6);
    // Mechanical energy is conserved to the integrator's O(h) error.
    EXPECT_NEAR(rt.total_energy(), *rt.e0, 0.01 * *rt.e0);
}

TEST(PhysicsStep, ProjectileRangeAndApex) {
    struct Case {
        double vx, vy;
    };
    for (const Case c : {Case{5.0, 5.0}, Case{8.0, 3.0}, Case{2.0, 9.0}}) {
        Scene s = gravity_scene();
        Body& b = add_ball(s, {0.0, 0.0}, 1.0);
        b.vel = {c.vx, c.vy};
        SceneRuntime rt = new_scene_runtime();
        const double g = 9.81;
        double apex = 0.0, landing_x = 0.0;
        Vec2 prev = s.bodies[0].pos;
        for (int i = 0; i < 600; ++i) {
            physics_step(s, rt, kDt);
            const Vec2 p = s.bodies[0].pos;
            apex = std::max(apex, p.y);
            if (prev.y >= 0.0 && p.y < 0.0) {
                landing_x = prev.x + (p.x - prev.x) * prev.y / (prev.y - p.y);
                break;
            }
            prev = p;
        }
        // Frame sampling misses the true apex by at most g·(dt/2)²/2 ≈ 0.35 mm.
        EXPECT_NEAR(apex, c.vy * c.vy / (2.0 * g), 0.005) << c.vx << "," << c.vy;
        EXPECT_NEAR(landing_x, 2.0 * c.vx * c.vy / g, 0.01) << c.vx << "," << c.vy;
    }
}

TEST(PhysicsStep, AirDragIsLinearAndInNoCategory) {
    Scene s = gravity_scene(0.0);
    s.settings.air_drag = 0.5;
    Body& b = add_ball(s, {0.0, 0.0}, 2.0);
    b.vel = {4.0, 0.0};
    const uint64_t id = b.id;
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 2.0);
    // dv/dt = −c·v, so v = v0·e^(−c·t), whatever the mass.
    EXPECT_NEAR(s.bodies[0].vel.x, 4.0 * std::exp(-0.5 * rt.sim_time), 1e-3);
    EXPECT_EQ(rt.body_reports.at(id).net, Vec2{});
}

// Times of upward zero crossings of a sampled signal, linearly interpolated.
std::vector<double> upward_crossings(const std::vector<double>& t, const std::vector<double>& v) {
    std::vector<double> out;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0.0 && v[i] >= 0.0)
            out.push_back(t[i - 1] + (t[i] - t[i - 1]) * -v[i - 1] / (v[i] - v[i - 1]));
    return out;
}

double mean_period(const std::vector<double>& crossings) {
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

TEST(PhysicsStep, SpringMassPeriodAndBoundedEnergy) {
    struct Case {
        double mass, k;
    };
    for (const Case c : {Case{2.0, 50.0}, Case{0.5, 200.0}, Case{4.0, 10.0}}) {
        Scene s = gravity_scene(0.0);
        Body& b = add_ball(s, {1.2, 0.0}, c.mass);
        b.lock_rotation = true;
        add_spring(s, world({0.0, 0.0}), on(b), c.k, 1.0);
        SceneRuntime rt = new_scene_runtime();
        std::vector<double> t, x;
        double max_drift = 0.0;
        for (int i = 0; i < 1200; ++i) {
            physics_step(s, rt, kDt);
            t.push_back(rt.sim_time);
            x.push_back(s.bodies[0].pos.x - 1.0);
            max_drift = std::max(max_drift, std::abs(rt.total_energy() - *rt.e0));
        }
        const double period = 2.0 * std::numbers::pi * std::sqrt(c.mass / c.k);
        const auto crossings = upward_crossings(t, x);
        ASSERT_GE(crossings.size(), 3u);
        EXPECT_NEAR(mean_period(crossings), period, 0.005 * period) << c.mass << "/" << c.k;
        // E0 = ½·k·0.2²; the symplectic integrator keeps the error bounded rather than growing.
        EXPECT_NEAR(*rt.e0, 0.5 * c.k * 0.04, 1e-12);
        EXPECT_LT(max_drift, 0.01 * *rt.e0) << c.mass << "/" << c.k;
    }
}

TEST(PhysicsStep, SpringReportMatchesHookeAtRest) {
    // A mass hanging at rest on a spring: k·x = m·g, reported force m·g, elastic energy ½·k·x².
    const double m = 1.5, k = 60.0, g = 9.81, rest = 0.8;
    const double x = m * g / k;
    Scene s = gravity_scene(g);
    Body& b = add_ball(s, {0.0, -(rest + x)}, m);
    b.lock_rotation = true;
    const Spring& sp = add_spring(s, world({0.0, 0.0}), on(b), k, rest);
    const uint64_t spring_id = sp.id, body_id = b.id;
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 0.5);
    const SpringReport& r = rt.spring_reports.at(spring_id);
    EXPECT_NEAR(r.extension, x, 1e-6);
    EXPECT_NEAR(r.force, m * g, 1e-3);
    EXPECT_NEAR(rt.ep_elastic, 0.5 * k * x * x, 1e-6);
    EXPECT_NEAR(rt.body_reports.at(body_id).elastic.y, m * g, 1e-3);
}

TEST(PhysicsStep, BoxRestsOnGroundWithItsWeightAsNormalForce) {
    const double m = 3.0, g = 9.81;
    Scene s = gravity_scene(g);
    add_body(s, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    const Body& box = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.5}, m);
    const uint64_t id = box.id;
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 1.0);
    const Vec2 settled = s.bodies[1].pos;
    run(s, rt, 10.0);
    const BodyReport& r = rt.body_reports.at(id);
    EXPECT_NEAR(r.normal.y, m * g, 0.01 * m * g);
    EXPECT_NEAR(r.normal.x, 0.0, 1e-6);
    ASSERT_TRUE(r.support_normal.has_value());
    EXPECT_NEAR(r.support_normal->x, 0.0, 1e-9);
    EXPECT_NEAR(r.support_normal->y, 1.0, 1e-9);
    EXPECT_LT(length(s.bodies[1].pos - settled), 1e-3);
    EXPECT_NEAR(s.bodies[1].angle, 0.0, 1e-6);
}

// A 2 kg block with μs 0.5 dropped flat onto a static slab at `degrees`: where it is at the end of the frame
// it first touches in and after 1 s, measured from where it touches, along the slab; its speed then; and its
// speeds right after the landing substep (the first substep's after contact whose pre-solve speed, the last
// substep's with its gravity, no longer approaches the slab), across and along the slab.
struct SlopeLanding {
    double landed = 0.0, slid = 0.0, speed = 0.0;
    double off = 0.0, along = 0.0, spin = 0.0;
    bool measured = false;
};

SlopeLanding land_on_slope(double degrees, double e, double mu_k, double drop) {
    const double g = 9.81, h = kDt / 32, th = degrees * std::numbers::pi / 180.0;
    const Vec2 up{-std::sin(th), std::cos(th)}, down_slope{-std::cos(th), -std::sin(th)};
    Scene s = gravity_scene(g);
    Body& slab = add_body(s, BoxShape{10.0, 1.0}, up * -0.5, 1.0, /*is_static=*/true);
    slab.angle = th;
    Body& block = add_body(s, BoxShape{1.0, 1.0}, up * 0.5 + Vec2{0.0, drop}, 2.0);
    block.angle = th;
    for (Body& b : s.bodies) {
        b.mu_s = 0.5;
        b.mu_k = mu_k;
        b.restitution = e;
    }
    // It falls straight down by `drop` onto the slab.
    const Vec2 touch = block.pos - Vec2{0.0, drop};
    const uint64_t id = block.id;
    SlopeLanding out;
    bool touched = false;
    const ContactProbe probe = [&](const std::vector<Body>& bodies, const std::vector<Contact>& got, bool) {
        touched = touched || !got.empty();
        const Vec2 v = bodies[1].vel + Vec2{0.0, g * h};
        if (touched && !out.measured && dot(v, up) > -0.05) {
            out = {0.0, 0.0, 0.0, dot(v, up), dot(v, down_slope), bodies[1].omega, true};
        }
    };
    SceneRuntime rt = new_scene_runtime();
    rt.step_scratch.set_contact_probe(&probe);
    std::optional<Vec2> landed;
    while (rt.sim_time < 1.0) {
        physics_step(s, rt, kDt);
        if (!landed && length(rt.body_reports.at(id).normal) > 0.0) landed = s.bodies[1].pos;
    }
    if (!landed) out.measured = false;
    out.landed = landed ? dot(*landed - touch, down_slope) : 0.0;
    out.slid = dot(s.bodies[1].pos - touch, down_slope);
    out.speed = length(s.bodies[1].vel);
    return out;
}

// Dropped 1 mm to 3 cm onto a slab at 10–25°, the block lands with a slip along the slab of v·sin θ, within
// μs times its approach v·cos θ: the landing's friction stops it where it touches, whatever part of a substep
// it lands in, and a landing above the bounce threshold leaves straight off the slab at e times its approach,
// without spin. The rebound's flight, t = 2·e·v/g, carries it ½·g·sin θ·t² down the slab; below atan(μs / 2),
// about 14°, it lands within μs again and holds there (steeper, that landing slips, and kinetic friction
// stops it). Where μk < tan θ nothing stops a slip once it starts: a landing without a bounce holds on, and
// where a bouncing one ends is not checked. Held only by the overlap of its landing substep, the block slid
// up to 7 mm; judged in the next substep on that overlap alone, it let go at 25° and slid away; bounced
// corner by corner, it left spinning and slipping at 4 cm/s, and at times hardly bounced; turned by its
// landing's friction beyond what the overlap's loads could right, it was left on one corner, rocked onto
// the other and slid away at 25°.
TEST(PhysicsStep, BlockLandingOnASlopeBelowItsFrictionAngleHoldsWhereItTouches) {
    const double g = 9.81, mu_s = 0.5, threshold = 0.25;
    for (const double degrees : {10.0, 15.0, 20.0, 25.0}) {
        const double th = degrees * std::numbers::pi / 180.0;
        for (const double e : {0.0, 0.1, 0.3}) {
            for (const double mu_k : {0.3, 0.4, 0.5}) {
                for (const double drop : {0.001, 0.003, 0.01, 0.019, 0.0195, 0.023, 0.025, 0.03}) {
                    const SlopeLanding r = land_on_slope(degrees, e, mu_k, drop);
                    const std::string at = std::to_string(degrees) + "° e " + std::to_string(e) + " μk " +
                                           std::to_string(mu_k) + " " + std::to_string(drop) + " m";
                    ASSERT_TRUE(r.measured) << at;
                    const double approach = std::sqrt(2.0 * g * drop) * std::cos(th);
                    const bool bounce = e > 0 && approach > threshold;
                    EXPECT_NEAR(r.along, 0.0, 1e-3) << at;
                    EXPECT_NEAR(r.spin, 0.0, 1e-3) << at;
                    EXPECT_NEAR(r.off, bounce ? e * approach : 0.0, bounce ? 0.01 * e * approach : 1e-3)
                        << at;
                    if (!bounce) {
                        EXPECT_LT(std::abs(r.slid - r.landed), 1e-3) << at;
                        EXPECT_NEAR(r.slid, 0.0, 2e-4) << at;
                        EXPECT_LT(r.speed, 1e-6) << at;
                        continue;
                    }
                    if (!(mu_k > std::tan(th))) continue;
                    const double flight = 2.0 * e * approach / (g * std::cos(th));
                    if (2.0 * std::tan(th) <= mu_s) {
                        EXPECT_NEAR(r.slid, 0.5 * g * std::sin(th) * flight * flight, 2e-4) << at;
                    }
                    EXPECT_LT(r.speed, 1e-6) << at;
                }
            }
        }
    }
}

// Dropped onto a slab steeper than its friction angle, a block (no bounce) loses v·cos θ across the slab and
// μk times that along it in the landing, then slides on at g(sin θ − μk cos θ): holding a landing by its
// impact must not catch a block that static friction cannot hold.
TEST(PhysicsStep, BlockLandingOnASlopeAboveItsFrictionAngleSlidesAtTheKineticAcceleration) {
    struct Case {
        double degrees, mu_s, mu_k, drop;
    };
    const double g = 9.81;
    for (const Case c : {Case{30.0, 0.4, 0.3, 0.02}, Case{35.0, 0.5, 0.4, 0.01}, Case{35.0, 0.5, 0.4, 0.05},
                         Case{40.0, 0.6, 0.5, 0.02}}) {
        const double th = c.degrees * std::numbers::pi / 180.0;
        ASSERT_GT(std::tan(th), c.mu_s);
        const Vec2 up{-std::sin(th), std::cos(th)}, down_slope{-std::cos(th), -std::sin(th)};
        Scene s = gravity_scene(g);
        Body& slab = add_body(s, BoxShape{40.0, 1.0}, up * -0.5, 1.0, /*is_static=*/true);
        slab.angle = th;
        Body& block = add_body(s, BoxShape{1.0, 1.0}, up * 0.5 + Vec2{0.0, c.drop}, 2.0);
        block.angle = th;
        for (Body& b : s.bodies) {
            b.mu_s = c.mu_s;
            b.mu_k = c.mu_k;
            b.restitution = 0.0;
        }
        const std::string at = std::to_string(c.degrees) + "° " + std::to_string(c.drop) + " m";
        const double v = std::sqrt(2.0 * g * c.drop), landing = v / g;
        const double a = g * (std::sin(th) - c.mu_k * std::cos(th));
        const double after_landing = v * (std::sin(th) - c.mu_k * std::cos(th));
        SceneRuntime rt = new_scene_runtime();
        while (rt.sim_time < landing + 0.2) physics_step(s, rt, kDt);
        const double t_early = rt.sim_time;
        const double early = dot(s.bodies[1].vel, down_slope);
        while (rt.sim_time < landing + 0.6) physics_step(s, rt, kDt);
        const double late = dot(s.bodies[1].vel, down_slope);
        EXPECT_NEAR((late - early) / (rt.sim_time - t_early), a, 0.01 * a) << at;
        EXPECT_NEAR(late, after_landing + a * (rt.sim_time - landing), 0.02 * late) << at;
        EXPECT_NEAR(dot(s.bodies[1].vel, up), 0.0, 1e-3) << at;
        EXPECT_NEAR(s.bodies[1].omega, 0.0, 1e-3) << at;
    }
}

// A box dropped flat onto flat ground bounces to e² times its drop, level: on both its corners at once.
// Bounced one corner after the other, the first corner's push set it spinning at up to 2.4 rad/s, and it rose
// to a fifth to a third of that height.
TEST(PhysicsStep, BoxDroppedFlatBouncesToRestitutionSquaredTimesItsDrop) {
    struct Case {
        double width, drop, e, mu;
    };
    for (const Case c : {Case{1.0, 0.5, 0.3, 0.0}, Case{1.0, 0.5, 0.5, 0.5}, Case{1.0, 0.5, 0.8, 0.5},
                         Case{2.0, 0.2, 0.5, 0.5}, Case{0.4, 1.0, 0.65, 0.3}}) {
        Scene s = gravity_scene();
        add_body(s, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
        add_body(s, BoxShape{c.width, 0.5}, {0.0, 0.25 + c.drop}, 2.0);
        for (Body& b : s.bodies) {
            b.mu_s = c.mu;
            b.mu_k = c.mu;
            b.restitution = c.e;
        }
        SceneRuntime rt = new_scene_runtime();
        bool rising = false;
        double apex = 0.0, spin = 0.0;
        while (rt.sim_time < 3.0) {
            physics_step(s, rt, kDt);
            const Body& b = s.bodies[1];
            if (!rising && b.vel.y > 0) rising = true;
            if (!rising) continue;
            apex = std::max(apex, b.pos.y - 0.25);
            spin = std::max(spin, std::abs(b.omega));
            if (b.vel.y < 0) break;
        }
        const std::string at = "width " + std::to_string(c.width) + " e " + std::to_string(c.e);
        EXPECT_NEAR(apex, c.e * c.e * c.drop, 0.02 * c.e * c.e * c.drop) << at;
        EXPECT_LT(spin, 1e-6) << at;
        EXPECT_NEAR(s.bodies[1].pos.x, 0.0, 1e-9) << at;
    }
}

// Ten columns of twenty 0.5 m boxes side by side, settled: the boxes stay put, and read as still. The speeds
// the last substep of a frame leaves in such a tall pile are mm/s that are no motion; reported, whole columns
// read as moving (2.7 % of the samples above 1 mm/s, up to 1.5 mm/s, in nearly every frame).
TEST(PhysicsStep, SettledPileReadsAsStill) {
#ifndef NDEBUG
    GTEST_SKIP() << "optimised builds only: 200 boxes over 10 s take minutes without optimisation";
#endif
    Scene s = gravity_scene();
    add_body(s, BoxShape{30.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    for (int row = 0; row < 20; ++row) {
        for (int col = 0; col < 10; ++col) {
            Body& b = add_body(s, BoxShape{0.5, 0.5}, {-5.0 + 0.5 * col, 0.25 + 0.501 * row}, 0.5);
            b.mu_s = 0.5;
            b.mu_k = 0.4;
            b.restitution = 0.1;
        }
    }
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 5.0);
    std::vector<Vec2> settled;
    for (const Body& b : s.bodies) settled.push_back(b.pos);
    int samples = 0, moving = 0, frames_moving = 0;
    double fastest = 0.0, hardest = 0.0;
    for (int frame = 0; frame < 300; ++frame) {
        physics_step(s, rt, kDt);
        bool any = false;
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const double speed = length(s.bodies[i].vel);
            ++samples;
            fastest = std::max(fastest, speed);
            hardest = std::max(hardest, length(rt.body_reports.at(s.bodies[i].id).accel));
            if (speed > 1e-3) {
                ++moving;
                any = true;
            }
        }
        if (any) ++frames_moving;
    }
    double drift = 0.0;
    for (std::size_t i = 1; i < s.bodies.size(); ++i)
        drift = std::max(drift, length(s.bodies[i].pos - settled[i]));
    EXPECT_LT(drift, 1e-4);
    EXPECT_LT(moving, samples / 200) << fastest;
    EXPECT_LT(frames_moving, 30);
    EXPECT_LT(fastest, 1e-3);
    EXPECT_LT(hardest, 0.2);
}

// A box that static friction holds on another moves with it, however slowly it starts: a stack of two on
// a slope just past their friction angle (the lower one slides, the upper one rides on it) and a box on a
// cart that a small steady force pulls along frictionless ground. Both follow the closed form, the upper
// one with the lower from the first frame on. Held and slower than 1 cm/s, the upper box took its mean
// speed over the frame as its speed, half of what it had as it started: it fell behind and slipped.
TEST(PhysicsStep, ABoxHeldOnAMovingBodyMovesWithIt) {
    struct Case {
        const char* name;
        double degrees;        // of the ground
        bool ground_friction;  // as the boxes', or none
        double force;          // N, along the ground on the lower body
    };
    const double mu_s = 0.3, mu_k = 0.24, m_low = 4.0, m_top = 1.0, T = 3.0;
    const double past = std::atan(1.001 * mu_s) * 180.0 / std::numbers::pi;
    for (const Case c : {Case{"stack on a slope", past, true, 0.0}, Case{"box on a cart", 0.0, false, 1.5}}) {
        const double th = c.degrees * std::numbers::pi / 180.0;
        const Vec2 up{-std::sin(th), std::cos(th)}, down{-std::cos(th), -std::sin(th)};
        Scene s = gravity_scene();
        Body& ground = add_body(s, BoxShape{200.0, 1.0}, up * -0.5, 1.0, /*is_static=*/true);
        ground.angle = th;
        ground.mu_s = c.ground_friction ? mu_s : 0.0;
        ground.mu_k = c.ground_friction ? mu_k : 0.0;
        add_body(s, BoxShape{2.0, 0.5}, up * 0.25, m_low);
        add_body(s, BoxShape{1.0, 0.5}, up * 0.75, m_top);
        for (std::size_t i : {1, 2}) {
            Body& b = s.bodies[i];
            b.angle = th;
            b.mu_s = mu_s;
            b.mu_k = mu_k;
            b.restitution = 0.0;
        }
        if (c.force > 0.0)
            s.forces.push_back(new_applied_force(
                take_id(s), "Pull", {.body_id = s.bodies[1].id, .magnitude = c.force, .angle_deg = 180.0}));
        // Along `down`: the slope's pull less kinetic friction, or the force on both boxes.
        const double a =
            c.force > 0.0 ? c.force / (m_low + m_top) : 9.81 * (std::sin(th) - mu_k * std::cos(th));
        const Vec2 start_low = s.bodies[1].pos, start_top = s.bodies[2].pos;
        SceneRuntime rt = new_scene_runtime();
        double slip = 0.0;  // the largest share of a·t the boxes' speeds differ by
        const int frames = static_cast<int>(std::lround(T / kDt));
        for (int frame = 0; frame < frames; ++frame) {
            physics_step(s, rt, kDt);
            const double v = a * (frame + 1) * kDt;
            slip = std::max(slip, std::abs(dot(s.bodies[2].vel - s.bodies[1].vel, down)) / v);
        }
        EXPECT_LT(slip, 0.01) << c.name;
        for (std::size_t i : {1, 2}) EXPECT_NEAR(dot(s.bodies[i].vel, down), a * T, 0.01 * a * T) << c.name;
        const double d = 0.5 * a * T * T;
        EXPECT_NEAR(dot(s.bodies[1].pos - start_low, down), d, 0.01 * d) << c.name;
        EXPECT_NEAR(dot(s.bodies[2].pos - start_top, down), d, 0.01 * d) << c.name;
        EXPECT_NEAR(dot(s.bodies[2].pos - s.bodies[1].pos - (start_top - start_low), down), 0.0, 1e-4)
            << c.name;
    }
}

// Joints and contacts in one scene: a box resting on the ground (contacts alone), a box on a pin and a rod
// (joints alone), a box on the ground held to a pin (both) and a free ball (neither). Each keeps to what
// holds it, and the ball falls as in the closed form.
TEST(PhysicsStep, JointsAndContactsEachHoldTheirOwnBodies) {
    const double g = 9.81;
    Scene s = gravity_scene(g);
    add_body(s, BoxShape{20.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    add_body(s, BoxShape{1.0, 1.0}, {-6.0, 0.5}, 3.0);
    const Body& hung = add_body(s, BoxShape{0.4, 0.4}, {0.0, 6.0}, 2.0);
    add_pin(s, on(hung, {0.0, 0.2}), world({0.0, 6.2}));
    add_rod(s, on(hung, {0.2, 0.0}), world({1.2, 6.0}), 1.0);
    const Body& tied = add_body(s, BoxShape{1.0, 1.0}, {5.0, 0.5}, 3.0);
    add_pin(s, on(tied, {0.0, 0.5}), world({5.0, 1.0}));
    const Body& ball = add_ball(s, {-3.0, 50.0}, 1.0);
    const std::size_t ir = 1, ih = 2, it = 3, ib = 4;
    ASSERT_EQ(s.bodies[ib].id, ball.id);
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 1.0);
    EXPECT_NEAR(s.bodies[ir].pos.y, 0.5, 2e-3);
    EXPECT_NEAR(rt.body_reports.at(s.bodies[ir].id).normal.y, 3.0 * g, 0.01 * 3.0 * g);
    EXPECT_LT(length(body_to_world(s.bodies[ih], {0.0, 0.2}) - Vec2{0.0, 6.2}), 1e-3);
    EXPECT_NEAR(length(body_to_world(s.bodies[ih], {0.2, 0.0}) - Vec2{1.2, 6.0}), 1.0, 1e-3);
    EXPECT_LT(length(s.bodies[it].pos - Vec2{5.0, 0.5}), 2e-3);
    const double t = rt.sim_time;
    EXPECT_NEAR(s.bodies[ib].vel.y, -g * t, 1e-6);
    EXPECT_NEAR(s.bodies[ib].pos.y, 50.0 - 0.5 * g * t * t, 0.005);
}

// A rope between two fixed points moves no body, so the bodies move the same to the bit with it or without,
// whatever pins, rods and contacts they have: a stack, a swinging box on a rod striking it, a box pinned
// where it rests.
TEST(PhysicsStep, ARopeOnFixedPointsLeavesJointsAndContactsBitForBit) {
    const auto make = [](bool rope) {
        Scene s = gravity_scene(9.81);
        add_body(s, BoxShape{20.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
        for (int k = 0; k < 3; ++k) add_body(s, BoxShape{1.0, 1.0}, {0.02 * k, 0.5 + 1.0 * k}, 2.0);
        const Body& swing = add_body(s, BoxShape{0.5, 0.5}, {-3.0, 4.0}, 4.0);
        add_rod(s, on(swing), world({0.0, 4.0}), 3.0);
        const Body& tied = add_body(s, BoxShape{1.0, 1.0}, {5.0, 0.5}, 3.0);
        add_pin(s, on(tied, {0.4, 0.5}), world({5.4, 1.0}));
        const Body& hung = add_body(s, BoxShape{0.4, 0.4}, {-6.0, 4.0}, 1.0);
        add_pin(s, on(hung, {0.0, 0.2}), world({-6.0, 4.2}));
        add_body(s, BoxShape{0.3, 0.3}, {-6.1, 1.0}, 0.5);  // falls to the ground beside it
        if (rope) add_cable(s, world({-9.0, 8.0}), world({9.0, 8.0})).length = 30.0;
        return s;
    };
    Scene plain = make(false), roped = make(true);
    SceneRuntime rp = new_scene_runtime(), rr = new_scene_runtime();
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (int frame = 0; frame < 90; ++frame) {
        physics_step(plain, rp, kDt);
        physics_step(roped, rr, kDt);
        for (std::size_t i = 0; i < plain.bodies.size(); ++i) {
            const Body& a = plain.bodies[i];
            const Body& b = roped.bodies[i];
            ASSERT_TRUE(bits(a.pos.x) == bits(b.pos.x) && bits(a.pos.y) == bits(b.pos.y) &&
                        bits(a.angle) == bits(b.angle) && bits(a.vel.x) == bits(b.vel.x) &&
                        bits(a.vel.y) == bits(b.vel.y) && bits(a.omega) == bits(b.omega))
                << "body " << i << " frame " << frame;
        }
    }
    // The swing did strike the stack.
    EXPECT_GT(std::abs(plain.bodies[3].pos.x - 0.04) + std::abs(plain.bodies[3].angle), 0.01);
}

// A battery drives a motor on a disc's axle through an OUT port. While the drive is torque limited the
// disc obeys J·dω/dt = s·(E − ω/kv)/R, so ω = kv·E·(1 − e^(−t/τ)) with τ = R·J·kv/s.
TEST(PhysicsStep, BatteryPoweredMotorSpinsTheDiscUpToItsNoLoadSpeed) {
    Scene s = gravity_scene(0.0);
    Body& disc = add_body(s, CircleShape{0.5}, {0.0, 0.0}, 2.0);
    disc.collidable = false;
    const uint64_t disc_id = disc.id;
    const uint64_t pin = testing::add_pin(s, BodyAnchor{disc_id, {}}, world({0.0, 0.0})).id;
    CircuitModule box;
    box.id = take_id(s);
    add_component(box.schematic, Battery{12.0, 0.5, 1e6, 1.0}, 0, 0, 1);
    const uint64_t port = add_component(box.schematic, PortOutput{"M", 0.0}, 2, 0, 1);
    add_wire(box.schematic, 0, -1, 2, -1);
    add_wire(box.schematic, 0, 1, 2, 1);
    s.circuits.push_back(box);
    ElectricDevice motor;
    motor.id = take_id(s);
    motor.kind = ElectricDeviceKind::Motor;
    motor.target_pin_id = pin;
    motor.source_circuit_id = box.id;
    motor.source_port_id = port;
    s.electric_devices.push_back(motor);

    const double e = 12.0, kv = motor.kv, j = 0.5 * 2.0 * 0.25;
    const double r = motor.resistance + 0.5 + 2.0 / 500.0;  // motor, battery and two wires
    const double tau = r * j * kv / motor.strength;
    SceneRuntime rt = new_scene_runtime();
    while (rt.sim_time < tau) physics_step(s, rt, kDt);
    // The drive lags its circuit by one substep; allow a few substeps' worth of speed.
    const double h = kDt / 32.0;
    EXPECT_NEAR(s.bodies[0].omega, kv * e * (1.0 - std::exp(-rt.sim_time / tau)), 4.0 * h / tau * kv * e);
    EXPECT_GT(rt.pin_reports.at(pin).motor_torque, 0.0);
    ASSERT_EQ(rt.device_outputs.count(motor.id), 1u);
    EXPECT_EQ(rt.circuit_solutions.count(box.id), 1u);
    while (rt.sim_time < 30.0 * tau) physics_step(s, rt, kDt);
    EXPECT_NEAR(s.bodies[0].omega, kv * e, 1e-3);
    EXPECT_NEAR(rt.device_outputs.at(motor.id).current, 0.0, 1e-3);
    EXPECT_NEAR(rt.body_reports.at(disc_id).ek, 0.5 * j * kv * e * kv * e, 1e-2);
}

// A concave star floating in a tank and landing on a floor: collision and buoyancy both need its pieces.
Scene star_in_tank() {
    Scene s = gravity_scene();
    add_body(s, BoxShape{20, 1}, {0, -0.5}, 1.0, true);
    add_body(s, PolygonShape{star_polygon(40, 1.0, 0.6, 0.1)}, {0.3, 1.5}, 400.0);
    FluidZone z;
    z.id = take_id(s);
    z.pos = {0, 1};
    z.width = 10;
    z.height = 2;
    z.density = 400;
    z.drag = 0.3;
    s.fluids.push_back(z);
    return s;
}

TEST(PhysicsStep, ConcavePolygonIsDecomposedOncePerShape) {
    Scene s = star_in_tank();
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 0.5);
    EXPECT_EQ(rt.piece_cache.decompositions, 2u);  // the floor and the star, not once per frame or tank
    std::get<PolygonShape>(s.bodies[1].shape).vertices[0].x *= 1.1;
    run(s, rt, 0.5);
    EXPECT_EQ(rt.piece_cache.decompositions, 3u);
}

TEST(PhysicsStep, CachedPiecesMoveBodiesExactlyAsFreshOnes) {
    Scene cached = star_in_tank(), fresh = star_in_tank();
    SceneRuntime rc = new_scene_runtime(), rf = new_scene_runtime();
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            physics_step(cached, rc, kDt);
            rf.piece_cache = PieceCache{};  // every frame cuts the shapes afresh
            physics_step(fresh, rf, kDt);
        }
    };
    frames(40);
    // An edit between frames must not leave the old pieces in use.
    for (Scene* s : {&cached, &fresh}) {
        for (Vec2& v : std::get<PolygonShape>(s->bodies[1].shape).vertices) v = v * 0.7;
    }
    frames(40);
    const Body& a = cached.bodies[1];
    const Body& b = fresh.bodies[1];
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.angle, b.angle);
    EXPECT_EQ(a.vel, b.vel);
    EXPECT_EQ(a.omega, b.omega);
    EXPECT_EQ(rc.body_reports.at(a.id).buoyancy, rf.body_reports.at(b.id).buoyancy);
    EXPECT_GT(rc.body_reports.at(a.id).buoyancy.y, 1.0);  // it does float
}

// A frame keeps the last frame's id map and colliders while nothing they are built from changed. Stepped with
// the runtime's step state living on from frame to frame, a scene must move exactly as when each frame is
// stepped with fresh state, through edits of shapes, collidable flags and the body list.
TEST(PhysicsStep, StateKeptFromTheLastFrameMovesBodiesAsAFreshStep) {
    Scene kept = gravity_scene();
    add_body(kept, BoxShape{8.0, 1.0}, {0.0, -0.5}, 1.0, true);
    for (int k = 0; k < 4; ++k) add_body(kept, BoxShape{0.5, 0.5}, {0.3 * k - 0.4, 0.5 + 0.6 * k}, 1.0);
    add_ball(kept, {0.9, 0.4}, 1.0, 0.25).collidable = true;
    // Links find their bodies through the id map.
    add_spring(kept, WorldAnchor{{-0.4, 3.0}}, BodyAnchor{kept.bodies[1].id, {0.1, 0.1}}, 40.0, 1.5);
    add_spring(kept, BodyAnchor{kept.bodies[4].id, {}}, BodyAnchor{kept.bodies[5].id, {}}, 20.0, 0.8);
    Scene fresh = kept;
    SceneRuntime rk = new_scene_runtime(), rf = new_scene_runtime();
    struct Edit {
        int frame;
        const char* what;
        void (*apply)(Scene&);
    };
    const Edit edits[] = {
        {15, "a box grew",
         [](Scene& s) {
             s.bodies[2].shape = BoxShape{0.7, 0.4};
         }},
        {20, "the ball shrank", [](Scene& s) { s.bodies[5].shape = CircleShape{0.15}; }},
        {30, "a box stopped colliding", [](Scene& s) { s.bodies[3].collidable = false; }},
        {45, "two bodies swapped places in the list", [](Scene& s) { std::swap(s.bodies[1], s.bodies[4]); }},
        {60, "the box collides again", [](Scene& s) { s.bodies[4].collidable = true; }},
        {75, "a body was added",
         [](Scene& s) {
             add_ball(s, {-1.0, 2.0}, 1.0, 0.2).collidable = true;
         }},
        {90, "a body was removed", [](Scene& s) { s.bodies.erase(s.bodies.begin() + 2); }},
        {105, "a body took a new id", [](Scene& s) { s.bodies[1].id = take_id(s); }},
    };
    for (int frame = 0; frame < 120; ++frame) {
        for (const Edit& e : edits) {
            if (e.frame != frame) continue;
            e.apply(kept);
            e.apply(fresh);
        }
        physics_step(kept, rk, kDt);
        rf.step_scratch = StepScratch();
        physics_step(fresh, rf, kDt);
        ASSERT_EQ(kept.bodies.size(), fresh.bodies.size());
        for (std::size_t i = 0; i < kept.bodies.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(frame) + ", body " + std::to_string(i));
            const Body &a = kept.bodies[i], &b = fresh.bodies[i];
            ASSERT_EQ(a.pos, b.pos);
            ASSERT_EQ(a.angle, b.angle);
            ASSERT_EQ(a.vel, b.vel);
            ASSERT_EQ(a.omega, b.omega);
            ASSERT_EQ(rk.body_reports.at(a.id).normal, rf.body_reports.at(b.id).normal);
        }
    }
    EXPECT_GT(rk.body_reports.at(kept.bodies[1].id).normal.y, 1.0);  // the boxes do rest on something
}

TEST(PhysicsStep, CrowdBeyondTheContactLimitIsFlaggedUntilItSpreads) {
    Scene s = discs_at_one_spot(1415);
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, kDt);
    EXPECT_TRUE(rt.too_many_contacts);
    for (size_t k = 0; k < s.bodies.size(); ++k) s.bodies[k].pos = {0.5 * (k % 40), 0.5 * (k / 40)};
    physics_step(s, rt, kDt);
    EXPECT_FALSE(rt.too_many_contacts);
}

// A profile only watches: the pile steps to the same bits with one as without, and it books every frame's
// stages, the pool's part of each within the stage, and ordered jobs whose span lies within their work.
TEST(PhysicsStep, AProfiledStepGivesTheSameResultsAndBooksItsStages) {
    Scene start = testing::box_pile(150);
    SceneRuntime start_rt = new_scene_runtime();
    start_rt.threads.set_count(1);
    run(start, start_rt, 1.0);
    start_rt.threads.set_runner(std::make_shared<WorkerPool>(4));
    start_rt.threads.set_count(4);
    start_rt.threads.force(true);
    Scene plain = start, profiled = start;
    SceneRuntime plain_rt = start_rt, profiled_rt = start_rt;
    // A pile this small stays off the threads by default; here its faces' passes are to run on them.
    plain_rt.threads.set_least_faces(0);
    profiled_rt.threads.set_least_faces(0);
    constexpr int kFrames = 5;
    for (int f = 0; f < kFrames; ++f) physics_step(plain, plain_rt, kDt);
    StepProfile profile;
    profiled_rt.threads.set_profile(&profile);
    for (int f = 0; f < kFrames; ++f) physics_step(profiled, profiled_rt, kDt);
    for (size_t i = 0; i < plain.bodies.size(); ++i) {
        const Body& a = plain.bodies[i];
        const Body& b = profiled.bodies[i];
        ASSERT_TRUE(same_motion(a, b)) << "body " << i;
    }
    EXPECT_EQ(profile.frames, kFrames);
    for (const StepStage stage :
         {StepStage::Frame, StepStage::Loads, StepStage::Detection, StepStage::Preparation,
          StepStage::Grouping, StepStage::Positions, StepStage::Holding, StepStage::Velocities}) {
        const size_t k = static_cast<size_t>(stage);
        EXPECT_GT(profile.stage_ns[k], 0) << kStepStageNames[k];
        EXPECT_LE(profile.pooled_ns[k] + profile.bookkeeping_ns[k], profile.stage_ns[k])
            << kStepStageNames[k];
    }
    EXPECT_EQ(profile.pooled_ns[static_cast<size_t>(StepStage::Grouping)], 0);
    // The faces' passes ran as ordered jobs.
    EXPECT_GT(profile.schedules, 0);
    EXPECT_LE(profile.span_ns, profile.work_ns);
    EXPECT_LE(profile.work_ns, profile.present_ns);
}

// Each runtime keeps its own step state; copies share the runner they were handed. Two piles stepped at once
// on two threads, on one runner (which one of them holds while the other steps on its own thread) or on a
// runner each, end exactly as the same pile stepped alone; so does one stepped while something else holds
// its runner.
TEST(PhysicsStep, RuntimesSteppedAtOnceOnOneRunnerOrTwoGiveTheSameResults) {
    constexpr int kFrames = 4;
    Scene start = testing::box_pile(300);
    SceneRuntime start_rt = new_scene_runtime();
    start_rt.threads.set_count(1);
    run(start, start_rt, 1.0);
    const auto shared = std::make_shared<WorkerPool>(4);
    start_rt.threads.set_runner(shared);
    start_rt.threads.set_count(4);
    start_rt.threads.force(true);
    Scene alone = start;
    SceneRuntime alone_rt = start_rt;
    EXPECT_EQ(alone_rt.threads.runner(), start_rt.threads.runner());
    for (int f = 0; f < kFrames; ++f) physics_step(alone, alone_rt, kDt);
    auto same_as_alone = [&](const Scene& s) {
        for (size_t i = 0; i < alone.bodies.size(); ++i) {
            if (!same_motion(alone.bodies[i], s.bodies[i])) return false;
        }
        return true;
    };
    for (const bool one_runner : {true, false}) {
        Scene one = start, two = start;
        SceneRuntime one_rt = start_rt, two_rt = start_rt;
        if (!one_runner) two_rt.threads.set_runner(std::make_shared<WorkerPool>(4));
        EXPECT_EQ(one_rt.threads.runner() == two_rt.threads.runner(), one_runner);
        std::thread other([&] {
            for (int f = 0; f < kFrames; ++f) physics_step(two, two_rt, kDt);
        });
        for (int f = 0; f < kFrames; ++f) physics_step(one, one_rt, kDt);
        other.join();
        EXPECT_TRUE(same_as_alone(one)) << (one_runner ? "one runner" : "a runner each");
        EXPECT_TRUE(same_as_alone(two)) << (one_runner ? "one runner" : "a runner each");
        EXPECT_EQ(one_rt.threads.in_use(), 4u);
    }
    Scene held = start;
    SceneRuntime held_rt = start_rt;
    ASSERT_NE(shared->hold(4, nullptr), nullptr);
    for (int f = 0; f < kFrames; ++f) physics_step(held, held_rt, kDt);
    shared->release();
    EXPECT_TRUE(same_as_alone(held));
    // Each frame gave the runner back.
    ASSERT_NE(shared->hold(2, nullptr), nullptr);
    shared->release();
}

// Without a runner every step stays on the caller's thread, whatever the count set; with one, the count
// is held to the runner's threads. A small scene never asks for them: a runner handed in starts no thread
// until a scene has contacts enough to share out.
TEST(PhysicsStep, ThreadsComeFromTheRunnerHandedIn) {
    SceneRuntime rt = new_scene_runtime();
    rt.threads.set_count(8);
    EXPECT_EQ(rt.threads.count(), 1u);
    EXPECT_EQ(rt.threads.in_use(), 1u);
    const auto pool = std::make_shared<WorkerPool>(3);
    rt.threads.set_runner(pool);
    EXPECT_EQ(rt.threads.count(), 3u);
    rt.threads.set_count(0);
    EXPECT_EQ(rt.threads.count(), 3u);
    rt.threads.set_count(2);
    EXPECT_EQ(rt.threads.count(), 2u);
    rt.threads.set_count(3);
    rt.threads.force(true);
    Scene small = testing::box_pile(12);
    for (int f = 0; f < 60; ++f) physics_step(small, rt, kDt);
    EXPECT_EQ(pool->started(), 0u);
    Scene large = testing::box_pile(300);
    SceneRuntime large_rt = rt;
    run(large, large_rt, 0.6);
    EXPECT_EQ(pool->started(), 2u);
}

// A pile large enough that its contacts are found and solved on the solver's threads, colour by colour for
// the position iterations, the velocity pass and its sweeps (held to them from any size, and once with a rod
// between two boxes, whose solve comes between the iterations): whatever
// the number of threads that share them, every pose, speed and force report comes out the same to the bit.
class ThreadedSolve : public ::testing::TestWithParam<bool> {};

TEST_P(ThreadedSolve, GivesTheSameResultsOnAnyNumberOfThreads) {
#ifdef NDEBUG
    constexpr int kFrames = 6;
#else
    constexpr int kFrames = 2;
#endif
    Scene start = testing::box_pile(300);
    SceneRuntime start_rt = new_scene_runtime();
    start_rt.threads.set_count(1);
    run(start, start_rt, 1.0);  // fallen onto the floor: several hundred contacts, each colour cut in pieces
    ASSERT_GE(find_contacts(start.bodies).size(), 400u);
    if (GetParam()) add_rod(start, on(start.bodies[40]), on(start.bodies[41]), 1.0);
    start_rt.threads.set_runner(std::make_shared<WorkerPool>(8));
    std::vector<Scene> ends;
    std::vector<SceneRuntime> ends_rt;
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        Scene s = start;
        SceneRuntime rt = start_rt;
        rt.threads.set_count(threads);
        rt.threads.force(true);
        rt.threads.set_least_faces(0);
        for (int f = 0; f < kFrames; ++f) physics_step(s, rt, kDt);
        ends.push_back(std::move(s));
        ends_rt.push_back(std::move(rt));
    }
    for (size_t t = 1; t < ends.size(); ++t) {
        for (size_t i = 0; i < ends[0].bodies.size(); ++i) {
            const Body& a = ends[0].bodies[i];
            const Body& b = ends[t].bodies[i];
            ASSERT_TRUE(same_motion(a, b)) << "body " << i << ", run " << t;
            const BodyReport& ra = ends_rt[0].body_reports.at(a.id);
            const BodyReport& rb = ends_rt[t].body_reports.at(b.id);
            ASSERT_TRUE(ra.normal.x == rb.normal.x && ra.normal.y == rb.normal.y &&
                        ra.friction.x == rb.friction.x && ra.friction.y == rb.friction.y &&
                        ra.support_normal == rb.support_normal)
                << "report of body " << i << ", run " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PhysicsStep, ThreadedSolve, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithARod" : "ContactsAlone"; });

// The detection keeps its candidate pairs over a frame; in every substep its contacts must be exactly those
// that a fresh detection finds on the same poses: a pile falling and settling, a tower, fast balls fired
// into a pile and at a wall, and every preset.
TEST(PhysicsStep, EverySubstepFindsTheContactsOfAFreshDetection) {
#ifdef NDEBUG
    constexpr int kFrames = 45;
#else
    constexpr int kFrames = 20;  // the pile's lowest boxes reach the floor after 15 frames
#endif
    std::vector<std::pair<std::string, Scene>> scenes;
    scenes.emplace_back("pile", testing::box_pile(100));
    Scene tower = testing::gravity_scene(9.81);
    add_body(tower, BoxShape{10, 1}, {0, -0.5}, 1.0, true);
    for (int k = 0; k < 12; ++k) add_body(tower, BoxShape{0.5, 0.3}, {0.02 * (k % 3), 0.16 + 0.31 * k}, 1.0);
    scenes.emplace_back("tower", tower);
    Scene shots = testing::box_pile(40);
    for (int k = 0; k < 8; ++k) {
        Body& ball = add_body(shots, CircleShape{0.12}, {-4.0 + k, 6.0 + 0.3 * k}, 0.5);
        ball.vel = {k % 2 ? 30.0 : -30.0, -20.0};  // a frame's travel of half a metre
        ball.restitution = 0.8;
    }
    scenes.emplace_back("fast balls", shots);
    for (uint8_t p = 0; p < kPresetCount; ++p)
        scenes.emplace_back(std::string(preset_slug(p)), build_preset(p));
    for (auto& [name, scene] : scenes) {
        SCOPED_TRACE(name);
        const std::vector<BodyCollider> colliders = build_colliders(scene.bodies);
        size_t substeps = 0, touching = 0;
        const ContactProbe probe = [&](const std::vector<Body>& bodies, const std::vector<Contact>& got,
                                       bool too_many) {
            std::vector<Contact> want;
            const bool fits = find_contacts(bodies, colliders, want);
            ++substeps;
            touching += got.size();
            ASSERT_EQ(fits, !too_many) << "substep " << substeps;
            ASSERT_EQ(got.size(), want.size()) << "substep " << substeps;
            for (size_t k = 0; k < want.size(); ++k) {
                ASSERT_EQ(std::memcmp(&got[k], &want[k], offsetof(Contact, sticking)), 0)
                    << "substep " << substeps << ", contact " << k;
            }
        };
        SceneRuntime rt = new_scene_runtime();
        rt.step_scratch.set_contact_probe(&probe);
        for (int f = 0; f < kFrames && !HasFatalFailure(); ++f) physics_step(scene, rt, kDt);
        EXPECT_GT(substeps, 0u);
        if (name == "pile" || name == "tower" || name == "fast balls") {
            EXPECT_GT(touching, 0u);
        }
    }
}

// A cogwheel's inertia is kept from frame to frame by body slot: every change of the wheel (radius, teeth,
// tooth depth, mass) and wheels trading places in the list must give the inertia of the wheel now there.
TEST(PhysicsStep, FrameInertiaFollowsEveryChangeOfACogwheel) {
    Scene scene;
    add_body(scene, CogwheelShape{0.6, 12, 0.15}, {0, 0}, 2.0);
    add_body(scene, CogwheelShape{0.3, 8, 0.1}, {2, 0}, 1.0);
    add_body(scene, BoxShape{1, 1}, {4, 0}, 3.0);
    const auto expect_inertias = [&](const char* what) {
        StepContext ctx;
        begin_frame(ctx, scene, 0.0, kDt);
        ASSERT_EQ(ctx.inertia.size(), scene.bodies.size());
        for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
            const Body& b = scene.bodies[i];
            EXPECT_EQ(ctx.inertia[i], shape_inertia(b.shape, std::max(b.mass, 1e-9))) << what << " " << i;
        }
    };
    const auto cog = [&](std::size_t i) -> CogwheelShape& {
        return std::get<CogwheelShape>(scene.bodies[i].shape);
    };
    expect_inertias("first");
    expect_inertias("again");
    cog(0).radius = 0.7;
    expect_inertias("radius");
    cog(0).teeth = 16;
    expect_inertias("teeth");
    cog(0).tooth_depth = 0.2;
    expect_inertias("depth");
    scene.bodies[0].mass = 5.0;
    expect_inertias("mass");
    scene.bodies[0].mass = 0.0;
    expect_inertias("no mass");
    std::swap(scene.bodies[0], scene.bodies[1]);
    expect_inertias("swapped");
    scene.bodies[2].shape = CogwheelShape{0.5, 10, 0.12};
    expect_inertias("box to cogwheel");
}

}  // namespace
}  // namespace kinora
