#pragma once

// What the classic window tests share: the program started on a virtual display of the test's own, real
// input through xdotool (XTEST), and waits for what a person would see, each with a deadline long enough
// for a sanitized program on a machine with every core busy. A wait ends as soon as its state shows, so a
// test on an idle machine takes no longer for these deadlines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/classic_app.h"
#include "desktop/logo.h"
#include "desktop/png.h"
#include "gui_kit/gui_kit.h"
#include "presets/registry.h"
#include "support/window_deadlines.h"
#include "updater/update_channel.h"
#include "webview/x_display.h"

namespace kinora::test {

inline constexpr const char* kClassicTitle = "Kinora Physics — 2D Physics Simulation Studio";
inline constexpr gui::Point kClassicSize{1320.0f, 820.0f};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder for one test, with a home of its own.
inline std::string test_dir(const std::string& group, const std::string& name) {
    const std::string dir = testing::TempDir() + group + "_" + std::to_string(getpid()) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    return dir;
}

struct Launch {
    std::vector<std::string> args{};   // after --classic-gui
    bool update_checks = false;        // leave KINORA_NO_UPDATE_CHECK unset
    std::string dialog_answer{};       // KINORA_TEST_DIALOG_ANSWER, when not empty
    std::function<bool()> in_child{};  // run first in the child; false ends it with status 126
};

// The program with --classic-gui on `display` (none: no display at all), its standard error in
// `dir`/stderr.txt.
inline pid_t start_classic(const VirtualDisplay* display, const std::string& dir, const Launch& launch) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (launch.in_child && !launch.in_child()) _exit(126);
        if (display) {
            set_quiet_desktop_environment(*display);
        } else {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        if (launch.update_checks) {
            unsetenv("KINORA_NO_UPDATE_CHECK");
        } else {
            setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        }
        if (!launch.dialog_answer.empty())
            setenv("KINORA_TEST_DIALOG_ANSWER", launch.dialog_answer.c_str(), 1);
        // Under the sanitizers: the GL driver is unloaded before the leak check, so what it keeps cannot be
        // told apart from ours at exit; our own code's leaks are checked by the headless frame tests.
        setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            setenv(name, (dir + "/home").c_str(), 1);
        const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(KINORA_EXE), const_cast<char*>("--classic-gui")};
        for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KINORA_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

// Polls `done` every `poll_ms` until it holds or `seconds` have passed; whether it held.
inline bool wait_until(double seconds, const std::function<bool()>& done, int poll_ms = 100) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

inline std::string run_output(const std::string& command) {
    std::string text;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out)) text += buffer;
    pclose(out);
    return text;
}

// Where the window's top-left corner is on the screen; none while the window is not mapped yet.
inline std::optional<gui::Point> window_origin(const VirtualDisplay& display, unsigned long window) {
    std::istringstream lines(run_output("DISPLAY=" + display.name() + " xdotool getwindowgeometry --shell " +
                                        std::to_string(window) + " 2>/dev/null"));
    std::optional<gui::Point> origin;
    gui::Point p{};
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        int v = 0;
        if (std::sscanf(line.c_str(), "X=%d", &v) == 1) p.x = static_cast<float>(v), ++found;
        if (std::sscanf(line.c_str(), "Y=%d", &v) == 1) p.y = static_cast<float>(v), ++found;
    }
    if (found == 2) origin = p;
    return origin;
}

// The window's place, polled for until it is mapped; none when it never is.
inline std::optional<gui::Point> wait_for_origin(const VirtualDisplay& display, unsigned long window) {
    std::optional<gui::Point> origin;
    wait_until(kStateSeconds, [&] { return (origin = window_origin(display, window)).has_value(); });
    return origin;
}

inline bool xdotool(const VirtualDisplay& display, const std::string& args) {
    return std::system(("DISPLAY=" + display.name() + " xdotool " + args).c_str()) == 0;
}

// A point of the window as xdotool's screen coordinates.
inline std::string at(gui::Point origin, gui::Point p) {
    return std::to_string(static_cast<int>(origin.x + p.x)) + " " +
           std::to_string(static_cast<int>(origin.y + p.y));
}

