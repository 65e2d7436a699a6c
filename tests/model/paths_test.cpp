/*
 * Checks the routes of cables over pulleys and of belts around connectors, from small scenes built
 * by the helpers at the top. Most tests compare lengths, contact angles and directions with closed
 * forms. Others compare two ways of reaching the same path, such as a list scan with an id map, or
 * a path kept by CablePathMemo with one built from nothing, and these demand exact equality. A
 * memo carries state from one call to the next, so those tests edit the scene step by step and
 * check after each edit.
 */
#include "model/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEps = 1e-9;

// Compares each component on its own, so a failure names the axis that is off.
void expect_vec(Vec2 got, Vec2 want, double tol = kEps) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// The returned reference points into s.bodies and may dangle after the next add_body, since
// push_back can move the elements. Callers that add more bodies copy the id or position first.
Body& add_body(Scene& s, BodyShape shape, Vec2 pos) {
    const uint64_t id = take_id(s);
    s.bodies.push_back(new_body(id, "B", std::move(shape), pos));
    return s.bodies.back();
}

// Both ends are fixed in the world; tests that need an end on a body overwrite a or b afterwards,
// so the points passed for those ends don't matter.
Cable world_cable(Vec2 a, Vec2 b, std::vector<PulleyWaypoint> pulleys = {}) {
    Cable c;
    c.a = WorldAnchor{a};
    c.b = WorldAnchor{b};
    c.pulleys = std::move(pulleys);
    return c;
}

// Returns the id and not a reference; tests that mount the connector on a body reach it through
// belt_connectors.back() straight after.
uint64_t add_connector(Scene& s, Vec2 pos, double radius) {
    BeltConnector c;
    c.id = take_id(s);
    c.pos = pos;
    c.radius = radius;
    s.belt_connectors.push_back(c);
    return c.id;
}

// Node order is the order in which the belt visits the connectors, and the loop closes from the
// last node to the first.
Belt belt_over(std::vector<std::pair<uint64_t, double>> nodes) {
    Belt b;
    for (auto [id, side] : nodes) b.nodes.push_back({id, side});
    return b;
}

TEST(WrapSign, NegativeAndNanWrapClockwise) {
    // The results fit a test for side >= 0: -0.0 equals zero and gives +1 despite its sign bit,
    // while NaN fails the comparison and gives -1.
    EXPECT_EQ(wrap_sign(-0.1), -1.0);
    EXPECT_EQ(wrap_sign(std::nan("")), -1.0);
    EXPECT_EQ(wrap_sign(-HUGE_VAL), -1.0);
    EXPECT_EQ(wrap_sign(0.0), 1.0);
    EXPECT_EQ(wrap_sign(-0.0), 1.0);
    EXPECT_EQ(wrap_sign(7.0), 1.0);
}

TEST(CablePath, StraightCables) {
    struct Case {
        Vec2 a, b;
        double length;
        // End directions point outwards, away from the rest of the cable: from (0, 0) to (3, 4)
        // end a gets (-0.6, -0.8). With both ends at one point there is no direction, and (1, 0)
        // stands in so that the vector keeps unit length.
        Vec2 dir_a;
    } cases[] = {
        {{0, 0}, {3, 4}, 5.0, {-0.6, -0.8}},
        {{2, 2}, {2, 2}, 0.0, {1.0, 0.0}},
        {{-1, 1}, {-1, -2}, 3.0, {0.0, 1.0}},
    };
    const Scene s = empty_scene();
    for (const Case& c : cases) {
        const auto p = cable_path(s, world_cable(c.a, c.b));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->points.size(), 2u);
        EXPECT_EQ(p->points[0], c.a);
        EXPECT_EQ(p->points[1], c.b);
        ASSERT_EQ(p->segment_lengths.size(), 1u);
        EXPECT_NEAR(p->segment_lengths[0], c.length, kEps);
        EXPECT_NEAR(p->length, c.length, kEps);
        expect_vec(p->end_dir_a, c.dir_a);
        expect_vec(p->end_dir_b, -c.dir_a);
        EXPECT_TRUE(p->contacts.empty());
    }
}

TEST(CablePath, BodyEndsFollowTheBodyFrame) {
    Scene s = empty_scene();
    Body& box = add_body(s, BoxShape{1, 1}, {1, 0});
    box.angle = kPi / 2;
    Cable c = world_cable({0, 0}, {0, 0});
    c.b = BodyAnchor{box.id, {2, 0}};  // rotated a quarter turn: (1, 2)
    const auto p = cable_path(s, c);
    ASSERT_TRUE(p);
    expect_vec(p->points.back(), {1, 2});
    EXPECT_NEAR(p->length, std::sqrt(5.0), kEps);
}

TEST(CablePath, MissingBodiesGiveNoPath) {
    Scene s = empty_scene();
    const uint64_t pulley = add_body(s, PulleyShape{1.0}, {0, 0}).id;
    Cable end_missing = world_cable({0, 0}, {1, 1});
    end_missing.a = BodyAnchor{999, {}};
    EXPECT_FALSE(cable_path(s, end_missing));

    // One unknown waypoint voids the whole path; it isn't skipped in favour of the pulley that
    // does exist.
    EXPECT_FALSE(cable_path(s, world_cable({-1, -5}, {1, -5}, {{pulley, -1}, {999, -1}})));
    EXPECT_FALSE(cable_path(empty_scene(), world_cable({-1, -5}, {1, -5}, {{pulley, -1}})));
    // A disabled waypoint is never looked up.
    EXPECT_TRUE(cable_path(s, world_cable({-1, -5}, {1, -5}, {{pulley, -1}, {999, -1, false}})));
}

