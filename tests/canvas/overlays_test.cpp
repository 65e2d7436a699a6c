// The scale bar and the static hatching.
#include "canvas/overlays.h"

#include <gtest/gtest.h>

#include <cmath>

#include "canvas_fixture.h"
#include "gui_kit/contrast.h"
#include "model/geometry.h"

namespace kinora {
namespace {

using gui::Point;
using gui::ShapeKind;
using test::paint_frame;

const gui::Rect kCanvas{0, 0, 1000, 700};

TEST(ScaleBar, LengthFollowsTheOneTwoFiveRuleAndTheTextItsDecimals) {
    struct Case {
        double scale;
        float bar_px;
        std::string text;
    };
    const Case cases[] = {
        {68.0, 68.0f, "1 m"},      // raw 1.18 -> 1 m
        {320.0, 64.0f, "0.20 m"},  // raw 0.25 -> 0.2 m
        {14.0, 70.0f, "5 m"},      // raw 5.71 -> 5 m
        {24.0, 48.0f, "2 m"},      // raw 3.33 -> 2 m
        {100.0, 100.0f, "1 m"},    // raw 0.8 -> r 8 -> 10 p = 1 m
        {120.0, 60.0f, "0.50 m"},  // raw 0.667 -> r 6.67 -> 5 p
    };
    for (const Case& c : cases) {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_scale_bar(p, kCanvas, Camera{{0, 0}, c.scale}, std::nullopt, StudioTheme::LiquidOchre);
        });
        const auto lines = rec.shapes_of(ShapeKind::Line);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0]->points[1], (Point{986.0f, 678.0f}));  // right end 14 px in, baseline 22 px up
        EXPECT_NEAR(distance(lines[0]->points[0], lines[0]->points[1]), c.bar_px, 1e-3f) << c.scale;
        EXPECT_FLOAT_EQ(lines[0]->stroke.width, 2.0f);
        EXPECT_FLOAT_EQ(lines[1]->stroke.width, 1.8f);
        const gui::ShapeRecord* text = rec.text(c.text);
        ASSERT_NE(text, nullptr) << c.scale;
        EXPECT_EQ(text->font, (gui::FontSpec{gui::FontFace::Monospace, 10.0f}));
        EXPECT_NEAR(text->rect.bottom, 678.0f - 6.0f, 1e-3f);
        EXPECT_NEAR(text->rect.center().x, 986.0f - c.bar_px / 2, 1e-3f);
        const auto box = rec.shapes_of(ShapeKind::Rect);
        ASSERT_EQ(box.size(), 1u);
        EXPECT_EQ(box[0]->rect, (gui::Rect{986.0f - c.bar_px - 10.0f, 656.0f, 994.0f, 692.0f}));
        EXPECT_FLOAT_EQ(box[0]->radius, 6.0f);
    }
}

TEST(ScaleBar, PointerCoordinatesFollowTheScaleTextAfterAMiddleDot) {
    gui::Headless ui;
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_scale_bar(p, kCanvas, Camera{{0, 0}, 320.0}, Vec2{1.5, -0.25}, StudioTheme::PaperLight);
    });
    const gui::ShapeRecord* text = rec.text("0.20 m  ·  (+1.50, -0.25) m");
    ASSERT_NE(text, nullptr);
    const CanvasPalette palette = canvas_palette(StudioTheme::PaperLight);
    EXPECT_EQ(text->fill,
              gui::readable_text_on(palette.muted, gui::composite(palette.label_fill, palette.background)));
}

// The readout is the point of the scale bar: when its text would run past the canvas's right edge (where
// the side panel begins), it moves left so its last digits and unit stay on the canvas. A short text keeps
// its place over the bar.
TEST(ScaleBar, LongPointerReadoutStaysOnTheCanvas) {
    const Camera camera{{0, 0}, 68.0};
    const Vec2 points[] = {{-12.35, -10.2}, {4.51, 1.5}, {-123.45, 678.9}};
    for (const Vec2& at : points) {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_scale_bar(p, kCanvas, camera, at, StudioTheme::SlateDark);
        });
        const auto texts = rec.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_LE(texts[0]->rect.right, kCanvas.right) << texts[0]->text;
        EXPECT_NEAR(texts[0]->rect.bottom, 678.0f - 6.0f, 1e-3f);
        EXPECT_GE(texts[0]->rect.left, kCanvas.left);
    }
}

// The box under the scale bar holds its text, however long the pointer's readout.
TEST(ScaleBar, TheBoxHoldsItsText) {
    const Vec2 points[] = {{0.5, 0.5}, {-12.35, -10.2}, {-123456.78, 987654.32}};
    for (double scale : {14.0, 68.0, 320.0}) {
        for (const Vec2& at : points) {
            gui::Headless ui;
            const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
                paint_scale_bar(p, kCanvas, Camera{{0, 0}, scale}, at, StudioTheme::LiquidOchre);
            });
            const auto box = rec.shapes_of(ShapeKind::Rect);
            const auto texts = rec.texts();
            ASSERT_EQ(box.size(), 1u);
            ASSERT_EQ(texts.size(), 1u);
            const gui::Rect& b = box[0]->rect;
            const gui::Rect& t = texts[0]->rect;
            EXPECT_TRUE(t.left >= b.left + 2.0f && t.right <= b.right - 2.0f && t.top >= b.top &&
                        t.bottom <= b.bottom)
                << texts[0]->text << " at " << scale;
            for (const gui::ShapeRecord* l : rec.shapes_of(ShapeKind::Line))
                EXPECT_TRUE(l->points[0].x >= b.left && l->points[1].x <= b.right) << scale;
        }
    }
}

