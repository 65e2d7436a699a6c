// What the canvas shows around the tools, read from headless frames as a person reads the screen: the
// tool column, the floating view and creation bars with their texts and actions, the previews drawn while
// a drag is held, the hover marks, touch gestures and the scale bar's pointer readout.
#include <gtest/gtest.h>

#include <cmath>

#include "app/canvas_tools.h"
#include "app/classic_app.h"
#include "app_fixture.h"
#include "model/geometry.h"

namespace kinora::classic {
namespace {

using gui::Color;
using gui::Key;
using gui::Point;
using gui::PointerButton;
using gui::ShapeKind;
using gui::WidgetKind;
using test::AppHarness;

// Every test starts from this fixed view: camera centre (0, 2) at 50 points per metre. Expected
// pixel sizes follow from it, so a radius of 0.35 m must paint as 17.5 points. Changing the camera
// here breaks those numbers.
struct Canvas : AppHarness {
    explicit Canvas(Scene scene = empty_scene()) : AppHarness(std::move(scene)) {
        settle();
        app->view.camera = Camera{{0.0, 2.0}, 50.0};
        // Cleared together with the camera set by hand, so that no fitted framing is left to
        // compete with it.
        app->view.fitted_camera.reset();
        // One more frame, because last() would otherwise still describe the picture drawn with the
        // earlier camera.
        frame();
    }
    bool shows(std::string_view text) const { return last().widget(text) != nullptr; }
    // Searches the painted text shapes, not the widgets; the drag previews and the scale bar are
    // found this way. The pointer refers to the last frame's record, so use it before running
    // another frame.
    const gui::ShapeRecord* painted(std::string_view text) const { return last().text(text); }
    // The circles of the last frame with this outline colour.
    std::vector<const gui::ShapeRecord*> rings(Color stroke) const {
        std::vector<const gui::ShapeRecord*> out;
        for (const gui::ShapeRecord* s : last().shapes_of(ShapeKind::Circle))
            if (s->stroke.color == stroke) out.push_back(s);
        return out;
    }
};

TEST(ToolColumn, NineteenButtonsInOrderThatChooseTheirToolAndDropTheDrawing) {
    Canvas h;
    std::vector<const gui::WidgetRecord*> buttons;
    // The column's buttons are picked by "tool " in their id, since other buttons share the frame.
    // The pointers lead into that frame's record and hold only until the next frame.
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.kind == WidgetKind::Button && w.id.find("tool ") != std::string::npos) buttons.push_back(&w);
    ASSERT_EQ(buttons.size(), 19u);
    const char* labels[] = {"Select", "Ruler", "Block",   "Ball",  "Ramp",     "Wall",   "Polygon",
                            "Cog",    "Wheel", "Pulley",  "Water", "Electric", "Spring", "Cable",
                            "Belt",   "Rod",   "Pin/Mot", "Force", "Launch"};
    // The default window holds them all: 50 points wide, shorter than 42 but never below 32, one height.
    float column_bottom = 0.0f;
    // If no such panel exists the bottom stays 0, and the check against it in the loop below fails
    // for every button.
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.kind == WidgetKind::Panel && w.text == "tool column") column_bottom = w.rect.bottom;
    const float height = buttons[0]->rect.height();
    EXPECT_GE(height, 32.0f);
    EXPECT_LE(height, 42.0f);
    // Starts below zero so that a first button at the very top still counts as lower than its
    // predecessor.
    float last_top = -1.0f;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->text, labels[i]);
        EXPECT_EQ(buttons[i]->rect.size(), (Point{50.0f, height}));
        EXPECT_GT(buttons[i]->rect.top, last_top);
        EXPECT_LT(buttons[i]->rect.right, 64.0f);
        EXPECT_LE(buttons[i]->rect.bottom, column_bottom - 8.0f) << labels[i] << " needs scrolling";
        last_top = buttons[i]->rect.top;
    }
    // A rule above Block and above Spring: those gaps are wider than the others.
    auto gap = [&](std::size_t i) { return buttons[i]->rect.top - buttons[i - 1]->rect.bottom; };
    // gap(i) is the space above button i, so i must be at least 1. Index 2 is Block and 12 is
    // Spring; the ordinary gap is 4 points, and a gap holding a rule must exceed its neighbour by
    // more than 3.
    EXPECT_NEAR(gap(1), 4.0f, 0.5f);
    EXPECT_GT(gap(2), gap(1) + 3.0f);
    EXPECT_GT(gap(12), gap(11) + 3.0f);
    EXPECT_NEAR(gap(13), 4.0f, 0.5f);

    // The active button is blue with white ink; the hovered one shows the label, key and hint.
    auto fills = [&](Color c) {
        int n = 0;
        for (const gui::ShapeRecord* s : h.last().shapes_of(ShapeKind::Rect)) n += s->fill == c;
        return n;
    };
    // Counted over the whole frame: a second lit button, or any other rectangle in this blue,
    // would make it 2.
    EXPECT_EQ(fills(Color::rgb(37, 99, 235)), 1);
    // The last use of the collected pointers: the centre is read before the move runs a frame that
    // rewrites the records.
    h.move(buttons[2]->rect.center());
    EXPECT_NE(
        h.last().widget(WidgetKind::Tooltip, "Block (B)\nClick and drag to draw a dynamic rectangular block"),
        nullptr);

    h.app->tools.tool = Tool::Polygon;
    // The half-drawn polygon is put straight into the state instead of being clicked on the
    // canvas, so the test depends on the column alone.
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    h.frame();
    h.click("Polygon");  // the active tool again: the points go, the tool stays
    EXPECT_EQ(h.app->tools.tool, Tool::Polygon);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    h.click("Water");
    EXPECT_EQ(h.app->tools.tool, Tool::Water);
}

