// Contact behaviour through whole frames of physics_step, against textbook closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <numbers>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

namespace kinora {
namespace {

constexpr double kG = 9.81;
constexpr double kDt = 1.0 / 60.0;

Body& add(Scene& s, BodyShape shape, Vec2 pos, double mass, double angle = 0.0) {
    Body b = new_body(take_id(s), "b", std::move(shape), pos);
    b.mass = mass;
    b.is_static = mass == 0.0;
    b.angle = angle;
    b.vel = {};
    b.omega = 0.0;
    s.bodies.push_back(std::move(b));
    return s.bodies.back();
}

void run(Scene& s, SceneRuntime& rt, int frames) {
    for (int f = 0; f < frames; ++f) physics_step(s, rt, kDt);
}

// Over `frames` frames from now: the largest distance a body moves from where it stands and the fastest
// speed any body reports.
struct RestWatch {
    std::vector<Body> settled;  // the bodies as the watch began
    double drift = 0.0;
    double fastest = 0.0;
};
RestWatch watch_rest(Scene& s, SceneRuntime& rt, int frames) {
    RestWatch w;
    w.settled = s.bodies;
    const std::vector<Body>& settled = w.settled;
    for (int f = 0; f < frames; ++f) {
        physics_step(s, rt, kDt);
        for (const Body& b : s.bodies) w.fastest = std::max(w.fastest, length(b.vel));
    }
    for (size_t i = 0; i < s.bodies.size(); ++i)
        w.drift = std::max(w.drift, length(s.bodies[i].pos - settled[i].pos));
    return w;
}

// A 1 x 0.4 block (3 kg) on a static slab tilted by theta; both bodies carry the same coefficients.
struct Incline {
    Scene s = empty_scene();
    SceneRuntime rt = new_scene_runtime();
    double theta;
    Vec2 down;
    uint64_t block;
    Incline(double theta_deg, double mu_s, double mu_k) : theta(theta_deg * std::numbers::pi / 180) {
        s.settings.gravity = kG;
        add(s, BoxShape{40, 1}, {0, 0}, 0.0, theta);
        block = add(s, BoxShape{1, 0.4}, rotate({0, 0.7}, theta), 3.0, theta).id;
        for (Body& b : s.bodies) {
            b.mu_s = mu_s;
            b.mu_k = mu_k;
            b.restitution = 0.0;
        }
        down = {-std::cos(theta), -std::sin(theta)};
    }
};

TEST(ContactFrames, BlockOnAnInclineSticksBelowTheFrictionAngle) {
    Incline inc(20, 0.6, 0.5);  // tan 20° ≈ 0.36 < 0.6
    const Vec2 start = inc.s.bodies[1].pos;
    run(inc.s, inc.rt, 120);
    EXPECT_LT(std::abs(dot(inc.s.bodies[1].pos - start, inc.down)), 1e-5);
    const BodyReport& r = inc.rt.body_reports.at(inc.block);
    const double m = 3.0;
    EXPECT_NEAR(dot(r.friction, -inc.down), m * kG * std::sin(inc.theta), 1e-3 * m * kG);
    EXPECT_NEAR(length(r.normal), m * kG * std::cos(inc.theta), 1e-3 * m * kG);
    ASSERT_TRUE(r.support_normal);
    EXPECT_NEAR(r.support_normal->x, -std::sin(inc.theta), 1e-9);
    EXPECT_NEAR(r.support_normal->y, std::cos(inc.theta), 1e-9);
}

TEST(ContactFrames, BlockOnAnInclineSlidesWithKineticFrictionAboveIt) {
    struct Case {
        double theta_deg, mu_s, mu_k;
    };
    for (const Case& c : {Case{30, 0.4, 0.3}, Case{40, 0.6, 0.5}}) {
        SCOPED_TRACE(c.theta_deg);
        Incline inc(c.theta_deg, c.mu_s, c.mu_k);
        const Vec2 start = inc.s.bodies[1].pos;
        run(inc.s, inc.rt, 60);
        const double a =
            kG * (std::sin(inc.theta) - c.mu_k * std::cos(inc.theta));  // a = g(sin θ − μk cos θ)
        EXPECT_NEAR(dot(inc.s.bodies[1].pos - start, inc.down), 0.5 * a, 0.01 * 0.5 * a);
        EXPECT_NEAR(dot(inc.s.bodies[1].vel, inc.down), a, 0.01 * a);
    }
}

TEST(ContactFrames, BlockSlidingOnLevelGroundStopsWhereKineticFrictionSays) {
    // Launched along the ground, a block slows at μk·g and stops after v0² / (2 μk g); static friction then
    // holds it where it stopped (it neither slides back nor creeps on).
    struct Case {
        double v0, mu_s, mu_k;
    };
    for (const Case& c : {Case{2.0, 0.5, 0.3}, Case{1.0, 0.3, 0.25}, Case{3.0, 0.8, 0.6}}) {
        SCOPED_TRACE(c.v0);
        Scene s = empty_scene();
        s.settings.gravity = kG;
        add(s, BoxShape{40, 1}, {0, 0}, 0.0);
        add(s, BoxShape{1, 0.4}, {-10, 0.7}, 3.0).vel = {c.v0, 0.0};
        for (Body& b : s.bodies) {
            b.mu_s = c.mu_s;
            b.mu_k = c.mu_k;
            b.restitution = 0.0;
        }
        SceneRuntime rt = new_scene_runtime();
        const double decel = c.mu_k * kG, stop_time = c.v0 / decel;
        const int early = static_cast<int>(0.5 * stop_time / kDt);  // frames to about half-way in time
        run(s, rt, early);
        const double t = early * kDt;
        EXPECT_NEAR(s.bodies[1].vel.x, c.v0 - decel * t, 0.01 * c.v0);
        EXPECT_NEAR(s.bodies[1].pos.x + 10, c.v0 * t - 0.5 * decel * t * t, 0.01 * c.v0 * t);
        run(s, rt, static_cast<int>(stop_time / kDt) + 30 - early);
        const double stop = c.v0 * c.v0 / (2 * decel);
        EXPECT_NEAR(s.bodies[1].pos.x + 10, stop, 0.01 * stop);
        const RestWatch w = watch_rest(s, rt, 120);
        EXPECT_LT(w.drift, 1e-5);
        EXPECT_LT(w.fastest, 1e-3);
    }
}

TEST(ContactFrames, TurningBlockBelowTheFrictionAngleStaysPut) {
    // A block free to turn rests on its two corners; below its friction angle it must not creep.
    struct Case {
        double theta_deg, mu_s, mu_k, width, height;
        uint32_t substeps;
    };
    for (const Case& c : {Case{20, 0.5, 0.4, 1, 1, 32}, Case{28, 0.6, 0.5, 1, 1, 32},
                          Case{25, 0.6, 0.5, 1, 1, 8}, Case{15, 0.3, 0.25, 0.5, 0.5, 32}}) {
        SCOPED_TRACE(c.theta_deg);
        ASSERT_LT(std::tan(c.theta_deg * std::numbers::pi / 180), c.mu_s);
        Scene s = empty_scene();
        s.settings.gravity = kG;
        s.settings.substeps = c.substeps;
        const double theta = c.theta_deg * std::numbers::pi / 180;
        add(s, BoxShape{400, 1}, {0, 0}, 0.0, theta);
        add(s, BoxShape{c.width, c.height}, rotate({0, 0.5 + c.height / 2}, theta), 3.0, theta);
        for (Body& b : s.bodies) {
            b.mu_s = c.mu_s;
            b.mu_k = c.mu_k;
            b.restitution = 0.0;
        }
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 30);
        const Vec2 start = s.bodies[1].pos;
        run(s, rt, 600);  // 10 s: at most 0.1 mm a minute allows a sixth of that
        EXPECT_LT(length(s.bodies[1].pos - start), 0.1e-3 / 6);
        EXPECT_LT(length(s.bodies[1].vel), 1e-3);
    }
}

TEST(ContactFrames, StackOfBoxesRestsWithoutDrifting) {
    Scene s = empty_scene();
    s.settings.gravity = kG;
    add(s, BoxShape{24, 0.8}, {0, -0.4}, 0.0);
    for (int i = 0; i < 3; ++i) add(s, BoxShape{1, 1}, {0, 0.5 + i}, 2.0);
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 30);
    const RestWatch w = watch_rest(s, rt, 600);  // 10 s
    const std::vector<Body>& settled = w.settled;
    EXPECT_LT(w.fastest, 1e-3);  // every box reads as at rest in every frame
    for (size_t i = 1; i < s.bodies.size(); ++i) {
        EXPECT_LT(std::abs(s.bodies[i].pos.x - settled[i].pos.x), 1e-5) << "box " << i;
        EXPECT_LT(std::abs(s.bodies[i].angle), 1e-6) << "box " << i;
    }
}

