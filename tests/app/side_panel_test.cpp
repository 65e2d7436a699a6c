// The side panel's tab row, the Outliner and the Energy & Equations page, read from headless frames of the
// whole app as a person reads them, and used with clicks.
#include "app/side_panel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "side_panel_fixture.h"

namespace kinora::classic {
namespace {

using test::PanelHarness;

Body& add_body(Scene& s, const std::string& label, BodyShape shape, Vec2 pos) {
    s.bodies.push_back(new_body(take_id(s), label, std::move(shape), pos));
    return s.bodies.back();
}

// The static ground, a ball and a spring holding the ball from a fixed point.
Scene ground_ball_spring(double k = 12.6, double ball_mass = 2.0) {
    Scene s = blank_scene();
    Body& ball = add_body(s, "Ball", CircleShape{0.4}, {0.0, 3.0});
    ball.mass = ball_mass;
    Spring spring;
    spring.id = take_id(s);
    spring.label = "Spring 1";
    spring.a = WorldAnchor{{0.0, 6.0}};
    spring.b = BodyAnchor{ball.id, {0.0, 0.0}};
    spring.k = k;
    spring.rest_length = 2.0;
    s.springs.push_back(spring);
    return s;
}

TEST(SideTabs, CountEveryElementAndShowTheClickedTabAtOnce) {
    PanelHarness h(ground_ball_spring());
    ASSERT_TRUE(h.shows("Outliner (3)"));
    EXPECT_TRUE(h.last().widget(gui::WidgetKind::Selectable, "Inspector")->selected);
    EXPECT_TRUE(h.shows("World & Solver"));
    // The click's own frame already draws the Outliner.
    const gui::Point tab = h.last().widget("Outliner (3)")->rect.center();
    h.move(tab);
    h.AppHarness::press(tab);
    h.release(tab);
    EXPECT_EQ(h.app->view.side_tab, 1);
    EXPECT_TRUE(h.shows("Bodies"));
    EXPECT_FALSE(h.shows("World & Solver"));
    h.click("Formulas");
    EXPECT_TRUE(h.shows("Energy & Equations"));
    // A value the tab row never writes still shows the formulas.
    h.app->view.side_tab = 7;
    h.settle();
    EXPECT_TRUE(h.shows("Energy & Equations"));

    PanelHarness empty(empty_scene());
    EXPECT_TRUE(empty.shows("Outliner (0)"));
    empty.click("Outliner (0)");
    EXPECT_FALSE(empty.shows("Bodies"));
}

TEST(Outliner, SectionsRowTextsAndGlyphs) {
    Scene s = ground_ball_spring(12.6);
    const std::uint64_t ball = s.bodies[1].id;
    auto connector = [&](const char* label, std::optional<std::uint64_t> host, double radius) {
        BeltConnector c;
        c.id = take_id(s);
        c.label = label;
        c.body_id = host;
        c.pos = {4.0, 4.0};
        c.radius = radius;
        s.belt_connectors.push_back(c);
        return c.id;
    };
    const std::uint64_t b1 = connector("B1", std::nullopt, 0.32);
    const std::uint64_t b2 = connector("B2", ball, 0.34);
    connector("B3", 999, 0.5);  // its host is gone
    Belt belt;
    belt.id = take_id(s);
    belt.label = "Belt 1";
    belt.nodes = {{b1, 1.0}, {b2, 1.0}};
    s.belts.push_back(belt);
    for (const bool motor : {true, false}) {
        PinJoint pin;
        pin.id = take_id(s);
        pin.label = motor ? "Axle" : "Hinge";
        pin.a = BodyAnchor{ball, {}};
        pin.b = WorldAnchor{{0.0, 3.0}};
        pin.motor_enabled = motor;
        s.pins.push_back(pin);
    }
    Cable cable;
    cable.id = take_id(s);
    cable.label = "T1";
    cable.a = WorldAnchor{{-1.0, 5.0}};
    cable.b = BodyAnchor{ball, {}};
    cable.length = 2.5;
    s.cables.push_back(cable);
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Unsolved";
    s.circuits.push_back(box);
    AppliedForce force;
    force.id = take_id(s);
    force.label = "F1";
    force.body_id = ball;
    force.magnitude = 12.345;
    s.forces.push_back(force);
    PanelHarness h(std::move(s));
    h.app->doc.runtime.circuit_solutions.clear();  // a box the runtime has not solved yet
    h.app->view.side_tab = 1;
    h.settle();
    for (const char* text : {"Bodies",
                             "⚓ Ground",
                             "● Ball",
                             "Springs (Resorts)",
                             "∿ Spring 1 (k=13)",
                             "Cables",
                             "— T1 (2.50m)",
                             "Belts",
                             "➰ Belt 1 (2 conn)",
                             "Belt Connectors",
                             "◎ B1 (Idler, R=0.32m)",
                             "◎ B2 (Ball, R=0.34m)",
                             "◎ B3 (Idler, R=0.50m)",
                             "Pins & Motors",
                             "⚙ Axle",
                             "⊙ Hinge",
                             "Circuit Boxes",
                             "⚡ Unsolved (0.0W)",
                             "Applied Forces",
                             "↗ F1 (12.3N)"})
        EXPECT_TRUE(h.shows(text)) << text;
    EXPECT_FALSE(h.shows("Fluids"));
    EXPECT_FALSE(h.shows("Electric Devices"));
    // The last section drawn is "Applied Forces": no separator after its last row.
    const auto& widgets = h.last().widgets;
    std::size_t last_force = 0;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i].text == "↗ F1 (12.3N)") last_force = i;
    for (std::size_t i = last_force; i < widgets.size(); ++i)
        EXPECT_NE(widgets[i].kind, gui::WidgetKind::Separator) << widgets[i].id;
}

