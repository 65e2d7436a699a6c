// The link and force tools by mouse on headless frames: springs and rods from a drag, cables routed over
// pulleys by clicks, belts collected over connectors, pins and motors from a click and forces from a drag;
// what each makes, its shortest gesture, one undo step per record, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/canvas_tools.h"
#include "app/classic_app.h"
#include "canvas_harness.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "side_panel_fixture.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::box_body;
using test::CanvasHarness;
using test::pulley_body;

constexpr double kPi = std::numbers::pi;

Body ball_body(Scene& scene, Vec2 pos, double r) {
    Body b = new_body(take_id(scene), "ball", CircleShape{r}, pos);
    scene.bodies.push_back(b);
    return b;
}

bool idle(const ClassicApp& app) { return std::holds_alternative<gesture::Idle>(app.tools.gesture); }

TEST(SpringAndRodTools, TheDragLengthDecidesAndBecomesTheRestLength) {
    struct Case {
        Key key;
        double drag;  // m, to the right of the ball's centre
        bool made;
    };
    const Case cases[] = {
        {Key::S, 0.1, false}, {Key::S, 0.12, false}, {Key::S, 0.2, true},
        {Key::D, 0.1, false}, {Key::D, 0.2, true},   {Key::D, 2.5, true},
    };
    for (const Case& c : cases) {
        Scene scene = empty_scene();
        const Body ball = ball_body(scene, {0.0, 2.0}, 0.05);
        CanvasHarness h(scene);
        h.tool(c.key);
        h.drag_world({0.0, 2.0}, {c.drag, 2.0});
        const Scene& s = h.app->doc.scene;
        const bool spring = c.key == Key::S;
        SCOPED_TRACE(testing::Message() << (spring ? "spring " : "rod ") << c.drag << " m");
        EXPECT_TRUE(idle(*h.app));
        if (!c.made) {
            EXPECT_TRUE(s.springs.empty());
            EXPECT_TRUE(s.rods.empty());
            EXPECT_EQ(h.undo_depth(), 0u);
            EXPECT_EQ(h.status(), "");  // a slip of the hand is no error
            continue;
        }
        EXPECT_EQ(h.undo_depth(), 1u);
        if (spring) {
            ASSERT_EQ(s.springs.size(), 1u);
            const Spring& k = s.springs[0];
            EXPECT_EQ(k.label, "k1");
            EXPECT_EQ(k.k, 30.0);
            EXPECT_NEAR(k.rest_length, c.drag, 1e-4);
            EXPECT_EQ(k.damping, 0.2);
            EXPECT_FALSE(k.tension_only);
            EXPECT_EQ(k.color, (Color{245, 158, 11}));
            EXPECT_EQ(k.a, Anchor(BodyAnchor{ball.id, {0.0, 0.0}}));
            ASSERT_TRUE(std::holds_alternative<WorldAnchor>(k.b));
            EXPECT_NEAR(std::get<WorldAnchor>(k.b).point.x, c.drag, 1e-4);
            EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Spring, k.id}));
        } else {
            ASSERT_EQ(s.rods.size(), 1u);
            const Rod& rod = s.rods[0];
            EXPECT_EQ(rod.label, "L1");
            EXPECT_NEAR(rod.length, c.drag, 1e-4);
            EXPECT_EQ(rod.color, (Color{100, 116, 139}));
            EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Rod, rod.id}));
        }
    }
}

TEST(SpringAndRodTools, EndsSnapToTheBodysMarksAndTheGrid) {
    // A rod from near a box's top edge middle to a world point off the grid: the first end takes the edge
    // middle, the free end the nearest grid point; the length is theirs.
    Scene scene = empty_scene();
    const Body box = box_body(scene, {0.0, 2.0}, 2.0, 1.0);
    CanvasHarness h(scene, 50.0, true);
    h.tool(Key::D);
    h.drag_world({0.05, 2.45}, {3.1, 2.6});
    ASSERT_EQ(h.app->doc.scene.rods.size(), 1u);
    const Rod& rod = h.app->doc.scene.rods[0];
    EXPECT_EQ(rod.a, Anchor(BodyAnchor{box.id, {0.0, 0.5}}));
    EXPECT_EQ(rod.b, Anchor(WorldAnchor{{3.0, 2.5}}));
    EXPECT_DOUBLE_EQ(rod.length, 3.0);
    // A second spring is numbered by the list before it.
    h.tool(Key::S);
    h.drag_world({0.0, 2.0}, {0.0, 5.0});
    h.drag_world({0.0, 2.0}, {-3.0, 2.0});
    ASSERT_EQ(h.app->doc.scene.springs.size(), 2u);
    EXPECT_EQ(h.app->doc.scene.springs[1].label, "k2");
    EXPECT_EQ(h.undo_depth(), 3u);
}

