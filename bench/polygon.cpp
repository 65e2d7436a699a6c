// Times the polygon tools on large concave outlines: the crossing test and the cut into convex pieces at
// 1000, 4000 and 20000 vertices, then a scene file holding one 20000-vertex concave polygon loaded and run
// for 2 s. Usage: bench_polygon [max_vertices] (default 20000; outlines larger than that are skipped).
#include "model/polygon.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "json/json_text.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "scene_file/scene_file.h"
#include "support/scenes.h"

using namespace kinora;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A cog-like outline: n/2 shallow teeth round a disc of radius 2.
std::vector<Vec2> teeth_outline(int n) { return star_polygon(static_cast<uint32_t>(n / 2), 2.0, 1.9, 0.0); }

// A comb: a bar 2 m long with n/4 thin teeth hanging from it.
std::vector<Vec2> comb_outline(int n) {
    const int teeth = n / 4;
    const double pitch = 2.0 / teeth;
    std::vector<Vec2> out;
    for (int t = 0; t < teeth; ++t) {
        const double x = t * pitch;
        out.push_back({x, 0.0});
        out.push_back({x + 0.5 * pitch, 0.0});
        out.push_back({x + 0.5 * pitch, 0.4});
        out.push_back({x + pitch, 0.4});
    }
    out.push_back({2.0, 0.6});
    out.push_back({0.0, 0.6});
    return out;
}

// A band wound three times round the centre: out along its outer edge, back along the inner one.
std::vector<Vec2> spiral_outline(int n) {
    const int half = n / 2;
    std::vector<Vec2> out;
    for (int j = 0; j < half; ++j) {
        const double a = 6.0 * std::numbers::pi * j / (half - 1);
        const double r = 0.3 + 0.1 * a + 0.25;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int j = half - 1; j >= 0; --j) {
        const double a = 6.0 * std::numbers::pi * j / (half - 1);
        const double r = 0.3 + 0.1 * a;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

void time_outline(const char* name, const std::vector<Vec2>& outline) {
    auto start = std::chrono::steady_clock::now();
    const bool crossing = polygon_self_intersects(outline);
    const double cross_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const size_t pieces = decompose_convex(outline).size();
    const double cut_s = seconds_since(start);
    std::printf("%-8s %6zu vertices  crossing test %8.3f ms (%s)  cut %10.3f ms  %6zu pieces\n", name,
                outline.size(), 1000.0 * cross_s, crossing ? "crosses" : "simple", 1000.0 * cut_s, pieces);
}

// The file's case: one concave 20000-vertex polygon resting on the ground, loaded from its text and run
// for 2 s of 1/60 s frames.
void time_file_run(int vertices) {
    Scene scene = empty_scene();
    testing::add_body(scene, BoxShape{40.0, 1.0}, {0.0, -0.5}, 1.0, true);
    // Teeth of uneven depth, written with four decimals as a drawing tool would save them.
    std::vector<Vec2> outline = teeth_outline(vertices);
    std::mt19937 rng(5);
    for (size_t j = 1; j < outline.size(); j += 2)
        outline[j] = outline[j] * (1.0 - 0.025 * (rng() / 4294967296.0));
    for (Vec2& p : outline) p = {std::round(p.x * 1e4) / 1e4, std::round(p.y * 1e4) / 1e4};
    testing::add_body(scene, PolygonShape{std::move(outline)}, {0.0, 2.5}, 5.0);
    const auto pretty = write_preset_file(scene);
    if (!pretty) {
        std::printf("write failed: %s\n", pretty.error().c_str());
        return;
    }
    const auto json = parse_json_text(*pretty);
    if (!json) {
        std::printf("parse failed: %s\n", json.error().c_str());
        return;
    }
    const std::string text = json_to_compact_text(*json);
    auto start = std::chrono::steady_clock::now();
    auto loaded = read_preset_file(text);
    if (!loaded) {
        std::printf("read failed: %s\n", loaded.error().c_str());
        return;
    }
    SceneRuntime runtime = new_scene_runtime();
    refresh_runtime(*loaded, runtime);
    const double load_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    physics_step(*loaded, runtime, 1.0 / 60.0);
    const double first_s = seconds_since(start);
    for (int frame = 1; frame < 120; ++frame) physics_step(*loaded, runtime, 1.0 / 60.0);
    const double run_s = seconds_since(start);
    const size_t pieces = shape_convex_pieces(loaded->bodies[1].shape).size();
    std::printf(
        "file of %.0f KB, %d-vertex polygon in %zu pieces: load %.3f s, first frame %.3f s, 2 s run %.3f s\n",
        static_cast<double>(text.size()) / 1e3, vertices, pieces, load_s, first_s, run_s);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int max_vertices = argc > 1 ? std::atoi(argv[1]) : 20000;
    for (int n : {1000, 4000, 20000}) {
        if (n > max_vertices) continue;
        time_outline("teeth", teeth_outline(n));
        time_outline("comb", comb_outline(n));
        time_outline("spiral", spiral_outline(n));
    }
    if (max_vertices >= 20000) time_file_run(20000);
    return 0;
}
