/*
 * Paints tool feedback over a canvas: edit handles on a body, the belt or cable being built, and
 * the curved wire of a link. World geometry goes through the camera to screen points before
 * drawing, while the wire takes screen points directly. The belt and cable previews ask the
 * model's path functions for the route and stop there when none comes back. Nothing is kept
 * between calls, so even the wire's moving dots are computed from the time passed in.
 */
#include "canvas/tool_overlays.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "canvas/annotations.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora {

using GColor = gui::Color;
using gui::Point;
using gui::Stroke;

namespace {

constexpr GColor kGreen = GColor::rgb(34, 197, 94);
constexpr GColor kVertexBlue = GColor::rgb(56, 189, 248);
constexpr GColor kLaunchBlue = GColor::rgb(14, 165, 233);
constexpr GColor kCurrentYellow = GColor::rgb(250, 204, 21);

}  // namespace

void paint_selection_handles(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                             const Camera& camera, StudioTheme theme, CanvasLabels* labels) {
    const CanvasPalette palette = canvas_palette(theme);
    auto screen = [&](Vec2 world) { return world_to_screen(camera, rect, world); };
    if (!std::holds_alternative<PulleyShape>(body.shape)) {
        const double rb = shape_bounding_radius(body.shape);
        const Point d = screen(body_to_world(body, {0.0, 0.7 * rb}));
        // Dividing 26 px by the scale keeps the handle that far beyond the bounding radius at any
        // zoom: at 50 px/m it adds 0.52 m.
        const Point h = screen(body_to_world(body, {0.0, rb + 26.0 / camera.scale}));
        if (distance(h, d) >= 1.0f) painter.dashed_line(d, h, {1.4f, palette.accent}, 4.0f, 3.0f);
        painter.circle(h, 5.5f, palette.background, {2.0f, palette.accent});
    }
    if (const auto* poly = std::get_if<PolygonShape>(&body.shape)) {
        for (const Vec2& v : poly->vertices)
            painter.circle(screen(body_to_world(body, v)), 4.2f, palette.background, {1.8f, kVertexBlue});
    }
    const double speed = length(body.vel);
    if (!body.is_static && speed > 0.05) {
        // The speed test above keeps this division away from zero. The arrow is 0.35 m per m/s
        // within 0.4..3.2 m, so 4 m/s gives 1.4 m, and from about 9.2 m/s on its length no longer
        // grows.
        const Vec2 tip = body.pos + body.vel / speed * std::clamp(0.35 * speed, 0.4, 3.2);
        const std::string label = fmt::format("v0 = {:.2f} m/s", speed);
        paint_arrow(painter, kLaunchBlue, label, palette, screen(body.pos), screen(tip), 2.2f, labels,
                    LabelRank::Selection);
        // Painted after the arrow so that the handle lies on top of its tip.
        painter.circle(screen(tip), 5.0f, palette.background, {2.0f, kLaunchBlue});
    }
}

void paint_belt_tool_preview(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                             const std::vector<std::uint64_t>& picked, std::optional<std::uint64_t> hovered,
                             Vec2 pointer, const Camera& camera, const CanvasPalette& palette,
                             CanvasLabels* labels, const std::vector<BeltConnector>& planned) {
    const auto connector = [&](std::uint64_t id) -> const BeltConnector* {
        if (const BeltConnector* c = find_by_id(scene.belt_connectors, id)) return c;
        return find_by_id(planned, id);
    };
    // Without a board the text is painted at once exactly at `at`; `along` and `rank` matter only
    // to the board's layout.
    auto label = [&](std::string text, GColor color, Point at, Point along, LabelRank rank) {
        if (labels) {
            labels->add(std::move(text), color, at, along, rank);
        } else {
            paint_label(painter, text, color, palette, at);
        }
    };
    std::vector<BeltCircle> loop;
    for (size_t i = 0; i < picked.size(); ++i) {
        const BeltConnector* c = connector(picked[i]);
        // An id found in neither list is skipped, yet the numbers follow the position in `picked`,
        // so the other connectors keep theirs.
        if (!c) continue;
        const Vec2 centre = connector_world_pos(scene, *c);
        const Point s = world_to_screen(camera, rect, centre);
        // Only the drawn ring has the 8 px minimum; the loop below uses the connector's real
        // radius.
        const float rho = std::max(static_cast<float>(c->radius * camera.scale), 8.0f);
        const GColor color = i == 0 && picked.size() >= 2 ? kGreen : palette.accent;
        painter.circle_stroke(s, rho + 3.0f, {2.4f, color});
        label(fmt::format("#{}", i + 1), color, s - Point{0.0f, rho + 12.0f}, {0.0f, -1.0f},
              LabelRank::Selection);
        loop.push_back({centre, c->radius, 1.0});
    }
    // While closing, no further node is added, since the loop already wraps from the last
    // connector to the first.
    const bool closing = hovered && picked.size() >= 2 && *hovered == picked.front();
    if (!closing) {
        if (hovered) {
            const bool already = std::find(picked.begin(), picked.end(), *hovered) != picked.end();
            const BeltConnector* c = connector(*hovered);
            // Hovering a connector that is already picked adds nothing, so it never enters the
            // loop twice.
            if (!already && c) loop.push_back({connector_world_pos(scene, *c), c->radius, 1.0});
        } else {
            loop.push_back({pointer, 0.28, 1.0});
        }
    }
    std::vector<Vec2> centres;
    for (const BeltCircle& c : loop) centres.push_back(c.centre);
    // Shoelace sum over the centres, wrapping to the first: twice the signed area, positive when
    // they run counterclockwise in world axes with y up.
    double area = 0.0;
    for (size_t i = 0; i < centres.size(); ++i) {
        const Vec2 a = centres[i], b = centres[(i + 1) % centres.size()];
        area += a.x * b.y - b.x * a.y;
    }
    // Every circle gets the sign of the winding. Centres (0,0), (2,0), (2,1) sum to 2, an area of
    // 1, hence side 1; picked in reverse they give -1. Fewer than three enclose no area and take
    // 1.
    const double side = centres.size() < 3 || area * 0.5 >= 0.0 ? 1.0 : -1.0;
    for (BeltCircle& c : loop) c.side = side;
    const std::optional<BeltPath> path = belt_tangent_path(loop);
    // Without a path the loop and the hint are left out, but the numbered rings are already
    // painted.
    if (!path) return;
    const GColor color = closing ? kGreen : palette.accent;
    std::vector<Point> points;
    points.reserve(path->points.size());
    for (const Vec2& p : path->points) points.push_back(world_to_screen(camera, rect, p));
    painter.polyline(points, {3.2f, color});
    std::string hint;
    if (closing) {
        hint = fmt::format("Close belt ({} connectors · {:.2f} m)", picked.size(), path->length);
    } else if (picked.size() >= 2) {
        hint = fmt::format("Belt: {} connectors · {:.2f} m (click #1 or Enter to close)", picked.size(),
                           path->length);
    } else {
        hint = fmt::format("Belt: {} connector · click next wheel/pulley/connector", picked.size());
    }
    label(hint, color, world_to_screen(camera, rect, pointer) + Point{14.0f, -16.0f}, {}, LabelRank::Pointer);
}

