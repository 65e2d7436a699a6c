#include "studio/session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "physics/refresh.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "studio_host.h"
#include "tasks/task_runners.h"

namespace kinora {
namespace {

using studio_test::PageHost;

TEST(StudioSession, InitListsPresetsThemeAndVersion) {
    PageHost host(std::nullopt, false, StudioTheme::PaperLight);
    auto init = host.ok("init_studio_cmd");
    ASSERT_EQ(init["presets"].size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(init["presets"][i]["slug"], kPresets[i].slug);
        EXPECT_EQ(init["presets"][i]["title"], kPresets[i].title);
        EXPECT_EQ(init["presets"][i]["summary"], kPresets[i].summary);
    }
    EXPECT_EQ(init["presets"][0]["slug"], "inclined-pulley");
    EXPECT_EQ(init["presets"][19]["slug"], "blank");
    EXPECT_EQ(init["theme"], "paper-light");
    EXPECT_EQ(init["version"], "0.14.2");
    EXPECT_EQ(init["snap"]["preset_slug"], "inclined-pulley");
    const std::string text = *host.call("init_studio_cmd");
    EXPECT_EQ(text.rfind(R"({"snap":{"version":"0.14.2","scene_name":)", 0), 0u) << text.substr(0, 80);
    // The page takes its fields' bounds and the arrows' scale from here, not from copies of its own; the
    // bounds' rows are held to the range table by the field range test.
    EXPECT_NE(text.find(R"(],"theme":"paper-light","version":"0.14.2","ranges":{"body.mass":{)"),
              std::string::npos)
        << text.substr(text.size() - 120);
    EXPECT_NE(text.find(R"("cogwheel.teeth":{"min":4.0,"max":64.0,"step":1.0})"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 22), R"(}},"vector_scale":3.2})");
}

TEST(StudioSession, ThemeNamesAndAliases) {
    PageHost host;
    EXPECT_EQ(*host.call("set_theme_cmd", R"({"theme":"dark"})"), "null");
    EXPECT_EQ(host.ok("init_studio_cmd")["theme"], "slate-dark");
    EXPECT_EQ(*host.call("set_theme_cmd", R"({"theme":"neon"})"), "null");
    EXPECT_EQ(host.ok("init_studio_cmd")["theme"], "slate-dark");
    EXPECT_EQ(*host.call("set_theme_cmd", R"({"theme":"  Blueprint "})"), "null");
    EXPECT_EQ(host.ok("init_studio_cmd")["theme"], "blueprint");
}

TEST(StudioSession, LoadPresetByTitleOrSlugIsAFreshStart) {
    PageHost host;
    host.ok("step_frame_cmd", R"({"steps":3})");
    host.ok("clear_scene_cmd");
    host.ok("set_playing_cmd", R"({"playing":true})");
    auto snap = host.ok("load_preset_cmd", R"({"slug":"Atwood"})");
    EXPECT_EQ(snap["preset_slug"], "atwood");
    EXPECT_TRUE(snap["playing"].get<bool>());   // a preset loaded while playing goes on playing
    EXPECT_TRUE(snap["can_undo"].get<bool>());  // the clear and the scene it replaced
    EXPECT_FALSE(snap["can_redo"].get<bool>());
    EXPECT_EQ(snap["sim_time"], 0.0);
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.scene == build_preset(find_preset("atwood")); }));
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.baseline == s.doc.scene; }));
    auto history = host.ok("get_telemetry_history_cmd");
    ASSERT_EQ(history["energies"].size(), 1u);
    EXPECT_EQ(history["energies"][0]["t"], 0.0);

    EXPECT_EQ(host.fails("load_preset_cmd", R"({"slug":"nope"})"), "Unknown preset 'nope'");
    EXPECT_EQ(host.fails("load_preset_cmd", R"({"slug":" No pe "})"), "Unknown preset ' No pe '");
    EXPECT_EQ(host.peek([](StudioState& s) { return s.preset_slug; }), std::optional<std::string>("atwood"));
}

struct SettingsCase {
    const char* args;
    double gravity, air_drag;
    uint32_t substeps;
    double density, speed;
};

