// Prints, for box piles of a range of sizes, how still each stays once settled: the peak speed of any box
// and the largest drift of any box while watched, at the default 32 substeps × 6 iterations; and the mean
// height of the boxes once settled, for how far a pile spreads as it settles.
// Usage: bench_pile_sweep [--save DIR | --load DIR] [first last step] [mu_s mu_k]
// (default 20 160 5, the boxes' own friction). Settling is chaotic: the smallest change to the solver
// settles different piles. --save writes each settled pile (poses, speeds, the faces static friction held
// and the overlap each face was allowed) to DIR; --load watches those instead of settling, so that two builds
// watch the very same piles.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "physics/refresh.h"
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

bool save_state(const std::string& path, const Scene& s, const SceneRuntime& rt) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (const Body& b : s.bodies)
        std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %.17g\n", b.pos.x, b.pos.y, b.angle, b.vel.x, b.vel.y,
                     b.omega);
    std::fprintf(f, "%zu\n", rt.held_faces.size());
    for (const HeldFace& h : rt.held_faces)
        std::fprintf(f, "%zu %zu %llu %llu %.17g %.17g %.17g %.17g %.17g\n", h.a, h.b,
                     static_cast<unsigned long long>(h.id_a), static_cast<unsigned long long>(h.id_b),
                     h.normal_b.x, h.normal_b.y, h.slip, h.tangent, h.load);
    std::fprintf(f, "%zu\n", rt.face_allowances.size());
    for (const FaceAllowance& k : rt.face_allowances)
        std::fprintf(f, "%zu %zu %llu %llu %.17g %.17g %.17g %.17g %.17g\n", k.a, k.b,
                     static_cast<unsigned long long>(k.id_a), static_cast<unsigned long long>(k.id_b),
                     k.normal.x, k.normal.y, k.local_b.x, k.local_b.y, k.allowance);
    return std::fclose(f) == 0;
}

bool load_state(const std::string& path, Scene& s, SceneRuntime& rt) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    bool ok = true;
    for (Body& b : s.bodies) {
        ok = ok && std::fscanf(f, "%lf %lf %lf %lf %lf %lf", &b.pos.x, &b.pos.y, &b.angle, &b.vel.x, &b.vel.y,
                               &b.omega) == 6;
    }
    refresh_runtime(s, rt);  // before the held faces: a refresh forgets them
    size_t count = 0;
    ok = ok && std::fscanf(f, "%zu", &count) == 1;
    for (size_t i = 0; ok && i < count; ++i) {
        HeldFace h;
        unsigned long long id_a = 0, id_b = 0;
        ok = std::fscanf(f, "%zu %zu %llu %llu %lf %lf %lf %lf %lf", &h.a, &h.b, &id_a, &id_b, &h.normal_b.x,
                         &h.normal_b.y, &h.slip, &h.tangent, &h.load) == 9;
        h.id_a = id_a;
        h.id_b = id_b;
        rt.held_faces.push_back(h);
    }
    ok = ok && std::fscanf(f, "%zu", &count) == 1;
    for (size_t i = 0; ok && i < count; ++i) {
        FaceAllowance k;
        unsigned long long id_a = 0, id_b = 0;
        ok = std::fscanf(f, "%zu %zu %llu %llu %lf %lf %lf %lf %lf", &k.a, &k.b, &id_a, &id_b, &k.normal.x,
                         &k.normal.y, &k.local_b.x, &k.local_b.y, &k.allowance) == 9;
        k.id_a = id_a;
        k.id_b = id_b;
        rt.face_allowances.push_back(k);
    }
    std::fclose(f);
    return ok;
}

struct Saved {
    const char* save = nullptr;
    const char* load = nullptr;
    std::string path;  // of this pile's state
};

Watch watch(Scene& s, const Saved& saved) {
    SceneRuntime rt = new_scene_runtime();
    if (saved.load) {
        if (!load_state(saved.path, s, rt)) std::fprintf(stderr, "cannot read %s\n", saved.path.c_str());
    } else {
        for (int f = 0; f < kSettleFrames; ++f) physics_step(s, rt, kDt);
        if (saved.save && !save_state(saved.path, s, rt))
            std::fprintf(stderr, "cannot write %s\n", saved.path.c_str());
    }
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
    Saved saved;
    if (argc > 2 && (std::strcmp(argv[1], "--save") == 0 || std::strcmp(argv[1], "--load") == 0)) {
        (std::strcmp(argv[1], "--save") == 0 ? saved.save : saved.load) = argv[2];
        argv += 2;
        argc -= 2;
    }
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
        if (saved.save || saved.load) {
            saved.path = std::string(saved.save ? saved.save : saved.load) + "/pile-" + std::to_string(n) +
                         (own_friction ? "" : "-" + std::to_string(mu_s) + "-" + std::to_string(mu_k)) +
                         ".txt";
        }
        const Watch w = watch(s, saved);
        std::printf("%5d %12.3e %12.3e %8zu %10.4f %s\n", n, w.peak_speed, w.drift, w.fastest, w.mean_height,
                    w.drift > kSlump ? "slumped" : "");
        std::fflush(stdout);
    }
    return 0;
}
