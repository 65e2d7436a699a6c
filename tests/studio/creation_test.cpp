/*
 * Drives the studio's creation commands through a PageHost, sending JSON text and checking the
 * result in two ways: in the snapshot that ok returns, and in the live document read through peek.
 * The tests start from blank_scene, whose ground is body 1, so expected ids count up from 2 across
 * bodies, fluids, pins, circuits and devices alike. Where one host receives several commands their
 * order matters, because ids, labels, selection and undo depth carry over from one to the next.
 * The table-driven tests build a new host for each case to avoid that.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/geometry.h"
#include "model/paths.h"
#include "scene_file/scene_file.h"
#include "studio_host.h"

namespace kinora {
namespace {

using studio_test::PageHost;
using studio_test::point_of;

constexpr double kPi = std::numbers::pi;

// Doubled braces come out as literal JSON braces. The kind is placed between quotes without
// escaping, so it must hold no quote or backslash, while options and pts go in as raw JSON and
// must already be valid. Equal start and end points stand for a click without a drag.
std::string shape_args(const char* kind, double x0, double y0, double x1, double y1,
                       const char* options = "{}", const char* pts = "[]") {
    return fmt::format(R"({{"kind":"{}","x0":{},"y0":{},"x1":{},"y1":{},"pts":{},"options":{}}})", kind, x0,
                       y0, x1, y1, pts, options);
}

// Takes no options, unlike shape_args. Cables and belts are drawn through pts, so their callers
// pass zeros for the four coordinates.
std::string link_args(const char* kind, double x0, double y0, double x1, double y1, const char* pts = "[]") {
    return fmt::format(R"({{"kind":"{}","x0":{},"y0":{},"x1":{},"y1":{},"pts":{}}})", kind, x0, y0, x1, y1,
                       pts);
}

// The lambda returns by value, so the caller gets a copy that stays usable after later commands
// change the scene. The scene must hold at least one body, which the ground of a blank scene
// ensures.
Body last_body(PageHost& host) {
    return host.peek([](StudioState& s) { return s.doc.scene.bodies.back(); });
}

// Mass from the scene's default density (2.0 on a blank canvas).
double density_mass(const BodyShape& shape) { return std::clamp(shape_area(shape) * 2.0, 0.01, 10000.0); }

TEST(StudioCreation, ShapesTakeTheirDefaults) {
    // One command and the checks particular to it; what holds for every case is asserted once in
    // the loop below.
    struct Case {
        const char* kind;
        const char* options;
        double x0, y0, x1, y1;
        std::function<void(const Body&)> check;
    };
    const Case cases[] = {
        {"box", "{}", 1, 2, 1, 2,
         [](const Body& b) {
             EXPECT_EQ(b.label, "m2");
             // The start and end points are equal here, so no size can come from a drag and the
             // box takes its default of 0.35 by 0.35.
             EXPECT_EQ(b.shape, BodyShape(BoxShape{0.35, 0.35}));
             EXPECT_EQ(b.pos, (Vec2{1, 2}));
             EXPECT_EQ(b.mass, density_mass(b.shape));
             EXPECT_EQ(b.color, (Color{56, 152, 208}));
             EXPECT_FALSE(b.is_static);
         }},
        {"Wall", "{}", 0, 0, 2, 1,
         [](const Body& b) {
             // Kinds are matched by exact case: "Wall" does not give a wall but an ordinary
             // movable body with the "m2" label that a box gets.
             EXPECT_FALSE(b.is_static);
             EXPECT_EQ(b.label, "m2");
         }},
        {"wall", "{}", 0, 0, 2, 1,
         [](const Body& b) {
             EXPECT_EQ(b.label, "Wall 2");
             EXPECT_TRUE(b.is_static);
             // The mass is compared with a plain 2.0 rather than with density_mass, as the box and
             // circle cases do. The position is the middle of the drag: (0,0) to (2,1) gives (1,
             // 0.5).
             EXPECT_EQ(b.mass, 2.0);
             EXPECT_EQ(b.pos, (Vec2{1, 0.5}));
             EXPECT_EQ(b.color, (Color{100, 116, 139}));
         }},
        {"ramp", "{}", 3, 0, 0, 2,
         [](const Body& b) {
             // Width and height are the absolute extents of the drag, 3 and 2. The flag records
             // its horizontal direction: false here, going from x = 3 to 0, and true in the next
             // case, going from 0 to 0.1.
             EXPECT_EQ(b.shape, BodyShape(RampShape{3, 2, false}));
             EXPECT_TRUE(b.is_static);
         }},
        {"ramp", "{}", 0, 0, 0.1, 0.1,
         [](const Body& b) {
             // A drag of 0.1 by 0.1 is raised to the smallest ramp, 0.8 wide and 0.5 high.
             EXPECT_EQ(b.shape, BodyShape(RampShape{0.8, 0.5, true}));
         }},
        {"circle", R"({"radius":10})", 0, 5, 0, 5,
         [](const Body& b) { EXPECT_EQ(b.shape, BodyShape(CircleShape{5})); }},
        {"circle", R"({"radius":-1})", 0, 5, 0, 5,
         [](const Body& b) { EXPECT_EQ(b.shape, BodyShape(CircleShape{0.15})); }},
        {"circle", R"({"radius":"big"})", 0, 5, 0, 5,
         [](const Body& b) {
             // A radius that is not a number falls back to the default 0.5, whereas the numeric
             // ones above are limited to a range: 10 becomes 5 and -1 becomes 0.15.
             EXPECT_EQ(b.shape, BodyShape(CircleShape{0.5}));
             EXPECT_EQ(b.mass, density_mass(b.shape));
             EXPECT_EQ(b.restitution, 0.65);
         }},
        {"pulley", R"({"radius":2})", 0, 5, 0, 5,
         [](const Body& b) {
             // A radius of 2 is within what a circle accepts, yet the pulley comes out at 0.38, so
             // circle limits must not be assumed for pulleys.
             EXPECT_EQ(b.shape, BodyShape(PulleyShape{0.38}));
             EXPECT_TRUE(b.is_static && b.lock_rotation);
             EXPECT_EQ(b.label, "Pulley 2");
         }},
        {"wheel", R"({"grip":2,"radius":0.4})", 0, 5, 0, 5,
         [](const Body& b) {
             EXPECT_EQ(b.shape, BodyShape(WheelShape{0.4, 2}));
             // Grip sets both friction values: static friction equals it, and kinetic friction is
             // 0.85 of it, so 2 gives 2.0 and 1.7.
             EXPECT_EQ(b.mu_s, 2.0);
             EXPECT_EQ(b.mu_k, 1.7);
         }},
        {"wheel", R"({"grip":3})", 0, 5, 0, 5,
         [](const Body& b) {
             // Grip is held to the range 0 to 2.5: 3 becomes 2.5 here, and -1 becomes 0 in the
             // next case. With no radius given, the wheel uses 0.5.
             EXPECT_EQ(b.shape, BodyShape(WheelShape{0.5, 2.5}));
         }},
        {"wheel", R"({"grip":-1})", 0, 5, 0, 5,
         [](const Body& b) {
             EXPECT_EQ(b.shape, BodyShape(WheelShape{0.5, 0.0}));
             EXPECT_EQ(b.mu_s, 0.0);
         }},
        {"cogwheel", R"({"teeth":3})", 0, 5, 0, 5,
         [](const Body& b) {
             // Tooth counts are held between 4 and 64, so 3 becomes 4 and 100 becomes 64. The
             // label shows the adjusted count, not the requested one.
             EXPECT_EQ(std::get<CogwheelShape>(b.shape).teeth, 4u);
             EXPECT_EQ(b.label, "Cog 4T");
         }},
        {"cogwheel", R"({"teeth":100})", 0, 5, 0, 5,
         [](const Body& b) { EXPECT_EQ(std::get<CogwheelShape>(b.shape).teeth, 64u); }},
        {"cogwheel", R"({"teeth":12.5})", 0, 5, 0, 5,
         [](const Body& b) {
             const auto cog = std::get<CogwheelShape>(b.shape);
             // A negative count is not raised to the minimum of 4: -5 gives 12 in the case below,
             // the same count that 12.5 gives here.
             EXPECT_EQ(cog.teeth, 12u);
             // With radius 0.5 and 12 teeth the depth is 3.6 · 0.5 / 12 = 0.15, which lies inside
             // the limits 0.03 and 0.21, so neither limit applies.
             EXPECT_EQ(cog.tooth_depth, std::clamp(3.6 * 0.5 / 12, 0.06 * 0.5, 0.42 * 0.5));
         }},
        {"cogwheel", R"({"teeth":-5})", 0, 5, 0, 5,
         [](const Body& b) { EXPECT_EQ(std::get<CogwheelShape>(b.shape).teeth, 12u); }},
        {"polygon", R"({"poly_mode":"7"})", 0, 5, 0, 5,
         [](const Body& b) {
             // Mode "7" is not taken as a side count and gives five vertices, while "6" in the
             // next case gives six.
             EXPECT_EQ(std::get<PolygonShape>(b.shape).vertices.size(), 5u);
             EXPECT_EQ(b.label, "Poly 2");
         }},
        {"polygon", R"({"poly_mode":"6","is_static":true})", 0, 5, 0, 5,
         [](const Body& b) {
             EXPECT_EQ(std::get<PolygonShape>(b.shape).vertices.size(), 6u);
             EXPECT_TRUE(b.is_static);
         }},
    };
    for (const auto& c : cases) {
        // A new host for each case keeps the new body at id 2 and index 1, which the labels and
        // the checks below rely on.
        PageHost host(blank_scene());
        auto snap = host.ok("create_shape_cmd", shape_args(c.kind, c.x0, c.y0, c.x1, c.y1, c.options));
        SCOPED_TRACE(std::string(c.kind) + " " + c.options);
        ASSERT_EQ(snap["bodies"].size(), 2u);
        const Body body = last_body(host);
        EXPECT_EQ(body.id, 2u);
        EXPECT_EQ(body.angle, 0.0);
        c.check(body);
        EXPECT_EQ(snap["selection"], Json({{"kind", "Body"}, {"id", 2}}));
        EXPECT_TRUE(snap["can_undo"].get<bool>());
        // The baseline must follow the creation; if it stayed at the blank scene, it would lack
        // the new body.
        EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.baseline == s.doc.scene; }));
    }
}

TEST(StudioCreation, TanksWheelsOnBodiesAndPolygonsFromPoints) {
    PageHost host(blank_scene());
    auto snap = host.ok("create_shape_cmd", shape_args("fluid", 2, 2, 2, 2));
    // The tank takes id 2 although it is not a body, so the wheel created next is body 3 and its
    // axle pin 4.
    ASSERT_EQ(snap["fluids"].size(), 1u);
    EXPECT_EQ(snap["fluids"][0]["label"], "Liquid 1");
    EXPECT_EQ(snap["fluids"][0]["width"], 1.0);
    EXPECT_EQ(snap["fluids"][0]["height"], 0.8);
    EXPECT_EQ(snap["fluids"][0]["density"], 2.5);
    EXPECT_EQ(snap["selection"]["kind"], "Fluid");

    // A wheel clicked on the ground turns on an axle pin there; the wheel stays selected.
    snap = host.ok("create_shape_cmd", shape_args("wheel", 1, -0.2, 1, -0.2));
    ASSERT_EQ(snap["pins"].size(), 1u);
    EXPECT_EQ(snap["pins"][0]["label"], "Axle 1");
    EXPECT_EQ(snap["pins"][0]["id"], 4);
    EXPECT_EQ(snap["selection"], Json({{"kind", "Body"}, {"id", 3}}));
    const PinJoint axle = host.peek([](StudioState& s) { return s.doc.scene.pins[0]; });
    EXPECT_EQ(axle.a, Anchor(BodyAnchor{3, {0, 0}}));
    // The ground spans y from -0.8 to 0, so its centre is at y = -0.4 and the click at (1, -0.2)
    // is (1, 0.2) in its own coordinates.
    EXPECT_EQ(axle.b, Anchor(BodyAnchor{1, {1, 0.2}}));
    host.ok("create_shape_cmd", shape_args("wheel", 5, 5, 5, 5));
    // Nothing lies under (5, 5), so this wheel gets no axle and the pin count stays at 1.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.pins.size(); }), 1u);

    // Clicked points: the outline about its centroid; collinear points make nothing but an undo step.
    snap = host.ok("create_shape_cmd", shape_args("polygon", 0, 0, 0, 0, "{}", "[[0,4],[2,4],[2,6],[0,6]]"));
    const Body square = last_body(host);
    // The corners run from (0,4) to (2,6), so the centroid is (1, 5) and the area 2 · 2 = 4. The
    // position comes from the points; the zero start and end coordinates play no part.
    EXPECT_EQ(square.pos, (Vec2{1, 5}));
    EXPECT_EQ(shape_area(square.shape), 4.0);
    const size_t bodies = host.peek([](StudioState& s) { return s.doc.scene.bodies.size(); });
    const size_t undo = host.peek([](StudioState& s) { return s.doc.history.undo_depth(); });
    snap = host.ok("create_shape_cmd", shape_args("polygon", 0, 0, 0, 0, "{}", "[[0,0],[1,1],[2,2]]"));
    EXPECT_EQ(snap["bodies"].size(), bodies);
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.history.undo_depth(); }), undo + 1);
    // As no body was made, the selection must still be the square.
    EXPECT_EQ(snap["selection"]["id"], square.id);
}

TEST(StudioCreation, CogsMeshWithTheFirstCogInReach) {
    PageHost host(blank_scene());
    host.ok("create_shape_cmd", shape_args("cogwheel", 0, 5, 0, 5));
    // The click is only 0.5 from the first cog's centre, closer than the two radii allow, so the
    // new cog has to be moved outwards along the line of centres.
    host.ok("create_shape_cmd", shape_args("cogwheel", 0.5, 5, 0.5, 5, R"({"teeth":20,"radius":0.4})"));
    const Body cog = last_body(host);
    EXPECT_NEAR(cog.pos.x, 0.9, 1e-12);  // r + r_o = 0.4 + 0.5 from the partner, towards the click
    EXPECT_NEAR(cog.pos.y, 5.0, 1e-12);
    // φ = 0, θ_o = 0: angle = π − 0.5 · 2π / 20.
    EXPECT_NEAR(cog.angle, kPi - 0.5 * 2 * kPi / 20, 1e-12);
    EXPECT_EQ(cog.label, "Cog 20T");
    // A click on the partner's centre keeps the centre, with φ taken as 0.
    host.ok("create_shape_cmd", shape_args("cogwheel", 0, 5, 0, 5));
    EXPECT_EQ(last_body(host).pos, (Vec2{0, 5}));
}

TEST(StudioCreation, LinksFindTheirBodies) {
    Scene scene = blank_scene();  // ground 1 spans y in [-0.8, 0]
    // Ids are taken in order: the crate is 2 and the lid 3. The lid comes later in the list, and
    // that decides which body a click on their overlap picks.
    scene.bodies.push_back(new_body(take_id(scene), "Crate", BoxShape{2, 2}, {0, 3}));
    scene.bodies.push_back(new_body(take_id(scene), "Lid", BoxShape{1, 1}, {0.5, 3.5}));
    PageHost host(scene);

    auto snap = host.ok("create_link_cmd", link_args("Spring", 6, 6, 9, 10));
    const Spring spring = host.peek([](StudioState& s) { return s.doc.scene.springs.back(); });
    EXPECT_EQ(spring.a, Anchor(WorldAnchor{{6, 6}}));
    // The drag covers 3 across and 4 up, so the spring's rest length is the distance between its
    // ends, 5.
    EXPECT_EQ(spring.rest_length, 5.0);
    EXPECT_EQ(spring.k, 35.0);
    EXPECT_EQ(snap["selection"]["kind"], "Spring");

    host.ok("create_link_cmd", link_args("Pin", 0.5, 3.5, 0.5, 3.5));  // crate and lid overlap there
    const PinJoint pin = host.peek([](StudioState& s) { return s.doc.scene.pins.back(); });
    // The last body in the list is picked first: anchor a is the lid, clicked at its centre, and b
    // is the crate, where (0.5, 3.5) - (0, 3) = (0.5, 0.5).
    EXPECT_EQ(pin.a, Anchor(BodyAnchor{3, {0, 0}}));
    EXPECT_EQ(pin.b, Anchor(BodyAnchor{2, {0.5, 0.5}}));
    EXPECT_EQ(pin.label, "Pin 1");

    host.ok("create_link_cmd", link_args("Force", 0, -0.4, 30, -0.4));  // on the static ground: nothing
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.forces.size(); }), 0u);
    // The point (-0.5, 2.5) is meant to hit only the crate. This drag is 30 long and the next has
    // no length, which shows both ends of the magnitude: 200 and 1.
    host.ok("create_link_cmd", link_args("Force", -0.5, 2.5, 29.5, 2.5));
    host.ok("create_link_cmd", link_args("Force", -0.5, 2.5, -0.5, 2.5));
    const auto forces = host.peek([](StudioState& s) { return s.doc.scene.forces; });
    ASSERT_EQ(forces.size(), 2u);
    EXPECT_EQ(forces[0].magnitude, 200.0);
    EXPECT_EQ(forces[0].angle_deg, 0.0);
    EXPECT_EQ(forces[0].local_point, (Vec2{-0.5, -0.5}));
    EXPECT_EQ(forces[1].magnitude, 1.0);
    EXPECT_EQ(forces[1].label, "F2");

    snap = host.ok("create_link_cmd", link_args("Velocity", 0.5, 3.5, 1.5, 2.5));
    // The velocity is 3.5 times the drag: (1, -1) becomes (3.5, -3.5). It goes to the lid, body 3
    // at index 2, because the lid is picked before the crate.
    EXPECT_EQ(point_of(snap["bodies"][2]["vel"]), (Vec2{3.5, -3.5}));
    EXPECT_EQ(snap["selection"], Json({{"kind", "Body"}, {"id", 3}}));

    const size_t rods = host.peek([](StudioState& s) { return s.doc.scene.rods.size(); });
    // An unknown kind is no error: the command succeeds and adds no rod.
    host.ok("create_link_cmd", link_args("rod", 0, 0, 1, 1));  // kinds are case-sensitive
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.rods.size(); }), rods);
}

// A spring or rod holds two different things: one from a body to itself, or from a fixed point to the
// same point (a click without a drag on empty space), is refused before anything changes.
TEST(StudioCreation, ALinkFromABodyToItselfIsRefused) {
    Scene scene = blank_scene();  // the ground's top is at y = 0
    scene.bodies.push_back(new_body(take_id(scene), "Crate", BoxShape{2, 2}, {0, 3}));
    struct Case {
        // The kind must be spelt as the command expects and also as the selection reports it,
        // since it is compared with both.
        const char* kind;
        Vec2 a, b;
        const char* message;  // none: the link is made
    };
    const char* self_spring =
        "A spring cannot join a body to itself: drag from one body to another body or to a fixed point";
    const char* self_rod =
        "A rod cannot join a body to itself: drag from one body to another body or to a fixed point";
    const Case cases[] = {
        {"Spring", {0.5, 3.5}, {0.5, 3.5}, self_spring},   // a click on the crate
        {"Spring", {-0.5, 2.5}, {0.5, 3.5}, self_spring},  // a drag inside it
        {"Spring", {0, -0.4}, {0, -0.4}, self_spring},     // a click on the static ground
        {"Spring", {6, 6}, {6, 6}, "A spring needs two ends apart: drag from one point to another"},
        {"Rod", {0.5, 3.5}, {0.5, 3.5}, self_rod},
        {"Rod", {6, 6}, {6, 6}, "A rod needs two ends apart: drag from one point to another"},
        {"Spring", {0.5, 3.5}, {0.5, 6.5}, nullptr},   // crate to a fixed point
        {"Spring", {0.5, 3.5}, {0.5, -0.4}, nullptr},  // crate to the ground
        {"Spring", {6, 6}, {6, 7}, nullptr},           // two fixed points
        {"Rod", {0.5, 3.5}, {0.5, -0.4}, nullptr},
    };
    for (const auto& c : cases) {
        PageHost host(scene);
        // Placed at (8, 8), clear of every end point in the table, and then undone, so that the
        // scene equals the starting one again with one step to redo and none to undo.
        host.ok("create_shape_cmd", shape_args("circle", 8, 8, 8, 8));
        host.ok("undo_cmd");  // something to redo, which a refusal must keep
        const std::string args = link_args(c.kind, c.a.x, c.a.y, c.b.x, c.b.y);
        const std::string where = fmt::format("{} {},{} to {},{}", c.kind, c.a.x, c.a.y, c.b.x, c.b.y);
        if (c.message) {
            EXPECT_EQ(host.fails("create_link_cmd", args), c.message) << where;
            // These three checks belong together. A refusal that came after recording an undo step
            // could leave the scene equal, but it would make undo available or drop the redo step.
            EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == scene; })) << where;
            EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.history.can_redo(); })) << where;
            EXPECT_FALSE(host.peek([](StudioState& s) { return s.doc.history.can_undo(); })) << where;
            continue;
        }
        auto snap = host.ok("create_link_cmd", args);
        EXPECT_EQ(snap["selection"]["kind"], c.kind) << where;
        // Drawn at its rest length: ½k(L − L0)² = 0, a new spring stores no energy.
        EXPECT_NEAR(snap["energy"]["ep_elastic"].get<double>(), 0.0, 1e-12) << where;
    }
}

TEST(StudioCreation, CablesOverPulleysAndBelts) {
    Scene scene = blank_scene();
    scene.bodies.push_back(new_body(take_id(scene), "Pulley", PulleyShape{0.5}, {0, 5}));
    PageHost host(scene);
    host.ok("create_link_cmd", link_args("Cable", 0, 0, 0, 0, "[[-2,3],[0,5.2],[2,3]]"));
    const Cable cable = host.peek([](StudioState& s) { return s.doc.scene.cables.back(); });
    ASSERT_EQ(cable.pulleys.size(), 1u);
    EXPECT_EQ(cable.pulleys[0].body_id, 2u);
    // Only the middle point becomes a pulley entry; the first and last points are the cable's
    // ends.
    EXPECT_EQ(cable.pulleys[0].side, -1.0);  // drawn left to right over the top: clockwise
    EXPECT_EQ(cable.label, "T1");
    // A loose lower bound: each end is hypot(2, 2), about 2.83, from the pulley's centre, so the
    // length must exceed about 4.66.
    EXPECT_GT(cable.length, 2 * std::hypot(2.0, 2.0) - 1.0);
    // One point cannot make a cable: the command succeeds and the count stays at 1.
    host.ok("create_link_cmd", link_args("Cable", 0, 0, 0, 0, "[[1,1]]"));
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.cables.size(); }), 1u);

    // Two clicks on one empty spot: one free connector, no belt, selection kept.
    auto snap = host.ok("create_link_cmd", link_args("Belt", 0, 0, 0, 0, "[[6,6],[6.1,6]]"));
    // The clicks are 0.1 apart, so the second finds the connector made by the first instead of
    // adding another.
    EXPECT_EQ(snap["belt_connectors"].size(), 1u);
    EXPECT_EQ(snap["belts"].size(), 0u);
    EXPECT_EQ(snap["selection"]["kind"], "Cable");
    snap = host.ok("create_link_cmd", link_args("Belt", 0, 0, 0, 0, "[[6,6],[0,5]]"));
    ASSERT_EQ(snap["belts"].size(), 1u);
    // Two in total, not three: the click at (6, 6) reuses the free connector from the previous
    // command, and only the one on the pulley is new.
    ASSERT_EQ(snap["belt_connectors"].size(), 2u);
    EXPECT_EQ(snap["belt_connectors"][1]["label"], "B2");
    EXPECT_EQ(snap["belt_connectors"][1]["radius"], connector_radius(PulleyShape{0.5}));
    EXPECT_EQ(snap["selection"]["kind"], "Belt");
    const Belt belt = host.peek([](StudioState& s) { return s.doc.scene.belts.back(); });
    EXPECT_EQ(belt.label, "Belt 1");
    // The centres are hypot(6, 1) apart. The belt runs there and back and also wraps round both
    // connectors, so it is longer than twice that distance.
    EXPECT_GT(belt.rest_length, 2 * std::hypot(6.0, 1.0));
}

// Whether two segments cross at a point inside both (touching ends do not count).
bool segments_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    // The sign of each cross product tells on which side of a line a point lies. The segments
    // cross only if c and d lie on opposite sides of ab, and a and b on opposite sides of cd. The
    // 1e-12 margin makes touching and collinear segments count as not crossing.
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    return ((d1 > 1e-12 && d2 < -1e-12) || (d1 < -1e-12 && d2 > 1e-12)) &&
           ((d3 > 1e-12 && d4 < -1e-12) || (d3 < -1e-12 && d4 > 1e-12));
}

// A drawn cable runs round the outside of every turn it makes at a pulley, whichever way it was drawn:
// its path never crosses itself, and it runs over a pulley above its neighbours and under one below.
TEST(StudioCreation, DrawnCablesWrapTheOutsideOfEachTurn) {
    struct Case {
        const char* what;
        const char* pts;
        // One entry per pulley in drawing order: -1 is clockwise and +1 anticlockwise. Reversing
        // the drawing flips the signs but leaves extreme_y as it is. Both lists must have the same
        // length, because the loops index them by pulley.
        std::vector<double> sides;
        std::vector<double> extreme_y;  // per pulley: the path reaches its top (+1) or bottom (-1)
    };
    // Pulleys of radius 0.5 at (0, 5), (3, 5) and (1.5, 1).
    const Case cases[] = {
        {"left to right over one", "[[-2,3],[0,5.2],[2,3]]", {-1.0}, {1}},
        {"right to left over one", "[[2,3],[0,5.2],[-2,3]]", {1.0}, {1}},
        {"left to right under one", "[[0,4],[1.5,1],[3,4]]", {1.0}, {-1}},
        {"right to left under one", "[[3,4],[1.5,1],[0,4]]", {-1.0}, {-1}},
        {"left to right over two", "[[-2,2],[0,5],[3,5],[5,2]]", {-1.0, -1.0}, {1, 1}},
        {"right to left over two", "[[5,2],[3,5],[0,5],[-2,2]]", {1.0, 1.0}, {1, 1}},
        {"over, under and over", "[[-2,2],[0,5],[1.5,1],[3,5],[5,2]]", {-1.0, 1.0, -1.0}, {1, -1, 1}},
        {"the same pulley clicked twice", "[[-2,3],[0,5],[0,5.1],[2,3]]", {-1.0, -1.0}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene = blank_scene();
        scene.bodies.push_back(new_body(take_id(scene), "P1", PulleyShape{0.5}, {0, 5}));
        scene.bodies.push_back(new_body(take_id(scene), "P2", PulleyShape{0.5}, {3, 5}));
        scene.bodies.push_back(new_body(take_id(scene), "P3", PulleyShape{0.5}, {1.5, 1}));
        PageHost host(scene);
        host.ok("create_link_cmd", link_args("Cable", 0, 0, 0, 0, c.pts));
        // The path is worked out inside peek, from the same scene as the cable, and both are
        // returned by value for use after the call.
        const auto [cable, path] = host.peek([](StudioState& s) {
            return std::pair(s.doc.scene.cables.back(), cable_path(s.doc.scene, s.doc.scene.cables.back()));
        });
        // Must stop the test on a mismatch, since the loops below use one index for the cable's
        // pulleys and the expected lists.
        ASSERT_EQ(cable.pulleys.size(), c.sides.size());
        for (size_t i = 0; i < c.sides.size(); ++i) EXPECT_EQ(cable.pulleys[i].side, c.sides[i]) << i;
        ASSERT_TRUE(path.has_value());
        const auto& pts = path->points;
        // Starting j at i + 2 skips neighbouring segments, which share an end point. Writing i + 1
        // < size rather than i < size - 1 avoids unsigned wrap-around on an empty path.
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            for (size_t j = i + 2; j + 1 < pts.size(); ++j)
                EXPECT_FALSE(segments_cross(pts[i], pts[i + 1], pts[j], pts[j + 1]))
                    << "segments " << i << ", " << j;
        for (size_t i = 0; i < cable.pulleys.size(); ++i) {
            const Vec2 centre = host.peek(
                [&](StudioState& s) { return find_body(s.doc.scene, cable.pulleys[i].body_id)->pos; });
            const bool reached = std::any_of(pts.begin(), pts.end(), [&](Vec2 p) {
                // The path is a row of points that may miss the exact top or bottom. With radius
                // 0.5, a point within 0.6 of the centre and more than 0.45 above or below it is
                // close enough; multiplying by extreme_y lets one comparison serve both
                // directions.
                return length(p - centre) < 0.6 && c.extreme_y[i] * (p.y - centre.y) > 0.45;
            });
            EXPECT_TRUE(reached) << "pulley " << i;
        }
    }
}

// A belt drawn through more connectors than a scene file holds takes its first 100, so that the saved
// scene reads back.
TEST(StudioCreation, ABeltTakesNoMoreConnectorsThanAFileHolds) {
    PageHost host(blank_scene());
    std::string pts = "[";
    // Lays 130 points on a grid of 13 columns and 10 rows, 2 apart, so that no two clicks share a
    // connector as nearby ones do. The integer division i / 13 gives the row.
    for (int i = 0; i < 130; ++i)
        pts += fmt::format("{}[{},{}]", i ? "," : "", (i % 13) * 2.0, (i / 13) * 2.0);
    pts += "]";
    const auto snap = host.ok("create_link_cmd", link_args("Belt", 0, 0, 0, 0, pts.c_str()));
    ASSERT_EQ(snap["belts"].size(), 1u);
    const Scene scene = host.peek([](StudioState& s) { return s.doc.scene; });
    EXPECT_EQ(scene.belts[0].nodes.size(), kMaxBeltNodes);
    EXPECT_EQ(scene.belt_connectors.size(), kMaxBeltNodes);
    const Result<std::string> text = scene_file_text_for_path(scene, "belt.kinx");
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(read_preset_file(*text).ok());
}

TEST(StudioCreation, DevicesTakeTheirSourceAndTarget) {
    Scene scene = blank_scene();
    scene.bodies.push_back(new_body(take_id(scene), "Pulley", PulleyShape{0.5}, {0, 5}));
    CircuitModule box;
    box.id = take_id(scene);
    // The port has to be added before the module is pushed, because push_back copies it. The
    // schematic does not draw on the scene's ids: the module is 3 and the device still gets 4.
    const uint64_t out_port = add_component(box.schematic, PortOutput{"OUT", 0}, 0, 0, 0);
    scene.circuits.push_back(box);
    PageHost host(scene);
    auto snap = host.ok("create_electric_cmd", R"({"mode":"Motor","wx":0,"wy":5})");
    const auto devices = host.peek([](StudioState& s) { return s.doc.scene.electric_devices; });
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, 4u);
    EXPECT_EQ(devices[0].label, "Motor 1");
    EXPECT_EQ(devices[0].target_pin_id, std::optional<uint64_t>(5));  // the new axle takes the next id
    EXPECT_EQ(devices[0].source_circuit_id, std::optional<uint64_t>(3));
    EXPECT_EQ(devices[0].source_port_id, std::optional<uint64_t>(out_port));
    EXPECT_EQ(devices[0].kv, 0.85);
    // The driven pulley must not be static, or the motor's axle could not turn it.
    EXPECT_FALSE(snap["bodies"][1]["is_static"].get<bool>());
    EXPECT_EQ(snap["selection"], Json({{"kind", "ElectricDevice"}, {"id", 4}}));

    host.ok("create_electric_cmd", R"({"mode":"motor","wx":9,"wy":9})");
    host.ok("create_electric_cmd", R"({"mode":"Pump","wx":9,"wy":9})");
    const auto more = host.peek([](StudioState& s) { return s.doc.scene.electric_devices; });
    // Unlike link kinds, device modes are accepted in lower case. The label repeats the text as
    // sent, hence "motor 2", and the number counts devices of both spellings.
    EXPECT_EQ(more[1].label, "motor 2");
    EXPECT_EQ(more[1].kind, ElectricDeviceKind::Motor);
    // Nothing lies under (9, 9), so the motor is still created, but without a target pin.
    EXPECT_FALSE(more[1].target_pin_id.has_value());
    EXPECT_EQ(more[2].kind, ElectricDeviceKind::Pump);
    EXPECT_EQ(more[2].angle, kPi / 2);
    EXPECT_EQ(more[2].strength, 4.2);
}

// Numbers the page sends as typed must never reach the scene unless finite.
TEST(StudioCreation, HugeInputsCreateNothingNonFinite) {
    PageHost host(blank_scene());
    // Both coordinates are finite, but their difference, 2e308, exceeds the largest double and
    // becomes infinite. The command reports success and creates nothing; the spring below fails in
    // the same way.
    host.ok("create_shape_cmd", shape_args("box", -1e308, 0, 1e308, 1));
    host.ok("create_link_cmd", link_args("Spring", -1e308, 0, 1e308, 0));
    host.ok("create_shape_cmd", shape_args("wall", 0, 0, 1, 1));
    host.ok("create_link_cmd", link_args("Velocity", 0, -0.4, 1e308, 0));
    // The ground and the wall only. The wall therefore has id 2 and index 1, which the commands
    // below use.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.bodies.size(); }), 2u);
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.springs.size(); }), 0u);
    host.ok("select_item_cmd", R"({"selection":{"kind":"Body","id":2}})");
    host.ok("update_selected_cmd", R"({"patch":{"angle_deg":1e308}})");
    // The value 1e308 is itself a finite number, yet the update must leave the angle at 0.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.bodies[1].angle; }), 0.0);
    // Everything still saves: no number in the scene is NaN or infinite.
    EXPECT_EQ(host.ok("set_playing_cmd", R"({"playing":false})")["bodies"][1]["pos"][0], 0.5);
}

}  // namespace
}  // namespace kinora
