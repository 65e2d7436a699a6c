#pragma once

// The classic window's panels and windows, each drawn from the app state once per frame by
// `classic_app_update`; one file per panel.
#include <string>

#include "app/classic_app.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

// File work asked for during the frame, done once the panels are laid out: a native dialog blocks, and
// it must not do so in the middle of a panel.
enum class FileWork : std::uint8_t { None, Open, Save, Svg, Csv };

struct FrameRequests {
    bool save = false;
    bool open = false;
    FileWork work = FileWork::None;
};

// Strong white text, for the coloured buttons.
gui::RichText strong_white(std::string text);

void top_toolbar(ClassicApp& app, gui::Context& ctx, FrameRequests& req);
void status_bar(const ClassicApp& app, gui::Context& ctx);
void tool_palette(ToolState& tools, StudioTheme theme, gui::Context& ctx);
void side_panel(ClassicApp& app, gui::Context& ctx);
void telemetry_drawer(ClassicApp& app, gui::Context& ctx, FrameRequests& req);
void canvas_panel(ClassicApp& app, gui::Context& ctx);
// The right-click menu of a body, while `context_menu` is open.
void body_context_menu(ClassicApp& app, gui::Context& ctx);
void shortcuts_window(ShellState& shell, gui::Context& ctx);
void updater_window(ClassicApp& app, gui::Context& ctx);
// What the Circuit Lab screen asked for: import its schematic into the scene, or go back.
void carry_out_lab_action(ClassicApp& app, lab::LabAction action);

}  // namespace kinora::classic
