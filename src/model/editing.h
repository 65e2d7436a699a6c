#pragma once

#include <optional>

#include "model/scene.h"

namespace kinora {

// World point of an anchor; none when its body is missing.
std::optional<Vec2> anchor_world_point(const Scene& scene, const Anchor& anchor);

}  // namespace kinora
