#pragma once

#include "model/scene.h"
#include "physics/runtime.h"

namespace kinora {

// The agent server's one scene, its runtime, and the scene as it stood at time 0 of the current run.
struct McpSession {
    SceneRuntime runtime;
    Scene scene;
    Scene reset_snapshot;
};

McpSession new_mcp_session(Scene scene);

// Replaces the scene: it becomes the reset target and the run starts again at time 0.
void install_session_scene(McpSession& session, Scene scene);

// After an in-place edit: while the clock is at 0 the edit also becomes part of the reset target.
void refresh_session_after_edit(McpSession& session);

}  // namespace kinora