// A window tall enough gives the buttons their full 42 points.
TEST(ToolColumn, ATallWindowGivesTheButtonsTheirFullHeight) {
    Canvas h;
    // Only the headless window is replaced; the app and its state stay. The layout then has to
    // settle in the new size.
    h.ui = gui::Headless({1320.0f, 1100.0f});
    h.settle();
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.kind == WidgetKind::Button && w.id.find("tool ") != std::string::npos) {
            EXPECT_EQ(w.rect.size(), (Point{50.0f, 42.0f})) << w.text;
        }
}

// The least window is too short for the 19 buttons: the wheel over the column brings the last ones into
// reach, and every button answers a click anywhere on it, its right edge too (the scroll bar beside the
// buttons must not cover it).
TEST(ToolColumn, AShortWindowScrollsTheColumnAndTheScrollBarCoversNoButton) {
    Canvas h;
    h.ui = gui::Headless({880.0f, 560.0f});
    h.settle();
    h.settle();
    // Returns the rectangle by value, so it outlives later frames. A missing label is recorded as
    // a failure and gives an empty rectangle, because a fatal assertion cannot be used in a lambda
    // that returns a value.
    auto button = [&](const char* label) {
        for (const gui::WidgetRecord& w : h.last().widgets)
            if (w.kind == WidgetKind::Button && w.text == label) return w.rect;
        ADD_FAILURE() << "no button " << label;
        return gui::Rect{};
    };
    float column_bottom = 0.0f;
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (w.kind == WidgetKind::Panel && w.text == "tool column") column_bottom = w.rect.bottom;
    // Makes sure there is something to scroll. Nineteen buttons at the least height of 32 points
    // need 608 points even without gaps, more than the 560 of this window.
    ASSERT_GT(button("Launch").bottom, column_bottom) << "the window is tall enough for every button";

    gui::FrameInput in = gui::with_pointer(h.ui.next_input(), button("Select").center());
    // Negative moves towards the last buttons, positive back to the first. The amount is far
    // larger than the hidden part, so the column stops at its end whatever the exact overflow is.
    in.wheel = {0.0f, -2000.0f};
    h.ui.frame(h.update(), in);
    h.settle();
    // Looked up again after the scroll, since the earlier position no longer holds.
    const gui::Rect launch = button("Launch");
    EXPECT_LE(launch.bottom, column_bottom);
    // Narrower beside the bar, never shorter than a glyph above a label.
    EXPECT_EQ(launch.size(), (Point{38.0f, 32.0f}));
    // Just 1.5 points inside the right edge, where an overlapping scroll bar would take the click
    // instead of the button.
    h.click_at({launch.right - 1.5f, launch.center().y});
    EXPECT_EQ(h.app->tools.tool, Tool::Launch);

    in = gui::with_pointer(h.ui.next_input(), launch.center());
    in.wheel = {0.0f, 2000.0f};
    h.ui.frame(h.update(), in);
    h.settle();
    for (const char* label : {"Select", "Ruler", "Block", "Ball", "Ramp", "Wall", "Polygon"}) {
        // Fetched anew in each pass, because every click runs frames and may change the layout.
        const gui::Rect b = button(label);
        h.click_at({b.right - 1.5f, b.center().y});
        // The expected label is made a std::string so that the texts are compared, not the
        // addresses of two literals.
        EXPECT_EQ(tool_info(h.app->tools.tool).label, std::string(label));
    }
}

