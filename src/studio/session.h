#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "studio/state.h"

namespace kinora {

// Clock, histories and e0 start afresh for the live scene, with one energy sample at time 0.
void restart_studio_runtime(StudioState& state);
// A fresh start on a new scene: new baseline, no selection; the replaced scene is one undo step.
void install_studio_scene(StudioState& state, Scene scene, std::optional<std::string> preset_slug);

void load_studio_preset(StudioState& state, uint8_t preset_index);
// The slug of the built-in preset that the scene is, unchanged (as a preset named on the command line
// arrives); none for any other scene.
std::optional<std::string> preset_slug_of(const Scene& scene);
void reset_studio_scene(StudioState& state);
void clear_studio_scene(StudioState& state);
void undo_studio(StudioState& state);
void redo_studio(StudioState& state);

// Each given value is clamped into its range; values that are not finite count as absent.
struct SimSettingsPatch {
    std::optional<double> gravity;
    std::optional<double> air_drag;
    std::optional<uint32_t> substeps;
    std::optional<double> default_density;
    std::optional<double> sim_speed;
};
void apply_sim_settings(StudioState& state, const SimSettingsPatch& patch);

// {snap, presets, theme, version, ranges, vector_scale}
std::string build_studio_init(const StudioState& state);

}  // namespace kinora
