/*
 * Tests of the studio's frame stepping as the page sees it: a host holds a scene, takes commands
 * with JSON arguments, and the tests check the reply or look into the state with peek. For motion
 * the yardstick is the same preset stepped directly by the physics code with the same time step,
 * so those comparisons are exact. Other tests cover the telemetry history, the choice of graph
 * body, the layout of the delta, and the conditions that stop a play at the frame that meets them.
 * Commands change the host's state, so their order within a test matters, while each test builds
 * hosts of its own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/geometry.h"
#include "physics/refresh.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "studio_host.h"
#include "support/circuits.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using studio_test::PageHost;
using studio_test::point_of;

// One frame at speed 1. The exact comparisons below hold only while this is the very same double
// the studio steps by.
constexpr double kDt = 1.0 / 60.0;

// The same start as the studio's, stepped directly.
struct DirectRun {
    Scene scene;
    SceneRuntime runtime = new_scene_runtime();
    // The refresh fits the new runtime to the scene before the first telemetry sample is recorded
    // from it, and both come before any step.
    explicit DirectRun(Scene s) : scene(std::move(s)) {
        refresh_runtime(scene, runtime);
        record_telemetry(runtime, scene);
    }
    // Makes n separate steps of dt. One step of n * dt would end in a different state, because the
    // integration depends on the step's length.
    void step(double dt, int n) {
        for (int i = 0; i < n; ++i) physics_step(scene, runtime, dt);
    }
};

// Values are compared with no tolerance, so a double must also survive the trip through the
// reply's JSON unchanged. Five frames let a small difference in one step carry into the next.
TEST(StudioFrame, FramesMatchTheRuntimeSteppedDirectly) {
    for (const char* slug : {"inclined-pulley", "atwood", "archimedes"}) {
        const uint8_t index = find_preset(slug);
        PageHost host(build_preset(index));
        DirectRun direct(build_preset(index));
        for (int frame = 0; frame < 5; ++frame) {
            auto delta = host.ok("step_frame_cmd", R"({"steps":1})");
            direct.step(kDt, 1);
            EXPECT_EQ(delta["sim_time"], direct.runtime.sim_time) << slug;
            EXPECT_EQ(delta["energy"]["ek"], direct.runtime.ek) << slug;
            EXPECT_EQ(delta["energy"]["ep_grav"], direct.runtime.ep_grav) << slug;
            EXPECT_EQ(delta["energy"]["ep_elastic"], direct.runtime.ep_elastic) << slug;
            // Index into the delta's list, which runs apart from the scene's because the delta
            // leaves some bodies out: with a static ground first, the scene's second body is entry
            // 0.
            size_t entry = 0;
            for (const auto& body : direct.scene.bodies) {
                // A static body is not in the delta unless it is a pulley, whose spin is sent as
                // well.
                if (body.is_static && !std::holds_alternative<PulleyShape>(body.shape)) continue;
                // An assertion, so that a list that is too short ends the test before the entry
                // past its end is read.
                ASSERT_LT(entry, delta["bodies"].size()) << slug;
                const Json& view = delta["bodies"][entry++];
                EXPECT_EQ(view["id"], body.id);
                EXPECT_EQ(point_of(view["pos"]), body.pos) << slug << " " << body.label;
                // The delta carries the runtime's reported velocity, which need not be the body's
                // stored vel.
                EXPECT_EQ(point_of(view["vel"]), reported_motion(direct.runtime, body).vel)
                    << slug << " " << body.label;
                EXPECT_EQ(view["angle"], body.angle);
                EXPECT_EQ(view["pulley_spin"], body.pulley_spin);
                // at() throws when there is no report, so each body in the delta must have one,
                // static pulleys included.
                const BodyReport& report = direct.runtime.body_reports.at(body.id);
                EXPECT_EQ(point_of(view["telem"]["net"]), report.net);
                EXPECT_EQ(point_of(view["telem"]["gravity"]), report.gravity);
                EXPECT_EQ(view["telem"]["ek"], report.ek);
            }
            // The loop finds missing bodies; this finds extra ones at the end of the delta.
            EXPECT_EQ(entry, delta["bodies"].size()) << slug;
        }
    }
}

TEST(StudioFrame, StepCountsAndSpeedSetTheTimeStep) {
    // settings and steps are the arguments of the two commands; dt and n are the step length and
    // count they should lead to.
    struct Case {
        const char* settings;
        const char* steps;
        double dt;
        int n;
    };
    // The count is held to 1 to 10, so 0 gives one step and 25 gives ten. Speed changes the length
    // of a step, not the count: 0.5 with two steps makes two of 1/120 s. A speed of 0.01 is raised
    // to 0.1, which makes the step 1/600 s.
    const Case cases[] = {
        {"{}", R"({"steps":0})", kDt, 1},
        {"{}", R"({"steps":1})", kDt, 1},
        {"{}", R"({"steps":4})", kDt, 4},
        {"{}", R"({"steps":25})", kDt, 10},
        {R"({"simSpeed":3})", R"({"steps":1})", 3.0 * kDt, 1},
        {R"({"simSpeed":0.5})", R"({"steps":2})", 0.5 * kDt, 2},
        {R"({"simSpeed":0.01})", R"({"steps":1})", 0.1 * kDt, 1},
    };
    for (const auto& c : cases) {
        // A new host for each case starts at time 0 with the default speed; its scene is preset 0,
        // the one the direct run builds.
        PageHost host;
        host.ok("set_sim_settings_cmd", c.settings);
        DirectRun direct(build_preset(0));
        direct.step(c.dt, c.n);
        auto delta = host.ok("step_frame_cmd", c.steps);
        // The clock is a sum of n steps and the expected value a single product, so rounding may
        // set them slightly apart.
        EXPECT_NEAR(delta["sim_time"].get<double>(), c.n * c.dt, 1e-12) << c.settings << c.steps;
        // Equal scenes prove both the count and the length of the steps, which the time alone
        // would not: four steps of kDt and one of 4 * kDt reach the same time.
        EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == direct.scene; }))
            << c.settings << c.steps;
        // One energy sample per command, whatever n is.
        EXPECT_EQ(host.peek([](StudioState& s) { return s.energy_history.size(); }), 2u);
    }
}

// Unlike the frame's delta, the snapshot lists static bodies too, so its count is that of the
// whole preset.
TEST(StudioFrame, StepSimulationAnswersAWholeSnapshot) {
    PageHost host;
    auto snap = host.ok("step_simulation_cmd", R"({"steps":3})");
    EXPECT_EQ(snap["version"], "0.14.2");
    EXPECT_NEAR(snap["sim_time"].get<double>(), 3 * kDt, 1e-12);
    EXPECT_EQ(snap["bodies"].size(), build_preset(0).bodies.size());
}

// A blank ground with one box resting on it: cheap to step many times.
Scene box_on_ground() {
    Scene scene = blank_scene();
    // The blank scene's ground has id 1, so the crate gets 2, which later tests rely on. Its
    // centre at 0.5 puts the bottom of the 1 m box at height 0.
    scene.bodies.push_back(new_body(take_id(scene), "Crate", BoxShape{1.0, 1.0}, {0.0, 0.5}));
    return scene;
}

// The start-up sample and 700 commands make 701 samples, of which 600 stay. The 101 dropped are
// the start-up one and those of commands 0 to 99, so the oldest left belongs to times[100].
TEST(StudioFrame, EnergyHistoryKeepsTheNewestSixHundred) {
    PageHost host(box_on_ground());
    std::vector<double> times;
    for (int i = 0; i < 700; ++i) times.push_back(host.ok("step_frame_cmd", R"({"steps":1})")["sim_time"]);
    auto history = host.ok("get_telemetry_history_cmd");
    const Json& energies = history["energies"];
    ASSERT_EQ(energies.size(), 600u);
    EXPECT_EQ(energies.front()["t"], times[100]);  // the 101st command's sample comes first
    EXPECT_EQ(energies.back()["t"], times[699]);
    for (const auto& e : energies) {
        // Adding doubles in another order can change the last bit, so the exact comparison needs
        // this grouping of the sum.
        EXPECT_EQ(e["etot"].get<double>(),
                  (e["ek"].get<double>() + e["ep"].get<double>()) + e["ee"].get<double>());
    }
    // The runtime keeps 900 samples per body: the start-up one plus 700 steps.
    const Json& crate = history["bodies"]["2"];
    ASSERT_EQ(crate.size(), 701u);
    for (const char* member : {"t", "x", "y", "vx", "vy", "speed", "accel"})
        EXPECT_TRUE(crate[0].contains(member));
}

// The steps taken first put samples into the history, which the load must drop. What remains is
// the new scene's start-up sample.
TEST(StudioFrame, HistoryAfterPresetLoadHasOneSampleEach) {
    PageHost host;
    host.ok("step_frame_cmd", R"({"steps":3})");
    host.ok("load_preset_cmd", R"({"slug":"atwood"})");
    auto history = host.ok("get_telemetry_history_cmd");
    ASSERT_EQ(history["energies"].size(), 1u);
    const Scene atwood = build_preset(find_preset("atwood"));
    size_t dynamic = 0;
    for (const auto& body : atwood.bodies) {
        if (body.is_static) continue;
        ++dynamic;
        const Json& samples = history["bodies"][std::to_string(body.id)];
        ASSERT_EQ(samples.size(), 1u) << body.label;
        EXPECT_EQ(samples[0]["t"], 0.0);
        EXPECT_EQ(samples[0]["x"], body.pos.x);
        EXPECT_EQ(samples[0]["vy"], body.vel.y);
    }
    // Catches lists that should not be there, such as one for a static body or one left from the
    // scene before.
    EXPECT_EQ(history["bodies"].size(), dynamic);
}

// A selected body is named even if it has nothing to plot: the ground and the stale id 77 come
// back with a null sample. Without a selection the crate is named, the first body that is not
// static; a scene with no such body gives null for both.
TEST(StudioFrame, GraphBodyFollowsTheSelection) {
    Scene scene = box_on_ground();  // ids: ground 1, crate 2
    scene.bodies.push_back(new_body(take_id(scene), "Ball", CircleShape{0.3}, {3.0, 2.0}));
    Spring spring;
    // Ids are handed out in order, so the ball is 3 and this spring 4, as the selections below
    // expect.
    spring.id = take_id(scene);
    spring.a = BodyAnchor{2, {}};
    spring.b = BodyAnchor{3, {}};
    scene.springs.push_back(spring);
    PageHost host(scene);
    // Writes the selection straight into the state, even an id that no body has, then steps one
    // frame so that the delta is built with it.
    auto with_selection = [&](std::optional<Selection> selection) {
        host.peek([&](StudioState& s) {
            s.doc.selection = selection;
            return 0;
        });
        return host.ok("step_frame_cmd", R"({"steps":1})");
    };
    auto delta = with_selection(std::nullopt);
    EXPECT_EQ(delta["graph_body_id"], 2);
    EXPECT_EQ(delta["graph_sample"]["t"], delta["sim_time"]);
    // The ground is left out of the delta, so entry 0 is the crate, and [1] is the y of its
    // position pair.
    EXPECT_EQ(delta["graph_sample"]["y"], delta["bodies"][0]["pos"][1]);
    EXPECT_EQ(with_selection(Selection{SelectionKind::Body, 3})["graph_body_id"], 3);
    // The 4 is the spring's id, not a body's. Body 2 is both the spring's first end and the first
    // body that can move.
    EXPECT_EQ(with_selection(Selection{SelectionKind::Spring, 4})["graph_body_id"], 2);
    delta = with_selection(Selection{SelectionKind::Body, 1});  // the static ground
    EXPECT_EQ(delta["graph_body_id"], 1);
    EXPECT_TRUE(delta["graph_sample"].is_null());
    delta = with_selection(Selection{SelectionKind::Body, 77});  // stale
    EXPECT_EQ(delta["graph_body_id"], 77);
    EXPECT_TRUE(delta["graph_sample"].is_null());

    PageHost only_static(blank_scene());
    delta = only_static.ok("step_frame_cmd", R"({"steps":1})");
    EXPECT_TRUE(delta["graph_body_id"].is_null());
    EXPECT_TRUE(delta["graph_sample"].is_null());
}

TEST(StudioFrame, DeltaListsMovingBodiesAndPositionalTuples) {
    Scene scene = blank_scene();
    Body pulley = new_body(take_id(scene), "Wheel", PulleyShape{0.4}, {0.0, 4.0});  // static by default
    scene.bodies.push_back(pulley);
    scene.bodies.push_back(new_body(take_id(scene), "Crate", BoxShape{1.0, 1.0}, {2.0, 0.5}));
    AppliedForce push;
    push.id = take_id(scene);
    // The ground is 1, the wheel 2 and the crate 3. The three forces then take ids 4, 5 and 6.
    push.body_id = 3;
    push.magnitude = 10.0;
    push.angle_deg = 90.0;
    scene.forces.push_back(push);
    AppliedForce off = push;
    off.id = take_id(scene);
    off.enabled = false;
    scene.forces.push_back(off);
    AppliedForce dangling = push;
    dangling.id = take_id(scene);
    dangling.body_id = 99;
    scene.forces.push_back(dangling);
    PageHost host(scene);
    // The text itself is kept, because the order of the members is part of what is checked.
    const std::string text = *host.call("step_frame_cmd", R"({"steps":1})");
    // Empty lists are written, not left out, and members come in their fixed order.
    const std::string tail =
        R"(,"springs":[],"cables":[],"belts":[],"rods":[],"belt_connectors":[],"pins":[],"forces":[[4,)";
    EXPECT_NE(text.find(tail), std::string::npos) << text;
    // The graph body is the crate, not the wheel: a static pulley is sent but not picked for the
    // graph.
    EXPECT_NE(text.find(R"(,"circuits":[],"electric_devices":[],"graph_body_id":3,"graph_sample":{"t":)"),
              std::string::npos);
    auto delta = *parse_json_text(text);
    ASSERT_EQ(delta["bodies"].size(), 2u);
    EXPECT_EQ(delta["bodies"][0]["id"], 2);  // the static pulley is sent, the static ground is not
    EXPECT_EQ(delta["bodies"][1]["id"], 3);
    // Of three forces two are sent. The disabled one keeps its row with a zero vector, while the
    // one on the absent body 99 has no row.
    ASSERT_EQ(delta["forces"].size(), 2u);
    // A force's row is its id, the point where it acts and its vector.
    const Vec2 vec = point_of(delta["forces"][0][2]);
    // The cosine of 90 degrees in radians comes out near 6e-17 rather than 0, so x needs a
    // tolerance; the sine is exactly 1, so y does not.
    EXPECT_NEAR(vec.x, 0.0, 1e-12);
    EXPECT_EQ(vec.y, 10.0);
    EXPECT_EQ(delta["forces"][1][0], 5);
    EXPECT_EQ(point_of(delta["forces"][1][2]), Vec2{});
    EXPECT_EQ(point_of(delta["forces"][0][1]), point_of(delta["bodies"][1]["pos"]));
}

// The text the headless run ends with, for the time of the frame that met the crowd.
std::string crowd_text(const char* t) {
    // The time is passed as text because the message rounds it to milliseconds: 1/60 s reads
    // 0.017.
    return std::string("too many contacts at t = ") + t +
           " s: one detection pass met more than 1000000 contacts or pairs of nearby bodies; spread the "
           "bodies out or use fewer";
}

TEST(StudioFrame, CrowdBeyondTheContactLimitPausesAtThatFrame) {
    // With all discs in one place every pair is close: 1415 * 1414 / 2 = 1000405 pairs, just over
    // the limit of 1000000, where 1414 discs would give 998991.
    Scene crowd = testing::discs_at_one_spot(1415);
    crowd.settings.substeps = 1;  // one detection pass per frame keeps the test quick
    PageHost host(std::move(crowd), /*play=*/true);
    EXPECT_EQ(host.fails("step_frame_cmd", R"({"steps":5})"), crowd_text("0.017"));
    // Paused after the one frame that met the crowd; the scene and that frame's energy sample are kept.
    EXPECT_FALSE(host.peek([](StudioState& s) { return s.playing; }));
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.runtime.sim_time; }), kDt);
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.bodies.size(); }), 1415u);
    EXPECT_EQ(host.peek([](StudioState& s) { return s.energy_history.size(); }), 2u);

    // Without the crowd the edit's refresh clears the flag and playing works again.
    host.ok("clear_scene_cmd");
    EXPECT_FALSE(host.peek([](StudioState& s) { return s.doc.runtime.too_many_contacts; }));
    host.ok("create_shape_cmd", R"({"kind":"circle","x0":0,"y0":2,"x1":0,"y1":2,"pts":[],"options":{}})");
    host.ok("set_playing_cmd", R"({"playing":true})");
    // The clearing restarted the clock, so the frame that met the crowd is not counted here.
    EXPECT_EQ(host.ok("step_frame_cmd", R"({"steps":3})")["sim_time"], 3 * kDt);
    // Undoing the new body and the clearing brings the crowd back, and with it the flag.
    host.ok("undo_cmd");
    EXPECT_EQ(host.ok("undo_cmd")["bodies"].size(), 1415u);
    // No frame has been stepped since the undo, so the flag comes from the undo itself.
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.runtime.too_many_contacts; }));
}

