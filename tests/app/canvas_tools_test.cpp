// The shape tools by mouse on headless frames (the tool chosen by its key, a press, a drag and a release
// on the canvas) and the construction helpers they and the keyboard share: what each creates, its
// minimum and click sizes, snapping, one undo snapshot per creation, and the refusals.
#include "app/canvas_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/classic_app.h"
#include "app/tools.h"
#include "app_fixture.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "model/polygon.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::AppHarness;

struct Canvas : AppHarness {
    // A fixed camera, the canvas of 19 × 15 m about (0, 2), so that every point used is on it.
    explicit Canvas(Scene scene = empty_scene()) : AppHarness(std::move(scene)) {
        settle();
        app->view.camera = Camera{{0.0, 2.0}, 50.0};
        app->view.fitted_camera.reset();
        frame();
    }
    const Body& last_body() const { return app->doc.scene.bodies.back(); }
    std::size_t undo_depth() const { return app->doc.history.undo_depth(); }
    void tool(Key key) { this->key(key); }
};

Body box_at(std::uint64_t id, Vec2 pos, double w, double h, bool is_static = false) {
    Body b = new_body(id, "box", BoxShape{w, h}, pos);
    b.is_static = is_static;
    return b;
}

template <typename Shape>
const Shape& shape_of(const Body& b) {
    return std::get<Shape>(b.shape);
}

TEST(ShapeTools, EachToolMakesItsBodyFromADragOrAClick) {
    struct Case {
        Key key;
        Vec2 from, to;
        std::string label;
        Vec2 pos;
        double area;
        bool is_static;
    };
    const double density = 2.0;  // the scene's default
    const Case cases[] = {
        {Key::B, {1.0, 1.0}, {1.0, 1.0}, "m1", {1.0, 1.0}, 1.0, false},      // a click: 1 × 1
        {Key::W, {1.0, 1.0}, {1.05, 1.0}, "Wall 1", {1.0, 1.0}, 2.0, true},  // a click: 4 × 0.5
        {Key::B, {0.0, 0.0}, {2.0, 1.0}, "m1", {1.0, 0.5}, 2.0, false},      // a drag: its box
        {Key::B, {0.0, 0.0}, {2.0, 0.0}, "m1", {1.0, 0.0}, 0.5, false},      // at least 0.25 high
        {Key::C, {0.0, 1.0}, {0.0, 1.0}, "B1", {0.0, 1.0}, std::numbers::pi * 0.35 * 0.35, false},
        {Key::C, {0.0, 1.0}, {1.5, 1.0}, "B1", {0.0, 1.0}, std::numbers::pi * 1.5 * 1.5, false},
        {Key::R, {0.0, 0.0}, {0.0, 0.0}, "Ramp 31°", {2.0 / 3.0, 0.4}, 0.5 * 2.0 * 1.2, true},
        {Key::R, {0.0, 0.0}, {3.0, 1.0}, "Ramp 22°", {1.0, 0.4}, 0.5 * 3.0 * 1.2, true},
        {Key::R, {0.0, 0.0}, {-3.0, 1.5}, "Ramp 27°", {-3.0 + 2.0, 0.5}, 0.5 * 3.0 * 1.5, true},
        {Key::P, {1.0, 2.0}, {1.0, 2.0}, "P1", {1.0, 2.0}, std::numbers::pi * 0.45 * 0.45, true},
    };
    for (const Case& c : cases) {
        Canvas h;
        h.tool(c.key);
        h.drag_world(c.from, c.to);
        ASSERT_EQ(h.app->doc.scene.bodies.size(), 1u) << c.label;
        const Body& b = h.last_body();
        EXPECT_EQ(b.label, c.label);
        EXPECT_NEAR(b.pos.x, c.pos.x, 1e-6) << c.label;
        EXPECT_NEAR(b.pos.y, c.pos.y, 1e-6) << c.label;
        EXPECT_NEAR(shape_area(b.shape), c.area, 1e-6) << c.label;
        EXPECT_EQ(b.is_static, c.is_static) << c.label;
        if (!c.is_static) {
            EXPECT_NEAR(b.mass, c.area * density, 1e-9) << c.label;
        }
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, b.id})) << c.label;
        EXPECT_EQ(h.undo_depth(), 1u) << c.label;
        EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    }
}

