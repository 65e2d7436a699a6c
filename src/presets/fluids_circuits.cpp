/*
 * Assembles two scenes as plain data, a buoyancy tank and a circuit bench, for the solver to step
 * later. Objects refer to one another by id, so each is built after those it names: wheel, axle
 * pin, dynamo, circuit box, then the loads that draw from the box. Pins, devices and circuits are
 * pushed as copies and must be complete by then. Bodies are copied out of add_body because a later
 * addition may move the stored ones.
 */
#include "circuit/templates.h"
#include "presets/builders.h"
#include "presets/detail/common.h"

namespace kinora {

using namespace presets;

namespace {

// A water tank with its own drag.
FluidZone new_tank(Scene& scene, const char* label, Vec2 pos, double width, double height, double drag) {
    return new_fluid_zone(take_id(scene), label,
                          {.pos = pos, .width = width, .height = height, .drag = drag});
}

// Pins the wheel's centre to the world point where it stands now, so the wheel must already be in
// its final place. It can then turn but not travel. The caller has to store the returned pin.
PinJoint free_axle(Scene& scene, const char* label, const Body& wheel) {
    return new_pin_joint(take_id(scene), label,
                         {.a = on_body(wheel, {0.0, 0.0}), .b = WorldAnchor{wheel.pos}});
}

}  // namespace

Scene preset_archimedes() {
    Scene s = start_scene(11);
    s.settings.gravity = 10.0;
    add_ground(s, 20.0);
    // Walls 0.4 wide centred at ±4.7 have their inner faces at ±4.5, the edges of the 9 m wide
    // water. Their tops at 4.4 stand 0.6 above the surface at 3.8.
    for (const double x : {-4.7, 4.7}) {
        add_body(s, {.label = "Tank Wall",
                     .shape = BoxShape{0.4, 4.4},
                     .pos = {x, 2.2},
                     .flags = kStatic,
                     .color = kSlate});
    }
    s.fluids.push_back(new_tank(s, "Water (ρ=2.5)", {0.0, 1.9}, 9.0, 3.8, 2.2));
    // 1.5 kg over 1.2 m² floats in water of 2.5 kg/m²; 4.5 kg over 1 m² sinks and hangs on the scale.
    add_body(s, {.label = "Wood (1.5 kg)",
                 .shape = BoxShape{1.2, 1.0},
                 .pos = {-2.0, 4.4},
                 .mass = 1.5,
                 .mu_s = 0.4,
                 .mu_k = 0.32,
                 .restitution = 0.2,
                 .color = {180, 122, 70}});
    add_body(s, {.label = "Scale Mount",
                 .shape = BoxShape{3.0, 0.35},
                 .pos = {2.0, 6.8},
                 .flags = kStatic,
                 .color = kBlue});
    // The block spans y = 2.7 to 3.7, just under the surface at 3.8, so it starts with its full
    // buoyancy.
    const Body steel = add_body(s, {.label = "Steel (4.5 kg)",
                                    .shape = BoxShape{1.0, 1.0},
                                    .pos = {2.0, 3.2},
                                    .mass = 4.5,
                                    .mu_s = 0.18,
                                    .mu_k = 0.14,
                                    .restitution = 0.85,
                                    .flags = kLockRotation,
                                    .color = kSlate});
    // Starts close to balance: the spring runs from 6.62 down to the block's top at 3.7, a length
    // of 2.92 and a stretch of 0.57, which pulls with 35 × 0.57 ≈ 20 N. The block weighs 45 N at g
    // = 10 and 1 m² of displaced water carries 25 N, leaving the same 20 N.
    s.springs.push_back(new_spring(take_id(s), "Dynamometer",
                                   {.a = WorldAnchor{{2.0, 6.62}},
                                    .b = on_body(steel, {0.0, 0.5}),
                                    .k = 35.0,
                                    .rest_length = 2.35,
                                    .damping = 1.5,
                                    .color = kAmber}));
    return s;
}

Scene preset_circuit_lab() {
    Scene s = start_scene(18);
    add_ground(s, 26.0);
    Body& flywheel_ref = add_body(s, {.label = "Flywheel",
                                      .shape = CogwheelShape{0.95, 10, 0.34199999999999997},
                                      .pos = {-5.8, 3.6},
                                      .mass = 4.0,
                                      .mu_s = 0.1,
                                      .mu_k = 0.06,
                                      .restitution = 0.05,
                                      .color = {217, 155, 56}});
    // Set through the reference before any other body is added, so the stored wheel is the one
    // that spins and the copy below agrees with it.
    flywheel_ref.omega = 6.0;
    const Body flywheel = flywheel_ref;
    const PinJoint dynamo_axle = free_axle(s, "Dynamo Axle", flywheel);
    s.pins.push_back(dynamo_axle);
    ElectricDevice dynamo =
        new_electric_device(take_id(s), "Flywheel Dynamo", ElectricDeviceKind::Dynamo, flywheel.pos);
    dynamo.target_pin_id = dynamo_axle.id;
    s.electric_devices.push_back(dynamo);

    CircuitModule box;
    box.id = take_id(s);
    box.label = "Solar + Gen Box";
    box.pos = {-1.8, 3.6};
    box.schematic = build_schematic_template(SchematicTemplate::DualPower);
    const auto inputs = schematic_in_ports(box.schematic);
    const auto outputs = schematic_out_ports(box.schematic);
    // The link needs the id of the template's first input port; with no input port the dynamo
    // stays unconnected. It has to be added before the push, which copies the box.
    if (!inputs.empty()) box.in_links.push_back({inputs.front().component_id, InLinkDynamo{dynamo.id}});
    s.circuits.push_back(box);
    // The motor takes the first output; the lamp and the pump share the second.
    const auto output_id = [&](size_t i) -> std::optional<uint64_t> {
        // A template with too few outputs leaves the load's port empty instead of reading past the
        // end of the list.
        if (i < outputs.size()) return outputs[i].component_id;
        return std::nullopt;
    };

    const Body fan = add_body(s, {.label = "Fan Wheel",
                                  .shape = WheelShape{0.95, 1.0},
                                  .pos = {2.3, 4.4},
                                  .mu_s = 1.0,
                                  .mu_k = 0.85,
                                  .restitution = 0.12,
                                  .color = kTyre});
    // The pin is kept in a local as well as in the scene, because the motor below drives the fan
    // through the pin's id.
    const PinJoint drive_axle = free_axle(s, "Drive Axle", fan);
    s.pins.push_back(drive_axle);
    ElectricDevice motor = new_electric_device(take_id(s), "Drive Motor", ElectricDeviceKind::Motor, fan.pos);
    motor.kv = 0.65;  // a lower speed constant than a drawn motor's
    motor.target_pin_id = drive_axle.id;
    motor.source_circuit_id = box.id;
    motor.source_port_id = output_id(0);
    s.electric_devices.push_back(motor);
    ElectricDevice lamp = new_electric_device(take_id(s), "Work Lamp", ElectricDeviceKind::Light, {2.3, 2.1});
    lamp.source_circuit_id = box.id;
    lamp.source_port_id = output_id(1);
    s.electric_devices.push_back(lamp);

    s.fluids.push_back(new_tank(s, "Tank", {5.6, 1.8}, 3.0, 3.6, 1.8));
    // Sits inside the tank, 0.5 above its bottom at y = 0.
    ElectricDevice pump = new_electric_device(take_id(s), "Water Pump", ElectricDeviceKind::Pump, {5.6, 0.5});
    pump.source_circuit_id = box.id;
    pump.source_port_id = output_id(1);
    s.electric_devices.push_back(pump);

    // Starts submerged, its top at 1.95 under a surface at 3.6. Its 1.1 kg over about 0.64 m² is
    // 1.7 kg/m², so it rises in water of 2.5 kg/m².
    add_body(s, {.label = "Float",
                 .shape = CircleShape{0.45},
                 .pos = {5.6, 1.5},
                 .mass = 1.1,
                 .restitution = 0.65,
                 .color = kOrange});
    return s;
}

}  // namespace kinora
