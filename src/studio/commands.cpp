/*
 * Turns a command name and its JSON argument text into a run of one handler on the shared studio
 * state, answering JSON text or an error. A name is looked up in one table, the argument text is
 * wrapped in CommandArgs, and the handler reads its arguments before it takes the state's lock, so
 * a bad argument ends the command with nothing changed. Under the lock the handler makes its edit
 * and builds the reply in one go. Scene edits answer a studio snapshot, while most circuit
 * commands answer the Lab's record. The table also says whether a command runs inside the call or
 * as a spawned task, and forward_studio_invoke is where that choice takes effect.
 */
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "presets/registry.h"
#include "services/theme.h"
#include "studio/args.h"
#include "studio/circuit_lab.h"
#include "studio/creation.h"
#include "studio/dispatch.h"
#include "studio/editing.h"
#include "studio/file_commands.h"
#include "studio/frame.h"
#include "studio/session.h"
#include "studio/snapshot.h"
#include "studio/tasks.h"
#include "studio/updates.h"

namespace kinora {

namespace {

// Synchronous commands run inside the bridge call; asynchronous ones run as a task of their own.
enum class Mode { Sync, Async };

using Handler = Result<std::string> (*)(ManagedState&, const CommandArgs&);

// One row of the command table. The handler is a plain function pointer, so whatever goes in the
// table must have the Handler signature: templates are named there with their arguments filled in,
// and commands that need no arguments still take the CommandArgs.
struct CommandEntry {
    std::string_view name;
    Mode mode;
    Handler handler;
};

// Runs an edit with the state locked and answers the snapshot it leaves.
template <typename Edit>
Result<std::string> snapshot_after(ManagedState& managed, Edit edit) {
    // The snapshot is built under the same lock as the edit, so no other holder of the lock can
    // change the state between the two. Whatever the edit returns is dropped; an edit that can
    // refuse belongs in snapshot_after_checked.
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        edit(state);
        return build_studio_snapshot(state);
    });
}

// The same for an edit that may refuse: its message answers instead, and the state is as it was.
template <typename Edit>
Result<std::string> snapshot_after_checked(ManagedState& managed, Edit edit) {
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        // Nothing is rolled back here. The edit itself has to refuse before it changes anything,
        // as create_link does by testing the link's ends ahead of its undo step.
        if (Status done = edit(state); !done) return make_error(done.error());
        return build_studio_snapshot(state);
    });
}

// The first failed argument answers for the whole command.
#define KINORA_ARG(var, expr) \
    auto var = (expr);        \
    if (!var) return make_error(var.error())

Result<std::string> init_studio(ManagedState& managed, const CommandArgs&) {
    return managed.with_lock(
        [](StudioState& state) -> Result<std::string> { return build_studio_init(state); });
}

// Sets the flag and nothing else: no step is run and no undo step is taken here.
Result<std::string> set_playing(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(playing, args.boolean("playing"));
    return snapshot_after(managed, [&](StudioState& state) { state.playing = *playing; });
}

// A theme name that does not parse is passed over without an error: the reply is the text null,
// the same as for a known name, and the lock is never taken. An argument that cannot be read still
// fails the command.
Result<std::string> set_theme(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(name, args.text("theme"));
    auto theme = parse_theme_name(*name);
    if (!theme) return std::string("null");
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        state.theme = *theme;
        return std::string("null");
    });
}

// The slug becomes a table index before the lock is taken. kNoPreset marks a slug that matched
// nothing, and it must be caught here so that it never reaches load_studio_preset as if it were an
// index.
Result<std::string> load_preset(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(slug, args.text("slug"));
    const uint8_t index = find_preset(*slug);
    if (index == kNoPreset) return make_error(fmt::format("Unknown preset '{}'", *slug));
    return snapshot_after(managed, [&](StudioState& state) { load_studio_preset(state, index); });
}

// The editing function is handed over as it is, which works because it can be called with just the
// state.
Result<std::string> reset_scene(ManagedState& managed, const CommandArgs&) {
    return snapshot_after(managed, reset_studio_scene);
}

