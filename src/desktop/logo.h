#pragma once

#include <string_view>

namespace kinora {

// The program's logo (256 × 256) and its small window icon (32 × 32), as PNG bytes built into the program.
std::string_view logo_png();
std::string_view window_icon_png();

}  // namespace kinora
