/*
 * Adds links, forces and fluid zones to the session's scene, and removes these or bodies, on
 * request of an agent. For a link, add_constraint resolves both anchors, measures the distance
 * between them, takes an id and calls one make function, which fills a record with defaults, lets
 * the arguments override them and appends it only if no number was refused. Forces and fluids
 * follow the same pattern without anchors. A successful change ends with
 * refresh_session_after_edit, while error paths return without it.
 */
#include <cmath>

#include "editor/field_ranges.h"
#include "mcp/tool_args.h"
#include "mcp/tool_impl.h"
#include "model/editing.h"
#include "model/paths.h"
#include "model/text.h"
#include "scene_file/record_values.h"

namespace kinora::tools {

namespace {

constexpr Color kSpringColor = {16, 185, 129};
constexpr Color kCableColor = {148, 163, 184};
constexpr Color kRodColor = {100, 116, 139};
constexpr Color kForceColor = {236, 72, 153};
// Links shorter than this would make the solver divide by almost nothing.
constexpr double kMinLinkLength = agent_range(field_name<&Rod::length>).min;
// One constant serves as the lower bound for every default link length, so the build stops if
// springs and rods are ever given different minimums.
static_assert(agent_range(field_name<&Spring::rest_length>).min == kMinLinkLength);

std::string label_or(const Json& args, const std::string& fallback) {
    return optional_text(args, "label").value_or(fallback);
}

// Appends the new record and answers its scene-file form under `key`.
template <typename Record>
Json append_record(std::vector<Record>& list, Record record, Json (*to_value)(const Record&),
                   const char* key) {
    // The JSON is made first because the next line moves the record away; converting afterwards
    // would read a moved-from object.
    Json value = to_value(record);
    list.push_back(std::move(record));
    return single(key, std::move(value));
}

// Only a missing argument is reported here. The form of a present one is judged by parse_anchor,
// which gets the scene's bodies to work with.
Result<Anchor> read_anchor(const Scene& scene, const Json& args, const char* name) {
    const Json* value = find_arg(args, name);
    if (!value) return make_error(std::string("Missing anchor `") + name + "`");
    return parse_anchor(scene.bodies, *value);
}

Result<std::vector<PulleyWaypoint>> read_waypoints(const Scene& scene, const Json& args) {
    std::vector<PulleyWaypoint> waypoints;
    const Json* list = find_arg(args, "pulleys");
    // An absent or non-array `pulleys` is no error and gives a cable without waypoints. Inside an
    // array, however, one bad element fails the whole call.
    if (!list || !list->is_array()) return waypoints;
    for (const Json& element : *list) {
        Result<uint64_t> body_id = get_integer_arg(element, "body_id");
        if (!body_id) return make_error(body_id.error());
        if (!find_body(scene, *body_id))
            return make_error("Pulley body_id " + std::to_string(*body_id) + " not found");
        Result<std::optional<double>> side = get_number_arg(element, "side");
        if (!side) return make_error(side.error());
        // The side is reduced to its sign: 0 and 0.5 become 1, -3 becomes -1, and a missing side
        // counts as -1.
        waypoints.push_back(PulleyWaypoint{*body_id, side->value_or(-1.0) >= 0.0 ? 1.0 : -1.0, true});
    }
    return waypoints;
}

// Each link starts from the tool's defaults (its ends, a length as far as they are apart, the tool's
// colour), then takes the arguments of its fields.
Result<Json> make_spring(Scene& scene, const Json& args, uint64_t id, Anchor a, Anchor b, double d0) {
    // The default label follows the number of springs, not the id: with two springs present the
    // new one is "S3", whatever id it was given. The other make functions do the same with their
    // own letter.
    Spring spring = new_spring(id, "S" + std::to_string(scene.springs.size() + 1),
                               {.a = a, .b = b, .k = 50.0, .rest_length = d0, .color = kSpringColor});
    NumberArgs numbers(args);
    read_arguments(args, numbers, spring);
    if (numbers.failed()) return numbers.error();
    return append_record(scene.springs, std::move(spring), spring_to_value, "spring");
}

Result<Json> make_cable(Scene& scene, const Json& args, uint64_t id, Anchor a, Anchor b, double d0) {
    // The waypoints are read before the cable is built, since they are part of what new_cable
    // receives along with the scene; the straight distance d0 is only its fallback length.
    Result<std::vector<PulleyWaypoint>> waypoints = read_waypoints(scene, args);
    if (!waypoints) return make_error(waypoints.error());
    Cable cable = new_cable(
        scene, id, "T" + std::to_string(scene.cables.size() + 1),
        {.a = a, .b = b, .pulleys = std::move(*waypoints), .color = kCableColor, .fallback_length = d0});
    // Kept aside because read_arguments may overwrite cable.length. The test below is written as
    // !(length > 0), so a NaN would also fall back to this value.
    const double path_length = cable.length;
    NumberArgs numbers(args);
    read_arguments(args, numbers, cable);
    if (numbers.failed()) return numbers.error();
    // A length of zero or less is no length: the cable keeps its path's.
    if (!(cable.length > 0.0)) cable.length = path_length;
    return append_record(scene.cables, std::move(cable), cable_to_value, "cable");
}

Result<Json> make_rod(Scene& scene, const Json& args, uint64_t id, Anchor a, Anchor b, double d0) {
    Rod rod = new_rod(id, "R" + std::to_string(scene.rods.size() + 1),
                      {.a = a, .b = b, .length = d0, .color = kRodColor});
    NumberArgs numbers(args);
    read_arguments(args, numbers, rod);
    if (numbers.failed()) return numbers.error();
    return append_record(scene.rods, std::move(rod), rod_to_value, "rod");
}

// A pin takes no length, so the distance between its anchors is not passed in. `motor` is true
// only for the kind "motor"; it is set as a starting value before the arguments are read.
Result<Json> make_pin(Scene& scene, const Json& args, uint64_t id, Anchor a, Anchor b, bool motor) {
    PinJoint pin = new_pin_joint(id, "H" + std::to_string(scene.pins.size() + 1),
                                 {.a = a, .b = b, .motor_enabled = motor});
    NumberArgs numbers(args);
    read_arguments(args, numbers, pin);
    if (numbers.failed()) return numbers.error();
    return append_record(scene.pins, std::move(pin), pin_joint_to_value, "pin");
}

// The remove functions return nothing, so a list that kept its size is the sign that no record had
// this id. That turns a silent no-op into an error the agent can read.
template <typename Record>
Status remove_by_id(std::vector<Record>& list, void (*remove)(std::vector<Record>&, uint64_t), uint64_t id,
                    const char* noun) {
    const size_t before = list.size();
    remove(list, id);
    if (list.size() == before) return make_error(std::string(noun) + " " + std::to_string(id) + " not found");
    return ok_status();
}

}  // namespace

Result<Json> add_constraint(McpSession& session, const Json& args) {
    Scene& scene = session.scene;
    Result<std::string> kind_arg = get_string_arg(args, "kind");
    if (!kind_arg) return make_error(kind_arg.error());
    const std::string kind = ascii_lower(*kind_arg);
    Result<Anchor> a = read_anchor(scene, args, "a");
    if (!a) return make_error(a.error());
    Result<Anchor> b = read_anchor(scene, args, "b");
    if (!b) return make_error(b.error());
    // An empty point means the anchor names a body the scene does not have. Both points must exist
    // before the distance can be taken and before an id is drawn.
    const std::optional<Vec2> pa = anchor_world_point(scene, *a);
    if (!pa) return make_error("Anchor `a` references unknown body_id");
    const std::optional<Vec2> pb = anchor_world_point(scene, *b);
    if (!pb) return make_error("Anchor `b` references unknown body_id");
    const uint64_t id = take_id(scene);
    const double d = length(*pb - *pa);
    // Anchors at the same place give d = 0, and the link then starts at kMinLinkLength. Because
    // the test is d > minimum, a NaN distance ends up there too.
    const double d0 = d > kMinLinkLength ? d : kMinLinkLength;
    // The result starts as the error for an unknown kind and is replaced by the branch that
    // matches, so no final else is needed. "hinge" and "motor" are accepted besides the four kinds
    // named in the message.
    Result<Json> made =
        make_error("Unknown constraint kind '" + kind + "'. Expected spring, cable, rod, or pin.");
    if (kind == "spring") {
        made = make_spring(scene, args, id, *a, *b, d0);
    } else if (kind == "cable") {
        made = make_cable(scene, args, id, *a, *b, d0);
    } else if (kind == "rod") {
        made = make_rod(scene, args, id, *a, *b, d0);
    } else if (kind == "pin" || kind == "hinge" || kind == "motor") {
        made = make_pin(scene, args, id, *a, *b, kind == "motor");
    }
    // A failed make function has appended nothing, so there is no edit to refresh for.
    if (made) refresh_session_after_edit(session);
    return made;
}

Result<Json> add_force(McpSession& session, const Json& args) {
    Scene& scene = session.scene;
    Result<uint64_t> body_id = find_body_arg(scene.bodies, args, "body_id", "body_label");
    if (!body_id) return make_error(body_id.error());
    NumberArgs numbers(args);
    const auto magnitude = numbers.get("magnitude");
    // Checked before the test for absence, so a magnitude that is present but malformed reports
    // its own error instead of "Missing".
    if (numbers.failed()) return numbers.error();
    if (!magnitude) return make_error("Missing `magnitude` (Newtons)");
    AppliedForce force;
    force.body_id = *body_id;
    force.magnitude = *magnitude;
    // These reads are not checked one by one: `numbers` remembers a failure, and the single test
    // after the last read covers them all. The values must not reach the scene before that test.
    force.angle_deg = numbers.get_or("angle_deg", 0.0);
    force.local_point = {numbers.get_or("local_x", 0.0), numbers.get_or("local_y", 0.0)};
    // A frequency outside the agent range is pulled to its nearest bound rather than refused.
    force.frequency_hz =
        agent_range(field_name<&AppliedForce::frequency_hz>).clamp(numbers.get_or("frequency_hz", 0.0));
    force.phase_deg = numbers.get_or("phase_deg", 0.0);
    if (numbers.failed()) return numbers.error();
    // Drawn after the last check that can fail, so a rejected request uses up no id.
    force.id = take_id(scene);
    force.label = label_or(args, "F" + std::to_string(scene.forces.size() + 1));
    force.local_frame = optional_bool(args, "local_frame").value_or(false);
    force.enabled = optional_bool(args, "enabled").value_or(true);
    force.color = kForceColor;
    Json result = append_record(scene.forces, std::move(force), applied_force_to_value, "force");
    refresh_session_after_edit(session);
    return result;
}

Result<Json> add_fluid(McpSession& session, const Json& args) {
    Scene& scene = session.scene;
    NumberArgs numbers(args);
    // Without arguments the zone is 6 by 4 at (0, 2). A bad `x` or `y` is not reported here but by
    // the failed() test below, because read_arguments shares the same `numbers`.
    const Vec2 pos = {numbers.get_or("x", 0.0), numbers.get_or("y", 2.0)};
    FluidZone fluid = new_fluid_zone(0, "Water " + std::to_string(scene.fluids.size() + 1),
                                     {.pos = pos, .width = 6.0, .height = 4.0});
    read_arguments(args, numbers, fluid);
    if (numbers.failed()) return numbers.error();
    // Replaces the 0 given above as a placeholder, once the numbers have passed. It has to happen
    // before append_record, which copies the id into the answer and stores the record.
    fluid.id = take_id(scene);
    Json result = append_record(scene.fluids, std::move(fluid), fluid_zone_to_value, "fluid");
    refresh_session_after_edit(session);
    return result;
}

Result<Json> remove_object(McpSession& session, const Json& args) {
    Scene& scene = session.scene;
    Result<std::string> kind_arg = get_string_arg(args, "kind");
    if (!kind_arg) return make_error(kind_arg.error());
    const std::string kind = ascii_lower(*kind_arg);
    uint64_t removed = 0;
    if (kind == "body") {
        // Bodies can be named by id or by label; the other kinds take an id only. remove_body gets
        // the whole scene, whereas the other removals are given just their own list.
        Result<uint64_t> id = find_body_arg(scene.bodies, args, "id", "label");
        if (!id) return make_error(id.error());
        remove_body(scene, *id);
        removed = *id;
    } else if (kind == "spring" || kind == "cable" || kind == "rod" || kind == "pin" || kind == "force" ||
               kind == "fluid") {
        Result<uint64_t> id = get_integer_arg(args, "id");
        if (!id) return make_error(id.error());
        // The last branch needs no test for "fluid" because the condition above lets only these
        // six kinds in. A new kind must therefore be added in both places, or it would be looked
        // up among the fluids.
        Status st = kind == "spring"  ? remove_by_id(scene.springs, remove_spring_by_id, *id, "Spring")
                    : kind == "cable" ? remove_by_id(scene.cables, remove_cable_by_id, *id, "Cable")
                    : kind == "rod"   ? remove_by_id(scene.rods, remove_rod_by_id, *id, "Rod")
                    : kind == "pin"   ? remove_by_id(scene.pins, remove_pin_by_id, *id, "Pin")
                    : kind == "force" ? remove_by_id(scene.forces, remove_force_by_id, *id, "Force")
                                      : remove_by_id(scene.fluids, remove_fluid_by_id, *id, "Fluid");
        if (!st) return make_error(st.error());
        removed = *id;
    } else {
        return make_error("Unknown kind '" + kind +
                          "'. Expected body, spring, cable, rod, pin, force, or fluid.");
    }
    refresh_session_after_edit(session);
    Json entry = Json::object();
    entry["kind"] = kind;
    // The resolved id, so a caller that removed a body by label learns which one it was.
    entry["id"] = removed;
    return single("removed", std::move(entry));
}

}  // namespace kinora::tools
