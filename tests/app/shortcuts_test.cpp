// The keyboard while a polygon or belt is being collected, while the Circuit Lab hides the scene, and
// while a field is being typed into.
#include <gtest/gtest.h>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "presets/registry.h"
#include "side_panel_fixture.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::AppHarness;

TEST(CollectingKeys, BackspaceAndZTakeBackPointsAndNothingElseActs) {
    AppHarness h(build_preset(find_preset("atwood")));
    h.frame();
    const Selection body{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    h.app->doc.selection = body;
    h.app->tools.tool = Tool::Polygon;
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    const std::size_t bodies = h.app->doc.scene.bodies.size();

    h.key(Key::Backspace);  // one point left; the selected body stays
    ASSERT_TRUE(std::holds_alternative<gesture::PolygonPoints>(h.app->tools.gesture));
    EXPECT_EQ(std::get<gesture::PolygonPoints>(h.app->tools.gesture).points.size(), 1u);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies);
    EXPECT_EQ(h.app->doc.selection, body);

    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    h.key(Key::Enter);  // two points make no polygon, and the frame's other keys wait
    EXPECT_EQ(std::get<gesture::PolygonPoints>(h.app->tools.gesture).points.size(), 2u);

    h.key(Key::Z);  // without Ctrl: as Backspace, and not the undo
    h.key(Key::Z);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    EXPECT_EQ(h.app->tools.tool, Tool::Polygon);

    h.app->tools.gesture = gesture::BeltNodes{{7}};
    h.key(Key::Backspace);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
}

TEST(CollectingKeys, EscapeDropsTheGestureTheMenuAndTheRuler) {
    AppHarness h;
    h.frame();
    h.app->tools.tool = Tool::Ruler;
    h.app->tools.ruler = RulerMeasurement{{0, 0}, {1, 1}};
    h.app->tools.context_menu = BodyContextMenu{{100, 100}, 1};
    h.app->tools.gesture = gesture::RulerDrag{{0, 0}};
    h.key(Key::Escape);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    EXPECT_FALSE(h.app->tools.ruler);
    EXPECT_FALSE(h.app->tools.context_menu);
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
}

// One key press must not edit a scene the user cannot see.
TEST(LabShown, SceneEditingKeysLeaveTheHiddenSceneAlone) {
    AppHarness h(build_preset(find_preset("atwood")));
    h.frame();
    const Selection body{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    h.app->doc.selection = body;
    duplicate_selection(h.app->doc, h.app->run, h.app->tools,
                        h.app->shell.status);  // an undo step the hidden scene must keep
    h.app->doc.selection = body;
    lab::load_lab_template(h.app->lab, h.app->doc.lab_box, 4);
    h.app->shell.lab_tab = true;
    h.frame();
    const Scene before = h.app->doc.scene;
    h.key(Key::Delete);
    h.key(Key::Backspace);
    h.key(Key::D, {.ctrl = true});
    h.key(Key::R);
    h.key(Key::B);
    EXPECT_EQ(h.app->doc.scene, before);
    EXPECT_EQ(h.app->doc.selection, body);
    EXPECT_EQ(h.app->tools.tool, Tool::Select);
    EXPECT_EQ(h.app->lab.schematic.name, "Custom Circuit");

    h.key(Key::Z, {.ctrl = true});  // the Lab's template undo and redo, not the scene's
    EXPECT_EQ(h.app->lab.schematic.name, "Motor Control Box");
    h.key(Key::Y, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene, before);
    EXPECT_EQ(h.app->lab.schematic.name, "Custom Circuit");

    h.key(Key::Space);  // playing is not an edit
    EXPECT_TRUE(h.app->run.playing);
    h.app->shell.lab_tab = false;
    h.app->run.playing = false;
    h.frame();
    h.key(Key::B);
    EXPECT_EQ(h.app->tools.tool, Tool::Block);
}

// The events of typing into a field, as the window system sends them: each key down, its text, key up.
void type_events(std::vector<gui::WindowEvent>& events, const std::string& text) {
    for (char c : text) {
        const Key k = c == '.'                 ? Key::Period
                      : (c >= 'a' && c <= 'z') ? static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'))
                                               : static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
        events.push_back({.kind = gui::WindowEventKind::Key, .pressed = true, .key = k});
        events.push_back({.kind = gui::WindowEventKind::Text, .text = std::string(1, c)});
        events.push_back({.kind = gui::WindowEventKind::Key, .pressed = false, .key = k});
    }
}

// Frames slower than the events: a double click into a vertex field and "1.5e0" typed there all arrive
// before the first of their frames has run, as in a window whose frames take a quarter of a second. The
// keys stay the field's: nothing steps the simulation ("."), frames the scene ("0") or picks the Electric
// tool ("e"). After Enter has ended the edit, "b" is a shortcut again (the Block tool), however soon it
// follows.
TEST(TypedKeys, StayInTheFieldWhenFramesAreSlowerThanTheEvents) {
    Scene scene = blank_scene();
    Body square = new_body(take_id(scene), "Square",
                           PolygonShape{{{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}}, {4.0, 3.0});
    scene.bodies.push_back(square);
    test::PanelHarness h(scene);
    h.select(Selection{SelectionKind::Body, square.id});
    h.app->view.camera.centre = {30.0, 20.0};  // away from the scene, so that framing it would show
    h.settle();
    const Camera camera = h.app->view.camera;
    const gui::WidgetRecord* x1 = h.after("v1", gui::WidgetKind::DragValue);
    ASSERT_NE(x1, nullptr);
    const gui::Point at = x1->rect.center();
    h.pause();

    using gui::WindowEvent;
    using gui::WindowEventKind;
    std::vector<WindowEvent> events = {{.kind = WindowEventKind::PointerMove, .pos = at}};
    for (int clicks : {1, 2}) {
        events.push_back({.kind = WindowEventKind::Button, .pos = at, .pressed = true, .clicks = clicks});
        events.push_back({.kind = WindowEventKind::Button, .pos = at, .pressed = false, .clicks = clicks});
    }
    events.push_back(
        {.kind = WindowEventKind::Key, .pressed = true, .key = Key::A, .modifiers = {.ctrl = true}});
    events.push_back(
        {.kind = WindowEventKind::Key, .pressed = false, .key = Key::A, .modifiers = {.ctrl = true}});
    type_events(events, "1.5e0");
    events.push_back({.kind = WindowEventKind::Key, .pressed = true, .key = Key::Enter});
    events.push_back({.kind = WindowEventKind::Key, .pressed = false, .key = Key::Enter});
    type_events(events, "b");

    gui::InputBatcher batcher;
    auto run = [&] {
        gui::FrameInput in = batcher.take();
        const gui::FrameInput next = h.ui.next_input();
        in.screen_size = next.screen_size;
        in.time = next.time + 0.25;
        in.dt = 0.25f;
        h.record = &h.ui.frame(h.update(), in);
    };
    for (const WindowEvent& e : events) {
        while (!batcher.add(e)) run();
    }
    run();
    h.settle();
    EXPECT_DOUBLE_EQ(std::get<PolygonShape>(h.app->doc.scene.bodies.back().shape).vertices[1].x, 1.5);
    EXPECT_EQ(h.app->doc.runtime.sim_time, 0.0) << "\".\" stepped the simulation";
    EXPECT_EQ(h.app->view.camera, camera) << "\"0\" framed the scene";
    EXPECT_EQ(h.app->tools.tool, Tool::Block) << "the \"b\" after Enter is a shortcut";
    EXPECT_FALSE(h.app->run.playing);
}

}  // namespace
}  // namespace kinora::classic
