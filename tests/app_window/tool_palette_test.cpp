// The tool column and the toolbar at the window's sizes, in the real program under Xvfb with real input
// (XTEST): at the default 1320 × 820 every tool button and every toolbar item shows without scrolling
// (the last tool and the last toolbar items answer a click), and at the least size, 880 × 560, the column
// has a scroll bar a person sees and drags to bring the last tools up. Where things lie comes from the
// same layout drawn headless at the window's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic_window.h"
#include "support/toolbar_items.h"

namespace kinora {
namespace {

using test::at;
using test::count_in;
using test::xdotool;

constexpr const char* kTools[] = {"Select", "Ruler", "Block",   "Ball",  "Ramp",     "Wall",   "Polygon",
                                  "Cog",    "Wheel", "Pulley",  "Water", "Electric", "Spring", "Cable",
                                  "Belt",   "Rod",   "Pin/Mot", "Force", "Launch"};

// Liquid Ochre: the inactive tools' glyphs and labels (214, 226, 242), the active tool's fill (37, 99, 235).
int ink_in(const test::Screenshot& s, const gui::Rect& r) { return count_in(s, r, 214, 226, 242, 40); }
// The fewest pixels of that ink a glyph and its label show (Water and Electric show the fewest, 14).
constexpr int kInkedTool = 8;
int blue_in(const test::Screenshot& s, const gui::Rect& r) { return count_in(s, r, 37, 99, 235, 12); }
int area(const gui::Rect& r) { return static_cast<int>(r.width() * r.height()); }

gui::Rect widget_rect(const gui::FrameRecord& rec, const std::string& text) {
    const gui::WidgetRecord* w = rec.widget(text);
    if (!w) {
        ADD_FAILURE() << "no " << text << " in the headless layout";
        return {};
    }
    return w->rect;
}

// The strip right of the buttons where the column's scroll bar runs: the rows of it that show the bar's
// pale handle over the dark panel.
std::vector<int> bar_rows(const test::Screenshot& s, const gui::Rect& column, float buttons_right) {
    std::vector<int> rows;
    for (int y = static_cast<int>(column.top); y < static_cast<int>(column.bottom); ++y) {
        int bright = 0;
        for (int x = static_cast<int>(buttons_right) + 1; x < static_cast<int>(column.right) - 1; ++x) {
            const unsigned char* p = s.at(x, y);
            bright += p[0] + p[1] + p[2] > 3 * 90;
        }
        if (bright >= 5) rows.push_back(y);
    }
    return rows;
}

TEST(ClassicToolColumnWindow, EveryToolAndToolbarItemShowsAtTheDefaultSize) {
    test::ClassicWindow w;
    ASSERT_TRUE(w.start("classic_tool_column_window", "default", {.args = {"-p", "atwood"}})) << w.errors();
    test::HeadlessLayout layout;
    const gui::FrameRecord& rec = layout.settle();
    const gui::Rect bar = widget_rect(rec, "top toolbar");
    const gui::Rect column = widget_rect(rec, "tool column");

    // The layout: the toolbar on one line within the window, the whole column above the status bar.
    const float line = widget_rect(rec, "Kinora Physics").center().y;
    for (const char* item : test::kToolbarItems) {
        SCOPED_TRACE(item);
        const gui::Rect r = widget_rect(rec, item);
        EXPECT_NEAR(r.center().y, line, 6.0f) << "wrapped onto another line";
        EXPECT_LE(r.right, test::kClassicSize.x);
        EXPECT_LE(r.bottom, bar.bottom);
    }
    for (const char* tool : kTools) {
        SCOPED_TRACE(tool);
        const gui::Rect r = widget_rect(rec, tool);
        EXPECT_GE(r.top, column.top);
        EXPECT_LE(r.bottom, column.bottom - 4.0f) << "below the column's visible part";
    }

    // The window shows each tool's glyph and label, Select's button blue.
    const auto painted = [&](const test::Screenshot& s) {
        for (const char* tool : kTools)
            if (std::string(tool) != "Select" && ink_in(s, widget_rect(rec, tool)) < kInkedTool) return false;
        return blue_in(s, widget_rect(rec, "Select")) > area(widget_rect(rec, "Select")) / 2;
    };
    const std::optional<test::Screenshot> shot =
        test::shot_until(w.display, w.window, w.dir + "/tools.png", painted);
    ASSERT_TRUE(shot.has_value()) << w.errors();
    for (const char* tool : kTools) {
        if (std::string(tool) == "Select") continue;
        EXPECT_GE(ink_in(*shot, widget_rect(rec, tool)), kInkedTool)
            << tool << " does not show (see " << w.dir << ")";
    }
    // No scroll bar: in the gaps between the buttons, where nothing else is drawn, the right part of the
    // column stays dark.
    int bright = 0;
    for (std::size_t i = 1; i < std::size(kTools); ++i) {
        const gui::Rect above = widget_rect(rec, kTools[i - 1]), below = widget_rect(rec, kTools[i]);
        for (int y = static_cast<int>(above.bottom) + 1; y < static_cast<int>(below.top) - 1; ++y)
            for (int x = static_cast<int>(above.right) - 12; x < static_cast<int>(column.right) - 1; ++x) {
                const unsigned char* p = shot->at(x, y);
                bright += p[0] + p[1] + p[2] > 3 * 90;
            }
    }
    EXPECT_LT(bright, 10) << "a scroll bar over a column that needs none";

    // The last tool answers a click where it shows: its button turns blue.
    const gui::Rect launch = widget_rect(rec, "Launch");
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, launch.center()) + " click 1"));
    const std::optional<test::Screenshot> chosen =
        test::shot_until(w.display, w.window, w.dir + "/launch.png",
                         [&](const test::Screenshot& s) { return blue_in(s, launch) > area(launch) / 2; });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_GT(blue_in(*chosen, launch), area(launch) / 2) << "Launch was not chosen";

    // So does the toolbar's "?" near its end: the keyboard reference opens over the middle of the window.
    const gui::Rect middle{400.0f, 300.0f, 900.0f, 500.0f};
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, widget_rect(rec, "?").center()) + " click 1"));
    const std::optional<test::Screenshot> reference = test::shot_until(
        w.display, w.window, w.dir + "/reference.png",
        [&](const test::Screenshot& s) { return test::change_in(*chosen, s, middle) > 0.2; });
    ASSERT_TRUE(reference.has_value());
    EXPECT_GT(test::change_in(*chosen, *reference, middle), 0.2) << "the keyboard reference did not open";

    EXPECT_EQ(w.close(), 0) << w.errors();
}

