/*
 * Carries out the studio's whole-scene actions: installing a scene or preset, reset, clear, undo
 * and redo, and changes to the simulation settings. Each works on the shared StudioState, whose
 * live scene, baseline, runtime, energy history and selection have to stay in step. A new scene is
 * therefore put in place before the baseline is cloned from it and the runtime is rebuilt. The
 * page's opening record is built here too, around a full snapshot.
 */
#include "studio/session.h"

#include <algorithm>
#include <cmath>

#include "editor/field_ranges.h"
#include "model/version.h"
#include "model/view.h"
#include "physics/refresh.h"
#include "presets/registry.h"
#include "studio/editing.h"
#include "studio/frame.h"
#include "studio/snapshot.h"

namespace kinora {

// The order matters: the old clock and histories go first, the refresh then derives values from
// the live scene, and only after it are telemetry and energy sampled.
void restart_studio_runtime(StudioState& state) {
    reset_runtime(state.doc.runtime);
    state.energy_history.clear();
    refresh_runtime(state.doc.scene, state.doc.runtime);
    record_telemetry(state.doc.runtime, state.doc.scene);
    append_energy_sample(state);
}

void install_studio_scene(StudioState& state, Scene scene, std::optional<std::string> preset_slug) {
    // The scene being replaced stays one undo away: a preset or a file never loses the work.
    take_undo_step(state.doc);
    state.doc.scene = std::move(scene);
    // Cloned from the scene just installed, so a later reset returns to this scene and not to the
    // replaced one.
    state.doc.baseline = clone_scene(state.doc.scene);
    state.preset_slug = std::move(preset_slug);
    restart_studio_runtime(state);
    state.doc.selection.reset();
}

void load_studio_preset(StudioState& state, uint8_t preset_index) {
    install_studio_scene(state, build_preset(preset_index), std::string(preset_slug(preset_index)));
}

// Builds the presets one after another until one equals the scene, so a scene that matches none
// costs kPresetCount builds.
std::optional<std::string> preset_slug_of(const Scene& scene) {
    for (uint8_t i = 0; i < kPresetCount; ++i) {
        if (build_preset(i) == scene) return std::string(preset_slug(i));
    }
    return std::nullopt;
}

// Takes no undo step. The baseline is cloned, not moved, so reset can be repeated, and the
// selection survives if its item is in the baseline.
void reset_studio_scene(StudioState& state) {
    state.playing = false;
    state.doc.scene = clone_scene(state.doc.baseline);
    restart_studio_runtime(state);
    drop_missing_selection(state);
}

void clear_studio_scene(StudioState& state) {
    // Must come before the scene is replaced, or undo would have the blank scene to return to.
    take_undo_step(state.doc);
    state.playing = false;
    state.doc.scene = blank_scene();
    state.preset_slug = "blank";
    // A blank canvas records nothing until it is first stepped.
    reset_runtime(state.doc.runtime);
    state.energy_history.clear();
    state.doc.baseline = clone_scene(state.doc.scene);
    refresh_runtime(state.doc.scene, state.doc.runtime);
    state.doc.selection.reset();
}

// The restored scene is also what reset restores; a selected item that it lacks is no longer selected.
void undo_studio(StudioState& state) {
    if (undo_edit(state.doc, ResetTarget::Follows)) drop_missing_selection(state);
}
void redo_studio(StudioState& state) {
    if (redo_edit(state.doc, ResetTarget::Follows)) drop_missing_selection(state);
}

// Turns NaN and infinity into an absent value, so they never reach a clamp or the settings.
static std::optional<double> finite(std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// Absent values leave their settings alone. The speed belongs to the studio state, the others to
// the scene. The runtime is refreshed once at the end, after all the values are in.
void apply_sim_settings(StudioState& state, const SimSettingsPatch& patch) {
    WorldSettings& settings = state.doc.scene.settings;
    if (auto g = finite(patch.gravity))
        settings.gravity = studio_range(field_name<&WorldSettings::gravity>).clamp(*g);
    if (auto drag = finite(patch.air_drag))
        settings.air_drag = studio_range(field_name<&WorldSettings::air_drag>).clamp(*drag);
    if (patch.substeps)
        settings.substeps = studio_range(field_name<&WorldSettings::substeps>).clamp_count(*patch.substeps);
    constexpr FieldRange density = studio_range(field_name<&WorldSettings::default_density>);
    // A density must be accepted by taken() before it is clamped; a refused one leaves the old
    // value in place.
    if (auto rho = finite(patch.default_density); rho && density.taken(*rho))
        settings.default_density = density.clamp(*rho);
    if (auto speed = finite(patch.sim_speed)) state.sim_speed = studio_range(kSimSpeed).clamp(*speed);
    refresh_runtime(state.doc.scene, state.doc.runtime);
}

std::string build_studio_init(const StudioState& state) {
    JsonOut out;
    out.begin_object().key("snap");
    write_studio_snapshot(out, state);
    out.key("presets").begin_array();
    for (const auto& preset : kPresets) {
        out.begin_object()
            .key("slug")
            .str(preset.slug)
            .key("title")
            .str(preset.title)
            .key("summary")
            .str(preset.summary)
            .end_object();
    }
    out.end_array();
    out.key("theme").str(theme_slug(state.theme)).key("version").str(kAppVersion);
    // What the page would otherwise keep a copy of: its number fields' spinner bounds and steps, the
    // bounds its tooth steppers stop at, and the force arrows' scale that its hit test measures with.
    out.key("ranges").begin_object();
    // Only the page's rows are sent, keyed as record.key. A bound that a row lacks, or a step that
    // is not positive, is left out instead of being written as a number.
    for (const FieldRange& row : kFieldRanges) {
        if (row.front_end != FrontEnd::Page) continue;
        out.key(std::string(row.field.record) + "." + std::string(row.field.key)).begin_object();
        if (row.has_min()) out.key("min").f64(row.min);
        if (row.has_max()) out.key("max").f64(row.max);
        if (row.step > 0.0) out.key("step").f64(row.step);
        out.end_object();
    }
    out.end_object();
    out.key("vector_scale").f64(kDefaultVectorScale).end_object();
    return out.take();
}

}  // namespace kinora