Result<std::string> clear_scene(ManagedState& managed, const CommandArgs&) {
    return snapshot_after(managed, clear_studio_scene);
}

Result<std::string> undo(ManagedState& managed, const CommandArgs&) {
    return snapshot_after(managed, undo_studio);
}
Result<std::string> redo(ManagedState& managed, const CommandArgs&) {
    return snapshot_after(managed, redo_studio);
}

// Each setting may be left out of the call. One that is present but unreadable fails the whole
// command, so a patch is applied with the five arguments read or not at all.
Result<std::string> set_sim_settings(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(gravity, args.optional_number("gravity"));
    KINORA_ARG(air_drag, args.optional_number("airDrag"));
    KINORA_ARG(substeps, args.optional_u32("substeps"));
    KINORA_ARG(density, args.optional_number("defaultDensity"));
    KINORA_ARG(speed, args.optional_number("simSpeed"));
    // Each star unwraps the Result and leaves the optional inside it, so an omitted setting
    // travels on as empty. The patch is filled by position: the order must match the fields of
    // SimSettingsPatch, and swapping two of the number settings would still compile.
    const SimSettingsPatch patch{*gravity, *air_drag, *substeps, *density, *speed};
    return snapshot_after(managed, [&](StudioState& state) { apply_sim_settings(state, patch); });
}

// Steps just as step_simulation does; the two differ in the reply, which is a frame delta here and
// a full snapshot there.
Result<std::string> step_frame(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(steps, args.u32("steps"));
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        if (Status st = step_studio(state, *steps); !st) return make_error(st.error());
        return build_frame_delta(state);
    });
}

// Steps and reply share one lock, so the snapshot shows the state right after the last of these
// steps.
Result<std::string> step_simulation(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(steps, args.u32("steps"));
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        if (Status st = step_studio(state, *steps); !st) return make_error(st.error());
        return build_studio_snapshot(state);
    });
}

Result<std::string> get_telemetry_history(ManagedState& managed, const CommandArgs&) {
    return managed.with_lock(
        [](StudioState& state) -> Result<std::string> { return build_telemetry_history(state); });
}

// A point that hits nothing is a normal answer, the text null, and not an error. The selection is
// not changed; the page gets the hit and may send it back through select_item.
Result<std::string> hit_test(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(wx, args.number("wx"));
    KINORA_ARG(wy, args.number("wy"));
    KINORA_ARG(ppm, args.number("ppm"));
    KINORA_ARG(decompose, args.boolean("decomposeGravity"));  // read, but picking does not depend on it
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        auto hit = pick_item_at(state, *wx, *wy, *ppm);
        if (!hit) return std::string("null");
        JsonOut out;
        write_selection(out, *hit);
        return out.take();
    });
}

// An absent selection clears the current one, and so does one that parse_selection_kind turns
// down. The id is not looked up in the scene here.
Result<std::string> select_item(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(dto, args.optional_selection("selection"));
    const std::optional<Selection> selection = *dto ? parse_selection_kind(**dto) : std::nullopt;
    return snapshot_after(managed, [&](StudioState& state) { state.doc.selection = selection; });
}

// The move function is a template argument and not a captured value, so each use is a distinct
// plain function that fits in the table. Bodies and fluids share the argument reading this way.
template <Status (*Move)(StudioState&, uint64_t, bool, double, double)>
Result<std::string> move_item(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(id, args.u64("id"));
    KINORA_ARG(x, args.number("x"));
    KINORA_ARG(y, args.number("y"));
    KINORA_ARG(commit, args.boolean("commitUndo"));
    // Move takes the undo flag before the coordinates, unlike the order in which they are read
    // above.
    return snapshot_after_checked(managed,
                                  [&](StudioState& state) { return Move(state, *id, *commit, *x, *y); });
}

// The patch is passed on as raw JSON, so which fields are legal is decided by update_selected,
// under the lock, where the selected item is known.
Result<std::string> update_selected_item(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(patch, args.value("patch"));
    return snapshot_after_checked(managed,
                                  [&](StudioState& state) { return update_selected(state, *patch); });
}

