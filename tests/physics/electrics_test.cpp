#include "physics/detail/electrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "collision/contact.h"
#include "physics/detail/joints.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_disc;
using testing::add_pin;
using testing::index_of;

// Every wire is a 2 mΩ conductor; the loops below run through two of them.
constexpr double kLoopWireOhms = 2 * (1.0 / 500.0);

ElectricDevice device(Scene& scene, ElectricDeviceKind kind) {
    ElectricDevice d;
    d.id = take_id(scene);
    d.kind = kind;
    return d;
}

// A box whose one source component (pins (0, -1) and (0, 1)) feeds `load` placed across (2, -1)–(2, 1).
struct Box {
    size_t index;
    uint64_t source;
    uint64_t load;
};
Box add_box(Scene& scene, ComponentKind source, ComponentKind load) {
    CircuitModule m;
    m.id = take_id(scene);
    CircuitSchematic& s = m.schematic;
    const uint64_t src = add_component(s, std::move(source), 0, 0, 1);
    const uint64_t ld = add_component(s, std::move(load), 2, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 2, -1);
    add_wire(s, 0, 1, 2, 1);
    scene.circuits.push_back(m);
    return {scene.circuits.size() - 1, src, ld};
}

// A device fed by the box's load port (not yet added to the scene).
ElectricDevice wired_device(Scene& scene, ElectricDeviceKind kind, const Box& box) {
    ElectricDevice d = device(scene, kind);
    d.source_circuit_id = scene.circuits[box.index].id;
    d.source_port_id = box.load;
    return d;
}

// A dynamo on a spinning disc into a resistor: V = kω·R/(R + r), r the dynamo's resistance plus wires.
TEST(Electrics, DynamoIntoResistor) {
    struct Case {
        double kv, omega, r_dynamo, load, strength;
    };
    for (const Case& c : {Case{0.8, 10, 2, 10, 45}, Case{1.5, -6, 0.05, 4, 45}, Case{0.3, 40, 1, 1000, 0}}) {
        SCOPED_TRACE(c.omega);
        Scene scene;
        const uint64_t disc = add_disc(scene, c.omega).id;
        ElectricDevice dyn = device(scene, ElectricDeviceKind::Dynamo);
        dyn.mounted_body = Mount{disc, {0, 0}};
        dyn.kv = c.kv;
        dyn.resistance = c.r_dynamo;
        dyn.strength = c.strength;
        scene.electric_devices.push_back(dyn);
        const Box box = add_box(scene, PortInput{"Gen", PortInputMode::Generator, 1.0}, Resistor{c.load});
        scene.circuits[box.index].in_links.push_back({box.source, InLinkDynamo{dyn.id}});

        const ElectricsResult res = step_electrics(scene, index_of(scene), {}, {}, true, 1.0 / 1920);
        const double e = std::abs(c.kv * c.omega);
        const double r = std::max(c.r_dynamo, 0.1) + kLoopWireOhms;
        const double i = e / (c.load + r);
        // Two 1e-8 S node leaks sit beside the load: they matter in proportion to its resistance.
        const double rel = 1e-6 + 4e-8 * c.load;
        const CircuitSolution& sol = res.solutions.at(scene.circuits[box.index].id);
        EXPECT_NEAR(sol.readings.at(box.load).voltage, e * c.load / (c.load + r), rel * e);

        const DeviceOutput& out = res.outputs.at(dyn.id);
        const double v_port = e - i * std::max(c.r_dynamo, 0.1);
        EXPECT_NEAR(out.voltage, v_port, rel * e);
        EXPECT_NEAR(out.current, i, rel * i);
        EXPECT_NEAR(out.power, v_port * i, 2 * rel * v_port * i);
        EXPECT_EQ(out.level, std::abs(c.omega));

        // The disc is braked against its spin by the torque that matches the delivered power.
        ASSERT_EQ(res.generator_torques.size(), 1u);
        EXPECT_EQ(res.generator_torques[0].first, disc);
        const double cap = std::max(c.strength, 0.1);
        const double torque = std::min(v_port * i / std::abs(c.omega), cap);
        EXPECT_NEAR(res.generator_torques[0].second, c.omega > 0 ? -torque : torque, 2 * rel * torque);
        EXPECT_TRUE(res.motor_drives.empty());
    }
}

