#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/geometry.h"
#include "model/paths.h"
#include "presets/builders.h"
#include "presets/run_scene.h"

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;

double cable_length_of(const Scene& s) { return cable_path(s, s.cables.at(0))->length; }

const double kSqrt3 = std::sqrt(3.0);

void expect_at(Vec2 got, Vec2 want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
}

// A ramp shape of this base rising at 30°, its height compared with b·tan 30° = b/√3.
void expect_thirty_degree_ramp(const Body& ramp, double base, bool flip) {
    const auto* shape = std::get_if<RampShape>(&ramp.shape);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->base, base);
    EXPECT_NEAR(shape->height, base / kSqrt3, 1e-12);
    EXPECT_EQ(shape->flip, flip);
}

TEST(InclinePresets, DefaultSceneGeometry) {
    const Scene s = preset_inclined_pulley();
    const Body& ramp = s.bodies[1];
    // The ramp's centroid sits a third of the height h = 7.5/√3 above the ground.
    const double h = 7.5 / kSqrt3;
    expect_thirty_degree_ramp(ramp, 7.5, true);
    expect_at(ramp.pos, {-1.5, h / 3});
    EXPECT_TRUE(ramp.is_static);
    EXPECT_EQ(ramp.mu_s, 0.15);
    EXPECT_EQ(ramp.mu_k, 0.12);
    // Mirrored: the vertical side is on the right, so the ramp's highest point is its apex at (1, h).
    EXPECT_NEAR(body_world_bounds(ramp).max.x, 1.0, 1e-12);
    EXPECT_NEAR(body_world_bounds(ramp).max.y, h, 1e-12);
    EXPECT_NEAR(body_world_bounds(ramp).min.y, 0.0, 1e-12);

    const Body& pulley = s.bodies[2];
    // Half a metre past the apex (1, h) along the slope and 2 cm off it.
    const Vec2 pulley_at{1 + 0.5 * kSqrt3 / 2 - 0.02 * 0.5, h + 0.5 * 0.5 + 0.02 * kSqrt3 / 2};
    expect_at(pulley.pos, pulley_at);
    EXPECT_TRUE(pulley.is_static && pulley.lock_rotation);
    const Body& m1 = s.bodies[3];
    // Mid-slope (−1.25 m, h/6 from the centroid), 0.4 m back down the slope and 0.4 m off it.
    expect_at(m1.pos, {-1.5 - 1.25 - 0.4 * kSqrt3 / 2 - 0.4 * 0.5, h / 2 - 0.4 * 0.5 + 0.4 * kSqrt3 / 2});
    EXPECT_NEAR(m1.angle, kPi / 6, 1e-15);
    EXPECT_FALSE(m1.is_static || m1.lock_rotation);
    EXPECT_EQ(m1.mass, 2.0);
    const Body& m2 = s.bodies[4];
    expect_at(m2.pos, pulley_at + Vec2{0.38, -2.3});  // hangs from the pulley's right rim
    EXPECT_EQ(m2.mass, 2.5);
    EXPECT_TRUE(m2.lock_rotation);
    EXPECT_EQ(m2.color, (Color{234, 112, 52}));

    const Cable& t = s.cables[0];
    EXPECT_EQ(t.a, (Anchor{BodyAnchor{4, {0.6, 0.0}}}));
    EXPECT_EQ(t.b, (Anchor{BodyAnchor{5, {0.0, 0.45}}}));
    ASSERT_EQ(t.pulleys.size(), 1u);
    EXPECT_EQ(t.pulleys[0].body_id, 3u);
    EXPECT_LT(t.pulleys[0].side, 0.0);
    EXPECT_EQ(t.color, (Color{90, 102, 120}));
}