TEST(ShapeTools, WallBlockRampAndBallDetails) {
    {
        Canvas h;
        h.tool(Key::W);
        h.drag_world({0, 0}, {0, 0});
        const Body& wall = h.last_body();
        EXPECT_EQ(shape_of<BoxShape>(wall), (BoxShape{4.0, 0.5}));
        EXPECT_EQ(wall.restitution, 0.0);
        EXPECT_EQ(wall.color, (Color{108, 120, 134}));
        EXPECT_EQ(wall.mass, new_body(0, "", BoxShape{4.0, 0.5}, {}).mass);
    }
    {
        Canvas h;
        h.app->view.options.snap = false;
        h.tool(Key::B);
        h.drag_world({0, 0}, {-2, 0.1});  // 2 × 0.25 centred at (−1, 0.05)
        const Body& b = h.last_body();
        EXPECT_NEAR(shape_of<BoxShape>(b).width, 2.0, 1e-3);
        EXPECT_NEAR(shape_of<BoxShape>(b).height, 0.25, 1e-9);
        EXPECT_NEAR(b.pos.x, -1.0, 1e-3);
        EXPECT_NEAR(b.pos.y, 0.05, 1e-3);
    }
    {
        Canvas h;
        h.tool(Key::R);
        h.drag_world({0, 0}, {-3.0, 1.5});
        EXPECT_TRUE(shape_of<RampShape>(h.last_body()).flip);
    }
    {
        Canvas h;
        h.tool(Key::C);
        h.drag_world({0, 1}, {0.1, 1});  // a 0.1 m drag still gives 0.35 m
        EXPECT_NEAR(shape_of<CircleShape>(h.last_body()).radius, 0.35, 1e-12);
    }
}

TEST(ShapeTools, SnappingPutsEveryCreatedPointOnTheGrid) {
    Canvas h;
    h.tool(Key::B);
    h.drag_world({0.1, -0.1}, {1.26, 0.74});  // (0, 0) to (1.5, 0.5)
    const Body& b = h.last_body();
    EXPECT_DOUBLE_EQ(b.pos.x, 0.75);
    EXPECT_DOUBLE_EQ(b.pos.y, 0.25);
    EXPECT_EQ(shape_of<BoxShape>(b), (BoxShape{1.5, 0.5}));
}

TEST(ShapeTools, WaterTankSizes) {
    struct Case {
        Vec2 to;
        double w, h;
        Vec2 pos;
    };
    const Case cases[] = {
        {{0.2, 0.2}, 4.5, 2.5, {0, 0}},      // a click
        {{0.2, 5.0}, 0.6, 5.0, {0.1, 2.5}},  // the width minimum once the drag is long in one direction
        {{3.0, 2.0}, 3.0, 2.0, {1.5, 1.0}},
    };
    for (const Case& c : cases) {
        Canvas h;
        h.app->view.options.snap = false;
        h.tool(Key::U);
        h.drag_world({0, 0}, c.to);
        ASSERT_EQ(h.app->doc.scene.fluids.size(), 1u);
        const FluidZone& f = h.app->doc.scene.fluids[0];
        EXPECT_NEAR(f.width, c.w, 1e-3);
        EXPECT_NEAR(f.height, c.h, 1e-3);
        EXPECT_NEAR(f.pos.x, c.pos.x, 1e-3);
        EXPECT_NEAR(f.pos.y, c.pos.y, 1e-3);
        EXPECT_EQ(f.label, "Water 1");
        EXPECT_EQ(f.density, 2.5);
        EXPECT_EQ(f.drag, 1.8);
        EXPECT_EQ(f.color, (Color{38, 152, 224}));
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Fluid, f.id}));
        EXPECT_EQ(h.undo_depth(), 1u);
    }
}

// Two gears: a 12-tooth cog of radius 1 m and tooth depth 0.3 m at the origin, and a new cog drawn with
// radius 0.8 m whose centre lies 1.85 m away (0.85 m from the old pitch circle).
Scene one_gear() {
    Scene s = empty_scene();
    Body gear = new_body(take_id(s), "G1", CogwheelShape{1.0, 12, 0.3}, {0, 0});
    s.bodies.push_back(gear);
    return s;
}

