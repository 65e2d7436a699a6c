// Arrows, labels, the ruler and the tool icons, read back from the painter's record.
#include "canvas/annotations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "gui_kit/contrast.h"

namespace kinora {
namespace {

using gui::Color;
using gui::Point;
using gui::ShapeKind;
using test::paint_frame;

const CanvasPalette kPalette = canvas_palette(StudioTheme::SlateDark);
const Color kRed = Color::rgb(239, 68, 68);

TEST(PaintArrow, ShorterThanThreePixelsDrawsNothingAndThreeDrawsHalfShaftHalfHead) {
    gui::Headless ui;
    const auto& none = paint_frame(ui, [](const gui::Painter& p) {
        paint_arrow(p, kRed, std::nullopt, kPalette, {0, 0}, {2, 2}, 2.0f);  // L = 2.83
    });
    EXPECT_TRUE(none.shapes.empty());

    const auto& three = paint_frame(ui, [](const gui::Painter& p) {
        paint_arrow(p, kRed, std::nullopt, kPalette, {0, 0}, {3, 0}, 2.0f);
    });
    const auto lines = three.shapes_of(ShapeKind::Line);
    const auto heads = three.shapes_of(ShapeKind::ConvexPolygon);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_FLOAT_EQ(distance(lines[0]->points[0], lines[0]->points[1]), 1.5f);  // shaft to the head's base
    EXPECT_EQ(heads[0]->points[0], (Point{3, 0}));
    EXPECT_FLOAT_EQ(heads[0]->points[1].x, 1.5f);  // H = min(8, 1.5)
    EXPECT_FLOAT_EQ(heads[0]->points[1].y, 0.45f * 1.5f);
    EXPECT_EQ(heads[0]->fill, kRed);
    EXPECT_FALSE(heads[0]->stroke.visible());
}

TEST(PaintArrow, HeadLengthFollowsTheWidthWithinItsLimits) {
    struct Case {
        float width;
        float head;
    };
    const Case cases[] = {{1.0f, 8.0f}, {2.0f, 8.4f}, {3.0f, 12.6f}, {4.0f, 14.0f}, {6.0f, 14.0f}};
    for (const Case& c : cases) {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_arrow(p, kRed, std::nullopt, kPalette, {10, 50}, {40, 50}, c.width);  // 30 px long
        });
        const auto heads = rec.shapes_of(ShapeKind::ConvexPolygon);
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_NEAR(40.0f - heads[0]->points[1].x, c.head, 1e-4f) << c.width;
        EXPECT_NEAR(rec.shapes_of(ShapeKind::Line)[0]->stroke.width, c.width, 1e-6f);
    }
}

TEST(PaintArrow, LabelSitsBesideTheTipAndAnEmptyLabelDrawsOnlyItsBox) {
    gui::Headless ui;
    const auto& labelled = paint_frame(ui, [](const gui::Painter& p) {
        paint_arrow(p, kRed, std::string_view("F = 9.81 N"), kPalette, {100, 100}, {100, 40}, 2.0f);
    });
    const gui::ShapeRecord* text = labelled.text("F = 9.81 N");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fill, label_text_color(kRed, kPalette));
    // u = (0, -1), n = (1, 0): centre at tip + 10 u + 6 n.
    const auto boxes = labelled.shapes_of(ShapeKind::Rect);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0]->rect.center().x, 106.0f, 1e-3f);
    EXPECT_NEAR(boxes[0]->rect.center().y, 30.0f, 1e-3f);

    const auto& empty = paint_frame(ui, [](const gui::Painter& p) {
        paint_arrow(p, kRed, std::string_view(""), kPalette, {100, 100}, {100, 40}, 2.0f);
    });
    EXPECT_EQ(empty.shapes_of(ShapeKind::Rect).size(), 1u);
    EXPECT_TRUE(empty.texts().empty());
}

