// The telemetry drawer and the floating windows in the real program under Xvfb, used with real input
// (XTEST): G opens the drawer over the bottom of the workspace, its top edge drags it taller, the side
// panel's splitter thrown across the window leaves the canvas room, F1 opens the keyboard reference, the
// theme button goes through the four themes, and without any network (a network namespace of its own) the
// toolbar's update button shows the updater window in its red error state.
// Where to click comes from the same layout drawn headless at the window's size.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "classic_window.h"

namespace kinora {
namespace {

using test::at;
using test::change_in;
using test::count_in;
using test::kClassicSize;
using test::near;
using test::read_text;
using test::settled_shot;
using test::xdotool;

// Joins a network namespace of its own: nothing but a loopback device that is down. Root may do so
// directly; others through a user namespace of their own.
bool leave_the_network() { return unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0; }

bool can_leave_the_network() {
    const pid_t pid = fork();
    if (pid == 0) _exit(leave_the_network() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The window with atwood, in a folder of its own for the test.
bool start(test::ClassicWindow& w, const std::string& name, test::Launch launch = {}) {
    launch.args = {"-p", "atwood"};
    return w.start("classic_drawer_window", name, launch);
}

// The same scene and size drawn headless: where a widget of the toolbar or a panel lies.
gui::Rect headless_rect(gui::WidgetKind kind, const std::string& text, bool drawer_open = false,
                        StudioTheme theme = StudioTheme::LiquidOchre, bool shortcuts_open = false) {
    test::HeadlessLayout layout("atwood", theme);
    layout.app->view.show_drawer = drawer_open;
    layout.app->shell.show_shortcuts = shortcuts_open;
    return layout.rect(kind, text);
}

TEST(ClassicDrawerWindow, GOpensTheDrawerOverTheBottomOfTheWorkspace) {
    test::ClassicWindow w;
    ASSERT_TRUE(start(w, "drawer")) << w.errors();

    const std::optional<test::Screenshot> before = settled_shot(w.display, w.window, w.dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->width, 1320);
    // The drawer's place: the bottom 195 points of the workspace, above the status bar.
    const gui::Rect drawer = headless_rect(gui::WidgetKind::HoverRegion, "telemetry plot", true);
    ASSERT_GT(drawer.height(), 100.0f);

    // A click into the canvas gives the window the keyboard; G opens the drawer.
    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, {700.0f, 300.0f}));
    ASSERT_TRUE(xdotool(w.display, "key g"));
    // Liquid Ochre: the plot area is outlined in (56, 32, 34), a 1-point line that may fall half on each of
    // two pixel rows, over the plot's fill (11, 7, 10); its hint is written in (214, 182, 168).
    const gui::Rect rim{drawer.left + 8.0f, drawer.top - 1.0f, drawer.right - 8.0f, drawer.top + 2.0f};
    const gui::Rect inside{drawer.left + 8.0f, drawer.top + 6.0f, drawer.right - 8.0f, drawer.top + 12.0f};
    const gui::Rect middle{drawer.center().x - 120.0f, drawer.center().y - 10.0f, drawer.center().x + 120.0f,
                           drawer.center().y + 10.0f};
    auto outline = [&](const test::Screenshot& s) {
        return count_in(s, rim, 56, 32, 34, 10) + count_in(s, rim, 33, 19, 22, 6);
    };
    auto bright = [&](const test::Screenshot& s) {
        int n = 0;
        for (int y = static_cast<int>(middle.top); y < static_cast<int>(middle.bottom); ++y)
            for (int x = static_cast<int>(middle.left); x < static_cast<int>(middle.right); ++x)
                n += s.at(x, y)[0] > 120;
        return n;
    };
    // Shots until the drawer shows whole: the frames between the key and the drawer laid out are not it.
    const std::optional<test::Screenshot> after =
        test::shot_until(w.display, w.window, w.dir + "/after.png", [&](const test::Screenshot& s) {
            return change_in(*before, s, drawer) > 0.05 &&
                   outline(s) > static_cast<int>(rim.width() * 0.9f) &&
                   count_in(s, inside, 11, 7, 10, 3) >
                       static_cast<int>(inside.width() * inside.height() * 0.9f) &&
                   bright(s) > 60 && count_in(s, middle, 214, 182, 168, 30) > 5;
        });
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(change_in(*before, *after, drawer), 0.05) << "the bottom of the workspace did not change";
    EXPECT_GT(outline(*after), static_cast<int>(rim.width() * 0.9f)) << "no plot frame";
    EXPECT_GT(count_in(*after, inside, 11, 7, 10, 3),
              static_cast<int>(inside.width() * inside.height() * 0.9f));
    EXPECT_GT(bright(*after), 60) << "no hint in the drawer";
    EXPECT_GT(count_in(*after, middle, 214, 182, 168, 30), 5) << "the hint is not in the muted colour";

    EXPECT_EQ(w.close(), 0) << w.errors();
}

// Shots until the pixel at `p` shows the colour (within 2 per channel); the last shot.
std::optional<test::Screenshot> shot_showing(const test::ClassicWindow& w, const std::string& png,
                                             gui::Point p, gui::Color colour) {
    return test::shot_until(w.display, w.window, png, [&](const test::Screenshot& s) {
        return near(s.at(static_cast<int>(p.x), static_cast<int>(p.y)), colour.r, colour.g, colour.b, 2);
    });
}

// The drawer's top edge, pressed on its lit line over the header's tabs, drags it 80 points taller. Then
// the side panel's splitter thrown to the window's far left and back, which once aborted the program: the
// canvas keeps its room and the window goes on.
TEST(ClassicDrawerWindow, TheTopEdgeDragsTheDrawerTallerAndASplitterThrownAcrossLeavesTheCanvas) {
    test::ClassicWindow w;
    ASSERT_TRUE(start(w, "resize")) << w.errors();
    ASSERT_TRUE(settled_shot(w.display, w.window, w.dir + "/before.png").has_value());
    const gui::Rect plot = headless_rect(gui::WidgetKind::HoverRegion, "telemetry plot", true);
    const gui::Rect drawer = headless_rect(gui::WidgetKind::Panel, "telemetry drawer", true);
    const gui::Rect tab = headless_rect(gui::WidgetKind::Selectable, "Energy (Ek,Ep)", true);
    ASSERT_GT(plot.height(), 100.0f);
    ASSERT_GT(tab.width(), 0.0f);
    // The plot's frame: a row of (56, 32, 34), or of its half-covered (33, 19, 22), across the plot.
    auto framed_at = [&](const test::Screenshot& shot, float top) {
        const gui::Rect rim{plot.left + 8.0f, top - 1.0f, plot.right - 8.0f, top + 2.0f};
        return count_in(shot, rim, 56, 32, 34, 10) + count_in(shot, rim, 33, 19, 22, 6) >
               static_cast<int>(rim.width() * 0.9f);
    };
    auto poll = [&](const std::string& name, const std::function<bool(const test::Screenshot&)>& seen) {
        for (int i = 0; i < test::polls(250) && w.child->running(); ++i) {
            const std::optional<test::Screenshot> shot =
                test::screenshot_window(w.display, w.window, w.dir + name);
            if (shot && shot->width == static_cast<int>(kClassicSize.x) && seen(*shot)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };

    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, {700.0f, 300.0f}));
    ASSERT_TRUE(xdotool(w.display, "key g"));
    ASSERT_TRUE(poll("/drawer.png", [&](const test::Screenshot& s) { return framed_at(s, plot.top); }))
        << "the drawer did not open";
    // Pressed on the edge's line where the header's tab lies beneath it, and dragged up in steps.
    const gui::Point edge{tab.center().x, drawer.top + 1.0f};
    std::string drag = "mousemove " + at(w.origin, edge) + " sleep 0.3 mousedown 1";
    for (int dy = 20; dy <= 80; dy += 20)
        drag += " sleep 0.2 mousemove " + at(w.origin, edge - gui::Point{0.0f, static_cast<float>(dy)});
    ASSERT_TRUE(xdotool(w.display, drag + " sleep 0.3 mouseup 1"));
    EXPECT_TRUE(
        poll("/taller.png", [&](const test::Screenshot& s) { return framed_at(s, plot.top - 80.0f); }))
        << "the drawer is not 80 points taller (see " << w.dir << "/taller.png)";

    // The side panel's splitter: pressed on its edge, dragged right a little, then to the window's far
    // left, and let go there.
    const gui::Rect side = headless_rect(gui::WidgetKind::Panel, "side panel", true);
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, {side.left, 181.0f}) +
                                       " sleep 0.3 mousedown 1 mousemove " +
                                       at(w.origin, {side.left + 44.0f, 181.0f}) + " mousemove " +
                                       at(w.origin, {59.0f, 181.0f}) + " sleep 0.5 mouseup 1"));
    // The canvas keeps 200 points between the tool column and the widened side panel: its background
    // (11, 7, 10) shows there once the panel has moved.
    const gui::Rect canvas_left{70.0f, 300.0f, 250.0f, 320.0f};
    EXPECT_TRUE(poll("/thrown.png",
                     [&](const test::Screenshot& s) {
                         return count_in(s, {270.0f, 300.0f, 300.0f, 320.0f}, 11, 7, 10, 4) < 300 &&
                                count_in(s, canvas_left, 11, 7, 10, 20) > 1000;
                     }))
        << "the side panel did not stop short of the canvas (see " << w.dir << "/thrown.png)";
    ASSERT_TRUE(w.child->running()) << w.errors();

    ASSERT_TRUE(w.display.request_close(w.window));
    EXPECT_EQ(w.child->wait_exit(test::kExitSeconds), 0) << w.errors();
}