TEST(ToolColumn, InactiveInkFollowsTheTheme) {
    // Other texts may also read "Ruler"; the font size of 9.5 singles out the caption in the tool
    // column. Ruler serves as the sample because it is not the active tool here.
    auto label_color = [](Canvas& h) {
        for (const gui::ShapeRecord* s : h.last().texts())
            if (s->text == "Ruler" && s->font.size == 9.5f) return s->fill;
        return Color{};
    };
    Canvas h;
    EXPECT_EQ(label_color(h), Color::rgb(214, 226, 242));
    h.app->shell.theme = StudioTheme::PaperLight;
    h.frame();
    h.frame();
    EXPECT_EQ(label_color(h), Color::rgb(36, 48, 66));
}

TEST(FloatingBars, TheViewBarAlwaysTheCreationBarForItsSevenTools) {
    struct Case {
        Key key;
        // True for the seven tools with any creation option at all: B, C, O, K, T, E and N.
        bool options;
        // True for the five of those that also offer a density; E and N have options but no
        // density row.
        bool density;
    };
    const Case cases[] = {
        {Key::V, false, false}, {Key::M, false, false}, {Key::B, true, true},   {Key::C, true, true},
        {Key::R, false, false}, {Key::W, false, false}, {Key::O, true, true},   {Key::K, true, true},
        {Key::T, true, true},   {Key::P, false, false}, {Key::U, false, false}, {Key::E, true, false},
        {Key::S, false, false}, {Key::L, false, false}, {Key::N, true, false},  {Key::D, false, false},
        {Key::H, false, false}, {Key::F, false, false}, {Key::I, false, false},
    };
    for (const Case& c : cases) {
        // A fresh app for each key, so no bar or setting of the previous tool can leak into the
        // next case.
        Canvas h;
        h.key(c.key);
        h.frame();
        for (const char* t :
             {"FBD", "Weight Gt/Gn", "v / a", "Arcs", "Trails", "Grid", "Snap", "📈 Graphs", "Fit"})
            EXPECT_TRUE(h.shows(t)) << t;
        // No distance has been measured, so the button that clears one must be absent.
        EXPECT_FALSE(h.shows("✕ Ruler"));
        const auto areas = h.last().widgets_of(WidgetKind::Area);
        EXPECT_EQ(h.shows("New ρ:"), c.density) << static_cast<int>(h.app->tools.tool);
        // One caption is enough to prove the creation bar is there. Between them these four cover
        // all seven tools: "Mode:" serves both E and N, and the density caption covers B and C,
        // which have no caption of their own in this list.
        const bool any_option =
            h.shows("New ρ:") || h.shows("Mode:") || h.shows("Teeth:") || h.shows("Grip:");
        EXPECT_EQ(any_option, c.options) << static_cast<int>(h.app->tools.tool);
        (void)areas;
    }
    Canvas poly;
    poly.key(Key::O);
    // The table above has the density row for O with a dynamic body; making the body static must
    // remove that row and leave the shape choices.
    poly.app->tools.polygon_static = true;
    poly.frame();
    EXPECT_TRUE(poly.shows("Shape:"));
    EXPECT_FALSE(poly.shows("New ρ:"));
}

TEST(FloatingBars, TogglesFitAndTheRulerButton) {
    Canvas h(blank_scene());
    h.click("FBD");
    // This option starts switched on, so one click turns it off, while the weight option below
    // starts off and is turned on.
    EXPECT_FALSE(h.app->view.options.show_fbd);
    h.click("Weight Gt/Gn");
    EXPECT_TRUE(h.app->view.options.weight_decomposition);
    h.click("📈 Graphs");
    EXPECT_TRUE(h.app->view.show_drawer);
    // Opening the drawer may change the layout, so it settles before the camera is noted. A later
    // difference then comes from Fit alone.
    h.settle();
    const Camera before = h.app->view.camera;
    ASSERT_NE(h.last().widget("Fit"), nullptr);
    const Point fit = h.last().widget("Fit")->rect.center();  // the record is rewritten by every frame
    h.move(fit);
    h.press(fit);
    h.release(fit);
    // The click may leave a pending request or may already have moved the camera, and both are
    // accepted. The next frame must have used up the request and changed the view.
    EXPECT_TRUE(h.app->view.fit_request || h.app->view.camera != before);
    h.frame();
    EXPECT_FALSE(h.app->view.fit_request);
    EXPECT_NE(h.app->view.camera, before);

    // The button exists only while a measurement does: setting one brings it up, clicking it
    // clears the measurement, and the next frame has no button.
    h.app->tools.ruler = RulerMeasurement{{0, 0}, {1, 1}};
    h.frame();
    h.click("✕ Ruler");
    EXPECT_FALSE(h.app->tools.ruler);
    h.frame();
    EXPECT_FALSE(h.shows("✕ Ruler"));
}

