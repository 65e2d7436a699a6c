// The canvas's own gestures on headless frames: panning, the right click, given-up drags, the Select
// tool's drags of every kind of item and of the handles, the Ruler and the Launch tool, with one undo
// snapshot per drag, and drags whose item went away.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "app/canvas_tools.h"
#include "app/classic_app.h"
#include "app/panels.h"
#include "app_fixture.h"
#include "circuit/templates.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora::classic {
namespace {

using gui::Key;
using gui::Point;
using gui::PointerButton;
using test::AppHarness;

struct Canvas : AppHarness {
    // A fixed camera, the canvas of 19 × 15 m about (0, 2), so that every point used is on it.
    explicit Canvas(Scene scene) : AppHarness(std::move(scene)) {
        settle();
        app->view.camera = Camera{{0.0, 2.0}, 50.0};
        app->view.fitted_camera.reset();
        frame();
    }
    std::size_t undo_depth() const { return app->doc.history.undo_depth(); }
    Body& body(std::uint64_t id) { return *find_body(app->doc.scene, id); }
    // Presses at `from`, moves through the given points and stays held.
    void hold(Vec2 from, std::initializer_list<Vec2> path = {}, gui::Modifiers mods = {}) {
        move(screen_of(from));
        press(screen_of(from), PointerButton::Primary, mods);
        for (Vec2 p : path) move(screen_of(p), mods);
    }
    void let_go(Vec2 at) { release(screen_of(at)); }
};

// A ground slab, a dynamic box at (0, 2) and a pulley at (4, 3) on its axle pin.
Scene yard() {
    Scene s = empty_scene();
    Body ground = new_body(take_id(s), "Ground", BoxShape{20.0, 1.0}, {0, -0.5});
    ground.is_static = true;
    s.bodies.push_back(ground);
    s.bodies.push_back(new_body(take_id(s), "Box", BoxShape{1.0, 1.0}, {0, 2}));
    s.bodies.push_back(new_body(take_id(s), "Pulley", PulleyShape{0.5}, {4, 3}));
    s.pins.push_back(
        new_pin_joint(take_id(s), "Axle 1", {.a = BodyAnchor{3, {0, 0}}, .b = WorldAnchor{{4, 3}}}));
    return s;
}

constexpr std::uint64_t kGround = 1, kBox = 2, kPulley = 3;

TEST(SelectTool, MovesABodyOnTheGridWithOneSnapshotPerDrag) {
    Canvas h(yard());
    h.hold({0, 2}, {{0.6, 1.2}, {1.26, 0.74}});
    EXPECT_EQ(h.body(kBox).pos, (Vec2{1.5, 0.5}));
    h.let_go({1.26, 0.74});
    EXPECT_EQ(h.undo_depth(), 1u);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, kBox}));
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    // A move that stays on the same grid point changes nothing and takes no snapshot.
    h.hold({1.5, 0.5}, {{1.6, 0.6}});
    h.let_go({1.6, 0.6});
    EXPECT_EQ(h.body(kBox).pos, (Vec2{1.5, 0.5}));
    EXPECT_EQ(h.undo_depth(), 1u);
}

// A 2 m square water tank, a belt idler and a lamp, at `pos`; their ids.
std::uint64_t add_tank(Scene& s, Vec2 pos) {
    s.fluids.push_back(new_fluid_zone(take_id(s), "Tank", {.pos = pos, .width = 2, .height = 2}));
    return s.fluids.back().id;
}
std::uint64_t add_idler(Scene& s, Vec2 pos) {
    s.belt_connectors.push_back(new_idler_connector(take_id(s), "Idler", pos, 0.35));
    return s.belt_connectors.back().id;
}
std::uint64_t add_lamp(Scene& s, Vec2 pos) {
    s.electric_devices.push_back(new_electric_device(take_id(s), "Lamp", ElectricDeviceKind::Light, pos));
    return s.electric_devices.back().id;
}

