// The classic GUI's state and frame without a window: the fixed-step accumulator, the status line's life,
// the reset target, the undo history, the toolbar's texts and the theme cycle, and the keyboard, read from
// headless frames as a person would read the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "canvas_harness.h"
#include "gui_kit/gui_kit.h"
#include "presets/builders.h"
#include "presets/registry.h"
#include "scene_file/scene_file.h"
#include "tasks/task_runners.h"

namespace kinora::classic {
namespace {

using test::AppHarness;

TEST(FixedStep, AccumulatorTable) {
    struct Case {
        double speed;
        double dt;
        int frames;
        int steps;
        double left;
    };
    const Case cases[] = {
        {4.0, 0.05, 1, 6, 0.0},        // 0.2 s owed, six steps run, the rest dropped
        {1.0, 1.0 / 60.0, 1, 1, 0.0},  // one frame, one step
        {0.5, 1.0 / 60.0, 1, 0, 1.0 / 120.0},
        {0.5, 1.0 / 60.0, 2, 1, 0.0},
        {1.0, 0.2, 1, 3, 0.0},   // a slow frame counts as 0.05 s
        {2.0, 0.05, 1, 6, 0.0},  // 0.1 s: exactly six steps
    };
    for (const Case& c : cases) {
        AppHarness h;
        h.app->run.playing = true;
        h.app->run.sim_speed = c.speed;
        int steps = 0;
        for (int i = 0; i < c.frames; ++i)
            steps += advance_simulation(h.app->doc, h.app->run, h.app->shell.status, c.dt);
        EXPECT_EQ(steps, c.steps) << "speed " << c.speed << " dt " << c.dt;
        EXPECT_NEAR(h.app->run.step_accumulator, c.left, 1e-12) << "speed " << c.speed << " dt " << c.dt;
        EXPECT_NEAR(h.app->doc.runtime.sim_time, c.steps / 60.0, 1e-9);
    }
}

TEST(FixedStep, SlowSpeedStepsAboutEveryTenthFrameAndPauseKeepsTheDebt) {
    AppHarness h;
    h.app->run.playing = true;
    h.app->run.sim_speed = 0.1;
    int steps = 0;
    for (int i = 0; i < 600; ++i)
        steps += advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 1.0 / 60.0);
    EXPECT_NEAR(steps, 60, 1);
    h.app->run.step_accumulator = 0.01;
    h.app->run.playing = false;
    EXPECT_EQ(advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 0.05), 0);
    EXPECT_EQ(h.app->run.step_accumulator, 0.01);
}

TEST(FixedStep, APlayingFrameAsksForTheNextOneAndAPausedOneOnlyPollsTheUpdater) {
    AppHarness h;
    h.settle();
    // Paused with the start-up check still running: only the 120 ms poll.
    ASSERT_TRUE(h.ui.context().repaint_due_in().has_value());
    EXPECT_GT(*h.ui.context().repaint_due_in(), 0.0);
    EXPECT_LE(*h.ui.context().repaint_due_in(), 0.12);
    h.check_sender->reset();  // the worker ends
    // The poll asked for earlier runs out; nothing asks again.
    for (int i = 0; i < 10 && h.ui.context().repaint_due_in(); ++i) h.frame();
    EXPECT_FALSE(h.ui.context().repaint_due_in().has_value());
    h.frame();
    EXPECT_FALSE(h.ui.context().repaint_due_in().has_value());
    h.app->run.playing = true;
    h.frame();
    ASSERT_TRUE(h.ui.context().repaint_due_in().has_value());
    EXPECT_EQ(*h.ui.context().repaint_due_in(), 0.0);
}

TEST(FixedStep, ADivergedFrameStopsPlayAndSaysWhy) {
    AppHarness h(preset_atwood());
    h.app->doc.scene.bodies[0].vel = {std::nan(""), 0.0};
    h.app->run.playing = true;
    advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 1.0 / 60.0);
    EXPECT_FALSE(h.app->run.playing);
    ASSERT_TRUE(h.app->shell.status.text.has_value());
    EXPECT_NE(h.app->shell.status.text->find("the simulation diverged"), std::string::npos)
        << *h.app->shell.status.text;
    // Step stops on it too.
    h.app->shell.status.text.reset();
    single_step(h.app->doc, h.app->run, h.app->shell.status);
    EXPECT_TRUE(h.app->shell.status.text.has_value());
}

