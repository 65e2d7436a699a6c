// Scenes that grow in one count, generated and written as scene files, then loaded and run the ways a user
// would: the loading of 5,000 and 20,000 bodies in every front end (the command line's `run`, the agent
// server's scene_file load, the studio's open command and the classic window's open with its first frame),
// then `run FILE -t 0` (reading, refresh, report table and CSV) and `run FILE -t 1` (60 frames) at n, 2n and
// 4n items, with each figure's growth over the count before it (2.0 is linear). Timings are wall time and the
// processor time of the program (spawned runs) or of the thread (in-process), capped per run, on one solver
// thread.
// Usage: bench_large_scenes [BASE_COUNT] [CAP_SECONDS] [PROGRAM]   (defaults 25000, 120, the kinora-physics
// beside this program). A BASE_COUNT of 0 times the front ends only. With KINORA_BENCH_KEEP set to a
// directory, the growth scenes are written there and kept, for profiling one of them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app/classic_app.h"
#include "gui_kit/headless.h"
#include "model/paths.h"
#include "scene_file/scene_file.h"
#include "studio/dispatch.h"
#include "studio/host.h"
#include "studio/state.h"
#include "updater/update_channel.h"

extern char** environ;

using namespace kinora;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
    double wall_s = 0.0;
    double cpu_s = 0.0;
    bool ok = true;  // ended with status 0 within the cap
    std::string note;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Runs the program with stdin from `input` (or /dev/null) and its output thrown away; killed at the cap.
