// The scene painter, camera fitting and wheel zoom: framing rules, zoom limits and the point under the
// pointer, the grid's step and numbers (and no grid for a camera it cannot walk), the spring glyph, the
// free-body arrows and the order of passes.
#include "canvas/scene_painter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "canvas/annotations.h"
#include "canvas_fixture.h"
#include "model/placement.h"
#include "physics/refresh.h"
#include "physics/world_step.h"
#include "presets/builders.h"
#include "presets/registry.h"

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
        ViewOptions view;
        view.show_grid = false;
        const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
            paint_scene(p, kRect, scene, rt, cam, view, StudioTheme::LiquidOchre, std::nullopt);
        });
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

// --- The passes between the grid and the vectors, against the numbers they are drawn with ---

struct Painted {
    gui::Headless ui{{1000.0f, 700.0f}};
    const gui::FrameRecord* rec = nullptr;
    void paint(const Scene& scene, const SceneRuntime& rt, std::optional<Selection> selected = std::nullopt,
               ViewOptions view = {}) {
        view.show_grid = false;
        view.show_fbd = false;
        rec = &test::paint_frame(ui, [&](const gui::Painter& p) {
            paint_scene(p, kRect, scene, rt, Camera{{0.0, 0.0}, 50.0}, view, StudioTheme::LiquidOchre,
                        selected);
        });
    }
    std::vector<const gui::ShapeRecord*> of(gui::ShapeKind kind) const { return rec->shapes_of(kind); }
};

TEST(ScenePasses, FluidTankFillOutlineWaveAndLabel) {
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    struct Case {
        double width;     // m, at 50 px/m
        size_t wave_pts;  // clamp(floor(w / 10), 8, 64) + 1
    };
    for (const Case& c : {Case{1.5, 9}, Case{4.5, 23}, Case{15.0, 65}}) {
        Scene scene = empty_scene();
        FluidZone f;
        f.id = 3;
        f.label = "Water 1";
        f.pos = {0.0, 1.0};
        f.width = c.width;
        f.height = 2.0;
        f.density = 2.5;
        f.color = {38, 152, 224};
        scene.fluids.push_back(f);
        for (bool selected : {false, true}) {
            Painted out;
            out.paint(scene, new_scene_runtime(),
                      selected ? std::optional(Selection{SelectionKind::Fluid, 3}) : std::nullopt);
            const auto rects = out.of(gui::ShapeKind::Rect);
            ASSERT_GE(rects.size(), 2u);  // the background, then the tank
            const gui::ShapeRecord& tank = *rects[1];
            EXPECT_EQ(tank.fill, gui::Color::from_unmultiplied(38, 152, 224, 58));
            EXPECT_FLOAT_EQ(tank.radius, 3.0f);
            const gui::Stroke outline =
                selected ? gui::Stroke{2.6f, palette.accent}
                         : gui::Stroke{1.5f, gui::Color::from_unmultiplied(38, 152, 224, 185)};
            EXPECT_EQ(tank.stroke, outline);
            const auto waves = out.of(gui::ShapeKind::Polyline);
            ASSERT_EQ(waves.size(), 1u);
            EXPECT_EQ(waves[0]->points.size(), c.wave_pts) << c.width;
            EXPECT_EQ(waves[0]->stroke, (gui::Stroke{2.0f, gui::Color::rgb(68, 182, 244)}));
            // Paused at t = 0 the wave's first point stands 2 sin(0) = 0 below the top edge.
            EXPECT_NEAR(waves[0]->points.front().y, tank.rect.top, 1e-3f);
            const gui::ShapeRecord* label = out.rec->text("Water 1 (ρ=2.5)");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->fill, label_text_color(gui::Color::rgb(38, 152, 224), palette));
            // A label on its box, centred 58 px in from the left and 14 px down from the top.
            const gui::ShapeRecord* box = nullptr;
            for (const gui::ShapeRecord* r : rects)
                if (r->fill == palette.label_fill) box = r;
            ASSERT_NE(box, nullptr);
            EXPECT_NEAR(box->rect.center().x, tank.rect.left + 58.0f, 1e-3f);
            EXPECT_NEAR(box->rect.center().y, tank.rect.top + 14.0f, 1e-3f);
        }
    }
}

TEST(ScenePasses, TrailsNeedTwoPointsAndTheNewestSegmentIsTheMostOpaque) {
    Scene scene = with_bodies({new_body(7, "Ball", CircleShape{0.2}, {0.0, 0.0})});
    scene.bodies[0].color = {10, 20, 30};
    ViewOptions view;
    view.trails = true;
    SceneRuntime rt = new_scene_runtime();
    rt.trails[7].push({-1.0, 0.0});
    Painted one;
    one.paint(scene, rt, std::nullopt, view);
    const auto count_lines = [](const Painted& p) { return p.of(gui::ShapeKind::Line).size(); };
    const size_t spin_mark = 1;  // the ball's own line
    EXPECT_EQ(count_lines(one), spin_mark);
    rt.trails[7].push({-0.5, 0.0});
    Painted two;
    two.paint(scene, rt, std::nullopt, view);
    ASSERT_EQ(count_lines(two), spin_mark + 1);
    EXPECT_EQ(two.of(gui::ShapeKind::Line)[0]->stroke,
              (gui::Stroke{2.0f, gui::Color::from_unmultiplied(10, 20, 30, 82)}));
    for (int i = 0; i < 8; ++i) rt.trails[7].push({-0.4 + 0.05 * i, 0.1});
    Painted ten;
    ten.paint(scene, rt, std::nullopt, view);
    const auto lines = ten.of(gui::ShapeKind::Line);
    ASSERT_EQ(lines.size(), spin_mark + 9);
    EXPECT_EQ(lines[0]->stroke.color.a, 16);   // floor(165 × 1 / 10)
    EXPECT_EQ(lines[8]->stroke.color.a, 148);  // floor(165 × 9 / 10)
}