TEST(CablePath, DisabledWaypointIsAbsent) {
    Scene s = empty_scene();
    const uint64_t p1 = add_body(s, PulleyShape{1.0}, {0, 0}).id;
    const uint64_t p2 = add_body(s, PulleyShape{0.5}, {3, 1}).id;
    // p2 exists and would bend the route if used, so exact equality with the cable that never
    // lists it shows that the disabled entry takes no part in the arithmetic. It gets no contact
    // either.
    const auto with = cable_path(s, world_cable({-1, -5}, {4, -3}, {{p1, -1}, {p2, -1, false}}));
    const auto without = cable_path(s, world_cable({-1, -5}, {4, -3}, {{p1, -1}}));
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->points, without->points);
    EXPECT_EQ(with->segment_lengths, without->segment_lengths);
    EXPECT_EQ(with->length, without->length);
    EXPECT_EQ(with->contacts.size(), 1u);
}

TEST(CablePath, OverOnePulleyClockwise) {
    Scene s = empty_scene();
    // This box takes index 0, so the pulley is body 1 but waypoint 0, and the body_index check
    // below can tell the two numberings apart.
    add_body(s, BoxShape{1, 1}, {5, 5});
    const uint64_t pulley = add_body(s, PulleyShape{1.0}, {0, 0}).id;
    const auto p = cable_path(s, world_cable({-1, -5}, {1, -5}, {{pulley, -1}}));
    ASSERT_TRUE(p);
    // Two cable ends plus 14 points on the arc, both tangent points included, which cut the half
    // turn into 13 equal steps.
    ASSERT_EQ(p->points.size(), 16u);
    EXPECT_EQ(p->points.front(), (Vec2{-1, -5}));
    EXPECT_EQ(p->points.back(), (Vec2{1, -5}));
    expect_vec(p->points[1], {-1, 0});
    expect_vec(p->points[14], {1, 0});
    for (size_t i = 1; i <= 14; ++i) {
        EXPECT_NEAR(length(p->points[i]), 1.0, kEps);
        EXPECT_GE(p->points[i].y, -kEps) << "arc must pass over the top";
    }
    ASSERT_EQ(p->segment_lengths.size(), 2u);
    EXPECT_NEAR(p->segment_lengths[0], 5.0, kEps);
    EXPECT_NEAR(p->segment_lengths[1], 5.0, kEps);
    // The length uses the true arc π, not the chords between the drawn points, which would add up
    // to slightly less.
    EXPECT_NEAR(p->length, 10.0 + kPi, kEps);
    expect_vec(p->end_dir_a, {0, -1});
    expect_vec(p->end_dir_b, {0, -1});

    ASSERT_EQ(p->contacts.size(), 1u);
    const PulleyContact& c = p->contacts[0];
    EXPECT_EQ(c.body_index, 1u);
    EXPECT_EQ(c.sign, -1.0);
    EXPECT_EQ(c.radius, 1.0);
    EXPECT_NEAR(c.wrap_length, kPi, kEps);
    // The cable touches at the leftmost point, where the angle may come out as +π or -π, so only
    // its size is compared.
    EXPECT_NEAR(std::abs(c.angle_in), kPi, kEps);
    EXPECT_NEAR(c.angle_out, 0.0, kEps);
    expect_vec(c.dir_back, {0, -1});
    expect_vec(c.dir_forward, {0, -1});
    // Both strands pull down: the axle is pushed up by twice the tension.
    expect_vec(c.reaction_dir, {0, 2});
}

TEST(CablePath, OverOnePulleyCounterClockwiseCrosses) {
    Scene s = empty_scene();
    const uint64_t pulley = add_body(s, PulleyShape{1.0}, {0, 0}).id;
    // Side +1 takes the cable over the top from right to left, so the strands cross below the
    // pulley: the end at x = -1 touches the rim on the right.
    const auto p = cable_path(s, world_cable({-1, -5}, {1, -5}, {{pulley, 1}}));
    ASSERT_TRUE(p);
    // Tangents from (∓1, −5) touch the unit circle 5 m away; the wrap is π plus twice atan(5/12).
    const Vec2 in{12.0 / 13.0, -5.0 / 13.0}, out{-12.0 / 13.0, -5.0 / 13.0};
    expect_vec(p->points[1], in);
    expect_vec(p->points[p->points.size() - 2], out);
    EXPECT_NEAR(p->segment_lengths[0], 5.0, kEps);
    EXPECT_NEAR(p->segment_lengths[1], 5.0, kEps);
    const double wrap = kPi + 2.0 * std::atan(5.0 / 12.0);
    EXPECT_NEAR(p->contacts[0].wrap_length, wrap, kEps);
    EXPECT_NEAR(p->length, 10.0 + wrap, kEps);
    double top = -1;
    for (const Vec2& q : p->points) top = std::max(top, q.y);
    // The drawn arc is a set of samples, and the highest one can lie up to half a step from the
    // true top, hence the wide tolerance.
    EXPECT_NEAR(top, 1.0, 0.02);
}

