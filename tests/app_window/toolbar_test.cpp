// The classic window's toolbar and status bar used as a person uses them, in the real program under Xvfb
// with real input (XTEST): the preset box opens its list and a click on an entry loads that preset, the
// theme button repaints the canvas in the next theme, and Ctrl+S saves the scene now shown and says so in
// amber in the status bar, a message that goes away on time with no further input. Where to click comes
// from the same layout drawn headless at the window's size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/classic_app.h"
#include "gui_kit/gui_kit.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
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
        testing::TempDir() + "classic_toolbar_window_" + std::to_string(getpid()) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    return dir;
}

pid_t start_classic(const test::VirtualDisplay& display, const std::string& dir,
                    const std::vector<std::string>& args, const std::string& save_answer) {
    const pid_t pid = fork();
    if (pid == 0) {
        test::set_quiet_desktop_environment(display);
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        setenv("KINORA_TEST_DIALOG_ANSWER", save_answer.c_str(), 1);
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

// The window's layout drawn headless at its size, with the preset list open or closed.
struct HeadlessLayout {
    gui::Headless ui{kWindowSize};
    std::unique_ptr<classic::ClassicApp> app;

    HeadlessLayout() {
        classic::ClassicServices services;
        services.start_check = [] { return make_channel<UpdateMessage>().second; };
        GuiStartRecord start;
        start.scene = build_preset(find_preset("atwood"));
        app = classic::new_classic_app(std::move(start), services);
        // The window shows the logo in the toolbar's header: any picture takes the same room.
        app->logo = ui.context().load_texture(gui::RgbaImage{1, 1, {255, 255, 255, 255}});
        settle();
    }
    gui::UpdateFn update() {
        return [this](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    }
    const gui::FrameRecord& settle() { return ui.settle(update(), 6); }
    gui::Rect rect(gui::WidgetKind kind, const std::string& text) {
        const gui::WidgetRecord* w = settle().widget(kind, text);
        if (!w) {
            ADD_FAILURE() << "no " << text << " in the headless layout";
            return {};
        }
        return w->rect;
    }
};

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

int count_in(const test::Screenshot& shot, const gui::Rect& r, int red, int green, int blue, int tolerance) {
    int n = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
            n += near(shot.at(x, y), red, green, blue, tolerance);
    return n;
}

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

// Shots until `done` holds for one (the program draws its frames at its own pace under load).
std::optional<test::Screenshot> shot_when(const test::VirtualDisplay& display, unsigned long window,
                                          const std::string& png,
                                          const std::function<bool(const test::Screenshot&)>& done) {
    std::optional<test::Screenshot> shot;
    for (int i = 0; i < 120; ++i) {
        shot = test::screenshot_window(display, window, png);
        if (shot && shot->width == static_cast<int>(kWindowSize.x) && done(*shot)) return shot;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shot;
}

TEST(ClassicToolbarWindow, PresetMenuThemeButtonAndSaveByMouseAndKeyboard) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("toolbar");
    const std::string saved = dir + "/chosen.kinx";
    test::ChildProcess child(start_classic(display, dir, {"-p", "atwood"}, saved));
    const auto window = display.wait_for_window(kTitle, 30.0);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const gui::Point origin = window_origin(display, *window);

    HeadlessLayout layout;
    const gui::Rect box = layout.rect(gui::WidgetKind::ComboBox, "Atwood Machine");
    const gui::Rect canvas{80.0f, box.bottom + 60.0f, 980.0f, 700.0f};
    // Liquid Ochre's canvas (11, 7, 10) fills most of the canvas once the window is painted.
    const auto ochre = [&](const test::Screenshot& s) {
        return count_in(s, canvas, 11, 7, 10, 4) > canvas.width() * canvas.height() * 0.4f;
    };
    const std::optional<test::Screenshot> first = shot_when(display, *window, dir + "/first.png", ochre);
    ASSERT_TRUE(first && ochre(*first)) << read_text(dir + "/stderr.txt");

    // The preset box opens its list over the canvas; the springs preset is one entry of it.
    const std::string springs(preset_title(find_preset("springs")));
    layout.ui.click(layout.update(), box.center());
    const gui::Rect entry = layout.rect(gui::WidgetKind::Selectable, springs);
    ASSERT_GT(entry.width(), 0.0f);
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, box.center()) + " click 1"));
    const gui::Rect list{box.left, box.bottom + 2.0f, box.right, entry.bottom};
    const std::optional<test::Screenshot> open =
        shot_when(display, *window, dir + "/list.png",
                  [&](const test::Screenshot& s) { return change_in(*first, s, list) > 0.3; });
    ASSERT_TRUE(open.has_value());
    EXPECT_GT(change_in(*first, *open, list), 0.3) << "the preset list did not open";

    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, entry.center()) + " click 1"));
    const std::optional<test::Screenshot> loaded =
        shot_when(display, *window, dir + "/springs.png", [&](const test::Screenshot& s) {
            return change_in(*first, s, list) < 0.3 && change_in(*first, s, canvas) > 0.02;
        });
    ASSERT_TRUE(loaded.has_value());
    EXPECT_GT(change_in(*first, *loaded, canvas), 0.02) << "the canvas still shows the old scene";

    // The theme button: Liquid Ochre → Slate Dark, whose canvas is (13, 18, 26).
    const gui::Rect theme = layout.rect(gui::WidgetKind::Button, "Liquid Ochre");
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, theme.center()) + " click 1"));
    const auto slate = [&](const test::Screenshot& s) {
        return count_in(s, canvas, 13, 18, 26, 4) > canvas.width() * canvas.height() * 0.4f;
    };
    const std::optional<test::Screenshot> themed = shot_when(display, *window, dir + "/slate.png", slate);
    ASSERT_TRUE(themed.has_value());
    EXPECT_TRUE(slate(*themed)) << "the canvas is not in Slate Dark";

    // Ctrl+S (the test build answers the dialog with the path) writes the scene now shown; the status
    // bar says so in amber (245, 158, 11).
    const gui::Rect status{0.0f, kWindowSize.y - 30.0f, 700.0f, kWindowSize.y};
    EXPECT_LT(count_in(*themed, status, 245, 158, 11, 30), 10);
    ASSERT_TRUE(xdotool(display, "mousemove " + at(origin, canvas.center()) + " key ctrl+s"));
    const std::optional<test::Screenshot> said =
        shot_when(display, *window, dir + "/saved.png",
                  [&](const test::Screenshot& s) { return count_in(s, status, 245, 158, 11, 30) > 40; });
    ASSERT_TRUE(said.has_value());
    EXPECT_GT(count_in(*said, status, 245, 158, 11, 30), 40) << "no amber status message";
    Result<Scene> back = read_preset_file(read_text(saved));
    ASSERT_TRUE(back.ok()) << back.error() << "\n" << read_text(dir + "/stderr.txt");
    EXPECT_EQ(back.value().name, springs);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(20.0), 0) << read_text(dir + "/stderr.txt");
}

