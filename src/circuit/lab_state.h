#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "circuit/schematic.h"
#include "circuit/solver.h"

namespace kinora {

struct CircuitLabComponent {
    uint64_t id = 0;
    std::string label;
    std::string kind_tag;
    int32_t gx = 0;
    int32_t gy = 0;
    uint8_t rot = 0;
    std::vector<std::array<int64_t, 2>> pins;
    bool switch_closed = false;
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    std::optional<std::string> editable_label;  // the one value the inspector edits, if any
    double editable_value = 0.0;
    friend bool operator==(const CircuitLabComponent&, const CircuitLabComponent&) = default;
};

struct CircuitLabWire {
    uint64_t id = 0;
    int32_t ax = 0;
    int32_t ay = 0;
    int32_t bx = 0;
    int32_t by = 0;
    double current = 0.0;
    friend bool operator==(const CircuitLabWire&, const CircuitLabWire&) = default;
};

// What the Circuit Lab page draws: the schematic with its last readings and the template menu.
struct CircuitLabState {
    std::string name;
    bool live_running = false;
    double total_power_w = 0.0;
    std::vector<std::pair<std::string, std::string>> templates;  // (slug, title) in menu order
    std::vector<CircuitLabComponent> components;
    std::vector<CircuitLabWire> wires;
    friend bool operator==(const CircuitLabState&, const CircuitLabState&) = default;
};

// Readings missing from the solution (a Ground, a part placed since the last solve) show as 0.
CircuitLabState build_circuit_lab_state(const CircuitSchematic& schematic, const CircuitSolution& solution,
                                        bool live_running);

}  // namespace kinora
