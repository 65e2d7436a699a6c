#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "model/scene.h"

namespace kinora {

// A scene from a file path (which wins) or a preset slug, title or alias; none when neither is given.
Result<std::optional<Scene>> load_scene_source(const std::optional<std::string>& path,
                                               const std::optional<std::string>& preset);

// Gravity, substeps, then the density overrides. On failure earlier changes stay: callers drop the scene.
Status apply_scene_overrides(Scene& scene, std::optional<double> gravity, std::optional<uint32_t> substeps,
                             const std::vector<std::string>& densities, std::optional<double> fluid_density);

// The fluid density first, then each "RHO" or "LABEL=RHO" text in order, stopping at the first failure.
Status apply_density_overrides(Scene& scene, const std::vector<std::string>& densities,
                               std::optional<double> fluid_density);

}  // namespace kinora
