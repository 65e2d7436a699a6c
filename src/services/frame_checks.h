#pragma once

#include "model/result.h"
#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// Whether the state that the last frame or refresh left is worth stepping on from: an error when a circuit
// box's schematic was too large to solve, when one detection pass met more contacts than it handles, or
// when a body's state or the energies are no longer finite. Every front end that steps stops on it and
// shows this text in its own place (the command line's error, the agent's tool error, a status line).
Status check_frame_state(const Scene& scene, const SceneRuntime& runtime);

}  // namespace kinora
