// Times physics_step at the default 32 substeps × 6 iterations on scaled scenes and reports the drift of
// the total mechanical energy (drift for the lossless chains, dissipation for the settling piles; the
// motor-driven machines gain energy). Usage:
// bench_physics [frames] (default 120 frames of 1/60 s per scene).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "model/paths.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

using namespace kinora;
using testing::add_axle;
using testing::add_body;
using testing::add_cable;
using testing::box_pile;

namespace {

// A horizontal chain released to swing down from a world point: balls joined by rods.
Scene rod_chain(int links) {
    Scene s = empty_scene();
    const double link = 0.25;
    uint64_t previous = 0;
    for (int i = 0; i < links; ++i) {
        Body& b = add_body(s, CircleShape{0.05}, {(i + 1) * link, 5.0}, 0.2, false);
        b.collidable = false;
        Rod r;
        r.id = take_id(s);
        r.a = i == 0 ? Anchor{WorldAnchor{{0.0, 5.0}}} : Anchor{BodyAnchor{previous, {}}};
        r.b = BodyAnchor{b.id, {}};
        r.length = link;
        previous = b.id;
        s.rods.push_back(r);
    }
    return s;
}

// The same chain of slender box links hinged end to end by pins.
Scene pin_chain(int links) {
    Scene s = empty_scene();
    const double link = 0.25;
    uint64_t previous = 0;
    for (int i = 0; i < links; ++i) {
        Body& b = add_body(s, BoxShape{link, 0.04}, {(i + 0.5) * link, 5.0}, 0.2, false);
        b.collidable = false;
        PinJoint p;
        p.id = take_id(s);
        p.a = i == 0 ? Anchor{WorldAnchor{{0.0, 5.0}}} : Anchor{BodyAnchor{previous, {link / 2, 0.0}}};
        p.b = BodyAnchor{b.id, {-link / 2, 0.0}};
        previous = b.id;
        s.pins.push_back(p);
    }
    return s;
}

// ---- Machines: cables over pulleys, belts and a geared train.

// Atwood machines in a row: two of every three over fixed pulleys, every third over a pulley that turns
// on an axle (a segmented rope), plus a block and tackle over three fixed pulleys.
Scene pulley_bank(int machines) {
    Scene s = empty_scene();
    for (int i = 0; i < machines; ++i) {
        const double x = 1.5 * i;
        const bool turning = i % 3 == 2;
        Body& p = add_body(s, PulleyShape{0.3}, {x, 6.0}, 1.5, !turning);
        p.lock_rotation = !turning;
        const uint64_t pulley = p.id;
        if (turning) add_axle(s, p);
        Body& l = add_body(s, BoxShape{0.3, 0.3}, {x - 0.3, 3.0}, 2.0 + 0.05 * i, false);
        l.collidable = false;
        const uint64_t left = l.id;
        Body& r = add_body(s, BoxShape{0.3, 0.3}, {x + 0.3, 3.2}, 1.5, false);
        r.collidable = false;
        add_cable(s, BodyAnchor{left, {}}, BodyAnchor{r.id, {}}, {{pulley, -1.0, true}});
    }
    std::vector<uint64_t> tackle;
    for (int k = 0; k < 3; ++k) {
        Body& p = add_body(s, PulleyShape{0.25}, {-3.0 + 0.8 * k, 7.0 - 0.5 * (k % 2)}, 1.0, true);
        tackle.push_back(p.id);
    }
    Body& load = add_body(s, BoxShape{0.4, 0.4}, {-1.0, 3.0}, 3.0, false);
    load.collidable = false;
    add_cable(s, WorldAnchor{{-4.0, 2.0}}, BodyAnchor{load.id, {}},
              {{tackle[0], -1.0, true}, {tackle[1], 1.0, true}, {tackle[2], -1.0, true}});
    return s;
}

// A motor-driven wheel passing its turn down a line of wheels, one belt between each pair, with an idler
// under every belt.
Scene belt_line(int wheels) {
    Scene s = empty_scene();
    std::vector<uint64_t> hubs;
    for (int i = 0; i < wheels; ++i) {
        Body& w = add_body(s, WheelShape{0.3 + 0.05 * (i % 3), 1.0}, {1.2 * i, 2.0}, 1.0, false);
        w.collidable = false;
        add_axle(s, w);
        BeltConnector c = new_hub_connector(take_id(s), "hub", w);
        hubs.push_back(c.id);
        s.belt_connectors.push_back(c);
        if (i == 0) {
            s.pins.back().motor_enabled = true;
            s.pins.back().motor_speed = 4.0;
            s.pins.back().max_motor_torque = 60.0;
        }
    }
    for (int i = 0; i + 1 < wheels; ++i) {
        BeltConnector idler;
        idler.id = take_id(s);
        idler.pos = {1.2 * i + 0.6, 1.2};
        idler.radius = 0.1;
        s.belt_connectors.push_back(idler);
        Belt b;
        b.id = take_id(s);
        b.nodes = {{hubs[i], 1.0}, {idler.id, -1.0}, {hubs[i + 1], 1.0}};
        s.belts.push_back(b);
    }
    return s;
}

// Cogwheels on axles meshing in a row, the first driven by a pin motor: contacts between teeth turn them.
Scene gear_train(int gears) {
    Scene s = empty_scene();
    const CogwheelTerms t = cogwheel_terms(12, 0.5, standard_tooth_depth(12, 0.5));
    const double spacing = t.tip_radius + t.root_radius + 0.01;
    for (int i = 0; i < gears; ++i) {
        Body& g = add_body(s, CogwheelShape{0.5, 12, standard_tooth_depth(12, 0.5)}, {spacing * i, 2.0}, 1.0,
                           false);
        g.angle = i % 2 == 0 ? 0.0 : std::numbers::pi / 12;  // teeth between teeth
        PinJoint& axle = add_axle(s, g);
        if (i == 0) {
            axle.motor_enabled = true;
            axle.motor_speed = 2.0;
            axle.max_motor_torque = 40.0;
        }
    }
    return s;
}

struct Result {
    double frames_per_second = 0.0;
    double drift = 0.0;  // (E − E0) / |E0| at the end
};

Result bench(const std::string& name, Scene scene, int frames) {
    SceneRuntime rt = new_scene_runtime();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, 1.0 / 60.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Result r;
    r.frames_per_second = frames / seconds;
    const double e0 = rt.e0.value_or(0.0);
    r.drift = std::abs(e0) > 1e-12 ? (rt.total_energy() - e0) / std::abs(e0) : 0.0;
    std::printf("%-14s %5zu bodies %3zu links  %9.1f frames/s  %8.3f ms/frame  energy change %+8.3f %%\n",
                name.c_str(), scene.bodies.size(), scene.rods.size() + scene.pins.size(), r.frames_per_second,
                1e3 / r.frames_per_second, 100.0 * r.drift);
    return r;
}

// The same piles once they have come to rest: 4 s untimed, then `frames` timed frames.
double bench_settled(int count, int frames) {
    Scene scene = box_pile(count);
    SceneRuntime rt = new_scene_runtime();
    for (int i = 0; i < 240; ++i) physics_step(scene, rt, 1.0 / 60.0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) physics_step(scene, rt, 1.0 / 60.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = frames / seconds;
    std::printf("settled-%-6d %5zu bodies            %9.1f frames/s  %8.3f ms/frame  %s real time\n", count,
                scene.bodies.size(), fps, 1e3 / fps, fps >= 60.0 ? "faster than" : "slower than");
    return fps;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    std::printf("physics_step, 32 substeps x 6 iterations, %d frames of 1/60 s per scene\n", frames);
    bench("chain-20-rods", rod_chain(20), frames);
    bench("chain-20-pins", pin_chain(20), frames);
    bench("pulleys-30", pulley_bank(30), frames);
    bench("belts-12", belt_line(12), frames);
    bench("gears-8", gear_train(8), frames);
    std::vector<Result> piles;
    for (const int n : {100, 400, 1600})
        piles.push_back(bench("boxes-" + std::to_string(n), box_pile(n), frames));
    std::printf(
        "cost ratio per frame: boxes-400 / boxes-100 = %.2f (bodies x4), boxes-1600 / boxes-400 = %.2f\n",
        piles[0].frames_per_second / piles[1].frames_per_second,
        piles[1].frames_per_second / piles[2].frames_per_second);
    std::vector<double> settled;
    for (const int n : {100, 400, 1600}) settled.push_back(bench_settled(n, frames));
    // For a cost of B log B the ratios would be about 4.8 and 4.6; for B² they would be 16.
    std::printf("cost ratio per frame at rest: 400 / 100 = %.2f, 1600 / 400 = %.2f\n",
                settled[0] / settled[1], settled[1] / settled[2]);
    return 0;
}
