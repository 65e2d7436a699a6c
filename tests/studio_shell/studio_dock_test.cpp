// The real studio window at its default size shows every tool of the dock: the screenshot's dock column
// holds one drawn button per tool, the last one whole above the dock's bottom edge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/window_deadlines.h"
#include "webview/x_display.h"

namespace kinora {
namespace {

constexpr const char* kTitle = "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio";

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t start_studio(const test::VirtualDisplay& display, const std::string& dir, const std::string& scene) {
    const pid_t pid = fork();
    if (pid == 0) {
        test::set_quiet_desktop_environment(display);
        setenv("KINORA_WEBVIEW_PROBE", (dir + "/probe.txt").c_str(), 1);
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("LSAN_OPTIONS", "suppressions=" KINORA_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
        const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(KINORA_EXE, KINORA_EXE, scene.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Rows of the dock's inner column that hold light ink (icons and labels; not the chosen tool's ochre
// outline), grouped into runs: the blank rows between two buttons are more than those between a button's
// icon and its label.
std::vector<std::pair<int, int>> ink_runs(const test::Screenshot& shot, int x0, int x1, int y0, int y1) {
    std::vector<std::pair<int, int>> runs;
    int blank = 1000;
    for (int y = y0; y < y1; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; ++x) {
            const unsigned char* p = shot.at(x, y);
            ink = std::min({p[0], p[1], p[2]}) > 110;
        }
        if (!ink) {
            ++blank;
            continue;
        }
        if (blank >= 11 || runs.empty()) runs.push_back({y, y});
        runs.back().second = y;
        blank = 0;
    }
    return runs;
}

TEST(StudioDock, EveryToolShowsAtTheDefaultSize) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only (scripts/build)";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = KINORA_BINARY_DIR "/studio_dock";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A scene with nothing in it: no body drawn behind the dock's glass.
    const std::string scene = dir + "/empty.json";
    std::ofstream(scene) << R"({"name":"Empty","next_id":1})";
    test::ChildProcess child(start_studio(display, dir, scene));

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kWindowSeconds);
    while (read_text(dir + "/probe.txt").find("booted") == std::string::npos && child.running() &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::optional<unsigned long> window = display.wait_for_window(kTitle, 10);
    ASSERT_TRUE(window) << "the page did not boot; stderr:\n" << read_text(dir + "/stderr.txt");

    // The dock (left 10, 68 wide, from 64 to 14 above the bottom) is painted some time after boot: look
    // again until its nineteen buttons are there, as a person would.
    constexpr int kTools = 19;
    std::optional<test::Screenshot> shot;
    std::vector<std::pair<int, int>> runs;
    const auto shown_by =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    for (int attempt = 0; attempt == 0 || std::chrono::steady_clock::now() < shown_by; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = test::screenshot_window(display, *window, dir + "/studio.png");
        ASSERT_TRUE(shot) << "no screenshot; stderr:\n" << read_text(dir + "/stderr.txt");
        ASSERT_EQ(shot->width, 1480);
        ASSERT_EQ(shot->height, 900);
        runs = ink_runs(*shot, 14, 74, 64, 900 - 14);
        if (static_cast<int>(runs.size()) >= kTools) break;
    }
    std::ostringstream seen;
    for (const auto& [top, bottom] : runs) seen << " " << top << "-" << bottom;
    EXPECT_EQ(static_cast<int>(runs.size()), kTools) << "drawn buttons:" << seen.str();
    ASSERT_FALSE(runs.empty());
    // The last button (Launch) ends well inside the dock, not cut off by its edge.
    EXPECT_LT(runs.back().second, 900 - 14 - 8) << "drawn buttons:" << seen.str();

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

}  // namespace
}  // namespace kinora
