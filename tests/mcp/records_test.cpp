/*
 * Checks the JSON records that describe bodies, energy, telemetry and presets. Most cases build a
 * body, scene or runtime by hand and pass it straight to a record function, while the free-fall
 * case steps a real session first. Members are compared as values, or as compact text where the
 * printed form matters, such as 2.0 against 2. Rounding to four decimals runs through the expected
 * numbers, and a missing report must lead to omitted members or to defaults.
 */
#include "mcp/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "physics/world_step.h"
#include "presets/registry.h"
#include "support/scenes.h"

namespace kinora {
namespace {

TEST(Round4, HalvesAwayFromZeroAndNonFiniteToZero) {
    // Halves show the rule: 0.00025 × 10000 is 2.5, which goes to 3 and gives 0.0003, and the
    // negative twin goes to -3.
    const std::pair<double, double> cases[] = {
        {0.00025, 0.0003},
        {-0.00025, -0.0003},
        {1.23454, 1.2345},
        {1.23456, 1.2346},
        {-2.0, -2.0},
        {0.0, 0.0},
        {12345.678949, 12345.6789},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(round4(in), out) << in;
    // x × 10000 overflows: infinite, which the writer prints as null.
    EXPECT_EQ(json_to_compact_text(Json(round4(1e305))), "null");
}

TEST(BodyJson, RoundsKinematicsAndOmitsMissingReport) {
    // The numbers are chosen for easy results: speed is the length of (3, 4), so 5; the area is
    // 2.0 × 0.5 = 1; and mass 3 over area 1 gives density 3.
    Body body = new_body(7, "cart", BoxShape{2.0, 0.5}, {-2.0, 1.234567});
    body.vel = {3.0, 4.0};
    body.angle = std::numbers::pi / 2;
    body.mass = 3.0;
    const Json j = body_json(body, nullptr);
    EXPECT_FALSE(j.contains("forces_n"));
    EXPECT_FALSE(j.contains("accel"));
    EXPECT_EQ(json_to_compact_text(j["pos"]), "[-2.0,1.2346]");
    EXPECT_EQ(j["speed"], 5.0);
    EXPECT_EQ(j["angle_deg"], 90.0);
    EXPECT_EQ(j["area"], 1.0);
    EXPECT_EQ(j["density"], 3.0);
    EXPECT_EQ(json_to_compact_text(j["shape"]), R"({"Box":{"height":0.5,"width":2.0}})");
    // The id must stay an unsigned integer and not turn into a floating-point number like the
    // measured values.
    EXPECT_EQ(j["id"].type(), Json::value_t::number_unsigned);

    BodyReport report;
    report.gravity = {0.0, -29.43};
    // 1.000049 scales to 10000.49 and drops to 1.0, while -0.00005 scales to -0.5 and goes away
    // from zero to -0.0001.
    report.net = {1.000049, -0.00005};
    report.accel = {0.333333, 0.0};
    const Json with = body_json(body, &report);
    EXPECT_EQ(json_to_compact_text(with["forces_n"]["net"]), "[1.0,-0.0001]");
    EXPECT_EQ(json_to_compact_text(with["accel"]), "[0.3333,0.0]");
    // All nine force entries are present although only gravity and net were set.
    EXPECT_EQ(with["forces_n"].size(), 9u);
}

// A body at rest reads still to the agent, though the solver left it mm/s; an edit of its velocity shows.
TEST(BodyJson, ABodyAtRestShowsTheMotionItReports) {
    testing::RestingBox r;
    Body& box = r.scene.bodies[1];
    Json j = body_json(box, &r.runtime.body_reports.at(r.box));
    EXPECT_EQ(json_to_compact_text(j["vel"]), "[0.0,0.0]");
    EXPECT_EQ(j["speed"], 0.0);
    EXPECT_EQ(j["omega"], 0.0);
    EXPECT_EQ(json_to_compact_text(j["accel"]), "[0.0,0.0]");
    // Only the body is edited and the report stays the old one. The omega that read 0 before now
    // shows as 0.02 although it was not touched, so one edit brings back the whole stored motion.
    box.vel = {0.25, 0.0};
    j = body_json(box, &r.runtime.body_reports.at(r.box));
    EXPECT_EQ(json_to_compact_text(j["vel"]), "[0.25,0.0]");
    EXPECT_EQ(j["omega"], 0.02);
}

// `teeth` prints as 12 while the lengths keep their decimal point, and vertices are objects with x
// and y, unlike `pos`, which is an array.
TEST(BodyJson, ShapeFormsKeepFileNamesAndIntegers) {
    Body gear = new_body(1, "g", CogwheelShape{1.0, 12, 0.3}, {});
    EXPECT_EQ(json_to_compact_text(body_json(gear, nullptr)["shape"]),
              R"({"Cogwheel":{"radius":1.0,"teeth":12,"tooth_depth":0.3}})");
    Body poly = new_body(2, "p", PolygonShape{{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}}, {});
    EXPECT_EQ(json_to_compact_text(body_json(poly, nullptr)["shape"]),
              R"({"Polygon":{"vertices":[{"x":0.0,"y":0.0},{"x":1.0,"y":0.0},{"x":0.0,"y":1.0}]}})");
}

TEST(EnergyJson, DriftOnlyOnceTheInitialEnergyIsKnown) {
    SceneRuntime runtime = new_scene_runtime();
    runtime.ek = 1.0;
    runtime.ep_grav = 2.00004;
    // A NaN term must read as 0 and must not leak into the drift while e0 is still unset.
    runtime.ep_elastic = std::numeric_limits<double>::quiet_NaN();
    Json j = energy_json(runtime);
    EXPECT_EQ(j["drift_j"], 0.0);
    EXPECT_EQ(j["potential_elastic_j"], 0.0);
    runtime.ep_elastic = 0.5;
    runtime.e0 = 3.0;
    j = energy_json(runtime);
    // 1.0 + 2.00004 + 0.5 is 3.50004, rounded to 3.5; less the initial 3.0 this leaves a drift of
    // 0.5.
    EXPECT_EQ(j["total_j"], 3.5);
    EXPECT_EQ(j["drift_j"], 0.5);
}

TEST(TelemetryJson, DynamicBodiesAndLinkDefaultsWithoutReports) {
    Scene scene = blank_scene();
    const uint64_t ball = take_id(scene);
    scene.bodies.push_back(new_body(ball, "ball", CircleShape{0.5}, {0.0, 3.0}));
    Cable cable;
    cable.id = take_id(scene);
    cable.label = "T1";
    cable.a = WorldAnchor{{0.0, 5.0}};
    cable.b = BodyAnchor{ball, {}};
    cable.length = 2.34567;
    scene.cables.push_back(cable);
    McpSession session{new_scene_runtime(), scene, scene};  // never refreshed: no reports at all
    const Json t = telemetry_json(session);
    EXPECT_EQ(t["sim_time"], 0.0);
    ASSERT_EQ(t["dynamic_bodies"].size(), 1u);  // the static ground is left out
    EXPECT_EQ(t["dynamic_bodies"][0]["label"], "ball");
    // Without a report the current length is the cable's own 2.34567, rounded, and not the
    // distance between its anchors, which is 2 here (y from 5 to 3).
    EXPECT_EQ(json_to_compact_text(t["cables"]),
              R"([{"current_length_m":2.3457,"id":3,"is_taut":false,"label":"T1","tension_n":0.0}])");
    const Json inspect = inspect_scene_json(session);
    EXPECT_EQ(inspect["bodies"].size(), 2u);
    EXPECT_EQ(inspect["circuits"], 0u);
    EXPECT_EQ(json_to_compact_text(inspect["cables"][0]["a"]), R"({"World":{"x":0.0,"y":5.0}})");
}

TEST(TelemetryJson, FreeFallAfterOneSecondMatchesClosedForm) {
    Scene scene = empty_scene();
    scene.bodies.push_back(new_body(take_id(scene), "ball", CircleShape{0.2}, {0.0, 100.0}));
    McpSession session = new_mcp_session(scene);
    // Sixty steps of 1/60 s make one second: the speed is -9.81 and the height 100 - 4.905 =
    // 95.095. The wider tolerance on the position leaves room for the step size; a scheme that
    // updates velocity first would land about 9.81 / 120 = 0.08 m low.
    for (int i = 0; i < 60; ++i) physics_step(session.scene, session.runtime, 1.0 / 60.0);
    const Json body = telemetry_json(session)["dynamic_bodies"][0];
    EXPECT_NEAR(body["vel"][1].get<double>(), -9.81, 0.01);
    EXPECT_NEAR(body["pos"][1].get<double>(), 100.0 - 0.5 * 9.81, 0.1);
    EXPECT_NEAR(body["forces_n"]["gravity"][1].get<double>(), -9.81 * body["mass"].get<double>(), 1e-3);
}

TEST(PresetCatalogJson, TwentyEntriesInRegistryOrder) {
    const Json catalog = preset_catalog_json();
    ASSERT_EQ(catalog.size(), 20u);
    EXPECT_EQ(catalog[0]["slug"], "inclined-pulley");
    for (const Json& entry : catalog) {
        EXPECT_EQ(entry.size(), 3u);
        // An index below kPresetCount counts as found, so each listed slug can be handed back to
        // load its preset.
        EXPECT_LT(find_preset(entry["slug"].get<std::string>()), kPresetCount);
    }
}

}  // namespace
}  // namespace kinora
