// The Spring, Rod, Cable, Belt, Pin/Motor and Force tools. Spring, Rod and Force are press-drag-release
// gestures; Cable and Belt collect clicks over several frames; Pin/Motor acts on the press.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/canvas_tools.h"
#include "app/tools.h"
#include "model/angles.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"

namespace kinora::classic {

namespace {

// Turns pointer input into springs, rods, cables, belts, pins and forces. link_tool_press starts a
// gesture or, for a pin, acts at once; link_tool_frame advances a cable or belt route;
// link_tool_release finishes a spring, rod or force drag. The gesture in parts.tools carries the
// state between frames, and bodies may vanish or move meanwhile, so anchors are checked again at
// the end. The spring, rod, cable and force paths make their refusals before taking an undo step,
// then add the item, select it and sync.
constexpr double kShortestLink = 0.12;   // m, springs, rods and forces (strictly longer)
constexpr double kShortestCable = 0.1;   // m, a cable without pulleys (strictly longer)
// Pixel limits are compared with a world distance times the camera scale, so they feel the same at
// any zoom. At 100 px per metre, 16 px is 0.16 m.
constexpr double kCableDragPx = 16.0;    // a cable press dragged this far finishes on its release
constexpr double kPinCentrePx = 12.0;    // a pin this near a body's centre goes on the centre
constexpr double kForceCentrePx = 16.0;  // a force grabbed this near a body's centre acts on it

// An anchor that has no body id passes, as there is no body it could lose.
bool body_exists(const Scene& scene, const Anchor& anchor) {
    const std::optional<std::uint64_t> id = anchor_body_id(anchor);
    return !id || find_body(scene, *id) != nullptr;
}

// --- Spring and Rod ---------------------------------------------------------------------------------------

void link_release(const EditParts& parts, const gesture::LinkDrag& s, const ToolInput& in) {
    const AnchorPick end = pick_body(parts.doc.scene, parts.view.camera, parts.view.options, true, in.p);
    // Measured from the point stored at the press, not from where the first anchor is now; it also
    // becomes the rest length or rod length.
    const double l = length(end.point - s.point);
    // Only a length that is no finite number (a point beyond any scale) is worth a word; too short a drag
    // makes nothing, as a slip of the hand should.
    if (!std::isfinite(l)) {
        set_status(parts.status, "Nothing attached: the link needs two points a finite distance apart");
        return;
    }
    // Silent on purpose, and strict: a drag of exactly 0.12 m makes nothing.
    if (!(l > kShortestLink)) return;
    // The body the drag started on may have gone meanwhile (undo, delete).
    if (!body_exists(parts.doc.scene, s.anchor)) return;
    // While playing, the first end may have moved onto the second one since the press.
    const std::optional<Vec2> a_now = anchor_world_point(parts.doc.scene, s.anchor);
    // Uses the anchor's present position, unlike the length above. The negated comparison also
    // refuses a distance that is not a number.
    if (!a_now || !(length(end.point - *a_now) > 1e-6)) {
        set_status(parts.status, "Nothing attached: both ends of the link are at one point");
        return;
    }
    // Comes after the last refusal and before take_id touches the scene, so a refused drag leaves
    // no undo step and undo restores the scene as it was.
    take_undo_step(parts.doc);
    Scene& scene = parts.doc.scene;
    if (s.spring) {
        const std::uint64_t id = take_id(scene);
        // The label follows the present count, so a scene with two springs gets k3. The selection
        // goes by id, not by label.
        scene.springs.push_back(new_spring(id, fmt::format("k{}", scene.springs.size() + 1),
                                           {.a = s.anchor,
                                            .b = end.anchor,
                                            .k = 30.0,
                                            .rest_length = l,
                                            .damping = 0.2,
                                            .color = {245, 158, 11}}));
        parts.doc.selection = Selection{SelectionKind::Spring, id};
    } else {
        const std::uint64_t id = take_id(scene);
        scene.rods.push_back(
            new_rod(id, fmt::format("L{}", scene.rods.size() + 1),
                    {.a = s.anchor, .b = end.anchor, .length = l, .color = {100, 116, 139}}));
        parts.doc.selection = Selection{SelectionKind::Rod, scene.rods.back().id};
    }
    sync_after_edit(parts.doc, parts.run);
}

// --- Cable ------------------------------------------------------------------------------------------------

// The last listed pulley containing `p`, passing over `skip` (the pulley a winch starts on).
const Body* pulley_at(const Scene& scene, Vec2 p, std::optional<std::uint64_t> skip) {
    // The filter works during the search, so a pulley is found even when another kind of body lies
    // over it.
    return topmost_body_at(scene.bodies, p, [&](const Body& b) {
        return (!skip || b.id != *skip) && std::holds_alternative<PulleyShape>(b.shape);
    });
}

// A cable that starts on a pulley winds onto it: its end is the pulley's own centre.
std::optional<std::uint64_t> winch_pulley(const Scene& scene, const Anchor& a) {
    // Gives nothing for an anchor that is not on a body, for a body that is gone and for one that
    // is no pulley.
    const auto* on = std::get_if<BodyAnchor>(&a);
    if (!on) return std::nullopt;
    const Body* body = find_body(scene, on->body_id);
    if (!body || !std::holds_alternative<PulleyShape>(body->shape)) return std::nullopt;
    return body->id;
}

void cable_press(const EditParts& parts, const ToolInput& in) {
    gesture::CableRoute route;
    // Pulleys are tried before the general pick, so a press anywhere on one starts at its centre.
    // The anchor's local (0, 0) and the stored point then name the same place.
    if (const Body* pulley = pulley_at(parts.doc.scene, in.p, std::nullopt)) {
        route.anchor = BodyAnchor{pulley->id, {0.0, 0.0}};
        route.point = pulley->pos;
    } else {
        const AnchorPick pick =
            pick_body(parts.doc.scene, parts.view.camera, parts.view.options, false, in.p);
        route.anchor = pick.anchor;
        route.point = pick.point;
    }
    parts.tools.gesture = std::move(route);
}

// The side each waypoint wraps on: the way the route turns at it.
void choose_sides(const Scene& scene, std::vector<PulleyWaypoint>& waypoints, Vec2 start, Vec2 end) {
    // Gives nothing for a pulley that has gone. finish_cable drops those first, so there the
    // neighbours used below are real ones.
    auto centre = [&](std::size_t i) -> std::optional<Vec2> {
        const Body* b = find_body(scene, waypoints[i].body_id);
        return b ? std::optional<Vec2>(b->pos) : std::nullopt;
    };
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const std::optional<Vec2> c = centre(i);
        if (!c) continue;
        // The neighbour is the adjacent waypoint, or the cable's own start or end at the two ends
        // of the list.
        const Vec2 prev = (i > 0 ? centre(i - 1) : std::nullopt).value_or(start);
        const Vec2 next = (i + 1 < waypoints.size() ? centre(i + 1) : std::nullopt).value_or(end);
        // From (0, 0) over a pulley at (1, 1) to (2, 0), the cross product is 1·0 - 1·2 = -2, so
        // the side is -1, which the inspector shows as CW. A straight route gives 0 and takes 1.
        waypoints[i].side = cross(*c - prev, next - prev) >= 0.0 ? 1.0 : -1.0;
    }
}

// Takes the route by value because the caller moves it out of the very gesture that the first
// statement overwrites. Going idle first means a refused cable ends its route too.
void finish_cable(const EditParts& parts, gesture::CableRoute route, bool by_release, const ToolInput& in) {
    parts.tools.gesture = gesture::Idle{};
    Scene& scene = parts.doc.scene;
    const std::optional<std::uint64_t> winch = winch_pulley(scene, route.anchor);
    Anchor end_anchor;
    Vec2 end_point;
    // Only a drag's release looks for a pulley to end on, and passes over the one it started on. A
    // click on a new pulley never gets here, as cable_frame adds it as a waypoint.
    const Body* pulley = by_release ? pulley_at(scene, in.p, winch) : nullptr;
    if (pulley) {
        end_anchor = BodyAnchor{pulley->id, {0.0, 0.0}};
        end_point = pulley->pos;
    } else {
        const AnchorPick pick = pick_body(scene, parts.view.camera, parts.view.options, false, in.p);
        end_anchor = pick.anchor;
        end_point = pick.point;
    }
    // A short span is refused only without waypoints, since a route round pulleys may end near its
    // start. The negated test also catches a distance that is not a number.
    if (!(length(end_point - route.point) > kShortestCable) && route.waypoints.empty()) {
        if (!finite(end_point))
            set_status(parts.status, "Nothing attached: the cable needs a finite end point");
        return;
    }
    if (!body_exists(scene, route.anchor)) return;
    // A pulley deleted while the route was being clicked is no longer on it.
    std::erase_if(route.waypoints, [&](const PulleyWaypoint& w) { return !find_body(scene, w.body_id); });
    // Has to follow the clean-up, because a wrap side depends on the neighbouring pulleys that
    // remain. It replaces the provisional side given at the click.
    choose_sides(scene, route.waypoints, route.point, end_point);
    // The id is taken once the cable is known to be made.
    Cable cable = new_cable(scene, 0, fmt::format("T{}", scene.cables.size() + 1),
                            {.a = route.anchor,
                             .b = end_anchor,
                             .pulleys = std::move(route.waypoints),
                             .color = {90, 102, 120},
                             .fallback_length = length(end_point - route.point)});
    // Pulleys stacked on the ends leave a cable of no length, which nothing could hold taut.
    if (!(cable.length > kShortestCable)) {
        set_status(parts.status, "Nothing attached: the cable's ends and pulleys leave it no length");
        return;
    }
    // The step is taken before the id, so undo also covers what take_id changes in the scene.
    take_undo_step(parts.doc);
    cable.id = take_id(scene);
    scene.cables.push_back(std::move(cable));
    parts.doc.selection = Selection{SelectionKind::Cable, scene.cables.back().id};
    sync_after_edit(parts.doc, parts.run);
}

void cable_frame(const EditParts& parts, const ToolInput& in) {
    // A reference into the live gesture: setting dragged here is remembered for later frames, and
    // the route must not be used after finish_cable has taken it.
    auto& route = std::get<gesture::CableRoute>(parts.tools.gesture);
    bool by_release = false;
    // Once the pointer has been far enough away with the button down, dragged stays set, even if
    // it comes back closer.
    if (in.primary_held && length(in.p - route.point) * parts.view.camera.scale > kCableDragPx) {
        route.dragged = true;
        // A release can end only a route without waypoints. From the first pulley clicked, it
        // takes another click to finish.
        by_release = in.primary_released && route.waypoints.empty();
    } else {
        // Covers a release on a frame where the button no longer counts as held, or with the
        // pointer back within the limit: the remembered drag still finishes the cable.
        by_release = route.dragged && in.primary_released && route.waypoints.empty();
    }
    // A click must be over the canvas to count, whereas a drag may be released elsewhere.
    const bool click = in.primary_pressed && in.over;
    if (!click && !by_release) return;
    if (click && !by_release) {
        // The starting pulley is passed over, so clicking it does not make it a waypoint of its
        // own cable.
        const std::optional<std::uint64_t> winch = winch_pulley(parts.doc.scene, route.anchor);
        if (const Body* pulley = pulley_at(parts.doc.scene, in.p, winch)) {
            // A pulley is listed once at most. Clicking one that is already on the route falls
            // through and ends the cable there.
            const bool listed = std::any_of(route.waypoints.begin(), route.waypoints.end(),
                                            [&](const PulleyWaypoint& w) { return w.body_id == pulley->id; });
            if (!listed) {
                // The side is only provisional; choose_sides sets it once the whole route is
                // known.
                route.waypoints.push_back({pulley->id, -1.0, true});
                route.dragged = false;
                return;
            }
        }
    }
    finish_cable(parts, std::move(route), by_release, in);
}

// --- Belt -------------------------------------------------------------------------------------------------

void belt_press(const EditParts& parts, const ToolInput& in) {
    // In connector mode a press places one connector and starts no route.
    if (parts.tools.belt_connector_mode) {
        place_belt_connector(parts, in.p);
        return;
    }
    gesture::BeltNodes nodes;
    // The click is resolved against the still empty list, and its id becomes the first stop, the
    // one that later closes the circuit.
    nodes.connector_ids.push_back(belt_tool_click(parts, nodes, in.p));
    parts.tools.gesture = std::move(nodes);
}

void close_belt(const EditParts& parts) {
    // Moved out before the gesture goes idle, which destroys the stored list. A caller's reference
    // into it is dead afterwards, so belt_frame touches nothing more once it has closed.
    gesture::BeltNodes nodes = std::move(std::get<gesture::BeltNodes>(parts.tools.gesture));
    parts.tools.gesture = gesture::Idle{};
    close_belt_circuit(parts, std::move(nodes));
}

void belt_frame(const EditParts& parts, const ToolInput& in) {
    auto& nodes = std::get<gesture::BeltNodes>(parts.tools.gesture);
    // The count before this frame's click; the closing tests need two stops already picked.
    const std::size_t n = nodes.connector_ids.size();
    // The toolkit reports a double click on its second release; the second press has added nothing (the
    // connector under it was picked already).
    if (in.double_click && n >= 2) {
        close_belt(parts);
        return;
    }
    if (!(in.primary_pressed && in.over)) return;
    // Relies on the list having a first stop, which belt_press and the inspector's start button
    // both put there.
    const std::uint64_t first = nodes.connector_ids.front();
    // Tested before belt_tool_click, so a press on the first stop closes the circuit without
    // asking for a connector.
    if (n >= 2 && pick_belt_stop(parts.doc.scene, nodes, parts.view.camera, in.p) == first) {
        close_belt(parts);
        return;
    }
    const std::uint64_t c = belt_tool_click(parts, nodes, in.p);
    auto& ids = nodes.connector_ids;
    // Closes as well when the click resolves to the first stop by this way. With just one stop
    // picked, the same click is a duplicate and changes nothing.
    if (n >= 2 && c == first) {
        close_belt(parts);
    } else if (std::find(ids.begin(), ids.end(), c) == ids.end()) {
        // Reached only for an id not yet in the list, so a circuit visits a connector once and
        // keeps the order of the clicks.
        ids.push_back(c);
    }
}

// --- Pin / Motor ------------------------------------------------------------------------------------------

void pin_press(const EditParts& parts, const ToolInput& in) {
    Scene& scene = parts.doc.scene;
    std::vector<std::uint64_t> under;
    // Walks the bodies backwards, as later ones lie on top, so under[0] is the topmost body and
    // under[1] the next one down.
    for (auto it = scene.bodies.rbegin(); it != scene.bodies.rend(); ++it)
        if (body_contains_point(*it, in.p)) under.push_back(it->id);
    if (under.empty()) {
        set_status(parts.status, "Click on a body or pulley to attach a pin / motor");
        return;
    }
    const Body& b1 = *find_body(scene, under[0]);
    // Only a pulley with nothing else under the pointer takes this path. A pulley lying over
    // another body gets an ordinary pin joining the two.
    if (std::holds_alternative<PulleyShape>(b1.shape) && under.size() == 1) {
        // A pulley already turning on its motor stays as it is: no undo step for a click that changed
        // nothing.
        const Scene before = scene;
        const std::optional<std::uint64_t> axle = ensure_pulley_axle(scene, b1.id);
        for (PinJoint& pin : scene.pins) {
            // Without an axle no pin matches, so nothing is switched on or selected.
            if (!axle || pin.id != *axle) continue;
            switch_on_pulley_motor(pin);
            parts.doc.selection = Selection{SelectionKind::Pin, pin.id};
        }
        // The copy from before the click becomes the undo step, but only if the axle or motor
        // really changed the scene.
        if (!(scene == before)) parts.doc.history.push(before);
        sync_after_edit(parts.doc, parts.run);
        set_status(parts.status, "Attached motor to pulley wheel (adjust speed & torque in Inspector)");
        return;
    }
    take_undo_step(parts.doc);
    // At 50 px per metre the 12 px limit is 0.24 m. Within it the pin takes the exact centre and
    // is not snapped.
    Vec2 q =
        length(in.p - b1.pos) * parts.view.camera.scale < kPinCentrePx ? b1.pos : snapped(parts.view, in.p);
    // The snapped point might not be finite; the body's centre stands in for it, so the pin is
    // still made.
    if (!finite(q)) q = b1.pos;
    Anchor b = WorldAnchor{q};
    // A single body is pinned to the world. Of several, the top two are joined and any below them
    // are ignored.
    if (under.size() > 1) {
        const Body& b2 = *find_body(scene, under[1]);
        b = BodyAnchor{b2.id, world_to_body(b2, q)};
    }
    const std::uint64_t id = take_id(scene);
    // Both anchors come from the same point q, each in its own body's frame, so the two ends meet
    // when the pin is made.
    scene.pins.push_back(new_pin_joint(id, fmt::format("H{}", scene.pins.size() + 1),
                                       {.a = BodyAnchor{b1.id, world_to_body(b1, q)}, .b = b}));
    parts.doc.selection = Selection{SelectionKind::Pin, id};
    sync_after_edit(parts.doc, parts.run);
}

// --- Force ------------------------------------------------------------------------------------------------

void force_press(const EditParts& parts, const ToolInput& in) {
    // Static bodies are left out of the search, so a dynamic body beneath one can still be
    // grabbed.
    if (const Body* b =
            topmost_body_at(parts.doc.scene.bodies, in.p, [](const Body& body) { return !body.is_static; })) {
        const Vec2 d = in.p - b->pos;
        const Vec2 local =
            length(d) * parts.view.camera.scale < kForceCentrePx ? Vec2{} : world_to_body(*b, in.p);
        // The start point is computed back from the local one, so a grab drawn to the centre also
        // measures its drag from there.
        parts.tools.gesture = gesture::ForceDrag{local, body_to_world(*b, local), b->id};
        return;
    }
    set_status(parts.status, "Click a dynamic body and drag to apply a force vector");
}

void force_release(const EditParts& parts, const gesture::ForceDrag& s, const ToolInput& in) {
    const Vec2 d = in.p - s.point;
    const double l = length(d);
    // A distance that is not a number ends here without a word; an infinite one goes on and is
    // reported below.
    if (!(l > kShortestLink)) return;
    // The drag's length on screen sets the force: 2 m at 50 px per metre is 100 px, and a vector
    // scale of 2 makes that 50 N. The scale counts as at least 0.5, which rules out a division by
    // zero, and the result is at least 1 N.
    const double magnitude = std::max(
        std::round(l * parts.view.camera.scale / std::max(parts.view.options.vector_scale, 0.5)), 1.0);
    // Rounded to whole degrees from the x axis, between -180 and 180: a drag of (1, 1) gives 45.
    const double angle = std::round(std::atan2(d.y, d.x) * kDegPerRad);
    if (!std::isfinite(magnitude) || !std::isfinite(angle)) {
        set_status(parts.status, "Nothing applied: the force needs a finite length and direction");
        return;
    }
    // The body may have been deleted since the press, in which case the drag ends with nothing
    // made.
    if (!find_body(parts.doc.scene, s.body_id)) return;
    take_undo_step(parts.doc);
    Scene& scene = parts.doc.scene;
    const std::uint64_t id = take_id(scene);
    scene.forces.push_back(new_applied_force(id, fmt::format("F{}", scene.forces.size() + 1),
                                             {.body_id = s.body_id,
                                              .local_point = s.local_point,
                                              .magnitude = magnitude,
                                              .angle_deg = angle,
                                              .color = {239, 68, 68}}));
    parts.doc.selection = Selection{SelectionKind::Force, scene.forces.back().id};
    sync_after_edit(parts.doc, parts.run);
}

}  // namespace