TEST(CablePath, AtwoodLengthsMatchClosedForm) {
    struct Case {
        double r, left_drop, right_drop;
    } cases[] = {{0.3, 2.0, 1.0}, {0.5, 4.0, 4.0}, {1.5, 0.5, 3.0}};
    for (const Case& c : cases) {
        Scene s = empty_scene();
        const uint64_t pulley = add_body(s, PulleyShape{c.r}, {2, 3}).id;
        // The ends hang straight below the rim's leftmost and rightmost points, so both strands
        // are vertical and the wrap is exactly half a turn. For r = 0.3 that is 2 + 1 + 0.3π,
        // about 3.942.
        const auto p = cable_path(
            s, world_cable({2 - c.r, 3 - c.left_drop}, {2 + c.r, 3 - c.right_drop}, {{pulley, -1}}));
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->length, c.left_drop + c.right_drop + kPi * c.r, kEps) << c.r;
    }
}

TEST(CablePath, TwoPulleysShareAnOuterTangent) {
    Scene s = empty_scene();
    const uint64_t p1 = add_body(s, PulleyShape{0.5}, {0, 0}).id;
    const uint64_t p2 = add_body(s, PulleyShape{0.5}, {4, 0}).id;
    const auto p = cable_path(s, world_cable({-0.5, -3}, {4.5, -3}, {{p1, -1}, {p2, -1}}));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->segment_lengths.size(), 3u);
    // With equal radii and the same side, the shared tangent runs parallel to the line of centres
    // and is as long, 4. Each pulley then turns the cable by a quarter circle, 0.5 · π/2.
    EXPECT_NEAR(p->segment_lengths[1], 4.0, kEps);
    EXPECT_NEAR(p->length, 3 + 4 + 3 + 2 * 0.5 * kPi / 2, kEps);
    expect_vec(p->contacts[0].dir_forward, {1, 0});
    expect_vec(p->contacts[1].dir_back, {-1, 0});
    // The reaction is minus the sum of the two strand directions: down (0, -1) and right (1, 0)
    // give (-1, 1).
    expect_vec(p->contacts[0].reaction_dir, {-1, 1});
    expect_vec(p->contacts[1].reaction_dir, {1, 1});
}

TEST(CablePath, LoopingInnerWrapIsDropped) {
    // The middle pulley sits just below the line, asked to be wrapped over its top from below.
    Scene s = empty_scene();
    const uint64_t p0 = add_body(s, PulleyShape{0.5}, {0, 0}).id;
    const Body& mid = add_body(s, PulleyShape{0.5}, {3, -0.5});
    // Position and id are copied now, because adding the third pulley may move the list that mid
    // refers to.
    const Vec2 mid_c = mid.pos;
    const uint64_t p1 = mid.id;
    const uint64_t p2 = add_body(s, PulleyShape{0.5}, {6, 0}).id;
    const auto p = cable_path(s, world_cable({-0.5, -3}, {6.5, -3}, {{p0, -1}, {p1, -1}, {p2, -1}}));
    ASSERT_TRUE(p);
    // The contact stays in the list with an empty wrap, so contacts still match the waypoints one
    // to one.
    EXPECT_EQ(p->contacts[1].wrap_length, 0.0);
    int on_mid = 0;
    // Counts drawn points lying on the middle pulley's rim. A dropped wrap leaves one point there,
    // where a real arc would leave several.
    for (const Vec2& q : p->points) on_mid += std::abs(length(q - mid_c) - 0.5) < 1e-9;
    EXPECT_EQ(on_mid, 1);
    double sum = 0;
    for (double l : p->segment_lengths) sum += l;
    for (const PulleyContact& c : p->contacts) sum += c.wrap_length;
    // The total must remain the sum of straight runs and wraps even after a wrap was dropped, or
    // the cable's length would jump without any part of it changing to match.
    EXPECT_NEAR(p->length, sum, kEps);
}

TEST(CablePath, EndInsideItsPulleyScalesTheWrap) {
    struct Case {
        Vec2 local;
        double wrap;
    } cases[] = {
        {{0, 0}, 0.0},           // exactly at the centre: no wrap
        {{-0.5, 0}, kPi * 0.5},  // half way out: half of the π wrap
        {{-1.0, 0}, kPi},        // on the rim counts as inside
    };
    for (const Case& c : cases) {
        Scene s = empty_scene();
        const uint64_t pulley = add_body(s, PulleyShape{1.0}, {0, 0}).id;
        Cable cable = world_cable({}, {1, -5}, {{pulley, -1}});
        // The cable is fastened to the same body that it wraps around. Its wrap shrinks with the
        // end's distance from the centre: at 0.5 of radius 1 it is half of π, which makes the
        // length 5 + π/2.
        cable.a = BodyAnchor{pulley, c.local};
        const auto p = cable_path(s, cable);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->segment_lengths[0], 0.0);
        EXPECT_NEAR(p->contacts[0].wrap_length, c.wrap, kEps) << c.local.x;
        EXPECT_NEAR(p->length, 5.0 + c.wrap, kEps);
        // The run to the pulley is empty here, so the direction can't come from its two ends, yet
        // it must still be a unit vector.
        EXPECT_NEAR(length(p->end_dir_a), 1.0, kEps);
    }
}

