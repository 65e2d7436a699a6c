#pragma once

// Runs a preset scene through the engine the way the front ends do: 60 frames per second.

#include <cmath>
#include <vector>

#include "model/scene.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"

namespace kinora::testing {

inline constexpr double kFrame = 1.0 / 60.0;

// Calls each(t) after every frame until `seconds` have run.
template <typename Each>
void run_frames(Scene& scene, double seconds, Each each) {
    SceneRuntime runtime = new_scene_runtime();
    refresh_runtime(scene, runtime);
    const int frames = static_cast<int>(std::lround(seconds / kFrame));
    for (int i = 1; i <= frames; ++i) {
        physics_step(scene, runtime, kFrame);
        each(i * kFrame, static_cast<const SceneRuntime&>(runtime));
    }
}

// Times at which a sampled quantity changes sign, interpolated linearly between samples.
struct SignChanges {
    std::vector<double> times;
    double last_t = 0.0;
    double last_v = 0.0;
    bool started = false;

    void add(double t, double v) {
        if (started && ((last_v < 0.0 && v >= 0.0) || (last_v > 0.0 && v <= 0.0))) {
            times.push_back(last_t + (t - last_t) * last_v / (last_v - v));
        }
        last_t = t;
        last_v = v;
        started = true;
    }
};

}  // namespace kinora::testing
