// The classic window's start, the order of its frame and its toolbar and status bar as a person meets
// them: what a new window holds, the keys a focused text field keeps, the toolbar's hover texts, what
// Reset, New and the preset menu leave behind, and the status bar's two layouts; then tens of thousands
// of random presses, drags, wheel turns, keys and typed text over every tool, panel and window, which
// must never trip one of Dear ImGui's checks or take a second for a frame.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "gui_kit/gui_kit.h"
#include "gui_kit/input_batch.h"
#include "model/version.h"
#include "presets/builders.h"
#include "presets/registry.h"
#include "support/circuits.h"
#include "support/toolbar_items.h"
#include "updater/update_channel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace kinora::classic {
namespace {

// The most processor time one frame may take, in the tree the test runs in: a second of the optimised
// program. The sanitizer tree runs unoptimised with every memory access checked, some 25 times slower (a
// frame of 40 ms here takes a second there); a plain unoptimised tree some five times.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kFrameBudgetSeconds = 25.0;
#elif !defined(NDEBUG)
constexpr double kFrameBudgetSeconds = 5.0;
#else
constexpr double kFrameBudgetSeconds = 1.0;
#endif

using gui::Key;
using gui::WidgetKind;
using test::AppHarness;

TEST(StartUp, ANewWindowHoldsTheDefaultPresetAndTheStartValues) {
    AppHarness h;
    const ClassicApp& app = *h.app;
    EXPECT_EQ(app.doc.scene, preset_inclined_pulley());
    EXPECT_EQ(app.doc.baseline, app.doc.scene);
    EXPECT_FALSE(app.doc.history.can_undo());
    EXPECT_FALSE(app.doc.history.can_redo());
    EXPECT_FALSE(app.doc.selection);
    EXPECT_FALSE(app.doc.lab_box);
    EXPECT_EQ(app.tools.tool, Tool::Select);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(app.tools.gesture));
    EXPECT_FALSE(app.tools.ruler);
    EXPECT_FALSE(app.tools.context_menu);
    EXPECT_EQ(app.view.camera, (Camera{{0.0, 3.2}, 68.0}));
    EXPECT_TRUE(app.view.fit_request);
    EXPECT_EQ(app.view.options, ViewOptions{});
    EXPECT_EQ(app.view.options.snap_step, 0.5);
    EXPECT_EQ(app.view.options.vector_scale, 3.2);
    EXPECT_TRUE(app.view.options.show_grid && app.view.options.snap && app.view.options.show_fbd &&
                app.view.options.force_labels && app.view.options.arcs && app.view.options.trails);
    EXPECT_FALSE(app.view.options.weight_decomposition || app.view.options.velocity_accel);
    EXPECT_FALSE(app.run.playing);
    EXPECT_EQ(app.run.sim_speed, 1.0);
    EXPECT_EQ(app.run.step_accumulator, 0.0);
    EXPECT_FALSE(app.shell.status.text);
    EXPECT_FALSE(app.shell.lab_tab);
    EXPECT_EQ(app.lab.schematic.name, "Motor Control Box");
    EXPECT_EQ(app.lab.lab_time, 0.0);
    // The start-up check runs; its window is closed.
    EXPECT_EQ(*h.checks_started, 1);
    EXPECT_TRUE(app.shell.update_receiver.has_value());
    EXPECT_TRUE(std::holds_alternative<UpdateChecking>(app.shell.update_state));
    EXPECT_FALSE(app.shell.show_updater || app.shell.show_shortcuts || app.view.show_drawer);
    EXPECT_EQ(app.view.drawer_graph, 1);
    EXPECT_EQ(app.view.side_tab, 0);
    EXPECT_EQ(app.tools.cog_teeth, 12u);
    EXPECT_FALSE(app.tools.cog_auto_match);
    EXPECT_TRUE(app.tools.auto_axle_pin);
    EXPECT_EQ(app.tools.wheel_grip, 1.0);
    EXPECT_FALSE(app.tools.polygon_static || app.tools.belt_connector_mode);
    EXPECT_EQ(app.tools.polygon_preset.kind, 0u);
    EXPECT_EQ(app.tools.electric_mode, 0);
    // Reports and energies are valid before the first step.
    EXPECT_EQ(app.doc.runtime.sim_time, 0.0);
    EXPECT_TRUE(app.doc.runtime.e0.has_value());
    EXPECT_EQ(app.doc.runtime.body_reports.size(), app.doc.scene.bodies.size());
}

TEST(StartUp, TheStartRecordGivesTheSceneThePlayFlagAndTheTheme) {
    GuiStartRecord start;
    start.scene = preset_atwood();
    start.play = true;
    start.theme = StudioTheme::Blueprint;
    AppHarness h(std::move(start));
    EXPECT_EQ(h.app->doc.scene, preset_atwood());
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
    EXPECT_EQ(h.app->shell.theme, StudioTheme::Blueprint);
    EXPECT_EQ(h.app->shell.applied_theme, StudioTheme::Blueprint);
    EXPECT_TRUE(h.app->run.playing);
    // With play on, the first frame already steps; the reset target is the scene as loaded.
    h.frame(1.0 / 60.0);
    EXPECT_GT(h.app->doc.runtime.sim_time, 0.0);
    EXPECT_EQ(h.app->doc.baseline, preset_atwood());
    EXPECT_NE(h.last().widget("Blueprint"), nullptr);
}