TEST(ScenePasses, ASlackCableHangsAndATautOneShowsItsTension) {
    Scene scene = empty_scene();
    Cable cable;
    cable.id = 4;
    cable.label = "T1";
    cable.a = WorldAnchor{{-1.0, 2.0}};
    cable.b = WorldAnchor{{1.0, 2.0}};
    cable.length = 4.0;  // 2 m of slack: sag min(0.6 × 2, 1.5) = 1.2 m
    cable.color = {90, 102, 120};
    scene.cables.push_back(cable);
    Painted slack;
    slack.paint(scene, new_scene_runtime());
    auto paths = slack.of(gui::ShapeKind::Polyline);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->points.size(), 13u);
    EXPECT_EQ(paths[0]->stroke, (gui::Stroke{1.6f, gui::Color::rgb(180, 196, 216)})) << "a dark palette";
    // The curve's middle is half the sag below the ends (the Bézier's midpoint).
    EXPECT_NEAR(paths[0]->points[6].y - paths[0]->points[0].y, 0.6f * 50.0f, 1e-3f);

    scene.cables[0].length = 100.0;  // the sag stops at 1.5 m
    Painted long_slack;
    long_slack.paint(scene, new_scene_runtime());
    paths = long_slack.of(gui::ShapeKind::Polyline);
    EXPECT_NEAR(paths[0]->points[6].y - paths[0]->points[0].y, 0.75f * 50.0f, 1e-3f);

    SceneRuntime rt = new_scene_runtime();
    rt.cable_reports[4] = {{{-1.0, 2.0}, {1.0, 2.0}}, 2.0, 19.6, true};
    Painted taut;
    taut.paint(scene, rt, Selection{SelectionKind::Cable, 4});
    paths = taut.of(gui::ShapeKind::Polyline);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]->points.size(), 2u);
    EXPECT_EQ(paths[0]->stroke, (gui::Stroke{3.0f, canvas_palette(StudioTheme::LiquidOchre).accent}));
    const gui::ShapeRecord* label = taut.rec->text("T1 = 19.6 N");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->fill,
              label_text_color(gui::Color::rgb(168, 85, 247), canvas_palette(StudioTheme::LiquidOchre)));
}

TEST(ScenePasses, ASmallConnectorKeepsItsMinimumsAndMissingEndsHideLinksButNotPins) {
    Scene scene = empty_scene();
    BeltConnector c;
    c.id = 2;
    c.label = "BC1";
    c.pos = {0.0, 0.0};
    c.radius = 0.08;  // 4 px at 50 px/m
    scene.belt_connectors.push_back(c);
    Rod rod;
    rod.id = 5;
    rod.a = BodyAnchor{99, {}};  // a body that is gone
    rod.b = WorldAnchor{{1.0, 1.0}};
    scene.rods.push_back(rod);
    PinJoint pin;
    pin.id = 6;
    pin.a = BodyAnchor{99, {}};
    pin.b = WorldAnchor{{2.0, 0.0}};
    scene.pins.push_back(pin);
    Painted out;
    out.paint(scene, new_scene_runtime());
    const gui::Point centre = world_to_screen(Camera{{0.0, 0.0}, 50.0}, kRect, {0.0, 0.0});
    const gui::Point pin_at = world_to_screen(Camera{{0.0, 0.0}, 50.0}, kRect, {2.0, 0.0});
    std::vector<float> connector_radii, pin_radii;
    for (const gui::ShapeRecord* circle : out.of(gui::ShapeKind::Circle)) {
        if (gui::distance(circle->points[0], centre) < 1e-3f) connector_radii.push_back(circle->radius);
        if (gui::distance(circle->points[0], pin_at) < 1e-3f) pin_radii.push_back(circle->radius);
    }
    // Disc and ring at 5 px (no inner ring below 6 px), hub clamp(0.88, 2.8, 5.5), centre
    // clamp(0.4, 1.3, 2.6).
    std::sort(connector_radii.begin(), connector_radii.end());
    EXPECT_EQ(connector_radii, (std::vector<float>{1.3f, 2.8f, 5.0f, 5.0f}));
    int spokes = 0;
    for (const gui::ShapeRecord* line : out.of(gui::ShapeKind::Line)) {
        const float in = gui::distance(line->points[0], centre),
                    far = gui::distance(line->points[1], centre);
        if (std::abs(in - 2.5f) < 1e-3f && std::abs(far - 4.0f) < 1e-3f) ++spokes;
    }
    EXPECT_EQ(spokes, 3);
    EXPECT_EQ(out.rec->text("BC1 (R=0.08m)"), nullptr) << "only a selected connector is named";
    // The rod whose body is gone is not drawn; the pin stands at its other end.
    EXPECT_EQ(pin_radii.size(), 2u);
    const gui::Point rod_end = world_to_screen(Camera{{0.0, 0.0}, 50.0}, kRect, {1.0, 1.0});
    for (const gui::ShapeRecord* line : out.of(gui::ShapeKind::Line))
        EXPECT_GT(gui::distance(line->points[1], rod_end), 1e-3f);
}