Result<std::string> delete_selected_item(ManagedState& managed, const CommandArgs&) {
    return snapshot_after_checked(managed, delete_selected);
}

Result<std::string> duplicate_selected_item(ManagedState& managed, const CommandArgs&) {
    return snapshot_after_checked(managed, duplicate_selected);
}

Result<std::string> pulley_drive(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(id, args.u64("id"));
    KINORA_ARG(mode, args.text("mode"));
    return snapshot_after_checked(managed,
                                  [&](StudioState& state) { return pulley_quick_drive(state, *id, *mode); });
}

// Runs a Lab edit with the state locked and answers the Lab's record.
template <typename Edit>
Result<std::string> lab_after(ManagedState& managed, Edit edit) {
    // Lab edits return nothing, so there is no way to refuse: an edit that finds nothing to do
    // still answers the record as it stands.
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        edit(state);
        return build_lab_state_text(state);
    });
}

// Reading the record is an edit that does nothing, so it takes the same lock and the same reply
// path as the commands that change the Lab.
Result<std::string> circuit_get_state(ManagedState& managed, const CommandArgs&) {
    return lab_after(managed, [](StudioState&) {});
}
// Solves one step on request, without looking at lab_live here.
Result<std::string> circuit_step(ManagedState& managed, const CommandArgs&) {
    return lab_after(managed, solve_lab);
}
// The flag is read and flipped under one lock, so two toggles in quick succession cancel out and
// cannot both start from the same old value.
Result<std::string> circuit_toggle_live(ManagedState& managed, const CommandArgs&) {
    return lab_after(managed, [](StudioState& state) { state.lab_live = !state.lab_live; });
}

Result<std::string> circuit_load_template(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(slug, args.text("template"));
    return lab_after(managed, [&](StudioState& state) { lab_load_template(state, *slug); });
}

Result<std::string> circuit_edit_module(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(id, args.u64("moduleId"));
    return lab_after(managed, [&](StudioState& state) { lab_edit_module(state, *id); });
}

// The four numbers are parsed to their own widths before the lock. Whether the kind index names a
// component is left to place_lab_component.
Result<std::string> circuit_place_component(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(kind, args.word("kindIdx"));
    KINORA_ARG(gx, args.i32("gx"));
    KINORA_ARG(gy, args.i32("gy"));
    KINORA_ARG(rot, args.u8("rot"));
    return lab_after(managed, [&](StudioState& state) { place_lab_component(state, *kind, *gx, *gy, *rot); });
}

Result<std::string> circuit_add_wire(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(ax, args.i32("ax"));
    KINORA_ARG(ay, args.i32("ay"));
    KINORA_ARG(bx, args.i32("bx"));
    KINORA_ARG(by, args.i32("by"));
    return lab_after(managed, [&](StudioState& state) { add_lab_wire(state, *ax, *ay, *bx, *by); });
}

Result<std::string> circuit_erase_at(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(gx, args.i32("gx"));
    KINORA_ARG(gy, args.i32("gy"));
    return lab_after(managed, [&](StudioState& state) { lab_erase_at(state, *gx, *gy); });
}

Result<std::string> circuit_move_component(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(id, args.u64("id"));
    KINORA_ARG(gx, args.i32("gx"));
    KINORA_ARG(gy, args.i32("gy"));
    return lab_after(managed, [&](StudioState& state) { move_lab_component(state, *id, *gx, *gy); });
}

// Serves the Lab edits that need nothing but a component id, rotating and switching. As in
// move_item, the function is a template argument so that the result is a plain function.
template <void (*Edit)(StudioState&, uint64_t)>
Result<std::string> circuit_component_edit(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(id, args.u64("id"));
    return lab_after(managed, [&](StudioState& state) { Edit(state, *id); });
}

Result<std::string> circuit_set_value(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(id, args.u64("id"));
    KINORA_ARG(value, args.number("value"));
    return lab_after(managed, [&](StudioState& state) { lab_set_value(state, *id, *value); });
}

