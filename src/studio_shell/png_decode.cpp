/*
 * Converts PNG bytes to the web view's image type, moving the pixels; undecodable input gives
 * none.
 */
#include "desktop/png.h"
#include "studio_shell/studio_window.h"

namespace kinora {

std::optional<webview::Image> decode_png_rgba(std::string_view png) {
    std::optional<RgbaImage> decoded = decode_png(png);
    if (!decoded) return std::nullopt;
    return webview::Image{decoded->width, decoded->height, std::move(decoded->rgba)};
}

}  // namespace kinora