TEST(CogTool, FitsToANeighbourOnlyWhenItsTeethCanMesh) {
    Canvas h(one_gear());
    h.app->tools.cog_auto_match = true;
    const CogFit fit = fit_cogwheel(h.app->doc, h.app->tools, {1.85, 0.0}, 0.8);
    EXPECT_TRUE(fit.meshed);
    EXPECT_EQ(fit.teeth, 10u);  // round(12 × 0.85)
    EXPECT_NEAR(fit.radius, 10.0 / 12.0, 1e-12);
    EXPECT_NEAR(fit.tooth_depth, 0.3, 1e-12);
    // Tooth faces meet: the new gear turns by half a tooth past facing the old one.
    EXPECT_NEAR(fit.phase, std::numbers::pi - (0.5 - 0.0) * 2 * std::numbers::pi / 10.0, 1e-12);

    h.app->tools.cog_auto_match = false;
    h.app->tools.cog_teeth = 12;  // h = 1.0 is 0.15 m from d, more than 0.45 × 0.3
    const CogFit free = fit_cogwheel(h.app->doc, h.app->tools, {1.85, 0.0}, 0.8);
    EXPECT_FALSE(free.meshed);
    EXPECT_NEAR(free.radius, 0.8, 1e-12);
    EXPECT_EQ(free.teeth, 12u);
    EXPECT_NEAR(free.tooth_depth, std::clamp(3.6 * 0.8 / 12, 0.06 * 0.8, 0.42 * 0.8), 1e-12);

    // Inside the other gear (d < 0.3) there is nothing to mesh with.
    EXPECT_FALSE(fit_cogwheel(h.app->doc, h.app->tools, {0.2, 0.0}, 0.8).meshed);
    // The tooth count is kept within 4..64.
    h.app->tools.cog_teeth = 2;
    EXPECT_EQ(fit_cogwheel(h.app->doc, h.app->tools, {20, 0}, 1.0).teeth, 4u);
    h.app->tools.cog_teeth = 100;
    EXPECT_EQ(fit_cogwheel(h.app->doc, h.app->tools, {20, 0}, 1.0).teeth, 64u);
}

TEST(CogTool, TheDragMakesTheGearItsAxleAndTheMeshMessage) {
    Canvas h(one_gear());
    h.app->view.options.snap = false;
    h.app->tools.cog_auto_match = true;
    h.tool(Key::K);
    h.drag_world({1.85, 0.0}, {1.85, 0.8});
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 2u);
    const Body& cog = h.last_body();
    EXPECT_EQ(cog.label, "G2");
    EXPECT_EQ(shape_of<CogwheelShape>(cog).teeth, 10u);
    EXPECT_NEAR(cog.mass, shape_area(cog.shape) * 2.0, 1e-9);
    ASSERT_EQ(h.app->doc.scene.pins.size(), 1u);
    const PinJoint& pin = h.app->doc.scene.pins[0];
    EXPECT_EQ(pin.label, "Axle 1");
    EXPECT_EQ(std::get<BodyAnchor>(pin.a), (BodyAnchor{cog.id, {0, 0}}));
    EXPECT_NEAR(std::get<WorldAnchor>(pin.b).point.x, 1.85, 1e-3);
    EXPECT_FALSE(pin.motor_enabled);
    EXPECT_EQ(pin.motor_speed, 3.0);
    EXPECT_EQ(pin.max_motor_torque, 40.0);
    EXPECT_EQ(h.app->shell.status.text, "Meshed 10T cogwheel (r = 0.83 m)");
    EXPECT_EQ(h.undo_depth(), 1u);  // the gear and its axle are one step

    Canvas small;
    small.app->tools.auto_axle_pin = false;
    small.tool(Key::K);
    small.drag_world({0, 1}, {0, 1.1});
    EXPECT_NEAR(shape_of<CogwheelShape>(small.last_body()).radius, 0.45, 1e-12);
    EXPECT_TRUE(small.app->doc.scene.pins.empty());
}

TEST(WheelTool, MountsOnADynamicBodyButNotOnTheGround) {
    Scene s = empty_scene();
    s.bodies.push_back(box_at(take_id(s), {0, -1}, 10, 2, true));  // ground
    s.bodies.push_back(box_at(take_id(s), {0, 2}, 3, 1));          // cart
    s.bodies.back().label = "Cart";
    Canvas h(std::move(s));
    h.app->tools.wheel_grip = 3.0;  // used clamped to 2.5
    h.tool(Key::T);
    h.drag_world({1.0, 2.0}, {1.0, 2.5});
    const Body& wheel = h.last_body();
    EXPECT_EQ(wheel.label, "W3");
    EXPECT_EQ(shape_of<WheelShape>(wheel), (WheelShape{0.5, 2.5}));
    ASSERT_EQ(h.app->doc.scene.pins.size(), 1u);
    EXPECT_EQ(h.app->doc.scene.pins[0].label, "Wheel Axle 1");
    EXPECT_EQ(std::get<BodyAnchor>(h.app->doc.scene.pins[0].a), (BodyAnchor{2, {1.0, 0.0}}));
    EXPECT_EQ(std::get<BodyAnchor>(h.app->doc.scene.pins[0].b), (BodyAnchor{wheel.id, {0, 0}}));
    EXPECT_EQ(h.app->shell.status.text, "Attached wheel (grip 2.50) to Cart");
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, wheel.id}));

    h.drag_world({-3.0, -1.0}, {-3.0, -0.9});  // in the static ground: no axle
    EXPECT_EQ(h.app->doc.scene.bodies.size(), 4u);
    EXPECT_EQ(h.app->doc.scene.pins.size(), 1u);
    EXPECT_NEAR(shape_of<WheelShape>(h.last_body()).radius, 0.35, 1e-12);
}

