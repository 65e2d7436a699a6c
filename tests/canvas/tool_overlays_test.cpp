// The tools' overlays: a selected body's handles, the belt and cable being built, and the link wire.
#include "canvas/tool_overlays.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

#include "canvas_fixture.h"
#include "model/geometry.h"

namespace kinora {
namespace {

using gui::Color;
using gui::Point;
using gui::ShapeKind;
using test::paint_frame;

const gui::Rect kCanvas{0, 0, 1000, 700};
const Camera kCamera{{0, 0}, 50.0};

Point screen(Vec2 w) { return world_to_screen(kCamera, kCanvas, w); }

std::vector<const gui::ShapeRecord*> circles_with(const gui::FrameRecord& rec, Color stroke) {
    std::vector<const gui::ShapeRecord*> out;
    for (const gui::ShapeRecord* s : rec.shapes_of(ShapeKind::Circle))
        if (s->stroke.color == stroke) out.push_back(s);
    return out;
}

TEST(SelectionHandles, RotationVerticesAndLaunchByBody) {
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    gui::Headless ui;
    Body tri = new_body(1, "Tri", PolygonShape{{{-1, -1}, {2, -1}, {-1, 2}}}, {0, 0});
    tri.vel = {2.0, 0.0};
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_selection_handles(p, kCanvas, tri, kCamera, StudioTheme::LiquidOchre);
    });
    const double rb = shape_bounding_radius(tri.shape);
    const auto rotation = circles_with(rec, palette.accent);
    ASSERT_EQ(rotation.size(), 1u);
    EXPECT_FLOAT_EQ(rotation[0]->radius, 5.5f);
    EXPECT_EQ(rotation[0]->points[0], screen({0, rb + 26.0 / 50.0}));
    EXPECT_EQ(rotation[0]->fill, palette.background);
    const auto dashes = rec.shapes_of(ShapeKind::Line);
    ASSERT_FALSE(dashes.empty());
    EXPECT_EQ(dashes[0]->points[0], screen({0, 0.7 * rb}));
    EXPECT_NEAR(gui::distance(dashes[0]->points[0], dashes[0]->points[1]), 4.0f, 1e-3f);
    const auto vertices = circles_with(rec, Color::rgb(56, 189, 248));
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_FLOAT_EQ(vertices[0]->radius, 4.2f);
    EXPECT_EQ(vertices[1]->points[0], screen({2, -1}));
    const auto launch = circles_with(rec, Color::rgb(14, 165, 233));
    ASSERT_EQ(launch.size(), 1u);
    EXPECT_EQ(launch[0]->points[0], screen({0.7, 0}));  // 0.35 × 2 m/s along the velocity
    EXPECT_NE(rec.text("v0 = 2.00 m/s"), nullptr);

    // A pulley has no rotation handle; a static or resting body no launch handle.
    Body pulley = new_body(2, "P", PulleyShape{0.5}, {0, 0});
    pulley.vel = {1, 0};
    pulley.is_static = false;
    Body wall = new_body(3, "W", BoxShape{2, 1}, {0, 0});
    wall.is_static = true;
    wall.vel = {1, 0};
    Body rest = new_body(4, "R", BoxShape{2, 1}, {0, 0});
    for (const auto& [body, rings, launches] :
         {std::tuple{pulley, 0u, 1u}, std::tuple{wall, 1u, 0u}, std::tuple{rest, 1u, 0u}}) {
        gui::Headless other;
        const Body& shown = body;  // clang 14 does not capture structured bindings
        const auto& r = paint_frame(other, [&](const gui::Painter& p) {
            paint_selection_handles(p, kCanvas, shown, kCamera, StudioTheme::LiquidOchre);
        });
        EXPECT_EQ(circles_with(r, palette.accent).size(), rings) << body.label;
        EXPECT_EQ(circles_with(r, Color::rgb(14, 165, 233)).size(), launches) << body.label;
    }
}

