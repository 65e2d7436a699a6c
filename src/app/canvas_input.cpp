/*
 * Turns a frame of pointer input on the canvas into camera moves, selection changes and scene
 * edits. What lasts between frames is one gesture variant in the shared tools: a press fills it
 * according to the active tool, later frames read it to move what was grabbed, and a release sets
 * it back to idle. handle_canvas_input runs its stages in a fixed order, and a stage that handles
 * the frame returns, which shuts out the later ones. The handlers that move an item look it up
 * again by id, so a vanished one is skipped, and they take one undo snapshot per drag, before the
 * first change.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/canvas_tools.h"
#include "canvas/canvas_picking.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"
#include "model/polygon.h"
#include "services/last_step.h"

namespace kinora::classic {

using gui::Point;
using gui::PointerButton;

namespace {

// In screen pixels, so the tolerance is the same at any zoom. Used for primary-button pans in
// pan_frame and for the other held-button drags in handle_canvas_input.
constexpr float kStaleDragPx = 18.0f;
// Measured from the press to the release point only, so a pan that wanders off and comes back
// within this distance still counts as a click.
constexpr float kRightClickPx = 5.5f;
// The desktop's click distance: a Select press becomes a drag only once the pointer has moved further
// from where it went down; a press and release within it selects and changes nothing.
constexpr float kClickPx = 4.0f;
// Screen pixels; select_press divides by the camera scale to get a world distance, so at scale 40
// a handle is caught within 0.4 world units.
constexpr double kHandlePx = 16.0;

// The gestures that follow a held primary button: a new press far from where it was last seen means the
// release was lost (outside the window, a focus change), so the gesture is given up.
bool is_drag(const Gesture& s) {
    // Pan is left out because pan_frame makes its own lost-release check, and multi-click gestures
    // because their button is up between clicks, so a distant new press is normal for them.
    return !std::holds_alternative<gesture::Idle>(s) && !std::holds_alternative<gesture::Pan>(s) &&
           !is_multi_click(s);
}

// Keeps the grabbed world point under the pointer. The signs differ because screen y runs down and
// world y runs up: at scale 40 a drag of 80 px right and 40 px down moves the centre 2 units left
// and 1 unit up.
void move_camera(Camera& camera, Point d) {
    camera.centre.x -= d.x / camera.scale;
    camera.centre.y += d.y / camera.scale;
}

// A right click (a secondary press and release without moving): a body's menu, or, on nothing, back to
// Select with nothing selected.
void right_click(const EditParts& parts, Point pointer, Vec2 p) {
    // A hit on something other than a body falls through both branches and leaves the selection,
    // the menu and the tool as they were.
    const std::optional<Selection> hit = pick_item(parts.doc, parts.view, p);
    if (hit && hit->kind == SelectionKind::Body) {
        parts.doc.selection = hit;
        parts.tools.context_menu = BodyContextMenu{pointer, hit->id};
    } else if (!hit) {
        parts.doc.selection.reset();
        parts.tools.context_menu.reset();
        parts.tools.tool = Tool::Select;
    }
}

// Pan in progress; true when it handled the frame.
void pan_frame(const EditParts& parts, Camera& camera, gesture::Pan& pan, const ToolInput* in,
               std::optional<Point> pointer, const gui::FrameInput& frame) {
    // This kind of pan comes from a Select press on empty canvas and lives only while the primary
    // button is down.
    if (pan.primary) {
        // A fresh press while the pan is still active means its release was never seen. Close to
        // the last position the pan simply goes on; further away, or with no pointer, it is
        // dropped before the camera can jump.
        if (frame.pressed(PointerButton::Primary) &&
            (!pointer || distance(*pointer, pan.last) > kStaleDragPx)) {
            parts.tools.gesture = gesture::Idle{};
            return;
        }
        // pan.last advances only when a pointer is known, so after frames without one the next
        // move covers the whole distance since the last known position.
        if (frame.down(PointerButton::Primary) && pointer) {
            move_camera(camera, *pointer - pan.last);
            pan.last = *pointer;
        }
        if (!frame.down(PointerButton::Primary)) parts.tools.gesture = gesture::Idle{};
        return;
    }
    // Either button keeps the pan alive, whichever of the two started it.
    if (frame.down(PointerButton::Secondary) || frame.down(PointerButton::Middle)) {
        if (pointer) {
            move_camera(camera, *pointer - pan.last);
            pan.last = *pointer;
        }
        return;
    }
    // Copied first because pan refers into the gesture variant, and assigning Idle destroys the
    // object it refers to.
    const gesture::Pan ended = pan;
    parts.tools.gesture = gesture::Idle{};
    // Only a pan begun with the secondary button can end as a right click; a middle click just
    // ends. The gesture is already idle here, so right_click is free to change the tool.
    if (ended.secondary && pointer && in && distance(*pointer, ended.start) < kRightClickPx)
        right_click(parts, *pointer, in->p);
}

// --- Select ----------------------------------------------------------------------------------------------

void select_press(const EditParts& parts, const ToolInput& in) {
    // Pins are tested before handles and items, so a pin drawn over a circuit box starts a wire
    // instead of moving the box.
    if (const std::optional<CircuitPinHit> pin = pick_circuit_pin(parts.doc.scene, parts.view.camera, in.p)) {
        parts.doc.selection = Selection{SelectionKind::Circuit, pin->circuit_id};
        parts.tools.gesture = gesture::PinWire{
            {pin->circuit_id, pin->port_id, pin->out ? PinSide::Out : PinSide::In, pin->point}};
        return;
    }
    const double reach = kHandlePx / parts.view.camera.scale;
    // Handles are live only for the body already selected, and only while paused. During a run a
    // press goes straight to picking.
    if (!parts.run.playing && parts.doc.selection && parts.doc.selection->kind == SelectionKind::Body) {
        if (const Body* body = find_body(parts.doc.scene, parts.doc.selection->id)) {
            if (const auto* poly = std::get_if<PolygonShape>(&body->shape)) {
                // The first vertex within reach wins, not the nearest. Vertices come before the
                // rotation and velocity handles, so they take the press where the areas overlap.
                for (std::size_t i = 0; i < poly->vertices.size(); ++i) {
                    if (length(body_to_world(*body, poly->vertices[i]) - in.p) <= reach) {
                        parts.tools.gesture = gesture::VertexDrag{body->id, i, false};
                        return;
                    }
                }
            }
            if (!std::holds_alternative<PulleyShape>(body->shape) &&
                length(body_handle_point(*body, parts.view.camera) - in.p) <= reach) {
                parts.tools.gesture = gesture::RotateBody{body->id, false};
                return;
            }
            if (const std::optional<Vec2> tip = velocity_handle_point(*body);
                tip && length(*tip - in.p) <= reach) {
                parts.tools.gesture = gesture::LaunchVelocity{body->id, false};
                return;
            }
        }
    }
    // Reached only when no pin or handle took the press. An empty hit clears the selection here
    // and starts a pan just below.
    const std::optional<Selection> hit = pick_item(parts.doc, parts.view, in.p);
    parts.doc.selection = hit;
    if (!hit) {
        parts.tools.gesture = gesture::Pan{in.pointer, in.pointer, false, true};
        return;
    }
    switch (hit->kind) {
        case SelectionKind::Body:
            // Stores the centre's offset from the pointer so the item does not jump to it on the
            // first move: a body at (2, 1) grabbed at (2.3, 1.1) keeps (-0.3, -0.1), which
            // move_body adds back.
            if (const Body* body = find_body(parts.doc.scene, hit->id))
                parts.tools.gesture = gesture::MoveBody{hit->id, body->pos - in.p, false};
            break;
        case SelectionKind::BeltConnector:
            // The offset is taken from the world position because a mounted connector holds its
            // place as an offset local to its body.
            for (const BeltConnector& c : parts.doc.scene.belt_connectors)
                if (c.id == hit->id)
                    parts.tools.gesture =
                        gesture::MoveConnector{c.id, connector_world_pos(parts.doc.scene, c) - in.p, false};
            break;
        case SelectionKind::Fluid:
            for (const FluidZone& f : parts.doc.scene.fluids)
                if (f.id == hit->id) parts.tools.gesture = gesture::MoveFluid{f.id, f.pos - in.p, false};
            break;
        case SelectionKind::Circuit:
            for (const CircuitModule& box : parts.doc.scene.circuits) {
                if (box.id != hit->id) continue;
                // A double click reported on the press opens the Lab at once and starts no move;
                // one reported on the release is handled in drag_frame.
                if (in.double_click) {
                    lab::open_schematic_in_lab(parts.lab, parts.doc.lab_box, box.id, box.schematic);
                    parts.lab_tab = true;
                } else {
                    parts.tools.gesture = gesture::MoveCircuit{box.id, box.pos - in.p, false};
                }
                break;
            }
            break;
        case SelectionKind::ElectricDevice:
            for (const ElectricDevice& d : parts.doc.scene.electric_devices)
                if (d.id == hit->id) parts.tools.gesture = gesture::MoveDevice{d.id, d.pos - in.p, false};
            break;
        default:
            break;  // links and forces are selected only
    }
}

// Both ends start at the picked point, giving a zero length until the drag moves the second one.
// No undo step is needed, as only the tools' ruler changes and not the scene.
void ruler_press(const EditParts& parts, const ToolInput& in) {
    const AnchorPick pick = pick_body(parts.doc.scene, parts.view.camera, parts.view.options, true, in.p);
    parts.tools.ruler = RulerMeasurement{pick.point, pick.point};
    parts.tools.gesture = gesture::RulerDrag{pick.point};
}

void launch_press(const EditParts& parts, const ToolInput& in) {
    // The filter skips static bodies, so a press on one alone ends in the hint below and leaves
    // the selection unchanged.
    if (const Body* body =
            topmost_body_at(parts.doc.scene.bodies, in.p, [](const Body& b) { return !b.is_static; })) {
        parts.doc.selection = Selection{SelectionKind::Body, body->id};
        parts.tools.gesture = gesture::LaunchVelocity{body->id, false};
        return;
    }
    set_status(parts.status, "Click a dynamic body and drag to set launch velocity v0");
}

// The gestures that move what a press grabbed. Started by a Select press they wait for the click
// distance; the Launch tool's sets the velocity from its press on, as that tool's clicks always have.
bool moves_grabbed_item(const Gesture& s) {
    return std::holds_alternative<gesture::MoveBody>(s) || std::holds_alternative<gesture::MoveFluid>(s) ||
           std::holds_alternative<gesture::RotateBody>(s) ||
           std::holds_alternative<gesture::LaunchVelocity>(s) ||
           std::holds_alternative<gesture::MoveConnector>(s) ||
           std::holds_alternative<gesture::VertexDrag>(s) ||
           std::holds_alternative<gesture::MoveCircuit>(s) || std::holds_alternative<gesture::MoveDevice>(s);
}

// press_origin is what makes drag_frame wait for the click distance. It is cleared first so that a
// value left from an earlier press cannot hold back the Launch tool, whose drag starts in the same
// frame.
void press(const EditParts& parts, const ToolInput& in) {
    parts.tools.press_origin.reset();
    switch (parts.tools.tool) {
        case Tool::Select:
            select_press(parts, in);
            if (moves_grabbed_item(parts.tools.gesture)) parts.tools.press_origin = in.pointer;
            break;
        case Tool::Ruler:
            ruler_press(parts, in);
            break;
        case Tool::Launch:
            launch_press(parts, in);
            break;
        case Tool::Block:
        case Tool::Wall:
        case Tool::Ball:
        case Tool::Ramp:
        case Tool::Polygon:
        case Tool::Cog:
        case Tool::Wheel:
        case Tool::Pulley:
        case Tool::Water:
            shape_tool_press(parts, in);
            break;
        case Tool::Electric:
            electric_tool_press(parts, in);
            break;
        case Tool::Spring:
        case Tool::Cable:
        case Tool::Belt:
        case Tool::Rod:
        case Tool::PinMotor:
        case Tool::Force:
            link_tool_press(parts, in);
            break;
    }
}

// --- Drags -----------------------------------------------------------------------------------------------

// Takes the gesture's one undo snapshot before its first change.
void commit_once(SceneDocument& doc, bool& committed) {
    // The flag must be the one stored in the gesture, since that lasts from frame to frame.
    // Callers validate the target first, so a drag that changes nothing leaves no undo step.
    if (committed) return;
    take_undo_step(doc);
    committed = true;
}

void move_body(const EditParts& parts, gesture::MoveBody& s, const ToolInput& in) {
    const Vec2 target = snapped(parts.view, in.p + s.offset);
    Body* body = find_body(parts.doc.scene, s.body_id);
    // With snapping on, many pointer moves give the same target; these return early without an
    // undo step or a sync. The negated comparison also rejects NaN.
    if (!body || !finite(target) || !(length(body->pos - target) > 1e-4)) return;
    commit_once(parts.doc, s.committed);
    const Vec2 old = body->pos;
    body->pos = target;
    // The body is placed by hand, so motion it had before must not carry on from the new position.
    body->vel = {};
    body->omega = 0.0;
    const std::uint64_t id = body->id;
    if (!parts.run.playing && std::holds_alternative<PulleyShape>(body->shape)) {
        // The axle's fixed end goes with a pulley moved while paused.
        auto follows = [&](const Anchor& on_pulley, Anchor& fixed) {
            // An end follows only if the pin joins this pulley near its centre to a world point
            // near the old centre, both within 0.2. A pin on the rim, or one fixed elsewhere,
            // keeps its world point. This is why the old position is saved before the move.
            const auto* b = std::get_if<BodyAnchor>(&on_pulley);
            auto* w = std::get_if<WorldAnchor>(&fixed);
            if (b && w && b->body_id == id && length(b->local) < 0.2 && length(w->point - old) < 0.2)
                w->point = target;
        };
        // The pulley may be at either end of a pin, so both directions are tried.
        for (PinJoint& pin : parts.doc.scene.pins) {
            follows(pin.a, pin.b);
            follows(pin.b, pin.a);
        }
    }
    // Applies to all cables, including those that do not touch the body, and also during a run.
    for (Cable& cable : parts.doc.scene.cables)
        for (PulleyWaypoint& w : cable.pulleys) w.enabled = true;
    if (!parts.run.playing) {
        // A dragged body never slackens a cable tied to it or running over it.
        for (Cable& cable : parts.doc.scene.cables) {
            const bool touches = anchor_body_id(cable.a) == id || anchor_body_id(cable.b) == id ||
                                 std::any_of(cable.pulleys.begin(), cable.pulleys.end(),
                                             [&](const PulleyWaypoint& w) { return w.body_id == id; });
            if (!touches) continue;
            // The length can only grow here: with a length of 3.0, a path of 3.4 raises it to 3.4,
            // while a path of 2.5 leaves it at 3.0. A cable with no computable path keeps its
            // length.
            if (const std::optional<CablePath> path = cable_path(parts.doc.scene, cable))
                cable.length = std::max(cable.length, path->length);
        }
    }
    sync_after_edit(parts.doc, parts.run);
}

// Shared by fluids, circuits and devices, which only need a pos member. The item is null when its
// id is no longer in the scene.
template <typename Item>
void move_item(const EditParts& parts, Item* item, bool& committed, Vec2 target) {
    if (!item || !finite(target)) return;
    commit_once(parts.doc, committed);
    item->pos = target;
    sync_after_edit(parts.doc, parts.run);
}

// A mounted connector stays on its body: the target becomes a new local offset on the host.
// Without a host, the target is written as a world position.
void move_connector(const EditParts& parts, gesture::MoveConnector& s, const ToolInput& in) {
    const Vec2 target = snapped(parts.view, in.p + s.offset);
    BeltConnector* c = find_by_id(parts.doc.scene.belt_connectors, s.connector_id);
    if (!c || !finite(target)) return;
    commit_once(parts.doc, s.committed);
    const Body* host = c->body_id ? find_body(parts.doc.scene, *c->body_id) : nullptr;
    if (host) {
        c->local_offset = body_attach_point(*host, target, parts.view.camera.scale);
    } else {
        c->pos = target;
    }
    sync_after_edit(parts.doc, parts.run);
}

void rotate_body(const EditParts& parts, gesture::RotateBody& s, const ToolInput& in) {
    Body* body = find_body(parts.doc.scene, s.body_id);
    if (!body) return;
    const Vec2 d = in.p - body->pos;
    // Too near the centre the direction is ill-defined and tiny pointer moves would spin the body,
    // so the angle is left alone.
    if (!(length(d) > 0.05)) return;
    commit_once(parts.doc, s.committed);
    // The quarter turn makes a pointer straight above the centre mean angle 0: atan2 gives pi/2
    // there, and pi/2 is taken off.
    double angle = std::atan2(d.y, d.x) - std::numbers::pi / 2.0;
    // Shift snaps to steps of 15 degrees: 0.30 rad is 1.15 steps, rounds to 1 and becomes about
    // 0.262 rad.
    if (in.shift) angle = std::round(angle / (std::numbers::pi / 12.0)) * (std::numbers::pi / 12.0);
    body->angle = angle;
    sync_after_edit(parts.doc, parts.run);
}

void launch_velocity(const EditParts& parts, gesture::LaunchVelocity& s, const ToolInput& in) {
    Body* body = find_body(parts.doc.scene, s.body_id);
    if (!body) return;
    // Each 0.35 world units between centre and pointer is one unit of speed, so a pull of 0.7
    // gives 2.
    Vec2 v = (in.p - body->pos) / 0.35;
    if (!finite(v)) return;
    commit_once(parts.doc, s.committed);
    // Shift rounds the direction to 15 degrees and the speed to halves: 2.3 doubles to 4.6, rounds
    // to 5 and gives 2.5. Very short pulls skip this, as their direction means little.
    if (in.shift && length(v) > 0.1) {
        const double step = std::numbers::pi / 12.0;
        const double direction = std::round(std::atan2(v.y, v.x) / step) * step;
        const double speed = std::round(2.0 * length(v)) * 0.5;
        v = Vec2{std::cos(direction), std::sin(direction)} * speed;
    }
    body->vel = v;
    sync_after_edit(parts.doc, parts.run);
}

void drag_vertex(const EditParts& parts, gesture::VertexDrag& s, const ToolInput& in) {
    Body* body = find_body(parts.doc.scene, s.body_id);
    auto* poly = body ? std::get_if<PolygonShape>(&body->shape) : nullptr;
    if (!poly || s.index >= poly->vertices.size()) return;
    const Vec2 target = snapped(parts.view, in.p);
    if (!finite(target)) return;
    // The edit is done in world space because the body's origin moves to the new centroid; this
    // way the untouched corners stay where they are on the canvas.
    std::vector<Vec2> world;
    for (const Vec2& v : poly->vertices) world.push_back(body_to_world(*body, v));
    if (!(length(world[s.index] - target) > 1e-4)) return;
    world[s.index] = target;
    // The sign is ignored in the test below, so dragging a corner through the opposite side is
    // allowed. The reversed winding is put right by end_vertex_drag.
    const double area = polygon_signed_area(world);
    // A vertex moved onto its neighbours' line would leave no area: it stays where it was.
    if (!(std::fabs(2.0 * area) > 0.001)) return;
    commit_once(parts.doc, s.committed);
    const Vec2 c = polygon_centroid(world, area);
    // Must be read before the shape changes; keep_density applies it once the new vertices are in
    // place.
    const double density = density_before_reshape(*body);
    body->pos = c;
    body->vel = {};
    body->omega = 0.0;
    poly->vertices = world_to_local_points(world, c, body->angle);
    keep_density(*body, density);
    sync_after_edit(parts.doc, parts.run);
}

// Restores a non-negative signed area when the drag turned the outline over. It waits for the
// release because reversing the list in mid-drag would leave the gesture's index on a different
// corner.
void end_vertex_drag(const EditParts& parts, const gesture::VertexDrag& s) {
    Body* body = find_body(parts.doc.scene, s.body_id);
    auto* poly = body ? std::get_if<PolygonShape>(&body->shape) : nullptr;
    if (!poly) return;
    if (polygon_signed_area(poly->vertices) < 0.0) std::reverse(poly->vertices.begin(), poly->vertices.end());
    sync_after_edit(parts.doc, parts.run);
}

void ruler_drag(const EditParts& parts, const gesture::RulerDrag& s, const ToolInput& in) {
    const AnchorPick end = pick_body(parts.doc.scene, parts.view.camera, parts.view.options, true, in.p);
    parts.tools.ruler = RulerMeasurement{s.start, end.point};
}

// One frame of a drag that follows the held button; true when the state is one of those drags.
bool drag_frame(const EditParts& parts, const ToolInput& in) {
    Gesture& state = parts.tools.gesture;
    const bool held = in.primary_held;
    // The ruler is updated before the release check, so the release position counts as its end.
    // The drags below ignore the pointer in the release frame and keep their last held position.
    if (auto* s = std::get_if<gesture::RulerDrag>(&state)) {
        ruler_drag(parts, *s, in);
        if (!held) parts.tools.gesture = gesture::Idle{};
        return true;
    }
    // Wires and unfinished drawings are not handled here; they go on to the release stage of
    // handle_canvas_input.
    if (!moves_grabbed_item(state)) return false;
    if (!held) {
        // The ended gesture is moved out before the state goes idle, because the checks below
        // still need its ids.
        const Gesture ended = std::exchange(parts.tools.gesture, gesture::Idle{});
        // An origin still set means the pointer never got past the click distance, so the polygon
        // was not touched and needs no finishing.
        const bool dragged = !parts.tools.press_origin;
        parts.tools.press_origin.reset();
        if (const auto* s = std::get_if<gesture::VertexDrag>(&ended); s && dragged)
            end_vertex_drag(parts, *s);
        // The second release of a double click on a circuit box opens it in the Lab.
        if (const auto* s = std::get_if<gesture::MoveCircuit>(&ended); s && in.double_click) {
            if (const CircuitModule* box = find_by_id(parts.doc.scene.circuits, s->circuit_id)) {
                lab::open_schematic_in_lab(parts.lab, parts.doc.lab_box, box->id, box->schematic);
                parts.lab_tab = true;
            }
        }
        return true;
    }
    // Once the distance is passed the origin is dropped, so coming back near the press point goes
    // on moving the item and does not turn into a click again.
    if (parts.tools.press_origin) {
        if (!(distance(in.pointer, *parts.tools.press_origin) > kClickPx)) return true;  // still a click
        parts.tools.press_origin.reset();
    }
    // The variant holds one gesture, so just one of these branches runs. Each gets a pointer into
    // the stored gesture, which lets its committed flag last to the next frame.
    if (auto* s = std::get_if<gesture::MoveBody>(&state)) move_body(parts, *s, in);
    if (auto* s = std::get_if<gesture::MoveFluid>(&state))
        move_item(parts, find_by_id(parts.doc.scene.fluids, s->fluid_id), s->committed,
                  snapped(parts.view, in.p + s->offset));
    if (auto* s = std::get_if<gesture::MoveCircuit>(&state))
        move_item(parts, find_by_id(parts.doc.scene.circuits, s->circuit_id), s->committed,
                  snapped(parts.view, in.p + s->offset));
    if (auto* s = std::get_if<gesture::MoveDevice>(&state))
        move_item(parts, find_by_id(parts.doc.scene.electric_devices, s->device_id), s->committed,
                  snapped(parts.view, in.p + s->offset));
    if (auto* s = std::get_if<gesture::MoveConnector>(&state)) move_connector(parts, *s, in);
    if (auto* s = std::get_if<gesture::RotateBody>(&state)) rotate_body(parts, *s, in);
    if (auto* s = std::get_if<gesture::LaunchVelocity>(&state)) launch_velocity(parts, *s, in);
    if (auto* s = std::get_if<gesture::VertexDrag>(&state)) drag_vertex(parts, *s, in);
    return true;
}

}  // namespace

std::optional<Selection> pick_item(const SceneDocument& doc, const ViewState& view, Vec2 p) {
    return pick_at(doc.scene, last_step(doc.runtime), ViewScale{view.camera.scale}, view.options, p.x, p.y);
}

void handle_canvas_input(const EditParts& parts, Camera& camera, gui::Context& ctx, const gui::Rect& rect,
                         const gui::Response& response, std::optional<Point> pointer, bool primary_released) {
    const gui::FrameInput& frame = ctx.input();
    const bool over = response.hovered || response.active;
    // 1. A middle or right press starts a pan, whatever was going on.
    if (over && pointer &&
        (frame.pressed(PointerButton::Middle) || frame.pressed(PointerButton::Secondary))) {
        // Replaces whatever gesture was active: a half-collected belt or cable route is lost,
        // while edits a drag has already made stay in the scene.
        parts.tools.gesture =
            gesture::Pan{*pointer, *pointer, frame.pressed(PointerButton::Secondary), false};
        return;
    }
    ToolInput in;
    in.rect = rect;
    // Without a pointer, in.p is no real position, so pan_frame is given null and the later stages
    // are not reached.
    if (pointer) {
        in.pointer = *pointer;
        in.p = screen_to_world(parts.view.camera, rect, *pointer);
    }
    in.over = over;
    in.primary_pressed = frame.pressed(PointerButton::Primary);
    in.primary_held = frame.down(PointerButton::Primary);
    in.primary_released = primary_released;
    in.double_click = frame.double_clicked(PointerButton::Primary);
    in.shift = frame.modifiers.shift;
    // 2. Pan.
    if (auto* pan = std::get_if<gesture::Pan>(&parts.tools.gesture)) {
        pan_frame(parts, camera, *pan, pointer ? &in : nullptr, pointer, frame);
        return;
    }
    // 3. A press far from where a drag was last seen gives the drag up.
    if (is_drag(parts.tools.gesture) && in.primary_pressed &&
        (!parts.tools.last_pointer || !pointer ||
         distance(*pointer, *parts.tools.last_pointer) > kStaleDragPx)) {
        // The press is used up by giving the old drag up; a new gesture needs another press.
        parts.tools.gesture = gesture::Idle{};
        return;
    }
    // 4. The tools need the pointer.
    if (!pointer) return;
    // 5. Gestures made of several clicks.
    if (std::holds_alternative<gesture::PolygonPoints>(parts.tools.gesture)) {
        // These gestures are handled before the press stage, so a further click adds to them and
        // does not start the active tool afresh.
        polygon_points_frame(parts, in);
        return;
    }
    if (std::holds_alternative<gesture::BeltNodes>(parts.tools.gesture) ||
        std::holds_alternative<gesture::CableRoute>(parts.tools.gesture)) {
        link_tool_frame(parts, in);
        return;
    }
    // 6. A press starts the active tool's gesture (a press and release in one frame also end it below).
    const bool idle = std::holds_alternative<gesture::Idle>(parts.tools.gesture);
    // An open context menu holds back new gestures, so a click meant for the menu does not also
    // act on the canvas beneath it.
    if (idle && in.primary_pressed && over && !parts.tools.context_menu) {
        press(parts, in);
        // The first click of such a gesture ends the frame here; otherwise a release in the same
        // frame would reach the last stage and take the gesture away.
        if (is_multi_click(parts.tools.gesture)) return;
    }
    // 7. Drags that follow the held button.
    if (drag_frame(parts, in)) return;
    // 8. Releases that finish a drawing.
    if (in.primary_released && !std::holds_alternative<gesture::Idle>(parts.tools.gesture) &&
        !std::holds_alternative<gesture::Pan>(parts.tools.gesture)) {
        // The state goes idle before the handlers run on the taken copy. They are tried in turn
        // until one reports it handled the gesture. A pan is excluded above because pan_frame ends
        // it on the next frame.
        const Gesture taken = std::exchange(parts.tools.gesture, gesture::Idle{});
        if (!shape_tool_release(parts, taken, in) && !link_tool_release(parts, taken, in))
            electric_tool_release(parts, taken, in);
    }
}

}  // namespace kinora::classic
