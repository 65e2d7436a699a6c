#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/result.h"

namespace kinora {

// Who names the path. A person at the command line may name a FIFO, a terminal or /dev/stdin on purpose
// and waits for it as they asked, except that a FIFO or pipe to read from must give its first bytes
// within kPipeFirstBytesWait (one that nobody writes to would wait for ever). A window waits for what it
// reads or writes, and a server whose standard streams carry its protocol must neither wait on a path for
// ever nor reach those streams through one: both take regular files and the memory devices (/dev/null,
// /dev/zero, /dev/full, /dev/random, /dev/urandom) only, never read a device that does not end (all of those
// but /dev/null), and never use the file or pipe that is their own standard input, output or error, by
// whatever name. Such a path is refused with a reason that names who would wait ("it is a FIFO or pipe, which
// would keep the window waiting") before anything is read or written.
enum class PathUse : uint8_t { Person, Window, Server };

// Replaces the file at `path` with `bytes` so that readers see either the old file or the whole new one:
// the bytes go to a temporary file in the same folder (with the target's permissions, unnamed until
// complete where the file system allows), are flushed to disk, and the temporary file is then renamed over
// the target. A failed save leaves the old file as it was and no temporary file behind.
// Symbolic links are followed to the file they name, which is created when missing. A target that exists
// but is not a regular file (a pipe, a FIFO, a device) is written in place, where `use` allows it. A file we
// may not write to fails as opening it would. A path with a NUL byte is refused. The error is the system's
// reason ("Permission denied"); callers put their own context before it.
Status write_file_atomic(const std::string& path, std::string_view bytes, PathUse use = PathUse::Person);

// Writes all of the bytes to an open file descriptor, retrying writes that a signal interrupted or cut
// short; the error is the system's reason.
Status write_all_fd(int fd, std::string_view bytes);

// How long a person's FIFO or pipe has to give its first bytes (or its end) before the read is refused.
inline constexpr std::chrono::milliseconds kPipeFirstBytesWait{2000};

// Nothing the program reads whole (scene files) is meant to be larger than this.
inline constexpr std::size_t kMaxReadFileBytes = std::size_t{256} * 1024 * 1024;

// Reads a whole file of at most `max_bytes`; the error is the system's reason, a refusal of `use` or of a
// path with a NUL byte, or "the file is larger than the limit of 256 MiB" (with the limit given). A device
// that never ends is larger than any limit at once; anything else without a size (a pipe, a FIFO) is read in
// large blocks up to the limit. A person's FIFO or pipe with nothing to read within kPipeFirstBytesWait is
// refused ("it is a FIFO or pipe, which would keep the command line waiting").
Result<std::string> read_file_bytes(const std::string& path, std::size_t max_bytes = kMaxReadFileBytes,
                                    PathUse use = PathUse::Person);

}  // namespace kinora
