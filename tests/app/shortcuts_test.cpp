// The keyboard while a polygon or belt is being collected, and while the Circuit Lab hides the scene.
#include <gtest/gtest.h>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "presets/registry.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::AppHarness;

TEST(CollectingKeys, BackspaceAndZTakeBackPointsAndNothingElseActs) {
    AppHarness h(build_preset(find_preset("atwood")));
    h.frame();
    const Selection body{SelectionKind::Body, h.app->scene.bodies.back().id};
    h.app->selection = body;
    h.app->tool = Tool::Polygon;
    h.app->draw_state = draw::PolygonPoints{{{0, 0}, {1, 0}}};
    const std::size_t bodies = h.app->scene.bodies.size();

    h.key(Key::Backspace);  // one point left; the selected body stays
    ASSERT_TRUE(std::holds_alternative<draw::PolygonPoints>(h.app->draw_state));
    EXPECT_EQ(std::get<draw::PolygonPoints>(h.app->draw_state).points.size(), 1u);
    EXPECT_EQ(h.app->scene.bodies.size(), bodies);
    EXPECT_EQ(h.app->selection, body);

    h.app->draw_state = draw::PolygonPoints{{{0, 0}, {1, 0}}};
    h.key(Key::Enter);  // two points make no polygon, and the frame's other keys wait
    EXPECT_EQ(std::get<draw::PolygonPoints>(h.app->draw_state).points.size(), 2u);

    h.key(Key::Z);  // without Ctrl: as Backspace, and not the undo
    h.key(Key::Z);
    EXPECT_TRUE(std::holds_alternative<draw::Idle>(h.app->draw_state));
    EXPECT_EQ(h.app->tool, Tool::Polygon);

    h.app->draw_state = draw::BeltNodes{{7}};
    h.key(Key::Backspace);
    EXPECT_TRUE(std::holds_alternative<draw::Idle>(h.app->draw_state));
}

TEST(CollectingKeys, EscapeDropsTheGestureTheMenuAndTheRuler) {
    AppHarness h;
    h.frame();
    h.app->tool = Tool::Ruler;
    h.app->ruler = RulerMeasurement{{0, 0}, {1, 1}};
    h.app->context_menu = BodyContextMenu{{100, 100}, 1};
    h.app->draw_state = draw::RulerDrag{{0, 0}};
    h.key(Key::Escape);
    EXPECT_TRUE(std::holds_alternative<draw::Idle>(h.app->draw_state));
    EXPECT_FALSE(h.app->ruler);
    EXPECT_FALSE(h.app->context_menu);
    EXPECT_EQ(h.app->tool, Tool::Select);
}

// One key press must not edit a scene the user cannot see.
TEST(LabShown, SceneEditingKeysLeaveTheHiddenSceneAlone) {
    AppHarness h(build_preset(find_preset("atwood")));
    h.frame();
    const Selection body{SelectionKind::Body, h.app->scene.bodies.back().id};
    h.app->selection = body;
    duplicate_selection(*h.app);  // an undo step the hidden scene must keep
    h.app->selection = body;
    lab::load_lab_template(h.app->lab, 4);
    h.app->lab_tab = true;
    h.frame();
    const Scene before = h.app->scene;
    h.key(Key::Delete);
    h.key(Key::Backspace);
    h.key(Key::D, {.ctrl = true});
    h.key(Key::R);
    h.key(Key::B);
    EXPECT_EQ(h.app->scene, before);
    EXPECT_EQ(h.app->selection, body);
    EXPECT_EQ(h.app->tool, Tool::Select);
    EXPECT_EQ(h.app->lab.schematic.name, "Custom Circuit");

    h.key(Key::Z, {.ctrl = true});  // the Lab's template undo and redo, not the scene's
    EXPECT_EQ(h.app->lab.schematic.name, "Motor Control Box");
    h.key(Key::Y, {.ctrl = true});
    EXPECT_EQ(h.app->scene, before);
    EXPECT_EQ(h.app->lab.schematic.name, "Custom Circuit");

    h.key(Key::Space);  // playing is not an edit
    EXPECT_TRUE(h.app->playing);
    h.app->lab_tab = false;
    h.app->playing = false;
    h.frame();
    h.key(Key::B);
    EXPECT_EQ(h.app->tool, Tool::Block);
}

}  // namespace
}  // namespace kinora::classic