TEST(SpringAndRodTools, BothEndsOnOnePointAreRefusedWithAReason) {
    // While playing, a falling ball's centre is grabbed and the button released where that centre has got
    // to: the drag is long, but both ends are the ball's centre, a spring of no length at all.
    for (const Key key : {Key::S, Key::D}) {
        Scene scene = empty_scene();
        ball_body(scene, {0.0, 4.0}, 0.5);
        CanvasHarness h(scene);
        h.tool(key);
        h.key(Key::Space);
        ASSERT_TRUE(h.app->run.playing);
        const gui::Point grab = h.screen_of(h.app->doc.scene.bodies[0].pos);
        h.move(grab);
        h.press(grab);
        for (int i = 0; i < 30; ++i) h.move(grab);  // half a second: it falls about 1.2 m
        // The frame steps the scene before the pointer acts: release where the centre will be then.
        const Body& ball = h.app->doc.scene.bodies[0];
        const Vec2 next = ball.pos + ball.vel / 60.0;
        ASSERT_GT(length(next - Vec2{0.0, 4.0}), 1.0);
        h.release(h.screen_of(next));
        SCOPED_TRACE(key == Key::S ? "spring" : "rod");
        EXPECT_TRUE(h.app->doc.scene.springs.empty());
        EXPECT_TRUE(h.app->doc.scene.rods.empty());
        EXPECT_EQ(h.undo_depth(), 0u);
        EXPECT_EQ(h.status(), "Nothing attached: both ends of the link are at one point");
    }
}

TEST(ForceTool, MagnitudeAndAngleFollowTheDragOnScreen) {
    struct Case {
        Vec2 grab;  // offset from the box's centre
        Vec2 drag;  // from the grab point
        double body_angle;
        double vector_scale;
        bool made;
        double magnitude;
        double angle_deg;
        Vec2 local;
    };
    const Case cases[] = {
        // 1 m at 68 px/m and 3.2 px/N: round(21.25) = 21 N.
        {{0, 0}, {1, 0}, 0.0, 3.2, true, 21.0, 0.0, {0, 0}},
        {{0, 0}, {0.12, 0}, 0.0, 3.2, false, 0, 0, {}},
        {{0, 0}, {0, 0.5}, 0.0, 3.2, true, 11.0, 90.0, {0, 0}},        // 10.625 → 11
        {{0, 0}, {-0.5, -0.5}, 0.0, 3.2, true, 15.0, -135.0, {0, 0}},  // 15.03
        {{0, 0}, {0.2, 0}, 0.0, 3.2, true, 4.0, 0.0, {0, 0}},          // 4.25 → 4
        {{0, 0}, {1, 0}, 0.0, 0.1, true, 136.0, 0.0, {0, 0}},          // the scale counts from 0.5
        {{0.2, 0.0}, {0.8, 0}, 0.0, 3.2, true, 21.0, 0.0, {0, 0}},     // 13.6 px off: from the centre, 1 m
        {{0.3, 0.2}, {1, 0}, 0.0, 3.2, true, 21.0, 0.0, {0.3, 0.2}},   // 24.5 px: where it was grabbed
        {{0.3, 0.2}, {1, 0}, kPi / 2, 3.2, true, 21.0, 0.0, {0.2, -0.3}},  // in the body's frame
    };
    for (const Case& c : cases) {
        Scene scene = empty_scene();
        const Body box = box_body(scene, {0.0, 2.0}, 1.0, 1.0);
        scene.bodies.back().angle = c.body_angle;
        CanvasHarness h(scene, 68.0);
        h.app->view.options.vector_scale = c.vector_scale;
        h.tool(Key::F);
        const Vec2 grab = Vec2{0.0, 2.0} + c.grab;
        h.drag_world(grab, grab + c.drag);
        SCOPED_TRACE(testing::Message() << "drag " << c.drag.x << ", " << c.drag.y << " grabbed at "
                                        << c.grab.x << ", " << c.grab.y);
        const std::vector<AppliedForce>& forces = h.app->doc.scene.forces;
        if (!c.made) {
            EXPECT_TRUE(forces.empty());
            EXPECT_EQ(h.undo_depth(), 0u);
            continue;
        }
        ASSERT_EQ(forces.size(), 1u);
        const AppliedForce& f = forces[0];
        EXPECT_EQ(f.label, "F1");
        EXPECT_EQ(f.body_id, box.id);
        EXPECT_EQ(f.magnitude, c.magnitude);
        EXPECT_EQ(f.angle_deg, c.angle_deg);
        EXPECT_NEAR(f.local_point.x, c.local.x, 1e-4);
        EXPECT_NEAR(f.local_point.y, c.local.y, 1e-4);
        EXPECT_FALSE(f.local_frame);
        EXPECT_TRUE(f.enabled);
        EXPECT_EQ(f.frequency_hz, 0.0);
        EXPECT_EQ(f.phase_deg, 0.0);
        EXPECT_EQ(f.color, (Color{239, 68, 68}));
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Force, f.id}));
        EXPECT_EQ(h.undo_depth(), 1u);
    }
}