TEST(ScenePasses, BeltTeethTravelWithTheBeltAndTheLabelNamesWhatItCarries) {
    Scene scene = empty_scene();
    Belt belt;
    belt.id = 8;
    belt.label = "B1";
    belt.color = {46, 52, 64};
    belt.nodes = {{1, 1.0}, {2, 1.0}};
    scene.belts.push_back(belt);
    struct Case {
        double travel, speed, force;
        size_t teeth;  // pitch clamp(20 / 50, 0.16, 0.55) = 0.4 m along a 2 m path
        const char* label;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 6, nullptr},                   // 0, 0.4, … 2.0; idle and unselected: no label
        {0.5, 1.234, 3.0, 5, "B1 · 1.2 m/s · 3.0 N"},  // offset 0.1: 0.1, 0.5, … 1.7
        {-0.1, -2.0, 0.5, 5, "B1 · 2.0 m/s · 0.5 N"},  // travel backwards: offset 0.3
    };
    for (const Case& c : cases) {
        scene.belts[0].travel = c.travel;
        SceneRuntime rt = new_scene_runtime();
        rt.belt_reports[8] = {{{-1.0, 1.0}, {1.0, 1.0}}, 2.0, c.speed, c.force};
        Painted out;
        out.paint(scene, rt);
        const auto paths = out.of(gui::ShapeKind::Polyline);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths[0]->stroke, (gui::Stroke{6.0f, gui::Color::rgb(15, 23, 42)}));
        EXPECT_EQ(paths[1]->stroke, (gui::Stroke{3.6f, gui::Color::rgb(90, 102, 126)}));
        const auto teeth = out.of(gui::ShapeKind::Line);
        EXPECT_EQ(teeth.size(), c.teeth) << c.travel;
        for (const gui::ShapeRecord* t : teeth) {
            EXPECT_EQ(t->stroke, (gui::Stroke{1.7f, gui::Color::rgb(245, 158, 11)}));
            EXPECT_NEAR(gui::distance(t->points[0], t->points[1]), 6.0f, 1e-3f);
            EXPECT_NEAR(t->points[0].x, t->points[1].x, 1e-3f) << "across the level belt";
        }
        if (!teeth.empty()) {
            const double first = (std::fmod(std::fmod(c.travel, 0.4) + 0.4, 0.4));
            EXPECT_NEAR(teeth[0]->points[0].x, 500.0f + static_cast<float>((-1.0 + first) * 50.0), 1e-2f);
        }
        if (c.label) {
            EXPECT_NE(out.rec->text(c.label), nullptr) << c.label;
        } else {
            EXPECT_TRUE(out.rec->texts().empty());
        }
    }
    // Selected and idle: the label counts its connectors.
    Painted selected;
    SceneRuntime rt = new_scene_runtime();
    rt.belt_reports[8] = {{{-1.0, 1.0}, {1.0, 1.0}}, 2.0, 0.0, 0.0};
    selected.paint(scene, rt, Selection{SelectionKind::Belt, 8});
    EXPECT_NE(selected.rec->text("B1 (2 conn)"), nullptr);
}

TEST(ScenePasses, ArcsShowOnlyAtTheStartForBodiesFastEnough) {
    Scene scene = with_bodies({ground(), new_body(2, "Ball", CircleShape{0.2}, {0.0, 0.2})});
    scene.bodies[1].vel = {5.0, 5.0};
    ViewOptions view;
    view.arcs = true;
    SceneRuntime rt = new_scene_runtime();
    Painted start;
    start.paint(scene, rt, std::nullopt, view);
    bool range = false, apex = false;
    for (const gui::ShapeRecord* t : start.rec->texts()) {
        range = range || t->text.rfind("R=", 0) == 0;
        apex = apex || t->text.rfind("h=", 0) == 0;
    }
    EXPECT_TRUE(range);
    EXPECT_TRUE(apex);
    rt.sim_time = 1.0 / 60.0;
    Painted later;
    later.paint(scene, rt, std::nullopt, view);
    for (const gui::ShapeRecord* t : later.rec->texts()) EXPECT_NE(t->text.rfind("R=", 0), 0u) << t->text;
    scene.bodies[1].vel = {0.3, 0.0};  // below 0.35 m/s
    rt.sim_time = 0.0;
    Painted slow;
    slow.paint(scene, rt, std::nullopt, view);
    // Only the small ball's name, beside it.
    ASSERT_EQ(slow.rec->texts().size(), 1u);
    EXPECT_EQ(slow.rec->texts()[0]->text, "Ball");
}

