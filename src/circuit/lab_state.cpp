/*
 * Flattens a schematic and the result of a solve into plain values that can be compared and drawn
 * without knowing the component variant. Components and wires keep the schematic's order and are
 * joined to their results by id. Pins come from component_pins, so a drawing shows them where the
 * schematic code puts them. Neither the schematic nor the solution is changed.
 */
#include "circuit/lab_state.h"

#include <type_traits>

#include "circuit/templates.h"

namespace kinora {

namespace {

struct Editable {
    const char* tag;
    std::optional<std::string> label;
    double value;
};

// The visitor's branches share no fallback, so a kind added to ComponentKind needs its own line
// here; without one its instantiation would end with no return value.
Editable editable_of(const ComponentKind& kind) {
    return std::visit(
        [](const auto& k) -> Editable {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Battery>) return {"Battery", "Voltage (V)", k.voltage};
            if constexpr (std::is_same_v<K, SolarPanel>) return {"Solar", "Sun Level", k.irradiance};
            if constexpr (std::is_same_v<K, Dynamo>) return {"Dynamo", "Speed (rad/s)", k.manual_omega};
            if constexpr (std::is_same_v<K, Resistor>) return {"Resistor", "Resistance (Ω)", k.resistance};
            if constexpr (std::is_same_v<K, Potentiometer>) return {"Pot", "Wiper (0..1)", k.position};
            if constexpr (std::is_same_v<K, Capacitor>)
                return {"Capacitor", "Capacitance (F)", k.capacitance};
            if constexpr (std::is_same_v<K, Diode>) return {"Diode", "Vf (V)", k.v_forward};
            // No label goes out for a switch, but the value still carries its state: 1 for closed,
            // 0 for open.
            if constexpr (std::is_same_v<K, Switch>) return {"Switch", std::nullopt, k.closed ? 1.0 : 0.0};
            if constexpr (std::is_same_v<K, Lamp>) return {"Lamp", "R_lamp (Ω)", k.resistance};
            if constexpr (std::is_same_v<K, PortInput>) return {"PortIn", "Gain", k.k_scale};
            if constexpr (std::is_same_v<K, PortOutput>) return {"PortOut", "Load (Ω)", k.test_load_ohms};
            if constexpr (std::is_same_v<K, Ground>) return {"Ground", std::nullopt, 0.0};
        },
        kind);
}

}  // namespace

CircuitLabState build_circuit_lab_state(const CircuitSchematic& schematic, const CircuitSolution& solution,
                                        bool live_running) {
    CircuitLabState state;
    state.name = schematic.name;
    state.live_running = live_running;
    state.total_power_w = solution.total_power;
    for (const SchematicTemplateInfo& t : kSchematicTemplates) state.templates.emplace_back(t.slug, t.title);

    state.components.reserve(schematic.components.size());
    for (const CircuitComponent& c : schematic.components) {
        CircuitLabComponent out;
        out.id = c.id;
        out.label = c.label;
        out.gx = c.gx;
        out.gy = c.gy;
        // component_pins takes the same remainder, so a stored rotation of 5 shows as 1 and has
        // the pins of 1.
        out.rot = static_cast<uint8_t>(c.rot % 4);
        for (const GridPoint& p : component_pins(c)) out.pins.push_back({p.x, p.y});
        if (const auto* sw = std::get_if<Switch>(&c.kind)) out.switch_closed = sw->closed;
        // A solve without full detail stores readings just for input ports and dynamos; other
        // parts then keep the zeros of the defaults.
        if (const auto it = solution.readings.find(c.id); it != solution.readings.end()) {
            out.voltage = it->second.voltage;
            out.current = it->second.current;
            out.power = it->second.power;
        }
        Editable e = editable_of(c.kind);
        out.kind_tag = e.tag;
        out.editable_label = std::move(e.label);
        out.editable_value = e.value;
        state.components.push_back(std::move(out));
    }

    state.wires.reserve(schematic.wires.size());
    for (const CircuitWire& w : schematic.wires) {
        // A wire of zero length makes no edge in the solver, so it has no entry here.
        const auto it = solution.wire_currents.find(w.id);
        state.wires.push_back(
            {w.id, w.ax, w.ay, w.bx, w.by, it == solution.wire_currents.end() ? 0.0 : it->second});
    }
    return state;
}

}  // namespace kinora
