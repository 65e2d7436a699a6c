// The telemetry drawer and the floating windows in the real program under Xvfb, used with real input
// (XTEST): G opens the drawer over the bottom of the workspace, its top edge drags it taller, the side
// panel's splitter thrown across the window leaves the canvas room, F1 opens the keyboard reference, the
// theme button goes through the four themes, and without any network (a network namespace of its own) the
// toolbar's update button shows the updater window in its red error state.
// Where to click comes from the same layout drawn headless at the window's size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/classic_app.h"
#include "gui_kit/gui_kit.h"
#include "presets/registry.h"
#include "support/window_deadlines.h"
#include "updater/update_channel.h"
#include "webview/x_display.h"

namespace kinora {
namespace {

constexpr const char* kTitle = "Kinora Physics — 2D Physics Simulation Studio";
constexpr gui::Point kWindowSize{1320.0f, 820.0f};

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string test_dir(const std::string& name) {
    const std::string dir =
        testing::TempDir() + "classic_drawer_window_" + std::to_string(getpid()) + "/" + name;
    std::filesystem::create_directories(dir + "/home");
    return dir;
}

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

struct Launch {
    bool update_checks = false;  // leave KINORA_NO_UPDATE_CHECK unset
    bool offline = false;        // in a network namespace without network
};

pid_t start_classic(const test::VirtualDisplay& display, const std::string& dir,
                    const std::vector<std::string>& args, Launch launch) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (launch.offline && !leave_the_network()) _exit(126);
        test::set_quiet_desktop_environment(display);
        if (launch.update_checks) {
            unsetenv("KINORA_NO_UPDATE_CHECK");
        } else {
            setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        }
        setenv("LSAN_OPTIONS", "detect_leaks=0", 1);  // the GL driver's own allocations, see window_test
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            setenv(name, (dir + "/home").c_str(), 1);
        const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(KINORA_EXE), const_cast<char*>("--classic-gui")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KINORA_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

// Where the window's top-left corner is on the screen.
gui::Point window_origin(const test::VirtualDisplay& display, unsigned long window) {
    std::ostringstream cmd;
    cmd << "DISPLAY=" << display.name() << " xdotool getwindowgeometry --shell " << window;
    FILE* out = popen(cmd.str().c_str(), "r");
    gui::Point origin{};
    if (!out) return origin;
    char line[256];
    while (fgets(line, sizeof line, out)) {
        int v = 0;
        if (std::sscanf(line, "X=%d", &v) == 1) origin.x = static_cast<float>(v);
        if (std::sscanf(line, "Y=%d", &v) == 1) origin.y = static_cast<float>(v);
    }
    pclose(out);
    return origin;
}

// The same scene and size drawn headless: where a widget of the toolbar or a panel lies.
gui::Rect headless_rect(gui::WidgetKind kind, const std::string& text, bool drawer_open = false,
                        StudioTheme theme = StudioTheme::LiquidOchre, bool shortcuts_open = false) {
    gui::Headless ui(kWindowSize);
    classic::ClassicServices services;
    services.start_check = [] { return make_channel<UpdateMessage>().second; };
    GuiStartRecord start;
    start.scene = build_preset(find_preset("atwood"));
    start.theme = theme;
    auto app = classic::new_classic_app(std::move(start), services);
    app->view.show_drawer = drawer_open;
    app->shell.show_shortcuts = shortcuts_open;
    // The window shows the logo in the toolbar's header: any picture takes the same room.
    app->shell.logo = ui.context().load_texture(gui::RgbaImage{1, 1, {255, 255, 255, 255}});
    const gui::FrameRecord& rec =
        ui.settle([&](gui::Context& ctx) { classic::classic_app_update(*app, ctx); }, 6);
    const gui::WidgetRecord* w = rec.widget(kind, text);
    if (!w) {
        ADD_FAILURE() << "no " << text << " in the headless layout";
        return {};
    }
    return w->rect;
}

bool xdotool(const test::VirtualDisplay& display, const std::string& args) {
    return std::system(("DISPLAY=" + display.name() + " xdotool " + args).c_str()) == 0;
}

std::string at(gui::Point origin, gui::Point p) {
    return std::to_string(static_cast<int>(origin.x + p.x)) + " " +
           std::to_string(static_cast<int>(origin.y + p.y));
}

bool near(const unsigned char* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

// A screenshot once the window shows more than its clear colour and two shots in a row agree.
std::optional<test::Screenshot> settled_shot(const test::VirtualDisplay& display, unsigned long window,
                                             const std::string& png) {
    std::optional<test::Screenshot> shot, previous;
    for (int i = 0; i < test::polls(250); ++i) {
        shot = test::screenshot_window(display, window, png);
        if (shot && previous && shot->width == previous->width && shot->rgb == previous->rgb &&
            test::share_unlike(*shot, shot->at(0, 0)[0], shot->at(0, 0)[1], shot->at(0, 0)[2], 8) > 0.2)
            return shot;
        previous = shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shot;
}

// The share of pixels inside `r` that differ between two shots by more than a little.
double change_in(const test::Screenshot& a, const test::Screenshot& b, const gui::Rect& r) {
    int changed = 0, total = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            const unsigned char *p = a.at(x, y), *q = b.at(x, y);
            ++total;
            changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
        }
    }
    return total ? static_cast<double>(changed) / total : 0.0;
}

int count_in(const test::Screenshot& shot, const gui::Rect& r, int red, int green, int blue, int tolerance) {
    int n = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
            n += near(shot.at(x, y), red, green, blue, tolerance);
    return n;
}

TEST(ClassicDrawerWindow, GOpensTheDrawerOverTheBottomOfTheWorkspace) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("drawer");
    test::ChildProcess child(start_classic(display, dir, {"-p", "atwood"}, {}));
    const auto window = display.wait_for_window(kTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const gui::Point origin = window_origin(display, *window);

    const std::optional<test::Screenshot> before = settled_shot(display, *window, dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->width, 1320);
    // The drawer's place: the bottom 195 points of the workspace, above the status bar.
    const gui::Rect drawer = headless_rect(gui::WidgetKind::HoverRegion, "telemetry plot", true);
    ASSERT_GT(drawer.height(), 100.0f);

    // A click into the canvas gives the window the keyboard; G opens the drawer.
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, {700.0f, 300.0f}) + " click 1 sleep 0.3 key g"));
    std::optional<test::Screenshot> after;
    for (int i = 0; i < test::polls(250); ++i) {
        after = settled_shot(display, *window, dir + "/after.png");
        if (after && change_in(*before, *after, drawer) > 0.05) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(change_in(*before, *after, drawer), 0.05) << "the bottom of the workspace did not change";
    // Liquid Ochre: the plot area is outlined in (56, 32, 34), a 1-point line that may fall half on each of
    // two pixel rows, over the plot's fill (11, 7, 10); its hint is written in (214, 182, 168).
    const gui::Rect rim{drawer.left + 8.0f, drawer.top - 1.0f, drawer.right - 8.0f, drawer.top + 2.0f};
    const int outline = count_in(*after, rim, 56, 32, 34, 10) + count_in(*after, rim, 33, 19, 22, 6);
    EXPECT_GT(outline, static_cast<int>(rim.width() * 0.9f)) << "no plot frame";
    const gui::Rect inside{drawer.left + 8.0f, drawer.top + 6.0f, drawer.right - 8.0f, drawer.top + 12.0f};
    EXPECT_GT(count_in(*after, inside, 11, 7, 10, 3),
              static_cast<int>(inside.width() * inside.height() * 0.9f));
    const gui::Rect middle{drawer.center().x - 120.0f, drawer.center().y - 10.0f, drawer.center().x + 120.0f,
                           drawer.center().y + 10.0f};
    int bright = 0;
    for (int y = static_cast<int>(middle.top); y < static_cast<int>(middle.bottom); ++y)
        for (int x = static_cast<int>(middle.left); x < static_cast<int>(middle.right); ++x)
            bright += after->at(x, y)[0] > 120;
    EXPECT_GT(bright, 60) << "no hint in the drawer";
    EXPECT_GT(count_in(*after, middle, 214, 182, 168, 30), 5) << "the hint is not in the muted colour";

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

// Polls screenshots until the pixel at `p` shows the colour (within 2 per channel); the last shot.
std::optional<test::Screenshot> shot_until(const test::VirtualDisplay& display, unsigned long window,
                                           const std::string& png, gui::Point p, gui::Color colour) {
    std::optional<test::Screenshot> shot;
    for (int i = 0; i < test::polls(250); ++i) {
        shot = test::screenshot_window(display, window, png);
        if (shot && shot->width == static_cast<int>(kWindowSize.x) &&
            near(shot->at(static_cast<int>(p.x), static_cast<int>(p.y)), colour.r, colour.g, colour.b, 2))
            return shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shot;
}

// The drawer's top edge, pressed on its lit line over the header's tabs, drags it 80 points taller. Then
// the side panel's splitter thrown to the window's far left and back, which once aborted the program: the
// canvas keeps its room and the window goes on.
TEST(ClassicDrawerWindow, TheTopEdgeDragsTheDrawerTallerAndASplitterThrownAcrossLeavesTheCanvas) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("resize");
    test::ChildProcess child(start_classic(display, dir, {"-p", "atwood"}, {}));
    const auto window = display.wait_for_window(kTitle, 30.0);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const gui::Point origin = window_origin(display, *window);
    ASSERT_TRUE(settled_shot(display, *window, dir + "/before.png").has_value());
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
        for (int i = 0; i < 80 && child.running(); ++i) {
            const std::optional<test::Screenshot> shot =
                test::screenshot_window(display, *window, dir + name);
            if (shot && shot->width == static_cast<int>(kWindowSize.x) && seen(*shot)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };

    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, {700.0f, 300.0f}) + " click 1 sleep 0.3 key g"));
    ASSERT_TRUE(poll("/drawer.png", [&](const test::Screenshot& s) { return framed_at(s, plot.top); }))
        << "the drawer did not open";
    // Pressed on the edge's line where the header's tab lies beneath it, and dragged up in steps.
    const gui::Point edge{tab.center().x, drawer.top + 1.0f};
    std::string drag = "mousemove " + at(origin, edge) + " sleep 0.3 mousedown 1";
    for (int dy = 20; dy <= 80; dy += 20)
        drag += " sleep 0.2 mousemove " + at(origin, edge - gui::Point{0.0f, static_cast<float>(dy)});
    ASSERT_TRUE(xdotool(display, drag + " sleep 0.3 mouseup 1"));
    EXPECT_TRUE(
        poll("/taller.png", [&](const test::Screenshot& s) { return framed_at(s, plot.top - 80.0f); }))
        << "the drawer is not 80 points taller (see " << dir << "/taller.png)";

    // The side panel's splitter: pressed on its edge, dragged right a little, then to the window's far
    // left, and let go there.
    const gui::Rect side = headless_rect(gui::WidgetKind::Panel, "side panel", true);
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, {side.left, 181.0f}) +
                                     " sleep 0.3 mousedown 1 mousemove " +
                                     at(origin, {side.left + 44.0f, 181.0f}) + " mousemove " +
                                     at(origin, {59.0f, 181.0f}) + " sleep 0.5 mouseup 1"));
    // The canvas keeps 200 points between the tool column and the widened side panel: its background
    // (11, 7, 10) shows there once the panel has moved.
    const gui::Rect canvas_left{70.0f, 300.0f, 250.0f, 320.0f};
    EXPECT_TRUE(poll("/thrown.png",
                     [&](const test::Screenshot& s) {
                         return count_in(s, {270.0f, 300.0f, 300.0f, 320.0f}, 11, 7, 10, 4) < 300 &&
                                count_in(s, canvas_left, 11, 7, 10, 20) > 1000;
                     }))
        << "the side panel did not stop short of the canvas (see " << dir << "/thrown.png)";
    ASSERT_TRUE(child.running()) << read_text(dir + "/stderr.txt");

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(20.0), 0) << read_text(dir + "/stderr.txt");
}