TEST(ForceTool, StaticBodiesAndEmptySpaceTakeNoForce) {
    Scene scene = empty_scene();
    box_body(scene, {0.0, 2.0}, 1.0, 1.0);
    scene.bodies.back().is_static = true;
    CanvasHarness h(scene, 68.0);
    h.tool(Key::F);
    for (const Vec2 at : {Vec2{0.0, 2.0}, Vec2{4.0, 4.0}}) {
        h.drag_world(at, at + Vec2{1.0, 0.0});
        EXPECT_TRUE(h.app->doc.scene.forces.empty());
        EXPECT_EQ(h.status(), "Click a dynamic body and drag to apply a force vector");
    }
    EXPECT_EQ(h.undo_depth(), 0u);
}

TEST(ToolValues, ASpringsAndAForcesFieldsStayFiniteWhateverIsTyped) {
    // A spring and a force made with the tools, then every number of theirs typed over in the Inspector:
    // what is no finite number changes nothing, what is out of range lands on the range's end.
    Scene scene = empty_scene();
    ball_body(scene, {0.0, 2.0}, 0.5);
    test::PanelHarness h(scene);
    h.app->view.camera = Camera{{0.0, 2.0}, 50.0};
    h.app->view.fitted_camera.reset();
    h.settle();
    h.key(Key::S);
    h.drag_world({0.0, 5.0}, {0.0, 2.0});
    ASSERT_EQ(h.app->doc.scene.springs.size(), 1u);
    h.key(Key::F);
    h.drag_world({0.0, 2.0}, {1.0, 2.0});
    ASSERT_EQ(h.app->doc.scene.forces.size(), 1u);
    struct Field {
        SelectionKind kind;
        const char* row;
        double lo, hi;
        double* value;
    };
    Spring& spring = h.app->doc.scene.springs[0];
    AppliedForce& force = h.app->doc.scene.forces[0];
    const Field fields[] = {
        {SelectionKind::Spring, "Stiffness k (N/m)", 0.1, 5000.0, &spring.k},
        {SelectionKind::Spring, "Rest length L0 (m)", 0.05, 30.0, &spring.rest_length},
        {SelectionKind::Spring, "Damping c (N·s/m)", 0.0, 200.0, &spring.damping},
        {SelectionKind::Force, "Amplitude F0 (N)", 0.0, 2000.0, &force.magnitude},
        {SelectionKind::Force, "Angle θ (°)", -360.0, 360.0, &force.angle_deg},
        {SelectionKind::Force, "Frequency f (Hz)", 0.0, 20.0, &force.frequency_hz},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.row);
        h.select(Selection{f.kind, f.kind == SelectionKind::Spring ? spring.id : force.id});
        const double before = *f.value;
        for (const char* typed : {"nan", "inf", "-inf", "1e999", "-nan"}) {
            h.type_row(f.row, typed);
            EXPECT_EQ(*f.value, before) << typed;
        }
        h.type_row(f.row, "1e300");
        EXPECT_EQ(*f.value, f.hi);
        h.type_row(f.row, "-1e300");
        EXPECT_EQ(*f.value, f.lo);
    }
    EXPECT_TRUE(std::isfinite(h.app->doc.runtime.total_energy()));
}