// Everything a Select press can move, off the 0.5 m grid: a box that moves and spins (the sim paused), a
// belt idler, a tank, a circuit box, a lamp, and a triangle whose vertex and handles are grabbed once it
// is selected.
Scene off_grid_things() {
    Scene s = empty_scene();
    Body box = new_body(take_id(s), "Box", BoxShape{1.0, 1.0}, {0.13, 2.07});
    box.vel = {1.3, -0.4};
    box.omega = 2.1;
    s.bodies.push_back(box);
    add_idler(s, {-3.12, 6.09});
    add_tank(s, {-5.21, 1.93});
    CircuitModule circuit;
    circuit.id = take_id(s);
    circuit.label = "Box";
    circuit.pos = {-4.37, -2.61};
    circuit.schematic = build_schematic_template(SchematicTemplate::MotorDrive);
    s.circuits.push_back(circuit);
    add_lamp(s, {3.07, 6.13});
    Body tri =
        new_body(take_id(s), "Tri", PolygonShape{{{-0.6, -0.4}, {0.7, -0.4}, {-0.1, 0.8}}}, {4.1, -1.9});
    tri.vel = {0.0, 0.7};
    s.bodies.push_back(tri);
    return s;
}

struct Grab {
    const char* what;
    std::optional<Selection> selected_first;
    std::function<Vec2(const Canvas&)> at;
    Selection selects;
};

std::vector<Grab> grabs() {
    const Selection box{SelectionKind::Body, 1}, tri{SelectionKind::Body, 6};
    auto point = [](Vec2 p) { return [p](const Canvas&) { return p; }; };
    return {
        {"body", std::nullopt, point({0.13, 2.07}), box},
        {"connector", std::nullopt, point({-3.12, 6.09}), {SelectionKind::BeltConnector, 2}},
        {"tank", std::nullopt, point({-5.21, 1.93}), {SelectionKind::Fluid, 3}},
        {"circuit box", std::nullopt, point({-4.37, -2.61}), {SelectionKind::Circuit, 4}},
        {"device", std::nullopt, point({3.07, 6.13}), {SelectionKind::ElectricDevice, 5}},
        {"vertex", tri,
         [](const Canvas& h) {
             return body_to_world(*find_body(h.app->doc.scene, 6), Vec2{0.7, -0.4});
         },
         tri},
        {"rotation handle", box,
         [](const Canvas& h) {
             return body_handle_point(*find_body(h.app->doc.scene, 1), h.app->view.camera);
         },
         box},
        {"velocity handle", box,
         [](const Canvas& h) { return *velocity_handle_point(*find_body(h.app->doc.scene, 1)); }, box},
    };
}

// Presses on what `g` grabs (with what it needs selected first selected and the grid on), moves the
// pointer by `by` and lets go; `check` then sees the canvas and the scene from before the press.
void grab_and_let_go(const Grab& g, Point by, const std::function<void(Canvas&, const Scene&)>& check) {
    SCOPED_TRACE(g.what);
    Canvas h(off_grid_things());
    h.app->view.options.snap = true;
    h.app->doc.selection = g.selected_first;
    h.frame();
    const Scene before = h.app->doc.scene;
    const Point at = h.screen_of(g.at(h));
    h.move(at);
    h.press(at);
    h.move(at + by);
    h.release(at + by);
    check(h, before);
}

TEST(SelectTool, AClickWithinTheClickDistanceSelectsAndChangesNothing) {
    for (const Grab& g : grabs()) {
        // A hand's tremble: 3.6 px.
        grab_and_let_go(g, {3.0f, -2.0f}, [&](Canvas& h, const Scene& before) {
            EXPECT_EQ(h.app->doc.selection, g.selects);
            EXPECT_EQ(h.app->doc.scene, before);
            EXPECT_EQ(h.undo_depth(), 0u);
            EXPECT_FALSE(h.app->shell.lab_tab);
            EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
        });
    }
}