TEST(Outliner, EachRowsButtonsActOnThatRowEvenWhenLabelsRepeat) {
    Scene s = blank_scene();
    for (double x : {-2.0, 0.0, 2.0}) add_body(s, "Crate", BoxShape{1.0, 1.0}, {x, 1.0});
    const std::uint64_t first = s.bodies[1].id, third = s.bodies[3].id;
    PanelHarness h(std::move(s));
    h.app->view.side_tab = 1;
    h.select(Selection{SelectionKind::Body, first});
    // Rows: Ground, Crate, Crate, Crate; the third row's ✕ removes the second crate, not the selected one.
    std::vector<const gui::WidgetRecord*> crosses = h.buttons("✕");
    ASSERT_EQ(crosses.size(), 4u);
    h.click_on(*crosses[2]);
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 3u);
    EXPECT_EQ(h.app->doc.scene.bodies[1].id, first);
    EXPECT_EQ(h.app->doc.scene.bodies[2].id, third);
    EXPECT_FALSE(h.app->doc.selection.has_value());
    EXPECT_TRUE(h.app->doc.history.can_undo());

    // "⧉" of the last row copies that crate, selects the copy and lists it last from the next frame on.
    std::vector<const gui::WidgetRecord*> copies = h.buttons("⧉");
    ASSERT_EQ(copies.size(), 3u);
    h.click_on(*copies[2]);
    ASSERT_EQ(h.app->doc.scene.bodies.size(), 4u);
    const Body& copy = h.app->doc.scene.bodies.back();
    EXPECT_EQ(copy.label, "Crate copy");
    EXPECT_DOUBLE_EQ(copy.pos.x, 2.6);
    EXPECT_DOUBLE_EQ(copy.pos.y, 1.4);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, copy.id}));
    EXPECT_EQ(h.app->shell.status.text, "Duplicated body");
    EXPECT_TRUE(h.shows("● Crate copy"));
}

TEST(Outliner, ClickingARowSelectsItInThatFrameAndTheSelectionRowShowsSelected) {
    Scene s = ground_ball_spring();
    const std::uint64_t spring = s.springs[0].id;
    PanelHarness h(std::move(s));
    h.app->view.side_tab = 1;
    h.select(Selection{SelectionKind::Body, h.app->doc.scene.bodies[0].id});
    EXPECT_TRUE(h.last().widget(gui::WidgetKind::Selectable, "⚓ Ground")->selected);
    ASSERT_NE(h.last().widget("∿ Spring 1 (k=13)"), nullptr);
    const gui::Point row = h.last().widget("∿ Spring 1 (k=13)")->rect.center();
    h.move(row);
    h.AppHarness::press(row);
    h.release(row);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Spring, spring}));
    h.frame();
    EXPECT_TRUE(h.last().widget(gui::WidgetKind::Selectable, "∿ Spring 1 (k=13)")->selected);
    EXPECT_FALSE(h.last().widget(gui::WidgetKind::Selectable, "⚓ Ground")->selected);
    // Clicking the selected row keeps it selected.
    h.click_on(*h.last().widget("∿ Spring 1 (k=13)"));
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Spring, spring}));
}