// The one circuit command that answers the studio snapshot and not the Lab's record, because what
// it changes is the scene.
Result<std::string> circuit_import_to_scene(ManagedState& managed, const CommandArgs&) {
    return snapshot_after(managed, lab_import_to_scene);
}

// Points and options are read for every kind, though just the polygon uses the points, so an
// unreadable list fails even a circle. create_shape reports no failure: when it makes nothing, the
// reply is still a snapshot, without a new item.
Result<std::string> create_shape_command(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(kind, args.text("kind"));
    KINORA_ARG(x0, args.number("x0"));
    KINORA_ARG(y0, args.number("y0"));
    KINORA_ARG(x1, args.number("x1"));
    KINORA_ARG(y1, args.number("y1"));
    KINORA_ARG(pts, args.points("pts"));
    KINORA_ARG(options, args.value("options"));
    return snapshot_after(
        managed, [&](StudioState& state) { create_shape(state, *kind, *x0, *y0, *x1, *y1, *pts, *options); });
}

// An error comes back just for a spring or rod whose ends cannot be joined. Other links that
// cannot be made, such as a force drawn on empty space, answer a snapshot with nothing added.
Result<std::string> create_link_command(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(kind, args.text("kind"));
    KINORA_ARG(x0, args.number("x0"));
    KINORA_ARG(y0, args.number("y0"));
    KINORA_ARG(x1, args.number("x1"));
    KINORA_ARG(y1, args.number("y1"));
    KINORA_ARG(pts, args.points("pts"));
    return snapshot_after_checked(
        managed, [&](StudioState& state) { return create_link(state, *kind, *x0, *y0, *x1, *y1, *pts); });
}

Result<std::string> create_electric_command(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(mode, args.text("mode"));
    KINORA_ARG(wx, args.number("wx"));
    KINORA_ARG(wy, args.number("wy"));
    return snapshot_after(managed,
                          [&](StudioState& state) { create_electric_device(state, *mode, *wx, *wy); });
}

// No lock is taken in this handler. The dialog function receives the whole ManagedState, and the
// table runs the command as a task, so waiting for the user does not hold up the bridge call.
Result<std::string> open_scene(ManagedState& managed, const CommandArgs&) {
    return open_scene_dialog(managed);
}
Result<std::string> save_scene(ManagedState& managed, const CommandArgs&) {
    return save_scene_dialog(managed);
}
Result<std::string> export_svg(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(show_fbd, args.boolean("showFbd"));
    KINORA_ARG(decompose, args.boolean("decomposeGravity"));
    return export_svg_dialog(managed, *show_fbd, *decompose);
}
Result<std::string> export_csv(ManagedState& managed, const CommandArgs&) {
    return export_csv_dialog(managed);
}
// A thin wrapper whose one job is to give check_updates the Handler signature.
Result<std::string> check_updates_command(ManagedState& managed, const CommandArgs&) {
    return check_updates(managed);
}
Result<std::string> install_update_command(ManagedState& managed, const CommandArgs&) {
    return install_update(managed);
}

#undef KINORA_ARG

