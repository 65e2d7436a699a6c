#include "physics/previews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/world_step.h"
#include "presets/registry.h"
#include "support/scenes.h"

namespace kinora {
namespace {

constexpr double kG = 9.81;

TEST(ProjectileArc, MatchesBallisticClosedForms) {
    // Horizontal throw from 2 m: lands at vx·√(2H/g).
    const ProjectileArc flat = projectile_arc_points(0.0, 2.0, 3.0, 0.0, kG, 0.0, 0.0);
    ASSERT_TRUE(flat.landing.has_value());
    EXPECT_NEAR(flat.landing->x, 3.0 * std::sqrt(2.0 * 2.0 / kG), 0.01);
    EXPECT_NEAR(flat.landing->y, 0.0, 1e-12);
    EXPECT_EQ(flat.apex, (Vec2{0.0, 2.0}));
    EXPECT_EQ(flat.points.back(), *flat.landing);

    // Thrown up at 45°: apex at (vx·vy/g, vy²/2g), range 2·vx·vy/g.
    const ProjectileArc up = projectile_arc_points(0.0, 0.0, 4.0, 4.0, kG, 0.0, -1e-9);
    EXPECT_NEAR(up.apex.x, 16.0 / kG, 1e-9);
    EXPECT_NEAR(up.apex.y, 16.0 / (2.0 * kG), 1e-9);
    ASSERT_TRUE(up.landing.has_value());
    EXPECT_NEAR(up.landing->x, 32.0 / kG, 0.01);

    // Linear drag k: apex height (vy − (g/k)·ln(1 + k·vy/g))/k.
    const double k = 0.4, vy = 6.0;
    const ProjectileArc drag = projectile_arc_points(0.0, 0.0, 1.0, vy, kG, k, -100.0);
    EXPECT_NEAR(drag.apex.y, (vy - kG / k * std::log(1.0 + k * vy / kG)) / k, 2e-3);
}

TEST(ProjectileArc, DegenerateAndLongFlights) {
    const ProjectileArc weightless = projectile_arc_points(1.0, 2.0, 3.0, 4.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(weightless.points.size(), 1u);
    EXPECT_FALSE(weightless.landing.has_value());
    const ProjectileArc resting = projectile_arc_points(1.0, 2.0, 0.001, 0.0, kG, 0.0, 0.0);
    EXPECT_EQ(resting.points.size(), 1u);
    // Thrown from far above the ground: 8 s horizon, 321 points and no landing.
    const ProjectileArc high = projectile_arc_points(0.0, 1000.0, 1.0, 0.0, kG, 0.0, 0.0);
    EXPECT_EQ(high.points.size(), 321u);
    EXPECT_FALSE(high.landing.has_value());
}

// The split found through the index of links by body is the scan's, for every body of every preset a few
// frames in (rods, cables, inclines and supports), and of bodies whose ids repeat.
TEST(WeightDecomposition, TheLinkIndexGivesEveryBodyTheScansSplit) {
    std::vector<Scene> scenes;
    for (uint8_t k = 0; k < kPresets.size(); ++k) scenes.push_back(build_preset(k));
    scenes.push_back(testing::links_on_repeated_ids());
    scenes.back().settings.gravity = kG;
    int splits = 0;
    for (Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        SceneRuntime runtime = new_scene_runtime();
        for (int frame = 0; frame < 2; ++frame) physics_step(scene, runtime, 1.0 / 60.0);
        const SupportLinks links = support_links(scene);
        for (const Body& body : scene.bodies) {
            const auto scanned = weight_decomposition(scene, body, runtime);
            const auto indexed = weight_decomposition(scene, body, runtime, links);
            ASSERT_EQ(scanned.has_value(), indexed.has_value()) << body.label;
            if (!scanned) continue;
            ++splits;
            EXPECT_EQ(indexed->total, scanned->total);
            EXPECT_EQ(indexed->normal, scanned->normal);
            EXPECT_EQ(indexed->tangential, scanned->tangential);
            EXPECT_EQ(indexed->alpha, scanned->alpha);
        }
    }
    EXPECT_GT(splits, 5);
}

TEST(PolygonWindingSign, OrientationOfLoops) {
    EXPECT_EQ(polygon_winding_sign({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1.0);
    EXPECT_EQ(polygon_winding_sign({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), -1.0);
    EXPECT_EQ(polygon_winding_sign({{0, 0}, {1, 0}}), 1.0);
    EXPECT_EQ(polygon_winding_sign({{0, 0}, {1, 1}, {2, 2}}), 1.0);
}

}  // namespace
}  // namespace kinora