// A label beside the tip must not hide the head that tells the direction: a horizontal or slanting arrow's
// wide label moves out along the arrow until the tip lies outside its box.
TEST(PaintArrow, LabelNeverCoversTheArrowhead) {
    struct Case {
        Point start, tip;
    };
    const Case cases[] = {
        {{100, 100}, {220, 100}},  // to the right
        {{300, 100}, {180, 100}},  // to the left
        {{100, 200}, {190, 170}},  // up and to the right, a force dragged on a box
        {{300, 100}, {270, 130}},  // a short tangential component down the slope
        {{100, 100}, {100, 40}},   // straight up: already clear
        {{100, 40}, {100, 100}},   // straight down, as a weight
    };
    for (const Case& c : cases) {
        gui::Headless ui;
        const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
            paint_arrow(p, kRed, std::string_view("F1 = 33.0 N"), kPalette, c.start, c.tip, 2.6f);
        });
        const auto boxes = rec.shapes_of(ShapeKind::Rect);
        const auto heads = rec.shapes_of(ShapeKind::ConvexPolygon);
        ASSERT_EQ(boxes.size(), 1u);
        ASSERT_EQ(heads.size(), 1u);
        const gui::Rect box = boxes[0]->rect;
        for (const Point& corner : heads[0]->points)
            EXPECT_FALSE(box.contains(corner))
                << c.tip.x << "," << c.tip.y << " head corner " << corner.x << "," << corner.y;
        // Still beside the tip, not far away: its centre within the half box plus 12 px of it.
        const Point d = box.center() - c.tip;
        EXPECT_LE(std::hypot(d.x, d.y), std::hypot(box.width() / 2, box.height() / 2) + 12.0f);
    }
}

TEST(PaintLabel, BoxIsTheTextSizePlusPaddingCentredOnThePoint) {
    gui::Headless ui;
    const auto& rec = paint_frame(ui, [](const gui::Painter& p) {
        paint_label(p, "m = 2.0 kg", kPalette.ink, kPalette, {200, 100});
        paint_label(p, "", kPalette.ink, kPalette, {50, 50});
    });
    const auto boxes = rec.shapes_of(ShapeKind::Rect);
    ASSERT_EQ(boxes.size(), 2u);
    const gui::ShapeRecord* text = rec.text("m = 2.0 kg");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font, (gui::FontSpec{gui::FontFace::Proportional, 10.5f}));
    EXPECT_NEAR(boxes[0]->rect.width(), text->rect.width() + 7.0f, 1e-3f);
    EXPECT_NEAR(boxes[0]->rect.height(), 10.5f + 3.5f, 1e-3f);
    EXPECT_EQ(boxes[0]->rect.center(), (Point{200, 100}));
    EXPECT_NEAR(text->rect.left, boxes[0]->rect.left + 3.5f, 1e-3f);
    EXPECT_NEAR(text->rect.top, boxes[0]->rect.top + 1.75f, 1e-3f);
    EXPECT_EQ(boxes[0]->fill, kPalette.label_fill);
    EXPECT_FLOAT_EQ(boxes[0]->radius, 4.0f);
    // The empty label: a 7 × 3.5 box and no text.
    EXPECT_FLOAT_EQ(boxes[1]->rect.width(), 7.0f);
    EXPECT_FLOAT_EQ(boxes[1]->rect.height(), 3.5f);
    EXPECT_EQ(rec.texts().size(), 1u);
}

