// Real-time factor of a 60-second headless run of every built-in preset at 60 Hz.
#include <chrono>
#include <cstdio>

#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "presets/registry.h"

int main() {
    using namespace kinora;
    constexpr double kSeconds = 60.0;
    constexpr int kFrames = 3600;
    std::printf("%-20s %10s %12s\n", "preset", "wall (s)", "real-time x");
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        Scene scene = build_preset(i);
        SceneRuntime runtime = new_scene_runtime();
        refresh_runtime(scene, runtime);
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) physics_step(scene, runtime, 1.0 / 60.0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-20.*s %10.3f %12.1f\n", static_cast<int>(kPresets[i].slug.size()),
                    kPresets[i].slug.data(), wall, kSeconds / wall);
    }
    return 0;
}
