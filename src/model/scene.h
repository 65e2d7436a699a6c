#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "circuit/schematic.h"
#include "model/vec2.h"

namespace kinora {

using Color = std::array<uint8_t, 3>;

struct WorldSettings {
    double gravity = 9.81;
    double air_drag = 0.0;
    uint32_t substeps = 32;
    uint32_t solver_iters = 6;
    double default_density = 2.0;
    friend bool operator==(const WorldSettings&, const WorldSettings&) = default;
};

struct BoxShape {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const BoxShape&, const BoxShape&) = default;
};
struct CircleShape {
    double radius = 0.0;
    friend bool operator==(const CircleShape&, const CircleShape&) = default;
};
struct RampShape {
    double base = 0.0;
    double height = 0.0;
    bool flip = false;
    friend bool operator==(const RampShape&, const RampShape&) = default;
};
struct PulleyShape {
    double radius = 0.0;
    friend bool operator==(const PulleyShape&, const PulleyShape&) = default;
};
struct PolygonShape {
    std::vector<Vec2> vertices;
    friend bool operator==(const PolygonShape&, const PolygonShape&) = default;
};
struct CogwheelShape {
    double radius = 0.0;
    uint32_t teeth = 0;
    double tooth_depth = 0.0;
    friend bool operator==(const CogwheelShape&, const CogwheelShape&) = default;
};
struct WheelShape {
    double radius = 0.0;
    double grip = 0.0;
    friend bool operator==(const WheelShape&, const WheelShape&) = default;
};

// Variant order is the file form's order: Box, Circle, Ramp, Pulley, Polygon, Cogwheel, Wheel.
using BodyShape =
    std::variant<BoxShape, CircleShape, RampShape, PulleyShape, PolygonShape, CogwheelShape, WheelShape>;

struct Body {
    uint64_t id = 0;
    std::string label;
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
    Color color{};
    double pulley_spin = 0.0;  // in memory only
    friend bool operator==(const Body&, const Body&) = default;
};

struct WorldAnchor {
    Vec2 point;
    friend bool operator==(const WorldAnchor&, const WorldAnchor&) = default;
};
struct BodyAnchor {
    uint64_t body_id = 0;
    Vec2 local;
    friend bool operator==(const BodyAnchor&, const BodyAnchor&) = default;
};
// One end of a spring, rod, cable or pin: a fixed world point or a point in a body's frame.
using Anchor = std::variant<WorldAnchor, BodyAnchor>;

struct Spring {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    double k = 0.0;
    double rest_length = 0.0;
    double damping = 0.0;
    bool tension_only = false;
    Color color{};
    friend bool operator==(const Spring&, const Spring&) = default;
};

struct Rod {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    double length = 0.0;
    Color color{};
    friend bool operator==(const Rod&, const Rod&) = default;
};

struct PulleyWaypoint {
    uint64_t body_id = 0;
    double side = 0.0;    // sign only: negative (or NaN) wraps clockwise along the travel
    bool enabled = true;  // in memory only
    friend bool operator==(const PulleyWaypoint&, const PulleyWaypoint&) = default;
};

struct Cable {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    std::vector<PulleyWaypoint> pulleys;
    double length = 0.0;
    Color color{};
    friend bool operator==(const Cable&, const Cable&) = default;
};

struct BeltConnector {
    uint64_t id = 0;
    std::string label;
    std::optional<uint64_t> body_id;
    Vec2 local_offset;
    Vec2 pos;
    double radius = 0.0;
    double idler_spin = 0.0;
    friend bool operator==(const BeltConnector&, const BeltConnector&) = default;
};

struct BeltNode {
    uint64_t connector_id = 0;
    double side = 1.0;
    friend bool operator==(const BeltNode&, const BeltNode&) = default;
};

inline constexpr Color kDefaultBeltColor = {46, 52, 64};
// A belt couples its wheels in rounds that each visit every wheel, so its cost grows with the square of
// its nodes: the editors make no longer belt and reading refuses one ("invalid length {}, expected at
// most 100 belt nodes").
inline constexpr std::size_t kMaxBeltNodes = 100;

struct Belt {
    uint64_t id = 0;
    std::string label;
    std::vector<BeltNode> nodes;
    double max_force = 400.0;
    double grip = 1.0;
    double rest_length = 0.0;
    Color color = kDefaultBeltColor;
    double travel = 0.0;  // in memory only
    friend bool operator==(const Belt&, const Belt&) = default;
};

struct PinJoint {
    uint64_t id = 0;
    std::string label;
    Anchor a;
    Anchor b;
    bool motor_enabled = false;
    double motor_speed = 0.0;
    double max_motor_torque = 0.0;
    friend bool operator==(const PinJoint&, const PinJoint&) = default;
};

struct AppliedForce {
    uint64_t id = 0;
    std::string label;
    uint64_t body_id = 0;
    Vec2 local_point;
    double magnitude = 0.0;
    double angle_deg = 0.0;
    bool local_frame = false;
    bool enabled = true;
    double frequency_hz = 0.0;
    double phase_deg = 0.0;
    Color color{};
    friend bool operator==(const AppliedForce&, const AppliedForce&) = default;
};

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

enum class ElectricDeviceKind : uint8_t { Motor, Dynamo, Light, Pump, Electromagnet };

