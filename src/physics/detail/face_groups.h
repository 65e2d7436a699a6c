#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "physics/detail/contact_rows.h"
#include "physics/detail/contacts.h"
#include "physics/detail/resting_settle.h"
#include "physics/detail/worker_pool.h"

namespace kinora {

// What a face of the velocity pass books for the static bodies it touches (sides a and b), kept aside while
// the groups of a colour are solved at once (many of them touch the same ground) and added in the order of
// the faces afterwards.
struct StaticShare {
    Vec2 friction[2];
    bool aside[2] = {false, false};
};

// The faces of a substep's contacts in groups of neighbours (grown over the faces that share a moving body,
// in list order), and the groups in colours: no two groups of one colour share a body that moves. One thread
// solves a group's faces one after the other in list order, so the bodies of a group stay in its core's
// cache; groups of a colour run at once, and a group waits only for the earlier groups that move one of its
// bodies. The groups hang on the contacts alone, so the results do not depend on how many threads run them.
struct FaceGroups {
    std::vector<size_t> faces;           // each face's first contact, group by group
    std::vector<uint32_t> face_of;       // per entry: the face's index in the solve's face list
    std::vector<uint32_t> group_begin;   // per group: its first entry; one more at the end
    std::vector<uint32_t> colour_begin;  // per colour: its first group; one more at the end
    std::vector<uint32_t> place;         // per group: the order in which it was grown, which follows space
    std::vector<uint32_t> size;          // per group: its faces
    // Per group, the groups it waits for: the last earlier group (later, for the backward direction) that
    // moves each of its bodies, as the range wait_begin[g] … wait_begin[g + 1] of `waits`.
    std::vector<uint32_t> wait_begin, waits, back_wait_begin, back_waits;
    static constexpr uint32_t kNoShare = ~uint32_t{0};
    std::vector<uint32_t> share_of;   // per entry: its share, kNoShare when neither body is static
    std::vector<uint32_t> shared;     // the entries with a share, in order
    std::vector<StaticShare> shares;  // per entry of `shared`
    // The velocity pass's faces at rest, each group's from its first entry on, up to its `resting_end`.
    std::vector<RestingFace> resting;
    // The plans of the passes over the groups, when there is a pool: forward, backward, and all solver
    // iterations in one job (plan_face_groups).
    Schedule forward, backward, iterations_plan;
    uint32_t iterations = 0;
    std::vector<uint32_t> resting_end;  // per group: one past its last entry of `resting`
    // What the groups were made of (regroup_faces) and the threads and iterations the plans were made for.
    std::vector<uint64_t> made_of;
    unsigned planned_lists = 0;
    uint32_t planned_iterations = 0;
};

// Faces per group for a substep of `faces` faces: small enough that each colour holds enough groups for many
// threads, large enough that a group's bodies stay with one thread.
size_t face_group_size(size_t faces);

// Groups the faces and colours the groups greedily in order (each takes the lowest colour its moving bodies
// lack), and orders them colour by colour.
void group_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceGroups& out);
void group_faces(const ContactSolve& solve, FaceGroups& out);

// group_faces, only when the faces (their contacts, bodies and which of those are static) differ from those
// the groups were made of: a resting pile touches on the same faces substep after substep. The same groups
// come out either way.
void regroup_faces(const ContactSolve& solve, FaceGroups& out);

// Plans the passes over the groups for `pool`'s threads, with `iterations` position iterations.
void plan_face_groups(FaceGroups& groups, WorkerPool& pool, uint32_t iterations);
// The same, only when the groups, the pool's threads in use or the iterations changed since the last plan.
void replan_face_groups(FaceGroups& groups, WorkerPool& pool, uint32_t iterations);

// The friction ledger of entry `e` of the grouping: a static body's bookings go to the entry's share, emptied
// here, and, `on_bodies` (the faces on several threads), a moving body's to its solver body (take_sums).
Ledger books_aside(FaceGroups& groups, uint32_t e, const Face& f, std::vector<Vec2>& friction_force,
                   bool on_bodies);

// Adds the shares kept aside to the static bodies, in the order the faces were solved.
void add_shares(const std::vector<Contact>& contacts, const FaceGroups& groups,
                std::vector<Vec2>& friction_force);

}  // namespace kinora
