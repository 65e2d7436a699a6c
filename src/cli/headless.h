#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "model/scene.h"

namespace kinora {

struct HeadlessRunOptions {
    std::optional<double> gravity;
    std::optional<double> fluid_density;
    std::vector<std::string> densities;
    std::optional<std::string> scene;
    std::optional<std::string> preset;
    std::optional<std::string> csv;
    std::optional<std::string> svg;
    std::optional<std::string> save_scene;
    std::optional<uint32_t> substeps;
    double duration = 2.0;
    uint32_t fps = 60;
    bool show_fbd = true;
    bool quiet = false;
};

// Frames of a run: round(max(duration, 0) · clamp(fps, 10, 1000)), halves away from zero, saturating.
// NaN and negative durations give 0.
uint64_t headless_frame_count(double duration, uint32_t fps);

// Loads, overrides, steps, then writes the report, CSV, SVG and scene file in that order.
Status run_headless(const HeadlessRunOptions& options);

}  // namespace kinora