TEST(CreationBar, PendingPointsAndTheirButtons) {
    Canvas h;
    h.key(Key::O);
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    h.frame();
    EXPECT_TRUE(h.shows("2 pts"));
    // Two points enclose no area, so finishing is not offered yet; with the three points used
    // below it is.
    EXPECT_FALSE(h.shows("✓ Finish"));
    // Each click takes back one point: two become one, and the second click leaves Idle rather
    // than an empty list.
    h.click("↶ Undo");
    h.frame();
    EXPECT_TRUE(h.shows("1 pts"));
    h.click("↶ Undo");  // the only point: the drawing ends
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));

    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {2, 0}, {2, 2}}};
    h.frame();
    h.click("● Dynamic");  // the body kind never drops the points
    EXPECT_TRUE(std::holds_alternative<gesture::PolygonPoints>(h.app->tools.gesture));
    h.click("✓ Finish");
    // The three points became one body in a scene that had none, and finishing also ended the
    // gesture.
    EXPECT_EQ(h.app->doc.scene.bodies.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));

    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {2, 0}, {2, 2}}};
    h.frame();
    h.click("Free Draw");  // the shape already chosen: the points still go
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    h.frame();
    h.click("6-gon");
    EXPECT_EQ(h.app->tools.polygon_preset, (PolygonPreset{1, 6}));

    h.key(Key::N);
    // One collected node shows its count but is too few to close a belt. The cross gives the
    // collection up.
    h.app->tools.gesture = gesture::BeltNodes{{5}};
    h.frame();
    EXPECT_TRUE(h.shows("1 conn"));
    EXPECT_FALSE(h.shows("✓ Close Belt"));
    h.click("✕");
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
}

TEST(CreationBar, GripDensityTeethAndTheLab) {
    Canvas h;
    h.key(Key::T);
    struct Grip {
        double value;
        const char* selected;
    };
    // A grip choice lights up when the value is near it, not only when equal: 1.03 still counts as
    // Road and 1.05 does not, 2.4 is Off-Road and 2.5 matches nothing.
    for (const Grip g :
         {Grip{1.03, "Road"}, Grip{1.05, nullptr}, Grip{2.5, nullptr}, Grip{2.4, "Off-Road"}}) {
        h.app->tools.wheel_grip = g.value;
        h.frame();
        for (const char* name : {"Drift", "Wet", "Road", "Sport", "Off-Road"}) {
            const gui::WidgetRecord* w = h.last().widget(WidgetKind::Selectable, name);
            ASSERT_NE(w, nullptr);
            // All five names are checked, so a second lit choice fails too. The null test must
            // come first, because a std::string cannot be built from a null pointer.
            EXPECT_EQ(w->selected, g.selected && std::string(g.selected) == name) << g.value << " " << name;
        }
    }
    h.click("Steel");
    // The density goes into the document's settings, not into the tool state as grip and teeth do.
    EXPECT_EQ(h.app->doc.scene.settings.default_density, 7.8);

    h.key(Key::K);
    // The stepper stops at both ends: minus at 4 teeth stays 4, and plus at 64 stays 64.
    h.app->tools.cog_teeth = 4;
    h.frame();
    h.click("−");
    EXPECT_EQ(h.app->tools.cog_teeth, 4u);
    h.app->tools.cog_teeth = 64;
    h.frame();
    h.click("+");
    EXPECT_EQ(h.app->tools.cog_teeth, 64u);
    h.click("20T");
    EXPECT_EQ(h.app->tools.cog_teeth, 20u);
    h.frame();
    EXPECT_TRUE(h.last().widget(WidgetKind::Selectable, "20T")->selected);
    h.click("Auto-fit T");
    EXPECT_TRUE(h.app->tools.cog_auto_match);

    h.key(Key::E);
    h.frame();
    h.click("Pump");
    EXPECT_EQ(h.app->tools.electric_mode, 4);
    h.click("⚡ Open Circuit Lab");
    EXPECT_TRUE(h.app->shell.lab_tab);
    // Opening the lab changes the side of the shell only; the tool in use must survive it.
    EXPECT_EQ(h.app->tools.tool, Tool::Electric);
}