TEST(PolygonTool, ClicksCloseOnTheFirstPointOrADoubleClick) {
    Canvas h;
    h.tool(Key::O);
    for (Vec2 p : {Vec2{0, 0}, Vec2{2, 0}, Vec2{2, 1}}) h.click_at(h.screen_of(p));
    const auto* pending = std::get_if<gesture::PolygonPoints>(&h.app->tools.gesture);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->points.size(), 3u);
    h.click_at(h.screen_of({2.03, 1.0}) + gui::Point{0.0f, 0.0f});  // 3 cm from the last point: ignored
    EXPECT_EQ(std::get<gesture::PolygonPoints>(h.app->tools.gesture).points.size(), 3u);
    h.click_at(h.screen_of({0, 0}) + gui::Point{10.0f, 0.0f});  // within 18 px of the first: closes
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 1u);
    const Body& b = h.last_body();
    EXPECT_EQ(b.label, "Poly 1");
    EXPECT_EQ(shape_of<PolygonShape>(b).vertices.size(), 3u);
    EXPECT_NEAR(b.pos.x, 4.0 / 3.0, 1e-9);
    EXPECT_NEAR(b.pos.y, 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(b.mass, 1.0 * 2.0, 1e-9);
    EXPECT_EQ(b.color, (Color{168, 85, 247}));
    EXPECT_EQ(h.undo_depth(), 1u);

    // A double click after the third point: its second press adds nothing, its release closes.
    h.app->tools.polygon_static = true;
    for (Vec2 p : {Vec2{4, 0}, Vec2{6, 0}, Vec2{6, 2}}) h.click_at(h.screen_of(p));
    h.move(h.screen_of({6, 2}));
    h.press(h.screen_of({6, 2}));
    h.release(h.screen_of({6, 2}), gui::PointerButton::Primary, {}, true);
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 2u);
    EXPECT_EQ(h.last_body().label, "PolyStatic 2");
    EXPECT_TRUE(h.last_body().is_static);
    EXPECT_EQ(h.last_body().mass, 2.0);
    EXPECT_EQ(h.last_body().restitution, 0.05);
}

TEST(PolygonTool, PresetOutlines) {
    const std::vector<Vec2> hexagon = preset_polygon_outline(1, 6, {0, 0}, {2, 0});
    ASSERT_EQ(hexagon.size(), 6u);
    EXPECT_NEAR(hexagon[0].x, 2.0, 1e-12);
    EXPECT_NEAR(hexagon[0].y, 0.0, 1e-12);
    EXPECT_NEAR(hexagon[1].x, 1.0, 1e-12);
    EXPECT_NEAR(hexagon[1].y, std::sqrt(3.0), 1e-12);
    const std::vector<Vec2> star = preset_polygon_outline(2, 0, {1, 1}, {1, 2});
    ASSERT_EQ(star.size(), 10u);
    EXPECT_NEAR(length(star[0] - Vec2{1, 1}), 1.0, 1e-12);
    EXPECT_NEAR(length(star[1] - Vec2{1, 1}), 0.44, 1e-12);
    EXPECT_NEAR(star[0].x, 1.0, 1e-12);  // pointing along the drag
    const std::vector<Vec2> tiny = preset_polygon_outline(1, 3, {0, 0}, {0.1, 0});
    EXPECT_NEAR(length(tiny[0]), 0.35, 1e-12);
    const std::vector<Vec2> pentagon = preset_polygon_outline(0, 0, {0, 0}, {0, 0});
    EXPECT_EQ(pentagon.size(), 5u);
    // An L-bar turns with the drag: its outline's area is the L's, wherever it points.
    const double l_area = std::fabs(polygon_signed_area(preset_polygon_outline(3, 0, {0, 0}, {1, 0})));
    EXPECT_NEAR(l_area, 1.8 * 0.52 + (1.6 - 0.52) * 0.52, 1e-9);
    EXPECT_NEAR(std::fabs(polygon_signed_area(preset_polygon_outline(3, 0, {5, 5}, {5, 6}))), l_area, 1e-9);

    Canvas h;
    h.tool(Key::O);
    h.app->tools.polygon_preset = {1, 6};
    h.drag_world({0, 0}, {2, 0});
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 1u);
    EXPECT_EQ(shape_of<PolygonShape>(h.last_body()).vertices.size(), 6u);
    EXPECT_NEAR(shape_area(h.last_body().shape), 1.5 * std::sqrt(3.0) * 4.0, 1e-6);
}

