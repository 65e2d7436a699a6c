// The desktop studio playing in its real window on a virtual display (Xvfb, software rendering): for each
// preset, and for piles of 400 and 1600 boxes with the free-body diagram on, the page's frame steps per
// second, the simulated seconds per wall second and the processor time per frame of each process. Needs the
// test tree's boot probe (scripts/build). Usage: bench_studio_play [seconds per scene (default 6)]
// [OTHER_BUILD/kinora-physics] [preset slug … | pile] With another build (one with the boot probe too), each
// scene is played by both, one after the other, so that the two are compared under the same load.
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
    // Processor time per frame step of the studio's own process (the page's commands and the window),
    // of its web process (script, layout, painting and compositing of the page) and of everything else
    // it started (network process, sandbox helpers): these depend far less on other work on the machine
    // than the frame rate does.
    double ui_ms_per_frame = -1;
    double web_ms_per_frame = -1;
    double other_ms_per_frame = -1;
};

struct TreeCpu {
    double ui = 0;
    double web = 0;
    double other = 0;
};

// Processor time (ms) of a process and all its descendants (the web processes run under the sandbox's
// launcher), split into the process itself, its web processes and the rest.
TreeCpu tree_cpu_ms(pid_t root) {
    struct Proc {
        pid_t pid, ppid;
        std::string name;
        double ms;
    };
    std::vector<Proc> procs;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        std::string skip;
        for (int i = 0; i < 9; ++i) rest >> skip;  // fields 5 to 13
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        procs.push_back({static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(ppid),
                         stat.substr(open + 1, close - open - 1),
                         (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK))});
    }
    TreeCpu total;
    std::vector<pid_t> tree{root};
    for (size_t k = 0; k < tree.size(); ++k) {
        for (const Proc& p : procs) {
            if (p.pid == tree[k]) {
                if (p.pid == root)
                    total.ui += p.ms;
                else if (p.name.rfind("WebKitWebProc", 0) == 0)
                    total.web += p.ms;
                else
                    total.other += p.ms;
            }
            if (p.ppid == tree[k]) tree.push_back(p.pid);
        }
    }
    return total;
}