TEST(ClassicDrawerWindow, F1OpensTheKeyboardReferenceAndTheThemeButtonGoesThroughTheFourThemes) {
    test::ClassicWindow w;
    ASSERT_TRUE(start(w, "themes")) << w.errors();
    const std::optional<test::Screenshot> before = settled_shot(w.display, w.window, w.dir + "/before.png");
    ASSERT_TRUE(before.has_value());

    // F1, pressed as a person does once the window has the keyboard: the reference opens in the middle.
    const gui::Rect card = headless_rect(gui::WidgetKind::Window, "Keyboard Shortcuts & Controls", false,
                                         StudioTheme::LiquidOchre, true);
    ASSERT_GT(card.height(), 200.0f);
    const gui::Point under_rows{card.center().x, card.bottom - 4.0f};
    ASSERT_TRUE(test::click_for_keyboard(w.display, w.window, w.origin, {700.0f, 300.0f}));
    ASSERT_TRUE(xdotool(w.display, "key F1"));
    std::optional<test::Screenshot> open =
        shot_showing(w, w.dir + "/shortcuts.png", under_rows, gui::Color::rgb(24, 14, 19));
    ASSERT_TRUE(open.has_value());
    EXPECT_TRUE(near(open->at(static_cast<int>(under_rows.x), static_cast<int>(under_rows.y)), 24, 14, 19, 2))
        << "no window fill under the rows";
    EXPECT_GT(change_in(*before, *open, card), 0.3) << "the keyboard reference did not open";
    // Its fifteen rows of grey text (the labels' 140) on the dark card.
    int text = 0;
    for (int y = static_cast<int>(card.top) + 30; y < static_cast<int>(card.bottom); ++y)
        for (int x = static_cast<int>(card.left); x < static_cast<int>(card.right); ++x)
            text += open->at(x, y)[0] > 100;
    EXPECT_GT(text, 3000) << "no rows in the keyboard reference: " << text;

    // The theme button, clicked four times: Slate Dark, Blueprint, Paper Light and back; each shows its
    // panel fill in the side panel and its window fill under the reference's rows.
    struct Step {
        StudioTheme from;
        gui::Color panel, window;
    };
    const Step steps[] = {
        {StudioTheme::LiquidOchre, gui::Color::rgb(15, 20, 28), gui::Color::rgb(19, 25, 35)},
        {StudioTheme::SlateDark, gui::Color::rgb(11, 24, 44), gui::Color::rgb(14, 30, 54)},
        {StudioTheme::Blueprint, gui::Color::rgb(245, 247, 250), gui::Color::rgb(255, 255, 255)},
        {StudioTheme::PaperLight, gui::Color::rgb(20, 12, 16), gui::Color::rgb(24, 14, 19)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(theme_label(step.from));
        const gui::Rect button =
            headless_rect(gui::WidgetKind::Button, theme_label(step.from), false, step.from);
        const gui::Rect side = headless_rect(gui::WidgetKind::Panel, "side panel");
        ASSERT_GT(button.width(), 0.0f);
        const gui::Point corner{side.right - 4.0f, side.bottom - 4.0f};
        ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, button.center()) + " click 1"));
        const std::string png = w.dir + "/" + theme_label(classic::next_theme(step.from)) + ".png";
        const std::optional<test::Screenshot> shot = shot_showing(w, png, corner, step.panel);
        ASSERT_TRUE(shot.has_value());
        const unsigned char* panel = shot->at(static_cast<int>(corner.x), static_cast<int>(corner.y));
        EXPECT_TRUE(near(panel, step.panel.r, step.panel.g, step.panel.b, 2))
            << int(panel[0]) << "," << int(panel[1]) << "," << int(panel[2]);
        const unsigned char* fill = shot->at(static_cast<int>(under_rows.x), static_cast<int>(under_rows.y));
        EXPECT_TRUE(near(fill, step.window.r, step.window.g, step.window.b, 2))
            << int(fill[0]) << "," << int(fill[1]) << "," << int(fill[2]);
    }

    EXPECT_EQ(w.close(), 0) << w.errors();
}