TEST(ContactFrames, OffsetStacksRestWithoutDrifting) {
    // Unit boxes, each shifted sideways against the one below: statically stable as long as the centre of
    // mass of every part of the stack lies over the top face of the box carrying it.
    struct Case {
        const char* name;
        std::vector<double> x;  // box centres, bottom first
    };
    for (const Case& c :
         {Case{"staircase of 3", {0.0, 0.2, 0.4}}, Case{"staircase of 4", {0.0, 0.2, 0.4, 0.6}},
          Case{"zigzag of 4", {0.0, 0.2, 0.0, 0.2}}}) {
        SCOPED_TRACE(c.name);
        for (size_t k = 0; k + 1 < c.x.size(); ++k) {
            double above = 0.0;
            for (size_t m = k + 1; m < c.x.size(); ++m) above += c.x[m];
            above /= static_cast<double>(c.x.size() - k - 1);
            ASSERT_LT(std::abs(above - c.x[k]), 0.5);  // the part above box k rests over its top face
        }
        Scene s = empty_scene();
        s.settings.gravity = kG;
        add(s, BoxShape{24, 0.8}, {0, -0.4}, 0.0);
        for (size_t i = 0; i < c.x.size(); ++i) add(s, BoxShape{1, 1}, {c.x[i], 0.5 + i}, 2.0);
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 30);
        const RestWatch w = watch_rest(s, rt, 300);  // 5 s
        const std::vector<Body>& settled = w.settled;
        EXPECT_LT(w.fastest, 1e-3);
        for (size_t i = 1; i < s.bodies.size(); ++i) {
            EXPECT_LT(length(s.bodies[i].pos - settled[i].pos), 1e-4) << "box " << i;
            EXPECT_LT(std::abs(s.bodies[i].angle - settled[i].angle), 1e-5) << "box " << i;
        }
    }
}