// A bar's captions, choices and buttons read as one line: the choices after a caption, a stepper or a
// drag value sit as high as the buttons beside them.
TEST(CreationBar, CaptionsChoicesAndButtonsShareTheirLine) {
    struct Case {
        Key tool;
        std::vector<std::string> items;  // on the bar's first line
    };
    const Case cases[] = {
        {Key::E, {"Mode:", "Wire Pin", "Magnet", "⚡ Open Circuit Lab"}},
        {Key::K, {"Teeth:", "−", "+", "6T", "12T", "32T"}},
        {Key::T, {"Grip:", "Drift", "Off-Road", "New ρ:", "Wood", "Steel"}},
        {Key::N, {"Mode:", "Belt Circuit", "Connector"}},
        {Key::O, {"Body:", "● Dynamic", "⚓ Static (Rigid)", "Shape:", "Free Draw", "L-Bar"}},
    };
    for (const Case& c : cases) {
        Canvas h;
        h.key(c.tool);
        h.settle();
        // The second item is the reference, because the first is a caption and captions get a
        // looser tolerance. No frame runs inside the loop, so this pointer stays valid throughout.
        const gui::WidgetRecord* first = h.last().widget(c.items[1]);
        ASSERT_NE(first, nullptr) << c.items[1];
        for (const std::string& text : c.items) {
            const gui::WidgetRecord* w = h.last().widget(text);
            ASSERT_NE(w, nullptr) << text;
            // A caption's text box may sit up to 1.5 points off the line's middle; everything else
            // must match to 0.01.
            const bool caption = w->kind == WidgetKind::Label;
            // (A selectable's box takes in half the row gap above and below; its middle stays put.)
            EXPECT_NEAR(w->rect.center().y, first->rect.center().y, caption ? 1.5f : 0.01f) << text;
        }
    }
}

// --- Previews and hover marks ------------------------------------------------------------------------------

TEST(Previews, TheBlockBeingDrawnShowsItsSnappedRectangleAndSize) {
    Canvas h;
    h.key(Key::B);
    h.move(h.screen_of({0.1, 0.1}));
    h.press(h.screen_of({0.1, 0.1}));
    h.move(h.screen_of({1.26, 0.74}));
    // Corners snap to half metres: (0.1, 0.1) becomes (0, 0) and (1.26, 0.74) becomes (1.5, 0.5),
    // hence 1.50 by 0.50.
    const gui::ShapeRecord* size = h.painted("1.50 × 0.50 m");
    ASSERT_NE(size, nullptr);
    // Without this flag the loop would pass when no rectangle has the preview's fill.
    bool rect = false;
    for (const gui::ShapeRecord* s : h.last().shapes_of(ShapeKind::Rect)) {
        if (s->fill != Color::from_unmultiplied(56, 152, 208, 100)) continue;
        rect = true;
        EXPECT_NEAR(s->rect.left, h.screen_of({0, 0}).x, 0.01f);
        EXPECT_NEAR(s->rect.right, h.screen_of({1.5, 0}).x, 0.01f);
        // Screen y grows downwards, so the rectangle's top edge belongs to the larger world y,
        // 0.5.
        EXPECT_NEAR(s->rect.top, h.screen_of({0, 0.5}).y, 0.01f);
        EXPECT_FLOAT_EQ(s->stroke.width, 2.0f);
    }
    EXPECT_TRUE(rect);
    h.release(h.screen_of({1.26, 0.74}));
    EXPECT_EQ(h.painted("1.50 × 0.50 m"), nullptr);
}