TEST(FinishPolygon, RefusesWhatHasNoAreaAndWarnsOfACrossing) {
    Canvas h;
    finish_polygon(edit_parts(*h.app), {{0, 0}, {1, 1}, {2, 2}}, false);
    EXPECT_TRUE(h.app->doc.scene.bodies.empty());
    EXPECT_EQ(h.app->shell.status.text, "Polygon needs ≥ 3 non-collinear points with non-zero area");
    EXPECT_EQ(h.undo_depth(), 0u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    finish_polygon(edit_parts(*h.app), {{0, 0}, {1, 0}, {nan, 1}}, false);
    finish_polygon(edit_parts(*h.app), {{0, 0}, {1e308, 0}, {-1e308, 1e308}}, false);
    EXPECT_TRUE(h.app->doc.scene.bodies.empty());
    EXPECT_EQ(h.undo_depth(), 0u);

    h.app->shell.status.text.reset();
    finish_polygon(edit_parts(*h.app), {{0, 0}, {3, 2}, {3, 0}, {0, 1}}, false);  // a bow tie
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 1u);
    EXPECT_EQ(h.app->shell.status.text, "Self-intersecting polygon will collide as its convex hull");
}

TEST(ShapeTools, NothingIsMadeOfAPointThatIsNotANumber) {
    Canvas h;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ToolInput in;
    in.p = {nan, 1.0};
    for (Gesture taken : {Gesture{gesture::BoxDrag{{0, 0}, false}}, Gesture{gesture::BallDrag{{0, 0}}},
                          Gesture{gesture::WaterDrag{{0, 0}}}, Gesture{gesture::CogDrag{{0, 0}}}}) {
        EXPECT_TRUE(shape_tool_release(edit_parts(*h.app), taken, in));
    }
    in.p = {1.0, 1.0};
    EXPECT_TRUE(shape_tool_release(edit_parts(*h.app), gesture::BallDrag{{nan, 0.0}}, in));
    EXPECT_TRUE(shape_tool_release(edit_parts(*h.app),
                                   gesture::RampDrag{{0.0, std::numeric_limits<double>::infinity()}}, in));
    EXPECT_TRUE(h.app->doc.scene.bodies.empty());
    EXPECT_TRUE(h.app->doc.scene.fluids.empty());
    EXPECT_EQ(h.undo_depth(), 0u);
    EXPECT_TRUE(h.app->shell.status.text.has_value());
    // A gear of no size beside the new one is no neighbour: the fit stays finite.
    h.app->doc.scene.bodies.push_back(
        new_body(take_id(h.app->doc.scene), "flat", CogwheelShape{0.0, 12, 0.0}, {0, 0}));
    const CogFit fit = fit_cogwheel(h.app->doc, h.app->tools, {0.5, 0.0}, 0.6);
    EXPECT_TRUE(std::isfinite(fit.radius) && std::isfinite(fit.phase) && std::isfinite(fit.tooth_depth));
}