// A motor on a pinned disc, fed from a battery through the OUT port. While the drive is torque
// limited the disc obeys J dω/dt = s (E − ω/kv)/R, so ω = kv E (1 − e^(−t/τ)) with τ = R J kv / s.
TEST(Electrics, MotorSpinsPinToTheSpeedItsCircuitAllows) {
    Scene scene;
    const double radius = 0.5, mass = 2.0;
    const uint64_t disc = add_disc(scene, 0.0, radius, mass).id;
    const uint64_t pin = add_pin(scene, BodyAnchor{disc, {0, 0}}, WorldAnchor{{0, 0}}).id;
    CircuitModule m;
    m.id = take_id(scene);
    const uint64_t bat = add_component(m.schematic, Battery{12, 0.5, 1e6, 1.0}, 0, 0, 1);
    const uint64_t out = add_component(m.schematic, PortOutput{"M", 0}, 2, 0, 1);
    add_wire(m.schematic, 0, -1, 2, -1);
    add_wire(m.schematic, 0, 1, 2, 1);
    scene.circuits.push_back(m);
    ElectricDevice motor = device(scene, ElectricDeviceKind::Motor);
    motor.target_pin_id = pin;
    motor.source_circuit_id = m.id;
    motor.source_port_id = out;
    scene.electric_devices.push_back(motor);
    (void)bat;

    const double e = 12.0, kv = motor.kv, s = motor.strength;
    const double r = motor.resistance + 0.5 + kLoopWireOhms;
    const double j = 0.5 * mass * radius * radius;
    const double tau = r * j * kv / s;
    const double h = 1.0 / 60.0 / 32.0;
    ASSERT_LT(s * h / (j * kv * motor.resistance), 1.0);  // the impulse limit binds: torque limited

    const BodyIndexMap index = index_of(scene);
    std::vector<double> torque_sums(scene.pins.size(), 0.0);
    DeviceOutputs previous;
    auto run_until = [&](double t_end, double& t) {
        while (t < t_end - 1e-12) {
            ElectricsResult res = step_electrics(scene, index, {}, previous, true, h);
            apply_motor_drives(scene.bodies, index, scene.pins, res.motor_drives, h, torque_sums);
            previous = std::move(res.outputs);
            t += h;
        }
    };
    double t = 0.0;
    // The one-substep lag of the drive behind its circuit costs about h/τ of the speed.
    for (double t_check : {0.5 * tau, tau, 2 * tau}) {
        run_until(t_check, t);
        const double expect = kv * e * (1 - std::exp(-t / tau));
        EXPECT_NEAR(scene.bodies[0].omega, expect, 2 * (h / tau) * kv * e) << t;
    }
    run_until(30 * tau, t);
    EXPECT_NEAR(scene.bodies[0].omega, kv * e, 1e-3);
    EXPECT_GT(torque_sums[0], 0.0);
    // At full speed the back-emf matches the supply and the motor draws almost nothing.
    EXPECT_NEAR(previous.at(motor.id).current, 0.0, 1e-3);
    EXPECT_NEAR(previous.at(motor.id).level, kv * e, 1e-3);
}

