#pragma once

#include <optional>

#include "model/scene.h"
#include "model/selection.h"
#include "model/view.h"
#include "physics/runtime.h"

namespace kinora {

// The one item a click at the world point (x, y) selects, or none. Kinds are tried in a fixed order
// and, within a kind, the latest record first; thin items get a tolerance in screen pixels.
std::optional<Selection> pick_at(const Scene& scene, const SceneRuntime& runtime, const ViewScale& camera,
                                 const ViewOptions& view, double x, double y);

}  // namespace kinora