TEST(ContactFrames, ColumnOnAnOverhangingBoxStands) {
#ifndef NDEBUG
    GTEST_SKIP() << "optimised builds only: a dozen boxes over 12 s take minutes without optimisation";
#endif
    // A column of twelve 0.4 m boxes stands on a box that hangs over its support by nearly half: the
    // column's centre of mass lies 1-1.5 cm inside the supporting corner, so statics says it stands, with
    // nearly all of its weight on that corner. It must neither sink into the corner, lean and topple, nor
    // rock.
    for (const double overhang : {0.185, 0.19}) {
        SCOPED_TRACE(overhang);
        Scene s = empty_scene();
        s.settings.gravity = kG;
        add(s, BoxShape{6, 1}, {0, -0.5}, 0.0);
        add(s, BoxShape{0.4, 0.4}, {0, 0.2}, 0.05);
        for (int i = 0; i < 12; ++i) add(s, BoxShape{0.4, 0.4}, {overhang, 0.6 + 0.4 * i}, 0.05);
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 480);
        const RestWatch w = watch_rest(s, rt, 240);
        EXPECT_LT(w.fastest, 1e-3);
        EXPECT_LT(w.drift, 1e-4);
        const Body& top = s.bodies.back();
        EXPECT_NEAR(top.pos.x, overhang, 1e-3);
        EXPECT_NEAR(top.pos.y, 0.6 + 0.4 * 11, 1e-3);  // nothing sank into what carries it
        EXPECT_LT(std::abs(top.angle), 1e-3);
    }
}

TEST(ContactFrames, BoxSunkIntoAStackComesOutWithoutLaunchingIt) {
    // A box dropped half-way into another (as an edit may leave it) under a resting one: pushing the
    // overlap out sinks the box below into its neighbour, which is overlap the pair did not have before,
    // and it must come out as slowly as the first; the box on top rides up, it is not thrown.
    for (const uint32_t substeps : {32u, 128u}) {
        SCOPED_TRACE(substeps);
        Scene s = empty_scene();
        s.settings.gravity = kG;
        s.settings.substeps = substeps;
        add(s, BoxShape{10, 1}, {0, -0.5}, 0.0);
        add(s, BoxShape{1, 0.4}, {0, 0.2}, 1.0);
        add(s, BoxShape{1, 0.4}, {0, 0.5}, 1.0);  // 0.1 m into the one below
        add(s, BoxShape{1, 0.4}, {0, 0.9}, 1.0);
        for (Body& b : s.bodies) b.restitution = 0.0;
        SceneRuntime rt = new_scene_runtime();
        EXPECT_LT(watch_rest(s, rt, 180).fastest, 0.5);
    }
}

