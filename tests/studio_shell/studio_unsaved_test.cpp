// Work a person has not saved, in a real studio window with real input: a preset, Clear or Open over it
// asks first (Save / Discard / Cancel), Cancel leaves the scene and its history as they were, the replaced
// scene stays one undo away, Circuit Lab edits that were never imported ask before the window closes, and
// while a question is open the keys behind it do nothing.
#include <nlohmann/json.hpp>

#include "studio_driver.h"

namespace kinora {
namespace {

using studio_window::asking;
using studio_window::Json;
using studio_window::not_asking;
using studio_window::read_text;
using studio_window::Studio;

std::string fresh_dir(const std::string& name) { return studio_window::fresh_dir("studio_unsaved", name); }

const auto asked = [](const char* question, const std::string& title) {
    return [=](const Json& f) { return f["question"] == question && f["title"] == title; };
};

// Keys that act on the page behind an open question, pressed while it is open; the question answered with
// `answer`, then one Step. Once the Step has reached the studio, so has every command those keys would
// have sent: none did.
void keys_behind_do_nothing(Studio& studio, const char* answer) {
    const int bodies = studio.bodies();
    const long deletes = studio.sent("delete_selected_cmd");
    const long plays = studio.sent("set_playing_cmd");
    const long undos = studio.sent("undo_cmd");
    const long steps = studio.sent("step_frame_cmd");
    for (const char* k : {"Delete", "space", "BackSpace", "ctrl+z", "c"}) EXPECT_TRUE(studio.key(k));
    EXPECT_TRUE(studio.wait_for(asking)) << "a key answered the question";
    ASSERT_TRUE(studio.press("buttons", answer));
    ASSERT_TRUE(studio.wait_for(not_asking));
    ASSERT_TRUE(studio.press("at", "btn-step"));
    ASSERT_TRUE(studio.wait_sent("step_frame_cmd", steps + 1));
    EXPECT_EQ(studio.sent("delete_selected_cmd"), deletes) << "Delete or Backspace reached the page";
    EXPECT_EQ(studio.sent("set_playing_cmd"), plays) << "Space reached the page";
    EXPECT_EQ(studio.sent("undo_cmd"), undos) << "Ctrl+Z reached the page";
    EXPECT_FALSE(studio.now()["playing"].get<bool>());
    EXPECT_EQ(studio.bodies(), bodies);
}

Json scene_file(const std::string& path) { return Json::parse(read_text(path), nullptr, false); }

TEST(StudioUnsaved, APresetOrClearOverUnsavedWorkAsksFirst) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("preset");
    const std::string saved = dir + "/built.kinx";
    Studio studio(display, dir, saved);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    const std::string start_preset = studio.now()["preset"];
    const int built = studio.draw_ball() + 1;

    // A preset: the question, the keys behind it, Cancel. Nothing was loaded.
    ASSERT_TRUE(studio.choose_preset("Atwood Machine"));
    ASSERT_TRUE(studio.wait_for(asked("replace-modal", "Save changes before loading the preset?")))
        << studio.now().dump();
    keys_behind_do_nothing(studio, "replace-cancel");
    EXPECT_EQ(studio.sent("load_preset_cmd"), 0);
    EXPECT_EQ(studio.now()["preset"], start_preset);

    // Clear: the same question in its own words; Cancel clears nothing.
    ASSERT_TRUE(studio.press("at", "world"));
    ASSERT_TRUE(studio.press("at", "w-clear"));
    ASSERT_TRUE(studio.wait_for(asked("replace-modal", "Save changes before clearing the scene?")));
    ASSERT_TRUE(studio.press("buttons", "replace-cancel"));
    ASSERT_TRUE(studio.wait_for(not_asking));
    EXPECT_EQ(studio.sent("clear_scene_cmd"), 0);
    EXPECT_EQ(studio.bodies(), built);