TEST(SelectTool, ATenPixelDragMovesWhatWasGrabbedWithOneUndoStep) {
    for (const Grab& g : grabs()) {
        grab_and_let_go(g, {6.0f, 8.0f}, [](Canvas& h, const Scene& before) {
            EXPECT_NE(h.app->doc.scene, before);
            EXPECT_EQ(h.undo_depth(), 1u);
            h.key(Key::Z, {.ctrl = true});
            EXPECT_EQ(h.app->doc.scene, before);
        });
    }
    // A dragged body lands on the grid at rest, as the drag rule says.
    Canvas h(off_grid_things());
    h.app->view.options.snap = true;
    const Point at = h.screen_of({0.13, 2.07});
    h.move(at);
    h.press(at);
    h.move(at + Point{10.0f, 0.0f});  // to x 0.33: the grid point 0.5
    const Body& box = *find_body(h.app->doc.scene, 1);
    EXPECT_EQ(box.pos, (Vec2{0.5, 2.0}));
    EXPECT_EQ(box.vel, (Vec2{0, 0}));
    EXPECT_EQ(box.omega, 0.0);
    h.release(at + Point{10.0f, 0.0f});
}

// A force arrow is picked where the painter drew it, at every vector scale the Inspector offers: a click
// on the middle of the drawn arrow selects the force; 20 px beside it, or 20 px past its tip, does not.
// 20 N is drawn 22 px long at 0.8 px/N (the shortest arrow), 64 px at the default 3.2 and 155 px at 10.
TEST(SelectTool, AForceArrowIsPickedWhereItIsDrawnAtEveryVectorScale) {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Ball", CircleShape{0.1}, {0, 2}));
    AppliedForce f;
    f.id = take_id(s);
    f.label = "F";
    f.body_id = 1;
    f.magnitude = 20.0;
    f.angle_deg = 0.0;
    f.color = {12, 34, 56};
    s.forces.push_back(f);
    const Selection force{SelectionKind::Force, f.id};
    const gui::Color drawn = gui::Color::rgb(12, 34, 56);
    for (const double scale : {0.8, 3.2, 10.0}) {
        SCOPED_TRACE(scale);
        Canvas h(s);
        h.app->view.options.vector_scale = scale;
        h.frame();
        // The shaft runs from the point of action to the head, whose first corner is the tip.
        const gui::ShapeRecord* shaft = nullptr;
        const gui::ShapeRecord* head = nullptr;
        for (const gui::ShapeRecord& r : h.last().shapes) {
            if (r.kind == gui::ShapeKind::Line && r.stroke.color == drawn) shaft = &r;
            if (r.kind == gui::ShapeKind::ConvexPolygon && r.fill == drawn) head = &r;
        }
        ASSERT_NE(shaft, nullptr);
        ASSERT_NE(head, nullptr);
        const Point start = shaft->points[0];
        const Point tip = head->points[0];
        const Point middle = (start + tip) / 2.0f;
        EXPECT_NEAR(tip.x - start.x, scale == 0.8 ? 22.0 : scale == 3.2 ? 64.0 : 155.3, 0.5);
        h.click_at(middle);
        EXPECT_EQ(h.app->doc.selection, force);
        h.click_at(middle + Point{0.0f, -20.0f});
        EXPECT_EQ(h.app->doc.selection, std::nullopt);
        h.click_at(middle);
        h.click_at(tip + Point{20.0f, 0.0f});
        EXPECT_EQ(h.app->doc.selection, std::nullopt);
    }
}

TEST(SelectTool, AClickOnABodyWhilePlayingKeepsItsMotion) {
    Canvas h(off_grid_things());
    h.app->doc.scene.settings.gravity = 0.0;
    h.app->run.playing = true;
    h.frame();
    const Point at = h.screen_of(find_body(h.app->doc.scene, 1)->pos);
    h.move(at);
    h.press(at);
    h.release(at);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, 1}));
    EXPECT_NEAR(find_body(h.app->doc.scene, 1)->vel.x, 1.3, 1e-6);
    EXPECT_NEAR(find_body(h.app->doc.scene, 1)->omega, 2.1, 1e-6);
    EXPECT_EQ(h.undo_depth(), 0u);
}

