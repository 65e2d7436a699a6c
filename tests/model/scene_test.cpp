/*
 * Pins down what the scene factories produce: the empty and blank scenes, the defaults of each
 * body shape, and the records for joints, springs, fluid, belts, cables and electric devices.
 * Records are mostly built by a factory and compared whole with one filled in by hand, so a
 * changed default fails even if no test names that field. Cables and belts also need the scene,
 * because their lengths come from the objects they refer to. The last test checks that a cloned
 * scene can be edited without touching its source.
 */
#include "model/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/geometry.h"

namespace kinora {
namespace {

TEST(Scene, EmptyAndBlankScenes) {
    const Scene e = empty_scene();
    EXPECT_EQ(e.name, "Untitled Problem");
    EXPECT_EQ(e.next_id, 1u);
    EXPECT_EQ(e.settings, WorldSettings{});
    EXPECT_EQ(e.settings.substeps, 32u);

    Scene s = blank_scene();
    EXPECT_EQ(s.name, "Blank Canvas");
    ASSERT_EQ(s.bodies.size(), 1u);
    const Body& g = s.bodies[0];
    EXPECT_EQ(g.id, 1u);
    EXPECT_EQ(g.label, "Ground");
    EXPECT_TRUE(g.is_static);
    EXPECT_EQ(g.mu_s, 0.35);
    EXPECT_EQ(g.color, (Color{100, 116, 139}));
    // Its top is the line y = 0.
    EXPECT_NEAR(body_world_bounds(g).max.y, 0.0, 1e-12);
    // The ground took id 1, so the counter already stands at 2. take_id returns the current value
    // and then advances it; creating objects without it would hand out an id twice.
    EXPECT_EQ(s.next_id, 2u);
    EXPECT_EQ(take_id(s), 2u);
    EXPECT_EQ(s.next_id, 3u);
}

TEST(Scene, PerShapeDefaults) {
    const Body ramp = new_body(1, "R", RampShape{1, 1, false}, {0, 0});
    EXPECT_TRUE(ramp.is_static);
    // A ramp is static without having its rotation locked, whereas a pulley has both, so the two
    // flags must not be treated as one.
    EXPECT_FALSE(ramp.lock_rotation);
    const Body pulley = new_body(2, "P", PulleyShape{0.3}, {0, 0});
    EXPECT_TRUE(pulley.is_static && pulley.lock_rotation);
    EXPECT_EQ(pulley.restitution, 0.0);
    const Body cog = new_body(3, "G", CogwheelShape{1, 12, 0.2}, {0, 0});
    EXPECT_EQ(cog.mu_s, 0.1);
    EXPECT_EQ(cog.mu_k, 0.06);
    const Body wheel = new_body(4, "W", WheelShape{0.5, 3.0}, {0, 0});
    // A wheel's friction comes from its grip but is held in bounds: grip 3.0 gives 2.5, and the
    // sliding value is 0.85 of that, 2.125.
    EXPECT_EQ(wheel.mu_s, 2.5);
    EXPECT_NEAR(wheel.mu_k, 2.125, 1e-12);
    // The shape keeps the grip as given; only the friction derived from it is limited.
    EXPECT_EQ(std::get<WheelShape>(wheel.shape).grip, 3.0);
    const Body slick = new_body(5, "W", WheelShape{0.5, -1.0}, {0, 0});
    // A negative grip gives zero friction, never a negative coefficient.
    EXPECT_EQ(slick.mu_s, 0.0);
    EXPECT_EQ(slick.mu_k, 0.0);
    const Body circle = new_body(6, "C", CircleShape{0.5}, {0, 0});
    EXPECT_EQ(circle.restitution, 0.65);
    EXPECT_EQ(circle.mass, 2.0);
    EXPECT_TRUE(circle.collidable);
}

TEST(Scene, ConnectorRadii) {
    struct Case {
        BodyShape shape;
        double radius;
    };
    // The radius follows the shape's size within limits. For the 2 by 1 box it is 0.45 of the half
    // diagonal, about 0.503. The same rule would give the 0.2 box only about 0.064, so it gets
    // 0.22 instead; likewise the tiny circle is raised to 0.18 and the large pulley held at 2.5.
    const Case cases[] = {
        {CircleShape{0.1}, 0.18},
        {PulleyShape{4.0}, 2.5},
        {BoxShape{2.0, 1.0}, 0.45 * 0.5 * std::sqrt(5.0)},
        {BoxShape{0.2, 0.2}, 0.22},
        {CogwheelShape{1.0, 12, 0.2}, 0.72},
        {WheelShape{1.0, 1.0}, 0.68},
    };
    for (const Case& c : cases) EXPECT_NEAR(connector_radius(c.shape), c.radius, 1e-12);

    Body host = new_body(7, "H", CircleShape{1.0}, {1.0, 2.0});
    // A quarter turn carries the local offset (0.5, 0) to (0, 0.5), so the connector lands at (1,
    // 2.5). An offset added without the turn would give (1.5, 2).
    host.angle = std::numbers::pi / 2;
    const BeltConnector m = new_mounted_connector(8, "BC1", host, {0.5, 0.0});
    EXPECT_NEAR(m.pos.x, 1.0, 1e-12);
    EXPECT_NEAR(m.pos.y, 2.5, 1e-12);
    EXPECT_EQ(m.body_id, std::optional<uint64_t>(7));
    const BeltConnector hub = new_hub_connector(9, "BC2", host);
    // A hub connector sits at the body's own position with no offset, so the host's angle has no
    // effect and the comparison can be exact.
    EXPECT_EQ(hub.pos, host.pos);
    EXPECT_EQ(hub.local_offset, (Vec2{0, 0}));
}

// The records every editor makes, each compared whole with the values the editors' tables give.
TEST(Scene, PinJointStartsWithItsMotorOff) {
    const PinJoint pin =
        new_pin_joint(4, "H1", {.a = BodyAnchor{2, {0.1, 0.2}}, .b = WorldAnchor{{3.0, 1.0}}});
    // Fields not assigned here keep PinJoint's own defaults, so the comparison also catches a
    // factory that sets something extra. Speed and torque are filled in although the motor is off.
    PinJoint expected;
    expected.id = 4;
    expected.label = "H1";
    expected.a = BodyAnchor{2, {0.1, 0.2}};
    expected.b = WorldAnchor{{3.0, 1.0}};
    expected.motor_enabled = false;
    expected.motor_speed = 3.0;
    expected.max_motor_torque = 40.0;
    EXPECT_EQ(pin, expected);
}

TEST(Scene, SpringTakesItsValuesAndPushesAsWellAsPulls) {
    const Spring spring = new_spring(5, "k1",
                                     {.a = WorldAnchor{{0, 0}},
                                      .b = BodyAnchor{1, {}},
                                      .k = 30.0,
                                      .rest_length = 0.2,
                                      .damping = 0.25,
                                      .color = Color{245, 158, 11}});
    // These values are matched to Spring's members by position. Reordering members of the same
    // type would still compile but give the numbers other meanings.
    const Spring expected{5,    "k1",  WorldAnchor{{0, 0}}, BodyAnchor{1, {}}, 30.0, 0.2,
                          0.25, false, {245, 158, 11}};
    EXPECT_EQ(spring, expected);
}

TEST(Scene, FluidZoneIsWater) {
    const FluidZone tank = new_fluid_zone(6, "Water 1", {.pos = {1.0, 2.0}, .width = 4.5, .height = 2.5});
    // The call passes only position, width and height. One 2.5 is that height; the other 2.5, the
    // 1.8 and the colour are not in the call and must be filled in for it.
    const FluidZone expected{6, "Water 1", {1.0, 2.0}, 4.5, 2.5, 2.5, 1.8, {38, 152, 224}};
    EXPECT_EQ(tank, expected);
}

TEST(Scene, IdlerConnectorStandsAlone) {
    const BeltConnector idler = new_idler_connector(7, "BC1", {2.0, -1.0}, 0.35);
    // With no body to follow, the body id is empty and the local offset zero, so the world
    // position alone places the idler.
    const BeltConnector expected{7, "BC1", std::nullopt, {0.0, 0.0}, {2.0, -1.0}, 0.35, 0.0};
    EXPECT_EQ(idler, expected);
}

TEST(Scene, ElectricDeviceDefaultsByKind) {
    struct Case {
        ElectricDeviceKind kind;
        double angle, resistance, kv, strength, range;
    };
    // The columns are angle, resistance, kv, strength and range. The pump alone starts a quarter
    // turn round, and only the motor and dynamo have a non-zero kv.
    const Case cases[] = {
        {ElectricDeviceKind::Motor, 0.0, 4.0, 0.85, 65.0, 1.0},
        {ElectricDeviceKind::Dynamo, 0.0, 0.5, 2.2, 35.0, 1.0},
        {ElectricDeviceKind::Light, 0.0, 12.0, 0.0, 1.2, 8.0},
        {ElectricDeviceKind::Pump, std::numbers::pi / 2.0, 6.0, 0.0, 4.2, 6.5},
        {ElectricDeviceKind::Electromagnet, 0.0, 5.0, 0.0, 55.0, 5.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Starts from the struct's defaults and sets only what depends on the kind or the call,
        // leaving the connections unset.
        ElectricDevice expected;
        expected.id = 9;
        expected.label = "D";
        expected.kind = c.kind;
        expected.pos = {1.5, 0.5};
        expected.angle = c.angle;
        expected.resistance = c.resistance;
        expected.kv = c.kv;
        expected.strength = c.strength;
        expected.range = c.range;
        // Standing alone: no mount, no pin, no source.
        EXPECT_EQ(new_electric_device(9, "D", c.kind, {1.5, 0.5}), expected);
    }
}

TEST(Scene, CableIsAsLongAsItsPath) {
    Scene s = empty_scene();
    // Both ends are fixed in the world, so the length is their distance, √(3² + 4²) = 5, and the
    // fallback of 0.2 must be ignored.
    const Cable straight = new_cable(s, 3, "T1",
                                     {.a = WorldAnchor{{0, 0}},
                                      .b = WorldAnchor{{3, 4}},
                                      .color = Color{90, 102, 120},
                                      .fallback_length = 0.2});
    const Cable expected{3, "T1", WorldAnchor{{0, 0}}, WorldAnchor{{3, 4}}, {}, 5.0, {90, 102, 120}};
    EXPECT_EQ(straight, expected);
    // An end on a body the scene lacks gives no path: the caller's length.
    const Cable loose = new_cable(s, 4, "T2",
                                  {.a = WorldAnchor{{0, 0}},
                                   .b = BodyAnchor{99, {}},
                                   .pulleys = {{99, -1.0, true}},
                                   .color = Color{168, 85, 247},
                                   .fallback_length = 0.2});
    EXPECT_EQ(loose.length, 0.2);
    // The waypoint survives although its body is missing: failing to find a path changes the
    // length, not the pulley list.
    ASSERT_EQ(loose.pulleys.size(), 1u);
    EXPECT_EQ(loose.pulleys[0], (PulleyWaypoint{99, -1.0, true}));
}

TEST(Scene, BeltRestsAtItsLoopLength) {
    Scene s = empty_scene();
    // The connectors must be in the scene before new_belt runs, since it looks them up by id to
    // measure the loop.
    s.belt_connectors.push_back(new_idler_connector(1, "BC1", {0.0, 0.0}, 0.5));
    s.belt_connectors.push_back(new_idler_connector(2, "BC2", {4.0, 0.0}, 0.5));
    const Belt belt = new_belt(s, 3, "B1", {{1, 1.0}, {2, 1.0}});
    // An open belt over two equal wheels: both straight runs and one whole turn.
    EXPECT_NEAR(belt.rest_length, 2.0 * 4.0 + 2.0 * std::numbers::pi * 0.5, 1e-9);
    // rest_length is copied from the result because it was checked just above within a tolerance.
    // The other fields are compared exactly.
    Belt expected{3, "B1", {{1, 1.0}, {2, 1.0}}, 400.0, 1.0, belt.rest_length, {46, 52, 64}, 0.0};
    EXPECT_EQ(belt, expected);
    // A node on a connector that is gone leaves no loop.
    EXPECT_EQ(new_belt(s, 4, "B2", {{1, 1.0}, {9, 1.0}}).rest_length, 0.0);
}

TEST(Scene, CopiesShareNothing) {
    Scene s = blank_scene();
    // The source gets a value at each depth that matters: a body, a component inside a circuit's
    // schematic, and a waypoint inside a cable.
    CircuitModule box;
    box.id = take_id(s);
    add_component(box.schematic, Resistor{10.0}, 0, 0, 0);
    s.circuits.push_back(box);
    Cable cable;
    cable.pulleys.push_back({1, 1.0, true});
    s.cables.push_back(cable);

    Scene copy = clone_scene(s);
    // Each edit goes through the copy and each check reads the source. If a nested list or
    // component were shared rather than copied, the edit would show up there.
    copy.bodies[0].label = "Changed";
    std::get<Resistor>(copy.circuits[0].schematic.components[0].kind).resistance = 99.0;
    copy.cables[0].pulleys[0].enabled = false;
    EXPECT_EQ(s.bodies[0].label, "Ground");
    EXPECT_EQ(std::get<Resistor>(s.circuits[0].schematic.components[0].kind).resistance, 10.0);
    EXPECT_TRUE(s.cables[0].pulleys[0].enabled);
}

}  // namespace
}  // namespace kinora
