#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "circuit/templates.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "presets/builders.h"
#include "presets/run_scene.h"

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;

struct Circle {
    Vec2 c;
    double r;
    double s;  // +1: the belt turns counter-clockwise round it
};

// Loop length by elementary geometry: the common tangent from circle i to j leaves at the angle
// α = φ + asin((sᵢrᵢ − sⱼrⱼ)/L) and is √(L² − (sᵢrᵢ − sⱼrⱼ)²) long; each circle is wrapped by the turn of
// the travel direction between its arriving and leaving tangents, in its own sense.
double loop_length(const std::vector<Circle>& circles) {
    const size_t n = circles.size();
    std::vector<double> leave(n);
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const Circle& a = circles[i];
        const Circle& b = circles[(i + 1) % n];
        const Vec2 d = b.c - a.c;
        const double L = length(d), offset = a.s * a.r - b.s * b.r;
        leave[i] = std::atan2(d.y, d.x) + std::asin(offset / L);
        total += std::sqrt(L * L - offset * offset);
    }
    for (size_t i = 0; i < n; ++i) {
        const double arrive = leave[(i + n - 1) % n];
        double turn = circles[i].s > 0 ? leave[i] - arrive : arrive - leave[i];
        turn = std::fmod(turn, 2 * kPi);
        if (turn < 0) turn += 2 * kPi;
        total += circles[i].r * turn;
    }
    return total;
}

TEST(MachinePresets, MotorCartOnItsHill) {
    const Scene s = preset_motor_cart();
    const Body& hill = s.bodies[1];
    // An 18° hill, 10 m long, its centroid a third of its height up.
    const double height = 10.0 * std::tan(18.0 * kPi / 180.0);
    const auto& ramp = std::get<RampShape>(hill.shape);
    EXPECT_EQ(ramp.base, 10.0);
    EXPECT_NEAR(ramp.height, height, 1e-12);
    EXPECT_TRUE(ramp.flip);
    EXPECT_EQ(hill.pos.x, 3.5);
    EXPECT_NEAR(hill.pos.y, height / 3, 1e-12);
    EXPECT_NEAR(body_world_bounds(hill).min.y, 0.0, 1e-12);
    EXPECT_EQ(hill.mu_s, 0.9);
    EXPECT_EQ(hill.mu_k, 0.8);
    const Body& chassis = s.bodies[2];
    EXPECT_FALSE(chassis.collidable);
    EXPECT_EQ(chassis.mass, 3.0);
    for (size_t i = 0; i < 2; ++i) {
        const Body& wheel = s.bodies[3 + i];
        EXPECT_EQ(wheel.shape, (BodyShape{WheelShape{0.45, 1.4}}));
        EXPECT_EQ(wheel.mu_s, 1.4);
        EXPECT_EQ(wheel.mu_k, 1.19);
        EXPECT_EQ(wheel.restitution, 0.1);
        // The wheels stand on the ground.
        EXPECT_NEAR(wheel.pos.y, 0.45, 1e-12);
        const PinJoint& pin = s.pins[i];
        EXPECT_EQ(pin.label, wheel.label);
        EXPECT_EQ(pin.b, (Anchor{BodyAnchor{wheel.id, {0.0, 0.0}}}));
        // Each pin's chassis end sits on its wheel's centre.
        const auto& a = std::get<BodyAnchor>(pin.a);
        EXPECT_EQ(a.body_id, chassis.id);
        const Vec2 mount = body_to_world(chassis, a.local);
        EXPECT_NEAR(mount.x, wheel.pos.x, 1e-12);
        EXPECT_NEAR(mount.y, wheel.pos.y, 1e-12);
        EXPECT_TRUE(pin.motor_enabled);
        EXPECT_EQ(pin.motor_speed, -9.0);
        EXPECT_EQ(pin.max_motor_torque, 35.0);
    }
}

