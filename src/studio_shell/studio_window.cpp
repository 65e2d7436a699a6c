#include "studio_shell/studio_window.h"

#include "model/version.h"
#include "studio_shell/embedded_files.h"

namespace kinora {

std::string studio_content_security_policy() {
    // The bridge is a script message handler, not a network origin, so connections stay with our own
    // origin; frames are shut out because a frame could reach the message handler too. The page runs
    // only its own module files: no inline or data: script, no plug-in, no other base or form target.
    // (The bridge's start script is injected by the web view itself, which no policy governs.)
    return "default-src 'self' 'unsafe-inline' blob: data:; script-src 'self'; object-src 'none'; "
           "base-uri 'none'; form-action 'none'; connect-src 'self'; img-src 'self' blob: data:; "
           "frame-src 'none'";
}

static std::optional<webview::Image> embedded_image(std::string_view key) {
    const webview::EmbeddedAsset* asset = webview::find_asset(image_files(), key);
    if (!asset) return std::nullopt;
    return decode_png_rgba(asset->data);
}

webview::AppConfig studio_app_config() {
    webview::AppConfig config;
    config.program_name = kAppName;
    config.window.label = kStudioWindowLabel;
    config.window.title = kStudioWindowTitle;
    config.window.width = kStudioWidth;
    config.window.height = kStudioHeight;
    config.window.min_width = kStudioMinWidth;
    config.window.min_height = kStudioMinHeight;
    config.window.background = kStudioBackground;
    config.window.start_page = "index.html";
    // Unsaved changes are the page's to know; before it has booted there are none.
    config.window.close_query =
        "return typeof window.confirmWindowClose !== \"function\" || (await window.confirmWindowClose()) === "
        "true;";
    config.assets = ui_files();
    config.content_security_policy = studio_content_security_policy();
    config.data_directory_name = kAppName;
#ifdef NDEBUG
    config.developer_tools = false;
#else
    config.developer_tools = true;
#endif
    config.default_icon = embedded_image("/icons/32x32.png");
    return config;
}

void setup_main_window(webview::App& app) {
    if (!app.has_window(kStudioWindowLabel)) return;
    const std::optional<webview::Image> logo = embedded_image("/logo.png");
    if (!logo) return;
    (void)app.set_window_icon(kStudioWindowLabel, *logo);
}

}  // namespace kinora
