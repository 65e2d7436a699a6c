#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "collision/contact.h"
#include "collision/inverse_mass.h"
#include "model/placement.h"
#include "model/rotation_cache.h"

namespace kinora {

// Body-id pairs that never collide (the two bodies of a pin).
using ExcludedPairs = std::vector<std::pair<uint64_t, uint64_t>>;
ExcludedPairs excluded_pairs(const Scene& scene);
// Per body (index-aligned with the bodies): 1 for a body that a pin, rod or cable holds, as an end or as a
// pulley. A push-out never moves such a body: the joint would pull it back within the substep, and what it
// undid of the push would become speed.
std::vector<char> joint_held_bodies(const Scene& scene, const BodyIndexMap& body_index);
// Drops the contacts between the bodies of an excluded pair, keeping the others in order.
void remove_excluded_contacts(std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                              const ExcludedPairs& excluded);

// Old overlap within this depth is left to the solver; deeper overlap is pushed out before it.
inline constexpr double kOverlapSlop = 0.002;

// The old overlap the solver may remove in a substep of length `h`: the slop, but no faster than 5 cm/s.
// The solver's push-out becomes speed, and a group of overlapping bodies would keep each other's: five
// boxes dropped on one spot flew apart at metres per second, faster the shorter the substep.
inline double solver_overlap_share(double h) { return std::min(kOverlapSlop, 0.05 * h); }

// Drops the contacts of excluded pairs, pushes apart pairs that already overlapped at the start of the
// substep by more than kOverlapSlop (by 35 % of the excess, on both the predicted and the start poses so
// velocities stay), and sets each contact's allowance to the overlap that remains, less `solver_share`: the
// old overlap that the solver may remove in this substep (and in `pushed_in`, what of it a push-out of
// another pair added). What the solver removes returns as speed, so the world step keeps that share to a
// slow push-out.
// `rotations`: the step's cache of the bodies' rotations, or null. With `ranges`, what is measured per
// contact is measured on its threads; the push-outs, one after the other, only where some are due.
// `held`: joint_held_bodies, or null when no joint holds any body; a pair whose bodies are both held is
// left to the solver's share.
// `scratch`: its working lists kept by the caller for their capacity, or null for lists of its own.
struct PrepareScratch {
    std::vector<double> first_allowance, unpushed;  // per contact
    std::vector<std::size_t> last_shift;            // per body
};
bool prepare_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies, std::vector<BodyPose>& start,
                      const ExcludedPairs& excluded, const std::vector<InverseMass>& inv,
                      double solver_share = kOverlapSlop, PoseRotations* rotations = nullptr,
                      const ForRanges* ranges = nullptr, const std::vector<char>* held = nullptr,
                      PrepareScratch* scratch = nullptr);

}  // namespace kinora