TEST(SelectTool, APausedPulleyTakesItsAxleAlongAndACableNeverSlackens) {
    Scene s = yard();
    Cable rope;
    rope.id = take_id(s);
    rope.a = BodyAnchor{kBox, {0, 0.5}};
    rope.b = WorldAnchor{{4, 6}};
    rope.length = 1.0;  // shorter than the path: the drag lengthens it
    s.cables.push_back(rope);
    Canvas h(std::move(s));
    // Grabbed off its centre, where the axle pin would be picked instead.
    h.hold({4.3, 3}, {{4.8, 3.5}, {5.3, 4}});
    h.let_go({5.3, 4});
    EXPECT_EQ(h.body(kPulley).pos, (Vec2{5, 4}));
    EXPECT_EQ(std::get<WorldAnchor>(h.app->doc.scene.pins[0].b).point, (Vec2{5, 4}));

    h.hold({0, 2}, {{0, 1.5}, {0, 1}});
    h.let_go({0, 1});
    const Cable& c = h.app->doc.scene.cables[0];
    EXPECT_NEAR(c.length, length(Vec2{4, 6} - Vec2{0, 1.5}), 1e-9);
    // Back up: the path is shorter again, the cable keeps its length.
    h.hold({0, 1}, {{0, 2}});
    h.let_go({0, 2});
    EXPECT_NEAR(h.app->doc.scene.cables[0].length, length(Vec2{4, 6} - Vec2{0, 1.5}), 1e-9);
}

TEST(SelectTool, ItemsOtherThanBodiesMoveToo) {
    Scene s = yard();
    const std::uint64_t tank = add_tank(s, {-5, 2});
    add_idler(s, {-3, 6});
    add_lamp(s, {3, 6});
    Canvas h(std::move(s));

    h.hold({-5, 2}, {{-5.5, 2.5}, {-6, 3}});
    h.let_go({-6, 3});
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Fluid, tank}));
    EXPECT_EQ(h.app->doc.scene.fluids[0].pos, (Vec2{-6, 3}));
    EXPECT_EQ(h.undo_depth(), 1u);

    h.hold({-3, 6}, {{-2, 6}});
    h.let_go({-2, 6});
    EXPECT_EQ(h.app->doc.scene.belt_connectors[0].pos, (Vec2{-2, 6}));
    h.hold({3, 6}, {{3.5, 5.5}});
    h.let_go({3.5, 5.5});
    EXPECT_EQ(h.app->doc.scene.electric_devices[0].pos, (Vec2{3.5, 5.5}));
    EXPECT_EQ(h.undo_depth(), 3u);

    // A connector on a body mounts where it is dropped, at the centre when near it.
    h.app->doc.scene.belt_connectors.push_back(
        new_mounted_connector(take_id(h.app->doc.scene), "BC2", h.body(kBox), {0.3, 0.0}));
    h.app->doc.selection.reset();
    h.frame();
    h.hold({0.5, 2.0}, {{0.2, 2.05}});  // on the rim of the 0.32 m connector, dragged to near the centre
    h.let_go({0.2, 2.05});
    EXPECT_EQ(h.app->doc.scene.belt_connectors.back().local_offset, (Vec2{0, 0}));
}

TEST(SelectTool, DoubleClickOnACircuitBoxOpensItInTheLab) {
    Scene s = yard();
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Box";
    box.pos = {-4, 5};
    box.schematic = build_schematic_template(SchematicTemplate::MotorDrive);
    s.circuits.push_back(box);
    Canvas h(std::move(s));
    h.hold({-4, 5}, {{-3.5, 5}});
    h.let_go({-3.5, 5});
    EXPECT_EQ(h.app->doc.scene.circuits[0].pos, (Vec2{-3.5, 5}));
    EXPECT_FALSE(h.app->shell.lab_tab);
    const Point at = h.screen_of({-3.5, 5});
    h.click_at(at);
    h.move(at);
    h.press(at);
    h.release(at, PointerButton::Primary, {}, true);
    EXPECT_TRUE(h.app->shell.lab_tab);
    EXPECT_EQ(h.app->doc.lab_box, std::optional<std::uint64_t>(box.id));
}

