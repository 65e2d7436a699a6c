/*
 * Builds one fixed scene in memory that the scene file tests save, load, spoil and run. Records
 * refer to each other by id, so the literal ids must agree: the belt names connectors 12 and 13,
 * and the pin joint names body 7. Tests also pick records by position, such as bodies[3] or
 * cables[0], so new records belong at the end of their lists. A changed value also has to match
 * the golden files and the literals in the tests.
 */
#pragma once

#include <cmath>
#include <limits>
#include <numbers>

#include "model/scene.h"

namespace kinora::testing_scene {

// A scene holding every record kind, every shape, every anchor, component and in-link variant, and the
// float forms that are easy to get wrong (tiny, huge, negative zero, subnormal).
inline Scene every_record_scene() {
    Scene s;
    // The quotes and the tab have to be escaped in JSON, and the accented letter takes more than
    // one byte in UTF-8.
    s.name = "Every \"record\"\tkind é";
    // The order is gravity, air drag, substeps, solver iterations, default density; the last
    // differs from the default of 2.0, so a dropped setting is noticed.
    s.settings = WorldSettings{9.81, 0.05, 40, 8, 2.5};
    // Must stay above the highest scene id in use, which is 25, the last electric device.
    s.next_id = 40;

    // Sets only what every body here needs; the members it leaves alone keep the defaults of Body,
    // and the lines after each push_back change single ones.
    auto body = [](uint64_t id, const char* label, BodyShape shape, Vec2 pos) {
        Body b;
        b.id = id;
        b.label = label;
        b.shape = std::move(shape);
        b.pos = pos;
        b.mass = 1.0;
        b.color = {10, 20, 30};
        return b;
    };
    s.bodies.push_back(body(1, "Ground", BoxShape{40.0, 1.0}, {0.0, -0.5}));
    s.bodies[0].is_static = true;
    s.bodies[0].mu_s = 0.35;
    s.bodies.push_back(body(2, "Ball", CircleShape{0.5}, {1.0, 2.0}));
    s.bodies[1].vel = {0.1, -0.00001};
    s.bodies[1].omega = 1e-6;
    s.bodies[1].restitution = 0.6;
    s.bodies[1].collidable = false;
    s.bodies.push_back(body(3, "Ramp", RampShape{4.0, 2.0, true}, {-3.0, 1.0}));
    s.bodies[2].angle = -0.0;
    s.bodies[2].lock_rotation = true;
    s.bodies.push_back(body(4, "Pulley", PulleyShape{0.25}, {0.0, 5.0}));
    s.bodies[3].lock_density = true;
    s.bodies[3].pulley_spin = 0.0;
    s.bodies.push_back(body(5, "Poly", PolygonShape{{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}}, {1e15, 1e16}));
    // 5e-324 is the smallest subnormal double and is lost if subnormals are flushed to zero;
    // 2.5e20 lies beyond the range of a 64-bit integer, so it cannot pass through one.
    s.bodies.push_back(body(6, "Cog", CogwheelShape{0.6, 12, 0.12}, {5e-324, 2.5e20}));
    s.bodies[5].mu_k = 1.5e-7;
    s.bodies.push_back(body(7, "Wheel", WheelShape{0.4, 1.1}, {2.0, 0.4}));
    // A polygon without vertices has to survive saving and loading, and also the refresh and the
    // steps of the run test.
    s.bodies.push_back(body(8, "Empty polygon", PolygonShape{}, {0.0, 0.0}));
    s.bodies[7].mass = 123456789.125;

    // After the anchors come stiffness 120, rest length 1.5 and damping 0.3; as all three are
    // doubles, a swap would still compile.
    s.springs.push_back(Spring{9,
                               "Spring",
                               WorldAnchor{{2.0, 3.5}},
                               BodyAnchor{2, {0.0, 0.25}},
                               120.0,
                               1.5,
                               0.3,
                               true,
                               {200, 100, 0}});
    // The rope passes the same pulley body twice, with opposite sides, so waypoints cannot be told
    // apart by body id alone.
    s.cables.push_back(Cable{10,
                             "Cable",
                             BodyAnchor{2, {0.0, 0.0}},
                             BodyAnchor{7, {0.1, 0.0}},
                             {PulleyWaypoint{4, 1.0}, PulleyWaypoint{4, -1.0}},
                             6.25,
                             {0, 0, 0}});
    s.cables.push_back(
        Cable{11, "Bare cable", WorldAnchor{{0.0, 1.0}}, WorldAnchor{{1.0, 1.0}}, {}, 1.0, {1, 1, 1}});
    // Connector 12 sits on body 7 while connector 13 has no body, which covers both states of the
    // optional id.
    s.belt_connectors.push_back(BeltConnector{12, "Hub", 7, {0.0, 0.0}, {2.0, 0.4}, 0.4, 0.0});
    s.belt_connectors.push_back(BeltConnector{13, "Idler", std::nullopt, {0.0, 0.0}, {4.0, 1.0}, 0.2, 3.25});
    s.belts.push_back(
        Belt{14, "Belt", {BeltNode{12, 1.0}, BeltNode{13, -1.0}}, 400.0, 0.75, 5.5, {46, 52, 64}});
    s.rods.push_back(Rod{15, "Rod", BodyAnchor{2, {0.0, 0.0}}, WorldAnchor{{1.0, 4.0}}, 2.0, {5, 6, 7}});
    s.pins.push_back(
        PinJoint{16, "Pin", BodyAnchor{7, {0.0, 0.0}}, WorldAnchor{{2.0, 0.4}}, true, -3.0, 50.0});
    // The two flags are local_frame, then enabled: this force follows its body's frame but is
    // switched off.
    s.forces.push_back(
        AppliedForce{17, "Push", 2, {0.1, 0.0}, 10.0, 30.0, true, false, 0.5, 90.0, {255, 0, 0}});
    s.fluids.push_back(FluidZone{18, "Tank", {0.0, -2.0}, 6.0, 2.0, 2.5, 0.8, {30, 144, 255}});

    CircuitModule m;
    m.id = 19;
    m.label = "Circuit";
    m.pos = {-5.0, 3.0};
    m.schematic.name = "Lab";
    m.schematic.next_id = 20;
    auto comp = [](uint64_t id, const char* label, ComponentKind kind, int32_t gx, int32_t gy, uint8_t rot) {
        return CircuitComponent{id, label, std::move(kind), gx, gy, rot};
    };
    // These ids are numbered inside the schematic, so component 1 has nothing to do with body 1.
    // Tests reach components by index, for example components[0] as the Battery and components[9]
    // as the PortInput, so the order matters. Component 10 also carries the smallest and largest
    // int32 grid positions and the largest uint8 rotation.
    m.schematic.components = {
        comp(1, "B1", Battery{12.0, 0.2, 10.0, 1.0}, 0, 0, 0),
        comp(2, "PV1", SolarPanel{6.0, 0.5, 0.8}, 2, 0, 1),
        comp(3, "G1", Dynamo{0.05, 1.0, 0.0}, 4, 0, 2),
        comp(4, "R1", Resistor{47.0}, -3, -2, 3),
        comp(5, "P1", Potentiometer{1000.0, 0.5}, 6, 0, 0),
        comp(6, "C1", Capacitor{0.001, 0.0}, 8, 0, 0),
        comp(7, "D1", Diode{0.7}, 10, 0, 0),
        comp(8, "S1", Switch{true}, 12, 0, 0),
        comp(9, "L1", Lamp{24.0}, 14, 0, 0),
        comp(10, "IN1", PortInput{"IN", PortInputMode::LightSensor, 2.2}, -2147483648, 2147483647, 255),
        comp(11, "OUT1", PortOutput{"OUT", 0.0}, 16, 0, 7),
        comp(12, "GND", Ground{}, 18, 0, 0),
    };
    m.schematic.wires = {CircuitWire{13, -3, -2, 2, -2}, CircuitWire{14, 0, 0, 0, 4}};
    // The numbers inside the variants are scene ids, not schematic ids: 16 is the pin joint, and
    // the schematic has no such id. The last link has no source at all.
    m.in_links = {CircuitInLink{10, InLinkLightLevel{}},  CircuitInLink{3, InLinkDynamo{24}},
                  CircuitInLink{4, InLinkBodySpin{2}},    CircuitInLink{5, InLinkPinSpin{16}},
                  CircuitInLink{6, InLinkBodyContact{7}}, CircuitInLink{7, std::nullopt}};
    m.mounted_body = Mount{2, {0.0, 1.0}};
    s.circuits.push_back(m);
    CircuitModule empty;
    empty.id = 20;
    empty.label = "Empty box";
    empty.schematic.name = "Custom Circuit";
    s.circuits.push_back(empty);

    auto device = [](uint64_t id, const char* label, ElectricDeviceKind kind) {
        ElectricDevice d;
        d.id = id;
        d.label = label;
        d.kind = kind;
        d.pos = {1.0, 1.0};
        return d;
    };
    s.electric_devices = {
        device(21, "Motor", ElectricDeviceKind::Motor), device(22, "Dynamo", ElectricDeviceKind::Dynamo),
        device(23, "Light", ElectricDeviceKind::Light), device(24, "Pump", ElectricDeviceKind::Pump),
        device(25, "Magnet", ElectricDeviceKind::Electromagnet)};
    s.electric_devices[0].target_pin_id = 16;
    // The circuit is named by its scene id and the port by its component id within that circuit,
    // here the PortOutput 11.
    s.electric_devices[0].source_circuit_id = 19;
    s.electric_devices[0].source_port_id = 11;
    // This double needs 17 significant digits, 1.5707963267948966, to read back exactly, so a
    // writer that rounds more coarsely fails the round trip.
    s.electric_devices[3].angle = std::numbers::pi / 2;
    s.electric_devices[3].mounted_body = Mount{7, {0.0, 0.5}};
    // Zero resistance and, below, a negative range are values that the reader must accept and the
    // engine must step without producing a state that is not finite.
    s.electric_devices[4].resistance = 0.0;
    s.electric_devices[4].range = -1.0;
    return s;
}

}  // namespace kinora::testing_scene
