/*
 * Sends commands to the studio as the page does, as a name and an argument text, and checks the
 * reply or the error text that comes back. The tests fix the wording for unknown names and bad
 * arguments, show that a rejected call leaves the state alone, and show that arguments are checked
 * before the state lock is taken. PageHost carries the calls, and its peek runs a function on the
 * StudioState for what a reply does not show. Each test builds its own hosts, so one may poison
 * its lock without touching the next.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "circuit/templates.h"
#include "presets/registry.h"
#include "studio_host.h"

namespace kinora {
namespace {

using studio_test::PageHost;

// Names are matched whole and by exact case: a capital, a missing suffix, an empty name and a
// trailing space all miss. The message repeats the name unchanged, so the empty one leaves two
// spaces in a row.
TEST(StudioDispatch, UnknownNamesAreNotFoundAsSent) {
    PageHost host;
    for (const char* name : {"Step_frame_cmd", "step_frame", "STEP_FRAME_CMD", "", "step_frame_cmd "}) {
        EXPECT_EQ(host.fails(name, R"({"steps":1})"), fmt::format("Command {} not found", name));
    }
    // The arguments fit step_frame_cmd, so a near match that ran anyway would have moved the clock
    // off zero.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.runtime.sim_time; }), 0.0);
}

// Every command reaches its body with the arguments the page sends.
TEST(StudioDispatch, EveryBuiltCommandReachesItsBody) {
    // One host runs the rows in turn, so their order counts. Body 1 has to be selected before the
    // update, duplicate and delete rows. The duplicate moves the selection to the copy, so the
    // delete removes the copy, and body 1 is still there for the quick drive.
    const std::pair<const char*, const char*> calls[] = {
        {"init_studio_cmd", "{}"},
        {"set_playing_cmd", R"({"playing":true})"},
        {"set_theme_cmd", R"({"theme":"blueprint"})"},
        {"load_preset_cmd", R"({"slug":"atwood"})"},
        {"reset_scene_cmd", "{}"},
        {"clear_scene_cmd", "{}"},
        {"undo_cmd", "{}"},
        {"redo_cmd", "{}"},
        {"set_sim_settings_cmd", R"({"gravity":5})"},
        {"step_frame_cmd", R"({"steps":1})"},
        {"step_simulation_cmd", R"({"steps":2})"},
        {"get_telemetry_history_cmd", "{}"},
        {"hit_test_cmd", R"({"wx":0,"wy":0,"ppm":60,"decomposeGravity":false})"},
        {"select_item_cmd", R"({"selection":{"kind":"Body","id":1}})"},
        {"move_body_cmd", R"({"id":1,"x":0,"y":-0.4,"commitUndo":true})"},
        {"move_fluid_cmd", R"({"id":1,"x":0,"y":0,"commitUndo":false})"},  // refused: no tank has that id
        {"update_selected_cmd", R"({"patch":{"mu_s":0.4}})"},
        {"duplicate_selected_cmd", "{}"},
        {"delete_selected_cmd", "{}"},
        {"pulley_quick_drive_cmd", R"({"id":1,"mode":"motor"})"},
        {"create_shape_cmd", R"({"kind":"box","x0":0,"y0":1,"x1":1,"y1":2,"pts":[],"options":{}})"},
        {"create_link_cmd", R"({"kind":"Spring","x0":30,"y0":31,"x1":31,"y1":32,"pts":[]})"},
        {"create_electric_cmd", R"({"mode":"Light","wx":0,"wy":3})"},
        {"circuit_get_state_cmd", "{}"},
        {"circuit_step_cmd", "{}"},
        {"circuit_toggle_live_cmd", "{}"},
        {"circuit_load_template_cmd", R"({"template":"blank"})"},
        {"circuit_edit_module_cmd", R"({"moduleId":5})"},
        {"circuit_place_component_cmd", R"({"kindIdx":0,"gx":0,"gy":0,"rot":0})"},
        {"circuit_add_wire_cmd", R"({"ax":0,"ay":0,"bx":0,"by":2})"},
        {"circuit_erase_at_cmd", R"({"gx":9,"gy":9})"},
        {"circuit_move_component_cmd", R"({"id":1,"gx":1,"gy":1})"},
        {"circuit_rotate_component_cmd", R"({"id":1})"},
        {"circuit_toggle_switch_cmd", R"({"id":1})"},
        {"circuit_set_value_cmd", R"({"id":1,"value":6})"},
        {"circuit_import_to_scene_cmd", "{}"},
    };
    PageHost host;
    for (const auto& [name, args] : calls) {
        EXPECT_TRUE(is_studio_command(name)) << name;
        auto reply = host.call(name, args);
        // The one row that answers with an error. The text names id 1, so it shows as well as a
        // success would that the arguments arrived; the continue skips the success check.
        if (std::string_view(name) == "move_fluid_cmd") {
            EXPECT_EQ(reply.ok() ? "" : reply.error(), "No liquid tank with id 1: nothing was moved");
            continue;
        }
        EXPECT_TRUE(reply.ok()) << name << ": " << (reply.ok() ? "" : reply.error());
    }
    // The asynchronous ones reach their bodies too: without a window there is no dialog to show.
    for (const char* name : {"open_scene_dialog_cmd", "save_scene_dialog_cmd", "export_csv_dialog_cmd"}) {
        EXPECT_TRUE(is_studio_command(name)) << name;
        // Searching backwards from position 0 can only match at the front, so this tests for a
        // prefix and leaves the reason after it open.
        EXPECT_EQ(host.fails(name).rfind("Main thread dispatch failed: ", 0), 0u) << name;
    }
    // For these three only the name is looked up; no call is made.
    EXPECT_TRUE(is_studio_command("export_svg_dialog_cmd"));
    EXPECT_TRUE(is_studio_command("check_updates_cmd"));
    EXPECT_TRUE(is_studio_command("install_update_cmd"));
    // 36 rows, three dialog commands and three looked up by name make 42. The sum counts this
    // test's own list and not the command table, so a new command needs a row above and a new
    // total here.
    EXPECT_EQ(std::size(calls) + 6, 42u);
}

// One refused call with the whole error text it must give. The argument text need not be JSON, as
// the row with raw bytes shows.
struct ArgCase {
    const char* name;
    const char* args;
    const char* error;
};

TEST(StudioDispatch, ArgumentFailuresUseTheBridgeTexts) {
    // An array has no keys, so [1] reads as a missing key. A number written with a decimal point
    // is a float even when it is whole, as 1.0 is. An integer outside the u32 range is an invalid
    // value and not an invalid type: 4294967296 is 2^32, one past the largest. For a required
    // argument null is a wrong type, not an absent key.
    const ArgCase cases[] = {
        {"step_frame_cmd", "{}",
         "invalid args `steps` for command `step_frame_cmd`: command step_frame_cmd missing required key "
         "steps"},
        {"step_frame_cmd", "[1]",
         "invalid args `steps` for command `step_frame_cmd`: command step_frame_cmd missing required key "
         "steps"},
        {"step_frame_cmd", R"({"steps":1.5})",
         "invalid args `steps` for command `step_frame_cmd`: invalid type: floating point `1.5`, expected "
         "u32"},
        {"step_frame_cmd", R"({"steps":1.0})",
         "invalid args `steps` for command `step_frame_cmd`: invalid type: floating point `1.0`, expected "
         "u32"},
        {"step_frame_cmd", R"({"steps":-1})",
         "invalid args `steps` for command `step_frame_cmd`: invalid value: integer `-1`, expected u32"},
        {"step_frame_cmd", R"({"steps":4294967296})",
         "invalid args `steps` for command `step_frame_cmd`: invalid value: integer `4294967296`, expected "
         "u32"},
        {"step_frame_cmd", R"({"steps":"1"})",
         "invalid args `steps` for command `step_frame_cmd`: invalid type: string \"1\", expected u32"},
        {"step_frame_cmd", R"({"steps":null})",
         "invalid args `steps` for command `step_frame_cmd`: invalid type: null, expected u32"},
        {"step_simulation_cmd", "\x01\x02 raw",
         "invalid args `steps` for command `step_simulation_cmd`: command step_simulation_cmd expected a "
         "value "
         "for key steps but the IPC call used a bytes payload"},
        {"set_playing_cmd", R"({"playing":1})",
         "invalid args `playing` for command `set_playing_cmd`: invalid type: integer `1`, expected a "
         "boolean"},
        {"set_theme_cmd", R"({"theme":["dark"]})",
         "invalid args `theme` for command `set_theme_cmd`: invalid type: sequence, expected a string"},
        {"load_preset_cmd", R"({"slug":{}})",
         "invalid args `slug` for command `load_preset_cmd`: invalid type: map, expected a string"},
        {"set_sim_settings_cmd", R"({"substeps":-3})",
         "invalid args `substeps` for command `set_sim_settings_cmd`: invalid value: integer `-3`, expected "
         "u32"},
        {"set_sim_settings_cmd", R"({"gravity":"9.81"})",
         "invalid args `gravity` for command `set_sim_settings_cmd`: invalid type: string \"9.81\", expected "
         "f64"},
        // Read in table order: the first bad key answers.
        {"set_sim_settings_cmd", R"({"simSpeed":"x","airDrag":true})",
         "invalid args `airDrag` for command `set_sim_settings_cmd`: invalid type: boolean `true`, expected "
         "f64"},
    };
    // All rows share this host, so one look at the state after the loop covers the whole series.
    PageHost host;
    for (const auto& c : cases) {
        EXPECT_EQ(host.fails(c.name, c.args), c.error) << c.name << " " << c.args;
    }
    // Nothing was touched by any of them.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.runtime.sim_time; }), 0.0);
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.settings.gravity; }), 9.81);
    EXPECT_FALSE(host.peek([](StudioState& s) { return s.playing; }));
}

// An optional argument counts as absent when its key is missing, when it is null, and when the
// payload is an array or a bare number without any keys. Required arguments are stricter: the same
// null and array are errors for steps.
TEST(StudioDispatch, OptionalArgumentsAbsentOrNullChangeNothing) {
    PageHost host;
    const WorldSettings before = host.peek([](StudioState& s) { return s.doc.scene.settings; });
    for (const char* args : {"{}", "[]", "7",
                             R"({"gravity":null,"airDrag":null,"substeps":null,"defaultDensity":null,)"
                             R"("simSpeed":null})"}) {
        auto snap = host.ok("set_sim_settings_cmd", args);
        EXPECT_EQ(snap["settings"]["gravity"], 9.81) << args;
    }
    // Compares the whole settings struct, which also covers the fields that the gravity check in
    // the loop passes over.
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.settings; }), before);
}

// A body that throws may leave the state half-changed. with_lock turns the exception into an error
// and marks the lock as poisoned, and commands that need the lock then get one fixed text instead
// of running on that state.
TEST(StudioDispatch, FailedBodyPoisonsTheLockForEveryLaterCommand) {
    PageHost host;
    // The return type has to be written out: without a return statement it would be deduced as
    // void. The lambda leaves by the throw.
    auto failed = host.state->with_lock([](StudioState& s) -> Status {
        s.doc.runtime.sim_time = 99.0;  // half-changed, then the body fails
        throw std::runtime_error("index out of range");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Command failed: index out of range");
    const std::string lock_text = "State lock error: poisoned lock: another task failed inside";
    EXPECT_EQ(host.fails("step_frame_cmd", R"({"steps":1})"), lock_text);
    EXPECT_EQ(host.fails("init_studio_cmd"), lock_text);
    EXPECT_EQ(host.fails("set_theme_cmd", R"({"theme":"dark"})"), lock_text);
    EXPECT_EQ(host.fails("get_telemetry_history_cmd"), lock_text);
    // Checks made before the lock still answer their own way.
    EXPECT_EQ(host.fails("step_frame_cmd", "{}"),
              "invalid args `steps` for command `step_frame_cmd`: command step_frame_cmd missing required "
              "key steps");
    // The slug is looked up before the lock is taken, so an unknown one still gets its own
    // message.
    EXPECT_EQ(host.fails("load_preset_cmd", R"({"slug":"nope"})"), "Unknown preset 'nope'");
    // An unknown theme is answered with null without asking for the lock, while the theme dark
    // above got as far as the lock and failed there.
    EXPECT_EQ(*host.call("set_theme_cmd", R"({"theme":"neon"})"), "null");
    EXPECT_TRUE(host.state->poisoned());
}

// A synchronous command runs its callback inside forward_studio_invoke, so the reply can be read
// on the next line and the callback may hold references to locals. An unknown name takes the same
// road, and each call replies once.
TEST(StudioDispatch, ForwardedSynchronousCommandsReplyBeforeReturning) {
    PageHost host;
    int replies = 0;
    std::string text;
    forward_studio_invoke(*host.state, "set_theme_cmd", R"({"theme":"paper"})", [&](Result<std::string> r) {
        ++replies;
        text = r.ok() ? *r : r.error();
    });
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(text, "null");
    forward_studio_invoke(*host.state, "nope_cmd", "{}", [&](Result<std::string> r) {
        ++replies;
        text = r.ok() ? *r : r.error();
    });
    EXPECT_EQ(replies, 2);
    EXPECT_EQ(text, "Command nope_cmd not found");
}

// Without a scene the host starts on a preset and records its slug. With a scene it has no slug,
// even when that scene equals a preset, as atwood does here: the slug tells how the scene was
// loaded, not what it contains.
TEST(StudioDispatch, InitialStateWithAndWithoutAScene) {
    PageHost fresh;
    EXPECT_EQ(fresh.peek([](StudioState& s) { return s.preset_slug; }),
              std::optional<std::string>("inclined-pulley"));
    EXPECT_EQ(fresh.peek([](StudioState& s) { return s.energy_history.size(); }), 1u);
    EXPECT_EQ(fresh.peek([](StudioState& s) { return s.energy_history[0].t; }), 0.0);
    EXPECT_EQ(fresh.peek([](StudioState& s) { return s.sim_speed; }), 1.0);
    EXPECT_TRUE(fresh.peek([](StudioState& s) { return s.lab_live; }));
    EXPECT_TRUE(
        fresh.peek([](StudioState& s) { return !s.doc.history.can_undo() && !s.doc.history.can_redo(); }));
    // Ties the starting slug to index 0: putting another preset first in the registry breaks this
    // check or the slug check above.
    EXPECT_TRUE(fresh.peek(
        [](StudioState& s) { return s.doc.scene == build_preset(0) && s.doc.baseline == s.doc.scene; }));
    EXPECT_EQ(fresh.peek([](StudioState& s) { return s.lab_schematic.name; }),
              build_schematic_template(SchematicTemplate::MotorDrive).name);

    PageHost given(build_preset(find_preset("atwood")), true, StudioTheme::Blueprint);
    auto snap = given.ok("set_playing_cmd", R"({"playing":true})");
    EXPECT_TRUE(snap["preset_slug"].is_null());
    EXPECT_EQ(snap["theme"], "blueprint");
    EXPECT_TRUE(given.peek([](StudioState& s) { return s.playing; }));
}

}  // namespace
}  // namespace kinora
