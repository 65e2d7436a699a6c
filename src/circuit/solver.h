#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "circuit/schematic.h"

namespace kinora {

// What the mechanics feed into one IN-side component (a PortInput or a Dynamo).
struct PortDrive {
    std::optional<double> emf = std::nullopt;         // direct source voltage, replaces omega × gain
    std::optional<double> r_internal = std::nullopt;  // replaces the component's own, floored at 0.08 Ω
    double omega = 0.0;
    double light = 0.0;
    bool linked = false;  // a Dynamo component takes omega from the drive only when linked
    bool closed = false;  // SwitchGate state
    friend bool operator==(const PortDrive&, const PortDrive&) = default;
};

// The device on one OUT port: a resistance in series with a back-emf that opposes the current into pin 0.
struct OutputLoad {
    double resistance = 0.0;
    double back_emf = 0.0;
    friend bool operator==(const OutputLoad&, const OutputLoad&) = default;
};

struct ComponentReading {
    double voltage = 0.0;  // V(pin 0) − V(pin 1)
    double current = 0.0;  // out of pin 0 for sources, into pin 0 for loads
    double power = 0.0;    // |voltage × current|
    friend bool operator==(const ComponentReading&, const ComponentReading&) = default;
};

struct PortReading {
    std::string name;  // port_name, or the label of a Dynamo
    uint64_t component_id = 0;
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    friend bool operator==(const PortReading&, const PortReading&) = default;
};

struct GridPointHash {
    size_t operator()(const GridPoint& p) const {
        // Both coordinates mixed in full (murmur finaliser steps).
        uint64_t h = static_cast<uint64_t>(p.x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(p.y);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<size_t>(h);
    }
};

struct CircuitSolution {
    std::vector<PortReading> in_ports;   // Dynamo and PortInput components, in component order
    std::vector<PortReading> out_ports;  // PortOutput components, in component order
    std::unordered_map<GridPoint, double, GridPointHash> node_voltages;
    std::unordered_map<uint64_t, double>
        wire_currents;  // largest segment current, + from (ax, ay) to (bx, by)
    std::unordered_map<uint64_t, ComponentReading> readings;  // every component but Ground
    double total_power = 0.0;                                 // lamps and OUT ports, W
    // Too large to solve (more than kMaxEliminationEntries entries or kMaxEliminationUpdates updates):
    // nothing was solved (every list and map is empty); the node count, which callers report.
    size_t too_large_nodes = 0;
};

// The most entries the eliminated matrix may hold, at 16 bytes each with its indexes (twice that while
// rows are being swapped). A chain or a ladder needs a few per node, a 2-D mesh about its side per node.
inline constexpr size_t kMaxEliminationEntries = size_t{1} << 24;
// The most entry updates one elimination may take (a solve takes up to ten): a chain or a ladder takes a
// few per node, a square mesh of k × k nodes about k² per node, and more would cost a large fraction of a
// second per solve, on every substep.
inline constexpr size_t kMaxEliminationUpdates = size_t{1} << 24;
// The most nodes of the dense reference solve (two N × N matrices).
inline constexpr size_t kMaxDenseNodes = 4096;

using PortDrives = std::unordered_map<uint64_t, PortDrive>;    // by IN-side component id
using OutputLoads = std::unordered_map<uint64_t, OutputLoad>;  // by PortOutput component id

// What a solve returns: everything, or only what the mechanics read back on every substep (the port lists,
// the total power and the readings of the IN-side components), with no node voltages, wire currents or
// other readings. The solve and the schematic's new state are the same either way.
enum class SolutionDetail : uint8_t { Full, Ports };

// The solve's nodes, matrix pattern and working lists, kept by the caller from one call to the next: while
// the schematic's layout stays the same (substeps change values only) they are reused, and a solve then
// allocates nothing. No result depends on what it holds. A copy starts without them.
class CircuitWorkspace {
public:
    CircuitWorkspace();
    CircuitWorkspace(const CircuitWorkspace&);
    CircuitWorkspace& operator=(const CircuitWorkspace&);
    CircuitWorkspace(CircuitWorkspace&&) noexcept;
    CircuitWorkspace& operator=(CircuitWorkspace&&) noexcept;
    ~CircuitWorkspace();

    struct Lists;
    // Made at the first solve.
    Lists& lists();

private:
    std::unique_ptr<Lists> lists_;
};

// Nodal solve for one time step dt (s). Advances battery soc and capacitor voltage in the schematic;
// never fails: floating parts sit near 0 V through tiny leaks to the reference node. Without a workspace,
// one of its own for the call.
CircuitSolution solve_circuit(CircuitSchematic& schematic, const PortDrives& drives, const OutputLoads& loads,
                              double dt, CircuitWorkspace& workspace,
                              SolutionDetail detail = SolutionDetail::Full);
CircuitSolution solve_circuit(CircuitSchematic& schematic, const PortDrives& drives, const OutputLoads& loads,
                              double dt, SolutionDetail detail = SolutionDetail::Full);

// The same solve by dense elimination of N × N matrices, refusing more than kMaxDenseNodes nodes: the
// reference that solve_circuit matches bit for bit.
CircuitSolution solve_circuit_dense(CircuitSchematic& schematic, const PortDrives& drives,
                                    const OutputLoads& loads, double dt);

// Adds conductance g between nodes i and j of the row-major n × n matrix m; the reference row and
// column are never written.
void stamp_conductance(std::vector<double>& m, size_t n, size_t i, size_t j, size_t ref, double g);

}  // namespace kinora
