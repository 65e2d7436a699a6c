#pragma once

#include <string>

namespace kinora {

// The table of the built-in presets in index order: slug, title, summary.
std::string format_preset_list();

}  // namespace kinora
