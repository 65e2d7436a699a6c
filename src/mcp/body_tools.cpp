/*
 * Carries out the tool calls that add a body to the scene and change an existing one. Adding first
 * turns the kind word into a shape with its defaults, then builds the body aside; changing works
 * on a copy. In both, a material comes first, then density, then mass, so the more direct argument
 * wins. Number arguments go through one NumberArgs, whose failures are asked for at set points,
 * the last just before the scene's bodies change. Both end by refreshing the session and returning
 * a summary of the body.
 */
#include <cmath>
#include <numbers>

#include "editor/field_ranges.h"
#include "editor/materials.h"
#include "mcp/records.h"
#include "mcp/tool_args.h"
#include "mcp/tool_impl.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "model/polygon.h"
#include "model/text.h"

namespace kinora::tools {

namespace {

// What a kind word decides: the shape, the start of a default label, and whether the body is
// static when the call does not say.
struct BodyKind {
    BodyShape shape;
    const char* prefix;
    bool is_static;
};

// The polygon's outline in the body frame, and where its centroid lies.
Result<NormalizedPolygon> polygon_outline(const Json& args, NumberArgs& numbers) {
    std::vector<Vec2> points;
    const Json* vertices = find_arg(args, "vertices");
    // A vertices array wins over a preset. If vertices is not an array, it is passed over and the
    // preset is used.
    if (vertices && vertices->is_array()) {
        for (const Json& v : *vertices) {
            Result<Vec2> point = parse_vertex(v);
            if (!point) return make_error(point.error());
            points.push_back(*point);
        }
    } else {
        const std::optional<std::string> preset = optional_text(args, "polygon_preset");
        if (!preset) return make_error("Polygon requires `vertices: [[x, y], ...]` or `polygon_preset`");
        double r = numbers.get_or("radius", 0.8);
        // Asked before r is used, so a bad radius is reported rather than shaped into a polygon.
        if (numbers.failed()) return numbers.error();
        const std::string word = ascii_lower(*preset);
        r = agent_range(kPolygonRadius).clamp(r);
        if (word == "l" || word == "l_bar") {
            // All three sizes scale with r: the default 0.8 gives 1.44, 1.28 and 0.416.
            points = l_bar_polygon(1.8 * r, 1.6 * r, 0.52 * r);
        } else if (word == "star") {
            // The second radius follows the first, 0.352 for 0.8, so the star keeps its
            // proportions at any size.
            points = star_polygon(counted_in_range(args, agent_range(kStarSides), 5), r, 0.44 * r, 0.0);
        } else if (word == "regular") {
            points = regular_polygon(counted_in_range(args, agent_range(kRegularSides), 5), r, 0.0);
        } else {
            return make_error("Unknown polygon_preset '" + word + "'");
        }
    }
    std::optional<NormalizedPolygon> outline = normalize_polygon(points);
    // Its moment of inertia grows with the square of its size: at the heaviest mass a body may take, one
    // that overflows would turn every step into a divergence.
    constexpr double kHeaviest = agent_range(field_name<&Body::mass>).max;
    // The empty outline is tested first because the inertia needs its vertices. Both failures give
    // the same message.
    if (!outline || !std::isfinite(polygon_inertia(outline->vertices, kHeaviest)))
        return make_error("Polygon must have >= 3 non-collinear vertices with non-zero area");
    return std::move(*outline);
}

// Picks the shape by its lower-case kind word. pos comes in as the position the caller read and is
// changed only for a polygon.
Result<BodyKind> body_kind(const std::string& kind, const Json& args, NumberArgs& numbers, Vec2& pos) {
    // Every value, given or the default, is clamped into the argument's range.
    auto sized = [&](const FieldRange& range, double fallback) {
        return range.clamp(numbers.get_or(range.field.key, fallback));
    };
    std::optional<BodyKind> out;
    if (kind == "box" || kind == "block") {
        const double w = sized(agent_range(field_name<&BoxShape::width>), 1.0);
        out = BodyKind{BoxShape{w, sized(agent_range(field_name<&BoxShape::height>), 1.0)}, "m", false};
    } else if (kind == "wall" || kind == "ground" || kind == "platform") {
        // The same shape as a box; only the default size, the label prefix and the static default
        // differ.
        const double w = sized(agent_range(field_name<&BoxShape::width>), 4.0);
        out = BodyKind{BoxShape{w, sized(agent_range(field_name<&BoxShape::height>), 0.5)}, "Wall", true};
    } else if (kind == "circle" || kind == "ball") {
        out =
            BodyKind{CircleShape{sized(agent_range(field_name<&CircleShape::radius>), 0.45)}, "Ball", false};
    } else if (kind == "ramp" || kind == "incline") {
        const double base = sized(agent_range(field_name<&RampShape::base>), 6.0);
        const double height = sized(agent_range(field_name<&RampShape::height>), 3.5);
        out = BodyKind{RampShape{base, height, optional_bool(args, "flip").value_or(false)}, "Ramp", true};
    } else if (kind == "pulley") {
        out = BodyKind{PulleyShape{sized(agent_range(field_name<&PulleyShape::radius>), 0.45)}, "P", true};
    } else if (kind == "wheel" || kind == "tire") {
        const double r = sized(agent_range(field_name<&WheelShape::radius>), 0.45);
        out = BodyKind{WheelShape{r, sized(agent_range(field_name<&WheelShape::grip>), 1.0)}, "W", false};
    } else if (kind == "cogwheel" || kind == "gear") {
        const double r = sized(agent_range(field_name<&CogwheelShape::radius>), 1.0);
        const uint32_t teeth = counted_in_range(args, agent_range(field_name<&CogwheelShape::teeth>), 12);
        // The default depth depends on the teeth and the radius, so both are settled first. The
        // bounds depend on the radius too, which is why the depth is clamped here and not through
        // sized().
        const double depth = numbers.get_or("tooth_depth", standard_tooth_depth(teeth, r));
        const ToothDepthBounds bounds = tooth_depth_bounds(r);
        out = BodyKind{CogwheelShape{r, teeth, std::clamp(depth, bounds.min, bounds.max)}, "G", false};
    } else if (kind == "polygon") {
        // For a polygon with corners (2,3), (4,3), (4,5) and (2,5) and no position, pos becomes
        // the centroid (3,4). Naming only x is enough to keep the caller's pos, with y at its
        // default of 2.
        Result<NormalizedPolygon> outline = polygon_outline(args, numbers);
        if (!outline) return make_error(outline.error());
        // Vertices given in world coordinates stand where they were given unless a position is named.
        if (find_arg(args, "vertices") && !find_arg(args, "x") && !find_arg(args, "y"))
            pos = outline->centroid;
        out = BodyKind{PolygonShape{std::move(outline->vertices)}, "Poly", false};
    } else {
        return make_error("Unknown body kind '" + kind +
                          "'. Expected box, wall, circle, ramp, pulley, cogwheel, wheel, or polygon.");
    }
    // A number that failed in any branch surfaces here, after the shape was built, and the shape
    // is then dropped.
    if (numbers.failed()) return numbers.error();
    return std::move(*out);
}

// The physical overrides both body tools share, in their order; a failure leaves `body` part-changed,
// so callers work on a copy.
Status apply_mass_args(Body& body, NumberArgs& numbers) {
    // Density goes before mass, so when both are given the stated mass is the one that stays.
    if (const auto density = numbers.get("density")) {
        if (!agent_range(kBodyDensity).taken(*density))
            return make_error(above_floor_text(agent_range(kBodyDensity)));
        set_body_density(body, *density);
    }
    if (const auto mass = numbers.get("mass")) {
        constexpr FieldRange range = agent_range(field_name<&Body::mass>);
        // Two separate steps: a mass the range does not take is an error, and one it does take is
        // still clamped.
        if (!range.taken(*mass)) return make_error(above_floor_text(range));
        body.mass = range.clamp(*mass);
    }
    if (numbers.failed()) return numbers.error();
    return ok_status();
}

// Returns no status: a bad number stays recorded in numbers, so the caller must ask failed()
// before it keeps the body. Angles arrive in degrees and are stored in radians, 90 as about 1.571.
void apply_motion_args(Body& body, NumberArgs& numbers) {
    if (const auto angle = numbers.get("angle_deg")) body.angle = *angle * kRadPerDeg;
    if (const auto vx = numbers.get("vx")) body.vel.x = *vx;
    if (const auto vy = numbers.get("vy")) body.vel.y = *vy;
    if (const auto omega = numbers.get("omega")) body.omega = *omega;
}

// A missing argument leaves the flag as it was, which is not the same as passing false.
void apply_flag(const Json& args, const char* name, bool& flag) {
    if (const auto v = optional_bool(args, name)) flag = *v;
}

}  // namespace

Result<Json> add_body(McpSession& session, const Json& args) {
    Result<std::string> kind_arg = get_string_arg(args, "kind");
    if (!kind_arg) return make_error(kind_arg.error());
    const std::string kind = ascii_lower(*kind_arg);
    NumberArgs numbers(args);
    Vec2 pos{numbers.get_or("x", 0.0), numbers.get_or("y", 2.0)};
    if (numbers.failed()) return numbers.error();
    Result<BodyKind> shape = body_kind(kind, args, numbers, pos);
    if (!shape) return make_error(shape.error());
    Scene& scene = session.scene;
    // Taken only once the shape is accepted, so an unknown kind or a bad size uses up no id.
    const uint64_t id = take_id(scene);
    // A label of nothing but blanks counts as not given.
    std::string label = std::string(trim_unicode_space(optional_text(args, "label").value_or("")));
    // The number counts bodies of all kinds: a circle added after two boxes is called Ball3.
    if (label.empty()) label = shape->prefix + std::to_string(scene.bodies.size() + 1);
    Body body = new_body(id, std::move(label), std::move(shape->shape), pos);
    // Must be set before the mass below, which depends on it. An explicit argument beats the
    // kind's default, so a wall can be made to move.
    body.is_static = optional_bool(args, "is_static").value_or(shape->is_static);
    if (const auto material = optional_text(args, "material")) {
        Result<Material> m = parse_material(*material);
        if (!m) return make_error(m.error());
        apply_material(body, material_info(*m), MaterialMass::FromDensity);
    } else if (!body.is_static) {
        // Only a moving body gets the scene's default density; a static one without a material
        // keeps the mass new_body gave it.
        set_body_density(body, scene.settings.default_density);
    }
    if (Status s = apply_mass_args(body, numbers); !s) return make_error(s.error());
    apply_motion_args(body, numbers);
    // The locks and the contact coefficients.
    read_arguments(args, numbers, body);
    // The last check before the scene's list changes: until here the new body is a local, and an
    // error simply drops it.
    if (numbers.failed()) return numbers.error();
    // Made before the push, because the body is moved from there.
    Json summary = body_json(body, nullptr);  // not in the runtime yet
    scene.bodies.push_back(std::move(body));
    refresh_session_after_edit(session);
    return single("body", std::move(summary));
}

Result<Json> update_body(McpSession& session, const Json& args) {
    Result<uint64_t> id = find_body_arg(session.scene.bodies, args, "id", "label");
    if (!id) return make_error(id.error());
    // Points into the scene and is written only at the end, after the last check.
    Body* live = find_body(session.scene, *id);
    // Changes go to a copy first: an argument that fails leaves the scene as it was.
    Body body = *live;
    if (const auto label = optional_text(args, "new_label")) body.label = *label;
    if (const auto material = optional_text(args, "material")) {
        Result<Material> m = parse_material(*material);
        if (!m) return make_error(m.error());
        // Resets the mass from the material's density, so it has to run before the density and
        // mass arguments, which may replace it.
        apply_material(body, material_info(*m), MaterialMass::FromDensity);
    }
    NumberArgs numbers(args);
    if (const auto x = numbers.get("x")) body.pos.x = *x;
    if (const auto y = numbers.get("y")) body.pos.y = *y;
    if (const auto vx = numbers.get("vx")) body.vel.x = *vx;
    if (const auto vy = numbers.get("vy")) body.vel.y = *vy;
    if (const auto angle = numbers.get("angle_deg")) body.angle = *angle * kRadPerDeg;
    if (const auto omega = numbers.get("omega")) body.omega = *omega;
    // Reports a bad position or motion value before the mass is worked out.
    if (numbers.failed()) return numbers.error();
    if (Status s = apply_mass_args(body, numbers); !s) return make_error(s.error());
    apply_flag(args, "is_static", body.is_static);
    // The grip sets the coefficients, which given ones then replace.
    if (const auto grip = numbers.get("grip")) set_wheel_grip(body, *grip);
    read_arguments(args, numbers, body);
    if (numbers.failed()) return numbers.error();
    *live = std::move(body);
    // Runs after the copy is back in the scene, so that the refresh sees the changed body.
    refresh_session_after_edit(session);
    // Looked up again by id, so that the summary does not rely on a pointer taken before the
    // refresh.
    const Body& changed = *find_body(session.scene, *id);
    // The runtime may hold no report for this body; the summary then gets a null one, as for a
    // newly added body.
    const auto report = session.runtime.body_reports.find(*id);
    return single(
        "body", body_json(changed, report == session.runtime.body_reports.end() ? nullptr : &report->second));
}

}  // namespace kinora::tools