// Starts the studio on one scene, playing; waits for the boot mark and the warm-up, then watches.
Played play(const kinora::test::VirtualDisplay& display, const std::string& dir, const std::string& exe,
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
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    Played out;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // Boot (which may take long on a loaded machine), then the warm-up and the watched span.
    std::vector<Tick> ticks;
    double first_ms = -1;
    TreeCpu cpu_start, cpu_end;
    bool started = false, ended = false;
    size_t cpu_from = 0;
    while (elapsed() < 90) {
        ticks = read_ticks(probe);
        if (!ticks.empty()) {
            if (first_ms < 0) first_ms = ticks.front().ms;
            if (!started && ticks.back().ms - first_ms >= kWarmUpSeconds * 1000) {
                started = true;
                cpu_start = tree_cpu_ms(pid);
                cpu_from = ticks.size() - 1;
            }
            if (ticks.back().ms - first_ms >= (kWarmUpSeconds + seconds) * 1000) {
                cpu_end = tree_cpu_ms(pid);
                ended = true;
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
    if (!ended || cpu_from + 1 >= ticks.size()) return out;
    const Tick& a = ticks[cpu_from];
    const Tick& b = ticks.back();
    if (b.ms <= a.ms) return out;
    const double wall = (b.ms - a.ms) / 1000.0;
    const long frames = b.steps - a.steps;
    out.fps = frames / wall;
    if (a.sim_time >= 0 && b.sim_time >= 0) out.sim_per_wall = (b.sim_time - a.sim_time) / wall;
    if (frames > 0) {
        out.ui_ms_per_frame = (cpu_end.ui - cpu_start.ui) / frames;
        out.web_ms_per_frame = (cpu_end.web - cpu_start.web) / frames;
        out.other_ms_per_frame = (cpu_end.other - cpu_start.other) / frames;
    }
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

// The machine's load over the last minute, as uptime shows it.
double load_average() {
    double one = -1;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// Met when the frame rate reaches `fps_target` and the simulated seconds a wall second `sim_target`.
void print_row(const std::string& name, const Played& p, double fps_target, double sim_target = 0.0) {
    const bool met = p.fps >= fps_target && p.sim_per_wall >= sim_target;
    std::printf("%-24s %7.1f %9.3f %7.1f %7.1f %7.1f %6.1f   %s\n", name.c_str(), p.fps, p.sim_per_wall,
                p.web_ms_per_frame, p.ui_ms_per_frame, p.other_ms_per_frame, load_average(),
                p.fps < 0 ? "no figure"
                : met     ? "ok"
                          : "below target");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef KINORA_TEST_HOOKS
    std::puts("studio play: needs the boot probe of the test trees (scripts/build)");
    return 0;
#endif
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 6.0;
    std::string other;
    std::vector<std::string> slugs;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (other.empty() && a.find('/') != std::string::npos && access(a.c_str(), X_OK) == 0)
            other = a;
        else
            slugs.push_back(a);
    }
    // "pile": the pile alone.
    const bool pile_alone = std::find(slugs.begin(), slugs.end(), "pile") != slugs.end();
    if (pile_alone) slugs.erase(std::remove(slugs.begin(), slugs.end(), "pile"), slugs.end());
    const bool only_named = !slugs.empty() || pile_alone;
    if (slugs.empty() && !pile_alone) slugs = preset_slugs();

    kinora::test::VirtualDisplay display;
    if (!display.ok()) {
        std::fputs("cannot start Xvfb\n", stderr);
        return 1;
    }
    const std::string dir = fs::temp_directory_path() / ("kinora_play_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("studio window 1480 x 900 on Xvfb, %.0f s per scene after %.1f s of warm-up\n", seconds,
                kWarmUpSeconds);
    std::printf(
        "processor time per frame (ms) of the web process (the page: script, canvas drawing, page\n"
        "painting), of the studio's own process (the commands with the engine's steps, the window) and\n"
        "of the rest\n");
    std::printf(
        "%-24s %7s %9s %7s %7s %7s %6s   target: presets >= 50 fps, pile of 400 >= 30 fps, pile of 1600 "
        "sim/wall >= 1\n",
        "scene", "fps", "sim/wall", "web", "studio", "other", "load");
    if (!other.empty())
        std::printf("each scene is played by this build, then by %s (\"  other\")\n", other.c_str());
    const auto both = [&](const std::string& name, const std::vector<std::string>& args, double target,
                          double sim_target = 0.0) {
        print_row(name, play(display, dir, KINORA_EXE, args, seconds), target, sim_target);
        if (!other.empty())
            print_row("  other", play(display, dir, other, args, seconds), target, sim_target);
    };
    for (const std::string& slug : slugs) both(slug, {"-p", slug, "--play"}, 50);

    if (!only_named || pile_alone) {
        // The 1600 pile's target is real time (sim/wall 1 or more) at any frame rate.
        for (const int boxes : {400, 1600}) {
            const std::string name = "pile of " + std::to_string(boxes);
            const std::string pile = dir + "/pile" + std::to_string(boxes) + ".kinx";
            kinora::Result<std::string> text = kinora::write_preset_file(kinora::testing::box_pile(boxes));
            if (text) {
                std::ofstream(pile) << *text;
                both(name + " (FBD on)", {pile, "--play"}, boxes == 400 ? 30 : 0, boxes == 400 ? 0 : 1);
            } else {
                std::printf("%s: %s\n", name.c_str(), text.error().c_str());
            }
        }
    }
    std::printf("(other work on the machine slows these figures: compare runs made under the same load)\n");
    fs::remove_all(dir);
    return 0;
}