TEST(Previews, OneTablePerDrawingState) {
    struct Case {
        Tool tool;
        // The gesture as it would stand in the middle of a drawing; for most drags its first point
        // is where the drag began.
        Gesture state;
        Vec2 pointer;
        // The label expected with the pointer at that place. Ramp: 1 m across and 0.5 m up gives
        // atan(0.5) = 26.6°. Link: from (0, 2) to (3, 6) is 3 by 4, so 5 m.
        std::string text;
    };
    // Some rows test the least sizes: a ball dragged 0.1 m still reads 0.20, a preset shape 0.35,
    // and a ramp dragged 0.2 by 0.1 reads 0.40 by 0.30. An open polygon counts the pointer as its
    // next point, so two points read "3 pts"; near the first point the count stays at the points
    // already placed.
    const Case cases[] = {
        {Tool::Ball, gesture::BallDrag{{0, 2}}, {0.1, 2}, "r = 0.20 m"},
        {Tool::Ramp, gesture::RampDrag{{0, 2}}, {-1, 2.5}, "α = 26.6° (1.00×0.50 m)"},
        {Tool::Ramp, gesture::RampDrag{{0, 2}}, {0.2, 2.1}, "α = 36.9° (0.40×0.30 m)"},
        {Tool::Wheel, gesture::WheelDrag{{0, 2}}, {1, 2}, "r = 1.00 m · Grip 1.00"},
        {Tool::Cog, gesture::CogDrag{{0, 2}}, {0.5, 2}, "r = 0.50 m · 12T"},
        {Tool::Water, gesture::WaterDrag{{0, 2}}, {2, 3}, "Water 2.00 × 1.00 m"},
        {Tool::Polygon, gesture::PolygonPoints{{{0, 0}, {2, 0}}}, {2, 2}, "L = 2.00 m · 3 pts"},
        {Tool::Polygon,
         gesture::PolygonPoints{{{0, 0}, {2, 0}, {2, 2}}},
         {0.1, 0.1},
         "Click to Close (3 pts)"},
        {Tool::Polygon,
         gesture::PolygonPoints{{{0, 0}, {2, 0}, {2, 2}}},
         {0, 2},
         "L = 2.00 m · 4 pts (Double-click / Enter)"},
        {Tool::Polygon, gesture::PresetDrag{1, 6, {0, 2}}, {0.1, 2}, "r = 0.35 m"},
        {Tool::Force, gesture::ForceDrag{{0, 0}, {0, 2}, 1}, {0.07, 2}, "F = 1 N (0°)"},
        {Tool::Select,
         gesture::PinWire{{1, 2, PinSide::Out, {0, 2}}},
         {2, 2},
         "Drop on Lamp/Pump/Magnet/Wheel or empty canvas"},
        {Tool::Select,
         gesture::PinWire{{1, 2, PinSide::In, {0, 2}}},
         {2, 2},
         "Drop on Dynamo, Cogwheel/Wheel, or Light"},
        {Tool::Electric, gesture::DynamoWire{{0, 2}, 1}, {2, 2}, "Drop on Circuit Box IN pin"},
        {Tool::Electric, gesture::PumpDrag{{0, 2}}, {2, 2}, "Pump Jet Dir"},
        {Tool::Spring, gesture::LinkDrag{WorldAnchor{{0, 2}}, {0, 2}, true}, {3, 6}, "L = 5.00 m"},
    };
    for (const Case& c : cases) {
        Canvas h;
        h.app->tools.tool = c.tool;
        h.app->tools.gesture = c.state;
        // No button is pressed: the gesture state and the pointer are enough to draw the preview,
        // and the move runs the frame that paints it.
        h.move(h.screen_of(c.pointer));
        EXPECT_NE(h.painted(c.text), nullptr) << c.text;
    }
}

