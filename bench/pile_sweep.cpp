// Prints, for box piles of a range of sizes, how still each stays once settled: the peak speed of any box
// and the largest drift of any box while watched, at the default 32 substeps × 6 iterations; and the mean
// height of the boxes once settled, for how far a pile spreads as it settles.
// Usage: bench_pile_sweep [first last step] [mu_s mu_k] (default 20 160 5, the boxes' own friction).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/geometry.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

using namespace kinora;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kSettleFrames = 600;  // 10 s
constexpr int kWatchFrames = 600;   // 10 s
// A box that moves further than this while watched has slid or fallen: the pile slumped.
constexpr double kSlump = 0.01;

struct Watch {
    double peak_speed = 0.0, drift = 0.0, mean_height = 0.0;
    size_t fastest = 0;  // body index of the peak speed
};

Watch watch(Scene& s) {
    SceneRuntime rt = new_scene_runtime();
    for (int f = 0; f < kSettleFrames; ++f) physics_step(s, rt, kDt);
    const std::vector<Body> settled = s.bodies;
    Watch w;
    int boxes = 0;
    for (const Body& b : s.bodies) {
        if (b.is_static) continue;
        w.mean_height += b.pos.y;
        ++boxes;
    }
    w.mean_height /= std::max(boxes, 1);
    for (int f = 0; f < kWatchFrames; ++f) {
        physics_step(s, rt, kDt);
        for (size_t i = 0; i < s.bodies.size(); ++i) {
            const double speed = length(s.bodies[i].vel);
            if (speed > w.peak_speed) {
                w.peak_speed = speed;
                w.fastest = i;
            }
        }
    }
    for (size_t i = 0; i < s.bodies.size(); ++i)
        w.drift = std::max(w.drift, length(s.bodies[i].pos - settled[i].pos));
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    const int first = argc > 3 ? std::atoi(argv[1]) : 20;
    const int last = argc > 3 ? std::atoi(argv[2]) : 160;
    const int step = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const bool own_friction = argc <= 5;
    const double mu_s = own_friction ? 0.0 : std::atof(argv[4]);
    const double mu_k = own_friction ? 0.0 : std::atof(argv[5]);
    if (own_friction) {
        std::printf("box piles, the boxes' own friction; 10 s settled, then 10 s watched\n");
    } else {
        std::printf("box piles, every body mu_s %g mu_k %g; 10 s settled, then 10 s watched\n", mu_s, mu_k);
    }
    std::printf("%5s %12s %12s %8s %10s %s\n", "boxes", "peak m/s", "drift m", "fastest", "height m", "");
    for (int n = first; n <= last; n += step) {
        Scene s = testing::box_pile(n);
        if (!own_friction) {
            for (Body& b : s.bodies) {
                b.mu_s = mu_s;
                b.mu_k = mu_k;
            }
        }
        const Watch w = watch(s);
        std::printf("%5d %12.3e %12.3e %8zu %10.4f %s\n", n, w.peak_speed, w.drift, w.fastest, w.mean_height,
                    w.drift > kSlump ? "slumped" : "");
        std::fflush(stdout);
    }
    return 0;
}
