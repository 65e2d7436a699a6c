/*
 * Edits a schematic and answers questions about its shape. Components and wires are appended with
 * ids from one shared counter and are later removed by those ids, so an id names one thing across
 * both lists. Pins are not stored but computed from position and rotation, and wires connect to
 * them purely by lying on the same grid points. The port lists are rebuilt from the components on
 * each call.
 */
#include "circuit/schematic.h"

#include <algorithm>
#include <type_traits>

namespace kinora {

const char* component_label_prefix(const ComponentKind& kind) {
    return std::visit(
        [](const auto& k) -> const char* {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery>) return "BAT";
            if constexpr (std::is_same_v<K, SolarPanel>) return "PV";
            if constexpr (std::is_same_v<K, Dynamo>) return "GEN";
            if constexpr (std::is_same_v<K, Resistor>) return "R";
            if constexpr (std::is_same_v<K, Potentiometer>) return "POT";
            if constexpr (std::is_same_v<K, Capacitor>) return "C";
            if constexpr (std::is_same_v<K, Diode>) return "D";
            if constexpr (std::is_same_v<K, Switch>) return "SW";
            if constexpr (std::is_same_v<K, Lamp>) return "LED";
            if constexpr (std::is_same_v<K, PortInput>) return "IN";
            if constexpr (std::is_same_v<K, PortOutput>) return "OUT";
            if constexpr (std::is_same_v<K, Ground>) return "GND";
        },
        kind);
}

std::vector<GridPoint> component_pins(const CircuitComponent& c) {
    // Widened before the one-cell offsets, since x + 1 in 32 bits would overflow for a component
    // at the grid's edge.
    const int64_t x = c.gx, y = c.gy;
    if (std::holds_alternative<Ground>(c.kind)) return {{x, y}};
    // Each step of rotation moves pin 0 a quarter turn, from (x - 1, y) to (x, y - 1), (x + 1, y)
    // and (x, y + 1), with pin 1 opposite.
    switch (c.rot % 4) {
        case 0:
            return {{x - 1, y}, {x + 1, y}};
        case 1:
            return {{x, y - 1}, {x, y + 1}};
        case 2:
            return {{x + 1, y}, {x - 1, y}};
        default:
            return {{x, y + 1}, {x, y - 1}};
    }
}

uint64_t add_component(CircuitSchematic& s, ComponentKind kind, int32_t gx, int32_t gy, uint8_t rot) {
    const uint64_t id = s.next_id++;
    // The number counts every component, not only those of the same kind.
    std::string label = component_label_prefix(kind) + std::to_string(s.components.size() + 1);
    // The label had to be built before this line, because kind is moved from here.
    s.components.push_back({id, std::move(label), std::move(kind), gx, gy, static_cast<uint8_t>(rot % 4)});
    return id;
}

namespace {

// A wire has no direction for this test: (0,0) to (3,0) also matches (3,0) to (0,0).
bool has_wire(const CircuitSchematic& s, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return std::any_of(s.wires.begin(), s.wires.end(), [&](const CircuitWire& w) {
        return (w.ax == ax && w.ay == ay && w.bx == bx && w.by == by) ||
               (w.ax == bx && w.ay == by && w.bx == ax && w.by == ay);
    });
}

void add_straight(CircuitSchematic& s, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    // A rejected wire takes no id, so next_id advances just for wires that are stored.
    if ((ax == bx && ay == by) || has_wire(s, ax, ay, bx, by)) return;
    s.wires.push_back({s.next_id++, ax, ay, bx, by});
}

}  // namespace

void add_wire(CircuitSchematic& s, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    if (ax == bx || ay == by) {
        add_straight(s, ax, ay, bx, by);
        return;
    }
    // A diagonal request becomes two legs, horizontal first.
    add_straight(s, ax, ay, bx, ay);
    // From (0,0) to (3,2) the legs are (0,0)-(3,0) and (3,0)-(3,2). A leg that already exists is
    // skipped without affecting the other.
    add_straight(s, bx, ay, bx, by);
}

void remove_wire_by_id(CircuitSchematic& s, uint64_t id) {
    std::erase_if(s.wires, [id](const CircuitWire& w) { return w.id == id; });
}

// Wires that touched the component stay; an unknown id changes nothing.
void remove_component_by_id(CircuitSchematic& s, uint64_t id) {
    std::erase_if(s.components, [id](const CircuitComponent& c) { return c.id == id; });
}

std::vector<InPortInfo> schematic_in_ports(const CircuitSchematic& s) {
    std::vector<InPortInfo> ports;
    for (const CircuitComponent& c : s.components) {
        if (const auto* in = std::get_if<PortInput>(&c.kind)) {
            ports.push_back({in->port_name, c.id, in->mode});
        } else if (std::holds_alternative<Dynamo>(c.kind)) {
            // A dynamo has no port name, so its label stands in, and it counts as a generator.
            ports.push_back({c.label, c.id, PortInputMode::Generator});
        }
    }
    return ports;
}

std::vector<OutPortInfo> schematic_out_ports(const CircuitSchematic& s) {
    std::vector<OutPortInfo> ports;
    for (const CircuitComponent& c : s.components) {
        if (const auto* out = std::get_if<PortOutput>(&c.kind)) ports.push_back({c.id, out->port_name});
    }
    return ports;
}

}  // namespace kinora