// A text field being edited keeps every key, F1 and Ctrl+S included.
TEST(Keyboard, AFocusedTextFieldKeepsEveryShortcut) {
    AppHarness h(preset_atwood());
    h.settle();
    const gui::WidgetRecord* title = h.last().widget(WidgetKind::TextField, h.app->doc.scene.name);
    ASSERT_NE(title, nullptr) << "the World & Solver page shows the scene's title";
    h.ui.click(h.update(), title->rect.center());
    h.frame();
    ASSERT_TRUE(h.ui.context().wants_keyboard());
    const Scene before = h.app->doc.scene;
    h.key(Key::F1);
    h.key(Key::Space);
    h.key(Key::Period);
    h.key(Key::S, {.ctrl = true});
    h.key(Key::O, {.ctrl = true});
    h.key(Key::G);
    h.key(Key::Home);
    h.app->view.fit_request = false;
    h.key(Key::Num0);
    h.type("?");
    EXPECT_FALSE(h.app->shell.show_shortcuts);
    EXPECT_FALSE(h.app->run.playing);
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
    EXPECT_TRUE(h.dialogs->asked.empty());
    EXPECT_FALSE(h.app->view.show_drawer);
    EXPECT_FALSE(h.app->view.fit_request);
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
    // What was typed went into the title once Enter ended the edit, not into the scene's items.
    h.key(Key::Enter);
    EXPECT_EQ(h.app->doc.scene.bodies, before.bodies);
    EXPECT_NE(h.app->doc.scene.name, before.name);
    EXPECT_FALSE(h.ui.context().wants_keyboard());
}

TEST(Keyboard, SaveAndOpenInOneFrameRunSaveFirst) {
    AppHarness h(preset_atwood());
    h.settle();
    gui::FrameInput in = gui::with_key(h.ui.next_input(), Key::O, {.ctrl = true});
    in = gui::with_key(in, Key::S, {.ctrl = true});
    in.modifiers = {.ctrl = true};
    h.ui.frame(h.update(), in);
    ASSERT_EQ(h.dialogs->asked.size(), 2u);
    EXPECT_EQ(h.dialogs->asked[0].title, "Save Physics Preset");
    EXPECT_EQ(h.dialogs->asked[1].title, "Open Physics Preset");
}

TEST(Keyboard, PeriodWhilePlayingPausesAndStepsOnce) {
    AppHarness h(preset_atwood());
    h.settle();
    h.key(Key::Space);
    ASSERT_TRUE(h.app->run.playing);
    const double t = h.app->doc.runtime.sim_time;
    h.key(Key::Period);
    EXPECT_FALSE(h.app->run.playing);
    EXPECT_NEAR(h.app->doc.runtime.sim_time, t + 1.0 / 60.0, 1e-12);
    // Space later in the run leaves the reset target as the run began.
    h.app->doc.scene.name = "moved on";
    h.key(Key::Space);
    EXPECT_EQ(h.app->doc.baseline.name, preset_atwood().name);
}

TEST(History, LoadingStopsAndDropsGesturesMenuRulerAndTheLabsBox) {
    AppHarness h(preset_atwood());
    h.frame();
    h.app->run.playing = true;
    h.app->run.step_accumulator = 0.01;
    h.app->tools.tool = Tool::Polygon;
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    h.app->tools.context_menu = BodyContextMenu{{200, 200}, h.app->doc.scene.bodies[0].id};
    h.app->tools.ruler = RulerMeasurement{{0, 0}, {1, 1}};
    h.app->doc.lab_box = 99;
    const Camera camera = h.app->view.camera;
    advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 0.05);
    load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab, preset_atwood());
    EXPECT_FALSE(h.app->run.playing);
    EXPECT_EQ(h.app->run.step_accumulator, 0.0);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    EXPECT_FALSE(h.app->tools.context_menu) << "the menu's body id named a body of the scene replaced";
    EXPECT_FALSE(h.app->tools.ruler);
    EXPECT_FALSE(h.app->doc.lab_box);
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0);
    EXPECT_TRUE(h.app->doc.runtime.trails.empty() ||
                std::all_of(h.app->doc.runtime.trails.begin(), h.app->doc.runtime.trails.end(),
                            [](const auto& t) { return t.second.empty(); }));
    EXPECT_EQ(h.app->view.camera, camera) << "only the fit request moves it, on the next canvas frame";
    EXPECT_TRUE(h.app->view.fit_request);
    EXPECT_FALSE(h.app->doc.history.can_redo());
}

TEST(History, UndoClearsTheSelectionAndEditsAfterTheStartLeaveTheResetTarget) {
    AppHarness h(preset_atwood());
    const Selection first{SelectionKind::Body, h.app->doc.scene.bodies[0].id};
    h.app->doc.selection = Selection{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    duplicate_selection(h.app->doc, h.app->run, h.app->tools, h.app->shell.status);
    h.app->doc.selection = first;  // in the scene before and after the undo
    undo(h.app->doc, h.app->run, h.app->tools);
    EXPECT_FALSE(h.app->doc.selection);

    // Once the run has started, a duplicate is not part of what Reset restores.
    h.app->run.playing = true;
    advance_simulation(h.app->doc, h.app->run, h.app->shell.status, 0.05);
    h.app->run.playing = false;
    const Scene target = h.app->doc.baseline;
    h.app->doc.selection = first;
    duplicate_selection(h.app->doc, h.app->run, h.app->tools, h.app->shell.status);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), target.bodies.size() + 1);
    EXPECT_EQ(h.app->doc.baseline, target);
    reset_scene(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene, target);
    // Reset keeps the history and the selection.
    EXPECT_TRUE(h.app->doc.history.can_undo());
    EXPECT_TRUE(h.app->doc.selection.has_value());
}

