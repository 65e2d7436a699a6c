// One body at a time, read back from the painter's record: fills, outlines, marks and texts.
#include "canvas/body_painter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "canvas/annotations.h"
#include "canvas_fixture.h"
#include "gui_kit/contrast.h"
#include "model/geometry.h"

namespace kinora {
namespace {

using gui::Color;
using gui::ShapeKind;
using test::paint_frame;
using test::texts_of;

const gui::Rect kCanvas{0, 0, 1000, 700};
const CanvasPalette kPalette = canvas_palette(StudioTheme::LiquidOchre);

const gui::FrameRecord& paint(gui::Headless& ui, const Body& body, double scale, bool selected = false) {
    const Camera camera{body.pos, scale};
    return paint_frame(
        ui, [&](const gui::Painter& p) { paint_body_shape(p, kCanvas, body, camera, kPalette, selected); });
}

Body make(BodyShape shape, bool is_static = false, std::string label = "Crate") {
    Body b = new_body(7, std::move(label), std::move(shape), {1.0, 2.0});
    b.mass = 3.25;
    b.is_static = is_static;
    b.color = {200, 100, 50};
    return b;
}

TEST(BoxPainter, TextShowsLabelAndMassWhenTallEnoughAndTheNameBesideWhenSmall) {
    struct Case {
        double scale;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {68.0, {"Crate\n3.2 kg"}},  // 68 px > 36: two lines (3.25 rounds to even)
        {30.0, {"Crate"}},          // 30 px: the label only
        {20.0, {"Crate"}},          // 20 px wide is not more than 26: the name beside it
    };
    for (const Case& c : cases) {
        gui::Headless ui;
        const auto& rec = paint(ui, make(BoxShape{1.0, 1.0}), c.scale);
        EXPECT_EQ(texts_of(rec), c.texts) << c.scale;
        const auto fills = rec.shapes_of(ShapeKind::ConvexPolygon);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0]->fill, Color::from_unmultiplied(200, 100, 50, 205));
        EXPECT_EQ(fills[0]->stroke, (gui::Stroke{1.8f, kPalette.ink}));
        ASSERT_EQ(rec.texts().size(), 1u);
        if (c.scale > 20.0) {
            EXPECT_EQ(rec.texts()[0]->fill, Color::white());
            EXPECT_EQ(rec.texts()[0]->font.size, 11.5f);
            EXPECT_EQ(rec.texts()[0]->rect.center(), (gui::Point{500, 350}));
        } else {
            // Too small to hold it, the box has its name on a label above it, in the labels' ink.
            EXPECT_EQ(rec.texts()[0]->fill, label_text_color(kPalette.ink, kPalette));
            EXPECT_LT(rec.texts()[0]->rect.bottom, 350.0f - 10.0f);
            EXPECT_NEAR(rec.texts()[0]->rect.center().x, 500.0f, 1.0f);
        }
    }
}

TEST(BoxPainter, StaticBoxIsHatchedFaintlyAndUnlabelled) {
    gui::Headless ui;
    const auto& rec = paint(ui, make(BoxShape{2.0, 1.0}, true), 68.0);
    EXPECT_TRUE(rec.texts().empty());
    const auto fills = rec.shapes_of(ShapeKind::ConvexPolygon);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->fill, Color::from_unmultiplied(200, 100, 50, 70));
    const auto hatch = rec.shapes_of(ShapeKind::Line);
    // Spacing clamp(14 / 68, 0.18, 0.8) = 0.206 m over c from -1.5 to 1.5: 14 lines.
    EXPECT_EQ(hatch.size(), 14u);
    for (const gui::ShapeRecord* l : hatch) {
        EXPECT_EQ(l->stroke, (gui::Stroke{1.0f, kPalette.hatch.with_alpha(110)}));
        // Inside the box on screen: centre (500, 350), half sizes 68 × 34.
        for (gui::Point q : l->points) {
            EXPECT_GE(q.x, 432.0f - 1e-3f);
            EXPECT_LE(q.x, 568.0f + 1e-3f);
            EXPECT_GE(q.y, 316.0f - 1e-3f);
            EXPECT_LE(q.y, 384.0f + 1e-3f);
        }
    }
}

TEST(BodyPainter, SelectionDrawsTheAccentOutline) {
    gui::Headless ui;
    const auto& rec = paint(ui, make(BoxShape{1.0, 1.0}), 68.0, true);
    EXPECT_EQ(rec.shapes_of(ShapeKind::ConvexPolygon)[0]->stroke, (gui::Stroke{3.0f, kPalette.accent}));
}