TEST(ClassicToolColumnWindow, AtTheLeastSizeTheColumnScrollsByABarOneCanSeeAndDrag) {
    test::ClassicWindow w;
    ASSERT_TRUE(w.start("classic_tool_column_window", "least", {.args = {"-p", "atwood"}})) << w.errors();
    const gui::Point least{880.0f, 560.0f};
    ASSERT_TRUE(xdotool(w.display, "windowsize " + std::to_string(w.window) + " 880 560"));
    test::HeadlessLayout layout("atwood", StudioTheme::LiquidOchre, least);
    const gui::FrameRecord& rec = layout.settle();
    const gui::Rect column = widget_rect(rec, "tool column");
    const gui::Rect select = widget_rect(rec, "Select");
    ASSERT_GT(widget_rect(rec, "Launch").bottom, column.bottom) << "the column should need its bar here";
    const auto least_shot = [&](const std::string& png,
                                const std::function<bool(const test::Screenshot&)>& done) {
        return test::shot_until(w.display, w.window, png, done, test::kStateSeconds,
                                static_cast<int>(least.x));
    };

    // The bar: a handle at least 6 px wide beside the buttons, over a good part of the column's height.
    std::vector<int> rows;
    const std::optional<test::Screenshot> small =
        least_shot(w.dir + "/least.png", [&](const test::Screenshot& s) {
            if (s.height != static_cast<int>(least.y)) return false;
            rows = bar_rows(s, column, select.right);
            return rows.size() > 60;
        });
    ASSERT_TRUE(small.has_value()) << w.errors();
    ASSERT_GT(rows.size(), 60u) << "no scroll bar to see (see " << w.dir << "/least.png)";
    int widest = 0;
    const int middle_row = rows[rows.size() / 2];
    for (int x = static_cast<int>(select.right) + 1; x < static_cast<int>(column.right); ++x) {
        const unsigned char* p = small->at(x, middle_row);
        widest += p[0] + p[1] + p[2] > 3 * 90;
    }
    EXPECT_GE(widest, 6) << "a bar too thin to take hold of";

    // Dragged down by its handle, the column scrolls to its end: the handle moves down, and the last tool,
    // now at the column's foot, answers a click.
    const gui::Point grab{(select.right + column.right) / 2.0f, static_cast<float>(middle_row)};
    const gui::Point down{grab.x, column.bottom - 2.0f};
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, grab) + " mousedown 1"));
    // Each step waits for the window to take it, however slowly its frames come.
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, {grab.x, grab.y + 40.0f})));
    ASSERT_TRUE(least_shot(w.dir + "/dragging.png", [&](const test::Screenshot& s) {
                    const std::vector<int> now = bar_rows(s, column, select.right);
                    return !now.empty() && now.front() > rows.front() + 10;
                }).has_value());
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, down) + " mouseup 1"));
    std::vector<int> after;
    const std::optional<test::Screenshot> scrolled =
        least_shot(w.dir + "/scrolled.png", [&](const test::Screenshot& s) {
            after = bar_rows(s, column, select.right);
            return !after.empty() && after.back() >= static_cast<int>(column.bottom) - 16;
        });
    ASSERT_TRUE(scrolled.has_value());
    ASSERT_FALSE(after.empty());
    EXPECT_GE(after.back(), static_cast<int>(column.bottom) - 16)
        << "the handle did not reach the column's end";

    const gui::Rect last{column.left + 6.0f, column.bottom - 8.0f - (select.height()), select.right,
                         column.bottom - 8.0f};
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, last.center()) + " click 1"));
    const std::optional<test::Screenshot> chosen = least_shot(
        w.dir + "/launch.png", [&](const test::Screenshot& s) { return blue_in(s, last) > area(last) / 2; });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_GT(blue_in(*chosen, last), area(last) / 2) << "the last tool did not answer its click";

    EXPECT_EQ(w.close(), 0) << w.errors();
}

}  // namespace
}  // namespace kinora
