#pragma once

#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

// The file an update replaces: a non-empty APPIMAGE value, else the running executable.
// "Cannot resolve current executable: {}".
Result<std::string> update_target_path(const char* appimage_value);

// The directory holding the target ("." for a bare file name); "Invalid executable directory".
Result<std::string> update_target_directory(const std::string& target);

// Writes the new executable as ".kinora-physics-update-{pid}.part" in the directory, with permission bits
// 0755, and returns its path. Errors: "Cannot write to {} ({})", "Failed writing update file: {}",
// "Failed setting executable permission: {}".
Result<std::string> write_update_file(const std::string& directory, std::string_view bytes);

// Renames the temporary file over the target; on failure removes it: "Failed replacing {}: {}".
Status replace_executable(const std::string& temp_path, const std::string& target);

}  // namespace kinora
