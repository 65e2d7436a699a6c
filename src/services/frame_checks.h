#pragma once

#include "model/result.h"
#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// Whether the state that the last frame or refresh left is worth stepping on from: an error when one
// detection pass met more contacts than it handles, or when a body's state is no longer finite. Every
// front end that steps stops on it with this text.
Status check_frame_state(const Scene& scene, const SceneRuntime& runtime);

}  // namespace kinora
