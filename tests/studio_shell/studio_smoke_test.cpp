// The real program opens the studio on a virtual display, the page boots, the window shows it at its
// configured size, and closing the window ends the program with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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

struct Studio {
    pid_t pid = -1;
    std::string probe;
    std::string err;
};

// `path_first`, when given, goes before the PATH the studio finds its helper programs on.
Studio start_studio(const test::VirtualDisplay& display, const std::string& dir,
                    const std::vector<std::string>& args, const std::string& path_first = "") {
    Studio studio;
    studio.probe = dir + "/probe.txt";
    studio.err = dir + "/stderr.txt";
    studio.pid = fork();
    if (studio.pid == 0) {
        test::set_quiet_desktop_environment(display);
        setenv("KINORA_WEBVIEW_PROBE", studio.probe.c_str(), 1);
        // The page checks for updates at boot; a test never reaches the real release service.
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        // The page's local storage goes to the test's own folder, not the user's.
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("LSAN_OPTIONS", "suppressions=" KINORA_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
        if (!path_first.empty()) {
            const char* path = std::getenv("PATH");
            setenv("PATH", (path_first + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        }
        const int err = open(studio.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(KINORA_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KINORA_EXE, argv.data());
        _exit(127);
    }
    return studio;
}

bool wait_for_boot(const Studio& studio, const test::ChildProcess& child, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (read_text(studio.probe).find("booted") != std::string::npos) return true;
        if (!child.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(StudioSmoke, OpensBootsShowsThePageAndClosesCleanly) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only (scripts/build)";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = KINORA_BINARY_DIR "/studio_smoke";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const Studio studio = start_studio(display, dir, {});
    test::ChildProcess child(studio.pid);

    const bool booted = wait_for_boot(studio, child, test::kWindowSeconds);
    const std::optional<unsigned long> window =
        display.wait_for_window(kTitle, booted ? test::kStateSeconds : 0.1);
    if (!booted || !window) {
        FAIL() << "the page did not boot; stderr:\n" << read_text(studio.err);
    }
    // Boot ends with the mark; the page's frame follows it (on a loaded machine many seconds later), so
    // look again until it shows, as a person would.
    std::optional<test::Screenshot> shot;
    double painted = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kStateSeconds);
    for (int attempt = 0; painted <= 0.002 && (attempt == 0 || std::chrono::steady_clock::now() < end);
         ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        shot = test::screenshot_window(display, *window, dir + "/studio.png");
        ASSERT_TRUE(shot) << "no screenshot; studio running: " << child.running() << "; stderr:\n"
                          << read_text(studio.err);
        painted = test::share_unlike(*shot, 0x0b, 0x07, 0x0a, 24);
    }
    EXPECT_EQ(shot->width, 1480);
    EXPECT_EQ(shot->height, 900);
    // More than the dark background: the page has painted its text and shapes (a line of text alone covers
    // about a tenth of a percent of the window).
    EXPECT_GT(painted, 0.002);
    EXPECT_LT(painted, 0.99);

    // What a window manager gets: the minimum size, the class the desktop file names, and the 256 × 256 logo
    // that the setup hook put in place of the default icon.
    const test::VirtualDisplay::WindowFacts facts = display.facts(*window);
    EXPECT_EQ(facts.min_width, 960);
    EXPECT_EQ(facts.min_height, 620);
    EXPECT_EQ(facts.res_name, "kinora-physics");
    EXPECT_EQ(facts.res_class, "kinora-physics");
    EXPECT_EQ(facts.icon_sizes, (std::vector<std::pair<int, int>>{{256, 256}}));

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(studio.err);
}

// In a chroot or a locked-down container bubblewrap is installed but cannot set up its mounts. Here a
// bwrap first on PATH fails the way it does there: the studio still opens the page, unsandboxed, and
// says so once.
TEST(StudioSmoke, WhereTheSandboxCannotStartThePageRunsUnsandboxedWithAWarning) {
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = KINORA_BINARY_DIR "/studio_no_sandbox";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/bin");
    {
        std::ofstream bwrap(dir + "/bin/bwrap");
        bwrap << "#!/bin/sh\necho 'bwrap: Failed to make / slave: Invalid argument' >&2\nexit 1\n";
    }
    std::filesystem::permissions(dir + "/bin/bwrap", std::filesystem::perms::owner_all);
    const Studio studio = start_studio(display, dir, {}, dir + "/bin");
    test::ChildProcess child(studio.pid);

    const bool booted = wait_for_boot(studio, child, test::kWindowSeconds);
    const std::optional<unsigned long> window =
        display.wait_for_window(kTitle, booted ? test::kStateSeconds : 0.1);
    ASSERT_TRUE(booted && window) << "the page did not boot; stderr:\n" << read_text(studio.err);
    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(studio.err);

    const std::string warning =
        "warning: the web sandbox cannot start (bwrap: Failed to make / slave: Invalid argument); the page "
        "runs unsandboxed\n";
    const std::string err = read_text(studio.err);
    EXPECT_NE(err.find(warning), std::string::npos) << err;
    EXPECT_EQ(err.find("warning:", err.find(warning) + 1), std::string::npos) << "one warning only:\n" << err;
}

// WebKit's libraries carry their own copies of the C++ library's inline code (shared_ptr's reference
// counting among them). Were the program to export its copies, WebKit would run those instead, and in the
// sanitizer build their type checks abort the studio on WebKit's objects, which have no type information.
TEST(StudioSmoke, ProgramExportsNoCodeOfItsOwn) {
    FILE* pipe = popen("nm -D --defined-only " KINORA_EXE, "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> exported;
    int listed = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        ++listed;
        // "address type name": T and W are code; data that libraries place in the program stays.
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if ((type == "T" || type == "W") && exported.size() < 5) exported.push_back(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << "nm could not read " << KINORA_EXE;
    EXPECT_GT(listed, 0) << "the program should still export what its libraries copy into it";
    EXPECT_EQ(exported, std::vector<std::string>{});
}

TEST(StudioSmoke, NoDisplayIsAnErrorBeforeAnyWindow) {
    const std::string dir = KINORA_BINARY_DIR "/studio_no_display";
    std::filesystem::create_directories(dir);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", ":kinora-none", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("LSAN_OPTIONS", "suppressions=" KINORA_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
        const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(KINORA_EXE, KINORA_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    test::ChildProcess child(pid);
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 1);
    EXPECT_EQ(read_text(dir + "/stderr.txt"),
              "error: Kinora webview runtime error: cannot open display ':kinora-none'\n");
}

}  // namespace
}  // namespace kinora