// All forty-two commands the page may call.
constexpr std::array<CommandEntry, 42> kCommands = {{
    {"init_studio_cmd", Mode::Sync, init_studio},
    {"set_playing_cmd", Mode::Sync, set_playing},
    {"set_theme_cmd", Mode::Sync, set_theme},
    {"load_preset_cmd", Mode::Sync, load_preset},
    {"reset_scene_cmd", Mode::Sync, reset_scene},
    {"clear_scene_cmd", Mode::Sync, clear_scene},
    {"undo_cmd", Mode::Sync, undo},
    {"redo_cmd", Mode::Sync, redo},
    {"set_sim_settings_cmd", Mode::Sync, set_sim_settings},
    {"step_frame_cmd", Mode::Sync, step_frame},
    {"step_simulation_cmd", Mode::Sync, step_simulation},
    {"get_telemetry_history_cmd", Mode::Sync, get_telemetry_history},
    {"hit_test_cmd", Mode::Sync, hit_test},
    {"select_item_cmd", Mode::Sync, select_item},
    {"move_body_cmd", Mode::Sync, move_item<move_body_to>},
    {"move_fluid_cmd", Mode::Sync, move_item<move_fluid_to>},
    {"update_selected_cmd", Mode::Sync, update_selected_item},
    {"delete_selected_cmd", Mode::Sync, delete_selected_item},
    {"duplicate_selected_cmd", Mode::Sync, duplicate_selected_item},
    {"pulley_quick_drive_cmd", Mode::Sync, pulley_drive},
    {"create_shape_cmd", Mode::Sync, create_shape_command},
    {"create_link_cmd", Mode::Sync, create_link_command},
    {"create_electric_cmd", Mode::Sync, create_electric_command},
    {"circuit_get_state_cmd", Mode::Sync, circuit_get_state},
    {"circuit_step_cmd", Mode::Sync, circuit_step},
    {"circuit_toggle_live_cmd", Mode::Sync, circuit_toggle_live},
    {"circuit_load_template_cmd", Mode::Sync, circuit_load_template},
    {"circuit_edit_module_cmd", Mode::Sync, circuit_edit_module},
    {"circuit_place_component_cmd", Mode::Sync, circuit_place_component},
    {"circuit_add_wire_cmd", Mode::Sync, circuit_add_wire},
    {"circuit_erase_at_cmd", Mode::Sync, circuit_erase_at},
    {"circuit_move_component_cmd", Mode::Sync, circuit_move_component},
    {"circuit_rotate_component_cmd", Mode::Sync, circuit_component_edit<lab_rotate_component>},
    {"circuit_toggle_switch_cmd", Mode::Sync, circuit_component_edit<lab_toggle_switch>},
    {"circuit_set_value_cmd", Mode::Sync, circuit_set_value},
    {"circuit_import_to_scene_cmd", Mode::Sync, circuit_import_to_scene},
    {"open_scene_dialog_cmd", Mode::Async, open_scene},
    {"save_scene_dialog_cmd", Mode::Async, save_scene},
    {"export_svg_dialog_cmd", Mode::Async, export_svg},
    {"export_csv_dialog_cmd", Mode::Async, export_csv},
    {"check_updates_cmd", Mode::Async, check_updates_command},
    {"install_update_cmd", Mode::Async, install_update_command},
}};

// A linear scan over a short table. The pointer returned leads into a constant that lives as long
// as the program, so callers may keep it; an unknown name gives null.
const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

Error not_found(const std::string& name) { return make_error(fmt::format("Command {} not found", name)); }

}  // namespace

bool is_studio_command(std::string_view name) { return find_command(name) != nullptr; }

// Runs the handler on the calling thread and returns its result whatever the entry's mode, so an
// asynchronous command blocks the caller here until it is done.
Result<std::string> dispatch_studio_command(ManagedState& state, const std::string& name,
                                            const std::string& args_json) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return not_found(name);
    return entry->handler(state, CommandArgs(name, args_json));
}

// Calls reply once on each path: at once for an unknown name or a synchronous command, and from
// the spawned task for an asynchronous one.
void forward_studio_invoke(ManagedState& state, const std::string& name, const std::string& args_json,
                           StudioReply reply) {
    const CommandEntry* entry = find_command(name);
    if (!entry) {
        reply(not_found(name));
        return;
    }
    if (entry->mode == Mode::Sync) {
        reply(entry->handler(state, CommandArgs(name, args_json)));
        return;
    }
    // Name, argument text and handler are copied into the task and reply is moved in, because this
    // call's references may be gone when the task runs. The state is held by reference, so it must
    // outlive its tasks. CommandArgs is built inside the task too, and an argument error reaches
    // the page through the same reply.
    Handler handler = entry->handler;
    state.tasks().spawn([&state, handler, name, args_json, reply = std::move(reply)] {
        reply(handler(state, CommandArgs(name, args_json)));
    });
}

}  // namespace kinora
