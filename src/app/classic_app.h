#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/annotations.h"
#include "canvas/camera.h"
#include "canvas/view_options.h"
#include "desktop/file_dialog.h"
#include "editor/history.h"
#include "gui_kit/context.h"
#include "model/scene.h"
#include "model/selection.h"
#include "physics/runtime.h"
#include "services/start_record.h"
#include "updater/release_check.h"
#include "updater/update_types.h"

namespace kinora::classic {

inline constexpr const char* kWindowTitle = "Kinora Physics — 2D Physics Simulation Studio";
inline constexpr const char* kAppId = "kinora-physics";
inline constexpr std::size_t kUndoLimit = 60;
inline constexpr double kStepDt = 1.0 / 60.0;
inline constexpr int kMaxStepsPerFrame = 6;
inline constexpr double kMaxFrameDt = 0.05;
inline constexpr double kStatusSeconds = 4.2;

enum class Tool : std::uint8_t {
    Select,
    Ruler,
    Block,
    Ball,
    Ramp,
    Wall,
    Polygon,
    Cog,
    Wheel,
    Pulley,
    Water,
    Electric,
    Spring,
    Cable,
    Belt,
    Rod,
    PinMotor,
    Force,
    Launch
};
inline constexpr int kToolCount = 19;

struct ToolInfo {
    Tool tool;
    const char* label;
    char key;  // the shortcut letter
    ToolGlyph glyph;
    const char* hint;
};
// The palette's table, in tool order.
const std::array<ToolInfo, kToolCount>& tool_table();
const ToolInfo& tool_info(Tool tool);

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

// The in-progress canvas gesture; the creation tools add their own states.
struct DrawIdle {};
struct DrawPan {
    gui::Point last{};
};
using DrawState = std::variant<DrawIdle, DrawPan>;

struct RulerMeasurement {
    Vec2 a;
    Vec2 b;
};

// Where the frame's outside work goes: file dialogs, update workers and relaunching. Tests put fakes here.
struct ClassicServices {
    std::shared_ptr<FileDialogHost> dialogs;
    std::function<UpdateReceiver()> start_check;
    std::function<UpdateReceiver(UpdateInfo)> start_download;
    std::function<Status(const std::string& path)> relaunch;
};
// The desktop's own: native dialogs, the updater's workers (no check while KINORA_NO_UPDATE_CHECK is
// set) and a relaunch into this GUI.
ClassicServices desktop_services();

// The classic GUI's whole state; every panel is drawn from it each frame.
struct ClassicApp {
    SceneRuntime runtime;
    Scene scene;
    Scene initial_scene;  // the reset target
    SceneHistory history{kUndoLimit};
    std::optional<Selection> selection;
    DrawState draw_state = DrawIdle{};
    Tool tool = Tool::Select;
    std::optional<RulerMeasurement> ruler;
    Camera camera{};
    bool fit_request = true;
    // The last fit and the canvas it was made for: until the camera is moved the framing follows the
    // canvas's size (the toolbar measuring itself, a resized window or side panel).
    std::optional<Camera> fitted_camera;
    gui::Rect fitted_rect{};
    ViewOptions view{};
    StudioTheme applied_theme = StudioTheme::LiquidOchre;
    bool theme_applied_once = false;
    bool playing = false;
    double sim_speed = 1.0;
    double step_accumulator = 0.0;
    std::optional<std::string> status;
    double status_timer = 0.0;
    bool lab_tab = false;
    std::optional<UpdateReceiver> update_receiver;
    UpdateUiState update_state = UpdateChecking{};
    bool show_updater = false;
    bool show_shortcuts = false;
    bool show_drawer = false;
    std::uint8_t drawer_graph = 1;
    std::uint8_t side_tab = 0;
    gui::TextureId logo{};
    ClassicServices services;
};

// Builds the state from the start record (no scene: the default preset), refreshes its runtime and
// starts the start-up update check through `services`.
std::unique_ptr<ClassicApp> new_classic_app(GuiStartRecord start, ClassicServices services);

// One displayed frame: theme, updater messages, shortcuts, status timer, fixed steps, every panel.
void classic_app_update(ClassicApp& app, gui::Context& ctx);

// The window and the frame loop; returns when the window closes. "GUI error: {}" when it cannot open.
Status run_classic_gui(GuiStartRecord start);

// --- Status line ---------------------------------------------------------------------------------------
void set_status(ClassicApp& app, std::string_view text);
// "Ek={:.1}J  Ep={:.1}J  Eel={:.1}J  Etot={:.1}J (ΔE={:+.2}J)"
std::string energy_line(const SceneRuntime& runtime);
// "{}x" with the shortest decimal form of the speed.
std::string speed_label(double speed);
const char* theme_label(StudioTheme theme);
// 0 → 1 → 3 → 2 → 0: the order the theme button's hover text lists.
StudioTheme next_theme(StudioTheme theme);

// --- Simulation and history ----------------------------------------------------------------------------
// Advances the fixed-step accumulator by speed × dt (dt capped at 0.05 s); at most six 1/60 s steps, after
// which the debt is dropped. Returns the number of steps run. Stops play on a diverged or overcrowded frame.
int advance_simulation(ClassicApp& app, double frame_dt);
// Play/pause: starting at time 0 stores the reset target first.
void toggle_play(ClassicApp& app);
// Pauses and advances exactly one 1/60 s step (storing the reset target at time 0).
void single_step(ClassicApp& app);
// Back to the reset target: paused, accumulator 0, runtime reset and refreshed.
void reset_scene(ClassicApp& app);

void load_scene_into_app(ClassicApp& app, Scene scene);
void sync_after_edit(ClassicApp& app);
void commit_undo(ClassicApp& app);
void undo(ClassicApp& app);
void redo(ClassicApp& app);
void delete_selection(ClassicApp& app);
void duplicate_selection(ClassicApp& app);

// --- Files ---------------------------------------------------------------------------------------------
void open_preset_dialog(ClassicApp& app);
void save_preset_dialog(ClassicApp& app);
void export_csv_dialog(ClassicApp& app);
void export_svg_dialog(ClassicApp& app);
// The path a save writes: with ".kinx" added when the chosen file name has no extension.
std::string save_target_path(const std::string& chosen);

// --- Updates -------------------------------------------------------------------------------------------
// Takes every waiting updater message into `update_state`; asks for repaints as the frame rules say.
void drain_update_messages(ClassicApp& app, gui::Context& ctx);
void start_update_check(ClassicApp& app);

// --- Look ----------------------------------------------------------------------------------------------
void apply_theme(gui::Context& ctx, StudioTheme theme);

}  // namespace kinora::classic
