#pragma once

// Large schematics shared by the circuit tests and benchmarks.

#include "circuit/schematic.h"

namespace kinora::testing {

// A side × side mesh of nodes 2 apart joined by lamps, a battery across two opposite corners, as a person
// would draw a wall of lamps; the battery's return wire runs outside the mesh.
inline CircuitSchematic lamp_mesh(int side) {
    CircuitSchematic s;
    const int32_t far = 2 * side - 2;
    add_component(s, Battery{12, 0.25, 1e6, 1.0}, -2, -1, 1);
    add_component(s, Ground{}, -2, 0, 0);
    add_wire(s, -2, 0, 0, 0);
    add_wire(s, -2, -2, far + 2, -2);
    add_wire(s, far + 2, -2, far + 2, far);
    add_wire(s, far + 2, far, far, far);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            if (x + 1 < side) add_component(s, Lamp{6.0}, 2 * x + 1, 2 * y, 0);
            if (y + 1 < side) add_component(s, Lamp{6.0}, 2 * x, 2 * y + 1, 1);
        }
    }
    return s;
}

// A side × side mesh of nodes joined by resistors, fed at one corner.
inline CircuitSchematic resistor_mesh(int side) {
    CircuitSchematic s;
    add_component(s, Battery{9, 0.25, 1e6, 1.0}, -1, 0, 1);
    add_component(s, Ground{}, -1, 2, 0);
    add_wire(s, -1, -1, 0, -1);
    add_wire(s, 0, -1, 0, 0);
    add_wire(s, -1, 1, 2 * side - 2, 1);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (x + 1 < side) add_component(s, Resistor{1.0 + (x + y) % 7}, 2 * x + 1, 2 * y + 4, 0);
            if (y + 1 < side) add_component(s, Resistor{2.0 + (x * y) % 5}, 2 * x, 2 * y + 5, 1);
        }
    }
    add_wire(s, 2 * side - 2, 1, 2 * side - 2, 2 * side + 2);
    return s;
}

// A side × side grid of unit wires with a battery and a lamp across two corners. The wires go straight
// into the list: add_wire's duplicate check would make building it quadratic.
inline CircuitSchematic wire_mesh(int side) {
    CircuitSchematic s;
    add_component(s, Battery{9, 0.25, 1e6, 1.0}, -1, 1, 1);
    add_component(s, Ground{}, -1, 2, 0);
    add_component(s, Lamp{6}, side, side - 2, 1);
    add_wire(s, -1, 0, 0, 0);
    add_wire(s, -1, 2, -1, side + 1);
    add_wire(s, -1, side + 1, side, side + 1);
    add_wire(s, side, side + 1, side, side - 1);
    add_wire(s, side, side - 3, side - 1, side - 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (x + 1 < side) s.wires.push_back({s.next_id++, x, y, x + 1, y});
            if (y + 1 < side) s.wires.push_back({s.next_id++, x, y, x, y + 1});
        }
    }
    return s;
}

}  // namespace kinora::testing
