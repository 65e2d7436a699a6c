/*
 * Times the physics solver on the springs preset and measures how well it keeps energy. The scene
 * is built, its damping removed and the runtime refreshed before the first energy reading; a fixed
 * number of frames then runs between two clock readings, and the second energy reading gives the
 * drift. Setup and printing lie outside the timed span.
 */
#include "cli/benchmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cli/console.h"
#include "exports/text_format.h"
#include "model/version.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "presets/builders.h"

namespace kinora {

uint64_t benchmark_frame_count(double seconds) {
    // NaN fails the comparison and so takes 0.5 too, which gives 30 frames.
    const double d = seconds > 0.5 ? seconds : 0.5;
    const double frames = std::round(d * 60.0);
    // The bound is 2^64: casting a double that large to uint64_t is undefined, so it saturates
    // first.
    if (!(frames < 18446744073709551616.0)) return UINT64_MAX;
    return static_cast<uint64_t>(frames);
}

static double total_energy(const SceneRuntime& rt) { return rt.total_energy(); }

void run_benchmark(double seconds) {
    Scene scene = preset_springs();
    // Without damping the total energy is conserved: its drift is the solver's error.
    for (Spring& s : scene.springs) s.damping = 0.0;
    SceneRuntime runtime = new_scene_runtime();
    refresh_runtime(scene, runtime);
    const double e0 = total_energy(runtime);
    const uint64_t frames = benchmark_frame_count(seconds);
    const uint64_t substeps = std::max<uint32_t>(scene.settings.substeps, 1);

    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < frames; ++i) physics_step(scene, runtime, 1.0 / 60.0);
    const auto stop = std::chrono::steady_clock::now();

    // The 1e-9 floors keep the rates and the drift from dividing by zero.
    const double elapsed = std::max(std::chrono::duration<double>(stop - start).count(), 1e-9);
    const double e1 = total_energy(runtime);
    const double drift = std::abs(e1 - e0) / std::max(std::abs(e0), 1e-9) * 100.0;
    const double f = static_cast<double>(frames);
    std::string out = fmt::format("=== Kinora Physics v{} Benchmark ===\n", kAppVersion);
    out += fmt::format("Simulated {:>5.1} s ({} frames × {} substeps = {} XPBD substeps)\n", Num{f / 60.0},
                       frames, substeps, frames * substeps);
    out += fmt::format("Wall time : {:.2} ms  ({:.0} frames/s | {:.0} substeps/s)\n", Num{1000.0 * elapsed},
                       Num{f / elapsed}, Num{f * static_cast<double>(substeps) / elapsed});
    out += fmt::format("Energy    : E0 = {:.4} J -> E1 = {:.4} J (drift = {:.4}%)\n", Num{e0}, Num{e1},
                       Num{drift});
    print_stdout(out);
}

}  // namespace kinora