// The canvas's coloured labels (lamp yellow, light blue, amber, green, red and the ink) read on their box
// over the canvas in every theme: 4.5 : 1 by the accessibility rule, written out here. Colours that already
// read are kept.
TEST(PaintLabel, ColouredTextsReadOnTheBoxInEveryTheme) {
    auto luminance = [](gui::Color c) {
        auto lin = [](std::uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
    };
    auto ratio = [&](gui::Color a, gui::Color b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The box's fill (premultiplied) laid over the canvas background.
    auto box_on = [](const CanvasPalette& p) {
        const gui::Color f = p.label_fill, b = p.background;
        auto over = [&](std::uint8_t top, std::uint8_t bottom) {
            return static_cast<std::uint8_t>(std::lround(top + bottom * (255 - f.a) / 255.0));
        };
        return gui::Color::rgb(over(f.r, b.r), over(f.g, b.g), over(f.b, b.b));
    };
    const gui::Color colours[] = {gui::Color::rgb(250, 204, 21),  gui::Color::rgb(56, 189, 248),
                                  gui::Color::rgb(125, 211, 252), gui::Color::rgb(245, 158, 11),
                                  gui::Color::rgb(16, 185, 129),  gui::Color::rgb(239, 68, 68)};
    for (StudioTheme theme : {StudioTheme::LiquidOchre, StudioTheme::SlateDark, StudioTheme::PaperLight,
                              StudioTheme::Blueprint}) {
        const CanvasPalette palette = canvas_palette(theme);
        const gui::Color box = box_on(palette);
        std::vector<gui::Color> all(std::begin(colours), std::end(colours));
        all.push_back(palette.ink);
        for (gui::Color colour : all) {
            gui::Headless ui;
            const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
                paint_label(p, "I = 1.2 A", colour, palette, {200, 100});
            });
            ASSERT_EQ(rec.texts().size(), 1u);
            const gui::Color drawn = rec.texts()[0]->fill;
            const std::string what =
                fmt::format("{} {},{},{}", theme_slug(theme), colour.r, colour.g, colour.b);
            // Its strongest pixel, where the anti-aliased text covers the most of one, reads too.
            auto strongest = [&](gui::Color c) {
                auto m = [](std::uint8_t b, std::uint8_t t) {
                    return static_cast<std::uint8_t>(std::lround(b + (t - b) * gui::kTextPeakCoverage));
                };
                return gui::Color::rgb(m(box.r, c.r), m(box.g, c.g), m(box.b, c.b));
            };
            EXPECT_GE(ratio(strongest(drawn), box), 4.5) << what;
            if (ratio(strongest(colour), box) >= 4.5) {
                EXPECT_EQ(drawn, colour) << what;
            }
        }
    }
}

TEST(PaintRuler, StraightUpHasNoHorizontalLegAndReadsNinetyDegrees) {
    gui::Headless ui({800, 600});
    const Camera camera{{0.0, 0.0}, 50.0};
    const gui::Rect rect{0, 0, 800, 600};
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_ruler(p, rect, camera, StudioTheme::LiquidOchre, {1.0, 1.0}, {1.0, 3.0});
    });
    ASSERT_NE(rec.text("d = 2.000 m  |  Δx = +0.00 m, Δy = +2.00 m  |  ∠ +90.0°"), nullptr);
    // The vertical leg is 100 px: dashes start every 9 px (12 of them), 5 px long, the last cut at 100.
    int dashes = 0;
    for (const gui::ShapeRecord* l : rec.shapes_of(ShapeKind::Line)) {
        if (l->stroke.width == 1.2f) {
            ++dashes;
            EXPECT_FLOAT_EQ(l->points[0].x, l->points[1].x);  // all vertical
            EXPECT_LE(distance(l->points[0], l->points[1]), 5.0f + 1e-4f);
            EXPECT_EQ(l->stroke.color, Color::from_unmultiplied(56, 189, 248, 125));
        }
    }
    EXPECT_EQ(dashes, 12);
    const auto dots = rec.shapes_of(ShapeKind::Circle);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_FLOAT_EQ(dots[0]->radius, 4.0f);
    // The label is centred 16 px above the segment's midpoint.
    const auto boxes = rec.shapes_of(ShapeKind::Rect);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0]->rect.center().x, 450.0f, 1e-3f);
    EXPECT_NEAR(boxes[0]->rect.center().y, 300.0f - 100.0f - 16.0f, 1e-3f);
}

