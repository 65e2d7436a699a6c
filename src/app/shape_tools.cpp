/*
 * Turns presses, drags and releases of the shape tools into new bodies and fluid zones.
 * shape_tool_press stores a gesture, and shape_tool_release turns the finished drag into a shape;
 * a free polygon instead collects its points over several presses in polygon_points_frame. Bodies
 * are added by add_body or finish_polygon, which check the shape before taking the undo step, so a
 * refused shape leaves the scene unchanged. Each successful path ends its scene changes with
 * sync_after_edit.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/canvas_tools.h"
#include "app/tools.h"
#include "editor/field_ranges.h"
#include "model/angles.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/polygon.h"

namespace kinora::classic {

namespace {

// A new body must have a place and an area: a point that is not a number, or a shape that would collide
// as nothing, never reaches the scene.
bool sound_body(const Body& body) {
    // The area limit also refuses negative areas, and the finite checks catch sizes so large that
    // the area or radius overflows.
    const double area = shape_area(body.shape);
    return finite(body.pos) && std::isfinite(body.angle) && std::isfinite(area) && area > 1e-6 &&
           std::isfinite(shape_bounding_radius(body.shape));
}

constexpr const char* kNoArea =
    "Nothing created: the shape needs a finite place and size and a non-zero area";

// The caller passes the count before adding, so with two bodies in the scene the next ball is
// "B3", whatever kinds the first two are.
std::string numbered(const char* prefix, std::size_t count) { return fmt::format("{}{}", prefix, count + 1); }

// Appends a new body (one undo snapshot), selects it and refreshes; none when it is not sound.
std::optional<std::uint64_t> add_body(const EditParts& parts, BodyShape shape, Vec2 pos, std::string label,
                                      bool from_density, double angle = 0.0) {
    // Built with the placeholder id 0: the real id is taken only after the check, so a refused
    // body uses up neither an id nor an undo step.
    Body body = new_body(0, std::move(label), std::move(shape), pos);
    body.angle = angle;
    if (!sound_body(body)) {
        set_status(parts.status, kNoArea);
        return std::nullopt;
    }
    take_undo_step(parts.doc);
    body.id = take_id(parts.doc.scene);
    if (from_density) set_body_density(body, parts.doc.scene.settings.default_density);
    parts.doc.scene.bodies.push_back(std::move(body));
    parts.doc.selection = Selection{SelectionKind::Body, parts.doc.scene.bodies.back().id};
    // The caller still has to run sync_after_edit, after any changes of its own to the new body or
    // its pins. Those changes fall under the undo step taken here.
    return parts.doc.scene.bodies.back().id;
}

void release_box(const EditParts& parts, const gesture::BoxDrag& s, Vec2 e) {
    const Vec2 d = e - s.start;
    Vec2 size, centre;
    // Movement under 0.2 on both axes counts as a click and places a default size centred on the
    // press. A longer drag along one axis is enough to count as a drag: (0, 0) to (3, 0.1) gives a
    // 3 × 0.25 box centred at (1.5, 0.05).
    if (std::fabs(d.x) < 0.2 && std::fabs(d.y) < 0.2) {
        size = s.wall ? Vec2{4.0, 0.5} : Vec2{1.0, 1.0};
        centre = s.start;
    } else {
        size = {std::max(std::fabs(d.x), 0.25), std::max(std::fabs(d.y), 0.25)};
        centre = (s.start + e) * 0.5;
    }
    const std::size_t n = parts.doc.scene.bodies.size();
    const auto id = add_body(parts, BoxShape{size.x, size.y}, centre,
                             s.wall ? fmt::format("Wall {}", n + 1) : numbered("m", n), !s.wall);
    if (!id) return;
    if (s.wall) {
        // add_body has just appended the wall, so it is the last body. Its mass was not derived
        // from the density, because from_density was false for walls.
        Body& wall = parts.doc.scene.bodies.back();
        wall.is_static = true;
        wall.restitution = 0.0;
        wall.color = {108, 120, 134};
    }
    sync_after_edit(parts.doc, parts.run);
}

void release_water(const EditParts& parts, const gesture::WaterDrag& s, Vec2 e) {
    const Vec2 d = e - s.start;
    // As with boxes, both axes must stay under the limit for a click. A drag of (2, 0.1) is
    // therefore not a click and gives a zone 2 wide and 0.5 high.
    const bool click = std::fabs(d.x) < 0.3 && std::fabs(d.y) < 0.3;
    const Vec2 pos = click ? s.start : (s.start + e) * 0.5;
    const Vec2 size =
        click ? Vec2{4.5, 2.5} : Vec2{std::max(std::fabs(d.x), 0.6), std::max(std::fabs(d.y), 0.5)};
    // Fluids do not pass through add_body, so place and size are checked here, before the undo
    // step is taken.
    if (!finite(pos) || !finite(size)) {
        set_status(parts.status, kNoArea);
        return;
    }
    take_undo_step(parts.doc);
    const std::uint64_t id = take_id(parts.doc.scene);
    parts.doc.scene.fluids.push_back(
        new_fluid_zone(id, fmt::format("Water {}", parts.doc.scene.fluids.size() + 1),
                       {.pos = pos, .width = size.x, .height = size.y}));
    parts.doc.selection = Selection{SelectionKind::Fluid, id};
    sync_after_edit(parts.doc, parts.run);
}

void release_ball(const EditParts& parts, const gesture::BallDrag& s, Vec2 e) {
    // The press point is the centre and the drag length the radius; a plain click gives the
    // minimum of 0.35.
    const double r = std::max(length(e - s.start), 0.35);
    if (add_body(parts, CircleShape{r}, s.start, numbered("B", parts.doc.scene.bodies.size()), true))
        sync_after_edit(parts.doc, parts.run);
}

void release_ramp(const EditParts& parts, const gesture::RampDrag& s, Vec2 e) {
    const Vec2 d = e - s.start;
    // The body's position is the triangle's centroid, a third of the height above the low corner
    // and a third or two thirds of the base along it, depending on flip. Dragging (0, 0) to (3,
    // 1.5) gives b = 3, h = 1.5 and position (1, 0.5); dragging (3, 0) to (0, 1.5) flips it and
    // gives (2, 0.5). When a minimum size applies, the extra length extends from the low corner
    // towards larger x and y.
    const double b = std::max(std::fabs(d.x), 2.0), h = std::max(std::fabs(d.y), 1.2);
    const bool flip = d.x < 0.0;
    const Vec2 low{std::min(s.start.x, e.x), std::min(s.start.y, e.y)};
    const Vec2 pos{low.x + (flip ? 2.0 * b / 3.0 : b / 3.0), low.y + h / 3.0};
    const RampShape ramp{b, h, flip};
    if (add_body(parts, ramp, pos, ramp_label(ramp), false)) sync_after_edit(parts.doc, parts.run);
}

void release_cog(const EditParts& parts, const gesture::CogDrag& s, Vec2 e) {
    // The drag only proposes a radius, at least 0.45; the radius, teeth, tooth depth and starting
    // angle used for the body all come from the fit.
    const CogFit fit = fit_cogwheel(parts.doc, parts.tools, s.start, std::max(length(e - s.start), 0.45));
    const auto id = add_body(parts, CogwheelShape{fit.radius, fit.teeth, fit.tooth_depth}, s.start,
                             numbered("G", parts.doc.scene.bodies.size()), true, fit.phase);
    if (!id) return;
    // The optional axle pins the cog's own origin to the world at the press point. It is added
    // before the sync and shares the cog's undo step.
    if (parts.tools.auto_axle_pin) {
        const std::string label = fmt::format("Axle {}", parts.doc.scene.pins.size() + 1);
        parts.doc.scene.pins.push_back(new_pin_joint(
            take_id(parts.doc.scene), label, {.a = BodyAnchor{*id, {0.0, 0.0}}, .b = WorldAnchor{s.start}}));
    }
    sync_after_edit(parts.doc, parts.run);
    if (fit.meshed)
        set_status(parts.status, fmt::format("Meshed {}T cogwheel (r = {:.2f} m)", fit.teeth, fit.radius));
}

void release_wheel(const EditParts& parts, const gesture::WheelDrag& s, Vec2 e) {
    const double r = std::max(length(e - s.start), 0.35);
    const double grip = classic_range(field_name<&WheelShape::grip>).clamp(parts.tools.wheel_grip);
    // The host is looked up before the wheel is added, since the wheel is centred on the same
    // point and could otherwise be picked itself. The pointer is also dropped before add_body
    // grows the vector, which may move the bodies.
    std::optional<BodyGrab> host;
    if (const Body* b = pick_dynamic_body(parts.doc.scene.bodies, s.start))
        host = grab_body_point(*b, s.start);
    const auto id =
        add_body(parts, WheelShape{r, grip}, s.start, numbered("W", parts.doc.scene.bodies.size()), true);
    if (!id) return;
    if (host) {
        const std::string label = fmt::format("Wheel Axle {}", parts.doc.scene.pins.size() + 1);
        // The pin joins the host at the grabbed point, in the host's own coordinates, to the
        // wheel's centre.
        parts.doc.scene.pins.push_back(
            new_pin_joint(take_id(parts.doc.scene), label,
                          {.a = BodyAnchor{host->body_id, host->local}, .b = BodyAnchor{*id, {}}}));
    }
    sync_after_edit(parts.doc, parts.run);
    if (host) set_status(parts.status, fmt::format("Attached wheel (grip {:.2f}) to {}", grip, host->label));
}

}  // namespace

void shape_tool_press(const EditParts& parts, const ToolInput& in) {
    const Vec2 s = snapped(parts.view, in.p);
    // A press without a usable position starts no gesture, so the release functions can rely on a
    // finite start point.
    if (!finite(s)) return;
    switch (parts.tools.tool) {
        case Tool::Block:
            parts.tools.gesture = gesture::BoxDrag{s, false};
            break;
        case Tool::Wall:
            parts.tools.gesture = gesture::BoxDrag{s, true};
            break;
        case Tool::Ball:
            parts.tools.gesture = gesture::BallDrag{s};
            break;
        case Tool::Ramp:
            parts.tools.gesture = gesture::RampDrag{s};
            break;
        case Tool::Cog:
            parts.tools.gesture = gesture::CogDrag{s};
            break;
        case Tool::Wheel:
            parts.tools.gesture = gesture::WheelDrag{s};
            break;
        case Tool::Water:
            parts.tools.gesture = gesture::WaterDrag{s};
            break;
        case Tool::Pulley:
            // A pulley has a fixed radius, so it is created on the press and leaves no gesture to
            // release.
            if (add_body(parts, PulleyShape{0.45}, s, numbered("P", parts.doc.scene.bodies.size()), false))
                sync_after_edit(parts.doc, parts.run);
            break;
        case Tool::Polygon:
            // Preset kind 0 means a free outline drawn point by point; other kinds are sized by a
            // drag and finished on release.
            if (parts.tools.polygon_preset.kind != 0) {
                parts.tools.gesture =
                    gesture::PresetDrag{parts.tools.polygon_preset.kind, parts.tools.polygon_preset.sides, s};
            } else {
                // The list starts with the pressed point, which is why polygon_points_frame can
                // read front() and back() without an empty check.
                parts.tools.gesture = gesture::PolygonPoints{{s}};
            }
            break;
        default:
            break;
    }
}

// Returns whether the gesture belonged to these tools, not whether something was created: a
// refused shape still gives true. PolygonPoints is left out because a free polygon goes on across
// releases.
bool shape_tool_release(const EditParts& parts, const Gesture& taken, const ToolInput& in) {
    const bool ours = std::holds_alternative<gesture::BoxDrag>(taken) ||
                      std::holds_alternative<gesture::WaterDrag>(taken) ||
                      std::holds_alternative<gesture::BallDrag>(taken) ||
                      std::holds_alternative<gesture::RampDrag>(taken) ||
                      std::holds_alternative<gesture::CogDrag>(taken) ||
                      std::holds_alternative<gesture::WheelDrag>(taken) ||
                      std::holds_alternative<gesture::PresetDrag>(taken);
    if (!ours) return false;
    const Vec2 e = snapped(parts.view, in.p);
    if (!finite(e)) {
        set_status(parts.status, kNoArea);
        return true;
    }
    if (const auto* s = std::get_if<gesture::BoxDrag>(&taken)) release_box(parts, *s, e);
    if (const auto* s = std::get_if<gesture::WaterDrag>(&taken)) release_water(parts, *s, e);
    if (const auto* s = std::get_if<gesture::BallDrag>(&taken)) release_ball(parts, *s, e);
    if (const auto* s = std::get_if<gesture::RampDrag>(&taken)) release_ramp(parts, *s, e);
    if (const auto* s = std::get_if<gesture::CogDrag>(&taken)) release_cog(parts, *s, e);
    if (const auto* s = std::get_if<gesture::WheelDrag>(&taken)) release_wheel(parts, *s, e);
    if (const auto* s = std::get_if<gesture::PresetDrag>(&taken))
        finish_polygon(parts, preset_polygon_outline(s->mode, s->param, s->start, e),
                       parts.tools.polygon_static);
    return true;
}

void polygon_points_frame(const EditParts& parts, const ToolInput& in) {
    // The current gesture must be PolygonPoints, otherwise std::get throws. The reference points
    // into the gesture itself.
    auto& points = std::get<gesture::PolygonPoints>(parts.tools.gesture).points;
    const bool press = in.primary_pressed && in.over;
    if (!press && !in.double_click) return;
    // The distance for closing on the first point is 18 divided by the camera scale, so it shrinks
    // in the world as the view zooms in: 0.3 at scale 60, 0.15 at scale 120.
    const Vec2 q = snapped(parts.view, in.p);
    // A double click reports on its second release; its press has then added no point (it fell within
    // 5 cm of the first click's).
    const bool closes =
        points.size() >= 3 &&
        (in.double_click || (press && length(q - points.front()) <= 18.0 / parts.view.camera.scale));
    if (closes) {
        // The points are moved out first, because assigning Idle destroys the list the reference
        // points to. The closing press is not added as a point.
        std::vector<Vec2> done = std::move(points);
        parts.tools.gesture = gesture::Idle{};
        finish_polygon(parts, std::move(done), parts.tools.polygon_static);
        return;
    }
    // Presses within 0.05 of the last point are dropped, which keeps repeated points out of the
    // outline. A double click with fewer than three points ends up here too and leaves the outline
    // open.
    if (press && finite(q) && length(q - points.back()) > 0.05) points.push_back(q);
}

// Shared by free outlines and dragged presets. The outline is normalized first, and the body is
// placed at the resulting centroid with the normalized vertices.
void finish_polygon(const EditParts& parts, std::vector<Vec2> points, bool is_static) {
    constexpr const char* kNeedsArea = "Polygon needs ≥ 3 non-collinear points with non-zero area";
    const bool all_finite = std::all_of(points.begin(), points.end(), [](Vec2 v) { return finite(v); });
    const std::optional<NormalizedPolygon> poly = all_finite ? normalize_polygon(points) : std::nullopt;
    // The results are checked again because finite but huge coordinates can still overflow in the
    // centroid or area.
    if (!poly || !finite(poly->centroid) || !std::isfinite(poly->area)) {
        set_status(parts.status, kNeedsArea);
        return;
    }
    take_undo_step(parts.doc);
    const std::size_t n = parts.doc.scene.bodies.size() + 1;
    Body body = new_body(take_id(parts.doc.scene), fmt::format("{} {}", is_static ? "PolyStatic" : "Poly", n),
                         PolygonShape{poly->vertices}, poly->centroid);
    if (is_static) {
        // A fixed outline looks and bounces like the ground; its mass stays the constructor's.
        body.is_static = true;
        body.restitution = 0.05;
        body.color = {100, 116, 139};
    } else {
        body.mass = mass_from_density(poly->area, parts.doc.scene.settings.default_density);
    }
    parts.doc.scene.bodies.push_back(std::move(body));
    parts.doc.selection = Selection{SelectionKind::Body, parts.doc.scene.bodies.back().id};
    sync_after_edit(parts.doc, parts.run);
    // A self-intersecting outline is still created; the message only tells the user how it will
    // collide.
    if (polygon_self_intersects(poly->vertices))
        set_status(parts.status, "Self-intersecting polygon will collide as its convex hull");
}

}  // namespace kinora::classic