TEST(StatusLine, ShowsForFourPointTwoSecondsOfCappedFrameTime) {
    AppHarness h;
    set_status(h.app->shell.status, "first");
    set_status(h.app->shell.status, "second");
    EXPECT_EQ(h.app->shell.status.text, "second");
    EXPECT_EQ(h.app->shell.status.timer, 4.2);
    // Frames of 0.2 s count as 0.05 s: 84 of them.
    for (int i = 0; i < 83; ++i) h.frame(0.2);
    ASSERT_TRUE(h.app->shell.status.text.has_value());
    EXPECT_NE(h.last().widget(gui::WidgetKind::Label, "second"), nullptr);
    h.frame(0.2);
    h.frame(0.2);
    EXPECT_FALSE(h.app->shell.status.text.has_value());
    EXPECT_EQ(h.last().widget(gui::WidgetKind::Label, "second"), nullptr);
}

// Paused, the window sleeps until something asks for a frame. The message asks for one at the moment its
// time is up, and that frame, whose dt leaves the sleep out, ends it; input that wakes the window earlier
// counts the sleep as well.
TEST(StatusLine, APausedWindowWakesWhenTheMessageEndsAndShowsItNoLonger) {
    AppHarness h;
    h.check_sender->reset();  // the start-up check's 120 ms poll out of the way
    // Frames that follow at once (the layout settling after a change) count their dt.
    auto settle = [&] {
        double counted = 0.0;
        for (int i = 0; i < 10 && h.ui.context().repaint_due_in() == std::optional<double>(0.0); ++i) {
            h.frame();
            counted += h.ui.last_input().dt;
        }
        return counted;
    };
    auto sleep_then = [&](double seconds, std::optional<gui::Point> pointer) {
        gui::FrameInput in = h.ui.next_input();
        in.time = h.ui.last_input().time + seconds;
        in.slept = seconds - in.dt;
        if (pointer) in = gui::with_pointer(in, *pointer);
        h.record = &h.ui.frame(h.update(), in);
    };
    h.frame();
    settle();
    for (int i = 0; i < 10 && h.ui.context().repaint_due_in(); ++i) h.frame();
    ASSERT_FALSE(h.ui.context().repaint_due_in().has_value());

    set_status(h.app->shell.status, "Saved scene");
    h.frame();
    double counted = h.ui.last_input().dt + settle();
    ASSERT_NE(h.last().widget(gui::WidgetKind::Label, "Saved scene"), nullptr);
    ASSERT_TRUE(h.ui.context().repaint_due_in().has_value());
    EXPECT_NEAR(*h.ui.context().repaint_due_in(), 4.2 - counted, 1e-6);
    // A pointer move after a second's sleep: still shown, and the wake-up a second nearer.
    sleep_then(1.0, gui::Point{600.0f, 400.0f});
    counted += 1.0 + settle();
    ASSERT_NE(h.last().widget(gui::WidgetKind::Label, "Saved scene"), nullptr);
    const std::optional<double> due = h.ui.context().repaint_due_in();
    ASSERT_TRUE(due.has_value());
    EXPECT_NEAR(*due, 4.2 - counted, 1e-6);
    sleep_then(*due + 0.001, std::nullopt);  // the wait rounds its time up to whole milliseconds
    EXPECT_FALSE(h.app->shell.status.text.has_value());
    EXPECT_EQ(h.last().widget(gui::WidgetKind::Label, "Saved scene"), nullptr);
    settle();
    EXPECT_FALSE(h.ui.context().repaint_due_in().has_value());
}

TEST(ResetTarget, PlayAndStepAtTimeZeroStoreTheEditedScene) {
    AppHarness h(preset_atwood());
    h.app->doc.scene.bodies[0].pos.x += 1.0;  // an edit made before the first step
    toggle_play(h.app->doc, h.app->run);
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
    advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 0.05);
    toggle_play(h.app->doc, h.app->run);
    const Scene target = h.app->doc.baseline;
    h.app->doc.scene.name = "edited at t > 0";
    toggle_play(h.app->doc, h.app->run);
    EXPECT_EQ(h.app->doc.baseline, target);  // not at time 0: left alone
    reset_scene(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene, target);
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
    EXPECT_FALSE(h.app->run.playing);

    h.app->doc.scene.name = "stepped";
    single_step(h.app->doc, h.app->run, h.app->shell.status);
    EXPECT_EQ(h.app->doc.baseline.name, "stepped");
    EXPECT_NEAR(h.app->doc.runtime.sim_time, 1.0 / 60.0, 1e-12);
    EXPECT_FALSE(h.app->run.playing);
}