TEST(PinMotorTool, PinsBodiesTogetherOrToTheWorld) {
    struct Case {
        Vec2 click;
        bool overlap;  // a second box under the first
        Vec2 point;    // where the pin stands
    };
    const Case cases[] = {
        {{0.4, 2.3}, true, {0.4, 2.3}},   // on the overlap, at the pointer
        {{0.1, 2.1}, true, {0.0, 2.0}},   // within 12 px of the top box's centre: on its centre
        {{0.4, 2.3}, false, {0.4, 2.3}},  // one box: pinned to the world
    };
    for (const Case& c : cases) {
        Scene scene = empty_scene();
        const Body lower = box_body(scene, {0.5, 2.0}, 2.0, 2.0, "lower");
        const Body top = box_body(scene, {0.0, 2.0}, 1.0, 1.0, "top");
        if (!c.overlap) scene.bodies.erase(scene.bodies.begin());
        CanvasHarness h(scene);
        h.tool(Key::H);
        h.click_world(c.click);
        ASSERT_EQ(h.app->doc.scene.pins.size(), 1u);
        const PinJoint& pin = h.app->doc.scene.pins[0];
        EXPECT_EQ(pin.label, "H1");
        EXPECT_FALSE(pin.motor_enabled);
        EXPECT_EQ(pin.motor_speed, 3.0);
        EXPECT_EQ(pin.max_motor_torque, 40.0);
        const auto& a = std::get<BodyAnchor>(pin.a);
        EXPECT_EQ(a.body_id, top.id);
        EXPECT_NEAR(a.local.x, c.point.x - 0.0, 1e-4);
        EXPECT_NEAR(a.local.y, c.point.y - 2.0, 1e-4);
        if (c.overlap) {
            const auto& b = std::get<BodyAnchor>(pin.b);
            EXPECT_EQ(b.body_id, lower.id);
            EXPECT_NEAR(b.local.x, c.point.x - 0.5, 1e-4);
            EXPECT_NEAR(b.local.y, c.point.y - 2.0, 1e-4);
        } else {
            EXPECT_NEAR(std::get<WorldAnchor>(pin.b).point.x, c.point.x, 1e-4);
            EXPECT_NEAR(std::get<WorldAnchor>(pin.b).point.y, c.point.y, 1e-4);
        }
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Pin, pin.id}));
        EXPECT_EQ(h.undo_depth(), 1u);
    }
}

TEST(PinMotorTool, ALonePulleyGetsItsAxleMotorOnce) {
    Scene scene = empty_scene();
    const Body pulley = pulley_body(scene, {0.0, 3.0});
    CanvasHarness h(scene);
    h.tool(Key::H);
    h.click_world({0.1, 3.1});
    const Scene& s = h.app->doc.scene;
    ASSERT_EQ(s.pins.size(), 1u);
    const PinJoint axle = s.pins[0];
    EXPECT_EQ(axle.a, Anchor(BodyAnchor{pulley.id, {0.0, 0.0}}));
    EXPECT_TRUE(axle.motor_enabled);
    EXPECT_EQ(axle.motor_speed, 3.0);
    EXPECT_EQ(axle.max_motor_torque, 80.0);
    EXPECT_FALSE(s.bodies[0].is_static) << "the pulley turns on its axle";
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Pin, axle.id}));
    EXPECT_EQ(h.status(), "Attached motor to pulley wheel (adjust speed & torque in Inspector)");
    EXPECT_EQ(h.undo_depth(), 1u);
    // A motor the user has tuned keeps its settings on a second click, which leaves no undo step of its own
    // and keeps what could be redone.
    h.app->doc.scene.pins[0].motor_speed = -7.0;
    take_undo_step(h.app->doc);
    h.app->doc.scene.pins[0].max_motor_torque = 90.0;
    undo(h.app->doc, h.app->run, h.app->tools);  // back to -7 rad/s and 80 N·m, with a step to redo
    ASSERT_EQ(h.app->doc.history.redo_depth(), 1u);
    const std::size_t depth = h.undo_depth();
    h.click_world({0.0, 3.0});
    ASSERT_EQ(s.pins.size(), 1u);
    EXPECT_EQ(s.pins[0].motor_speed, -7.0);
    EXPECT_EQ(s.pins[0].max_motor_torque, 80.0);
    EXPECT_EQ(h.undo_depth(), depth);
    EXPECT_EQ(h.app->doc.history.redo_depth(), 1u);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Pin, axle.id}));
}