TEST(InclinePresets, InclinedFrictionBlockAndPush) {
    const Scene s = preset_inclined_friction();
    const Body& ramp = s.bodies[1];
    const double h = 8.0 / kSqrt3;
    expect_thirty_degree_ramp(ramp, 8.0, false);
    expect_at(ramp.pos, {0.0, h / 3});
    EXPECT_NEAR(body_world_bounds(ramp).min.y, 0.0, 1e-12);
    const Body& block = s.bodies[2];
    // 2.2 m down the slope from the apex (−8/3, h) and 0.4 m (half its height) off it.
    expect_at(block.pos, {-8.0 / 3 + 2.2 * kSqrt3 / 2 + 0.4 * 0.5, h - 2.2 * 0.5 + 0.4 * kSqrt3 / 2});
    EXPECT_NEAR(block.angle, -kPi / 6, 1e-15);
    EXPECT_EQ(block.mass, 3.0);
    EXPECT_EQ(block.mu_s, 0.25);
    EXPECT_EQ(block.mu_k, 0.2);
    // The block's bottom face lies on the slope: its lower corners are on the line through the apex.
    const Vec2 apex{-8.0 / 3.0 + ramp.pos.x, 2.0 * h / 3.0 + ramp.pos.y};
    for (const double x : {-0.6, 0.6}) {
        const Vec2 corner = body_to_world(block, {x, -0.4});
        EXPECT_NEAR(corner.y, apex.y - (corner.x - apex.x) * std::tan(kPi / 6), 1e-12);
    }
    const AppliedForce& f = s.forces.at(0);
    EXPECT_EQ(f.body_id, 3u);
    EXPECT_EQ(f.magnitude, 8.0);
    EXPECT_EQ(f.angle_deg, 150.0);
    EXPECT_FALSE(f.local_frame);
    EXPECT_TRUE(f.enabled);
    EXPECT_EQ(f.frequency_hz, 0.0);
    EXPECT_EQ(f.color, (Color{239, 68, 68}));
}

TEST(InclinePresets, PulleyScenesRecords) {
    const Scene atwood = preset_atwood();
    EXPECT_EQ(atwood.bodies[3].pos, (Vec2{-0.65, 3.0}));
    EXPECT_EQ(atwood.bodies[3].mass, 2.0);
    EXPECT_EQ(atwood.bodies[4].mass, 3.0);
    EXPECT_TRUE(atwood.bodies[3].lock_rotation && atwood.bodies[4].lock_rotation);

    const Scene movable = preset_movable_pulley();
    EXPECT_EQ(movable.bodies[2].mass, 0.4);
    EXPECT_FALSE(movable.bodies[2].is_static);
    EXPECT_TRUE(movable.bodies[2].lock_rotation);
    // The fixed pulley is one diameter right of the movable one; the counterweight hangs from its rim.
    expect_at(movable.bodies[4].pos, {-0.6 + 2 * 0.55, 6.2});
    expect_at(movable.bodies[5].pos, {-0.6 + 3 * 0.55, 4.0});
    const Rod& hook = movable.rods.at(0);
    EXPECT_EQ(hook.a, (Anchor{BodyAnchor{3, {0.0, 0.0}}}));
    EXPECT_EQ(hook.b, (Anchor{BodyAnchor{4, {0.0, 0.55}}}));
    EXPECT_EQ(hook.length, 1.15);
    const Cable& t = movable.cables.at(0);
    EXPECT_EQ(t.a, (Anchor{WorldAnchor{{-1.15, 6.97}}}));
    ASSERT_EQ(t.pulleys.size(), 2u);
    EXPECT_GT(t.pulleys[0].side, 0.0);
    EXPECT_LT(t.pulleys[1].side, 0.0);

    const Scene table = preset_table_pulley();
    expect_at(table.bodies[5].pos, {2.95 + 0.45, 2.2});  // below the corner pulley's right rim
    const Spring& k = table.springs.at(0);
    EXPECT_EQ(k.a, (Anchor{WorldAnchor{{-6.1, 4.45}}}));
    EXPECT_EQ(k.b, (Anchor{BodyAnchor{4, {-0.6, 0.0}}}));
    EXPECT_EQ(k.k, 20.0);
    EXPECT_EQ(k.rest_length, 3.3);
    EXPECT_EQ(k.damping, 0.3);
    EXPECT_FALSE(k.tension_only);
}

