/*
 * Copies one field of a body's recorded samples into (t, value) points for a time plot, and finds
 * the point nearest to a given time. The plot_series functions differ only in the member pointer
 * they hand to one shared loop.
 */
#include "app/plots.h"

#include <cmath>
#include <limits>

namespace kinora::classic {

namespace {

PlotPoints series(const SampleHistory& history, double TelemetrySample::*field) {
    PlotPoints points;
    points.reserve(history.size());
    for (const TelemetrySample& s : history) points.emplace_back(s.t, s.*field);
    return points;
}

}  // namespace

PlotPoints plot_series_x(const SampleHistory& history) { return series(history, &TelemetrySample::x); }
PlotPoints plot_series_y(const SampleHistory& history) { return series(history, &TelemetrySample::y); }
PlotPoints plot_series_speed(const SampleHistory& history) {
    return series(history, &TelemetrySample::speed);
}
PlotPoints plot_series_accel(const SampleHistory& history) {
    return series(history, &TelemetrySample::accel);
}
PlotPoints plot_series_ek(const SampleHistory& history) { return series(history, &TelemetrySample::ek); }
PlotPoints plot_series_ep(const SampleHistory& history) { return series(history, &TelemetrySample::ep); }

// The scan is linear and needs no sorted points. With times 0, 1, 2 and t = 1.5 the distances are
// 1.5, 0.5, 0.5, and the strict comparison keeps index 1.
std::optional<TimeValue> nearest_sample_by_x(std::span<const TimeValue> points, double t) {
    if (points.empty()) return std::nullopt;
    // A distance that is not a number is never the smallest, not even as the first one met.
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = std::abs(points[i].first - t);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    // When no distance was finite, for instance because t is not a number, best is still 0 and the
    // first point is returned.
    return points[best];
}

}  // namespace kinora::classic
