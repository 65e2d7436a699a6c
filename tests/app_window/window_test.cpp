// The classic GUI as a person starts and uses it: the program with --classic-gui on a virtual X display,
// its window found by its exact title, its sizes and class, a screenshot of the painted toolbar, panels
// and canvas, a real Space key press that starts the simulation, the light theme, --play, and the error
// without a display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classic_window.h"
#include "webview/x_display.h"

namespace kinora {
namespace {

using test::kClassicTitle;
using test::read_text;

std::string test_dir(const std::string& name) { return test::test_dir("classic_window", name); }

// The share of pixels of the canvas area (right of the tool column, between the toolbar and the status
// bar, left of the side panel) that differ between two shots by more than a little.
double canvas_change(const test::Screenshot& a, const test::Screenshot& b) {
    return test::change_in(a, b, {120.0f, 140.0f, 960.0f, 760.0f}, 30, 2);
}

// Polls until the window shows more than its clear colour (the first frame can be slow under load) and
// two shots in a row agree (the first frames still measure the toolbar's height).
std::optional<test::Screenshot> painted_shot(const test::VirtualDisplay& display, unsigned long window,
                                             const std::string& png, bool settled = true) {
    std::optional<test::Screenshot> shot, previous;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    while (std::chrono::steady_clock::now() < end) {
        shot = test::screenshot_window(display, window, png);
        if (shot && shot->width > 0) {
            const unsigned char* middle = shot->at(shot->width / 2, shot->height / 2);
            const unsigned char* top = shot->at(20, 10);
            const bool painted = middle[0] != top[0] || middle[1] != top[1] || middle[2] != top[2];
            if (painted && !settled) break;
            if (painted && previous && previous->width == shot->width &&
                canvas_change(*previous, *shot) < 0.002)
                break;
            if (painted) previous = shot;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return shot;
}

TEST(ClassicWindow, OpensPaintedAndSpaceStartsTheSimulation) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("atwood");
    test::ChildProcess child(test::start_classic(&display, dir, {.args = {"-p", "atwood"}}));

    const auto window = display.wait_for_window(kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << "no window titled exactly " << kClassicTitle << "\n"
                                    << read_text(dir + "/stderr.txt");
    const test::VirtualDisplay::WindowFacts facts = display.facts(*window);
    EXPECT_EQ(facts.min_width, 880);
    EXPECT_EQ(facts.min_height, 560);
    EXPECT_EQ(facts.res_class, "kinora-physics");
    EXPECT_FALSE(facts.icon_sizes.empty());

    const std::optional<test::Screenshot> before = painted_shot(display, *window, dir + "/before.png");
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->width, 1320);
    EXPECT_EQ(before->height, 820);
    // Liquid Ochre: the canvas background (11, 7, 10) fills most of the canvas; the panels are (20, 12, 16);
    // the toolbar's green Play button (22, 163, 74) is there.
    const unsigned char* canvas = before->at(300, 250);
    EXPECT_LT(canvas[0] + canvas[1] + canvas[2], 3 * 40);
    const unsigned char* side = before->at(1200, 500);
    EXPECT_NEAR(side[0], 20, 6);
    EXPECT_NEAR(side[1], 12, 6);
    int green = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 600; x < 900; ++x) green += before->at(x, y)[1] > 140 && before->at(x, y)[0] < 60;
    EXPECT_GT(green, 100) << "no Play button in the toolbar";
    EXPECT_GT(test::share_unlike(*before, 11, 7, 10, 12), 0.08) << "nothing drawn over the canvas";

    // Nothing moves while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::optional<test::Screenshot> still =
        test::screenshot_window(display, *window, dir + "/still.png");
    ASSERT_TRUE(still.has_value());
    EXPECT_LT(canvas_change(*before, *still), 0.002);

    // A real key press (XTEST): a click into the canvas gives the window the keyboard, Space plays. The
    // scene moves from then on: shots until one shows it, however slowly the frames come.
    ASSERT_TRUE(test::xdotool(display, "mousemove 700 700 click 1 sleep 0.3 key space"));
    const std::optional<test::Screenshot> after =
        test::shot_until(display, *window, dir + "/after.png",
                         [&](const test::Screenshot& s) { return canvas_change(*before, s) > 0.003; });
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(canvas_change(*before, *after), 0.003) << "the canvas did not change after Space";

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

TEST(ClassicWindow, PaperLightPaintsALightCanvasAndPlayMovesWithoutAKey) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = test_dir("light");
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {"-p", "atwood", "--theme", "paper-light", "--play"}}));
    const auto window = display.wait_for_window(kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<test::Screenshot> first = painted_shot(display, *window, dir + "/first.png", false);
    ASSERT_TRUE(first.has_value());
    // Paper Light's canvas background is (248, 250, 252).
    const unsigned char* canvas = first->at(300, 250);
    EXPECT_GT(canvas[0], 230);
    EXPECT_GT(canvas[1], 230);
    EXPECT_GT(canvas[2], 230);
    const std::optional<test::Screenshot> later =
        test::shot_until(display, *window, dir + "/later.png",
                         [&](const test::Screenshot& s) { return canvas_change(*first, s) > 0.003; });
    ASSERT_TRUE(later.has_value());
    EXPECT_GT(canvas_change(*first, *later), 0.003) << "--play did not move the scene";
    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0);
}

TEST(ClassicWindow, WithoutADisplayItIsAGuiErrorAndStatusOne) {
    const std::string dir = test_dir("no_display");
    test::ChildProcess child(test::start_classic(nullptr, dir, {}));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 1);
    const std::string err = read_text(dir + "/stderr.txt");
    EXPECT_EQ(err.rfind("error: GUI error: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace kinora
