#pragma once

// The construction helpers the canvas tools and the keyboard share.
#include <cstdint>
#include <vector>

#include "app/classic_app.h"

namespace kinora::classic {

// A polygon body from the drawn points (one undo snapshot; nothing when the points make no area).
void finish_polygon(ClassicApp& app, std::vector<Vec2> points, bool is_static);
// A belt over the collected connectors (one undo snapshot; nothing with fewer than two).
void close_belt_circuit(ClassicApp& app, std::vector<std::uint64_t> connector_ids);

}  // namespace kinora::classic