TEST(Formulas, SpringOscillationOfTheAttachedMass) {
    // ω0 = √(50 / 2) = 5 rad/s, f0 = 5 / 2π = 0.7958 Hz, T0 = 2π / 5 = 1.2566 s.
    Scene s = ground_ball_spring(50.0, 2.0);
    const std::uint64_t spring = s.springs[0].id;
    PanelHarness h(std::move(s));
    h.app->view.side_tab = 2;
    h.select(Selection{SelectionKind::Spring, spring});
    for (const char* text :
         {"Spring: Spring 1", "Hooke's Law: Fe = -k(L - L0) - c·v_rel", "Attached m  = 2.00 kg",
          "ω0 = √(k/m) = 5.000 rad/s", "f0 = ω0/2π  = 0.796 Hz", "Period T0   = 1.257 s"})
        EXPECT_TRUE(h.shows(text)) << text;
    EXPECT_FALSE(h.shows("Core School Physics Reference"));

    // Between two world points there is no attached mass.
    h.app->doc.scene.springs[0].b = WorldAnchor{{0.0, 1.0}};
    h.settle();
    EXPECT_TRUE(h.shows("Hooke's Law: Fe = -k(L - L0) - c·v_rel"));
    EXPECT_FALSE(h.shows("Attached m  = 2.00 kg"));
}

TEST(Formulas, EnergyCardBodyBlockAndReferenceCard) {
    Scene s = blank_scene();
    Body& box = add_body(s, "Crate", BoxShape{2.0, 1.0}, {0.0, 0.5});
    box.mass = 1.0;  // density 0.5 kg/m², half the tank's
    const std::uint64_t crate = box.id;
    FluidZone tank_zone;
    tank_zone.id = take_id(s);
    tank_zone.label = "Tank";
    tank_zone.pos = {10.0, 1.0};
    tank_zone.width = tank_zone.height = 2.0;
    tank_zone.density = 1.0;
    s.fluids.push_back(tank_zone);
    const std::uint64_t tank = s.fluids[0].id;
    PanelHarness h(std::move(s));
    h.app->view.side_tab = 2;
    h.settle();
    // At time 0 the refresh has recorded E0: no non-conservative work yet.
    EXPECT_TRUE(h.shows("+0.000 J"));
    EXPECT_TRUE(h.shows("Core School Physics Reference"));
    EXPECT_TRUE(h.shows("• Projectile:  R = v0² sin(2θ) / g"));

    h.select(Selection{SelectionKind::Body, crate});
    for (const char* text :
         {"Selected Body: Crate", "Weight      G = mg = 9.810 N", "Area (2D)   A = 2.000 m²",
          "Density     ρ = m/A = 0.500 kg/m²", "Momentum   |p| = mv = 0.000 kg·m/s",
          "Ang. Mom.   L = Iω = +0.000 kg·m²/s", "Buoyancy    Floats (~50% sub in Tank)",
          "Weight Decomposition (α = 0.0°)", "Gn = mg cos 0° = 9.81 N"})
        EXPECT_TRUE(h.shows(text)) << text;
    // I of a 2 × 1 box of 1 kg about its centre: (4 + 1) / 12.
    EXPECT_TRUE(h.shows("Inertia     I = 0.4167 kg·m²"));

    // Exactly the tank's density sinks.
    h.app->doc.scene.bodies[1].mass = 2.0;
    h.settle();
    EXPECT_TRUE(h.shows("Buoyancy    Sinks in Tank (ρ_f=1.00)"));
    // A static body shows only its six lines; a tank selection shows the reference card.
    h.select(Selection{SelectionKind::Body, h.app->doc.scene.bodies[0].id});
    EXPECT_TRUE(h.shows("Selected Body: Ground"));
    EXPECT_FALSE(h.shows("Weight Decomposition (α = 0.0°)"));
    EXPECT_FALSE(h.shows("Buoyancy    Sinks in Tank (ρ_f=1.00)"));
    h.select(Selection{SelectionKind::Fluid, tank});
    EXPECT_TRUE(h.shows("Core School Physics Reference"));
    // A selected body that is gone ends the page after the energy card.
    h.app->view.side_tab = 2;
    h.app->doc.selection = Selection{SelectionKind::Body, 999};
    h.settle();
    EXPECT_FALSE(h.shows("Core School Physics Reference"));
    EXPECT_TRUE(h.shows("Non-cons. Work W_nc = E − E0"));
}

