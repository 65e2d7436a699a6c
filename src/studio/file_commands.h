#pragma once

#include <string>

#include "model/result.h"
#include "studio/state.h"

namespace kinora {

// The file dialog commands. Each asks the host for a path without holding the lock, then takes the lock
// only to read or install what it needs; files are read and written with the lock released. A cancelled
// dialog answers null.
Result<std::string> open_scene_dialog(ManagedState& managed);
Result<std::string> save_scene_dialog(ManagedState& managed);
Result<std::string> export_svg_dialog(ManagedState& managed, bool show_fbd, bool decompose_gravity);
Result<std::string> export_csv_dialog(ManagedState& managed);

}  // namespace kinora
