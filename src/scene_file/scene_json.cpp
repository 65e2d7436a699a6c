/*
 * Reads and writes the bare scene through its record form, turning a failed read status into an
 * error result.
 */
#include "scene_file/scene_json.h"

#include "scene_file/record_tables.h"

namespace kinora {

namespace {

template <class F>
Result<typename F::T> read_with(const Json& value) {
    typename F::T out{};
    // On failure the partly filled `out` is dropped.
    if (Status s = F::read(value, out); !s) return make_error(s.error());
    return out;
}

}  // namespace

Result<Scene> read_scene_value(const Json& value) { return read_with<form::Record<Scene>>(value); }

Status write_scene_json(const Scene& scene, PrettyWriter& writer) {
    return form::Record<Scene>::write(writer, scene);
}

}  // namespace kinora