TEST(CirclePainter, LabelIsInsideOnlyAboveSixteenPixelsAndTheSpinMarkTurns) {
    gui::Headless ui;
    Body ball = make(CircleShape{0.2}, false, "Ball");
    // R = 13.6: too small to hold its name, which stands on a label above it.
    const auto& small = paint(ui, ball, 68.0);
    EXPECT_EQ(texts_of(small), std::vector<std::string>{"Ball"});
    EXPECT_LT(small.texts()[0]->rect.bottom, 350.0f - 13.6f);
    EXPECT_EQ(texts_of(paint(ui, ball, 100.0)), std::vector<std::string>{"Ball"});
    ball.angle = std::acos(-1.0) / 2;  // a quarter turn: the mark points up on screen
    const auto& rec = paint(ui, ball, 100.0);
    const auto marks = rec.shapes_of(ShapeKind::Line);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_NEAR(marks[0]->points[1].x, 500.0f, 1e-3f);
    EXPECT_NEAR(marks[0]->points[1].y, 350.0f - 17.0f, 1e-3f);  // 0.85 r = 0.17 m
    EXPECT_EQ(marks[0]->stroke.color, Color::from_unmultiplied(255, 255, 255, 185));
}

TEST(RampPainter, AngleTextAndArcFollowTheSlope) {
    gui::Headless ui;
    const Body ramp = make(RampShape{2.0, 1.0, false}, true, "Ramp");
    const auto& rec = paint(ui, ramp, 50.0);
    EXPECT_EQ(texts_of(rec), std::vector<std::string>{"27°"});  // atan2(1, 2) = 26.6°
    const auto arcs = rec.shapes_of(ShapeKind::Polyline);
    ASSERT_EQ(arcs.size(), 1u);
    ASSERT_EQ(arcs[0]->points.size(), 15u);
    // Radius clamp(0.28, 0.35, 1.1) = 0.35 m about the acute corner (2b/3, -h/3).
    const gui::Point corner =
        world_to_screen(Camera{ramp.pos, 50.0}, kCanvas, body_to_world(ramp, {4.0 / 3, -1.0 / 3}));
    for (gui::Point q : arcs[0]->points) EXPECT_NEAR(gui::distance(q, corner), 0.35f * 50.0f, 1e-3f);
    // The arc starts on the base, pointing back along it (angle π).
    EXPECT_NEAR(arcs[0]->points[0].x, corner.x - 17.5f, 1e-3f);
    EXPECT_FALSE(rec.shapes_of(ShapeKind::Line).empty());  // static: hatched
}

TEST(PulleyPainter, FixedPulleyKeepsItsColourAndDotAndALockedDynamicOneTurnsAmber) {
    gui::Headless ui;
    Body pulley = make(PulleyShape{0.3}, true, "Pulley");
    pulley.lock_rotation = true;
    const auto& fixed = paint(ui, pulley, 68.0);
    const auto discs = fixed.shapes_of(ShapeKind::Circle);
    ASSERT_EQ(discs.size(), 4u);  // body, inner ring, hub, centre dot
    EXPECT_EQ(discs[0]->fill, Color::from_unmultiplied(200, 100, 50, 155));
    EXPECT_FLOAT_EQ(discs[3]->radius, 2.2f);
    EXPECT_EQ(discs[3]->fill, kPalette.ink);
    EXPECT_TRUE(fixed.texts().empty());

    pulley.is_static = false;
    const auto& locked = paint(ui, pulley, 68.0);
    const auto amber = locked.shapes_of(ShapeKind::Circle);
    ASSERT_EQ(amber.size(), 3u);  // no centre dot
    EXPECT_EQ(amber[0]->fill, Color::from_unmultiplied(212, 148, 48, 195));

    // The spokes of a fixed pulley follow the runtime spin, not the body angle.
    pulley.is_static = true;
    pulley.pulley_spin = std::acos(-1.0) / 2;
    pulley.angle = 1.0;
    const auto& spun = paint(ui, pulley, 100.0);
    const auto spokes = spun.shapes_of(ShapeKind::Line);
    ASSERT_EQ(spokes.size(), 4u);
    EXPECT_NEAR(spokes[0]->points[1].x, 500.0f, 1e-3f);
    EXPECT_NEAR(spokes[0]->points[1].y, 350.0f - 22.5f, 1e-3f);
}