TEST(ContactFrames, PyramidsOfBoxesHoldStill) {
    // Rows of boxes with small gaps, each box on the two below it: by symmetry every support carries only
    // vertical load, so no friction is needed and nothing should move once the pyramid has settled, nor
    // read as moving (each box rests on faces shared with its neighbours, which must agree on its speed).
    for (const int rows : {4, 5}) {
        SCOPED_TRACE(rows);
        Scene s = empty_scene();
        s.settings.gravity = kG;
        add(s, BoxShape{24, 0.8}, {0, -0.4}, 0.0);
        const double size = 0.4, gap = 0.02;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < rows - r; ++c)
                add(s, BoxShape{size, size}, {(c + 0.5 * r) * (size + gap), size * (r + 0.5)}, 0.32);
        }
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 45);
        const RestWatch w = watch_rest(s, rt, 150);
        EXPECT_LT(w.drift, 1e-4);
        EXPECT_LT(w.fastest, 1e-3);
    }
}

// Boxes dropped into a bin come to rest within seconds, lying flat or wedged between neighbours. Once at
// rest, nothing drives them: a pile that then slides on at a steady few mm/s, or slumps seconds later, is
// creeping numerically (a real slide under Coulomb friction would speed up, not keep a crawl). A box wedged
// between a wall and a neighbour must rest too, not swing by micrometres from substep to substep (which
// reads as mm/s although the frames show no motion). One test per pile, so that the piles run side by side.
struct SettledPile {
    int boxes;
    double mu_s, mu_k;  // of every body
};

// The case's CTest name: "boxes25_mu30_20" for 25 boxes, mu_s 0.30, mu_k 0.20.
void PrintTo(const SettledPile& c, std::ostream* out) {
    *out << "boxes" << c.boxes << "_mu" << std::lround(c.mu_s * 100) << "_" << std::lround(c.mu_k * 100);
}

class SettledPiles : public ::testing::TestWithParam<SettledPile> {};

TEST_P(SettledPiles, StayAtRest) {
#ifndef NDEBUG
    GTEST_SKIP() << "optimised builds only: tens of boxes over 15 s take minutes without optimisation";
#endif
    const SettledPile& c = GetParam();
    Scene s = testing::box_pile(c.boxes);
    for (Body& b : s.bodies) {
        b.mu_s = c.mu_s;
        b.mu_k = c.mu_k;
    }
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 600);
    const RestWatch w = watch_rest(s, rt, 300);  // 5 s
    EXPECT_LT(w.drift, 1e-4);
    EXPECT_LT(w.fastest, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(ContactFrames, SettledPiles,
                         ::testing::Values(SettledPile{20, 0.3, 0.25}, SettledPile{25, 0.3, 0.25},
                                           SettledPile{30, 0.3, 0.25}, SettledPile{40, 0.3, 0.25},
                                           SettledPile{45, 0.3, 0.25}, SettledPile{50, 0.3, 0.25},
                                           SettledPile{25, 0.3, 0.2}, SettledPile{40, 0.3, 0.2}));

TEST(ContactFrames, OverlappingBodiesSeparateWithoutGainingEnergy) {
    // Pushing an overlap out is a change of position, not a launch: the pair may drift apart slowly but
    // never flies off (no gravity, no other loads).
    struct Case {
        bool circles;
        double overlap;  // of the 1 m width
    };
    for (const Case& c : {Case{false, 0.5}, Case{false, 1.0}, Case{true, 0.5}}) {
        SCOPED_TRACE(c.overlap);
        Scene s = empty_scene();
        s.settings.gravity = 0.0;
        for (const double x : {0.0, 1.0 - c.overlap}) {
            if (c.circles) {
                add(s, CircleShape{0.5}, {x, 0}, 1.0);
            } else {
                add(s, BoxShape{1, 1}, {x, 0}, 1.0);
            }
        }
        SceneRuntime rt = new_scene_runtime();
        EXPECT_LT(watch_rest(s, rt, 180).fastest, 0.5);
        EXPECT_GT(length(s.bodies[1].pos - s.bodies[0].pos), 0.99);  // apart after 3 s
    }
}

TEST(ContactFrames, OverlappingGroupsSeparateWithoutGainingEnergy) {
    // Several bodies on one spot push each other out over many substeps. The push-out is a change of
    // position: however many substeps a frame has, none may be launched (no gravity, no other loads).
    struct Case {
        const char* name;
        std::vector<std::pair<BodyShape, Vec2>> bodies;
    };
    const BodyShape box = BoxShape{1, 1};
    const BodyShape cog = CogwheelShape{0.6, 12, 0.12};
    const Case cases[] = {
        {"five boxes on one spot",
         {{box, {0, 0}}, {box, {0, 0}}, {box, {0, 0}}, {box, {0, 0}}, {box, {0, 0}}}},
        {"three cogwheels", {{cog, {0, 0}}, {cog, {0.1, 0}}, {cog, {-0.1, 0.1}}}},
    };
    for (const Case& c : cases) {
        for (const uint32_t substeps : {32u, 128u}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << substeps << " substeps");
            Scene s = empty_scene();
            s.settings.gravity = 0.0;
            s.settings.substeps = substeps;
            for (size_t i = 0; i < c.bodies.size(); ++i) {
                Body& b = add(s, c.bodies[i].first, c.bodies[i].second, 1.0, 0.1 * static_cast<double>(i));
                b.restitution = 0.0;
            }
            SceneRuntime rt = new_scene_runtime();
            EXPECT_LT(watch_rest(s, rt, 120).fastest, 0.5);
        }
    }
}