TEST(ClassicDrawerWindow, WithoutANetworkTheUpdateButtonShowsTheErrorInRed) {
    if (!can_leave_the_network()) GTEST_SKIP() << "no network namespace may be made here";
    test::ClassicWindow w;
    ASSERT_TRUE(start(w, "offline", {.update_checks = true, .in_child = leave_the_network})) << w.errors();
    const std::optional<test::Screenshot> before = settled_shot(w.display, w.window, w.dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    const gui::Rect whole{0.0f, 0.0f, kClassicSize.x, kClassicSize.y};

    const gui::Rect update = headless_rect(gui::WidgetKind::Button, "↻");
    ASSERT_GT(update.width(), 0.0f);
    ASSERT_TRUE(xdotool(w.display, "mousemove " + at(w.origin, update.center()) + " click 1"));
    // The red of the error text, (239, 68, 68), where the screen was not red before (the free-body
    // diagram's weight arrows share that red).
    int new_red = 0;
    std::optional<test::Screenshot> after;
    for (int i = 0; i < test::polls(250) && new_red < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        after = test::screenshot_window(w.display, w.window, w.dir + "/after.png");
        if (!after || after->width != before->width) continue;
        new_red = 0;
        for (int y = 0; y < static_cast<int>(whole.bottom); ++y)
            for (int x = 0; x < static_cast<int>(whole.right); ++x)
                new_red += near(after->at(x, y), 239, 68, 68, 24) && !near(before->at(x, y), 239, 68, 68, 24);
    }
    EXPECT_GE(new_red, 40) << "no red error text appeared\n" << w.errors();
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(change_in(*before, *after, whole), 0.01) << "the updater window did not open";

    EXPECT_EQ(w.close(), 0) << w.errors();
}

}  // namespace
}  // namespace kinora