// Static bodies of any size under any zoom: the hatching works out only the lines that cross the canvas,
// so a frame draws no more of them than the canvas holds (its 1700 px of x − y at the spacing, never less
// than 12 px), and a body off the canvas draws none.
TEST(StaticHatching, ABodyOfAnySizeDrawsNoMoreLinesThanTheCanvasHolds) {
    struct Case {
        double length_px;  // the body's size on screen
        double scale;
        Vec2 offset;  // of the body's centre from the canvas's, in its lengths
    };
    const Case cases[] = {
        {0.0, 68.0, {0, 0}},   {7.0, 68.0, {0, 0}},    {1e4, 68.0, {0, 0}},   {1e4, 14.0, {0.3, 0.2}},
        {1e8, 68.0, {0, 0}},   {1e8, 320.0, {0.4, 0}}, {1e8, 1e4, {0, 0.45}}, {1e8, 14.0, {3, 3}},
        {1e4, 320.0, {-2, 0}}, {7.0, 1e4, {0, 0}},
    };
    for (double angle : {0.0, 0.6}) {
        for (const Case& c : cases) {
            const double size = c.length_px / c.scale;
            Body ramp = new_body(1, "Ramp", RampShape{size, size / 2, false}, {0.0, 0.0});
            Body slab =
                new_body(2, "Slab", PolygonShape{{{-size / 2, -0.2}, {size / 2, -0.2}, {0, 0.3}}}, {0, 0});
            for (Body* b : {&ramp, &slab}) {
                b->is_static = true;
                b->angle = angle;
                b->pos = c.offset * size;
                gui::Headless ui;
                const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
                    paint_static_hatching(p, kCanvas, *b, Camera{{0, 0}, c.scale}, gui::Color::white(), size);
                });
                const auto lines = rec.shapes_of(ShapeKind::Line);
                EXPECT_LE(lines.size(), 1700u / 12u + 3u)
                    << b->label << " " << c.length_px << " px at " << c.scale << ", angle " << angle;
                if (std::hypot(c.offset.x, c.offset.y) > 2.0) {
                    EXPECT_TRUE(lines.empty()) << c.length_px;
                }
                if (c.length_px >= 1e4 && c.offset == Vec2{0, 0}) {
                    EXPECT_GT(lines.size(), 10u) << c.length_px;
                }
            }
        }
    }
}

// Hatch lines are at 45° in the body frame, inside the outline, in the colour at alpha 95.
TEST(StaticHatching, LinesRunAtFortyFiveDegreesInsideTheOutlineAndTurnWithTheBody) {
    for (double angle : {0.0, 0.6}) {
        gui::Headless ui;
        Body ramp = new_body(1, "Ramp", RampShape{4.0, 2.0, false}, {0.0, 0.0});
        ramp.is_static = true;
        ramp.angle = angle;
        const Camera camera{{0, 0}, 40.0};
        const gui::Color hatch = gui::Color::rgb(228, 164, 132);
        const auto& rec = paint_frame(
            ui, [&](const gui::Painter& p) { paint_static_hatching(p, kCanvas, ramp, camera, hatch, 2.0); });
        const auto lines = rec.shapes_of(ShapeKind::Line);
        // Spacing clamp(16 / 40, 0.22, 0.9) = 0.4 m; x - y runs from -8/3 to 10/3 over the corners: 14 lines.
        EXPECT_EQ(lines.size(), 14u);
        for (const gui::ShapeRecord* l : lines) {
            EXPECT_EQ(l->stroke.color, hatch.with_alpha(95));
            const Vec2 a = world_to_body(ramp, screen_to_world(camera, kCanvas, l->points[0]));
            const Vec2 b = world_to_body(ramp, screen_to_world(camera, kCanvas, l->points[1]));
            EXPECT_NEAR(b.x - a.x, b.y - a.y, 1e-3);  // slope +1 in the body frame
            for (Vec2 q : {a, b}) {
                // Inside the triangle (-4/3, -2/3), (8/3, -2/3), (-4/3, 4/3), allowing for float rounding.
                EXPECT_GE(q.x, -4.0 / 3 - 1e-3);
                EXPECT_GE(q.y, -2.0 / 3 - 1e-3);
                EXPECT_LE(q.x / 4.0 + q.y / 2.0, 1.0 / 3 + 1e-3);
            }
        }
    }
}

TEST(StaticHatching, ThinShapesKeepOnlySegmentsLongerThanTheirLimitAndDegenerateShapesNone) {
    gui::Headless ui;
    const Camera camera{{0, 0}, 60.0};
    Body thin = new_body(1, "Ramp", RampShape{6.0, 0.05, false}, {0, 0});
    thin.is_static = true;
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_static_hatching(p, kCanvas, thin, camera, gui::Color::white(), 0.05);
    });
    for (const gui::ShapeRecord* l : rec.shapes_of(ShapeKind::Line)) {
        EXPECT_GT(distance(l->points[0], l->points[1]) / 60.0f, 0.02f * 0.05f - 1e-6f);
    }
    Body line_polygon = new_body(2, "P", PolygonShape{{{0, 0}, {1, 0}}}, {0, 0});
    const auto& none = paint_frame(ui, [&](const gui::Painter& p) {
        paint_static_hatching(p, kCanvas, line_polygon, camera, gui::Color::white(), 1.0);
    });
    EXPECT_TRUE(none.shapes.empty());
}

}  // namespace
}  // namespace kinora
