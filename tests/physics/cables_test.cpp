#include "physics/detail/cables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/paths.h"
#include "physics/cable_rig.h"

namespace kinora {
namespace {

using test::CableRig;
using test::phase_context;

constexpr double kG = 9.81;

BodyAnchor on(const Body& body) { return {body.id, {0, 0}}; }

BodyIndexMap index_of(const Scene& scene) {
    BodyIndexMap index;
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) index[scene.bodies[i].id] = i;
    return index;
}

// Two masses over a fixed frictionless pulley: a = g(m1 − m2)/(m1 + m2), T = 2·m1·m2·g/(m1 + m2).
TEST(SimpleCables, AtwoodMachineMatchesClosedForm) {
    struct Case {
        double m1, m2;
    };
    for (const Case c : {Case{3, 1}, Case{2, 1.5}, Case{1, 4}}) {
        CableRig rig;
        const uint64_t pulley = rig.add(PulleyShape{0.2}, {0, 5}, 1, true).id;
        const uint64_t left = rig.add(BoxShape{0.2, 0.2}, {-0.2, 2}, c.m1).id;
        const uint64_t right = rig.add(BoxShape{0.2, 0.2}, {0.2, 2}, c.m2).id;
        rig.body(left).lock_rotation = rig.body(right).lock_rotation = true;
        rig.add_cable(on(rig.body(left)), on(rig.body(right)), {{pulley, -1.0, true}});
        const double a = kG * (c.m1 - c.m2) / (c.m1 + c.m2);
        const double t_expected = 2 * c.m1 * c.m2 * kG / (c.m1 + c.m2);
        const int frames = 30;
        for (int f = 0; f < frames; ++f) rig.frame_step(1.0 / 60);
        const double t = frames / 60.0;
        const double drop = 2.0 - rig.body(left).pos.y;
        SCOPED_TRACE(testing::Message() << "m1=" << c.m1 << " m2=" << c.m2);
        EXPECT_NEAR(2 * drop / (t * t), a, 0.01 * std::abs(a));
        EXPECT_NEAR(-rig.body(left).vel.y, a * t, 0.01 * std::abs(a * t));
        EXPECT_NEAR(rig.body(right).pos.y - 2.0, drop, 1e-3);  // the rope keeps its length
        EXPECT_NEAR(rig.tension(0), t_expected, 0.01 * t_expected);
    }
}

// A block on a fixed incline pulled up the slope by a mass hanging over a pulley at its top:
// a = g(m2 − m1 sin θ − μ m1 cos θ)/(m1 + m2), the rope tension T = m2 (g − a).
TEST(SimpleCables, BlockOnInclinePulledByHangingMass) {
    struct Case {
        double mu;
    };
    for (const Case c : {Case{0.0}, Case{0.2}}) {
        const double theta = std::numbers::pi / 6, m1 = 2, m2 = 1.5;
        const Vec2 u{std::cos(theta), std::sin(theta)}, n{-std::sin(theta), std::cos(theta)};
        CableRig rig;
        Body& incline = rig.add(BoxShape{6, 1}, {0, 0}, 1, true);
        incline.angle = theta;
        incline.mu_s = incline.mu_k = c.mu;
        const Vec2 start = -1.5 * u + 0.7 * n;  // resting on the top face
        Body& block = rig.add(BoxShape{0.4, 0.4}, start, m1);
        block.angle = theta;
        block.lock_rotation = true;
        block.mu_s = block.mu_k = c.mu;
        const uint64_t block_id = block.id;
        // The rope leaves the block parallel to the slope and runs over the top of the pulley.
        const Vec2 pulley_at = start + 6.0 * u - 0.2 * n;
        const uint64_t pulley = rig.add(PulleyShape{0.2}, pulley_at, 1, true).id;
        const uint64_t hanging = rig.add(BoxShape{0.3, 0.3}, pulley_at + Vec2{0.2, -2}, m2).id;
        rig.body(hanging).lock_rotation = true;
        rig.add_cable(on(rig.body(block_id)), on(rig.body(hanging)), {{pulley, -1.0, true}});

        const double a = kG * (m2 - m1 * std::sin(theta) - c.mu * m1 * std::cos(theta)) / (m1 + m2);
        const int frames = 30;
        for (int f = 0; f < frames; ++f) rig.frame_step(1.0 / 60);
        const double t = frames / 60.0;
        const double along = dot(rig.body(block_id).pos - start, u);
        SCOPED_TRACE(testing::Message() << "mu=" << c.mu);
        EXPECT_NEAR(2 * along / (t * t), a, 0.01 * a);
        EXPECT_NEAR(dot(rig.body(block_id).vel, u), a * t, 0.01 * a * t);
        EXPECT_NEAR(rig.tension(0), m2 * (kG - a), 0.01 * m2 * (kG - a));
    }
}

// A body hanging at rest from a world point: the rope carries the weight.
TEST(SimpleCables, HangingBodyCarriesItsWeight) {
    CableRig rig;
    const uint64_t id = rig.add(CircleShape{0.1}, {0, -1}, 2).id;
    rig.add_cable(WorldAnchor{{0, 0}}, on(rig.body(id)), {});
    for (int f = 0; f < 30; ++f) rig.frame_step(1.0 / 60);
    EXPECT_NEAR(rig.tension(0), 2 * kG, 0.01 * 2 * kG);
    EXPECT_NEAR(rig.tension_on(id).y, 2 * kG, 0.01 * 2 * kG);
    EXPECT_NEAR(rig.tension_on(id).x, 0, 1e-9);
    EXPECT_TRUE(rig.runtime.cable_reports.at(rig.scene.cables[0].id).taut);
    EXPECT_NEAR(rig.body(id).pos.y, -1, 0.005);
}

TEST(SimpleCables, SlackRopeDoesNothing) {
    CableRig rig;
    const uint64_t id = rig.add(CircleShape{0.1}, {0, -1}, 2).id;
    rig.add_cable(WorldAnchor{{0, 0}}, on(rig.body(id)), {}).length = 2;
    rig.frame_step(1.0 / 60);
    EXPECT_EQ(rig.tension(0), 0.0);
    EXPECT_EQ(rig.tension_on(id), Vec2{});
    EXPECT_FALSE(rig.runtime.cable_reports.at(rig.scene.cables[0].id).taut);
    // Free fall for one frame: −½·g·t² within the first-order error of the stepper.
    EXPECT_NEAR(rig.body(id).pos.y, -1 - 0.5 * kG / 3600, 2e-4);
}

TEST(SimpleCables, RopeBetweenFixedBodiesMovesNothing) {
    CableRig rig;
    const uint64_t a = rig.add(BoxShape{1, 1}, {0, 0}, 1, true).id;
    const uint64_t b = rig.add(BoxShape{1, 1}, {3, 0}, 1, true).id;
    rig.add_cable(on(rig.body(a)), on(rig.body(b)), {}).length = 2;
    rig.frame_step(1.0 / 60);
    EXPECT_EQ(rig.body(a).pos, (Vec2{0, 0}));
    EXPECT_EQ(rig.body(b).pos, (Vec2{3, 0}));
    EXPECT_EQ(rig.tension(0), 0.0);
    EXPECT_TRUE(rig.runtime.cable_reports.at(rig.scene.cables[0].id).taut);  // longer than its length
}

TEST(SimpleCables, FreePulleyBetweenFixedEndsMovesAlongItsReaction) {
    Scene scene;
    Body pulley = new_body(take_id(scene), "p", PulleyShape{0.5}, {0, 0});
    pulley.mass = 2;
    pulley.is_static = false;
    pulley.lock_rotation = true;
    scene.bodies.push_back(pulley);
    Cable cable;
    cable.a = WorldAnchor{{-0.5, -3}};
    cable.b = WorldAnchor{{0.5, -3}};
    cable.pulleys = {{pulley.id, -1.0, true}};
    const auto path = cable_path(scene, cable);
    ASSERT_TRUE(path);
    cable.length = path->length - 0.1;
    const BodyIndexMap index = index_of(scene);
    const double lambda =
        project_simple_cable(scene.bodies, inverse_masses(scene.bodies), index, cable, *path, 0.1);
    // reaction_dir is (0, 2): w = |r|²/m = 2, λ = d/w, the pulley moves by −λ·r/m.
    EXPECT_NEAR(lambda, 0.05, 1e-9);
    EXPECT_NEAR(scene.bodies[0].pos.x, 0, 1e-9);
    EXPECT_NEAR(scene.bodies[0].pos.y, -0.05, 1e-9);
    EXPECT_EQ(scene.bodies[0].angle, 0.0);
    const auto after = cable_path(scene, cable);
    EXPECT_NEAR(after->length, cable.length, 1e-9);
}

// The single-pulley rule: a rope that comes off a pulley runs straight, and when it cuts into the pulley
// again it must wrap on the side where it lies, so that its length does not jump.
TEST(SinglePulley, ReleasesAndReengagesOnTheSideWhereTheRopeLies) {
    struct Case {
        double side;
        double y_below, y_above;  // ends below (wrapped) and above (clear of) the pulley
    };
    for (const Case c : {Case{-1, -3, 2}, Case{1, 3, -2}}) {
        Scene scene;
        const Body pulley = new_body(take_id(scene), "p", PulleyShape{1}, {0, 0});
        scene.bodies.push_back(pulley);
        Cable cable;
        cable.pulleys = {{pulley.id, c.side, true}};
        const BodyIndexMap index = index_of(scene);
        const auto place = [&](double y) {
            cable.a = WorldAnchor{{-3, y}};
            cable.b = WorldAnchor{{3, y}};
            update_single_pulley(scene, index, cable);
        };
        SCOPED_TRACE(testing::Message() << "side " << c.side);
        place(c.y_below);
        EXPECT_TRUE(cable.pulleys[0].enabled);
        place(c.y_above);  // the rope would loop all the way round: it comes off
        EXPECT_FALSE(cable.pulleys[0].enabled);
        EXPECT_NEAR(cable_path(scene, cable)->length, 6, 1e-12);

        // Lower the ends step by step; the path length must change continuously through re-engagement.
        double previous = 6;
        bool engaged = false;
        for (double y = c.y_above; std::abs(y) > 0.05; y -= 0.01 * (c.y_above > 0 ? 1 : -1)) {
            place(y);
            const double len = cable_path(scene, cable)->length;
            EXPECT_LT(std::abs(len - previous), 0.01) << "at y=" << y;
            previous = len;
            engaged = engaged || cable.pulleys[0].enabled;
        }
        EXPECT_TRUE(engaged);
        EXPECT_EQ(cable.pulleys[0].side, c.side);  // the wrap it came off is the wrap it takes again
    }
}

TEST(SinglePulley, ReengagedSideFollowsTheCentre) {
    Scene scene;
    const Body pulley = new_body(take_id(scene), "p", PulleyShape{1}, {0, 0});
    scene.bodies.push_back(pulley);
    const BodyIndexMap index = index_of(scene);
    struct Case {
        double y;
        double expected_side;  // centre right of the line a→b: clockwise (−1)
    };
    for (const Case c : {Case{0.5, -1}, Case{-0.5, 1}}) {
        Cable cable;
        cable.a = WorldAnchor{{-3, c.y}};
        cable.b = WorldAnchor{{3, c.y}};
        cable.pulleys = {{pulley.id, 0.0, false}};
        update_single_pulley(scene, index, cable);
        EXPECT_TRUE(cable.pulleys[0].enabled);
        EXPECT_EQ(cable.pulleys[0].side, c.expected_side) << "y=" << c.y;
        // The chosen wrap is the shorter of the two.
        Cable other = cable;
        other.pulleys[0].side = -c.expected_side;
        EXPECT_LT(cable_path(scene, cable)->length, cable_path(scene, other)->length);
    }
}

// At the rule's limits a rope's distances decide by one unit in the last place: a rope passing within
// r − 1e-4 of the centre engages, and an end within r + 1e-4 of it leaves the pulley as it is.
TEST(SinglePulley, LimitsDecideToTheLastBit) {
    Scene scene;
    const double r = 1.0;
    const Body pulley = new_body(take_id(scene), "p", PulleyShape{r}, {0, 0});
    scene.bodies.push_back(pulley);
    const BodyIndexMap index = index_of(scene);
    const double pass = r - 1e-4;
    const double clear = r + 1e-4;
    const auto below = [](double v) { return std::nextafter(v, 0.0); };
    const auto above = [](double v) { return std::nextafter(v, 10.0); };
    struct Case {
        double end_x;  // end a at (−end_x, y), end b at (3, y)
        double y;      // the rope's offset from the centre
        bool engaged;
    };
    for (const Case c : {Case{3, below(pass), true}, Case{3, pass, false}, Case{3, above(pass), false},
                         Case{3, -below(pass), true}, Case{3, -pass, false}, Case{above(clear), 0, true},
                         Case{clear, 0, false}, Case{below(clear), 0, false}}) {
        Cable cable;
        cable.a = WorldAnchor{{-c.end_x, c.y}};
        cable.b = WorldAnchor{{3, c.y}};
        cable.pulleys = {{pulley.id, 1.0, false}};
        update_single_pulley(scene, index, cable);
        EXPECT_EQ(cable.pulleys[0].enabled, c.engaged) << "end " << c.end_x << " offset " << c.y;
    }
}

TEST(SinglePulley, ClearRopeStaysStraight) {
    Scene scene;
    const Body pulley = new_body(take_id(scene), "p", PulleyShape{1}, {0, 0});
    scene.bodies.push_back(pulley);
    Cable cable;
    cable.a = WorldAnchor{{-3, 2}};
    cable.b = WorldAnchor{{3, 2}};
    cable.pulleys = {{pulley.id, 1.0, false}};
    update_single_pulley(scene, index_of(scene), cable);
    EXPECT_FALSE(cable.pulleys[0].enabled);
}

TEST(PulleySpin, FixedPulleyTurnsWithTheRopeTurningPulleyDoesNot) {
    for (const bool turning : {false, true}) {
        Scene scene;
        Body pulley = new_body(take_id(scene), "p", PulleyShape{0.4}, {0, 0});
        pulley.mass = 1;
        pulley.is_static = !turning;
        pulley.lock_rotation = !turning;
        scene.bodies.push_back(pulley);
        Body end = new_body(take_id(scene), "e", CircleShape{0.1}, {-0.4, -2});
        end.mass = 1;
        end.vel = {0, 1};  // towards the pulley along the rope
        scene.bodies.push_back(end);
        Cable cable;
        cable.a = BodyAnchor{end.id, {}};
        cable.b = WorldAnchor{{0.4, -2}};
        cable.pulleys = {{pulley.id, -1.0, true}};
        scene.cables.push_back(cable);
        const double h = 1.0 / 1920;
        spin_fixed_pulleys(scene, phase_context(scene));
        EXPECT_NEAR(scene.bodies[0].pulley_spin, turning ? 0.0 : -h / 0.4, 1e-12);
    }
}

TEST(CableFrameAccounting, MissingBodyLeavesTheCableOut) {
    CableRig rig;
    const uint64_t id = rig.add(CircleShape{0.1}, {0, -1}, 2).id;
    rig.add_cable(WorldAnchor{{0, 0}}, BodyAnchor{id + 100, {}}, {}).length = 0.5;
    rig.frame_step(1.0 / 60);
    EXPECT_FALSE(rig.runtime.cable_reports.count(rig.scene.cables[0].id));
    EXPECT_EQ(rig.runtime.cable_tension_history.at(rig.scene.cables[0].id).back().second, 0.0);
    EXPECT_LT(rig.body(id).pos.y, -1.0);  // falls freely
}

}  // namespace
}  // namespace kinora
