#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui_kit/types.h"
#include "model/scene.h"
#include "services/theme.h"
#include "updater/release_check.h"
#include "updater/update_types.h"

namespace kinora::classic {

// What the updater window shows.
struct UpdateChecking {};
struct UpdateUpToDate {
    std::string version;
};
struct UpdateAvailable {
    UpdateInfo info;
};
struct UpdateDownloading {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
};
struct UpdateInstalled {
    std::string version;
    std::string path;
};
struct UpdateError {
    std::string text;
};
using UpdateUiState = std::variant<UpdateChecking, UpdateUpToDate, UpdateAvailable, UpdateDownloading,
                                   UpdateInstalled, UpdateError>;

// What waits for the answer to the question about unsaved work: the window's close, another scene in
// place of the live one (a preset, New), or the open dialog.
enum class HeldBack : std::uint8_t { Close, Load, Open };
struct UnsavedQuestion {
    HeldBack then = HeldBack::Close;
    Scene scene{};        // Load: the scene that would replace the live one
    std::string doing{};  // Load: what the user asked for, as the question names it ("starting a new scene")
};

// The message under the canvas, shown for a while after it is set. Tools and panels that report take
// only this part of the shell.
struct StatusLine {
    std::optional<std::string> text;
    double timer = 0.0;
};

// The window around the scene: its look, the status line, the updater and the windows over the canvas.
struct ShellState {
    StudioTheme theme = StudioTheme::LiquidOchre;
    StudioTheme applied_theme = StudioTheme::LiquidOchre;
    bool theme_applied_once = false;
    StatusLine status;
    bool lab_tab = false;  // the Circuit Lab's screen shows instead of the canvas
    std::optional<UpdateReceiver> update_receiver;
    UpdateUiState update_state = UpdateChecking{};
    bool show_updater = false;
    bool show_shortcuts = false;
    // Unsaved work would be lost: Save, Discard or Cancel is asked first, and what would lose it waits.
    std::optional<UnsavedQuestion> question;
    gui::TextureId logo{};
};

}  // namespace kinora::classic