Figure spawn_timed(const std::string& exe, const std::vector<std::string>& args, double cap_s,
                   const std::string& input = "/dev/null") {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err_path = fs::temp_directory_path() / ("large_scenes_err_" + std::to_string(getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Figure f;
    if (spawned != 0) return {0, 0, false, "could not start " + exe};
    int status = 0;
    rusage usage{};
    bool killed = false;
    while (wait4(pid, &status, WNOHANG, &usage) != pid) {
        if (!killed && std::chrono::duration<double>(Clock::now() - start).count() > cap_s) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    f.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    f.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (killed) {
        f.ok = false;
        f.note = "killed at the cap";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        f.ok = false;
        std::ifstream err(err_path);
        std::getline(err, f.note);
    }
    fs::remove(err_path);
    return f;
}

// ---- Scenes ----

Body box_at(Scene& s, Vec2 pos) {
    Body b = new_body(take_id(s), "Box " + std::to_string(s.bodies.size() + 1), BoxShape{0.5, 0.5}, pos);
    return b;
}

// Boxes 1 m apart on a square grid high in the air: they fall side by side and never touch.
Scene spread_bodies(int n) {
    Scene s = empty_scene();
    s.name = "Spread bodies";
    const int side = static_cast<int>(std::ceil(std::sqrt(n)));
    for (int i = 0; i < n; ++i) s.bodies.push_back(box_at(s, {1.0 * (i % side), 1000.0 + 1.0 * (i / side)}));
    return s;
}

// The same boxes, each on a spring, a rod, a pin or with a force of its own, in turn.
Scene linked_bodies(int n) {
    Scene s = spread_bodies(n);
    s.name = "Linked bodies";
    for (int i = 0; i < n; ++i) {
        const Body& b = s.bodies[i];
        const Anchor on_body = BodyAnchor{b.id, {}};
        const Anchor above = WorldAnchor{b.pos + Vec2{0.0, 1.0}};
        switch (i % 4) {
            case 0:
                s.springs.push_back({take_id(s), "Spring", above, on_body, 50.0, 1.0, 0.1, false, {}});
                break;
            case 1:
                s.rods.push_back({take_id(s), "Rod", above, on_body, 1.0, {}});
                break;
            case 2: {
                AppliedForce f;
                f.id = take_id(s);
                f.label = "Push";
                f.body_id = b.id;
                f.magnitude = 5.0;
                f.angle_deg = 90.0;
                s.forces.push_back(f);
                break;
            }
            default: {
                s.pins.push_back(new_pin_joint(take_id(s), "Pin", {.a = on_body, .b = WorldAnchor{b.pos}}));
            }
        }
    }
    return s;
}

// One cable from a world point over n fixed pulleys in a zigzag, down to a hanging box.
Scene cable_over_pulleys(int n) {
    Scene s = empty_scene();
    s.name = "Cable over pulleys";
    Cable c;
    c.id = take_id(s);
    c.label = "Cable";
    c.a = WorldAnchor{{-1.0, 10.0}};
    for (int i = 0; i < n; ++i) {
        Body p = new_body(take_id(s), "Pulley", PulleyShape{0.2}, {1.0 * i, i % 2 == 0 ? 10.0 : 5.0});
        c.pulleys.push_back({p.id, i % 2 == 0 ? 1.0 : -1.0});
        s.bodies.push_back(std::move(p));
    }
    s.bodies.push_back(box_at(s, {1.0 * n, 0.0}));
    c.b = BodyAnchor{s.bodies.back().id, {}};
    s.cables.push_back(std::move(c));
    // Taut from the start, so the cable pulls the box and every pass solves it.
    const auto path = cable_path(s, s.cables.back());
    s.cables.back().length = path ? 0.99 * path->length : 1.0;
    return s;
}

// One belt round a motor-driven wheel and n − 1 idlers on a circle.
Scene belt_of_nodes(int n) {
    Scene s = empty_scene();
    s.name = "Long belt";
    s.settings.gravity = 0.0;
    const double r = std::max(2.0, 0.5 * n / std::numbers::pi);
    Body wheel = new_body(take_id(s), "Wheel", WheelShape{0.5, 1.0}, {r, 0.0});
    PinJoint motor =
        new_pin_joint(take_id(s), "Motor", {.a = BodyAnchor{wheel.id, {}}, .b = WorldAnchor{wheel.pos}});
    motor.motor_enabled = true;
    motor.motor_speed = 2.0;
    motor.max_motor_torque = 100.0;
    s.pins.push_back(motor);
    Belt belt;
    belt.id = take_id(s);
    belt.label = "Belt";
    s.belt_connectors.push_back(new_hub_connector(take_id(s), "Hub", wheel));
    belt.nodes.push_back({s.belt_connectors.back().id, 1.0});
    s.bodies.push_back(std::move(wheel));
    for (int i = 1; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        s.belt_connectors.push_back(
            new_idler_connector(take_id(s), "Idler", {r * std::cos(a), r * std::sin(a)}, 0.1));
        belt.nodes.push_back({s.belt_connectors.back().id, 1.0});
    }
    s.belts.push_back(std::move(belt));
    return s;
}

// n free wheels on axles, neighbours spinning opposite ways, under belts of 100 nodes (the most a file may
// hold) that can pass on 1 N only: every wheel of a belt slips, the belt phase's most costly case.
Scene belts_of_wheels(int n) {
    Scene s = empty_scene();
    s.name = "Belts of wheels";
    s.settings.gravity = 0.0;
    const int per_belt = 100;
    for (int first = 0; first < n; first += per_belt) {
        Belt belt;
        belt.id = take_id(s);
        belt.label = "Belt";
        belt.max_force = 1.0;
        const int count = std::min(per_belt, n - first);
        for (int k = 0; k < count; ++k) {
            const double a = 2.0 * std::numbers::pi * k / count;
            const Vec2 at = Vec2{40.0 * (first / per_belt), 0.0} + 10.0 * Vec2{std::cos(a), std::sin(a)};
            Body wheel = new_body(take_id(s), "Wheel", WheelShape{0.3, 1.0}, at);
            wheel.collidable = false;
            wheel.omega = k % 2 ? 5.0 : -5.0;
            s.pins.push_back(
                new_pin_joint(take_id(s), "Axle", {.a = BodyAnchor{wheel.id, {}}, .b = WorldAnchor{at}}));
            s.belt_connectors.push_back(new_hub_connector(take_id(s), "Hub", wheel));
            belt.nodes.push_back({s.belt_connectors.back().id, 1.0});
            s.bodies.push_back(std::move(wheel));
        }
        if (belt.nodes.size() >= 2) s.belts.push_back(std::move(belt));
    }
    return s;
}

// One circuit box: a battery and a loop of n − 1 resistors and lamps in series.
Scene long_schematic(int n) {
    Scene s = empty_scene();
    s.name = "Long schematic";
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Circuit";
    CircuitSchematic& sch = box.schematic;
    sch.name = "Chain";
    auto add = [&](std::string label, ComponentKind kind, int32_t gx, int32_t gy) {
        sch.components.push_back({sch.next_id++, std::move(label), std::move(kind), gx, gy, 0});
    };
    add("B1", Battery{12.0, 0.2, 10.0, 1.0}, 0, 0);
    // Pins at gx ± 1: each part's right pin is the next one's left.
    for (int k = 1; k < n; ++k) {
        if (k % 2) {
            add("R" + std::to_string(k), Resistor{10.0}, 2 * k, 0);
        } else {
            add("L" + std::to_string(k), Lamp{24.0}, 2 * k, 0);
        }
    }
    const int32_t end = 2 * n - 1;
    sch.wires.push_back({sch.next_id++, -1, 0, -1, 2});
    sch.wires.push_back({sch.next_id++, -1, 2, end, 2});
    sch.wires.push_back({sch.next_id++, end, 2, end, 0});
    s.circuits.push_back(std::move(box));
    return s;
}

struct Kind {
    const char* name;
    const char* counts;  // what n counts
    Scene (*make)(int);
};

const Kind kKinds[] = {
    {"bodies", "bodies", spread_bodies},
    {"linked", "bodies, each with a link or force", linked_bodies},
    {"cable", "pulleys under one cable", cable_over_pulleys},
    {"belt", "nodes of one belt (a file holds at most 100)", belt_of_nodes},
    {"belts", "wheels under belts of 100 nodes, all slipping", belts_of_wheels},
    {"schematic", "components of one schematic", long_schematic},
};

std::string write_scene(const fs::path& dir, const std::string& name, const Scene& scene) {
    const std::string path = dir / (name + ".kinx");
    Result<std::string> text = write_preset_file(scene);
    if (!text) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), text.error().c_str());
        std::exit(1);
    }
    std::ofstream(path) << *text;
    return path;
}

