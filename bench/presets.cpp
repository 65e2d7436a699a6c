// Real-time factor of a headless run of built-in presets at 60 Hz, one after another on the calling thread.
// Usage: bench_presets [seconds] [slug ...]   (defaults 60 s, every preset; a few seconds of one preset suit
// a profiler)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "presets/registry.h"

int main(int argc, char** argv) {
    using namespace kinora;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: %s [seconds] [slug ...]\n", argv[0]);
        return 2;
    }
    const int frames = static_cast<int>(seconds * 60.0 + 0.5);
    for (int a = 2; a < argc; ++a) {
        bool known = false;
        for (uint8_t i = 0; i < kPresetCount; ++i) known = known || kPresets[i].slug == argv[a];
        if (!known) {
            std::fprintf(stderr, "%s: no preset named %s\n", argv[0], argv[a]);
            return 2;
        }
    }
    std::printf("%-20s %10s %12s\n", "preset", "wall (s)", "real-time x");
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        bool chosen = argc <= 2;
        for (int a = 2; a < argc; ++a) chosen = chosen || kPresets[i].slug == argv[a];
        if (!chosen) continue;
        Scene scene = build_preset(i);
        SceneRuntime runtime = new_scene_runtime();
        refresh_runtime(scene, runtime);
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) physics_step(scene, runtime, 1.0 / 60.0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-20.*s %10.3f %12.1f\n", static_cast<int>(kPresets[i].slug.size()),
                    kPresets[i].slug.data(), wall, frames / 60.0 / wall);
    }
    return 0;
}
