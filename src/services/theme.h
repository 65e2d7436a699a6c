#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kinora {

enum class StudioTheme : uint8_t { LiquidOchre = 0, SlateDark = 1, PaperLight = 2, Blueprint = 3 };

// The canonical name of a theme wherever it is written as text.
const char* theme_slug(StudioTheme theme);
// The name a window shows the theme by: "Paper Light".
const char* theme_label(StudioTheme theme);

// A theme name or alias, trimmed and ASCII case-folded; none for anything else.
std::optional<StudioTheme> parse_theme_name(std::string_view text);

}  // namespace kinora