TEST(ClassicDrawerWindow, F1OpensTheKeyboardReferenceAndTheThemeButtonGoesThroughTheFourThemes) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("themes");
    test::ChildProcess child(start_classic(display, dir, {"-p", "atwood"}, {}));
    const auto window = display.wait_for_window(kTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const gui::Point origin = window_origin(display, *window);
    const std::optional<test::Screenshot> before = settled_shot(display, *window, dir + "/before.png");
    ASSERT_TRUE(before.has_value());

    // F1, pressed as a person does once the window has the keyboard: the reference opens in the middle.
    const gui::Rect card = headless_rect(gui::WidgetKind::Window, "Keyboard Shortcuts & Controls", false,
                                         StudioTheme::LiquidOchre, true);
    ASSERT_GT(card.height(), 200.0f);
    const gui::Point under_rows{card.center().x, card.bottom - 4.0f};
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, {700.0f, 300.0f}) + " click 1 sleep 0.3 key F1"));
    std::optional<test::Screenshot> open =
        shot_until(display, *window, dir + "/shortcuts.png", under_rows, gui::Color::rgb(24, 14, 19));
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
        SCOPED_TRACE(classic::theme_label(step.from));
        const gui::Rect button =
            headless_rect(gui::WidgetKind::Button, classic::theme_label(step.from), false, step.from);
        const gui::Rect side = headless_rect(gui::WidgetKind::Panel, "side panel");
        ASSERT_GT(button.width(), 0.0f);
        const gui::Point corner{side.right - 4.0f, side.bottom - 4.0f};
        ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, button.center()) + " click 1"));
        const std::string png = dir + "/" + classic::theme_label(classic::next_theme(step.from)) + ".png";
        const std::optional<test::Screenshot> shot = shot_until(display, *window, png, corner, step.panel);
        ASSERT_TRUE(shot.has_value());
        const unsigned char* panel = shot->at(static_cast<int>(corner.x), static_cast<int>(corner.y));
        EXPECT_TRUE(near(panel, step.panel.r, step.panel.g, step.panel.b, 2))
            << int(panel[0]) << "," << int(panel[1]) << "," << int(panel[2]);
        const unsigned char* fill = shot->at(static_cast<int>(under_rows.x), static_cast<int>(under_rows.y));
        EXPECT_TRUE(near(fill, step.window.r, step.window.g, step.window.b, 2))
            << int(fill[0]) << "," << int(fill[1]) << "," << int(fill[2]);
    }

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