// ---- In-process front ends ----

class AnsweringHost : public StudioHost {
public:
    explicit AnsweringHost(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> pick_open_file(const std::string&, const std::vector<FileFilter>&) override {
        return path_;
    }
    std::optional<std::string> pick_save_file(const std::string&, const std::vector<FileFilter>&,
                                              const std::string&) override {
        return std::nullopt;
    }
    void quit(int) override {}

private:
    std::string path_;
};

class AnsweringDialogs : public FileDialogHost {
public:
    explicit AnsweringDialogs(std::string path) : path_(std::move(path)) {}
    Result<std::optional<std::string>> choose(const FileDialogRequest&) override {
        return std::optional<std::string>(path_);
    }

private:
    std::string path_;
};

template <typename F>
Figure in_process(F&& work) {
    const auto start = Clock::now();
    const double cpu = thread_cpu_s();
    Figure f;
    f.ok = work(f.note);
    f.cpu_s = thread_cpu_s() - cpu;
    f.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    return f;
}

// The open command with its snapshot for the page, then the page's first frame step.
Figure studio_open(const std::string& path) {
    std::unique_ptr<ManagedState> state = new_studio_state(std::nullopt, false, StudioTheme::LiquidOchre);
    set_studio_host(*state, std::make_shared<AnsweringHost>(path));
    return in_process([&](std::string& note) {
        Result<std::string> opened = dispatch_studio_command(*state, "open_scene_dialog_cmd", "{}");
        if (!opened) {
            note = opened.error();
            return false;
        }
        Result<std::string> frame = dispatch_studio_command(*state, "step_frame_cmd", "{\"steps\":1}");
        if (!frame) note = frame.error();
        return frame.ok();
    });
}

// Open in the classic window (headless frames), and the first frame that shows the scene.
Figure classic_open(const std::string& path) {
    classic::ClassicServices services;
    services.dialogs = std::make_shared<AnsweringDialogs>(path);
    // Update checks answer nothing: the senders are dropped at once.
    services.start_check = [] { return make_channel<UpdateMessage>().second; };
    services.start_download = [](UpdateInfo) { return make_channel<UpdateMessage>().second; };
    services.relaunch = [](const std::string&) { return ok_status(); };
    std::unique_ptr<classic::ClassicApp> app =
        classic::new_classic_app(GuiStartRecord{}, std::move(services));
    gui::Headless ui{};
    const gui::UpdateFn update = [&](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    ui.settle(update, 2);
    const size_t before = app->doc.scene.bodies.size();
    return in_process([&](std::string& note) {
        classic::open_preset_dialog(*app);
        ui.frame(update);
        if (app->doc.scene.bodies.size() == before) note = app->shell.status.text.value_or("");
        return app->doc.scene.bodies.size() != before;
    });
}

// ---- Printing ----

void print_figure(const char* what, const Figure& f, const std::string& after = "") {
    std::printf("  %-46s %8.3f s wall %8.3f s cpu%s%s%s\n", what, f.wall_s, f.cpu_s, after.c_str(),
                f.ok ? "" : "  FAILED: ", f.note.c_str());
}

std::string growth(const Figure& now, const Figure* before) {
    if (!before || !before->ok || !now.ok || !(before->cpu_s > 0.0)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "  x%.2f", now.cpu_s / before->cpu_s);
    return text;
}

std::string mcp_requests(const fs::path& dir, const std::string& scene_path) {
    const std::string path = dir / "mcp_requests.txt";
    std::ofstream(path) << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                        << R"("2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
                        << "\n"
                        << R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"scene_file",)"
                        << R"("arguments":{"action":"load","path":")" << scene_path << R"("}}})"
                        << "\n";
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const int base = argc > 1 ? std::atoi(argv[1]) : 25000;
    const double cap = argc > 2 ? std::atof(argv[2]) : 120.0;
    const std::string exe =
        argc > 3 ? std::string(argv[3])
                 : (fs::read_symlink("/proc/self/exe").parent_path() / "kinora-physics").string();
    // One solver thread: the processor time is then the figure, whatever the machine's load.
    setenv("KINORA_SOLVER_THREADS", "1", 1);
    setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
    const fs::path dir = fs::temp_directory_path() / ("large_scenes_" + std::to_string(getpid()));
    const char* keep_env = std::getenv("KINORA_BENCH_KEEP");
    const std::string keep = keep_env ? keep_env : "";
    if (!keep.empty()) fs::create_directories(keep);
    fs::create_directories(dir);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    std::printf("program %s, cap %.0f s per run, load average %.2f %.2f %.2f\n", exe.c_str(), cap, load[0],
                load[1], load[2]);

    std::printf(
        "\nLoading in every front end (target: 5,000 bodies under 1 s each; 20,000 about 4 times that)\n");
    for (const char* name : {"bodies", "linked"}) {
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds)
            if (std::string(k.name) == name) kind = &k;
        Figure last[4];
        for (const int n : {5000, 20000}) {
            const std::string path = write_scene(dir, std::string(name) + std::to_string(n), kind->make(n));
            std::printf(" %d %s (%zu bytes)\n", n, kind->counts, static_cast<size_t>(fs::file_size(path)));
            const Figure now[4] = {spawn_timed(exe, {"run", path, "-t", "0"}, cap),
                                   spawn_timed(exe, {"mcp"}, cap, mcp_requests(dir, path)), studio_open(path),
                                   classic_open(path)};
            const char* what[4] = {"command line: run FILE -t 0", "agent server: initialize, scene_file load",
                                   "studio: open_scene_dialog_cmd, one step_frame_cmd",
                                   "classic window: open, one frame"};
            for (int f = 0; f < 4; ++f) {
                print_figure(what[f], now[f], growth(now[f], n == 5000 ? nullptr : &last[f]));
                last[f] = now[f];
            }
            fs::remove(path);
        }
    }

