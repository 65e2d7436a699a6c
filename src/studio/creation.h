#pragma once

#include <string>
#include <vector>

#include "json/json_text.h"
#include "model/result.h"
#include "model/vec2.h"
#include "studio/state.h"

namespace kinora {

// The drawing tools. Each call is one undo step, moves the reset target along, selects what it made and
// creates nothing from numbers that are not finite. A spring or rod from a body to itself, or between one
// fixed point and itself, is refused with a message before anything changes.
void create_shape(StudioState& state, const std::string& kind, double x0, double y0, double x1, double y1,
                  const std::vector<Vec2>& pts, const Json& options);
Status create_link(StudioState& state, const std::string& kind, double x0, double y0, double x1, double y1,
                   const std::vector<Vec2>& pts);
void create_electric_device(StudioState& state, const std::string& mode, double wx, double wy);

}  // namespace kinora
