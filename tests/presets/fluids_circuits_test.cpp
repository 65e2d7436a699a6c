/*
 * Checks two preset scenes against their expected contents and, for one of them, against
 * hydrostatics. The first two tests build a scene and compare its bodies, fluids, springs,
 * circuits and devices with literal values, without advancing time. The last test runs the
 * Archimedes scene for 20 seconds and compares the resting state with hand-derived forces. Static
 * checks reach bodies by position in the vector, while springs, devices and the simulated run
 * refer to objects by id, so reordering or inserting objects in a preset can break either kind of
 * lookup.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "circuit/templates.h"
#include "model/geometry.h"
#include "presets/builders.h"
#include "presets/run_scene.h"

namespace kinora {
namespace {

TEST(FluidCircuitPresets, ArchimedesTankAndScale) {
    const Scene s = preset_archimedes();
    EXPECT_EQ(s.settings.gravity, 10.0);
    const FluidZone& water = s.fluids.at(0);
    EXPECT_EQ(water.pos, (Vec2{0.0, 1.9}));
    EXPECT_EQ(water.width, 9.0);
    EXPECT_EQ(water.height, 3.8);
    EXPECT_EQ(water.density, 2.5);
    EXPECT_EQ(water.drag, 2.2);
    EXPECT_EQ(water.color, (Color{38, 152, 224}));
    // The tank sits between the walls' inner faces and on the floor.
    EXPECT_NEAR(water.pos.y - water.height / 2, 0.0, 1e-12);
    // The water's right edge is 0 + 9/2 = 4.5, so a wall with a half-thickness of 0.2 must be
    // centred at x = 4.7.
    EXPECT_NEAR(s.bodies[2].pos.x - 0.2, water.pos.x + water.width / 2, 1e-12);

    const Body& wood = s.bodies[3];
    EXPECT_EQ(wood.pos, (Vec2{-2.0, 4.4}));
    EXPECT_EQ(wood.mass, 1.5);
    EXPECT_EQ(wood.restitution, 0.2);
    // Lighter than the water it displaces when fully under: it floats. The steel block does not.
    EXPECT_LT(wood.mass / shape_area(wood.shape), water.density);
    const Body& steel = s.bodies[5];
    EXPECT_GT(steel.mass / shape_area(steel.shape), water.density);
    // With rotation locked, the spring's attachment at local (0, 0.5) stays directly above the
    // block's centre.
    EXPECT_TRUE(steel.lock_rotation);
    EXPECT_EQ(steel.restitution, 0.85);
    EXPECT_EQ(steel.mu_s, 0.18);

    const Spring& scale = s.springs.at(0);
    EXPECT_EQ(scale.a, (Anchor{WorldAnchor{{2.0, 6.62}}}));
    // 7 is a body id, not an index: the motion test looks up the steel block by the same id, while
    // here it is at index 5.
    EXPECT_EQ(scale.b, (Anchor{BodyAnchor{7, {0.0, 0.5}}}));
    EXPECT_EQ(scale.k, 35.0);
    EXPECT_EQ(scale.rest_length, 2.35);
    EXPECT_EQ(scale.damping, 1.5);
    EXPECT_FALSE(scale.tension_only);
    EXPECT_EQ(scale.color, (Color{245, 158, 11}));
}

TEST(FluidCircuitPresets, CircuitLabWiring) {
    const Scene s = preset_circuit_lab();
    const Body& flywheel = s.bodies[1];
    // Ten teeth of the standard depth 3.6·r/n.
    const auto& cog = std::get<CogwheelShape>(flywheel.shape);
    EXPECT_EQ(cog.radius, 0.95);
    EXPECT_EQ(cog.teeth, 10u);
    EXPECT_NEAR(cog.tooth_depth, 3.6 * 0.95 / 10, 1e-15);
    EXPECT_EQ(flywheel.omega, 6.0);
    EXPECT_EQ(flywheel.mass, 4.0);
    EXPECT_FALSE(flywheel.is_static);

    const CircuitModule& box = s.circuits.at(0);
    EXPECT_EQ(box.label, "Solar + Gen Box");
    EXPECT_EQ(box.pos, (Vec2{-1.8, 3.6}));
    // The box keeps the template's own ids, apart from the scene's.
    EXPECT_EQ(box.schematic, build_schematic_template(SchematicTemplate::DualPower));
    EXPECT_EQ(box.schematic.next_id, 31u);
    // ASSERT stops the test here on a wrong count, so the indexing below cannot run past the end.
    ASSERT_EQ(box.in_links.size(), 1u);
    EXPECT_EQ(box.in_links[0].port_comp_id, 1u);  // "Gen"
    // Comparing whole optionals makes an unset source fail as well as a wrong kind or id.
    EXPECT_EQ(box.in_links[0].source, std::optional<InLinkSource>(InLinkDynamo{4}));

    ASSERT_EQ(s.pins.size(), 2u);
    for (const PinJoint& pin : s.pins) {
        // Both motors start switched off although their speed and torque limits are already set;
        // the flywheel's motion at the start comes from its initial omega of 6.
        EXPECT_FALSE(pin.motor_enabled) << pin.label;
        EXPECT_EQ(pin.motor_speed, 3.0);
        EXPECT_EQ(pin.max_motor_torque, 40.0);
    }
    // One row per device, in the order the preset stores them. An empty {} in an id column means
    // the optional must be unset, so the dynamo has a pin but no source circuit, and the lamp and
    // pump the reverse.
    const struct {
        const char* label;
        ElectricDeviceKind kind;
        Vec2 pos;
        double angle;
        std::optional<uint64_t> pin;
        std::optional<uint64_t> circuit;
        std::optional<uint64_t> port;
        double resistance, kv, strength, range;
    } devices[] = {
        {"Flywheel Dynamo", ElectricDeviceKind::Dynamo, {-5.8, 3.6}, 0.0, 3, {}, {}, 0.5, 2.2, 35, 1},
        {"Drive Motor", ElectricDeviceKind::Motor, {2.3, 4.4}, 0.0, 7, 5, 7, 4, 0.65, 65, 1},
        {"Work Lamp", ElectricDeviceKind::Light, {2.3, 2.1}, 0.0, {}, 5, 8, 12, 0, 1.2, 8},
        {"Water Pump", ElectricDeviceKind::Pump, {5.6, 0.5}, std::numbers::pi / 2, {}, 5, 8, 6, 0, 4.2, 6.5},
    };
    ASSERT_EQ(s.electric_devices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ElectricDevice& d = s.electric_devices[i];
        SCOPED_TRACE(d.label);
        EXPECT_EQ(d.label, devices[i].label);
        EXPECT_EQ(d.kind, devices[i].kind);
        EXPECT_EQ(d.pos, devices[i].pos);
        EXPECT_NEAR(d.angle, devices[i].angle, 1e-15);
        EXPECT_EQ(d.target_pin_id, devices[i].pin);
        EXPECT_EQ(d.source_circuit_id, devices[i].circuit);
        EXPECT_EQ(d.source_port_id, devices[i].port);
        EXPECT_FALSE(d.mounted_body);
        EXPECT_EQ(d.resistance, devices[i].resistance);
        EXPECT_EQ(d.kv, devices[i].kv);
        EXPECT_EQ(d.strength, devices[i].strength);
        EXPECT_EQ(d.range, devices[i].range);
    }
    // The output port ids name the template's "Mtr" and "Aux" ports.
    const auto outs = schematic_out_ports(box.schematic);
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].name, "Mtr");
    EXPECT_EQ(outs[0].component_id, 7u);
    EXPECT_EQ(outs[1].name, "Aux");
    EXPECT_EQ(outs[1].component_id, 8u);

    const FluidZone& tank = s.fluids.at(0);
    EXPECT_EQ(tank.pos, (Vec2{5.6, 1.8}));
    EXPECT_EQ(tank.width, 3.0);
    EXPECT_EQ(tank.height, 3.6);
    EXPECT_EQ(tank.drag, 1.8);
    const Body& fl = s.bodies[3];
    EXPECT_EQ(fl.shape, (BodyShape{CircleShape{0.45}}));
    EXPECT_EQ(fl.mass, 1.1);
    EXPECT_EQ(fl.restitution, 0.65);
    EXPECT_EQ(s.bodies[2].shape, (BodyShape{WheelShape{0.95, 1.0}}));
    EXPECT_EQ(s.bodies[2].mu_k, 0.85);
}

TEST(FluidCircuitPresetsInMotion, ArchimedesBlocksSettle) {
    Scene s = preset_archimedes();
    double scale_force = 0.0;
    // Each callback overwrites scale_force, so after the run it holds the last reported reading,
    // when the blocks should be at rest. The key 8 is the spring's id.
    testing::run_frames(s, 20.0,
                        [&](double, const SceneRuntime& rt) { scale_force = rt.spring_reports.at(8).force; });
    const double rho = 2.5, g = 10.0, surface = 1.9 + 3.8 / 2;
    // Floating: the weight equals the buoyancy ρ·A·g, so the submerged area is m/ρ (0.6 m², half the block).
    const Body& wood = *find_body(s, 5);
    EXPECT_NEAR(wood.angle, 0.0, 0.01);
    // Width times the depth of the bottom face below the surface, which holds only for an upright
    // block, hence the angle check first. At rest 0.6 / 1.2 = 0.5 m is under water, putting the
    // centre level with the surface at y = 3.8.
    const double submerged = 1.2 * (surface - (wood.pos.y - 0.5));
    EXPECT_NEAR(submerged, 1.5 / rho, 0.01 * 1.5 / rho);
    EXPECT_NEAR(wood.vel.y, 0.0, 1e-3);
    // Fully under water, the steel block weighs m·g − ρ·V·g on the spring scale.
    const Body& steel = *find_body(s, 7);
    // The full-volume buoyancy below applies only if the top face is submerged. A 20 N pull
    // stretches the spring by 20 / 35 ≈ 0.57 to about 2.92, so the top hangs near 6.62 − 2.92 =
    // 3.70, just 0.1 under the surface; small changes to stiffness, rest length or anchor can lift
    // it out.
    EXPECT_LT(steel.pos.y + 0.5, surface);
    // 45 − 25 = 20 N, with a tolerance of one percent.
    EXPECT_NEAR(scale_force, 4.5 * g - rho * 1.0 * g, 0.01 * 20.0);
}

}  // namespace
}  // namespace kinora