TEST(SelectTool, RotationHandleAndShiftSteps) {
    Canvas h(yard());
    h.app->doc.selection = Selection{SelectionKind::Body, kBox};
    h.frame();
    const Vec2 handle = body_handle_point(h.body(kBox), h.app->view.camera);
    h.hold(handle, {{1.0, 2.0}});  // pointing along +x: the local +y axis turns to −90°
    EXPECT_NEAR(h.body(kBox).angle, -std::numbers::pi / 2, 1e-3);
    gui::Modifiers shift;
    shift.shift = true;
    h.move(h.screen_of({1.0, 2.0 + std::tan(0.3)}), shift);  // 17.2° above +x: rounds to 15°
    EXPECT_NEAR(h.body(kBox).angle, (15.0 - 90.0) * std::numbers::pi / 180.0, 1e-9);
    h.move(h.screen_of({0.02, 2.02}));  // within 5 cm of the centre: no turn
    EXPECT_NEAR(h.body(kBox).angle, (15.0 - 90.0) * std::numbers::pi / 180.0, 1e-9);
    h.let_go({0.02, 2.02});
    EXPECT_EQ(h.undo_depth(), 1u);
}

TEST(LaunchTool, TheVectorIsTheOffsetOverThreeHundredFiftyMilliseconds) {
    Canvas h(yard());
    h.app->view.options.snap = false;
    h.key(Key::I);
    h.hold({0, 2}, {{0.35, 2.0}});
    EXPECT_NEAR(h.body(kBox).vel.x, 1.0, 1e-3);
    EXPECT_NEAR(h.body(kBox).vel.y, 0.0, 1e-3);
    gui::Modifiers shift;
    shift.shift = true;
    h.move(h.screen_of({0.40, 2.02}), shift);  // 1.14 m/s at 3° becomes 1.0 m/s at 0°
    EXPECT_NEAR(h.body(kBox).vel.x, 1.0, 1e-12);
    EXPECT_NEAR(h.body(kBox).vel.y, 0.0, 1e-12);
    h.let_go({0.40, 2.02});
    EXPECT_EQ(h.undo_depth(), 1u);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, kBox}));

    // The velocity handle of the selected body drags the same vector with the Select tool.
    h.key(Key::V);
    const Vec2 tip = *velocity_handle_point(h.body(kBox));
    h.hold(tip, {{0.0, 2.7}});
    EXPECT_NEAR(h.body(kBox).vel.y, 2.0, 1e-3);
    h.let_go({0.0, 2.7});

    // On the ground or in empty space the tool says what it needs.
    h.key(Key::I);
    h.hold({5, -0.5});
    h.let_go({5, -0.5});
    EXPECT_EQ(h.app->shell.status.text, "Click a dynamic body and drag to set launch velocity v0");
    EXPECT_EQ(h.body(kGround).vel, (Vec2{0, 0}));
}

// A triangle (0, 0), (2, 0), (0, 2) as a polygon body.
Scene triangle() {
    Scene s = empty_scene();
    Body tri = new_body(take_id(s), "Tri",
                        PolygonShape{{{-2.0 / 3, -2.0 / 3}, {4.0 / 3, -2.0 / 3}, {-2.0 / 3, 4.0 / 3}}},
                        {2.0 / 3, 2.0 / 3});
    s.bodies.push_back(tri);
    return s;
}

std::vector<Vec2> world_outline(const Body& b) {
    std::vector<Vec2> out;
    for (const Vec2& v : std::get<PolygonShape>(b.shape).vertices) out.push_back(body_to_world(b, v));
    return out;
}

TEST(SelectTool, VertexDragKeepsAnAreaAndEndsCounterClockwise) {
    Canvas h(triangle());
    h.app->doc.selection = Selection{SelectionKind::Body, 1};
    h.frame();
    // Onto the line of its neighbours: refused.
    h.hold({2, 0}, {{0, 1}});
    EXPECT_NEAR(world_outline(h.body(1))[1].x, 2.0, 1e-9);
    // Across the opposite edge: accepted while held, counter-clockwise after the release.
    h.move(h.screen_of({-1, -1}));
    h.let_go({-1, -1});
    const std::vector<Vec2> out = world_outline(h.body(1));
    EXPECT_GT(polygon_signed_area(std::get<PolygonShape>(h.body(1).shape).vertices), 0.0);
    EXPECT_NEAR(std::fabs(polygon_signed_area(out)), 1.0, 1e-9);
    bool moved = false;
    for (const Vec2& v : out) moved = moved || length(v - Vec2{-1, -1}) < 1e-9;
    EXPECT_TRUE(moved);
    EXPECT_EQ(h.undo_depth(), 1u);
}

