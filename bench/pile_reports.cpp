// Prints what a settled pile reports as its motion: a pile of 0.5 m boxes, cols × rows side by side on a
// slab, watched from `from` to `to` seconds. For every frame and box it takes the velocity and acceleration
// the reports give (reported_motion, the report's accel) and, beside them, the solver's own (the body's
// velocity and its change over the frame, which is what the reports gave before resting bodies reported
// their net motion): the largest |v| and |a|, the share of samples above 1 mm/s and the frames that have one,
// and the pile's drift over the watch. The engine runs on one thread, so the figures repeat exactly.
// Usage: bench_pile_reports [cols rows from to material mass pitch], material default (a new box's) or one
// of the materials' names, mass in kg, pitch the columns' spacing in m (default 20 20 15 30 default 0.5 0.5:
// columns side by side).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "model/material.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

using namespace kinora;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kMoving = 1e-3;  // m/s: a pupil reads a box faster than this as moving

// A new box's friction and restitution, or one of the materials' (empty `material`: the new box's).
Scene pile(int cols, int rows, const MaterialInfo* material, double mass, double pitch) {
    Scene s = testing::gravity_scene();
    testing::add_body(s, BoxShape{30.0, 1.0}, {0.0, -0.5}, 1.0, true);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            Body& b = testing::add_body(s, BoxShape{0.5, 0.5}, {-5.0 + pitch * col, 0.25 + 0.501 * row}, mass);
            if (!material) continue;
            b.mu_s = material->mu_s;
            b.mu_k = material->mu_k;
            b.restitution = material->restitution;
        }
    return s;
}

struct Figures {
    double v = 0.0, a = 0.0;  // largest |v| (m/s) and |a| (m/s²)
    long above = 0;           // samples above kMoving
    long frames_above = 0;    // frames with at least one
};

}  // namespace

int main(int argc, char** argv) {
    const int cols = argc > 1 ? std::atoi(argv[1]) : 20;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 20;
    const double from = argc > 3 ? std::atof(argv[3]) : 15.0;
    const double to = argc > 4 ? std::atof(argv[4]) : 30.0;
    const std::string wanted = argc > 5 ? argv[5] : "default";
    const double mass = argc > 6 ? std::atof(argv[6]) : 0.5;
    const double pitch = argc > 7 ? std::atof(argv[7]) : 0.5;
    const MaterialInfo* material = nullptr;
    for (const MaterialInfo& m : kMaterials)
        if (wanted == m.name) material = &m;
    if ((!material && wanted != "default") || !(mass > 0.0) || !(pitch >= 0.5) || cols < 1 || rows < 1 || !(to > from)) {
        std::fprintf(stderr, "usage: %s [cols rows from to material mass pitch]\n", argv[0]);
        return 2;
    }

    Scene s = pile(cols, rows, material, mass, pitch);
    SceneRuntime rt = new_scene_runtime();
    rt.threads.set_count(1);
    rt.threads.force(true);
    const auto started = std::chrono::steady_clock::now();
    while (rt.sim_time < from - 1e-9) physics_step(s, rt, kDt);

    std::vector<Vec2> start_pos, last_vel;
    for (const Body& b : s.bodies) {
        start_pos.push_back(b.pos);
        last_vel.push_back(b.vel);
    }
    Figures solver, reported;
    long samples = 0, frames = 0;
    double drift = 0.0;
    while (rt.sim_time < to - 1e-9) {
        physics_step(s, rt, kDt);
        ++frames;
        bool solver_any = false, reported_any = false;
        for (std::size_t i = 0; i < s.bodies.size(); ++i) {
            const Body& b = s.bodies[i];
            if (b.is_static) continue;
            const BodyReport& r = rt.body_reports.at(b.id);
            const double v_own = length(b.vel), a_own = length(b.vel - last_vel[i]) / kDt;
            const double v_shown = length(reported_motion(b, &r).vel), a_shown = length(r.accel);
            last_vel[i] = b.vel;
            ++samples;
            solver.v = std::max(solver.v, v_own);
            solver.a = std::max(solver.a, a_own);
            reported.v = std::max(reported.v, v_shown);
            reported.a = std::max(reported.a, a_shown);
            if (v_own > kMoving) {
                ++solver.above;
                solver_any = true;
            }
            if (v_shown > kMoving) {
                ++reported.above;
                reported_any = true;
            }
            drift = std::max(drift, length(b.pos - start_pos[i]));
        }
        solver.frames_above += solver_any;
        reported.frames_above += reported_any;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const Body& box = s.bodies.back();
    std::printf("%d x %d boxes of 0.5 m, %s (mu_s %.2f, mu_k %.2f, e %.2f), watched %.1f to %.1f s: drift %.4f mm\n",
                cols, rows, wanted.c_str(), box.mu_s, box.mu_k, box.restitution, from, to, 1e3 * drift);
    for (const auto& [name, f] : {std::pair{"solver's own", solver}, std::pair{"reported", reported}})
        std::printf("  %-13s max|v| %7.3f mm/s  max|a| %7.4f m/s²  above 1 mm/s %6.2f %% of %ld samples, "
                    "in %ld of %ld frames\n",
                    name, 1e3 * f.v, f.a, 100.0 * static_cast<double>(f.above) / static_cast<double>(samples),
                    samples, f.frames_above, frames);
    std::printf("  %.1f s to run\n", seconds);
}