TEST(WheelPainter, GripTiersSetTyreColourAndTreadMarks) {
    struct Case {
        double grip;
        Color tyre;
        size_t tread_marks;
    };
    const Case cases[] = {
        {0.1, Color::rgb(71, 95, 122), 0},  // below 0.3: no marks
        {0.25, Color::rgb(52, 63, 78), 0},  // the second tier starts at 0.25
        {0.29, Color::rgb(52, 63, 78), 0}, {0.3, Color::rgb(52, 63, 78), 12},
        {1.0, Color::rgb(38, 44, 54), 12}, {1.35, Color::rgb(28, 33, 41), 16},
    };
    for (const Case& c : cases) {
        gui::Headless ui;
        const auto& rec = paint(ui, make(WheelShape{0.4, c.grip}, false, "Wheel"), 68.0);
        const auto discs = rec.shapes_of(ShapeKind::Circle);
        ASSERT_EQ(discs.size(), 3u);  // tyre, rim, hub
        EXPECT_EQ(discs[0]->fill, c.tyre.with_alpha(230)) << c.grip;
        EXPECT_EQ(rec.shapes_of(ShapeKind::Line).size(), c.tread_marks + 5) << c.grip;  // marks + five spokes
        EXPECT_TRUE(rec.texts().empty());
    }
}

TEST(PolygonPainter, ConcaveOutlineWithItsCentreOutsideGetsALabelBox) {
    gui::Headless ui;
    // An L whose centroid lies outside the shape: a thin bar along x and one along y.
    const PolygonShape l_bar{
        {{-1.0, -1.0}, {2.0, -1.0}, {2.0, -0.8}, {-0.8, -0.8}, {-0.8, 2.0}, {-1.0, 2.0}}};
    Body body = make(l_bar, false, "L-Bar");
    body.pos = {0.0, 0.0};
    ASSERT_FALSE(body_contains_point(body, body.pos));
    const auto& rec = paint(ui, body, 40.0);
    const gui::ShapeRecord* text = rec.text("L-Bar\n3.2 kg");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fill, kPalette.ink);
    ASSERT_EQ(rec.shapes_of(ShapeKind::Rect).size(), 1u);  // the label's box
    EXPECT_EQ(rec.shapes_of(ShapeKind::Rect)[0]->fill, kPalette.label_fill);
    EXPECT_GE(rec.shapes_of(ShapeKind::ConvexPolygon).size(), 2u);  // filled by convex pieces
    EXPECT_EQ(rec.shapes_of(ShapeKind::Polyline).size(), 1u);       // one outline
}

TEST(CogPainter, SmallCogKeepsItsHubOnlyAndStaticCogHasNoText) {
    gui::Headless ui;
    Body cog = make(CogwheelShape{0.3, 12, 0.06}, false, "Cog");
    // Root radius 0.3 - 0.56 × 0.06 = 0.266 m: 10.6 px at 40 px/m, not above 12.
    const auto& small = paint(ui, cog, 40.0);
    EXPECT_EQ(small.shapes_of(ShapeKind::Circle).size(), 1u);  // the hub only
    EXPECT_TRUE(small.shapes_of(ShapeKind::Line).empty());
    // At 200 px/m (53 px) ring, spokes and the name with the tooth count.
    const auto& big = paint(ui, cog, 200.0);
    EXPECT_EQ(big.shapes_of(ShapeKind::Line).size(), 4u);
    EXPECT_EQ(texts_of(big), std::vector<std::string>{"Cog (12T)"});
    cog.is_static = true;
    EXPECT_TRUE(paint(ui, cog, 200.0).texts().empty());
    // Selected: an accent ring at the stored radius.
    cog.is_static = false;
    const auto& selected = paint(ui, cog, 200.0, true);
    bool ring = false;
    for (const gui::ShapeRecord* c : selected.shapes_of(ShapeKind::Circle)) {
        if (c->stroke.color == kPalette.accent.with_alpha(150) && std::fabs(c->radius - 60.0f) < 1e-3f)
            ring = true;
    }
    EXPECT_TRUE(ring);
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// A name that does not fit inside its body is shown on one line beside it, above the body (below a cog's
// hub), clear of its outline; one that fits stays inside and keeps the frame's other labels off it.
TEST(BodyPainter, ANameThatDoesNotFitGoesBesideTheBody) {
    gui::Headless ui;
    struct Case {
        Body body;
        double scale;
        bool inside;
    };
    const Case cases[] = {
        {make(BoxShape{2.0, 1.0}, false, "Crate"), 68.0, true},
        {make(BoxShape{1.0, 0.45}, false, "Counterweight"), 68.0, false},
        {make(BoxShape{0.45, 2.0}, false, "Crate"), 68.0, false},  // tall and narrow: "3.2 kg" does not fit
        {make(CircleShape{0.4}, false, "B1"), 68.0, true},
        {make(CircleShape{0.3}, false, "Bowling ball"), 68.0, false},
        {make(CogwheelShape{0.5, 20, 0.08}, false, "Drive gear"), 80.0, false},
    };
    for (const Case& c : cases) {
        CanvasLabels labels;
        const Camera camera{c.body.pos, c.scale};
        std::vector<gui::Rect> drawn;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_body_shape(p, kCanvas, c.body, camera, kPalette, false, &labels);
            drawn = labels.paint(p, kPalette);
        });
        const auto texts = rec.texts();
        ASSERT_EQ(texts.size(), 1u) << c.body.label;
        const gui::Rect r = texts[0]->rect;
        const Vec2 corners[] = {screen_to_world(camera, kCanvas, r.min()),
                                screen_to_world(camera, kCanvas, r.max()),
                                screen_to_world(camera, kCanvas, {r.left, r.bottom}),
                                screen_to_world(camera, kCanvas, {r.right, r.top})};
        int inside = 0;
        for (const Vec2& q : corners) inside += body_contains_point(c.body, q);
        if (c.inside) {
            EXPECT_EQ(inside, 4) << c.body.label;
            EXPECT_TRUE(drawn.empty()) << c.body.label;
        } else {
            EXPECT_EQ(texts[0]->text.find('\n'), std::string::npos) << c.body.label;
            ASSERT_EQ(drawn.size(), 1u) << c.body.label;
            // Clear of the body: no corner of the label's box lies on it.
            const gui::Rect b = drawn[0];
            int on_body = 0;
            for (gui::Point q : {b.min(), b.max(), gui::Point{b.left, b.bottom}, gui::Point{b.right, b.top}})
                on_body += body_contains_point(c.body, screen_to_world(camera, kCanvas, q));
            EXPECT_EQ(on_body, 0) << c.body.label;
            const bool cog = std::holds_alternative<CogwheelShape>(c.body.shape);
            EXPECT_EQ(b.center().y > 350.0f, cog) << c.body.label;
        }
    }
}

