/*
 * Tests when WebKit's DMA-BUF renderer is worth keeping, and that the environment variable which
 * turns it off is set only where it is not. The decision is tested on made-up hosts, the variable
 * on the real machine.
 */
#include "webview/render_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kinora::webview {
namespace {

TEST(RenderHost, DmabufRendererOnlyWithALocalRenderNode) {
    struct Case {
        bool node;
        const char* display;
        bool wayland;
        bool useful;
    };
    // Without Wayland the display counts as local when its host part is empty, is unix, or is a
    // socket path; localhost:10.0 names a host and so counts as remote.
    const Case cases[] = {
        {true, ":0", false, true},
        {true, ":1.0", false, true},
        {true, "unix:0", false, true},
        {true, "/tmp/.X11-unix/X0", false, true},
        {true, "", true, true},
        {false, ":0", false, false},  // no GPU, a VM, Xvfb
        {false, "", true, false},
        {true, "localhost:10.0", false, false},  // forwarded over ssh
        {true, "school-server:0", false, false},
        {true, "[::1]:0", false, false},
        {true, "school-server:0", true, true},  // Wayland draws locally whatever DISPLAY says
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dmabuf_renderer_useful({c.node, c.display, c.wayland}), c.useful)
            << c.node << " " << c.display << " " << c.wayland;
    }
}

TEST(RenderHost, TheUsersOwnSettingIsKept) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
    disable_useless_dmabuf_renderer();
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");

    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    // The outcome depends on the machine running the test, so the expectation is computed first
    // and either branch may apply.
    const bool useful = dmabuf_renderer_useful(probe_render_host());
    disable_useless_dmabuf_renderer();
    const char* set = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    if (useful) {
        EXPECT_EQ(set, nullptr);
    } else {
        ASSERT_NE(set, nullptr);
        EXPECT_STREQ(set, "1");
    }
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

}  // namespace
}  // namespace kinora::webview
