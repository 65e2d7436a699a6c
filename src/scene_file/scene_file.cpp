/*
 * Converts between scenes and file text, and picks file names and formats. Reading parses the text
 * once, then decides from the "format" member whether to take the envelope or the bare scene
 * route. Writing runs the other way, with the path's extension choosing between the two. Failures
 * come back as messages, with a prefix that tells the stage.
 */
#include "scene_file/scene_file.h"

#include "json/json_text.h"
#include "json/pretty_writer.h"
#include "model/text.h"
#include "model/version.h"
#include "scene_file/record_tables.h"
#include "scene_file/scene_json.h"

namespace kinora {

Result<Scene> read_preset_file(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) return make_error("Invalid preset file: " + parsed.error());
    const Json& root = *parsed;
    if (root.is_object() && !root.empty()) {
        const auto format = root.find("format");
        // Only a string "format" marks an envelope. If it is missing or of another type, the root
        // is read as a bare scene.
        if (format != root.end() && format->is_string()) {
            const std::string& marker = format->get_ref<const std::string&>();
            if (marker != kPresetFileFormat) return make_error("Unknown preset file format '" + marker + "'");
            PresetFile file;
            if (Status s = form::read_record_object(root, file, form::record_table<PresetFile>()); !s)
                return make_error(invalid_preset_error(s.error()));
            // Checked after the whole envelope is read, so a newer file whose members do not fit
            // gets the "Invalid .kinx preset" message instead.
            if (file.version > kPresetFileVersion) {
                return make_error("Unsupported .kinx version " + std::to_string(file.version) +
                                  " (max supported: " + std::to_string(kPresetFileVersion) + ")");
            }
            // A member is not moved implicitly on return; without the move the whole scene would
            // be copied.
            return std::move(file.scene);
        }
    }
    auto scene = read_scene_value(root);
    if (!scene) return make_error("Invalid scene JSON: " + scene.error());
    return scene;
}

Result<std::string> write_preset_file(const Scene& scene) {
    PrettyWriter w;
    w.begin_object();
    w.member("format");
    (void)w.write_string(kPresetFileFormat);
    w.member("version");
    w.write_u64(kPresetFileVersion);
    w.member("app_version");
    (void)w.write_string(kAppVersion);
    // A title that is not valid text fails below, at the scene's own `name`.
    w.member("title");
    // The pushes set the place named in an error, while the JSON key stays "title". Both must be
    // popped before the scene is written, or its errors would be nested under them.
    w.push_record("Scene");
    w.push_field("name");
    if (Status s = w.write_string(scene.name); !s) return make_error("Serialize error: " + s.error());
    w.pop();
    w.pop();
    w.member("scene");
    if (Status s = write_scene_json(scene, w); !s) return make_error("Serialize error: " + s.error());
    w.end_object();
    return w.take_text();
}

Result<std::string> scene_to_pretty_json(const Scene& scene) {
    PrettyWriter w;
    if (Status s = write_scene_json(scene, w); !s) return make_error("Serialize error: " + s.error());
    return w.take_text();
}

// Trailing slashes are ignored, so "out/a.JSON/" counts as "json".
bool path_wants_bare_scene(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name == "/") return false;
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".json" gets the envelope.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.size() != 4 || !is_utf8_text(ext)) return false;
    static const char kJson[] = "json";
    for (size_t i = 0; i < 4; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kJson[i]) return false;
    }
    return true;
}

Result<std::string> scene_file_text_for_path(const Scene& scene, std::string_view path) {
    return path_wants_bare_scene(path) ? scene_to_pretty_json(scene) : write_preset_file(scene);
}

std::string preset_file_name(const Scene& scene) {
    std::string slug;
    // Starting as if after a separator keeps a leading "_" out. "Café #2!" becomes "caf_2_" in the
    // loop and "caf_2.kinx" at the end.
    bool after_separator = true;
    // Byte by byte: every byte of a non-ASCII character is a separator, and runs collapse into one "_".
    for (const char ch : scene.name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += ch;
            after_separator = false;
        } else if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
            after_separator = false;
        } else if (!after_separator) {
            slug += '_';
            after_separator = true;
        }
    }
    // Runs are collapsed, so there is at most one "_" to remove.
    if (!slug.empty() && slug.back() == '_') slug.pop_back();
    if (slug.empty()) slug = "preset";
    return slug + ".kinx";
}

std::string invalid_preset_error(std::string_view message) {
    return "Invalid .kinx preset: " + std::string(message);
}

}  // namespace kinora