TEST(ScenePainter, GridNumbersFollowTheScale) {
    gui::Headless ui({1000.0f, 700.0f});
    const Scene scene = empty_scene();
    const SceneRuntime rt = new_scene_runtime();
    auto numbers = [&](double scale) {
        const Camera cam{{0.0, 0.0}, scale};
        const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
            paint_scene(p, kRect, scene, rt, cam, ViewOptions{}, StudioTheme::LiquidOchre, std::nullopt);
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

// At 68 px/m about the origin of a 1000 x 700 canvas the world spans ±7.35 m by ±5.15 m: grid lines every
// 0.5 m, every other one major, both axes, and numbers only clear of the margins (x: 28 px from the left
// and 180 px from the right; y: 42 px from the top and 20 px from the bottom).
TEST(ScenePainter, GridLinesAxesAndTheNumbersMargins) {
    gui::Headless ui({1000.0f, 700.0f});
    const Scene scene = empty_scene();
    const SceneRuntime rt = new_scene_runtime();
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    struct Count {
        int vertical_major = 0, vertical_minor = 0, horizontal_major = 0, horizontal_minor = 0, axes = 0;
        std::vector<std::string> texts;
    };
    auto count = [&](Vec2 centre) {
        const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
            paint_scene(p, kRect, scene, rt, Camera{centre, 68.0}, ViewOptions{}, StudioTheme::LiquidOchre,
                        std::nullopt);
        });
        Count c;
        for (const gui::ShapeRecord* line : rec.shapes_of(gui::ShapeKind::Line)) {
            const bool vertical = line->points[0].x == line->points[1].x;
            const gui::Color colour = line->stroke.color;
            if (colour == palette.axis && line->stroke.width == 1.5f) ++c.axes;
            if (line->stroke.width != 1.0f) continue;
            if (colour == palette.grid_major) ++(vertical ? c.vertical_major : c.horizontal_major);
            if (colour == palette.grid_minor) ++(vertical ? c.vertical_minor : c.horizontal_minor);
        }
        c.texts = test::texts_of(rec);
        std::sort(c.texts.begin(), c.texts.end());
        return c;
    };
    const Count origin = count({0.0, 0.0});
    EXPECT_EQ(origin.vertical_major, 15);    // x = -7 … 7
    EXPECT_EQ(origin.vertical_minor, 15);    // x = -7.5 … 6.5
    EXPECT_EQ(origin.horizontal_major, 11);  // y = -5 … 5
    EXPECT_EQ(origin.horizontal_minor, 11);  // y = -5.5 … 4.5
    EXPECT_EQ(origin.axes, 2);
    std::vector<std::string> expected;
    for (int x = -6; x <= 4; ++x) expected.push_back(std::to_string(x) + "m");  // 500 + 68x in (28, 820)
    for (int y = -4; y <= 4; ++y) expected.push_back(std::to_string(y) + "m");  // 350 - 68y in (42, 680)
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(origin.texts, expected);
    // Far from the origin neither axis is on the canvas; the grid still is.
    const Count away = count({40.0, 30.0});
    EXPECT_EQ(away.axes, 0);
    EXPECT_EQ(away.vertical_major + away.vertical_minor, 30);
}

// A camera far out, zoomed past what the coordinates can resolve, or not finite at all must not freeze the
// window: the grid is skipped then, never walked line by line without end. Each camera is painted in a
// child process that a timer and a memory limit stop, so a walk that never ends fails the test instead of
// hanging it; the child tells what it drew of the grid.
TEST(ScenePainter, GridIsSkippedForCamerasItCannotWalk) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const Scene scene = empty_scene();
    const SceneRuntime rt = new_scene_runtime();
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    auto paint = [&](gui::Headless& ui, const Camera& cam) -> const gui::FrameRecord& {
        return test::paint_frame(ui, [&](const gui::Painter& p) {
            paint_scene(p, kRect, scene, rt, cam, ViewOptions{}, StudioTheme::LiquidOchre, std::nullopt);
        });
    };
    // Ten seconds and 4 GiB are plenty; no memory limit under the sanitizers, whose shadow alone is larger.
    auto paint_in_child = [&](const Camera& cam) {
        alarm(10);
#if !defined(__SANITIZE_ADDRESS__)
        const rlim_t limit = rlim_t{4} << 30;
        const rlimit memory{limit, limit};
        setrlimit(RLIMIT_AS, &memory);
#endif
        gui::Headless ui({1000.0f, 700.0f});
        const gui::FrameRecord& rec = paint(ui, cam);
        int grid = 0;
        for (const gui::ShapeRecord* line : rec.shapes_of(gui::ShapeKind::Line))
            grid += line->stroke.width == 1.0f &&
                    (line->stroke.color == palette.grid_major || line->stroke.color == palette.grid_minor);
        std::fprintf(stderr, "%d grid lines and %zu numbers\n", grid, rec.texts().size());
        _exit(grid == 0 && rec.texts().empty() ? 0 : 1);
    };
    struct Case {
        const char* what;
        Camera camera;
    };
    const Case cases[] = {
        {"10^20 m out, where 0.5 m steps round away", {{1e20, -1e20}, 68.0}},
        {"zoomed in past double precision", {{3.2, 1.0}, 1e300}},
        {"zoomed out until a step overflows", {{0.0, 0.0}, 1e-310}},
        {"a scale of zero", {{0.0, 0.0}, 0.0}},
        {"a negative scale", {{0.0, 0.0}, -68.0}},
        {"an infinite scale", {{0.0, 0.0}, inf}},
        {"a NaN scale", {{0.0, 0.0}, nan}},
        {"an infinite centre", {{-inf, inf}, 68.0}},
        {"a NaN centre", {{nan, nan}, 68.0}},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(paint_in_child(c.camera), ::testing::ExitedWithCode(0), "") << c.what;
    // A million metres out the steps still resolve: the same 30 columns as anywhere (the canvas spans
    // 1000 / 68 = 14.7 m) and 22 rows, the centre's number among the others.
    gui::Headless ui({1000.0f, 700.0f});
    const gui::FrameRecord& rec = paint(ui, Camera{{1e6, -2e6}, 68.0});
    int columns = 0, rows = 0;
    for (const gui::ShapeRecord* line : rec.shapes_of(gui::ShapeKind::Line)) {
        if (line->stroke.width != 1.0f) continue;
        ++(line->points[0].x == line->points[1].x ? columns : rows);
    }
    EXPECT_EQ(columns, 30);
    EXPECT_EQ(rows, 22);
    EXPECT_NE(rec.text("1000000m"), nullptr);
    EXPECT_NE(rec.text("-2000000m"), nullptr);
}

