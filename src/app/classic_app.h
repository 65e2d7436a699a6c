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
#include "circuit_ui/lab_editor.h"
#include "desktop/file_dialog.h"
#include "editor/document.h"
#include "gui_kit/context.h"
#include "model/scene.h"
#include "model/selection.h"
#include "model/view.h"
#include "physics/runtime.h"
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

// A circuit-box pin under the pointer: the box, the port's schematic component, its side and where it
// stands in the world.
enum class PinSide : std::uint8_t { In, Out };
struct PinPick {
    std::uint64_t circuit_id = 0;
    std::uint64_t port_id = 0;
    PinSide side = PinSide::In;
    Vec2 point{};
    friend bool operator==(const PinPick&, const PinPick&) = default;
};

// The canvas gestures in progress. World points unless marked as screen points; `offset` is the dragged
// item's position minus the grab point; `committed` records that the gesture already took its undo
// snapshot.
namespace gesture {
struct Idle {};
struct Pan {
    gui::Point start{};  // screen
    gui::Point last{};   // screen
    bool secondary = false;
    bool primary = false;
};
struct MoveBody {
    std::uint64_t body_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct MoveFluid {
    std::uint64_t fluid_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct RotateBody {
    std::uint64_t body_id = 0;
    bool committed = false;
};
struct LaunchVelocity {
    std::uint64_t body_id = 0;
    bool committed = false;
};
struct BoxDrag {
    Vec2 start{};
    bool wall = false;
};
struct WaterDrag {
    Vec2 start{};
};
struct BallDrag {
    Vec2 start{};
};
struct CogDrag {
    Vec2 start{};
};
struct WheelDrag {
    Vec2 start{};
};
struct RampDrag {
    Vec2 start{};
};
struct LinkDrag {
    Anchor anchor{};
    Vec2 point{};
    bool spring = false;
};
struct CableRoute {
    Anchor anchor{};
    std::vector<PulleyWaypoint> waypoints{};
    Vec2 point{};
    bool dragged = false;
};
struct BeltNodes {
    std::vector<std::uint64_t> connector_ids{};
};
struct MoveConnector {
    std::uint64_t connector_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct ForceDrag {
    Vec2 local_point{};  // body frame
    Vec2 point{};        // the world grab point
    std::uint64_t body_id = 0;
};
struct VertexDrag {
    std::uint64_t body_id = 0;
    std::uint64_t index = 0;
    bool committed = false;
};
struct PolygonPoints {
    std::vector<Vec2> points{};
};
struct PresetDrag {
    std::uint64_t mode = 0;
    std::uint64_t param = 0;
    Vec2 start{};
};
struct RulerDrag {
    Vec2 start{};
};
struct MoveCircuit {
    std::uint64_t circuit_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct MoveDevice {
    std::uint64_t device_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct PinWire {
    PinPick pin{};
};
struct DynamoWire {
    Vec2 start{};  // the dynamo's world position
    std::uint64_t device_id = 0;
};
struct PumpDrag {
    Vec2 start{};
};
}  // namespace gesture

using Gesture =
    std::variant<gesture::Idle, gesture::Pan, gesture::MoveBody, gesture::MoveFluid, gesture::RotateBody,
                 gesture::LaunchVelocity, gesture::BoxDrag, gesture::WaterDrag, gesture::BallDrag,
                 gesture::CogDrag, gesture::WheelDrag, gesture::RampDrag, gesture::LinkDrag,
                 gesture::CableRoute, gesture::BeltNodes, gesture::MoveConnector, gesture::ForceDrag,
                 gesture::VertexDrag, gesture::PolygonPoints, gesture::PresetDrag, gesture::RulerDrag,
                 gesture::MoveCircuit, gesture::MoveDevice, gesture::PinWire, gesture::DynamoWire,
                 gesture::PumpDrag>;

// The multi-click gestures: they live across button releases.
inline bool is_multi_click(const Gesture& state) {
    return std::holds_alternative<gesture::CableRoute>(state) ||
           std::holds_alternative<gesture::BeltNodes>(state) ||
           std::holds_alternative<gesture::PolygonPoints>(state);
}

// The open right-click menu of a body: where it opens (screen points) and the body it acts on.
struct BodyContextMenu {
    gui::Point pos{};
    std::uint64_t body_id = 0;
};

// The Polygon tool's outline: 0 free draw, 1 regular N-gon, 2 star, 3 L-bar.
struct PolygonPreset {
    std::uint64_t kind = 0;
    std::uint64_t sides = 5;  // N of an N-gon (the creation bar offers 3, 5, 6 and 8)
    friend bool operator==(const PolygonPreset&, const PolygonPreset&) = default;
};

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
    // Where the release service's pages are: the updater window's links point there only.
    UpdateSettings update_settings = default_update_settings();
};
// The desktop's own: native dialogs, the updater's workers (no check while KINORA_NO_UPDATE_CHECK is
// set) and a relaunch into this GUI.
ClassicServices desktop_services();

// The classic GUI's whole state; every panel is drawn from it each frame.
struct ClassicApp {
    SceneDocument doc{.history = SceneHistory{kUndoLimit}};
    Gesture gesture = gesture::Idle{};
    Tool tool = Tool::Select;
    std::optional<RulerMeasurement> ruler;
    std::optional<BodyContextMenu> context_menu;
    Camera camera{};
    bool fit_request = true;
    std::optional<gui::Point> last_pointer;  // the canvas pointer while a drawing is in progress
    // Where a Select press that grabbed something to move went down (screen), until the pointer has moved
    // past the click distance from it: a press and release within that distance only selects.
    std::optional<gui::Point> press_origin;
    bool touch_gesture = false;              // two fingers are zooming or panning the canvas
    // The last fit and the canvas it was made for: until the camera is moved the framing follows the
    // canvas's size (the toolbar measuring itself, a resized window or side panel).
    std::optional<Camera> fitted_camera;
    gui::Rect fitted_rect{};
    ViewOptions view{};
    StudioTheme theme = StudioTheme::LiquidOchre;
    StudioTheme applied_theme = StudioTheme::LiquidOchre;
    bool theme_applied_once = false;
    bool playing = false;
    // A step has run since the scene was loaded or reset. Until then edits also change the reset target;
    // Clear in the drawer sets the clock back to 0 without making the running scene the reset target.
    bool run_started = false;
    double sim_speed = 1.0;
    double step_accumulator = 0.0;
    std::optional<std::string> status;
    double status_timer = 0.0;
    lab::CircuitLabEditor lab = lab::new_circuit_lab();
    bool lab_tab = false;
    std::optional<UpdateReceiver> update_receiver;
    UpdateUiState update_state = UpdateChecking{};
    bool show_updater = false;
    bool show_shortcuts = false;
    bool show_drawer = false;
    std::uint8_t drawer_graph = 1;
    std::uint8_t side_tab = 0;
    gui::TextureId logo{};
    // Creation settings the tools read (the creation bar edits them); new shapes take the scene's
    // default density.
    std::uint32_t cog_teeth = 12;
    bool cog_auto_match = false;
    bool auto_axle_pin = true;
    double wheel_grip = 1.0;
    bool polygon_static = false;
    PolygonPreset polygon_preset{};
    bool belt_connector_mode = false;
    std::uint8_t electric_mode = 0;  // 0 wires a circuit-box pin; 1..5 Dynamo, Motor, Light, Pump, Magnet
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
// Play/pause: starting before the run has started stores the reset target first.
void toggle_play(ClassicApp& app);
// Pauses and advances exactly one 1/60 s step (storing the reset target when it is the run's first).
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