TEST(CablePath, WaypointRadiusByShape) {
    // Pulleys and circles use their own radius, a wheel half of it, and the 3 by 4 box half of its
    // half-diagonal of 2.5. Results below 0.05 are raised to it, and so is NaN.
    struct Case {
        BodyShape shape;
        double radius;
    } cases[] = {
        {PulleyShape{0.3}, 0.3},   {CircleShape{0.7}, 0.7}, {WheelShape{0.4, 1.0}, 0.2},
        {PulleyShape{0.02}, 0.05}, {BoxShape{3, 4}, 1.25},  {PulleyShape{std::nan("")}, 0.05},
    };
    for (const Case& c : cases) {
        Scene s = empty_scene();
        const uint64_t id = add_body(s, c.shape, {0, 0}).id;
        const auto p = cable_path(s, world_cable({-3, -5}, {3, -5}, {{id, -1}}));
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->contacts[0].radius, c.radius, kEps);
    }
}

TEST(CablePath, IdMapFindsTheSameBodiesAsTheScan) {
    Scene s;
    const uint64_t p1 = add_body(s, PulleyShape{0.5}, {0, 0}).id;
    const uint64_t p2 = add_body(s, PulleyShape{0.3}, {2, 1}).id;
    Body& end = add_body(s, BoxShape{0.2, 0.2}, {3, -2});
    end.angle = 0.4;
    Cable c = world_cable({-0.5, -3}, {}, {{p1, -1.0, true}, {p2, 1.0, true}});
    c.b = BodyAnchor{end.id, {0.1, 0}};
    std::unordered_map<uint64_t, std::size_t> index;
    // Maps each id to its position in s.bodies, so the map must be rebuilt whenever bodies are
    // added, removed or reordered.
    for (std::size_t i = 0; i < s.bodies.size(); ++i) index[s.bodies[i].id] = i;
    const auto scanned = cable_path(s, c);
    const auto mapped = cable_path(s, index, c);
    ASSERT_TRUE(scanned && mapped);
    EXPECT_EQ(mapped->points, scanned->points);
    EXPECT_EQ(mapped->length, scanned->length);
    ASSERT_EQ(mapped->contacts.size(), 2u);
    EXPECT_EQ(mapped->contacts[1].body_index, 1u);
    // The body is still in the scene; only its map entry goes. The lookup has to trust the map and
    // not fall back to a scan.
    index.erase(end.id);
    EXPECT_FALSE(cable_path(s, index, c));
}

// A cable over many pulleys finds their bodies through an index: a later body repeating an id changes
// nothing, as with the scan, and neither does a body far down the list.
TEST(CablePath, ManyPulleysFindTheFirstBodyOfAnId) {
    Scene s;
    Cable c = world_cable({-1, 0}, {}, {});
    for (int k = 0; k < 9; ++k) {
        // Heights and sides alternate, and the radii grow from 0.2 to 0.36, so a mix-up between
        // two pulleys would change the path.
        const uint64_t id = add_body(s, PulleyShape{0.2 + 0.02 * k}, {1.0 * k, k % 2 ? 2.0 : 0.0}).id;
        c.pulleys.push_back({id, k % 2 ? -1.0 : 1.0, true});
    }
    Body& end = add_body(s, BoxShape{0.2, 0.2}, {10, 0});
    end.angle = 0.3;
    c.b = BodyAnchor{end.id, {0.1, 0}};
    const auto alone = cable_path(s, c);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->contacts.size(), 9u);
    Scene twins = s;
    // The loop runs over s while twins grows. Each twin keeps its id but sits far away, so picking
    // it instead of the first record would show in the points.
    for (size_t k = 0; k < s.bodies.size(); ++k) {
        Body twin = s.bodies[k];
        twin.pos = {-50, 50};
        twins.bodies.push_back(twin);
    }
    const auto first = cable_path(twins, c);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->points, alone->points);
    EXPECT_EQ(first->length, alone->length);
    // The pulleys were the first bodies added, in waypoint order, so contact k must name body k
    // and not its twin at k + 10.
    for (size_t k = 0; k < 9; ++k) EXPECT_EQ(first->contacts[k].body_index, k);
    // Unknown ids still give no path.
    c.pulleys[7].body_id = 999;
    EXPECT_FALSE(cable_path(twins, c));
}

// The solver's path leaves out the drawn points and must equal the drawn path exactly in
// everything else. Comparing with a tolerance would hide a different order of operations.
void expect_same_path(const CablePath& solver, const CablePath& drawn) {
    EXPECT_FALSE(drawn.points.empty());
    EXPECT_TRUE(solver.points.empty());
    EXPECT_EQ(solver.length, drawn.length);
    EXPECT_EQ(solver.segment_lengths, drawn.segment_lengths);
    EXPECT_EQ(solver.end_dir_a, drawn.end_dir_a);
    EXPECT_EQ(solver.end_dir_b, drawn.end_dir_b);
    // Stops this helper when the counts differ, since the loop below indexes both lists.
    ASSERT_EQ(solver.contacts.size(), drawn.contacts.size());
    for (std::size_t k = 0; k < drawn.contacts.size(); ++k) {
        const PulleyContact &a = solver.contacts[k], &b = drawn.contacts[k];
        EXPECT_EQ(a.body_index, b.body_index);
        EXPECT_EQ(a.radius, b.radius);
        EXPECT_EQ(a.sign, b.sign);
        EXPECT_EQ(a.wrap_length, b.wrap_length);
        EXPECT_EQ(a.angle_in, b.angle_in);
        EXPECT_EQ(a.angle_out, b.angle_out);
        EXPECT_EQ(a.dir_back, b.dir_back);
        EXPECT_EQ(a.dir_forward, b.dir_forward);
        EXPECT_EQ(a.reaction_dir, b.reaction_dir);
    }
}