// The same motor through whole frames of the world step, its pin holding the disc against gravity.
TEST(Electrics, MotorThroughTheWorldStep) {
    Scene scene = empty_scene();
    const double radius = 0.5, mass = 2.0;
    const uint64_t disc = add_disc(scene, 0.0, radius, mass).id;
    scene.bodies[0].pos = {1, 2};
    scene.bodies[0].collidable = false;
    const uint64_t pin = add_pin(scene, BodyAnchor{disc, {0, 0}}, WorldAnchor{{1, 2}}).id;
    const Box box = add_box(scene, Battery{12, 0.5, 1e6, 1.0}, PortOutput{"M", 0});
    ElectricDevice motor = wired_device(scene, ElectricDeviceKind::Motor, box);
    motor.target_pin_id = pin;
    scene.electric_devices.push_back(motor);

    const double e = 12.0, kv = motor.kv;
    const double r = motor.resistance + 0.5 + kLoopWireOhms;
    const double tau = r * (0.5 * mass * radius * radius) * kv / motor.strength;
    const double h = 1.0 / 60.0 / scene.settings.substeps;
    SceneRuntime runtime = new_scene_runtime();
    double t = 0.0;
    for (int frame = 1; frame <= 60; ++frame) {
        physics_step(scene, runtime, 1.0 / 60.0);
        t += 1.0 / 60.0;
        if (frame <= 3) {
            EXPECT_NEAR(scene.bodies[0].omega, kv * e * (1 - std::exp(-t / tau)), 2 * (h / tau) * kv * e)
                << t;
            EXPECT_GT(runtime.pin_reports.at(pin).motor_torque, 0.0);
        }
    }
    EXPECT_NEAR(scene.bodies[0].omega, kv * e, 1e-3);
    EXPECT_NEAR(scene.bodies[0].pos.x, 1.0, 1e-3);  // the pin keeps the axle in place
    EXPECT_NEAR(scene.bodies[0].pos.y, 2.0, 1e-3);
    EXPECT_NEAR(runtime.device_outputs.at(motor.id).level, kv * e, 1e-3);
    EXPECT_EQ(runtime.circuit_solutions.count(scene.circuits[0].id), 1u);
}

// A spinning disc driving a dynamo into a resistor slows as its energy goes into the circuit. The
// braking torque P/ω with P = I²(R + wires), I = kvω/R_tot, gives ω = ω0 e^(−t/τ) with
// τ = J R_tot² / (kv² (R_tot − r)), r the dynamo's own resistance.
TEST(Electrics, DynamoBrakesItsRotorThroughTheWorldStep) {
    Scene scene = empty_scene();
    scene.settings.gravity = 0.0;
    const double radius = 0.3, mass = 1.0, omega0 = 30.0;
    const uint64_t disc = add_disc(scene, omega0, radius, mass).id;
    scene.bodies[0].collidable = false;
    add_pin(scene, BodyAnchor{disc, {0, 0}}, WorldAnchor{{0, 0}});
    ElectricDevice dyn = device(scene, ElectricDeviceKind::Dynamo);
    dyn.mounted_body = Mount{disc, {0, 0}};
    dyn.kv = 0.5;
    dyn.resistance = 1.0;
    dyn.strength = 1000.0;  // a cap far above the torques here
    scene.electric_devices.push_back(dyn);
    const Box box = add_box(scene, PortInput{"Gen", PortInputMode::Generator, 1.0}, Resistor{4.0});
    scene.circuits[box.index].in_links.push_back({box.source, InLinkDynamo{dyn.id}});

    const double j = 0.5 * mass * radius * radius;
    const double r_tot = 1.0 + 4.0 + kLoopWireOhms;
    const double tau = j * r_tot * r_tot / (dyn.kv * dyn.kv * (r_tot - 1.0));
    SceneRuntime runtime = new_scene_runtime();
    const int frames = 60;
    for (int frame = 0; frame < frames; ++frame) physics_step(scene, runtime, 1.0 / 60.0);
    const double t = frames / 60.0;
    const double h = 1.0 / 60.0 / scene.settings.substeps;
    EXPECT_NEAR(scene.bodies[0].omega, omega0 * std::exp(-t / tau), omega0 * (t / tau) * (h / tau) + 1e-3);
    EXPECT_LT(scene.bodies[0].omega, 0.5 * omega0);  // it really brakes
    const DeviceOutput& out = runtime.device_outputs.at(dyn.id);
    EXPECT_NEAR(out.current, dyn.kv * scene.bodies[0].omega / r_tot, 0.02 * out.current);
}