TEST(MachinePresets, PolygonOutlines) {
    const Scene s = preset_polygons();
    const Body& bowl = s.bodies[1];
    EXPECT_TRUE(bowl.is_static);
    // The bowl stands at the area centroid of its drawn outline (shoelace formula), which it keeps
    // counter-clockwise around that centroid.
    const std::vector<Vec2> drawn{{-3.2, 0.0}, {3.2, 0.0},   {5.0, 2.8},  {4.3, 2.8},
                                  {2.8, 0.55}, {-2.8, 0.55}, {-4.3, 2.8}, {-5.0, 2.8}};
    double twice_area = 0.0;
    Vec2 moment;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Vec2 p = drawn[i], q = drawn[(i + 1) % drawn.size()];
        twice_area += cross(p, q);
        moment += (p + q) * cross(p, q);
    }
    const Vec2 centroid = moment / (3.0 * twice_area);
    EXPECT_NEAR(centroid.x, 0.0, 1e-12);  // the outline is symmetric
    EXPECT_NEAR(bowl.pos.x, centroid.x, 1e-12);
    EXPECT_NEAR(bowl.pos.y, centroid.y, 1e-12);
    std::vector<Vec2> bowl_vertices;
    for (Vec2 p : drawn) bowl_vertices.push_back(p - centroid);
    const auto& got_bowl = std::get<PolygonShape>(bowl.shape).vertices;
    ASSERT_EQ(got_bowl.size(), bowl_vertices.size());
    for (size_t i = 0; i < got_bowl.size(); ++i) {
        EXPECT_NEAR(got_bowl[i].x, bowl_vertices[i].x, 1e-12) << i;
        EXPECT_NEAR(got_bowl[i].y, bowl_vertices[i].y, 1e-12) << i;
    }
    const Body& bracket = s.bodies[5];
    EXPECT_EQ(bracket.pos, (Vec2{-0.2, 6.4}));
    // The L is a 1.5 × 0.45 bar under a 0.45 × 0.95 upright: its centroid is their area-weighted mean.
    const double bar = 1.5 * 0.45, upright = 0.45 * 0.95;
    const Vec2 c{(0.75 * bar + 0.225 * upright) / (bar + upright),
                 (0.225 * bar + 0.925 * upright) / (bar + upright)};
    const std::vector<Vec2> bracket_vertices{Vec2{0.0, 0.0} - c,   Vec2{1.5, 0.0} - c,  Vec2{1.5, 0.45} - c,
                                             Vec2{0.45, 0.45} - c, Vec2{0.45, 1.4} - c, Vec2{0.0, 1.4} - c};
    const auto& got_bracket = std::get<PolygonShape>(bracket.shape).vertices;
    ASSERT_EQ(got_bracket.size(), bracket_vertices.size());
    for (size_t i = 0; i < got_bracket.size(); ++i) {
        EXPECT_NEAR(got_bracket[i].x, bracket_vertices[i].x, 1e-12) << i;
        EXPECT_NEAR(got_bracket[i].y, bracket_vertices[i].y, 1e-12) << i;
    }
    // Regular and star outlines: radius and angle of every vertex, counter-clockwise from the phase.
    const struct {
        size_t body;
        int n;
        double phase;
        double even_r;
        double odd_r;
        double mass;
    } stars[] = {{2, 6, 0.2, 0.72, 0.72, 2.0}, {3, 5, -0.3, 0.65, 0.65, 1.8}, {4, 10, 0.1, 0.85, 0.38, 1.6}};
    for (const auto& c : stars) {
        const Body& b = s.bodies[c.body];
        EXPECT_EQ(b.mass, c.mass);
        EXPECT_FALSE(b.is_static);
        const auto& v = std::get<PolygonShape>(b.shape).vertices;
        ASSERT_EQ(v.size(), static_cast<size_t>(c.n)) << b.label;
        for (int k = 0; k < c.n; ++k) {
            EXPECT_NEAR(length(v[k]), k % 2 == 0 ? c.even_r : c.odd_r, 1e-12) << b.label << k;
            const double want = c.phase + 2 * kPi * k / c.n;
            EXPECT_NEAR(std::remainder(std::atan2(v[k].y, v[k].x) - want, 2 * kPi), 0.0, 1e-12)
                << b.label << k;
        }
        EXPECT_GT(polygon_signed_area(v), 0.0);
    }
}