// The solver's path must agree with the drawn one to the last bit, or the step's results would change, also
// when the memo keeps a path across edits of everything the path depends on.
TEST(CablePath, SolverPathIsTheDrawnPathWithoutItsPoints) {
    Scene s;
    const uint64_t p1 = add_body(s, PulleyShape{0.5}, {0, 0}).id;
    const uint64_t p2 = add_body(s, BoxShape{0.6, 0.6}, {2, 1}).id;
    Body& end = add_body(s, BoxShape{0.2, 0.2}, {3, -2});
    end.angle = 0.4;
    Cable to_body = world_cable({-0.5, -3}, {}, {{p1, -1.0, true}, {p2, 1.0, true}});
    to_body.b = BodyAnchor{end.id, {0.1, 0}};
    std::vector<Cable> cables = {
        world_cable({-1, -5}, {1, -5}),
        world_cable({-1, -5}, {1, -5}, {{p1, -1}}),
        world_cable({0.2, 0.1}, {4, -3}, {{p1, 1}, {p2, -1}}),  // end a inside its pulley
        to_body,
    };
    std::unordered_map<uint64_t, std::size_t> index;
    // Runs parallel to s.bodies: entry i is the waypoint radius of body i, worked out once from
    // its shape.
    std::vector<double> radii;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
        index[s.bodies[i].id] = i;
        radii.push_back(waypoint_radius(s.bodies[i].shape));
    }
    // One memo per cable, kept through all the edits below, so each check starts from what the
    // previous scene left in it. A stale part would show as a difference from the freshly built
    // path.
    std::vector<CablePathMemo> memos(cables.size());
    RotationCache rotations;
    rotations.size_for(s.bodies.size());
    const auto check_all = [&](const char* after) {
        SCOPED_TRACE(after);
        for (std::size_t c = 0; c < cables.size(); ++c) {
            const auto drawn = cable_path(s, index, cables[c]);
            // The result is a pointer to the memo's path, null when there is none, so it is read
            // before that memo is asked again.
            const CablePath* solver = memos[c].get(s, index, radii, rotations, cables[c]);
            ASSERT_TRUE(drawn && solver);
            expect_same_path(*solver, *drawn);
            const auto b = resolve_anchor(s.bodies, index, cables[c].b);
            // The memo also offers the resolved end b, which must follow the scene just as
            // resolve_anchor does; get() comes first to bring it up to date.
            EXPECT_EQ(memos[c].end_b().point, b->point);
            EXPECT_EQ(memos[c].end_b().body, b->body);
        }
    };
    check_all("first build");
    check_all("nothing changed");
    s.bodies[0].pos = {0.05, -0.02};
    check_all("a waypoint body moved");
    // Body 2 carries end b of the last cable at local (0.1, 0), so turning it moves that end
    // although the body's position stays put.
    s.bodies[2].angle = -0.3;
    check_all("an end body turned");
    s.bodies[1].angle = 0.7;  // a waypoint's angle plays no part
    check_all("a waypoint body turned");
    cables[2].pulleys[1].side = 1.0;
    check_all("a side flipped");
    cables[3].pulleys[0].enabled = false;
    check_all("a waypoint disabled");
    cables[3].pulleys[0].enabled = true;
    check_all("the waypoint enabled again");
    // One waypoint fewer leaves the rest of the memo's inputs as they were.
    const PulleyWaypoint last = cables[2].pulleys.back();
    cables[2].pulleys.pop_back();
    check_all("a waypoint removed");
    cables[2].pulleys.push_back(last);
    check_all("the waypoint added again");

    // The radii come from the table it is given, read when the path is built again.
    radii[0] = 0.25;
    // A new memo holds no path, so its first get() has to build one and read the changed radius.
    CablePathMemo fresh;
    const CablePath* smaller = fresh.get(s, index, radii, rotations, cables[1]);
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->contacts[0].radius, 0.25);

    // A missing body gives no path; the memo looks ids up again after clear().
    index.erase(end.id);
    memos[3].clear();
    EXPECT_EQ(memos[3].get(s, index, radii, rotations, cables[3]), nullptr);
}

