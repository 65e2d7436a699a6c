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

// The faces of a substep's contacts in groups for the velocity pass and its settling sweeps (colour_groups,
// position_solve.h): a group's faces share no moving body, so the groups of a colour may run at once on the
// pool's threads, each from its first face to its last; the groups hang on the colours alone, and the results
// do not depend on how many threads run them.
struct FaceGroups {
    std::vector<size_t> faces;          // each face's first contact, group by group
    std::vector<uint32_t> face_of;      // per entry: the face's index in the solve's face list
    std::vector<uint32_t> group_begin;  // per group: its first entry; one more at the end
    static constexpr uint32_t kNoShare = ~uint32_t{0};
    std::vector<uint32_t> share_of;   // per entry: its share, kNoShare when neither body is static
    std::vector<uint32_t> shared;     // the entries with a share, in order
    std::vector<StaticShare> shares;  // per entry of `shared`
    // The velocity pass's faces at rest, each group's from its first entry on, up to its `resting_end`.
    std::vector<RestingFace> resting;
    std::vector<uint32_t> resting_end;  // per group: one past its last entry of `resting`
    // The plan of a pass over the groups on the pool's threads, when there is one.
    Schedule forward;
};

// The friction ledger of entry `e` of the grouping: a static body's bookings go to the entry's share, emptied
// here, and, `on_bodies` (the faces on several threads), a moving body's to its solver body (take_sums).
Ledger books_aside(FaceGroups& groups, uint32_t e, const Face& f, std::vector<Vec2>& friction_force,
                   bool on_bodies);

// Adds the shares kept aside to the static bodies, in the order the faces were solved.
void add_shares(const std::vector<Contact>& contacts, const FaceGroups& groups,
                std::vector<Vec2>& friction_force);

}  // namespace kinora
