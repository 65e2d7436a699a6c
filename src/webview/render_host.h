#pragma once

#include <string>

namespace kinora::webview {

// What decides whether WebKit's DMA-BUF renderer can help: it draws through a DRM render node of this
// machine and hands the frames to a display on this machine.
struct RenderHost {
    // A /dev/dri/renderD* node that this process may open for reading and writing.
    bool render_node_usable = false;
    // The X display name (DISPLAY), empty when none is set.
    std::string x_display;
    // A Wayland display is set and GDK is not told to use X.
    bool wayland = false;
};

// Whether the DMA-BUF renderer is of use: without a render node (no GPU, most virtual machines, Xvfb)
// or with a remote X display it only slows the first paint and every frame that follows.
bool dmabuf_renderer_useful(const RenderHost& host);

// The host as this process finds it.
RenderHost probe_render_host();

// Before WebKit starts: turns the DMA-BUF renderer off where it cannot help, unless the user's
// environment already says what WebKit should do (WEBKIT_DISABLE_DMABUF_RENDERER set to anything).
void disable_useless_dmabuf_renderer();

}  // namespace kinora::webview
