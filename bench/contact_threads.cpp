// Where the contact passes' threads pay: settled box piles of growing size, each timed from the same state
// on 1, 2 and 4 solver threads held to that count, with the position iterations on the threads from any
// number of faces (the product's own threshold, kPooledFaces, left aside), and the wall time of the position
// stage beside the frame's. The first pile whose position stage runs faster on 4 threads than on 1 is where
// the pool starts to pay; the product's threshold is printed beside it. Each pile's end state is compared
// across the thread counts: the results must be the same bit for bit.
// Usage: bench_contact_threads [timed frames] [pile sizes ...]   (defaults 60; 50 100 200 400 800 1600)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "collision/contact.h"
#include "physics/runtime.h"
#include "physics/solver_threads.h"
#include "physics/step_profile.h"
#include "physics/world_step.h"
#include "support/scenes.h"
#include "tasks/worker_pool.h"

using namespace kinora;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kSettleFrames = 240;
constexpr int kRuns = 3;
constexpr unsigned kThreads[kRuns] = {1, 2, 4};

struct Run {
    double frame_ms = 0.0;
    double positions_ms = 0.0;
    Scene end;
};

// Best of `rounds` runs of `frames` frames from the settled state.
Run timed(const Scene& settled, const SceneRuntime& settled_rt, int frames, unsigned threads, int rounds) {
    Run best;
    for (int r = 0; r < rounds; ++r) {
        Scene scene = settled;
        SceneRuntime rt = settled_rt;
        rt.threads.set_count(threads);
        rt.threads.force(true);
        rt.threads.set_least_faces(0);
        physics_step(scene, rt, kDt);
        StepProfile profile;
        rt.threads.set_profile(&profile);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) physics_step(scene, rt, kDt);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            frames;
        const double positions =
            1e-6 * static_cast<double>(profile.stage_ns[static_cast<size_t>(StepStage::Positions)]) / frames;
        if (r == 0 || ms < best.frame_ms) {
            best.frame_ms = ms;
            best.positions_ms = positions;
        }
        if (r == 0) best.end = scene;
    }
    return best;
}

bool same_state(const Scene& a, const Scene& b) {
    if (a.bodies.size() != b.bodies.size()) return false;
    for (size_t i = 0; i < a.bodies.size(); ++i) {
        const Body& x = a.bodies[i];
        const Body& y = b.bodies[i];
        if (std::memcmp(&x.pos, &y.pos, sizeof x.pos) != 0 ||
            std::memcmp(&x.vel, &y.vel, sizeof x.vel) != 0 ||
            std::memcmp(&x.angle, &y.angle, sizeof x.angle) != 0 ||
            std::memcmp(&x.omega, &y.omega, sizeof x.omega) != 0)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::vector<int> piles;
    for (int i = 2; i < argc; ++i) piles.push_back(std::max(1, std::atoi(argv[i])));
    if (piles.empty()) piles = {50, 100, 200, 400, 800, 1600};
    std::printf(
        "settled box piles, %d timed frames, best of 3; position iterations on the threads from any size\n",
        frames);
    std::printf("%-6s %7s %9s %9s %9s %9s %9s %9s %8s %5s\n", "pile", "faces", "frame", "frame T2",
                "frame T4", "pos", "pos T2", "pos T4", "pos 1/4", "same");
    int first_paying = 0;
    for (const int count : piles) {
        Scene scene = testing::box_pile(count);
        SceneRuntime rt = new_scene_runtime();
        // Settled on the threads: the results are those of one. The timed copies share this pool.
        rt.threads.set_runner(std::make_shared<WorkerPool>(4));
        rt.threads.set_count(4);
        rt.threads.force(true);
        for (int i = 0; i < kSettleFrames; ++i) physics_step(scene, rt, kDt);
        rt.threads.set_count(1);
        double faces = 0.0;
        {
            Scene probe = scene;
            SceneRuntime probe_rt = rt;
            // Faces: runs of contacts of one body pair and normal, as the solver takes them.
            const ContactProbe count_faces = [&](const std::vector<Body>&, const std::vector<Contact>& c,
                                                 bool) {
                for (size_t k = 0; k < c.size(); ++k) {
                    const bool same_face = k > 0 && c[k].body_a == c[k - 1].body_a &&
                                           c[k].body_b == c[k - 1].body_b &&
                                           dot(c[k].normal, c[k - 1].normal) > 0.9999;
                    if (!same_face) faces += 1.0;
                }
            };
            probe_rt.step_scratch.set_contact_probe(&count_faces);
            physics_step(probe, probe_rt, kDt);
            faces /= probe.settings.substeps;
        }
        Run runs[kRuns];
        for (int r = 0; r < kRuns; ++r) runs[r] = timed(scene, rt, frames, kThreads[r], 3);
        bool same = true;
        for (int r = 1; r < kRuns; ++r) same = same && same_state(runs[0].end, runs[r].end);
        const double gain = runs[0].positions_ms / runs[kRuns - 1].positions_ms;
        if (gain > 1.0 && first_paying == 0) first_paying = count;
        std::printf("%-6d %7.0f", count, faces);
        for (const Run& r : runs) std::printf(" %9.3f", r.frame_ms);
        for (const Run& r : runs) std::printf(" %9.3f", r.positions_ms);
        std::printf(" %8.2f %5s\n", gain, same ? "yes" : "NO");
    }
    std::printf(
        "(ms a frame, best of 3; without a mark: one thread; T2, T4: 2 and 4 threads; pos: the position "
        "iterations' stage; pos 1/4: one thread's over four's)\n");
    std::printf(
        "the position iterations first gain on 4 threads at the %d pile; the product shares them out from "
        "%zu faces a substep\n",
        first_paying, kPooledFaces);
    return 0;
}