// The xdotool move to a point of the window.
inline std::string move_to(gui::Point origin, gui::Point p) { return "mousemove " + at(origin, p); }

// Clicks at `p` and waits until the window has the keyboard (without a window manager a click gives it),
// so that keys sent next reach it, however slowly it takes its input.
inline bool click_for_keyboard(const VirtualDisplay& display, unsigned long window, gui::Point origin,
                               gui::Point p) {
    if (!xdotool(display, "mousemove " + at(origin, p) + " click 1")) return false;
    return wait_until(kStateSeconds, [&] {
        const std::string focus =
            run_output("DISPLAY=" + display.name() + " xdotool getwindowfocus -f 2>/dev/null");
        return std::strtoul(focus.c_str(), nullptr, 10) == window;
    });
}

inline bool near(const unsigned char* p, int r, int g, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

inline int count_in(const Screenshot& shot, const gui::Rect& r, int red, int green, int blue, int tolerance) {
    int n = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
            n += near(shot.at(x, y), red, green, blue, tolerance);
    return n;
}

// The share of pixels inside `r` (every `stride`th of each row and column) whose channels differ between two
// shots by more than `tolerance` in sum.
inline double change_in(const Screenshot& a, const Screenshot& b, const gui::Rect& r, int tolerance = 30,
                        int stride = 1) {
    int changed = 0, total = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); y += stride) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); x += stride) {
            const unsigned char *p = a.at(x, y), *q = b.at(x, y);
            ++total;
            changed += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > tolerance;
        }
    }
    return total ? static_cast<double>(changed) / total : 0.0;
}

// A shot of the whole window at its default size; none while it shows another size.
inline std::optional<Screenshot> window_shot(const VirtualDisplay& display, unsigned long window,
                                             const std::string& png) {
    std::optional<Screenshot> s = screenshot_window(display, window, png);
    if (s && (s->width != static_cast<int>(kClassicSize.x) || s->height != static_cast<int>(kClassicSize.y)))
        return std::nullopt;
    return s;
}

// The first shot of the whole window within `seconds` for which `seen` holds; none when none does.
inline std::optional<Screenshot> wait_for_shot(const VirtualDisplay& display, unsigned long window,
                                               const std::string& png, double seconds,
                                               const std::function<bool(const Screenshot&)>& seen) {
    std::optional<Screenshot> found;
    wait_until(
        seconds,
        [&] {
            std::optional<Screenshot> now = window_shot(display, window, png);
            if (now && seen(*now)) found = std::move(now);
            return found.has_value();
        },
        150);
    return found;
}

// Shots of the whole window until one is `width` points wide and `done` holds for it, or `seconds` have
// passed: the last shot taken.
inline std::optional<Screenshot> shot_until(const VirtualDisplay& display, unsigned long window,
                                            const std::string& png,
                                            const std::function<bool(const Screenshot&)>& done,
                                            double seconds = kStateSeconds,
                                            int width = static_cast<int>(kClassicSize.x)) {
    std::optional<Screenshot> shot;
    wait_until(
        seconds,
        [&] {
            std::optional<Screenshot> now = screenshot_window(display, window, png);
            if (!now) return false;
            shot = std::move(now);
            return shot->width == width && done(*shot);
        },
        150);
    return shot;
}

// A shot once the window shows more than its clear colour and two shots in a row agree (the first frames
// still measure the layout).
inline std::optional<Screenshot> settled_shot(const VirtualDisplay& display, unsigned long window,
                                              const std::string& png) {
    std::optional<Screenshot> previous;
    return shot_until(display, window, png, [&](const Screenshot& s) {
        const unsigned char* corner = s.at(0, 0);
        const bool same = previous && previous->rgb == s.rgb;
        previous = s;
        return same && share_unlike(s, corner[0], corner[1], corner[2], 8) > 0.2;
    });
}

