#pragma once

#include <optional>
#include <vector>

#include "physics/detail/contacts.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/friction_anchors.h"
#include "physics/detail/worker_pool.h"

namespace kinora {

// `rotations`, in the passes below: the step's cache of the bodies' rotations, kept across passes, or null.

// One solver iteration over the contacts: normal correction, support normals, static friction towards the
// faces' anchors. Forces (multiplier / h²) go to the per-body normal and friction accumulators. `backward`
// takes the faces from the last to the first; the world step alternates the direction from iteration to
// iteration. With `groups` (the world step's form below) the faces go group by group, those of one colour
// on `pool`'s threads when there is one.
void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward = false, PoseRotations* rotations = nullptr);

// After the last solver iteration: a face whose static friction let go keeps only what kinetic friction
// gives (μk × its load, never more than stops the slip); the velocity pass adds the rest of the sliding
// friction. Given back entirely, the hold's push returned as a jump of the pose: a box wedged between
// neighbours then swung by micrometres from substep to substep, its faces taking turns to hold. A face that
// bounces (`pre_solve`, `bounce_threshold` as for the velocity pass) gives back all it held.
void release_sliding_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h2, std::vector<Vec2>& friction_force,
                              PoseRotations* rotations = nullptr);

// All position iterations at once (no other constraint runs between them), alternating the direction from
// the forward one; as many calls of solve_contact_positions would give the same.
void solve_contact_iterations(ContactSolve& solve, std::vector<Contact>& contacts,
                              const std::vector<FrictionAnchor>& anchors, double inv_h2,
                              std::vector<Vec2>& normal_force, std::vector<Vec2>& friction_force,
                              std::vector<std::optional<Vec2>>& support, FaceGroups& groups,
                              WorkerPool& pool);

// The passes of the world step, over a solve begun for the substep's contacts (the functions above and
// below that take the bodies run the same passes through a solve of their own).
void solve_contact_positions(ContactSolve& solve, std::vector<Contact>& contacts,
                             const std::vector<FrictionAnchor>& anchors, double inv_h2,
                             std::vector<Vec2>& normal_force, std::vector<Vec2>& friction_force,
                             std::vector<std::optional<Vec2>>& support, bool backward, FaceGroups* groups,
                             WorkerPool* pool);
void release_sliding_contacts(ContactSolve& solve, std::vector<Contact>& contacts,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h2, std::vector<Vec2>& friction_force);

}  // namespace kinora