struct TwoBalls {
    Scene s = empty_scene();
    SceneRuntime rt = new_scene_runtime();
    TwoBalls(Vec2 b_pos, Vec2 v, double e) {
        s.settings.gravity = 0.0;
        add(s, CircleShape{0.5}, {0, 0}, 1.0).vel = v;
        add(s, CircleShape{0.5}, b_pos, 1.0);
        for (Body& b : s.bodies) {
            b.restitution = e;
            b.mu_s = b.mu_k = 0.0;
        }
    }
    Vec2 va() const { return s.bodies[0].vel; }
    Vec2 vb() const { return s.bodies[1].vel; }
};

TEST(ContactFrames, HeadOnCollisionsOfEqualBalls) {
    // v_a' = v (1 − e)/2, v_b' = v (1 + e)/2; momentum always kept.
    for (double e : {1.0, 0.6}) {
        SCOPED_TRACE(e);
        TwoBalls t({2, 0}, {3, 0}, e);
        run(t.s, t.rt, 60);
        EXPECT_NEAR(t.va().x + t.vb().x, 3.0, 1e-9);
        EXPECT_NEAR(t.va().x, 3.0 * (1 - e) / 2, 1e-9);
        EXPECT_NEAR(t.vb().x, 3.0 * (1 + e) / 2, 1e-9);
    }
}

TEST(ContactFrames, GlancingElasticCollisionKeepsEnergyAndLeavesPerpendicularPaths) {
    const double v = 2.0;
    TwoBalls t({2.5, 0.6}, {v, 0}, 1.0);
    run(t.s, t.rt, 60);
    const Vec2 va = t.va(), vb = t.vb();
    EXPECT_NEAR(va.x + vb.x, v, 1e-9);
    EXPECT_NEAR(va.y + vb.y, 0.0, 1e-9);
    EXPECT_NEAR(length_sq(va) + length_sq(vb), v * v, 1e-9);
    EXPECT_NEAR(dot(va, vb), 0.0, 1e-9);
    EXPECT_NEAR(std::atan2(vb.y, vb.x), std::asin(0.6), 0.01);  // along the line of centres at impact
}

TEST(ContactFrames, PinnedBodiesPassThroughEachOther) {
    Scene s = empty_scene();
    s.settings.gravity = 0.0;
    Body& a = add(s, BoxShape{1, 1}, {0, 0}, 1.0);
    a.vel = {1, 0};
    const uint64_t ida = a.id;
    const uint64_t idb = add(s, BoxShape{1, 1}, {0.5, 0}, 1.0).id;
    PinJoint pin;
    pin.id = take_id(s);
    pin.a = BodyAnchor{idb, {}};
    pin.b = BodyAnchor{ida, {0.5, 0}};
    s.pins.push_back(pin);
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 10);
    // Overlapping all along, yet no contact force between them.
    EXPECT_EQ(rt.body_reports.at(ida).normal, (Vec2{0, 0}));
    EXPECT_EQ(rt.body_reports.at(idb).normal, (Vec2{0, 0}));
}

}  // namespace
}  // namespace kinora