// Each rope: straight runs plus the arcs it wraps, from the scene's own geometry.
TEST(InclinePresets, CableLengthsFromGeometry) {
    const double h = 7.5 * std::tan(kPi / 6);
    const double slope = std::hypot(7.5, h);
    // m1's face is 0.2 m up-slope of the midpoint; the pulley's top tangent lies 0.5 m past the apex at the
    // same 0.4 m off the slope; the rope turns 120° over it and drops to m2.
    const double inclined = (slope / 2 - 0.2 + 0.5) + 0.38 * (2 * kPi / 3) + (2.3 - 0.45);
    const struct {
        const char* name;
        Scene scene;
        double closed_form;
        double stated;
    } cases[] = {
        {"inclined-pulley", preset_inclined_pulley(), inclined, 7.276},
        {"atwood", preset_atwood(), (6.0 - 3.45) + 0.65 * kPi + (6.0 - 4.5), 6.092},
        {"movable-pulley", preset_movable_pulley(),
         (6.97 - 3.6) + 0.55 * kPi + (6.2 - 3.6) + 0.55 * kPi + (6.2 - 4.45), 11.176},
        {"table-pulley", preset_table_pulley(), (2.95 + 1.6) + 0.45 * kPi / 2 + (4.0 - 2.65), 6.607},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.scene.cables.at(0).length, c.closed_form, 1e-9) << c.name;
        EXPECT_NEAR(cable_length_of(c.scene), c.closed_form, 1e-9) << c.name;
        EXPECT_NEAR(c.scene.cables.at(0).length, c.stated, 5e-4) << c.name;
    }
    // The Atwood rope wraps exactly half its pulley.
    const Scene atwood = preset_atwood();
    EXPECT_NEAR(cable_path(atwood, atwood.cables[0])->contacts.at(0).wrap_length, 0.65 * kPi, 1e-9);
}

TEST(InclinePresetsInMotion, PushedBlockSlidesDownAgainstFriction) {
    Scene s = preset_inclined_friction();
    const double m = 3.0, g = 9.81, f = 8.0, th = kPi / 6, mu_s = 0.25, mu_k = 0.2;
    // The push (8 N) and the most static friction can hold (μs·m·g·cos θ) together are less than the
    // weight along the slope, so the block slides down at a = g·sin θ − F/m − μk·g·cos θ.
    ASSERT_LT(f + mu_s * m * g * std::cos(th), m * g * std::sin(th));
    const double a = g * std::sin(th) - f / m - mu_k * g * std::cos(th);
    const Vec2 start = find_body(s, 3)->pos;
    const double t = 1.5;
    testing::run_frames(s, t, [](double, const SceneRuntime&) {});
    const Body& block = *find_body(s, 3);
    const Vec2 down_slope{std::cos(th), -std::sin(th)};
    const double travelled = dot(block.pos - start, down_slope);
    EXPECT_NEAR(travelled, 0.5 * a * t * t, 0.01 * 0.5 * a * t * t);
    EXPECT_NEAR(dot(block.vel, down_slope), a * t, 0.01 * a * t);
    // It stays on the slope and keeps its tilt.
    EXPECT_NEAR(dot(block.pos - start, Vec2{std::sin(th), std::cos(th)}), 0.0, 0.01);
    EXPECT_NEAR(block.angle, -th, 0.01);
}

