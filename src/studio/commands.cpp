#include <fmt/format.h>

#include <array>
#include <string_view>

#include "cli/theme.h"
#include "presets/registry.h"
#include "studio/args.h"
#include "studio/dispatch.h"
#include "studio/frame.h"
#include "studio/session.h"
#include "studio/snapshot.h"
#include "studio/tasks.h"

namespace kinora {

namespace {

// Synchronous commands run inside the bridge call; asynchronous ones run as a task of their own.
enum class Mode { Sync, Async };

using Handler = Result<std::string> (*)(ManagedState&, const CommandArgs&);

struct CommandEntry {
    std::string_view name;
    Mode mode;
    Handler handler;  // null until the command is built: it answers as an unknown name
};

// Runs an edit with the state locked and answers the snapshot it leaves.
template <typename Edit>
Result<std::string> snapshot_after(ManagedState& managed, Edit edit) {
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        edit(state);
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

Result<std::string> set_playing(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(playing, args.boolean("playing"));
    return snapshot_after(managed, [&](StudioState& state) { state.playing = *playing; });
}

Result<std::string> set_theme(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(name, args.text("theme"));
    auto theme = parse_theme_name(*name);
    if (!theme) return std::string("null");
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        state.theme = *theme;
        return std::string("null");
    });
}

Result<std::string> load_preset(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(slug, args.text("slug"));
    const uint8_t index = find_preset(*slug);
    if (index == kNoPreset) return make_error(fmt::format("Unknown preset '{}'", *slug));
    return snapshot_after(managed, [&](StudioState& state) { load_studio_preset(state, index); });
}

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

Result<std::string> set_sim_settings(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(gravity, args.optional_number("gravity"));
    KINORA_ARG(air_drag, args.optional_number("airDrag"));
    KINORA_ARG(substeps, args.optional_u32("substeps"));
    KINORA_ARG(density, args.optional_number("defaultDensity"));
    KINORA_ARG(speed, args.optional_number("simSpeed"));
    const SimSettingsPatch patch{*gravity, *air_drag, *substeps, *density, *speed};
    return snapshot_after(managed, [&](StudioState& state) { apply_sim_settings(state, patch); });
}

Result<std::string> step_frame(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(steps, args.u32("steps"));
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        step_studio(state, *steps);
        return build_frame_delta(state);
    });
}

Result<std::string> step_simulation(ManagedState& managed, const CommandArgs& args) {
    KINORA_ARG(steps, args.u32("steps"));
    return snapshot_after(managed, [&](StudioState& state) { step_studio(state, *steps); });
}

Result<std::string> get_telemetry_history(ManagedState& managed, const CommandArgs&) {
    return managed.with_lock(
        [](StudioState& state) -> Result<std::string> { return build_telemetry_history(state); });
}

#undef KINORA_ARG

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

// All forty-two commands the page may call.
constexpr std::array<CommandEntry, 42> kCommands = {{
    {"init_studio_cmd", S, init_studio},
    {"set_playing_cmd", S, set_playing},
    {"set_theme_cmd", S, set_theme},
    {"load_preset_cmd", S, load_preset},
    {"reset_scene_cmd", S, reset_scene},
    {"clear_scene_cmd", S, clear_scene},
    {"undo_cmd", S, undo},
    {"redo_cmd", S, redo},
    {"set_sim_settings_cmd", S, set_sim_settings},
    {"step_frame_cmd", S, step_frame},
    {"step_simulation_cmd", S, step_simulation},
    {"get_telemetry_history_cmd", S, get_telemetry_history},
    {"hit_test_cmd", S, nullptr},
    {"select_item_cmd", S, nullptr},
    {"move_body_cmd", S, nullptr},
    {"move_fluid_cmd", S, nullptr},
    {"update_selected_cmd", S, nullptr},
    {"delete_selected_cmd", S, nullptr},
    {"duplicate_selected_cmd", S, nullptr},
    {"pulley_quick_drive_cmd", S, nullptr},
    {"create_shape_cmd", S, nullptr},
    {"create_link_cmd", S, nullptr},
    {"create_electric_cmd", S, nullptr},
    {"circuit_get_state_cmd", S, nullptr},
    {"circuit_step_cmd", S, nullptr},
    {"circuit_toggle_live_cmd", S, nullptr},
    {"circuit_load_template_cmd", S, nullptr},
    {"circuit_edit_module_cmd", S, nullptr},
    {"circuit_place_component_cmd", S, nullptr},
    {"circuit_add_wire_cmd", S, nullptr},
    {"circuit_erase_at_cmd", S, nullptr},
    {"circuit_move_component_cmd", S, nullptr},
    {"circuit_rotate_component_cmd", S, nullptr},
    {"circuit_toggle_switch_cmd", S, nullptr},
    {"circuit_set_value_cmd", S, nullptr},
    {"circuit_import_to_scene_cmd", S, nullptr},
    {"open_scene_dialog_cmd", A, nullptr},
    {"save_scene_dialog_cmd", A, nullptr},
    {"export_svg_dialog_cmd", A, nullptr},
    {"export_csv_dialog_cmd", A, nullptr},
    {"check_updates_cmd", A, nullptr},
    {"install_update_cmd", A, nullptr},
}};

const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands) {
        if (entry.name == name) return entry.handler ? &entry : nullptr;
    }
    return nullptr;
}

Error not_found(const std::string& name) { return make_error(fmt::format("Command {} not found", name)); }

}  // namespace

bool is_studio_command(std::string_view name) { return find_command(name) != nullptr; }

Result<std::string> dispatch_studio_command(ManagedState& state, const std::string& name,
                                            const std::string& args_json) {
    const CommandEntry* entry = find_command(name);
    if (!entry) return not_found(name);
    return entry->handler(state, CommandArgs(name, args_json));
}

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
    Handler handler = entry->handler;
    state.tasks().spawn([&state, handler, name, args_json, reply = std::move(reply)] {
        reply(handler(state, CommandArgs(name, args_json)));
    });
}

}  // namespace kinora
