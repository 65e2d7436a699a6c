#pragma once

#include <string>

#include "model/selection.h"
#include "studio/json_out.h"
#include "studio/state.h"

namespace kinora {

// The name of a selection kind in the studio's records ("Body", "ElectricDevice", ...).
const char* selection_kind_name(SelectionKind kind);

// {kind, id}
void write_selection(JsonOut& out, const Selection& selection);

// The complete drawable view of the state, as compact JSON. The caller holds the lock.
void write_studio_snapshot(JsonOut& out, const StudioState& state);
std::string build_studio_snapshot(const StudioState& state);

}  // namespace kinora
