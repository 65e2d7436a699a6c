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
    std::vector<uint32_t> waiting;   // the faces left to the joints' bounces, in order
    std::vector<char> waits;         // per entry of the grouping: its face is left to them
};

// Once per substep after the velocities are rebuilt: restitution, dynamic friction, and the speeds of the
// faces at rest, settled in `sweeps` passes over them (the solver's iteration count).
void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buffers, FaceGroups* groups, SolverTasks* pool);

struct Scene;
struct StepContext;

// The step's pins and rods, for the bounces on the bodies they hold.
struct JointBlows {
    const Scene& scene;
    StepContext& ctx;
    const std::vector<char>& held;  // per body: an end of a pin or rod
};

// The same pass where pins or rods hold bodies: a face that bounces on such a body waits until the others
// are done; then, on the caller's thread, it is bounced together with the joints (bounce_on_joints) before
// its own pass runs, which finds it leaving as it should.
void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buffers, FaceGroups* groups, SolverTasks* pool,
                              const JointBlows& joints);

}  // namespace kinora