TEST(Previews, PolygonClosingRingRampTriangleAndWheelColours) {
    Canvas h;
    h.app->tools.tool = Tool::Polygon;
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {2, 0}, {2, 2}}};
    // The pointer is about 0.14 m, or 7 points, from the first corner, near enough to close the
    // shape. The ring must sit on the corner, not on the pointer.
    h.move(h.screen_of({0.1, 0.1}));
    const auto green = h.rings(Color::rgb(34, 197, 94));
    ASSERT_EQ(green.size(), 1u);
    EXPECT_FLOAT_EQ(green[0]->radius, 8.0f);
    EXPECT_EQ(green[0]->points[0], h.screen_of({0, 0}));

    h.app->tools.tool = Tool::Ramp;
    h.app->tools.gesture = gesture::RampDrag{{0, 0}};
    // Dragged to the left, so the corners are checked as left end, right end and apex, not in the
    // order of the drag.
    h.move(h.screen_of({-1, 0.5}));
    bool found = false;
    for (const gui::ShapeRecord* s : h.last().shapes_of(ShapeKind::ConvexPolygon)) {
        if (s->fill != Color::from_unmultiplied(110, 122, 138, 85)) continue;
        found = true;
        // Fatal, since the lines below index three corners.
        ASSERT_EQ(s->points.size(), 3u);
        EXPECT_EQ(s->points[0], h.screen_of({-1, 0}));
        EXPECT_EQ(s->points[1], h.screen_of({0, 0}));
        EXPECT_EQ(s->points[2], h.screen_of({0, 0.5}));  // the apex above the right end
    }
    EXPECT_TRUE(found);

    h.app->tools.tool = Tool::Wheel;
    h.app->tools.gesture = gesture::WheelDrag{{0, 2}};
    // The outline colour follows the grip, and each wheel preview has two circles in it. The last
    // value lies above the allowed range on purpose.
    for (auto [grip, color] :
         {std::pair{0.25, Color::rgb(96, 165, 250)}, std::pair{1.35, Color::rgb(34, 197, 94)},
          std::pair{3.0, Color::rgb(34, 197, 94)}}) {
        h.app->tools.wheel_grip = grip;
        h.move(h.screen_of({1, 2}));
        EXPECT_EQ(h.rings(color).size(), 2u) << grip;
    }
    // Relies on the loop having ended with a grip of 3.0, which the label shows limited to 2.50.
    EXPECT_NE(h.painted("r = 1.00 m · Grip 2.50"), nullptr);
}

TEST(Previews, MovingABodyDrawsNone) {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Box", BoxShape{1, 1}, {0, 2}));
    Canvas h(std::move(s));
    // Only the number of texts is compared, because the pointer readout changes its wording while
    // the body moves.
    const std::size_t before = h.last().texts().size();
    h.move(h.screen_of({0, 2}));
    h.press(h.screen_of({0, 2}));
    h.move(h.screen_of({1, 3}));
    // Fatal, because an unchanged text count proves nothing unless a body is really being moved.
    ASSERT_TRUE(std::holds_alternative<gesture::MoveBody>(h.app->tools.gesture));
    EXPECT_EQ(h.last().texts().size(), before);  // the scale bar's readout replaces nothing else
}

TEST(HoverMarks, AnchorPulleyAndBeltMarks) {
    Scene s = empty_scene();
    s.bodies.push_back(new_body(take_id(s), "Box", BoxShape{1, 1}, {0, 2}));
    s.bodies.push_back(new_body(take_id(s), "Pulley", PulleyShape{0.5}, {4, 2}));
    Canvas h(std::move(s));
    // Taken from the current theme's palette, so the marks are found whatever colour that theme
    // gives them.
    const Color accent = canvas_palette(h.app->shell.theme).accent;
    h.key(Key::M);
    h.move(h.screen_of({2.26, 3.74}));
    // Finds an accent circle in the last frame by its radius in points, or null when there is
    // none. The cast gives both returns the same pointer type, as the lambda's deduced return type
    // requires.
    auto ring = [&](float radius) {
        for (const gui::ShapeRecord* c : h.rings(accent))
            if (std::fabs(c->radius - radius) < 0.01f) return c;
        return static_cast<const gui::ShapeRecord*>(nullptr);
    };
    ASSERT_NE(ring(6.0f), nullptr);
    // The mark sits on the snapped place: (2.26, 3.74) goes to (2.5, 3.5) on the half-metre grid.
    EXPECT_EQ(ring(6.0f)->points[0], h.screen_of({2.5, 3.5}));

    h.key(Key::L);
    h.move(h.screen_of({4.2, 2.0}));
    // The pulley's radius of 0.5 m is 25 points, and the mark runs 3 points outside it.
    EXPECT_NE(ring(0.5f * 50.0f + 3.0f), nullptr);

    h.key(Key::N);
    h.move(h.screen_of({0.2, 2.2}));
    EXPECT_NE(h.painted("Mount Connector on Box (R=0.32m)"), nullptr);
    h.move(h.screen_of({-3.1, 5.1}));
    // Over empty canvas the mark is a circle of 0.35 m at the snapped point instead of a text
    // naming a body.
    EXPECT_NE(ring(0.35f * 50.0f), nullptr);
    EXPECT_EQ(ring(0.35f * 50.0f)->points[0], h.screen_of({-3.0, 5.0}));
    // While a belt is being collected the belt's own preview replaces the marks.
    h.app->tools.gesture = gesture::BeltNodes{{}};
    // The same place as in the check that found the text, so only the belt being collected can
    // account for its absence.
    h.move(h.screen_of({0.2, 2.2}));
    EXPECT_EQ(h.painted("Mount Connector on Box (R=0.32m)"), nullptr);
}

