// The scene painter, camera fitting and wheel zoom: framing rules, zoom limits and the point under the
// pointer, the grid's step and numbers, the spring glyph, the free-body arrows and the order of passes.
#include "canvas/scene_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "canvas_fixture.h"
#include "model/placement.h"
#include "physics/refresh.h"
#include "presets/builders.h"

namespace kinora {
namespace {

const gui::Rect kRect{0.0f, 0.0f, 1000.0f, 700.0f};

Scene with_bodies(std::vector<Body> bodies) {
    Scene scene = empty_scene();
    scene.bodies = std::move(bodies);
    return scene;
}

Body ground() {
    Body b = new_body(1, "Ground", BoxShape{24.0, 0.8}, {0.0, -0.4});
    b.is_static = true;
    return b;
}

TEST(FitCamera, EmptyTinyGroundOnlyAndFramedCases) {
    EXPECT_EQ(fit_camera(empty_scene(), kRect), (Camera{{0.0, 3.2}, 68.0}));
    Scene one = with_bodies({new_body(2, "Ball", CircleShape{0.5}, {0.0, 0.5})});
    EXPECT_EQ(fit_camera(one, {0.0f, 0.0f, 39.0f, 700.0f}), (Camera{{0.0, 3.2}, 68.0}));
    EXPECT_EQ(fit_camera(one, {0.0f, 0.0f, 1000.0f, 39.0f}), (Camera{{0.0, 3.2}, 68.0}));
    // Only a ground slab: centre (0, 3), not the default's 3.2.
    EXPECT_EQ(fit_camera(with_bodies({ground()}), kRect), (Camera{{0.0, 3.0}, 68.0}));
    // Ground and a 1 m ball at (0, 0.5): the ball is framed, down to y = −0.6.
    Scene framed = with_bodies({ground(), new_body(2, "Ball", CircleShape{0.5}, {0.0, 0.5})});
    const Camera c = fit_camera(framed, kRect);
    EXPECT_NEAR(c.centre.x, 0.0, 1e-12);
    EXPECT_NEAR(c.centre.y, (-0.6 + 1.0) / 2.0, 1e-12);
    // Extent 1 × 1.6 m, margins 1.8 and 1.6: span 4.6 × 4.8 m → min(1000/4.6, 700/4.8) capped at 120.
    EXPECT_EQ(c.scale, 120.0);
    // High content still frames down to −0.6 m.
    Scene high = with_bodies({new_body(2, "Box", BoxShape{1.0, 1.0}, {0.0, 8.0})});
    const Camera h = fit_camera(high, kRect);
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(h.centre.y, (-0.6 + 8.0 + r) / 2.0, 1e-12);
    // A huge scene gets at least 24 px/m.
    Scene huge = with_bodies({new_body(2, "A", CircleShape{1.0}, {-400.0, 0.0}),
                              new_body(3, "B", CircleShape{1.0}, {400.0, 0.0})});
    EXPECT_EQ(fit_camera(huge, kRect).scale, 24.0);
    // Atwood's machine: the whole of it is on screen.
    const Scene atwood = preset_atwood();
    const Camera a = fit_camera(atwood, kRect);
    for (const Body& b : atwood.bodies) {
        const gui::Point p = world_to_screen(a, kRect, b.pos);
        EXPECT_TRUE(kRect.contains(p)) << b.label;
    }
}

// Framing the scene frames all of it: the circuit boxes of the machines that carry one are on screen too.
TEST(FitCamera, CircuitBoxesAreFramedWithTheMachine) {
    const gui::Rect canvas{0.0f, 0.0f, 900.0f, 700.0f};
    for (const Scene& scene : {preset_belts(), preset_circuit_lab(), preset_elevator()}) {
        const Camera c = fit_camera(scene, canvas);
        for (const CircuitModule& box : scene.circuits) {
            const CircuitBoxLayout layout = circuit_box_layout(scene, box);
            for (const Vec2 corner : {layout.center + Vec2{-layout.width / 2, -layout.height / 2},
                                      layout.center + Vec2{layout.width / 2, layout.height / 2}}) {
                const gui::Point p = world_to_screen(c, canvas, corner);
                EXPECT_TRUE(canvas.contains(p))
                    << scene.name << ": " << box.label << " at " << p.x << "," << p.y;
            }
        }
    }
    // A box imported onto a blank canvas (whose ground slab is not framed) is framed with the ground line.
    Scene blank = with_bodies({ground()});
    blank.circuits.push_back(preset_belts().circuits.at(0));
    blank.circuits[0].pos = {9.0, 6.0};
    const Camera c = fit_camera(blank, kRect);
    EXPECT_TRUE(kRect.contains(world_to_screen(c, kRect, {9.0 + 1.225, 6.0})));
    EXPECT_TRUE(kRect.contains(world_to_screen(c, kRect, {9.0, -0.6})));
}

TEST(ZoomCamera, FactorAndScaleLimitsKeepThePointUnderThePointer) {
    struct Case {
        double scale;
        double factor;
        double expected;
    };
    const Case cases[] = {{68.0, 2.0, 68.0 * 1.4},
                          {68.0, 0.1, 68.0 * 0.7},
                          {68.0, 1.22, 68.0 * 1.22},
                          {300.0, 1.4, 320.0},
                          {15.0, 0.7, 14.0}};
    for (const Case& c : cases) {
        Camera cam{{1.0, 2.0}, c.scale};
        const gui::Point pointer{800.0f, 150.0f};
        const Vec2 before = screen_to_world(cam, kRect, pointer);
        zoom_camera_at(cam, kRect, pointer, c.factor);
        EXPECT_NEAR(cam.scale, c.expected, 1e-9);
        const Vec2 after = screen_to_world(cam, kRect, pointer);
        EXPECT_NEAR(after.x, before.x, 1e-6);
        EXPECT_NEAR(after.y, before.y, 1e-6);
    }
}

TEST(ForceLength, ProportionalThenSquareRootWithinLimits) {
    EXPECT_FLOAT_EQ(force_length_px(3.2, 1.0), 22.0f);
    EXPECT_FLOAT_EQ(force_length_px(3.2, 10.0), 32.0f);
    EXPECT_NEAR(force_length_px(3.2, 100.0), 130.0 + 8.0 * std::sqrt(50.0), 1e-4);
    EXPECT_FLOAT_EQ(force_length_px(3.2, 200.0), 210.0f);
    EXPECT_FLOAT_EQ(force_length_px(3.2, 1e6), 210.0f);
}

TEST(SpringCoil, NineteenPointsAndAStraightLineWhenShort) {
    gui::Headless ui({1000.0f, 700.0f});
    const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
        paint_spring_coil(p, gui::Color::rgb(1, 2, 3), 8, {100, 100}, {300, 100}, 2.0f, 8.5f);
        paint_spring_coil(p, gui::Color::rgb(4, 5, 6), 8, {500, 100}, {502, 100}, 2.0f, 8.5f);
    });
    const auto paths = rec.shapes_of(gui::ShapeKind::Polyline);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->points.size(), 19u);
    EXPECT_EQ(paths[0]->points.front(), (gui::Point{100, 100}));
    EXPECT_EQ(paths[0]->points.back(), (gui::Point{300, 100}));
    EXPECT_NEAR(paths[0]->points[2].y, 100.0f + 8.5f, 1e-4);
    EXPECT_EQ(rec.shapes_of(gui::ShapeKind::Line).size(), 1u);
    EXPECT_EQ(rec.shapes_of(gui::ShapeKind::Circle).size(), 2u);  // end discs of the long spring only
}