    // Save: the built scene is written first, then the preset loads.
    ASSERT_TRUE(studio.choose_preset("Atwood Machine"));
    ASSERT_TRUE(studio.wait_for(asked("replace-modal", "Save changes before loading the preset?")));
    ASSERT_TRUE(studio.press("buttons", "replace-save"));
    ASSERT_TRUE(studio.wait_for([](const Json& f) { return f["preset"] == "Atwood Machine" && !asking(f); }))
        << studio.now().dump();
    const Json file = scene_file(saved);
    ASSERT_FALSE(file.is_discarded()) << read_text(saved);
    EXPECT_EQ(static_cast<int>(file["scene"]["bodies"].size()), built);

    // Ctrl+Shift+Z undoes, as Ctrl+Z does: the built scene is back.
    const int atwood = studio.bodies();
    ASSERT_TRUE(studio.key("ctrl+shift+z"));
    ASSERT_TRUE(studio.wait_bodies(built)) << "bodies: " << studio.bodies() << ", Atwood has " << atwood;
    EXPECT_EQ(studio.sent("redo_cmd"), 0);

    // The restored scene is unsaved again: closing asks, and Discard closes.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asked("close-modal", "Save changes before closing?")));
    ASSERT_TRUE(studio.press("buttons", "close-discard"));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
}

TEST(StudioUnsaved, OpenOverUnsavedWorkAsksAndTheReplacedSceneStaysOneUndoAway) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    const std::string dir = fresh_dir("open");
    const std::string other = dir + "/elevator.kinx";
    ASSERT_EQ(std::system((std::string(KINORA_EXE) + " run --preset elevator -t 0 -q --save-scene '" + other +
                           "' > /dev/null")
                              .c_str()),
              0);
    const int file_bodies = static_cast<int>(scene_file(other)["scene"]["bodies"].size());
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    Studio studio(display, dir, other);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    const int built = studio.draw_ball() + 1;
    ASSERT_NE(built, file_bodies);

    // Discard: the file opens, and one Ctrl+Z brings the built scene back.
    ASSERT_TRUE(studio.press("at", "btn-open"));
    ASSERT_TRUE(studio.wait_for(asked("replace-modal", "Save changes before opening another file?")));
    EXPECT_EQ(studio.sent("open_scene_dialog_cmd"), 0) << "the file was opened before the question";
    ASSERT_TRUE(studio.press("buttons", "replace-discard"));
    ASSERT_TRUE(studio.wait_for([](const Json& f) {
        return f["toast"] == "Opened Elevator (Motor & Belt Pulley Hoist)";
    })) << studio.now().dump();
    ASSERT_TRUE(studio.wait_bodies(file_bodies));
    ASSERT_TRUE(studio.key("ctrl+z"));
    ASSERT_TRUE(studio.wait_bodies(built));

    // Closing now asks; the keys behind the question do nothing; Cancel keeps the window.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asked("close-modal", "Save changes before closing?")));
    keys_behind_do_nothing(studio, "close-cancel");
    EXPECT_TRUE(studio.child().running());

    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asked("close-modal", "Save changes before closing?")));
    ASSERT_TRUE(studio.press("buttons", "close-discard"));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
}

