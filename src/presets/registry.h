#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model/scene.h"

namespace kinora {

struct PresetInfo {
    std::string_view slug;
    std::string_view title;
    std::string_view summary;
    Scene (*build)();
};

inline constexpr uint8_t kPresetCount = 20;
// What `find_preset` answers when nothing matches.
inline constexpr uint8_t kNoPreset = 255;

// In index order; every list of presets shows them this way.
extern const std::array<PresetInfo, kPresetCount> kPresets;

// Empty for indices past the table.
std::string_view preset_slug(uint8_t index);
std::string_view preset_title(uint8_t index);

// Slug, title (any ASCII letter case) or alias, trimmed of Unicode white space; kNoPreset otherwise.
uint8_t find_preset(std::string_view text);

// Any index past the table builds the default scene (the first preset's).
Scene build_preset(uint8_t index);

}  // namespace kinora
