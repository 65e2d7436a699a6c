#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

// The AppImage this program runs from: a non-empty APPIMAGE, trusted only when the running executable
// lies inside that AppImage's mount (a non-empty APPDIR). Every program started from an AppImage
// application inherits both variables, so without that test a terminal opened by another AppImage would
// make us replace that program.
std::optional<std::string> running_appimage(const char* appimage_value, const char* appdir_value);

// The file an update replaces: the trusted AppImage, else the running executable; a symbolic link is
// followed to the file it names. "Cannot resolve current executable: {}", and a refusal when the running
// executable's file was replaced or removed since the program started.
Result<std::string> update_target_path(const char* appimage_value, const char* appdir_value);

// A symbolic link followed to the file it names (a rename over the link would replace only the link);
// anything else as it is.
Result<std::string> resolve_target_link(const std::string& target);

// The directory holding the target ("." for a bare file name); "Invalid executable directory".
Result<std::string> update_target_directory(const std::string& target);

// Writes the new executable as ".kinora-physics-update-{pid}.part" in the directory, with permission bits
// 0755, and returns its path. Leftovers of installs whose process has ended are removed first. Errors:
// "Cannot write to {} ({})", "Failed writing update file: {}", "Failed setting executable permission: {}".
Result<std::string> write_update_file(const std::string& directory, std::string_view bytes);

// Renames the temporary file over the target; on failure removes it: "Failed replacing {}: {}".
Status replace_executable(const std::string& temp_path, const std::string& target);

}  // namespace kinora
