#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json_text.h"
#include "model/selection.h"
#include "studio/state.h"

namespace kinora {

// The item under a world point at a view scale of ppm pixels per metre (clamped to 8..300).
std::optional<Selection> pick_item_at(const StudioState& state, double wx, double wy, double ppm);

void move_body_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y);
void move_fluid_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y);
// Applies the inspector's members to the selected item; odd values are clamped, wrong types ignored.
void update_selected(StudioState& state, const Json& patch);
void delete_selected(StudioState& state);
void duplicate_selected(StudioState& state);
// "motor": the pulley turns on a driven axle; anything else: a belt connector on its centre.
void pulley_quick_drive(StudioState& state, uint64_t id, const std::string& mode);

}  // namespace kinora
