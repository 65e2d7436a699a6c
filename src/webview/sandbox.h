#pragma once

#include <string>

namespace kinora::webview {

// Whether the web process sandbox (bubblewrap) can start here, and if not, why.
struct SandboxCheck {
    bool usable = false;
    std::string reason;  // empty when usable
};

// Tries the sandbox tool once with the kind of namespaces and mounts WebKit asks of it, giving up after
// `timeout_ms`. In a chroot or a locked-down container bubblewrap is installed but cannot set up its
// mounts, and WebKit would then abort at its first web process instead of reporting it.
SandboxCheck check_web_sandbox(int timeout_ms = 3000);

}  // namespace kinora::webview