// Every button of the toolbar says what it does when the pointer rests on it.
TEST(Toolbar, HoverTexts) {
    AppHarness h(preset_atwood());
    // Greyed buttons show no hover text: one step to undo and one to redo.
    take_undo_step(h.app->doc);
    take_undo_step(h.app->doc);
    undo(h.app->doc, h.app->run, h.app->tools);
    h.settle();
    const std::pair<const char*, std::string> cases[] = {
        {"Kinora Physics", fmt::format("Kinora Physics v{} — Click for About & GitHub Updater", kAppVersion)},
        {"▶ Play", "Start / Pause simulation (Space)"},
        {"⏭ Step", "Advance 1/60 s (.)"},
        {"⏮ Reset", "Restore initial drawn state (Ctrl+R)"},
        {"New", "Clear to blank canvas with ground"},
        {"Open", "Open saved preset (.kinx / .json) (Ctrl+O)"},
        {"Save", "Save current scene as a .kinx preset (Ctrl+S)"},
        {"SVG", "Export textbook vector diagram (.svg)"},
        {"CSV", "Export recorded telemetry spreadsheet (.csv)"},
        {"Undo", "Undo (Ctrl+Z)"},
        {"Redo", "Redo (Ctrl+Y)"},
        {"Liquid Ochre", "Cycle studio color theme (Liquid Ochre / Slate Dark / Blueprint / Paper Light)"},
        {"?", "Keyboard shortcuts & mouse reference (F1 / ?)"},
        {"↻", "Check GitHub for Kinora Physics updates"},
    };
    for (const auto& [button, hover] : cases) {
        const gui::WidgetRecord* w = h.last().widget(WidgetKind::Button, button);
        ASSERT_NE(w, nullptr) << button;
        h.move(w->rect.center());
        h.frame();
        EXPECT_NE(h.last().widget(WidgetKind::Tooltip, hover), nullptr) << button;
    }
    // The header's version shows where the bar has room for it (the name's hover text tells it anyway),
    // and a preset entry's summary with its slug.
    {
        AppHarness wide(preset_atwood());
        wide.ui = gui::Headless({1900.0f, 820.0f});
        wide.settle();
        wide.settle();
        EXPECT_NE(wide.last().widget(WidgetKind::Label, fmt::format("v{}", kAppVersion)), nullptr);
    }
    h.click("Atwood Machine");
    h.settle();
    const PresetInfo& info = kPresets[find_preset("atwood")];
    h.move(h.last().widget(WidgetKind::Selectable, std::string(info.title))->rect.center());
    h.frame();
    EXPECT_NE(
        h.last().widget(WidgetKind::Tooltip, fmt::format("{}\nCLI: --preset {}", info.summary, info.slug)),
        nullptr);
}

// Left to right, on one line at the default width and wider (tighter at the default width), wrapping onto
// a further line where the window is too narrow for that.
TEST(Toolbar, TheOrderOfTheBar) {
    for (const float width : {880.0f, 1320.0f, 1900.0f}) {
        SCOPED_TRACE(width);
        AppHarness h(preset_atwood());
        h.ui = gui::Headless({width, 820.0f});
        // The window shows the logo in the header: any picture takes the same room.
        h.app->shell.logo = h.ui.context().load_texture(gui::RgbaImage{1, 1, {255, 255, 255, 255}});
        h.settle();
        h.settle();
        const gui::FrameRecord& rec = h.settle();
        float x = -1.0f, y = -1.0f;
        int lines = 1;
        for (const char* text : test::kToolbarItems) {
            const gui::WidgetRecord* w = rec.widget(text);
            ASSERT_NE(w, nullptr) << text;
            if (y >= 0.0f && w->rect.center().y > y + 12.0f) {
                ++lines;  // wrapped: the next line starts at the left again
                EXPECT_LT(w->rect.left, x) << text;
            } else {
                EXPECT_GT(w->rect.left, x) << text << " stands left of the element before it";
                if (y >= 0.0f) {
                    EXPECT_NEAR(w->rect.center().y, y, 12.0f) << text;
                }
            }
            x = w->rect.left;
            y = w->rect.center().y;
        }
        EXPECT_EQ(lines, width < 1000.0f ? 2 : 1);
        for (const gui::WidgetRecord& w : rec.widgets)
            if (w.id.rfind("top toolbar/", 0) == 0) {
                EXPECT_LE(w.rect.right, width - 10.0f) << w.text;
            }
        EXPECT_NEAR(rec.widget(WidgetKind::ComboBox, "Atwood Machine")->rect.width(),
                    width < 1000.0f ? 160.0f : 225.0f, 1.0f);
        EXPECT_NEAR(rec.widget(WidgetKind::ComboBox, "1x")->rect.width(), 56.0f, 1.0f);
    }
}

// A preset name longer than the preset box ends in "…" after a whole word and shows whole on hover.
TEST(Toolbar, ALongPresetNameEndsInAnEllipsisAfterAWholeWord) {
    const std::string name(preset_title(find_preset("archimedes")));
    AppHarness h(build_preset(find_preset("archimedes")));
    h.settle();
    h.settle();
    const gui::WidgetRecord* box = nullptr;
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.kind == WidgetKind::ComboBox && w.id == "top toolbar/preset") box = &w;
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->text, name);
    ASSERT_TRUE(box->text.ends_with("…")) << box->text;
    const std::string start = box->text.substr(0, box->text.size() - std::string("…").size());
    EXPECT_EQ(name.rfind(start, 0), 0u);
    EXPECT_EQ(name[start.size()], ' ') << "cut inside a word";
    EXPECT_LT(h.ui.context().text_size(box->text, gui::RichText(box->text).resolved_font()).x,
              box->rect.width() - 20.0f)
        << "the shown text runs under the box's arrow";
    h.move(box->rect.center());
    h.frame();
    EXPECT_NE(h.last().widget(WidgetKind::Tooltip, name), nullptr);
}

