// The classic window's frame without a window, for profilers: a 400-box pile played as bench_app plays it
// (two 1/60 s steps a frame), then the same frames paused; per frame the update's time and what the frame
// hands the renderer (vertices, triangles, draw commands, the pixels its triangles cover, which is what a
// software rasteriser fills). Instruction counts repeat under any load:
//   valgrind --tool=callgrind --toggle-collect='*playing_frames*' bench_app_frame 60
// Usage: bench_app_frame [frames] [bodies]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/classic_app.h"
#include "gui_kit/headless.h"
#include "support/scenes.h"

using namespace kinora;
using clock_type = std::chrono::steady_clock;

namespace {

struct DrawFigures {
    std::size_t vertices = 0, triangles = 0, commands = 0;
    double covered = 0.0;  // pixels, inside their clip rectangles, overlaps counted each time
    std::uint64_t digest = 0xcbf29ce484222325ull;  // of every triangle's corners and clip, in order
};

// FNV-1a over the bytes of `value`: two builds that draw the same frame print the same digest.
template <typename T>
void mix(std::uint64_t& digest, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(T); ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
}

double area(const gui::DrawnTriangle& t) {
    const gui::Point a = t.corners[0].pos, b = t.corners[1].pos, c = t.corners[2].pos;
    return std::fabs(static_cast<double>(b.x - a.x) * (c.y - a.y) -
                     static_cast<double>(c.x - a.x) * (b.y - a.y)) /
           2.0;
}

DrawFigures draw_figures(const gui::Headless& ui) {
    const gui::DrawnFrame frame = ui.drawn();
    DrawFigures f;
    f.vertices = frame.vertices.size();
    f.triangles = frame.triangles.size();
    const gui::Rect* clip = nullptr;
    for (const gui::DrawnTriangle& t : frame.triangles) {
        if (!clip || !(t.clip == *clip)) ++f.commands;
        clip = &t.clip;
        f.covered += area(t);
        for (const gui::DrawnVertex& v : t.corners) {
            mix(f.digest, v.pos.x), mix(f.digest, v.pos.y), mix(f.digest, v.uv.x), mix(f.digest, v.uv.y);
            mix(f.digest, v.colour.r), mix(f.digest, v.colour.g), mix(f.digest, v.colour.b);
            mix(f.digest, v.colour.a);
        }
        mix(f.digest, t.clip.left), mix(f.digest, t.clip.top), mix(f.digest, t.clip.right);
        mix(f.digest, t.clip.bottom);
    }
    return f;
}

// Two functions, not inlined, so that a profiler can count each phase alone.
[[gnu::noinline]] double playing_frames(gui::Headless& ui, const gui::UpdateFn& update, int frames) {
    const auto t = clock_type::now();
    for (int i = 0; i < frames; ++i) {
        gui::FrameInput in = ui.next_input();
        in.dt = 2.0f / 60.0f;
        ui.frame(update, in);
    }
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count() / frames;
}

[[gnu::noinline]] double paused_frames(gui::Headless& ui, const gui::UpdateFn& update, int frames) {
    const auto t = clock_type::now();
    for (int i = 0; i < frames; ++i) ui.frame(update);
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    const int bodies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 400;
    GuiStartRecord start;
    start.scene = testing::box_pile(bodies);
    start.play = true;
    std::unique_ptr<classic::ClassicApp> app = classic::new_classic_app(std::move(start), {});
    gui::Headless ui{};
    // As in a window: nothing kept of what the frame drew but the draw lists.
    ui.context().set_recording(false);
    classic::apply_theme(ui.context(), app->shell.theme);
    const gui::UpdateFn update = [&](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    app->run.playing = true;
    playing_frames(ui, update, 20);
    const double time_before = app->doc.runtime.sim_time;
    const double playing = playing_frames(ui, update, frames);
    const double steps = (app->doc.runtime.sim_time - time_before) * 60.0 / frames;
    const DrawFigures drawn_playing = draw_figures(ui);
    app->run.playing = false;
    paused_frames(ui, update, 20);
    const double paused = paused_frames(ui, update, frames);
    const DrawFigures drawn_paused = draw_figures(ui);
    std::printf("%d-box pile, classic frame headless (1320 x 820), %d frames each\n", bodies, frames);
    std::printf("update playing %.2f ms (%.2f steps/frame), update paused %.2f ms\n", playing, steps, paused);
    for (const auto& [name, f] : {std::pair{"playing", drawn_playing}, std::pair{"paused", drawn_paused}})
        std::printf(
            "last %s frame: %zu vertices, %zu triangles, %zu draw commands, %.0f px covered, digest "
            "%016llx\n",
            name, f.vertices, f.triangles, f.commands, f.covered, static_cast<unsigned long long>(f.digest));
    return 0;
}