// What a person sees of the rows' layout: a row's buttons and editors beside its text, and long names
// kept inside the panel.
TEST(SidePanelLayout, RowsLineUpAndLongNamesStayInsideThePanel) {
    Scene s = blank_scene();
    ElectricDevice dynamo;
    dynamo.id = take_id(s);
    dynamo.label = "Flywheel Dynamo Generator";
    dynamo.kind = ElectricDeviceKind::Dynamo;
    s.electric_devices.push_back(dynamo);
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Solar And Generator Box";
    add_component(box.schematic, PortInput{"Generator", PortInputMode::Generator, 1.0}, 0, 0, 0);
    box.in_links.push_back({box.schematic.components[0].id, InLinkDynamo{dynamo.id}});
    s.circuits.push_back(box);
    PanelHarness h(std::move(s));
    const auto centre_y = [](const gui::WidgetRecord* w) { return w->rect.center().y; };
    ASSERT_NE(h.last().widget(gui::WidgetKind::Panel, "side panel"), nullptr);
    const gui::Rect panel = h.last().widget(gui::WidgetKind::Panel, "side panel")->rect;

    h.app->view.side_tab = 1;
    h.settle();
    const gui::WidgetRecord* row = h.last().widget(gui::WidgetKind::Selectable, "⚓ Ground");
    ASSERT_NE(row, nullptr);
    for (const char* button : {"⧉", "✕"}) {
        const gui::WidgetRecord* b = h.last().widget(gui::WidgetKind::Button, button);
        ASSERT_NE(b, nullptr) << button;
        EXPECT_NEAR(centre_y(b), centre_y(row), 1.0) << button;
        EXPECT_LE(b->rect.right, panel.right) << button;
    }

    h.app->view.side_tab = 0;
    h.select(Selection{SelectionKind::ElectricDevice, dynamo.id});
    // The heading wraps rather than running past the panel's edge.
    const gui::WidgetRecord* heading = h.last().widget("Dynamo (Generator): Flywheel Dynamo Generator");
    ASSERT_NE(heading, nullptr);
    EXPECT_LE(heading->rect.right, panel.right);
    // The picker shows its whole text, within the panel.
    const std::string fed = "Solar And Generator Box → IN:Generator";
    const gui::WidgetRecord* combo = h.last().widget(gui::WidgetKind::ComboBox, fed);
    ASSERT_NE(combo, nullptr);
    EXPECT_LE(combo->rect.right, panel.right);
    EXPECT_GT(combo->rect.width(), h.ui.context().text_size(fed, gui::kBodyFont).x);
    // A grid row's caption sits on its editor's text line.
    const gui::WidgetRecord* caption = h.last().widget("Internal R (Ω)");
    const gui::WidgetRecord* field = h.after("Internal R (Ω)", gui::WidgetKind::DragValue);
    ASSERT_TRUE(caption && field);
    EXPECT_NEAR(centre_y(caption), centre_y(field), 1.5);

    // The circuit box's port picker the same.
    h.select(Selection{SelectionKind::Circuit, box.id});
    const std::string source = "⚡ Dynamo: Flywheel Dynamo Generator";
    const gui::WidgetRecord* port = h.last().widget(gui::WidgetKind::ComboBox, source);
    ASSERT_NE(port, nullptr);
    EXPECT_LE(port->rect.right, panel.right);
    EXPECT_GT(port->rect.width(), h.ui.context().text_size(source, gui::kBodyFont).x);
}

// At the window's default size the Inspector of a 20-corner polygon scrolls. Each selection shows its
// section from the top, whatever offset the last one was left at; the wheel over the vertex list scrolls
// the list, and at its ends the Inspector around it; the tab row never scrolls away.
TEST(SidePanelScroll, EachSelectionStartsAtTheTopAndTheVertexListPassesTheWheelOn) {
    Scene s = blank_scene();
    std::vector<Vec2> corners;
    for (int i = 0; i < 20; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / 20.0;
        corners.push_back({std::cos(a), std::sin(a)});
    }
    const std::uint64_t poly = add_body(s, "Poly", PolygonShape{corners}, {0.0, 2.0}).id;
    const std::uint64_t ball = add_body(s, "Ball", CircleShape{0.4}, {3.0, 2.0}).id;
    test::AppHarness h(s);
    h.settle();
    auto top_of = [&](const std::string& text) {
        const gui::WidgetRecord* w = h.last().widget(text);
        return w ? w->rect.top : -1e9f;
    };
    auto wheel = [&](gui::Point at, float notches) {
        h.ui.frame(h.update(),
                   gui::with_wheel(gui::with_pointer(h.ui.next_input(), at), {0.0f, 50.0f * notches}));
        h.settle();
    };
    h.app->doc.selection = Selection{SelectionKind::Body, poly};
    h.settle();
    const float tabs = top_of("Inspector"), heading = top_of("Body: Poly");
    const gui::Point high{1100.0f, 150.0f};  // in the Inspector, above where the vertex list comes
    wheel(high, -1.0f);
    ASSERT_LT(top_of("Body: Poly"), heading);
    h.app->doc.selection = Selection{SelectionKind::Body, ball};
    h.settle();
    EXPECT_EQ(top_of("Body: Ball"), heading);
    h.app->doc.selection = Selection{SelectionKind::Body, poly};
    h.settle();
    EXPECT_EQ(top_of("Body: Poly"), heading) << "no memory of the offset it was left at";

    // Down until the vertex list is in sight, then the wheel over its first row.
    for (int i = 0; i < 30 && top_of("v0") > 450.0f; ++i) wheel(high, -1.0f);
    ASSERT_LT(top_of("v0"), 450.0f);
    ASSERT_GT(top_of("v0"), 200.0f);
    const gui::Point over_list{1100.0f, top_of("v0") + 5.0f};
    const float page = top_of("Body: Poly"), row = top_of("v0");
    wheel(over_list, -1.0f);
    EXPECT_EQ(top_of("Body: Poly"), page) << "the list scrolls first";
    EXPECT_LT(top_of("v0"), row);
    for (int i = 0; i < 12; ++i) wheel(over_list, -1.0f);
    EXPECT_LT(top_of("Body: Poly"), page) << "at its end the list passes the wheel on";
    EXPECT_EQ(top_of("Inspector"), tabs);
}

