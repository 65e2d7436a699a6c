#pragma once

#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

// Replaces the file at `path` with `bytes` so that readers see either the old file or the whole new one:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the temporary file is then
// renamed over the target. A failed save leaves the old file as it was and no temporary file behind.
// The error is the system's reason ("Permission denied"); callers put their own context before it.
Status write_file_atomic(const std::string& path, std::string_view bytes);

// Writes all of the bytes to an open file descriptor, retrying writes that a signal interrupted or cut
// short; the error is the system's reason.
Status write_all_fd(int fd, std::string_view bytes);

// Reads a whole file; the error is the system's reason.
Result<std::string> read_file_bytes(const std::string& path);

}  // namespace kinora
