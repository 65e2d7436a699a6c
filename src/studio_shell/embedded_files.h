#pragma once

#include <span>

#include "webview/assets.h"

namespace kinora {

// The page's files from ui/, keyed "/index.html", "/app.js", …; generated at build time.
std::span<const webview::EmbeddedAsset> ui_files();
// The logo and the default window icon from assets/, keyed "/logo.png" and "/icons/32x32.png".
std::span<const webview::EmbeddedAsset> image_files();

}  // namespace kinora
