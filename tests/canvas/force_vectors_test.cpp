// The force and motion vectors as painted: arrow lengths in screen pixels by the force, the thresholds
// of the free-body categories, oscillating applied forces, the weight's split on a ramp with its dashes
// and angle arc, which labels the switch removes, and the velocity and acceleration arrows in metres.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "canvas/scene_painter.h"
#include "canvas_fixture.h"
#include "physics/previews.h"
#include "physics/refresh.h"
#include "presets/builders.h"

namespace kinora {
namespace {

const gui::Rect kRect{0.0f, 0.0f, 1000.0f, 700.0f};
const Camera kCamera{{0.0, 0.0}, 50.0};

struct Arrow {
    gui::Point start, tip;
    float length() const { return gui::distance(start, tip); }
};

// Each arrow drawn in `color`: its head's point and the start of the shaft drawn just before it.
std::vector<Arrow> arrows_of(const gui::FrameRecord& rec, gui::Color color) {
    std::vector<Arrow> out;
    // Compares neighbours in paint order, so the loop starts at 1. A head counts when a line comes
    // directly before it, and its first point is taken as the tip. If something were painted
    // between the two, the arrow would be missed.
    for (std::size_t i = 1; i < rec.shapes.size(); ++i) {
        const gui::ShapeRecord& head = rec.shapes[i];
        const gui::ShapeRecord& shaft = rec.shapes[i - 1];
        if (head.kind == gui::ShapeKind::ConvexPolygon && head.fill == color &&
            shaft.kind == gui::ShapeKind::Line)
            out.push_back({shaft.points[0], head.points[0]});
    }
    return out;
}

bool has_text(const gui::FrameRecord& rec, const std::string& text) {
    const std::vector<std::string> texts = test::texts_of(rec);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Scene body_scene(Vec2 pos = {0.0, 0.0}) {
    Scene scene = empty_scene();
    scene.bodies.push_back(new_body(take_id(scene), "m1", BoxShape{1.0, 1.0}, pos));
    return scene;
}

AppliedForce force_on(const Body& body, double magnitude, double angle_deg, const char* label = "F1") {
    AppliedForce f;
    f.id = 100;
    f.label = label;
    f.body_id = body.id;
    f.magnitude = magnitude;
    f.angle_deg = angle_deg;
    f.enabled = true;
    // The weight arrow on the ramp is looked up by this same red. A test that counts applied
    // forces therefore has to keep the weight away, with a static body or with show_fbd off.
    f.color = {239, 68, 68};
    return f;
}

const gui::FrameRecord& paint(gui::Headless& ui, const Scene& scene, const SceneRuntime& rt,
                              const ViewOptions& view) {
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    return test::paint_frame(ui, [&](const gui::Painter& p) {
        paint_force_vectors(
            {p, kRect, scene, rt, kCamera, view, StudioTheme::LiquidOchre, palette, std::nullopt, nullptr});
    });
}

TEST(ForceVectors, AppliedForceArrowsGrowWithTheForceNotTheZoom) {
    // The length is the smaller of 3.2 F and 130 + 8 √(F/2), then held between 22 and 210 px. 1 N
    // gives 3.2 and is raised to 22; 10 N gives 32; 100 N would give 320, so the root counts with
    // 186.6; 1000 N gives 308.9 and is cut to 210.
    struct Case {
        double newtons;
        float px;
    };
    // 3.2 px/N up to 130 + 8 √(F/2), between 22 and 210 px.
    const Case cases[] = {
        {1.0, 22.0f}, {10.0, 32.0f}, {100.0, 130.0f + 8.0f * std::sqrt(50.0f)}, {1000.0, 210.0f}};
    gui::Headless ui({1000.0f, 700.0f});
    ViewOptions view;
    for (const Case& c : cases) {
        Scene scene = body_scene();
        scene.bodies[0].is_static = true;  // applied forces show on static bodies too
        scene.forces.push_back(force_on(scene.bodies[0], c.newtons, 30.0));
        const gui::FrameRecord& rec = paint(ui, scene, new_scene_runtime(), view);
        const std::vector<Arrow> arrows = arrows_of(rec, gui::Color::rgb(239, 68, 68));
        ASSERT_EQ(arrows.size(), 1u) << c.newtons;
        EXPECT_NEAR(arrows[0].length(), c.px, 0.01f) << c.newtons << " N";
        // 30° above the +x axis (screen y points down).
        EXPECT_NEAR(std::atan2(arrows[0].start.y - arrows[0].tip.y, arrows[0].tip.x - arrows[0].start.x),
                    std::numbers::pi / 6.0, 1e-4);
        EXPECT_TRUE(has_text(rec, fmt::format("F1 = {:.1f} N", c.newtons)));
    }
}

TEST(ForceVectors, AnOscillatingForceShrinksVanishesAndTurnsWhileItsLabelStaysPositive) {
    gui::Headless ui({1000.0f, 700.0f});
    Scene scene = body_scene();
    AppliedForce f = force_on(scene.bodies[0], 50.0, 0.0);
    // At 0.5 Hz the force varies as cos(πt): full at 0, zero at 0.5 s, and −0.951 of its size at
    // 0.9 s.
    f.frequency_hz = 0.5;
    scene.forces.push_back(f);
    SceneRuntime rt = new_scene_runtime();
    ViewOptions view;
    view.show_fbd = false;
    // Sets the time, paints and returns the arrows as copied points, so an earlier result may
    // still be read after later frames.
    auto at = [&](double t) {
        rt.sim_time = t;
        return arrows_of(paint(ui, scene, rt, view), gui::Color::rgb(239, 68, 68));
    };
    const std::vector<Arrow> start = at(0.0);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_GT(start[0].tip.x, start[0].start.x);
    // In doubles cos(π/2) is about 6e-17, not zero. The force has to be dropped for being tiny, or
    // the 22 px minimum would still show an arrow.
    EXPECT_TRUE(at(0.5).empty()) << "cos(π/2) = 0: no arrow at the zero crossing";
    // The factor is negative, so the arrow points to −x while the label gives the size, +47.6 N.
    const std::vector<Arrow> later = at(0.9);  // cos(0.9 π) < 0
    ASSERT_EQ(later.size(), 1u);
    EXPECT_LT(later[0].tip.x, later[0].start.x);
    rt.sim_time = 0.9;
    EXPECT_TRUE(
        has_text(paint(ui, scene, rt, view),
                 fmt::format("F1 = {:+.1f} N (0.50Hz)", 50.0 * std::fabs(std::cos(0.9 * std::numbers::pi)))));
    // Switched off: nothing.
    scene.forces[0].enabled = false;
    EXPECT_TRUE(at(0.0).empty());
}

TEST(ForceVectors, CategoriesFromEightHundredthsOfANewtonUp) {
    gui::Headless ui({1000.0f, 700.0f});
    const Scene scene = body_scene();
    SceneRuntime rt = new_scene_runtime();
    ViewOptions view;
    const gui::Color green = gui::Color::rgb(34, 197, 94);
    // 0.079 and 0.08 both print as N=0.1N, so the text check tells whether the label is there at
    // all. The last value, 5 N, stays in the runtime and is used by the checks after the loop.
    for (const double n : {0.079, 0.08, 5.0}) {
        rt.body_reports[scene.bodies[0].id].normal = {0.0, n};
        const gui::FrameRecord& rec = paint(ui, scene, rt, view);
        EXPECT_EQ(arrows_of(rec, green).size(), n >= 0.08 ? 1u : 0u) << n;
        EXPECT_EQ(has_text(rec, fmt::format("N={:.1f}N", n)), n >= 0.08) << n;
    }
    // No labels without the switch, and none of the diagram without its own.
    view.force_labels = false;
    EXPECT_FALSE(has_text(paint(ui, scene, rt, view), "N=5.0N"));
    EXPECT_EQ(arrows_of(paint(ui, scene, rt, view), green).size(), 1u);
    view.show_fbd = false;
    EXPECT_TRUE(arrows_of(paint(ui, scene, rt, view), green).empty());
    // Static bodies never get a diagram.
    Scene fixed = scene;
    fixed.bodies[0].is_static = true;
    view.show_fbd = true;
    EXPECT_TRUE(arrows_of(paint(ui, fixed, rt, view), green).empty());
}

// A block resting on an incline, with its contacts found.
struct OnRamp {
    Scene scene = preset_inclined_friction();
    SceneRuntime rt = new_scene_runtime();
    // Points into this object's own scene, so a copy of the object would still point at the bodies
    // of the first one.
    const Body* block = nullptr;
    std::optional<WeightDecomposition> split;
    OnRamp() {
        // Fills in the contacts. It has to run before weight_decomposition, which reads the
        // runtime to find what the body rests on.
        refresh_runtime(scene, rt);
        for (const Body& b : scene.bodies) {
            if (b.is_static) continue;
            // The first body that is not static and gives a split is taken. With none, block stays
            // null and the test stops at its first assertion.
            if (auto s = weight_decomposition(scene, b, rt)) {
                block = &b;
                split = s;
                break;
            }
        }
    }
};

TEST(ForceVectors, OnARampTheWeightSplitsWithDashesAndTheInclineArc) {
    OnRamp ramp;
    ASSERT_NE(ramp.block, nullptr) << "the preset has a block on its incline";
    gui::Headless ui({1000.0f, 700.0f});
    ViewOptions view;
    view.show_fbd = false;
    view.weight_decomposition = true;
    // Only the block, so that every shape is its own.
    Scene scene = ramp.scene;
    // The runtime worked out for the full preset is kept; just the painted bodies are cut down,
    // with the static ones left in. The block is compared by id, as ramp.block points into the
    // other copy of the scene. The applied forces go too, since one in the weight's red would be
    // counted as G.
    std::erase_if(scene.bodies, [&](const Body& b) { return !b.is_static && b.id != ramp.block->id; });
    scene.forces.clear();
    const gui::FrameRecord& rec = paint(ui, scene, ramp.rt, view);
    const double w = length(ramp.split->total);
    const double gn = length(ramp.split->normal), gt = length(ramp.split->tangential);
    EXPECT_TRUE(has_text(rec, fmt::format("G={:.1f}N", w))) << "the weight, with the diagram off";
    EXPECT_TRUE(has_text(rec, fmt::format("Gn={:.1f}N", gn)));
    EXPECT_TRUE(has_text(rec, fmt::format("Gt={:.1f}N", gt)));
    EXPECT_TRUE(has_text(rec, fmt::format("{:.0f}°", ramp.split->alpha * 180.0 / std::numbers::pi)));
    // Gn and Gt at the weight's scale: their tips and the weight's make a right triangle.
    const std::vector<Arrow> g = arrows_of(rec, gui::Color::rgb(239, 68, 68));
    const std::vector<Arrow> n = arrows_of(rec, gui::Color::rgb(244, 114, 182));
    const std::vector<Arrow> t = arrows_of(rec, gui::Color::rgb(251, 146, 60));
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(n.size(), 1u);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(g[0].length(), force_length_px(view.vector_scale, w), 0.01f);
    // Gn and Gt are the weight's length times their share, not put through force_length_px one by
    // one: its lower limit and root part would bend the proportions and the triangle would not
    // close.
    EXPECT_NEAR(n[0].length(), g[0].length() * gn / w, 0.05f);
    EXPECT_NEAR(t[0].length(), g[0].length() * gt / w, 0.05f);
    // The dashes: 4 px long in the darker shade, running up to the weight's tip and never past it.
    int dashes = 0;
    // Dashes are known by their 1.3 px stroke. points[1] is the end of a dash nearer the weight's
    // tip, and the smallest distance shows how near the last one gets.
    float nearest = 1e9f;
    for (const gui::ShapeRecord* line : rec.shapes_of(gui::ShapeKind::Line)) {
        if (line->stroke.width != 1.3f) continue;
        ++dashes;
        EXPECT_LE(gui::distance(line->points[0], line->points[1]), 4.0f + 1e-3f);
        nearest = std::min(nearest, gui::distance(line->points[1], g[0].tip));
    }
    EXPECT_GE(dashes, 2);
    EXPECT_LE(nearest, 3.0f + 1e-3f) << "the last dash ends within a gap of the tip";
    // The arc: nine points at a radius within 11..22 px of the centre.
    const auto arcs = rec.shapes_of(gui::ShapeKind::Polyline);
    ASSERT_EQ(arcs.size(), 1u);
    ASSERT_EQ(arcs[0]->points.size(), 9u);
    const float r = gui::distance(arcs[0]->points[0], g[0].start);
    // The radius is 0.42 of the weight arrow's length, so the arc shrinks with a short arrow; from
    // about 52 px on it is held at 22.
    EXPECT_NEAR(r, std::clamp(0.42f * g[0].length(), 11.0f, 22.0f), 0.01f);
    // 244, 114 and 182 times 0.9 round to 220, 103 and 164.
    EXPECT_EQ(arcs[0]->stroke.color, (gui::Color{220, 103, 164, 230})) << "Gn's colour × 0.9";

    // Without labels: no numbers and no angle.
    view.force_labels = false;
    for (const std::string& text : test::texts_of(paint(ui, scene, ramp.rt, view)))
        EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
}

TEST(ForceVectors, OnAFlatFloorTheWeightIsNotSplit) {
    Scene scene = blank_scene();
    // The box is 1 m high, so with its centre at 0.5 its lower side is at y = 0, level with the
    // floor, and the refresh below can find the contact.
    scene.bodies.push_back(new_body(take_id(scene), "m1", BoxShape{1.0, 1.0}, {0.0, 0.5}));
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(scene, rt);
    gui::Headless ui({1000.0f, 700.0f});
    ViewOptions view;
    view.weight_decomposition = true;
    const gui::FrameRecord& rec = paint(ui, scene, rt, view);
    EXPECT_TRUE(has_text(rec, "G=19.6N"));
    // rfind at position 0 tests how the text begins, so the weight's own G= label does not match.
    for (const std::string& text : test::texts_of(rec)) EXPECT_NE(text.rfind("Gn=", 0), 0u) << text;
    EXPECT_TRUE(rec.shapes_of(gui::ShapeKind::Polyline).empty());
}

TEST(ForceVectors, VelocityAndAccelerationArrowsAreMeasuredInMetres) {
    struct Case {
        double speed;
        double metres;  // 0: no arrow
    };
    // The length is 0.35 m per m/s, cut at 3 m: 5 m/s gives 1.75 m, while 20 m/s would give 7 m.
    // Pixels are metres times the camera's scale, so unlike the force arrows these grow with the
    // zoom.
    const Case speeds[] = {{0.0, 0.0}, {0.05, 0.0}, {1.0, 0.35}, {5.0, 1.75}, {20.0, 3.0}};
    gui::Headless ui({1000.0f, 700.0f});
    ViewOptions view;
    view.show_fbd = false;
    view.velocity_accel = true;
    const gui::Color blue = gui::Color::rgb(14, 165, 233), pink = gui::Color::rgb(236, 72, 153);
    for (const Case& c : speeds) {
        Scene scene = body_scene();
        scene.bodies[0].vel = {0.0, c.speed};
        const std::vector<Arrow> v = arrows_of(paint(ui, scene, new_scene_runtime(), view), blue);
        ASSERT_EQ(v.size(), c.metres > 0 ? 1u : 0u) << c.speed;
        if (c.metres > 0) {
            EXPECT_NEAR(v[0].length(), c.metres * kCamera.scale, 1e-3) << c.speed;
        }
    }
    // Here speed holds an acceleration in m/s². The results fit 0.22 m per m/s² held between 0.35
    // and 2.8 m: 0.5 gives 0.11 and is raised, 10 gives 2.2, 50 gives 11 and is cut. 0.08 is too
    // small to draw.
    const Case accels[] = {{0.08, 0.0}, {0.5, 0.35}, {10.0, 2.2}, {50.0, 2.8}};
    for (const Case& c : accels) {
        const Scene scene = body_scene();
        SceneRuntime rt = new_scene_runtime();
        rt.body_reports[scene.bodies[0].id].accel = {c.speed, 0.0};
        const gui::FrameRecord& rec = paint(ui, scene, rt, view);
        const std::vector<Arrow> a = arrows_of(rec, pink);
        ASSERT_EQ(a.size(), c.metres > 0 ? 1u : 0u) << c.speed;
        if (c.metres > 0) {
            EXPECT_NEAR(a[0].length(), c.metres * kCamera.scale, 1e-3) << c.speed;
            EXPECT_TRUE(has_text(rec, fmt::format("a={:.2f}m/s²", c.speed)));
        }
    }
    // The labels of motion arrows stay when the diagram's labels are off; static bodies have none.
    Scene scene = body_scene();
    scene.bodies[0].vel = {1.0, 0.0};
    view.force_labels = false;
    EXPECT_TRUE(has_text(paint(ui, scene, new_scene_runtime(), view), "v=1.00m/s"));
    scene.bodies[0].is_static = true;
    // The body still has its 1 m/s; being static is enough to hide the arrow.
    EXPECT_TRUE(arrows_of(paint(ui, scene, new_scene_runtime(), view), blue).empty());
}

}  // namespace
}  // namespace kinora