// The preset list opens over the canvas's floating bar: an entry where the bar lies is shown, and a
// click there chooses the preset rather than a switch of the bar.
TEST(Toolbar, ThePresetListLiesAboveTheCanvasBar) {
    AppHarness h(preset_atwood());
    h.settle();
    // The buttons of the floating bar over the canvas's top left corner.
    gui::Rect bar{1e9f, 1e9f, -1e9f, -1e9f};
    for (const gui::WidgetRecord& w : h.last().widgets) {
        if (w.id.rfind("central/canvas bars/", 0) != 0 || w.kind == WidgetKind::Area) continue;
        bar = {std::min(bar.left, w.rect.left), std::min(bar.top, w.rect.top),
               std::max(bar.right, w.rect.right), std::max(bar.bottom, w.rect.bottom)};
    }
    ASSERT_FALSE(bar.empty());
    h.click("Atwood Machine");
    h.settle();
    // The entry that covers most of the bar, clicked in the middle of what it covers.
    const gui::WidgetRecord* covered = nullptr;
    gui::Rect shared;
    for (const gui::WidgetRecord* w : h.last().widgets_of(WidgetKind::Selectable)) {
        const gui::Rect over = w->rect.intersect(bar);
        if (w->id.find("preset") == std::string::npos || w->text == "Atwood Machine" || over.empty())
            continue;
        if (!covered || over.width() * over.height() > shared.width() * shared.height()) {
            covered = w;
            shared = over;
        }
    }
    ASSERT_NE(covered, nullptr) << "no entry of the list lies over the bar";
    const std::string chosen = covered->text;
    const ViewOptions view = h.app->view.options;
    const bool drawer = h.app->view.show_drawer;
    h.ui.click(h.update(), shared.center());
    EXPECT_EQ(h.app->doc.scene.name, chosen);
    EXPECT_EQ(h.app->view.options, view);
    EXPECT_EQ(h.app->view.show_drawer, drawer);
}

TEST(Toolbar, GreyedUndoIgnoresClicksAndNewMatchesNoPreset) {
    AppHarness h(preset_atwood());
    h.settle();
    const Scene before = h.app->doc.scene;
    h.click("Undo");
    h.click("Redo");
    EXPECT_EQ(h.app->doc.scene, before);
    h.click("New");
    EXPECT_FALSE(h.app->doc.history.can_redo());
    h.settle();
    h.click(blank_scene().name);
    h.settle();
    int entries = 0, highlighted = 0;
    for (const gui::WidgetRecord* w : h.last().widgets_of(WidgetKind::Selectable)) {
        if (w->id.find("preset") == std::string::npos) continue;
        ++entries;
        highlighted += w->selected;
    }
    EXPECT_EQ(entries, kPresetCount);
    EXPECT_EQ(highlighted, 0);
}

TEST(Toolbar, ChoosingTheShownPresetRebuildsItFromScratch) {
    AppHarness h(preset_atwood());
    h.app->doc.scene.bodies[0].pos.x += 3.0;
    h.settle();
    h.click("Atwood Machine");
    h.settle();
    h.ui.click(h.update(), h.last().widget(WidgetKind::Selectable, "Atwood Machine")->rect.center());
    EXPECT_EQ(h.app->doc.scene.bodies[0].pos, preset_atwood().bodies[0].pos);
    AppHarness fresh;
    load_scene_into_app(fresh.app->doc, fresh.app->run, fresh.app->tools, fresh.app->view, fresh.app->lab,
                        preset_atwood());
    EXPECT_EQ(h.app->doc.scene, fresh.app->doc.scene);
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
}

std::vector<const gui::WidgetRecord*> status_widgets(const gui::FrameRecord& rec) {
    std::vector<const gui::WidgetRecord*> out;
    for (const gui::WidgetRecord& w : rec.widgets)
        if (w.id.rfind("status bar", 0) == 0 && w.kind != WidgetKind::Panel) out.push_back(&w);
    return out;
}

TEST(StatusBar, HintAloneOrMessageSeparatorAndHintAndTheEnergyAtTheRightEdge) {
    AppHarness h(preset_atwood());
    h.settle();
    std::vector<const gui::WidgetRecord*> row = status_widgets(h.last());
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.front()->text, tool_info(Tool::Select).hint);
    EXPECT_NEAR(row.front()->rect.left, 10.0f, 0.5f) << "no leading separator";
    const float hint_width = row.front()->rect.width();
    const gui::WidgetRecord* energy = h.last().widget(WidgetKind::Label, energy_line(h.app->doc.runtime));
    ASSERT_NE(energy, nullptr);
    EXPECT_NEAR(energy->rect.right, 1320.0f - 10.0f, 2.0f);

    set_status(h.app->shell.status, "Saved /tmp/x.kinx");
    h.frame();
    row = status_widgets(h.last());
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row[0]->text, "Saved /tmp/x.kinx");
    EXPECT_NEAR(row[0]->rect.left, 10.0f, 0.5f);
    EXPECT_EQ(row[1]->text, tool_info(Tool::Select).hint);
    EXPECT_NEAR(row[1]->rect.width(), hint_width, 0.5f);
    // A separator between the two: more than one item gap apart.
    EXPECT_GT(row[1]->rect.left - row[0]->rect.right, 1.5f * h.ui.context().style().spacing.item_spacing.x);

    // On the Circuit Lab's screen the message and the energy stay, but not the canvas tool's hint: the Lab's
    // tools are its own.
    h.app->shell.lab_tab = true;
    h.settle();
    EXPECT_NE(h.last().widget(WidgetKind::Label, "Saved /tmp/x.kinx"), nullptr);
    EXPECT_NE(h.last().widget(WidgetKind::Label, energy_line(h.app->doc.runtime)), nullptr);
    EXPECT_EQ(h.last().widget(WidgetKind::Label, tool_info(Tool::Select).hint), nullptr);
}

