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
    EXPECT_EQ(s.next_id, 2u);
    EXPECT_EQ(take_id(s), 2u);
    EXPECT_EQ(s.next_id, 3u);
}

TEST(Scene, PerShapeDefaults) {
    const Body ramp = new_body(1, "R", RampShape{1, 1, false}, {0, 0});
    EXPECT_TRUE(ramp.is_static);
    EXPECT_FALSE(ramp.lock_rotation);
    const Body pulley = new_body(2, "P", PulleyShape{0.3}, {0, 0});
    EXPECT_TRUE(pulley.is_static && pulley.lock_rotation);
    EXPECT_EQ(pulley.restitution, 0.0);
    const Body cog = new_body(3, "G", CogwheelShape{1, 12, 0.2}, {0, 0});
    EXPECT_EQ(cog.mu_s, 0.1);
    EXPECT_EQ(cog.mu_k, 0.06);
    const Body wheel = new_body(4, "W", WheelShape{0.5, 3.0}, {0, 0});
    EXPECT_EQ(wheel.mu_s, 2.5);
    EXPECT_NEAR(wheel.mu_k, 2.125, 1e-12);
    EXPECT_EQ(std::get<WheelShape>(wheel.shape).grip, 3.0);
    const Body slick = new_body(5, "W", WheelShape{0.5, -1.0}, {0, 0});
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
    host.angle = std::numbers::pi / 2;
    const BeltConnector m = new_mounted_connector(8, "BC1", host, {0.5, 0.0});
    EXPECT_NEAR(m.pos.x, 1.0, 1e-12);
    EXPECT_NEAR(m.pos.y, 2.5, 1e-12);
    EXPECT_EQ(m.body_id, std::optional<uint64_t>(7));
    const BeltConnector hub = new_hub_connector(9, "BC2", host);
    EXPECT_EQ(hub.pos, host.pos);
    EXPECT_EQ(hub.local_offset, (Vec2{0, 0}));
}

TEST(Scene, CopiesShareNothing) {
    Scene s = blank_scene();
    CircuitModule box;
    box.id = take_id(s);
    add_component(box.schematic, Resistor{10.0}, 0, 0, 0);
    s.circuits.push_back(box);
    Cable cable;
    cable.pulleys.push_back({1, 1.0, true});
    s.cables.push_back(cable);

    Scene copy = clone_scene(s);
    copy.bodies[0].label = "Changed";
    std::get<Resistor>(copy.circuits[0].schematic.components[0].kind).resistance = 99.0;
    copy.cables[0].pulleys[0].enabled = false;
    EXPECT_EQ(s.bodies[0].label, "Ground");
    EXPECT_EQ(std::get<Resistor>(s.circuits[0].schematic.components[0].kind).resistance, 10.0);
    EXPECT_TRUE(s.cables[0].pulleys[0].enabled);
}

}  // namespace
}  // namespace kinora
