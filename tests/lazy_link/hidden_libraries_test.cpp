// The headless modes run on a machine without the desktop, web, GLib and network libraries, and the
// window modes say which package is missing. The libraries are hidden from the program for real: in a
// mount namespace of its own each library file is covered by an empty one, as on a server that never
// installed them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lazy_link/libraries.h"
#include "model/version.h"

namespace kinora {
namespace {

// The file a library's soname leads to, found the way the program's loader finds it.
std::string library_file(const LazyLibrary& library) {
    void* handle = dlopen(library.soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return "";
    link_map* map = nullptr;
    std::string path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
        char real[PATH_MAX];
        if (realpath(map->l_name, real)) path = real;
    }
    return path;
}

std::vector<std::string> files_of(const std::vector<LazyLibrary*>& libraries) {
    std::vector<std::string> files;
    for (const LazyLibrary* library : libraries) {
        const std::string file = library_file(*library);
        EXPECT_NE(file, "") << library->soname << " is not installed, so hiding it proves nothing";
        files.push_back(file);
    }
    return files;
}

std::vector<LazyLibrary*> every_lazy_library() { return {std::begin(lazy::all), std::end(lazy::all)}; }

// Everything a window needs; the updater's libraries stay.
std::vector<LazyLibrary*> window_libraries() {
    return {&lazy::webkit2gtk, &lazy::javascriptcore, &lazy::soup, &lazy::gtk,  &lazy::gdk, &lazy::gdk_pixbuf,
            &lazy::gio,        &lazy::gobject,        &lazy::glib, &lazy::sdl2, &lazy::gl};
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whether this machine lets a test make a mount namespace whose mounts stay its own (root, or a container
// that allows it): in a chroot the root is no mount point and cannot be made private.
[[maybe_unused]] bool can_hide_files() {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool own =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        _exit(own ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the program with `hidden` covered by /dev/null, `input` on its standard input.
Outcome run_hidden(const std::vector<std::string>& hidden, const std::vector<std::string>& args,
                   const std::string& input = "") {
    static int counter = 0;
    const std::string base = std::string(KINORA_BINARY_DIR) + "/test_lazy_link_" + std::to_string(getpid()) +
                             "_" + std::to_string(counter++);
    const std::string in_path = base + ".in", out_path = base + ".out", err_path = base + ".err";
    std::ofstream(in_path, std::ios::binary) << input;
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(125);
        // Our covers must not reach the rest of the machine.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(125);
        for (const std::string& file : hidden) {
            if (mount("/dev/null", file.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(125);
        }
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        std::string exe = KINORA_EXE;
        argv.push_back(exe.data());
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = slurp(out_path);
    o.err = slurp(err_path);
    for (const std::string& path : {in_path, out_path, err_path}) std::remove(path.c_str());
    return o;
}

#ifdef KINORA_LAZY_LINK
#define SKIP_WITHOUT_MOUNT_NAMESPACES() \
    if (!can_hide_files()) GTEST_SKIP() << "this machine allows no private mount namespace (run as root)"
#else
#define SKIP_WITHOUT_MOUNT_NAMESPACES() GTEST_SKIP() << "this tree links every library into the program"
#endif

TEST(HiddenLibraries, HeadlessModesRunWithoutAnyOfThem) {
    SKIP_WITHOUT_MOUNT_NAMESPACES();
    const std::vector<std::string> hidden = files_of(every_lazy_library());
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out_has;
    };
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
        "\n";
    const std::vector<Case> cases{
        {{"--version"}, "", std::string("kinora-physics ") + kAppVersion + "\n"},
        {{"presets"}, "", "inclined-pulley"},
        {{"--list-presets"}, "", "inclined-pulley"},
        {{"run", "--preset", "inclined-pulley", "-t", "0.5"}, "", "Kinora Physics Report"},
        {{"--headless", "--preset", "atwood", "-t", "0.2"}, "", "Kinora Physics Report"},
        {{"export-svg", "-p", "archimedes", "-o", std::string(KINORA_BINARY_DIR) + "/test_lazy_link_fbd.svg"},
         "",
         "Exported SVG diagram"},
        {{"bench", "-t", "0.2"}, "", ""},
        {{"mcp"}, initialize, R"("protocolVersion")"},
    };
    for (const Case& c : cases) {
        const Outcome o = run_hidden(hidden, c.args, c.input);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 0) << what << "\n" << o.err;
        EXPECT_NE(o.out.find(c.out_has), std::string::npos) << what << "\n" << o.out;
        EXPECT_EQ(o.err.find("error"), std::string::npos) << what << "\n" << o.err;
    }
}

// A mode that needs a missing library ends with the package to install and status 1, before it opens
// anything: never a loader's crash, never a window half made.
TEST(HiddenLibraries, ModesThatNeedThemNameThePackage) {
    SKIP_WITHOUT_MOUNT_NAMESPACES();
    struct Case {
        std::vector<LazyLibrary*> hidden;
        std::vector<std::string> args;
        std::string err_starts;
    };
    const std::vector<Case> cases{
        {window_libraries(),
         {},
         "error: the studio needs WebKitGTK 4.1 (Debian package libwebkit2gtk-4.1-0): "},
        {window_libraries(),
         {"--play", "--preset", "atwood"},
         "error: the studio needs WebKitGTK 4.1 (Debian package libwebkit2gtk-4.1-0): "},
        // GTK present, the web engine alone missing.
        {{&lazy::webkit2gtk},
         {},
         "error: the studio needs WebKitGTK 4.1 (Debian package libwebkit2gtk-4.1-0): "},
        {window_libraries(),
         {"--classic-gui"},
         "error: the classic GUI needs SDL 2 (Debian package libsdl2-2.0-0): "},
        {{&lazy::gl}, {"--classic-gui"}, "error: the classic GUI needs OpenGL (Debian package libgl1): "},
        // The network library hidden: the check ends before any connection is tried.
        {every_lazy_library(),
         {"update", "--check"},
         "error: Update check failed: the updater needs libcurl (Debian package libcurl4): "},
    };
    for (const Case& c : cases) {
        const Outcome o = run_hidden(files_of(c.hidden), c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 1) << what << "\n" << o.err;
        EXPECT_EQ(o.err.rfind(c.err_starts, 0), 0u) << what << "\n" << o.err;
        // One line: the reason the loader gave, e.g. the file it could not read.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << what << "\n" << o.err;
    }
}

}  // namespace
}  // namespace kinora
