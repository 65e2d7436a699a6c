/*
 * Keeps friction on fixed bodies apart while faces are worked on: each face books into its own
 * share, and add_shares later sums the shares in list order, so the total does not depend on which
 * face finished first.
 */
#include "physics/detail/face_groups.h"

#include "physics/detail/contact_rows.h"

namespace kinora {

Ledger books_aside(FaceGroups& groups, uint32_t e, const Face& f, std::vector<Vec2>& friction_force,
                   bool on_bodies) {
    Vec2* side[2] = {nullptr, nullptr};  // where each side books; null: the list
    SolverBody* body[2] = {&f.a, &f.b};
    StaticShare* share = nullptr;
    if (groups.share_of[e] != FaceGroups::kNoShare) {
        // The slot is emptied before use, or add_shares would count friction and flags left from
        // an earlier booking.
        share = &groups.shares[groups.share_of[e]];
        *share = {};
    }
    for (int k = 0; k < 2; ++k) {
        if (share && body[k]->fixed) {
            share->aside[k] = true;
            side[k] = &share->friction[k];
        } else if (on_bodies) {
            side[k] = &body[k]->friction_sum;
        }
    }
    return Ledger{&friction_force, side[0], side[1]};
}

void add_shares(const std::vector<Contact>& contacts, const FaceGroups& groups,
                std::vector<Vec2>& friction_force) {
    for (size_t k = 0; k < groups.shared.size(); ++k) {
        const StaticShare& share = groups.shares[k];
        // The face's first contact names the two bodies for the whole face.
        const Contact& lead = contacts[groups.faces[groups.shared[k]]];
        const size_t body[2] = {lead.body_a, lead.body_b};
        for (int side = 0; side < 2; ++side) {
            if (share.aside[side]) friction_force[body[side]] += share.friction[side];
        }
    }
}

}  // namespace kinora
