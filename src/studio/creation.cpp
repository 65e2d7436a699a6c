/*
 * Turns a drag on the canvas, given as two points, a kind text and for some kinds a list of
 * points, into bodies, fluids, links and electric devices. The public functions run their work
 * through creation_frame, which takes the undo step, lets a make function change the scene,
 * selects what it returns and finishes the edit. A make function answers an empty optional when
 * the input gives nothing to build. Links find what they hold by asking for the newest body under
 * a point, and store the point in that body's own coordinates. Springs and rods are also tested
 * before the undo step, since they are the links that can be refused with a message.
 */
#include "studio/creation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/field_ranges.h"
#include "model/angles.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/polygon.h"
#include "physics/previews.h"
#include "studio/session.h"

namespace kinora {

namespace {

// True for an empty list, so callers that need a minimum number of points test the size
// themselves.
bool all_finite(const std::vector<Vec2>& points) {
    return std::all_of(points.begin(), points.end(), [](Vec2 p) { return finite(p); });
}

// Numbers a label from the count of items present, so labels are not unique: with m1, m2 and m3 in
// the scene, deleting m1 leaves two bodies and the next is m3 again. Ids, not labels, tell items
// apart. The pattern is checked at run time, so it must hold one valid placeholder.
std::string numbered(const char* pattern, size_t count) {
    return fmt::format(fmt::runtime(pattern), count + 1);
}

// The newest body containing p, skipping static ones when asked; searching from index `before` down.
const Body* newest_containing(const Scene& scene, Vec2 p, bool skip_static, size_t before) {
    // The index is lowered before the body is read, so `before` itself is left out and an empty
    // scene ends the loop at once. A body later in the list counts as newer.
    for (size_t i = std::min(before, scene.bodies.size()); i-- > 0;) {
        const Body& body = scene.bodies[i];
        if (skip_static && body.is_static) continue;
        if (body_contains_point(body, p)) return &body;
    }
    return nullptr;
}

const Body* newest_containing(const Scene& scene, Vec2 p, bool skip_static = false) {
    return newest_containing(scene, p, skip_static, scene.bodies.size());
}

// The point is stored in the body's coordinates so that the anchor moves and turns with it. Static
// bodies count as well; with no body there, the anchor is a fixed world point.
Anchor anchor_at(const Scene& scene, Vec2 p) {
    if (const Body* body = newest_containing(scene, p)) return BodyAnchor{body->id, world_to_body(*body, p)};
    return WorldAnchor{p};
}

// A body with its shape's own friction, bounce, colour and fixing; its mass from the scene's density.
Body dense_body(Scene& scene, std::string label, BodyShape shape, Vec2 pos) {
    // The id is taken now, but the body is not part of the scene until add_body pushes it. The
    // density is set after construction because the mass follows from the finished shape.
    Body body = new_body(take_id(scene), std::move(label), std::move(shape), pos);
    set_body_density(body, scene.settings.default_density);
    return body;
}

// The id is copied before the body is moved from. The push may move the scene's bodies in memory,
// so pointers and references to them must not be used afterwards.
Selection add_body(Scene& scene, Body body) {
    const uint64_t id = body.id;
    scene.bodies.push_back(std::move(body));
    return {SelectionKind::Body, id};
}

// Options that are not an object, a missing key, a value that is not a number and a non-finite one
// all give the fallback. No range is applied here; callers clamp.
double option_number(const Json& options, const char* key, double fallback) {
    if (!options.is_object()) return fallback;
    auto member = options.find(key);
    if (member == options.end() || !member->is_number()) return fallback;
    const double v = member->get<double>();
    return std::isfinite(v) ? v : fallback;
}

// Cogwheel teeth: a non-negative JSON integer, kept to the tooth steppers' range; 12 otherwise.
uint32_t option_teeth(const Json& options) {
    // The JSON text 24 passes the unsigned test, while 24.0 and -3 do not and give 12 teeth.
    if (!options.is_object()) return 12;
    auto member = options.find("teeth");
    if (member == options.end() || !member->is_number_unsigned()) return 12;
    return studio_range(field_name<&CogwheelShape::teeth>).clamp_count(member->get<uint64_t>());
}

// Places a cogwheel at the click, or moves and turns it so that it meshes with a cog already near.
// Partners are tried in scene order, so with two in reach the older one wins even if the other is
// closer.
std::optional<Selection> make_cogwheel(Scene& scene, Vec2 p0, double r, const Json& options) {
    const uint32_t n = option_teeth(options);
    // The radius option is at least 0.15 m already, so the standard depth's floor never acts here.
    const double depth = standard_tooth_depth(n, r);
    Vec2 pos = p0;
    double angle = 0.0;
    for (const Body& partner : scene.bodies) {
        const auto* cog = std::get_if<CogwheelShape>(&partner.shape);
        // Reach is three times the new radius, measured from the partner's centre: 1.5 m for a
        // radius of 0.5. The comparison is negated so that a distance that is not a number also
        // skips the partner.
        if (!cog || !(length(p0 - partner.pos) < 3.0 * r)) continue;
        // Mesh with the first cog in reach: centres r + r_o apart, a tooth of one in a gap of the other.
        const double r_other = std::max(cog->radius, 0.15);
        const double n_other = clamp_teeth(cog->teeth);
        const Vec2 offset = p0 - partner.pos;
        const double gap = length(offset);
        // A click exactly on the partner's centre has no direction, and the zero vector avoids a
        // division by zero.
        const Vec2 u = gap > 1e-12 ? offset / gap : Vec2{};
        // Keeps the direction of the click but sets the distance to the sum of the radii. With r
        // 0.5, a partner of radius 1 at the origin and a click at (1.2, 0), the new centre is
        // (1.5, 0).
        pos = partner.pos + (r + r_other) * u;
        const Vec2 dir = pos - partner.pos;
        const double phi = std::atan2(dir.y, dir.x);
        // phi + pi points from the new cog back at its partner. The term with n_other is the
        // contact point counted in partner teeth, and 0.5 minus it is the matching place in the
        // new cog's own pitch of 2 pi / n. With phi and the partner's angle at 0 and 12 teeth, the
        // angle is 180 - 15 = 165 degrees; with a 12-tooth partner turned by 15 degrees it is 180
        // - 30 = 150.
        angle = phi + kPi - (0.5 - (phi - partner.angle) * n_other / (2.0 * kPi)) * 2.0 * kPi / n;
        break;
    }
    // A partner with a broken position or angle can spoil the result, so it is tested before an id
    // is taken or anything is added.
    if (!finite(pos) || !std::isfinite(angle)) return std::nullopt;
    Body body = dense_body(scene, fmt::format("Cog {}T", n), CogwheelShape{r, n, depth}, pos);
    body.angle = angle;
    return add_body(scene, std::move(body));
}

std::optional<Selection> make_polygon(Scene& scene, Vec2 c, double w, double h, const std::vector<Vec2>& pts,
                                      const Json& options) {
    std::vector<Vec2> outline;
    // Three or more points are an outline drawn in world coordinates and are used as they are.
    // With fewer, a ready-made form is built around the origin and then shifted to the centre of
    // the drag.
    if (pts.size() > 2) {
        outline = pts;
    } else {
        // Half the diagonal of the drag, which counts as at least 0.6: a drag of 3 by 4 gives 2.5,
        // and a plain click, with both sides at 0.35, gives 0.3.
        const double radius = std::max(std::sqrt(w * w + h * h), 0.6) / 2.0;
        std::string mode = "5";
        if (options.is_object()) {
            if (auto member = options.find("poly_mode"); member != options.end() && member->is_string()) {
                mode = member->get<std::string>();
            }
        }
        if (mode == "star") {
            outline = star_polygon(5, radius, 0.44 * radius, 0.0);
        } else if (mode == "lbracket") {
            outline = l_bar_polygon(1.8 * radius, 1.6 * radius, 0.5 * radius);
        } else if (mode == "6") {
            outline = regular_polygon(6, radius, 0.0);
        } else {
            // Any other mode text, 5 included, ends here: a pentagon with its first corner on the
            // positive x side and the others 72 degrees apart.
            const double r = std::max(radius, 0.15);
            for (int k = 0; k < 5; ++k) {
                const double a = deg_to_rad(k * 72.0);
                outline.push_back({r * std::cos(a), r * std::sin(a)});
            }
        }
        for (auto& v : outline) v += c;
    }
    // make_shape sends polygons here before its own test of the drag points, so a non-finite value
    // from either source has to be stopped at this line.
    if (!all_finite(outline)) return std::nullopt;
    // The cleaned outline supplies both the vertices and, through its centroid, the body's
    // position. An outline that cannot be cleaned makes nothing.
    auto cleaned = normalize_polygon(outline);
    if (!cleaned) return std::nullopt;
    bool is_static = false;
    if (options.is_object()) {
        if (auto member = options.find("is_static"); member != options.end() && member->is_boolean()) {
            is_static = member->get<bool>();
        }
    }
    // A fixed polygon keeps its mass from density too.
    Body body = dense_body(scene, numbered("Poly {}", scene.bodies.size()), PolygonShape{cleaned->vertices},
                           cleaned->centroid);
    body.is_static = is_static;
    return add_body(scene, std::move(body));
}

std::optional<Selection> make_shape(Scene& scene, const std::string& kind, Vec2 p0, Vec2 p1,
                                    const std::vector<Vec2>& pts, const Json& options) {
    // Sizes come from absolute differences, so the drag may go in any direction. A click without a
    // drag still gives a 0.35 by 0.35 item centred on the click.
    const Vec2 c = (p0 + p1) * 0.5;
    const double w = std::max(std::abs(p1.x - p0.x), 0.35);
    const double h = std::max(std::abs(p1.y - p0.y), 0.35);
    // Used by the round kinds, whose size comes from the options and not from the drag: 0.5 when
    // absent, and 9 becomes 5.
    const double r = std::clamp(option_number(options, "radius", 0.5), 0.15, 5.0);
    // Counted before anything is added. It numbers the labels, and for a wheel it is also the
    // index the new body will get.
    const size_t bodies = scene.bodies.size();
    // Goes before the test of p0 and p1 because a drawn outline does not use them.
    if (kind == "polygon") return make_polygon(scene, c, w, h, pts, options);
    if (!finite(p0) || !finite(c) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    if (kind == "wall") {
        Body wall = new_body(take_id(scene), numbered("Wall {}", bodies), BoxShape{w, h}, c);
        wall.is_static = true;
        wall.color = {100, 116, 139};
        return add_body(scene, std::move(wall));
    }
    if (kind == "ramp") {
        // The ramp has larger minimums than w and h carry, so it starts again from the raw drag.
        // The last value is true for a drag to the right, and for a click, where both x are equal.
        const RampShape ramp{std::max(std::abs(p1.x - p0.x), 0.8), std::max(std::abs(p1.y - p0.y), 0.5),
                             p1.x >= p0.x};
        return add_body(scene, new_body(take_id(scene), numbered("Ramp {}", bodies), ramp, c));
    }
    if (kind == "circle") {
        return add_body(scene, dense_body(scene, numbered("m{}", bodies), CircleShape{r}, p0));
    }
    if (kind == "pulley") {
        return add_body(scene,
                        new_body(take_id(scene), numbered("Pulley {}", bodies), PulleyShape{0.38}, p0));
    }
    if (kind == "fluid") {
        // The id is kept in a variable because both the new zone and the returned selection need
        // it.
        const uint64_t id = take_id(scene);
        scene.fluids.push_back(new_fluid_zone(id, numbered("Liquid {}", scene.fluids.size()),
                                              {.pos = c,
                                               .width = std::max(std::abs(p1.x - p0.x), 1.0),
                                               .height = std::max(std::abs(p1.y - p0.y), 0.8)}));
        return Selection{SelectionKind::Fluid, id};
    }
    if (kind == "wheel") {
        const double grip =
            studio_range(field_name<&WheelShape::grip>).clamp(option_number(options, "grip", 1.0));
        Body wheel = dense_body(scene, numbered("Wheel {}", bodies), WheelShape{r, grip}, p0);
        const uint64_t wheel_id = wheel.id;
        // Pushed before the host is looked up, since the push may move the bodies and leave an
        // earlier pointer dangling. The lookup starts below index `bodies`, which is the wheel's
        // own place, so the wheel cannot be found as its own host.
        scene.bodies.push_back(std::move(wheel));
        // A wheel clicked onto a body turns on an axle there.
        if (const Body* host = newest_containing(scene, p0, false, bodies)) {
            const uint64_t id = take_id(scene);
            scene.pins.push_back(new_pin_joint(id, numbered("Axle {}", scene.pins.size()),
                                               {.a = BodyAnchor{wheel_id, {0.0, 0.0}},
                                                .b = BodyAnchor{host->id, world_to_body(*host, p0)}}));
        }
        return Selection{SelectionKind::Body, wheel_id};
    }
    if (kind == "cogwheel") return make_cogwheel(scene, p0, r, options);
    // A kind text that matched nothing above makes a box, so there is no error for an unknown one.
    return add_body(scene, dense_body(scene, numbered("m{}", bodies), BoxShape{w, h}, c));
}

// The connector a belt point lands on: an existing one in reach, else a new one on a body or in the air.
uint64_t belt_connector_at(Scene& scene, Vec2 p) {
    // The first connector in reach is reused, which is how two belts come to share one. A mounted
    // connector is measured where its body is now; the stored position serves when it has no body
    // or the body is not found.
    for (const auto& connector : scene.belt_connectors) {
        Vec2 centre = connector.pos;
        if (connector.body_id) {
            if (const Body* host = find_body(scene, *connector.body_id))
                centre = body_to_world(*host, connector.local_offset);
        }
        // The reach is the radius plus 0.25, so a connector of radius 0.32 is picked up to 0.57
        // from its centre.
        if (length(centre - p) <= connector.radius + 0.25) return connector.id;
    }
    const std::string label = numbered("B{}", scene.belt_connectors.size());
    if (const Body* host = newest_containing(scene, p)) {
        const Body copy = *host;
        // A new connector on a body gets the offset (0, 0) and not the clicked point, so a click
        // near the rim does not mount it off centre.
        scene.belt_connectors.push_back(new_mounted_connector(take_id(scene), label, copy, {0.0, 0.0}));
    } else {
        scene.belt_connectors.push_back(new_idler_connector(take_id(scene), label, p, 0.32));
    }
    return scene.belt_connectors.back().id;
}

std::optional<Selection> make_belt(Scene& scene, const std::vector<Vec2>& pts) {
    if (pts.size() < 2) return std::nullopt;
    std::vector<uint64_t> ids;
    std::vector<Vec2> points;
    for (Vec2 p : pts) {
        // Tested before the lookup, so that points past the limit do not create connectors the
        // belt would never use.
        if (ids.size() == kMaxBeltNodes) break;  // the belt the file can hold: its first points
        const uint64_t id = belt_connector_at(scene, p);
        // A point that lands on a connector already in the route is skipped, so clicking A, B and
        // A again to close the loop gives the two nodes A and B. The ids and points are pushed
        // together and stay the same length.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(id);
        points.push_back(p);
    }
    if (ids.size() < 2) return std::nullopt;
    // One winding sign, taken from the clicked points in their drawn order, is given to each node,
    // so the belt runs around its connectors on one side.
    const double side = polygon_winding_sign(points);
    std::vector<BeltNode> nodes;
    for (uint64_t id : ids) nodes.push_back({id, side});
    const uint64_t belt_id = take_id(scene);
    scene.belts.push_back(
        new_belt(scene, belt_id, numbered("Belt {}", scene.belts.size()), std::move(nodes)));
    return Selection{SelectionKind::Belt, belt_id};
}

// Each pulley is wrapped on the outside of the turn the route makes there, so that the cable passes
// over it (away from the line between its neighbours) whichever way it was drawn; a straight route
// keeps the counter-clockwise wrap.
void choose_wrap_sides(const Scene& scene, std::vector<PulleyWaypoint>& pulleys, Vec2 start, Vec2 end) {
    // The ids must belong to bodies in the scene, because the lookup is not tested for null;
    // make_link collects them from the scene's own bodies just before.
    std::vector<Vec2> centres;
    for (const PulleyWaypoint& w : pulleys) centres.push_back(find_body(scene, w.body_id)->pos);
    for (size_t i = 0; i < pulleys.size(); ++i) {
        const Vec2 c = centres[i];
        // The same pulley clicked twice in a row is one turn: its neighbours are the points around both.
        Vec2 prev = start;
        for (size_t j = i; j-- > 0;) {
            if (!(centres[j] == c)) {
                prev = centres[j];
                break;
            }
        }
        Vec2 next = end;
        for (size_t j = i + 1; j < pulleys.size(); ++j) {
            if (!(centres[j] == c)) {
                next = centres[j];
                break;
            }
        }
        // The sign tells which way the route turns at the pulley. From (0, 0) over (1, 1) to (2,
        // 0) the cross product is 1 * 0 - 1 * 2 = -2, giving -1; drawn from the other end it is 2,
        // giving 1. On a straight route it is 0, which counts as 1.
        pulleys[i].side = cross(c - prev, next - prev) >= 0.0 ? 1.0 : -1.0;
    }
}

std::optional<Selection> make_link(Scene& scene, const std::string& kind, Vec2 p0, Vec2 p1,
                                   const std::vector<Vec2>& pts) {
    const double d = length(p1 - p0);
    if (kind == "Cable" || kind == "Belt") {
        // These two kinds take their route from the point list, so that is what has to be finite;
        // the others are drawn from p0 to p1.
        if (!all_finite(pts)) return std::nullopt;
    } else if (!finite(p0) || !finite(p1) || !std::isfinite(d)) {
        return std::nullopt;
    }
    // The rest length is the drawn length, so a new spring starts relaxed. One drawn shorter than
    // 0.2 gets 0.2 and starts out compressed.
    if (kind == "Spring") {
        const uint64_t id = take_id(scene);
        scene.springs.push_back(new_spring(id, numbered("Spring {}", scene.springs.size()),
                                           {.a = anchor_at(scene, p0),
                                            .b = anchor_at(scene, p1),
                                            .k = 35.0,
                                            .rest_length = std::max(d, 0.2),
                                            .damping = 0.25,
                                            .color = {217, 70, 239}}));
        return Selection{SelectionKind::Spring, id};
    }
    if (kind == "Rod") {
        const uint64_t id = take_id(scene);
        scene.rods.push_back(new_rod(id, numbered("Rod {}", scene.rods.size()),
                                     {.a = anchor_at(scene, p0),
                                      .b = anchor_at(scene, p1),
                                      .length = std::max(d, 0.15),
                                      .color = {148, 163, 184}}));
        return Selection{SelectionKind::Rod, id};
    }
    if (kind == "Force") {
        // Static bodies are looked through, so a force can be put on a movable body that lies
        // under a fixed one. With no movable body there, nothing is made.
        const Body* body = newest_containing(scene, p0, true);
        if (!body) return std::nullopt;
        const uint64_t id = take_id(scene);
        // The strength is ten times the drag length, kept between 1 and 200: a drag of 3 gives 30,
        // 0.05 gives 1, and 20 or more gives 200. The point of attack is stored in body
        // coordinates, the angle as the direction of the drag in the world.
        scene.forces.push_back(
            new_applied_force(id, numbered("F{}", scene.forces.size()),
                              {.body_id = body->id,
                               .local_point = world_to_body(*body, p0),
                               .magnitude = std::clamp(10.0 * d, 1.0, 200.0),
                               .angle_deg = rad_to_deg(std::atan2(p1.y - p0.y, p1.x - p0.x)),
                               .color = {239, 68, 68}}));
        return Selection{SelectionKind::Force, id};
    }
    if (kind == "Velocity") {
        // Adds no item: it sets the velocity of the movable body under the start of the drag, 3.5
        // times the drag vector, so (2, 0) gives (7, 0). The selection returned is that body.
        const Body* found = newest_containing(scene, p0, true);
        const Vec2 vel = 3.5 * (p1 - p0);
        if (!found || !finite(vel)) return std::nullopt;
        // The search returns a const pointer, so the body is fetched again by id to be changed.
        Body* body = find_body(scene, found->id);
        body->vel = vel;
        return Selection{SelectionKind::Body, body->id};
    }
    if (kind == "Pin") {
        const size_t count = scene.bodies.size();
        const Body* first = newest_containing(scene, p0, false, count);
        if (!first) return std::nullopt;
        // The second search starts below the first body's index, so it finds the next newest body
        // under the same point and never the first one again. If there is none, the pin holds the
        // first body to the world.
        const size_t first_index = static_cast<size_t>(first - scene.bodies.data());
        const Body* second = newest_containing(scene, p0, false, first_index);
        const uint64_t id = take_id(scene);
        scene.pins.push_back(
            new_pin_joint(id, numbered("Pin {}", scene.pins.size()),
                          {.a = BodyAnchor{first->id, world_to_body(*first, p0)},
                           .b = second ? Anchor(BodyAnchor{second->id, world_to_body(*second, p0)})
                                       : Anchor(WorldAnchor{p0})}));
        return Selection{SelectionKind::Pin, id};
    }
    if (kind == "Cable") {
        if (pts.size() < 2) return std::nullopt;
        std::vector<PulleyWaypoint> pulleys;
        // The first and last points are the cable's ends, so just the ones between them are
        // tested: with four points, the second and third. A middle point that hits no pulley is
        // dropped and does not bend the route.
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            for (const Body& body : scene.bodies) {
                if (std::holds_alternative<PulleyShape>(body.shape) && body_contains_point(body, pts[i])) {
                    // Active at once: a drawn cable runs over its pulleys, as it will after a save and load.
                    pulleys.push_back({body.id, 1.0, true});
                    break;
                }
            }
        }
        // The sides have to be settled here, because the pulley list is moved into the new cable
        // right after.
        choose_wrap_sides(scene, pulleys, pts.front(), pts.back());
        const uint64_t id = take_id(scene);
        Cable cable = new_cable(scene, id, numbered("T{}", scene.cables.size()),
                                {.a = anchor_at(scene, pts.front()),
                                 .b = anchor_at(scene, pts.back()),
                                 .pulleys = std::move(pulleys),
                                 .color = {168, 85, 247},
                                 .fallback_length = std::max(d, 0.2)});
        if (!std::isfinite(cable.length)) cable.length = std::max(d, 0.2);
        scene.cables.push_back(std::move(cable));
        return Selection{SelectionKind::Cable, id};
    }
    if (kind == "Belt") return make_belt(scene, pts);
    // A kind text that matches no link makes nothing.
    return std::nullopt;
}

// Every mode text the page does not name otherwise makes a motor.
ElectricDeviceKind device_kind(const std::string& mode) {
    // The texts are compared exactly, capitals included, so light in lower case gives a motor.
    if (mode == "Dynamo") return ElectricDeviceKind::Dynamo;
    if (mode == "Light") return ElectricDeviceKind::Light;
    if (mode == "Pump") return ElectricDeviceKind::Pump;
    if (mode == "Electromagnet") return ElectricDeviceKind::Electromagnet;
    return ElectricDeviceKind::Motor;
}

// A spring or rod holds two things together: one whose ends lie on the same body, or on one fixed point,
// would be a link that no one can see (a click without a drag makes one) and that only adds energy.
Status check_link_ends(const Scene& scene, const std::string& kind, Vec2 p0, Vec2 p1) {
    if (kind != "Spring" && kind != "Rod") return ok_status();
    if (!finite(p0) || !finite(p1)) return ok_status();  // nothing is made of those anyway
    const char* noun = kind == "Spring" ? "spring" : "rod";
    // The same search as anchor_at uses, so the bodies compared here are the ones the link would
    // be attached to.
    const Body* a = newest_containing(scene, p0);
    const Body* b = newest_containing(scene, p1);
    // Comparing addresses is enough, since both point into the same list and nothing is added
    // between the two searches.
    if (a && a == b) {
        return make_error(fmt::format(
            "A {} cannot join a body to itself: drag from one body to another body or to a fixed point",
            noun));
    }
    // Two fixed points are refused when they are practically the same. With a body at one end and
    // none at the other, the link passes.
    if (!a && !b && length(p1 - p0) < 1e-9) {
        return make_error(fmt::format("A {} needs two ends apart: drag from one point to another", noun));
    }
    return ok_status();
}

// Undo step first; the reset target and the runtime follow the edit, whatever it made.
template <typename Make>
void creation_frame(StudioState& state, Make make) {
    take_undo_step(state.doc);
    // An empty result leaves the previous selection in place. finish_edit runs either way, so an
    // edit that made nothing is closed like any other.
    if (auto made = make(state.doc.scene)) state.doc.selection = *made;
    finish_edit(state.doc, ResetTarget::Follows);
}

}  // namespace

void create_shape(StudioState& state, const std::string& kind, double x0, double y0, double x1, double y1,
                  const std::vector<Vec2>& pts, const Json& options) {
    creation_frame(state, [&](Scene& scene) {
        return make_shape(scene, kind, {x0, y0}, {x1, y1}, pts, options);
    });
}

Status create_link(StudioState& state, const std::string& kind, double x0, double y0, double x1, double y1,
                   const std::vector<Vec2>& pts) {
    // Tested before creation_frame, so a refused link leaves neither an undo step nor any change,
    // which is what snapshot_after_checked counts on.
    if (Status ends = check_link_ends(state.doc.scene, kind, {x0, y0}, {x1, y1}); !ends) return ends;
    creation_frame(state, [&](Scene& scene) { return make_link(scene, kind, {x0, y0}, {x1, y1}, pts); });
    return ok_status();
}

void create_electric_device(StudioState& state, const std::string& mode, double wx, double wy) {
    creation_frame(state, [&](Scene& scene) -> std::optional<Selection> {
        const Vec2 at{wx, wy};
        if (!finite(at)) return std::nullopt;
        const uint64_t id = take_id(scene);
        // The label takes the mode text as it came while the kind goes through device_kind, so a
        // text such as Fan gives a motor labelled Fan 1 in a scene without devices.
        ElectricDevice device = new_electric_device(
            id, fmt::format("{} {}", mode, scene.electric_devices.size() + 1), device_kind(mode), at);
        // Wires the device to the first circuit box that has an output port, using that box's
        // first one. Boxes without outputs are passed over, and if none has any, the source fields
        // stay as they were created.
        for (const auto& box : scene.circuits) {
            const auto outs = schematic_out_ports(box.schematic);
            if (outs.empty()) continue;
            device.source_circuit_id = box.id;
            device.source_port_id = outs.front().component_id;
            break;
        }
        // A motor dropped on a body also looks for a pin to turn; the other kinds get no target
        // here.
        if (device.kind == ElectricDeviceKind::Motor) {
            if (const Body* body = newest_containing(scene, at)) {
                // The id is copied out because the next call is handed the scene, and the body
                // pointer should not be relied on after it.
                const uint64_t body_id = body->id;
                if (auto axle = ensure_pulley_axle(scene, body_id)) {
                    device.target_pin_id = axle;
                } else {
                    // Takes the first pin that has this body as its `a` end. That is where
                    // make_shape puts a wheel when it adds an axle, so a motor dropped on such a
                    // wheel finds the axle. A pin that holds the body at its `b` end does not
                    // match.
                    for (const auto& pin : scene.pins) {
                        const auto* end = std::get_if<BodyAnchor>(&pin.a);
                        if (end && end->body_id == body_id) {
                            device.target_pin_id = pin.id;
                            break;
                        }
                    }
                }
            }
        }
        // Pushed last, once source and target are filled in, because the list receives a copy and
        // later changes to the local device would not reach the scene.
        scene.electric_devices.push_back(device);
        return Selection{SelectionKind::ElectricDevice, device.id};
    });
}

}  // namespace kinora