TEST(History, SixtyOneEditsKeepSixtyUndoSteps) {
    AppHarness h;
    h.app->doc.scene.name = "edit 0";
    for (int i = 1; i <= 61; ++i) {
        take_undo_step(h.app->doc);
        h.app->doc.scene.name = "edit " + std::to_string(i);
    }
    int undone = 0;
    while (h.app->doc.history.can_undo()) {
        undo(h.app->doc, h.app->run, h.app->tools);
        ++undone;
    }
    EXPECT_EQ(undone, 60);
    EXPECT_EQ(h.app->doc.scene.name, "edit 1");
    redo(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene.name, "edit 2");
    // A new edit after an undo empties the redo stack.
    take_undo_step(h.app->doc);
    EXPECT_FALSE(h.app->doc.history.can_redo());
}

TEST(History, NewPresetAndOpenLeaveTheReplacedSceneOneUndoAway) {
    AppHarness h(preset_atwood());
    h.app->doc.scene.name = "my work";
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies[0].id};
    h.app->run.playing = true;
    load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab, blank_scene());
    EXPECT_FALSE(h.app->run.playing);
    EXPECT_FALSE(h.app->doc.selection.has_value());
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
    EXPECT_TRUE(h.app->view.fit_request);
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
    undo(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene.name, "my work");
}

// The window's runtime steps large scenes on the process's pool, handed in when the window is made and kept
// through a new scene, a reset and a refresh after an edit.
TEST(History, TheRuntimeKeepsTheProcessPoolThroughSceneChanges) {
    AppHarness h(preset_atwood());
    const std::shared_ptr<TaskRunner> pool = shared_task_runner();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(h.app->doc.runtime.threads.runner(), pool);
    load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab,
                        preset_inclined_pulley());
    EXPECT_EQ(h.app->doc.runtime.threads.runner(), pool);
    single_step(h.app->doc, h.app->run, h.app->shell.status);
    reset_scene(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.runtime.threads.runner(), pool);
    sync_after_edit(h.app->doc, h.app->run);
    EXPECT_EQ(h.app->doc.runtime.threads.runner(), pool);
}

TEST(History, DeleteAndDuplicateFollowTheTimeZeroRule) {
    AppHarness h(preset_atwood());
    const uint64_t id = h.app->doc.scene.bodies.back().id;
    h.app->doc.selection = Selection{SelectionKind::Body, id};
    const size_t bodies = h.app->doc.scene.bodies.size();
    duplicate_selection(h.app->doc, h.app->run, h.app->tools, h.app->shell.status);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies + 1);
    EXPECT_EQ(h.app->doc.baseline.bodies.size(), bodies + 1);
    EXPECT_EQ(h.app->shell.status.text, "Duplicated body");
    delete_selection(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies);
    EXPECT_FALSE(h.app->doc.selection.has_value());
    // With nothing selected no snapshot is taken.
    const size_t depth = h.app->doc.history.undo_depth();
    delete_selection(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.history.undo_depth(), depth);
}