// Two masses joined by one rope, released from rest: each accelerates uniformly along its line of motion.
TEST(InclinePresetsInMotion, PulleySystemsAccelerateAsTheTextbookSays) {
    const double g = 9.81, th = kPi / 6;
    // Atwood: a = g(m2 − m1)/(m1 + m2), T = 2·m1·m2·g/(m1 + m2).
    const double atwood = g * (3.0 - 2.0) / 5.0;
    // Movable pulley: the load (4 kg and the 0.4 kg pulley) rises half as fast as the 2.6 kg counterweight
    // falls, a_load = g(2m − M)/(M + 4m).
    const double load = g * (2 * 2.6 - 4.4) / (4.4 + 4 * 2.6);
    // Incline: a = (m2·g − m1·g·sin θ − μk·m1·g·cos θ)/(m1 + m2), μk the rope-side block's and the ramp's
    // 0.12.
    const double incline = (2.5 * g - 2.0 * g * std::sin(th) - 0.12 * 2.0 * g * std::cos(th)) / 4.5;
    const struct {
        const char* name;
        Scene scene;
        uint64_t first, second;
        Vec2 first_dir, second_dir;
        double first_a, second_a;
        double tension;
    } cases[] = {
        {"atwood", preset_atwood(), 4, 5, {0, 1}, {0, -1}, atwood, atwood, 2 * 2.0 * 3.0 * g / 5.0},
        {"movable-pulley",
         preset_movable_pulley(),
         4,
         7,
         {0, 1},
         {0, -1},
         load,
         2 * load,
         2.6 * (g - 2 * load)},
        {"inclined-pulley",
         preset_inclined_pulley(),
         4,
         5,
         {std::cos(th), std::sin(th)},
         {0, -1},
         incline,
         incline,
         2.5 * (g - incline)},
    };
    const double t = 1.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = c.scene;
        const Vec2 p1 = find_body(s, c.first)->pos, p2 = find_body(s, c.second)->pos;
        const uint64_t cable = s.cables.at(0).id;
        double tension = 0.0;
        testing::run_frames(
            s, t, [&](double, const SceneRuntime& rt) { tension = rt.cable_reports.at(cable).tension; });
        const Body& b1 = *find_body(s, c.first);
        const Body& b2 = *find_body(s, c.second);
        EXPECT_NEAR(dot(b1.pos - p1, c.first_dir), 0.5 * c.first_a * t * t, 0.01 * 0.5 * c.first_a * t * t);
        EXPECT_NEAR(dot(b2.pos - p2, c.second_dir), 0.5 * c.second_a * t * t,
                    0.01 * 0.5 * c.second_a * t * t);
        EXPECT_NEAR(dot(b1.vel, c.first_dir), c.first_a * t, 0.01 * c.first_a * t);
        EXPECT_NEAR(dot(b2.vel, c.second_dir), c.second_a * t, 0.01 * c.second_a * t);
        EXPECT_NEAR(tension, c.tension, 0.01 * c.tension);
    }
}

TEST(InclinePresetsInMotion, TableBlockOscillatesAboutItsSpringBalance) {
    Scene s = preset_table_pulley();
    const double m1 = 3.0, m2 = 2.5, g = 9.81, k = 20.0, c = 0.3, mu_k = 0.12;
    // While m1 moves forward: (m1 + m2)·x'' + c·x' + k·x = m2·g − μk·m1·g, from rest with the spring slack,
    // so x = x_eq·(1 − e^(−γt)(cos ωd·t + γ/ωd·sin ωd·t)). The swing would carry m2 down 2·x_eq, but it
    // lands on the floor 1.75 m below after about 1.25 s, which ends the free motion.
    const double M = m1 + m2, x_eq = (m2 * g - mu_k * m1 * g) / k;
    const double gamma = c / (2 * M), wd = std::sqrt(k / M - gamma * gamma);
    const auto x_of = [&](double t) {
        return x_eq * (1 - std::exp(-gamma * t) * (std::cos(wd * t) + gamma / wd * std::sin(wd * t)));
    };
    const double x0 = find_body(s, 4)->pos.x;
    double worst = 0.0;
    testing::run_frames(s, 1.2, [&](double t, const SceneRuntime&) {
        worst = std::max(worst, std::abs(find_body(s, 4)->pos.x - x0 - x_of(t)));
    });
    EXPECT_LT(worst, 0.01 * x_eq);
}

}  // namespace
}  // namespace kinora
