/*
 * Offers the session's state and the preset catalog as documents that a client can list and read
 * by URI. One table, kResources, feeds both sides: resource_definitions publishes its rows, and
 * read_resource looks for the matching row and has document_text build the text anew on each call.
 * Faults are returned as RpcError values instead of JSON.
 */
#include "mcp/resources.h"

#include <array>

#include "exports/fbd_svg.h"
#include "mcp/records.h"
#include "scene_file/scene_file.h"

namespace kinora {

namespace {

// Ties a table row to its branch in document_text. A new value needs both a row and a case there.
enum class Document { Scene, Preset, Telemetry, Presets, Diagram };

struct ResourceEntry {
    const char* uri;
    const char* name;
    const char* mime_type;
    const char* description;
    Document document;
};

// The array size must match the number of rows. A size larger than that would leave rows with null
// strings, which the comparison in read_resource cannot take.
constexpr std::array<ResourceEntry, 5> kResources = {{
    {"kinora-physics://scene/current", "Current Physics Scene (JSON)", "application/json",
     "Full serialized Kinora Physics scene currently loaded in this MCP session.", Document::Scene},
    {"kinora-physics://preset/current.kinx", "Current Physics Preset (.kinx)", "application/x-kinora-physics",
     "Custom self-identifying .kinx preset file for the active scene.", Document::Preset},
    {"kinora-physics://telemetry/current", "Live Physics Telemetry (JSON)", "application/json",
     "Current simulation time, energies, dynamic body kinematics, and FBD force vectors.",
     Document::Telemetry},
    {"kinora-physics://presets", "Built-in Physics Presets", "application/json",
     "Catalog of all built-in school mechanics presets with slug, title and summary.", Document::Presets},
    {"kinora-physics://diagram/current.svg", "Current Free-Body Diagram (SVG)", "image/svg+xml",
     "Publication-grade textbook SVG diagram of the active scene with force vectors.", Document::Diagram},
}};

Result<std::string> document_text(const McpSession& session, Document document) {
    switch (document) {
        case Document::Scene:
            return scene_to_pretty_json(session.scene);
        case Document::Preset:
            return write_preset_file(session.scene);
        case Document::Telemetry:
            return json_to_pretty_text(telemetry_json(session));
        case Document::Presets:
            return json_to_pretty_text(preset_catalog_json());
        case Document::Diagram:
            // The same flags that export_diagram uses when `show_fbd` is not given, so both routes
            // draw the same diagram for the same state.
            return export_fbd_svg(session.scene, session.runtime, true, false);
    }
    // Reached only by a value outside the cases above. With no default in the switch, a compiler
    // that checks enum switches can point out a missing case.
    return std::string();
}

}  // namespace

Json resource_definitions() {
    Json out = Json::array();
    for (const ResourceEntry& r : kResources) {
        Json j = Json::object();
        j["uri"] = r.uri;
        j["name"] = r.name;
        j["description"] = r.description;
        j["mimeType"] = r.mime_type;
        out.push_back(std::move(j));
    }
    return out;
}

std::variant<Json, RpcError> read_resource(const McpSession& session, const Json& params) {
    // The order of the tests matters: `contains` needs an object, and indexing constant parameters
    // needs the key to be present.
    if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string()) {
        return RpcError{kRpcInvalidParams, "Missing resource `uri`"};
    }
    // Refers to the string inside `params` without copying it, so it is valid only as long as
    // `params` is.
    const std::string& uri = params["uri"].get_ref<const std::string&>();
    for (const ResourceEntry& r : kResources) {
        // The URI must match exactly, including upper and lower case.
        if (uri != r.uri) continue;
        Result<std::string> text = document_text(session, r.document);
        // The scene-file writers already phrase their failure as "Serialize error: {}".
        if (!text) return RpcError{kRpcInternalError, text.error()};
        Json content = Json::object();
        content["uri"] = uri;
        content["mimeType"] = r.mime_type;
        content["text"] = std::move(text.value());
        Json result = Json::object();
        result["contents"] = Json::array({std::move(content)});
        return result;
    }
    // A well-formed URI that matches no row gets its own code, so clients can tell it from a
    // missing or non-string `uri`.
    return RpcError{kRpcUnknownResource, "Unknown resource URI: " + uri};
}

}  // namespace kinora
