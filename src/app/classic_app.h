#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell_state.h"
#include "app/tool_state.h"
#include "app/view_state.h"
#include "circuit_ui/lab_editor.h"
#include "desktop/file_dialog.h"
#include "editor/document.h"
#include "gui_kit/context.h"
#include "services/start_record.h"
#include "updater/release_check.h"
#include "updater/update_settings.h"
#include "updater/update_types.h"

namespace kinora::classic {

inline constexpr const char* kWindowTitle = "Kinora Physics — 2D Physics Simulation Studio";
inline constexpr const char* kAppId = "kinora-physics";
inline constexpr std::size_t kUndoLimit = 60;
inline constexpr double kStepDt = 1.0 / 60.0;
inline constexpr int kMaxStepsPerFrame = 6;
inline constexpr double kMaxFrameDt = 0.05;
inline constexpr double kStatusSeconds = 4.2;

// Where the frame's outside work goes: file dialogs, update workers and relaunching. Tests put fakes here.
struct ClassicServices {
    std::shared_ptr<FileDialogHost> dialogs;
    std::function<UpdateReceiver()> start_check;
    std::function<UpdateReceiver(UpdateInfo)> start_download;
    std::function<Status(const std::string& path)> relaunch;
    // Where the release service's pages are: the updater window's links point there only.
    UpdateSettings update_settings = default_update_settings();
};
// The desktop's own: native dialogs, the updater's workers (no check while KINORA_NO_UPDATE_CHECK is
// set) and a relaunch into this GUI.
ClassicServices desktop_services();

// The run of the scene: play, the fixed-step accumulator and the speed.
struct RunClock {
    bool playing = false;
    // A step has run since the scene was loaded or reset. Until then edits also change the reset target;
    // Clear in the drawer sets the clock back to 0 without making the running scene the reset target.
    bool run_started = false;
    double sim_speed = 1.0;
    double step_accumulator = 0.0;
};

// The classic GUI's whole state, by owner; every panel is drawn from it each frame. A panel or tool that
// reads or writes only some of the parts takes those parts.
struct ClassicApp {
    SceneDocument doc{.history = SceneHistory{kUndoLimit}};
    RunClock run{};
    ToolState tools{};
    ViewState view{};
    ShellState shell{};
    lab::CircuitLabEditor lab = lab::new_circuit_lab();
    ClassicServices services;
};

// The parts of the app a canvas tool, an Inspector section or a menu may change: the document, the tool
// state, the status line and the Circuit Lab a box opens in (its editor and the shell's switch to its
// screen). It reads the run and the view; the updater's state, the services and the windows are out of its
// reach. The frame's dispatchers build it from the app (`edit_parts`) for the canvas, the side panel, the
// keys and the menus.
struct EditParts {
    SceneDocument& doc;
    const RunClock& run;
    ToolState& tools;
    const ViewState& view;
    StatusLine& status;
    lab::CircuitLabEditor& lab;
    bool& lab_tab;
};
inline EditParts edit_parts(ClassicApp& app) {
    return {app.doc, app.run, app.tools, app.view, app.shell.status, app.lab, app.shell.lab_tab};
}

// The parts of the app the tools' hover marks and drawing previews read.
struct PreviewParts {
    const SceneDocument& doc;
    const ToolState& tools;
    const ViewState& view;
    StudioTheme theme;
};
inline PreviewParts preview_parts(const ClassicApp& app) {
    return {app.doc, app.tools, app.view, app.shell.theme};
}

// Builds the state from the start record (no scene: the default preset), refreshes its runtime and
// starts the start-up update check through `services`.
std::unique_ptr<ClassicApp> new_classic_app(GuiStartRecord start, ClassicServices services);

// One displayed frame: theme, updater messages, shortcuts, status timer, fixed steps, every panel.
void classic_app_update(ClassicApp& app, gui::Context& ctx);

// The window and the frame loop; returns when the window closes. "GUI error: {}" when it cannot open.
Status run_classic_gui(GuiStartRecord start);

// --- Status line ---------------------------------------------------------------------------------------
void set_status(StatusLine& status, std::string_view text);
// "Ek={:.1}J  Ep={:.1}J  Eel={:.1}J  Etot={:.1}J (ΔE={:+.2}J)"
std::string energy_line(const SceneRuntime& runtime);
// "{}x" with the shortest decimal form of the speed.
std::string speed_label(double speed);
// A readout's number as "{:.Nf}" writes it (with its sign always written when `plus`), but never a negative
// zero: a value that rounds to zero at N decimals shows as 0. Not-a-number is "NaN", infinity "inf" (with
// its sign when `plus`), as in every other text of the program.
std::string fixed(double value, int decimals, bool plus = false);
// The same, except that a value too small for N decimals gets as many as its first two significant digits
// need (at most 15): a density of 3.5e-11 reads "0.000000000035", not "0.00".
std::string fixed_or_finer(double value, int decimals);
// 0 → 1 → 3 → 2 → 0: the order the theme button's hover text lists.
StudioTheme next_theme(StudioTheme theme);

// --- Simulation and history ----------------------------------------------------------------------------
// Advances the fixed-step accumulator by speed × dt (dt capped at 0.05 s); at most six 1/60 s steps, after
// which the debt is dropped. Returns the number of steps run. Stops play on a diverged or overcrowded frame.
int advance_simulation(SceneDocument& doc, RunClock& run, StatusLine& status, double frame_dt);
// Play/pause: starting before the run has started stores the reset target first.
void toggle_play(SceneDocument& doc, RunClock& run);
// Pauses and advances exactly one 1/60 s step (storing the reset target when it is the run's first).
void single_step(SceneDocument& doc, RunClock& run, StatusLine& status);
// Back to the reset target: paused, accumulator 0, runtime reset and refreshed.
void reset_scene(SceneDocument& doc, RunClock& run, ToolState& tools);

// A new scene (New, a preset, Open): one undo step, paused, the gesture, selection, menu and ruler cleared,
// the Lab detached from the old scene's box and the camera asked to fit.
void load_scene_into_app(SceneDocument& doc, RunClock& run, ToolState& tools, ViewState& view,
                         lab::CircuitLabEditor& lab, Scene scene);
// The editing rule's follow-up, with Reset keeping the scene a run started from.
void sync_after_edit(SceneDocument& doc, const RunClock& run);
// The whole-scene edits end the gesture in progress first.
void undo(SceneDocument& doc, const RunClock& run, ToolState& tools);
void redo(SceneDocument& doc, const RunClock& run, ToolState& tools);
void delete_selection(SceneDocument& doc, const RunClock& run, ToolState& tools);
void duplicate_selection(SceneDocument& doc, const RunClock& run, ToolState& tools, StatusLine& status);

// --- Files ---------------------------------------------------------------------------------------------
// Open replaces the scene as New and the presets do (see load_scene_into_app).
void open_preset_dialog(ClassicApp& app);
// Another scene in place of the live one (a preset, New): at once when no change would be lost, else once
// the question about them is answered (Save, then the load; Discard, the load; Cancel, nothing). `doing`
// is what the question names ("starting a new scene").
void replace_scene(ClassicApp& app, Scene scene, std::string doing);
// The open dialog, after the same question when changes would be lost.
void open_scene(ClassicApp& app);
// Holds `question`'s action back until the user answers; a drag in progress ends first (the question takes
// the input from the canvas).
void ask_before(ClassicApp& app, UnsavedQuestion question);
// Save and the exports write what the document holds; their errors and results go to the status line. A
// save that wrote the file records the document as saved and answers true.
bool save_preset_dialog(SceneDocument& doc, FileDialogHost* dialogs, StatusLine& status);
// Edits that no save wrote since the scene was loaded or last saved.
inline bool has_unsaved_changes(const SceneDocument& doc) { return doc.revision != doc.saved_revision; }
// What closing the window would lose: those, and Circuit Lab edits that no import took into the scene.
inline bool has_unsaved_work(const ClassicApp& app) { return has_unsaved_changes(app.doc) || app.lab.edited; }
void export_csv_dialog(const SceneDocument& doc, FileDialogHost* dialogs, StatusLine& status);
void export_svg_dialog(const SceneDocument& doc, const ViewOptions& options, FileDialogHost* dialogs,
                       StatusLine& status);
// The path a save writes: with ".kinx" added when the chosen file name has no extension.
std::string save_target_path(const std::string& chosen);

// --- Updates -------------------------------------------------------------------------------------------
// Takes every waiting updater message into `update_state`; asks for repaints as the frame rules say.
void drain_update_messages(ShellState& shell, gui::Context& ctx);
void start_update_check(ShellState& shell, const ClassicServices& services);

// --- Look ----------------------------------------------------------------------------------------------
void apply_theme(gui::Context& ctx, StudioTheme theme);

}  // namespace kinora::classic
