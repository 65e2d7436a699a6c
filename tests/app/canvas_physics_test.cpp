// Scenes built only with the classic tools, by mouse on headless frames, then played with Space: what
// they do must match the textbook, not the code's own figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/classic_app.h"
#include "canvas_harness.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::CanvasHarness;

// Plays until the simulation clock has run `seconds`, calling `sample` after every frame.
template <typename Sample>
void play_for(CanvasHarness& h, double seconds, Sample sample) {
    h.key(Key::Space);
    ASSERT_TRUE(h.app->run.playing);
    for (int guard = 0; h.app->doc.runtime.sim_time < seconds - 1e-9 && guard < 100000; ++guard) {
        h.frame(1.0 / 60.0);
        sample();
    }
    h.key(Key::Space);
}

TEST(ToolBuiltScenes, AnAtwoodMachineAcceleratesAsTheTextbookSays) {
    CanvasHarness h;
    // A pulley, two blocks hanging from its rims and a cable over it, all with the tools.
    h.tool(Key::P);
    h.click_world({0.0, 5.0});
    h.tool(Key::B);
    h.drag_world({-0.75, 1.7}, {-0.15, 2.3});  // 0.6 × 0.6 m
    h.drag_world({0.15, 1.5}, {0.75, 2.5});    // 0.6 × 1.0 m
    h.tool(Key::L);
    h.click_world({-0.45, 2.0});
    h.click_world({0.0, 5.1});
    h.click_world({0.45, 2.0});
    const Scene& s = h.app->doc.scene;
    ASSERT_EQ(s.bodies.size(), 3u);
    ASSERT_EQ(s.cables.size(), 1u);
    ASSERT_EQ(s.cables[0].pulleys.size(), 1u);
    const double m1 = s.bodies[1].mass, m2 = s.bodies[2].mass;
    ASSERT_LT(m1, m2);
    const double y1 = s.bodies[1].pos.y, y2 = s.bodies[2].pos.y;
    const double g = s.settings.gravity;

    play_for(h, 1.0, [] {});
    const double t = h.app->doc.runtime.sim_time;
    // From rest: the heavier block falls d = a t² / 2, the lighter one rises as far.
    const double a2 = 2.0 * (y2 - s.bodies[2].pos.y) / (t * t);
    const double a1 = 2.0 * (s.bodies[1].pos.y - y1) / (t * t);
    const double expected = g * (m2 - m1) / (m1 + m2);
    EXPECT_NEAR(a2, expected, 0.01 * expected) << "t = " << t;
    EXPECT_NEAR(a1, expected, 0.01 * expected);
}

TEST(ToolBuiltScenes, ASpringAndABlockOscillateWithTheTextbookPeriod) {
    CanvasHarness h;
    h.tool(Key::B);
    h.drag_world({-0.25, 0.75}, {0.25, 1.25});  // 0.5 × 0.5 m
    h.tool(Key::S);
    h.drag_world({0.0, 4.0}, {0.0, 1.0});  // from a fixed point to the block's centre
    const Scene& s = h.app->doc.scene;
    ASSERT_EQ(s.springs.size(), 1u);
    const double m = s.bodies[0].mass, k = s.springs[0].k;

    std::vector<std::pair<double, double>> ys;  // (t, y)
    play_for(h, 4.0, [&] { ys.emplace_back(h.app->doc.runtime.sim_time, s.bodies[0].pos.y); });
    ASSERT_GT(ys.size(), 200u);
    const auto [lo, hi] = std::minmax_element(
        ys.begin(), ys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const double mid = (lo->second + hi->second) / 2.0;
    ASSERT_GT(hi->second - lo->second, 0.1) << "the block barely moved";
    // Upward crossings of the middle, placed between samples.
    std::vector<double> crossings;
    for (std::size_t i = 1; i < ys.size(); ++i) {
        const auto [t0, a] = ys[i - 1];
        const auto [t1, b] = ys[i];
        if (a < mid && b >= mid) crossings.push_back(t0 + (t1 - t0) * (mid - a) / (b - a));
    }
    ASSERT_GE(crossings.size(), 4u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    const double expected = 2.0 * std::numbers::pi * std::sqrt(m / k);
    EXPECT_NEAR(period, expected, 0.02 * expected);
}

}  // namespace
}  // namespace kinora::classic