TEST(PaintRuler, HorizontalRulerShowsAZeroRiseWithItsSign) {
    gui::Headless ui;
    const Camera camera{{0.0, 0.0}, 68.0};
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_ruler(p, {0, 0, 1320, 820}, camera, StudioTheme::SlateDark, {-1.0, 0.5}, {-3.5, 0.5});
    });
    ASSERT_NE(rec.text("d = 2.500 m  |  Δx = -2.50 m, Δy = +0.00 m  |  ∠ +180.0°"), nullptr);
}

// A leg too short for its decimals reads +0.00 whichever way it points, never "-0.00".
TEST(PaintRuler, ALegBelowItsDecimalsReadsZeroNotANegativeZero) {
    gui::Headless ui;
    const Camera camera{{0.0, 0.0}, 68.0};
    const auto& rec = paint_frame(ui, [&](const gui::Painter& p) {
        paint_ruler(p, {0, 0, 1320, 820}, camera, StudioTheme::PaperLight, {1.0, 1.0}, {0.999, -1.0});
    });
    ASSERT_NE(rec.text("d = 2.000 m  |  Δx = +0.00 m, Δy = -2.00 m  |  ∠ -90.0°"), nullptr);
}

TEST(ToolGlyph, GlyphEighteenIsTheRulerIconNotTheToolWithThatId) {
    gui::Headless ui;
    const gui::Rect button{100, 100, 122, 122};
    const auto& ruler = paint_frame(ui, [&](const gui::Painter& p) {
        paint_tool_glyph(p, button, static_cast<ToolGlyph>(18), Color::white());
    });
    const auto lines = ruler.shapes_of(ShapeKind::Line);
    ASSERT_EQ(lines.size(), 3u);
    // Drawing area 103.5 .. 118.5: the ruler's diagonal from (l, b - 3) to (r, t + 3).
    EXPECT_EQ(lines[0]->points[0], (Point{103.5f, 115.5f}));
    EXPECT_EQ(lines[0]->points[1], (Point{118.5f, 106.5f}));
    EXPECT_FLOAT_EQ(lines[0]->stroke.width, 1.7f);
    EXPECT_TRUE(ruler.shapes_of(ShapeKind::Circle).empty());

    const auto& launch = paint_frame(
        ui, [&](const gui::Painter& p) { paint_tool_glyph(p, button, ToolGlyph::Launch, Color::white()); });
    EXPECT_EQ(launch.shapes_of(ShapeKind::Line).size(), 2u);
    EXPECT_EQ(launch.shapes_of(ShapeKind::Circle).size(), 1u);
}

TEST(ToolGlyph, EveryGlyphDrawsInsideItsButtonInTheGivenColour) {
    const gui::Rect button{40, 40, 62, 62};
    const Color c = Color::rgb(255, 138, 76);
    for (int g = 0; g < kToolGlyphCount; ++g) {
        gui::Headless ui;
        const auto& rec = paint_frame(
            ui, [&](const gui::Painter& p) { paint_tool_glyph(p, button, static_cast<ToolGlyph>(g), c); });
        ASSERT_FALSE(rec.shapes.empty()) << g;
        for (const gui::ShapeRecord& s : rec.shapes) {
            EXPECT_GE(s.rect.left, button.left) << g;
            EXPECT_GE(s.rect.top, button.top) << g;
            EXPECT_LE(s.rect.right, button.right) << g;
            EXPECT_LE(s.rect.bottom, button.bottom) << g;
            const Color used = s.stroke.visible() ? s.stroke.color : s.fill;
            // Premultiplied at a low alpha the channels round; unmultiplied they come back within 2.
            const gui::UnmultipliedRgba u = gui::unmultiply(used);
            EXPECT_NEAR(u.r, 255, 2) << g;
            EXPECT_NEAR(u.g, 138, 2) << g;
            EXPECT_NEAR(u.b, 76, 2) << g;
        }
    }
}

