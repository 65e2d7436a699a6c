/*
 * Reads the process environment and /dev/dri, judges whether the DMA-BUF renderer can help, and
 * sets WebKit's switch when it cannot. Probing fills a plain RenderHost and the judgement reads
 * only that, so the decision can be tried with made-up values.
 */
#include "webview/render_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kinora::webview {

// A local X display is ":N" or "unix:N" (or a socket path); "host:N" goes over the network.
static bool remote_x_display(const std::string& display) {
    if (display.empty() || display[0] == ':' || display[0] == '/') return false;
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    // "localhost:10.0" gives the host "localhost" and so counts as remote.
    const std::string host = display.substr(0, colon);
    return host != "unix";
}

bool dmabuf_renderer_useful(const RenderHost& host) {
    if (!host.render_node_usable) return false;
    if (!host.wayland && remote_x_display(host.x_display)) return false;
    return true;
}

static bool usable_render_node() {
    std::error_code ec;
    // With the error code, a missing /dev/dri yields an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
        const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

RenderHost probe_render_host() {
    RenderHost host;
    host.render_node_usable = usable_render_node();
    const char* display = std::getenv("DISPLAY");
    host.x_display = display ? display : "";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* backend = std::getenv("GDK_BACKEND");
    // The prefix match also takes a list that starts with x11, such as "x11,wayland";
    // "wayland,x11" does not match.
    host.wayland = wayland && *wayland && !(backend && std::strncmp(backend, "x11", 3) == 0);
    return host;
}

void disable_useless_dmabuf_renderer() {
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
    if (!dmabuf_renderer_useful(probe_render_host())) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace kinora::webview
