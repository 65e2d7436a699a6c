#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/panels.h"
#include "gui_kit/gui_kit.h"
#include "model/version.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

void shortcuts_window(ClassicApp& app, gui::Context& ctx) {
    static constexpr std::pair<const char*, const char*> kRows[] = {
        {"Space", "Play / pause the simulation"},
        {".", "Pause and step 1/60 s"},
        {"Ctrl+R", "Reset to the initial drawn state"},
        {"Ctrl+Z", "Undo"},
        {"Ctrl+Y / Ctrl+Shift+Z", "Redo"},
        {"Ctrl+D", "Duplicate the selected body"},
        {"Delete / Backspace", "Delete the selection"},
        {"Ctrl+S / Ctrl+O", "Save / open a preset"},
        {"Home / 0", "Frame the whole scene"},
        {"Esc", "Cancel drawing, back to Select"},
        {"V M B C R W O K T P", "Select, Ruler, Block, Ball, Ramp, Wall, Polygon, Cog, Wheel, Pulley"},
        {"U E S L N D H F I", "Water, Electric, Spring, Cable, Belt, Rod, Pin/Motor, Force, Launch"},
        {"G", "Telemetry graphs"},
        {"Mouse wheel", "Zoom at the pointer"},
        {"Middle / right drag", "Pan the view"},
    };
    gui::window(ctx, "Keyboard Shortcuts & Controls", &app.show_shortcuts,
                {.default_size = Point{430.0f, 0.0f}}, [&] {
                    gui::grid(ctx, "shortcuts", {.columns = 2, .striped = true}, [&] {
                        for (const auto& [key, text] : kRows) {
                            gui::label(ctx, gui::RichText(key).as_monospace());
                            gui::label(ctx, text);
                            gui::end_row(ctx);
                        }
                    });
                });
}

void updater_window(ClassicApp& app, gui::Context& ctx) {
    bool open = app.show_updater;
    bool close = false;
    const float width = std::min(std::max(ctx.screen_rect().width() - 32.0f, 260.0f), 390.0f);
    gui::window(ctx, "Kinora Physics — About & Updates", &open, {.default_size = Point{width, 0.0f}}, [&] {
        gui::horizontal(ctx, [&] {
            if (app.logo) gui::image(ctx, app.logo, {64.0f, 64.0f});
            gui::vertical(ctx, [&] {
                gui::label(ctx, gui::RichText("Kinora Physics").as_heading());
                gui::label(ctx, fmt::format("Version v{}", kAppVersion));
                gui::hyperlink(ctx, "Releases on GitHub", kReleasePage);
            });
        });
        gui::separator(ctx);
        bool busy = false;
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, UpdateChecking>) {
                    busy = true;
                    gui::horizontal(ctx, [&] {
                        gui::spinner(ctx);
                        gui::label(ctx, "Checking GitHub releases...");
                    });
                } else if constexpr (std::is_same_v<S, UpdateUpToDate>) {
                    gui::label(ctx, fmt::format("✓ Kinora Physics v{} is the newest release.", s.version));
                } else if constexpr (std::is_same_v<S, UpdateAvailable>) {
                    gui::label(ctx, gui::RichText(fmt::format("{} is available", s.info.title)).as_strong());
                    if (gui::button(ctx, fmt::format("⬇ Download & Install {}", s.info.tag_name)).clicked &&
                        app.services.start_download) {
                        UpdateInfo info = s.info;
                        app.update_state = UpdateDownloading{0, info.size};
                        app.update_receiver = app.services.start_download(std::move(info));
                        return;
                    }
                    gui::hyperlink(ctx, "Release notes", s.info.html_url);
                } else if constexpr (std::is_same_v<S, UpdateDownloading>) {
                    busy = true;
                    const float fraction =
                        s.total > 0 ? static_cast<float>(static_cast<double>(s.downloaded) / s.total) : 0.0f;
                    gui::progress_bar(ctx, fraction, fmt::format("{} / {} bytes", s.downloaded, s.total));
                } else if constexpr (std::is_same_v<S, UpdateInstalled>) {
                    gui::label(ctx, fmt::format("Installed v{} at {}", s.version, s.path), true);
                    if (gui::button(ctx, strong_white(fmt::format("↻ Restart v{}", s.version)),
                                    {.fill = Color::rgb(22, 163, 74)})
                            .clicked &&
                        app.services.relaunch) {
                        const Status started = app.services.relaunch(s.path);
                        if (started) {
                            ctx.request_close();
                        } else {
                            set_status(app, started.error());
                        }
                    }
                } else {
                    gui::label(ctx, gui::RichText(s.text).with_color(Color::rgb(239, 68, 68)), true);
                }
            },
            app.update_state);
        gui::separator(ctx);
        gui::horizontal(ctx, [&] {
            gui::enabled_scope(ctx, !busy, [&] {
                if (gui::button(ctx, "Check for Updates").clicked) start_update_check(app);
            });
            if (gui::button(ctx, "Close").clicked) close = true;
        });
    });
    app.show_updater = open && !close;
}

}  // namespace kinora::classic
