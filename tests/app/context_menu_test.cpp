// The body's right-click menu on headless frames: opened by a right click on the canvas, its material,
// density and tooth buttons (undoable), the static and velocity toggles (not), duplicate and delete, and
// when it closes.
#include <gtest/gtest.h>

#include <string_view>

#include "app/classic_app.h"
#include "canvas_harness.h"
#include "model/geometry.h"

namespace kinora::classic {
namespace {

using test::CanvasHarness;

// Adds the menu's gestures to the canvas harness: a right click given in world coordinates, a
// lookup that sees the menu's own widgets, and a click on one of them by its text.
struct MenuHarness : CanvasHarness {
    using CanvasHarness::CanvasHarness;

    void right_click_world(Vec2 p) {
        const gui::Point at = screen_of(p);
        move(at);
        press(at, gui::PointerButton::Secondary);
        // Press and release land on the same point, so the gesture is a click and not a drag with
        // the secondary button.
        release(at, gui::PointerButton::Secondary);
        // A box that fits its content measures itself first, then moves in from the window's edges.
        for (int i = 0; i < 3; ++i) frame();
    }
    // The menu's item showing `text` in the last frame (the Inspector shows some of the same texts).
    const gui::WidgetRecord* item(std::string_view text) const {
        // The menu's area is looked up first, and without one the result is null. After that a
        // widget counts only if its centre lies inside the area, which keeps out an Inspector
        // button with the same text.
        const gui::WidgetRecord* area = nullptr;
        for (const gui::WidgetRecord& w : last().widgets)
            if (w.kind == gui::WidgetKind::Area && w.text == "body context menu") area = &w;
        if (!area) return nullptr;
        for (const gui::WidgetRecord& w : last().widgets)
            if (w.kind != gui::WidgetKind::Area && w.text == text && area->rect.contains(w.rect.center()))
                return &w;
        return nullptr;
    }
    // Returns false when the menu has no such item, so a test wrapped in ASSERT_TRUE stops there
    // and does not go on to check a click that never happened.
    bool choose(std::string_view text) {
        const gui::WidgetRecord* w = item(text);
        if (!w) return false;
        // The click goes through `ui` directly, so the record it returns has to be stored here by
        // hand.
        record = &ui.click(update(), w->rect.center());
        return true;
    }
    const Body& body(std::size_t i = 0) const { return app->doc.scene.bodies.at(i); }
};

// The mass, velocity and spin are all set away from zero so that a change shows: materials must
// leave the mass at 3.0, density buttons must replace it, and Zero Velocity must clear both
// motions. The body is centred on (0, 2), where most tests click.
Scene one_body(BodyShape shape, bool is_static = false) {
    Scene scene = empty_scene();
    Body b = new_body(take_id(scene), "Crate", std::move(shape), {0.0, 2.0});
    b.is_static = is_static;
    b.mass = 3.0;
    b.vel = {1.0, 2.0};
    b.omega = 0.5;
    scene.bodies.push_back(b);
    return scene;
}

TEST(BodyContextMenu, ARightClickOnABodyOpensItsMenu) {
    MenuHarness h(one_body(BoxShape{1.0, 1.0}));
    // Off the centre but still inside the box, which reaches from 1.5 to 2.5 in height and half a
    // unit to each side.
    h.right_click_world({0.1, 2.1});
    ASSERT_TRUE(h.app->tools.context_menu.has_value());
    EXPECT_EQ(h.app->tools.context_menu->body_id, h.body().id);
    for (const char* text :
         {"Body: Crate", "⧉ Duplicate (Ctrl+D)", "⚓ Make Fixed (Static)", "⏹ Zero Velocity",
          "Apply Material", "Ice", "Wood", "Steel", "Rubber", "Concrete", "Set Density ρ (kg/m²)",
          "Cork (0.6)", "Wood (1.25)", "Ice (2.3)", "Steel (7.8)", "🗑 Delete"})
        EXPECT_NE(h.item(text), nullptr) << text;
    EXPECT_EQ(h.item("Set Teeth"), nullptr) << "only cogwheels";
    // The static toggle changes its label with the body's state, so a dynamic body offers only
    // "Make Fixed".
    EXPECT_EQ(h.item("● Make Dynamic"), nullptr);
    const gui::WidgetRecord* area = nullptr;
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.kind == gui::WidgetKind::Area && w.text == "body context menu") area = &w;
    ASSERT_NE(area, nullptr);
    EXPECT_GE(area->rect.width(), 165.0f);
}

TEST(BodyContextMenu, NearTheWindowsCornerItMovesInToStayWhole) {
    Scene scene = one_body(BoxShape{1.0, 1.0});
    MenuHarness h(scene);
    // The body under the canvas's bottom right corner.
    const gui::Rect canvas = h.canvas_rect();
    // Six points in from the corner keeps the click on the canvas. The world position depends on
    // the running camera and canvas, so the body can be moved there only once the harness exists.
    const Vec2 corner = screen_to_world(h.app->view.camera, canvas, canvas.max() - gui::Point{6.0f, 6.0f});
    h.app->doc.scene.bodies[0].pos = corner;
    h.right_click_world(corner);
    // Delete stands in for the lower end of the menu: if its bottom and right edges are on screen,
    // the box has moved in far enough. Choosing it afterwards shows that the shifted button still
    // takes the click.
    const gui::WidgetRecord* bottom = h.item("🗑 Delete");
    ASSERT_NE(bottom, nullptr);
    const gui::Rect screen = h.ui.context().screen_rect();
    EXPECT_LE(bottom->rect.bottom, screen.bottom);
    EXPECT_LE(bottom->rect.right, screen.right);
    ASSERT_TRUE(h.choose("🗑 Delete"));
    EXPECT_TRUE(h.app->doc.scene.bodies.empty());
}

TEST(BodyContextMenu, MaterialButtonsSetTheTablesSurface) {
    struct Case {
        const char* name;
        double mu_s, mu_k, restitution;
        Color color;
    };
    // The classic table, as the menu offers it.
    const Case cases[] = {
        {"Ice", 0.0, 0.0, 0.05, {125, 211, 252}},        {"Wood", 0.4, 0.32, 0.2, {180, 122, 70}},
        {"Steel", 0.18, 0.14, 0.85, {100, 116, 139}},    {"Rubber", 0.85, 0.75, 0.82, {225, 77, 102}},
        {"Concrete", 0.65, 0.55, 0.05, {108, 120, 134}},
    };
    for (const Case& c : cases) {
        // Each material is tried on both kinds of body because the colour rule differs: friction
        // and restitution change either way, the colour only on a dynamic body.
        for (const bool is_static : {false, true}) {
            MenuHarness h(one_body(BoxShape{1.0, 1.0}, is_static));
            // A copy taken before the click, since the static case compares the colour against its
            // old value.
            const Color before = h.body().color;
            h.right_click_world({0.0, 2.0});
            ASSERT_TRUE(h.choose(c.name)) << c.name;
            SCOPED_TRACE(testing::Message() << c.name << (is_static ? " static" : " dynamic"));
            const Body& b = h.body();
            EXPECT_EQ(b.mu_s, c.mu_s);
            EXPECT_EQ(b.mu_k, c.mu_k);
            EXPECT_EQ(b.restitution, c.restitution);
            EXPECT_EQ(b.color, is_static ? before : c.color) << "a static body keeps its colour";
            EXPECT_EQ(b.mass, 3.0) << "no density comes with a material";
            // Friction, restitution and colour change together as a single undo step.
            EXPECT_EQ(h.undo_depth(), 1u);
            EXPECT_FALSE(h.app->tools.context_menu.has_value());
        }
    }
    // The same material again changes nothing and takes no second undo step.
    MenuHarness twice(one_body(BoxShape{1.0, 1.0}));
    // The first pass takes the step; the second finds Steel's values already in place, so the
    // depth stays at 1.
    for (int i = 0; i < 2; ++i) {
        twice.right_click_world({0.0, 2.0});
        ASSERT_TRUE(twice.choose("Steel"));
    }
    EXPECT_EQ(twice.undo_depth(), 1u);
    // A wheel's grip follows the static friction.
    MenuHarness w(one_body(WheelShape{0.5, 1.0}));
    w.right_click_world({0.0, 2.0});
    ASSERT_TRUE(w.choose("Rubber"));
    // 0.85 is the static friction in the Rubber row above, not the kinetic 0.75.
    EXPECT_EQ(std::get<WheelShape>(w.body().shape).grip, 0.85);
}

TEST(BodyContextMenu, DensityButtonsSetTheMassFromTheArea) {
    struct Case {
        const char* label;
        double density;
        bool is_static;
    };
    // The box has an area of 2.0 × 1.5 = 3.0, so its mass of 3.0 means a density of 1. No row uses
    // that density, so every click is a real change. The last row shows that a static body takes a
    // mass as well.
    const Case cases[] = {{"Cork (0.6)", 0.6, false}, {"Steel (7.8)", 7.8, false}, {"Ice (2.3)", 2.3, true}};
    for (const Case& c : cases) {
        MenuHarness h(one_body(BoxShape{2.0, 1.5}, c.is_static));
        h.right_click_world({0.0, 2.0});
        ASSERT_TRUE(h.choose(c.label));
        // Cork gives 3.0 × 0.6 = 1.8, Steel 23.4 and Ice 6.9, with a tolerance for rounding in the
        // area.
        EXPECT_NEAR(h.body().mass, 3.0 * c.density, 1e-12) << c.label;
        EXPECT_EQ(h.undo_depth(), 1u);
        undo(h.app->doc, h.app->run, h.app->tools);
        // Undo brings back the stored mass and does not compute it again, so the comparison can be
        // exact.
        EXPECT_EQ(h.body().mass, 3.0);
    }
}

TEST(BodyContextMenu, StaticAndVelocityTogglesTakeNoUndoStep) {
    MenuHarness h(one_body(BoxShape{1.0, 1.0}));
    h.right_click_world({0.0, 2.0});
    ASSERT_TRUE(h.choose("⏹ Zero Velocity"));
    EXPECT_EQ(h.body().vel, (Vec2{}));
    EXPECT_EQ(h.body().omega, 0.0);
    EXPECT_FALSE(h.app->tools.context_menu.has_value());
    // Choosing an item closed the menu, so each further choice needs a new right click.
    h.right_click_world({0.0, 2.0});
    ASSERT_TRUE(h.choose("⚓ Make Fixed (Static)"));
    EXPECT_TRUE(h.body().is_static);
    h.right_click_world({0.0, 2.0});
    EXPECT_EQ(h.item("⏹ Zero Velocity"), nullptr) << "a static body has no velocity to zero";
    ASSERT_TRUE(h.choose("● Make Dynamic"));
    EXPECT_FALSE(h.body().is_static);
    // Three edits have been made by now, and none of them took an undo step.
    EXPECT_EQ(h.undo_depth(), 0u);
    // Before the first step, these edits are what Reset returns to.
    EXPECT_FALSE(h.app->doc.baseline.bodies.at(0).is_static);
    // The scene started with a velocity of (1, 2), so a zero here shows that the edit reached the
    // baseline.
    EXPECT_EQ(h.app->doc.baseline.bodies.at(0).vel, (Vec2{}));
}

TEST(BodyContextMenu, DuplicateAndDelete) {
    MenuHarness h(one_body(BoxShape{1.0, 1.0}));
    h.right_click_world({0.0, 2.0});
    ASSERT_TRUE(h.choose("⧉ Duplicate (Ctrl+D)"));
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 2u);
    // The copy is appended after the original, so it sits at index 1.
    EXPECT_EQ(h.body(1).label, "Crate copy");
    EXPECT_EQ(h.status(), "Duplicated body");
    // The original's centre is clicked again, and the label left at the end shows that the
    // original was deleted and not its copy.
    h.right_click_world({0.0, 2.0});
    ASSERT_TRUE(h.choose("🗑 Delete"));
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 1u);
    EXPECT_EQ(h.body().label, "Crate copy");
    EXPECT_FALSE(h.app->doc.selection.has_value());
    EXPECT_EQ(h.undo_depth(), 2u);
}

