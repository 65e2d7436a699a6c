#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "canvas/annotations.h"
#include "gui_kit/types.h"
#include "model/scene.h"

namespace kinora::classic {

enum class Tool : std::uint8_t {
    Select,
    Ruler,
    Block,
    Ball,
    Ramp,
    Wall,
    Polygon,
    Cog,
    Wheel,
    Pulley,
    Water,
    Electric,
    Spring,
    Cable,
    Belt,
    Rod,
    PinMotor,
    Force,
    Launch
};
inline constexpr int kToolCount = 19;

struct ToolInfo {
    Tool tool;
    const char* label;
    char key;  // the shortcut letter
    ToolGlyph glyph;
    const char* hint;
};
// The palette's table, in tool order.
const std::array<ToolInfo, kToolCount>& tool_table();
const ToolInfo& tool_info(Tool tool);

// A circuit-box pin under the pointer: the box, the port's schematic component, its side and where it
// stands in the world.
enum class PinSide : std::uint8_t { In, Out };
struct PinPick {
    std::uint64_t circuit_id = 0;
    std::uint64_t port_id = 0;
    PinSide side = PinSide::In;
    Vec2 point{};
    friend bool operator==(const PinPick&, const PinPick&) = default;
};

// The canvas gestures in progress. World points unless marked as screen points; `offset` is the dragged
// item's position minus the grab point; `committed` records that the gesture already took its undo
// snapshot.
namespace gesture {
struct Idle {};
struct Pan {
    gui::Point start{};  // screen
    gui::Point last{};   // screen
    bool secondary = false;
    bool primary = false;
};
struct MoveBody {
    std::uint64_t body_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct MoveFluid {
    std::uint64_t fluid_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct RotateBody {
    std::uint64_t body_id = 0;
    bool committed = false;
};
struct LaunchVelocity {
    std::uint64_t body_id = 0;
    bool committed = false;
};
struct BoxDrag {
    Vec2 start{};
    bool wall = false;
};
struct WaterDrag {
    Vec2 start{};
};
struct BallDrag {
    Vec2 start{};
};
struct CogDrag {
    Vec2 start{};
};
struct WheelDrag {
    Vec2 start{};
};
struct RampDrag {
    Vec2 start{};
};
struct LinkDrag {
    Anchor anchor{};
    Vec2 point{};
    bool spring = false;
};
struct CableRoute {
    Anchor anchor{};
    std::vector<PulleyWaypoint> waypoints{};
    Vec2 point{};
    bool dragged = false;
};
struct BeltNodes {
    std::vector<std::uint64_t> connector_ids{};
    // Connectors the belt mounts once it is closed, named in `connector_ids` by stand-in ids that no
    // connector of the scene has: a belt left unfinished leaves nothing in the scene.
    std::vector<BeltConnector> planned{};
};
struct MoveConnector {
    std::uint64_t connector_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct ForceDrag {
    Vec2 local_point{};  // body frame
    Vec2 point{};        // the world grab point
    std::uint64_t body_id = 0;
};
struct VertexDrag {
    std::uint64_t body_id = 0;
    std::uint64_t index = 0;
    bool committed = false;
};
struct PolygonPoints {
    std::vector<Vec2> points{};
};
struct PresetDrag {
    std::uint64_t mode = 0;
    std::uint64_t param = 0;
    Vec2 start{};
};
struct RulerDrag {
    Vec2 start{};
};
struct MoveCircuit {
    std::uint64_t circuit_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct MoveDevice {
    std::uint64_t device_id = 0;
    Vec2 offset{};
    bool committed = false;
};
struct PinWire {
    PinPick pin{};
};
struct DynamoWire {
    Vec2 start{};  // the dynamo's world position
    std::uint64_t device_id = 0;
};
struct PumpDrag {
    Vec2 start{};
};
}  // namespace gesture

using Gesture =
    std::variant<gesture::Idle, gesture::Pan, gesture::MoveBody, gesture::MoveFluid, gesture::RotateBody,
                 gesture::LaunchVelocity, gesture::BoxDrag, gesture::WaterDrag, gesture::BallDrag,
                 gesture::CogDrag, gesture::WheelDrag, gesture::RampDrag, gesture::LinkDrag,
                 gesture::CableRoute, gesture::BeltNodes, gesture::MoveConnector, gesture::ForceDrag,
                 gesture::VertexDrag, gesture::PolygonPoints, gesture::PresetDrag, gesture::RulerDrag,
                 gesture::MoveCircuit, gesture::MoveDevice, gesture::PinWire, gesture::DynamoWire,
                 gesture::PumpDrag>;

// The multi-click gestures: they live across button releases.
inline bool is_multi_click(const Gesture& state) {
    return std::holds_alternative<gesture::CableRoute>(state) ||
           std::holds_alternative<gesture::BeltNodes>(state) ||
           std::holds_alternative<gesture::PolygonPoints>(state);
}

// The open right-click menu of a body: where it opens (screen points) and the body it acts on.
struct BodyContextMenu {
    gui::Point pos{};
    std::uint64_t body_id = 0;
};

// The Polygon tool's outline: 0 free draw, 1 regular N-gon, 2 star, 3 L-bar.
struct PolygonPreset {
    std::uint64_t kind = 0;
    std::uint64_t sides = 5;  // N of an N-gon (the creation bar offers 3, 5, 6 and 8)
    friend bool operator==(const PolygonPreset&, const PolygonPreset&) = default;
};

struct RulerMeasurement {
    Vec2 a;
    Vec2 b;
};

// What the canvas tools own: the active tool, its gesture in progress and the creation settings the tools
// read (the creation bar edits them; new shapes take the scene's default density).
struct ToolState {
    Tool tool = Tool::Select;
    Gesture gesture = gesture::Idle{};
    std::optional<RulerMeasurement> ruler;
    std::optional<BodyContextMenu> context_menu;
    std::optional<gui::Point> last_pointer;  // the canvas pointer while a drawing is in progress
    // Where a Select press that grabbed something to move went down (screen), until the pointer has moved
    // past the click distance from it: a press and release within that distance only selects.
    std::optional<gui::Point> press_origin;
    std::uint32_t cog_teeth = 12;
    bool cog_auto_match = false;
    bool auto_axle_pin = true;
    double wheel_grip = 1.0;
    bool polygon_static = false;
    PolygonPreset polygon_preset{};
    bool belt_connector_mode = false;
    std::uint8_t electric_mode = 0;  // 0 wires a circuit-box pin; 1..5 Dynamo, Motor, Light, Pump, Magnet
};

}  // namespace kinora::classic