// Every whole-scene change made while a drag's button is still held ends that drag: the rest of the drag
// changes neither the scene nor the history, so the next Ctrl+Z takes back exactly one step.
TEST(History, AWholeSceneChangeDuringAHeldDragEndsTheDrag) {
    const std::string file = testing::TempDir() + "held_drag_" + std::to_string(getpid()) + ".kinx";
    std::ofstream(file) << scene_file_text_for_path(preset_atwood(), file).value();
    auto ctrl = [](gui::Key k, bool shift = false) {
        return [k, shift](test::CanvasHarness& h) { h.key(k, {.ctrl = true, .shift = shift}); };
    };
    struct Case {
        const char* what;
        std::function<void(test::CanvasHarness&)> change;
    };
    const Case cases[] = {
        {"Ctrl+Z", ctrl(gui::Key::Z)},
        {"Ctrl+Z, Ctrl+Y",
         [&](test::CanvasHarness& h) {
             ctrl(gui::Key::Z)(h);
             ctrl(gui::Key::Y)(h);
         }},
        {"Ctrl+Z, Ctrl+Shift+Z",
         [&](test::CanvasHarness& h) {
             ctrl(gui::Key::Z)(h);
             ctrl(gui::Key::Z, true)(h);
         }},
        {"Delete", [](test::CanvasHarness& h) { h.key(gui::Key::Delete); }},
        {"Ctrl+D", ctrl(gui::Key::D)},
        {"Ctrl+R", ctrl(gui::Key::R)},
        {"Open",
         [&](test::CanvasHarness& h) {
             h.dialogs->answer(file);
             open_preset_dialog(*h.app);
         }},
        {"a preset",
         [](test::CanvasHarness& h) {
             load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab,
                                 preset_projectiles());
         }},
        {"New",
         [](test::CanvasHarness& h) {
             load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab,
                                 blank_scene());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s = empty_scene();
        test::box_body(s, {0, 2}, 1.0, 1.0);
        test::box_body(s, {3, 2}, 1.0, 1.0, "other");
        test::CanvasHarness h(std::move(s));
        // An earlier step, then a drag that has taken its own.
        take_undo_step(h.app->doc);
        h.app->doc.scene.name = "earlier";
        sync_after_edit(h.app->doc, h.app->run);
        h.move(h.screen_of({0, 2}));
        h.press(h.screen_of({0, 2}));
        h.move(h.screen_of({1, 2}));
        ASSERT_EQ(h.undo_depth(), 2u);
        c.change(h);
        const Scene after = h.app->doc.scene;
        SceneHistory history = h.app->doc.history;
        h.move(h.screen_of({2, 1}));
        h.move(h.screen_of({-2, 4}));
        h.release(h.screen_of({-2, 4}));
        EXPECT_EQ(h.app->doc.scene, after);
        EXPECT_EQ(h.undo_depth(), history.undo_depth());
        EXPECT_EQ(h.app->doc.history.redo_depth(), history.redo_depth());
        Scene expected = after;
        history.undo(expected);
        h.key(gui::Key::Z, {.ctrl = true});
        EXPECT_EQ(h.app->doc.scene, expected);
    }
    std::filesystem::remove(file);
}

TEST(Texts, SpeedThemeAndEnergy) {
    const std::pair<double, const char*> speeds[] = {{0.1, "0.1x"}, {0.25, "0.25x"}, {0.5, "0.5x"},
                                                     {1.0, "1x"},   {2.0, "2x"},     {4.0, "4x"}};
    for (const auto& [speed, text] : speeds) EXPECT_EQ(speed_label(speed), text);

    StudioTheme t = StudioTheme::LiquidOchre;
    const StudioTheme order[] = {StudioTheme::SlateDark, StudioTheme::Blueprint, StudioTheme::PaperLight,
                                 StudioTheme::LiquidOchre};
    for (StudioTheme expected : order) {
        t = next_theme(t);
        EXPECT_EQ(t, expected);
    }

    SceneRuntime rt = new_scene_runtime();
    rt.ek = 1.26;
    rt.ep_grav = 20.0;
    rt.ep_elastic = 0.04;
    EXPECT_EQ(energy_line(rt), "Ek=1.3J  Ep=20.0J  Eel=0.0J  Etot=21.3J (ΔE=+0.00J)");
    rt.e0 = 22.0;
    EXPECT_EQ(energy_line(rt), "Ek=1.3J  Ep=20.0J  Eel=0.0J  Etot=21.3J (ΔE=-0.70J)");
    rt.e0 = 21.0;
    EXPECT_EQ(energy_line(rt), "Ek=1.3J  Ep=20.0J  Eel=0.0J  Etot=21.3J (ΔE=+0.30J)");
    // Values that round to zero read 0, never "-0.0" or "-0.00".
    rt = new_scene_runtime();
    rt.ep_grav = -0.02;
    rt.e0 = 0.001;
    EXPECT_EQ(energy_line(rt), "Ek=0.0J  Ep=0.0J  Eel=0.0J  Etot=0.0J (ΔE=-0.02J)");
    rt.ep_grav = -1e-9;
    EXPECT_EQ(energy_line(rt), "Ek=0.0J  Ep=0.0J  Eel=0.0J  Etot=0.0J (ΔE=+0.00J)");
    // A run that blew up reads as the report table writes it.
    rt.ek = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(energy_line(rt), "Ek=NaNJ  Ep=0.0J  Eel=0.0J  Etot=NaNJ (ΔE=NaNJ)");
    rt = new_scene_runtime();
    rt.ep_elastic = std::numeric_limits<double>::infinity();
    rt.e0 = 1.0;
    EXPECT_EQ(energy_line(rt), "Ek=0.0J  Ep=0.0J  Eel=infJ  Etot=infJ (ΔE=+infJ)");
    rt.ep_grav = -std::numeric_limits<double>::infinity();
    rt.ep_elastic = 0.0;
    EXPECT_EQ(energy_line(rt), "Ek=0.0J  Ep=-infJ  Eel=0.0J  Etot=-infJ (ΔE=-infJ)");
}