TEST(BodyContextMenu, TeethRowsRefitTheCog) {
    Scene scene = one_body(CogwheelShape{1.0, 12, 0.3});
    // With the density locked, a change of shape has to carry the mass along with the area.
    scene.bodies[0].lock_density = true;
    MenuHarness h(scene);
    // Taken before any tooth change, because a new tooth count alters the area that the mass is
    // later checked against.
    const double density = 3.0 / shape_area(h.body().shape);
    h.right_click_world({0.0, 2.0});
    ASSERT_NE(h.item("Set Teeth"), nullptr);
    // The chip of the count already set is no change: the menu stays.
    ASSERT_TRUE(h.choose("12T"));
    EXPECT_TRUE(h.app->tools.context_menu.has_value());
    EXPECT_EQ(h.undo_depth(), 0u);
    // A different count does change the shape, so it closes the menu and takes one undo step.
    ASSERT_TRUE(h.choose("20T"));
    const auto& cog = std::get<CogwheelShape>(h.body().shape);
    EXPECT_EQ(cog.teeth, 20u);
    EXPECT_NEAR(cog.tooth_depth, 0.18, 1e-12);  // 3.6 × 1 / 20
    EXPECT_NEAR(h.body().mass, density * shape_area(h.body().shape), 1e-9) << "the density is kept";
    EXPECT_EQ(h.undo_depth(), 1u);
    EXPECT_FALSE(h.app->tools.context_menu.has_value());
    h.right_click_world({0.0, 2.0});
    // One tooth more than the 20 just set, as an undo step of its own.
    ASSERT_TRUE(h.choose("+"));
    EXPECT_EQ(std::get<CogwheelShape>(h.body().shape).teeth, 21u);
    EXPECT_EQ(h.undo_depth(), 2u);
}

TEST(BodyContextMenu, APressOutsideOrAVanishedBodyClosesIt) {
    MenuHarness h(one_body(BoxShape{1.0, 1.0}));
    h.right_click_world({0.0, 2.0});
    ASSERT_TRUE(h.app->tools.context_menu.has_value());
    // (6, 6) is well clear of the unit box at (0, 2), so the press lands outside the body as well
    // as the menu.
    h.click_at(h.screen_of({6.0, 6.0}));
    EXPECT_FALSE(h.app->tools.context_menu.has_value());
    EXPECT_EQ(h.app->doc.scene.bodies.size(), 1u) << "the press that closes it does nothing else";
    h.right_click_world({0.0, 2.0});
    // The body is removed behind the menu's back, leaving it with the id of a body that is gone.
    // The menu is dropped during the next frame, hence the call to frame().
    h.app->doc.scene.bodies.clear();
    h.frame();
    EXPECT_FALSE(h.app->tools.context_menu.has_value());
}

}  // namespace
}  // namespace kinora::classic
