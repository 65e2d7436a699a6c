/*
 * Checks how a schematic is edited: labels and ids given to new parts, pins placed by position and
 * rotation, wires split and deduplicated, ports listed. The editing tests call free functions on a
 * CircuitSchematic, then read its vectors and next_id directly. Ids are handed out in call order,
 * so inserting or moving an add call shifts the ids expected after it.
 */
#include "circuit/schematic.h"

#include <gtest/gtest.h>

#include <limits>

namespace kinora {
namespace {

TEST(Schematic, LabelsCountEveryComponent) {
    CircuitSchematic s;
    add_component(s, Battery{9, 0.5, 1, 1}, 0, 0, 0);
    add_component(s, Switch{true}, 2, 0, 0);
    add_component(s, Potentiometer{100, 0.5}, 4, 0, 0);
    EXPECT_EQ(s.components[0].label, "BAT1");
    EXPECT_EQ(s.components[1].label, "SW2");
    EXPECT_EQ(s.components[2].label, "POT3");

    // Labels can repeat, unlike ids: once R1 is removed one part remains, so the next add counts
    // two parts and gives a second R2.
    CircuitSchematic r;
    const uint64_t r1 = add_component(r, Resistor{1}, 0, 0, 0);
    add_component(r, Resistor{1}, 0, 0, 0);
    remove_component_by_id(r, r1);
    add_component(r, Resistor{1}, 0, 0, 0);
    EXPECT_EQ(r.components[0].label, "R2");
    EXPECT_EQ(r.components[1].label, "R2");
}

TEST(Schematic, RotationAndPins) {
    CircuitSchematic s;
    // Rotation is stored modulo four quarter turns: 5 becomes 1 and 4 becomes 0.
    add_component(s, Resistor{1}, 3, 4, 5);
    add_component(s, Resistor{1}, 3, 4, 4);
    EXPECT_EQ(s.components[0].rot, 1);
    EXPECT_EQ(s.components[1].rot, 0);
    struct Case {
        uint8_t rot;
        GridPoint p0, p1;
    };
    // Each quarter turn takes a pin offset (dx, dy) to (-dy, dx). Pin 0 starts at (-1, 0), so
    // around (3, 4) it goes from (2, 4) to (3, 3), and pin order survives the turn.
    for (const Case& c : {Case{0, {2, 4}, {4, 4}}, Case{1, {3, 3}, {3, 5}}, Case{2, {4, 4}, {2, 4}},
                          Case{3, {3, 5}, {3, 3}}}) {
        CircuitComponent comp{1, "R1", Resistor{1}, 3, 4, c.rot};
        const auto pins = component_pins(comp);
        ASSERT_EQ(pins.size(), 2u);
        EXPECT_EQ(pins[0], c.p0);
        EXPECT_EQ(pins[1], c.p1);
    }
    // Ground's single pin sits on its own cell, so rotation 2 leaves it at (7, 8).
    const auto ground = component_pins({1, "GND1", Ground{}, 7, 8, 2});
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_EQ(ground[0], (GridPoint{7, 8}));
}

TEST(Schematic, PinsAtTheEdgesOfTheGridLieOneCellBeyond) {
    // Held in 64 bits so that kMax + 1 and kMin - 1 below do not overflow themselves.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        int32_t gx, gy;
        uint8_t rot;
        GridPoint p0, p1;
    };
    for (const Case& c : {Case{INT32_MAX, 0, 0, {kMax - 1, 0}, {kMax + 1, 0}},
                          Case{INT32_MIN, 0, 2, {kMin + 1, 0}, {kMin - 1, 0}},
                          Case{0, INT32_MIN, 1, {0, kMin - 1}, {0, kMin + 1}},
                          Case{INT32_MAX, INT32_MAX, 3, {kMax, kMax + 1}, {kMax, kMax - 1}}}) {
        const auto pins = component_pins({1, "R1", Resistor{1}, c.gx, c.gy, c.rot});
        ASSERT_EQ(pins.size(), 2u);
        EXPECT_EQ(pins[0], c.p0);
        EXPECT_EQ(pins[1], c.p1);
    }
}

TEST(Schematic, WireDeduplicationAndSplitting) {
    CircuitSchematic s;
    // A zero-length wire is dropped before it takes an id.
    add_wire(s, 1, 1, 1, 1);
    EXPECT_TRUE(s.wires.empty());
    EXPECT_EQ(s.next_id, 1u);

    // A diagonal request becomes two legs, horizontal first, with the corner at (2, 0).
    add_wire(s, 0, 0, 2, 3);
    ASSERT_EQ(s.wires.size(), 2u);
    EXPECT_EQ(s.wires[0], (CircuitWire{1, 0, 0, 2, 0}));
    EXPECT_EQ(s.wires[1], (CircuitWire{2, 2, 0, 2, 3}));
    add_wire(s, 0, 0, 2, 3);
    add_wire(s, 2, 0, 0, 0);  // reversed repeat
    EXPECT_EQ(s.wires.size(), 2u);
    EXPECT_EQ(s.next_id, 3u);

    // A leg that exists is skipped; the other is still added with the next id.
    add_wire(s, 0, 0, 2, -1);
    ASSERT_EQ(s.wires.size(), 3u);
    EXPECT_EQ(s.wires[2], (CircuitWire{3, 2, 0, 2, -1}));
    // Overlapping is not a duplicate.
    add_wire(s, 0, 0, 1, 0);
    EXPECT_EQ(s.wires.size(), 4u);

    // One counter for components and wires.
    EXPECT_EQ(add_component(s, Ground{}, 0, 0, 0), 5u);

    remove_wire_by_id(s, 1);
    EXPECT_EQ(s.wires.size(), 3u);
    EXPECT_EQ(s.wires[0].id, 2u);
    // Removing an unknown id changes nothing.
    remove_wire_by_id(s, 999);
    remove_component_by_id(s, 999);
    EXPECT_EQ(s.wires.size(), 3u);
    remove_component_by_id(s, 5);
    EXPECT_TRUE(s.components.empty());
    EXPECT_EQ(s.wires.size(), 3u);  // wires stay
}

// A dynamo is listed as a Generator input under its label, GEN1, while a PortInput goes by its own
// name.
TEST(Schematic, InAndOutPorts) {
    CircuitSchematic s;
    const uint64_t gen = add_component(s, Dynamo{1, 1, 0}, 0, 0, 0);
    const uint64_t in = add_component(s, PortInput{"Light", PortInputMode::LightSensor, 1.0}, 0, 2, 0);
    const uint64_t out = add_component(s, PortOutput{"Motor", 0.0}, 4, 0, 0);
    const auto ins = schematic_in_ports(s);
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_EQ(ins[0], (InPortInfo{"GEN1", gen, PortInputMode::Generator}));
    EXPECT_EQ(ins[1], (InPortInfo{"Light", in, PortInputMode::LightSensor}));
    const auto outs = schematic_out_ports(s);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0], (OutPortInfo{out, "Motor"}));
}

}  // namespace
}  // namespace kinora
