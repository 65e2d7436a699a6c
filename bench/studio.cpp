// Times the studio's frame command with its per-frame record on every preset (median and worst of the
// frames), and the full scene snapshot of a 400-body scene. Usage: bench_studio [frames] (default 240).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "physics/world_step.h"
#include "presets/registry.h"
#include "studio/dispatch.h"
#include "studio/snapshot.h"

using namespace kinora;

namespace {

// Thread CPU time: the machine may be shared, and the budget is one core's work.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
    }
};

double ms_since(double start) { return Clock::now() - start; }

struct Figures {
    double median = 0.0;
    double worst = 0.0;
};

Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// Balls and boxes in rows above a long ground, then a few steps so every body has reports and contacts.
Scene crowd(int count) {
    Scene scene = blank_scene();
    for (int i = 0; i < count; ++i) {
        const Vec2 pos{-11.0 + (i % 40) * 0.55, 0.4 + (i / 40) * 0.55};
        BodyShape shape = i % 2 ? BodyShape(CircleShape{0.2}) : BodyShape(BoxShape{0.4, 0.4});
        scene.bodies.push_back(new_body(take_id(scene), "b" + std::to_string(i), shape, pos));
    }
    return scene;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 240;
    std::printf(
        "step_frame_cmd {steps: 1} with its FrameDelta text, %d frames per preset (thread CPU time)\n",
        frames);
    std::printf("%-22s %10s %10s %8s\n", "preset", "median ms", "worst ms", "bytes");
    double heaviest = 0.0;
    for (uint8_t index = 0; index < kPresetCount; ++index) {
        auto state = new_studio_state(build_preset(index), true, StudioTheme::LiquidOchre);
        std::vector<double> times;
        size_t bytes = 0;
        for (int i = 0; i < frames; ++i) {
            const auto start = Clock::now();
            auto reply = dispatch_studio_command(*state, "step_frame_cmd", R"({"steps":1})");
            times.push_back(ms_since(start));
            if (!reply.ok()) {
                std::fprintf(stderr, "step_frame_cmd failed: %s\n", reply.error().c_str());
                return 1;
            }
            bytes = reply->size();
        }
        const Figures f = figures(times);
        heaviest = std::max(heaviest, f.median);
        std::printf("%-22s %10.3f %10.3f %8zu\n", std::string(preset_slug(index)).c_str(), f.median, f.worst,
                    bytes);
    }
    std::printf("heaviest preset median: %.3f ms (budget 4 ms)\n", heaviest);

    const int bodies = 400;
    auto state = new_studio_state(crowd(bodies), false, StudioTheme::LiquidOchre);
    dispatch_studio_command(*state, "step_frame_cmd", R"({"steps":10})");
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < 50; ++i) {
        auto text = state->with_lock([&](StudioState& s) -> Result<std::string> {
            const auto start = Clock::now();
            std::string snapshot = build_studio_snapshot(s);
            times.push_back(ms_since(start));
            return snapshot;
        });
        bytes = text->size();
    }
    const Figures f = figures(times);
    std::printf("SceneSnapshot of %d bodies: median %.3f ms, worst %.3f ms, %zu bytes (budget 5 ms)\n",
                bodies, f.median, f.worst, bytes);
    return 0;
}
