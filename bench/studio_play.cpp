// The desktop studio playing in its real window on a virtual display (Xvfb, software rendering): for each
// preset, and for a pile of 400 boxes with the free-body diagram on, the page's frame steps per second and
// the simulated seconds per wall second. Needs the test tree's boot probe (scripts/build).
// Usage: bench_studio_play [seconds per scene (default 6)] [preset slug …]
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

#include "scene_file/scene_file.h"
#include "support/scenes.h"
#include "webview/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What the page shows of its simulated time.
constexpr const char* kHudTime = "(document.getElementById('hud-stats') || {}).textContent || ''";
constexpr double kWarmUpSeconds = 1.5;
constexpr const char* kTitle = "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio";

struct Tick {
    double ms = 0;
    long steps = 0;
    double sim_time = -1;
};

// "tick MS\tNAME=N …\tt = 1.23 s · …"
bool parse_tick(const std::string& line, Tick& tick) {
    if (line.rfind("tick ", 0) != 0) return false;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    tick.ms = std::atof(line.c_str() + 5);
    const std::string calls = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const size_t at = calls.find("step_frame_cmd=");
    tick.steps = at == std::string::npos ? 0 : std::atol(calls.c_str() + at + 15);
    const std::string hud = line.substr(tab2 + 1);
    if (hud.rfind("t = ", 0) == 0) tick.sim_time = std::atof(hud.c_str() + 4);
    return true;
}

std::vector<Tick> read_ticks(const std::string& path) {
    std::ifstream in(path);
    std::vector<Tick> ticks;
    std::string line;
    while (std::getline(in, line)) {
        Tick t;
        if (parse_tick(line, t)) ticks.push_back(t);
    }
    return ticks;
}

struct Played {
    double fps = -1;
    double sim_per_wall = -1;
    // Processor time of the studio and its web processes per frame step, which depends far less on
    // other work on the machine than the frame rate does.
    double cpu_ms_per_frame = -1;
};

// Processor time (ms) of a process and all its descendants (the web processes run under the sandbox's
// launcher).
double tree_cpu_ms(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> procs;  // pid, parent
    std::vector<double> ms;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        std::string skip;
        for (int i = 0; i < 9; ++i) rest >> skip;  // fields 5 to 13
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        procs.push_back({static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(ppid)});
        ms.push_back((utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
    }
    std::vector<pid_t> tree{root};
    double total = 0;
    for (size_t k = 0; k < tree.size(); ++k) {
        for (size_t i = 0; i < procs.size(); ++i) {
            if (procs[i].first == tree[k]) total += ms[i];
            if (procs[i].second == tree[k]) tree.push_back(procs[i].first);
        }
    }
    return total;
}

// Starts the studio on one scene, playing; waits for the boot mark and the warm-up, then watches.
Played play(const kinora::test::VirtualDisplay& display, const std::string& dir,
            const std::vector<std::string>& args, double seconds) {
    const std::string probe = dir + "/probe.txt";
    fs::remove(probe);
    const pid_t pid = fork();
    if (pid == 0) {
        kinora::test::set_quiet_desktop_environment(display);
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        setenv("KINORA_WEBVIEW_PROBE", probe.c_str(), 1);
        setenv("KINORA_WEBVIEW_PROBE_EVAL", kHudTime, 1);
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(KINORA_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KINORA_EXE, argv.data());
        _exit(127);
    }
    Played out;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // Boot (which may take long on a loaded machine), then the warm-up and the watched span.
    std::vector<Tick> ticks;
    double first_ms = -1;
    double cpu_start = -1, cpu_end = -1;
    size_t cpu_from = 0;
    while (elapsed() < 90) {
        ticks = read_ticks(probe);
        if (!ticks.empty()) {
            if (first_ms < 0) first_ms = ticks.front().ms;
            if (cpu_start < 0 && ticks.back().ms - first_ms >= kWarmUpSeconds * 1000) {
                cpu_start = tree_cpu_ms(pid);
                cpu_from = ticks.size() - 1;
            }
            if (ticks.back().ms - first_ms >= (kWarmUpSeconds + seconds) * 1000) {
                cpu_end = tree_cpu_ms(pid);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (auto window = display.wait_for_window(kTitle, 1.0)) display.request_close(*window);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (cpu_end < 0 || cpu_from + 1 >= ticks.size()) return out;
    const Tick& a = ticks[cpu_from];
    const Tick& b = ticks.back();
    if (b.ms <= a.ms) return out;
    const double wall = (b.ms - a.ms) / 1000.0;
    const long frames = b.steps - a.steps;
    out.fps = frames / wall;
    if (a.sim_time >= 0 && b.sim_time >= 0) out.sim_per_wall = (b.sim_time - a.sim_time) / wall;
    if (frames > 0) out.cpu_ms_per_frame = (cpu_end - cpu_start) / frames;
    return out;
}

std::vector<std::string> preset_slugs() {
    std::vector<std::string> slugs;
    FILE* p = popen(KINORA_EXE " presets", "r");
    if (!p) return slugs;
    char line[512];
    int n = 0;
    while (std::fgets(line, sizeof line, p)) {
        if (n++ < 2) continue;  // the table's heading and rule
        std::istringstream words(line);
        std::string slug;
        if (words >> slug) slugs.push_back(slug);
    }
    pclose(p);
    return slugs;
}

void print_row(const std::string& name, const Played& p, double fps_target) {
    const bool met = p.fps >= fps_target;
    std::printf("%-24s %7.1f %9.3f %9.1f   %s\n", name.c_str(), p.fps, p.sim_per_wall, p.cpu_ms_per_frame,
                p.fps < 0 ? "no figure"
                : met     ? "ok"
                          : "below target");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef KINORA_HAVE_STUDIO
    std::puts("studio play: the studio's command layer is not part of this build");
    return 0;
#endif
#ifndef KINORA_TEST_HOOKS
    std::puts("studio play: needs the boot probe of the test trees (scripts/build)");
    return 0;
#endif
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 6.0;
    std::vector<std::string> slugs;
    for (int i = 2; i < argc; ++i) slugs.push_back(argv[i]);
    const bool only_named = !slugs.empty();
    if (slugs.empty()) slugs = preset_slugs();

    kinora::test::VirtualDisplay display;
    if (!display.ok()) {
        std::fputs("cannot start Xvfb\n", stderr);
        return 1;
    }
    const std::string dir = fs::temp_directory_path() / ("kinora_play_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("studio window 1480 x 900 on Xvfb, %.0f s per scene after %.1f s of warm-up\n", seconds,
                kWarmUpSeconds);
    std::printf("%-24s %7s %9s %9s   target: presets >= 50 fps, pile of 400 >= 30 fps\n", "scene", "fps",
                "sim/wall", "cpu ms/f");
    for (const std::string& slug : slugs)
        print_row(slug, play(display, dir, {"-p", slug, "--play"}, seconds), 50);

    if (!only_named) {
        const std::string pile = dir + "/pile400.kinx";
        kinora::Result<std::string> text = kinora::write_preset_file(kinora::testing::box_pile(400));
        if (text) {
            std::ofstream(pile) << *text;
            print_row("pile of 400 (FBD on)", play(display, dir, {pile, "--play"}, seconds), 30);
        } else {
            std::printf("pile of 400: %s\n", text.error().c_str());
        }
    }
    std::printf("(other work on the machine slows these figures: compare runs made under the same load)\n");
    fs::remove_all(dir);
    return 0;
}
