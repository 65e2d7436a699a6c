#pragma once

#include <cstdint>
#include <vector>

#include "physics/detail/contacts.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/resting_settle.h"
#include "physics/detail/tasks.h"

namespace kinora {

// Buffers of the velocity pass, kept across substeps: a large pile's would otherwise be mapped afresh for
// every substep.
struct VelocityPassBuffers {
    std::vector<double> held;        // per face (at its first contact): friction impulse taken so far
    std::vector<RestingFace> faces;  // the faces at rest, for the settling sweeps
};

// Once per substep after the velocities are rebuilt: restitution, dynamic friction, and the speeds of the
// faces at rest, settled in `sweeps` passes over them (the solver's iteration count).
void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buffers, FaceGroups* groups, SolverTasks* pool);

}  // namespace kinora
