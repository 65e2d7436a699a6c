/*
 * Checks the snapshot that build_circuit_lab_state makes from a schematic, a solution and a
 * running flag. The schematic supplies the name, components and wires, while the solution supplies
 * the total power and the readings, which are matched by id. The two need not agree: an empty or
 * older solution is allowed, and whatever it does not cover reads zero.
 */
#include "circuit/lab_state.h"

#include <gtest/gtest.h>

#include "circuit/templates.h"

namespace kinora {
namespace {

TEST(LabState, BlankTemplateStillListsTheMenu) {
    const CircuitSchematic s = build_schematic_template(SchematicTemplate::Blank);
    const CircuitLabState st = build_circuit_lab_state(s, CircuitSolution{}, true);
    EXPECT_EQ(st.name, "Custom Circuit");
    EXPECT_TRUE(st.live_running);
    EXPECT_EQ(st.total_power_w, 0.0);
    EXPECT_TRUE(st.components.empty());
    EXPECT_TRUE(st.wires.empty());
    // Has to stop the test on a shorter list, because index 4 below would read past its end.
    ASSERT_EQ(st.templates.size(), 5u);
    EXPECT_EQ(st.templates[0], (std::pair<std::string, std::string>{"motor-drive", "12V Motor Controller"}));
    EXPECT_EQ(st.templates[4], (std::pair<std::string, std::string>{"blank", "Blank Schematic"}));
}

// Each kind is placed alone at (3, 4) with rotation 2. A switch and a ground have no editable
// label, yet a value is still reported: 1 for a closed switch, 0 for an open one and for a ground.
TEST(LabState, TagsAndEditableValues) {
    struct Case {
        ComponentKind kind;
        const char* tag;
        std::optional<std::string> label;
        double value;
    };
    const Case cases[] = {
        {Battery{9, 0.1, 1, 1}, "Battery", "Voltage (V)", 9},
        {SolarPanel{14, 2, 0.7}, "Solar", "Sun Level", 0.7},
        {Dynamo{1, 1, 12}, "Dynamo", "Speed (rad/s)", 12},
        {Resistor{47}, "Resistor", "Resistance (Ω)", 47},
        {Potentiometer{100, 0.3}, "Pot", "Wiper (0..1)", 0.3},
        {Capacitor{0.02, 4}, "Capacitor", "Capacitance (F)", 0.02},
        {Diode{0.6}, "Diode", "Vf (V)", 0.6},
        {Switch{true}, "Switch", std::nullopt, 1},
        {Switch{false}, "Switch", std::nullopt, 0},
        {Lamp{18}, "Lamp", "R_lamp (Ω)", 18},
        {PortInput{"G", PortInputMode::Generator, 2.2}, "PortIn", "Gain", 2.2},
        {PortOutput{"O", 8}, "PortOut", "Load (Ω)", 8},
        {Ground{}, "Ground", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        CircuitSchematic s;
        add_component(s, c.kind, 3, 4, 2);
        // Copied by value, since the state it comes from is gone at the end of this statement.
        const CircuitLabComponent comp =
            build_circuit_lab_state(s, CircuitSolution{}, false).components.at(0);
        EXPECT_EQ(comp.kind_tag, c.tag);
        EXPECT_EQ(comp.editable_label, c.label);
        EXPECT_EQ(comp.editable_value, c.value);
        // get_if gives null for every kind but a switch, so the others must report switch_closed
        // as false.
        const auto* sw = std::get_if<Switch>(&c.kind);
        EXPECT_EQ(comp.switch_closed, sw && sw->closed);
        if (std::holds_alternative<Ground>(c.kind)) {
            EXPECT_EQ(comp.pins, (std::vector<std::array<int64_t, 2>>{{3, 4}}));
        } else {
            EXPECT_EQ(comp.pins,
                      (std::vector<std::array<int64_t, 2>>{{4, 4}, {2, 4}}));  // rot 2: right pin first
        }
    }
}

TEST(LabState, ReadingsFromTheLastSolveOnly) {
    CircuitSchematic s = build_schematic_template(SchematicTemplate::MotorDrive);
    const CircuitSolution sol = solve_circuit(s, {}, {}, 1.0 / 60.0);
    // Added after the solve on purpose: sol knows neither this resistor nor the wire below, and
    // the snapshot must list both with zero readings.
    const uint64_t late = add_component(s, Resistor{10}, 9, 9, 0);
    add_wire(s, 20, 20, 22, 20);
    const CircuitLabState st = build_circuit_lab_state(s, sol, false);
    EXPECT_EQ(st.name, "Motor Control Box");
    EXPECT_EQ(st.total_power_w, sol.total_power);
    ASSERT_EQ(st.components.size(), 6u);
    for (const CircuitLabComponent& c : st.components) {
        if (c.id == late || c.kind_tag == "Ground") {
            EXPECT_EQ(c.voltage, 0.0);
            EXPECT_EQ(c.current, 0.0);
            EXPECT_EQ(c.power, 0.0);
        } else {
            EXPECT_EQ(c.voltage, sol.readings.at(c.id).voltage);
            EXPECT_EQ(c.current, sol.readings.at(c.id).current);
        }
    }
    ASSERT_EQ(st.wires.size(), 9u);
    EXPECT_EQ(st.wires[0].current, sol.wire_currents.at(6));
    // Backs up the line above, which would also hold if both currents were zero.
    EXPECT_NE(st.wires[0].current, 0.0);
    EXPECT_EQ(st.wires[8].current, 0.0);  // added after the solve
    EXPECT_EQ(st.wires[8].ax, 20);
}

}  // namespace
}  // namespace kinora