void link_tool_press(const EditParts& parts, const ToolInput& in) {
    // A pointer position that is not finite starts nothing, so the points stored at the press are
    // not taken from one.
    if (!finite(in.p)) return;
    switch (parts.tools.tool) {
        case Tool::Spring:
        case Tool::Rod: {
            const AnchorPick pick =
                pick_body(parts.doc.scene, parts.view.camera, parts.view.options, true, in.p);
            // Springs and rods share one gesture; the flag fixes the kind at the press, so
            // changing the tool during the drag does not alter it.
            parts.tools.gesture =
                gesture::LinkDrag{pick.anchor, pick.point, parts.tools.tool == Tool::Spring};
            break;
        }
        case Tool::Cable:
            cable_press(parts, in);
            break;
        case Tool::Belt:
            belt_press(parts, in);
            break;
        case Tool::PinMotor:
            pin_press(parts, in);
            break;
        case Tool::Force:
            force_press(parts, in);
            break;
        default:
            break;
    }
}

void link_tool_frame(const EditParts& parts, const ToolInput& in) {
    // A finished cable leaves the gesture idle, so the belt test after it fails and at most one of
    // the two runs in a frame.
    if (std::holds_alternative<gesture::CableRoute>(parts.tools.gesture)) cable_frame(parts, in);
    if (std::holds_alternative<gesture::BeltNodes>(parts.tools.gesture)) belt_frame(parts, in);
}

// Works on the gesture handed in. True means that it was a link or force drag, even if the release
// then made nothing; false leaves other gestures to the caller.
bool link_tool_release(const EditParts& parts, const Gesture& taken, const ToolInput& in) {
    if (const auto* s = std::get_if<gesture::LinkDrag>(&taken)) {
        link_release(parts, *s, in);
        return true;
    }
    if (const auto* s = std::get_if<gesture::ForceDrag>(&taken)) {
        force_release(parts, *s, in);
        return true;
    }
    return false;
}

}  // namespace kinora::classic
