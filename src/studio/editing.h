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

// After the scene was replaced (undo, redo, reset): a selection whose item is gone is dropped, so that
// nothing shows or edits an item that is not there.
void drop_missing_selection(StudioState& state);

// An edit of an item that is not there (an id that names nothing, a selection whose item is gone) is
// refused with a message before anything changes: no undo step, the redo stack kept.
Status move_body_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y);
Status move_fluid_to(StudioState& state, uint64_t id, bool commit_undo, double x, double y);
// Applies the inspector's members to the selected item; odd values are clamped, wrong types ignored.
Status update_selected(StudioState& state, const Json& patch);
Status delete_selected(StudioState& state);
Status duplicate_selected(StudioState& state);
// "motor": the pulley turns on a driven axle; anything else: a belt connector on its centre.
Status pulley_quick_drive(StudioState& state, uint64_t id, const std::string& mode);

}  // namespace kinora
