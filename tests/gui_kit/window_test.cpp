// A real window under a virtual X display: its title, inner and minimum size, class and icon as the window
// manager sees them, a screenshot that shows what the frame painted, the frame loop's cap and its sleep,
// a clean exit on the close button, the error without a display, and a quick click that moves on at once
// pressing the button it was made on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"
#include "support/window_deadlines.h"
#include "webview/x_display.h"

namespace kinora::gui {
namespace {

constexpr const char* kTitle = "Kinora toolkit check — ✓ 🔌";

RgbaImage icon_pixels(int size) {
    RgbaImage img{size, size, std::vector<std::uint8_t>(static_cast<size_t>(size * size * 4), 255)};
    for (size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i + 1] = 80;  // magenta-ish
    return img;
}

struct FrameCounts {
    int busy = 0;  // frames in the second while repaints were requested
    int idle = 0;  // frames in the second after, with nothing asked for
};

// The child: a window that paints a fixed picture, asks for repaints during its first second, then sleeps.
// It says "rested" through `fd` on its first frame after the idle stretch, reports its frame counts there
// and exits with 0 after the close button.
[[noreturn]] void run_child(const test::VirtualDisplay& display, int fd) {
    test::set_quiet_desktop_environment(display);
    // A bare system's environment names no locale: the title must still reach X whole.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
    WindowConfig config;
    config.title = kTitle;
    config.app_id = "kinora-toolkit-check";
    config.inner_size = {640, 400};
    config.min_size = {320, 240};
    config.icon = icon_pixels(32);
    FrameCounts counts;
    bool rested = false;
    int frame = 0;
    double first = -1.0;
    const Status status = run_window(config, [&](Context&) {
        return [&](Context& ctx) {
            // The first frames pay for shaders and the font texture; the count starts after them.
            if (++frame == 3) first = ctx.time();
            const double t = first < 0 ? -1.0 : ctx.time() - first;
            if (t < 1.0) {
                if (t >= 0) ++counts.busy;
                ctx.request_repaint();
            } else if (t < 2.5) {
                ++counts.idle;
            } else if (!rested) {
                rested = true;
                (void)!write(fd, "rested\n", 7);
            }
            if (t < 2.5) ctx.request_repaint_after(2.5 - t);
            panel(ctx, "top", PanelSide::Top, {.default_size = 40.0f}, [&] { button(ctx, "▶ Play"); });
            central_panel(ctx, FrameStyle{.fill = Color::rgb(20, 40, 200)}, [&] {
                Painter p(ctx, ctx.screen_rect());
                p.rect_filled({100, 100, 300, 250}, 8.0f, Color::rgb(230, 30, 30));
                p.text({400, 200}, kCenterCenter, "🗑 Delete", {FontFace::Bold, 18.0f}, Color::white());
            });
        };
    });
    const std::string report = status.ok()
                                   ? std::to_string(counts.busy) + " " + std::to_string(counts.idle) + "\n"
                                   : "error: " + status.error() + "\n";
    (void)!write(fd, report.data(), report.size());
    _exit(status.ok() ? 0 : 1);
}

TEST(Window, OpensWithItsTitleSizeClassAndIconPaintsAndClosesCleanly) {
    test::VirtualDisplay display(1024, 768);
    ASSERT_TRUE(display.ok());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run_child(display, fds[1]);
    }
    close(fds[1]);
    test::ChildProcess child(pid);

    const auto window = display.wait_for_window(kTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << "no window titled exactly " << kTitle
                                    << "; the child said: " << test::read_line(fds[0], 2000);
    const test::VirtualDisplay::WindowFacts facts = display.facts(*window);
    EXPECT_EQ(facts.min_width, 320);
    EXPECT_EQ(facts.min_height, 240);
    EXPECT_EQ(facts.res_class, "kinora-toolkit-check");
    ASSERT_FALSE(facts.icon_sizes.empty());
    EXPECT_EQ(facts.icon_sizes[0], (std::pair<int, int>{32, 32}));

    // The picture: poll until the frame has been painted (under load the first frame can take a while).
    const std::string dir = testing::TempDir() + "gui_kit_window_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::optional<test::Screenshot> shot;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    do {
        if (shot) usleep(250 * 1000);
        shot = test::screenshot_window(display, *window, dir + "/window.png");
    } while (!(shot && test::share_unlike(*shot, 230, 30, 30, 20) < 0.97) &&
             std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->width, 640);
    EXPECT_EQ(shot->height, 400);
    // The red rectangle (200 × 150 of 640 × 400, rounded corners) and the blue canvas around it.
    const double red = 1.0 - test::share_unlike(*shot, 230, 30, 30, 20);
    EXPECT_GT(red, 0.10);
    EXPECT_LT(red, 0.13);
    const unsigned char* canvas = shot->at(500, 350);
    EXPECT_NEAR(canvas[0], 20, 3);
    EXPECT_NEAR(canvas[1], 40, 3);
    EXPECT_NEAR(canvas[2], 200, 3);
    // The white text was drawn (the emoji from its private-use glyph among it).
    int white = 0;
    for (int y = 180; y < 220; ++y) {
        for (int x = 320; x < 480; ++x) white += shot->at(x, y)[0] > 200 && shot->at(x, y)[2] > 200;
    }
    EXPECT_GT(white, 40);

