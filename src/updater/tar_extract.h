#pragma once

#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

// The body of the first entry of a gzip-compressed tar archive whose last path component is exactly
// "kinora-physics". Errors: "Invalid tar entry: {}", "Failed extracting binary: {}",
// "Archive did not contain kinora-physics binary".
Result<std::string> extract_binary_from_tar_gz(std::string_view payload);

// The last component of a stored path; a trailing "/" and "." components do not count.
std::string_view last_path_component(std::string_view path);

}  // namespace kinora
