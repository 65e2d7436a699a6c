#pragma once

#include <cstddef>
#include <string>

#include "model/result.h"
#include "scene_file/atomic_write.h"

namespace kinora {

// How a front end opens a scene file. `reader` decides what is refused before anything is read: a person at
// the command line may name a pipe or /dev/stdin, which must give its first bytes within a short wait,
// while a window and the agent server refuse whatever could keep them waiting; each names itself in the
// reason. The limit is the front end's.
struct SceneFileRead {
    PathUse reader = PathUse::Person;
    std::size_t max_bytes = kMaxReadFileBytes;
    // Bytes that are not UTF-8 fail here, as "stream did not contain valid UTF-8", not in the scene reader.
    bool utf8 = false;
};

// The whole text of the scene file at `path`, for every front end. The error is the reason alone ("No such
// file or directory", "the file is larger than the limit of 256 MiB", "it is a FIFO or pipe, which would
// keep the window waiting"); each front end puts its own words before it.
Result<std::string> read_scene_file(const std::string& path, const SceneFileRead& how);

}  // namespace kinora