TEST(MachinePresets, GearTrainMeshes) {
    const Scene s = preset_gears();
    const struct {
        size_t body;
        CogwheelShape shape;
        double x;
        double angle;
        double mass;
        bool motor;
        double speed;
        double torque;
    } cases[] = {{1, {1.0, 10, 0.36}, -3.0, 0.0, 2.0, true, 2.6, 120.0},
                 {2, {2.0, 20, 0.36}, 0.0, kPi - (2 * kPi / 20) / 2, 6.0, false, 3.0, 40.0},
                 {3, {1.0, 10, 0.36}, 3.0, -kPi, 2.0, false, 3.0, 40.0}};
    for (size_t i = 0; i < 3; ++i) {
        const Body& g = s.bodies[cases[i].body];
        EXPECT_EQ(g.shape, BodyShape{cases[i].shape}) << g.label;
        EXPECT_EQ(g.pos, (Vec2{cases[i].x, 3.8}));
        EXPECT_NEAR(g.angle, cases[i].angle, 1e-15);
        EXPECT_EQ(g.mass, cases[i].mass);
        const PinJoint& pin = s.pins[i];
        EXPECT_EQ(pin.a, (Anchor{BodyAnchor{g.id, {0.0, 0.0}}}));
        EXPECT_EQ(pin.b, (Anchor{WorldAnchor{g.pos}}));
        EXPECT_EQ(pin.motor_enabled, cases[i].motor);
        EXPECT_EQ(pin.motor_speed, cases[i].speed);
        EXPECT_EQ(pin.max_motor_torque, cases[i].torque);
    }
    // Pitch circles touch: centre distances are the sums of pitch radii.
    EXPECT_EQ(s.bodies[2].pos.x - s.bodies[1].pos.x, 1.0 + 2.0);
    // The middle wheel is turned half a tooth pitch (plus π) so that its teeth mesh with both neighbours.
}

TEST(MachinePresets, BeltDriveLoopAndCircuit) {
    const Scene s = preset_belts();
    const double radii[] = {0.58, 0.42, 0.3, 0.52};
    const uint64_t hosts[] = {2, 4, 5, 7};
    ASSERT_EQ(s.belt_connectors.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const BeltConnector& c = s.belt_connectors[i];
        EXPECT_EQ(c.radius, radii[i]) << c.label;
        EXPECT_EQ(c.body_id, hosts[i]);
        EXPECT_EQ(c.local_offset, (Vec2{0.0, 0.0}));
        EXPECT_EQ(c.pos, find_body(s, hosts[i])->pos);
        EXPECT_EQ(c.idler_spin, 0.0);
    }
    const Belt& belt = s.belts.at(0);
    const std::vector<BeltNode> nodes{{9, 1.0}, {12, 1.0}, {11, -1.0}, {10, 1.0}};
    EXPECT_EQ(belt.nodes, nodes);
    EXPECT_EQ(belt.max_force, 400.0);
    EXPECT_EQ(belt.grip, 1.0);
    EXPECT_EQ(belt.color, (Color{46, 52, 64}));
    const double closed_form = loop_length(
        {{{-3.0, 2.5}, 0.58, 1}, {{0.0, 1.3}, 0.52, 1}, {{3.0, 2.5}, 0.3, -1}, {{0.0, 4.4}, 0.42, 1}});
    EXPECT_NEAR(belt.rest_length, closed_form, 1e-9);
    EXPECT_NEAR(belt.rest_length, 17.1163, 1e-4);

    const Body& idler = s.bodies[2];
    EXPECT_TRUE(idler.is_static && idler.lock_rotation);
    EXPECT_EQ(s.pins[0].label, "Drive Motor");
    EXPECT_TRUE(s.pins[0].motor_enabled);
    EXPECT_EQ(s.pins[0].motor_speed, 5.5);
    EXPECT_EQ(s.pins[0].max_motor_torque, 95.0);
    EXPECT_FALSE(s.pins[2].motor_enabled);

    const ElectricDevice& dynamo = s.electric_devices.at(0);
    EXPECT_EQ(dynamo.kind, ElectricDeviceKind::Dynamo);
    EXPECT_EQ(dynamo.target_pin_id, std::optional<uint64_t>(8));
    EXPECT_EQ(dynamo.pos, (Vec2{0.0, 1.3}));
    EXPECT_FALSE(dynamo.source_circuit_id || dynamo.source_port_id || dynamo.mounted_body);
    EXPECT_EQ(dynamo.resistance, 0.5);
    EXPECT_EQ(dynamo.kv, 2.2);
    EXPECT_EQ(dynamo.strength, 35.0);
    EXPECT_EQ(dynamo.range, 1.0);

    const CircuitModule& box = s.circuits.at(0);
    EXPECT_EQ(box.pos, (Vec2{5.4, 3.8}));
    EXPECT_EQ(box.schematic, build_schematic_template(SchematicTemplate::DynamoLab));
    EXPECT_EQ(box.schematic.name, "Dynamo Power Unit");
    ASSERT_EQ(box.in_links.size(), 1u);
    EXPECT_EQ(box.in_links[0].port_comp_id, 1u);  // IN1 "Dynamo"
    EXPECT_EQ(box.in_links[0].source, std::optional<InLinkSource>(InLinkDynamo{14}));
    EXPECT_FALSE(box.mounted_body);

    const ElectricDevice& lamp = s.electric_devices.at(1);
    EXPECT_EQ(lamp.kind, ElectricDeviceKind::Light);
    EXPECT_EQ(lamp.pos, (Vec2{7.6, 3.8}));
    EXPECT_EQ(lamp.source_circuit_id, std::optional<uint64_t>(15));
    EXPECT_EQ(lamp.source_port_id, std::optional<uint64_t>(5));  // OUT5 "Out"
    EXPECT_FALSE(lamp.target_pin_id);
    EXPECT_EQ(lamp.resistance, 12.0);
    EXPECT_EQ(lamp.kv, 0.0);
    EXPECT_EQ(lamp.strength, 1.2);
    EXPECT_EQ(lamp.range, 8.0);
}

