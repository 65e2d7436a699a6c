/*
 * Opens the classic window, builds the app in the setup callback and draws it through the frame
 * function that callback returns. A failed window run comes back as an error status.
 */
#include "app/classic_app.h"
#include "desktop/logo.h"
#include "desktop/png.h"
#include "gui_kit/runner.h"

namespace kinora::classic {

namespace {

std::optional<gui::RgbaImage> to_gui_image(std::string_view png) {
    std::optional<RgbaImage> decoded = decode_png(png);
    if (!decoded) return std::nullopt;
    return gui::RgbaImage{decoded->width, decoded->height, std::move(decoded->rgba)};
}

}  // namespace

Status run_classic_gui(GuiStartRecord start) {
    gui::WindowConfig config;
    config.title = kWindowTitle;
    config.app_id = kAppId;
    config.inner_size = {1320.0f, 820.0f};
    config.min_size = {880.0f, 560.0f};
    config.icon = to_gui_image(window_icon_png());
    // Lives outside the setup callback because the frame function holds a reference to it and runs
    // after that callback has returned.
    std::unique_ptr<ClassicApp> app;
    const Status status = gui::run_window(config, [&](gui::Context& ctx) -> gui::UpdateFn {
        // start is moved away here, so this callback can build a proper app only once.
        app = new_classic_app(std::move(start), desktop_services());
        if (std::optional<gui::RgbaImage> logo = to_gui_image(logo_png()))
            app->shell.logo = ctx.load_texture(*logo);
        apply_theme(ctx, app->shell.theme);
        app->shell.theme_applied_once = true;
        return [&app](gui::Context& frame_ctx) { classic_app_update(*app, frame_ctx); };
    });
    if (!status) return make_error("GUI error: " + status.error());
    return ok_status();
}

}  // namespace kinora::classic
