// The classic GUI's costs in a real window on a virtual X display (Xvfb, Mesa's llvmpipe): per frame, the
// whole update while playing, the same update paused (the GUI's own work: panels, painter, no physics),
// the physics steps alone (the very steps the window ran), and the time between frames with the 60 fps cap
// lifted, and the simulated seconds a wall second (1 or more: the window plays at real time; it runs at most
// six steps a drawn frame); on the heaviest preset and on piles of 400 and 1600 bodies, with the process's
// solver threads as the window has them; the first frame of 20,000 boxes on one spot. Then the start-up: the
// program's window mapped, and its first frame presented. Usage: bench_app [frames]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/classic_app.h"
#include "gui_kit/runner.h"
#include "physics/refresh.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "support/scenes.h"
#include "tasks/task_runners.h"
#include "webview/x_display.h"

using namespace kinora;
using clock_type = std::chrono::steady_clock;

namespace {

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Mean cost of one 1/60 s physics step, over `steps` steps after the first `skip` from the scene's start.
double step_ms(Scene scene, int steps, int skip = 0) {
    SceneRuntime rt = new_scene_runtime();
    rt.threads.set_runner(shared_task_runner());  // as the window's own runtime
    refresh_runtime(scene, rt);
    for (int i = 0; i < skip; ++i) physics_step(scene, rt, 1.0 / 60.0);
    const auto t = clock_type::now();
    for (int i = 0; i < steps; ++i) physics_step(scene, rt, 1.0 / 60.0);
    return ms_since(t) / steps;
}

struct Figures {
    double playing_update = 0, paused_update = 0, interval = 0;
    double first_frame = 0;  // from opening the window to the start of the second frame
    int steps = 0;
    int steps_before = 0;  // run before the measured frames
};

Figures measure_window(const Scene& scene, int frames) {
    Figures f;
    gui::WindowConfig config;
    config.title = classic::kWindowTitle;
    config.app_id = classic::kAppId;
    config.max_fps = 1000.0;  // the frame's own cost, not the cap
    std::unique_ptr<classic::ClassicApp> app;
    int frame = 0;
    double playing_total = 0, paused_total = 0;
    clock_type::time_point interval_start;
    const auto opened = clock_type::now();
    const Status st = gui::run_window(config, [&](gui::Context& ctx) -> gui::UpdateFn {
        GuiStartRecord start;
        start.scene = scene;
        start.play = true;
        classic::ClassicServices services;  // no dialogs, no update check
        app = classic::new_classic_app(std::move(start), services);
        classic::apply_theme(ctx, app->shell.theme);
        return [&](gui::Context& c) {
            ++frame;
            // The first frame has been drawn and swapped when the second one starts.
            if (frame == 2) f.first_frame = ms_since(opened);
            const int warm = 20;
            const bool playing_phase = frame <= warm + frames;
            app->run.playing = playing_phase;
            if (frame == warm) interval_start = clock_type::now();
            const double time_before = app->doc.runtime.sim_time;
            if (frame == warm + 1) f.steps_before = static_cast<int>(std::lround(time_before * 60.0));
            const auto t = clock_type::now();
            classic::classic_app_update(*app, c);
            const double spent = ms_since(t);
            if (frame > warm && playing_phase) {
                playing_total += spent;
                f.steps += static_cast<int>(std::lround((app->doc.runtime.sim_time - time_before) * 60.0));
            }
            if (frame == warm + frames) f.interval = ms_since(interval_start) / frames;
            if (frame > warm + frames + warm) paused_total += spent;
            c.request_repaint();
            if (frame >= warm + frames + warm + frames) c.request_close();
        };
    });
    if (!st) std::fprintf(stderr, "window: %s\n", st.error().c_str());
    f.playing_update = playing_total / frames;
    f.paused_update = paused_total / frames;
    return f;
}

// From starting the program to its window being mapped on the display.
double mapped_ms(const test::VirtualDisplay& display) {
    const auto t = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        test::set_quiet_desktop_environment(display);
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        execl(KINORA_EXE, KINORA_EXE, "--classic-gui", "-p", "atwood", static_cast<char*>(nullptr));
        _exit(127);
    }
    test::ChildProcess child(pid);
    const auto window = display.wait_for_window(classic::kWindowTitle, 30.0);
    const double found = window ? ms_since(t) : -1.0;
    if (window) display.request_close(*window);
    child.wait_exit(10.0);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    test::VirtualDisplay display(1600, 1000);
    if (!display.ok()) {
        std::fprintf(stderr, "no virtual display (Xvfb)\n");
        return 1;
    }
    test::set_quiet_desktop_environment(display);
    setenv("KINORA_NO_UPDATE_CHECK", "1", 1);

    // The heaviest preset: the one whose physics step costs the most.
    uint8_t heaviest = 0;
    double heaviest_ms = 0;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        const double ms = step_ms(build_preset(i), 30);
        if (ms > heaviest_ms) heaviest_ms = ms, heaviest = i;
    }
    struct Case {
        std::string name;
        Scene scene;
    };
    std::vector<Case> cases;
    cases.push_back({"preset " + std::string(preset_slug(heaviest)), build_preset(heaviest)});
    cases.push_back({"400-body pile", testing::box_pile(400)});
    cases.push_back({"1600-body pile", testing::box_pile(1600)});
    std::printf("classic window 1320 x 820 under Xvfb (llvmpipe), %d frames each, fps cap lifted\n", frames);
    for (Case& c : cases) {
        const Figures f = measure_window(c.scene, frames);
        // The same steps as the window ran while measured: a pile's steps cost more as it settles.
        const double physics = step_ms(c.scene, std::max(f.steps, 1), f.steps_before);
        const double steps_per_frame = static_cast<double>(f.steps) / frames;
        const double sim_per_wall = f.interval > 0 ? steps_per_frame / 60.0 / (f.interval / 1000.0) : 0.0;
        std::printf(
            "%-24s update playing %.2f ms (%.2f steps/frame), update paused (GUI only) %.2f ms, "
            "physics step %.2f ms, frame interval %.2f ms, %.2f simulated s a wall s\n",
            c.name.c_str(), f.playing_update, steps_per_frame, f.paused_update, physics, f.interval,
            sim_per_wall);
    }
    // A pile stacked on one spot (the step refuses it: too many contacts): what drawing it costs.
    {
        Scene pile = testing::discs_at_one_spot(20000);
        for (Body& b : pile.bodies) b.shape = BoxShape{1.0, 1.0};
        const Figures f = measure_window(pile, 20);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "%-24s first frame %.0f ms, update paused (GUI only) %.2f ms, frame interval %.2f ms, "
            "peak memory of this program %.0f MB\n",
            "20,000 boxes on one spot", f.first_frame, f.paused_update, f.interval,
            static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::vector<double> mapped, first;
    for (int i = 0; i < 3; ++i) {
        mapped.push_back(mapped_ms(display));
        first.push_back(measure_window(preset_slug(0).empty() ? Scene{} : build_preset(0), 10).first_frame);
    }
    std::sort(mapped.begin(), mapped.end());
    std::sort(first.begin(), first.end());
    std::printf(
        "start-up: program start to its window mapped (atwood) median %.0f ms (%.0f..%.0f); "
        "window opening to first frame presented (fonts, GL, first layout) median %.0f ms (%.0f..%.0f)\n",
        mapped[1], mapped[0], mapped[2], first[1], first[0], first[2]);
    return 0;
}