// A spring's force label stands beside it, clear of the coil it names, whichever way the spring runs.
TEST(ScenePainter, SpringLabelStandsClearOfItsCoil) {
    struct Case {
        Vec2 top, bottom;
        bool tension_only;
    };
    const Case cases[] = {
        {{0.0, 4.0}, {0.0, 1.0}, false},   // hanging straight down, the spring-mass oscillator
        {{-2.0, 2.0}, {2.0, 2.0}, false},  // level
        {{-1.5, 3.5}, {1.0, 1.0}, true},   // slanting
    };
    for (const Case& c : cases) {
        Scene scene = empty_scene();
        Spring spring;
        spring.id = 5;
        spring.label = "k1";
        spring.a = WorldAnchor{c.top};
        spring.b = WorldAnchor{c.bottom};
        spring.tension_only = c.tension_only;
        spring.color = {245, 158, 11};
        scene.springs.push_back(spring);
        SceneRuntime rt = new_scene_runtime();
        rt.spring_reports[5].force = 19.62;
        gui::Headless ui({1000.0f, 700.0f});
        const Camera cam{{0.0, 2.5}, 68.0};
        classic::ViewOptions view;
        view.show_grid = false;
        const gui::FrameRecord& rec = test::paint_frame(
            ui, [&](const gui::Painter& p) { paint_scene(p, kRect, scene, rt, cam, view, std::nullopt); });
        const gui::ShapeRecord* text = rec.text("k1 (19.6 N)");
        ASSERT_NE(text, nullptr);
        const auto coils = rec.shapes_of(gui::ShapeKind::Polyline);
        ASSERT_EQ(coils.size(), 1u);
        const auto boxes = rec.shapes_of(gui::ShapeKind::Rect);
        const gui::ShapeRecord* box = nullptr;
        for (const gui::ShapeRecord* b : boxes)
            if (b->rect.contains(text->rect.center())) box = b;
        ASSERT_NE(box, nullptr) << "the label's box";
        for (const gui::Point& q : coils[0]->points)
            EXPECT_FALSE(box->rect.contains(q))
                << c.top.x << "," << c.top.y << " coil point " << q.x << "," << q.y;
        // Beside its middle, not far off.
        const gui::Point a = world_to_screen(cam, kRect, c.top), b = world_to_screen(cam, kRect, c.bottom);
        const gui::Point d = box->rect.center() - (a + b) / 2.0f;
        EXPECT_LE(std::hypot(d.x, d.y), std::hypot(box->rect.width() / 2, box->rect.height() / 2) + 14.0f);
    }
}