// A polygon with one vertex far out (a typed 1e6, or Scale +10 % again and again) puts the rotation
// handle far out too: its dashed line is drawn only where it crosses the canvas, so the frame stays as
// cheap as the view, even past 2^24 px where a float step along the line no longer advances.
TEST(SelectionHandles, AVertexFarOutCostsNoMoreThanTheView) {
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    gui::Headless ui({1000.0f, 700.0f});  // the painter's clip is the canvas
    const double diagonal = std::hypot(1000.0, 700.0);
    for (double reach_px : {0.0, 7.0, 1e4, 1e8, 3e9}) {
        for (double scale : {14.0, 68.0, 320.0}) {
            const double far = reach_px / scale;
            Body poly =
                new_body(1, "Poly", PolygonShape{{{-1, -1}, {1, -1}, {far * 0.6, far * 0.8}}}, {0, 0});
            // Looking at the body, and at the middle of the dashed line (from 0.7 of the body's reach out).
            const double rb = shape_bounding_radius(poly.shape);
            for (const Camera& camera : {Camera{{0, 0}, scale}, Camera{{0, 0.85 * rb}, scale}}) {
                const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
                    paint_selection_handles(p, kCanvas, poly, camera, StudioTheme::LiquidOchre);
                });
                const std::string what =
                    fmt::format("{} px at {} looking at {}", reach_px, scale, camera.centre.y);
                size_t dashes = 0;
                for (const gui::ShapeRecord* l : rec.shapes_of(ShapeKind::Line)) {
                    if (l->stroke.color != palette.accent) continue;
                    ++dashes;
                    for (Point q : l->points) EXPECT_TRUE(kCanvas.shrink(-4.0f).contains(q)) << what;
                }
                // Dashes of 4 every 7 px over at most the canvas's diagonal.
                EXPECT_LE(dashes, static_cast<size_t>(diagonal / 7.0) + 2) << what;
                if (reach_px >= 1e4 && camera.centre.y > 0.0) {
                    EXPECT_GE(dashes, 90u) << what;  // across the canvas's 700 px
                }
                EXPECT_EQ(circles_with(rec, palette.accent).size(), 1u);  // the handle, wherever it is
            }
        }
    }
}

Scene three_idlers() {
    Scene s;
    for (Vec2 p : {Vec2{0, 0}, Vec2{4, 0}, Vec2{2, 3}}) {
        BeltConnector c;
        c.id = take_id(s);
        c.pos = p;
        c.radius = 0.5;
        s.belt_connectors.push_back(c);
    }
    return s;
}

TEST(BeltPreview, NumbersTheConnectorsAndClosesOnTheFirst) {
    const Scene s = three_idlers();
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    const Color green = Color::rgb(34, 197, 94);
    {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_belt_tool_preview(p, kCanvas, s, {1, 2, 3}, 1, {0, 0}, kCamera, palette);
        });
        const auto first = circles_with(rec, green);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_FLOAT_EQ(first[0]->radius, 25.0f + 3.0f);
        EXPECT_EQ(circles_with(rec, palette.accent).size(), 2u);
        EXPECT_NE(rec.text("#1"), nullptr);
        EXPECT_NE(rec.text("#3"), nullptr);
        const auto loops = rec.shapes_of(ShapeKind::Polyline);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0]->stroke, (gui::Stroke{3.2f, green}));
        // Three straight runs of 4, √13 and √13 m and one turn around a 0.5 m circle.
        const double length = 4.0 + 2 * std::sqrt(13.0) + 2 * std::numbers::pi * 0.5;
        bool hint = false;
        for (const gui::ShapeRecord* t : rec.texts())
            hint = hint || t->text == fmt::format("Close belt (3 connectors · {:.2f} m)", length);
        EXPECT_TRUE(hint);
    }
    {
        // One picked and the first hovered again: not closing, and the loop of one node is not drawn.
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_belt_tool_preview(p, kCanvas, s, {1}, 1, {0, 0}, kCamera, palette);
        });
        EXPECT_TRUE(circles_with(rec, green).empty());
        EXPECT_TRUE(rec.shapes_of(ShapeKind::Polyline).empty());
        EXPECT_EQ(rec.text("Belt: 1 connector · click next wheel/pulley/connector"), nullptr);
    }
    {
        // Nothing hovered: the loop runs to a 0.28 m circle at the pointer.
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_belt_tool_preview(p, kCanvas, s, {1}, std::nullopt, {4, 0}, kCamera, palette);
        });
        EXPECT_NE(rec.text("Belt: 1 connector · click next wheel/pulley/connector"), nullptr);
        const auto loops = rec.shapes_of(ShapeKind::Polyline);
        ASSERT_EQ(loops.size(), 1u);
        float right = 0.0f;
        for (Point p : loops[0]->points) right = std::max(right, p.x);
        EXPECT_NEAR(right, screen({4.28, 0}).x, 0.5f);
    }
    {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_belt_tool_preview(p, kCanvas, s, {1, 2}, std::nullopt, {2, -3}, kCamera, palette);
        });
        bool hint = false;
        for (const gui::ShapeRecord* t : rec.texts())
            hint = hint || t->text.find("(click #1 or Enter to close)") != std::string::npos;
        EXPECT_TRUE(hint);
    }
}

