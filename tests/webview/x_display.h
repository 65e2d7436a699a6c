#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kinora::test {

// A virtual X display (Xvfb) of our own for one test, stopped when this object goes.
class VirtualDisplay {
public:
    VirtualDisplay(int width = 1920, int height = 1080);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

    // The top-level window whose title is exactly `title`, waiting up to `seconds` for it to appear.
    std::optional<unsigned long> wait_for_window(const std::string& title, double seconds) const;
    // What the window tells the window manager: its minimum size, class and icon sizes.
    struct WindowFacts {
        int min_width = 0;
        int min_height = 0;
        std::string res_name;
        std::string res_class;
        std::vector<std::pair<int, int>> icon_sizes;
    };
    WindowFacts facts(unsigned long window) const;
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool request_close(unsigned long window) const;

private:
    int pid_ = -1;
    std::string name_;
};

// A forked child of the test, killed when the test ends early (a failed assertion) so it cannot linger.
class ChildProcess {
public:
    explicit ChildProcess(int pid) : pid_(pid) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // The exit status; -1 when it ended by a signal, -2 when it still runs after `seconds`.
    int wait_exit(double seconds);
    bool running() const;

private:
    int pid_;
};

// One line from a child's pipe, without its newline; what has arrived when the time limit or the pipe ends.
std::string read_line(int fd, int timeout_ms);

// In a child about to run a GTK program on the display: X11 only, no accessibility bus, no dconf.
void set_quiet_desktop_environment(const VirtualDisplay& display);

// An RGB picture taken by ImageMagick's `import`.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Takes a screenshot of one window (saved as PNG at `png_path` for people to look at) and reads it back.
std::optional<Screenshot> screenshot_window(const VirtualDisplay& display, unsigned long window,
                                            const std::string& png_path);

// The share of pixels further than `tolerance` (per channel) from the colour.
double share_unlike(const Screenshot& shot, unsigned char r, unsigned char g, unsigned char b, int tolerance);

}  // namespace kinora::test
