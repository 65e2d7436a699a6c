#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/result.h"
#include "model/scene.h"

namespace kinora {

inline constexpr const char* kPresetFileFormat = "kinora-physics-preset";
inline constexpr uint32_t kPresetFileVersion = 1;

// Reads a ".kinx" envelope or a legacy bare scene. Messages: "Invalid preset file: {}" (syntax, with line
// and column), "Unknown preset file format '{}'", "Invalid .kinx preset: {}",
// "Unsupported .kinx version {} (max supported: 1)", "Invalid scene JSON: {}".
Result<Scene> read_preset_file(std::string_view text);

// The ".kinx" text, or "Serialize error: {}" when the scene holds a number that is not finite.
Result<std::string> write_preset_file(const Scene& scene);

// The bare scene text.
Result<std::string> scene_to_pretty_json(const Scene& scene);

// The bare scene text when the path's extension is "json" in any letter case, else the ".kinx" text.
Result<std::string> scene_file_text_for_path(const Scene& scene, std::string_view path);

// Whether a path's last component has the extension "json" (any letter case).
bool path_wants_bare_scene(std::string_view path);

// A slug of the scene's name followed by ".kinx" ("Atwood Machine" gives "atwood_machine.kinx").
std::string preset_file_name(const Scene& scene);

// "Invalid .kinx preset: {}".
std::string invalid_preset_error(std::string_view message);

}  // namespace kinora