// Paused, the window sleeps until input comes; the amber message of a Ctrl+S still goes away once its
// 4.2 s are up, with no key or pointer touched after the save.
TEST(ClassicToolbarWindow, TheStatusMessageGoesAwayOnTimeWithoutInput) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("status");
    test::ChildProcess child(start_classic(display, dir, {"-p", "atwood"}, dir + "/saved.kinx"));
    const auto window = display.wait_for_window(kTitle, 30.0);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const gui::Point origin = window_origin(display, *window);
    const gui::Rect canvas{80.0f, 120.0f, 980.0f, 700.0f};
    const gui::Rect status{0.0f, kWindowSize.y - 30.0f, 700.0f, kWindowSize.y};
    const auto amber = [&](const test::Screenshot& s) { return count_in(s, status, 245, 158, 11, 30); };
    const std::optional<test::Screenshot> first =
        shot_when(display, *window, dir + "/first.png", [&](const test::Screenshot& s) {
            return count_in(s, canvas, 11, 7, 10, 4) > canvas.width() * canvas.height() * 0.4f;
        });
    ASSERT_TRUE(first.has_value()) << read_text(dir + "/stderr.txt");
    EXPECT_LT(amber(*first), 10);

    // A click on the canvas gives the window the keyboard; then Ctrl+S, and hands off.
    using clock = std::chrono::steady_clock;
    const auto pressed = clock::now();
    ASSERT_TRUE(
        xdotool(display, "mousemove " + at(origin, {500.0f, 200.0f}) + " click 1 sleep 0.3 key ctrl+s"));
    const std::optional<test::Screenshot> said = shot_when(
        display, *window, dir + "/said.png", [&](const test::Screenshot& s) { return amber(s) > 40; });
    const auto shown = clock::now();
    ASSERT_TRUE(said && amber(*said) > 40) << "no amber status message\n" << read_text(dir + "/stderr.txt");
    const std::optional<test::Screenshot> gone = shot_when(
        display, *window, dir + "/gone.png", [&](const test::Screenshot& s) { return amber(s) < 10; });
    const auto ended = clock::now();
    const double seconds = std::chrono::duration<double>(ended - shown).count();
    ASSERT_TRUE(gone.has_value());
    EXPECT_LT(amber(*gone), 10) << "the message still shows " << seconds << " s after it was seen";
    // The message lives 4.2 s from the save, which comes after the key press: never gone sooner than
    // that after the press (the moment it was first seen may lag under load), and gone without input. Its
    // 4.2 s are of frame time capped at 0.05 s a frame, so on a loaded machine, whose frames after the save
    // take longer, they last longer (6 s seen to gone with 24 such windows at once): the bound is loose.
    EXPECT_GT(std::chrono::duration<double>(ended - pressed).count(), 4.0);
    EXPECT_LT(seconds, 20.0);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(20.0), 0) << read_text(dir + "/stderr.txt");
}

}  // namespace
}  // namespace kinora
