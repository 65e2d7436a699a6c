/*
 * Builds the list of tools that the server returns for tools/list, each with a name, a description
 * and a JSON schema of its arguments. Small helpers make the schema parts, and tool_definitions
 * puts them together. A tool's properties come from two sources: entries written out by hand, and
 * entries that add_field_arguments derives from the field table of a model record. The
 * hand-written ones go into the vector first, because the first entry of a name is the one kept.
 * Nothing here reads or checks a call's arguments; the schemas just tell the agent what to send.
 */
#include "mcp/tool_catalog.h"

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "editor/field_ranges.h"
#include "model/material.h"

namespace kinora {

namespace {

// One argument: its name and its property schema.
using Property = std::pair<const char*, Json>;

// A null description leaves the key out altogether, which is how the many plain entries below stay
// short.
Json typed(const char* type, const char* description = nullptr) {
    Json j = Json::object();
    j["type"] = type;
    if (description) j["description"] = description;
    return j;
}

// For texts put together at run time. The JSON value stores its own copy, so the string need not
// outlive the call.
Json typed(const char* type, const std::string& description) { return typed(type, description.c_str()); }

Json with_enum(Json schema, std::initializer_list<const char*> values) {
    Json list = Json::array();
    for (const char* v : values) list.push_back(v);
    schema["enum"] = std::move(list);
    return schema;
}

Json with_items(Json schema, Json items) {
    schema["items"] = std::move(items);
    return schema;
}

// Keeps the order of neither list as a promise; what counts is the names. If a name occurred twice
// in `properties`, the later schema would replace the earlier one. The names in `required` are not
// checked against the properties, so a misspelt one would ask the agent for an argument that the
// schema doesn't describe.
Json object_schema(std::vector<Property> properties, std::initializer_list<const char*> required) {
    Json props = Json::object();
    for (auto& [name, schema] : properties) props[name] = std::move(schema);
    Json j = Json::object();
    j["type"] = "object";
    j["properties"] = std::move(props);
    // With nothing required the key is left out, so a tool without arguments gets just the type
    // "object" and empty properties.
    if (required.size() > 0) {
        Json names = Json::array();
        for (const char* r : required) names.push_back(r);
        j["required"] = std::move(names);
    }
    return j;
}

Json tool(const char* name, const char* description, Json input_schema) {
    Json j = Json::object();
    j["name"] = name;
    j["description"] = description;
    j["inputSchema"] = std::move(input_schema);
    return j;
}

// Nothing is marked as required, because an anchor has two forms with different members and
// `required` can only list names that must all be present. The description explains the choice to
// the agent, and parse_anchor enforces it when it reads the value.
Json anchor_schema() {
    Json j = object_schema({{"body_id", typed("integer")},
                            {"body_label", typed("string")},
                            {"local_x", typed("number")},
                            {"local_y", typed("number")},
                            {"x", typed("number")},
                            {"y", typed("number")}},
                           {});
    j["description"] =
        "Anchor attached either to a body (`body_id` or `body_label`, optional `local_x`/`local_y`) or to a "
        "fixed world point (`x`, `y`).";
    return j;
}

// Equal bounds make this exactly two numbers, as in [1.5, 0]. parse_vertex also takes an object
// with x and y, but the schema offers the array form alone.
Json vertex_schema() {
    Json j = with_items(typed("array"), typed("number"));
    j["minItems"] = uint64_t{2};
    j["maxItems"] = uint64_t{2};
    return j;
}

Json pulley_waypoint_schema() {
    return object_schema({{"body_id", typed("integer")}, {"side", typed("number", "+1 CCW or -1 CW wrap")}},
                         {"body_id"});
}

Json material_schema() {
    Json schema = typed("string");
    Json names = Json::array();
    // Built from the same table that parse_material searches, so a material added there is both
    // offered to the agent and understood.
    for (const MaterialInfo& m : kMaterials) names.push_back(m.name);
    schema["enum"] = std::move(names);
    return schema;
}

// A description that the catalogue gives the argument of a record's field.
struct Described {
    // Holds a reference, so the name must live at least as long as the list it is passed in.
    const FieldName& field;
    const char* text;
};

// The property schemas of the fields that the record's tool takes (its kAgentArgument rows), each by the
// member's type; an argument that an earlier record of the same tool named already is kept as it is.
template <class R>
void add_field_arguments(std::vector<Property>& properties, const Json& anchor,
                         std::initializer_list<Described> described) {
    // The lambda runs once per field of R, and a `return` inside it skips that one field, not the
    // rest of the record.
    for_each_field<R>([&](auto at) {
        using At = decltype(at);
        // This has to be `if constexpr`: for a field that is no agent argument the body is not
        // instantiated, so its type never meets the static_assert below.
        if constexpr (At::row.used_by(kAgentArgument)) {
            // The pointer is used as a C string and stored in the property, so a row's key must
            // end in a null character and outlive `properties`.
            const char* name = At::row.key.data();
            // Entries are compared by text. Since the first one stays, a tool can give a field its
            // own schema, say "integer" instead of "number", by listing it before this call;
            // without the check object_schema would let the later entry win.
            for (const auto& [existing, schema] : properties) {
                if (std::string_view(existing) == name) return;
            }
            const char* description = nullptr;
            // A field without an entry in `described` gets its type alone. An entry for a field
            // that is not an agent argument has no effect, nor does one for an anchor field, which
            // uses the shared anchor schema with its own text.
            for (const Described& d : described) {
                if (d.field == field_name<At::member>) description = d.text;
            }
            using T = typename At::Type;
            // The two compound types are told apart by the C++ type of the member; the simple ones
            // go by the kind of the row.
            if constexpr (std::is_same_v<T, Anchor>) {
                properties.emplace_back(name, anchor);
            } else if constexpr (std::is_same_v<T, std::vector<PulleyWaypoint>>) {
                properties.emplace_back(name,
                                        with_items(typed("array", description), pulley_waypoint_schema()));
            } else {
                constexpr FieldKind kind = At::row.kind;
                // A field of some other kind that is marked as an agent argument stops the build
                // here, instead of reaching the agent as a "string", the last branch below.
                static_assert(kind == FieldKind::Number || kind == FieldKind::Flag ||
                              kind == FieldKind::Text);
                const char* type = kind == FieldKind::Number ? "number"
                                   : kind == FieldKind::Flag ? "boolean"
                                                             : "string";
                properties.emplace_back(name, typed(type, description));
            }
        }
    });
}

}  // namespace

// Makes the whole list anew on each call and keeps no state. The order of the push_back calls is
// the order in which the agent sees the tools. A tool that is added or renamed here also needs its
// counterpart in call_tool, which receives the name as the agent sent it.
Json tool_definitions() {
    // Built once and copied into each anchor property of the tools below.
    const Json anchor = anchor_schema();
    // The descriptions that name a range take it from the tools' own argument ranges.
    constexpr FieldRange grip = agent_range(field_name<&WheelShape::grip>),
                         teeth = agent_range(field_name<&CogwheelShape::teeth>);
    // Gives a form such as 0.5..=2.0 for bounds of 0.5 and 2. Since the numbers come from
    // agent_range, changing a range also changes what the agent is told.
    const std::string grip_range = fmt::format("{:.1f}..={:.1f}", grip.min, grip.max);
    const std::string add_grip = fmt::format("Tire grip coefficient for wheel ({}, default 1.0)", grip_range);
    const std::string add_teeth =
        fmt::format("Cogwheel tooth count ({}..={}, default 12)", teeth.min, teeth.max);
    const std::string update_grip = fmt::format("Update wheel tire grip ({})", grip_range);
    const std::string duration =
        fmt::format("Duration in seconds (default 1.0, max {})", agent_range(kSimDuration).max);
    Json tools = Json::array();
    tools.push_back(tool("list_presets",
                         "List all 20 built-in school physics presets (inclined planes, the Atwood machine, "
                         "springs, pendulums, buoyancy, custom polygons and more).",
                         object_schema({}, {})));
    tools.push_back(
        tool("load_preset",
             "Load a built-in preset by slug (e.g. 'atwood', 'inclined-pulley', 'archimedes', "
             "'polygons', 'blank') and reset simulation time to t = 0.",
             object_schema({{"slug", typed("string", "Preset slug from list_presets")}}, {"slug"})));
    // Both are left out of the WorldSettings rows' work: they stand first in the vector, and the
    // fields of the record are appended after them.
    std::vector<Property> new_scene = {
        {"name", typed("string")},
        {"ground", typed("boolean", "Include static ground floor at y = 0 (default true)")}};
    add_field_arguments<WorldSettings>(
        new_scene, anchor,
        {{field_name<&WorldSettings::gravity>, "Downward g in m/s^2 (default 9.81)"},
         {field_name<&WorldSettings::default_density>, "Default area density in kg/m^2 (water is 2.5)"}});
    tools.push_back(tool("new_scene",
                         "Create a fresh blank physics scene with optional ground floor and world settings.",
                         object_schema(std::move(new_scene), {})));
    tools.push_back(tool("inspect_scene",
                         "Inspect the active scene: world settings, all bodies (with mass, area, density, "
                         "kinematics, FBD forces), constraints, forces, fluids, and total energy.",
                         object_schema({}, {})));
    std::vector<Property> world = {
        {"name", typed("string")}, {"substeps", typed("integer")}, {"solver_iters", typed("integer")}};
    // The same record as in new_scene but without descriptions, so any field not listed above
    // appears with its type alone.
    add_field_arguments<WorldSettings>(world, anchor, {});
    tools.push_back(
        tool("set_world_settings",
             "Update global world physics settings (gravity, air drag, substeps, solver iterations, "
             "default body density, scene name).",
             object_schema(std::move(world), {})));
    // A single flat list serves every kind of body. A schema this simple can't say that `radius`
    // goes with one kind and `vertices` with another, so `kind` is the only required name and the
    // rest are optional.
    std::vector<Property> add_body = {
        {"kind", with_enum(typed("string"),
                           {"box", "wall", "circle", "ramp", "pulley", "cogwheel", "wheel", "polygon"})},
        {"label", typed("string")},
        {"x", typed("number")},
        {"y", typed("number")},
        {"width", typed("number")},
        {"height", typed("number")},
        {"radius", typed("number")},
        {"grip", typed("number", add_grip)},
        {"teeth", typed("integer", add_teeth)},
        {"tooth_depth", typed("number", "Optional tooth height in meters for cogwheel")},
        {"base", typed("number")},
        {"flip", typed("boolean")},
        {"vertices", with_items(typed("array", "Polygon vertices as [[x, y], ...] (supports concave shapes)"),
                                vertex_schema())},
        {"polygon_preset", with_enum(typed("string"), {"regular", "star", "l_bar"})},
        {"sides", typed("integer")},
        {"angle_deg", typed("number")},
        {"vx", typed("number")},
        {"vy", typed("number")},
        {"omega", typed("number")},
        {"mass", typed("number")},
        {"density", typed("number", "Area density in kg/m^2 (water = 2.5)")},
        {"material", material_schema()},
        {"is_static", typed("boolean")}};
    // The locks and the contact coefficients, as both body tools take them.
    add_field_arguments<Body>(add_body, anchor, {});
    tools.push_back(
        tool("add_body",
             "Add a rigid body to the scene: box, wall, circle, ramp, pulley, cogwheel, wheel, or "
             "custom convex/concave polygon.",
             object_schema(std::move(add_body), {"kind"})));
    // `label` finds the body and `new_label` renames it, so the two must stay separate names.
    // Nothing is required, because either `id` or `label` will do and `required` can't express a
    // choice.
    std::vector<Property> update_body = {
        {"id", typed("integer")},        {"label", typed("string")},
        {"new_label", typed("string")},  {"x", typed("number")},
        {"y", typed("number")},          {"vx", typed("number")},
        {"vy", typed("number")},         {"angle_deg", typed("number")},
        {"omega", typed("number")},      {"mass", typed("number")},
        {"density", typed("number")},    {"material", material_schema()},
        {"is_static", typed("boolean")}, {"grip", typed("number", update_grip)}};
    add_field_arguments<Body>(update_body, anchor, {});
    tools.push_back(tool("update_body",
                         "Modify an existing body's position, velocity, angle, mass, density, material, "
                         "friction, restitution, or static flags by id or label.",
                         object_schema(std::move(update_body), {})));
    // Only `kind` is required: a body can be named by `id` or by `label`, and for the other kinds
    // the label doesn't apply.
    tools.push_back(
        tool("remove_object",
             "Remove a body (and any attached constraints/forces), spring, cable, rod, pin, force, or "
             "fluid tank from the scene.",
             object_schema({{"kind", with_enum(typed("string"),
                                               {"body", "spring", "cable", "rod", "pin", "force", "fluid"})},
                            {"id", typed("integer")},
                            {"label", typed("string", "Body label (when kind is 'body')")}},
                           {"kind"})));
    // One tool covers several records, so their fields are gathered into one list. "motor" has no
    // record of its own here; the motor fields come from PinJoint.
    std::vector<Property> constraint = {
        {"kind", with_enum(typed("string"), {"spring", "cable", "rod", "pin", "motor"})}};
    add_field_arguments<Spring>(constraint, anchor, {{field_name<&Spring::k>, "Spring stiffness N/m"}});
    // The text speaks of rods too because Cable comes before Rod: where both records use the same
    // key, the entry made here stays and Rod's is skipped. Changing the order of these calls can
    // therefore change which description the agent gets.
    add_field_arguments<Cable>(
        constraint, anchor,
        {{field_name<&Cable::length>, "Cable or rod length (defaults to initial geometric distance)"}});
    add_field_arguments<Rod>(constraint, anchor, {});
    add_field_arguments<PinJoint>(constraint, anchor,
                                  {{field_name<&PinJoint::motor_speed>, "Target angular velocity in rad/s"},
                                   {field_name<&PinJoint::max_motor_torque>, "Max motor torque in N*m"}});
    tools.push_back(
        tool("add_constraint",
             "Connect two anchors with a Hookean spring, inextensible cable (optionally routed over "
             "pulleys), rigid "
             "rod, or hinge pin / angular motor.",
             object_schema(std::move(constraint), {"kind", "a", "b"})));
    // The body and the point on it are flat members here, not a nested anchor, so they are listed
    // by hand next to the fields of AppliedForce.
    std::vector<Property> force = {{"body_id", typed("integer")},
                                   {"body_label", typed("string")},
                                   {"local_x", typed("number")},
                                   {"local_y", typed("number")}};
    add_field_arguments<AppliedForce>(
        force, anchor,
        {{field_name<&AppliedForce::magnitude>, "Force magnitude in Newtons"},
         {field_name<&AppliedForce::angle_deg>, "Direction in degrees (0 = +x right, 90 = +y up)"},
         {field_name<&AppliedForce::frequency_hz>, "Harmonic frequency in Hz (0 = constant force)"}});
    tools.push_back(tool("add_force", "Attach a constant or harmonic external force vector to a body.",
                         object_schema(std::move(force), {"magnitude"})));
    std::vector<Property> fluid = {{"x", typed("number")}, {"y", typed("number")}};
    add_field_arguments<FluidZone>(
        fluid, anchor,
        {{field_name<&FluidZone::density>, "Liquid area density in kg/m^2 (water default 2.5)"}});
    tools.push_back(
        tool("add_fluid",
             "Add a rectangular liquid buoyancy tank applying Archimedes force F_A = rho * V_sub * g "
             "and hydrodynamic drag.",
             object_schema(std::move(fluid), {})));
    // Neither argument is required; the defaults stand in the descriptions, and the longest
    // duration is taken from the agent's range for it.
    tools.push_back(tool("step_simulation",
                         "Advance the XPBD physics simulation forward in time and return updated energies, "
                         "kinematics, and FBD force telemetry.",
                         object_schema({{"duration", typed("number", duration)},
                                        {"fps", typed("integer", "Frame rate in Hz (default 60)")}},
                                       {})));
    tools.push_back(tool("reset_simulation",
                         "Reset the scene back to its initial t = 0 state (or set save_snapshot=true to "
                         "checkpoint current state as the new t = 0).",
                         object_schema({{"save_snapshot", typed("boolean")}}, {})));
    tools.push_back(tool(
        "export_diagram",
        "Export the current scene as a textbook SVG Free-Body Diagram or recorded telemetry CSV "
        "(inline text or written to output_path).",
        object_schema({{"format", with_enum(typed("string"), {"svg", "csv"})},
                       {"show_fbd", typed("boolean", "Draw force vectors in SVG (default true)")},
                       {"output_path", typed("string", "Optional filesystem path to write output directly")}},
                      {})));
    // `path` and `content` serve different actions, so `action` alone is required. The enum holds
    // the exact words to send.
    tools.push_back(
        tool("scene_file",
             "Save/load a custom .kinx preset (or .json scene) on disk, or import/export preset strings.",
             object_schema(
                 {{"action", with_enum(typed("string"), {"save", "load", "export_preset", "import_preset",
                                                         "export_json", "import_json"})},
                  {"path", typed("string", "File path (.kinx default, or .json for legacy raw scene JSON)")},
                  {"content", typed("string", ".kinx or scene JSON payload for import_preset")},
                  {"json", typed("string", "Alias for content")}},
                 {"action"})));
    return tools;
}

}  // namespace kinora