// The same by mouse: a scene whose two slabs stand at the largest coordinate is framed about a centre
// that overflows, so every point the pointer names is not a number; and a polygon clicked along a line
// has no area. Neither reaches the scene or the undo stack. (The grid is off: its painter cannot count
// lines at such a centre.)
TEST(ShapeTools, PointsThatAreNotNumbersAndOutlinesWithoutAreaNeverReachTheScene) {
    Scene far = empty_scene();
    far.bodies.push_back(box_at(take_id(far), {1.7e308, 0.0}, 2, 1, true));
    far.bodies.push_back(box_at(take_id(far), {1.7e308, 5.0}, 2, 1, true));
    const Key tools[] = {Key::B, Key::W, Key::C, Key::R, Key::K, Key::T, Key::P, Key::U, Key::O};
    for (Key tool : tools) {
        AppHarness h(far);
        h.app->view.options.show_grid = false;
        h.settle();
        h.key(Key::Home);
        h.frame();
        ASSERT_FALSE(std::isfinite(h.app->view.camera.centre.x));
        h.key(tool);
        const gui::Point at = h.canvas_rect().center();
        h.drag(at, at + gui::Point{80, -60});
        h.key(Key::Enter);
        EXPECT_EQ(h.app->doc.scene, far) << static_cast<int>(h.app->tools.tool);
        EXPECT_EQ(h.app->doc.history.undo_depth(), 0u) << static_cast<int>(h.app->tools.tool);
    }

    Canvas h;
    h.tool(Key::O);
    for (Vec2 p : {Vec2{0, 0}, Vec2{1, 0}, Vec2{2, 0}, Vec2{3, 0}}) h.click_at(h.screen_of(p));
    h.key(Key::Enter);
    EXPECT_TRUE(h.app->doc.scene.bodies.empty());
    EXPECT_EQ(h.undo_depth(), 0u);
    EXPECT_EQ(h.app->shell.status.text, "Polygon needs ≥ 3 non-collinear points with non-zero area");
    // Zoomed in to 320 px/m, three clicks a pixel off one line (each 18 px, more than 5 cm, from the
    // last) enclose 9 px², 8.8e-5 m²: too little to collide with, the same answer.
    h.app->view.camera = Camera{{0.0, 0.0}, 320.0};
    h.app->view.options.snap = false;
    h.app->shell.status.text.reset();
    h.frame();
    const gui::Point o = h.screen_of({0, 0});
    for (gui::Point d : {gui::Point{0, 0}, gui::Point{18, 0}, gui::Point{36, -1}, gui::Point{2, 0}})
        h.click_at(o + d);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    EXPECT_EQ(h.app->shell.status.text, "Polygon needs ≥ 3 non-collinear points with non-zero area");
    EXPECT_TRUE(h.app->doc.scene.bodies.empty());
    EXPECT_EQ(h.undo_depth(), 0u);
}

// --- Belt connectors and belts ---------------------------------------------------------------------------

Scene wheel_and_pulley() {
    Scene s = empty_scene();
    Body wheel = new_body(take_id(s), "Wheel", WheelShape{1.0, 1.0}, {0, 0});
    s.bodies.push_back(wheel);
    Body pulley = new_body(take_id(s), "Pulley", PulleyShape{0.5}, {5, 0});
    s.bodies.push_back(pulley);
    return s;
}

