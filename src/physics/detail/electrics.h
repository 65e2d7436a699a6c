#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "circuit/solver.h"
#include "model/placement.h"
#include "model/scene.h"
#include "physics/detail/electrics_work.h"
#include "physics/detail/step_context.h"
#include "physics/runtime.h"

namespace kinora {

struct Contact;

struct ElectricsResult {
    std::vector<MotorDrive> motor_drives;                        // in device order
    std::vector<std::pair<uint64_t, double>> generator_torques;  // (body id, braking torque N·m)
    std::unordered_map<uint64_t, CircuitSolution> solutions;     // by circuit box id
    DeviceOutputs outputs;                                       // by device id
};

// Feeds the mechanics into every circuit box, solves each, and turns the port readings into device
// outputs, generator braking torques and motor commands. With commit off the scene is left unchanged.
// `inertia`: the frame's shape_inertia per body, or null to compute it where a motor needs it. `detail`:
// what the solutions hold (the outputs, drives and torques are the same either way). `circuits`: the
// caller's workspace for the solves, or null for one of the call's own; `work` the same for the passes' own
// records (the results are the same either way).
ElectricsResult step_electrics(Scene& scene, const BodyIndexMap& body_index,
                               const ContactBodies& contact_bodies, const DeviceOutputs& previous,
                               bool commit, double dt, const ShapeInertias* inertia = nullptr,
                               SolutionDetail detail = SolutionDetail::Full,
                               CircuitWorkspace* circuits = nullptr, ElectricsWork* work = nullptr);

// Refills the set with the ids of both bodies of every contact (contacts name bodies by index); the next
// substep's BodyContact inputs read it.
void rebuild_contact_bodies(ContactBodies& contact_bodies, const std::vector<Contact>& contacts,
                            const std::vector<Body>& bodies);

}  // namespace kinora
