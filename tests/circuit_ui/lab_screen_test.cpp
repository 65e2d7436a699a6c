// The Lab screen as a whole: live solving at the frame's step, its keys (and a text field that keeps
// them), the header's buttons and figures, and the template menu with its one step back.
#include <gtest/gtest.h>

#include "circuit/templates.h"
#include "lab_fixture.h"

namespace kinora::lab {
namespace {

using gui::Key;
using test::LabHarness;

// A battery charging a capacitor through a resistor: 12 V (full charge, so the whole nominal voltage)
// behind 0.25 Ω, 10 Ω, 0.05 F.
struct RcCircuit {
    std::uint64_t capacitor = 0;
    double series_ohms = 10.25;
};
RcCircuit build_rc(CircuitSchematic& s) {
    s = {};
    s.name = "RC";
    add_component(s, Battery{12.0, 0.25, 20.0, 1.0}, 0, 0, 1);
    add_component(s, Resistor{10.0}, 2, -1, 0);
    RcCircuit rc;
    rc.capacitor = add_component(s, Capacitor{0.05, 0.0}, 4, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 1, -1);
    add_wire(s, 3, -1, 4, -1);
    add_wire(s, 0, 1, 4, 1);
    return rc;
}

double capacitor_voltage(const CircuitLabEditor& lab, std::uint64_t id) {
    for (const CircuitComponent& c : lab.schematic.components)
        if (c.id == id) return std::get<Capacitor>(c.kind).voltage;
    ADD_FAILURE() << "no capacitor " << id;
    return 0.0;
}

TEST(LabScreen, LiveSolvingStepsByTheFrameTimeClampedAndPausedSolvesNothing) {
    LabHarness h;
    const RcCircuit rc = build_rc(h.lab.schematic);
    // One backward-Euler step of the charge from 0 V: the capacitor acts as C/dt to ground, so
    // V = E / (1 + R·C/dt). The wires add a few milliohms to R.
    auto one_step = [&](double step) { return 12.0 / (1.0 + rc.series_ohms * 0.05 / step); };
    struct Case {
        double frame_dt, step;
    };
    for (const Case c : {Case{1.0 / 240.0, 1.0 / 120.0}, Case{0.2, 0.05}, Case{1.0 / 60.0, 1.0 / 60.0}}) {
        SCOPED_TRACE(c.frame_dt);
        std::get<Capacitor>(h.lab.schematic.components[2].kind).voltage = 0.0;
        h.dt = c.frame_dt;
        const double before = h.lab.lab_time;
        h.frame();
        EXPECT_DOUBLE_EQ(h.lab.lab_time - before, c.step);
        EXPECT_NEAR(capacitor_voltage(h.lab, rc.capacitor), one_step(c.step), 2e-3 * one_step(c.step));
        EXPECT_EQ(h.ui.context().repaint_due_in(), std::optional<double>(0.0))
            << "live frames follow at once";
    }

    h.dt = 1.0 / 60.0;
    h.click("● Live");
    ASSERT_FALSE(h.lab.live);
    ASSERT_NE(h.widget("⏸ Paused"), nullptr);
    const double time = h.lab.lab_time;
    const double stored = capacitor_voltage(h.lab, rc.capacitor);
    const CircuitSolution solution = h.lab.solution;
    add_component(h.lab.schematic, Lamp{12.0}, 6, 0, 1);  // an edit while paused
    h.settle();
    EXPECT_EQ(h.lab.lab_time, time);
    EXPECT_EQ(capacitor_voltage(h.lab, rc.capacitor), stored);
    EXPECT_EQ(h.lab.solution.node_voltages, solution.node_voltages);
    EXPECT_EQ(h.lab.solution.total_power, solution.total_power);
    h.frame();
    EXPECT_FALSE(h.ui.context().repaint_due_in().has_value()) << "a paused Lab asks for no frames";
}

TEST(LabScreen, RTurnsTheSelectedComponentElseTheNextOneToPlace) {
    LabHarness h;
    ASSERT_FALSE(h.lab.selected_component);
    for (std::uint8_t expected : {1, 2, 3, 0}) {
        h.key(Key::R);
        EXPECT_EQ(h.lab.place_rotation, expected);
    }
    CircuitComponent& battery = h.lab.schematic.components[0];
    ASSERT_EQ(battery.rot, 1);
    h.lab.selected_component = battery.id;
    h.key(Key::R);
    EXPECT_EQ(h.lab.schematic.components[0].rot, 2);
    EXPECT_EQ(h.lab.place_rotation, 0);
    h.click("↻ Rotate (R)");
    EXPECT_EQ(h.lab.schematic.components[0].rot, 3);
    // Ctrl+R resets the scene; it turns nothing here.
    h.key(Key::R, {.ctrl = true});
    EXPECT_EQ(h.lab.schematic.components[0].rot, 3);
    // A selection that names nothing turns nothing, not the placement either.
    h.lab.selected_component = 9999;
    h.key(Key::R);
    EXPECT_EQ(h.lab.place_rotation, 0);
}

TEST(LabScreen, DeleteTakesTheComponentFirstThenTheWireAndEscapeDropsAWire) {
    LabHarness h;
    const std::size_t parts = h.lab.schematic.components.size();
    const std::size_t wires = h.lab.schematic.wires.size();
    const CircuitComponent battery = h.lab.schematic.components[0];
    const std::uint64_t wire = h.lab.schematic.wires[0].id;
    h.lab.selected_component = battery.id;
    h.lab.selected_wire = wire;
    h.key(Key::Delete);
    EXPECT_EQ(h.lab.schematic.components.size(), parts - 1);
    EXPECT_EQ(h.lab.schematic.wires.size(), wires) << "the wires to its pins stay";
    EXPECT_FALSE(h.lab.selected_component);
    EXPECT_EQ(h.lab.selected_wire, wire);
    h.key(Key::Backspace);
    EXPECT_EQ(h.lab.schematic.wires.size(), wires - 1);
    EXPECT_FALSE(h.lab.selected_wire);
    h.key(Key::Delete);  // nothing selected: nothing goes
    EXPECT_EQ(h.lab.schematic.wires.size(), wires - 1);
    EXPECT_EQ(h.lab.schematic.components.size(), parts - 1);

    h.lab.tool = LabTool::place(4);
    h.lab.wire_start = std::pair{1, 1};
    h.key(Key::Escape);
    EXPECT_EQ(h.lab.tool, LabTool::select());
    EXPECT_FALSE(h.lab.wire_start);
}

TEST(LabScreen, ATextFieldBeingEditedKeepsRAndBackspace) {
    LabHarness h;
    const CircuitComponent battery = h.lab.schematic.components[0];
    h.lab.selected_component = battery.id;
    const std::string name = h.lab.schematic.name;
    const gui::WidgetRecord* field = h.record->widget(gui::WidgetKind::TextField, name);
    ASSERT_NE(field, nullptr);
    h.click_at(field->rect.center());
    h.frame();
    ASSERT_TRUE(h.ui.context().wants_keyboard());

    // The field shows what is typed; the schematic takes it when the edit ends.
    auto shown = [&] {
        std::string text;
        for (const gui::WidgetRecord* w : h.record->widgets_of(gui::WidgetKind::TextField))
            if (w->id.find("schematic name") != std::string::npos) text = w->text;
        return text;
    };
    h.key(Key::R, {}, "R");  // a real R: the key and the text it types
    EXPECT_EQ(shown().size(), name.size() + 1);
    EXPECT_NE(shown().find('R'), std::string::npos);
    EXPECT_EQ(h.lab.schematic.name, name);
    EXPECT_EQ(h.lab.schematic.components[0].rot, battery.rot);
    EXPECT_EQ(h.lab.place_rotation, 0);
    h.key(Key::Backspace);
    EXPECT_EQ(shown(), name);
    h.key(Key::R, {}, "R");
    h.key(Key::Enter);
    EXPECT_EQ(h.lab.schematic.name.size(), name.size() + 1);
    EXPECT_NE(h.lab.schematic.name.find('R'), std::string::npos);
    ASSERT_EQ(h.lab.schematic.components.size(), 5u);
    EXPECT_EQ(h.lab.schematic.components[0].id, battery.id);
    EXPECT_EQ(h.lab.schematic.components[0].rot, battery.rot);
    EXPECT_EQ(h.lab.selected_component, battery.id);
}

TEST(LabScreen, TheHeaderAsksForTheImportAndTheWayBackAndCountsThePorts) {
    LabHarness h;
    h.click("📥 Import Box to Physics");
    EXPECT_EQ(h.take_action(), LabAction::ImportBox);
    h.click("← Physics Tab");
    EXPECT_EQ(h.take_action(), LabAction::BackToPhysics);
    h.frame();
    EXPECT_EQ(h.take_action(), LabAction::Nothing);

    open_schematic_in_lab(h.lab, h.box, 42, build_schematic_template(SchematicTemplate::DualPower));
    h.settle();
    EXPECT_EQ(h.widget("📥 Import Box to Physics"), nullptr);
    h.click("↻ Update Box in Physics");
    EXPECT_EQ(h.take_action(), LabAction::ImportBox);

    // The port counts follow the schematic at once, the power figure only the solve.
    h.click("● Live");
    auto figures = [&] {
        for (const gui::WidgetRecord* w : h.record->widgets_of(gui::WidgetKind::Label))
            if (w->text.rfind("IN:", 0) == 0) return w->text;
        return std::string();
    };
    const std::string before = figures();
    ASSERT_EQ(before.rfind("IN:1 OUT:2 ", 0), 0u) << before;
    add_component(h.lab.schematic, PortInput{"Aux", PortInputMode::LightSensor, 1.0}, 10, 0, 1);
    add_component(h.lab.schematic, PortOutput{"Fan", 5.0}, 12, 0, 1);
    add_component(h.lab.schematic, Dynamo{2.0, 0.3, 5.0}, 14, 0, 1);
    h.frame();
    EXPECT_EQ(figures(), "IN:3 OUT:3 " + before.substr(std::string("IN:1 OUT:2 ").size()));
}

// The header's two actions keep to the right edge, on the row of the rest when there is room and on a row
// of their own in the narrowest window.
TEST(LabScreen, TheHeaderActionsKeepToTheRightEdgeAtAnyWindowWidth) {
    for (const float width : {1320.0f, 880.0f}) {
        SCOPED_TRACE(width);
        LabHarness h({width, 820.0f});
        const gui::WidgetRecord* import = h.widget("📥 Import Box to Physics");
        const gui::WidgetRecord* back = h.widget("← Physics Tab");
        const gui::WidgetRecord* rotate = h.widget("↻ Rotate (R)");
        ASSERT_TRUE(import && back && rotate);
        EXPECT_NEAR(import->rect.right, width - 8.0f, 1.0f);
        EXPECT_LT(back->rect.right, import->rect.left);
        EXPECT_EQ(back->rect.top, import->rect.top);
        if (width > 1000.0f) {
            EXPECT_NEAR(import->rect.center().y, rotate->rect.center().y, 1.0f);
        } else {
            EXPECT_GT(import->rect.top, rotate->rect.bottom);
        }
        const gui::WidgetRecord* header = h.record->widget(gui::WidgetKind::Panel, "lab header");
        ASSERT_NE(header, nullptr);
        EXPECT_LT(import->rect.bottom, header->rect.bottom) << "the header grows to hold them";
    }
}

TEST(LabTemplates, TheMenuLoadsATemplateAndOneStepBackBringsTheOldSchematicAndBoxBack) {
    LabHarness h;
    CircuitSchematic mine;
    mine.name = "Bench";
    add_component(mine, Resistor{33.0}, 0, 0, 0);
    add_wire(mine, 1, 0, 3, 0);
    open_schematic_in_lab(h.lab, h.box, 7, mine);
    h.settle();
    ASSERT_NE(h.widget("↶ Undo Template"), nullptr);
    EXPECT_FALSE(h.widget("↶ Undo Template")->enabled) << "nothing to take back yet";

    h.click("Templates ▾");
    for (const char* entry :
         {"12V Motor Controller", "Solar + Diode + Battery", "Dynamo Generator -> Lamp & OUT",
          "Dual Switched Supply Box", "Blank Schematic"}) {
        const gui::WidgetRecord* w = h.widget(entry);
        ASSERT_NE(w, nullptr) << entry;
        EXPECT_FALSE(w->selected) << entry;
    }
    h.click("Dual Switched Supply Box");
    EXPECT_EQ(h.lab.schematic.name, "Dual Controller");
    EXPECT_FALSE(h.box) << "a template detaches the Lab from the box";
    EXPECT_EQ(h.widget("Dual Switched Supply Box"), nullptr) << "the menu closed";
    EXPECT_NE(h.widget("📥 Import Box to Physics"), nullptr);

    h.click("↶ Undo Template");
    EXPECT_EQ(h.lab.schematic, mine);
    EXPECT_EQ(h.box, 7u);
    EXPECT_NE(h.widget("↻ Update Box in Physics"), nullptr);
    EXPECT_EQ(h.widget("↶ Undo Template"), nullptr) << "one step only";
    EXPECT_FALSE(undo_lab_template(h.lab, h.box));

    // "Clear Schematic" is a template load too.
    h.click("🗑 Clear Schematic");
    EXPECT_TRUE(h.lab.schematic.components.empty());
    EXPECT_FALSE(h.box);
    h.click("↶ Undo Template");
    EXPECT_EQ(h.lab.schematic, mine);
    EXPECT_EQ(h.box, 7u);

    // Opening a box is no template: it leaves nothing to take back.
    load_lab_template(h.lab, h.box, 1);
    open_schematic_in_lab(h.lab, h.box, 8, mine);
    EXPECT_FALSE(undo_lab_template(h.lab, h.box));
}

// Taking a template back must not lose what was built on it since: a redo brings that document again, and
// the two can be swapped as often as the user likes.
TEST(LabTemplates, TakingATemplateBackKeepsWhatWasBuiltOnItForARedo) {
    LabHarness h;
    // No battery or capacitor: nothing but the user's edits changes the schematics compared.
    CircuitSchematic mine;
    mine.name = "Bench";
    add_component(mine, Resistor{33.0}, 0, 0, 0);
    open_schematic_in_lab(h.lab, h.box, 7, mine);
    h.settle();
    h.click("Templates ▾");
    h.click("Blank Schematic");
    h.place("Resistor", 0, 0);
    h.place("Lamp", 4, 0);
    const CircuitSchematic built = h.lab.schematic;
    ASSERT_EQ(built.components.size(), 2u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        h.click("↶ Undo Template");
        EXPECT_EQ(h.lab.schematic, mine);
        EXPECT_EQ(h.box, 7u);
        EXPECT_FALSE(h.lab.selected_component);
        ASSERT_NE(h.widget("↷ Redo Template"), nullptr);
        h.click("↷ Redo Template");
        EXPECT_EQ(h.lab.schematic, built);
        EXPECT_FALSE(h.box);
        EXPECT_EQ(h.widget("↷ Redo Template"), nullptr);
        EXPECT_FALSE(redo_lab_template(h.lab, h.box)) << "nothing to bring again";
    }
    // A new template load starts a new step back, to the document it replaced.
    load_lab_template(h.lab, h.box, 1);
    ASSERT_TRUE(undo_lab_template(h.lab, h.box));
    EXPECT_EQ(h.lab.schematic, built);
}

// After another scene is loaded the Lab edits no box, and a template undo must not bring back the id of a
// box in the scene that was replaced.
TEST(LabTemplates, DetachingForgetsTheBoxAlsoForTheTemplateUndo) {
    CircuitLabEditor lab = new_circuit_lab();
    std::optional<std::uint64_t> box;
    CircuitSchematic mine;
    mine.name = "Bench";
    add_component(mine, Resistor{33.0}, 0, 0, 0);
    open_schematic_in_lab(lab, box, 7, mine);
    load_lab_template(lab, box, 2);
    const CircuitSchematic dynamo = lab.schematic;
    detach_lab(lab, box);
    EXPECT_FALSE(box);
    EXPECT_EQ(lab.schematic, dynamo) << "the schematic stays";
    ASSERT_TRUE(undo_lab_template(lab, box));
    EXPECT_EQ(lab.schematic, mine);
    EXPECT_FALSE(box);
}

}  // namespace
}  // namespace kinora::lab
