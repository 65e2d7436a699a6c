/*
 * Draws the telemetry drawer: a header row that picks a channel and takes the Clear, Export and
 * close clicks, and below it one plot of recorded samples. Each frame first settles which body is
 * followed, then runs the header, which writes straight into the view state, so a newly picked
 * channel is plotted in the same frame. The plot is either the phase plot or the time plot. Both
 * scale their axes afresh from the samples on hand, and values that are not finite leave gaps in
 * the curve and stay out of the scale.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "app/panels.h"
#include "app/plots.h"
#include "app/text_fit.h"
#include "canvas/annotations.h"
#include "canvas/palette.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

// The position in this list is the channel number kept in the view state. Reordering the labels
// means changing kTensionChannel, kPhaseChannel, the switch in body_series and the magnitude test
// in time_plot along with them.
constexpr std::array<const char*, 6> kChannelLabels = {
    "Pos (x,y)", "Speed |v|", "Accel |a|", "Energy (Ek,Ep)", "Tension / Spring", "Phase (vx vs x)"};
constexpr std::uint8_t kPhaseChannel = 5;
constexpr std::uint8_t kTensionChannel = 4;

constexpr Color kPhaseLine = Color::rgb(56, 189, 248);
constexpr Color kPhaseMarker = Color::rgb(251, 191, 36);

constexpr gui::FontSpec kHintFont{gui::FontFace::Proportional, 12.0f};
constexpr gui::FontSpec kAxisFont{gui::FontFace::Monospace, 10.0f};
constexpr gui::FontSpec kLegendFont{gui::FontFace::Monospace, 10.5f};

// The body the graphs follow: the selected body (even a static or deleted one), else the first moving
// body of the scene.
std::optional<std::uint64_t> plotted_body(const SceneDocument& doc) {
    // The id is returned without being looked up, so callers must cope with one that has no body:
    // the header then shows no label, and the plots go by whether samples are stored under it.
    if (doc.selection && doc.selection->kind == SelectionKind::Body) return doc.selection->id;
    for (const Body& b : doc.scene.bodies)
        if (!b.is_static) return b.id;
    // Without a body the header shows no label and the body channels leave the plot blank; the
    // tension channel still works, since it reads cables and springs instead.
    return std::nullopt;
}

// `width`: the drawer's whole row.
void drawer_buttons(bool& show_drawer, bool& export_request, bool& clear_request, float width,
                    gui::Context& ctx) {
    // A narrow drawer (the canvas at its least width) keeps its three buttons on the row, on a line of
    // their own if need be: "Export CSV" gives up letters first, with an ellipsis.
    const gui::Spacing& spacing = ctx.style().spacing;
    const gui::FontSpec font = gui::RichText("Export CSV").resolved_font();
    auto button_width = [&](const char* text) {
        return ctx.text_size(text, font).x + 2.0f * spacing.button_padding.x;
    };
    // What is left for the letters of the export button: the row less the two other buttons, the
    // two gaps between three buttons, this button's own padding and 1 to spare. With a row of 200,
    // buttons of 40 and 20, gaps of 8 and padding of 4, that is 200 - 40 - 20 - 16 - 8 - 1 = 115.
    const float room = width - button_width("Clear") - button_width("✕") - 2.0f * spacing.item_spacing.x -
                       2.0f * spacing.button_padding.x - 1.0f;
    const std::string exported = elide_to_width(ctx, "Export CSV", font, room);
    // Laid out left to right against the right edge: "✕" ends up at the edge.
    gui::right_aligned(
        ctx, "drawer buttons",
        [&] {
            // Clear and Export only raise flags, which telemetry_drawer acts on after the header
            // is laid out. Closing takes effect on the view at once, but the plot is still drawn
            // for the rest of this frame.
            if (gui::button(ctx, "Clear").clicked) clear_request = true;
            // The id is given explicitly because the shown text changes with the drawer's width.
            const gui::Response r = gui::button(ctx, exported, {.id = std::string("export csv")});
            // The full wording is offered on hover only when letters were dropped.
            if (exported != "Export CSV") r.on_hover_text(ctx, "Export CSV");
            if (r.clicked) export_request = true;
            if (gui::button(ctx, "✕", {.id = std::string("close drawer")}).clicked) show_drawer = false;
        },
        true);
}

void drawer_header(std::optional<std::uint64_t> body_id, const Scene& scene, bool& show_drawer,
                   std::uint8_t& graph_channel, bool& export_request, bool& clear_request,
                   gui::Context& ctx) {
    // Measured before the row begins, while the labels have not yet used up part of it.
    const float width = gui::available_size(ctx).x;
    gui::horizontal_wrapped(ctx, [&] {
        gui::label(ctx, gui::RichText("Telemetry:").as_strong());
        if (body_id) {
            // A body that is no longer in the scene matches nothing here, and the row simply goes
            // without its label.
            for (const Body& b : scene.bodies) {
                if (b.id != *body_id) continue;
                gui::label(ctx, gui::RichText(fmt::format("[{}]", b.label)).as_monospace());
                break;
            }
        }
        for (std::uint8_t c = 0; c < kChannelLabels.size(); ++c)
            if (gui::selectable_label(ctx, graph_channel == c, kChannelLabels[c]).clicked) graph_channel = c;
        drawer_buttons(show_drawer, export_request, clear_request, width, ctx);
    });
}

// Running minimum and maximum. It starts inverted, so the first finite value sets both ends:
// adding 3, NaN and -1 gives lo = -1 and hi = 3.
struct Range {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        // An infinite value would make the span infinite and spoil the scale for every other
        // sample.
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Still inverted means that no finite value was added. A single value gives lo == hi, which
    // does not count as empty.
    bool empty() const { return lo > hi; }
};

// A line through the points; a point that cannot be placed (not a number) breaks it.
void polyline_through(const gui::Painter& painter, const std::vector<Point>& points, gui::Stroke stroke) {
    // Holds the current unbroken stretch. Points A, B, NaN, C, D are drawn as two lines, A-B and
    // C-D; the call after the loop draws the last stretch.
    std::vector<Point> run;
    for (const Point& p : points) {
        if (finite(p)) {
            run.push_back(p);
            continue;
        }
        painter.polyline(run, stroke);
        run.clear();
    }
    painter.polyline(run, stroke);
}

void centred_hint(const gui::Painter& painter, const Rect& r, const char* text, const CanvasPalette& pal) {
    painter.text(r.center(), gui::kCenterCenter, text, kHintFont, pal.muted);
}

// The order of the series matters: time_plot stacks the legend in this order, and its hover
// readout takes the first one, so the cursor reports x on channel 0 and Ek on channel 3.
std::vector<PlotSeries> body_series(std::uint8_t channel, const SampleHistory& history) {
    std::vector<PlotSeries> out;
    switch (channel) {
        case 0:
            out.push_back({"x(t) m", Color::rgb(59, 130, 246), plot_series_x(history)});
            out.push_back({"y(t) m", Color::rgb(34, 197, 94), plot_series_y(history)});
            break;
        case 1:
            out.push_back({"|v|(t) m/s", Color::rgb(14, 165, 233), plot_series_speed(history)});
            break;
        case 2:
            out.push_back({"|a|(t) m/s²", Color::rgb(236, 72, 153), plot_series_accel(history)});
            break;
        // Channel 3 lands here. The tension and phase channels are handled by the callers before
        // this function is reached.
        default:
            out.push_back({"Ek (J)", Color::rgb(249, 115, 22), plot_series_ek(history)});
            out.push_back({"Ep (J)", Color::rgb(168, 85, 247), plot_series_ep(history)});
            break;
    }
    return out;
}

PlotPoints history_points(const BoundedQueue<TimeValue>& history) {
    return PlotPoints(history.begin(), history.end());
}

// Only the first cable and the first spring of the scene are plotted. One without a recorded
// history is left out, so the result may be empty, and time_plot then shows its hint.
std::vector<PlotSeries> link_series(const Scene& scene, const SceneRuntime& runtime) {
    std::vector<PlotSeries> out;
    if (!scene.cables.empty()) {
        const auto it = runtime.cable_tension_history.find(scene.cables.front().id);
        if (it != runtime.cable_tension_history.end())
            out.push_back({"Cable T (N)", Color::rgb(168, 85, 247), history_points(it->second)});
    }
    if (!scene.springs.empty()) {
        const auto it = runtime.spring_force_history.find(scene.springs.front().id);
        if (it != runtime.spring_force_history.end())
            out.push_back({"Spring Fe (N)", Color::rgb(245, 158, 11), history_points(it->second)});
    }
    return out;
}

void time_plot(const SceneDocument& doc, std::uint8_t channel, std::optional<std::uint64_t> body_id,
               const gui::Painter& painter, const Rect& r, const gui::Response& hover,
               const CanvasPalette& pal) {
    std::vector<PlotSeries> series;
    if (channel == kTensionChannel) {
        series = link_series(doc.scene, doc.runtime);
    } else {
        if (!body_id) return;
        const auto it = doc.runtime.body_samples.find(*body_id);
        if (it == doc.runtime.body_samples.end()) {
            centred_hint(painter, r, "Press Play to record live telemetry", pal);
            return;
        }
        series = body_series(channel, it->second);
    }
    // A line needs two points. An empty list also fails this test, so past it there is at least
    // one series, which series.front() in the hover readout relies on.
    const bool any_line =
        std::any_of(series.begin(), series.end(), [](const PlotSeries& s) { return s.points.size() >= 2; });
    if (!any_line) {
        centred_hint(painter, r, "Press Play to record live telemetry", pal);
        return;
    }

    // All series share one pair of axes, so that x and y, or Ek and Ep, can be compared by eye.
    Range t_range, y_range;
    for (const PlotSeries& s : series) {
        for (const auto& [t, v] : s.points) {
            t_range.add(t);
            y_range.add(v);
        }
    }
    // Values that are all out of reach (not numbers) still get a sensible empty axis.
    if (t_range.empty()) t_range = {0.0, 0.0};
    if (y_range.empty()) y_range = {0.0, 0.0};
    const double tmin = t_range.lo;
    // The time axis is at least 0.1 s long, which keeps the division in place() away from zero
    // when all samples have the same time.
    const double t_hi = std::max(t_range.hi, tmin + 0.1);
    const double span = y_range.hi - y_range.lo;
    // A nearly flat curve gets a fixed margin of 0.5, others a tenth of their span: a constant 3
    // is drawn on an axis from 2.5 to 3.5, and values from 0 to 4 get 0.4 at each end. The margin
    // also keeps yhi above ylo.
    const double margin = std::abs(span) < 0.2 ? 0.5 : 0.1 * span;
    // A magnitude (|v|, |a|) has no values below 0 to make room for.
    const bool magnitude = channel == 1 || channel == 2;
    // Speeds from 0 to 2 would start the axis at -0.2; the clamp starts it at 0 instead.
    const double ylo =
        magnitude && y_range.lo >= 0.0 ? std::max(0.0, y_range.lo - margin) : y_range.lo - margin;
    const double yhi = y_range.hi + margin;

    const float left = r.left + 54.0f, right = r.right - 54.0f;
    const float top = r.top + 14.0f, bottom = r.bottom - 14.0f;
    const gui::Stroke axis{1.0f, pal.axis};
    painter.line({left, bottom}, {right, bottom}, axis);
    painter.line({left, top}, {left, bottom}, axis);
    painter.text({left - 4.0f, top}, gui::kRightTop, fixed(yhi, 2), kAxisFont, pal.muted);
    painter.text({left - 4.0f, bottom}, gui::kRightBottom, fixed(ylo, 2), kAxisFont, pal.muted);

    // Maps a sample to the screen, where y grows downwards, hence the subtraction from bottom.
    // With left = 54, right = 454 and times from 0 to 10, t = 5 lands at x = 254.
    auto place = [&](double t, double v) {
        return Point{static_cast<float>(left + (t - tmin) / (t_hi - tmin) * (right - left)),
                     static_cast<float>(bottom - (v - ylo) / (yhi - ylo) * (bottom - top))};
    };
    for (std::size_t i = 0; i < series.size(); ++i) {
        const PlotSeries& s = series[i];
        // The index still advances past a skipped series, so the legend entry of the next one
        // keeps its own row.
        if (s.points.size() < 2) continue;
        std::vector<Point> points;
        points.reserve(s.points.size());
        for (const auto& [t, v] : s.points) points.push_back(place(t, v));
        polyline_through(painter, points, {2.0f, s.color});
        // The legend gives the last stored value of the series, not the one under the cursor.
        painter.text({right - 6.0f, top + 14.0f * static_cast<float>(i)}, gui::kRightTop,
                     fmt::format("{}: {}", s.name, fixed(s.points.back().second, 3)), kLegendFont, s.color);
    }

    if (!hover.hovered || !hover.hover_pos) return;
    const Point p = *hover.hover_pos;
    if (p.x < left || p.x > right || p.y < top || p.y > bottom) return;
    painter.line({p.x, top}, {p.x, bottom}, {1.0f, pal.accent});
    // The inverse of the time half of place(): x = 254 in the example there gives back t = 5.
    const double t = tmin + (p.x - left) / (right - left) * (t_hi - tmin);
    // Only the first series is read out; if it yields no sample, the cursor line stands without a
    // label.
    if (const auto hit = nearest_sample_by_x(series.front().points, t))
        paint_label(painter, fmt::format("t={:.2f}s : {}", hit->first, fixed(hit->second, 3)), pal.accent,
                    pal, {p.x, top + 12.0f});
}

void phase_plot(const SceneDocument& doc, std::optional<std::uint64_t> body_id, const gui::Painter& painter,
                const Rect& r, const CanvasPalette& pal) {
    if (!body_id) return;
    const auto it = doc.runtime.body_samples.find(*body_id);
    if (it == doc.runtime.body_samples.end()) return;
    const SampleHistory& history = it->second;
    // Besides having nothing to trace, a shorter history could be empty, and points.back() below
    // needs at least one point.
    if (history.size() < 2) {
        centred_hint(painter, r, "Press Play to trace phase-space trajectory (vx vs x)", pal);
        return;
    }
    Range xs, vs;
    for (const TelemetrySample& s : history) {
        xs.add(s.x);
        vs.add(s.vx);
    }
    if (xs.empty()) xs = {0.0, 0.0};
    if (vs.empty()) vs = {0.0, 0.0};
    // Each side gets 12% of the span but at least 0.25: positions from 0 to 10 give an axis from
    // -1.2 to 11.2, and a body at rest still gets one 0.5 wide, so the divisions below never meet
    // a zero span.
    const double x_margin = std::max(0.12 * (xs.hi - xs.lo), 0.25);
    const double v_margin = std::max(0.12 * (vs.hi - vs.lo), 0.25);
    const double xlo = xs.lo - x_margin, xhi = xs.hi + x_margin;
    const double vlo = vs.lo - v_margin, vhi = vs.hi + v_margin;

    const Rect q{r.left + 56.0f, r.top + 16.0f, r.right - 56.0f, r.bottom - 16.0f};
    painter.rect_stroke(q, 0.0f, {1.0f, pal.axis}, gui::StrokeAlign::Inside);
    std::vector<Point> points;
    points.reserve(history.size());
    for (const TelemetrySample& s : history) {
        points.push_back({static_cast<float>(q.left + (s.x - xlo) / (xhi - xlo) * q.width()),
                          static_cast<float>(q.bottom - (s.vx - vlo) / (vhi - vlo) * q.height())});
    }
    polyline_through(painter, points, {2.0f, kPhaseLine});
    // Marks the last stored sample, the current end of the trajectory; one that is not finite has
    // no place on the plot.
    if (finite(points.back())) painter.circle_filled(points.back(), 4.0f, kPhaseMarker);
    // These are the limits of the axes, margins included, not the extremes of the samples.
    painter.text({q.right - 6.0f, q.top + 4.0f}, gui::kRightTop,
                 fmt::format("x ∈ [{}, {}] m   vx ∈ [{}, {}] m/s", fixed(xlo, 2), fixed(xhi, 2),
                             fixed(vlo, 2), fixed(vhi, 2)),
                 kLegendFont, kPhaseLine);
}

}  // namespace

void telemetry_drawer(SceneDocument& doc, ViewState& view, StudioTheme theme, gui::Context& ctx,
                      FrameRequests& req) {
    // Chosen once, so that the header's label and the plot speak of the same body.
    const std::optional<std::uint64_t> body_id = plotted_body(doc);
    bool export_request = false, clear_request = false;
    drawer_header(body_id, doc.scene, view.show_drawer, view.drawer_graph, export_request, clear_request,
                  ctx);
    // Done ahead of the plot, which then already reads the runtime as the clearing left it.
    if (clear_request) clear_telemetry(doc.runtime);
    // The save dialog blocks: it opens once the frame's panels are laid out.
    if (export_request) req.work = FileWork::Csv;

    // Must follow the header, since the plot takes the area from where the layout cursor then
    // stands.
    const Rect r = gui::cursor_rect(ctx);
    const gui::Response hover = gui::hover_region(ctx, "telemetry plot", r);
    const CanvasPalette pal = canvas_palette(theme);
    const gui::Painter painter(ctx, r);
    painter.rect(r, 4.0f, pal.background, {1.0f, pal.grid_major}, gui::StrokeAlign::Inside);
    if (view.drawer_graph == kPhaseChannel) {
        phase_plot(doc, body_id, painter, r, pal);
    } else {
        time_plot(doc, view.drawer_graph, body_id, painter, r, hover, pal);
    }
}

}  // namespace kinora::classic