// A run that cannot go on, started with Play as a person would: the first frame pauses it and the status
// bar gives the reason in the words of every front end.
TEST(StatusBar, PlayStopsWhereTheRunCannotGoOnAndSaysWhy) {
    struct Case {
        const char* name;
        Scene scene;
        std::string message;
    };
    Scene wall = empty_scene();
    CircuitModule box;
    box.id = take_id(wall);
    box.label = "Lamp wall";
    box.pos = {0, 3};
    box.schematic = testing::lamp_mesh(72);
    wall.circuits.push_back(std::move(box));
    Scene ball = blank_scene();
    Body b = new_body(take_id(ball), "Ball", CircleShape{-1e308}, {0, 2});
    b.is_static = false;
    b.mass = 1.0;
    ball.bodies.push_back(b);
    const Case cases[] = {
        {"a circuit too large to solve", std::move(wall),
         "circuit box 'Lamp wall' is too large to solve: its 5188 nodes would need more than 16777216 matrix "
         "entries or 16777216 elimination steps"},
        {"energies no longer finite", std::move(ball),
         "the simulation diverged: the energy of body 'Ball' is no longer finite at t = 0.017 s"},
    };
    for (const Case& c : cases) {
        AppHarness h(c.scene);
        h.settle();
        h.click("▶ Play");
        for (int i = 0; i < 20 && !h.app->shell.status.text; ++i) h.frame();
        const std::vector<const gui::WidgetRecord*> row = status_widgets(h.frame());
        ASSERT_FALSE(row.empty()) << c.name;
        EXPECT_EQ(row.front()->text, c.message) << c.name;
        EXPECT_NE(h.last().widget("▶ Play"), nullptr) << c.name << ": paused";
        EXPECT_NEAR(h.app->doc.runtime.sim_time, 1.0 / 60.0, 1e-12) << c.name << ": the one frame shown";
    }
}

// In the narrowest window a long message still leaves the energy line whole at the right edge; the hint
// is cut where the energy line begins.
TEST(StatusBar, ALongMessageInTheNarrowestWindowLeavesTheEnergyLineInPlace) {
    AppHarness h(preset_atwood());
    h.ui = gui::Headless({880.0f, 560.0f});
    set_status(h.app->shell.status,
               "Invalid preset file: Invalid preset file: expected value at line 1 column 1 of " +
                   std::string(40, 'x') + ".kinx");
    h.settle();
    const gui::WidgetRecord* energy = h.last().widget(WidgetKind::Label, energy_line(h.app->doc.runtime));
    ASSERT_NE(energy, nullptr);
    EXPECT_NEAR(energy->rect.right, 880.0f - 10.0f, 2.0f);
    EXPECT_GT(energy->rect.left, 400.0f);
    const gui::WidgetRecord* message = h.last().widget(WidgetKind::Label, *h.app->shell.status.text);
    ASSERT_NE(message, nullptr);
    EXPECT_NEAR(message->rect.left, 10.0f, 0.5f);
    EXPECT_GT(message->rect.right, energy->rect.left) << "the message is longer than its room: it is cut";
    // With room enough the line stands where it always does, after the hint.
    h.app->shell.status.text.reset();
    h.ui = gui::Headless({1320.0f, 820.0f});
    h.settle();
    const gui::WidgetRecord* hint = h.last().widget(WidgetKind::Label, tool_info(Tool::Select).hint);
    energy = h.last().widget(WidgetKind::Label, energy_line(h.app->doc.runtime));
    ASSERT_TRUE(hint && energy);
    EXPECT_LT(hint->rect.right, energy->rect.left);
    EXPECT_NEAR(energy->rect.right, 1320.0f - 10.0f, 2.0f);
}

TEST(StatusBar, AToolClickedInTheColumnShowsItsHintFromTheNextFrame) {
    AppHarness h(preset_atwood());
    h.settle();
    const gui::WidgetRecord* block = nullptr;
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.id.find("tool column") != std::string::npos && w.text == "Block") block = &w;
    ASSERT_NE(block, nullptr);
    h.ui.click(h.update(), block->rect.center());
    EXPECT_EQ(h.app->tools.tool, Tool::Block);
    h.frame();
    EXPECT_NE(h.last().widget(WidgetKind::Label, tool_info(Tool::Block).hint), nullptr);
}

// --- Random input ---------------------------------------------------------------------------------------
// Window events as the window system sends them, gathered into frames by the same batcher as the real
// window's, aimed at what the last frame showed (its widgets, panel edges, the canvas) and at anything
// else, with window sizes down to a few points. Fixed seeds: a fault found here shows again with its seed
// and event number. KINORA_RANDOM_INPUT="first-seed count events" runs other seeds for longer locally.

// Where a fault stopped the run, for a report that ends the process (an assertion, a sanitizer).
char g_random_input_place[160] = "random input: not started";

void say_where(int) {
    const ssize_t n = write(2, g_random_input_place, std::strlen(g_random_input_place));
    (void)n;
}

void on_abort(int sig) {
    say_where(sig);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// splitmix64: the same numbers on every machine and library.
struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }
    float between(float a, float b) { return a + (b - a) * static_cast<float>((next() >> 40) * 0x1.0p-24); }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[below(v.size())];
    }
};