TEST(RulerTool, MeasuresBetweenAnchorsThatSnapToBodyCentres) {
    Canvas h(yard());
    h.key(Key::M);
    h.hold({-3.9, 4.1}, {{0.05, 2.1}});
    ASSERT_TRUE(h.app->tools.ruler);
    EXPECT_EQ(h.app->tools.ruler->a, (Vec2{-4, 4}));
    EXPECT_EQ(h.app->tools.ruler->b, (Vec2{0, 2}));  // near the box's centre: the centre
    h.let_go({0.05, 2.1});
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    EXPECT_TRUE(h.app->tools.ruler);
    EXPECT_EQ(h.undo_depth(), 0u);
}

TEST(Pan, PrimaryOnEmptySpaceSecondaryAndMiddleMoveTheCamera) {
    Canvas h(yard());
    const Vec2 start = h.app->view.camera.centre;
    const double scale = h.app->view.camera.scale;
    const Point a = h.screen_of({-6, 6});
    h.drag(a, a + Point{40, 0}, PointerButton::Secondary);
    EXPECT_NEAR(h.app->view.camera.centre.x, start.x - 40 / scale, 1e-6);
    EXPECT_FALSE(h.app->tools.context_menu);  // a drag is not a right click
    h.drag(a, a + Point{0, 30}, PointerButton::Middle);
    EXPECT_NEAR(h.app->view.camera.centre.y, start.y + 30 / scale, 1e-6);
    h.drag(a, a + Point{-40, 0});  // Select on empty space
    EXPECT_NEAR(h.app->view.camera.centre.x, start.x, 1e-6);
    EXPECT_EQ(h.undo_depth(), 0u);
}

TEST(RightClick, OpensABodysMenuOrGoesBackToSelect) {
    Canvas h(yard());
    h.key(Key::B);
    const Point empty = h.screen_of({-6, 6});
    h.move(empty);
    h.press(empty, PointerButton::Secondary);
    h.release(empty + Point{5.0f, 0.0f}, PointerButton::Secondary);  // under 5.5 px: a click
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
    EXPECT_FALSE(h.app->doc.selection);

    // On a body: the body is selected and its menu opens at the pointer. (The frame's menu panel takes
    // the menu over, so the canvas runs alone here, over the whole window.)
    const gui::UpdateFn canvas_only = [&](gui::Context& ctx) {
        gui::central_panel(ctx, gui::FrameStyle{}, [&] { canvas_panel(*h.app, ctx); });
    };
    const gui::Rect whole = h.ui.context().screen_rect();
    const Point on_box = world_to_screen(h.app->view.camera, whole, {0, 2});
    h.ui.frame(canvas_only, gui::with_pointer(h.ui.next_input(), on_box));
    h.ui.frame(canvas_only, gui::with_button(h.ui.next_input(), PointerButton::Secondary, true));
    h.ui.frame(canvas_only, gui::with_button(h.ui.next_input(), PointerButton::Secondary, false));
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, kBox}));
    ASSERT_TRUE(h.app->tools.context_menu);
    EXPECT_EQ(h.app->tools.context_menu->body_id, kBox);
    EXPECT_EQ(h.app->tools.context_menu->pos, on_box);

    // 6 px is a small pan, not a click.
    h.app->tools.context_menu.reset();
    h.key(Key::B);
    h.move(empty);
    h.press(empty, PointerButton::Secondary);
    h.release(empty + Point{6.0f, 0.0f}, PointerButton::Secondary);
    EXPECT_EQ(h.app->tools.tool, Tool::Block);

    // A right press while a polygon is being drawn drops its points.
    h.app->tools.tool = Tool::Polygon;
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    h.move(empty);
    h.press(empty, PointerButton::Secondary);
    EXPECT_TRUE(std::holds_alternative<gesture::Pan>(h.app->tools.gesture));
    h.release(empty, PointerButton::Secondary);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
}

