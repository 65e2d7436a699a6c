/*
 * Checks the read side of a simulation step: what is drawn for a cable, which clock and lines are
 * taken over for picking, and what power a device shows. Each test fills a SceneRuntime by hand or
 * through refresh_runtime and then reads it back. A stored report takes precedence, and the
 * scene's geometry stands in when there is none.
 */
#include "services/last_step.h"

#include <gtest/gtest.h>

#include "physics/refresh.h"

namespace kinora {
namespace {

// A 3 m cable from a fixed point to a box 2 m below it: slack at rest.
Scene slack_cable_scene(double cable_length) {
    Scene s = empty_scene();
    const uint64_t box = take_id(s);
    s.bodies.push_back(new_body(box, "B", BoxShape{0.5, 0.5}, {0, 0}));
    Cable c;
    c.id = take_id(s);
    c.a = WorldAnchor{{0, 2}};
    c.b = BodyAnchor{box, {}};
    c.length = cable_length;
    s.cables.push_back(c);
    return s;
}

TEST(CableDraw, WithoutAReportTheGeometryDecidesTautnessAsTheRefreshDoes) {
    // The anchors are 2 m apart, so 3.0 is slack and 2.0 is just taut. 2.00005 is 0.05 mm too long
    // and must still count as taut, which pins a small tolerance shared with the refresh.
    for (const double length : {3.0, 2.0, 2.00005}) {
        const Scene s = slack_cable_scene(length);
        SceneRuntime bare;
        const auto drawn = cable_draw(s, bare, s.cables[0]);
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->tension, 0.0);
        EXPECT_EQ(drawn->points.size(), 2u);
        SceneRuntime refreshed;
        refresh_runtime(s, refreshed);
        const auto reported = cable_draw(s, refreshed, s.cables[0]);
        ASSERT_TRUE(reported);
        EXPECT_EQ(drawn->taut, length < 3.0) << length;
        EXPECT_EQ(reported->taut, drawn->taut) << length;
    }
}

TEST(CableDraw, TheReportWinsAndAMissingBodyDrawsNothing) {
    Scene s = slack_cable_scene(3.0);
    SceneRuntime runtime;
    // By geometry this 3 m cable would be slack with two points, so three points and a taut line
    // can only come from the report.
    runtime.cable_reports[s.cables[0].id] = {{{0, 2}, {1, 1}, {0, 0}}, 2.8, 41.5, true};
    const auto drawn = cable_draw(s, runtime, s.cables[0]);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->points.size(), 3u);
    EXPECT_EQ(drawn->tension, 41.5);
    EXPECT_TRUE(drawn->taut);
    // The cable stays in the scene while its BodyAnchor now names a body that is gone.
    s.bodies.clear();
    EXPECT_FALSE(cable_draw(s, SceneRuntime{}, s.cables[0]));
}

TEST(LastStep, TakesTheClockAndEveryReportedLineEmptyOnesToo) {
    SceneRuntime runtime;
    runtime.sim_time = 2.5;
    runtime.cable_reports[3].path = {{0, 0}, {1, 1}};
    runtime.cable_reports[4] = CableReport{};
    runtime.belt_reports[7].path = {{2, 0}, {3, 0}, {2, 0}};
    const LastStep pick = last_step(runtime);
    EXPECT_EQ(pick.sim_time, 2.5);
    ASSERT_EQ(pick.cable_paths.size(), 2u);
    EXPECT_EQ(pick.cable_paths.at(3), runtime.cable_reports[3].path);
    EXPECT_TRUE(pick.cable_paths.at(4).empty());  // reported without a line: not pickable
    ASSERT_EQ(pick.belt_paths.size(), 1u);
    EXPECT_EQ(pick.belt_paths.at(7), runtime.belt_reports[7].path);
}

TEST(DevicePower, MissingOutputReadsZero) {
    SceneRuntime runtime;
    EXPECT_EQ(device_power(runtime, 4), 0.0);
    runtime.device_outputs[4].power = 12.5;
    EXPECT_EQ(device_power(runtime, 4), 12.5);
}

}  // namespace
}  // namespace kinora