TEST(BeltHelpers, ConnectorsMountNearACentreOrStandFree) {
    Canvas h(wheel_and_pulley());
    const std::uint64_t on_wheel = place_belt_connector(edit_parts(*h.app), {0.1, 0.0});
    const BeltConnector& c = h.app->doc.scene.belt_connectors.back();
    EXPECT_EQ(c.id, on_wheel);
    EXPECT_EQ(c.label, "BC1");
    EXPECT_EQ(c.body_id, std::optional<std::uint64_t>(1));
    EXPECT_EQ(c.local_offset, (Vec2{0, 0}));
    EXPECT_NEAR(c.radius, 0.68, 1e-12);
    EXPECT_EQ(h.app->shell.status.text, "Mounted belt connector on Wheel");
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::BeltConnector, on_wheel}));

    const std::uint64_t idler = place_belt_connector(edit_parts(*h.app), {2.26, 3.74});
    const BeltConnector& free = h.app->doc.scene.belt_connectors.back();
    EXPECT_EQ(free.id, idler);
    EXPECT_FALSE(free.body_id);
    EXPECT_EQ(free.pos, (Vec2{2.5, 3.5}));
    EXPECT_EQ(free.radius, 0.35);
    EXPECT_EQ(h.app->shell.status.text, "Placed freestanding idler belt connector");
    EXPECT_EQ(h.undo_depth(), 2u);

    // The belt tool returns what is there: the connector under the pointer, the wheel's centre connector.
    const Scene before = h.app->doc.scene;
    gesture::BeltNodes nodes;
    EXPECT_EQ(belt_tool_click(edit_parts(*h.app), nodes, {2.5, 3.6}), idler);
    EXPECT_EQ(belt_tool_click(edit_parts(*h.app), nodes, {0.5, 0.5}), on_wheel);
    EXPECT_TRUE(nodes.planned.empty());

    // On a body without one it plans a connector at its centre, and on empty space an idler at the snapped
    // point: the belt makes them once closed, the scene holds nothing of them before.
    const std::uint64_t on_pulley = belt_tool_click(edit_parts(*h.app), nodes, {5.2, 0.0});
    const std::uint64_t idler2 = belt_tool_click(edit_parts(*h.app), nodes, {-2.2, 2.4});
    ASSERT_EQ(nodes.planned.size(), 2u);
    EXPECT_EQ(nodes.planned[0].id, on_pulley);
    EXPECT_EQ(nodes.planned[0].body_id, std::optional<std::uint64_t>(2));
    EXPECT_EQ(nodes.planned[0].local_offset, (Vec2{0, 0}));
    EXPECT_EQ(nodes.planned[1].id, idler2);
    EXPECT_FALSE(nodes.planned[1].body_id);
    EXPECT_EQ(nodes.planned[1].pos, (Vec2{-2.0, 2.5}));
    EXPECT_NE(on_pulley, idler2);
    for (const BeltConnector& c : before.belt_connectors) {
        EXPECT_NE(c.id, on_pulley);
        EXPECT_NE(c.id, idler2);
    }
    // A second click on the pulley or near the planned idler finds them again.
    EXPECT_EQ(belt_tool_click(edit_parts(*h.app), nodes, {5.3, 0.1}), on_pulley);
    EXPECT_EQ(belt_tool_click(edit_parts(*h.app), nodes, {-2.1, 2.5}), idler2);
    EXPECT_EQ(nodes.planned.size(), 2u);
    EXPECT_EQ(h.app->doc.scene, before);
    EXPECT_EQ(h.undo_depth(), 2u);

    // Closed, the belt mounts them, and the fixed pulley under it gets an axle and turns: one undo step.
    nodes.connector_ids = {idler, on_wheel, on_pulley, idler2};
    close_belt_circuit(edit_parts(*h.app), nodes);
    ASSERT_EQ(h.app->doc.scene.belts.size(), 1u);
    ASSERT_EQ(h.app->doc.scene.belt_connectors.size(), 4u);
    const BeltConnector& mounted = h.app->doc.scene.belt_connectors[2];
    EXPECT_EQ(mounted.label, "BC3");
    EXPECT_EQ(mounted.body_id, std::optional<std::uint64_t>(2));
    EXPECT_EQ(h.app->doc.scene.belt_connectors[3].label, "BC4");
    EXPECT_EQ(h.app->doc.scene.belt_connectors[3].pos, (Vec2{-2.0, 2.5}));
    std::vector<std::uint64_t> on_belt;
    for (const BeltNode& n : h.app->doc.scene.belts[0].nodes) on_belt.push_back(n.connector_id);
    EXPECT_EQ(on_belt, (std::vector<std::uint64_t>{idler, on_wheel, mounted.id,
                                                   h.app->doc.scene.belt_connectors[3].id}));
    EXPECT_FALSE(find_body(h.app->doc.scene, 2)->is_static);
    ASSERT_EQ(h.app->doc.scene.pins.size(), 1u);
    EXPECT_EQ(h.undo_depth(), 3u);
    h.key(Key::Z, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene, before) << "one undo takes the belt, its connectors and the axle back";
}

TEST(BeltHelpers, CloseBeltSidesFollowTheLoopsTurn) {
    Canvas h;
    std::vector<std::uint64_t> ids;
    for (Vec2 p : {Vec2{0, 0}, Vec2{0, 4}, Vec2{4, 4}, Vec2{4, 0}})  // clockwise
        ids.push_back(place_belt_connector(edit_parts(*h.app), p));
    const std::size_t depth = h.undo_depth();
    close_belt_circuit(edit_parts(*h.app), ids);
    ASSERT_EQ(h.app->doc.scene.belts.size(), 1u);
    const Belt& belt = h.app->doc.scene.belts[0];
    EXPECT_EQ(belt.label, "B1");
    ASSERT_EQ(belt.nodes.size(), 4u);
    for (const BeltNode& n : belt.nodes) EXPECT_EQ(n.side, -1.0);
    EXPECT_EQ(belt.max_force, 400.0);
    EXPECT_EQ(belt.grip, 1.0);
    EXPECT_EQ(belt.color, (Color{46, 52, 64}));
    EXPECT_NEAR(belt.rest_length, 16.0 + 2 * std::numbers::pi * 0.35, 1e-6);
    EXPECT_EQ(h.app->shell.status.text, "Closed belt circuit across 4 connectors");
    EXPECT_EQ(h.undo_depth(), depth + 1);

    close_belt_circuit(edit_parts(*h.app), {ids[0], ids[2]});
    for (const BeltNode& n : h.app->doc.scene.belts.back().nodes) EXPECT_EQ(n.side, 1.0);
    close_belt_circuit(edit_parts(*h.app), {ids[0], 999});  // only one that still exists
    EXPECT_EQ(h.app->doc.scene.belts.size(), 2u);
    EXPECT_EQ(h.app->shell.status.text, "Belt circuit needs at least 2 belt connectors");
}

