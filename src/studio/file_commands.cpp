#include "studio/file_commands.h"

#include <fmt/format.h>

#include <optional>

#include "exports/fbd_svg.h"
#include "exports/telemetry_csv.h"
#include "scene_file/atomic_write.h"
#include "scene_file/scene_file.h"
#include "services/scene_file_read.h"
#include "studio/host.h"
#include "studio/json_out.h"
#include "studio/session.h"
#include "studio/snapshot.h"

namespace kinora {

namespace {

const std::vector<FileFilter> kSceneFilter = {{"Kinora Physics Preset", {"kinx", "json"}}};
const std::vector<FileFilter> kSvgFilter = {{"SVG", {"svg"}}};
const std::vector<FileFilter> kCsvFilter = {{"CSV", {"csv"}}};

// The chosen path, none when cancelled; fails when no window can show the dialog.
Result<std::optional<std::string>> ask_open(ManagedState& managed, const char* title,
                                            const std::vector<FileFilter>& filters) {
    auto host = managed.host();
    if (!host) return make_error("Main thread dispatch failed: no window to show the dialog");
    return host->pick_open_file(title, filters);
}

Result<std::optional<std::string>> ask_save(ManagedState& managed, const char* title,
                                            const std::vector<FileFilter>& filters, const std::string& name) {
    auto host = managed.host();
    if (!host) return make_error("Main thread dispatch failed: no window to show the dialog");
    return host->pick_save_file(title, filters, name);
}

// A path as messages show it: a NUL byte (which no file name holds) is written as the two characters \0.
std::string shown_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

std::string json_text(const std::string& text) {
    JsonOut out;
    out.str(text);
    return out.take();
}

// Builds a text from the live state with the lock held, then writes it with the lock released. A failure
// names the file as well as the reason: a missing folder reads "No such file or directory" alone.
template <typename Build>
Result<std::string> write_from_state(ManagedState& managed, const std::string& path, Build build,
                                     const char* write_prefix, const char* done) {
    auto text = managed.with_lock(build);
    if (!text) return make_error(text.error());
    auto written = write_file_atomic(path, *text);
    if (!written)
        return make_error(fmt::format("{}: {}: {}", write_prefix, shown_path(path), written.error()));
    return json_text(fmt::format("{} {}", done, path));
}

}  // namespace

Result<std::string> open_scene_dialog(ManagedState& managed) {
    auto path = ask_open(managed, "Open Kinora Physics Preset", kSceneFilter);
    if (!path) return make_error(path.error());
    if (!*path) return std::string("null");
    // The page waits for the answer, and the studio cannot close while a read waits.
    auto bytes = read_scene_file(**path, {.reader = PathUse::Window});
    if (!bytes) return make_error(fmt::format("Read error: {}: {}", shown_path(**path), bytes.error()));
    auto scene = read_preset_file(*bytes);
    if (!scene) return make_error(scene.error());
    return managed.with_lock([&](StudioState& state) -> Result<std::string> {
        state.playing = false;
        install_studio_scene(state, std::move(*scene), std::nullopt);
        return build_studio_snapshot(state);
    });
}

Result<std::string> save_scene_dialog(ManagedState& managed) {
    auto name = managed.with_lock(
        [](StudioState& state) -> Result<std::string> { return preset_file_name(state.doc.scene); });
    if (!name) return make_error(name.error());
    auto path = ask_save(managed, "Save Kinora Physics Preset", kSceneFilter, *name);
    if (!path) return make_error(path.error());
    if (!*path) return std::string("null");
    // The scene saved is the live one when the path arrives.
    return write_from_state(
        managed, **path,
        [&](StudioState& state) { return scene_file_text_for_path(state.doc.scene, **path); }, "Write error",
        "Saved");
}

Result<std::string> export_svg_dialog(ManagedState& managed, bool show_fbd, bool decompose_gravity) {
    auto path = ask_save(managed, "Export Textbook Diagram SVG", kSvgFilter, "diagram.svg");
    if (!path) return make_error(path.error());
    if (!*path) return std::string("null");
    return write_from_state(
        managed, **path,
        [&](StudioState& state) -> Result<std::string> {
            return export_fbd_svg(state.doc.scene, state.doc.runtime, show_fbd, decompose_gravity);
        },
        "SVG error", "Exported");
}

Result<std::string> export_csv_dialog(ManagedState& managed) {
    auto path = ask_save(managed, "Export Telemetry CSV", kCsvFilter, "telemetry.csv");
    if (!path) return make_error(path.error());
    if (!*path) return std::string("null");
    return write_from_state(
        managed, **path,
        [](StudioState& state) -> Result<std::string> {
            return write_telemetry_csv(state.doc.scene, state.doc.runtime);
        },
        "CSV error", "Exported");
}

}  // namespace kinora
