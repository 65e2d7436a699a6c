/*
 * Looks up a named tool in a fixed table and runs it on the session, which holds the scene, its
 * runtime and a reset snapshot. The tools that replace the scene or change its settings work on
 * local values first and write to the session only once their arguments have passed. Stepping
 * instead advances the session's scene in place, frame by frame, and stores the snapshot that a
 * later reset restores. Failures come back as error results whose text goes to the agent.
 */
#include "mcp/tools.h"

#include <array>
#include <cmath>
#include <string>

#include "mcp/records.h"
#include "mcp/tool_args.h"
#include "mcp/tool_impl.h"
#include "model/text.h"
#include "physics/refresh.h"
#include "physics/world_step.h"
#include "presets/registry.h"
#include "scene_file/record_values.h"
#include "services/frame_checks.h"

namespace kinora {

namespace tools {

Json single(const char* key, Json value) {
    Json j = Json::object();
    j[key] = std::move(value);
    return j;
}

namespace {

Result<Json> list_presets(McpSession&, const Json&) { return single("presets", preset_catalog_json()); }

Result<Json> load_preset(McpSession& session, const Json& args) {
    Result<std::string> slug = get_string_arg(args, "slug");
    if (!slug) return make_error(slug.error());
    const uint8_t index = find_preset(*slug);
    // Ruled out before build_preset gets the index, so an unknown slug leaves the session's scene
    // as it was.
    if (index == kNoPreset)
        return make_error("Unknown preset '" + *slug + "'. Call list_presets for valid slugs.");
    install_session_scene(session, build_preset(index));
    Json j = Json::object();
    j["loaded_preset"] = std::string(preset_slug(index));
    j["title"] = std::string(preset_title(index));
    j["scene"] = inspect_scene_json(session);
    return j;
}

Result<Json> new_scene(McpSession& session, const Json& args) {
    const std::optional<bool> ground = optional_bool(args, "ground");
    // An absent argument is an empty optional, which does not equal false, so only an explicit
    // false selects empty_scene.
    Scene scene = ground == false ? empty_scene() : blank_scene();
    if (const auto name = optional_text(args, "name")) {
        const std::string_view trimmed = trim_unicode_space(*name);
        // A name of nothing but spaces keeps the one the scene was built with.
        if (!trimmed.empty()) scene.name = std::string(trimmed);
    }
    NumberArgs numbers(args);
    read_arguments(args, numbers, scene.settings);  // gravity, air drag and density, clamped
    if (numbers.failed()) return numbers.error();
    install_session_scene(session, std::move(scene));
    return single("scene", inspect_scene_json(session));
}

Result<Json> inspect_scene(McpSession& session, const Json&) { return inspect_scene_json(session); }

// All settings are checked before any is applied, so that a failing argument changes nothing.
Result<Json> set_world_settings(McpSession& session, const Json& args) {
    Scene& scene = session.scene;
    WorldSettings settings = scene.settings;
    std::string name = scene.name;
    if (const auto given = optional_text(args, "name")) name = *given;
    NumberArgs numbers(args);
    read_arguments(args, numbers, settings);  // gravity, air drag and density, clamped
    if (numbers.failed()) return numbers.error();
    settings.substeps =
        counted_in_range(args, agent_range(field_name<&WorldSettings::substeps>), settings.substeps);
    settings.solver_iters =
        counted_in_range(args, agent_range(field_name<&WorldSettings::solver_iters>), settings.solver_iters);
    scene.name = std::move(name);
    scene.settings = settings;
    refresh_session_after_edit(session);
    return single("settings", world_settings_to_value(scene.settings));
}

Result<Json> step_simulation(McpSession& session, const Json& args) {
    Result<std::optional<double>> duration_arg = get_number_arg(args, "duration");
    if (!duration_arg) return make_error(duration_arg.error());
    const double duration = duration_arg->value_or(1.0);
    // The bound keeps one request to at most 28 800 frames.
    constexpr FieldRange duration_range = agent_range(kSimDuration);
    if (!duration_range.within(duration)) return make_error(within_text(duration_range));
    const uint32_t fps = counted_in_range(args, agent_range(kSimFps), 60);
    // Only a run that starts at time zero takes the snapshot, so after several step calls in a row
    // a reset still goes back to the state before the first.
    if (session.runtime.sim_time == 0.0) session.reset_snapshot = clone_scene(session.scene);
    // Rounds to whole frames but runs at least one: 0.51 s at 30 fps is 15.3 and gives 15, while a
    // product below one half rounds to 0 and is raised to 1.
    const long frames = std::max(std::lround(duration * fps), 1L);
    const double dt = 1.0 / fps;
    // A frame that leaves a state not worth stepping on from ends the run there; the agent may edit the
    // scene and step again.
    for (long i = 0; i < frames; ++i) {
        physics_step(session.scene, session.runtime, dt);
        // Frames stepped before the failure stay in the session; the error takes the place of the
        // telemetry.
        if (Status st = check_frame_state(session.scene, session.runtime); !st) return make_error(st.error());
    }
    return telemetry_json(session);
}

Result<Json> reset_simulation(McpSession& session, const Json& args) {
    if (optional_bool(args, "save_snapshot") == true) {
        session.reset_snapshot = clone_scene(session.scene);
    } else {
        // Cloned rather than moved, so that the snapshot survives for the next reset.
        session.scene = clone_scene(session.reset_snapshot);
    }
    // Both branches get a new runtime, refreshed from the scene chosen above, so the scene has to
    // be in place first.
    session.runtime = new_scene_runtime();
    refresh_runtime(session.scene, session.runtime);
    Json j = Json::object();
    j["sim_time"] = round4(session.runtime.sim_time);
    j["scene"] = inspect_scene_json(session);
    return j;
}

struct ToolEntry {
    std::string_view name;
    ToolFn run;
};

// A tool can be called only through its row here. The size is fixed: an extra row does not
// compile, but a missing one does and leaves an entry with an empty name and a null function.
constexpr std::array<ToolEntry, 15> kTools = {{
    {"list_presets", list_presets},
    {"load_preset", load_preset},
    {"new_scene", new_scene},
    {"inspect_scene", inspect_scene},
    {"set_world_settings", set_world_settings},
    {"add_body", add_body},
    {"update_body", update_body},
    {"remove_object", remove_object},
    {"add_constraint", add_constraint},
    {"add_force", add_force},
    {"add_fluid", add_fluid},
    {"step_simulation", step_simulation},
    {"reset_simulation", reset_simulation},
    {"export_diagram", export_diagram},
    {"scene_file", scene_file},
}};

}  // namespace
}  // namespace tools

// Names must match exactly, including case.
Result<Json> call_tool(McpSession& session, std::string_view name, const Json& arguments) {
    for (const tools::ToolEntry& tool : tools::kTools) {
        if (tool.name == name) return tool.run(session, arguments);
    }
    return make_error("Unknown tool '" + std::string(name) + "'");
}

}  // namespace kinora
