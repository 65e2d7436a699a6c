#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "circuit/solver.h"
#include "model/scene.h"

namespace kinora {

struct DynamoState {
    std::optional<uint64_t> rotor_body;
    double emf = 0.0;
    double r_internal = 0.0;
    double omega = 0.0;
    double torque_cap = 0.0;
};

struct GeneratorBinding {
    std::optional<uint64_t> dynamo_id;
    std::optional<uint64_t> rotor_body;
    uint64_t port_comp_id = 0;
    double torque_cap = 0.0;
};

struct LoadSum {
    double g = 0.0;
    double ge = 0.0;
};

struct DynamoTotals {
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
};

using PortKey = std::pair<uint64_t, uint64_t>;  // (circuit box id, OUT component id)

// What keys a device puts into the per-device maps below.
struct ElectricsDeviceKey {
    uint64_t id = 0;
    ElectricDeviceKind kind = ElectricDeviceKind::Motor;
    std::optional<uint64_t> source_circuit_id;
    std::optional<uint64_t> source_port_id;
    bool operator==(const ElectricsDeviceKey&) const = default;
};

// What the passes of one electrics step hand on to each other. A caller that keeps it from one step to the
// next spares the maps' allocations: while the devices key the same entries, these are overwritten in place.
struct ElectricsWork {
    std::unordered_map<uint64_t, DynamoState> dynamos;  // by device id
    std::unordered_map<uint64_t, double> back_emf;      // by device id, every device but dynamos
    std::map<PortKey, LoadSum> load_sums;
    std::vector<PortDrives> box_drives;  // per circuit box
    std::vector<std::vector<GeneratorBinding>> box_bindings;
    std::map<PortKey, std::pair<double, double>> out_readings;  // (voltage, current)
    std::unordered_map<uint64_t, DynamoTotals> dynamo_totals;
    OutputLoads loads;                      // of the box being solved
    std::vector<ElectricsDeviceKey> keyed;  // the devices that filled dynamos, back_emf and load_sums
};

}  // namespace kinora
