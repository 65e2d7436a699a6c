/*
 * Runs a private X server for a test and looks at the windows on it from outside, as a window
 * manager or a user would. Each query opens its own connection to the named display and closes it
 * again, so no X state is kept between calls. Screenshots go through ImageMagick tools run as
 * child processes and come back as raw pixels. Child processes are polled against a steady clock,
 * so a stuck program ends a test with a failure value instead of blocking it.
 */
#include "webview/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kinora::test {

// Blocks until Xvfb reports its display number or exits. On failure the name stays empty and ok()
// is false, so callers check that first.
VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The write end keeps its number across exec, so it can be passed to Xvfb as text.
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy still open, the read below would never see the end of the pipe if Xvfb failed
    // to start.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Windows come and go while the tests look at them; a request about a vanished one is no failure, while
// Xlib's default handler would end the whole test program.
static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

static Display* open_display(const std::string& name) {
    // The handler is global to the process, so setting it again for each connection does no more
    // than the first time.
    XSetErrorHandler(ignore_x_error);
    return XOpenDisplay(name.c_str());
}

static std::string window_title(Display* x, Window w) {
    const Atom net_name = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The length is counted in 32-bit units, so up to 4096 bytes of title are read. A window
    // without the property yields no data and an empty title.
    if (XGetWindowProperty(x, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return title;
}

ChildProcess::~ChildProcess() {
    // waitpid returns 0 while the child still runs. If it has already ended, this same call
    // collects it and there is nothing to kill.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int ChildProcess::wait_exit(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process is collected now and its number may be reused, so the destructor must
            // not wait for it or signal it.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
}

bool ChildProcess::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Changes the environment of the calling process, so call it after fork; in the parent it would
// affect the following tests too.
void set_quiet_desktop_environment(const VirtualDisplay& display) {
    setenv("DISPLAY", display.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
}

std::optional<unsigned long> VirtualDisplay::wait_for_window(const std::string& title, double seconds) const {
    Display* x = open_display(name_);
    if (!x) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::optional<unsigned long> found;
    while (!found && std::chrono::steady_clock::now() < end) {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        // No window manager runs on this display, so application windows are direct children of
        // the root and one level is enough. Windows that are not yet mapped are passed over.
        if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
                    window_title(x, children[i]) == title)
                    found = children[i];
            }
            if (children) XFree(children);
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(x);
    return found;
}

VirtualDisplay::WindowFacts VirtualDisplay::facts(unsigned long window) const {
    WindowFacts facts;
    Display* x = open_display(name_);
    if (!x) return facts;
    XSizeHints hints{};
    long supplied = 0;
    // The minimum fields mean something only when the flag says the program set them; otherwise
    // the zeros stay.
    if (XGetWMNormalHints(x, window, &hints, &supplied) && (hints.flags & PMinSize)) {
        facts.min_width = hints.min_width;
        facts.min_height = hints.min_height;
    }
    XClassHint class_hint{};
    if (XGetClassHint(x, window, &class_hint)) {
        facts.res_name = class_hint.res_name ? class_hint.res_name : "";
        facts.res_class = class_hint.res_class ? class_hint.res_class : "";
        // Xlib allocates both strings for the caller, so they are freed once copied.
        XFree(class_hint.res_name);
        XFree(class_hint.res_class);
    }
    // _NET_WM_ICON: width, height and width × height pixels, for each icon in turn.
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands over 32-bit items as C longs, which take 8 bytes each on 64-bit Linux, so the
        // data must not be read as 32-bit integers.
        const long* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i + 2 <= count;) {
            const long w = values[i], h = values[i + 1];
            facts.icon_sizes.emplace_back(static_cast<int>(w), static_cast<int>(h));
            // Skips the two size values and the pixels: after a 16 × 16 icon at 0 the next one
            // starts at 2 + 256 = 258.
            i += 2 + static_cast<unsigned long>(w * h);
        }
    }
    if (data) XFree(data);
    XCloseDisplay(x);
    return facts;
}

bool VirtualDisplay::request_close(unsigned long window) const {
    Display* x = open_display(name_);
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. True means
    // that it was sent, not that the window has closed.
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}

// A tool that waits on a window which went away can hang for ever; `timeout` turns that into a failure.
static int run_tool(const std::vector<std::string>& tool_args) {
    // After 60 seconds the tool is asked to stop, and 5 seconds later it is killed. Either way the
    // status is not 0, so callers see a failure.
    std::vector<std::string> args{"timeout", "-k", "5", "60"};
    args.insert(args.end(), tool_args.begin(), tool_args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a binary PPM (P6, 8-bit) as ImageMagick writes it.
static std::optional<Screenshot> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    Screenshot shot;
    in >> magic >> shot.width >> shot.height >> max;
    if (magic != "P6" || max != 255 || shot.width <= 0 || shot.height <= 0) return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    // A file shorter than the header promises, 768000 bytes for 640 × 400, is refused here.
    if (!in) return std::nullopt;
    return shot;
}

std::optional<Screenshot> screenshot_window(const VirtualDisplay& display, unsigned long window,
                                            const std::string& png_path) {
    std::ostringstream id;
    id << "0x" << std::hex << window;
    if (run_tool({"import", "-display", display.name(), "-window", id.str(), png_path}) != 0)
        return std::nullopt;
    // The PNG stays for people; the second file exists because PPM can be read without an image
    // library.
    const std::string ppm = png_path + ".ppm";
    if (run_tool({"convert", png_path, "-depth", "8", ppm}) != 0) return std::nullopt;
    return read_ppm(ppm);
}

double share_unlike(const Screenshot& shot, unsigned char r, unsigned char g, unsigned char b,
                    int tolerance) {
    size_t unlike = 0;
    const size_t pixels = static_cast<size_t>(shot.width) * shot.height;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = &shot.rgb[i * 3];
        if (std::abs(p[0] - r) > tolerance || std::abs(p[1] - g) > tolerance ||
            std::abs(p[2] - b) > tolerance)
            ++unlike;
    }
    // An empty picture gives 0 instead of a division by zero.
    return pixels ? static_cast<double>(unlike) / static_cast<double>(pixels) : 0.0;
}

std::string read_line(int fd, int timeout_ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char c;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at its deadline. A closed pipe also wakes
        // poll, and the read then returns 0 and ends the loop.
        if (poll(&p, 1, 100) <= 0) continue;
        // Reading single bytes leaves whatever follows the newline in the pipe for a later call.
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

}  // namespace kinora::test
