#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/paths.h"
#include "physics/cable_rig.h"
#include "physics/detail/cable_state.h"
#include "physics/detail/cables.h"
#include "physics/refresh.h"

namespace kinora {
namespace {

using test::CableRig;
using test::phase_context;

constexpr double kG = 9.81;
constexpr double kPiHalf = std::numbers::pi / 2;

BodyAnchor on(const Body& body) { return {body.id, {0, 0}}; }

// Two masses over a pulley of mass M that the rope grips: a = g(m1 − m2)/(m1 + m2 + I/r²) with
// I = M r²/2; the heavier side carries T1 = m1(g − a), and the pulley turns by the rope's travel over r.
TEST(SegmentedCables, AtwoodOverMassivePulleyMatchesClosedForm) {
    struct Case {
        double m1, m2, pulley_mass, radius;
    };
    for (const Case c : {Case{3, 1, 2, 0.3}, Case{2, 1, 4, 0.5}, Case{1, 2.5, 1, 0.2}}) {
        CableRig rig;
        const uint64_t pulley = rig.add(PulleyShape{c.radius}, {0, 5}, c.pulley_mass).id;
        rig.axle(pulley);
        const uint64_t left = rig.add(BoxShape{0.2, 0.2}, {-c.radius, 2}, c.m1).id;
        const uint64_t right = rig.add(BoxShape{0.2, 0.2}, {c.radius, 2}, c.m2).id;
        rig.body(left).lock_rotation = rig.body(right).lock_rotation = true;
        rig.add_cable(on(rig.body(left)), on(rig.body(right)), {{pulley, -1.0, true}});
        const double a = kG * (c.m1 - c.m2) / (c.m1 + c.m2 + 0.5 * c.pulley_mass);
        const double heavy = std::max(c.m1 * (kG - a), c.m2 * (kG + a));
        const int frames = 30;
        for (int f = 0; f < frames; ++f) rig.frame_step(1.0 / 60);
        const double t = frames / 60.0;
        const double drop = 2.0 - rig.body(left).pos.y;
        SCOPED_TRACE(testing::Message() << "m1=" << c.m1 << " m2=" << c.m2 << " M=" << c.pulley_mass);
        EXPECT_NEAR(2 * drop / (t * t), a, 0.01 * std::abs(a));
        EXPECT_NEAR(rig.body(pulley).angle, drop / c.radius, 0.01 * std::abs(drop / c.radius));
        EXPECT_NEAR(rig.tension(0), heavy, 0.01 * heavy);
        // The rope state carries over: two segments whose rest lengths still add up to the rope.
        const CableState& state = rig.runtime.cable_states.at(rig.scene.cables[0].id);
        ASSERT_EQ(state.rest_lengths.size(), 2u);
        EXPECT_NEAR(state.rest_lengths[0] + state.rest_lengths[1], rig.scene.cables[0].length, 1e-3);
    }
}

TEST(SegmentedCables, RopeStateSurvivesFramesAndFollowsThePulley) {
    CableRig rig;
    const uint64_t pulley = rig.add(PulleyShape{0.3}, {0, 5}, 2).id;
    rig.axle(pulley);
    const uint64_t left = rig.add(BoxShape{0.2, 0.2}, {-0.3, 2}, 3).id;
    const uint64_t right = rig.add(BoxShape{0.2, 0.2}, {0.3, 2}, 1).id;
    rig.add_cable(on(rig.body(left)), on(rig.body(right)), {{pulley, -1.0, true}});
    rig.frame_step(1.0 / 60);
    const double y_first = rig.body(left).pos.y;
    const CableState first = rig.runtime.cable_states.at(rig.scene.cables[0].id);
    ASSERT_EQ(first.wraps.size(), 1u);
    EXPECT_EQ(first.wraps[0].body_id, pulley);
    for (int f = 0; f < 20; ++f) rig.frame_step(1.0 / 60);
    const CableState& later = rig.runtime.cable_states.at(rig.scene.cables[0].id);
    ASSERT_EQ(later.wraps.size(), 1u);
    // The split point stays put in the world while rope passes from the light side to the heavy side.
    EXPECT_EQ(later.wraps[0].split_angle, first.wraps[0].split_angle);
    // Rope passed over the pulley to the heavy side as far as that side came down.
    const double moved = later.rest_lengths[0] - first.rest_lengths[0];
    const double drop = y_first - rig.body(left).pos.y;
    EXPECT_NEAR(moved, drop, 0.02 * drop);
    EXPECT_NEAR(later.rest_lengths[0] + later.rest_lengths[1], first.rest_lengths[0] + first.rest_lengths[1],
                1e-9);
    // An edit starts the rope over from its path, and so does a reset.
    refresh_runtime(rig.scene, rig.runtime);
    EXPECT_TRUE(rig.runtime.cable_states.empty());
    rig.frame_step(1.0 / 60);
    EXPECT_EQ(rig.runtime.cable_states.size(), 1u);
    reset_runtime(rig.runtime);
    EXPECT_TRUE(rig.runtime.cable_states.empty());
}

struct SegmentScene {
    Scene scene;
    Cable cable;
    BodyIndexMap index;
};

// One turning pulley of radius 1 at the origin, ends hanging at x = ±1.
SegmentScene one_pulley(double end_y) {
    SegmentScene s;
    Body pulley = new_body(take_id(s.scene), "p", PulleyShape{1}, {0, 0});
    pulley.is_static = false;
    pulley.lock_rotation = false;
    s.scene.bodies.push_back(pulley);
    s.cable.id = take_id(s.scene);
    s.cable.a = WorldAnchor{{-1, end_y}};
    s.cable.b = WorldAnchor{{1, end_y}};
    s.cable.pulleys = {{pulley.id, -1.0, true}};
    s.index[pulley.id] = 0;
    return s;
}

TEST(CableWrapSegments, SplitOnTheArcKeepsThePathLength) {
    SegmentScene s = one_pulley(-4);
    const auto path = cable_path(s.scene, s.cable);
    ASSERT_TRUE(path);
    // Rope from (−1, 0) over the top to (1, 0): split at the top.
    const std::vector<PulleyWrapState> wraps = {
        {s.scene.bodies[0].id, std::numbers::pi, 0, std::numbers::pi / 2}};
    const auto segs = cable_wrap_segments(s.scene.bodies, *path, {0}, {-1, -4}, {1, -4}, wraps);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_NEAR(segs[0].length + segs[1].length, path->length, 1e-12);
    EXPECT_NEAR(segs[0].length, 4 + std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(segs[0].inner_length, std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(segs[1].inner_length, std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(segs[0].start_dir.y, -1, 1e-12);  // moving end a down lengthens the rope
    EXPECT_NEAR(segs[1].end_dir.y, -1, 1e-12);
}

TEST(CableWrapSegments, SplitOffTheArcRunsStraightToTheSplitPoint) {
    SegmentScene s = one_pulley(-4);
    const auto path = cable_path(s.scene, s.cable);
    // The split has been carried round to the far side of end a's arrival point.
    const std::vector<PulleyWrapState> wraps = {
        {s.scene.bodies[0].id, std::numbers::pi, 0, 1.25 * std::numbers::pi}};
    const auto segs = cable_wrap_segments(s.scene.bodies, *path, {0}, {-1, -4}, {1, -4}, wraps);
    ASSERT_EQ(segs.size(), 2u);
    const Vec2 split{std::cos(1.25 * std::numbers::pi), std::sin(1.25 * std::numbers::pi)};
    EXPECT_NEAR(segs[0].length, length(Vec2{-1, -4} - split), 1e-12);
    EXPECT_EQ(segs[0].inner_length, 0.0);
}

TEST(CableWrapSegments, FixedPulleysLieInsideSegments) {
    // A fixed pulley, then a turning one: the first segment carries the fixed pulley's wrap and runs.
    Scene scene;
    Body fixed = new_body(take_id(scene), "f", PulleyShape{0.5}, {-3, 0});
    Body turning = new_body(take_id(scene), "t", PulleyShape{0.5}, {0, 0});
    turning.is_static = false;
    turning.lock_rotation = false;
    scene.bodies = {fixed, turning};
    Cable cable;
    cable.a = WorldAnchor{{-3.5, -3}};
    cable.b = WorldAnchor{{0.5, -3}};
    cable.pulleys = {{fixed.id, -1.0, true}, {turning.id, -1.0, true}};
    const auto path = cable_path(scene, cable);
    ASSERT_TRUE(path);
    const PulleyContact& t = path->contacts[1];
    double phi = std::fmod(t.angle_in - t.angle_out, 2 * std::numbers::pi);
    if (phi < 0) phi += 2 * std::numbers::pi;
    const std::vector<PulleyWrapState> wraps = {
        {turning.id, t.angle_in, t.angle_in - phi, t.angle_in - 0.5 * phi}};
    const auto segs = cable_wrap_segments(scene.bodies, *path, {1}, {-3.5, -3}, {0.5, -3}, wraps);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_NEAR(segs[0].length + segs[1].length, path->length, 1e-12);
    EXPECT_NEAR(segs[0].length - segs[0].inner_length, path->segment_lengths[0], 1e-12);
    EXPECT_NEAR(segs[0].inner_length,
                path->contacts[0].wrap_length + path->segment_lengths[1] + 0.5 * t.wrap_length, 1e-9);
}

// A split that the rope's arrival or departure point has passed, on the side of a fixed pulley: the rim
// between them belongs to the segment that reaches the split, and the other one is short by as much, so the
// segments still add up to the path. Counted to neither, the rope would grow shorter as the point moves on.
TEST(CableWrapSegments, SplitOffTheArcBesideAFixedPulleyKeepsThePathLength) {
    struct Case {
        const char* name;
        bool turning_first;  // the turning pulley before the fixed one
    };
    for (const Case& c : {Case{"split before the arrival", false}, Case{"split past the departure", true}}) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Body turning = new_body(take_id(scene), "t", PulleyShape{0.5}, {c.turning_first ? 0.0 : 3.0, 0});
        turning.is_static = false;
        turning.lock_rotation = false;
        Body fixed = new_body(take_id(scene), "f", PulleyShape{0.5}, {c.turning_first ? 3.0 : 0.0, 0});
        scene.bodies = {turning, fixed};
        Cable cable;
        cable.a = WorldAnchor{{-0.5, -3}};
        cable.b = WorldAnchor{{3.5, -3}};
        cable.pulleys = {{(c.turning_first ? turning : fixed).id, -1.0, true},
                         {(c.turning_first ? fixed : turning).id, -1.0, true}};
        const auto path = cable_path(scene, cable);
        ASSERT_TRUE(path);
        const std::size_t t = c.turning_first ? 0 : 1;
        const PulleyContact& pc = path->contacts[t];
        // Clockwise wraps: 0.2 rad beyond the arc is 0.1 m of rim.
        const double split = c.turning_first ? pc.angle_out - 0.2 : pc.angle_in + 0.2;
        const std::vector<PulleyWrapState> wraps = {{turning.id, pc.angle_in, pc.angle_out, split}};
        const auto segs = cable_wrap_segments(scene.bodies, *path, {t}, {-0.5, -3}, {3.5, -3}, wraps);
        ASSERT_EQ(segs.size(), 2u);
        EXPECT_NEAR(segs[0].length + segs[1].length, path->length, 1e-12);
        const double reaching = c.turning_first ? segs[0].inner_length : segs[1].inner_length;
        EXPECT_NEAR(reaching, pc.wrap_length + 0.1, 1e-12);
    }
}

TEST(CableState, NearAngleStaysWithinHalfATurn) {
    struct Case {
        double theta, reference, expected;
    };
    const double pi = std::numbers::pi;
    for (const Case c : {Case{0.1, 0, 0.1}, Case{0.1, 2 * pi, 2 * pi + 0.1}, Case{-3, 3, -3 + 2 * pi},
                         Case{3, -3, 3 - 2 * pi}, Case{1, 13, 1 + 4 * pi}}) {
        EXPECT_NEAR(near_angle(c.theta, c.reference), c.expected, 1e-12)
            << c.theta << " near " << c.reference;
    }
}

TEST(CableState, AnchorInset) {
    Scene scene;
    scene.bodies.push_back(new_body(take_id(scene), "box", BoxShape{2, 0}, {0, 0}));
    scene.bodies.push_back(new_body(take_id(scene), "p", PulleyShape{1}, {0, 0}));
    const BodyIndexMap index = {{1, 0}, {2, 1}};
    EXPECT_NEAR(anchor_inset(scene.bodies, index, BodyAnchor{1, {0.25, 0}}), 0.75, 1e-12);
    EXPECT_EQ(anchor_inset(scene.bodies, index, BodyAnchor{1, {3, 0}}), 0.0);
    EXPECT_EQ(anchor_inset(scene.bodies, index, BodyAnchor{2, {0, 0}}), 0.0);
    EXPECT_EQ(anchor_inset(scene.bodies, index, BodyAnchor{9, {0, 0}}), 0.0);
    EXPECT_EQ(anchor_inset(scene.bodies, index, WorldAnchor{{0, 0}}), 0.0);
}

// The pre-pass shares the rope over the segments: in proportion when the path is longer than the rope,
// evenly when it is shorter.
TEST(CablePrepass, RestLengthsShareTheRope) {
    for (const double extra : {-0.5, 0.5}) {
        SegmentScene s = one_pulley(-4);
        s.cable.pulleys[0].body_id = s.scene.bodies[0].id;
        const auto path = cable_path(s.scene, s.cable);
        s.cable.length = path->length + extra;
        s.scene.cables.push_back(s.cable);
        CableStates states;
        s.scene.bodies[0].mass = 1e6;  // keep the correction from moving the pulley noticeably
        StepContext ctx = phase_context(s.scene);
        cable_prepass(s.scene, states, ctx);
        const CableState& st = states.at(s.cable.id);
        ASSERT_EQ(st.rest_lengths.size(), 2u);
        EXPECT_NEAR(st.rest_lengths[0] + st.rest_lengths[1], s.cable.length, 1e-9);
        const double half = path->length / 2;
        const double expected = extra > 0 ? half + extra / 2 : half * s.cable.length / path->length;
        EXPECT_NEAR(st.rest_lengths[0], expected, 1e-9) << "extra " << extra;
        ASSERT_TRUE(ctx.cable_work[0]);
        EXPECT_EQ(ctx.cable_work[0]->min_lengths.size(), 2u);
    }
}

TEST(CablePrepass, WideWrapIsRecordedAsNone) {
    // Ends above a pulley with the rope wrapped the clockwise way: it would loop 324° round the pulley.
    // A wrap beyond 1.7π at creation puts entry, exit and split together.
    Scene scene;
    Body pulley = new_body(take_id(scene), "p", PulleyShape{1}, {0, 0});
    pulley.is_static = false;
    pulley.lock_rotation = false;
    pulley.mass = 1e6;
    scene.bodies.push_back(pulley);
    Cable cable;
    cable.id = take_id(scene);
    cable.a = WorldAnchor{{-3, 2}};
    cable.b = WorldAnchor{{3, 2}};
    cable.pulleys = {{pulley.id, -1.0, true}};
    const auto path = cable_path(scene, cable);
    cable.length = path->length;
    scene.cables.push_back(cable);
    const PulleyContact& pc = path->contacts[0];
    double phi = std::fmod(pc.angle_in - pc.angle_out, 2 * std::numbers::pi);
    if (phi < 0) phi += 2 * std::numbers::pi;
    ASSERT_GT(phi, 1.7 * std::numbers::pi);
    CableStates states;
    StepContext ctx = phase_context(scene);
    cable_prepass(scene, states, ctx);
    const PulleyWrapState& w = states.at(cable.id).wraps.at(0);
    // The split sits at the entry instead of half way round the loop; entry and exit then follow the path.
    EXPECT_EQ(w.split_angle, pc.angle_in);
    EXPECT_NEAR(w.angle_in, pc.angle_in, 1e-12);
}

// Rope feed: a turning pulley passes rest length across it, limited by what the giving segment can spare,
// and never out of a segment that the pre-pass left stretched (a residual above 1 mm), the same rule by
// which the solver holds the pulley.
TEST(RopeFeed, PulleyPassesRopeBetweenSegments) {
    struct Case {
        const char* name;
        double turn;        // rotation since the substep start, rad
        double spare[2];    // rest − minimum of the segments before and after the pulley
        double stretch[2];  // current length − rest of both segments
        double moved;       // rest length expected to pass from the first to the second segment
    };
    const Case cases[] = {
        {"free feed", 0.1, {0.1, 0.1}, {0, 0}, 0.05},
        {"giver nearly at its minimum", 0.1, {0.02, 0.1}, {0, 0}, 0.02},
        {"giver stretched", 0.1, {0.1, 0.1}, {0.006, 0}, 0.0},
        {"giver stretched within the pre-pass's slack", 0.1, {0.1, 0.1}, {0.003, 0}, 0.05},
        {"backwards", -0.1, {0.1, 0.1}, {0, 0}, -0.05},
        {"backwards, taker nearly at its minimum", -0.1, {0.1, 0.03}, {0, 0}, -0.03},
        {"backwards, taker stretched", -0.1, {0.1, 0.1}, {0, 0.006}, 0.0},
        {"no turn", 0.0, {0.1, 0.1}, {0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Body pulley = new_body(take_id(scene), "p", PulleyShape{0.5}, {0, 0});
        pulley.is_static = false;
        pulley.lock_rotation = false;
        pulley.angle = 1.0;
        scene.bodies.push_back(pulley);
        Cable cable;
        cable.id = take_id(scene);
        cable.a = WorldAnchor{{0.5, -4}};
        cable.b = WorldAnchor{{-0.5, -4}};
        cable.pulleys = {{pulley.id, 1.0, true}};
        const auto path = cable_path(scene, cable);
        ASSERT_TRUE(path);
        const PulleyContact& pc = path->contacts[0];
        const std::vector<PulleyWrapState> wraps = {
            {pulley.id, pc.angle_in, pc.angle_in + std::numbers::pi, pc.angle_in + std::numbers::pi / 2}};
        const auto segs = cable_wrap_segments(scene.bodies, *path, {0}, {0.5, -4}, {-0.5, -4}, wraps);
        ASSERT_EQ(segs.size(), 2u);
        std::vector<double> rest = {segs[0].length - c.stretch[0], segs[1].length - c.stretch[1]};
        cable.length = rest[0] + rest[1];
        scene.cables.push_back(cable);
        CableStates states;
        states[cable.id] = {rest, wraps};
        StepContext ctx = phase_context(scene);
        // What the pre-pass leaves of a stretch: beyond its 4 mm of slack.
        const std::vector<double> residuals = {std::max(c.stretch[0] - 0.004, 0.0),
                                               std::max(c.stretch[1] - 0.004, 0.0)};
        ctx.cable_work[0] =
            SegmentedCableWork{rest, wraps, residuals, {rest[0] - c.spare[0], rest[1] - c.spare[1]}, {0, 0}};
        ctx.start[0].angle = 1.0 - c.turn;
        feed_rope(scene, states, ctx);
        const CableState& st = states.at(cable.id);
        EXPECT_NEAR(st.rest_lengths[0], rest[0] - c.moved, 1e-12);
        EXPECT_NEAR(st.rest_lengths[1], rest[1] + c.moved, 1e-12);
        EXPECT_NEAR(scene.cables[0].length, cable.length, 1e-12);
    }
}

// The rope grips a turning pulley: turned further than the segment giving the rope can spare, the solver
// holds it at what the feed then passes on, so the pulley never turns for rope that is not passed on.
TEST(SegmentedSolve, PulleyTurnsNoFurtherThanTheRopeFeeds) {
    struct Case {
        const char* name;
        double turn;      // rotation since the substep start, rad
        double spare[2];  // rest − minimum of the segments before and after the pulley
        double held;      // rotation left after the solver, rad
    };
    const Case cases[] = {
        {"within what the giver spares", 0.1, {0.1, 0.1}, 0.1},
        {"giver nearly at its minimum", 0.1, {0.02, 0.1}, 0.04},
        {"giver at its minimum", 0.1, {0.0, 0.1}, 0.0},
        {"backwards, taker nearly at its minimum", -0.1, {0.1, 0.03}, -0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Body pulley = new_body(take_id(scene), "p", PulleyShape{0.5}, {0, 0});
        pulley.is_static = false;
        pulley.lock_rotation = false;
        pulley.angle = 1.0;
        scene.bodies.push_back(pulley);
        Cable cable;
        cable.id = take_id(scene);
        cable.a = WorldAnchor{{0.5, -4}};
        cable.b = WorldAnchor{{-0.5, -4}};
        cable.pulleys = {{pulley.id, 1.0, true}};
        const auto path = cable_path(scene, cable);
        ASSERT_TRUE(path);
        const PulleyContact& pc = path->contacts[0];
        const std::vector<PulleyWrapState> wraps = {
            {pulley.id, pc.angle_in, pc.angle_in + std::numbers::pi, pc.angle_in + std::numbers::pi / 2}};
        const auto segs = cable_wrap_segments(scene.bodies, *path, {0}, {0.5, -4}, {-0.5, -4}, wraps);
        // Both segments slack by far more than the turn moves: only the hold acts.
        const std::vector<double> rest = {segs[0].length + 0.2, segs[1].length + 0.2};
        cable.length = rest[0] + rest[1];
        scene.cables.push_back(cable);
        CableStates states;
        states[cable.id] = {rest, wraps};
        StepContext ctx = phase_context(scene);
        ctx.cable_work[0] =
            SegmentedCableWork{rest, wraps, {0, 0}, {rest[0] - c.spare[0], rest[1] - c.spare[1]}, {0, 0}};
        ctx.start[0].angle = 1.0 - c.turn;
        solve_cables(scene, ctx);
        EXPECT_NEAR(scene.bodies[0].angle - ctx.start[0].angle, c.held, 1e-12);
        feed_rope(scene, states, ctx);
        // The feed passes on just the rope of the rotation left: sign · radius · turn.
        const double moved = pc.sign * pc.radius * c.held;
        EXPECT_NEAR(states.at(cable.id).rest_lengths[0], rest[0] - moved, 1e-12);
        EXPECT_NEAR(states.at(cable.id).rest_lengths[1], rest[1] + moved, 1e-12);
    }
}

// A drum at end a is a winch: its turning winds the rope in or pays it out.
TEST(RopeFeed, DrumChangesTheCableLength) {
    struct Case {
        const char* name;
        double turn;
        double start_length;  // cable length (also the path's), m
        double min_first;     // minimum rest of the only segment
        double expected_length;
    };
    const Case cases[] = {
        {"winding in", 0.5, 0, 0.5, -0.15},  // relative to the path: r·θ = 0.3·0.5
        {"paying out", -1.0, 0, 0.5, 0.3},
        {"paying out stops at 60 m", -1.0, 59.9, 0.5, 60.0},
        {"winding in stops at the minimum", 0.5, 0, 3.95, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Body drum = new_body(take_id(scene), "drum", PulleyShape{0.3}, {0, 0});
        drum.is_static = false;
        drum.lock_rotation = false;
        scene.bodies.push_back(drum);
        Cable cable;
        cable.id = take_id(scene);
        cable.a = BodyAnchor{drum.id, {0.3, 0}};
        cable.b = WorldAnchor{{0.3, c.start_length > 0 ? -c.start_length : -4}};
        const double path_length = cable_path(scene, cable)->length;
        cable.length = path_length;
        scene.cables.push_back(cable);
        CableStates states;
        states[cable.id] = {{path_length}, {}};
        StepContext ctx = phase_context(scene);
        ctx.cable_work[0] = SegmentedCableWork{{path_length}, {}, {0}, {c.min_first}, {0}};
        ctx.start[0].angle = -c.turn;
        feed_rope(scene, states, ctx);
        const double expected = c.start_length > 0 ? c.expected_length
                                : c.min_first > 1  ? std::max(path_length - 0.15, c.min_first)
                                                   : path_length + c.expected_length;
        EXPECT_NEAR(scene.cables[0].length, expected, 1e-12);
        EXPECT_NEAR(states.at(cable.id).rest_lengths[0], expected, 1e-12);
    }
}

// One iteration books at most 1500 N per segment; a slack segment books nothing.
TEST(SegmentedSolve, MultiplierIsCappedAndSlackSegmentsAreLeftAlone) {
    struct Case {
        const char* name;
        double violation;  // current length − rest of each segment
        bool capped;
    };
    for (const Case& c : {Case{"far too long", 0.5, true}, Case{"slack", -0.1, false}}) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Body pulley = new_body(take_id(scene), "p", PulleyShape{0.5}, {0, 0});
        pulley.is_static = false;
        pulley.lock_rotation = false;
        pulley.mass = 1;
        Body end = new_body(take_id(scene), "end", CircleShape{0.1}, {-0.5, -4});
        end.mass = 1;
        end.lock_rotation = true;
        scene.bodies = {pulley, end};
        Cable cable;
        cable.id = take_id(scene);
        cable.a = BodyAnchor{end.id, {}};
        cable.b = WorldAnchor{{0.5, -4}};
        cable.pulleys = {{pulley.id, -1.0, true}};
        const auto path = cable_path(scene, cable);
        const PulleyContact& pc = path->contacts[0];
        const std::vector<PulleyWrapState> wraps = {
            {pulley.id, pc.angle_in, pc.angle_in - kPiHalf * 2, pc.angle_in - kPiHalf}};
        const auto segs = cable_wrap_segments(scene.bodies, *path, {0}, {-0.5, -4}, {0.5, -4}, wraps);
        const std::vector<double> rest = {segs[0].length - c.violation, segs[1].length - c.violation};
        cable.length = rest[0] + rest[1];
        scene.cables.push_back(cable);
        StepContext ctx = phase_context(scene);
        ctx.cable_work[0] = SegmentedCableWork{rest, wraps, {0, 0}, {0.5, 0.5}, {0, 0}};
        const double h = 1.0 / 1920;
        solve_cables(scene, ctx);
        const double cap = 1500 * h * h;
        for (double sum : ctx.cable_work[0]->multiplier_sums) EXPECT_NEAR(sum, c.capped ? cap : 0.0, 1e-15);
        EXPECT_NEAR(ctx.cat.tension[1].y, c.capped ? 1500.0 : 0.0, 1e-6);
        finish_cable_substep(ctx);
        EXPECT_NEAR(ctx.cable_force_sums[0], c.capped ? 1500.0 : 0.0, 1e-6);
    }
}

}  // namespace
}  // namespace kinora
