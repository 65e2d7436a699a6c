/*
 * Carries out the classic window's actions on the state it is handed: stepping the simulation,
 * playing and resetting, replacing or editing the scene, reading and writing files, and following
 * an update. The document's scene is what the user edits, its baseline is what Reset restores, and
 * its runtime is refreshed when a whole scene is put in. Whether a run has started decides if an
 * edit also reaches the baseline, so the functions that step set that flag and those that reset or
 * load clear it. Outcomes are reported through the status line, and a scene with unsaved changes
 * is replaced only after a question. Update workers report through a receiver that has to be
 * drained regularly.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/classic_app.h"
#include "editor/selection_edits.h"
#include "exports/fbd_svg.h"
#include "exports/telemetry_csv.h"
#include "exports/text_format.h"
#include "model/text.h"
#include "model/version.h"
#include "physics/refresh.h"
#include "physics/world_step.h"
#include "presets/builders.h"
#include "scene_file/atomic_write.h"
#include "scene_file/scene_file.h"
#include "services/frame_checks.h"
#include "services/scene_file_read.h"
#include "tasks/task_runners.h"
#include "updater/relaunch.h"
#include "updater/update_channel.h"
#include "updater/update_gate.h"
#include "updater/update_workers.h"

namespace kinora::classic {

// The rows stand in the order of the Tool enumerators, because tool_info uses the enumerator's
// value as the index. A new tool needs its row at the matching place, or later tools would get
// their neighbour's name, key and hint.
const std::array<ToolInfo, kToolCount>& tool_table() {
    static const std::array<ToolInfo, kToolCount> table{{
        {Tool::Select, "Select", 'V', ToolGlyph::Select,
         "Click to select · Drag bodies, circuit boxes, pins, or handles · Drag from IN/OUT dots to wire!"},
        {Tool::Ruler, "Ruler", 'M', ToolGlyph::Ruler,
         "Click and drag between two points to measure distance d, Δx, Δy, and angle θ (Esc clears)"},
        {Tool::Block, "Block", 'B', ToolGlyph::Block, "Click and drag to draw a dynamic rectangular block"},
        {Tool::Ball, "Ball", 'C', ToolGlyph::Ball,
         "Click center and drag outward to draw a dynamic sphere/cylinder"},
        {Tool::Ramp, "Ramp", 'R', ToolGlyph::Ramp,
         "Click and drag to draw an inclined plane (drag left or right to flip slope)"},
        {Tool::Wall, "Wall", 'W', ToolGlyph::Wall,
         "Click and drag to draw a fixed static wall, shelf, or platform"},
        {Tool::Polygon, "Polygon", 'O', ToolGlyph::Polygon,
         "Click vertices then click start / double-click / Enter to close (or pick N-gon/Star/L-Bar + "
         "Dynamic/Static in HUD)"},
        {Tool::Cog, "Cog", 'K', ToolGlyph::Cog,
         "Click center and drag outward to draw a cogwheel (snaps & meshes automatically near another gear)"},
        {Tool::Wheel, "Wheel", 'T', ToolGlyph::Wheel,
         "Click center and drag outward to draw a wheel with selectable tire grip (auto-pins onto dynamic "
         "body)"},
        {Tool::Pulley, "Pulley", 'P', ToolGlyph::Pulley,
         "Click to place a pulley wheel (attach Pin/Motor, Electric Motor, or Belt to drive elevators)"},
        {Tool::Water, "Water", 'U', ToolGlyph::Water,
         "Click and drag to create a liquid buoyancy tank (Archimedes FA = ρVg)"},
        {Tool::Electric, "Electric", 'E', ToolGlyph::Electric,
         "Place Dynamo (on cogwheel/pulley), Motor (on pulley/wheel/cog), Lamp, Pump, Magnet, or wire "
         "Circuit Box"},
        {Tool::Spring, "Spring", 'S', ToolGlyph::Spring,
         "Click anchor A and drag to anchor B to attach a Hookean spring (resort)"},
        {Tool::Cable, "Cable", 'L', ToolGlyph::Cable,
         "Click start anchor (or pulley winch), optionally click pulleys to route over, then click end "
         "anchor"},
        {Tool::Belt, "Belt", 'N', ToolGlyph::Belt,
         "Click belt connectors, cogwheels, pulleys, or wheels to form an X-connector belt circuit (click #1 "
         "or "
         "Enter to close)"},
        {Tool::Rod, "Rod", 'D', ToolGlyph::Rod,
         "Click anchor A and drag to anchor B to attach a rigid massless rod"},
        {Tool::PinMotor, "Pin/Mot", 'H', ToolGlyph::PinMotor,
         "Click a body (or overlap of two bodies) to place a hinge pin or angular motor"},
        {Tool::Force, "Force", 'F', ToolGlyph::Force,
         "Click a dynamic body and drag outward to attach an external force vector (constant or harmonic)"},
        {Tool::Launch, "Launch", 'I', ToolGlyph::Launch,
         "Click a dynamic body and drag outward to set launch velocity v0 with live trajectory arc"},
    }};
    return table;
}

const ToolInfo& tool_info(Tool tool) { return tool_table()[static_cast<std::size_t>(tool)]; }

namespace {

// A receiver whose only message is the error, for when no check may run.
UpdateReceiver refused_check(std::string text) {
    // The sender goes away when this returns, but drain_update_messages takes waiting messages
    // before it asks whether the channel is closed, so the window shows this text and not the one
    // for a worker that ended silently.
    auto [sender, receiver] = make_channel<UpdateMessage>();
    sender.send(UpdateMessage{UpdateMessage::Error{std::move(text)}});
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
}

// Edits made before the first step become part of what Reset restores. The flag, not the clock: the
// drawer's Clear sets the clock back to 0 in the middle of a run.
static ResetTarget reset_target(const RunClock& run) {
    // Playing is tested as well because toggle_play sets it before any step has run; run_started
    // turns true only with the first step.
    return run.playing || run.run_started ? ResetTarget::Kept : ResetTarget::Follows;
}

// A whole-scene change ends the canvas gesture in progress first: a drag's one undo step was taken of the
// scene it started on, and its later moves must not change the new scene without a step of their own.
// Points being collected for a polygon, belt or cable stay; they are not in the scene yet.
void end_gesture(ToolState& tools) {
    if (!is_multi_click(tools.gesture)) tools.gesture = gesture::Idle{};
    tools.press_origin.reset();
}

// A diverged or overcrowded frame must not be stepped on: pause and say why.
void check_after_steps(const SceneDocument& doc, RunClock& run, StatusLine& status) {
    // Called once after the steps of a frame or after a single step. The time still owed is
    // dropped along with the pause, so that pressing play again does not begin by working off the
    // old backlog.
    const Status state = check_frame_state(doc.scene, doc.runtime);
    if (!state) {
        run.playing = false;
        run.step_accumulator = 0.0;
        set_status(status, state.error());
    }
}

}  // namespace

// The services of the real desktop. They are plain callables and a shared dialog host, so a caller
// of new_classic_app can hand in others or leave some empty: ask and start_update_check cope with
// a missing one.
ClassicServices desktop_services() {
    ClassicServices s;
    s.dialogs = std::make_shared<NativeFileDialogs>();
    // Permission is asked at each check, not once at start-up. A refusal comes back as an ordinary
    // receiver holding one error, so the caller needs no separate path for it.
    s.start_check = [] {
        const Status allowed = update_checks_allowed();
        if (!allowed) return refused_check(allowed.error());
        return spawn_update_check();
    };
    s.start_download = [](UpdateInfo info) { return spawn_update_download(std::move(info)); };
    // After an update the program comes back in this GUI, not in the default studio.
    s.relaunch = [](const std::string& path) { return relaunch_program(path, {"--classic-gui"}); };
    return s;
}

// Builds the app around the given scene, or the inclined pulley preset when none is given. The
// baseline is copied before the runtime is refreshed, so Reset has something to restore from the
// first frame on, and the update check starts last, once the shell is set up.
std::unique_ptr<ClassicApp> new_classic_app(GuiStartRecord start, ClassicServices services) {
    auto app = std::make_unique<ClassicApp>();
    app->services = std::move(services);
    app->doc.scene = start.scene ? std::move(*start.scene) : preset_inclined_pulley();
    app->doc.baseline = app->doc.scene;
    app->doc.runtime = new_scene_runtime();
    // The document keeps this runtime for the window's life (loads, resets and new scenes refresh it):
    // large scenes step on the process's pool.
    app->doc.runtime.threads.set_runner(shared_task_runner());
    refresh_runtime(app->doc.scene, app->doc.runtime);
    app->shell.theme = start.theme;
    app->shell.applied_theme = start.theme;
    app->run.playing = start.play;
    start_update_check(app->shell, app->services);
    return app;
}

// Each call restarts the display time, even when the text is the same as before.
void set_status(StatusLine& status, std::string_view text) {
    status.text = std::string(text);
    status.timer = kStatusSeconds;
}

// The change is measured against e0, the reference energy in the runtime; while there is none it
// shows as zero. With e0 at 10 J and a total of 9.5 J the line ends in a change of -0.50 J, and a
// gain carries a plus sign.
std::string energy_line(const SceneRuntime& runtime) {
    const double total = runtime.total_energy();
    const double delta = runtime.e0 ? total - *runtime.e0 : 0.0;
    return fmt::format("Ek={}J  Ep={}J  Eel={}J  Etot={}J (ΔE={}J)", fixed(runtime.ek, 1),
                       fixed(runtime.ep_grav, 1), fixed(runtime.ep_elastic, 1), fixed(total, 1),
                       fixed(delta, 2, true));
}

// The default format gives the shortest digits that read back as the same number: 0.25 becomes
// "0.25x", without padding zeros.
std::string speed_label(double speed) { return fmt::format("{}x", speed); }

// Both calls get the same number of decimals because a value is zero only at a given rounding:
// -0.04 rounds to zero at one decimal but not at two.
std::string fixed(double value, int decimals, bool plus) {
    // As the report table and the exports write numbers, a value that is not finite included ("NaN").
    return format_fixed(without_negative_zero(value, decimals), decimals, plus);
}

// The number of decimals is chosen from the value itself before rounding, so the result may carry
// more or fewer than a plain call to fixed would for another value.
std::string fixed_or_finer(double value, int decimals) {
    return fixed(value, decimals_for_small(value, decimals));
}

// Steps through the four themes in a ring. The switch has no default, so compilers that warn about
// unhandled enumerators point here when a theme is added; the last return covers a value outside
// the enumeration.
StudioTheme next_theme(StudioTheme theme) {
    switch (theme) {
        case StudioTheme::LiquidOchre:
            return StudioTheme::SlateDark;
        case StudioTheme::SlateDark:
            return StudioTheme::Blueprint;
        case StudioTheme::Blueprint:
            return StudioTheme::PaperLight;
        case StudioTheme::PaperLight:
            return StudioTheme::LiquidOchre;
    }
    return StudioTheme::LiquidOchre;
}

// Turns uneven frame times into steps of one fixed length. Elapsed time collects in the
// accumulator and whole steps are taken out of it: with 2.5 steps' worth collected, two run now
// and the half waits for the next frame. Returns the number of steps run, 0 while paused.
int advance_simulation(SceneDocument& doc, RunClock& run, StatusLine& status, double frame_dt) {
    if (!run.playing) return 0;
    // The frame time is capped before the speed is applied, so a long stall of the window counts
    // as kMaxFrameDt at most, whatever the speed.
    run.step_accumulator += run.sim_speed * std::min(frame_dt, kMaxFrameDt);
    int steps = 0;
    while (run.step_accumulator >= kStepDt) {
        physics_step(doc.scene, doc.runtime, kStepDt);
        run.run_started = true;
        run.step_accumulator -= kStepDt;
        // At the cap the remaining time is thrown away. The simulation then runs slower than the
        // clock, where keeping the backlog would make each following frame just as slow.
        if (++steps == kMaxStepsPerFrame) {
            run.step_accumulator = 0.0;
            break;
        }
    }
    // The loop cannot take the accumulator below zero, but a negative frame time or speed can;
    // without this, later frames would first have to pay that off.
    if (run.step_accumulator < 0.0) run.step_accumulator = 0.0;
    if (steps > 0) check_after_steps(doc, run, status);
    return steps;
}

// The baseline is taken only when play starts before the first step. Resuming after a pause leaves
// it alone, so Reset goes back to the start of the run and not to the moment of the pause.
void toggle_play(SceneDocument& doc, RunClock& run) {
    if (!run.playing && !run.run_started) doc.baseline = doc.scene;
    run.playing = !run.playing;
}

// Counts as the start of a run just as play does, so the baseline is saved before the first step.
// It also pauses a running simulation, and time already collected in the accumulator is not used
// up by this step.
void single_step(SceneDocument& doc, RunClock& run, StatusLine& status) {
    if (!run.run_started) doc.baseline = doc.scene;
    run.playing = false;
    physics_step(doc.scene, doc.runtime, kStepDt);
    run.run_started = true;
    check_after_steps(doc, run, status);
}

// Copies the baseline, so Reset can be repeated. No undo step is taken, and the selection stays.
// With run_started cleared, edits made from here on go into the baseline again. The runtime is
// reset before the refresh, which needs the restored scene in place.
void reset_scene(SceneDocument& doc, RunClock& run, ToolState& tools) {
    end_gesture(tools);
    run.playing = false;
    run.run_started = false;
    run.step_accumulator = 0.0;
    doc.scene = doc.baseline;
    reset_runtime(doc.runtime);
    refresh_runtime(doc.scene, doc.runtime);
}

// Order matters here: the undo step must be taken while the old scene is still in the document,
// and the saved revision is noted after it, so the new scene starts without unsaved changes.
// Callers that must not discard work go through replace_scene or open_scene, which ask first.
void load_scene_into_app(SceneDocument& doc, RunClock& run, ToolState& tools, ViewState& view,
                         lab::CircuitLabEditor& lab, Scene scene) {
    // The scene being replaced stays one undo away: New, a preset or Open never loses the work.
    take_undo_step(doc);
    run.playing = false;
    run.run_started = false;
    run.step_accumulator = 0.0;
    // Unlike end_gesture, this drops the collected points of a polygon, belt or cable too, as they
    // were placed on the old scene.
    tools.gesture = gesture::Idle{};
    tools.press_origin.reset();
    doc.selection.reset();
    tools.context_menu.reset();  // its body id belongs to the scene being replaced
    tools.ruler.reset();
    doc.scene = std::move(scene);
    // Copied from the document, since the argument has just been moved from.
    doc.baseline = doc.scene;
    doc.saved_revision = doc.revision;  // what the file or preset holds
    lab::detach_lab(lab, doc.lab_box);  // its box id belongs to the scene just replaced
    reset_runtime(doc.runtime);
    refresh_runtime(doc.scene, doc.runtime);
    view.fit_request = true;
}

// To be called after the scene has been changed, as the last part of an edit. It passes on whether
// the baseline should follow the edit or be kept because a run has begun.
void sync_after_edit(SceneDocument& doc, const RunClock& run) { finish_edit(doc, reset_target(run)); }

// With nothing to undo it returns before touching anything, so the gesture and selection survive.
// Otherwise the selection goes, because it may name something that the earlier scene does not
// contain.
void undo(SceneDocument& doc, const RunClock& run, ToolState& tools) {
    if (!doc.history.can_undo()) return;
    end_gesture(tools);
    doc.selection.reset();
    undo_edit(doc, reset_target(run));
}

// The counterpart of undo, with the same order: check, end the gesture, clear the selection, then
// change the scene.
void redo(SceneDocument& doc, const RunClock& run, ToolState& tools) {
    if (!doc.history.can_redo()) return;
    end_gesture(tools);
    doc.selection.reset();
    redo_edit(doc, reset_target(run));
}

// The gesture ends before the edit, since a drag may be holding the very thing that is about to
// go.
void delete_selection(SceneDocument& doc, const RunClock& run, ToolState& tools) {
    if (!doc.selection) return;
    end_gesture(tools);
    // The qualified name reaches the editor's function, which works on scene, history and
    // selection; the one here adds the gesture and the baseline around it.
    kinora::delete_selection(doc.scene, doc.history, doc.selection);
    sync_after_edit(doc, run);
}

// Works for bodies only; other selections are ignored without a message. When the editor's
// function reports that nothing was duplicated, neither the edit is finished nor the status
// changed.
void duplicate_selection(SceneDocument& doc, const RunClock& run, ToolState& tools, StatusLine& status) {
    if (!doc.selection || doc.selection->kind != SelectionKind::Body) return;
    end_gesture(tools);
    if (kinora::duplicate_selection(doc.scene, doc.history, doc.selection)) {
        sync_after_edit(doc, run);
        set_status(status, "Duplicated body");
    }
}

// --- Files ---------------------------------------------------------------------------------------------

std::string save_target_path(const std::string& chosen) {
    // Only the last part of the path is looked at, so a dot in a folder name does not count:
    // "v1.2/ramp" still gets the extension. ".scene" becomes ".scene.kinx".
    const std::string name = std::filesystem::path(chosen).filename().string();
    // A dot only in the first place (a hidden file) is no extension.
    const bool has_extension = name.size() > 1 && name.find('.', 1) != std::string::npos;
    return has_extension ? chosen : chosen + ".kinx";
}

namespace {

// The dialog's answer: a path, nothing when cancelled, or an error shown under `heading`.
std::optional<std::string> ask(FileDialogHost* dialogs, StatusLine& status, const FileDialogRequest& request,
                               const char* heading) {
    // A missing dialog host is treated like a cancelled dialog, without a message.
    if (!dialogs) return std::nullopt;
    Result<std::optional<std::string>> answer = dialogs->choose(request);
    if (!answer) {
        set_status(status, fmt::format("{}: {}", heading, answer.error()));
        return std::nullopt;
    }
    return std::move(answer.value());
}

// Looks at the name itself and does not follow a link, so a link whose target is gone still counts
// as taken. A name that cannot be looked up counts as free.
bool path_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

// The file is read and parsed in full before the document is touched, so a failure at either stage
// leaves the current scene as it was and only sets the status. It does not ask about unsaved
// changes; open_scene does that.
void open_preset_dialog(ClassicApp& app) {
    const std::optional<std::string> path =
        ask(app.services.dialogs.get(), app.shell.status,
            {FileDialogKind::Open,
             "Open Physics Preset",
             {{"Kinora Physics Presets (*.kinx, *.json)", {"kinx", "json"}}},
             ""},
            "Read error");
    if (!path) return;
    // FIFOs and devices refused: a wrong pick must not hang the window. The cap and the UTF-8 check are
    // those of the window's command line, so a file opens in the window either way or in neither.
    Result<std::string> text = read_scene_file(*path, {.reader = PathUse::Window, .utf8 = true});
    if (!text) {
        set_status(app.shell.status, fmt::format("Read error: {}", text.error()));
        return;
    }
    Result<Scene> scene = read_preset_file(text.value());
    if (!scene) {
        set_status(app.shell.status, fmt::format("Invalid preset file: {}", scene.error()));
        return;
    }
    load_scene_into_app(app.doc, app.run, app.tools, app.view, app.lab, std::move(scene.value()));
    set_status(app.shell.status, fmt::format("Loaded {}", *path));
}

// Holds an action back: nothing is loaded or opened here, the question stored in the shell carries
// what is needed to go on once it is answered.
void ask_before(ClassicApp& app, UnsavedQuestion question) {
    end_gesture(app.tools);
    app.shell.question = std::move(question);
}

// With unsaved changes the new scene moves into the question and waits there; otherwise it is
// loaded at once.
void replace_scene(ClassicApp& app, Scene scene, std::string doing) {
    if (has_unsaved_changes(app.doc)) {
        ask_before(app, {HeldBack::Load, std::move(scene), std::move(doing)});
        return;
    }
    load_scene_into_app(app.doc, app.run, app.tools, app.view, app.lab, std::move(scene));
}

// Asks before the file dialog appears, so the question carries no scene: the file has yet to be
// chosen.
void open_scene(ClassicApp& app) {
    if (has_unsaved_changes(app.doc)) {
        ask_before(app, {HeldBack::Open, {}, {}});
        return;
    }
    open_preset_dialog(app);
}

// True only when the file has been written. Cancelling, a name already taken and a failed write
// all give false, so a caller can avoid going on as if the work were saved.
bool save_preset_dialog(SceneDocument& doc, FileDialogHost* dialogs, StatusLine& status) {
    const std::optional<std::string> chosen =
        ask(dialogs, status,
            {FileDialogKind::Save,
             "Save Physics Preset",
             {{"Kinora Physics Preset (*.kinx)", {"kinx"}}, {"Legacy Scene JSON (*.json)", {"json"}}},
             preset_file_name(doc.scene)},
            "Save error");
    if (!chosen) return false;
    const std::string path = save_target_path(*chosen);
    // The dialog asked about replacing the name it was given, not the one with the extension added.
    if (path != *chosen && path_exists(path)) {
        set_status(
            status,
            fmt::format("Save error: {} already exists; choose that name in the dialog to replace it", path));
        return false;
    }
    // The text is made before the file is opened for writing, so a scene that cannot be turned
    // into text leaves an existing file alone.
    Result<std::string> text = scene_file_text_for_path(doc.scene, path);
    if (!text) {
        set_status(status, text.error());
        return false;
    }
    const Status written = write_file_atomic(path, text.value(), PathUse::Window);
    if (!written) {
        set_status(status, fmt::format("Save error: {}", written.error()));
        return false;
    }
    // Set only after the write has succeeded; after a failure the document still counts as having
    // unsaved changes.
    doc.saved_revision = doc.revision;
    set_status(status, fmt::format("Saved {}", path));
    return true;
}

// Writes to exactly the path that was chosen, with no extension added. An export is not a save:
// the document is const here, so its unsaved changes stay unsaved.
void export_csv_dialog(const SceneDocument& doc, FileDialogHost* dialogs, StatusLine& status) {
    const std::optional<std::string> path = ask(dialogs, status,
                                                {FileDialogKind::Save,
                                                 "Export Telemetry History CSV",
                                                 {{"CSV Spreadsheet", {"csv"}}},
                                                 "telemetry.csv"},
                                                "CSV export error");
    if (!path) return;
    const Status written =
        write_file_atomic(*path, write_telemetry_csv(doc.scene, doc.runtime), PathUse::Window);
    if (!written) {
        set_status(status, fmt::format("CSV export error: {}", written.error()));
        return;
    }
    set_status(status, fmt::format("Exported CSV -> {}", *path));
}

// The diagram follows the view's own switches for the free-body diagram and the weight
// decomposition, so the exported file depends on how the window is set at that moment.
void export_svg_dialog(const SceneDocument& doc, const ViewOptions& options, FileDialogHost* dialogs,
                       StatusLine& status) {
    const std::optional<std::string> path = ask(dialogs, status,
                                                {FileDialogKind::Save,
                                                 "Export Textbook Diagram SVG",
                                                 {{"Scalable Vector Graphics", {"svg"}}},
                                                 "diagram.svg"},
                                                "SVG export error");
    if (!path) return;
    const std::string svg =
        export_fbd_svg(doc.scene, doc.runtime, options.show_fbd, options.weight_decomposition);
    const Status written = write_file_atomic(*path, svg, PathUse::Window);
    if (!written) {
        set_status(status, fmt::format("SVG export error: {}", written.error()));
        return;
    }
    set_status(status, fmt::format("Exported SVG -> {}", *path));
}

// --- Updates -------------------------------------------------------------------------------------------

void start_update_check(ShellState& shell, const ClassicServices& services) {
    shell.update_state = UpdateChecking{};
    if (services.start_check) {
        shell.update_receiver = services.start_check();
    } else {
        shell.update_receiver.reset();
        shell.update_state = UpdateError{"update checks are not available"};
    }
}

// Takes what the update worker has sent and turns it into the state the shell shows. It has to be
// called again and again, and asks for the repaint that leads to the next call as long as a
// receiver is there.
void drain_update_messages(ShellState& shell, gui::Context& ctx) {
    if (!shell.update_receiver) return;
    std::vector<UpdateMessage> messages = shell.update_receiver->take_all();
    bool ended = false;
    // Messages are handled in the order they came, so of several progress reports in one call the
    // last one is what shows.
    for (UpdateMessage& message : messages) {
        ctx.request_repaint();
        std::visit(
            [&](auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, UpdateMessage::Available>) {
                    // The status text is built first because the next line moves the version away
                    // with the rest of the info.
                    set_status(shell.status, fmt::format("Update v{} available on GitHub", m.info.version));
                    shell.update_state = UpdateAvailable{std::move(m.info)};
                    ended = true;
                } else if constexpr (std::is_same_v<M, UpdateMessage::UpToDate>) {
                    shell.update_state = UpdateUpToDate{kAppVersion};
                    ended = true;
                } else if constexpr (std::is_same_v<M, UpdateMessage::Error>) {
                    shell.update_state = UpdateError{std::move(m.text)};
                    ended = true;
                } else if constexpr (std::is_same_v<M, UpdateMessage::Progress>) {
                    shell.update_state = UpdateDownloading{m.downloaded, m.total};
                } else {
                    // An installation's result can itself be a failure, so it ends either as
                    // installed, with the path of the new program, or as an error.
                    if (m.outcome) {
                        set_status(shell.status, fmt::format("Updated to v{} — ready to restart",
                                                             m.outcome.value().version));
                        shell.update_state =
                            UpdateInstalled{m.outcome.value().version, m.outcome.value().path};
                    } else {
                        shell.update_state = UpdateError{m.outcome.error()};
                    }
                    ended = true;
                }
            },
            message.value);
    }
    // Once a final message has come the receiver is dropped, so later calls return at their first
    // line and the timed repaints stop.
    if (ended) {
        shell.update_receiver.reset();
        return;
    }
    // A worker that ended without a word must not leave the window checking for ever.
    if (shell.update_receiver->closed()) {
        shell.update_receiver.reset();
        // Read before the state is overwritten on the next line, as it decides which of the two
        // texts is shown.
        const bool downloading = std::holds_alternative<UpdateDownloading>(shell.update_state);
        shell.update_state = UpdateError{downloading ? "The update download ended without a result"
                                                     : "The update check ended without an answer"};
        ctx.request_repaint();
        return;
    }
    // Nothing final yet: look again in 0.12 seconds, about eight times a second, even if the user
    // does nothing.
    ctx.request_repaint_after(0.12);
}

}  // namespace kinora::classic