TEST(SidePanelHelpers, ConnectorHostInfoAndHubConnector) {
    const Body pulley = new_body(1, "P", PulleyShape{0.1}, {});
    const Body wheel = new_body(2, "W", WheelShape{5.0, 1.0}, {});
    EXPECT_DOUBLE_EQ(connector_host_info(pulley).radius, 0.18);
    EXPECT_DOUBLE_EQ(connector_host_info(wheel).radius, 2.5);
    EXPECT_EQ(connector_host_info(wheel).label, "W");
    // A box whose half diagonal is 4: 0.45 × 4 = 1.8, limited to 1.2.
    EXPECT_DOUBLE_EQ(connector_host_info(new_body(4, "B", BoxShape{8.0, 0.0}, {})).radius, 1.2);
    std::vector<BeltConnector> cs(3);
    cs[0].id = 10;  // free-standing
    cs[1].id = 11;
    cs[1].body_id = 7;
    cs[1].local_offset = {0.15, 0.0};  // exactly 0.15 m off the centre is not the hub
    cs[2].id = 12;
    cs[2].body_id = 7;
    cs[2].local_offset = {0.1, 0.0};
    EXPECT_EQ(find_hub_connector(cs, 7), std::optional<std::size_t>(2));
    EXPECT_EQ(find_hub_connector(cs, 8), std::nullopt);
    EXPECT_EQ(unwired_text(), "Unwired");
}

// The side panel dragged by its splitter as narrow as it goes (250 points).
gui::Rect narrowest_side_panel(PanelHarness& h) {
    const gui::Rect panel = h.last().widget(gui::WidgetKind::Panel, "side panel")->rect;
    h.drag({panel.left, 400.0f}, {panel.left + 400.0f, 400.0f});
    h.settle();
    h.settle();
    return h.last().widget(gui::WidgetKind::Panel, "side panel")->rect;
}

// At the panel's least width every line of the Formulas page shows whole, the values with their units:
// a line too long for the panel wraps at its blanks rather than running past the edge.
TEST(Formulas, AtThePanelsLeastWidthEveryValueShowsWithItsUnit) {
    Scene scene = ground_ball_spring();
    scene.bodies.back().mass = 21.9887;  // a weight of 215.709 N: a long value
    PanelHarness h(scene);
    const gui::Rect panel = narrowest_side_panel(h);
    ASSERT_NEAR(panel.width(), 250.0f, 1.0f);
    h.click_on(*h.last().widget("Formulas"));
    for (const std::optional<Selection>& sel :
         {std::optional<Selection>{},
          std::optional<Selection>{Selection{SelectionKind::Body, scene.bodies.back().id}}}) {
        h.select(sel);
        int values = 0;
        for (const gui::WidgetRecord& w : h.last().widgets) {
            if (w.kind != gui::WidgetKind::Label || w.id.rfind("side panel/", 0) != 0) continue;
            SCOPED_TRACE(w.text);
            EXPECT_LE(w.rect.right, panel.right - 4.0f) << "runs past the panel's edge";
            values += w.text.ends_with(" J") || w.text.ends_with(" N");
        }
        EXPECT_GE(values, 5);
    }
    EXPECT_TRUE(h.shows("Weight      G = mg = 215.709 N"));
}

}  // namespace
}  // namespace kinora::classic