TEST(MachinePresets, ElevatorPulleysOnAxles) {
    const Scene s = preset_elevator();
    for (const uint64_t id : {2u, 9u}) {
        const Body& pulley = *find_body(s, id);
        // Made static, then freed by their axles; the mass stays.
        EXPECT_FALSE(pulley.is_static || pulley.lock_rotation) << pulley.label;
        EXPECT_EQ(pulley.mass, 2.0);
    }
    ASSERT_EQ(s.pins.size(), 3u);
    const PinJoint& lift = s.pins[0];
    EXPECT_EQ(lift.label, "Lift Motor");
    EXPECT_EQ(lift.a, (Anchor{BodyAnchor{2, {0.0, 0.0}}}));
    EXPECT_EQ(lift.b, (Anchor{WorldAnchor{{-3.5, 7.2}}}));
    EXPECT_TRUE(lift.motor_enabled);
    EXPECT_EQ(lift.motor_speed, -1.3);
    EXPECT_EQ(lift.max_motor_torque, 120.0);
    EXPECT_EQ(s.pins[1].label, "Belt Motor");
    EXPECT_EQ(s.pins[1].motor_speed, 1.8);
    const PinJoint& winch_axle = s.pins[2];
    EXPECT_EQ(winch_axle.a, (Anchor{BodyAnchor{9, {0.0, 0.0}}}));
    EXPECT_EQ(winch_axle.b, (Anchor{WorldAnchor{{4.5, 7.2}}}));
    EXPECT_FALSE(winch_axle.motor_enabled);
    EXPECT_EQ(winch_axle.motor_speed, 3.0);
    EXPECT_EQ(winch_axle.max_motor_torque, 40.0);
    EXPECT_EQ(std::get<CogwheelShape>(find_body(s, 7)->shape).tooth_depth, 3.6 * 0.65 / 12);

    const Cable& traction = s.cables.at(0);
    EXPECT_EQ(traction.a, (Anchor{BodyAnchor{4, {0.0, 0.5}}}));
    EXPECT_EQ(traction.b, (Anchor{BodyAnchor{5, {0.0, 0.45}}}));
    ASSERT_EQ(traction.pulleys.size(), 1u);
    EXPECT_LT(traction.pulleys[0].side, 0.0);
    EXPECT_EQ(traction.color, (Color{71, 85, 105}));
    // Both runs vertical, half the pulley wrapped.
    EXPECT_NEAR(traction.length, (7.2 - 1.6) + 0.65 * kPi + (7.2 - 6.15), 1e-12);
    const Cable& rope = s.cables.at(1);
    EXPECT_TRUE(rope.pulleys.empty());
    EXPECT_NEAR(rope.length, 7.2 - 1.55, 1e-9);

    const Belt& belt = s.belts.at(0);
    EXPECT_EQ(s.belt_connectors.at(0).radius, 0.45);
    EXPECT_EQ(s.belt_connectors.at(1).radius, 0.45);
    EXPECT_NEAR(belt.rest_length, 2 * 3.0 + 2 * kPi * 0.45, 1e-12);
}

TEST(MachinePresetsInMotion, GearTrainTurnsByItsToothRatios) {
    Scene s = preset_gears();
    const double start[] = {s.bodies[1].angle, s.bodies[2].angle, s.bodies[3].angle};
    const double t = 5.0;
    testing::run_frames(s, t, [](double, const SceneRuntime&) {});
    // Meshing teeth move the pitch circles together: ω2 = −ω1·N1/N2 and ω3 = −ω2·N2/N3.
    const double turned1 = s.bodies[1].angle - start[0];
    // After a short spin-up the motor holds its speed against the train.
    EXPECT_NEAR(s.bodies[1].omega, 2.6, 0.01 * 2.6);
    EXPECT_GT(turned1, 0.95 * 2.6 * t);
    EXPECT_NEAR(s.bodies[2].angle - start[1], -turned1 * 10.0 / 20.0, 0.02 * turned1 / 2);
    EXPECT_NEAR(s.bodies[3].angle - start[2], turned1 * 10.0 / 20.0 * 20.0 / 10.0, 0.02 * turned1);
}

