/*
 * Keeps a session's scene, runtime and reset snapshot in step; each function calls refresh_runtime
 * last, when the scene is in its final place.
 */
#include "mcp/session.h"

#include "physics/refresh.h"

namespace kinora {

McpSession new_mcp_session(Scene scene) {
    McpSession session;
    // Copied first, since the move below leaves `scene` without a dependable value.
    session.reset_snapshot = clone_scene(scene);
    session.scene = std::move(scene);
    session.runtime = new_scene_runtime();
    refresh_runtime(session.scene, session.runtime);
    return session;
}

void install_session_scene(McpSession& session, Scene scene) {
    session.scene = std::move(scene);
    session.reset_snapshot = clone_scene(session.scene);
    session.runtime = new_scene_runtime();
    refresh_runtime(session.scene, session.runtime);
}

void refresh_session_after_edit(McpSession& session) {
    if (session.runtime.sim_time == 0.0) session.reset_snapshot = clone_scene(session.scene);
    refresh_runtime(session.scene, session.runtime);
}

}  // namespace kinora