// Every kind of element is drawn in the palette's accent when it is the selected one; a selected tank keeps
// its own fill.
TEST(ScenePasses, TheSelectedElementOfEveryKindIsDrawnInTheAccent) {
    Scene scene = empty_scene();
    scene.bodies.push_back(new_body(1, "Box", BoxShape{1.0, 1.0}, {-4.0, 2.0}));
    FluidZone tank;
    tank.id = 3;
    tank.label = "Tank";
    tank.pos = {4.0, -3.0};
    tank.width = 2.0;
    tank.height = 1.0;
    tank.color = {38, 152, 224};
    scene.fluids.push_back(tank);
    Cable cable;
    cable.id = 4;
    cable.a = WorldAnchor{{-6.0, 4.0}};
    cable.b = WorldAnchor{{-6.0, 2.0}};
    cable.length = 2.0;
    cable.color = {80, 80, 80};
    scene.cables.push_back(cable);
    for (uint64_t id : {5, 6}) {
        BeltConnector c;
        c.id = id;
        c.label = "BC" + std::to_string(id);
        c.pos = {id == 5 ? 0.0 : 2.0, 4.0};
        c.radius = 0.4;
        scene.belt_connectors.push_back(c);
    }
    Belt belt;
    belt.id = 7;
    belt.label = "Belt";
    belt.nodes = {{5, 1.0}, {6, 1.0}};
    scene.belts.push_back(belt);
    Rod rod;
    rod.id = 8;
    rod.a = WorldAnchor{{-2.0, -2.0}};
    rod.b = WorldAnchor{{0.0, -2.0}};
    rod.color = {90, 90, 90};
    scene.rods.push_back(rod);
    Spring spring;
    spring.id = 9;
    spring.a = WorldAnchor{{1.0, -1.0}};
    spring.b = WorldAnchor{{3.0, -1.0}};
    spring.color = {200, 120, 30};
    scene.springs.push_back(spring);
    PinJoint pin;
    pin.id = 10;
    pin.a = WorldAnchor{{-3.0, -4.0}};
    scene.pins.push_back(pin);
    SceneRuntime rt = new_scene_runtime();
    rt.belt_reports[7].path = {{0.0, 4.4}, {2.0, 4.4}, {2.0, 3.6}, {0.0, 3.6}, {0.0, 4.4}};

    const gui::Color accent = canvas_palette(StudioTheme::LiquidOchre).accent;
    auto accent_shapes = [&](std::optional<Selection> selected) {
        Painted out;
        out.paint(scene, rt, selected);
        int n = 0;
        for (const gui::ShapeRecord& shape : out.rec->shapes)
            n += shape.stroke.color == accent || shape.fill == accent;
        return n;
    };
    const int none = accent_shapes(std::nullopt);
    const std::pair<SelectionKind, uint64_t> cases[] = {
        {SelectionKind::Body, 1},          {SelectionKind::Fluid, 3}, {SelectionKind::Cable, 4},
        {SelectionKind::BeltConnector, 5}, {SelectionKind::Belt, 7},  {SelectionKind::Rod, 8},
        {SelectionKind::Spring, 9},        {SelectionKind::Pin, 10}};
    for (const auto& [kind, id] : cases)
        EXPECT_GT(accent_shapes(Selection{kind, id}), none) << static_cast<int>(kind) << " " << id;

    Painted tank_selected;
    tank_selected.paint(scene, rt, Selection{SelectionKind::Fluid, 3});
    bool own_fill = false;
    for (const gui::ShapeRecord* r : tank_selected.of(gui::ShapeKind::Rect))
        own_fill = own_fill ||
                   (r->fill == gui::Color::from_unmultiplied(38, 152, 224, 58) && r->stroke.color == accent);
    EXPECT_TRUE(own_fill) << "the selected tank keeps its fill and takes the accent outline";
}