// The editors make no belt that a scene file could not hold.
TEST(BeltHelpers, ABeltOfMoreConnectorsThanAFileHoldsIsRefused) {
    Canvas h;
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i <= kMaxBeltNodes; ++i)
        ids.push_back(place_belt_connector(edit_parts(*h.app), {(i % 11) * 2.0, (i / 11) * 2.0}));
    const std::size_t depth = h.undo_depth();
    close_belt_circuit(edit_parts(*h.app), ids);
    EXPECT_TRUE(h.app->doc.scene.belts.empty());
    EXPECT_EQ(h.app->shell.status.text, "Belt circuit holds at most 100 belt connectors");
    EXPECT_EQ(h.undo_depth(), depth);
    ids.pop_back();
    close_belt_circuit(edit_parts(*h.app), ids);
    ASSERT_EQ(h.app->doc.scene.belts.size(), 1u);
    EXPECT_EQ(h.app->doc.scene.belts[0].nodes.size(), kMaxBeltNodes);
}

TEST(BeltHelpers, EnterClosesTheCollectedBelt) {
    Canvas h;
    const std::uint64_t a = place_belt_connector(edit_parts(*h.app), {0, 0});
    const std::uint64_t b = place_belt_connector(edit_parts(*h.app), {3, 0});
    h.app->tools.tool = Tool::Belt;
    h.app->tools.gesture = gesture::BeltNodes{{a, b}};
    h.key(Key::Enter);
    EXPECT_EQ(h.app->doc.scene.belts.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
}

// --- Axle devices and circuit inputs ---------------------------------------------------------------------

TEST(AxleDevices, OnAPinAFreeBodyOrNothing) {
    Scene s = empty_scene();
    s.bodies.push_back(box_at(take_id(s), {0, -1}, 10, 1, true));  // 1: ground
    s.bodies.push_back(box_at(take_id(s), {0, 3}, 2, 2));          // 2: free box
    Canvas h(std::move(s));
    const auto dynamo =
        attach_axle_device(edit_parts(*h.app), ElectricDeviceKind::Dynamo, std::nullopt, {0.2, 3.1});
    ASSERT_TRUE(dynamo);
    ASSERT_EQ(h.app->doc.scene.pins.size(), 1u);
    EXPECT_EQ(h.app->doc.scene.pins[0].label, "Axle 1");
    const ElectricDevice& d = h.app->doc.scene.electric_devices.back();
    EXPECT_EQ(d.label, "Dynamo 1");
    EXPECT_EQ(d.pos, (Vec2{0, 3}));
    EXPECT_EQ(d.target_pin_id, h.app->doc.scene.pins[0].id);
    EXPECT_EQ(d.resistance, 0.5);
    EXPECT_EQ(d.kv, 2.2);
    EXPECT_EQ(d.strength, 35.0);
    EXPECT_EQ(d.range, 1.0);

    // Near that pin's end a (within 18 px) the motor takes the same axle, wired to its source.
    const auto motor = attach_axle_device(edit_parts(*h.app), ElectricDeviceKind::Motor, CircuitPort{7, 8},
                                          {0.0, 3.0 + 10.0 / h.app->view.camera.scale});
    ASSERT_TRUE(motor);
    EXPECT_EQ(h.app->doc.scene.pins.size(), 1u);
    const ElectricDevice& m = h.app->doc.scene.electric_devices.back();
    EXPECT_EQ(m.label, "Motor 2");
    EXPECT_EQ(m.target_pin_id, h.app->doc.scene.pins[0].id);
    EXPECT_EQ(m.source_circuit_id, std::optional<std::uint64_t>(7));
    EXPECT_EQ(m.source_port_id, std::optional<std::uint64_t>(8));
    EXPECT_EQ(m.resistance, 4.0);

    const Scene before = h.app->doc.scene;
    EXPECT_FALSE(
        attach_axle_device(edit_parts(*h.app), ElectricDeviceKind::Motor, std::nullopt, {3.0, -1.0}));
    EXPECT_EQ(h.app->doc.scene, before);
}

TEST(CircuitInLinks, ASecondSourceReplacesTheFirst) {
    CircuitModule box;
    set_circuit_in_link(box, 5, InLinkLightLevel{});
    set_circuit_in_link(box, 6, InLinkBodySpin{2});
    set_circuit_in_link(box, 5, InLinkDynamo{9});
    ASSERT_EQ(box.in_links.size(), 2u);
    EXPECT_EQ(box.in_links[0], (CircuitInLink{5, InLinkDynamo{9}}));
    EXPECT_EQ(box.in_links[1], (CircuitInLink{6, InLinkBodySpin{2}}));
}

}  // namespace
}  // namespace kinora::classic