TEST(Electrics, DevicesWithoutBoxes) {
    Scene scene;
    const uint64_t disc = add_disc(scene, -4.0).id;
    ElectricDevice dyn = device(scene, ElectricDeviceKind::Dynamo);
    dyn.mounted_body = Mount{disc, {0, 0}};
    dyn.kv = 0.5;
    scene.electric_devices.push_back(dyn);
    ElectricDevice motor = device(scene, ElectricDeviceKind::Motor);
    motor.target_pin_id = 999;
    scene.electric_devices.push_back(motor);
    scene.electric_devices.push_back(device(scene, ElectricDeviceKind::Light));
    const ElectricsResult res = step_electrics(scene, index_of(scene), {}, {}, true, 0.01);
    ASSERT_EQ(res.outputs.size(), 3u);
    // A backwards dynamo still has a positive emf, reported as its voltage when it drives nothing.
    EXPECT_EQ(res.outputs.at(dyn.id), (DeviceOutput{2.0, 0, 0, 4.0}));
    EXPECT_EQ(res.outputs.at(motor.id), DeviceOutput{});
    EXPECT_TRUE(res.motor_drives.empty());
    EXPECT_TRUE(res.generator_torques.empty());
    EXPECT_TRUE(res.solutions.empty());

    Scene none;
    const ElectricsResult empty = step_electrics(none, {}, {}, {}, true, 0.01);
    EXPECT_TRUE(empty.outputs.empty() && empty.solutions.empty());
}

