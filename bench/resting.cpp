// Prints how still resting bodies stay at the default 32 substeps × 6 iterations: the drift and peak speed of
// an offset stack and of a box on a slope below its friction angle, the kinetic energy and fastest body of
// settled piles, the separation speed of a half-overlapping pair, of five boxes and of three cogwheels on one
// spot and of a box sunk into a stack, how a column standing on an overhanging box stays, and the step cost
// of the settled piles.
// Usage: bench_resting [seconds] (default 10 s of watching after settling).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "model/geometry.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

using namespace kinora;
using testing::add_body;
using testing::box_pile;

namespace {

constexpr double kDt = 1.0 / 60.0;

// Unit boxes on a wide slab, each shifted by `shift` against the one below (alternating sides when asked).
Scene offset_stack(int boxes, double shift, bool alternate) {
    Scene s = testing::gravity_scene();
    add_body(s, BoxShape{24, 0.8}, {0, -0.4}, 0.0, true);
    for (int i = 0; i < boxes; ++i) {
        const double x = alternate ? (i % 2) * shift : i * shift;
        add_body(s, BoxShape{1, 1}, {x, 0.5 + i}, 2.0, false);
    }
    return s;
}

// A column of 0.4 m boxes standing on a box that overhangs its support by `overhang`, the column's centre of
// mass 0.2 - `overhang` inside the supporting corner: statics says it stands.
Scene column_on_overhang(int boxes, double overhang) {
    Scene s = testing::gravity_scene();
    add_body(s, BoxShape{6, 1}, {0, -0.5}, 0.0, true);
    add_body(s, BoxShape{0.4, 0.4}, {0, 0.2}, 0.05, false);
    for (int i = 0; i < boxes; ++i) add_body(s, BoxShape{0.4, 0.4}, {overhang, 0.6 + 0.4 * i}, 0.05, false);
    return s;
}

Scene slope(double theta_deg) {
    Scene s = testing::gravity_scene();
    const double theta = theta_deg * std::numbers::pi / 180;
    add_body(s, BoxShape{400, 1}, {0, 0}, 0.0, true).angle = theta;
    add_body(s, BoxShape{1, 1}, rotate({0, 1.0}, theta), 3.0, false).angle = theta;
    for (Body& b : s.bodies) {
        b.mu_s = 0.5;
        b.mu_k = 0.4;
        b.restitution = 0.0;
    }
    return s;
}

struct Watch {
    double drift = 0.0, peak_speed = 0.0, end_ke = 0.0, end_speed = 0.0;
    double ms_per_frame = 0.0;
};

// Settles for `settle` frames, then watches for `frames` frames.
Watch watch(Scene& s, int settle, int frames) {
    SceneRuntime rt = new_scene_runtime();
    for (int f = 0; f < settle; ++f) physics_step(s, rt, kDt);
    const std::vector<Body> settled = s.bodies;
    Watch w;
    const auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        physics_step(s, rt, kDt);
        for (const Body& b : s.bodies) w.peak_speed = std::max(w.peak_speed, length(b.vel));
    }
    w.ms_per_frame =
        1e3 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
    for (size_t i = 0; i < s.bodies.size(); ++i) {
        const Body& b = s.bodies[i];
        if (b.is_static) continue;
        w.drift = std::max(w.drift, length(b.pos - settled[i].pos));
        w.end_speed = std::max(w.end_speed, length(b.vel));
        w.end_ke +=
            0.5 * b.mass * length_sq(b.vel) + 0.5 * shape_inertia(b.shape, b.mass) * b.omega * b.omega;
    }
    return w;
}

void print(const char* name, const Watch& w) {
    std::printf(
        "%-22s drift %10.3e m  peak speed %10.3e m/s  end speed %10.3e m/s  end KE %10.3e J  %8.3f "
        "ms/frame\n",
        name, w.drift, w.peak_speed, w.end_speed, w.end_ke, w.ms_per_frame);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 10.0;
    const int frames = static_cast<int>(seconds * 60);
    std::printf("after settling, %g s watched at 32 substeps x 6 iterations\n", seconds);
    for (const int boxes : {2, 3, 4}) {
        Scene s = offset_stack(boxes, 0.2, false);
        char name[40];
        std::snprintf(name, sizeof name, "stair-%d-by-0.2", boxes);
        print(name, watch(s, 30, frames));
    }
    {
        Scene s = offset_stack(4, 0.2, true);
        print("zigzag-4-by-0.2", watch(s, 30, frames));
    }
    {
        Scene s = offset_stack(3, 0.0, false);
        print("stack-3", watch(s, 30, frames));
    }
    {
        Scene s = slope(20);
        print("slope-20-mu-0.5", watch(s, 30, frames));
    }
    {
        Scene s = testing::gravity_scene(0.0);
        add_body(s, BoxShape{1, 1}, {0, 0}, 1.0, false);
        add_body(s, BoxShape{1, 1}, {0.5, 0}, 1.0, false);
        print("half-overlap-pair", watch(s, 0, 180));
    }
    for (const uint32_t substeps : {32u, 128u}) {
        Scene s = testing::gravity_scene(0.0);
        s.settings.substeps = substeps;
        for (int i = 0; i < 5; ++i) add_body(s, BoxShape{1, 1}, {0, 0}, 1.0, false).angle = 0.1 * i;
        char name[40];
        std::snprintf(name, sizeof name, "five-on-a-spot-%u", substeps);
        print(name, watch(s, 0, 180));
    }
    for (const uint32_t substeps : {32u, 128u}) {
        Scene s = testing::gravity_scene(0.0);
        s.settings.substeps = substeps;
        const Vec2 spots[] = {{0, 0}, {0.1, 0}, {-0.1, 0.1}};
        for (int i = 0; i < 3; ++i) {
            Body& b = add_body(s, CogwheelShape{0.6, 12, 0.12}, spots[i], 1.0, false);
            b.angle = 0.1 * i;
            b.restitution = 0.0;
        }
        char name[40];
        std::snprintf(name, sizeof name, "three-cogs-%u", substeps);
        print(name, watch(s, 0, 180));
    }
    for (const uint32_t substeps : {32u, 128u}) {
        // A box left half-way into another under a resting one: pushing it out sinks its neighbours.
        Scene s = testing::gravity_scene();
        s.settings.substeps = substeps;
        add_body(s, BoxShape{10, 1}, {0, -0.5}, 0.0, true);
        for (const double y : {0.2, 0.5, 0.9})
            add_body(s, BoxShape{1, 0.4}, {0, y}, 1.0, false).restitution = 0.0;
        char name[40];
        std::snprintf(name, sizeof name, "sunk-stack-%u", substeps);
        print(name, watch(s, 0, 180));
    }
    for (const auto& [boxes, overhang] : {std::pair{12, 0.185}, std::pair{12, 0.19}, std::pair{20, 0.15}}) {
        Scene s = column_on_overhang(boxes, overhang);
        char name[40];
        std::snprintf(name, sizeof name, "column-%d-over-%.3g", boxes, overhang);
        print(name, watch(s, 600, frames));
    }
    // 25 boxes settle with one wedged between the floor, the right wall and a neighbour, every face of it
    // sliding: the figure to watch for speeds that are no motion.
    for (const int n : {25, 100, 400}) {
        Scene s = box_pile(n);
        char name[40];
        std::snprintf(name, sizeof name, "pile-%d", n);
        print(name, watch(s, 600, frames));
    }
    return 0;
}