// A body id and an offset in that body's frame.
struct Mount {
    uint64_t body_id = 0;
    Vec2 offset;
    friend bool operator==(const Mount&, const Mount&) = default;
};

struct ElectricDevice {
    uint64_t id = 0;
    std::string label;
    ElectricDeviceKind kind = ElectricDeviceKind::Motor;
    Vec2 pos;
    double angle = 0.0;
    std::optional<Mount> mounted_body;
    std::optional<uint64_t> target_pin_id;
    std::optional<uint64_t> source_circuit_id;
    std::optional<uint64_t> source_port_id;
    double resistance = 6.0;
    double kv = 0.8;
    double strength = 45.0;
    double range = 5.5;
    friend bool operator==(const ElectricDevice&, const ElectricDevice&) = default;
};

struct InLinkDynamo {
    uint64_t device_id = 0;
    friend bool operator==(const InLinkDynamo&, const InLinkDynamo&) = default;
};
struct InLinkBodySpin {
    uint64_t body_id = 0;
    friend bool operator==(const InLinkBodySpin&, const InLinkBodySpin&) = default;
};
struct InLinkPinSpin {
    uint64_t pin_id = 0;
    friend bool operator==(const InLinkPinSpin&, const InLinkPinSpin&) = default;
};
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

struct CircuitInLink {
    uint64_t port_comp_id = 0;
    std::optional<InLinkSource> source;
    friend bool operator==(const CircuitInLink&, const CircuitInLink&) = default;
};

struct CircuitModule {
    uint64_t id = 0;
    std::string label;
    Vec2 pos;
    CircuitSchematic schematic;
    std::vector<CircuitInLink> in_links;
    std::optional<Mount> mounted_body;
    friend bool operator==(const CircuitModule&, const CircuitModule&) = default;
};

struct Scene {
    std::string name;
    WorldSettings settings;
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

// Takes the scene's next id: the current value, then the counter moves on.
inline uint64_t take_id(Scene& scene) { return scene.next_id++; }

Scene empty_scene();
Scene blank_scene();

Body new_body(uint64_t id, std::string label, BodyShape shape, Vec2 pos);

// Radius of a belt connector hosted by a body of this shape.
double connector_radius(const BodyShape& shape);
BeltConnector new_mounted_connector(uint64_t id, std::string label, const Body& host, Vec2 local_offset);
BeltConnector new_hub_connector(uint64_t id, std::string label, const Body& host);
// A free-standing connector (an idler) at a world point.
BeltConnector new_idler_connector(uint64_t id, std::string label, Vec2 pos, double radius);

// The records every editor makes. Each takes what the front ends choose differently and sets the rest to
// the one default; none touches a scene's `next_id`.

// A hinge with its motor off, set to 3 rad/s and 40 N·m for when it is switched on.
PinJoint new_pin_joint(uint64_t id, std::string label, Anchor a, Anchor b);
// What a pulley's axle motor runs at when switched on from the pulley.
inline constexpr double kPulleyMotorSpeed = 3.0;    // rad/s
inline constexpr double kPulleyMotorTorque = 80.0;  // N·m
// A rigid link of fixed length.
Rod new_rod(uint64_t id, std::string label, Anchor a, Anchor b, double length, Color color);
// A steady force, switched on, at a body point, its angle in the world frame.
AppliedForce new_applied_force(uint64_t id, std::string label, uint64_t body_id, Vec2 local_point,
                               double magnitude, double angle_deg, Color color);
// A spring that pushes as well as pulls.
Spring new_spring(uint64_t id, std::string label, Anchor a, Anchor b, double k, double rest_length,
                  double damping, Color color);
// A cable as long as its path over the waypoints, or `fallback_length` when they give no path.
Cable new_cable(const Scene& scene, uint64_t id, std::string label, Anchor a, Anchor b,
                std::vector<PulleyWaypoint> pulleys, Color color, double fallback_length);
// A belt that transmits up to 400 N at full grip, its rest length the loop's length (0 with no loop).
Belt new_belt(const Scene& scene, uint64_t id, std::string label, std::vector<BeltNode> nodes);
// A water tank: density 2.5 kg/m², drag 1.8.
FluidZone new_fluid_zone(uint64_t id, std::string label, Vec2 pos, double width, double height);
// A device with its kind's resistance, constant, strength and range; a pump points up. Standing alone:
// no mount, no pin, no source.
ElectricDevice new_electric_device(uint64_t id, std::string label, ElectricDeviceKind kind, Vec2 pos);

// Scenes are plain values: copies share nothing, in-memory-only fields included.
inline Scene clone_scene(const Scene& scene) { return scene; }
inline Body clone_body(const Body& body) { return body; }

// Lookups by id take the first match in list order.
// The first record of `records` with this id, or null; const as the list is.
template <typename Records>
auto find_by_id(Records& records, uint64_t id) -> decltype(&*records.begin()) {
    for (auto& record : records) {
        if (record.id == id) return &record;
    }
    return nullptr;
}
const Body* find_body(const Scene& scene, uint64_t id);
Body* find_body(Scene& scene, uint64_t id);
const PinJoint* find_pin(const Scene& scene, uint64_t id);

}  // namespace kinora