// The toolkit fills a polygon as a fan of triangles from its first point: a fill covers its outline, and
// nothing beside it, only when every triangle of that fan turns the same way.
TEST(ToolGlyph, EveryFillIsAFanThatStaysInsideItsOutlineAndTheBoltKeepsItsNotches) {
    auto cross = [](Point o, Point a, Point b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    const gui::Rect button{0, 0, 22, 22};
    for (int g = 0; g < kToolGlyphCount; ++g) {
        gui::Headless ui;
        const auto& rec = paint_frame(
            ui, [&](const gui::Painter& p) { paint_tool_glyph(p, button, static_cast<ToolGlyph>(g), kRed); });
        for (const gui::ShapeRecord* fill : rec.shapes_of(ShapeKind::ConvexPolygon)) {
            const std::vector<Point>& pts = fill->points;
            bool positive = false, negative = false;
            for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
                const float turn = cross(pts[0], pts[i], pts[i + 1]);
                positive = positive || turn > 1e-4f;
                negative = negative || turn < -1e-4f;
            }
            EXPECT_FALSE(positive && negative) << "glyph " << g << " fills beyond its outline";
        }
    }
    // The bolt's fills add up to the area of its six-point outline: (cx + 1.5, t), (cx − 4, cy + 1),
    // (cx + 0.5, cy + 1), (cx − 1.5, b), (cx + 4.5, cy − 1), (cx, cy − 1) with t, b = cy ∓ 7.5.
    gui::Headless ui;
    const auto& bolt = paint_frame(
        ui, [&](const gui::Painter& p) { paint_tool_glyph(p, button, ToolGlyph::Electric, kRed); });
    const Point outline[] = {{1.5f, -7.5f}, {-4, 1}, {0.5f, 1}, {-1.5f, 7.5f}, {4.5f, -1}, {0, -1}};
    float outline_area = 0.0f;
    for (std::size_t i = 0; i < 6; ++i)
        outline_area += cross({0, 0}, outline[i], outline[(i + 1) % 6]) / 2.0f;
    float filled = 0.0f;
    for (const gui::ShapeRecord* fill : bolt.shapes_of(ShapeKind::ConvexPolygon)) {
        for (std::size_t i = 1; i + 1 < fill->points.size(); ++i)
            filled += std::fabs(cross(fill->points[0], fill->points[i], fill->points[i + 1])) / 2.0f;
    }
    EXPECT_NEAR(filled, std::fabs(outline_area), 1e-3f);
}

TEST(ToolGlyph, CogHasTwentyFourPointsAndBallAndWheelUseTheShorterSide) {
    gui::Headless ui;
    const gui::Rect button{0, 0, 22, 22};
    const auto& cog = paint_frame(
        ui, [&](const gui::Painter& p) { paint_tool_glyph(p, button, ToolGlyph::Cog, Color::white()); });
    const auto outline = cog.shapes_of(ShapeKind::Polyline);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0]->points.size(), 24u);
    EXPECT_TRUE(outline[0]->closed);
    // R = 0.5 × 15 = 7.5; the hub circle is 0.45 × 0.68 R.
    ASSERT_EQ(cog.shapes_of(ShapeKind::Circle).size(), 1u);
    EXPECT_NEAR(cog.shapes_of(ShapeKind::Circle)[0]->radius, 0.45f * 0.68f * 7.5f, 1e-5f);

    const auto& ball = paint_frame(ui, [&](const gui::Painter& p) {
        paint_tool_glyph(p, {0, 0, 30, 22}, ToolGlyph::Ball, Color::white());
    });
    EXPECT_NEAR(ball.shapes_of(ShapeKind::Circle)[0]->radius, 0.45f * 15.0f, 1e-5f);
    const auto& pin = paint_frame(ui, [&](const gui::Painter& p) {
        paint_tool_glyph(p, {0, 0, 30, 22}, ToolGlyph::PinMotor, Color::white());
    });
    EXPECT_NEAR(pin.shapes_of(ShapeKind::Circle)[0]->radius, 0.36f * 23.0f, 1e-5f);  // the width, not s
}

}  // namespace
}  // namespace kinora
