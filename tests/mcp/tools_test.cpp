/*
 * Drives the tools by name through call_tool and checks both the JSON reply and the McpSession
 * behind it. The session carries the scene, the running state with its clock, and the snapshot
 * that a reset returns to, so calls within a test build on one another and their order matters.
 * Arguments refused by a check leave the scene as it was, whereas a simulation that breaks down
 * keeps the frame it reached. call_ok throws when a tool fails, and call_error returns a text
 * starting with "succeeded" when one unexpectedly works.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include "mcp/records.h"
#include "presets/registry.h"
#include "support/scenes.h"
#include "tool_call.h"

namespace kinora {
namespace {

using test::call_error;
using test::call_ok;

// The blank scene already has one body, which is why the first ball added in the reset test sits
// at index 1.
McpSession blank_session() { return new_mcp_session(blank_scene()); }

// Tool names are neither trimmed nor lowercased, unlike the preset slugs in the next test.
TEST(CallTool, NamesAreExact) {
    McpSession session = blank_session();
    EXPECT_EQ(call_error(session, "add_Body", "{}"), "Unknown tool 'add_Body'");
    EXPECT_EQ(call_error(session, " list_presets", "{}"), "Unknown tool ' list_presets'");
}

TEST(LoadPreset, FindsSlugTitleCaseAndBlanks) {
    McpSession session = blank_session();
    const Json r = call_ok(session, "load_preset", R"({"slug":"  ATWOOD "})");
    // The reply gives the slug in its stored form, not as the caller typed it.
    EXPECT_EQ(r["loaded_preset"], "atwood");
    EXPECT_EQ(r["title"], std::string(preset_title(find_preset("atwood"))));
    EXPECT_EQ(r["scene"]["name"], build_preset(find_preset("atwood")).name);
    EXPECT_EQ(call_error(session, "load_preset", R"({"slug":"nope"})"),
              "Unknown preset 'nope'. Call list_presets for valid slugs.");
    EXPECT_EQ(call_error(session, "load_preset", R"({})"), "Missing required string `slug`");
}

TEST(LoadPreset, StartsOverAtTimeZero) {
    McpSession session = blank_session();
    call_ok(session, "load_preset", R"({"slug":"springs"})");
    call_ok(session, "step_simulation", R"({"duration":0.5})");
    // Makes sure the clock has really moved, as otherwise the checks for zero below would pass
    // without any restart.
    ASSERT_GT(session.runtime.sim_time, 0.0);
    call_ok(session, "load_preset", R"({"slug":"springs"})");
    EXPECT_EQ(session.runtime.sim_time, 0.0);
    EXPECT_TRUE(session.runtime.body_samples.empty());
    // The snapshot must be the freshly built preset as well, or a later reset would bring back a
    // scene from before the load.
    EXPECT_EQ(session.reset_snapshot, build_preset(find_preset("springs")));
}

TEST(NewScene, GroundNameAndClamps) {
    McpSession session = blank_session();
    Json r = call_ok(session, "new_scene", R"({"ground":false})");
    EXPECT_EQ(r["scene"]["name"], "Untitled Problem");
    EXPECT_EQ(r["scene"]["bodies"].size(), 0u);
    // Without the ground no id is handed out, so the first object added will get 1.
    EXPECT_EQ(session.scene.next_id, 1u);
    // The string "no" is not a boolean, so it counts as not given and the ground is added. Gravity
    // 80 is cut to 50 and a drag of −1 is raised to 0.
    r = call_ok(session, "new_scene", R"({"ground":"no","name":"  Lab 1 ","gravity":80,"air_drag":-1})");
    EXPECT_EQ(r["scene"]["bodies"].size(), 1u);
    EXPECT_EQ(r["scene"]["name"], "Lab 1");
    EXPECT_EQ(r["scene"]["settings"]["gravity"], 50.0);
    EXPECT_EQ(r["scene"]["settings"]["air_drag"], 0.0);
    // A name of blanks only gives "Blank Canvas", while leaving the name out gave "Untitled
    // Problem" above. A density of 0 is raised to 0.01.
    r = call_ok(session, "new_scene", R"({"name":"   ","gravity":-3,"default_density":0})");
    EXPECT_EQ(r["scene"]["name"], "Blank Canvas");
    EXPECT_EQ(r["scene"]["settings"]["gravity"], 0.0);
    EXPECT_EQ(r["scene"]["settings"]["default_density"], 0.01);
    // Out-of-range numbers are clamped, but a wrong type fails the call before the current scene
    // is replaced.
    const Scene before = session.scene;
    EXPECT_EQ(call_error(session, "new_scene", R"({"gravity":"9"})"), "`gravity` must be a finite number");
    EXPECT_EQ(session.scene, before);
}

TEST(SetWorldSettings, ClampsCountsAndKeepsSceneOnError) {
    McpSession session = blank_session();
    struct Case {
        const char* args;
        const char* member;
        Json value;
    };
    // The rows share one session and must stay in this order: the 2.5 row expects 128 because the
    // row before it left that value.
    const Case cases[] = {
        {R"({"substeps":0})", "substeps", 1u},
        {R"({"substeps":500})", "substeps", 128u},
        {R"({"substeps":2.5})", "substeps", 128u},  // not a counted whole number: unchanged
        {R"({"solver_iters":64})", "solver_iters", 32u},
        {R"({"gravity":-4})", "gravity", 0.0},
        {R"({"air_drag":25})", "air_drag", 20.0},
        {R"({"default_density":5000})", "default_density", 2000.0},
    };
    for (const Case& c : cases) {
        const Json r = call_ok(session, "set_world_settings", c.args);
        EXPECT_EQ(r["settings"][c.member], c.value) << c.args;
    }
    // This tool stores the name with its blanks, where new_scene trims it.
    call_ok(session, "set_world_settings", R"({"name":"  spaced  "})");
    EXPECT_EQ(session.scene.name, "  spaced  ");
    const Scene before = session.scene;
    EXPECT_EQ(call_error(session, "set_world_settings", R"({"gravity":20,"air_drag":"x"})"),
              "`air_drag` must be a finite number");
    EXPECT_EQ(session.scene, before);  // the gravity before the failing argument is not applied either
}

TEST(StepSimulation, FramesAndLimits) {
    McpSession session = new_mcp_session(build_preset(find_preset("atwood")));
    struct Case {
        const char* args;
        double time;
    };
    // The number of frames is duration times fps, rounded, but at least one: 0.001 s at 60 Hz is
    // 0.06 of a frame and still steps 1/60 s. An fps outside 10 to 240 is clamped, and one that is
    // not a whole number falls back to 60.
    const Case cases[] = {
        {R"({})", 1.0},
        {R"({"duration":0.001})", 1.0 / 60},
        {R"({"duration":0.5,"fps":5})", 0.5},            // fps 10
        {R"({"duration":0.01,"fps":1000})", 2.0 / 240},  // fps 240: 2.4 frames round to 2
        {R"({"duration":0.5,"fps":30.5})", 0.5},         // fps 60
    };
    for (const Case& c : cases) {
        // Sets the clock back to zero so that sim_time below measures this call alone.
        call_ok(session, "reset_simulation");
        const Json r = call_ok(session, "step_simulation", c.args);
        EXPECT_NEAR(session.runtime.sim_time, c.time, 1e-9) << c.args;
        // The reply rounds the time, while the session keeps it in full.
        EXPECT_EQ(r["sim_time"], round4(session.runtime.sim_time));
    }
    const Scene before = session.scene;
    // Zero is outside the allowed range, which is open at the bottom and closed at 120.
    for (const char* bad : {R"({"duration":0})", R"({"duration":-1})", R"({"duration":121})"}) {
        EXPECT_EQ(call_error(session, "step_simulation", bad), "`duration` must be in (0, 120] seconds");
    }
    EXPECT_EQ(call_error(session, "step_simulation", R"({"duration":"1"})"),
              "`duration` must be a finite number");
    EXPECT_EQ(session.scene, before);
}

// A frame that leaves a state not worth going on from ends the call with the headless run's text; the
// session stays at that frame, and once the cause is removed stepping goes on from there.
TEST(StepSimulation, StopsAtACrowdOrADivergedBody) {
    // 1415 discs in one place form 1415 · 1414 / 2 = 1,000,405 pairs, just over the limit of
    // 1,000,000; 1414 discs would give 998,991 and stay below it.
    Scene discs = testing::discs_at_one_spot(1415);
    discs.settings.substeps = 1;  // one detection pass per frame keeps the test quick
    McpSession crowd = new_mcp_session(std::move(discs));
    EXPECT_EQ(call_error(crowd, "step_simulation", R"({"duration":2})"),
              "too many contacts at t = 0.017 s: one detection pass met more than 1000000 contacts or pairs "
              "of nearby bodies; spread the bodies out or use fewer");
    // The call asked for 2 s, but the clock stands after exactly one frame, the 0.017 s of the
    // message.
    EXPECT_EQ(crowd.runtime.sim_time, 1.0 / 60);
    EXPECT_EQ(crowd.scene.bodies.size(), 1415u);

    // Coasting at 1e308 m/s: its kinetic energy is no longer finite, and the first frame ends the call.
    Scene scene = testing::gravity_scene(0.0);
    // A second, healthy body comes first in the list, so the message has to pick out the one that
    // went wrong.
    testing::add_body(scene, CircleShape{0.1}, {-5, 0}, 1.0).label = "Still";
    // The reference points into the scene's body list, so the body has to be finished before
    // another is added or the scene is moved into the session.
    Body& rocket = testing::add_body(scene, CircleShape{0.1}, {0, 0}, 1.0);
    rocket.label = "Rocket";
    rocket.vel = {1e308, 0};
    McpSession session = new_mcp_session(std::move(scene));
    EXPECT_EQ(call_error(session, "step_simulation", R"({"duration":3})"),
              "the simulation diverged: the energy of body 'Rocket' is no longer finite at t = 0.017 s");
    EXPECT_EQ(session.runtime.sim_time, 1.0 / 60);
    call_ok(session, "remove_object", R"({"kind":"body","label":"Rocket"})");
    call_ok(session, "step_simulation", R"({"duration":0.5})");
    // The new half second is added to the frame that was kept, giving 0.5 + 1/60.
    EXPECT_NEAR(session.runtime.sim_time, 0.5 + 1.0 / 60, 1e-12);
}

TEST(ResetSimulation, SnapshotFollowsEditsOnlyAtTimeZero) {
    McpSession session = blank_session();
    call_ok(session, "add_body", R"({"kind":"ball","label":"early"})");
    call_ok(session, "step_simulation", R"({"duration":0.25})");
    // Time has already passed, so this ball goes into the running scene but not into the snapshot,
    // and the reset below drops it.
    call_ok(session, "add_body", R"({"kind":"ball","label":"late","x":3})");
    // "yes" is not a boolean and counts as not given. Were it taken as true, the reset would keep
    // both balls and the fallen position.
    Json r = call_ok(session, "reset_simulation", R"({"save_snapshot":"yes"})");
    EXPECT_EQ(r["sim_time"], 0.0);
    ASSERT_EQ(r["scene"]["bodies"].size(), 2u);
    EXPECT_EQ(r["scene"]["bodies"][1]["label"], "early");
    EXPECT_EQ(r["scene"]["bodies"][1]["pos"][1], 2.0);  // back where it started

    call_ok(session, "step_simulation", R"({"duration":0.25})");
    const double fallen = session.scene.bodies[1].pos.y;
    // Here the current state becomes the new starting point, so the reset after the next step
    // returns to the fallen height and not to 2.0.
    call_ok(session, "reset_simulation", R"({"save_snapshot":true})");
    call_ok(session, "step_simulation", R"({"duration":0.25})");
    r = call_ok(session, "reset_simulation");
    EXPECT_EQ(r["scene"]["bodies"][1]["pos"][1], round4(fallen));
}

}  // namespace
}  // namespace kinora
