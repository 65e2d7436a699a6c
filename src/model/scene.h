/*
 * Defines the simulation's scene as plain value types: bodies, the links between them, fluids, and
 * electrical parts, all held in lists inside one Scene. Records refer to each other by numeric id
 * and not by pointer, so a copied scene stays consistent within itself. Beside the records stand
 * compile-time field lists that tie each file key to a member pointer. New records follow one
 * path: take_id draws an id, a new_ function builds the record from it and a small definition, and
 * the caller puts the result in the scene's list. The find functions turn an id back into a
 * pointer.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "circuit/schematic.h"
#include "model/fields.h"
#include "model/vec2.h"

namespace kinora {

using Color = std::array<uint8_t, 3>;

// Every record below is followed by its field list (model/fields.h): one row per member in declaration
// order, which is the scene file's order. A row gives the key, the member, how the file keeps it and the
// front ends that take it besides the file: kStudioView (the studio's snapshot shows it), kStudioPatch
// (the studio's inspector edits it) and kAgentArgument (the agent's tools read it). A field's ranges per
// front end are rows of editor/field_ranges.h, keyed by the member.

template <>
struct RecordFields<Vec2> {
    // clang-format off
    static constexpr auto list = fields<Vec2>("Vec2", "point",
        field("x", &Vec2::x,  Stored::Required),
        field("y", &Vec2::y,  Stored::Required));
    // clang-format on
};

// Scene-wide simulation values, held once per Scene. The initialisers are what a
// default-constructed scene runs with; solver_iters has a file key but no front end flag, so
// neither the studio nor the agent's tools take it.
struct WorldSettings {
    double gravity = 9.81;
    double air_drag = 0.0;
    uint32_t substeps = 32;
    uint32_t solver_iters = 6;
    double default_density = 2.0;
    // Compares member by member, and doubles exactly: 9.81 and 9.8100001 differ, and a NaN
    // anywhere makes a record unequal even to itself. A new member joins the comparison by itself,
    // but it reaches the file only once a row is added to the field list below. Its type must have
    // an operator== too, or this one is deleted.
    friend bool operator==(const WorldSettings&, const WorldSettings&) = default;
};

// Each specialisation must be visible before anything uses RecordFields for its type, since C++
// forbids specialising a template after it has been instantiated implicitly. That is why a list
// directly follows its struct. The list is static constexpr, hence inline, so this header can be
// included in many sources without duplicate definitions.
template <>
struct RecordFields<WorldSettings> {
    // clang-format off
    static constexpr auto list = fields<WorldSettings>("WorldSettings", "world",
        field("gravity",         &WorldSettings::gravity,          Stored::Defaulted, kStudioView | kAgentArgument),
        field("air_drag",        &WorldSettings::air_drag,         Stored::Defaulted, kStudioView | kAgentArgument),
        field("substeps",        &WorldSettings::substeps,         Stored::Defaulted, kStudioView),
        field("solver_iters",    &WorldSettings::solver_iters,     Stored::Defaulted),
        field("default_density", &WorldSettings::default_density,  Stored::Defaulted, kStudioView | kAgentArgument));
    // clang-format on
};

struct BoxShape {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const BoxShape&, const BoxShape&) = default;
};

// The first name is the alternative's name without "Shape", as in the other shape lists. It is
// spelled out as a string, so renaming the C++ type leaves it unchanged.
template <>
struct RecordFields<BoxShape> {
    // clang-format off
    static constexpr auto list = fields<BoxShape>("Box", "box",
        field("width",  &BoxShape::width,   Stored::Required, kStudioView),
        field("height", &BoxShape::height,  Stored::Required, kStudioView));
    // clang-format on
};
// Has the same single member as PulleyShape but is a separate type, so BodyShape can tell them
// apart: a circle and a pulley of radius 1 compare unequal because the variant's active
// alternative is compared first.
struct CircleShape {
    double radius = 0.0;
    friend bool operator==(const CircleShape&, const CircleShape&) = default;
};

template <>
struct RecordFields<CircleShape> {
    // clang-format off
    static constexpr auto list = fields<CircleShape>("Circle", "circle",
        field("radius", &CircleShape::radius,  Stored::Required, kStudioView));
    // clang-format on
};
struct RampShape {
    double base = 0.0;
    double height = 0.0;
    bool flip = false;
    friend bool operator==(const RampShape&, const RampShape&) = default;
};

template <>
struct RecordFields<RampShape> {
    // clang-format off
    static constexpr auto list = fields<RampShape>("Ramp", "ramp",
        field("base",   &RampShape::base,    Stored::Required, kStudioView),
        field("height", &RampShape::height,  Stored::Required, kStudioView),
        field("flip",   &RampShape::flip,    Stored::Required, kStudioView));
    // clang-format on
};
struct PulleyShape {
    double radius = 0.0;
    friend bool operator==(const PulleyShape&, const PulleyShape&) = default;
};

template <>
struct RecordFields<PulleyShape> {
    // clang-format off
    static constexpr auto list = fields<PulleyShape>("Pulley", "pulley",
        field("radius", &PulleyShape::radius,  Stored::Required, kStudioView));
    // clang-format on
};
// The only shape of variable size: it owns its vertices on the heap, so copying a polygon body
// copies the whole list.
struct PolygonShape {
    // Equality follows list order, so the same outline begun at another corner compares unequal:
    // {A, B, C} is not {B, C, A}. An empty list is representable and is what a default-constructed
    // polygon has.
    std::vector<Vec2> vertices;
    friend bool operator==(const PolygonShape&, const PolygonShape&) = default;
};

// No front end flag on this row: unlike the dimensions of a box or a circle, the vertices go to
// the file only.
template <>
struct RecordFields<PolygonShape> {
    // clang-format off
    static constexpr auto list = fields<PolygonShape>("Polygon", "polygon",
        field("vertices", &PolygonShape::vertices,  Stored::Required));
    // clang-format on
};
struct CogwheelShape {
    double radius = 0.0;
    uint32_t teeth = 0;
    double tooth_depth = 0.0;
    friend bool operator==(const CogwheelShape&, const CogwheelShape&) = default;
};

// tooth_depth is left out of the studio's snapshot while radius and teeth are in it, so code
// working from the snapshot can't rebuild the full cog from these rows.
template <>
struct RecordFields<CogwheelShape> {
    // clang-format off
    static constexpr auto list = fields<CogwheelShape>("Cogwheel", "cogwheel",
        field("radius",      &CogwheelShape::radius,       Stored::Required, kStudioView),
        field("teeth",       &CogwheelShape::teeth,        Stored::Required, kStudioView),
        field("tooth_depth", &CogwheelShape::tooth_depth,  Stored::Required));
    // clang-format on
};
struct WheelShape {
    double radius = 0.0;
    double grip = 0.0;
    friend bool operator==(const WheelShape&, const WheelShape&) = default;
};

template <>
struct RecordFields<WheelShape> {
    // clang-format off
    static constexpr auto list = fields<WheelShape>("Wheel", "wheel",
        field("radius", &WheelShape::radius,  Stored::Required, kStudioView),
        field("grip",   &WheelShape::grip,    Stored::Required, kStudioView));
    // clang-format on
};

// Variant order is the file form's order: Box, Circle, Ramp, Pulley, Polygon, Cogwheel, Wheel.
using BodyShape =
    std::variant<BoxShape, CircleShape, RampShape, PulleyShape, PolygonShape, CogwheelShape, WheelShape>;

// A rigid body and its state of motion in one record, so a saved scene keeps velocities along with
// positions. Other records point here through a body_id, which means that removing a body or
// changing its id leaves those references resolving to nothing.
struct Body {
    uint64_t id = 0;
    std::string label;
    // A default-constructed variant holds its first alternative, so a bare Body is a box of width
    // 0 and height 0. Putting another type first in BodyShape would change that default.
    BodyShape shape;
    Vec2 pos;
    double angle = 0.0;
    Vec2 vel;
    double omega = 0.0;
    double mass = 0.0;
    bool is_static = false;
    bool lock_rotation = false;
    bool lock_density = false;
    double mu_s = 0.0;
    double mu_k = 0.0;
    double restitution = 0.0;
    bool collidable = true;
    // The braces matter: std::array has no constructor of its own, so without them the three bytes
    // would be indeterminate in a default-initialised Body. With them the colour is {0, 0, 0}.
    Color color{};
    // Takes part in equality and in copying although the file doesn't keep it, so a body with a
    // non-zero value here compares unequal to one that differs only in having 0.
    double pulley_spin = 0.0;  // in memory only
    friend bool operator==(const Body&, const Body&) = default;
};

// Flags differ row by row, so a new member needs a decision for each front end. In the lists of
// this header, a row with kStudioPatch also has kStudioView, so what the inspector edits is also
// shown. lock_density goes to the agent's tools alone, collidable to the file alone, and
// pulley_spin to the snapshot but not the file.
template <>
struct RecordFields<Body> {
    // clang-format off
    static constexpr auto list = fields<Body>("Body", "body",
        field("id",            &Body::id,             Stored::Required,  kStudioView),
        field("label",         &Body::label,          Stored::Required,  kStudioView | kStudioPatch),
        field("shape",         &Body::shape,          Stored::Required,  kStudioView),
        field("pos",           &Body::pos,            Stored::Required,  kStudioView),
        field("angle",         &Body::angle,          Stored::Defaulted, kStudioView),
        field("vel",           &Body::vel,            Stored::Defaulted, kStudioView),
        field("omega",         &Body::omega,          Stored::Defaulted, kStudioView),
        field("mass",          &Body::mass,           Stored::Required,  kStudioView | kStudioPatch),
        field("is_static",     &Body::is_static,      Stored::Defaulted, kStudioView | kStudioPatch),
        field("lock_rotation", &Body::lock_rotation,  Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("lock_density",  &Body::lock_density,   Stored::Defaulted, kAgentArgument),
        field("mu_s",          &Body::mu_s,           Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("mu_k",          &Body::mu_k,           Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("restitution",   &Body::restitution,    Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("collidable",    &Body::collidable,     Stored::Defaulted),
        field("color",         &Body::color,          Stored::Required,  kStudioView),
        field("pulley_spin",   &Body::pulley_spin,    Stored::InMemory,  kStudioView));
    // clang-format on
};

// Kept as a struct around one Vec2, which gives the fixed end of a link a type of its own in the
// Anchor variant. As the first alternative it is also what a default-constructed Anchor holds.
struct WorldAnchor {
    Vec2 point;
    friend bool operator==(const WorldAnchor&, const WorldAnchor&) = default;
};
// The point is stored in the body's frame, so it needs no update when the body moves or turns.
// Finding its world position takes the body itself, and therefore the scene to look the id up in.
struct BodyAnchor {
    // The initial 0 names no body in a scene numbered from the start by take_id, because that
    // counter begins at 1.
    uint64_t body_id = 0;
    Vec2 local;
    friend bool operator==(const BodyAnchor&, const BodyAnchor&) = default;
};

// The first name is "Body", the same string the Body record's own list uses; only the second
// argument, "anchor" against "body", separates the two. The rows carry no front end flags: those
// sit on the members that hold an anchor, such as a and b of a spring.
template <>
struct RecordFields<BodyAnchor> {
    // clang-format off
    static constexpr auto list = fields<BodyAnchor>("Body", "anchor",
        field("body_id", &BodyAnchor::body_id,  Stored::Required),
        field("local",   &BodyAnchor::local,    Stored::Required));
    // clang-format on
};
// One end of a spring, rod, cable or pin: a fixed world point or a point in a body's frame.
using Anchor = std::variant<WorldAnchor, BodyAnchor>;

// A bare Spring has zero stiffness, length and damping, with both ends at world anchors.
// new_spring is the way to get a usable one, as its definition brings in the ends and the
// constants.
struct Spring {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    double k = 0.0;
    double rest_length = 0.0;
    double damping = 0.0;
    // False lets the spring push when shorter than rest_length as well as pull when longer, which
    // is the kind SpringDef describes. SpringDef has no member for this, so a caller who wants a
    // tension-only spring sets it on the returned record.
    bool tension_only = false;
    Color color{};
    friend bool operator==(const Spring&, const Spring&) = default;
};

template <>
struct RecordFields<Spring> {
    // clang-format off
    static constexpr auto list = fields<Spring>("Spring", "spring",
        field("id",           &Spring::id,            Stored::Required,  kStudioView),
        field("label",        &Spring::label,         Stored::Required,  kStudioView | kAgentArgument),
        field("a",            &Spring::a,             Stored::Required,  kStudioView | kAgentArgument),
        field("b",            &Spring::b,             Stored::Required,  kStudioView | kAgentArgument),
        field("k",            &Spring::k,             Stored::Required,  kStudioView | kStudioPatch | kAgentArgument),
        field("rest_length",  &Spring::rest_length,   Stored::Required,  kStudioView | kStudioPatch | kAgentArgument),
        field("damping",      &Spring::damping,       Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("tension_only", &Spring::tension_only,  Stored::Defaulted, kAgentArgument),
        field("color",        &Spring::color,         Stored::Required,  kStudioView));
    // clang-format on
};

// Holds its length as a stored number and not as something derived from the anchors, so moving an
// anchor leaves length as it was until someone updates it.
struct Rod {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    double length = 0.0;
    Color color{};
    friend bool operator==(const Rod&, const Rod&) = default;
};

// length is visible to the studio and read by the agent's tools but has no kStudioPatch, so the
// inspector shows a rod's length without editing it. A spring's rest_length, by contrast, has all
// three flags.
template <>
struct RecordFields<Rod> {
    // clang-format off
    static constexpr auto list = fields<Rod>("Rod", "rod",
        field("id",     &Rod::id,      Stored::Required, kStudioView),
        field("label",  &Rod::label,   Stored::Required, kStudioView | kAgentArgument),
        field("a",      &Rod::a,       Stored::Required, kStudioView | kAgentArgument),
        field("b",      &Rod::b,       Stored::Required, kStudioView | kAgentArgument),
        field("length", &Rod::length,  Stored::Required, kStudioView | kAgentArgument),
        field("color",  &Rod::color,   Stored::Required, kStudioView));
    // clang-format on
};

// One pulley on a cable's route. It names the pulley by body id only, so position and radius are
// looked up from the body when the path is worked out.
struct PulleyWaypoint {
    uint64_t body_id = 0;
    // Only the sign counts, so -1 and -250 wrap the same way, while 0 is not negative and goes
    // with the positive values. Equality still compares the number itself: waypoints with sides 1
    // and 2 wrap alike but compare unequal.
    double side = 0.0;    // sign only: negative (or NaN) wraps clockwise along the travel
    // Part of equality, so two cables that read the same in a file can still compare unequal while
    // one has a waypoint switched off.
    bool enabled = true;  // in memory only
    friend bool operator==(const PulleyWaypoint&, const PulleyWaypoint&) = default;
};

template <>
struct RecordFields<PulleyWaypoint> {
    // clang-format off
    static constexpr auto list = fields<PulleyWaypoint>("PulleyWaypoint", "waypoint",
        field("body_id", &PulleyWaypoint::body_id,  Stored::Required),
        field("side",    &PulleyWaypoint::side,     Stored::Required),
        field("enabled", &PulleyWaypoint::enabled,  Stored::InMemory));
    // clang-format on
};

// A cable from a to b by way of its pulleys. length is stored: new_cable measures it once, and
// later changes to the waypoints don't alter the number by themselves.
struct Cable {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    // An empty list is a cable with no pulleys between its two ends. Order is significant to
    // equality, and side is relative to the direction of travel, so reversing the list alone
    // doesn't describe the same cable run backwards.
    std::vector<PulleyWaypoint> pulleys;
    double length = 0.0;
    Color color{};
    friend bool operator==(const Cable&, const Cable&) = default;
};

// The snapshot shows end a but not end b or the pulleys, while the agent's tools take all three.
// Springs and rods show both ends, so code shared between the link kinds can't count on b being
// there.
template <>
struct RecordFields<Cable> {
    // clang-format off
    static constexpr auto list = fields<Cable>("Cable", "cable",
        field("id",      &Cable::id,       Stored::Required,  kStudioView),
        field("label",   &Cable::label,    Stored::Required,  kStudioView | kAgentArgument),
        field("a",       &Cable::a,        Stored::Required,  kStudioView | kAgentArgument),
        field("b",       &Cable::b,        Stored::Required,  kAgentArgument),
        field("pulleys", &Cable::pulleys,  Stored::Defaulted, kAgentArgument),
        field("length",  &Cable::length,   Stored::Required,  kStudioView | kAgentArgument),
        field("color",   &Cable::color,    Stored::Required));
    // clang-format on
};

// A wheel that belts run over, kept apart from the belts so that their nodes can name it by id. It
// is either hosted by a body or free-standing.
struct BeltConnector {
    uint64_t id = 0;
    std::string label;
    // Empty means a free-standing idler placed at a world point. An optional keeps that case
    // separate from an id of 0, so test has_value() and not the number.
    std::optional<uint64_t> body_id;
    Vec2 local_offset;
    Vec2 pos;
    double radius = 0.0;
    // Kept in the file, unlike Body's pulley_spin, which is in memory only. An idler has no host
    // body to carry its spin.
    double idler_spin = 0.0;
    friend bool operator==(const BeltConnector&, const BeltConnector&) = default;
};

template <>
struct RecordFields<BeltConnector> {
    // clang-format off
    static constexpr auto list = fields<BeltConnector>("BeltConnector", "connector",
        field("id",           &BeltConnector::id,            Stored::Required,  kStudioView),
        field("label",        &BeltConnector::label,         Stored::Required,  kStudioView),
        field("body_id",      &BeltConnector::body_id,       Stored::Defaulted),
        field("local_offset", &BeltConnector::local_offset,  Stored::Defaulted),
        field("pos",          &BeltConnector::pos,           Stored::Defaulted, kStudioView),
        field("radius",       &BeltConnector::radius,        Stored::Required,  kStudioView),
        field("idler_spin",   &BeltConnector::idler_spin,    Stored::Defaulted));
    // clang-format on
};

// One stop of a belt. It refers to a BeltConnector by id, not to a body, so reaching the body
// takes two steps: the connector first, then its optional body_id.
struct BeltNode {
    uint64_t connector_id = 0;
    // Starts at 1.0, whereas a PulleyWaypoint's side starts at 0.0, so a node built from a
    // connector id alone already has a definite positive side.
    double side = 1.0;
    friend bool operator==(const BeltNode&, const BeltNode&) = default;
};

// No front end flags here although Belt's nodes row has kStudioView: the flag belongs to the
// member that holds the nodes.
template <>
struct RecordFields<BeltNode> {
    // clang-format off
    static constexpr auto list = fields<BeltNode>("BeltNode", "belt_node",
        field("connector_id", &BeltNode::connector_id,  Stored::Required),
        field("side",         &BeltNode::side,          Stored::Defaulted));
    // clang-format on
};

inline constexpr Color kDefaultBeltColor = {46, 52, 64};
// A belt couples its wheels in rounds that each visit every wheel, so its cost grows with the square of
// its nodes: the editors make no longer belt and reading refuses one ("invalid length {}, expected at
// most 100 belt nodes").
inline constexpr std::size_t kMaxBeltNodes = 100;

// A loop over belt connectors. Apart from id, label, nodes and rest_length, a default-constructed
// belt already has working values: 400 for max_force, full grip and its own colour.
struct Belt {
    uint64_t id = 0;
    std::string label;
    // The vector itself accepts any length; the limit of kMaxBeltNodes is kept by the editors and
    // by reading. Code that adds nodes by another route has to check it: 100 nodes are allowed,
    // 101 are refused on reading.
    std::vector<BeltNode> nodes;
    double max_force = 400.0;
    double grip = 1.0;
    // 0 is what new_belt stores when the nodes form no loop, so it doesn't have to mean a measured
    // length.
    double rest_length = 0.0;
    // Starts from a visible default and not the {0, 0, 0} that the other records' `Color color{}`
    // gives, as new_belt takes no colour from its caller.
    Color color = kDefaultBeltColor;
    double travel = 0.0;  // in memory only
    friend bool operator==(const Belt&, const Belt&) = default;
};

// max_force, grip and rest_length have no front end flags, so of a belt the studio shows only its
// identity, nodes and colour, and the agent's tools read none of these rows.
template <>
struct RecordFields<Belt> {
    // clang-format off
    static constexpr auto list = fields<Belt>("Belt", "belt",
        field("id",          &Belt::id,           Stored::Required,  kStudioView),
        field("label",       &Belt::label,        Stored::Required,  kStudioView),
        field("nodes",       &Belt::nodes,        Stored::Required,  kStudioView),
        field("max_force",   &Belt::max_force,    Stored::Defaulted),
        field("grip",        &Belt::grip,         Stored::Defaulted),
        field("rest_length", &Belt::rest_length,  Stored::Defaulted),
        field("color",       &Belt::color,        Stored::Defaulted, kStudioView),
        field("travel",      &Belt::travel,       Stored::InMemory));
    // clang-format on
};

// A hinge between two anchors with an optional motor. The motor's speed and torque are stored even
// while motor_enabled is false, so switching it off and on again loses neither.
struct PinJoint {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    bool motor_enabled = false;
    // A bare PinJoint has speed 0 and torque 0, so setting motor_enabled on it gives a motor with
    // nothing to drive with. PinDef supplies 3.0 and 40.0 instead, which is a reason to build pins
    // through new_pin_joint.
    double motor_speed = 0.0;
    double max_motor_torque = 0.0;
    friend bool operator==(const PinJoint&, const PinJoint&) = default;
};

template <>
struct RecordFields<PinJoint> {
    // clang-format off
    static constexpr auto list = fields<PinJoint>("PinJoint", "pin",
        field("id",               &PinJoint::id,                Stored::Required,  kStudioView),
        field("label",            &PinJoint::label,             Stored::Required,  kStudioView | kAgentArgument),
        field("a",                &PinJoint::a,                 Stored::Required,  kStudioView | kAgentArgument),
        field("b",                &PinJoint::b,                 Stored::Required,  kAgentArgument),
        field("motor_enabled",    &PinJoint::motor_enabled,     Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("motor_speed",      &PinJoint::motor_speed,       Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("max_motor_torque", &PinJoint::max_motor_torque,  Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument));
    // clang-format on
};

// A force bound to one point of one body. Its direction is an angle in degrees, read in the world
// frame or, with local_frame set, in the body's own, where it turns with the body.
struct AppliedForce {
    uint64_t id = 0;
    std::string label;
    uint64_t body_id = 0;
    Vec2 local_point;
    double magnitude = 0.0;
    double angle_deg = 0.0;
    bool local_frame = false;
    bool enabled = true;
    // 0 is the steady force that ForceDef describes. ForceDef has no member for frequency or
    // phase, so an oscillating force is made by setting them on the record new_applied_force
    // returns.
    double frequency_hz = 0.0;
    double phase_deg = 0.0;
    Color color{};
    friend bool operator==(const AppliedForce&, const AppliedForce&) = default;
};

// enabled has no flag, so it travels through the file but through no front end row. local_frame
// and phase_deg are read by the agent's tools without appearing in the studio's snapshot.
template <>
struct RecordFields<AppliedForce> {
    // clang-format off
    static constexpr auto list = fields<AppliedForce>("AppliedForce", "force",
        field("id",           &AppliedForce::id,            Stored::Required,  kStudioView),
        field("label",        &AppliedForce::label,         Stored::Required,  kStudioView | kAgentArgument),
        field("body_id",      &AppliedForce::body_id,       Stored::Required,  kStudioView),
        field("local_point",  &AppliedForce::local_point,   Stored::Defaulted, kStudioView),
        field("magnitude",    &AppliedForce::magnitude,     Stored::Required,  kStudioView | kStudioPatch | kAgentArgument),
        field("angle_deg",    &AppliedForce::angle_deg,     Stored::Required,  kStudioView | kStudioPatch | kAgentArgument),
        field("local_frame",  &AppliedForce::local_frame,   Stored::Defaulted, kAgentArgument),
        field("enabled",      &AppliedForce::enabled,       Stored::Defaulted),
        field("frequency_hz", &AppliedForce::frequency_hz,  Stored::Defaulted, kStudioView | kStudioPatch | kAgentArgument),
        field("phase_deg",    &AppliedForce::phase_deg,     Stored::Defaulted, kAgentArgument),
        field("color",        &AppliedForce::color,         Stored::Required));
    // clang-format on
};

// A rectangular region of liquid. It holds no body ids, so it stands on its own and survives the
// removal of any body.
struct FluidZone {
    uint64_t id = 0;
    std::string label;
    Vec2 pos;
    double width = 0.0;
    double height = 0.0;
    double density = 0.0;
    double drag = 0.0;
    Color color{};
    friend bool operator==(const FluidZone&, const FluidZone&) = default;
};

// The inspector may edit density and drag only; the size is shown and the agent's tools may set
// it, while pos is shown and taken by neither as input.
template <>
struct RecordFields<FluidZone> {
    // clang-format off
    static constexpr auto list = fields<FluidZone>("FluidZone", "fluid",
        field("id",      &FluidZone::id,       Stored::Required, kStudioView),
        field("label",   &FluidZone::label,    Stored::Required, kStudioView | kAgentArgument),
        field("pos",     &FluidZone::pos,      Stored::Required, kStudioView),
        field("width",   &FluidZone::width,    Stored::Required, kStudioView | kAgentArgument),
        field("height",  &FluidZone::height,   Stored::Required, kStudioView | kAgentArgument),
        field("density", &FluidZone::density,  Stored::Required, kStudioView | kStudioPatch | kAgentArgument),
        field("drag",    &FluidZone::drag,     Stored::Required, kStudioView | kStudioPatch | kAgentArgument),
        field("color",   &FluidZone::color,    Stored::Required, kStudioView));
    // clang-format on
};

// Scoped, so that its Dynamo doesn't clash with the circuit schematic's Dynamo record in the same
// namespace. Motor is the zero value, the same one ElectricDevice starts with.
enum class ElectricDeviceKind : uint8_t { Motor, Dynamo, Light, Pump, Electromagnet };

// A body id and an offset in that body's frame.
struct Mount {
    uint64_t body_id = 0;
    Vec2 offset;
    friend bool operator==(const Mount&, const Mount&) = default;
};

// One record serves all kinds, so which of the numbers and references matter depends on kind. The
// links to a body, a pin and a circuit are each optional and independent of one another in the
// type.
struct ElectricDevice {
    uint64_t id = 0;
    std::string label;
    ElectricDeviceKind kind = ElectricDeviceKind::Motor;
    Vec2 pos;
    double angle = 0.0;
    std::optional<Mount> mounted_body;
    std::optional<uint64_t> target_pin_id;
    // Names a circuit in the scene, and source_port_id something within it. The two are separate
    // optionals, so the type also allows one without the other, and code that follows the source
    // must check both.
    std::optional<uint64_t> source_circuit_id;
    std::optional<uint64_t> source_port_id;
    // These four initialisers are the same whatever the kind is. Changing kind on an existing
    // record therefore doesn't bring that kind's figures along; new_electric_device sets those
    // when it makes the device.
    double resistance = 6.0;
    double kv = 0.8;
    double strength = 45.0;
    double range = 5.5;
    friend bool operator==(const ElectricDevice&, const ElectricDevice&) = default;
};

// Only id, label, kind and pos reach the snapshot. The mount, pin and source links and the
// electrical figures are for the file alone.
template <>
struct RecordFields<ElectricDevice> {
    // clang-format off
    static constexpr auto list = fields<ElectricDevice>("ElectricDevice", "device",
        field("id",                &ElectricDevice::id,                 Stored::Required,  kStudioView),
        field("label",             &ElectricDevice::label,              Stored::Required,  kStudioView),
        field("kind",              &ElectricDevice::kind,               Stored::Required,  kStudioView),
        field("pos",               &ElectricDevice::pos,                Stored::Required,  kStudioView),
        field("angle",             &ElectricDevice::angle,              Stored::Defaulted),
        field("mounted_body",      &ElectricDevice::mounted_body,       Stored::Defaulted),
        field("target_pin_id",     &ElectricDevice::target_pin_id,      Stored::Defaulted),
        field("source_circuit_id", &ElectricDevice::source_circuit_id,  Stored::Defaulted),
        field("source_port_id",    &ElectricDevice::source_port_id,     Stored::Defaulted),
        field("resistance",        &ElectricDevice::resistance,         Stored::Defaulted),
        field("kv",                &ElectricDevice::kv,                 Stored::Defaulted),
        field("strength",          &ElectricDevice::strength,           Stored::Defaulted),
        field("range",             &ElectricDevice::range,              Stored::Defaulted));
    // clang-format on
};

// The circuit schematic's records (circuit/schematic.h): the circuit module sits below the model, so their
// lists are kept here.

template <>
struct RecordFields<Battery> {
    // clang-format off
    static constexpr auto list = fields<Battery>("Battery", "battery",
        field("voltage",     &Battery::voltage,     Stored::Required),
        field("r_internal",  &Battery::r_internal,  Stored::Required),
        field("capacity_wh", &Battery::capacity_wh, Stored::Required),
        field("soc",         &Battery::soc,         Stored::Required));
    // clang-format on
};

// Because the lists for the circuit records live here, code that uses RecordFields on one of them
// has to include this header; circuit/schematic.h alone doesn't bring the specialisation in. None
// of these rows has a front end flag.
template <>
struct RecordFields<SolarPanel> {
    // clang-format off
    static constexpr auto list = fields<SolarPanel>("SolarPanel", "solar_panel",
        field("v_oc",       &SolarPanel::v_oc,       Stored::Required),
        field("i_sc",       &SolarPanel::i_sc,       Stored::Required),
        field("irradiance", &SolarPanel::irradiance, Stored::Required));
    // clang-format on
};

// This is the schematic's component, not the scene device: an ElectricDevice of kind Dynamo is a
// different record with its own list, and InLinkDynamo refers to that device by id.
template <>
struct RecordFields<Dynamo> {
    // clang-format off
    static constexpr auto list = fields<Dynamo>("Dynamo", "dynamo",
        field("k_emf",        &Dynamo::k_emf,        Stored::Required),
        field("r_internal",   &Dynamo::r_internal,   Stored::Required),
        field("manual_omega", &Dynamo::manual_omega, Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<Resistor> {
    // clang-format off
    static constexpr auto list = fields<Resistor>("Resistor", "resistor",
        field("resistance", &Resistor::resistance, Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<Potentiometer> {
    // clang-format off
    static constexpr auto list = fields<Potentiometer>("Potentiometer", "potentiometer",
        field("r_total",  &Potentiometer::r_total,  Stored::Required),
        field("position", &Potentiometer::position, Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<Capacitor> {
    // clang-format off
    static constexpr auto list = fields<Capacitor>("Capacitor", "capacitor",
        field("capacitance", &Capacitor::capacitance, Stored::Required),
        field("voltage",     &Capacitor::voltage,     Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<Diode> {
    // clang-format off
    static constexpr auto list = fields<Diode>("Diode", "diode",
        field("v_forward", &Diode::v_forward, Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<Switch> {
    // clang-format off
    static constexpr auto list = fields<Switch>("Switch", "switch",
        field("closed", &Switch::closed, Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<Lamp> {
    // clang-format off
    static constexpr auto list = fields<Lamp>("Lamp", "lamp",
        field("resistance", &Lamp::resistance, Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<PortInput> {
    // clang-format off
    static constexpr auto list = fields<PortInput>("PortInput", "port_input",
        field("port_name", &PortInput::port_name, Stored::Required),
        field("mode",      &PortInput::mode,      Stored::Required),
        field("k_scale",   &PortInput::k_scale,   Stored::Required));
    // clang-format on
};

template <>
struct RecordFields<PortOutput> {
    // clang-format off
    static constexpr auto list = fields<PortOutput>("PortOutput", "port_output",
        field("port_name",      &PortOutput::port_name,      Stored::Required),
        field("test_load_ohms", &PortOutput::test_load_ohms, Stored::Defaulted));
    // clang-format on
};

// kind is a single row even though each component type above has a list of its own, so the
// component's own data hangs beneath this key, beside the id and placement.
template <>
struct RecordFields<CircuitComponent> {
    // clang-format off
    static constexpr auto list = fields<CircuitComponent>("CircuitComponent", "circuit_component",
        field("id",    &CircuitComponent::id,    Stored::Required),
        field("label", &CircuitComponent::label, Stored::Required),
        field("kind",  &CircuitComponent::kind,  Stored::Required),
        field("gx",    &CircuitComponent::gx,    Stored::Required),
        field("gy",    &CircuitComponent::gy,    Stored::Required),
        field("rot",   &CircuitComponent::rot,   Stored::Defaulted));
    // clang-format on
};

template <>
struct RecordFields<CircuitWire> {
    // clang-format off
    static constexpr auto list = fields<CircuitWire>("CircuitWire", "circuit_wire",
        field("id", &CircuitWire::id, Stored::Required),
        field("ax", &CircuitWire::ax, Stored::Required),
        field("ay", &CircuitWire::ay, Stored::Required),
        field("bx", &CircuitWire::bx, Stored::Required),
        field("by", &CircuitWire::by, Stored::Required));
    // clang-format on
};

// The member order is fixed in circuit/schematic.h, so a member added there needs a row here at
// the matching place. This next_id is the schematic's own counter: take_id advances only the
// scene's, so an id inside a schematic may equal one in the scene.
template <>
struct RecordFields<CircuitSchematic> {
    // clang-format off
    static constexpr auto list = fields<CircuitSchematic>("CircuitSchematic", "schematic",
        field("name",       &CircuitSchematic::name,       Stored::Required),
        field("next_id",    &CircuitSchematic::next_id,    Stored::Required),
        field("components", &CircuitSchematic::components, Stored::Defaulted),
        field("wires",      &CircuitSchematic::wires,      Stored::Defaulted));
    // clang-format on
};

// Names an electric device, so it is looked up in Scene's electric_devices and not among the
// schematic's components.
struct InLinkDynamo {
    uint64_t device_id = 0;
    friend bool operator==(const InLinkDynamo&, const InLinkDynamo&) = default;
};
// Same layout as InLinkBodyContact; only the type says whether the body's spin or its contact is
// meant, so the two must stay distinct alternatives.
struct InLinkBodySpin {
    uint64_t body_id = 0;
    friend bool operator==(const InLinkBodySpin&, const InLinkBodySpin&) = default;
};
struct InLinkPinSpin {
    uint64_t pin_id = 0;
    friend bool operator==(const InLinkPinSpin&, const InLinkPinSpin&) = default;
};
// Needs no id, so the type alone carries the meaning. Any two compare equal.
struct InLinkLightLevel {
    friend bool operator==(const InLinkLightLevel&, const InLinkLightLevel&) = default;
};
struct InLinkBodyContact {
    uint64_t body_id = 0;
    friend bool operator==(const InLinkBodyContact&, const InLinkBodyContact&) = default;
};
// Variant order: Dynamo, BodySpin, PinSpin, LightLevel, BodyContact.
using InLinkSource =
    std::variant<InLinkDynamo, InLinkBodySpin, InLinkPinSpin, InLinkLightLevel, InLinkBodyContact>;

// Ties one port component to the thing in the scene that feeds it. A circuit keeps a list of
// these, so its schematic needs to know nothing about bodies or pins.
struct CircuitInLink {
    uint64_t port_comp_id = 0;
    // Empty means the link has no source yet. That differs from a default-constructed
    // InLinkSource, which would be a dynamo link with device id 0, so don't use the variant's
    // default to stand for "none".
    std::optional<InLinkSource> source;
    friend bool operator==(const CircuitInLink&, const CircuitInLink&) = default;
};

// source is the one Nullable row in this header; the other optional members, such as mounted_body,
// are Defaulted. Keep the difference when copying a row, as it changes how the file keeps the
// value.
template <>
struct RecordFields<CircuitInLink> {
    // clang-format off
    static constexpr auto list = fields<CircuitInLink>("CircuitInLink", "in_link",
        field("port_comp_id", &CircuitInLink::port_comp_id,  Stored::Required),
        field("source",       &CircuitInLink::source,        Stored::Nullable));
    // clang-format on
};

// A circuit placed in the scene. It owns its schematic and in-links by value, so copying the
// module copies the whole circuit, and two modules never share a schematic.
struct CircuitModule {
    uint64_t id = 0;
    std::string label;
    Vec2 pos;
    CircuitSchematic schematic;
    std::vector<CircuitInLink> in_links;
    std::optional<Mount> mounted_body;
    friend bool operator==(const CircuitModule&, const CircuitModule&) = default;
};

template <>
struct RecordFields<CircuitModule> {
    // clang-format off
    static constexpr auto list = fields<CircuitModule>("CircuitModule", "circuit",
        field("id",           &CircuitModule::id,            Stored::Required),
        field("label",        &CircuitModule::label,         Stored::Required),
        field("pos",          &CircuitModule::pos,           Stored::Required),
        field("schematic",    &CircuitModule::schematic,     Stored::Required),
        field("in_links",     &CircuitModule::in_links,      Stored::Defaulted),
        field("mounted_body", &CircuitModule::mounted_body,  Stored::Defaulted));
    // clang-format on
};

// The whole document as one value. Each kind of record has its own list, while all of them draw
// ids from the one counter, so an id says nothing about which list to search.
struct Scene {
    std::string name;
    WorldSettings settings;
    // Must stay above every id already in the scene, since take_id doesn't check for a clash. With
    // a body of id 7 and next_id at 7, the next record would also get 7, and if it too were a
    // body, lookups would keep finding the first. Starting at 1 leaves 0 for "not set".
    uint64_t next_id = 1;
    std::vector<Body> bodies;
    std::vector<Spring> springs;
    std::vector<Cable> cables;
    std::vector<BeltConnector> belt_connectors;
    std::vector<Belt> belts;
    std::vector<Rod> rods;
    std::vector<PinJoint> pins;
    std::vector<AppliedForce> forces;
    std::vector<FluidZone> fluids;
    std::vector<CircuitModule> circuits;
    std::vector<ElectricDevice> electric_devices;
    friend bool operator==(const Scene&, const Scene&) = default;
};

// A new list in Scene needs a row here at the matching place. Without one it still copies and
// compares, but the file doesn't carry it.
template <>
struct RecordFields<Scene> {
    // clang-format off
    static constexpr auto list = fields<Scene>("Scene", "scene",
        field("name",             &Scene::name,              Stored::Required),
        field("settings",         &Scene::settings,          Stored::Defaulted),
        field("next_id",          &Scene::next_id,           Stored::Required),
        field("bodies",           &Scene::bodies,            Stored::Defaulted),
        field("springs",          &Scene::springs,           Stored::Defaulted),
        field("cables",           &Scene::cables,            Stored::Defaulted),
        field("belt_connectors",  &Scene::belt_connectors,   Stored::Defaulted),
        field("belts",            &Scene::belts,             Stored::Defaulted),
        field("rods",             &Scene::rods,              Stored::Defaulted),
        field("pins",             &Scene::pins,              Stored::Defaulted),
        field("forces",           &Scene::forces,            Stored::Defaulted),
        field("fluids",           &Scene::fluids,            Stored::Defaulted),
        field("circuits",         &Scene::circuits,          Stored::Defaulted),
        field("electric_devices", &Scene::electric_devices,  Stored::Defaulted));
    // clang-format on
};

// Takes the scene's next id: the current value, then the counter moves on.
inline uint64_t take_id(Scene& scene) { return scene.next_id++; }

Scene empty_scene();
Scene blank_scene();

// Takes no mass, friction or colour, so a caller who needs particular values sets them on the
// returned body before adding it to a scene.
Body new_body(uint64_t id, std::string label, BodyShape shape, Vec2 pos);

// Radius of a belt connector hosted by a body of this shape.
double connector_radius(const BodyShape& shape);
// Takes the host itself and not just its id, because the connector's radius depends on the host's
// shape. The caller must therefore have the body already; changing its shape later doesn't reach
// the connector this returned.
BeltConnector new_mounted_connector(uint64_t id, std::string label, const Body& host, Vec2 local_offset);
BeltConnector new_hub_connector(uint64_t id, std::string label, const Body& host);
// A free-standing connector (an idler) at a world point.
BeltConnector new_idler_connector(uint64_t id, std::string label, Vec2 pos, double radius);

// The records every editor makes. Each takes a definition of what the front ends choose differently,
// built with designated initialisers (`new_spring(id, "S1", {.a = a, .b = b, .k = 50.0})`), and sets the
// rest to the record's defaults; none touches a scene's `next_id`.

// A hinge, its motor off and set to 3 rad/s and 40 N·m for when it is switched on.
struct PinDef {
    // Designated initialisers must follow declaration order in C++, so reordering the members of a
    // definition struct breaks the calls that use it. Adding a constructor would break them too,
    // as only aggregates accept this form.
    Anchor a;
    Anchor b;
    bool motor_enabled = false;
    double motor_speed = 3.0;
    double max_motor_torque = 40.0;
};
PinJoint new_pin_joint(uint64_t id, std::string label, PinDef def);
// What a pulley's axle motor runs at when switched on from the pulley.
inline constexpr double kPulleyMotorSpeed = 3.0;    // rad/s
// Twice the 40 N·m a PinDef starts with, at the same 3 rad/s.
inline constexpr double kPulleyMotorTorque = 80.0;  // N·m

// A rigid link of fixed length.
struct RodDef {
    Anchor a;
    Anchor b;
    // new_rod gets no scene, so it can't look up the body behind a BodyAnchor to measure the
    // distance. The caller works out the length and passes it; left out, it is 0.
    double length = 0.0;
    Color color{};
};
Rod new_rod(uint64_t id, std::string label, RodDef def);

// A steady force, switched on, at a body point, its angle in the world frame.
struct ForceDef {
    uint64_t body_id = 0;
    Vec2 local_point{};
    double magnitude = 0.0;
    double angle_deg = 0.0;
    Color color{};
};
AppliedForce new_applied_force(uint64_t id, std::string label, ForceDef def);

// A spring that pushes as well as pulls.
struct SpringDef {
    Anchor a;
    Anchor b;
    double k = 0.0;
    double rest_length = 0.0;
    double damping = 0.0;
    Color color{};
};
// Like new_rod it receives no scene, so rest_length has to come from the caller and can't be
// measured between body anchors here.
Spring new_spring(uint64_t id, std::string label, SpringDef def);

// A cable as long as its path over the waypoints, or `fallback_length` when they give no path.
struct CableDef {
    Anchor a;
    Anchor b;
    std::vector<PulleyWaypoint> pulleys{};
    Color color{};
    // Used when the path can't be worked out, so a caller should pass a sensible length and not
    // rely on the initial 0.
    double fallback_length = 0.0;
};
// Needs the scene because anchors and waypoints hold body ids only: the bodies they name must
// already be in it for the path to be measured. The scene is const, so the cable isn't added; the
// caller puts the returned record into scene.cables.
Cable new_cable(const Scene& scene, uint64_t id, std::string label, CableDef def);

// A belt that transmits up to 400 N at full grip, its rest length the loop's length (0 with no loop).
Belt new_belt(const Scene& scene, uint64_t id, std::string label, std::vector<BeltNode> nodes);

// A liquid tank, water unless told otherwise.
struct FluidDef {
    Vec2 pos;
    double width = 0.0;
    double height = 0.0;
    // Water is 2.5 on this model's scale, so a density in kg/m³, where water is about 1000, can't
    // be entered as it stands.
    double density = 2.5;
    double drag = 1.8;
    Color color = {38, 152, 224};
};
FluidZone new_fluid_zone(uint64_t id, std::string label, FluidDef def);

// A device with its kind's resistance, constant, strength and range; a pump points up. Standing alone:
// no mount, no pin, no source.
ElectricDevice new_electric_device(uint64_t id, std::string label, ElectricDeviceKind kind, Vec2 pos);

// Scenes are plain values: copies share nothing, in-memory-only fields included.
inline Scene clone_scene(const Scene& scene) { return scene; }
// The copy keeps the original's id. Before adding it to the same scene, give it a new one from
// take_id; otherwise two bodies share an id and a lookup finds whichever comes first.
inline Body clone_body(const Body& body) { return body; }

// Lookups by id take the first match in list order.
// The first record of `records` with this id, or null; const as the list is.
template <typename Records>
auto find_by_id(Records& records, uint64_t id) -> decltype(&*records.begin()) {
    // Bound by reference so that the address returned is that of the element in the list; a copy
    // would leave a dangling pointer. For ids {4, 7, 7}, asking for 7 gives the second element and
    // never the third. The cost grows with the list's length.
    for (auto& record : records) {
        if (record.id == id) return &record;
    }
    // Also the answer for an empty list, so callers must test the pointer before using it.
    return nullptr;
}
const Body* find_body(const Scene& scene, uint64_t id);
// Chosen when the scene is not const, which lets the caller edit the body in place. The pointer
// leads into scene.bodies, so adding or erasing bodies can invalidate it: look the body up again
// after such a change, or hold the id instead.
Body* find_body(Scene& scene, uint64_t id);
// Comes in a const form only. To change a pin, call find_by_id on a writable scene's pins, which
// returns a non-const pointer.
const PinJoint* find_pin(const Scene& scene, uint64_t id);

}  // namespace kinora