// A memo that works out again only the parts of a path next to moved bodies must give the bits of a path
// built whole, whichever bodies and ends move, alone or together, and across waypoints switched off and on.
TEST(CablePath, PathRebuiltWhereBodiesMovedIsTheWholePath) {
    Scene s;
    const Body& start = add_body(s, BoxShape{0.3, 0.3}, {-1.5, 6});
    // The id is copied before the pulleys are added, as start may dangle once the list grows.
    const uint64_t start_id = start.id;
    std::vector<PulleyWaypoint> waypoints;
    constexpr std::size_t kPulleys = 12;  // more than the drawn path keeps on the stack
    for (std::size_t k = 0; k < kPulleys; ++k) {
        const double y = k % 2 == 0 ? 10.0 : 5.0;
        // Radii cycle through 0.2, 0.25 and 0.3 while heights and sides alternate, so neighbouring
        // parts of the path differ and a result kept for the wrong pulley would be noticed.
        waypoints.push_back({add_body(s, PulleyShape{0.2 + 0.05 * (k % 3)}, {1.0 * k, y}).id,
                             k % 2 == 0 ? 1.0 : -1.0});
    }
    const uint64_t end_id = add_body(s, BoxShape{0.5, 0.5}, {12, 0}).id;
    Cable cable = world_cable({}, {}, waypoints);
    cable.a = BodyAnchor{start_id, {0.1, 0.2}};
    cable.b = BodyAnchor{end_id, {0, 0.4}};
    std::unordered_map<uint64_t, std::size_t> index;
    std::vector<double> radii;
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
        index[s.bodies[i].id] = i;
        radii.push_back(waypoint_radius(s.bodies[i].shape));
    }
    // Bodies were added in cable order: 0 holds end a, 1 to 12 the pulleys and 13 end b. Waypoint
    // k therefore sits on body k + 1.
    const std::size_t first = 1, last = kPulleys, a_body = 0, b_body = kPulleys + 1;
    // A single memo lives through the whole test, so each check updates the path left by the one
    // before.
    CablePathMemo memo;
    RotationCache rotations;
    rotations.size_for(s.bodies.size());
    const auto check = [&](const std::string& after) {
        SCOPED_TRACE(after);
        const auto whole = cable_path(s, index, cable);
        // Here kept is the memo's updated path, while whole is built anew from the same scene
        // without any stored state.
        const CablePath* kept = memo.get(s, index, radii, rotations, cable);
        ASSERT_TRUE(whole && kept);
        expect_same_path(*kept, *whole);
    };
    check("first build");
    struct Move {
        const char* what;
        // Positions in s.bodies, not ids; 0 and 13 are the bodies that hold the cable's ends.
        std::vector<std::size_t> bodies;
        Vec2 by;
    };
    const Move moves[] = {
        {"end b moved", {b_body}, {0.1, -0.2}},
        {"end a moved", {a_body}, {-0.05, 0.1}},
        {"both ends moved", {a_body, b_body}, {0.2, 0.1}},
        {"a middle pulley moved", {6}, {0.01, 0.3}},
        {"the first pulley moved", {first}, {-0.2, 0.05}},
        {"the last pulley moved", {last}, {0.1, 0.1}},
        {"two pulleys apart moved", {3, 9}, {0.02, -0.04}},
        {"two neighbouring pulleys moved", {4, 5}, {-0.03, 0.02}},
        {"end b and the last pulley moved", {b_body, last}, {0.3, 0.0}},
        {"everything moved", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {0.01, 0.02}},
    };
    for (const Move& m : moves) {
        // Moves add up and are not undone, so every case starts from the positions left by the
        // last.
        for (std::size_t b : m.bodies) s.bodies[b].pos += m.by;
        check(m.what);
    }
    s.bodies[b_body].angle = 0.5;
    check("end b turned");
    // End a's point 5 cm from the first pulley's centre: inside it, the run to it is empty.
    s.bodies[a_body].pos = s.bodies[first].pos - Vec2{0.1, 0.2} + Vec2{0.05, 0.0};
    check("end a moved into its pulley");
    EXPECT_EQ(memo.get(s, index, radii, rotations, cable)->segment_lengths[0], 0.0);
    s.bodies[a_body].pos += Vec2{-1.0, -2.0};
    check("end a moved out again");
    // Body b is still turned by 0.5 rad, so its anchor (0, 0.4) lands about (-0.19, -0.15) from
    // the pulley's centre. That is 0.24 away, inside the radius of 0.3, and the last run becomes
    // empty.
    s.bodies[b_body].pos = s.bodies[last].pos - Vec2{0.0, 0.4} + Vec2{0.0, -0.1};
    check("end b moved into its pulley");
    EXPECT_EQ(memo.get(s, index, radii, rotations, cable)->segment_lengths.back(), 0.0);

    cable.pulleys[5].enabled = false;
    check("a waypoint disabled");
    s.bodies[6].pos += Vec2{0.1, 0.1};
    check("a pulley moved beside the disabled one");
    // Body 6, which carries waypoint 5, was moved while the waypoint was off, so enabling it must
    // pick up the new position and not one kept from before.
    cable.pulleys[5].enabled = true;
    check("the waypoint enabled again");
    cable.pulleys[2].side = -cable.pulleys[2].side;
    check("a side flipped");

    // A walk: each step moves a pseudo-random few of the bodies.
    uint64_t seed = 12345;
    const auto next = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Dropping 11 of 64 bits leaves 53, which a double holds exactly; dividing by 2^53 gives a
        // value from 0 up to but not including 1.
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (int step = 0; step < 200; ++step) {
        // One to three moves, as 3 * next() stays below 3. The same body may be drawn twice in a
        // step, in which case its moves add up.
        const int count = 1 + static_cast<int>(3 * next());
        for (int c = 0; c < count; ++c) {
            // The min keeps the index valid however the product is rounded.
            const auto b = std::min(static_cast<std::size_t>(next() * s.bodies.size()), s.bodies.size() - 1);
            // Each axis moves by at most 0.1. Braces evaluate their values from left to right, so
            // x takes its random number before y and the walk doesn't depend on the compiler.
            s.bodies[b].pos += Vec2{0.2 * (next() - 0.5), 0.2 * (next() - 0.5)};
        }
        check("walk step " + std::to_string(step));
    }
}

