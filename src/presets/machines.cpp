/*
 * Builds five ready-made scenes: a motor-driven cart in front of a ramp, polygons dropped over a
 * bowl, a gear train, a belt drive that powers a lamp through a dynamo circuit, and a hoist with
 * two pulleys. Every builder starts a scene, adds the ground and its bodies, and returns the scene
 * by value. Pins, belts, cables and devices refer to those bodies by anchor or id, so a body must
 * be in place before something is attached to it, and connectors must be stored before their belt
 * is made. Ids are drawn from the scene itself, so reordering the calls changes which part gets
 * which id.
 */
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "circuit/templates.h"
#include "model/angles.h"
#include "model/editing.h"
#include "model/polygon.h"
#include "presets/builders.h"
#include "presets/detail/common.h"

namespace kinora {

using namespace presets;

namespace {

constexpr Color kGold = {217, 155, 56};
constexpr Color kEmerald = {16, 185, 129};

// Only builds the joint: the caller has to push the result into scene.pins. Options that are not
// passed here keep the defaults of the options struct.
PinJoint new_pin(Scene& scene, std::string label, Anchor a, Anchor b, bool motor, double speed,
                 double torque) {
    return new_pin_joint(
        take_id(scene), std::move(label),
        {.a = a, .b = b, .motor_enabled = motor, .motor_speed = speed, .max_motor_torque = torque});
}

// A pin holding a wheel's centre to the world point where it stands.
PinJoint axle_pin(Scene& scene, std::string label, const Body& wheel, bool motor, double speed,
                  double torque) {
    // The wheel's position is read at this moment, so it must already stand in its final place.
    // Its local origin and the world point then coincide, and the pin starts with no error to
    // correct.
    return new_pin(scene, std::move(label), on_body(wheel, {0.0, 0.0}), WorldAnchor{wheel.pos}, motor, speed,
                   torque);
}

// The host is looked up by id, so it has to be in the scene already. Passing std::nullopt keeps
// the radius that new_hub_connector chose; a value replaces it, which lets a belt run on a hub
// smaller than the body's rim.
BeltConnector hub(Scene& scene, const char* label, uint64_t host_id, std::optional<double> radius) {
    BeltConnector c = new_hub_connector(take_id(scene), label, body_by_id(scene, host_id));
    if (radius) c.radius = *radius;
    return c;
}

// Returns the belt without storing it; the caller pushes it into scene.belts. The nodes name
// connectors by id and the scene is handed to new_belt, so the connectors must be in
// scene.belt_connectors first.
Belt add_belt(Scene& scene, const char* label, std::vector<BeltNode> nodes) {
    const uint64_t id = take_id(scene);
    return new_belt(scene, id, label, std::move(nodes));
}

// The rope starts exactly taut.
Cable taut_cable(Scene& scene, const char* label, Anchor a, Anchor b, std::vector<PulleyWaypoint> pulleys) {
    // No real length is passed on, only a fallback of 0, so the length has to come from the scene,
    // the anchors and the pulleys. Bodies must therefore stand at their starting positions before
    // this call.
    const uint64_t id = take_id(scene);
    return new_cable(
        scene, id, label,
        {.a = a, .b = b, .pulleys = std::move(pulleys), .color = {71, 85, 105}, .fallback_length = 0.0});
}

// Vertex k at `radius(k)` and angle phase + (2π·k)/n, in that order of operations.
template <typename Radius>
std::vector<Vec2> polar_outline(int n, double phase, Radius radius) {
    // Angles grow with k, so the vertices run counter-clockwise. For n = 6, phase 0.2 and radius
    // 0.72, vertex 1 has the angle 0.2 + 2π/6 ≈ 1.247 and lands at about (0.229, 0.683). An n of
    // zero or less gives an empty outline.
    std::vector<Vec2> out;
    for (int k = 0; k < n; ++k) {
        const double a = phase + (2.0 * std::numbers::pi * k) / n;
        const double r = radius(k);
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

}  // namespace

Scene preset_motor_cart() {
    Scene s = start_scene(12);
    add_ground(s, 26.0);
    const double base = 10.0;
    // 10·tan 18° ≈ 3.249. A triangle's centroid lies a third of its height above its base, so a
    // centre at y ≈ 1.083 sets the ramp's base on y = 0.
    const double height = base * std::tan(18.0 * kRadPerDeg);
    add_body(s, {.label = "Hill 18°",
                 .shape = RampShape{base, height, true},
                 .pos = {3.5, height / 3.0},
                 .mu_s = 0.9,
                 .mu_k = 0.8,
                 .restitution = 0.05,
                 .flags = kStatic,
                 .color = kSlate});
    // The chassis collides with nothing; it carries the wheels through pins.
    const Body chassis = add_body(s, {.label = "Chassis",
                                      .shape = BoxShape{2.2, 0.55},
                                      .pos = {-5.0, 0.95},
                                      .mass = 3.0,
                                      .flags = kNoCollide,
                                      .color = kBlue});
    // World positions and chassis mounts have to agree: the chassis stands at (-5.0, 0.95), so the
    // rear mount (-0.75, -0.5) falls on (-5.75, 0.45), exactly the rear wheel's centre. Moving the
    // chassis or a wheel alone would start the pins under strain. The height 0.45 equals the wheel
    // radius, so the tyres just touch y = 0.
    const struct {
        const char* label;
        double x;
        Vec2 mount;
    } wheels[] = {{"Rear Wheel", -5.75, {-0.75, -0.5}}, {"Front Wheel", -4.25, {0.75, -0.5}}};
    for (const auto& w : wheels) {
        const Body wheel = add_body(s, {.label = w.label,
                                        .shape = WheelShape{0.45, 1.4},
                                        .pos = {w.x, 0.45},
                                        .mass = 0.8,
                                        .mu_s = 1.4,
                                        .mu_k = 1.19,
                                        .restitution = 0.1,
                                        .color = kTyre});
        // Both wheels are driven with the same speed and torque. The pin joins two bodies rather
        // than a body and the world, so the motor acts between chassis and wheel and the cart is
        // free to travel.
        s.pins.push_back(
            new_pin(s, w.label, on_body(chassis, w.mount), on_body(wheel, {0.0, 0.0}), true, -9.0, 35.0));
    }
    return s;
}

Scene preset_polygons() {
    Scene s = start_scene(14);
    add_ground(s, 22.0);
    // A concave outline traced once round: the inner floor lies at y = 0.55 and the underside at y
    // = 0, with sloping walls up to a rim at y = 2.8. If normalize_polygon yields nothing, the
    // scene is built without a bowl.
    const std::vector<Vec2> bowl_outline{{-5.0, 2.8}, {-4.3, 2.8}, {-2.8, 0.55}, {2.8, 0.55},
                                         {4.3, 2.8},  {5.0, 2.8},  {3.2, 0.0},   {-3.2, 0.0}};
    // The bowl stands where its outline was drawn: at the outline's centroid.
    if (const auto bowl = normalize_polygon(bowl_outline)) {
        add_body(s, {.label = "Static Bowl",
                     .shape = PolygonShape{bowl->vertices},
                     .pos = bowl->centroid,
                     .mu_s = 0.25,
                     .mu_k = 0.2,
                     .restitution = 0.15,
                     .flags = kStatic,
                     .color = kSlate});
    }
    const PolygonShape hexagon{polar_outline(6, 0.2, [](int) { return 0.72; })};
    const PolygonShape pentagon{polar_outline(5, -0.3, [](int) { return 0.65; })};
    // Ten vertices make five points: even k gives a tip at 0.85, odd k a notch at 0.38. An odd
    // vertex count would put two tips side by side where the outline closes.
    const PolygonShape star{polar_outline(10, 0.1, [](int k) { return k % 2 == 0 ? 0.85 : 0.38; })};
    add_body(s,
             {.label = "Hexagon", .shape = hexagon, .pos = {-2.4, 4.2}, .restitution = 0.15, .color = kBlue});
    add_body(s, {.label = "Pentagon",
                 .shape = pentagon,
                 .pos = {0.0, 4.8},
                 .mass = 1.8,
                 .restitution = 0.15,
                 .color = kGreen});
    add_body(s, {.label = "Star",
                 .shape = star,
                 .pos = {2.3, 4.3},
                 .mass = 1.6,
                 .restitution = 0.15,
                 .color = kAmber});
    const std::vector<Vec2> bracket{{0.0, 0.0},   {1.5, 0.0},  {1.5, 0.45},
                                    {0.45, 0.45}, {0.45, 1.4}, {0.0, 1.4}};
    // The centroid of this L is about (0.546, 0.496), so after centring, its corner (0, 0) stands
    // at about (-0.746, 5.904) in the world. Should normalizing fail, the raw outline is used and
    // that corner itself sits at the body's position.
    const auto centred = normalize_polygon(bracket);
    // Unlike the bowl, the bracket keeps its given position once its outline is centred.
    add_body(s, {.label = "L-Bracket",
                 .shape = PolygonShape{centred ? centred->vertices : bracket},
                 .pos = {-0.2, 6.4},
                 .mass = 2.2,
                 .restitution = 0.15,
                 .color = {168, 85, 247}});
    return s;
}

Scene preset_gears() {
    Scene s = start_scene(15);
    add_ground(s, 22.0);
    // G2 is turned by half a tooth pitch off π so that its teeth fall into the gaps of both neighbours.
    const struct {
        const char* label;
        const char* pin;
        // The first two numbers are radius and tooth count, and the third is 3.6·radius/teeth:
        // 3.6·1/10 and 3.6·2/20 both give 0.36. Meshing gears need this equal tooth size, and
        // their centres stand 1.0 + 2.0 = 3.0 apart, the sum of the radii.
        CogwheelShape shape;
        double x;
        double angle;
        double mass;
        Color color;
        bool motor;
        double speed;
        double torque;
    } gears[] = {
        {"G1", "Motor G1", {1.0, 10, 0.36}, -3.0, 0.0, 2.0, kGold, true, 2.6, 120.0},
        {"G2", "Axle G2", {2.0, 20, 0.36}, 0.0, 19.0 * std::numbers::pi / 20.0, 6.0, kBlue, false, 3.0, 40.0},
        {"G3", "Axle G3", {1.0, 10, 0.36}, 3.0, -std::numbers::pi, 2.0, {52, 211, 153}, false, 3.0, 40.0},
    };
    for (const auto& g : gears) {
        const Body wheel = add_body(s, {.label = g.label,
                                        .shape = g.shape,
                                        .pos = {g.x, 3.8},
                                        .mass = g.mass,
                                        .mu_s = 0.1,
                                        .mu_k = 0.06,
                                        .restitution = 0.05,
                                        .color = g.color,
                                        .angle = g.angle});
        // Only G1 is powered; the other two turn through tooth contact. With 10 teeth driving 20,
        // G2 should run at half of 2.6 in the opposite sense, and G3 at 2.6 in the same sense as
        // G1.
        s.pins.push_back(axle_pin(s, g.pin, wheel, g.motor, g.speed, g.torque));
    }
    return s;
}

Scene preset_belts() {
    Scene s = start_scene(16);
    add_ground(s, 22.0);
    const Body driver = add_body(s, {.label = "Driver Cog",
                                     .shape = CogwheelShape{0.78, 12, 0.234},
                                     .pos = {-3.0, 2.5},
                                     .mass = 2.6,
                                     .mu_s = 0.1,
                                     .mu_k = 0.06,
                                     .restitution = 0.05,
                                     .color = kBlue});
    s.pins.push_back(axle_pin(s, "Drive Motor", driver, true, 5.5, 95.0));
    // Static and locked, and never put on an axle in this scene, so it only guides the belt and
    // does not turn.
    const Body idler = add_body(s, {.label = "Idler Pulley",
                                    .shape = PulleyShape{0.42},
                                    .pos = {0.0, 4.4},
                                    .restitution = 0.0,
                                    .flags = kStatic | kLockRotation,
                                    .color = kPulleyGrey});
    const Body wheel = add_body(s, {.label = "Fast Wheel",
                                    .shape = WheelShape{0.56, 1.0},
                                    .pos = {3.0, 2.5},
                                    .mass = 1.4,
                                    .mu_s = 1.0,
                                    .mu_k = 0.85,
                                    .restitution = 0.12,
                                    .color = kTyre});
    s.pins.push_back(axle_pin(s, "Wheel Axle", wheel, false, 3.0, 40.0));
    const Body dynamo_cog = add_body(s, {.label = "Dynamo Cog",
                                         .shape = CogwheelShape{0.72, 12, 0.216},
                                         .pos = {0.0, 1.3},
                                         .mu_s = 0.1,
                                         .mu_k = 0.06,
                                         .restitution = 0.05,
                                         .color = kEmerald});
    // Kept in a variable because the dynamo further down needs the id of this pin.
    const PinJoint dynamo_axle = axle_pin(s, "Dynamo Axle", dynamo_cog, false, 3.0, 40.0);
    s.pins.push_back(dynamo_axle);

    // Elements of a braced list are evaluated from left to right, so the ids are taken in the
    // order BC1 to BC4. The radii set the ratios: without slip the driver moves the belt at
    // 0.58·5.5 = 3.19, which turns the wheel at 3.19/0.3 ≈ 10.6 and the dynamo cog at 3.19/0.52 ≈
    // 6.1.
    const BeltConnector connectors[] = {hub(s, "BC1", driver.id, 0.58), hub(s, "BC2", idler.id, std::nullopt),
                                        hub(s, "BC3", wheel.id, 0.3), hub(s, "BC4", dynamo_cog.id, 0.52)};
    s.belt_connectors.insert(s.belt_connectors.end(), std::begin(connectors), std::end(connectors));
    // The fast wheel is wrapped the other way round, so it turns against the others.
    s.belts.push_back(add_belt(s, "Drive Belt",
                               {{connectors[0].id, 1.0},
                                {connectors[3].id, 1.0},
                                {connectors[2].id, -1.0},
                                {connectors[1].id, 1.0}}));

    ElectricDevice dynamo =
        new_electric_device(take_id(s), "Belt Dynamo", ElectricDeviceKind::Dynamo, dynamo_cog.pos);
    // The dynamo is tied to the axle pin, not to the cog, so it is that joint which links the belt
    // drive to the circuit.
    dynamo.target_pin_id = dynamo_axle.id;
    s.electric_devices.push_back(dynamo);

    CircuitModule box;
    box.id = take_id(s);
    box.label = "Dynamo Circuit";
    box.pos = {5.4, 3.8};
    box.schematic = build_schematic_template(SchematicTemplate::DynamoLab);
    const auto inputs = schematic_in_ports(box.schematic);
    // The first input port of the template is fed by the dynamo. Without an input port the box is
    // still added, only unlinked.
    if (!inputs.empty()) box.in_links.push_back({inputs.front().component_id, InLinkDynamo{dynamo.id}});
    const auto outputs = schematic_out_ports(box.schematic);
    s.circuits.push_back(box);

    ElectricDevice lamp = new_electric_device(take_id(s), "Belt Lamp", ElectricDeviceKind::Light, {7.6, 3.8});
    // The lamp closes the chain from axle pin through dynamo and circuit box to light. It needs
    // both the box's id and the id of an output port; if the template has no output, the port
    // field keeps its initial value.
    lamp.source_circuit_id = box.id;
    if (!outputs.empty()) lamp.source_port_id = outputs.front().component_id;
    s.electric_devices.push_back(lamp);
    return s;
}

Scene preset_elevator() {
    Scene s = start_scene(17);
    add_ground(s, 22.0);
    // Both pulleys are made static and then put on an axle, which frees them to turn.
    const uint64_t traction = add_body(s, {.label = "Traction Pulley",
                                           .shape = PulleyShape{0.65},
                                           .pos = {-3.5, 7.2},
                                           .restitution = 0.0,
                                           .flags = kStatic | kLockRotation,
                                           .color = kPulleyGrey})
                                  .id;
    // The axle pin is made inside the helper, so it has to be found again by id in s.pins. The
    // loop variable must be a reference, or the motor settings would go to a copy. At speed 1.3
    // and radius 0.65 the rim moves at 0.845. Without a returned id no motor is set.
    if (const auto pin_id = ensure_pulley_axle(s, traction)) {
        for (PinJoint& pin : s.pins) {
            if (pin.id != *pin_id) continue;
            pin.label = "Lift Motor";
            pin.motor_enabled = true;
            pin.motor_speed = -1.3;
            pin.max_motor_torque = 120.0;
            break;
        }
    }
    // Car and counterweight hang one pulley radius to either side of the axle: -3.5 - 0.65 = -4.15
    // and -3.5 + 0.65 = -2.85. Both rope ends are therefore vertical. The rope measures 5.6 to the
    // car, 1.05 to the counterweight and π·0.65 ≈ 2.04 over the pulley, about 8.69 in all.
    const Body car = add_body(s, {.label = "Elevator Car",
                                  .shape = BoxShape{1.0, 1.0},
                                  .pos = {-4.15, 1.1},
                                  .mass = 4.0,
                                  .color = kBlue});
    const Body counter = add_body(s, {.label = "Counterweight",
                                      .shape = BoxShape{0.5, 0.9},
                                      .pos = {-2.85, 5.7},
                                      .mass = 2.5,
                                      .color = kSlate});
    s.cables.push_back(taut_cable(s, "Traction Cable", on_body(car, {0.0, 0.5}),
                                  on_body(counter, {0.0, 0.45}), {{traction, -1.0}}));

    // 3.6·0.65/12 in 64-bit floats, just above 0.195.
    const Body cog = add_body(s, {.label = "Drive Cog",
                                  .shape = CogwheelShape{0.65, 12, 0.19500000000000003},
                                  .pos = {1.5, 7.2},
                                  .mass = 3.0,
                                  .mu_s = 0.1,
                                  .mu_k = 0.06,
                                  .restitution = 0.05,
                                  .color = kGold});
    s.pins.push_back(axle_pin(s, "Belt Motor", cog, true, 1.8, 120.0));
    const uint64_t winch = add_body(s, {.label = "Winch Pulley",
                                        .shape = PulleyShape{0.45},
                                        .pos = {4.5, 7.2},
                                        .restitution = 0.0,
                                        .flags = kStatic | kLockRotation,
                                        .color = kPulleyGrey})
                               .id;
    ensure_pulley_axle(s, winch);

    // Equal hub radii give a ratio of 1:1, so without slip the winch turns as fast as the cog, at
    // 1.8.
    const BeltConnector connectors[] = {hub(s, "BC1", cog.id, 0.45), hub(s, "BC2", winch, 0.45)};
    s.belt_connectors.insert(s.belt_connectors.end(), std::begin(connectors), std::end(connectors));
    s.belts.push_back(add_belt(s, "Hoist Belt", {{connectors[0].id, 1.0}, {connectors[1].id, 1.0}}));

    const Body cargo = add_body(s, {.label = "Cargo Lift",
                                    .shape = BoxShape{1.1, 0.9},
                                    .pos = {4.5, 1.1},
                                    .mass = 3.0,
                                    .color = kEmerald});
    // The winch is fetched afresh by id, since giving it an axle altered the stored body. The
    // cargo stands straight below at x = 4.5, and the empty waypoint list means that the rope
    // passes over no pulley on its way.
    s.cables.push_back(taut_cable(s, "Winch Rope", on_body(body_by_id(s, winch), {0.0, 0.0}),
                                  on_body(cargo, {0.0, 0.45}), {}));
    return s;
}

}  // namespace kinora