// Later passes cover earlier ones: static bodies, then dynamic ones, then pulleys, then the links.
TEST(ScenePasses, PulleysLieOverTheOtherBodiesAndLinksOverEveryBody) {
    Scene scene = empty_scene();
    Body pulley = new_body(1, "P", PulleyShape{0.5}, {0.0, 3.0});
    Body dynamic = new_body(2, "D", BoxShape{1.0, 1.0}, {0.0, 1.0});
    Body fixed = new_body(3, "S", BoxShape{4.0, 0.5}, {0.0, 0.0});
    fixed.is_static = true;
    scene.bodies = {pulley, dynamic, fixed};  // the list order is not the drawing order
    Rod rod;
    rod.id = 4;
    rod.a = BodyAnchor{2, {}};
    rod.b = BodyAnchor{1, {}};
    rod.color = {1, 2, 3};
    scene.rods.push_back(rod);
    Painted out;
    out.paint(scene, new_scene_runtime());
    auto first = [&](auto&& match) {
        for (std::size_t i = 0; i < out.rec->shapes.size(); ++i)
            if (match(out.rec->shapes[i])) return static_cast<int>(i);
        return -1;
    };
    const int s = first([&](const gui::ShapeRecord& r) {
        return r.fill == gui::Color::from_unmultiplied(fixed.color[0], fixed.color[1], fixed.color[2], 70);
    });
    const int d = first([&](const gui::ShapeRecord& r) {
        return r.fill ==
               gui::Color::from_unmultiplied(dynamic.color[0], dynamic.color[1], dynamic.color[2], 205);
    });
    const int p = first(
        [&](const gui::ShapeRecord& r) { return r.kind == gui::ShapeKind::Circle && r.radius == 25.0f; });
    const int l =
        first([&](const gui::ShapeRecord& r) { return r.stroke.color == gui::Color::rgb(1, 2, 3); });
    ASSERT_TRUE(s >= 0 && d >= 0 && p >= 0 && l >= 0) << s << " " << d << " " << p << " " << l;
    EXPECT_LT(s, d);
    EXPECT_LT(d, p);
    EXPECT_LT(p, l);
}

TEST(ScenePainter, FreeBodyArrowsLabelsAndTheOrderOfPasses) {
    Scene scene = preset_atwood();
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(scene, rt);
    gui::Headless ui({1000.0f, 700.0f});
    const Camera cam = fit_camera(scene, kRect);
    ViewOptions view;
    const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
        paint_scene(p, kRect, scene, rt, cam, view, StudioTheme::LiquidOchre, std::nullopt);
    });
    const auto texts = test::texts_of(rec);
    auto has = [&](const std::string& t) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& s) { return s == t; });
    };
    EXPECT_TRUE(has("G=19.6N")) << "weight of the 2 kg mass";
    EXPECT_TRUE(has("G=29.4N")) << "weight of the 3 kg mass";
    // The background comes first and fills the canvas.
    ASSERT_FALSE(rec.shapes.empty());
    EXPECT_EQ(rec.shapes[0].kind, gui::ShapeKind::Rect);
    EXPECT_EQ(rec.shapes[0].fill, canvas_palette(StudioTheme::LiquidOchre).background);

    // Without the diagram and its labels, no force labels.
    view.show_fbd = false;
    const gui::FrameRecord& bare = test::paint_frame(ui, [&](const gui::Painter& p) {
        paint_scene(p, kRect, scene, rt, cam, view, StudioTheme::LiquidOchre, std::nullopt);
    });
    for (const std::string& t : test::texts_of(bare)) EXPECT_EQ(t.rfind("G=", 0), std::string::npos) << t;
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// The texts of a frame that are labels or names (the grid's numbers along the edges left out), and the
// label boxes, as drawn.
struct LabelShapes {
    std::vector<const gui::ShapeRecord*> texts, boxes;
    size_t first_box = 0;  // the index in the frame's shapes of the first label box
};

LabelShapes label_shapes(const gui::FrameRecord& rec, const CanvasPalette& palette) {
    LabelShapes out;
    out.first_box = rec.shapes.size();
    for (size_t i = 0; i < rec.shapes.size(); ++i) {
        const gui::ShapeRecord& s = rec.shapes[i];
        if (s.kind == gui::ShapeKind::Rect && s.fill == palette.label_fill) {
            out.boxes.push_back(&s);
            out.first_box = std::min(out.first_box, i);
        }
        const bool grid_number = s.kind == gui::ShapeKind::Text && s.fill == palette.muted &&
                                 s.text.find_first_not_of("-0123456789.m") == std::string::npos;
        if (s.kind == gui::ShapeKind::Text && !grid_number) out.texts.push_back(&s);
    }
    return out;
}

