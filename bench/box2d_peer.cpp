// Our engine beside Box2D 2.4 on the same settled box piles, timed in one run so the ratio holds under any
// machine load, then the real-time factor of every built-in preset. Usage:
// bench_box2d_peer [timed frames] [preset seconds]   (defaults 180 frames = 3 s, 10 s per preset)
// Ours: physics_step at 32 substeps x 6 iterations, the piles on 1, 2, 4 and 8 solver threads (the results
// are the same on each; the figures show the scaling), the presets on one. The machine's load average is
// printed beside the figures: threads that wait for each other lose most on a busy machine. Box2D: one Step
// of 1/60 s per frame with its usual 8 velocity and 3 position iterations and sleeping off (our engine never
// lets a body sleep); the same boxes with sleeping on are printed too. Both worlds are built from the same
// scene records: box sizes, poses, density mass / area, friction mu_s (Box2D mixes coefficients as sqrt(a·b),
// as we do) and restitution, gravity 9.81 m/s². The benchmark only; nothing of Box2D is linked into the
// product.
#include <box2d/box2d.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/solver_threads.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "support/scenes.h"

using namespace kinora;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr int kSettleFrames = 240;  // 4 s: the piles have come to rest

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<b2World> box2d_world(const Scene& scene, bool sleeping) {
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, static_cast<float>(-scene.settings.gravity)));
    world->SetAllowSleeping(sleeping);
    for (const Body& b : scene.bodies) {
        const auto* box = std::get_if<BoxShape>(&b.shape);
        if (!box) continue;
        b2BodyDef def;
        def.type = b.is_static ? b2_staticBody : b2_dynamicBody;
        def.position.Set(static_cast<float>(b.pos.x), static_cast<float>(b.pos.y));
        def.angle = static_cast<float>(b.angle);
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(static_cast<float>(box->width / 2), static_cast<float>(box->height / 2));
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = static_cast<float>(b.mass / (box->width * box->height));
        fixture.friction = static_cast<float>(b.mu_s);
        fixture.restitution = static_cast<float>(b.restitution);
        body->CreateFixture(&fixture);
    }
    return world;
}

double box2d_seconds(const Scene& scene, bool sleeping, int frames) {
    const auto world = box2d_world(scene, sleeping);
    for (int i = 0; i < kSettleFrames; ++i) world->Step(static_cast<float>(kDt), 8, 3);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) world->Step(static_cast<float>(kDt), 8, 3);
    return seconds_since(start);
}

double load_average() {
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

double our_seconds(Scene scene, int frames, unsigned threads) {
    set_solver_threads(threads);
    SceneRuntime rt = new_scene_runtime();
    for (int i = 0; i < kSettleFrames; ++i) physics_step(scene, rt, kDt);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, kDt);
    const double wall = seconds_since(start);
    set_solver_threads(1);
    return wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 180;
    const double preset_seconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 10.0;
    const double simulated = frames * kDt;
    std::printf("settled box piles, %d timed frames (%.2f s simulated) after %d untimed\n", frames, simulated,
                kSettleFrames);
    std::printf("%-6s %7s %10s %12s %11s %13s %10s %6s\n", "pile", "threads", "ours (s)", "real-time x",
                "Box2D (s)", "Box2D sleeping", "ours/Box2D", "load");
    double ours_400[4] = {}, ours_1600[4] = {}, peer_400 = 0.0;
    constexpr unsigned kThreads[4] = {1, 2, 4, 8};
    for (const int count : {400, 1600}) {
        const Scene scene = testing::box_pile(count);
        const double peer = box2d_seconds(scene, false, frames);
        const double peer_sleeping = box2d_seconds(scene, true, frames);
        if (count == 400) peer_400 = peer;
        for (int t = 0; t < 4; ++t) {
            const double ours = our_seconds(scene, frames, kThreads[t]);
            std::printf("%-6d %7u %10.3f %12.2f %11.4f %13.4f %10.1f %6.1f\n", count, kThreads[t], ours,
                        simulated / ours, peer, peer_sleeping, ours / peer, load_average());
            (count == 400 ? ours_400 : ours_1600)[t] = ours;
        }
    }
    std::printf(
        "400 pile on 8 threads: %.2fx real time (target at least 1.5), %.1fx Box2D (target at most 20)\n",
        simulated / ours_400[3], ours_400[3] / peer_400);
    std::printf("400 pile on 2 threads: %.2fx real time (target at least 0.8 on 2 cores, taskset -c 0,1)\n",
                simulated / ours_400[1]);
    std::printf("1600 pile cost / 400 pile cost, 1 thread: %.2f, 8 threads: %.2f (target at most 4.2)\n",
                ours_1600[0] / ours_400[0], ours_1600[3] / ours_400[3]);

    std::printf("\npresets, %.1f s each at 1/60 s frames (target at least 100x real time)\n", preset_seconds);
    std::printf("%-20s %10s %12s\n", "preset", "wall (s)", "real-time x");
    const int preset_frames = static_cast<int>(preset_seconds / kDt + 0.5);
    double slowest = 1e300;
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        Scene scene = build_preset(i);
        SceneRuntime rt = new_scene_runtime();
        refresh_runtime(scene, rt);
        const auto start = Clock::now();
        for (int f = 0; f < preset_frames; ++f) physics_step(scene, rt, kDt);
        const double factor = preset_frames * kDt / seconds_since(start);
        slowest = std::min(slowest, factor);
        std::printf("%-20s %10.3f %12.1f\n", std::string(preset_slug(i)).c_str(),
                    preset_frames * kDt / factor, factor);
    }
    std::printf("slowest preset: %.1fx real time\n", slowest);
    return 0;
}