TEST(PinMotorTool, EmptySpaceOnlySaysWhatToDo) {
    CanvasHarness h;
    h.tool(Key::H);
    h.click_world({1.0, 1.0});
    EXPECT_TRUE(h.app->doc.scene.pins.empty());
    EXPECT_EQ(h.undo_depth(), 0u);
    EXPECT_EQ(h.status(), "Click on a body or pulley to attach a pin / motor");
}

TEST(CableTool, AWinchDraggedFromAPulleyToABox) {
    Scene scene = empty_scene();
    const Body pulley = pulley_body(scene, {0.0, 4.0});
    const Body box = box_body(scene, {2.0, 1.0}, 1.0, 1.0);
    CanvasHarness h(scene);
    h.tool(Key::L);
    h.drag_world({0.2, 4.1}, {2.05, 1.05});
    ASSERT_EQ(h.app->doc.scene.cables.size(), 1u);
    const Cable& cable = h.app->doc.scene.cables[0];
    EXPECT_EQ(cable.label, "T1");
    EXPECT_EQ(cable.a, Anchor(BodyAnchor{pulley.id, {0.0, 0.0}}));
    EXPECT_EQ(cable.b, Anchor(BodyAnchor{box.id, {0.0, 0.0}}));
    EXPECT_TRUE(cable.pulleys.empty());
    EXPECT_NEAR(cable.length, std::hypot(2.0, 3.0), 1e-9);
    EXPECT_EQ(cable.color, (Color{90, 102, 120}));
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Cable, cable.id}));
    EXPECT_EQ(h.undo_depth(), 1u);
    EXPECT_TRUE(idle(*h.app));
}

TEST(CableTool, ClicksRouteOverPulleysOnTheSideTheRouteTurns) {
    // Up from the box, over two pulleys and down to a hook: the rope turns right at both (wraps clockwise).
    Scene scene = empty_scene();
    const Body box = box_body(scene, {-1.45, 0.0}, 0.6, 0.6);
    const Body p1 = pulley_body(scene, {-1.0, 4.0});
    const Body p2 = pulley_body(scene, {1.0, 4.0});
    CanvasHarness h(scene);
    h.tool(Key::L);
    h.click_world({-1.45, 0.0});
    h.click_world({-1.0, 4.1});
    h.click_world({1.1, 4.0});
    h.click_world({1.45, 0.0});
    ASSERT_EQ(h.app->doc.scene.cables.size(), 1u);
    const Cable& cable = h.app->doc.scene.cables[0];
    EXPECT_EQ(cable.a, Anchor(BodyAnchor{box.id, {0.0, 0.0}}));
    ASSERT_TRUE(std::holds_alternative<WorldAnchor>(cable.b));
    ASSERT_EQ(cable.pulleys.size(), 2u);
    EXPECT_EQ(cable.pulleys[0].body_id, p1.id);
    EXPECT_EQ(cable.pulleys[1].body_id, p2.id);
    EXPECT_EQ(cable.pulleys[0].side, -1.0);
    EXPECT_EQ(cable.pulleys[1].side, -1.0);
    // Straight up 4 m, a quarter turn over each pulley, 2 m across between them and 4 m down.
    EXPECT_NEAR(cable.length, 10.0 + kPi * 0.45, 2e-3);

    // Under a pulley between two high points the rope turns left: the other side.
    Scene valley = empty_scene();
    pulley_body(valley, {0.0, 0.0});
    CanvasHarness v(valley);
    v.tool(Key::L);
    v.click_world({-3.0, 3.0});
    v.click_world({0.0, 0.0});
    v.click_world({3.0, 3.0});
    ASSERT_EQ(v.app->doc.scene.cables.size(), 1u);
    EXPECT_EQ(v.app->doc.scene.cables[0].pulleys.at(0).side, 1.0);
}