// Answers the file dialogs at random: cancelled, a file in the test's folder, a folder that is not there,
// or no dialog at all.
class RandomDialogs : public FileDialogHost {
public:
    RandomDialogs(Rng& rng, std::string dir) : rng_(rng), dir_(std::move(dir)) {}
    Result<std::optional<std::string>> choose(const FileDialogRequest&) override {
        const std::size_t r = rng_.below(10);
        if (r < 5) return std::optional<std::string>();
        if (r == 5) return make_error("no dialog");
        if (r == 6) return std::optional<std::string>("/nonexistent/folder/scene.kinx");
        static const std::vector<std::string> names{"a.kinx", "b.json", "c.csv", "d.svg", "noext"};
        return std::optional<std::string>(dir_ + "/" + rng_.pick(names));
    }

private:
    Rng& rng_;
    std::string dir_;
};

class RandomWindow {
public:
    RandomWindow(std::uint64_t seed, const std::string& dir) : rng_{seed}, ui_({1320.0f, 820.0f}) {
        services_.dialogs = std::make_shared<RandomDialogs>(rng_, dir);
        auto answer = [this] { return updater_answer(); };
        services_.start_check = answer;
        services_.start_download = [answer](UpdateInfo) { return answer(); };
        services_.relaunch = [](const std::string&) { return ok_status(); };
        GuiStartRecord start;
        start.scene = build_preset(static_cast<std::uint8_t>(seed % kPresetCount));
        start.theme = static_cast<StudioTheme>(seed % 4);
        start.play = seed % 3 == 0;
        app_ = new_classic_app(std::move(start), services_);
        size_ = {1320.0f, 820.0f};
        frame();
        frame();
    }

    // Runs macros until about `events` window events were sent; the seed and the event number of a
    // failure go into its message.
    void run(std::uint64_t seed, int events) {
        while (sent_ < events && !::testing::Test::HasFatalFailure()) {
            std::snprintf(g_random_input_place, sizeof g_random_input_place,
                          "\nrandom input: seed %llu, event %d\n", static_cast<unsigned long long>(seed),
                          sent_);
            macro();
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "seed " << seed << ", event " << sent_;
                return;
            }
        }
    }

    double slowest() const { return slowest_; }
    int frames() const { return frames_; }