// A readout's number in its fixed decimals, never a negative zero; a density too small for its decimals
// with the digits it needs.
TEST(Readouts, NoNegativeZeroAndSmallDensitiesWithTheirDigits) {
    EXPECT_EQ(fixed(-0.0004, 3), "0.000");
    EXPECT_EQ(fixed(-0.0004, 3, true), "+0.000");
    EXPECT_EQ(fixed(-0.0006, 3, true), "-0.001");
    EXPECT_EQ(fixed(-0.0, 1), "0.0");
    EXPECT_EQ(fixed(2.345, 2), "2.35");
    EXPECT_EQ(fixed_or_finer(3.5e-11, 2), "0.000000000035");
    EXPECT_EQ(fixed_or_finer(0.004, 2), "0.0040");
    EXPECT_EQ(fixed_or_finer(0.005, 2), "0.01");
    EXPECT_EQ(fixed_or_finer(2.5, 2), "2.50");
    EXPECT_EQ(fixed_or_finer(0.0, 2), "0.00");
    EXPECT_EQ(fixed_or_finer(1e-300, 3), "0.000000000000000");
    // A force straight down has no x part to show: cos 270° is -1.8e-16, not a negative number to write.
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Crate", BoxShape{1, 1}, {0, 1}));
    AppliedForce f;
    f.id = take_id(s);
    f.label = "F1";
    f.body_id = s.bodies[0].id;
    f.magnitude = 5.0;
    f.angle_deg = 270.0;
    s.forces.push_back(f);
    test::AppHarness h(std::move(s));
    h.app->doc.selection = Selection{SelectionKind::Force, f.id};
    EXPECT_NE(h.settle().widget(gui::WidgetKind::Label, "Fx = 0.00 N, Fy = -5.00 N"), nullptr);
}

TEST(Frame, ToolbarAndStatusBarShowTheirTexts) {
    AppHarness h(preset_atwood());
    const gui::FrameRecord& rec = h.settle();
    for (const char* text :
         {"▶ Play", "⏭ Step", "⏮ Reset", "New", "Open", "Save", "SVG", "CSV", "Undo", "Redo", "Liquid Ochre",
          "?", "↻", "⚙ Physics Studio", "⚡ Circuit Lab", "Kinora Physics"})
        EXPECT_NE(rec.widget(text), nullptr) << text;
    EXPECT_NE(rec.widget(gui::WidgetKind::ComboBox, "1x"), nullptr);
    EXPECT_NE(rec.widget(gui::WidgetKind::ComboBox, "Atwood Machine"), nullptr);
    EXPECT_NE(rec.widget(gui::WidgetKind::Label, "t=0.00s"), nullptr);
    EXPECT_NE(rec.widget(gui::WidgetKind::Label, tool_info(Tool::Select).hint), nullptr);
    EXPECT_NE(rec.widget(gui::WidgetKind::Label, energy_line(h.app->doc.runtime)), nullptr);
    // Empty history: both buttons greyed.
    EXPECT_FALSE(rec.widget("Undo")->enabled);
    EXPECT_FALSE(rec.widget("Redo")->enabled);
    // The scene painter ran: the free-body labels of both masses are on the canvas.
    EXPECT_NE(rec.text("G=19.6N"), nullptr);
    EXPECT_NE(rec.text("G=29.4N"), nullptr);
}