TEST(StaleDrag, APressFarFromWhereTheDragWasLastSeenGivesItUp) {
    Canvas h(yard());
    h.key(Key::B);
    const Point start = h.screen_of({-6, 5});
    h.move(start);
    h.press(start);
    h.move(start + Point{40, 40});
    // The release was lost; a new press 30 px away cancels the block.
    gui::FrameInput in = gui::with_button(gui::with_pointer(h.ui.next_input(), start + Point{70, 40}),
                                          PointerButton::Primary, true);
    h.ui.frame(h.update(), in);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    h.release(start + Point{70, 40});
    EXPECT_EQ(h.app->doc.scene.bodies.size(), 3u);

    // Within 18 px the block goes on and the release makes it.
    h.move(start);
    h.press(start);
    h.move(start + Point{40, 40});
    in = gui::with_button(gui::with_pointer(h.ui.next_input(), start + Point{50, 40}), PointerButton::Primary,
                          true);
    h.ui.frame(h.update(), in);
    EXPECT_TRUE(std::holds_alternative<gesture::BoxDrag>(h.app->tools.gesture));
    h.release(start + Point{50, 40});
    EXPECT_EQ(h.app->doc.scene.bodies.size(), 4u);
}

TEST(StaleDrag, AReleaseOutsideTheWindowFinishesTheBlockWhereThePointerWasLastSeen) {
    Canvas h(yard());
    h.key(Key::B);
    h.hold({-6, 5}, {{-4, 4}});
    gui::FrameInput in = h.ui.next_input();
    in.pointer.reset();
    in = gui::with_button(in, PointerButton::Primary, false);
    h.ui.frame(h.update(), in);
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 4u);
    EXPECT_EQ(std::get<BoxShape>(h.app->doc.scene.bodies.back().shape), (BoxShape{2.0, 1.0}));
}

// The item under a drag can go while the button is held (Delete, Ctrl+Z): the drag then touches nothing
// else, takes no snapshot and ends with the release.
TEST(GoneItems, ADragWhoseItemWentAwayChangesNothing) {
    Canvas h(yard());
    h.hold({0, 2});
    ASSERT_TRUE(std::holds_alternative<gesture::MoveBody>(h.app->tools.gesture));
    h.key(Key::Delete);
    ASSERT_EQ(find_body(h.app->doc.scene, kBox), nullptr);
    const Scene after_delete = h.app->doc.scene;
    const std::size_t depth = h.undo_depth();
    h.move(h.screen_of({4, 3}));  // over the pulley
    h.move(h.screen_of({5, 4}));
    h.let_go({5, 4});
    EXPECT_EQ(h.app->doc.scene, after_delete);
    EXPECT_EQ(h.undo_depth(), depth);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));

    // A block made, then grabbed, then undone while held: the id it had names nothing any more.
    Canvas g(yard());
    g.key(Key::B);
    g.drag_world({-6, 5}, {-5, 6});
    const std::uint64_t made = g.app->doc.scene.bodies.back().id;
    g.key(Key::V);
    g.hold({-5.5, 5.5});
    ASSERT_TRUE(std::holds_alternative<gesture::MoveBody>(g.app->tools.gesture));
    g.key(Key::Z, {.ctrl = true});
    ASSERT_EQ(find_body(g.app->doc.scene, made), nullptr);
    const Scene undone = g.app->doc.scene;
    for (Gesture s :
         {Gesture{gesture::MoveBody{made, {}, false}}, Gesture{gesture::RotateBody{made, false}},
          Gesture{gesture::LaunchVelocity{made, false}}, Gesture{gesture::VertexDrag{made, 0, false}},
          Gesture{gesture::MoveFluid{made, {}, false}}, Gesture{gesture::MoveCircuit{made, {}, false}},
          Gesture{gesture::MoveDevice{made, {}, false}}, Gesture{gesture::MoveConnector{made, {}, false}}}) {
        g.app->tools.gesture = s;
        g.app->tools.last_pointer = g.screen_of({-5.5, 5.5});
        g.move(g.screen_of({4, 3}));
        g.move(g.screen_of({0, 2}));
    }
    g.let_go({0, 2});
    EXPECT_EQ(g.app->doc.scene, undone);
    EXPECT_EQ(g.app->doc.history.undo_depth(), 0u);
}

}  // namespace
}  // namespace kinora::classic