TEST(BeltPath, TwoEqualConnectors) {
    Scene s = empty_scene();
    const double r = 0.4, l = 3.0;
    const uint64_t a = add_connector(s, {0, 0}, r);
    const uint64_t b = add_connector(s, {l, 0}, r);
    const auto p = belt_path(s, belt_over({{a, 1}, {b, 1}}));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->length, 2 * l + 2 * kPi * r, kEps);
    // Sixteen points on each half circle plus the first point repeated to close the loop.
    ASSERT_EQ(p->points.size(), 33u);
    EXPECT_EQ(p->points.front(), p->points.back());
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(length(p->points[i]), r, kEps);
    for (size_t i = 16; i < 32; ++i) EXPECT_NEAR(length(p->points[i] - Vec2{l, 0}), r, kEps);
}

TEST(BeltPath, OpenAndCrossedBeltsMatchClosedForms) {
    struct Case {
        double r1, r2, d;
    } cases[] = {{0.5, 0.2, 2.0}, {0.3, 0.9, 3.5}, {1.0, 1.0, 2.5}};
    for (const Case& c : cases) {
        Scene s = empty_scene();
        const uint64_t a = add_connector(s, {1, 1}, c.r1);
        // (0.6, 0.8) is a unit vector, so the centres are exactly d apart but on a slant, which
        // brings both coordinates into play.
        const uint64_t b = add_connector(s, {1 + c.d * 0.6, 1 + c.d * 0.8}, c.r2);
        // The angle by which the straight runs tilt when the radii differ: the larger circle is
        // wrapped 2g beyond half a turn and the smaller one 2g short of it. Radii 0.5 and 0.2 at
        // distance 2 give about 6.244 open and 6.447 crossed.
        const double g = std::asin((c.r1 - c.r2) / c.d);
        const double open = 2 * std::sqrt(c.d * c.d - (c.r1 - c.r2) * (c.r1 - c.r2)) + c.r1 * (kPi + 2 * g) +
                            c.r2 * (kPi - 2 * g);
        const double sum = c.r1 + c.r2;
        const double crossed = 2 * std::sqrt(c.d * c.d - sum * sum) + sum * (kPi + 2 * std::asin(sum / c.d));
        const auto p_open = belt_path(s, belt_over({{a, 1}, {b, 1}}));
        // Flipping both sides runs the belt clockwise around the same outer loop, so the length
        // must not change.
        const auto p_open_cw = belt_path(s, belt_over({{a, -1}, {b, -1}}));
        const auto p_crossed = belt_path(s, belt_over({{a, 1}, {b, -1}}));
        ASSERT_TRUE(p_open && p_open_cw && p_crossed);
        EXPECT_NEAR(p_open->length, open, kEps) << c.r1 << " " << c.r2;
        EXPECT_NEAR(p_open_cw->length, open, kEps);
        EXPECT_NEAR(p_crossed->length, crossed, kEps);
    }
}

TEST(BeltPath, TriangleLoopIsPerimeterPlusOneTurn) {
    Scene s = empty_scene();
    const uint64_t a = add_connector(s, {0, 0}, 0.5);
    const uint64_t b = add_connector(s, {4, 0}, 0.5);
    const uint64_t c = add_connector(s, {0, 3}, 0.5);
    const auto p = belt_path(s, belt_over({{a, 1}, {b, 1}, {c, 1}}));
    ASSERT_TRUE(p);
    // Equal radii make the straight runs as long as the sides of the 3-4-5 triangle, and the arcs
    // together make one full turn: 12 + π.
    EXPECT_NEAR(p->length, 3 + 4 + 5 + 2 * kPi * 0.5, kEps);
}

TEST(BeltPath, MountedConnectorFollowsItsBody) {
    Scene s = empty_scene();
    Body& host = add_body(s, CircleShape{1.0}, {1, 0});
    host.angle = kPi / 2;
    const uint64_t host_id = host.id;
    const uint64_t a = add_connector(s, {0, 0}, 0.5);
    // The stored position is far from the mounted one, so using the wrong one would change the
    // length by more than a hundred.
    const uint64_t b = add_connector(s, {50, 50}, 0.5);
    s.belt_connectors.back().body_id = host_id;
    s.belt_connectors.back().local_offset = {3, 0};  // at (1, 3) in the world
    const auto p = belt_path(s, belt_over({{a, 1}, {b, 1}}));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->length, 2 * std::hypot(1.0, 3.0) + kPi, kEps);
    // Without its body the connector stays at its stored position.
    s.bodies.clear();
    const auto q = belt_path(s, belt_over({{a, 1}, {b, 1}}));
    ASSERT_TRUE(q);
    EXPECT_NEAR(q->length, 2 * std::hypot(50.0, 50.0) + kPi, kEps);
}

