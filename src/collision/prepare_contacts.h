#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "collision/contact.h"
#include "collision/inverse_mass.h"
#include "model/rotation_cache.h"

namespace kinora {

// Body-id pairs that never collide (the two bodies of a pin).
using ExcludedPairs = std::vector<std::pair<uint64_t, uint64_t>>;
ExcludedPairs excluded_pairs(const Scene& scene);
// Drops the contacts between the bodies of an excluded pair, keeping the others in order.
void remove_excluded_contacts(std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                              const ExcludedPairs& excluded);

// Drops the contacts of excluded pairs, pushes apart pairs that already overlapped at the start of the
// substep (by 35 % of that overlap, on both the predicted and the start poses so velocities stay), and sets
// each contact's allowance to the overlap that remains.
// `rotations`: the step's cache of the bodies' rotations, or null.
void prepare_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies, std::vector<BodyPose>& start,
                      const ExcludedPairs& excluded, const std::vector<InverseMass>& inv,
                      PoseRotations* rotations = nullptr);

}  // namespace kinora