// Connectors the belt plans to mount, not in the scene yet, show as the scene's do: the same loop and
// numbers as when the scene holds them.
TEST(BeltPreview, PlannedConnectorsShowAsTheScenesDo) {
    const Scene all = three_idlers();
    Scene first_only = all;
    std::vector<BeltConnector> planned(all.belt_connectors.begin() + 1, all.belt_connectors.end());
    first_only.belt_connectors.resize(1);
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    gui::Headless a, b;
    const std::vector<gui::ShapeRecord> in_scene =
        paint_frame(a, [&](const gui::Painter& p) {
            paint_belt_tool_preview(p, kCanvas, all, {1, 2, 3}, 1, {0, 0}, kCamera, palette);
        }).shapes;
    const std::vector<gui::ShapeRecord> from_plan =
        paint_frame(b, [&](const gui::Painter& p) {
            paint_belt_tool_preview(p, kCanvas, first_only, {1, 2, 3}, 1, {0, 0}, kCamera, palette, nullptr,
                                    planned);
        }).shapes;
    ASSERT_EQ(from_plan.size(), in_scene.size());
    for (std::size_t i = 0; i < in_scene.size(); ++i) {
        EXPECT_EQ(from_plan[i].kind, in_scene[i].kind);
        EXPECT_EQ(from_plan[i].points, in_scene[i].points);
        EXPECT_EQ(from_plan[i].text, in_scene[i].text);
    }
}

TEST(CablePreview, TheRopeToThePointerWithItsLength) {
    Scene s;
    const CanvasPalette palette = canvas_palette(StudioTheme::LiquidOchre);
    gui::Headless ui;
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_cable_tool_preview(p, kCanvas, s, WorldAnchor{{0, 0}}, {}, {3, 4}, kCamera, palette);
    });
    EXPECT_NE(rec.text("L = 5.00 m (0 pulleys)"), nullptr);
    gui::Headless missing;
    const auto& none = paint_frame(missing, [&](const gui::Painter& p) {
        paint_cable_tool_preview(p, kCanvas, s, BodyAnchor{9, {}}, {}, {3, 4}, kCamera, palette);
    });
    EXPECT_TRUE(none.shapes.empty());
}

TEST(LinkWire, BowsOutHorizontallyAndCarriesDotsWithAFlow) {
    const Color orange = Color::rgb(245, 158, 11);
    const Color yellow = Color::rgb(250, 204, 21);
    {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_link_wire(p, orange, {100, 100}, {100, 300}, 0.05, 0.0);
        });
        const auto wires = rec.shapes_of(ShapeKind::Polyline);
        ASSERT_EQ(wires.size(), 1u);
        ASSERT_EQ(wires[0]->points.size(), 17u);
        // Straight down, it still leaves its start to the right and enters its end from the left (24 px).
        const float u = 0.75f, t = 0.25f;
        EXPECT_NEAR(wires[0]->points[4].x,
                    u * u * u * 100 + 3 * u * u * t * 124 + 3 * u * t * t * 76 + t * t * t * 100, 1e-3f);
        EXPECT_GT(wires[0]->points[1].x, 100.0f);
        EXPECT_LT(wires[0]->points[15].x, 100.0f);
        EXPECT_TRUE(rec.shapes_of(ShapeKind::Circle).empty());
    }
    {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_link_wire(p, orange, {300, 100}, {100, 100}, 0.0, 0.0);
        });
        // Drawn leftwards it bows the other way: it leaves its start towards the left.
        EXPECT_LT(rec.shapes_of(ShapeKind::Polyline)[0]->points[1].x, 300.0f);
    }
    {
        // Flow 5: speed 0.4 √5; at t = 1 the first dot is at phase 0.894, on point 14 of 16.
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_link_wire(p, orange, {0, 100}, {400, 100}, 5.0, 1.0);
        });
        const auto dots = rec.shapes_of(ShapeKind::Circle);
        ASSERT_EQ(dots.size(), 3u);
        for (const gui::ShapeRecord* d : dots) {
            EXPECT_EQ(d->fill, yellow);
            EXPECT_FLOAT_EQ(d->radius, 3.3f);
        }
        const auto& curve = rec.shapes_of(ShapeKind::Polyline)[0]->points;
        const double phase = 0.4 * std::sqrt(5.0);
        for (int k = 0; k < 3; ++k) {
            const double f = std::fmod(phase + k / 3.0, 1.0);
            EXPECT_EQ(dots[static_cast<std::size_t>(k)]->points[0], curve[static_cast<std::size_t>(16 * f)]);
        }
    }
}

}  // namespace
}  // namespace kinora
