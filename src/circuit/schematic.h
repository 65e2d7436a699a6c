#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kinora {

enum class PortInputMode : uint8_t { Generator = 0, LightSensor = 1, SwitchGate = 2 };

struct Battery {
    double voltage = 0.0;
    double r_internal = 0.0;
    double capacity_wh = 0.0;
    double soc = 0.0;
    friend bool operator==(const Battery&, const Battery&) = default;
};
struct SolarPanel {
    double v_oc = 0.0;
    double i_sc = 0.0;
    double irradiance = 0.0;
    friend bool operator==(const SolarPanel&, const SolarPanel&) = default;
};
struct Dynamo {
    double k_emf = 0.0;
    double r_internal = 0.0;
    double manual_omega = 0.0;
    friend bool operator==(const Dynamo&, const Dynamo&) = default;
};
struct Resistor {
    double resistance = 0.0;
    friend bool operator==(const Resistor&, const Resistor&) = default;
};
struct Potentiometer {
    double r_total = 0.0;
    double position = 0.0;
    friend bool operator==(const Potentiometer&, const Potentiometer&) = default;
};
struct Capacitor {
    double capacitance = 0.0;
    double voltage = 0.0;
    friend bool operator==(const Capacitor&, const Capacitor&) = default;
};
struct Diode {
    double v_forward = 0.0;
    friend bool operator==(const Diode&, const Diode&) = default;
};
struct Switch {
    bool closed = false;
    friend bool operator==(const Switch&, const Switch&) = default;
};
struct Lamp {
    double resistance = 0.0;
    friend bool operator==(const Lamp&, const Lamp&) = default;
};
struct PortInput {
    std::string port_name;
    PortInputMode mode = PortInputMode::Generator;
    double k_scale = 0.0;
    friend bool operator==(const PortInput&, const PortInput&) = default;
};
struct PortOutput {
    std::string port_name;
    double test_load_ohms = 0.0;
    friend bool operator==(const PortOutput&, const PortOutput&) = default;
};
struct Ground {
    friend bool operator==(const Ground&, const Ground&) = default;
};

// Variant order is fixed: the index is the kind's tag, label prefix and dispatch key.
using ComponentKind = std::variant<Battery, SolarPanel, Dynamo, Resistor, Potentiometer, Capacitor, Diode,
                                   Switch, Lamp, PortInput, PortOutput, Ground>;

// Label prefix of a kind, by variant index.
const char* component_label_prefix(const ComponentKind& kind);

struct CircuitComponent {
    uint64_t id = 0;
    std::string label;
    ComponentKind kind;
    int32_t gx = 0;
    int32_t gy = 0;
    uint8_t rot = 0;
    friend bool operator==(const CircuitComponent&, const CircuitComponent&) = default;
};

struct CircuitWire {
    uint64_t id = 0;
    int32_t ax = 0;
    int32_t ay = 0;
    int32_t bx = 0;
    int32_t by = 0;
    friend bool operator==(const CircuitWire&, const CircuitWire&) = default;
};

struct CircuitSchematic {
    std::string name;
    uint64_t next_id = 1;
    std::vector<CircuitComponent> components;
    std::vector<CircuitWire> wires;
    friend bool operator==(const CircuitSchematic&, const CircuitSchematic&) = default;
};

// A grid point of a pin or wire end. 64-bit, because a pin lies one cell beyond its component, which may
// sit at the very edge of the 32-bit grid.
struct GridPoint {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

struct InPortInfo {
    std::string name;
    uint64_t component_id = 0;
    PortInputMode mode = PortInputMode::Generator;
    friend bool operator==(const InPortInfo&, const InPortInfo&) = default;
};

struct OutPortInfo {
    uint64_t component_id = 0;
    std::string name;
    friend bool operator==(const OutPortInfo&, const OutPortInfo&) = default;
};

// One pin for Ground, two otherwise; pin 0 is a source's positive terminal and a diode's anode.
std::vector<GridPoint> component_pins(const CircuitComponent& component);

uint64_t add_component(CircuitSchematic& schematic, ComponentKind kind, int32_t gx, int32_t gy, uint8_t rot);
void add_wire(CircuitSchematic& schematic, int32_t ax, int32_t ay, int32_t bx, int32_t by);
void remove_wire_by_id(CircuitSchematic& schematic, uint64_t id);
void remove_component_by_id(CircuitSchematic& schematic, uint64_t id);

// Whether a component sits on a box's IN side, fed from the mechanics: an input port or a dynamo, the
// components schematic_in_ports lists.
inline bool is_in_side(const ComponentKind& kind) {
    return std::holds_alternative<PortInput>(kind) || std::holds_alternative<Dynamo>(kind);
}

std::vector<InPortInfo> schematic_in_ports(const CircuitSchematic& schematic);
std::vector<OutPortInfo> schematic_out_ports(const CircuitSchematic& schematic);

// Schematics are plain values: copies share nothing.
inline CircuitSchematic clone_schematic(const CircuitSchematic& s) { return s; }

}  // namespace kinora