// Short belts scan the lists, long ones look connectors and hosts up through indexes: either way a
// repeated id names its first record, and the path is the loop over the first records' circles.
TEST(BeltPath, RepeatedIdsNameTheFirstRecordAtAnyLength) {
    for (const size_t count : {size_t{3}, size_t{12}}) {
        SCOPED_TRACE(count);
        Scene s = empty_scene();
        std::vector<std::pair<uint64_t, double>> nodes;
        std::vector<BeltCircle> circles;
        for (size_t k = 0; k < count; ++k) {
            // Hosts stand evenly on a circle of radius 5, each turned a little more than the last,
            // so the offset of 0.1 points in a different direction for each connector.
            const double a = 2 * kPi * static_cast<double>(k) / static_cast<double>(count);
            const Vec2 at{5 * std::cos(a), 5 * std::sin(a)};
            Body& host = add_body(s, CircleShape{0.3}, at);
            host.angle = 0.1 * static_cast<double>(k);
            const uint64_t host_id = host.id;
            const uint64_t id = add_connector(s, {}, 0.2 + 0.01 * static_cast<double>(k));
            s.belt_connectors.back().body_id = host_id;
            s.belt_connectors.back().local_offset = {0.1, 0};
            const double side = k % 3 == 0 ? -1.0 : 1.0;
            nodes.push_back({id, side});
            // The expected circle is worked out here from the host just added, so the reference
            // path needs no lookup by id.
            circles.push_back(
                {body_to_world(s.bodies.back(), {0.1, 0}), 0.2 + 0.01 * static_cast<double>(k), side});
        }
        // Later records repeating every id, elsewhere: never the ones found.
        for (size_t k = 0; k < count; ++k) {
            // Twin and other are copies, since pushing an element may move the list it came from.
            // The bound is count and not the list's size, which grows in the loop.
            Body twin = s.bodies[k];
            twin.pos = {100, 100};
            s.bodies.push_back(twin);
            BeltConnector other = s.belt_connectors[k];
            // This record shares its host and offset with the first one, so only the radius can
            // give it away.
            other.radius = 3.0;
            s.belt_connectors.push_back(other);
        }
        const Belt belt = belt_over(nodes);
        // The path over known circles is the reference for both lookups, and equality is exact
        // because they must hand over the very same numbers.
        const auto want = belt_tangent_path(circles);
        const auto scanned = belt_path(s, belt);
        const auto indexed =
            belt_path(s, first_index_by_id(s.bodies), first_index_by_id(s.belt_connectors), belt);
        ASSERT_TRUE(want && scanned && indexed);
        EXPECT_EQ(scanned->points, want->points);
        EXPECT_EQ(scanned->length, want->length);
        EXPECT_EQ(indexed->points, want->points);
        EXPECT_EQ(indexed->length, want->length);
    }
}

TEST(BeltPath, NoPathWithoutTwoKnownConnectors) {
    Scene s = empty_scene();
    const uint64_t a = add_connector(s, {0, 0}, 0.5);
    const uint64_t b = add_connector(s, {2, 0}, 0.5);
    EXPECT_FALSE(belt_path(s, belt_over({{a, 1}})));
    EXPECT_FALSE(belt_path(s, belt_over({})));
    // Two known connectors would be enough for a loop, but the unknown third voids the belt and
    // isn't left out.
    EXPECT_FALSE(belt_path(s, belt_over({{a, 1}, {b, 1}, {99, 1}})));
    EXPECT_FALSE(belt_tangent_path({{{0, 0}, 1.0, 1.0}}));
}

TEST(BeltPath, CoincidentCentresUseTheUpNormal) {
    // Equal centres give no direction for a tangent, so both contact points lie straight above the
    // centre by each radius, at y = 1.5 and 1.3. The arcs are empty and the belt runs 0.2 there
    // and 0.2 back.
    const auto p = belt_tangent_path({{{1, 1}, 0.5, 1.0}, {{1, 1}, 0.3, 1.0}});
    ASSERT_TRUE(p);
    ASSERT_EQ(p->points.size(), 3u);
    expect_vec(p->points[0], {1, 1.5});
    expect_vec(p->points[1], {1, 1.3});
    expect_vec(p->points[2], {1, 1.5});
    EXPECT_NEAR(p->length, 0.4, kEps);
}

TEST(BeltPath, TinyRadiiAreRaised) {
    // Zero and negative radii both become 0.05, so the loop is two runs of 2 plus one turn of that
    // radius, about 4.314.
    const auto p = belt_tangent_path({{{0, 0}, 0.0, 1.0}, {{2, 0}, -1.0, 1.0}});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->length, 4 + 2 * kPi * 0.05, kEps);
}

TEST(Paths, NonFiniteGeometryStaysBounded) {
    const double nan = std::nan("");
    Scene s = empty_scene();
    const uint64_t p1 = add_body(s, PulleyShape{0.5}, {nan, 0}).id;
    const uint64_t p2 = add_body(s, PulleyShape{1e300}, {3, 0}).id;
    const uint64_t p3 = add_body(s, CircleShape{HUGE_VAL}, {6, 0}).id;
    // A path must still come back; its numbers aren't checked, only that bad radii, positions and
    // sides can't make the point list grow without limit.
    const auto cable = cable_path(s, world_cable({-1, -5}, {9, -5}, {{p1, -1}, {p2, nan}, {p3, 1}}));
    ASSERT_TRUE(cable);
    // Two ends and at most 25 points for each of the three pulleys.
    EXPECT_LE(cable->points.size(), 2u + 3u * 25u);
    for (double radius : {nan, 1e300, HUGE_VAL}) {
        const auto belt =
            belt_tangent_path({{{0, 0}, radius, 1.0}, {{nan, 1}, 0.5, -1.0}, {{2, 0}, 0.5, nan}});
        ASSERT_TRUE(belt);
        // One closing point and at most 33 for each of the three circles.
        EXPECT_LE(belt->points.size(), 1u + 3u * 33u);
    }
}

}  // namespace
}  // namespace kinora