TEST(ClassicDrawerWindow, WithoutANetworkTheUpdateButtonShowsTheErrorInRed) {
    if (!can_leave_the_network()) GTEST_SKIP() << "no network namespace may be made here";
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("offline");
    test::ChildProcess child(
        start_classic(display, dir, {"-p", "atwood"}, {.update_checks = true, .offline = true}));
    const auto window = display.wait_for_window(kTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const gui::Point origin = window_origin(display, *window);
    const std::optional<test::Screenshot> before = settled_shot(display, *window, dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    const gui::Rect whole{0.0f, 0.0f, kWindowSize.x, kWindowSize.y};

    const gui::Rect update = headless_rect(gui::WidgetKind::Button, "↻");
    ASSERT_GT(update.width(), 0.0f);
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, update.center()) + " click 1"));
    // The red of the error text, (239, 68, 68), where the screen was not red before (the free-body
    // diagram's weight arrows share that red).
    int new_red = 0;
    std::optional<test::Screenshot> after;
    for (int i = 0; i < test::polls(250) && new_red < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        after = test::screenshot_window(display, *window, dir + "/after.png");
        if (!after || after->width != before->width) continue;
        new_red = 0;
        for (int y = 0; y < static_cast<int>(whole.bottom); ++y)
            for (int x = 0; x < static_cast<int>(whole.right); ++x)
                new_red += near(after->at(x, y), 239, 68, 68, 24) && !near(before->at(x, y), 239, 68, 68, 24);
    }
    EXPECT_GE(new_red, 40) << "no red error text appeared\n" << read_text(dir + "/stderr.txt");
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(change_in(*before, *after, whole), 0.01) << "the updater window did not open";

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

}  // namespace
}  // namespace kinora
