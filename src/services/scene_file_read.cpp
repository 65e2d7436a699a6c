/*
 * Reads a file's bytes under the caller's limits and, when asked, turns non-UTF-8 content into an
 * error.
 */
#include "services/scene_file_read.h"

#include "model/text.h"

namespace kinora {

Result<std::string> read_scene_file(const std::string& path, const SceneFileRead& how) {
    Result<std::string> bytes = read_file_bytes(path, how.max_bytes, how.reader);
    if (bytes && how.utf8 && !is_utf8_text(*bytes)) return make_error("stream did not contain valid UTF-8");
    return bytes;
}

}  // namespace kinora
