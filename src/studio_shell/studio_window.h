#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webview/app.h"

namespace kinora {

inline constexpr const char* kStudioWindowLabel = "main";
inline constexpr const char* kStudioWindowTitle = "Kinora Physics — LiquidOchre 2D Physics & Circuit Studio";
inline constexpr int kStudioWidth = 1480;
inline constexpr int kStudioHeight = 900;
inline constexpr int kStudioMinWidth = 960;
inline constexpr int kStudioMinHeight = 620;
inline constexpr webview::Rgba kStudioBackground{11, 7, 10, 255};

// The page's content security policy.
std::string studio_content_security_policy();

// Everything the webview layer needs to build the studio's one window.
webview::AppConfig studio_app_config();

// Decodes PNG bytes into 8-bit RGBA pixels whatever their stored format; none when they do not decode.
std::optional<webview::Image> decode_png_rgba(std::string_view png);

// The setup hook: gives the window "main" the 256 × 256 logo; a missing window, a logo that does not
// decode or a refused icon leave the default icon.
void setup_main_window(webview::App& app);

}  // namespace kinora
