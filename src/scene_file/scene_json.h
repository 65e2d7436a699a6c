#pragma once

#include "json/json_text.h"
#include "json/pretty_writer.h"
#include "model/result.h"
#include "model/scene.h"

namespace kinora {

// Maps a value tree onto a scene: members in sorted order, unknown ones skipped, the first failure ends
// reading with its message ("missing field `name`", "invalid type: null, expected f64", ...). Accepts the
// object and the array form. Nothing is clamped or looked up; in-memory-only members start fresh.
Result<Scene> read_scene_value(const Json& value);

// Writes the scene as one pretty object at the writer's depth, every member in declaration order.
// Fails, writing nothing further, on a number that is not finite (it could not be read back).
Status write_scene_json(const Scene& scene, PrettyWriter& writer);

}  // namespace kinora
