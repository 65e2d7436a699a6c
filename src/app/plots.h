#pragma once

// The telemetry drawer's plot series: one body's recorded samples turned into (t, value) points.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui_kit/types.h"
#include "physics/runtime.h"

namespace kinora::classic {

using PlotPoints = std::vector<TimeValue>;
using SampleHistory = BoundedQueue<TelemetrySample>;

// One point per sample, oldest first; nothing filtered or thinned.
PlotPoints plot_series_x(const SampleHistory& history);
PlotPoints plot_series_y(const SampleHistory& history);
PlotPoints plot_series_speed(const SampleHistory& history);
PlotPoints plot_series_accel(const SampleHistory& history);
PlotPoints plot_series_ek(const SampleHistory& history);
PlotPoints plot_series_ep(const SampleHistory& history);

// One line of a time plot.
struct PlotSeries {
    std::string_view name;
    gui::Color color;
    PlotPoints points;
};

// The first point closest in time to `t` (a tie keeps the earlier point); none for no points.
std::optional<TimeValue> nearest_sample_by_x(std::span<const TimeValue> points, double t);

}  // namespace kinora::classic