    // Once the busy second and the idle stretch have passed (the child's own clock: on a loaded machine its
    // first frames come late), close as a window manager would.
    EXPECT_EQ(test::read_line(fds[0], static_cast<int>(test::kStateSeconds * 1000)), "rested");
    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
    const std::string report = test::read_line(fds[0], 2000);
    close(fds[0]);
    int busy = 0, idle = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d %d", &busy, &idle), 2) << report;
    std::printf("frames: %d in the busy second, %d in the idle 1.5 s\n", busy, idle);
    // Capped at 60 frames a second even without vsync; asleep while nothing asks for a frame.
    EXPECT_LE(busy, 64);
    EXPECT_GE(busy, 3);
    EXPECT_LE(idle, 8);
}

// Where the window's top-left corner is on the screen.
Point window_origin(const test::VirtualDisplay& display, unsigned long window) {
    std::ostringstream cmd;
    cmd << "DISPLAY=" << display.name() << " xdotool getwindowgeometry --shell " << window;
    FILE* out = popen(cmd.str().c_str(), "r");
    Point origin{};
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

std::string screen_point(Point origin, Point p) {
    return std::to_string(static_cast<int>(origin.x + p.x)) + " " +
           std::to_string(static_cast<int>(origin.y + p.y));
}

constexpr const char* kClickTitle = "Kinora toolkit click check";

// The child: two buttons side by side. It reports their rectangles once laid out, then one line per
// click ("clicked Here"), and the button under the pointer whenever that changes ("over There").
[[noreturn]] void run_click_child(const test::VirtualDisplay& display, int fd) {
    test::set_quiet_desktop_environment(display);
    WindowConfig config;
    config.title = kClickTitle;
    config.inner_size = {640, 400};
    // A slow frame rate, as on a busy machine: the release and the move after it reach the window
    // within one frame.
    config.max_fps = 12.0;
    int frame = 0;
    std::string over;
    auto say = [fd](const std::string& line) { (void)!write(fd, (line + "\n").data(), line.size() + 1); };
    const Status status = run_window(config, [&](Context&) {
        return [&](Context& ctx) {
            Rect here, there;
            std::string now_over;
            central_panel(
                ctx, FrameStyle{.fill = Color::rgb(30, 30, 30), .inner_margin = Margin::same(40.0f)}, [&] {
                    horizontal(ctx, [&] {
                        const Response a = button(ctx, "Here", {.min_size = Point{160, 80}});
                        add_space(ctx, 160.0f);
                        const Response b = button(ctx, "There", {.min_size = Point{160, 80}});
                        here = a.rect;
                        there = b.rect;
                        if (a.clicked) say("clicked Here");
                        if (b.clicked) say("clicked There");
                        if (a.hovered) now_over = "Here";
                        if (b.hovered) now_over = "There";
                    });
                });
            // The window sleeps without input: the first frames ask for the next until the rows are laid out.
            if (++frame < 3) ctx.request_repaint();
            if (frame == 3) {
                char line[160];
                std::snprintf(line, sizeof line, "rects %.0f %.0f %.0f %.0f %.0f %.0f %.0f %.0f", here.left,
                              here.top, here.right, here.bottom, there.left, there.top, there.right,
                              there.bottom);
                say(line);
            }
            if (frame >= 3 && now_over != over) {
                over = now_over;
                if (!over.empty()) say("over " + over);
            }
        };
    });
    say(status.ok() ? "closed" : "error: " + status.error());
    _exit(status.ok() ? 0 : 1);
}

TEST(Window, AClickThatMovesOnAtOncePressesTheButtonItWasMadeOn) {
    test::VirtualDisplay display(1024, 768);
    ASSERT_TRUE(display.ok());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run_click_child(display, fds[1]);
    }
    close(fds[1]);
    test::ChildProcess child(pid);

    const auto window = display.wait_for_window(kClickTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << "the child said: " << test::read_line(fds[0], 2000);
    // Wait for the first rectangles the window reports, skipping hover lines from wherever the pointer
    // happens to start.
    std::string line;
    for (int i = 0; i < 5 && line.rfind("rects ", 0) != 0; ++i) line = test::read_line(fds[0], 30000);
    Rect here, there;
    ASSERT_EQ(std::sscanf(line.c_str(), "rects %f %f %f %f %f %f %f %f", &here.left, &here.top, &here.right,
                          &here.bottom, &there.left, &there.top, &there.right, &there.bottom),
              8)
        << line;
    const Point origin = window_origin(display, *window);

    // Press and release on Here, and straight on to There, in one go.
    const std::string command = "DISPLAY=" + display.name() + " xdotool mousemove " +
                                screen_point(origin, here.center()) + " click 1 mousemove " +
                                screen_point(origin, there.center());
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The window sees the click on Here and then, without further input, the pointer over There.
    std::vector<std::string> said;
    while (said.empty() || said.back() != "over There") {
        line = test::read_line(fds[0], 20000);
        if (line.empty()) break;
        said.push_back(line);
    }
    int here_clicks = 0, there_clicks = 0;
    for (const std::string& s : said) {
        here_clicks += s == "clicked Here";
        there_clicks += s == "clicked There";
    }
    std::string all;
    for (const std::string& s : said) all += s + "; ";
    EXPECT_EQ(here_clicks, 1) << all;
    EXPECT_EQ(there_clicks, 0) << all;
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "over There") << all;

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
    close(fds[0]);
}

TEST(Window, WithoutADisplayTheRunnerFailsWithAMessage) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        const Status status = run_window({.title = "never shown"}, [](Context&) { return UpdateFn{}; });
        const std::string msg = status.ok() ? "ok\n" : status.error() + "\n";
        (void)!write(fds[1], msg.data(), msg.size());
        _exit(0);
    }
    close(fds[1]);
    test::ChildProcess child(pid);
    const std::string msg = test::read_line(fds[0], 10000);
    close(fds[0]);
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
    EXPECT_EQ(msg.rfind("cannot open a window: ", 0), 0u) << msg;
}

}  // namespace
}  // namespace kinora::gui