// Motors on an OUT port: drive threshold, back-emf balance, zero kv, a missing pin, parallel loads.
TEST(Electrics, MotorDrivesAndLoads) {
    struct Case {
        const char* what;
        double supply;
        double kv;
        double spin;  // of the pinned disc
        bool pin_exists;
        bool drive;
    };
    const Case cases[] = {
        {"below 0.05 V", 0.05, 0.8, 0, true, false},
        {"just above", 0.06, 0.8, 0, true, true},
        {"back-emf balances", 12, 0.8, 0.8 * 12, true, false},
        {"kv 0 brakes", 12, 0.0, 3, true, true},
        {"missing pin", 12, 0.8, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        const uint64_t disc = add_disc(scene, c.spin).id;
        const uint64_t pin = add_pin(scene, BodyAnchor{disc, {0, 0}}, WorldAnchor{{0, 0}}).id;
        const Box box = add_box(scene, Battery{c.supply, 0.05, 1e6, 1.0}, PortOutput{"M", 0});
        ElectricDevice motor = wired_device(scene, ElectricDeviceKind::Motor, box);
        motor.target_pin_id = c.pin_exists ? pin : 999;
        motor.kv = c.kv;
        scene.electric_devices.push_back(motor);
        const BodyIndexMap index = index_of(scene);
        const ElectricsResult res = step_electrics(scene, index, {}, {}, true, 0.001);
        const DeviceOutput& out = res.outputs.at(motor.id);
        const double e = c.pin_exists && c.kv != 0 ? c.spin / c.kv : 0.0;
        EXPECT_NEAR(out.current, (out.voltage - e) / motor.resistance, 1e-12);
        EXPECT_EQ(res.motor_drives.size(), c.drive ? 1u : 0u);
        if (c.drive) {
            const MotorDrive& d = res.motor_drives[0];
            EXPECT_EQ(d.pin_id, motor.target_pin_id);
            EXPECT_EQ(d.target_speed, c.kv * out.voltage);
            // A standing rotor has no back-emf: Ohm's law over motor, cell and wires gives the current,
            // and the torque is the motor's strength (N·m per A) times it.
            if (c.spin == 0 || c.kv == 0 || !c.pin_exists) {
                const double amps = c.supply / (motor.resistance + 0.05 + kLoopWireOhms);
                EXPECT_NEAR(d.max_torque, motor.strength * amps, 1e-6);
            }
            std::vector<double> sums(scene.pins.size(), 0.0);
            const double before = scene.bodies[0].omega;
            apply_motor_drives(scene.bodies, index, scene.pins, res.motor_drives, 0.001, sums);
            if (!c.pin_exists) {
                EXPECT_EQ(scene.bodies[0].omega, before);
            }
            if (c.kv == 0) {
                EXPECT_LT(scene.bodies[0].omega, before);  // braked towards rest
            }
        }
    }

    // A stalled 0.2 Ω motor on 12 V would draw about 47 A, 2100 N·m at 45 N·m/A: its torque stops at 2000.
    {
        Scene stall;
        const uint64_t disc = add_disc(stall, 0.0).id;
        const uint64_t pin = add_pin(stall, BodyAnchor{disc, {0, 0}}, WorldAnchor{{0, 0}}).id;
        const Box box = add_box(stall, Battery{12, 0.05, 1e6, 1.0}, PortOutput{"M", 0});
        ElectricDevice motor = wired_device(stall, ElectricDeviceKind::Motor, box);
        motor.target_pin_id = pin;
        motor.resistance = 0.2;
        stall.electric_devices.push_back(motor);
        const ElectricsResult res = step_electrics(stall, index_of(stall), {}, {}, true, 0.001);
        ASSERT_EQ(res.motor_drives.size(), 1u);
        EXPECT_GT(motor.strength * std::abs(res.outputs.at(motor.id).current), 2000.0);
        EXPECT_EQ(res.motor_drives[0].max_torque, 2000.0);
    }

    // A 6 Ω and a 3 Ω device on one port present 2 Ω.
    Scene scene;
    const Box box = add_box(scene, Battery{10, 0.05, 1e6, 1.0}, PortOutput{"P", 0});
    for (double ohms : {6.0, 3.0}) {
        ElectricDevice lamp = device(scene, ElectricDeviceKind::Light);
        lamp.resistance = ohms;
        lamp.source_circuit_id = scene.circuits[box.index].id;
        lamp.source_port_id = box.load;
        scene.electric_devices.push_back(lamp);
    }
    const ElectricsResult res = step_electrics(scene, {}, {}, {}, true, 0.001);
    const PortReading& port = res.solutions.at(scene.circuits[0].id).out_ports.at(0);
    EXPECT_NEAR(port.current, 10.0 / (2.0 + 0.05 + kLoopWireOhms), 1e-6);
    EXPECT_NEAR(res.outputs.at(scene.electric_devices[0].id).current, port.voltage / 6.0, 1e-12);
}

// Spin inputs brake their rotor only while they deliver power, and never beyond their cap.
TEST(Electrics, SpinInputsBrakeTheirRotor) {
    struct Case {
        double omega;
        bool brakes;
    };
    for (const Case& c : {Case{200, true}, Case{-50, true}, Case{0.005, false}}) {
        Scene scene;
        const uint64_t wheel = add_disc(scene, c.omega).id;
        const Box box = add_box(scene, PortInput{"Spin", PortInputMode::Generator, 1.0}, Resistor{0.05});
        scene.circuits[0].in_links.push_back({box.source, InLinkBodySpin{wheel}});
        const ElectricsResult res = step_electrics(scene, index_of(scene), {}, {}, true, 0.001);
        ASSERT_EQ(res.generator_torques.size(), c.brakes ? 1u : 0u) << c.omega;
        if (c.brakes) {
            const double p = res.solutions.at(scene.circuits[0].id).readings.at(box.source).power;
            const double t = std::min(p / std::abs(c.omega), 35.0);
            EXPECT_NEAR(res.generator_torques[0].second, c.omega > 0 ? -t : t, 1e-9);
            EXPECT_LE(std::abs(res.generator_torques[0].second), 35.0);
        }
    }
}

TEST(Electrics, LampLightAndContactGate) {
    struct Case {
        double distance;
        double range;
        double expect_light;  // P·strength / ((0.12 s² + 1)·12) within reach max(range, 0.5)
    };
    for (const Case& c : {Case{0, 0.1, 0.5 * 45 / 12.0}, Case{0.6, 0.1, 0},
                          Case{2, 5.5, 0.5 * 45 / ((0.12 * 4 + 1) * 12)}, Case{5.6, 5.5, 0}}) {
        Scene scene;
        const Box box = add_box(scene, PortInput{"Eye", PortInputMode::LightSensor, 1.0}, Resistor{1e9});
        scene.circuits[0].pos = {1, 1};
        scene.circuits[0].in_links.push_back({box.source, InLinkLightLevel{}});
        ElectricDevice lamp = device(scene, ElectricDeviceKind::Light);
        lamp.pos = {1 + c.distance, 1};
        lamp.range = c.range;
        lamp.strength = 45;
        scene.electric_devices.push_back(lamp);
        const DeviceOutputs previous{{lamp.id, DeviceOutput{0, 0, 0.5, 0}}};
        const ElectricsResult res = step_electrics(scene, {}, {}, previous, true, 0.001);
        // The sensor makes min(light, 3)·k_scale volts behind 0.4 Ω into 1 GΩ.
        const double v = res.solutions.at(scene.circuits[0].id).readings.at(box.source).voltage;
        EXPECT_NEAR(v, c.expect_light, 1e-6) << c.distance;
    }

    Scene scene;
    const uint64_t body = add_disc(scene, 0).id;
    const Box box =
        add_box(scene, Battery{5, 0.05, 1e6, 1.0}, PortInput{"Touch", PortInputMode::SwitchGate, 1});
    scene.circuits[0].in_links.push_back({box.load, InLinkBodyContact{body}});
    const BodyIndexMap index = index_of(scene);
    const double open = step_electrics(scene, index, {}, {}, true, 0.001)
                            .solutions.at(scene.circuits[0].id)
                            .readings.at(box.load)
                            .current;
    const double closed = step_electrics(scene, index, {body}, {}, true, 0.001)
                              .solutions.at(scene.circuits[0].id)
                              .readings.at(box.load)
                              .current;
    EXPECT_LT(open, 1e-5);
    EXPECT_NEAR(closed, 5.0 / (0.05 + 0.02 + kLoopWireOhms), 1e-3);
}

TEST(Electrics, ContactBodiesAreRebuiltFromTheContactList) {
    Scene scene;
    const uint64_t a = add_disc(scene, 0).id;
    const uint64_t b = add_disc(scene, 0).id;
    const uint64_t floor = add_disc(scene, 0).id;
    scene.bodies[2].is_static = true;
    ContactBodies set{999};
    Contact c1;
    c1.body_a = 0;
    c1.body_b = 2;
    rebuild_contact_bodies(set, {c1}, scene.bodies);
    EXPECT_EQ(set, (ContactBodies{a, floor}));  // static bodies count too; stale ids are gone
    rebuild_contact_bodies(set, {}, scene.bodies);
    EXPECT_TRUE(set.empty());
    (void)b;
}

// Work kept from one step to the next gives what a step's own gives, also after the devices were rewired,
// changed kind, reordered or removed between the steps.
TEST(Electrics, KeptWorkMatchesFreshWork) {
    Scene scene;
    const uint64_t disc = add_disc(scene, 7.0).id;
    const uint64_t pin = add_pin(scene, BodyAnchor{disc, {0, 0}}, WorldAnchor{{0, 0}}).id;
    const Box gen = add_box(scene, PortInput{"Gen", PortInputMode::Generator, 1.0}, PortOutput{"G", 0});
    const Box bat = add_box(scene, Battery{12, 0.05, 1e6, 1.0}, PortOutput{"B", 0});
    ElectricDevice dyn = device(scene, ElectricDeviceKind::Dynamo);
    dyn.mounted_body = Mount{disc, {0, 0}};
    dyn.kv = 0.9;
    scene.electric_devices.push_back(dyn);
    scene.circuits[gen.index].in_links.push_back({gen.source, InLinkDynamo{dyn.id}});
    ElectricDevice motor = wired_device(scene, ElectricDeviceKind::Motor, bat);
    motor.target_pin_id = pin;
    motor.kv = 0.8;
    scene.electric_devices.push_back(motor);
    for (double ohms : {6.0, 3.0}) {
        ElectricDevice lamp = wired_device(scene, ElectricDeviceKind::Light, gen);
        lamp.resistance = ohms;
        scene.electric_devices.push_back(lamp);
    }

    const std::vector<std::pair<const char*, void (*)(Scene&)>> edits = {
        {"unchanged", [](Scene&) {}},
        {"lamp moved to the battery's port",
         [](Scene& s) {
             s.electric_devices[2].source_circuit_id = s.circuits[1].id;
             s.electric_devices[2].source_port_id = s.electric_devices[1].source_port_id;
         }},
        {"lamp unwired", [](Scene& s) { s.electric_devices[3].source_port_id.reset(); }},
        {"lamp turned dynamo", [](Scene& s) { s.electric_devices[3].kind = ElectricDeviceKind::Dynamo; }},
        {"dynamo turned pump", [](Scene& s) { s.electric_devices[0].kind = ElectricDeviceKind::Pump; }},
        {"reordered", [](Scene& s) { std::swap(s.electric_devices[0], s.electric_devices[2]); }},
        {"one removed", [](Scene& s) { s.electric_devices.erase(s.electric_devices.begin() + 1); }},
        {"none left", [](Scene& s) { s.electric_devices.clear(); }},
    };
    ElectricsWork kept;
    CircuitWorkspace circuits;
    DeviceOutputs previous;
    bool lit = false, driven = false;
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        edit(scene);
        const BodyIndexMap index = index_of(scene);
        // Twice each: once as the first step after the edit, once with the work the same devices filled.
        for (int again = 0; again < 2; ++again) {
            const ElectricsResult fresh = step_electrics(scene, index, {}, previous, false, 0.001);
            const ElectricsResult reused = step_electrics(scene, index, {}, previous, false, 0.001, nullptr,
                                                          SolutionDetail::Full, &circuits, &kept);
            EXPECT_EQ(reused.outputs, fresh.outputs);
            EXPECT_EQ(reused.generator_torques, fresh.generator_torques);
            EXPECT_EQ(reused.motor_drives, fresh.motor_drives);
            for (const auto& [id, sol] : fresh.solutions) {
                EXPECT_EQ(reused.solutions.at(id).readings, sol.readings);
            }
            for (const auto& [id, out] : fresh.outputs) lit = lit || out.power > 1e-3;
            driven = driven || !fresh.motor_drives.empty();
            previous = fresh.outputs;
        }
    }
    // Not all idle: some device drew power and the motor was driven.
    EXPECT_TRUE(lit);
    EXPECT_TRUE(driven);
}

TEST(Electrics, WithoutCommitTheSceneIsUntouched) {
    Scene scene;
    add_box(scene, Battery{12, 0.25, 0.01, 0.8}, Resistor{1});
    const Scene before = scene;
    const ElectricsResult dry = step_electrics(scene, {}, {}, {}, false, 0.01);
    EXPECT_EQ(scene, before);
    const ElectricsResult wet = step_electrics(scene, {}, {}, {}, true, 0.01);
    EXPECT_LT(std::get<Battery>(scene.circuits[0].schematic.components[0].kind).soc, 0.8);
    const auto& a = dry.solutions.begin()->second;
    const auto& b = wet.solutions.begin()->second;
    EXPECT_EQ(a.readings, b.readings);
    EXPECT_EQ(a.node_voltages, b.node_voltages);
}

}  // namespace
}  // namespace kinora
