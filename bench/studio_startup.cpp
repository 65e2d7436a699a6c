// Start-up of the desktop studio on a virtual display: from starting the program to its window on screen,
// to the page's first painted frame (pixels other than the window's background) and to the page's boot mark.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "webview/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts as painted once the page shows something other than its dark background. The map state is
// checked first because XGetImage on a window that is not viewable raises an X error, and Xlib's
// default handler for that ends the program.
bool painted(Display* x, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) return false;
    XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    long unlike = 0;
    for (int y = 0; y < a.height; y += 2) {
        for (int px = 0; px < a.width; px += 2) {
            const unsigned long p = XGetPixel(image, px, y);
            // The shifts expect eight bits a channel with red highest, and each channel may stray
            // by 24 from the background, so red 0x20 (21 above 0x0b) still counts as background
            // and 0x30 does not.
            const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (std::abs(r - 0x0b) > 24 || std::abs(g - 0x07) > 24 || std::abs(b - 0x0a) > 24) ++unlike;
        }
    }
    XDestroyImage(image);
    // One pixel in four is sampled, so 200 samples stand for about 800 pixels of the window.
    return unlike > 200;
}

// Milliseconds from just before the fork; -1 stays where a mark was not seen within the 30
// seconds.
struct Run {
    double window_ms = -1, paint_ms = -1, boot_ms = -1;
};

Run one_run(const kinora::test::VirtualDisplay& display, const std::string& dir) {
    const std::string probe = dir + "/probe.txt";
    std::filesystem::remove(probe);
    Run run;
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("KINORA_WEBVIEW_PROBE", probe.c_str(), 1);
        // The same folders serve each run of the program: the first run finds them absent, later
        // ones find what earlier runs left there.
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(KINORA_EXE, KINORA_EXE, static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit keeps the child from running the parent's exit
        // handlers and flushing its copied output buffers.
        _exit(127);
    }
    // Opened after the fork, so that the child does not inherit this connection.
    Display* x = XOpenDisplay(display.name().c_str());
    Window window = 0;
    while (ms_since(start) < 30000 && (run.paint_ms < 0 || run.boot_ms < 0)) {
        // The paint is looked for only on passes after the one that found the window, while the
        // boot mark is polled from the start.
        if (!window) {
            if (auto w = display.wait_for_window(kTitle, 0.001)) {
                window = *w;
                run.window_ms = ms_since(start);
            }
        } else if (run.paint_ms < 0 && painted(x, window)) {
            run.paint_ms = ms_since(start);
        }
        if (run.boot_ms < 0) {
            std::ifstream in(probe);
            std::string word;
            if (in >> word && word == "booted") run.boot_ms = ms_since(start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (window) display.request_close(window);
    XCloseDisplay(x);
    int status = 0;
    // Up to 400 waits of 25 ms, ten seconds in all, for the studio to close by itself.
    for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

// Sorts its own copy. An even count gives the upper of the two middle values: 10, 20, 30, 40 gives
// 30.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    kinora::test::VirtualDisplay display;
    if (!display.ok()) {
        std::fputs("cannot start Xvfb\n", stderr);
        return 1;
    }
    const std::string dir =
        std::filesystem::temp_directory_path() / ("kinora_startup_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> window, paint, boot;
    for (int i = 0; i < runs; ++i) {
        const Run r = one_run(display, dir);
        std::printf("run %d: window %.0f ms, first page paint %.0f ms, boot mark %.0f ms\n", i + 1,
                    r.window_ms, r.paint_ms, r.boot_ms);
        window.push_back(r.window_ms);
        paint.push_back(r.paint_ms);
        boot.push_back(r.boot_ms);
    }
    std::printf(
        "median of %d: window %.0f ms, first page paint %.0f ms, boot mark %.0f ms (target: paint < 1500 "
        "ms)\n",
        runs, median(window), median(paint), median(boot));
    std::filesystem::remove_all(dir);
    return 0;
}
