#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/scene.h"

namespace kinora {

// Frame sums of the belt phase, index-aligned with Scene.belts.
struct BeltSums {
    std::vector<double> force;  // N, summed over passes and substeps
    std::vector<double> speed;  // m/s, summed over substeps (last pass)
};

// Pulls the rim speeds of the rotating bodies under each belt toward a common speed, limited by the
// force the belt can transmit, and turns idlers, fixed pulleys and the belts' travel. Angular only.
void solve_belts(Scene& scene, const std::unordered_map<uint64_t, std::size_t>& body_index,
                 const std::unordered_map<uint64_t, std::size_t>& connector_index, BeltSums& sums, double h);

}  // namespace kinora
