// probe (temporary)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

using namespace kinora;

namespace {
constexpr double kDt = 1.0 / 60.0;

struct Mat {
    const char* name;
    double mu_s, mu_k, e;
};

double g_gap = 0.5, g_mass = 0.5, g_rowgap = 0.501;
Scene pile(int cols, int rows, const Mat& m) {
    Scene s = testing::gravity_scene();
    testing::add_body(s, BoxShape{30.0, 1.0}, {0.0, -0.5}, 1.0, true);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            Body& b = testing::add_body(s, BoxShape{0.5, 0.5}, {-5.0 + g_gap * col, 0.25 + g_rowgap * row}, g_mass);
            b.mu_s = m.mu_s;
            b.mu_k = m.mu_k;
            b.restitution = m.e;
        }
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    const double from = argc > 1 ? std::atof(argv[1]) : 15.0;
    const double to = argc > 2 ? std::atof(argv[2]) : 30.0;
    const Mat mats[] = {{"default", 0.3, 0.25, 0.1}, {"preset", 0.5, 0.4, 0.1}, {"wood", 0.4, 0.32, 0.2},
                        {"concrete", 0.65, 0.55, 0.05}, {"steel", 0.18, 0.14, 0.85}, {"rubber", 0.85, 0.75, 0.82},
                        {"ice", 0.0, 0.0, 0.05}};
    const char* only = argc > 3 ? argv[3] : nullptr;
    if (argc > 4) g_gap = std::atof(argv[4]);
    if (argc > 5) g_mass = std::atof(argv[5]);
    if (argc > 6) g_rowgap = std::atof(argv[6]);
    for (const Mat& m : mats) {
        if (only && std::string(only) != m.name) continue;
        Scene s = pile(20, 20, m);
        SceneRuntime rt = new_scene_runtime();
        rt.threads.set_count(1);
        rt.threads.force(true);
        while (rt.sim_time < from - 1e-9) physics_step(s, rt, kDt);
        std::vector<Vec2> p0;
        for (const Body& b : s.bodies) p0.push_back(b.pos);
        std::vector<Vec2> prev = p0;
        long samples = 0, above = 0, frames = 0, frames_any = 0;
        long unfiltered = 0, anchored = 0;
        double reachmax = 0;
        double vmax = 0, amax = 0, wmax = 0, dispmax = 0, stepmax = 0;
        while (rt.sim_time < to - 1e-9) {
            physics_step(s, rt, kDt);
            ++frames;
            bool any = false;
            for (std::size_t i = 1; i < s.bodies.size(); ++i) {
                const Body& b = s.bodies[i];
                const BodyReport& r = rt.body_reports.at(b.id);
                const double v = length(reported_motion(b, &r).vel);
                if (!r.resting) ++unfiltered;
                if (i < rt.rest_anchors.size() && rt.rest_anchors[i].set) {
                    const RestAnchor& an = rt.rest_anchors[i];
                    reachmax = std::max(reachmax, length(b.pos - an.pos) + std::abs(b.angle - an.angle) * 0.354);
                    if (an.held == 0.0) ++anchored;
                }
                ++samples;
                vmax = std::max(vmax, v);
                wmax = std::max(wmax, std::abs(reported_motion(b, &r).omega));
                amax = std::max(amax, length(r.accel));
                if (v > 1e-3) {
                    if (std::getenv("PROBE_VERBOSE"))
                        std::printf("  t %.4f body %zu (col %zu row %zu) v (%.3f, %.3f) mm/s w %.5f disp (%.1f, %.1f) um step (%.1f, %.1f) um a %.3f\n",
                                    rt.sim_time, i, (i - 1) % 20, (i - 1) / 20, 1e3 * reported_motion(b, &r).vel.x, 1e3 * reported_motion(b, &r).vel.y, reported_motion(b, &r).omega,
                                    1e6 * (b.pos.x - p0[i].x), 1e6 * (b.pos.y - p0[i].y), 1e6 * (b.pos.x - prev[i].x),
                                    1e6 * (b.pos.y - prev[i].y), length(r.accel));
                    ++above;
                    any = true;
                }
                dispmax = std::max(dispmax, length(b.pos - p0[i]));
                stepmax = std::max(stepmax, length(b.pos - prev[i]));
                prev[i] = b.pos;
            }
            if (any) ++frames_any;
        }
        std::printf("%-9s max|v| %.3f mm/s  max|w| %.4f rad/s  max|a| %.4f m/s2  >1mm/s %.3f %%  frames %ld/%ld  "
                    "disp %.1f um  step %.1f um  unfiltered %ld anchored %ld reach %.1f um\n",
                    m.name, 1e3 * vmax, wmax, amax, 100.0 * above / samples, frames_any, frames, 1e6 * dispmax,
                    1e6 * stepmax, unfiltered, anchored, 1e6 * reachmax);
        std::fflush(stdout);
    }
}
