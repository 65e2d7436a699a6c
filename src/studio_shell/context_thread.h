#pragma once

#include "webview/app.h"

namespace kinora {

// Builds the window configuration on a short-lived thread with an 8 MiB stack that the caller joins at
// once, so the build never depends on the main thread's stack size. Ends the process when the thread
// cannot be created.
webview::AppConfig build_config_on_context_thread();

}  // namespace kinora