bool overlaps(const gui::Rect& a, const gui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every preset, as loaded and a quarter of a second into its motion, with the free-body diagram alone and
// with the weight's split and the motion vectors too: no label or name is drawn over another, every label box
// lies on the canvas, and nothing but labels is drawn after the first label box (no arrow or link end covers
// one).
TEST(ScenePainter, NoLabelOrNameIsDrawnOverAnotherOnAnyPreset) {
    gui::Headless ui({1000.0f, 700.0f});
    ViewOptions busy;
    busy.weight_decomposition = true;
    busy.velocity_accel = true;
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    for (const PresetInfo& info : kPresets) {
        Scene scene = info.build();
        SceneRuntime rt = new_scene_runtime();
        refresh_runtime(scene, rt);
        const Camera cam = fit_camera(scene, kRect);
        for (int moment = 0; moment < 2; ++moment) {
            if (moment == 1)
                for (int i = 0; i < 15; ++i) physics_step(scene, rt, 1.0 / 60.0);
            for (const ViewOptions& view : {ViewOptions{}, busy}) {
                const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
                    paint_scene(p, kRect, scene, rt, cam, view, StudioTheme::LiquidOchre, std::nullopt);
                });
                const std::string what = std::string(info.slug) + (moment ? " after 0.25 s" : " at rest") +
                                         (view.velocity_accel ? ", all vectors" : "");
                const LabelShapes shapes = label_shapes(rec, palette);
                for (size_t i = 0; i < shapes.texts.size(); ++i) {
                    for (size_t j = i + 1; j < shapes.texts.size(); ++j) {
                        EXPECT_FALSE(overlaps(shapes.texts[i]->rect, shapes.texts[j]->rect))
                            << what << ": \"" << shapes.texts[i]->text << "\" and \"" << shapes.texts[j]->text
                            << "\"";
                    }
                }
                for (size_t i = 0; i < shapes.boxes.size(); ++i) {
                    const gui::Rect& a = shapes.boxes[i]->rect;
                    EXPECT_TRUE(a.left >= kRect.left && a.top >= kRect.top && a.right <= kRect.right &&
                                a.bottom <= kRect.bottom)
                        << what;
                    for (size_t j = i + 1; j < shapes.boxes.size(); ++j)
                        EXPECT_FALSE(overlaps(a, shapes.boxes[j]->rect))
                            << what << ": label boxes " << i << ", " << j;
                }
                for (size_t i = shapes.first_box; i < rec.shapes.size(); ++i) {
                    const gui::ShapeRecord& s = rec.shapes[i];
                    EXPECT_TRUE(s.kind == gui::ShapeKind::Text ||
                                (s.kind == gui::ShapeKind::Rect && s.fill == palette.label_fill))
                        << what << ": a shape of kind " << static_cast<int>(s.kind) << " over the labels";
                }
            }
        }
    }
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// A belt kilometres long, a trail across it and the grid, at zooms from 14 px/m to 10^4 px/m: what a frame
// draws is bounded by the canvas (1000 × 700 px), not by the lengths in the scene (0, 7, 10^4 and 10^8 px on
// screen, their ends far outside).
TEST(ScenePainter, AFramesLinesAreBoundedByTheViewNotTheScene) {
    gui::Headless ui({1000.0f, 700.0f});
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    for (double length_px : {0.0, 7.0, 1e4, 1e8}) {
        for (double scale : {14.0, 68.0, 320.0, 1e4}) {
            const double half = length_px / scale / 2.0;
            Scene scene = with_bodies({new_body(7, "Ball", CircleShape{0.2}, {0.0, 0.0})});
            Belt belt;
            belt.id = 8;
            belt.label = "B1";
            belt.nodes = {{1, 1.0}, {2, 1.0}};
            scene.belts.push_back(belt);
            SceneRuntime rt = new_scene_runtime();
            // A loop there and back, a little above and below the canvas's middle row.
            rt.belt_reports[8] = {
                {{-half, 0.5 / scale}, {half, 0.5 / scale}, {half, -0.5 / scale}, {-half, -0.5 / scale}},
                4.0 * half,
                1.0,
                2.0};
            rt.trails[7].push({-half, 0.0});
            rt.trails[7].push({half, 0.0});
            rt.trails[7].push({-half, 0.1});
            const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
                paint_scene(p, kRect, scene, rt, Camera{{0.0, 0.0}, scale}, ViewOptions{},
                            StudioTheme::LiquidOchre, std::nullopt);
            });
            size_t teeth = 0, grid = 0, others = 0;
            for (const gui::ShapeRecord* line : rec.shapes_of(gui::ShapeKind::Line)) {
                if (line->stroke == gui::Stroke{1.7f, gui::Color::rgb(245, 158, 11)}) {
                    ++teeth;
                } else if (line->stroke.color == palette.grid_major ||
                           line->stroke.color == palette.grid_minor) {
                    ++grid;
                } else {
                    ++others;
                }
            }
            const std::string what = std::to_string(length_px) + " px at " + std::to_string(scale);
            // Teeth at least 7 px apart along both runs across the canvas; grid lines at least 17 px apart.
            EXPECT_LE(teeth, 2u * (1000u / 7u + 2u)) << what;
            EXPECT_LE(grid, 1000u / 17u + 700u / 17u + 4u) << what;
            EXPECT_LE(others, 10u) << what;  // the trail's two segments, the ball's mark and the axes
            if (length_px >= 1e4 && scale <= 320.0) {
                EXPECT_GE(teeth, 2u) << what;
            }
            EXPECT_LE(rec.shapes.size(), 800u) << what;
        }
    }
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// A tank's caption adds its density only where the label does not already give it.
TEST(ScenePainter, ATanksCaptionNamesItsDensityOnce) {
    struct Case {
        std::string label;
        double density;
        std::string caption;
    };
    const Case cases[] = {
        {"Water", 2.5, "Water (ρ=2.5)"},
        {"Water (ρ=2.5)", 2.5, "Water (ρ=2.5)"},
        {"Water (ρ=2.50)", 2.5, "Water (ρ=2.50)"},
        {"Oil ρ=0.9", 0.9, "Oil ρ=0.9"},
        {"Water (ρ=2.5)", 1.2, "Water (ρ=2.5) (ρ=1.2)"},  // a stale density in the label: the real one too
        {"ρ=", 1.0, "ρ= (ρ=1.0)"},
        {"", 3.0, " (ρ=3.0)"},
    };
    for (const Case& c : cases) {
        FluidZone tank;
        tank.label = c.label;
        tank.density = c.density;
        EXPECT_EQ(tank_caption(tank), c.caption) << c.label;
    }
    // As drawn: the Archimedes preset's tank, whose label carries its density.
    Scene scene = preset_archimedes();
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(scene, rt);
    gui::Headless ui({1000.0f, 700.0f});
    const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
        paint_scene(p, kRect, scene, rt, fit_camera(scene, kRect), ViewOptions{}, StudioTheme::LiquidOchre,
                    std::nullopt);
    });
    EXPECT_NE(rec.text("Water (ρ=2.5)"), nullptr);
    EXPECT_EQ(rec.text("Water (ρ=2.5) (ρ=2.5)"), nullptr);
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// The grid's numbers and the arcs' readings are drawn over the ground slab, not under it: the numbers after
// the bodies, on a patch of the background where the slab lies under them, the readings with the labels.
TEST(ScenePainter, GridNumbersAndArcReadingsShowOverTheGroundSlab) {
    Scene scene = preset_projectiles();
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(scene, rt);
    gui::Headless ui({1000.0f, 700.0f});
    const ViewOptions view;
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    // A camera that puts the slab along the canvas's lower edge, under the column numbers.
    Camera cam = fit_camera(scene, kRect);
    cam.centre.y = (kRect.height() / 2.0 - 20.0) / cam.scale;
    const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
        paint_scene(p, kRect, scene, rt, cam, view, StudioTheme::LiquidOchre, std::nullopt);
    });
    const Body& ground = scene.bodies[0];
    ASSERT_EQ(ground.label, "Ground");
    const BoxShape& box = std::get<BoxShape>(ground.shape);
    const gui::Point a = world_to_screen(cam, kRect, ground.pos + Vec2{-box.width / 2, box.height / 2});
    const gui::Point b = world_to_screen(cam, kRect, ground.pos + Vec2{box.width / 2, -box.height / 2});
    const gui::Rect slab{a.x, a.y, b.x, b.y};
    size_t slab_fill = rec.shapes.size();
    for (size_t i = 0; i < rec.shapes.size(); ++i) {
        const gui::ShapeRecord& s = rec.shapes[i];
        if (s.kind == gui::ShapeKind::ConvexPolygon && std::fabs(s.rect.left - slab.left) < 1.0f &&
            std::fabs(s.rect.bottom - slab.bottom) < 1.0f) {
            slab_fill = i;
            break;
        }
    }
    ASSERT_LT(slab_fill, rec.shapes.size());
    int over_slab = 0;
    for (size_t i = 0; i < rec.shapes.size(); ++i) {
        const gui::ShapeRecord& s = rec.shapes[i];
        const bool number = s.kind == gui::ShapeKind::Text && s.fill == palette.muted &&
                            s.text.find_first_not_of("-0123456789.m") == std::string::npos;
        const bool reading =
            s.kind == gui::ShapeKind::Text && (s.text.rfind("R=", 0) == 0 || s.text.rfind("h=", 0) == 0);
        if (!number && !reading) continue;
        EXPECT_GT(i, slab_fill) << s.text;
        if (!number || !overlaps(s.rect, slab)) continue;
        ++over_slab;
        ASSERT_GT(i, 0u);
        const gui::ShapeRecord& patch = rec.shapes[i - 1];
        EXPECT_EQ(patch.kind, gui::ShapeKind::Rect) << s.text;
        EXPECT_EQ(patch.fill, palette.background.with_alpha(210)) << s.text;
        EXPECT_TRUE(patch.rect.left <= s.rect.left && patch.rect.right >= s.rect.right &&
                    patch.rect.top <= s.rect.top && patch.rect.bottom >= s.rect.bottom)
            << s.text;
    }
    EXPECT_GE(over_slab, 5);
}

}  // namespace
}  // namespace kinora
