#include "physics/detail/electrics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <type_traits>

#include "collision/contact.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "model/vec2.h"
#include "physics/detail/joints.h"

namespace kinora {

namespace {

// Braking torque a plain spin input (body or pin spin) can put on its rotor, N·m.
constexpr double kSpinInputTorqueCap = 35.0;
// Smallest internal resistance of a dynamo and of a load device, Ω: keeps the port solves finite.
constexpr double kMinDynamoResistance = 0.1;
constexpr double kMinLoadResistance = 0.2;
// Lamps light sensors within their range, never closer than this, m.
constexpr double kMinLightRange = 0.5;
// Illuminance falls off as 1/(kLightFalloff·s² + 1) and reads kLightScale times weaker than the lamp power.
constexpr double kLightFalloff = 0.12;
constexpr double kLightScale = 12.0;
// Brightness per watt and strength; a lamp glows at most twice its nominal brightness.
constexpr double kLampBrightness = 0.04;
constexpr double kMaxLampLevel = 2.0;
// Torque a motor can give at most, N·m: a stall current would otherwise spin gears apart.
constexpr double kMaxMotorTorque = 2000.0;
// Below this voltage a motor does not start, V.
constexpr double kMotorStartVoltage = 0.05;

// Empties kept work for a step as a new one would be. Entries the same devices key again are kept (load sums
// zeroed), as each step writes every one of them before reading it: only their allocations are spared.
void reset_work(const Scene& scene, ElectricsWork& work) {
    const auto& devices = scene.electric_devices;
    const auto key = [](const ElectricDevice& d) {
        return ElectricsDeviceKey{d.id, d.kind, d.source_circuit_id, d.source_port_id};
    };
    bool same = work.keyed.size() == devices.size();
    for (std::size_t i = 0; same && i < devices.size(); ++i) same = work.keyed[i] == key(devices[i]);
    if (same) {
        for (auto& entry : work.load_sums) entry.second = {};
    } else {
        work.dynamos.clear();
        work.back_emf.clear();
        work.load_sums.clear();
        work.keyed.clear();
        for (const ElectricDevice& d : devices) work.keyed.push_back(key(d));
    }
    work.out_readings.clear();
    work.dynamo_totals.clear();
}

double sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

// Dynamo rotors, and every other device's back-emf and conductance on its OUT port.
void read_devices(const Scene& scene, const BodyIndexMap& body_index, const ShapeInertias* inertia,
                  ElectricsWork& work) {
    for (const ElectricDevice& d : scene.electric_devices) {
        if (d.kind == ElectricDeviceKind::Dynamo) {
            DynamoState st;
            if (d.target_pin_id) {
                st.omega = pin_relative_spin(scene, body_index, *d.target_pin_id);
                if (const PinJoint* pin = find_pin(scene, *d.target_pin_id)) {
                    st.rotor_body = anchor_body_id(pin->a);
                    if (!st.rotor_body) st.rotor_body = anchor_body_id(pin->b);
                }
            } else if (d.mounted_body) {
                st.rotor_body = d.mounted_body->body_id;
                const Body* b = indexed_body(scene.bodies, body_index, d.mounted_body->body_id);
                st.omega = b ? b->omega : 0.0;
            }
            st.emf = std::abs(d.kv * st.omega);
            st.r_internal = std::max(d.resistance, kMinDynamoResistance);
            st.torque_cap = std::max(d.strength, 0.1);
            work.dynamos.insert_or_assign(d.id, st);
            continue;
        }
        double e = 0.0;
        if (d.kind == ElectricDeviceKind::Motor && d.target_pin_id && std::abs(d.kv) > 1e-6) {
            if (const PinJoint* pin = find_pin(scene, *d.target_pin_id)) {
                e = motor_relative_spin(scene.bodies, body_index, *pin, inertia) / d.kv;
            }
        }
        work.back_emf.insert_or_assign(d.id, e);
        if (d.source_circuit_id && d.source_port_id) {
            const double g = 1.0 / std::max(d.resistance, kMinLoadResistance);
            LoadSum& sum = work.load_sums[{*d.source_circuit_id, *d.source_port_id}];
            sum.g += g;
            sum.ge += g * e;
        }
    }
}

// Light reaching a box from the lamps, by their power in the previous pass.
double light_at(const Scene& scene, Vec2 at, const DeviceOutputs& previous) {
    double light = 0.0;
    for (const ElectricDevice& lamp : scene.electric_devices) {
        if (lamp.kind != ElectricDeviceKind::Light) continue;
        const double s = length(device_world_pos(lamp, scene) - at);
        if (!(s <= std::max(lamp.range, kMinLightRange))) continue;
        const auto prev = previous.find(lamp.id);
        const double p = prev == previous.end() ? 0.0 : prev->second.power;
        light += p * lamp.strength / ((kLightFalloff * s * s + 1.0) * kLightScale);
    }
    return light;
}

// What the mechanics feed into each box's IN-side components.
void feed_inputs(const Scene& scene, const BodyIndexMap& body_index, const ContactBodies& contact_bodies,
                 const DeviceOutputs& previous, ElectricsWork& work) {
    // Emptied rather than made anew: their buffers serve again when the work is kept.
    work.box_drives.resize(scene.circuits.size());
    for (PortDrives& drives : work.box_drives) drives.clear();
    work.box_bindings.resize(scene.circuits.size());
    for (std::vector<GeneratorBinding>& bindings : work.box_bindings) bindings.clear();
    for (size_t k = 0; k < scene.circuits.size(); ++k) {
        const CircuitModule& box = scene.circuits[k];
        const double light = light_at(scene, circuit_box_position(scene, box), previous);
        std::vector<GeneratorBinding>& bindings = work.box_bindings[k];
        // The IN-side components of schematic_in_ports, in its order, without its list and names.
        for (const CircuitComponent& in_side : box.schematic.components) {
            if (!is_in_side(in_side.kind)) continue;
            const uint64_t port_id = in_side.id;
            PortDrive drive;
            drive.light = light;
            const auto link = std::find_if(box.in_links.begin(), box.in_links.end(),
                                           [&](const CircuitInLink& l) { return l.port_comp_id == port_id; });
            if (link != box.in_links.end() && link->source) {
                drive.linked = true;
                std::visit(
                    [&](const auto& src) {
                        using S = std::decay_t<decltype(src)>;
                        if constexpr (std::is_same_v<S, InLinkDynamo>) {
                            const auto it = work.dynamos.find(src.device_id);
                            if (it == work.dynamos.end()) return;
                            drive.emf = it->second.emf;
                            drive.r_internal = it->second.r_internal;
                            drive.omega = it->second.omega;
                            bindings.push_back(
                                {src.device_id, it->second.rotor_body, port_id, it->second.torque_cap});
                        } else if constexpr (std::is_same_v<S, InLinkBodySpin>) {
                            const Body* b = indexed_body(scene.bodies, body_index, src.body_id);
                            if (!b) return;
                            drive.omega = b->omega;
                            bindings.push_back({std::nullopt, src.body_id, port_id, kSpinInputTorqueCap});
                        } else if constexpr (std::is_same_v<S, InLinkPinSpin>) {
                            drive.omega = pin_relative_spin(scene, body_index, src.pin_id);
                            const PinJoint* pin = find_pin(scene, src.pin_id);
                            if (!pin) return;
                            std::optional<uint64_t> rotor = anchor_body_id(pin->b);
                            if (!rotor) rotor = anchor_body_id(pin->a);
                            if (rotor)
                                bindings.push_back({std::nullopt, rotor, port_id, kSpinInputTorqueCap});
                        } else if constexpr (std::is_same_v<S, InLinkBodyContact>) {
                            drive.closed = contact_bodies.count(src.body_id) > 0;
                        }
                    },
                    *link->source);
            }
            work.box_drives[k].insert_or_assign(port_id, drive);
        }
    }
}

// The generators' share of a solved box: dynamo readings and the braking torque on each rotor.
void book_generators(const Scene& scene, const BodyIndexMap& body_index, const CircuitSolution& solution,
                     const std::vector<GeneratorBinding>& bindings, ElectricsWork& work,
                     ElectricsResult& result) {
    if (solution.readings.empty()) return;
    for (const GeneratorBinding& bind : bindings) {
        const auto reading = solution.readings.find(bind.port_comp_id);
        if (reading == solution.readings.end()) continue;
        const ComponentReading& r = reading->second;
        if (bind.dynamo_id) {
            DynamoTotals& t = work.dynamo_totals[*bind.dynamo_id];
            t.voltage = r.voltage;
            t.current += r.current;
            t.power += r.power;
        }
        if (!bind.rotor_body) continue;
        const Body* rotor = indexed_body(scene.bodies, body_index, *bind.rotor_body);
        if (!rotor) continue;
        const double w = rotor->omega;
        // The rotor is braked by the torque that matches the electric power it delivers.
        if (r.power > 1e-4 && r.current > 0.0 && std::abs(w) > 0.01) {
            result.generator_torques.emplace_back(
                *bind.rotor_body, -sign(w) * std::min(r.power / std::abs(w), bind.torque_cap));
        }
    }
}

// Solves every box with its loads, then books the generators' share of the power.
void solve_boxes(Scene& scene, const BodyIndexMap& body_index, bool commit, double dt, SolutionDetail detail,
                 CircuitWorkspace& circuits, ElectricsWork& work, ElectricsResult& result) {
    for (size_t k = 0; k < scene.circuits.size(); ++k) {
        CircuitModule& box = scene.circuits[k];
        OutputLoads& loads = work.loads;
        loads.clear();
        for (auto it = work.load_sums.lower_bound({box.id, 0});
             it != work.load_sums.end() && it->first.first == box.id; ++it) {
            // The devices on one OUT port act as one load in parallel.
            if (it->second.g > 1e-9)
                loads[it->first.second] = {1.0 / it->second.g, it->second.ge / it->second.g};
        }
        const auto solve = [&] {
            if (commit) return solve_circuit(box.schematic, work.box_drives[k], loads, dt, circuits, detail);
            CircuitSchematic copy = clone_schematic(box.schematic);
            return solve_circuit(copy, work.box_drives[k], loads, dt, circuits, detail);
        };
        CircuitSolution solution = solve();
        for (const PortReading& r : solution.out_ports) {
            work.out_readings.insert_or_assign({box.id, r.component_id}, std::pair{r.voltage, r.current});
        }
        book_generators(scene, body_index, solution, work.box_bindings[k], work, result);
        result.solutions.insert_or_assign(box.id, std::move(solution));
    }
}

// One output per device, and a drive command for every powered motor on a pin.
void device_outputs(const Scene& scene, const ElectricsWork& work, ElectricsResult& result) {
    for (const ElectricDevice& d : scene.electric_devices) {
        DeviceOutput out;
        if (d.kind == ElectricDeviceKind::Dynamo) {
            const DynamoState& st = work.dynamos.at(d.id);
            if (const auto t = work.dynamo_totals.find(d.id); t != work.dynamo_totals.end()) {
                out = {t->second.voltage, t->second.current, t->second.power, 0.0};
            } else {
                out = {st.emf, 0.0, 0.0, 0.0};
            }
            out.level = std::abs(st.omega);
        } else {
            double v = 0.0;
            if (d.source_circuit_id && d.source_port_id) {
                const auto it = work.out_readings.find({*d.source_circuit_id, *d.source_port_id});
                if (it != work.out_readings.end()) v = it->second.first;
            }
            const double e = work.back_emf.at(d.id);
            const double i = (v - e) / std::max(d.resistance, kMinLoadResistance);
            out.voltage = v;
            out.current = i;
            out.power = std::abs(v * i);
            switch (d.kind) {
                case ElectricDeviceKind::Motor:
                    out.level = d.kv * v;
                    break;
                case ElectricDeviceKind::Light:
                    out.level =
                        std::min(std::max(d.strength * out.power * kLampBrightness, 0.0), kMaxLampLevel);
                    break;
                case ElectricDeviceKind::Pump:
                    out.level = d.strength * out.power;
                    break;
                case ElectricDeviceKind::Electromagnet:
                    out.level = d.strength * std::abs(i);
                    break;
                case ElectricDeviceKind::Dynamo:
                    break;
            }
            if (d.kind == ElectricDeviceKind::Motor) {
                const double torque = std::min(std::abs(i) * d.strength, kMaxMotorTorque);
                if (d.target_pin_id && std::abs(v) > kMotorStartVoltage && torque > 1e-4) {
                    result.motor_drives.push_back({*d.target_pin_id, d.kv * v, torque});
                }
            }
        }
        result.outputs.insert_or_assign(d.id, out);
    }
}

}  // namespace

ElectricsResult step_electrics(Scene& scene, const BodyIndexMap& body_index,
                               const ContactBodies& contact_bodies, const DeviceOutputs& previous,
                               bool commit, double dt, const ShapeInertias* inertia, SolutionDetail detail,
                               CircuitWorkspace* circuits, ElectricsWork* kept_work) {
    ElectricsResult result;
    if (scene.circuits.empty() && scene.electric_devices.empty()) return result;
    std::optional<ElectricsWork> own_work;
    if (kept_work) {
        reset_work(scene, *kept_work);
    } else {
        own_work.emplace();
    }
    ElectricsWork& work = kept_work ? *kept_work : *own_work;
    read_devices(scene, body_index, inertia, work);
    feed_inputs(scene, body_index, contact_bodies, previous, work);
    CircuitWorkspace own;
    solve_boxes(scene, body_index, commit, dt, detail, circuits ? *circuits : own, work, result);
    device_outputs(scene, work, result);
    return result;
}

void rebuild_contact_bodies(ContactBodies& contact_bodies, const std::vector<Contact>& contacts,
                            const std::vector<Body>& bodies) {
    contact_bodies.clear();
    for (const Contact& c : contacts) {
        for (const uint64_t index : {c.body_a, c.body_b}) {
            if (index < bodies.size()) contact_bodies.insert(bodies[index].id);
        }
    }
}

}  // namespace kinora
