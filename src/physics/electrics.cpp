#include "physics/electrics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <type_traits>

#include "collision/contact.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/vec2.h"

namespace kinora {

namespace {

constexpr double kSpinInputTorqueCap = 35.0;
constexpr size_t kNoBody = static_cast<size_t>(-1);

const PinJoint* find_pin(const Scene& scene, uint64_t id) {
    for (const PinJoint& p : scene.pins) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

const Body* indexed_body(const std::vector<Body>& bodies, const BodyIndexMap& index, uint64_t id) {
    const auto it = index.find(id);
    if (it == index.end() || it->second >= bodies.size()) return nullptr;
    return &bodies[it->second];
}

std::optional<uint64_t> anchor_body(const Anchor& a) {
    if (const auto* b = std::get_if<BodyAnchor>(&a)) return b->body_id;
    return std::nullopt;
}

double inverse_inertia(const Body& b) {
    return 1.0 / std::max(shape_inertia(b.shape, std::max(b.mass, 1e-9)), 1e-9);
}

// A pin end a motor can turn: a free, rotatable body with mass and a finite inertia.
struct PinEnd {
    size_t index = kNoBody;  // found: the body is in the index map
    bool usable = false;
    double inv_inertia = 0.0;
};

PinEnd resolve_end(const std::vector<Body>& bodies, const BodyIndexMap& index, const Anchor& anchor) {
    PinEnd end;
    const auto id = anchor_body(anchor);
    if (!id) return end;
    const auto it = index.find(*id);
    if (it == index.end() || it->second >= bodies.size()) return end;
    end.index = it->second;
    const Body& b = bodies[end.index];
    if (b.is_static || b.lock_rotation || !(b.mass > 1e-9)) return end;
    const double inv = inverse_inertia(b);
    if (!(inv > 0.0) || !std::isfinite(inv)) return end;
    end.usable = true;
    end.inv_inertia = inv;
    return end;
}

// The spin a motor on this pin sees: relative when both ends turn, else that of the one driven body.
double motor_relative_spin(const std::vector<Body>& bodies, const PinEnd& a, const PinEnd& b) {
    if (a.usable && b.usable) return bodies[b.index].omega - bodies[a.index].omega;
    if (a.usable) return bodies[a.index].omega;
    if (b.index != kNoBody) return bodies[b.index].omega;
    return 0.0;
}

double motor_relative_spin(const std::vector<Body>& bodies, const BodyIndexMap& index, const PinJoint& pin) {
    return motor_relative_spin(bodies, resolve_end(bodies, index, pin.a), resolve_end(bodies, index, pin.b));
}

Vec2 box_position(const Scene& scene, const CircuitModule& box) {
    if (box.mounted_body) {
        if (const Body* body = find_body(scene, box.mounted_body->body_id)) {
            return body->pos + rotate(box.mounted_body->offset, body->angle);
        }
    }
    return box.pos;
}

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

double sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

}  // namespace

double pin_relative_spin(const Scene& scene, const BodyIndexMap& body_index, uint64_t pin_id) {
    const PinJoint* pin = find_pin(scene, pin_id);
    if (!pin) return 0.0;
    auto spin = [&](const Anchor& a) {
        const auto id = anchor_body(a);
        const Body* b = id ? indexed_body(scene.bodies, body_index, *id) : nullptr;
        return b ? b->omega : 0.0;
    };
    return spin(pin->b) - spin(pin->a);
}

double drive_pin_motor(std::vector<Body>& bodies, const BodyIndexMap& body_index, const PinJoint& pin,
                       double target_speed, double max_torque, double h) {
    if (!(max_torque > 0.0) || !(h > 0.0)) return 0.0;
    const PinEnd a = resolve_end(bodies, body_index, pin.a);
    const PinEnd b = resolve_end(bodies, body_index, pin.b);
    const double k = a.inv_inertia + b.inv_inertia;
    if (!(k >= 1e-12)) return 0.0;
    const double limit = max_torque * h;
    const double impulse =
        clamp_up_down((target_speed - motor_relative_spin(bodies, a, b)) / k, -limit, limit);
    if (!std::isfinite(impulse)) return 0.0;
    if (a.usable && b.usable) {
        bodies[a.index].omega -= impulse * a.inv_inertia;
        bodies[b.index].omega += impulse * b.inv_inertia;
    } else if (b.usable) {
        bodies[b.index].omega += impulse * b.inv_inertia;
    } else if (a.usable) {
        // A single driven body turns at +target whichever end it is.
        bodies[a.index].omega += impulse * a.inv_inertia;
    }
    return impulse / h;
}

void apply_motor_drives(std::vector<Body>& bodies, const BodyIndexMap& body_index,
                        const std::vector<PinJoint>& pins, const std::vector<MotorDrive>& drives, double h,
                        std::vector<double>& motor_torque_sums) {
    for (const MotorDrive& d : drives) {
        const auto it =
            std::find_if(pins.begin(), pins.end(), [&](const PinJoint& p) { return p.id == d.pin_id; });
        if (it == pins.end()) continue;
        const double torque = drive_pin_motor(bodies, body_index, *it, d.target_speed, d.max_torque, h);
        const size_t i = static_cast<size_t>(it - pins.begin());
        if (i < motor_torque_sums.size()) motor_torque_sums[i] += torque;
    }
}

ElectricsResult step_electrics(Scene& scene, const BodyIndexMap& body_index,
                               const ContactBodies& contact_bodies, const DeviceOutputs& previous,
                               bool commit, double dt) {
    ElectricsResult result;
    if (scene.circuits.empty() && scene.electric_devices.empty()) return result;

    // Pass 1: dynamo rotors, and every other device's back-emf and conductance on its OUT port.
    std::unordered_map<uint64_t, DynamoState> dynamos;
    std::unordered_map<uint64_t, double> back_emf;
    std::map<PortKey, LoadSum> load_sums;
    for (const ElectricDevice& d : scene.electric_devices) {
        if (d.kind == ElectricDeviceKind::Dynamo) {
            DynamoState st;
            if (d.target_pin_id) {
                st.omega = pin_relative_spin(scene, body_index, *d.target_pin_id);
                if (const PinJoint* pin = find_pin(scene, *d.target_pin_id)) {
                    st.rotor_body = anchor_body(pin->a);
                    if (!st.rotor_body) st.rotor_body = anchor_body(pin->b);
                }
            } else if (d.mounted_body) {
                st.rotor_body = d.mounted_body->body_id;
                const Body* b = indexed_body(scene.bodies, body_index, d.mounted_body->body_id);
                st.omega = b ? b->omega : 0.0;
            }
            st.emf = std::abs(d.kv * st.omega);
            st.r_internal = std::max(d.resistance, 0.1);
            st.torque_cap = std::max(d.strength, 0.1);
            dynamos.insert_or_assign(d.id, st);
            continue;
        }
        double e = 0.0;
        if (d.kind == ElectricDeviceKind::Motor && d.target_pin_id && std::abs(d.kv) > 1e-6) {
            if (const PinJoint* pin = find_pin(scene, *d.target_pin_id)) {
                e = motor_relative_spin(scene.bodies, body_index, *pin) / d.kv;
            }
        }
        back_emf.insert_or_assign(d.id, e);
        if (d.source_circuit_id && d.source_port_id) {
            const double g = 1.0 / std::max(d.resistance, 0.2);
            LoadSum& sum = load_sums[{*d.source_circuit_id, *d.source_port_id}];
            sum.g += g;
            sum.ge += g * e;
        }
    }

    // Pass 2: what the mechanics feed into each box's IN-side components.
    std::vector<PortDrives> box_drives(scene.circuits.size());
    std::vector<std::vector<GeneratorBinding>> box_bindings(scene.circuits.size());
    for (size_t k = 0; k < scene.circuits.size(); ++k) {
        const CircuitModule& box = scene.circuits[k];
        const Vec2 at = box_position(scene, box);
        double light = 0.0;
        for (const ElectricDevice& lamp : scene.electric_devices) {
            if (lamp.kind != ElectricDeviceKind::Light) continue;
            const double s = length(device_world_pos(lamp, scene) - at);
            if (!(s <= std::max(lamp.range, 0.5))) continue;
            const auto prev = previous.find(lamp.id);
            const double p = prev == previous.end() ? 0.0 : prev->second.power;
            light += p * lamp.strength / ((0.12 * s * s + 1.0) * 12.0);
        }
        for (const InPortInfo& port : schematic_in_ports(box.schematic)) {
            PortDrive drive;
            drive.light = light;
            const auto link =
                std::find_if(box.in_links.begin(), box.in_links.end(),
                             [&](const CircuitInLink& l) { return l.port_comp_id == port.component_id; });
            if (link != box.in_links.end() && link->source) {
                drive.linked = true;
                std::visit(
                    [&](const auto& src) {
                        using S = std::decay_t<decltype(src)>;
                        if constexpr (std::is_same_v<S, InLinkDynamo>) {
                            const auto it = dynamos.find(src.device_id);
                            if (it == dynamos.end()) return;
                            drive.emf = it->second.emf;
                            drive.r_internal = it->second.r_internal;
                            drive.omega = it->second.omega;
                            box_bindings[k].push_back({src.device_id, it->second.rotor_body,
                                                       port.component_id, it->second.torque_cap});
                        } else if constexpr (std::is_same_v<S, InLinkBodySpin>) {
                            const Body* b = indexed_body(scene.bodies, body_index, src.body_id);
                            if (!b) return;
                            drive.omega = b->omega;
                            box_bindings[k].push_back(
                                {std::nullopt, src.body_id, port.component_id, kSpinInputTorqueCap});
                        } else if constexpr (std::is_same_v<S, InLinkPinSpin>) {
                            drive.omega = pin_relative_spin(scene, body_index, src.pin_id);
                            const PinJoint* pin = find_pin(scene, src.pin_id);
                            if (!pin) return;
                            std::optional<uint64_t> rotor = anchor_body(pin->b);
                            if (!rotor) rotor = anchor_body(pin->a);
                            if (rotor) {
                                box_bindings[k].push_back(
                                    {std::nullopt, rotor, port.component_id, kSpinInputTorqueCap});
                            }
                        } else if constexpr (std::is_same_v<S, InLinkBodyContact>) {
                            drive.closed = contact_bodies.count(src.body_id) > 0;
                        }
                    },
                    *link->source);
            }
            box_drives[k].insert_or_assign(port.component_id, drive);
        }
    }

    // Pass 3: solve every box with its loads, then book the generators' share of the power.
    std::map<PortKey, std::pair<double, double>> out_readings;
    std::unordered_map<uint64_t, DynamoTotals> dynamo_totals;
    for (size_t k = 0; k < scene.circuits.size(); ++k) {
        CircuitModule& box = scene.circuits[k];
        OutputLoads loads;
        for (auto it = load_sums.lower_bound({box.id, 0}); it != load_sums.end() && it->first.first == box.id;
             ++it) {
            // The devices on one OUT port act as one load in parallel.
            if (it->second.g > 1e-9)
                loads[it->first.second] = {1.0 / it->second.g, it->second.ge / it->second.g};
        }
        CircuitSolution solution;
        if (commit) {
            solution = solve_circuit(box.schematic, box_drives[k], loads, dt);
        } else {
            CircuitSchematic copy = clone_schematic(box.schematic);
            solution = solve_circuit(copy, box_drives[k], loads, dt);
        }
        for (const PortReading& r : solution.out_ports) {
            out_readings.insert_or_assign({box.id, r.component_id}, std::pair{r.voltage, r.current});
        }
        if (!solution.readings.empty()) {
            for (const GeneratorBinding& bind : box_bindings[k]) {
                const auto reading = solution.readings.find(bind.port_comp_id);
                if (reading == solution.readings.end()) continue;
                const ComponentReading& r = reading->second;
                if (bind.dynamo_id) {
                    DynamoTotals& t = dynamo_totals[*bind.dynamo_id];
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
        result.solutions.insert_or_assign(box.id, std::move(solution));
    }

    // Pass 4: one output per device.
    for (const ElectricDevice& d : scene.electric_devices) {
        DeviceOutput out;
        if (d.kind == ElectricDeviceKind::Dynamo) {
            const DynamoState& st = dynamos.at(d.id);
            if (const auto t = dynamo_totals.find(d.id); t != dynamo_totals.end()) {
                out = {t->second.voltage, t->second.current, t->second.power, 0.0};
            } else {
                out = {st.emf, 0.0, 0.0, 0.0};
            }
            out.level = std::abs(st.omega);
        } else {
            double v = 0.0;
            if (d.source_circuit_id && d.source_port_id) {
                const auto it = out_readings.find({*d.source_circuit_id, *d.source_port_id});
                if (it != out_readings.end()) v = it->second.first;
            }
            const double e = back_emf.at(d.id);
            const double i = (v - e) / std::max(d.resistance, 0.2);
            out.voltage = v;
            out.current = i;
            out.power = std::abs(v * i);
            switch (d.kind) {
                case ElectricDeviceKind::Motor:
                    out.level = d.kv * v;
                    break;
                case ElectricDeviceKind::Light:
                    out.level = std::min(std::max(d.strength * out.power * 0.04, 0.0), 2.0);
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
                const double torque = std::min(std::abs(i) * d.strength, 2000.0);
                if (d.target_pin_id && std::abs(v) > 0.05 && torque > 1e-4) {
                    result.motor_drives.push_back({*d.target_pin_id, d.kv * v, torque});
                }
            }
        }
        result.outputs.insert_or_assign(d.id, out);
    }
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