// The name inside a body (a box, a cogwheel) reads on the body's fill in every theme: white, or as near white
// as reads (4.5 : 1) where the fill is light.
TEST(BodyPainter, TheNameInsideReadsOnTheBodysFillInEveryTheme) {
    gui::Headless ui;
    const std::array<std::uint8_t, 3> fills[] = {
        {200, 100, 50}, {250, 220, 80}, {240, 240, 235}, {30, 40, 120}, {125, 200, 255}};
    for (StudioTheme theme : {StudioTheme::LiquidOchre, StudioTheme::SlateDark, StudioTheme::PaperLight,
                              StudioTheme::Blueprint}) {
        const CanvasPalette palette = canvas_palette(theme);
        for (const auto& colour : fills) {
            for (BodyShape shape : {BodyShape{BoxShape{2.0, 1.0}}, BodyShape{CogwheelShape{1.0, 24, 0.1}}}) {
                Body body = make(shape);
                body.color = colour;
                const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
                    paint_body_shape(p, kCanvas, body, Camera{body.pos, 68.0}, palette, false);
                });
                const std::string what =
                    fmt::format("{} {},{},{} {}", theme_slug(theme), colour[0], colour[1], colour[2],
                                rec.texts().empty() ? "" : rec.texts()[0]->text);
                ASSERT_EQ(rec.texts().size(), 1u) << what;
                ASSERT_TRUE(rec.shapes_of(ShapeKind::Rect).empty()) << what << ": the name moved out";
                const gui::Color fill =
                    gui::composite(rec.shapes_of(ShapeKind::ConvexPolygon)[0]->fill, palette.background);
                EXPECT_GE(gui::contrast_ratio(rec.texts()[0]->fill, fill), 4.5) << what;
            }
        }
    }
}

// A static box of any size under any zoom hatches only what the canvas shows: never more lines than its
// 1700 px of x − y hold at the spacing (at least 11 px), and none when it lies off the canvas.
TEST(BoxPainter, AStaticBoxOfAnySizeHatchesOnlyWhatTheCanvasShows) {
    gui::Headless ui;
    for (double length_px : {0.0, 7.0, 1e4, 1e8}) {
        for (double scale : {14.0, 68.0, 320.0, 1e4}) {
            for (Vec2 offset : {Vec2{0, 0}, Vec2{0.3, -0.4}, Vec2{3, 0}}) {
                const double size = length_px / scale;
                Body slab = make(BoxShape{size, size / 3}, true);
                slab.angle = 0.3;
                const Camera camera{slab.pos - offset * size, scale};
                const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
                    paint_body_shape(p, kCanvas, slab, camera, kPalette, false);
                });
                const size_t lines = rec.shapes_of(ShapeKind::Line).size();
                EXPECT_LE(lines, 1700u / 11u + 3u) << length_px << " px at " << scale;
                if (offset.x > 2.0) {
                    EXPECT_EQ(lines, 0u) << length_px << " px at " << scale;
                }
                if (length_px >= 1e4 && scale <= 320.0 && offset == Vec2{0, 0}) {
                    EXPECT_GT(lines, 5u) << length_px << " px at " << scale;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kinora
