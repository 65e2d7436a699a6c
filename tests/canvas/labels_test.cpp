// The canvas's label layout: labels that would land on each other move apart (along their arrow first),
// keep off the rectangles they are told to keep clear of, stay inside the canvas, leave out what lies off
// it, let a higher rank keep its spot, and cost a bounded time however many crowd one point.
#include "canvas/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/annotations.h"
#include "canvas_fixture.h"

namespace kinora {
namespace {

using gui::Point;
using gui::Rect;

const CanvasPalette kPalette = canvas_palette(StudioTheme::LiquidOchre);

bool overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void expect_apart(const std::vector<Rect>& rects) {
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(overlap(rects[i], rects[j])) << "labels " << i << " and " << j << " overlap";
}

// The label boxes a frame drew: the rounded rectangles of the palette's label fill.
std::vector<Rect> label_boxes(const gui::FrameRecord& rec) {
    std::vector<Rect> out;
    for (const gui::ShapeRecord* s : rec.shapes_of(gui::ShapeKind::Rect))
        if (s->fill == kPalette.label_fill && s->radius == 4.0f) out.push_back(s->rect);
    return out;
}

TEST(CanvasLabels, LabelsOnOneSpotMoveApartAlongTheirArrowFirst) {
    gui::Headless ui;
    std::vector<Rect> drawn;
    const gui::FrameRecord& rec = test::paint_frame(ui, [&](const gui::Painter& p) {
        CanvasLabels labels;
        labels.add("T = 23.5 N", gui::Color::rgb(168, 85, 247), {400, 300}, {}, LabelRank::Element);
        labels.add("T=23.5N", gui::Color::rgb(168, 85, 247), {400, 300}, {0.0f, -1.0f});
        labels.add("G=19.6N", gui::Color::rgb(239, 68, 68), {400, 300}, {1.0f, 0.0f});
        drawn = labels.paint(p, kPalette);
    });
    ASSERT_EQ(drawn.size(), 3u);
    expect_apart(drawn);
    // The element's label keeps its spot; the arrows' labels slid along their arrows.
    EXPECT_EQ(drawn[0].center().x, 400.0f);
    EXPECT_EQ(drawn[0].center().y, 300.0f);
    EXPECT_EQ(drawn[1].center().x, 400.0f);
    EXPECT_LT(drawn[1].center().y, 300.0f);
    EXPECT_GT(drawn[2].center().x, 400.0f);
    EXPECT_EQ(drawn[2].center().y, 300.0f);
    // What was drawn is what the frame shows: the boxes, and the texts on them.
    EXPECT_EQ(label_boxes(rec), drawn);
    EXPECT_EQ(test::texts_of(rec), (std::vector<std::string>{"T = 23.5 N", "T=23.5N", "G=19.6N"}));
}

TEST(CanvasLabels, KeepClearOfNamesStayInsideAndLeaveOutWhatIsOffTheCanvas) {
    gui::Headless ui{{800.0f, 600.0f}};
    std::vector<Rect> drawn;
    const Rect name{350, 280, 450, 320};
    test::paint_frame(ui, [&](const gui::Painter& p) {
        CanvasLabels labels;
        labels.keep_clear(name);
        labels.add("over the name", gui::Color::white(), {400, 300});
        labels.add("past the right edge", gui::Color::white(), {795, 100});
        labels.add("off the canvas", gui::Color::white(), {-300, 100});
        labels.add_plain("27°", gui::Color::white(), {2, 590}, {gui::FontFace::Monospace, 10.0f});
        drawn = labels.paint(p, kPalette);
    });
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_FALSE(overlap(drawn[0], name));
    for (const Rect& r : drawn) {
        EXPECT_GE(r.left, 0.0f);
        EXPECT_LE(r.right, 800.0f);
        EXPECT_GE(r.top, 0.0f);
        EXPECT_LE(r.bottom, 600.0f);
    }
    EXPECT_LT(drawn[1].right, 800.0f);
}

TEST(CanvasLabels, TheHigherRankKeepsItsSpotAndThePointersLabelAlwaysShows) {
    gui::Headless ui;
    std::vector<Rect> drawn;
    test::paint_frame(ui, [&](const gui::Painter& p) {
        CanvasLabels labels;
        labels.add("a force", gui::Color::white(), {300, 200}, {1.0f, 0.0f}, LabelRank::Vector);
        labels.add("the hint", gui::Color::white(), {300, 200}, {}, LabelRank::Pointer);
        drawn = labels.paint(p, kPalette);
    });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].center(), (Point{300, 200}));  // the pointer's, placed first
    EXPECT_FALSE(overlap(drawn[0], drawn[1]));
}

// Thousands of labels on one point (a pile of bodies with their diagrams): none overlaps, and the ones
// without room nearby are left out.
TEST(CanvasLabels, ACrowdOnOnePointIsLaidOutWithoutOverlaps) {
    gui::Headless ui;
    std::vector<Rect> drawn;
    test::paint_frame(ui, [&](const gui::Painter& p) {
        CanvasLabels labels;
        for (int i = 0; i < 3000; ++i)
            labels.add("N=19.6N", gui::Color::white(), {500, 400}, {0.0f, i % 2 ? 1.0f : -1.0f});
        drawn = labels.paint(p, kPalette);
    });
    EXPECT_GT(drawn.size(), 10u);
    EXPECT_LT(drawn.size(), 100u);
    expect_apart(drawn);
}

// However many labels a frame is given, a bounded number is laid out: labels spread over the canvas (more
// than fit) draw at most the budget, and the selection's label, added last, still shows.
TEST(CanvasLabels, AFrameLaysOutABoundedNumberOfLabels) {
    gui::Headless ui;
    std::vector<Rect> drawn;
    test::paint_frame(ui, [&](const gui::Painter& p) {
        CanvasLabels labels;
        // Small plain texts apart from each other: every one would fit.
        for (int i = 0; i < 18000; ++i)
            labels.add_plain(
                ".", gui::Color::white(),
                {5.0f + static_cast<float>(i % 200) * 6.5f, 5.0f + static_cast<float>(i / 200) * 9.0f},
                {gui::FontFace::Proportional, 6.0f});
        // Far off the canvas: left out before it is measured.
        for (int i = 0; i < 40000; ++i) labels.add("far", gui::Color::white(), {-1e6f, 1e6f});
        labels.add("chosen", gui::Color::white(), {600, 400}, {}, LabelRank::Selection);
        drawn = labels.paint(p, kPalette);
    });
    EXPECT_EQ(drawn.size(), 3000u);  // the selection's among them
    EXPECT_EQ(drawn.front().center().x, 600.0f);
    expect_apart(drawn);
}

}  // namespace
}  // namespace kinora