TEST(MachinePresetsInMotion, MotorCartRollsUpTheHillAtWheelSpeed) {
    Scene s = preset_motor_cart();
    const double slope = 18.0 * kPi / 180.0, rim = 9.0 * 0.45;
    // On the slope (between about 1.3 s and 3 s) the cart lies along it and the wheels roll without
    // slipping, so the chassis moves up the incline at ω·r.
    double worst_speed = 0.0, worst_tilt = 0.0, worst_heading = 0.0;
    testing::run_frames(s, 2.8, [&](double t, const SceneRuntime&) {
        if (t < 1.5) return;
        const Body& chassis = *find_body(s, 3);
        worst_speed = std::max(worst_speed, std::abs(length(chassis.vel) - rim));
        worst_tilt = std::max(worst_tilt, std::abs(chassis.angle - slope));
        worst_heading = std::max(worst_heading, std::abs(std::atan2(chassis.vel.y, chassis.vel.x) - slope));
    });
    EXPECT_LT(worst_speed, 0.01 * rim);
    EXPECT_LT(worst_tilt, 0.5 * kPi / 180.0);
    EXPECT_LT(worst_heading, 0.5 * kPi / 180.0);
}

TEST(MachinePresetsInMotion, ElevatorRopesMoveAtRimSpeed) {
    Scene s = preset_elevator();
    const double car_y = find_body(s, 4)->pos.y, cargo_y = find_body(s, 14)->pos.y;
    const double t = 3.0;
    testing::run_frames(s, t, [](double, const SceneRuntime&) {});
    // The traction motor turns its pulley clockwise and the gripping rope lifts the car at ω·r; the
    // counterweight comes down as fast.
    const Body& traction = *find_body(s, 2);
    EXPECT_NEAR(traction.omega, -1.3, 0.01 * 1.3);
    const double rim = 1.3 * 0.65;
    EXPECT_NEAR(find_body(s, 4)->vel.y, rim, 0.03 * rim);
    EXPECT_NEAR(find_body(s, 5)->vel.y, -rim, 0.03 * rim);
    EXPECT_GT(find_body(s, 4)->pos.y - car_y, 0.9 * rim * t);
    // The belt over equal connectors turns the winch pulley with the cog; the pulley winds the rope onto
    // itself and the cargo rises at ω·r of the drum.
    const Body& cog = *find_body(s, 7);
    const Body& winch = *find_body(s, 9);
    EXPECT_NEAR(winch.omega, cog.omega, 0.01 * cog.omega);
    const double winding = winch.omega * 0.45;
    EXPECT_NEAR(find_body(s, 14)->vel.y, winding, 0.03 * winding);
    EXPECT_NEAR(s.cables[1].length, 7.2 - (find_body(s, 14)->pos.y + 0.45), 0.01);
    EXPECT_GT(find_body(s, 14)->pos.y - cargo_y, 0.9 * winding * t);
}

TEST(MachinePresetsInMotion, BeltHubsShareOneRimSpeed) {
    Scene s = preset_belts();
    double belt_speed = 0.0, lamp_power = 0.0;
    testing::run_frames(s, 2.0, [&](double, const SceneRuntime& rt) {
        belt_speed = rt.belt_reports.at(13).speed;
        lamp_power = rt.device_outputs.at(16).power;
    });
    // A gripping belt moves every rim at one speed, v = ω·r of each connector; the wheel wrapped the
    // other way round turns backwards.
    const double v = 5.5 * 0.58;
    EXPECT_NEAR(find_body(s, 2)->omega, 5.5, 0.01 * 5.5);
    EXPECT_NEAR(std::abs(belt_speed), v, 0.01 * v);
    EXPECT_NEAR(find_body(s, 7)->omega, v / 0.52, 0.01 * v / 0.52);
    EXPECT_NEAR(find_body(s, 5)->omega, -v / 0.3, 0.01 * v / 0.3);
    // The dynamo it turns powers the lamp through the circuit box.
    EXPECT_GT(lamp_power, 0.0);
}

}  // namespace
}  // namespace kinora
