// The painter's dashed line: its cost is bounded by the clip rectangle, whatever the line's length or
// how far its ends lie outside, and the dashes keep their places along the line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"

namespace kinora::gui {
namespace {

// The lines one frame's dashed line drew (copies: the next frame replaces the record).
std::vector<ShapeRecord> dashes(Headless& ui, const Rect& clip, Point a, Point b, float dash, float gap) {
    const FrameRecord& rec = ui.frame([&](Context& ctx) {
        central_panel(ctx, std::nullopt, [&] {
            Painter(ctx, clip).dashed_line(a, b, {1.5f, Color::white()}, dash, gap);
        });
    });
    std::vector<ShapeRecord> out;
    for (const ShapeRecord* s : rec.shapes_of(ShapeKind::Line)) out.push_back(*s);
    return out;
}

TEST(Painter, DashedLineDrawsOnlyTheDashesTheClipRectangleShows) {
    Headless ui;
    const Rect clip{100.0f, 50.0f, 900.0f, 650.0f};
    struct Case {
        std::string name;
        Point a, b;
    };
    // Horizontal, diagonal and steep lines of 0, 7, 1e4 and 1e8 points, some with both ends far outside.
    const Case cases[] = {
        {"empty", {400.0f, 300.0f}, {400.0f, 300.0f}},
        {"short", {400.0f, 300.0f}, {407.0f, 300.0f}},
        {"across", {-4900.0f, 300.0f}, {5100.0f, 300.0f}},
        {"diagonal 1e4", {500.0f, 350.0f}, {500.0f + 7071.0f, 350.0f + 7071.0f}},
        {"1e8 across", {-5e7f, 300.0f}, {5e7f, 300.0f}},
        {"1e8 diagonal", {-3.5e7f, -3.5e7f}, {3.5e7f, 3.5e7f}},
        {"1e8 steep from inside", {450.0f, 300.0f}, {450.0f + 1e4f, 300.0f + 1e8f}},
        {"past 2^24 from far away", {-1e9f, 320.0f}, {2e9f, 330.0f}},
        {"far away, never crossing", {-1e8f, -1e8f}, {1e8f, -1e8f + 10.0f}},
    };
    const float dash = 6.0f, gap = 4.0f;
    // No dash can be shorter than what is left of one at an edge, so the view holds at most its diagonal
    // over the period, plus the two cut at the edges.
    const float diagonal = std::hypot(clip.width(), clip.height());
    const std::size_t bound = static_cast<std::size_t>(diagonal / (dash + gap)) + 2;
    for (const Case& c : cases) {
        const auto drawn = dashes(ui, clip, c.a, c.b, dash, gap);
        EXPECT_LE(drawn.size(), bound) << c.name;
        for (const ShapeRecord& s : drawn) {
            ASSERT_EQ(s.points.size(), 2u);
            for (Point p : s.points) {
                EXPECT_TRUE(clip.shrink(-3.0f).contains(p)) << c.name << " " << p.x << "," << p.y;
            }
            EXPECT_LE(std::hypot(s.points[1].x - s.points[0].x, s.points[1].y - s.points[0].y), dash + 0.01f)
                << c.name;
        }
    }
    EXPECT_TRUE(dashes(ui, clip, cases[0].a, cases[0].b, dash, gap).empty());
    EXPECT_EQ(dashes(ui, clip, cases[1].a, cases[1].b, dash, gap).size(), 1u);  // 6 on, 1 of the gap
    EXPECT_TRUE(dashes(ui, clip, cases[8].a, cases[8].b, dash, gap).empty());
    // Lines that cross the view show the dashes its visible length holds (the steep one from inside runs
    // 350 points down to the bottom edge).
    for (int i : {2, 3, 4, 5, 6, 7}) {
        EXPECT_GE(dashes(ui, clip, cases[i].a, cases[i].b, dash, gap).size(), 34u) << cases[i].name;
    }
}

TEST(Painter, DashedLineKeepsItsDashesWhereTheyFallFromTheStart) {
    Headless ui;
    const Rect clip{0.0f, 0.0f, 800.0f, 600.0f};
    // From -1e8 (a multiple of the 10-point period) the dashes start at every multiple of 10 and run 6.
    const auto far = dashes(ui, clip, {-1e8f, 300.0f}, {1e8f, 300.0f}, 6.0f, 4.0f);
    ASSERT_GE(far.size(), 79u);
    for (const ShapeRecord& s : far) {
        const float from = std::min(s.points[0].x, s.points[1].x),
                    to = std::max(s.points[0].x, s.points[1].x);
        if (from <= clip.left - 2.0f || to >= clip.right + 2.0f) continue;  // cut at an edge
        EXPECT_NEAR(std::fmod(from, 10.0f), 0.0f, 1e-3f) << from;
        EXPECT_NEAR(to - from, 6.0f, 1e-3f) << from;
    }
    // The same dashes as a short line from the same start: a far start moves none of them.
    const auto near_start = dashes(ui, clip, {-20.0f, 300.0f}, {1000.0f, 300.0f}, 6.0f, 4.0f);
    ASSERT_EQ(near_start.size(), far.size());
    for (std::size_t i = 0; i < far.size(); ++i) {
        EXPECT_NEAR(near_start[i].points[0].x, far[i].points[0].x, 1e-3f);
        EXPECT_NEAR(near_start[i].points[1].x, far[i].points[1].x, 1e-3f);
    }
    // Dashes too fine to tell apart, or a pattern that cannot be drawn, give one line or nothing.
    EXPECT_EQ(dashes(ui, clip, {0.0f, 10.0f}, {500.0f, 10.0f}, 0.2f, 0.1f).size(), 1u);
    EXPECT_TRUE(dashes(ui, clip, {0.0f, 10.0f}, {500.0f, 10.0f}, 0.0f, 4.0f).empty());
    EXPECT_TRUE(dashes(ui, clip, {0.0f, 10.0f}, {NAN, 10.0f}, 6.0f, 4.0f).empty());
    EXPECT_TRUE(dashes(ui, clip, {0.0f, 10.0f}, {INFINITY, 10.0f}, 6.0f, 4.0f).empty());
}

}  // namespace
}  // namespace kinora::gui