// For a state that lasts only seconds, such as a status message: the program is held (SIGSTOP) while
// each shot is taken, so what it shows cannot change in the meantime, and runs for a moment between two
// shots. A state that lasts more than that moment of the program's own running is then seen however slow
// the shots are.
inline std::optional<Screenshot> held_shot_until(const VirtualDisplay& display, unsigned long window,
                                                 pid_t pid, const std::string& png,
                                                 const std::function<bool(const Screenshot&)>& done,
                                                 double seconds = kStateSeconds) {
    std::optional<Screenshot> shot;
    wait_until(
        seconds,
        [&] {
            kill(pid, SIGSTOP);
            std::optional<Screenshot> now = screenshot_window(display, window, png);
            kill(pid, SIGCONT);
            if (!now) return false;
            shot = std::move(now);
            return shot->width == static_cast<int>(kClassicSize.x) && done(*shot);
        },
        30);
    return shot;
}

// The program started on a display of its own, its window found and where that lies on the screen.
struct ClassicWindow {
    VirtualDisplay display{1600, 1000};
    std::string dir;
    pid_t pid = -1;
    std::unique_ptr<ChildProcess> child;
    unsigned long window = 0;
    gui::Point origin{};

    // False when the display, the window or its place did not come (the test then reports `errors`).
    bool start(const std::string& group, const std::string& name, const Launch& launch) {
        if (!display.ok()) return false;
        dir = test_dir(group, name);
        pid = start_classic(&display, dir, launch);
        child = std::make_unique<ChildProcess>(pid);
        const std::optional<unsigned long> found = display.wait_for_window(kClassicTitle, kWindowSeconds);
        if (!found) return false;
        window = *found;
        const std::optional<gui::Point> place = wait_for_origin(display, window);
        origin = place.value_or(gui::Point{});
        return place.has_value();
    }
    std::string errors() const { return read_text(dir + "/stderr.txt"); }
    // Asks the window to close as a window manager would; the program's exit status.
    int close() {
        if (!display.request_close(window)) return -3;
        return child->wait_exit(kExitSeconds);
    }
};

// The classic app laid out headless at the window's size, to know where a person would click: the same
// frames the window draws, with a picture in the toolbar's place for the logo.
struct HeadlessLayout {
    gui::Headless ui;
    std::unique_ptr<classic::ClassicApp> app;

    explicit HeadlessLayout(const std::string& preset = "atwood",
                            StudioTheme theme = StudioTheme::LiquidOchre, gui::Point size = kClassicSize)
        : ui(size) {
        classic::ClassicServices services;
        services.start_check = [] { return make_channel<UpdateMessage>().second; };
        GuiStartRecord start;
        start.scene = build_preset(find_preset(preset));
        start.theme = theme;
        app = classic::new_classic_app(std::move(start), services);
        app->shell.logo = ui.context().load_texture(gui::RgbaImage{1, 1, {255, 255, 255, 255}});
        settle();
    }
    gui::UpdateFn update() {
        return [this](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    }
    const gui::FrameRecord& settle() { return ui.settle(update(), 6); }
    // Where the widget showing `text` lies; an empty rectangle (and a failure) when there is none.
    gui::Rect rect(gui::WidgetKind kind, const std::string& text) {
        const gui::WidgetRecord* w = settle().widget(kind, text);
        if (!w) {
            ADD_FAILURE() << "no " << text << " in the headless layout";
            return {};
        }
        return w->rect;
    }
};

// A scene's frames laid out headless as the program lays them out at the window's size: the desktop's
// services, its logo (the toolbar's first row is as tall as the window's only with a picture in it) and the
// theme applied before the first frame.
struct DesktopLayout {
    gui::Headless ui{kClassicSize};
    std::unique_ptr<classic::ClassicApp> app;
    gui::UpdateFn update;

    explicit DesktopLayout(const Scene& scene) {
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        GuiStartRecord start;
        start.scene = scene;
        app = classic::new_classic_app(start, classic::desktop_services());
        if (std::optional<RgbaImage> logo = decode_png(logo_png()))
            app->shell.logo = ui.context().load_texture({logo->width, logo->height, std::move(logo->rgba)});
        classic::apply_theme(ui.context(), app->shell.theme);
        app->shell.theme_applied_once = true;
        update = [this](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    }
    DesktopLayout(const DesktopLayout&) = delete;
    DesktopLayout& operator=(const DesktopLayout&) = delete;
};

}  // namespace kinora::test