// A lamp wall whose schematic the solver refuses pauses the play at the first frame with the box's name;
// once the box is gone the play goes on.
TEST(StudioFrame, CircuitTooLargeToSolvePausesUntilItIsRemoved) {
    Scene scene = testing::gravity_scene();
    CircuitModule box;
    box.id = take_id(scene);
    box.label = "Lamp wall";
    box.schematic = testing::lamp_mesh(72);
    // The id is copied before the box is moved into the scene, for the selection made later.
    const uint64_t box_id = box.id;
    scene.circuits.push_back(std::move(box));
    PageHost host(std::move(scene), /*play=*/true);
    EXPECT_EQ(host.fails("step_frame_cmd", R"({"steps":5})"),
              "circuit box 'Lamp wall' is too large to solve: its 5188 nodes would need more than 16777216 "
              "matrix entries or 16777216 elimination steps");
    EXPECT_FALSE(host.peek([](StudioState& s) { return s.playing; }));
    // The frame that failed still moved the clock on by one step, though five were asked for.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.runtime.sim_time; }), kDt);

    host.ok("select_item_cmd", R"({"selection":{"kind":"Circuit","id":)" + std::to_string(box_id) + "}}");
    host.ok("delete_selected_cmd");
    host.ok("set_playing_cmd", R"({"playing":true})");
    // Deleting the box does not restart the clock as clearing does: one failed frame and three new
    // ones make four.
    EXPECT_NEAR(host.ok("step_frame_cmd", R"({"steps":3})")["sim_time"].get<double>(), 4 * kDt, 1e-12);
}