    if (base > 0) {
        std::printf(
            "\nGrowth: run FILE -t 0 --csv (read, refresh, report, CSV), run FILE -t 1 -q (60 frames)\n");
        for (const Kind& kind : kKinds) {
            std::printf(" %s\n", kind.counts);
            Figure last_load, last_run;
            bool have_last = false;
            for (int n = base; n <= 4 * base; n *= 2) {
                const std::string path = write_scene(keep.empty() ? dir : fs::path(keep),
                                                     kind.name + std::to_string(n), kind.make(n));
                const std::string csv = dir / "out.csv";
                const Figure f0 = spawn_timed(exe, {"run", path, "-t", "0", "--csv", csv}, cap);
                const Figure f1 = spawn_timed(exe, {"run", path, "-t", "1", "-q"}, cap);
                char what[64];
                std::snprintf(what, sizeof what, "n = %d  -t 0", n);
                print_figure(what, f0, growth(f0, have_last ? &last_load : nullptr));
                std::snprintf(what, sizeof what, "n = %d  -t 1", n);
                print_figure(what, f1, growth(f1, have_last ? &last_run : nullptr));
                std::fflush(stdout);
                if (keep.empty()) fs::remove(path);
                fs::remove(csv);
                last_load = f0;
                last_run = f1;
                have_last = true;
            }
        }
    }
    fs::remove_all(dir);
    return 0;
}
