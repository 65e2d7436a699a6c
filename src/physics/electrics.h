#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "circuit/solver.h"
#include "model/scene.h"

namespace kinora {

struct Contact;

// What one electric device does this substep.
struct DeviceOutput {
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    // Motor: target speed kv·V (rad/s); Light: brightness 0..2; Pump: jet force (N);
    // Electromagnet: strength·|I|; Dynamo: rotor |omega| (rad/s).
    double level = 0.0;
    friend bool operator==(const DeviceOutput&, const DeviceOutput&) = default;
};

// A powered motor's command to its pin.
struct MotorDrive {
    uint64_t pin_id = 0;
    double target_speed = 0.0;
    double max_torque = 0.0;
    friend bool operator==(const MotorDrive&, const MotorDrive&) = default;
};

using BodyIndexMap = std::unordered_map<uint64_t, size_t>;  // body id → index in Scene::bodies
using ContactBodies = std::unordered_set<uint64_t>;
using DeviceOutputs = std::unordered_map<uint64_t, DeviceOutput>;

struct ElectricsResult {
    std::vector<MotorDrive> motor_drives;                        // in device order
    std::vector<std::pair<uint64_t, double>> generator_torques;  // (body id, braking torque N·m)
    std::unordered_map<uint64_t, CircuitSolution> solutions;     // by circuit box id
    DeviceOutputs outputs;                                       // by device id
};

// Feeds the mechanics into every circuit box, solves each, and turns the port readings into device
// outputs, generator braking torques and motor commands. With commit off the scene is left unchanged.
ElectricsResult step_electrics(Scene& scene, const BodyIndexMap& body_index,
                               const ContactBodies& contact_bodies, const DeviceOutputs& previous,
                               bool commit, double dt);

// ω_b − ω_a across the first pin with this id; 0 when there is none.
double pin_relative_spin(const Scene& scene, const BodyIndexMap& body_index, uint64_t pin_id);

// Velocity-level motor: pushes the pin's relative spin towards target with at most max_torque over h.
// Returns the torque applied (N·m).
double drive_pin_motor(std::vector<Body>& bodies, const BodyIndexMap& body_index, const PinJoint& pin,
                       double target_speed, double max_torque, double h);

// Applies each drive to the first pin it names and adds the torque to that pin's entry of
// motor_torque_sums (by pin index, sized like pins).
void apply_motor_drives(std::vector<Body>& bodies, const BodyIndexMap& body_index,
                        const std::vector<PinJoint>& pins, const std::vector<MotorDrive>& drives, double h,
                        std::vector<double>& motor_torque_sums);

// Refills the set with the ids of both bodies of every contact (contacts name bodies by index); the next
// substep's BodyContact inputs read it.
void rebuild_contact_bodies(ContactBodies& contact_bodies, const std::vector<Contact>& contacts,
                            const std::vector<Body>& bodies);

}  // namespace kinora
