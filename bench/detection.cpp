// The contact detection of the settled box piles, stage by stage, as the world step runs it in every
// substep: the frame's kept pairs filtered for the substep (frame_pairs), the bodies' turns and piece boxes
// (place_bodies) and the narrow phase of the pairs (pair_contacts). Usage:
// bench_detection [frames] [rounds] [pile] [settle]   (defaults 20 frames of poses, 3 rounds, the best round
// printed; pile 0 for both the 400 and the 1600 pile, else that count; 240 frames to settle)
// The poses are those the pile passes through in `frames` frames after it settled; each frame's poses are
// detected 32 times from a fresh frame start, as the substeps of a frame do. A short settle and one pile
// suit a run under callgrind, whose counts do not drift with the machine's load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "collision/contact.h"
#include "collision/frame_pairs.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

using namespace kinora;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kSubsteps = 32;

using Clock = std::chrono::steady_clock;

struct Times {
    double pairs = 0.0, place = 0.0, narrow = 0.0;  // seconds
    size_t contacts = 0;
};

[[gnu::noinline]] Times detect_frames(const std::vector<std::vector<Body>>& frames,
                                      const std::vector<BodyCollider>& col, double gravity) {
    FramePairs kept;
    ContactScratch scratch;
    std::vector<Contact> out;
    Times t;
    for (const std::vector<Body>& bodies : frames) {
        start_frame_pairs(kept);
        for (int s = 0; s < kSubsteps; ++s) {
            const auto a = Clock::now();
            frame_pairs(kept, bodies, col, kDt, gravity, scratch);
            const auto b = Clock::now();
            place_bodies(bodies, col, scratch, 0, bodies.size(), false);
            const auto c = Clock::now();
            out.clear();
            pair_contacts(bodies, col, scratch, 0, scratch.pairs.size(), scratch.reaches, out);
            const auto d = Clock::now();
            t.pairs += std::chrono::duration<double>(b - a).count();
            t.place += std::chrono::duration<double>(c - b).count();
            t.narrow += std::chrono::duration<double>(d - c).count();
            t.contacts += out.size();
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    const int settle = argc > 4 ? std::max(0, std::atoi(argv[4])) : 240;
    std::printf("detection of the settled piles, %d frames of poses x %d substeps, best of %d rounds\n",
                frames, kSubsteps, rounds);
    std::printf("%-6s %10s %12s %12s %12s %12s %10s\n", "pile", "pairs/sub", "frame_pairs", "place", "narrow",
                "detection", "contacts");
    for (const int count : {400, 1600}) {
        if (only > 0 && count != only) continue;
        Scene scene = testing::box_pile(count);
        SceneRuntime rt = new_scene_runtime();
        rt.threads.set_count(1);
        for (int i = 0; i < settle; ++i) physics_step(scene, rt, kDt);
        std::vector<std::vector<Body>> poses;
        for (int i = 0; i < frames; ++i) {
            physics_step(scene, rt, kDt);
            poses.push_back(scene.bodies);
        }
        const std::vector<BodyCollider> col = build_colliders(scene.bodies);
        Times best;
        best.pairs = best.place = best.narrow = 1e300;
        for (int r = 0; r < rounds; ++r) {
            const Times t = detect_frames(poses, col, scene.settings.gravity);
            if (t.pairs + t.place + t.narrow < best.pairs + best.place + best.narrow) best = t;
        }
        // ms a frame of 32 substeps.
        const auto ms = [&](double s) { return 1e3 * s / frames; };
        FramePairs kept;
        ContactScratch scratch;
        frame_pairs(kept, poses[0], col, kDt, scene.settings.gravity, scratch);
        std::printf("%-6d %10zu %12.3f %12.3f %12.3f %12.3f %10zu\n", count, scratch.pairs.size(),
                    ms(best.pairs), ms(best.place), ms(best.narrow),
                    ms(best.pairs + best.place + best.narrow),
                    best.contacts / static_cast<size_t>(frames * kSubsteps));
    }
    std::printf("(ms a frame of %d substeps on one thread; contacts a substep)\n", kSubsteps);
    return 0;
}