TEST(CableTool, ClickingAPulleyTwiceFinishesThere) {
    Scene scene = empty_scene();
    const Body box = box_body(scene, {-2.0, 1.0}, 1.0, 1.0);
    const Body pulley = pulley_body(scene, {0.0, 4.0});
    CanvasHarness h(scene);
    h.tool(Key::L);
    h.click_world({-2.0, 1.0});
    h.click_world({0.0, 4.0});
    h.click_world({0.1, 4.0});  // the same pulley: the end, at the pointer
    ASSERT_EQ(h.app->doc.scene.cables.size(), 1u);
    const Cable& cable = h.app->doc.scene.cables[0];
    ASSERT_EQ(cable.pulleys.size(), 1u);
    EXPECT_EQ(cable.pulleys[0].body_id, pulley.id);
    // The end is no pulley anchor but the point clicked.
    ASSERT_TRUE(std::holds_alternative<WorldAnchor>(cable.b));
    EXPECT_NEAR(std::get<WorldAnchor>(cable.b).point.x, 0.1, 1e-4);
    (void)box;
}

TEST(CableTool, ShortAndCancelledRoutesMakeNoCable) {
    {
        // A press and release, then a click 0.05 m away.
        Scene scene = empty_scene();
        box_body(scene, {0.0, 1.0}, 1.0, 1.0);
        CanvasHarness h(scene);
        h.tool(Key::L);
        h.click_world({2.0, 3.0});
        EXPECT_TRUE(std::holds_alternative<gesture::CableRoute>(h.app->tools.gesture));
        h.click_world({2.05, 3.0});
        EXPECT_TRUE(h.app->doc.scene.cables.empty());
        EXPECT_TRUE(idle(*h.app));
        EXPECT_EQ(h.undo_depth(), 0u);
    }
    for (const Key cancel : {Key::Escape, Key::S}) {
        Scene scene = empty_scene();
        pulley_body(scene, {0.0, 4.0});
        CanvasHarness h(scene);
        h.tool(Key::L);
        h.click_world({-2.0, 1.0});
        h.click_world({0.0, 4.0});
        h.key(cancel);
        EXPECT_TRUE(idle(*h.app));
        h.click_world({2.0, 1.0});
        EXPECT_TRUE(h.app->doc.scene.cables.empty());
    }
}

TEST(CableTool, ACableOfNoLengthIsRefusedWithAReason) {
    // A winch on one pulley routed over a second pulley on the same spot back to that spot: the path has
    // no length at all.
    Scene scene = empty_scene();
    pulley_body(scene, {0.0, 3.0});
    pulley_body(scene, {0.0, 3.0});
    CanvasHarness h(scene, 50.0, true);
    h.tool(Key::L);
    h.click_world({0.0, 3.0});  // the last listed pulley: the winch
    h.click_world({0.0, 3.0});  // the other one: a waypoint
    h.click_world({0.0, 3.0});  // that one again: the end, snapped onto the centres
    EXPECT_TRUE(h.app->doc.scene.cables.empty());
    EXPECT_EQ(h.undo_depth(), 0u);
    EXPECT_EQ(h.status(), "Nothing attached: the cable's ends and pulleys leave it no length");
}

// The window manager's close in one frame: whether the window closes at once, with nothing unsaved.
bool ask_to_close_headless(CanvasHarness& h) {
    gui::FrameInput in = h.ui.next_input();
    in.close_requested = true;
    h.record = &h.ui.frame(h.update(), in);
    return h.ui.context().close_requested();
}

Scene three_wheels() {
    Scene scene = empty_scene();
    for (const Vec2 at : {Vec2{-3.0, 2.0}, Vec2{0.0, 5.0}, Vec2{3.0, 2.0}}) {
        Body w = new_body(take_id(scene), "wheel", WheelShape{0.5, 1.0}, at);
        scene.bodies.push_back(w);
    }
    return scene;
}