TEST(StudioFrame, DivergedBodyPausesUntilItIsRemoved) {
    // Coasting at 1e308 m/s: its kinetic energy is no longer finite, and the first frame pauses the play.
    Scene scene = testing::gravity_scene(0.0);
    // A sound body placed first shows that the message names the body at fault and not just the
    // first in the scene.
    testing::add_body(scene, CircleShape{0.1}, {-5, 0}, 1.0).label = "Still";
    Body& rocket = testing::add_body(scene, CircleShape{0.1}, {0, 0}, 1.0);
    rocket.label = "Rocket";
    // The speed itself fits a double, but its square, 1e616, is far past the largest one of about
    // 1.8e308 and becomes infinite.
    rocket.vel = {1e308, 0};
    const uint64_t rocket_id = rocket.id;
    PageHost host(std::move(scene), /*play=*/true);
    const std::string diverged =
        "the simulation diverged: the energy of body 'Rocket' is no longer finite at t = ";
    // Ten steps are asked for and one is made. The next command makes one more before it stops, so
    // its time is 2/60 s, written as 0.033.
    EXPECT_EQ(host.fails("step_frame_cmd", R"({"steps":10})"), diverged + "0.017 s");
    // The whole-snapshot step stops the same way.
    EXPECT_EQ(host.fails("step_simulation_cmd", R"({"steps":10})"), diverged + "0.033 s");
    // Without arguments this command changes no setting, which makes it a way to get a snapshot
    // without stepping.
    Json snap = host.ok("set_sim_settings_cmd");
    EXPECT_EQ(snap["playing"], false);
    EXPECT_NEAR(snap["sim_time"].get<double>(), 2 * kDt, 1e-12);

    // Without the rocket, playing goes on from where it stopped.
    host.ok("select_item_cmd", R"({"selection":{"kind":"Body","id":)" + std::to_string(rocket_id) + "}}");
    host.ok("delete_selected_cmd");
    host.ok("set_playing_cmd", R"({"playing":true})");
    const Json delta = host.ok("step_frame_cmd", R"({"steps":2})");
    // Two failed frames and two good ones.
    EXPECT_NEAR(delta["sim_time"].get<double>(), 4 * kDt, 1e-12);
    EXPECT_EQ(host.ok("set_sim_settings_cmd")["playing"], true);
}

}  // namespace
}  // namespace kinora
