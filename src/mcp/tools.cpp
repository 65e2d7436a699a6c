#include "mcp/tools.h"

#include <array>
#include <string>

#include "mcp/records.h"

namespace kinora {

namespace {

Result<Json> list_presets(McpSession&, const Json&) {
    Json j = Json::object();
    j["presets"] = preset_catalog_json();
    return j;
}

Result<Json> inspect_scene(McpSession& session, const Json&) { return inspect_scene_json(session); }

using ToolFn = Result<Json> (*)(McpSession&, const Json&);

struct ToolEntry {
    std::string_view name;
    ToolFn run;  // null until the tool is built
};

constexpr std::array<ToolEntry, 15> kTools = {{
    {"list_presets", list_presets},
    {"load_preset", nullptr},
    {"new_scene", nullptr},
    {"inspect_scene", inspect_scene},
    {"set_world_settings", nullptr},
    {"add_body", nullptr},
    {"update_body", nullptr},
    {"remove_object", nullptr},
    {"add_constraint", nullptr},
    {"add_force", nullptr},
    {"add_fluid", nullptr},
    {"step_simulation", nullptr},
    {"reset_simulation", nullptr},
    {"export_diagram", nullptr},
    {"scene_file", nullptr},
}};

}  // namespace

Result<Json> call_tool(McpSession& session, std::string_view name, const Json& arguments) {
    for (const ToolEntry& tool : kTools) {
        if (tool.name != name) continue;
        if (!tool.run) return make_error("Tool `" + std::string(name) + "` is not available yet");
        return tool.run(session, arguments);
    }
    return make_error("Unknown tool '" + std::string(name) + "'");
}

}  // namespace kinora
