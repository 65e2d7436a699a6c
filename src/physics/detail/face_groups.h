#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "physics/detail/contact_rows.h"
#include "physics/detail/contacts.h"
#include "physics/detail/resting_settle.h"
#include "physics/detail/tasks.h"

namespace kinora {

// The position iterations over a substep's faces alternate their direction, the first forward, the second
// from the last face to the first: in one direction only, the faces at the end of the list always get the
// last word, and a box carried on two bodies rocks between its supports from substep to substep.
inline constexpr bool backward_iteration(uint32_t iteration) { return iteration % 2 == 1; }

// What a face of the velocity pass books for the static bodies it touches (sides a and b), kept aside while
// the groups of a colour are solved at once (many of them touch the same ground) and added in the order of
// the faces afterwards.
struct StaticShare {
    Vec2 friction[2];
    bool aside[2] = {false, false};
};

// The faces of a substep's contacts in regions of the scene: the moving bodies that touch are cut into slabs
// along the longer side of the box around them, of about equal numbers of faces, and each region holds the
// faces whose moving bodies all lie in its slab; the faces between two slabs make their seam's group, after
// every region. No two regions share a moving body, so their faces are solved at once, a region's on one
// thread from the first to the last, and its bodies stay in that core's cache; a seam waits for the two
// regions it joins, and only the seams' bodies move between cores. The groups hang on the faces and the
// poses alone, so the results do not depend on how many threads run them.
struct FaceGroups {
    std::vector<size_t> faces;          // each face's first contact, group by group
    std::vector<uint32_t> face_of;      // per entry: the face's index in the solve's face list
    std::vector<uint32_t> group_begin;  // per group: its first entry; one more at the end
    std::vector<uint32_t> place;        // per group: where its data lies, which follows space
    std::vector<uint32_t> size;         // per group: its faces
    uint32_t regions = 0;               // the groups that are regions, first; the seams follow
    // Per group, the groups it waits for: the last earlier group (later, for the backward direction) that
    // moves each of its bodies, as the range wait_begin[g] … wait_begin[g + 1] of `waits`; only the pool's
    // plans read them, so they are worked out with the first plan (`linked`), from the two moving bodies of
    // each entry (~0 for a static one) among the `body_count` of the cut.
    std::vector<uint32_t> wait_begin, waits, back_wait_begin, back_waits;
    std::vector<uint32_t> moved;
    size_t body_count = 0;
    bool linked = false;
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
    // The moving bodies that touch, in the order along the scene of the last cut, and its direction.
    std::vector<uint32_t> moving;
    bool moving_along_x = true;
    // What the groups were made of (regroup_faces), how group_faces cut them, and the threads and iterations
    // the plans were made for.
    std::vector<uint64_t> made_of, cut;
    unsigned planned_lists = 0;
    uint32_t planned_iterations = 0;
    // The working lists of the cut, the links and the plans, kept for their capacity alone.
    struct Buffers {
        std::vector<uint32_t> last, seen, start, found;                       // links
        std::vector<uint32_t> weight, region_of, slot_of, fill, count;        // cut
        std::vector<double> key;                                              // cut
        std::vector<char> listed, fixed;                                      // cut
        std::vector<uint64_t> seams, cut, now;                                // cut, regrouping
        std::vector<uint32_t> order, wait_begin, waits, place, entry_weight;  // plans
    } buffers;
};

// A region holds about this many faces at least (a core's work of some microseconds per pass, against the
// fraction of a microsecond a cache line takes to move between cores), and a substep has at most this many
// regions, whatever the number of threads.
inline constexpr size_t kRegionFaces = 100;
inline constexpr size_t kMostRegions = 16;
size_t region_count(size_t faces);

// Groups the faces into regions and seams.
void group_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceGroups& out);
void group_faces(const ContactSolve& solve, FaceGroups& out);

// group_faces, only when the faces (their contacts, bodies and which of those are static) differ from those
// the groups were made of: a resting pile touches on the same faces substep after substep, and its regions
// stay as they were cut (the poses of the substep that made them), rather than move their seams with each
// micrometre its bodies move.
// Without `link` the waits are left to the first plan of the groups, which alone reads them: on one thread
// they are never worked out.
void regroup_faces(const ContactSolve& solve, FaceGroups& out, bool link = true);

// The groups' waits, unless they are known already.
void link_face_groups(FaceGroups& groups);

// Plans the passes over the groups for `pool`'s threads, with `iterations` position iterations.
void plan_face_groups(FaceGroups& groups, SolverTasks& pool, uint32_t iterations);
// The same, only when the groups, the pool's threads in use or the iterations changed since the last plan.
void replan_face_groups(FaceGroups& groups, SolverTasks& pool, uint32_t iterations);

// The friction ledger of entry `e` of the grouping: a static body's bookings go to the entry's share, emptied
// here, and, `on_bodies` (the faces on several threads), a moving body's to its solver body (take_sums).
Ledger books_aside(FaceGroups& groups, uint32_t e, const Face& f, std::vector<Vec2>& friction_force,
                   bool on_bodies);

// Adds the shares kept aside to the static bodies, in the order the faces were solved.
void add_shares(const std::vector<Contact>& contacts, const FaceGroups& groups,
                std::vector<Vec2>& friction_force);

}  // namespace kinora