TEST(StudioSession, SimSettingsAreClamped) {
    const SettingsCase cases[] = {
        {R"({"substeps":0})", 9.81, 0.0, 1, 2.0, 1.0},
        {R"({"substeps":1000})", 9.81, 0.0, 256, 2.0, 1.0},
        {R"({"substeps":17})", 9.81, 0.0, 17, 2.0, 1.0},
        {R"({"gravity":-5})", 0.0, 0.0, 32, 2.0, 1.0},
        {R"({"gravity":250})", 100.0, 0.0, 32, 2.0, 1.0},
        {R"({"airDrag":-1})", 9.81, 0.0, 32, 2.0, 1.0},
        {R"({"airDrag":25})", 9.81, 20.0, 32, 2.0, 1.0},
        {R"({"defaultDensity":0.01})", 9.81, 0.0, 32, 2.0, 1.0},
        {R"({"defaultDensity":0.02})", 9.81, 0.0, 32, 0.05, 1.0},
        {R"({"defaultDensity":9000})", 9.81, 0.0, 32, 500.0, 1.0},
        {R"({"simSpeed":10})", 9.81, 0.0, 32, 2.0, 3.0},
        {R"({"simSpeed":0})", 9.81, 0.0, 32, 2.0, 0.1},
        {R"({"gravity":3.5,"airDrag":0.25,"substeps":8,"defaultDensity":4,"simSpeed":2})", 3.5, 0.25, 8, 4.0,
         2.0},
    };
    for (const auto& c : cases) {
        PageHost host;
        auto snap = host.ok("set_sim_settings_cmd", c.args);
        EXPECT_EQ(snap["settings"]["gravity"], c.gravity) << c.args;
        EXPECT_EQ(snap["settings"]["air_drag"], c.air_drag) << c.args;
        EXPECT_EQ(snap["settings"]["substeps"], c.substeps) << c.args;
        EXPECT_EQ(snap["settings"]["default_density"], c.density) << c.args;
        EXPECT_EQ(snap["sim_speed"], c.speed) << c.args;
        EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.scene.settings.solver_iters; }), 6u);
        EXPECT_FALSE(snap["can_undo"].get<bool>());
    }
}

TEST(StudioSession, ResetRestoresBaselineSettingsButKeepsSpeed) {
    PageHost host;
    host.ok("step_frame_cmd", R"({"steps":5})");
    host.ok("set_playing_cmd", R"({"playing":true})");
    host.ok("set_sim_settings_cmd", R"({"gravity":1.5,"substeps":4,"simSpeed":2.5})");
    auto snap = host.ok("reset_scene_cmd");
    EXPECT_EQ(snap["settings"]["gravity"], 9.81);
    EXPECT_EQ(snap["settings"]["substeps"], 32);
    EXPECT_EQ(snap["sim_speed"], 2.5);
    EXPECT_EQ(snap["sim_time"], 0.0);
    EXPECT_FALSE(snap["playing"].get<bool>());
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.scene == build_preset(0); }));
    EXPECT_EQ(host.ok("get_telemetry_history_cmd")["energies"].size(), 1u);
}

TEST(StudioSession, ClearIsUndoableAndLeavesNoSamples) {
    PageHost host;
    host.ok("step_frame_cmd", R"({"steps":2})");
    auto snap = host.ok("clear_scene_cmd");
    EXPECT_EQ(snap["scene_name"], "Blank Canvas");
    EXPECT_EQ(snap["preset_slug"], "blank");
    EXPECT_TRUE(snap["can_undo"].get<bool>());
    EXPECT_EQ(snap["bodies"].size(), 1u);
    EXPECT_EQ(host.ok("get_telemetry_history_cmd")["energies"].size(), 0u);

    snap = host.ok("undo_cmd");
    EXPECT_EQ(snap["preset_slug"], "blank");
    EXPECT_FALSE(snap["can_undo"].get<bool>());
    EXPECT_TRUE(snap["can_redo"].get<bool>());
    EXPECT_EQ(snap["scene_name"], build_preset(0).name);
    EXPECT_EQ(snap["sim_time"], 0.0);  // the clear restarted the clock; undo does not
    // Reset after an undo returns to the restored scene, since the undo set the baseline.
    const Scene restored = host.peek([](StudioState& s) { return s.doc.scene; });
    host.ok("step_frame_cmd", R"({"steps":4})");
    host.ok("reset_scene_cmd");
    EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == restored; }));
}

// A preset named on the command line reaches the studio as its scene; the preset menu names it when the
// scene is that preset as built (or as a file of it reads back), and nothing else.
TEST(StudioSession, APresetIsKnownByItsScene) {
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        const Scene scene = build_preset(i);
        EXPECT_EQ(preset_slug_of(scene), std::optional<std::string>(std::string(preset_slug(i))));
        auto file = write_preset_file(scene);
        ASSERT_TRUE(file.ok());
        auto read = read_preset_file(*file);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(preset_slug_of(*read), std::optional<std::string>(std::string(preset_slug(i))));
    }
    Scene lighter = build_preset(find_preset("atwood"));
    lighter.settings.gravity = 3.0;  // as `-p atwood -g 3` gives it
    EXPECT_EQ(preset_slug_of(lighter), std::nullopt);
    Scene moved = build_preset(find_preset("atwood"));
    moved.bodies.back().pos.x += 0.5;
    EXPECT_EQ(preset_slug_of(moved), std::nullopt);
}