void paint_cable_tool_preview(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                              const Anchor& start, const std::vector<PulleyWaypoint>& waypoints, Vec2 pointer,
                              const Camera& camera, const CanvasPalette& palette, CanvasLabels* labels) {
    // A temporary cable ending at the pointer lets `cable_path` do the routing; it is never added
    // to the scene.
    Cable cable;
    cable.a = start;
    cable.b = WorldAnchor{pointer};
    cable.pulleys = waypoints;
    const std::optional<CablePath> path = cable_path(scene, cable);
    if (!path) return;
    std::vector<Point> points;
    points.reserve(path->points.size());
    for (const Vec2& p : path->points) points.push_back(world_to_screen(camera, rect, p));
    painter.polyline(points, {2.2f, palette.accent});
    const std::string text = fmt::format("L = {:.2f} m ({} pulleys)", path->length, waypoints.size());
    const Point at = world_to_screen(camera, rect, pointer) + Point{14.0f, -16.0f};
    if (labels) {
        labels->add(text, palette.accent, at, {}, LabelRank::Pointer);
    } else {
        paint_label(painter, text, palette.accent, palette, at);
    }
}

void paint_link_wire(const gui::Painter& painter, GColor color, Point start, Point end, double flow,
                     double time) {
    // The control points sit 45% of the horizontal gap from their ends, within 24..90 px: a gap of
    // 100 gives 45, one of 20 gives 24.
    float h = std::clamp(0.45f * std::fabs(end.x - start.x), 24.0f, 90.0f);
    // With the end to the left, both offsets flip so that the wire still leaves each end towards
    // the other.
    if (!(end.x >= start.x)) h = -h;
    const Point c1 = start + Point{h, 0.0f}, c2 = end - Point{h, 0.0f};
    // Sixteen segments need 17 points; t = 0 and t = 1 land on the two ends.
    std::array<Point, 17> curve;
    for (int i = 0; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f, u = 1.0f - t;
        curve[static_cast<size_t>(i)] =
            start * (u * u * u) + c1 * (3.0f * u * u * t) + c2 * (3.0f * u * t * t) + end * (t * t * t);
    }
    painter.polyline(curve, {2.6f, color});
    if (!(flow > 0.05)) return;
    // Speed is in wire lengths per unit of `time` and grows with the square root of the flow: a
    // flow of 4 gives 0.8.
    const double speed = std::clamp(0.4 * std::sqrt(flow), 0.6, 3.5);
    const double phase = time * speed;
    for (double k : {0.0, 1.0 / 3.0, 2.0 / 3.0}) {
        double f = std::fmod(phase + k, 1.0);
        // `fmod` keeps the sign of a negative time, so -0.25 is wrapped to 0.75.
        if (f < 0.0) f += 1.0;
        // Dots step between the curve's sample points instead of sliding: f = 0.4 gives 6.4, hence
        // point 6. The clamp keeps the index inside the array.
        const int index = gui::clamped_integer(std::floor(16.0 * f), 0, 16);
        painter.circle_filled(curve[static_cast<size_t>(index)], 3.3f, kCurrentYellow);
    }
}

}  // namespace kinora