TEST(ScenePainter, GridNumbersFollowTheScale) {
    gui::Headless ui({1000.0f, 700.0f});
    const Scene scene = empty_scene();
    const SceneRuntime rt = new_scene_runtime();
    auto numbers = [&](double scale) {
        const Camera cam{{0.0, 0.0}, scale};
        const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
            paint_scene(p, kRect, scene, rt, cam, classic::ViewOptions{}, std::nullopt);
        });
        return test::texts_of(rec);
    };
    const auto at68 = numbers(68.0);
    EXPECT_NE(std::find(at68.begin(), at68.end(), "1m"), at68.end());
    EXPECT_NE(std::find(at68.begin(), at68.end(), "0m"), at68.end());
    EXPECT_EQ(std::find(at68.begin(), at68.end(), "0.5m"), at68.end());
    const auto at320 = numbers(320.0);
    EXPECT_NE(std::find(at320.begin(), at320.end(), "0.4m"), at320.end());
    EXPECT_NE(std::find(at320.begin(), at320.end(), "-0.2m"), at320.end());
}

TEST(ScenePainter, FreeBodyArrowsLabelsAndTheOrderOfPasses) {
    Scene scene = preset_atwood();
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(scene, rt);
    gui::Headless ui({1000.0f, 700.0f});
    const Camera cam = fit_camera(scene, kRect);
    classic::ViewOptions view;
    const gui::FrameRecord& rec = test::paint_frame(
        ui, [&](const gui::Painter& p) { paint_scene(p, kRect, scene, rt, cam, view, std::nullopt); });
    const auto texts = test::texts_of(rec);
    auto has = [&](const std::string& t) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& s) { return s == t; });
    };
    EXPECT_TRUE(has("G=19.6N")) << "weight of the 2 kg mass";
    EXPECT_TRUE(has("G=29.4N")) << "weight of the 3 kg mass";
    // The background comes first and fills the canvas.
    ASSERT_FALSE(rec.shapes.empty());
    EXPECT_EQ(rec.shapes[0].kind, gui::ShapeKind::Rect);
    EXPECT_EQ(rec.shapes[0].fill, canvas_palette(view.theme).background);

    // Without the diagram and its labels, no force labels.
    view.show_fbd = false;
    const gui::FrameRecord& bare = test::paint_frame(
        ui, [&](const gui::Painter& p) { paint_scene(p, kRect, scene, rt, cam, view, std::nullopt); });
    for (const std::string& t : test::texts_of(bare)) EXPECT_EQ(t.rfind("G=", 0), std::string::npos) << t;
}

}  // namespace
}  // namespace kinora
