/*
 * Draws the canvas tools' feedback at the pointer: marks under a hovering pointer and a live
 * picture of the shape, wire or arrow being dragged. paint_hover_marks chooses by the active tool,
 * while paint_drawing_preview chooses by the type held in the gesture variant. The latter works
 * out the pointer's world position once, raw and snapped, and hands it to the per-gesture
 * functions in a Preview. Shapes are computed in world metres and turned into pixels only for
 * painting. Text is collected on a label board, which the caller paints later if it passed one in.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/canvas_tools.h"
#include "app/tools.h"
#include "canvas/annotations.h"
#include "canvas/scene_painter.h"
#include "canvas/tool_overlays.h"
#include "editor/field_ranges.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "model/polygon.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Stroke;

namespace {

// Signals a cog that meshes or a polygon about to close, and doubles as the colour of the highest
// grip band.
constexpr Color kGreen = Color::rgb(34, 197, 94);
// Screen pixels, with y growing downwards, so labels sit right of and above their point.
const Point kLabelOffset{14.0f, -14.0f};

// What the previews share of one frame.
struct Preview {
    // The reference members borrow from the paint_drawing_preview call that builds this, so a
    // Preview must not be kept beyond it.
    const gui::Painter& painter;
    const PreviewParts& parts;
    const gui::Rect& rect;
    CanvasPalette palette;
    Point pointer;  // screen
    Vec2 p;         // world, unsnapped
    Vec2 q;         // world, snapped
    CanvasLabels& labels;

    Point s(Vec2 w) const { return world_to_screen(parts.view.camera, rect, w); }
    // The camera scale is pixels per metre: at scale 50, a length of 0.2 m becomes 10 px.
    float px(double metres) const { return static_cast<float>(metres * parts.view.camera.scale); }
    void label(const std::string& text, Color color, Point at) const {
        labels.add(text, color, at, {}, LabelRank::Pointer);
    }
    void arrow(Color color, const std::string& text, Point start, Point tip, float width) const {
        paint_arrow(painter, color, text, palette, start, tip, width, &labels, LabelRank::Pointer);
    }
    // Every convex piece of a cleaned outline, filled.
    void fill_pieces(const std::vector<Vec2>& outline, Color fill) const {
        // An outline that cannot be normalized gets no fill, but the caller still strokes its
        // lines.
        const std::optional<NormalizedPolygon> poly = normalize_polygon(outline);
        if (!poly) return;
        // The painter fills convex shapes only, so a concave outline has to be split first. The
        // pieces are relative to the centroid, which is added back to put them in the world.
        for (const ConvexPiece& piece : decompose_convex(poly->vertices)) {
            std::vector<Point> pts;
            for (const Vec2& v : piece.vertices) pts.push_back(s(v + poly->centroid));
            painter.convex_polygon(pts, fill);
        }
    }
};

// Orders the corners, so a drag in any direction gives a proper rectangle: (30, 80) and (10, 20)
// become left 10, top 20, right 30, bottom 80.
gui::Rect span(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The text reads the velocity stored on the body and is not derived from the pointer; only the
// arrow tip follows the pointer. Nothing is drawn if the body is no longer in the scene.
void launch(const Preview& v, const gesture::LaunchVelocity& s) {
    const Body* body = find_body(v.parts.doc.scene, s.body_id);
    if (!body) return;
    // A velocity of (3, 4) reads "v0 = 5.00 m/s (+53.1°)".
    const std::string text = fmt::format("v0 = {:.2f} m/s ({:+.1f}°)", length(body->vel),
                                         std::atan2(body->vel.y, body->vel.x) * kDegPerRad);
    v.arrow(Color::rgb(14, 165, 233), text, v.s(body->pos), v.pointer, 2.5f);
}

void box(const Preview& v, const gesture::BoxDrag& s) {
    const Color fill =
        s.wall ? Color::from_unmultiplied(108, 120, 134, 80) : Color::from_unmultiplied(56, 152, 208, 100);
    // The far corner is the snapped pointer, so the rectangle and the sizes in the label agree
    // even when the pointer itself is off the grid.
    v.painter.rect(span(v.s(s.start), v.s(v.q)), 0.0f, fill, {2.0f, v.palette.accent});
    v.label(fmt::format("{:.2f} × {:.2f} m", std::fabs(v.q.x - s.start.x), std::fabs(v.q.y - s.start.y)),
            v.palette.accent, v.s(v.q) + kLabelOffset);
}

void water(const Preview& v, const gesture::WaterDrag& s) {
    v.painter.rect(span(v.s(s.start), v.s(v.q)), 3.0f, Color::from_unmultiplied(38, 152, 224, 70),
                   {2.0f, Color::rgb(56, 189, 248)});
    v.label(
        fmt::format("Water {:.2f} × {:.2f} m", std::fabs(v.q.x - s.start.x), std::fabs(v.q.y - s.start.y)),
        v.palette.accent, v.s(v.q) + kLabelOffset);
}

void ball(const Preview& v, const gesture::BallDrag& s) {
    // The 0.2 m floor feeds both circle and label, so a press without movement already shows r =
    // 0.20 m.
    const double r = std::max(length(v.q - s.start), 0.2);
    v.painter.circle(v.s(s.start), v.px(r), Color::from_unmultiplied(234, 112, 52, 95),
                     {2.0f, v.palette.accent});
    v.label(fmt::format("r = {:.2f} m", r), v.palette.accent, v.pointer + kLabelOffset);
}

void cog(const Preview& v, const gesture::CogDrag& s) {
    // The dragged radius, at least 0.45 m, is only a request. From here on use the radius, tooth
    // count and phase in the returned fit, because these are what the outline and label must show.
    const CogFit fit =
        fit_cogwheel(v.parts.doc, v.parts.tools, s.start, std::max(length(v.q - s.start), 0.45));
    v.painter.circle_stroke(v.s(s.start), v.px(fit.radius),
                            {1.1f, Color::from_unmultiplied(217, 155, 56, 140)});
    std::vector<Point> outline;
    // The outline is built around the origin, so each point is turned by the phase first and then
    // moved to the cog's centre. In the other order the cog would swing around the origin.
    for (const Vec2& c : cogwheel_outline(fit.teeth, fit.radius, fit.tooth_depth))
        outline.push_back(v.s(s.start + rotate(c, fit.phase)));
    const Color color = fit.meshed ? kGreen : v.palette.accent;
    v.painter.polyline(outline, {2.0f, color}, true);
    v.label(fit.meshed ? fmt::format("r = {:.2f} m · {}T · Mesh", fit.radius, fit.teeth)
                       : fmt::format("r = {:.2f} m · {}T", fit.radius, fit.teeth),
            color, v.pointer + kLabelOffset);
}

void wheel(const Preview& v, const gesture::WheelDrag& s) {
    // Clamped before use, so the colour band and the printed grip describe the same value.
    const double grip = classic_range(field_name<&WheelShape::grip>).clamp(v.parts.tools.wheel_grip);
    const double r = std::max(length(v.q - s.start), 0.35);
    // Each limit belongs to the band above it: a grip of 0.25 is already the second blue, 0.8 is
    // amber and 1.35 is green.
    const Color color = grip < 0.25   ? Color::rgb(56, 189, 248)
                        : grip < 0.75 ? Color::rgb(96, 165, 250)
                        : grip < 1.35 ? Color::rgb(245, 158, 11)
                                      : kGreen;
    const Point c = v.s(s.start);
    v.painter.circle(c, v.px(r), Color::from_unmultiplied(38, 44, 54, 130), {2.0f, color});
    // The inner ring follows the wheel at 62 % of its radius but stays at least 2 px, so it
    // remains visible when zoomed far out.
    v.painter.circle_stroke(c, std::max(0.62f * v.px(r), 2.0f), {1.6f, color});
    // The axle note appears when the drag began over a dynamic body; where the pointer is now does
    // not matter.
    const bool mounts = pick_dynamic_body(v.parts.doc.scene.bodies, s.start) != nullptr;
    v.label(mounts ? fmt::format("r = {:.2f} m · Grip {:.2f} · + Axle", r, grip)
                   : fmt::format("r = {:.2f} m · Grip {:.2f}", r, grip),
            color, v.pointer + kLabelOffset);
}

void ramp(const Preview& v, const gesture::RampDrag& s) {
    const Vec2 d = v.q - s.start;
    // Base and height have minimum sizes, so the triangle never collapses to a line and the angle
    // stays defined.
    const double b = std::max(std::fabs(d.x), 0.4), h = std::max(std::fabs(d.y), 0.3);
    const Vec2 m{std::min(s.start.x, v.q.x), std::min(s.start.y, v.q.y)};
    // The upright side stands where the drag began, once the base exceeds its minimum. From (0, 0)
    // to (4, 3) the base runs from x = 0 to 4, the apex is (0, 3) and the label reads 36.9°.
    // Dragging to the left puts the apex over the right end instead.
    const Vec2 apex = d.x < 0.0 ? Vec2{m.x + b, m.y + h} : Vec2{m.x, m.y + h};
    const Point triangle[] = {v.s(m), v.s({m.x + b, m.y}), v.s(apex)};
    v.painter.convex_polygon(triangle, Color::from_unmultiplied(110, 122, 138, 85), {2.0f, v.palette.accent});
    v.label(fmt::format("α = {:.1f}° ({:.2f}×{:.2f} m)", std::atan2(h, b) * kDegPerRad, b, h),
            v.palette.accent, v.pointer + Point{14.0f, -16.0f});
}

void link(const Preview& v, const gesture::LinkDrag& s) {
    // Picks from the unsnapped pointer with the same flag the hover mark uses for springs and
    // rods, so the end lands where that mark would show.
    const Vec2 end = pick_body(v.parts.doc.scene, v.parts.view.camera, v.parts.view.options, true, v.p).point;
    if (s.spring) {
        paint_spring_coil(v.painter, v.palette.accent, 8, v.s(s.point), v.s(end), 2.2f, 8.5f);
    } else {
        v.painter.line(v.s(s.point), v.s(end), {3.0f, v.palette.accent});
    }
    v.label(fmt::format("L = {:.2f} m", length(end - s.point)), v.palette.accent, v.s(end) + kLabelOffset);
}

void cable(const Preview& v, const gesture::CableRoute& s) {
    const Scene& scene = v.parts.doc.scene;
    const Vec2 end = pick_body(scene, v.parts.view.camera, v.parts.view.options, false, v.p).point;
    // A copy, because the sides are worked out again for each frame while the gesture's own
    // waypoints stay untouched.
    std::vector<PulleyWaypoint> waypoints = s.waypoints;
    auto centre = [&](std::size_t i) -> std::optional<Vec2> {
        const Body* b = find_body(scene, s.waypoints[i].body_id);
        return b ? std::optional<Vec2>(b->pos) : std::nullopt;
    };
    // The last pulley's side depends on the moving cable end. A waypoint whose body is gone keeps
    // its stored side.
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const std::optional<Vec2> c = centre(i);
        if (!c) continue;
        // A neighbour that doesn't exist, or whose body is gone, is replaced by the cable's start
        // here and by its current end below.
        const Vec2 prev = (i > 0 ? centre(i - 1) : std::nullopt).value_or(s.point);
        const Vec2 next = (i + 1 < waypoints.size() ? centre(i + 1) : std::nullopt).value_or(end);
        // The sign tells on which side of the line from prev to next the pulley's centre lies.
        // With prev (0, 0), next (4, 0) and centre (2, 1) the cross product is 4, giving side -1.
        // A centre exactly on the line gives 1.
        waypoints[i].side = cross(next - prev, *c - prev) > 0.0 ? -1.0 : 1.0;
    }
    paint_cable_tool_preview(v.painter, v.rect, scene, s.anchor, waypoints, end, v.parts.view.camera,
                             v.palette, &v.labels);
}

void belt(const Preview& v, const gesture::BeltNodes& s) {
    // The stop is picked with the raw pointer, while the snapped point is passed separately.
    paint_belt_tool_preview(v.painter, v.rect, v.parts.doc.scene, s.connector_ids,
                            pick_belt_stop(v.parts.doc.scene, s, v.parts.view.camera, v.p), v.q,
                            v.parts.view.camera, v.palette, &v.labels, s.planned);
}

void force(const Preview& v, const gesture::ForceDrag& s) {
    const Vec2 d = v.p - s.point;
    // Force follows the drag's length in pixels, not metres, so the same world distance means more
    // newtons when zoomed in. A 2 m drag at scale 50 with a vector scale of 2 gives 100 / 2 = 50
    // N; the result is never below 1 N.
    const double magnitude = std::max(
        std::round(length(d) * v.parts.view.camera.scale / std::max(v.parts.view.options.vector_scale, 0.5)),
        1.0);
    const double angle = std::round(std::atan2(d.y, d.x) * kDegPerRad);
    v.arrow(Color::rgb(239, 68, 68), fmt::format("F = {:.0f} N ({:.0f}°)", magnitude, angle), v.s(s.point),
            v.pointer, 2.6f);
}

void polygon(const Preview& v, const gesture::PolygonPoints& s) {
    const std::size_t n = s.points.size();
    // The code below reads the first point, which an empty list does not have.
    if (n == 0) return;
    // The closing distance is 14 px at every zoom, for example 0.2 m at scale 70. It is measured
    // from the raw pointer, so snapping cannot pull it away from the first point.
    const bool closing = n >= 3 && length(v.p - s.points.front()) <= 14.0 / v.parts.view.camera.scale;
    std::vector<Vec2> list = s.points;
    // Until it closes, the snapped pointer acts as a provisional last vertex. When closing it is
    // left out, so the preview shows just the placed points.
    if (!closing) list.push_back(v.q);
    if (list.size() > 2)
        v.fill_pieces(list, v.parts.tools.polygon_static ? Color::from_unmultiplied(100, 116, 139, 70)
                                                         : Color::from_unmultiplied(168, 85, 247, 85));
    std::vector<Point> screen;
    for (const Vec2& w : list) screen.push_back(v.s(w));
    v.painter.polyline(screen, {2.2f, v.palette.accent});
    // The fainter line shows the edge that closing the polygon now would add.
    if (n >= 3 && !closing)
        v.painter.line(screen.back(), screen.front(), {1.4f, v.palette.accent.with_alpha(110)});
    // The first point is a plain dot until there are enough points to close, then a ring to click
    // on, which grows and turns green within reach.
    if (n < 3) {
        v.painter.circle_filled(screen.front(), 4.0f, v.palette.accent);
    } else if (closing) {
        v.painter.circle(screen.front(), 8.0f, v.palette.background, {2.2f, kGreen});
    } else {
        v.painter.circle(screen.front(), 5.5f, v.palette.background, {2.2f, v.palette.accent});
    }
    for (std::size_t i = 1; i < screen.size(); ++i)
        v.painter.circle_filled(screen[i], 4.0f, v.palette.accent);
    std::string text;
    if (closing) {
        text = fmt::format("Click to Close ({} pts)", n);
    } else {
        // L measures the edge being drawn, from the last placed point. The count includes the
        // pointer's vertex, so three placed points read "4 pts".
        const double l = length(v.q - s.points.back());
        text = n >= 3 ? fmt::format("L = {:.2f} m · {} pts (Double-click / Enter)", l, n + 1)
                      : fmt::format("L = {:.2f} m · {} pts", l, n + 1);
    }
    v.label(text, v.palette.accent, v.pointer + Point{16.0f, -18.0f});
}

void preset(const Preview& v, const gesture::PresetDrag& s) {
    const std::vector<Vec2> outline = preset_polygon_outline(s.mode, s.param, s.start, v.q);
    v.fill_pieces(outline, v.parts.tools.polygon_static ? Color::from_unmultiplied(100, 116, 139, 75)
                                                        : Color::from_unmultiplied(168, 85, 247, 95));
    std::vector<Point> screen;
    for (const Vec2& w : outline) screen.push_back(v.s(w));
    v.painter.polyline(screen, {2.0f, v.palette.accent}, true);
    // The 0.35 m floor is applied here for the text only; the outline's size comes from
    // preset_polygon_outline.
    v.label(fmt::format("r = {:.2f} m", std::max(length(v.q - s.start), 0.35)), v.palette.accent,
            v.pointer + kLabelOffset);
}

void pin_wire(const Preview& v, const gesture::PinWire& s) {
    // The pin's side decides both the wire's colour and which drop targets the hint names.
    const bool out = s.pin.side == PinSide::Out;
    const Color color = out ? Color::rgb(245, 158, 11) : Color::rgb(56, 189, 248);
    paint_link_wire(v.painter, color, v.s(s.pin.point), v.pointer, 5.0, v.parts.doc.runtime.sim_time);
    v.label(
        out ? "Drop on Lamp/Pump/Magnet/Wheel or empty canvas" : "Drop on Dynamo, Cogwheel/Wheel, or Light",
        color, v.pointer + kLabelOffset);
}

void dynamo_wire(const Preview& v, const gesture::DynamoWire& s) {
    const Color color = Color::rgb(16, 185, 129);
    paint_link_wire(v.painter, color, v.s(s.start), v.pointer, 5.0, v.parts.doc.runtime.sim_time);
    v.label("Drop on Circuit Box IN pin", color, v.pointer + kLabelOffset);
}

void pump(const Preview& v, const gesture::PumpDrag& s) {
    // Uses the raw pointer, so the direction turns smoothly and does not jump between snap
    // positions.
    v.arrow(Color::rgb(56, 189, 248), "Pump Jet Dir", v.s(s.start), v.pointer, 2.6f);
}

// The ring a belt connector mounted on this body would fill.
void belt_hover(const gui::Painter& painter, const PreviewParts& parts, const gui::Rect& rect, Vec2 p,
                const CanvasPalette& palette, CanvasLabels& labels) {
    const Scene& scene = parts.doc.scene;
    const Camera& camera = parts.view.camera;
    auto s = [&](Vec2 w) { return world_to_screen(camera, rect, w); };
    // Runs backwards so that, where connectors overlap, the one latest in the list wins.
    for (auto it = scene.belt_connectors.rbegin(); it != scene.belt_connectors.rend(); ++it) {
        const Vec2 c = connector_world_pos(scene, *it);
        // Small connectors still react within 16 px of their centre: at scale 40 that is 0.4 m,
        // even for a radius of 0.1 m.
        if (length(c - p) <= std::max(it->radius, 16.0 / camera.scale)) {
            const float r = std::max(static_cast<float>(it->radius * camera.scale), 8.0f) + 3.0f;
            painter.circle_stroke(s(c), r, {2.2f, palette.accent});
            return;
        }
    }
    // The body a new connector here would mount on.
    if (const Body* host = body_at(scene, p)) {
        // The radius comes from the host's shape, and the same number is drawn and printed.
        const double r = connector_radius(host->shape);
        painter.circle_stroke(s(host->pos), static_cast<float>(r * camera.scale), {2.0f, palette.accent});
        labels.add(fmt::format("Mount Connector on {} (R={:.2f}m)", host->label, r), palette.accent,
                   s(host->pos) + Point{14.0f, -14.0f}, {}, LabelRank::Pointer);
        return;
    }
    // Over empty canvas the ring sits at the snapped position, with a fixed radius of 0.35 m.
    painter.circle_stroke(s(snapped(parts.view, p)), static_cast<float>(0.35 * camera.scale),
                          {1.8f, palette.accent});
}

}  // namespace

// Expects p in unsnapped world coordinates. With a null labels pointer the text goes to a local
// board that is painted before returning; otherwise the caller must paint the board it passed.
void paint_hover_marks(const gui::Painter& painter, const PreviewParts& parts, const gui::Rect& rect, Vec2 p,
                       CanvasLabels* labels) {
    const CanvasPalette palette = canvas_palette(parts.theme);
    CanvasLabels own;
    CanvasLabels& board = labels ? *labels : own;
    // Rings the point pick_body returns, which need not be the pointer's own position. The ring
    // stays 6 px wide in radius at every zoom.
    auto anchor_mark = [&](bool pulleys) {
        const AnchorPick pick = pick_body(parts.doc.scene, parts.view.camera, parts.view.options, pulleys, p);
        painter.circle_stroke(world_to_screen(parts.view.camera, rect, pick.point), 6.0f,
                              {1.8f, palette.accent});
    };
    switch (parts.tools.tool) {
        case Tool::Ruler:
        case Tool::Spring:
        case Tool::Rod:
        case Tool::PinMotor:
            anchor_mark(true);
            break;
        case Tool::Cable:
            // The filter skips bodies that aren't pulleys, so a pulley is found even beneath
            // another body.
            if (const Body* b = topmost_body_at(parts.doc.scene.bodies, p, [](const Body& body) {
                    return std::holds_alternative<PulleyShape>(body.shape);
                })) {
                const float r =
                    static_cast<float>(std::get<PulleyShape>(b->shape).radius * parts.view.camera.scale);
                painter.circle_stroke(world_to_screen(parts.view.camera, rect, b->pos), r + 3.0f,
                                      {2.2f, palette.accent});
                // Leaves before the local labels are painted. That loses nothing because the Cable
                // case adds none; a label added here would need a break instead.
                return;
            }
            anchor_mark(false);
            break;
        case Tool::Belt:
            // Once a belt is being routed, paint_drawing_preview draws its own picture, so the
            // hover ring is limited to the idle state.
            if (std::holds_alternative<gesture::Idle>(parts.tools.gesture))
                belt_hover(painter, parts, rect, p, palette, board);
            break;
        default:
            break;
    }
    if (!labels) own.paint(painter, palette);
}

// Takes the pointer in screen coordinates, unlike paint_hover_marks. The labels pointer follows
// the same rule as there.
void paint_drawing_preview(const gui::Painter& painter, const PreviewParts& parts, const gui::Rect& rect,
                           Point pointer, CanvasLabels* labels) {
    const Vec2 p = screen_to_world(parts.view.camera, rect, pointer);
    CanvasLabels own;
    // The values fill Preview's fields in declaration order. Keep both in step: p and q have the
    // same type, so swapping them would compile and silently exchange raw and snapped positions.
    const Preview v{painter,
                    parts,
                    rect,
                    canvas_palette(parts.theme),
                    pointer,
                    p,
                    snapped(parts.view, p),
                    labels ? *labels : own};
    // A gesture type without a branch below, such as Idle, draws nothing. A newly added gesture
    // also compiles without one, so its preview has to be added here by hand.
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The test must be "if constexpr": the lambda is compiled for each gesture type, and a
            // plain if would leave calls whose argument type doesn't match.
            if constexpr (std::is_same_v<S, gesture::LaunchVelocity>) launch(v, s);
            if constexpr (std::is_same_v<S, gesture::BoxDrag>) box(v, s);
            if constexpr (std::is_same_v<S, gesture::WaterDrag>) water(v, s);
            if constexpr (std::is_same_v<S, gesture::BallDrag>) ball(v, s);
            if constexpr (std::is_same_v<S, gesture::CogDrag>) cog(v, s);
            if constexpr (std::is_same_v<S, gesture::WheelDrag>) wheel(v, s);
            if constexpr (std::is_same_v<S, gesture::RampDrag>) ramp(v, s);
            if constexpr (std::is_same_v<S, gesture::LinkDrag>) link(v, s);
            if constexpr (std::is_same_v<S, gesture::CableRoute>) cable(v, s);
            if constexpr (std::is_same_v<S, gesture::BeltNodes>) belt(v, s);
            if constexpr (std::is_same_v<S, gesture::ForceDrag>) force(v, s);
            if constexpr (std::is_same_v<S, gesture::PolygonPoints>) polygon(v, s);
            if constexpr (std::is_same_v<S, gesture::PresetDrag>) preset(v, s);
            if constexpr (std::is_same_v<S, gesture::PinWire>) pin_wire(v, s);
            if constexpr (std::is_same_v<S, gesture::DynamoWire>) dynamo_wire(v, s);
            if constexpr (std::is_same_v<S, gesture::PumpDrag>) pump(v, s);
        },
        parts.tools.gesture);
    // Labels go last so that they lie over the preview's shapes.
    if (!labels) own.paint(painter, v.palette);
}

}  // namespace kinora::classic