// A scene built by hand survives a preset load: one undo brings it back as it was, stepped state and
// all; redo loads the preset's scene again. The rest of the fresh start stays.
TEST(StudioSession, PresetLoadKeepsTheReplacedSceneOneUndoAway) {
    PageHost host;
    host.ok("clear_scene_cmd");
    host.ok("create_shape_cmd",
            R"({"kind":"circle","x0":0,"y0":3,"x1":0.5,"y1":3,"pts":[],"options":{"radius":0.5}})");
    host.ok("step_frame_cmd", R"({"steps":4})");
    host.ok("select_item_cmd", R"({"selection":{"kind":"Body","id":2}})");
    const Scene built = host.peek([](StudioState& s) { return s.doc.scene; });
    ASSERT_EQ(built.bodies.size(), 2u);
    const size_t depth = host.peek([](StudioState& s) { return s.doc.history.undo_depth(); });

    auto snap = host.ok("load_preset_cmd", R"({"slug":"atwood"})");
    EXPECT_TRUE(snap["can_undo"].get<bool>());
    EXPECT_TRUE(snap["selection"].is_null());
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.history.undo_depth(); }), depth + 1);
    EXPECT_EQ(host.ok("get_telemetry_history_cmd")["energies"].size(), 1u);

    snap = host.ok("undo_cmd");
    EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == built && s.doc.baseline == built; }));
    EXPECT_EQ(snap["preset_slug"], "atwood");  // undo leaves the slug, as after a clear
    EXPECT_TRUE(snap["can_redo"].get<bool>());
    snap = host.ok("redo_cmd");
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.scene == build_preset(find_preset("atwood")); }));

    // A new edit after the undo empties redo, as every undoable step does.
    host.ok("undo_cmd");
    host.ok("load_preset_cmd", R"({"slug":"elevator"})");
    EXPECT_FALSE(host.ok("init_studio_cmd")["snap"]["can_redo"].get<bool>());
    EXPECT_TRUE(host.ok("undo_cmd")["can_redo"].get<bool>());
    EXPECT_TRUE(host.peek([&](StudioState& s) { return s.doc.scene == built; }));
}

// The studio's runtime steps large scenes on the process's pool, handed in when the state is made and kept
// through every command that replaces, restarts or refreshes the scene.
TEST(StudioSession, TheRuntimeKeepsTheProcessPoolThroughSceneChanges) {
    PageHost host;
    const std::shared_ptr<TaskRunner> pool = shared_task_runner();
    ASSERT_NE(pool, nullptr);
    auto kept = [&] {
        return host.peek([&](StudioState& s) { return s.doc.runtime.threads.runner() == pool; });
    };
    EXPECT_TRUE(kept());
    const std::pair<const char*, const char*> commands[] = {{"load_preset_cmd", R"({"slug":"atwood"})"},
                                                            {"step_frame_cmd", R"({"steps":2})"},
                                                            {"reset_scene_cmd", "{}"},
                                                            {"clear_scene_cmd", "{}"},
                                                            {"undo_cmd", "{}"},
                                                            {"set_sim_settings_cmd", R"({"gravity":5})"}};
    for (const auto& [command, args] : commands) {
        host.ok(command, args);
        EXPECT_TRUE(kept()) << command;
    }
}

// Undo keeps 64 steps: gravity tags each scene pushed by a clear.
TEST(StudioSession, UndoRedoAcrossSeventyEditsKeepsSixtyFour) {
    PageHost host;
    for (int i = 0; i < 70; ++i) {
        host.ok("set_sim_settings_cmd", fmt::format(R"({{"gravity":{}}})", i));
        host.ok("clear_scene_cmd");
    }
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.history.undo_depth(); }), 64u);
    for (int i = 69; i >= 6; --i) {
        auto snap = host.ok("undo_cmd");
        EXPECT_EQ(snap["settings"]["gravity"], static_cast<double>(i));
    }
    auto snap = host.ok("undo_cmd");  // the first six edits are gone
    EXPECT_EQ(snap["settings"]["gravity"], 6.0);
    EXPECT_FALSE(snap["can_undo"].get<bool>());
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.history.redo_depth(); }), 64u);
    for (int i = 7; i < 70; ++i)
        EXPECT_EQ(host.ok("redo_cmd")["settings"]["gravity"], static_cast<double>(i));
    snap = host.ok("redo_cmd");
    EXPECT_EQ(snap["settings"]["gravity"], 9.81);  // the last clear's blank scene
    EXPECT_FALSE(snap["can_redo"].get<bool>());
    EXPECT_EQ(host.ok("redo_cmd")["settings"]["gravity"], 9.81);

    // An edit after an undo empties redo.
    host.ok("undo_cmd");
    host.ok("clear_scene_cmd");
    EXPECT_FALSE(host.ok("redo_cmd")["can_redo"].get<bool>());
    EXPECT_LE(
        host.peek([](StudioState& s) { return s.doc.history.undo_depth() + s.doc.history.redo_depth(); }),
        64u);
}

}  // namespace
}  // namespace kinora