TEST(Frame, ClicksOnPlayAndTheThemeButton) {
    AppHarness h(preset_atwood());
    h.settle();
    h.click("▶ Play");
    EXPECT_TRUE(h.app->run.playing);
    h.frame();
    EXPECT_NE(h.last().widget("⏸ Pause"), nullptr);
    for (const char* label : {"Liquid Ochre", "Slate Dark", "Blueprint", "Paper Light"}) {
        h.click(label);
        h.frame();
    }
    EXPECT_EQ(h.app->shell.theme, StudioTheme::LiquidOchre);
    h.click("Liquid Ochre");
    h.frame();
    EXPECT_EQ(h.app->shell.theme, StudioTheme::SlateDark);
    EXPECT_TRUE(h.ui.context().dark_mode());
}

TEST(Frame, PaperLightGivesLightVisuals) {
    GuiStartRecord start;
    start.theme = StudioTheme::PaperLight;
    AppHarness h(std::move(start));
    h.frame();
    EXPECT_FALSE(h.ui.context().dark_mode());
}

TEST(Frame, KeyboardShortcuts) {
    AppHarness h(preset_atwood());
    h.settle();
    h.key(gui::Key::Space);
    EXPECT_TRUE(h.app->run.playing);
    h.key(gui::Key::Space);
    EXPECT_FALSE(h.app->run.playing);
    h.key(gui::Key::Period);
    EXPECT_FALSE(h.app->run.playing);
    EXPECT_GT(h.app->doc.runtime.sim_time, 0.0);
    h.key(gui::Key::R, {.ctrl = true});
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
    // Tool letters, and not with Alt.
    h.key(gui::Key::B);
    EXPECT_EQ(h.app->tools.tool, Tool::Block);
    EXPECT_NE(h.last().widget(gui::WidgetKind::Label, tool_info(Tool::Block).hint), nullptr);
    h.key(gui::Key::V, {.alt = true});
    EXPECT_EQ(h.app->tools.tool, Tool::Block);
    h.key(gui::Key::V, {.shift = true});
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
    h.key(gui::Key::Escape);
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
    // Ctrl+D only duplicates bodies; Ctrl+Z and Ctrl+Y walk the history.
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    const size_t bodies = h.app->doc.scene.bodies.size();
    h.key(gui::Key::D, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies + 1);
    h.key(gui::Key::Z, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies);
    h.key(gui::Key::Z, {.ctrl = true, .shift = true});
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies + 1);
    h.key(gui::Key::Z, {.ctrl = true});
    h.key(gui::Key::Y, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies + 1);
    // Undo and redo clear the selection.
    EXPECT_FALSE(h.app->doc.selection.has_value());
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    h.key(gui::Key::Delete);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies);
    h.key(gui::Key::G);
    EXPECT_TRUE(h.app->view.show_drawer);
    // A quick Ctrl+S whose Ctrl is already up when the frame reads the keyboard: the event's own
    // modifiers count, so it saves and does not pick the Spring tool.
    gui::FrameInput quick = gui::with_key(h.ui.next_input(), gui::Key::S, {.ctrl = true});
    quick.modifiers = {};
    h.ui.frame(h.update(), quick);
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
    ASSERT_EQ(h.dialogs->asked.size(), 1u);
    EXPECT_EQ(h.dialogs->asked[0].title, "Save Physics Preset");
    h.key(gui::Key::F1);
    EXPECT_TRUE(h.app->shell.show_shortcuts);
    EXPECT_NE(h.last().widget(gui::WidgetKind::Window, "Keyboard Shortcuts & Controls"), nullptr);
}

TEST(Frame, WheelZoomsAboutThePointer) {
    AppHarness h(preset_atwood());
    h.settle();
    const double before = h.app->view.camera.scale;
    gui::FrameInput in = gui::with_pointer(h.ui.next_input(), {500.0f, 400.0f});
    h.ui.frame(h.update(), in);
    h.ui.frame(h.update(), gui::with_wheel(h.ui.next_input(), {0.0f, 100.0f}));
    EXPECT_NEAR(h.app->view.camera.scale, before * 1.22, 1e-9);
}

}  // namespace
}  // namespace kinora::classic

