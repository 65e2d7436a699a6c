#pragma once

// The tooth-count widgets of new and selected cogwheels: counts stay within 4..64, the bounds of the
// cogwheel geometry. Each returns true when the user changed the count this frame.
#include <cstdint>
#include <span>

#include "gui_kit/gui_kit.h"
#include "model/geometry.h"

namespace kinora::classic {

// One chip "{}T" per count, the current one selected; a click sets that count (also the current one).
bool tooth_count_chips(gui::Context& ctx, std::uint32_t& teeth, std::span<const std::uint32_t> counts);
// "−", a draggable count and "+"; the count leaves clamped even when nothing was used.
bool teeth_stepper(gui::Context& ctx, std::uint32_t& teeth);

}  // namespace kinora::classic