private:
    UpdateReceiver updater_answer() {
        auto [tx, rx] = make_channel<UpdateMessage>();
        UpdateInfo info{"v9.9.9",
                        "9.9.9",
                        "Big release",
                        "notes\nmore notes",
                        "https://example.org/r",
                        "asset.tar.gz",
                        "https://example.org/a",
                        4096};
        switch (rng_.below(5)) {
            case 0:
                tx.send(UpdateMessage{UpdateMessage::Available{info}});
                break;
            case 1:
                tx.send(UpdateMessage{UpdateMessage::UpToDate{}});
                break;
            case 2:
                tx.send(UpdateMessage{UpdateMessage::Progress{1024, 4096}});
                tx.send(UpdateMessage{UpdateMessage::Finished{InstalledUpdate{"9.9.9", "/tmp/x"}}});
                break;
            case 3:
                tx.send(UpdateMessage{UpdateMessage::Error{"offline"}});
                break;
            default:
                senders_.push_back(std::move(tx));  // a check that never answers
                break;
        }
        return std::move(rx);
    }

    void frame(float dt = 1.0f / 60.0f) {
        gui::FrameInput in = batcher_.take();
        in.screen_size = size_;
        time_ += dt;
        in.time = time_;
        in.dt = dt;
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        const gui::FrameRecord& record =
            ui_.frame([this](gui::Context& ctx) { classic_app_update(*app_, ctx); }, in);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        const double spent =
            static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
        slowest_ = std::max(slowest_, spent);
        ++frames_;
        EXPECT_LT(spent, kFrameBudgetSeconds) << "a frame took " << spent << " s of processor time";
        targets_.clear();
        edges_.clear();
        for (const gui::WidgetRecord& w : record.widgets) {
            const gui::Rect& r = w.rect;
            if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) ||
                !std::isfinite(r.bottom)) {
                ADD_FAILURE() << "widget " << w.id << " at a rectangle that is not finite";
                continue;
            }
            if (w.kind == gui::WidgetKind::Panel) {
                edges_.push_back(r);
            } else if (w.kind != gui::WidgetKind::Label && w.kind != gui::WidgetKind::Separator &&
                       w.kind != gui::WidgetKind::Tooltip && w.kind != gui::WidgetKind::Area &&
                       r.width() > 0.0f && r.height() > 0.0f) {
                targets_.push_back(w);
            }
        }
    }

    // Offers an event; a frame runs first when the batcher says the event must wait for the next one.
    void send(const gui::WindowEvent& e) {
        // As the window's loop does: frames run until the event fits (a key pressed again waits until a
        // frame has seen it up).
        for (int tries = 0; !batcher_.add(e); ++tries) {
            if (tries == 3) {
                ADD_FAILURE() << "an event refused by three fresh frames";
                return;
            }
            frame();
        }
        ++sent_;
    }
    // The pointer goes to `p` in one to eight motion events, as a mouse reports its way between frames.
    void move(gui::Point p) {
        const int n = 1 + static_cast<int>(rng_.below(8));
        const gui::Point from = pointer_;
        for (int i = 1; i <= n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            send({.kind = gui::WindowEventKind::PointerMove, .pos = i == n ? p : from + (p - from) * t});
        }
        pointer_ = p;
    }
    void button(gui::PointerButton b, bool pressed, int clicks = 1) {
        gui::WindowEvent e{.kind = gui::WindowEventKind::Button, .pos = pointer_, .button = b};
        e.pressed = pressed;
        e.clicks = clicks;
        send(e);
    }
    void key(gui::Key k, gui::Modifiers mods = {}) {
        const bool any = mods.ctrl || mods.shift || mods.alt;
        if (any)
            send({.kind = gui::WindowEventKind::Key,
                  .pressed = true,
                  .key = gui::Key::Unknown,
                  .modifiers = mods});
        send({.kind = gui::WindowEventKind::Key, .pressed = true, .key = k, .modifiers = mods});
        send({.kind = gui::WindowEventKind::Key, .pressed = false, .key = k, .modifiers = mods});
        if (any) send({.kind = gui::WindowEventKind::Key, .pressed = false, .key = gui::Key::Unknown});
    }
    void type(const std::string& text) {
        for (char c : text) {
            gui::Key k = gui::Key::Unknown;
            if (c >= 'a' && c <= 'z') k = static_cast<gui::Key>(static_cast<int>(gui::Key::A) + (c - 'a'));
            if (c >= '0' && c <= '9') k = static_cast<gui::Key>(static_cast<int>(gui::Key::Num0) + (c - '0'));
            if (c == '.') k = gui::Key::Period;
            if (c == '-') k = gui::Key::Minus;
            if (k != gui::Key::Unknown) send({.kind = gui::WindowEventKind::Key, .pressed = true, .key = k});
            send({.kind = gui::WindowEventKind::Text, .text = std::string(1, c)});
            if (k != gui::Key::Unknown) send({.kind = gui::WindowEventKind::Key, .pressed = false, .key = k});
        }
    }

    // A point inside the window, often on something the last frame showed.
    gui::Point somewhere() {
        const std::size_t r = rng_.below(10);
        if (r < 5 && !targets_.empty()) {
            const gui::Rect& t = rng_.pick(targets_).rect;
            return {rng_.between(t.left, t.right), rng_.between(t.top, t.bottom)};
        }
        if (r < 7 && !edges_.empty()) return edge_point();
        return {rng_.between(0.0f, size_.x), rng_.between(0.0f, size_.y)};
    }
    // A point on a panel's edge, where the splitters are.
    gui::Point edge_point() {
        const gui::Rect& r = rng_.pick(edges_);
        const float d = rng_.between(-2.0f, 6.0f);
        switch (rng_.below(4)) {
            case 0:
                return {r.left + d, rng_.between(r.top, r.bottom)};
            case 1:
                return {r.right - d, rng_.between(r.top, r.bottom)};
            case 2:
                return {rng_.between(r.left, r.right), r.top + d};
            default:
                return {rng_.between(r.left, r.right), r.bottom - d};
        }
    }
    gui::Point far_away() {
        const float m = rng_.chance(0.2) ? 5000.0f : 400.0f;
        return {rng_.between(-m, size_.x + m), rng_.between(-m, size_.y + m)};
    }

    void click(gui::Point p, gui::PointerButton b = gui::PointerButton::Primary) {
        move(p);
        button(b, true);
        button(b, false);
    }
    void drag(gui::Point from, gui::PointerButton b = gui::PointerButton::Primary) {
        move(from);
        button(b, true);
        const int steps = 1 + static_cast<int>(rng_.below(8));
        gui::Point p = from;
        for (int i = 0; i < steps; ++i) {
            p = rng_.chance(0.25) ? far_away()
                                  : p + gui::Point{rng_.between(-60.0f, 60.0f), rng_.between(-60.0f, 60.0f)};
            move(p);
            if (rng_.chance(0.15)) frame(rng_.between(0.001f, 0.3f));
        }
        if (rng_.chance(0.1)) send({.kind = gui::WindowEventKind::PointerLeft});
        button(b, false);
    }

    void random_key() {
        static const std::vector<gui::Key> keys{
            gui::Key::Space,  gui::Key::Period, gui::Key::Escape,   gui::Key::Enter, gui::Key::Backspace,
            gui::Key::Delete, gui::Key::Home,   gui::Key::Num0,     gui::Key::G,     gui::Key::F1,
            gui::Key::Tab,    gui::Key::Left,   gui::Key::Up,       gui::Key::Z,     gui::Key::Y,
            gui::Key::D,      gui::Key::R,      gui::Key::PageDown, gui::Key::End,   gui::Key::Num5};
        static const std::string letters = "VMBCRWOKTPUESLNDHFI";
        gui::Modifiers mods;
        mods.ctrl = rng_.chance(0.25);
        mods.shift = rng_.chance(0.15);
        mods.alt = rng_.chance(0.03);
        if (rng_.chance(0.4)) {
            const char c = letters[rng_.below(letters.size())];
            key(static_cast<gui::Key>(static_cast<int>(gui::Key::A) + (c - 'A')), {.shift = mods.shift});
        } else {
            // Ctrl+S and Ctrl+O ask the random dialogs; the rest edit, step or toggle.
            key(rng_.chance(0.05) ? (rng_.chance(0.5) ? gui::Key::S : gui::Key::O) : rng_.pick(keys), mods);
        }
    }

    void typed_entry() {
        // A field: a click on a text field, a double click on a drag value (which then takes typing).
        std::vector<gui::Point> fields;
        for (const gui::WidgetRecord& w : targets_)
            if (w.kind == gui::WidgetKind::TextField || w.kind == gui::WidgetKind::DragValue ||
                w.kind == gui::WidgetKind::Slider)
                fields.push_back(w.rect.center());
        if (fields.empty()) return;
        const gui::Point at = rng_.pick(fields);
        click(at);
        if (rng_.chance(0.7)) {
            button(gui::PointerButton::Primary, true);
            button(gui::PointerButton::Primary, false, 2);
        }
        static const std::vector<std::string> words{"0",    "0.9", "-3",   "1e3",      "250",    "nan",
                                                    "inf",  "12",  "abc",  "-0",       "0.0001", "5",
                                                    "-1e3", "1e6", "1e30", "99999999", "-1e9"};
        if (rng_.chance(0.5)) key(gui::Key::A, {.ctrl = true});
        type(rng_.pick(words));
        static const std::vector<gui::Key> ends{gui::Key::Enter, gui::Key::Tab, gui::Key::Escape};
        if (rng_.chance(0.8)) key(rng_.pick(ends));
    }

    void resize() {
        static const std::vector<gui::Point> sizes{{1320, 820}, {880, 560},  {1600, 1000}, {1000, 700},
                                                   {640, 400},  {300, 200},  {120, 90},    {40, 30},
                                                   {1, 1},      {2560, 300}, {400, 1400}};
        size_ = rng_.pick(sizes);
        send({.kind = gui::WindowEventKind::Repaint});
    }

    void touch() {
        const gui::Point c = somewhere();
        const float spread = rng_.between(5.0f, 80.0f);
        auto finger = [&](std::uint64_t id, gui::TouchPhase phase, gui::Point p) {
            send({.kind = gui::WindowEventKind::Touch, .touch = {id, phase, p, 1.0f}});
        };
        finger(1, gui::TouchPhase::Start, c);
        finger(2, gui::TouchPhase::Start, c + gui::Point{spread, 0});
        frame();
        finger(2, gui::TouchPhase::Move, c + gui::Point{spread * 2, 10});
        frame();
        finger(1, gui::TouchPhase::End, c);
        finger(2, gui::TouchPhase::End, c + gui::Point{spread * 2, 10});
    }

    // The question about unsaved work (before a preset, New or Open) takes every key and click until it is
    // answered; a person answers it soon, mostly letting the other scene in: Discard, else Save, Cancel or
    // Escape.
    void answer_question() {
        std::vector<gui::WidgetRecord> buttons;
        for (const gui::WidgetRecord& w : targets_)
            if (w.kind == gui::WidgetKind::Button && w.id.find("Unsaved Changes") != std::string::npos)
                buttons.push_back(w);
        const std::size_t r = rng_.below(20);
        const char* wanted = r < 12 ? "Discard" : r < 15 ? "Save" : r < 17 ? "Cancel" : nullptr;
        for (const gui::WidgetRecord& b : buttons) {
            if (wanted && b.text == wanted) {
                click(b.rect.center());
                return;
            }
        }
        key(gui::Key::Escape);
    }

    void macro() {
        if (app_->shell.question && rng_.chance(0.3)) {
            answer_question();
            if (rng_.chance(0.25)) frame();
            return;
        }
        const std::size_t r = rng_.below(100);
        if (r < 28) {
            click(somewhere(),
                  rng_.chance(0.1) ? gui::PointerButton::Secondary : gui::PointerButton::Primary);
        } else if (r < 44) {
            drag(somewhere(), rng_.chance(0.1) ? gui::PointerButton::Middle : gui::PointerButton::Primary);
        } else if (r < 50) {
            if (!edges_.empty()) drag(edge_point());
        } else if (r < 64) {
            random_key();
        } else if (r < 73) {
            typed_entry();
        } else if (r < 79) {
            move(somewhere());
            const float notches = rng_.chance(0.1) ? rng_.between(-40.0f, 40.0f) : rng_.between(-3.0f, 3.0f);
            send({.kind = gui::WindowEventKind::Wheel,
                  .wheel = {rng_.between(-1.0f, 1.0f) * 0.2f * 50.0f, notches * 50.0f}});
        } else if (r < 82) {
            move(somewhere());
            button(gui::PointerButton::Primary, true);
            button(gui::PointerButton::Primary, false);
            button(gui::PointerButton::Primary, true);
            button(gui::PointerButton::Primary, false, 2);
        } else if (r < 84) {
            resize();
        } else if (r < 86) {
            send({.kind = rng_.chance(0.5) ? gui::WindowEventKind::FocusLost
                                           : gui::WindowEventKind::FocusGained});
            if (rng_.chance(0.5)) send({.kind = gui::WindowEventKind::PointerLeft});
        } else if (r < 87) {
            touch();
        } else if (r < 92) {
            move(far_away());
        } else {
            // Frames without input: play runs on, windows settle; some slow.
            const int n = 1 + static_cast<int>(rng_.below(4));
            for (int i = 0; i < n; ++i) frame(rng_.chance(0.2) ? rng_.between(0.05f, 0.5f) : 1.0f / 60.0f);
        }
        if (rng_.chance(0.25)) frame();
    }

    Rng rng_;
    gui::Headless ui_;
    ClassicServices services_;
    std::unique_ptr<ClassicApp> app_;
    std::vector<Sender<UpdateMessage>> senders_;
    gui::InputBatcher batcher_;
    gui::Point size_{};
    gui::Point pointer_{};
    double time_ = 0.0;
    int sent_ = 0;
    int frames_ = 0;
    double slowest_ = 0.0;
    std::vector<gui::WidgetRecord> targets_;
    std::vector<gui::Rect> edges_;
};

TEST(RandomInput, NoFrameTripsDearImGuiOrOutrunsTheFrameBudget) {
    std::signal(SIGABRT, on_abort);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback([] { say_where(0); });
#endif
    std::uint64_t first = 3, count = 7;
    int events = 3000;
    if (const char* more = std::getenv("KINORA_RANDOM_INPUT")) {
        unsigned long long f = 0, c = 0;
        int e = 0;
        if (std::sscanf(more, "%llu %llu %d", &f, &c, &e) == 3) {
            first = f;
            count = c;
            events = e;
        }
    }
    const std::string dir = ::testing::TempDir() + "random_input_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        RandomWindow w(seed, dir);
        w.run(seed, events);
        RecordProperty("slowest_frame_s_seed_" + std::to_string(seed), std::to_string(w.slowest()));
        RecordProperty("frames_seed_" + std::to_string(seed), w.frames());
        if (HasFailure()) break;
    }
    std::signal(SIGABRT, SIG_DFL);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinora::classic