TEST(StudioUnsaved, CircuitLabEditsThatWereNeverImportedAskBeforeClosing) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("lab");
    const std::string saved = dir + "/with-box.kinx";
    Studio studio(display, dir, saved);
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();

    // A resistor placed in the Lab, and back to the physics page: the scene itself is untouched.
    ASSERT_TRUE(studio.press("at", "lab"));
    ASSERT_TRUE(
        studio.wait_for([](const Json& f) { return f["lab"].get<bool>() && f["at"].contains("resistor"); }));
    ASSERT_TRUE(studio.press("at", "resistor"));
    ASSERT_TRUE(studio.click(700, 700));
    ASSERT_TRUE(studio.wait_sent("circuit_place_component_cmd", 1));
    ASSERT_TRUE(studio.press("at", "clab-back"));
    ASSERT_TRUE(studio.wait_for([](const Json& f) { return !f["lab"].get<bool>(); }));

    const std::string lab_text =
        "The Circuit Lab holds changes that were not imported into the scene. Import them and save the scene "
        "before the window closes?";
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asked("close-modal", "Save changes before closing?")))
        << "closing with Lab edits did not ask: " << studio.now().dump();
    EXPECT_EQ(studio.now()["text"], lab_text);
    EXPECT_EQ(studio.now()["save_label"], "Import & Save…");
    // For people to look at: the question over the page.
    EXPECT_TRUE(test::screenshot_window(display, studio.window(), dir + "/lab-question.png").has_value());
    ASSERT_TRUE(studio.press("buttons", "close-cancel"));
    ASSERT_TRUE(studio.wait_for(not_asking));
    EXPECT_TRUE(studio.child().running());

    // Import & Save: the box goes into the scene, the scene into the file, and the window closes.
    ASSERT_TRUE(studio.request_close());
    ASSERT_TRUE(studio.wait_for(asked("close-modal", "Save changes before closing?")));
    ASSERT_TRUE(studio.press("buttons", "close-save"));
    EXPECT_EQ(studio.child().wait_exit(test::kExitSeconds), 0) << studio.stderr_text();
    const Json file = scene_file(saved);
    ASSERT_FALSE(file.is_discarded()) << read_text(saved);
    ASSERT_EQ(file["scene"]["circuits"].size(), 1u);
    bool resistor = false;
    for (const Json& c : file["scene"]["circuits"][0]["schematic"]["components"]) {
        resistor = resistor || c["kind"].contains("Resistor");
    }
    EXPECT_TRUE(resistor) << file["scene"]["circuits"][0].dump();
}

// The theme menu in the real web view, in Paper Light: its hover text is the page's own, which never
// stands in the way, so the first click on an entry chooses it. A preset named on the command line is
// the one the preset menu names.
TEST(StudioUnsaved, TheThemeMenuTakesTheFirstClickInPaperLight) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the boot probe is built into the test trees only";
#endif
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::string dir = fresh_dir("theme");
    Studio studio(display, dir, dir + "/unused.kinx", {"--theme", "light", "-p", "atwood"});
    ASSERT_TRUE(studio.open()) << "the page did not boot; stderr:\n" << studio.stderr_text();
    ASSERT_TRUE(studio.wait_for([](const Json& f) { return f["theme"] == "paper-light"; }));
    EXPECT_EQ(studio.now()["preset"], "Atwood Machine");

    for (const char* entry : {"🔥 Liquid Ochre", "🌑 Slate Dark", "☀ Paper Light"}) {
        // Rest on the trigger until its hover text shows, then open the menu.
        const Json trigger = studio.now()["at"]["theme"];
        const int x = trigger[0].get<int>();
        const int y = trigger[1].get<int>();
        ASSERT_TRUE(studio.xdotool("mousemove " + std::to_string(x - 30) + " " + std::to_string(y)));
        ASSERT_TRUE(studio.xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
        ASSERT_TRUE(studio.wait_for([](const Json& f) { return f["tip"] == "Switch UI & Canvas theme"; }))
            << studio.now().dump();
        ASSERT_TRUE(studio.click(x, y));
        ASSERT_TRUE(studio.wait_for([](const Json& f) { return f["menu"].is_array() && f["tip"] == ""; }));
        Json point;
        const Json f = studio.now();
        for (const Json& e : f["menu"]) {
            if (e[0] == entry) point = {e[1], e[2]};
        }
        ASSERT_FALSE(point.is_null()) << entry;
        const long themes = studio.sent("set_theme_cmd");
        ASSERT_TRUE(studio.click(point));
        ASSERT_TRUE(studio.wait_sent("set_theme_cmd", themes + 1))
            << "the first click on " << entry << " did nothing";
        EXPECT_TRUE(studio.wait_for([](const Json& f) { return f["menu"].is_null(); }));
    }
    EXPECT_EQ(studio.now()["theme"], "paper-light");
}

}  // namespace
}  // namespace kinora
