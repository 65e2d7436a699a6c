/*
 * Moves scenes between an MCP session and text, which lives either in files on disk or in strings
 * inside the JSON answers. scene_file lower-cases the requested action and hands it to one helper;
 * load and the two import actions meet in install_text, which parses before it replaces the
 * session's scene, so text that does not parse leaves the session as it was. export_diagram
 * renders the scene and its runtime state as SVG or CSV and either writes the result or returns it
 * inline. Failures come back as error results.
 */
#include "exports/fbd_svg.h"
#include "exports/telemetry_csv.h"
#include "json/pretty_writer.h"
#include "mcp/records.h"
#include "mcp/tool_args.h"
#include "mcp/tool_impl.h"
#include "model/text.h"
#include "scene_file/atomic_write.h"
#include "scene_file/scene_file.h"
#include "scene_file/scene_json.h"
#include "services/scene_file_read.h"

namespace kinora::tools {

namespace {

// Whole files through the shared atomic writer: a failed write leaves the old file as it was. Paths that
// would block the server or reach its own streams, which carry the protocol, are refused.
Status write_whole_file(const std::string& path, std::string_view text) {
    Status st = write_file_atomic(path, text, PathUse::Server);
    if (!st) return make_error("Failed to write '" + path + "': " + st.error());
    return ok_status();
}

// "lab" and ".hidden" have no extension; "lab.txt" and "lab." have one.
bool has_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Only the part after the last slash counts, so the dot in "runs.d/lab" is not taken for an
    // extension. The search for a dot starts at index 1, which skips the leading dot of ".hidden"
    // but still finds the second one in ".hidden.txt".
    const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    return last.size() > 1 && last.find('.', 1) != std::string_view::npos;
}

// The answer is built from the session after the install, so it describes the scene the session
// now holds rather than the text that came in.
Result<Json> install_text(McpSession& session, std::string_view text) {
    Result<Scene> scene = read_preset_file(text);
    if (!scene) return make_error(scene.error());
    install_session_scene(session, std::move(*scene));
    return inspect_scene_json(session);
}

Result<Json> save(McpSession& session, const Json& args) {
    Result<std::string> path = get_string_arg(args, "path");
    if (!path) return make_error(path.error());
    std::string final_path = *path;
    // The name must be final before the text is made, because the path decides the form of the
    // text: "lab" becomes "lab.kinx", while "lab.json" and "lab." are kept.
    if (!has_extension(final_path)) final_path += ".kinx";
    Result<std::string> text = scene_file_text_for_path(session.scene, final_path);
    if (!text) return make_error(text.error());
    if (Status st = write_whole_file(final_path, *text); !st) return make_error(st.error());
    Json j = Json::object();
    // Reports the path really written, so the caller learns of an added ".kinx". The size counts
    // bytes, not characters.
    j["saved"] = final_path;
    j["format"] = path_wants_bare_scene(final_path) ? "json" : "kinx";
    j["bytes"] = static_cast<uint64_t>(text->size());
    return j;
}

Result<Json> load(McpSession& session, const Json& args) {
    Result<std::string> path = get_string_arg(args, "path");
    if (!path) return make_error(path.error());
    Result<std::string> bytes = read_scene_file(*path, {.reader = PathUse::Server, .utf8 = true});
    if (!bytes) return make_error("Failed to read '" + *path + "': " + bytes.error());
    // A parse error passes through unchanged; only a read error gets the path put in front of it.
    Result<Json> scene = install_text(session, *bytes);
    if (!scene) return scene;
    Json j = Json::object();
    j["loaded"] = *path;
    j["scene"] = std::move(*scene);
    return j;
}

Result<Json> import_text(McpSession& session, const Json& args) {
    std::optional<std::string> text = optional_text(args, "content");
    // `json` is looked at only when `content` gives no text. Both import actions end here and
    // parse alike, whichever argument carried the text.
    if (!text) text = optional_text(args, "json");
    if (!text) return make_error("Missing required `content` (or `json`) string");
    Result<Json> scene = install_text(session, *text);
    if (!scene) return scene;
    return single("scene", std::move(*scene));
}

// Writes nothing to disk: the preset text travels in the answer, with a file name and extension
// for the caller to use.
Result<Json> export_preset(const McpSession& session) {
    Result<std::string> text = write_preset_file(session.scene);
    if (!text) return make_error(text.error());
    Json j = Json::object();
    j["extension"] = "kinx";
    j["filename"] = preset_file_name(session.scene);
    j["content"] = std::move(*text);
    return j;
}

Result<Json> export_json(const McpSession& session) {
    PrettyWriter writer;
    // The text is taken from the writer only after success, so half-written JSON is not handed
    // out.
    if (Status st = write_scene_json(session.scene, writer); !st)
        return make_error("Serialize error: " + st.error());
    return single("json", writer.take_text());
}

}  // namespace

Result<Json> export_diagram(McpSession& session, const Json& args) {
    const std::string format = ascii_lower(optional_text(args, "format").value_or("svg"));
    if (format != "svg" && format != "csv") {
        return make_error("Unknown export format '" + format + "'. Expected svg or csv.");
    }
    // `show_fbd` is read only for SVG; the CSV branch ignores it.
    const std::string text = format == "svg"
                                 ? export_fbd_svg(session.scene, session.runtime,
                                                  optional_bool(args, "show_fbd").value_or(true), false)
                                 : write_telemetry_csv(session.scene, session.runtime);
    Json j = Json::object();
    j["format"] = format;
    j["bytes"] = static_cast<uint64_t>(text.size());
    if (const auto path = optional_text(args, "output_path")) {
        // The path is used exactly as given, without the default extension that save adds. The
        // text is then left out of the answer, which carries `content` only when there is no
        // output path.
        if (Status st = write_whole_file(*path, text); !st) return make_error(st.error());
        j["output_path"] = *path;
    } else {
        j["content"] = text;
    }
    return j;
}

Result<Json> scene_file(McpSession& session, const Json& args) {
    Result<std::string> action_arg = get_string_arg(args, "action");
    if (!action_arg) return make_error(action_arg.error());
    const std::string action = ascii_lower(*action_arg);
    if (action == "save") return save(session, args);
    if (action == "load") return load(session, args);
    if (action == "export_preset") return export_preset(session);
    if (action == "export_json") return export_json(session);
    if (action == "import_preset" || action == "import_json") return import_text(session, args);
    return make_error("Unknown action '" + action +
                      "'. Expected save, load, export_preset, import_preset, export_json, or import_json.");
}

}  // namespace kinora::tools