TEST(BeltTool, ClickingTheFirstConnectorAgainClosesTheBelt) {
    CanvasHarness h(three_wheels());
    h.tool(Key::N);
    h.click_world({-3.0, 2.0});
    h.click_world({0.0, 5.0});
    h.click_world({3.0, 2.0});
    EXPECT_TRUE(h.app->doc.scene.belt_connectors.empty()) << "made only when the belt is closed";
    EXPECT_TRUE(h.app->doc.scene.belts.empty());
    h.click_world({-3.0, 2.0});
    ASSERT_EQ(h.app->doc.scene.belts.size(), 1u);
    const Belt& belt = h.app->doc.scene.belts[0];
    ASSERT_EQ(belt.nodes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(belt.nodes[i].connector_id, h.app->doc.scene.belt_connectors[i].id);
        EXPECT_EQ(*h.app->doc.scene.belt_connectors[i].body_id, h.app->doc.scene.bodies[i].id);
    }
    EXPECT_EQ(h.status(), "Closed belt circuit across 3 connectors");
    EXPECT_TRUE(idle(*h.app));
}

TEST(BeltTool, ADoubleClickAfterTheSecondConnectorClosesOverTwo) {
    CanvasHarness h(three_wheels());
    h.tool(Key::N);
    h.click_world({-3.0, 2.0});
    h.double_click_world({3.0, 2.0});
    ASSERT_EQ(h.app->doc.scene.belts.size(), 1u);
    EXPECT_EQ(h.app->doc.scene.belts[0].nodes.size(), 2u);
    EXPECT_EQ(h.app->doc.scene.belt_connectors.size(), 2u);
}

TEST(BeltTool, ConnectorModePlacesOneAndAnUnfinishedBeltLeavesNothing) {
    {
        CanvasHarness h(three_wheels());
        h.app->tools.belt_connector_mode = true;
        h.tool(Key::N);
        h.click_world({0.0, 5.0});
        EXPECT_EQ(h.app->doc.scene.belt_connectors.size(), 1u);
        EXPECT_TRUE(idle(*h.app));
        EXPECT_EQ(h.app->doc.selection,
                  (Selection{SelectionKind::BeltConnector, h.app->doc.scene.belt_connectors[0].id}));
    }
    // Two clicks, then the belt left by every way out of it: the scene and its history as they were.
    struct Case {
        const char* what;
        std::function<void(CanvasHarness&)> leave;
    };
    const Case cases[] = {
        {"Escape", [](CanvasHarness& h) { h.key(Key::Escape); }},
        {"another tool", [](CanvasHarness& h) { h.tool(Key::B); }},
        {"Backspace twice",
         [](CanvasHarness& h) {
             h.key(Key::Backspace);
             h.key(Key::Backspace);
         }},
        {"the bar's ✕", [](CanvasHarness& h) { h.click("✕"); }},
        {"a pan",
         [](CanvasHarness& h) {
             h.drag(h.screen_of({6.0, 6.0}), h.screen_of({7.0, 6.0}), gui::PointerButton::Secondary);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene wheels = three_wheels();
        wheels.bodies.push_back(new_body(take_id(wheels), "pulley", PulleyShape{0.4}, {0.0, 0.0}));
        wheels.bodies.back().is_static = true;
        CanvasHarness h(wheels);
        const Scene before = h.app->doc.scene;
        h.tool(Key::N);
        h.click_world({-3.0, 2.0});
        h.click_world({0.0, 0.0});  // the fixed pulley, which a belt would free
        ASSERT_TRUE(std::holds_alternative<gesture::BeltNodes>(h.app->tools.gesture));
        c.leave(h);
        h.settle();
        EXPECT_FALSE(std::holds_alternative<gesture::BeltNodes>(h.app->tools.gesture));
        EXPECT_EQ(h.app->doc.scene, before);
        EXPECT_EQ(h.undo_depth(), 0u);
        EXPECT_TRUE(ask_to_close_headless(h)) << "nothing unsaved";
    }
}

}  // namespace
}  // namespace kinora::classic