namespace kinora::classic {
namespace {

using test::AppHarness;

TEST(Toolbar, PresetMenuNewAndUndoButton) {
    AppHarness h(preset_atwood());
    h.settle();
    h.click("Atwood Machine");
    h.settle();
    const std::string springs(preset_title(find_preset("springs")));
    const gui::WidgetRecord* entry = h.last().widget(gui::WidgetKind::Selectable, springs);
    ASSERT_NE(entry, nullptr) << "the preset menu did not open";
    EXPECT_TRUE(h.last().widget(gui::WidgetKind::Selectable, "Atwood Machine")->selected);
    h.ui.click(h.update(), entry->rect.center());
    EXPECT_EQ(h.app->doc.scene.name, springs);
    h.settle();
    // One click never loses the work: Undo is on and brings the replaced scene back.
    ASSERT_TRUE(h.last().widget("Undo")->enabled);
    h.click("Undo");
    EXPECT_EQ(h.app->doc.scene.name, "Atwood Machine");
    h.settle();
    // The undo is a change no save wrote: New asks first, and Discard lets it go on.
    h.click("New");
    EXPECT_EQ(h.app->doc.scene.name, "Atwood Machine");
    h.settle();
    const gui::WidgetRecord* discard = nullptr;
    for (const gui::WidgetRecord* w : h.last().widgets_of(gui::WidgetKind::Button))
        if (w->text == "Discard" && w->id.find("Unsaved Changes") != std::string::npos) discard = w;
    ASSERT_NE(discard, nullptr) << "no question before New";
    h.record = &h.ui.click(h.update(), discard->rect.center());
    EXPECT_EQ(h.app->doc.scene.name, blank_scene().name);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), blank_scene().bodies.size());
}

TEST(Toolbar, SpeedMenuStepAndReset) {
    AppHarness h(preset_atwood());
    h.settle();
    h.click("1x");
    h.settle();
    const gui::WidgetRecord* four = h.last().widget(gui::WidgetKind::Selectable, "4x");
    ASSERT_NE(four, nullptr);
    h.ui.click(h.update(), four->rect.center());
    EXPECT_EQ(h.app->run.sim_speed, 4.0);
    h.settle();
    EXPECT_NE(h.last().widget(gui::WidgetKind::ComboBox, "4x"), nullptr);
    h.click("⏭ Step");
    EXPECT_NEAR(h.app->doc.runtime.sim_time, 1.0 / 60.0, 1e-12);
    h.settle();
    EXPECT_NE(h.last().widget(gui::WidgetKind::Label, "t=0.02s"), nullptr);
    h.click("⏮ Reset");
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
}

TEST(Updater, DownloadStartsWithTheAnnouncedSize) {
    AppHarness h;
    UpdateInfo info;
    info.version = "0.15.0";
    info.tag_name = "v0.15.0";
    info.title = "Kinora Physics 0.15.0";
    info.size = 4321;
    (*h.check_sender)->send(UpdateMessage{UpdateMessage::Available{info}});
    h.app->shell.show_updater = true;
    h.settle();
    ASSERT_NE(h.last().widget(gui::WidgetKind::Window, "Kinora Physics — About & Updates"), nullptr);
    h.click("⬇ Download & Install v0.15.0");
    const auto* downloading = std::get_if<UpdateDownloading>(&h.app->shell.update_state);
    ASSERT_NE(downloading, nullptr);
    EXPECT_EQ(downloading->downloaded, 0u);
    EXPECT_EQ(downloading->total, 4321u);
    EXPECT_TRUE(h.app->shell.update_receiver.has_value());
    h.settle();
    EXPECT_FALSE(h.last().widget("Check for Updates")->enabled);
}

}  // namespace
}  // namespace kinora::classic

namespace kinora::classic {
namespace {

TEST(Canvas, TheFramingFollowsTheCanvasUntilTheCameraIsMoved) {
    test::AppHarness h(preset_atwood());
    h.settle();
    const Camera framed = h.app->view.camera;
    h.app->view.show_drawer = true;  // the drawer takes 195 points off the canvas
    h.frame();
    h.frame();
    EXPECT_NE(h.app->view.camera, framed);
    EXPECT_EQ(h.app->view.camera, *h.app->view.fitted_camera);
    // Once the user zooms, the camera is theirs.
    h.ui.frame(h.update(), gui::with_pointer(h.ui.next_input(), {500.0f, 400.0f}));
    h.ui.frame(h.update(), gui::with_wheel(h.ui.next_input(), {0.0f, 100.0f}));
    const Camera zoomed = h.app->view.camera;
    h.app->view.show_drawer = false;
    h.frame();
    h.frame();
    EXPECT_EQ(h.app->view.camera, zoomed);
}

}  // namespace
}  // namespace kinora::classic