TEST(Touch, APinchZoomsAndDropsTheDrawingAndTheFingersMustAllLift) {
    Canvas h;
    h.app->tools.tool = Tool::Polygon;
    h.app->tools.gesture = gesture::PolygonPoints{{{0, 0}, {1, 0}}};
    const gui::Rect canvas = h.canvas_rect();
    const Point c = canvas.center();
    gui::FrameInput in = h.ui.next_input();
    // Each finger gives its id, its present place and its former one. The fingers were 80 points
    // apart and are now 120, a ratio of 1.5.
    in.fingers = {{1, c + Point{-60, 0}, c + Point{-40, 0}}, {2, c + Point{60, 0}, c + Point{40, 0}}};
    const double scale = h.app->view.camera.scale;
    h.ui.frame(h.update(), in);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    EXPECT_NEAR(h.app->view.camera.scale, scale * 1.4, 1e-6);  // 1.5 is clamped to 1.4
    EXPECT_TRUE(h.app->view.touch_gesture);
    // One finger left down: nothing starts until it lifts too.
    in = h.ui.next_input();
    in.fingers = {{1, c, c}};
    in = gui::with_button(gui::with_pointer(in, c), PointerButton::Primary, true);
    // With this tool a press would normally start a block, so Idle below shows that the remaining
    // finger is ignored.
    h.app->tools.tool = Tool::Block;
    h.ui.frame(h.update(), in);
    EXPECT_TRUE(std::holds_alternative<gesture::Idle>(h.app->tools.gesture));
    in = gui::with_button(h.ui.next_input(), PointerButton::Primary, false);
    in.fingers.clear();
    h.ui.frame(h.update(), in);
    EXPECT_FALSE(h.app->view.touch_gesture);

    // With the shortcuts window open, or centred off the canvas, a pinch moves nothing.
    for (bool window : {true, false}) {
        h.app->shell.show_shortcuts = window;
        const Point centre = window ? c : Point{5, 5};
        const Camera camera = h.app->view.camera;
        in = h.ui.next_input();
        // The same spread from 80 to 120 points that zoomed above, so an unchanged camera is due
        // to the place or the window.
        in.fingers = {{1, centre + Point{-60, 0}, centre + Point{-40, 0}},
                      {2, centre + Point{60, 0}, centre + Point{40, 0}}};
        h.ui.frame(h.update(), in);
        EXPECT_EQ(h.app->view.camera, camera) << window;
        in = h.ui.next_input();
        // All fingers lift before the next pass, so that it begins as a new pinch.
        in.fingers.clear();
        h.ui.frame(h.update(), in);
        h.frame();
    }
}

TEST(ScaleBar, ReadsThePointerOnlyOverTheCanvas) {
    Canvas h;
    h.move(h.screen_of({1.5, -0.25}));
    // The readout gives the pointer's own position with signs, not a snapped one: -0.25 is off the
    // half-metre grid.
    EXPECT_NE(h.painted("2 m  ·  (+1.50, -0.25) m"), nullptr);
    h.move({1300, 400});  // over the side panel
    EXPECT_NE(h.painted("2 m"), nullptr);
}

// The framing follows the canvas's size only until the user works on the canvas: a status text that
// makes the status bar a point taller must not move the view from under what was just drawn.
TEST(Framing, StopsFollowingTheCanvasOnceTheUserDraws) {
    // The plain harness, not Canvas, because Canvas discards the fitted camera whose behaviour is
    // tested here.
    AppHarness h(empty_scene());
    h.settle();
    h.key(Key::B);
    h.drag({400, 400}, {604, 536});
    // Fatal, because the rest is about what happens after a drawing has really been made.
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 1u);
    const Camera drawn = h.app->view.camera;
    set_status(h.app->shell.status, "Saved somewhere");
    h.frame();
    h.frame();
    EXPECT_EQ(h.app->view.camera, drawn);
    h.key(Key::Home);  // framing on request follows the canvas again
    h.frame();
    EXPECT_NE(h.app->view.camera, drawn);
    // Home has stored a fitted camera again and the view equals it, so the framing is once more in
    // force.
    EXPECT_EQ(h.app->view.camera, *h.app->view.fitted_camera);
}

}  // namespace
}  // namespace kinora::classic
