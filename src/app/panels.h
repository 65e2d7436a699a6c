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

// A scene that a toolbar item asked to put in place of the live one, and what the user asked for.
struct SceneLoad {
    Scene scene;
    std::string doing;
};

struct FrameRequests {
    bool save = false;
    bool open = false;
    FileWork work = FileWork::None;
    std::optional<SceneLoad> load{};
};

// Strong white text, for the coloured buttons.
gui::RichText strong_white(std::string text);

void top_toolbar(ClassicApp& app, gui::Context& ctx, FrameRequests& req);
// The status message, the active tool's hint (not over the Circuit Lab, whose tools are its own) and the
// energy line.
void status_bar(const SceneDocument& doc, const StatusLine& status, std::optional<Tool> tool,
                gui::Context& ctx);
void tool_palette(ToolState& tools, StudioTheme theme, gui::Context& ctx);
// The Inspector, Outliner and Formulas tabs; `side_tab` is the one shown.
void side_panel(const EditParts& parts, ViewOptions& view_options, std::uint8_t& side_tab, gui::Context& ctx);
// The drawer's plots of the run; its header switches the plot and closes the drawer (`view`).
void telemetry_drawer(SceneDocument& doc, ViewState& view, StudioTheme theme, gui::Context& ctx,
                      FrameRequests& req);
void canvas_panel(ClassicApp& app, gui::Context& ctx);
// The right-click menu of a body, while `context_menu` is open.
void body_context_menu(const EditParts& parts, gui::Context& ctx);
void shortcuts_window(ShellState& shell, gui::Context& ctx);
// The question before unsaved work would be lost (`shell.question`), naming the scene's changes and the
// Lab's edits that no import took into it (`lab_edits`); Escape answers Cancel. It closes once answered.
enum class QuestionAnswer : std::uint8_t { None, Save, Discard, Cancel };
QuestionAnswer unsaved_question_window(const UnsavedQuestion& question, bool scene_changes, bool lab_edits,
                                       gui::Context& ctx);
void updater_window(ShellState& shell, const ClassicServices& services, gui::Context& ctx);
// What the Circuit Lab screen asked for: import its schematic into the scene, or go back.
void carry_out_lab_action(const EditParts& parts, lab::LabAction action);

}  // namespace kinora::classic
