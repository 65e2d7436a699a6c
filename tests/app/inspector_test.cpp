// The Inspector as a person uses it, on headless frames of the whole app: typing into its fields edits the
// live scene (and, while paused at time 0, the reset target) and refreshes the runtime; ranges, refused
// non-finite input, per-row buttons, the one-click tools and the structural actions with their undo step.
#include "app/inspector.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "model/geometry.h"
#include "side_panel_fixture.h"

namespace kinora::classic {
namespace {

using test::PanelHarness;

// One item of every kind, each with an id the cases name.
struct Rich {
    // The blank scene brings one body of its own, the ground, at index 0. The constructor's bodies
    // follow it in call order, so the crate is bodies[1], the gear bodies[4] and the polygon
    // bodies[7]. Tests below use these indices, so a body inserted earlier in the constructor
    // would shift them.
    Scene scene = blank_scene();
    // The ids stay 0 until the constructor fills them from take_id. A test keeps its own Rich and
    // uses these ids to find the same items in the harness's copy of the scene.
    std::uint64_t crate = 0, ball = 0, ramp = 0, gear = 0, tyre = 0, pulley = 0, poly = 0;
    std::uint64_t spring = 0, cable = 0, idler = 0, hub = 0, belt = 0, rod = 0, pin = 0, force = 0, tank = 0;
    std::uint64_t box = 0, pump = 0, motor = 0, dynamo = 0;

    // Takes the next id from the scene and appends the body. The push copies `b`, so its id can
    // still be read afterwards, and the caller keeps the id rather than a reference that a later
    // push_back could invalidate.
    std::uint64_t body(const std::string& label, BodyShape shape, Vec2 pos) {
        Body b = new_body(take_id(scene), label, std::move(shape), pos);
        scene.bodies.push_back(b);
        return b.id;
    }

    // The order of the calls matters: links refer to bodies by id, so the bodies come first, and
    // the position of a body in the list is used directly by several tests.
    Rich() {
        crate = body("Crate", BoxShape{1.0, 1.0}, {0.0, 0.5});
        ball = body("Ball", CircleShape{0.5}, {3.0, 2.0});
        // Base 2 and height 1 give a slope of atan(1/2) = 26.57°. The slope tests start from this
        // figure.
        ramp = body("Ramp", RampShape{2.0, 1.0, false}, {-4.0, 0.33});
        // Pitch radius 1 makes the tooth limits easy to read in the cases: 0.65 × 1 for a typed
        // depth, 3.6 / teeth for the standard one.
        gear = body("Gear", CogwheelShape{1.0, 12, 0.4}, {6.0, 3.0});
        tyre = body("Tyre", WheelShape{0.5, 1.0}, {9.0, 0.5});
        pulley = body("Pulley", PulleyShape{0.4}, {-6.0, 5.0});
        poly = body("Poly", PolygonShape{{{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}}, {12.0, 1.0});

        Spring sp;
        // The chained assignment keeps the id in the member as well as in the item. The other
        // links and zones below do the same.
        sp.id = spring = take_id(scene);
        sp.label = "Spring 1";
        sp.a = WorldAnchor{{3.0, 5.0}};
        // The ball at (3, 2) hangs 3 m below the anchor at (3, 5). With a rest length of 1 the
        // spring is stretched by 2 m and pulls with 30 × 2 = 60 N, the figure the readings test
        // expects.
        sp.b = BodyAnchor{ball, {}};
        sp.k = 30.0;
        sp.rest_length = 1.0;
        scene.springs.push_back(sp);

        Cable c;
        c.id = cable = take_id(scene);
        c.label = "T1";
        c.a = WorldAnchor{{0.0, 4.0}};
        c.b = BodyAnchor{crate, {}};
        // From (0, 4) to the crate's centre at (0, 0.5) is 3.5 m, so a cable of 3 m is shorter
        // than the span it has to bridge at the start.
        c.length = 3.0;
        scene.cables.push_back(c);

        BeltConnector free_c;
        free_c.id = idler = take_id(scene);
        free_c.label = "B1";
        free_c.pos = {-2.0, 6.0};
        free_c.radius = 0.32;
        scene.belt_connectors.push_back(free_c);
        // The id is assigned to `hub` inside the argument list. bodies[4] is the gear, which the
        // links test confirms by the text "Mounted on: Gear".
        scene.belt_connectors.push_back(
            new_mounted_connector(hub = take_id(scene), "B2", scene.bodies[4], {0.0, 0.0}));
        Belt b;
        b.id = belt = take_id(scene);
        b.label = "Belt 1";
        // The second number of a node is its wrap side: 1.0 is listed as CCW in the belt's rows
        // and -1.0 as CW.
        b.nodes = {{idler, 1.0}, {hub, 1.0}};
        scene.belts.push_back(b);

        Rod r;
        r.id = rod = take_id(scene);
        r.label = "Rod 1";
        r.a = WorldAnchor{{9.0, 3.0}};
        r.b = BodyAnchor{tyre, {}};
        // Equal to the distance from (9, 3) to the tyre's centre at (9, 0.5), so the rod starts at
        // its own length.
        r.length = 2.5;
        scene.rods.push_back(r);

        PinJoint p;
        p.id = pin = take_id(scene);
        p.label = "Pin 1";
        p.a = BodyAnchor{gear, {}};
        // The same point as the gear's centre, so both anchors of the pin coincide at the start.
        p.b = WorldAnchor{{6.0, 3.0}};
        // The motor starts enabled, so that its speed and torque rows are there to be typed into.
        // The checkbox case then expects it to turn off.
        p.motor_enabled = true;
        p.motor_speed = 3.0;
        p.max_motor_torque = 40.0;
        scene.pins.push_back(p);

        // The angle is left at its default, which the readings test shows to be 0: Fx = 10.00 N
        // and Fy = 0.00 N.
        AppliedForce f;
        f.id = force = take_id(scene);
        f.label = "F1";
        f.body_id = crate;
        f.magnitude = 10.0;
        scene.forces.push_back(f);

        FluidZone z;
        z.id = tank = take_id(scene);
        z.label = "Water";
        // The tank covers x from 18 to 22 and y from 0 to 2. The ball at x 3 is well outside it,
        // which the check for a missing buoyancy row depends on.
        z.pos = {20.0, 1.0};
        z.width = 4.0;
        z.height = 2.0;
        z.density = 2.5;
        z.drag = 1.8;
        scene.fluids.push_back(z);

        CircuitModule m;
        m.id = box = take_id(scene);
        m.label = "Box";
        m.pos = {2.0, 1.0};
        // The number in a component's label counts on across kinds, so the panel added second is
        // PV2 and not PV1. The rows "Switch SW1 (ON)" and "PV2 Sun" are found by these labels.
        add_component(m.schematic, Switch{true}, 0, 0, 0);               // "SW1"
        add_component(m.schematic, SolarPanel{6.0, 1.0, 1.0}, 0, 2, 0);  // "PV2"
        scene.circuits.push_back(m);

        // Builds an unwired device: no source circuit or port is set. The three devices share one
        // position, as the tests find them by id. Later tests also rely on there being exactly
        // three, since a new lamp is numbered 4.
        auto device = [&](const char* label, ElectricDeviceKind kind) {
            ElectricDevice d;
            d.id = take_id(scene);
            d.label = label;
            d.kind = kind;
            d.pos = {0.0, 8.0};
            scene.electric_devices.push_back(d);
            return d.id;
        };
        pump = device("Pump 1", ElectricDeviceKind::Pump);
        motor = device("Motor 1", ElectricDeviceKind::Motor);
        dynamo = device("Dynamo 1", ElectricDeviceKind::Dynamo);
    }
};

// Looks an item up in any of the scene's lists by its id. The result is a reference into the list,
// so it must not be kept across a change that adds or removes items.
template <typename T>
const T& by_id(const std::vector<T>& list, std::uint64_t id) {
    for (const T& item : list)
        if (item.id == id) return item;
    // A non-fatal failure: the test is marked as failed, yet the function still has to return
    // something.
    ADD_FAILURE() << "no item " << id;
    // Static, so that the reference returned for a missing id stays valid after the function ends.
    // It needs T to be default-constructible.
    static const T none{};
    return none;
}

// One row of the parameterized test below: select an item, edit a row, then compare one number of
// the live scene with the expected one.
struct EditCase {
    const char* name;
    std::optional<Selection> selection;  // none: the world section
    // The label of the row as the panel draws it, units included. The lookup is by text, so a
    // changed caption breaks the case.
    const char* row;
    // The keystrokes, not the value that results. Checkbox cases leave it empty, because they
    // click and type nothing.
    const char* typed;
    // Reads the edited value back as a double. Counts and booleans are converted, so that a single
    // comparison serves numbers, teeth and checkboxes alike.
    std::function<double(const Scene&)> field;
    // The value as the scene stores it, after limits and unit changes. It may also be the old
    // value, for input that is refused, or that of a second field which follows the edited one.
    double expected;
    // How the row is edited: typed into a drag value, a slider or a text field, or a checkbox clicked.
    gui::WidgetKind kind = gui::WidgetKind::DragValue;
};

// GoogleTest finds this overload through the namespace of EditCase, so it has to stay in that
// namespace. Without it a failing case would be printed as raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name << ": \"" << c.typed << "\" into " << c.row;
}

// The cases outlive the Rich passed in, so they hold copies of its ids and no reference to it.
// Each test then builds another Rich, which works because the constructor takes its ids in the
// same order from the same blank scene.
std::vector<EditCase> edit_cases(const Rich& r) {
    using K = SelectionKind;
    // Makes a reader for one body from its id. The explicit return type matters: without it the
    // inner lambda would return a copy of the whole body on each read.
    auto body = [](std::uint64_t id) {
        return [id](const Scene& s) -> const Body& { return by_id(s.bodies, id); };
    };
    const auto crate = body(r.crate), ball = body(r.ball), ramp = body(r.ramp), gear = body(r.gear),
               tyre = body(r.tyre), poly = body(r.poly);
    const Selection sc{K::Body, r.crate}, sb{K::Body, r.ball}, sr{K::Body, r.ramp}, sg{K::Body, r.gear},
        st{K::Body, r.tyre}, sp{K::Body, r.poly};
    // Plain local ids for the [=] lambdas to capture. Naming r.spring inside such a lambda would
    // copy the whole Rich into it instead.
    const std::uint64_t spring = r.spring, cable = r.cable, idler = r.idler, belt = r.belt, rod = r.rod,
                        pin = r.pin, force = r.force, tank = r.tank, pump = r.pump, motor = r.motor,
                        dynamo = r.dynamo, box = r.box;
    const auto pulley = body(r.pulley);
    const Selection spl{K::Body, r.pulley};
    // The index follows the order of the add_component calls in Rich: 0 is the switch, 1 the solar
    // panel. A std::get on the wrong one would throw.
    const auto component = [box](const Scene& s, std::size_t i) -> const ComponentKind& {
        return by_id(s.circuits, box).schematic.components[i].kind;
    };
    constexpr gui::WidgetKind checkbox = gui::WidgetKind::Checkbox, slider = gui::WidgetKind::Slider;
    // Body angles and the pump's jet angle are typed in degrees and stored in radians, so 90 must
    // arrive as π/2. The applied force differs: its angle is stored in degrees, and 45 stays 45.
    const double pi = std::numbers::pi;
    // Many cases type a value past a limit and expect the limit: gravity 99 gives 30, substeps 200
    // give 128, a box height of 0.01 gives 0.15. The "inf" and "nan" cases expect the value Rich
    // set, 6.0 and 1.0, since such input is refused. Others read a neighbouring field: density 4
    // on the 1 m² crate is read as a mass of 4, and tire grip 2 as a kinetic μ of 0.85 × 2 = 1.7.
    return {
        {"gravity", std::nullopt, "Gravity g (m/s²)", "5", [](const Scene& s) { return s.settings.gravity; },
         5.0},
        {"gravity range", std::nullopt, "Gravity g (m/s²)", "99",
         [](const Scene& s) { return s.settings.gravity; }, 30.0},
        {"air drag", std::nullopt, "Air drag (1/s)", "0.5",
         [](const Scene& s) { return s.settings.air_drag; }, 0.5},
        {"default density", std::nullopt, "Default ρ0 (kg/m²)", "3",
         [](const Scene& s) { return s.settings.default_density; }, 3.0},
        {"substeps", std::nullopt, "Substeps / frame", "200",
         [](const Scene& s) { return double(s.settings.substeps); }, 128.0},
        {"solver iters", std::nullopt, "Solver iters", "1",
         [](const Scene& s) { return double(s.settings.solver_iters); }, 2.0},
        {"mass", sc, "Mass m (kg)", "3", [=](const Scene& s) { return crate(s).mass; }, 3.0},
        {"density", sc, "Density ρ (kg/m²)", "4", [=](const Scene& s) { return crate(s).mass; }, 4.0},
        {"pos x", sc, "Position X (m)", "1.5", [=](const Scene& s) { return crate(s).pos.x; }, 1.5},
        {"pos x bound", sc, "Position X (m)", "1e9", [=](const Scene& s) { return crate(s).pos.x; }, 1e6},
        {"pos y", sc, "Position Y (m)", "2.5", [=](const Scene& s) { return crate(s).pos.y; }, 2.5},
        {"angle", sc, "Angle θ (°)", "90", [=](const Scene& s) { return crate(s).angle; }, pi / 2},
        {"vx", sc, "Velocity vx (m/s)", "1", [=](const Scene& s) { return crate(s).vel.x; }, 1.0},
        {"vy", sc, "Velocity vy (m/s)", "-2", [=](const Scene& s) { return crate(s).vel.y; }, -2.0},
        {"spin", sc, "Spin ω (rad/s)", "-1e12", [=](const Scene& s) { return crate(s).omega; }, -1e6},
        {"mu_s", sc, "Static μs", "0.7", [=](const Scene& s) { return crate(s).mu_s; }, 0.7},
        {"mu_k", sc, "Kinetic μk", "0.3", [=](const Scene& s) { return crate(s).mu_k; }, 0.3},
        {"restitution", sc, "Restitution e", "2", [=](const Scene& s) { return crate(s).restitution; }, 1.0},
        {"width", sc, "Width (m)", "2",
         [=](const Scene& s) { return std::get<BoxShape>(crate(s).shape).width; }, 2.0},
        {"height", sc, "Height (m)", "0.01",
         [=](const Scene& s) { return std::get<BoxShape>(crate(s).shape).height; }, 0.15},
        {"radius", sb, "Radius (m)", "0.7",
         [=](const Scene& s) { return std::get<CircleShape>(ball(s).shape).radius; }, 0.7},
        {"ramp base", sr, "Base (m)", "3",
         [=](const Scene& s) { return std::get<RampShape>(ramp(s).shape).base; }, 3.0},
        // tan 45° × base 2: the height follows the slope.
        {"ramp slope", sr, "Slope α (°)", "45",
         [=](const Scene& s) { return std::get<RampShape>(ramp(s).shape).height; }, 2.0},
        // Depth 0.4 on a pitch radius lowered to 0.5: limited to 0.65 × 0.5.
        {"pitch", sg, "Pitch R (m)", "0.5",
         [=](const Scene& s) { return std::get<CogwheelShape>(gear(s).shape).tooth_depth; }, 0.325},
        {"tooth depth", sg, "Tooth Depth", "0.5",
         [=](const Scene& s) { return std::get<CogwheelShape>(gear(s).shape).tooth_depth; }, 0.5},
        {"tooth depth limit", sg, "Tooth Depth", "5",
         [=](const Scene& s) { return std::get<CogwheelShape>(gear(s).shape).tooth_depth; }, 0.65},
        {"teeth", sg, "Teeth", "20",
         [=](const Scene& s) { return double(std::get<CogwheelShape>(gear(s).shape).teeth); }, 20.0},
        {"wheel radius", st, "Radius (m)", "0.9",
         [=](const Scene& s) { return std::get<WheelShape>(tyre(s).shape).radius; }, 0.9},
        // Typed 3 is limited to 2.5, and the grip follows.
        {"wheel mu_s", st, "Static μs", "3",
         [=](const Scene& s) { return std::get<WheelShape>(tyre(s).shape).grip; }, 2.5},
        {"vertex", sp, "v1", "2",
         [=](const Scene& s) { return std::get<PolygonShape>(poly(s).shape).vertices[1].x; }, 2.0},
        {"spring k", Selection{K::Spring, spring}, "Stiffness k (N/m)", "80",
         [=](const Scene& s) { return by_id(s.springs, spring).k; }, 80.0},
        {"spring rest", Selection{K::Spring, spring}, "Rest length L0 (m)", "1.5",
         [=](const Scene& s) { return by_id(s.springs, spring).rest_length; }, 1.5},
        {"spring damping", Selection{K::Spring, spring}, "Damping c (N·s/m)", "2",
         [=](const Scene& s) { return by_id(s.springs, spring).damping; }, 2.0},
        {"cable", Selection{K::Cable, cable}, "Max Length L (m)", "4",
         [=](const Scene& s) { return by_id(s.cables, cable).length; }, 4.0},
        {"idler radius", Selection{K::BeltConnector, idler}, "Sheave Radius R (m)", "0.5",
         [=](const Scene& s) { return by_id(s.belt_connectors, idler).radius; }, 0.5},
        {"idler x", Selection{K::BeltConnector, idler}, "X (m)", "1",
         [=](const Scene& s) { return by_id(s.belt_connectors, idler).pos.x; }, 1.0},
        {"idler y", Selection{K::BeltConnector, idler}, "Y (m)", "inf",
         [=](const Scene& s) { return by_id(s.belt_connectors, idler).pos.y; }, 6.0},
        {"belt force", Selection{K::Belt, belt}, "Max Force (N)", "100",
         [=](const Scene& s) { return by_id(s.belts, belt).max_force; }, 100.0},
        {"rod", Selection{K::Rod, rod}, "Length L (m)", "2",
         [=](const Scene& s) { return by_id(s.rods, rod).length; }, 2.0},
        {"motor speed", Selection{K::Pin, pin}, "Target ω (rad/s)", "5",
         [=](const Scene& s) { return by_id(s.pins, pin).motor_speed; }, 5.0},
        {"motor torque", Selection{K::Pin, pin}, "Max Torque τ (N·m)", "100",
         [=](const Scene& s) { return by_id(s.pins, pin).max_motor_torque; }, 100.0},
        {"force magnitude", Selection{K::Force, force}, "Amplitude F0 (N)", "20",
         [=](const Scene& s) { return by_id(s.forces, force).magnitude; }, 20.0},
        {"force angle", Selection{K::Force, force}, "Angle θ (°)", "45",
         [=](const Scene& s) { return by_id(s.forces, force).angle_deg; }, 45.0},
        {"force frequency", Selection{K::Force, force}, "Frequency f (Hz)", "1",
         [=](const Scene& s) { return by_id(s.forces, force).frequency_hz; }, 1.0},
        {"fluid density", Selection{K::Fluid, tank}, "Density ρ (kg/m²)", "3",
         [=](const Scene& s) { return by_id(s.fluids, tank).density; }, 3.0},
        {"fluid drag", Selection{K::Fluid, tank}, "Fluid Drag", "1",
         [=](const Scene& s) { return by_id(s.fluids, tank).drag; }, 1.0},
        {"fluid x", Selection{K::Fluid, tank}, "Center X (m)", "-7",
         [=](const Scene& s) { return by_id(s.fluids, tank).pos.x; }, -7.0},
        {"fluid y", Selection{K::Fluid, tank}, "Center Y (m)", "nan",
         [=](const Scene& s) { return by_id(s.fluids, tank).pos.y; }, 1.0},
        {"fluid width", Selection{K::Fluid, tank}, "Width (m)", "0.1",
         [=](const Scene& s) { return by_id(s.fluids, tank).width; }, 0.5},
        {"fluid height", Selection{K::Fluid, tank}, "Height (m)", "3",
         [=](const Scene& s) { return by_id(s.fluids, tank).height; }, 3.0},
        {"pump resistance", Selection{K::ElectricDevice, pump}, "Resistance (Ω)", "10",
         [=](const Scene& s) { return by_id(s.electric_devices, pump).resistance; }, 10.0},
        {"pump strength", Selection{K::ElectricDevice, pump}, "Strength / Gain", "20",
         [=](const Scene& s) { return by_id(s.electric_devices, pump).strength; }, 20.0},
        {"pump range", Selection{K::ElectricDevice, pump}, "Range (m)", "10",
         [=](const Scene& s) { return by_id(s.electric_devices, pump).range; }, 10.0},
        {"pump jet", Selection{K::ElectricDevice, pump}, "Jet Angle (°)", "90",
         [=](const Scene& s) { return by_id(s.electric_devices, pump).angle; }, pi / 2},
        {"motor kv", Selection{K::ElectricDevice, motor}, "Motor kV (rad/s·V)", "-9",
         [=](const Scene& s) { return by_id(s.electric_devices, motor).kv; }, -6.0},
        {"motor resistance", Selection{K::ElectricDevice, motor}, "Resistance (Ω)", "0",
         [=](const Scene& s) { return by_id(s.electric_devices, motor).resistance; }, 0.1},
        {"motor strength", Selection{K::ElectricDevice, motor}, "Strength / Gain", "30",
         [=](const Scene& s) { return by_id(s.electric_devices, motor).strength; }, 30.0},
        {"dynamo resistance", Selection{K::ElectricDevice, dynamo}, "Internal R (Ω)", "2",
         [=](const Scene& s) { return by_id(s.electric_devices, dynamo).resistance; }, 2.0},
        {"dynamo k_emf", Selection{K::ElectricDevice, dynamo}, "Dynamo k_emf (V·s/rad)", "0.1",
         [=](const Scene& s) { return by_id(s.electric_devices, dynamo).kv; }, 0.2},
        {"dynamo brake", Selection{K::ElectricDevice, dynamo}, "Max Brake Torque (N·m)", "80",
         [=](const Scene& s) { return by_id(s.electric_devices, dynamo).strength; }, 80.0},
        {"pulley radius", spl, "Radius (m)", "0.6",
         [=](const Scene& s) { return std::get<PulleyShape>(pulley(s).shape).radius; }, 0.6},
        {"ramp height", sr, "Height (m)", "1.5",
         [=](const Scene& s) { return std::get<RampShape>(ramp(s).shape).height; }, 1.5},
        {"belt grip", Selection{K::Belt, belt}, "Belt Grip", "0.5",
         [=](const Scene& s) { return by_id(s.belts, belt).grip; }, 0.5, slider},
        // Radius 1, 20 teeth: the standard depth 3.6 / 20.
        {"teeth slider", sg, "Teeth Slider", "20",
         [=](const Scene& s) { return std::get<CogwheelShape>(gear(s).shape).tooth_depth; }, 0.18, slider},
        {"tire grip", st, "Tire Grip", "2", [=](const Scene& s) { return tyre(s).mu_k; }, 1.7, slider},
        {"solar", Selection{K::Circuit, box}, "PV2 Sun", "0.5",
         [=](const Scene& s) { return std::get<SolarPanel>(component(s, 1)).irradiance; }, 0.5, slider},
        {"fixed", sc, "Fixed", "", [=](const Scene& s) { return double(crate(s).is_static); }, 1.0, checkbox},
        {"lock rotation", sc, "Lock Rot", "", [=](const Scene& s) { return double(crate(s).lock_rotation); },
         1.0, checkbox},
        {"keep density", sc, "Keep ρ", "", [=](const Scene& s) { return double(crate(s).lock_density); }, 1.0,
         checkbox},
        {"collide", sc, "Collide", "", [=](const Scene& s) { return double(crate(s).collidable); }, 0.0,
         checkbox},
        {"flip slope", sr, "Flip Slope", "",
         [=](const Scene& s) { return double(std::get<RampShape>(ramp(s).shape).flip); }, 1.0, checkbox},
        {"tension only", Selection{K::Spring, spring}, "Tension-only (Elastic cord)", "",
         [=](const Scene& s) { return double(by_id(s.springs, spring).tension_only); }, 1.0, checkbox},
        {"motor enabled", Selection{K::Pin, pin}, "Enable Angular Motor", "",
         [=](const Scene& s) { return double(by_id(s.pins, pin).motor_enabled); }, 0.0, checkbox},
        {"force enabled", Selection{K::Force, force}, "Enabled", "",
         [=](const Scene& s) { return double(by_id(s.forces, force).enabled); }, 0.0, checkbox},
        {"force local", Selection{K::Force, force}, "Rotate with body", "",
         [=](const Scene& s) { return double(by_id(s.forces, force).local_frame); }, 1.0, checkbox},
        {"switch", Selection{K::Circuit, box}, "Switch SW1 (ON)", "",
         [=](const Scene& s) { return double(std::get<Switch>(component(s, 0)).closed); }, 0.0, checkbox},
    };
}

// One CTest entry per field: each runs on a fresh app.
class InspectorField : public testing::TestWithParam<EditCase> {};

// Runs once for each entry of edit_cases. The harness is new each time and the clock has not
// moved, which is the condition for the reset target to follow an edit.
TEST_P(InspectorField, ReachesTheLiveSceneAndTheResetTargetWhilePausedAtTimeZero) {
    const EditCase& c = GetParam();
    PanelHarness h(Rich().scene);
    h.select(c.selection);
    // Taken after the selection and before the edit, so that the comparison below counts the edit
    // alone.
    const std::size_t undo_steps = h.app->doc.history.undo_depth();
    if (c.kind == gui::WidgetKind::Checkbox) {
        h.toggle_row(c.row);
    } else {
        // The kind picks the widget within the row. A slider and a number field may stand under
        // similar labels, and a row is found only as the kind the case names.
        h.type_row(c.row, c.typed, c.kind);
    }
    // A tolerance is needed because several values pass through a conversion, such as degrees to
    // radians or the tangent of the 45° slope.
    EXPECT_NEAR(c.field(h.app->doc.scene), c.expected, 1e-9);
    // Compares whole scenes, so it also catches an edit that reached one of the two through a side
    // effect, for example a mass that follows a density.
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
    EXPECT_EQ(h.app->doc.history.undo_depth(), undo_steps) << "a value edit takes no undo step";
    // An edit must not drop or move the selection, or the row would vanish from under the user.
    EXPECT_EQ(h.app->doc.selection, c.selection);
}

// The Rich here is a temporary that is gone after this expression, which is why the cases may not
// refer to it.
INSTANTIATE_TEST_SUITE_P(EveryEditor, InspectorField, testing::ValuesIn(edit_cases(Rich())),
                         [](const testing::TestParamInfo<EditCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and the names must differ from one another.
                             // Replacing the spaces is enough for the names used above; a new case
                             // with a hyphen or a "μ" in its name would be rejected.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// Renaming is an edit like any other (the reset target follows at time 0); the scene title is not.
TEST(InspectorEdits, EveryKindsLabelFieldRenamesItButTheTitleLeavesTheResetTarget) {
    // The readers below capture this object by reference, so it has to live until the loop over
    // them has ended.
    const Rich r;
    using K = SelectionKind;
    // One kind of item with the words of its heading. The heading doubles as the label of the text
    // field, so title and current label together are what the row is found by.
    struct Rename {
        Selection selection;
        const char* title;  // the heading's "{title}: {label}"
        const char* label;
        std::function<std::string(const Scene&)> now;
    };
    // The title is the section's own wording, not the name of the kind: a selected pump is headed
    // "Fluid Pump" because the title of an electric device depends on what sort of device it is.
    const std::vector<Rename> renames = {
        {{K::Body, r.crate}, "Body", "Crate", [&](const Scene& s) { return by_id(s.bodies, r.crate).label; }},
        {{K::Spring, r.spring},
         "Spring (Resort)",
         "Spring 1",
         [&](const Scene& s) { return by_id(s.springs, r.spring).label; }},
        {{K::Cable, r.cable}, "Cable", "T1", [&](const Scene& s) { return by_id(s.cables, r.cable).label; }},
        {{K::BeltConnector, r.idler},
         "Belt Connector",
         "B1",
         [&](const Scene& s) { return by_id(s.belt_connectors, r.idler).label; }},
        {{K::Belt, r.belt}, "Belt", "Belt 1", [&](const Scene& s) { return by_id(s.belts, r.belt).label; }},
        {{K::Rod, r.rod}, "Rigid Rod", "Rod 1", [&](const Scene& s) { return by_id(s.rods, r.rod).label; }},
        {{K::Pin, r.pin}, "Pin / Motor", "Pin 1", [&](const Scene& s) { return by_id(s.pins, r.pin).label; }},
        {{K::Force, r.force},
         "Applied Force",
         "F1",
         [&](const Scene& s) { return by_id(s.forces, r.force).label; }},
        {{K::Fluid, r.tank},
         "Fluid Tank",
         "Water",
         [&](const Scene& s) { return by_id(s.fluids, r.tank).label; }},
        {{K::Circuit, r.box},
         "Circuit Box",
         "Box",
         [&](const Scene& s) { return by_id(s.circuits, r.box).label; }},
        {{K::ElectricDevice, r.pump},
         "Fluid Pump",
         "Pump 1",
         [&](const Scene& s) { return by_id(s.electric_devices, r.pump).label; }},
    };
    // One harness serves the whole list, so the renames add up. This is fine because each entry
    // touches a different item and looks only at its own label.
    PanelHarness h(r.scene);
    for (const Rename& c : renames) {
        h.select(c.selection);
        // The row is looked up under the old label. Once the edit has ended the same heading
        // carries the new one, and the check two lines on finds it there.
        h.type_row(fmt::format("{}: {}", c.title, c.label), "Renamed", gui::WidgetKind::TextField);
        EXPECT_EQ(c.now(h.app->doc.scene), "Renamed") << c.title;
        EXPECT_TRUE(h.shows(fmt::format("{}: Renamed", c.title))) << c.title;
        // Holds after each rename and not just at the end, so a kind whose label misses the reset
        // target is named in the failure.
        EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene) << c.title;
    }
    h.select(std::nullopt);
    // A copy taken after the renames and before the title edit. The final comparison with it shows
    // that neither the title nor the three view options reached the reset target.
    const Scene target = h.app->doc.baseline;
    h.type_row("Title", "Lever Lab", gui::WidgetKind::TextField);
    EXPECT_EQ(h.app->doc.scene.name, "Lever Lab");
    // The live scene has the new title while the reset target keeps the old one, unlike the labels
    // above.
    EXPECT_EQ(h.app->doc.baseline.name, target.name);
    for (const char* option :
         {"Numeric Force Labels (N)", "Weight Decomposition (Gt, Gn)", "Projectile Preview Arcs (t = 0)"})
        h.toggle_row(option);
    // One toggle flips an option, so these expectations also fix the starting state: force labels
    // and arcs are on, the weight decomposition is off.
    EXPECT_FALSE(h.app->view.options.force_labels);
    EXPECT_TRUE(h.app->view.options.weight_decomposition);
    EXPECT_FALSE(h.app->view.options.arcs);
    EXPECT_EQ(h.app->doc.baseline, target);
}

// The counterpart of the paused case: once a step has been taken, an edit belongs to the running
// scene, and a reset must still bring back the scene as it was before.
TEST(InspectorEdits, AfterTimeHasAdvancedOnlyTheLiveSceneChangesAndTheRuntimeFollows) {
    const Rich rich;
    PanelHarness h(rich.scene);
    // One step is enough to move the clock off 0, which is what separates this test from the ones
    // before it.
    single_step(h.app->doc, h.app->run, h.app->shell.status);
    h.select(std::nullopt);
    // A copy, so the later comparison covers the whole reset target and not just its gravity.
    const Scene before = h.app->doc.baseline;
    h.type_row("Gravity g (m/s²)", "5");
    EXPECT_EQ(h.app->doc.scene.settings.gravity, 5.0);
    EXPECT_EQ(h.app->doc.baseline, before);
    // The refresh after the edit already weighs the crate with the new gravity: G = m g = 2 × 5.
    EXPECT_NEAR(length(h.app->doc.runtime.body_reports.at(rich.crate).gravity), 10.0, 1e-9);
    // Editing the title or a view setting is no edit of the physics: no refresh, no reset target.
    h.app->run.playing = false;
    // Takes the scene back to time 0, where edits reach the reset target again. The planet button
    // at the end depends on this.
    reset_scene(h.app->doc, h.app->run, h.app->tools);
    h.settle();
    // Copied anew, since the first copy belongs to the state before the reset.
    const Scene target = h.app->doc.baseline;
    h.type_row("Grid snap (m)", "1");
    h.type_row("Vector scale", "5", gui::WidgetKind::Slider);
    EXPECT_EQ(h.app->view.options.snap_step, 1.0);
    EXPECT_EQ(h.app->view.options.vector_scale, 5.0);
    h.press_button("Steel 7.8");
    EXPECT_EQ(h.app->doc.scene.settings.default_density, 7.8);
    // The density chip sets the live scene and leaves the reset target alone, even at time 0.
    // Typing into the "Default ρ0" row behaves differently: there both change.
    EXPECT_EQ(h.app->doc.baseline.settings.default_density, target.settings.default_density);
    h.press_button("Moon 1.62");
    EXPECT_EQ(h.app->doc.scene.settings.gravity, 1.62);
    // The planet chip reaches both scenes, like a typed gravity. The two kinds of chip are pressed
    // one after the other to keep this difference in view.
    EXPECT_EQ(h.app->doc.baseline.settings.gravity, 1.62);
}

// Density has no field of its own in a body: typing it sets the mass to density × area. The limits
// are therefore checked through the mass.
TEST(InspectorEdits, DensityTypedIsLimitedAndNonFiniteInputChangesNothing) {
    Rich rich;
    Body& crate = rich.scene.bodies[1];
    // Half a square metre keeps mass and density apart: with an area of 1 the two would be equal,
    // and a mix-up would go unnoticed.
    crate.shape = BoxShape{1.0, 0.5};  // 0.5 m²
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.crate});
    h.type_row("Density ρ (kg/m²)", "5000");
    // Unlimited, 5000 × 0.5 would be 2500 kg. The 1000 kg expected correspond to a density of
    // 2000.
    EXPECT_DOUBLE_EQ(by_id(h.app->doc.scene.bodies, rich.crate).mass, 1000.0);
    h.type_row("Density ρ (kg/m²)", "0.001");
    // Here 0.001 × 0.5 would be 0.0005 kg; the result stops at the least mass of 0.01 kg.
    EXPECT_DOUBLE_EQ(by_id(h.app->doc.scene.bodies, rich.crate).mass, 0.01);
    // Sets a known, ordinary mass, so that the loop below can tell "unchanged" from "limited to an
    // end of the range".
    h.type_row("Mass m (kg)", "2.5");
    // "1e999" has only digits and an exponent but is too large for a double, so it covers a number
    // that becomes infinite while being read.
    for (const char* typed : {"nan", "inf", "-inf", "1e999"}) {
        h.type_row("Mass m (kg)", typed);
        EXPECT_EQ(by_id(h.app->doc.scene.bodies, rich.crate).mass, 2.5) << typed;
        h.type_row("Density ρ (kg/m²)", typed);
        // A refused density must leave the mass alone too, because the mass is where a density
        // edit ends up.
        EXPECT_EQ(by_id(h.app->doc.scene.bodies, rich.crate).mass, 2.5) << typed;
    }
    // A value outside a field's range, read from a file, stays as it is until the user edits it.
    h.app->doc.scene.springs[0].k = 8000.0;
    h.select(Selection{SelectionKind::Spring, rich.spring});
    // Draws frames with the spring's rows on show. A field that limited its value while drawing
    // would change the 8000 here without any input.
    h.settle();
    EXPECT_EQ(h.app->doc.scene.springs[0].k, 8000.0);
}

// The writable counterpart of by_id, for preparing a scene before the harness is built. It returns
// the first body after a failure, so the scene must hold at least one.
Body& body_by_id(Scene& s, std::uint64_t id) {
    for (Body& b : s.bodies)
        if (b.id == id) return b;
    ADD_FAILURE() << "no body " << id;
    return s.bodies.front();
}

// A ramp named by its slope, as the Ramp tool names it, is renamed with the slope typed in; a ramp the user
// named keeps its name.
TEST(InspectorBody, ARampsSlopeNameFollowsItsSlope) {
    // The first label states the ramp's rounded slope, 26.57° as 27°, and so must change with it.
    // The second has no slope in it and must survive the same edit.
    for (const auto& [label, want] : {std::pair<std::string, std::string>{"Ramp 27°", "Ramp 25°"},
                                      std::pair<std::string, std::string>{"Loading ramp", "Loading ramp"}}) {
        SCOPED_TRACE(label);
        Rich rich;
        body_by_id(rich.scene, rich.ramp).label = label;  // base 2 m, height 1 m: 26.57°
        PanelHarness h(rich.scene);
        h.select(Selection{SelectionKind::Body, rich.ramp});
        ASSERT_TRUE(h.shows("Body: " + label));
        // The base stays at 2 m and the height follows: 2 × tan 25° is about 0.933 m.
        h.type_row("Slope α (°)", "25");
        const Body& ramp = by_id(h.app->doc.scene.bodies, rich.ramp);
        // Recomputes the slope from the stored height and the base of 2, so it would also fail if
        // the edit had changed the base instead.
        EXPECT_NEAR(std::atan2(std::get<RampShape>(ramp.shape).height, 2.0), 25.0 * std::numbers::pi / 180.0,
                    1e-12);
        EXPECT_EQ(ramp.label, want);
        // The heading is drawn from the label, so it has to show the new name once the edit has
        // ended.
        EXPECT_TRUE(h.shows("Body: " + want));
        // The rename is a consequence of the slope edit, not something typed, and it must reach
        // the reset target along with the height.
        EXPECT_EQ(by_id(h.app->doc.baseline.bodies, rich.ramp).label, want) << "paused at time 0";
    }
}

// A mass or density too small for a field's decimals shows the digits it needs, as Formulas writes it, and
// whole: the field is as wide as its text. Ordinary values keep the field's usual width.
TEST(InspectorBody, ATinyMassAndItsDensityShowTheirDigitsWhole) {
    struct Case {
        double mass;
        const char* mass_text;
        const char* density_text;
    };
    // Ordinary values show one decimal for the mass and two for the density, so 2.5 reads "2.5"
    // and "2.50". At those widths 0.004 would read as zero, and 3.5e-11 needs twelve decimals to
    // show its two digits.
    const Case cases[] = {
        {3.5e-11, "0.000000000035", "0.000000000035"},
        {0.004, "0.004", "0.004"},
        {2.5, "2.5", "2.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        Rich rich;
        Body& crate = body_by_id(rich.scene, rich.crate);  // 1 m by 1 m: its density is its mass
        // Set directly in the scene, below the least mass that typing allows. Such a value can be
        // shown as it stands because fields limit on an edit, not on drawing.
        crate.mass = c.mass;
        PanelHarness h(rich.scene);
        h.select(Selection{SelectionKind::Body, rich.crate});
        const gui::WidgetRecord* mass = h.editor("Mass m (kg)", gui::WidgetKind::DragValue);
        const gui::WidgetRecord* density = h.editor("Density ρ (kg/m²)", gui::WidgetKind::DragValue);
        ASSERT_NE(mass, nullptr);
        ASSERT_NE(density, nullptr);
        EXPECT_EQ(mass->text, c.mass_text);
        EXPECT_EQ(density->text, c.density_text);
        // The width has to hold the text plus the padding on both sides. It is measured with the
        // font of the field, so the check does not depend on a fixed pixel count.
        for (const gui::WidgetRecord* field : {mass, density}) {
            const float text = h.ui.context().text_size(field->text, gui::kBodyFont).x;
            EXPECT_GE(field->rect.width(), text + 2.0f * h.ui.context().style().spacing.button_padding.x)
                << field->text << " is cut";
        }
        // The Formulas tab writes the same density.
        h.click("Formulas");
        h.settle();
        // The area is 1 m², so the mass can stand in for the density in the expected line. The 3
        // is the usual number of decimals, which fixed_or_finer exceeds for small values.
        const std::string formula = fmt::format("Density     ρ = m/A = {} kg/m²", fixed_or_finer(c.mass, 3));
        EXPECT_NE(h.last().widget(gui::WidgetKind::Label, formula), nullptr) << formula;
    }
}

// Typed values act when the edit ends, one keystroke a frame as a person types: the rules that follow a
// field see the finished number, never the keystrokes on the way (the "0" of "0.9" would clamp the tooth
// depth to a 0.15 m wheel's), and Escape leaves everything as it was.
TEST(InspectorEdits, ATypedValueActsOnceWhenItsEditEnds) {
    Rich rich;
    // Chosen to lie below the limit for the final radius, 0.65 × 0.9 = 0.585, and far above the
    // one for 0.15 m, 0.0975. The depth survives only if the rule sees the finished 0.9.
    std::get<CogwheelShape>(body_by_id(rich.scene, rich.gear).shape).tooth_depth = 0.51;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.gear});
    // Looks the gear up afresh and returns a copy, so each check reads the scene as it is after
    // the latest edit.
    auto cog = [&] { return std::get<CogwheelShape>(by_id(h.app->doc.scene.bodies, rich.gear).shape); };
    // Sends the characters one at a time, unlike a paste of the whole text, so the field passes
    // through "0" and "0." on the way.
    h.type_keys_into(*h.after("Pitch R (m)", gui::WidgetKind::DragValue), "0.9");
    EXPECT_DOUBLE_EQ(cog().radius, 0.9);
    EXPECT_DOUBLE_EQ(cog().tooth_depth, 0.51);
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
    // If 0.2 were applied even briefly, the depth would be cut to 0.13 and would not come back
    // with the radius. Checking both values after Escape covers this.
    h.type_keys_into(*h.after("Pitch R (m)", gui::WidgetKind::DragValue), "0.2", gui::Key::Escape);
    EXPECT_DOUBLE_EQ(cog().radius, 0.9);
    EXPECT_DOUBLE_EQ(cog().tooth_depth, 0.51);
    EXPECT_NE(h.after("Pitch R (m)", gui::WidgetKind::DragValue), nullptr);
    // The field returns to the stored value in its usual two decimals and does not keep the
    // abandoned text.
    EXPECT_EQ(h.after("Pitch R (m)", gui::WidgetKind::DragValue)->text, "0.90");
}

// Keep ρ follows a typed vertex once, at its final place: a 0.1 m square of 1 kg/m² (0.01 kg, the least
// mass) whose corner goes from x 0.05 to 0.07 weighs 0.011 kg. Through the keystroke "0" the area would
// shrink to 0.0075 m², the mass stop at 0.01 kg and the density rise to 1.33. The mass row shows the new
// mass in the frames the edit asks for, with the decimals it needs.
TEST(InspectorEdits, KeepDensityFollowsATypedVertexOnceAndTheMassShowsAtOnce) {
    Rich rich;
    Body& poly = body_by_id(rich.scene, rich.poly);
    // The vertices run counter-clockwise from the lower left, so v1 is the lower right corner, the
    // one that moves from x 0.05 to 0.07.
    poly.shape = PolygonShape{{{-0.05, -0.05}, {0.05, -0.05}, {0.05, 0.05}, {-0.05, 0.05}}};
    poly.mass = 0.01;
    // The same flag the "Keep ρ" checkbox sets. The mass must then follow each change of the area.
    poly.lock_density = true;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.poly});
    // With the usual single decimal a mass of 0.01 would be shown as 0.0, which would hide whether
    // it had changed.
    EXPECT_EQ(h.after("Mass m (kg)", gui::WidgetKind::DragValue)->text, "0.01") << "not 0.0";
    // Tab ends the edit: it is applied in the frame after the Tab, which has no input of its own.
    const gui::WidgetRecord* x1 = h.after("v1", gui::WidgetKind::DragValue);
    ASSERT_NE(x1, nullptr);
    // Opens the field for typing and leaves it open, so that the frames after it can be driven by
    // hand.
    h.start_typing(*x1);
    const gui::UpdateFn fn = h.update();
    // One character per frame, four frames in all. Between them the field holds "0", "0." and
    // "0.0", none of which may reach the polygon.
    for (char c : std::string("0.07")) h.ui.frame(fn, gui::with_text(h.ui.next_input(), std::string(1, c)));
    EXPECT_DOUBLE_EQ(by_id(h.app->doc.scene.bodies, rich.poly).mass, 0.01) << "nothing applied while typing";
    // `shown` is moved on to the latest frame in the loop below. The loop stops as soon as no
    // immediate repaint is asked for, with 20 frames as a bound against a window that keeps
    // asking.
    const gui::FrameRecord* shown = &h.ui.frame(fn, gui::with_key(h.ui.next_input(), gui::Key::Tab));
    // Frames as the window draws them: one more only while one is asked for.
    for (int i = 0; i < 20 && h.ui.context().repaint_due_in() == std::optional<double>(0.0); ++i)
        shown = &h.ui.frame(fn, h.ui.next_input());
    // Hands the last hand-driven frame to the harness, so that the lookup of the mass row reads
    // this frame and no extra one is drawn to help it along.
    h.record = shown;
    const Body& after = by_id(h.app->doc.scene.bodies, rich.poly);
    EXPECT_DOUBLE_EQ(std::get<PolygonShape>(after.shape).vertices[1].x, 0.07);
    // The shape is now a trapezium with sides of 0.12 and 0.10 and a height of 0.10: an area of
    // 0.011 m², and at 1 kg/m² the same number in kilograms.
    EXPECT_NEAR(after.mass, 0.011, 1e-12);
    EXPECT_EQ(h.after("Mass m (kg)", gui::WidgetKind::DragValue)->text, "0.011");
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
}

// A static body does not move, so rows for mass, velocity and spin would have no effect. The test
// lists rows that must be absent as well as ones that must remain.
TEST(InspectorEdits, AStaticBodyShowsNoMotionRows) {
    const Rich rich;
    PanelHarness h(rich.scene);
    // Index 0 is the ground of the blank scene, which the heading check confirms before the rows
    // are looked at.
    h.select(Selection{SelectionKind::Body, h.app->doc.scene.bodies[0].id});
    EXPECT_TRUE(h.shows("Body: Ground"));
    for (const char* row : {"Mass m (kg)", "Density ρ (kg/m²)", "Velocity vx (m/s)", "Velocity vy (m/s)",
                            "Spin ω (rad/s)", "Lock Rot", "Keep ρ", "Zero v/ω", "Cork"})
        EXPECT_FALSE(h.shows(row)) << row;
    for (const char* row :
         {"Area A (m²)", "Position X (m)", "Angle θ (°)", "Static μs", "Restitution e", "Width (m)"})
        EXPECT_TRUE(h.shows(row)) << row;
    // A material on a static body sets its surface, not its colour.
    const Color colour = h.app->doc.scene.bodies[0].color;
    h.press_button("Rubber");
    // These are the surface numbers of Rubber, the same as in the button's hover text. Friction
    // and restitution apply to a static body as much as to a moving one.
    EXPECT_EQ(h.app->doc.scene.bodies[0].mu_s, 0.85);
    EXPECT_EQ(h.app->doc.scene.bodies[0].restitution, 0.82);
    // The tyre in the next test, which is not static, does take the colour of the same material.
    EXPECT_EQ(h.app->doc.scene.bodies[0].color, colour);
}

TEST(InspectorBody, MaterialsGripAndTeethChips) {
    const Rich rich;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.tyre});
    h.press_button("Rubber");
    // Returns a copy of the tyre as it is now. Called after each press, it can't show a state from
    // before the edit.
    const auto tyre = [&] { return by_id(h.app->doc.scene.bodies, rich.tyre); };
    // A wheel holds its grip in its shape besides the μ values of the body, and a material has to
    // set both.
    EXPECT_EQ(std::get<WheelShape>(tyre().shape).grip, 0.85);
    EXPECT_EQ(tyre().color, (Color{225, 77, 102}));
    // No chip is within 0.05 of 0.85 ("Road" is 0.15 away).
    for (const char* chip : {"Drift", "Wet", "Road", "Sport", "Off-Road"})
        EXPECT_FALSE(h.last().widget(gui::WidgetKind::Selectable, chip)->selected) << chip;
    // The grip chip sets the static μ to its own value and the kinetic one to 0.85 of it, here 1.0
    // and 0.85.
    h.click_on(*h.last().widget(gui::WidgetKind::Selectable, "Road"));
    EXPECT_EQ(tyre().mu_s, 1.0);
    EXPECT_NEAR(tyre().mu_k, 0.85, 1e-12);
    EXPECT_TRUE(h.last().widget(gui::WidgetKind::Selectable, "Road")->selected);
    h.type_row("Tire Grip", "1.6", gui::WidgetKind::Slider);
    EXPECT_NEAR(tyre().mu_s, 1.6, 1e-12);
    // The slider follows the same 0.85 rule as the chips: 0.85 × 1.6 = 1.36.
    EXPECT_NEAR(tyre().mu_k, 0.85 * 1.6, 1e-12);
    h.press_button("Ice");
    EXPECT_EQ(tyre().mu_s, 0.0);
    // A material brings its own kinetic μ and does not take it from the grip rule. With both at
    // zero the wheel has no friction at all.
    EXPECT_EQ(tyre().mu_k, 0.0);

    // Cog radius 1: 12 teeth give 3.6 / 12 = 0.3; 6 teeth 0.6, limited to 0.42 r.
    h.select(Selection{SelectionKind::Body, rich.gear});
    const auto cog = [&] { return std::get<CogwheelShape>(by_id(h.app->doc.scene.bodies, rich.gear).shape); };
    h.click_on(*h.last().widget(gui::WidgetKind::Selectable, "6T"));
    EXPECT_EQ(cog().teeth, 6u);
    EXPECT_NEAR(cog().tooth_depth, 0.42, 1e-12);
    // Back to 20 teeth the depth is 3.6 / 20 = 0.18, well under the 0.42 limit, so the limit met
    // at 6 teeth leaves no trace.
    h.click_on(*h.last().widget(gui::WidgetKind::Selectable, "20T"));
    EXPECT_NEAR(cog().tooth_depth, 0.18, 1e-12);
    // 0.5 is allowed on a radius of 1, where typing stops at 0.65. It moves the depth off the
    // standard value, so that Auto has something to restore.
    h.type_row("Tooth Depth", "0.5");
    h.press_button("Auto");
    EXPECT_NEAR(cog().tooth_depth, 0.18, 1e-12);
    // The stepper: "−" at 4 teeth changes nothing.
    h.type_row("Teeth", "4");
    // Read after the typed tooth count has taken effect, so the comparison concerns the stepper
    // alone.
    const double depth = cog().tooth_depth;
    // The caption is the minus sign and not the ASCII hyphen. The lookup compares text, so the two
    // are not interchangeable.
    h.press_button("−");
    EXPECT_EQ(cog().teeth, 4u);
    // A step refused at the lower end must not run the depth rule either, or a press with no
    // visible change would still alter the teeth.
    EXPECT_EQ(cog().tooth_depth, depth);
    h.press_button("+");
    // Shows that the stepper still works at the lower end, so the press before it was held back by
    // the limit.
    EXPECT_EQ(cog().teeth, 5u);
}

// A box at rest reads still in the readings, the velocity rows and the formulas, though the solver left it
// (6, -8) mm/s and 0.02 rad/s; a typed velocity gives the box the motion the rows showed with that value.
TEST(InspectorBody, ABoxAtRestShowsTheMotionItReports) {
    Scene s = blank_scene();
    // emplace_back returns a reference into `s`. It is used up before the scene goes to the
    // harness, which works on its own copy.
    Body& crate = s.bodies.emplace_back(new_body(take_id(s), "Crate", BoxShape{0.5, 0.5}, {0.0, 0.25}));
    crate.mass = 10.0;
    PanelHarness h(s);
    // A reference into the live scene. It stays good through the test because nothing here adds or
    // removes a body.
    Body& box = h.app->doc.scene.bodies[1];
    // The leftover speed is 0.010 m/s, since 6, 8 and 10 form a right triangle. It is written
    // directly to the live scene to stand for what a solver may leave behind.
    box.vel = {0.006, -0.008};
    box.omega = 0.02;
    BodyReport& report = h.app->doc.runtime.body_reports[box.id];
    // The first two values are the motion to be shown, the last two the raw velocity and spin that
    // it replaces. The body itself keeps its raw values until something is typed.
    report.resting = RestingMotion{{0.0, 0.0}, 0.0, box.vel, box.omega};
    // The acceleration is read from the report too, so it is cleared to match a body at rest.
    report.accel = {};
    h.select(Selection{SelectionKind::Body, box.id});
    EXPECT_TRUE(h.shows("0.000 m/s"));
    EXPECT_TRUE(h.shows("0.000 m/s²"));
    // The raw speed as it would be printed. Its absence shows that the reading comes from the
    // resting motion.
    EXPECT_FALSE(h.shows("0.010 m/s"));
    for (const char* row : {"Velocity vx (m/s)", "Velocity vy (m/s)", "Spin ω (rad/s)"}) {
        const gui::WidgetRecord* field = h.after(row, gui::WidgetKind::DragValue);
        ASSERT_NE(field, nullptr) << row;
        // The rows must agree with the readings: the raw values are not shown here either, rounded
        // or otherwise.
        EXPECT_EQ(field->text, "0.0") << row;
    }
    // Tab 2 is Formulas, 1 the Outliner and 0 the Inspector. Setting the tab takes effect in the
    // frames that follow.
    h.app->view.side_tab = 2;
    h.settle();
    // Computed from the raw motion this would be 10 × 0.010 = 0.100 kg·m/s.
    EXPECT_TRUE(h.shows("Momentum   |p| = mv = 0.000 kg·m/s"));
    // With the raw spin it would read +0.008, from an inertia of 10 × (0.5² + 0.5²) / 12 = 0.417
    // times 0.02.
    EXPECT_TRUE(h.shows("Ang. Mom.   L = Iω = +0.000 kg·m²/s"));
    h.app->view.side_tab = 0;
    h.settle();
    h.type_row("Velocity vx (m/s)", "0.25");
    // Only vx was typed, yet vy becomes 0 and not -0.008. Otherwise the body would start with a
    // motion that the rows had not shown.
    EXPECT_EQ(box.vel, (Vec2{0.25, 0.0}));
    EXPECT_EQ(box.omega, 0.0);
    EXPECT_TRUE(h.shows("0.250 m/s"));
}

TEST(InspectorBody, PolygonToolsAndTheSmallestArea) {
    const Rich rich;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.ramp});
    const auto body = [&] { return by_id(h.app->doc.scene.bodies, rich.ramp); };
    // Read before the conversion, which replaces the shape but must keep both the mass and the
    // area.
    const double mass = body().mass, area = shape_area(body().shape);
    h.press_button("✎ Convert to Custom Polygon");
    EXPECT_TRUE(std::holds_alternative<PolygonShape>(body().shape));
    EXPECT_DOUBLE_EQ(body().mass, mass);
    EXPECT_NEAR(shape_area(body().shape), area, 1e-12);
    EXPECT_TRUE(h.shows("Polygon (3 pts)"));
    EXPECT_TRUE(h.shows("Convex"));
    EXPECT_TRUE(h.buttons("✕").empty()) << "three vertices: none can go";

    // The square of side 2 with Keep ρ on: +10% scales the area and the mass by 1.21.
    h.select(Selection{SelectionKind::Body, rich.poly});
    const auto poly = [&] { return by_id(h.app->doc.scene.bodies, rich.poly); };
    // The vertices are returned by value. poly() is itself a temporary copy, so a reference into
    // it would be dead by the next line.
    const auto vertices = [&] { return std::get<PolygonShape>(poly().shape).vertices; };
    // The polygon starts with the option off, so this one click turns it on for the rest of the
    // test.
    h.click_on(*h.last().widget(gui::WidgetKind::Checkbox, "Keep ρ"));
    const double square_mass = poly().mass;
    h.press_button("Scale +10%");
    // Lengths grow by 1.1, the area by 1.1² = 1.21, and at a constant density the mass by the same
    // factor.
    EXPECT_NEAR(poly().mass, square_mass * 1.21, 1e-9);
    EXPECT_NEAR(shape_area(poly().shape), 4.0 * 1.21, 1e-9);
    h.press_button("+ Split Edge");
    // The four edges are equally long, so the first wins the tie. It runs from (-1.1, -1.1) to
    // (1.1, -1.1), and the new vertex goes in between as number 1.
    ASSERT_EQ(vertices().size(), 5u);
    EXPECT_NEAR(vertices()[1].x, 0.0, 1e-12);  // the midpoint of the first (longest) edge
    EXPECT_NEAR(vertices()[1].y, -1.1, 1e-12);

    // Each row's ✕ removes its own vertex: the third removes v2.
    const std::vector<Vec2> five = vertices();
    std::vector<const gui::WidgetRecord*> crosses = h.buttons("✕");
    ASSERT_EQ(crosses.size(), 5u);
    h.click_on(*crosses[2]);
    std::vector<Vec2> expected = five;
    expected.erase(expected.begin() + 2);
    // An exact comparison: the vertices that stay must keep their order and their coordinates to
    // the last bit.
    EXPECT_EQ(vertices(), expected);

    // Shrinking can never leave a polygon below 0.0005 m² (a square of 0.0036 m² gets there in ten steps).
    const std::vector<Vec2> small = {{-0.03, -0.03}, {0.03, -0.03}, {0.03, 0.03}, {-0.03, 0.03}};
    // Replaces the shape behind the app's back, without a mass to match. It spares the test the
    // dozens of presses it would take to shrink the large polygon this far.
    std::get<PolygonShape>(h.app->doc.scene.bodies[7].shape).vertices = small;
    // Each press multiplies the area by 0.9² = 0.81. After nine presses 0.0036 m² has become about
    // 0.00054; the tenth would give 0.00044 and is refused. The bound of 20 stops the loop if the
    // refusal never comes.
    for (int i = 0; i < 20 && h.app->shell.status.text != kPolygonTooSmall; ++i) h.press_button("Scale -10%");
    EXPECT_EQ(h.app->shell.status.text, kPolygonTooSmall);
    const double smallest = shape_area(poly().shape);
    EXPECT_GE(smallest, kMinPolygonArea);
    // One further step would fall below the limit, so the refusal did not come too early.
    EXPECT_LT(smallest * 0.81, kMinPolygonArea);
    h.press_button("Scale -10%");
    // A refused press changes nothing, not even a rounding error in a vertex, hence the exact
    // comparison.
    EXPECT_EQ(shape_area(poly().shape), smallest);
    // The small square was given the mass of a far larger polygon, with Keep ρ on. The density
    // must still end at no more than 2000, the ratio at which a typed density stops too, with a
    // little room for rounding.
    EXPECT_LT(poly().mass / shape_area(poly().shape), 2001.0);
}

TEST(InspectorBody, RemovingAVertexThatFlattensThePolygonIsRefused) {
    Rich rich;
    // Three points on a line and one off it: removing the one off the line leaves no area.
    std::get<PolygonShape>(rich.scene.bodies[7].shape).vertices = {
        {-1.0, 0.0}, {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
    // The harness has to be built after the vertices are replaced, because it takes its scene from
    // `rich`.
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.poly});
    const std::vector<Vec2> before = std::get<PolygonShape>(h.app->doc.scene.bodies[7].shape).vertices;
    // The fourth button belongs to the vertex (0, 1). The three that would remain all lie on y = 0
    // and enclose no area.
    h.click_on(*h.buttons("✕")[3]);
    EXPECT_EQ(std::get<PolygonShape>(h.app->doc.scene.bodies[7].shape).vertices, before);
    EXPECT_EQ(h.app->shell.status.text, kPolygonTooSmall);
    // A vertex typed onto the line is refused the same way.
    h.app->shell.status.text.reset();
    // Both coordinates share the row of one label, so a lookup by label would give x. The y field
    // is reached by its place in the frame's widget list.
    const gui::WidgetRecord* y3 = nullptr;
    const auto& widgets = h.last().widgets;
    // Relies on the order in which a vertex row is drawn: the label, then x, then y, so y is two
    // entries after "v3".
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (widgets[i].text == "v3") y3 = &widgets[i + 2];
    ASSERT_NE(y3, nullptr);
    // Moving (0, 1) to y = 0 puts the four points on one line. The typed value must be undone as a
    // whole, not limited to some small height.
    h.type_into(*y3, "0");
    EXPECT_EQ(std::get<PolygonShape>(h.app->doc.scene.bodies[7].shape).vertices, before);
    EXPECT_EQ(h.app->shell.status.text, kPolygonTooSmall);
}

TEST(InspectorBody, CopyAndDeleteButtonsAndAStaleSelection) {
    const Rich rich;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.crate});
    h.press_button("⧉ Copy");
    // Refers to the last element of the list. It may be used up to the delete below and not after,
    // since the delete removes that very element.
    const Body& copy = h.app->doc.scene.bodies.back();
    EXPECT_EQ(copy.label, "Crate copy");
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Body, copy.id}));
    EXPECT_TRUE(h.shows("Body: Crate copy"));
    h.press_button("🗑 Delete Body");
    EXPECT_FALSE(h.app->doc.selection.has_value());
    // Back to the count before the copy, so the delete removed one body and the original crate was
    // left in place.
    EXPECT_EQ(h.app->doc.scene.bodies.size(), rich.scene.bodies.size());
    EXPECT_TRUE(h.shows("World & Solver"));
    // Undone, the selected element is gone: nothing for a frame, then the world section.
    h.select(Selection{SelectionKind::Spring, rich.spring});
    // Empties the list directly, so the app isn't told and has to notice the missing item by
    // itself while drawing.
    h.app->doc.scene.springs.clear();
    // A single frame and not settle, which could run past the empty state that the next two checks
    // look for.
    h.frame();
    EXPECT_FALSE(h.app->doc.selection.has_value());
    EXPECT_FALSE(h.shows("World & Solver"));
    h.frame();
    EXPECT_TRUE(h.shows("World & Solver"));
}

// After an undo, a redo, a load or a delete the Inspector shows only what the scene holds; an item that is
// gone can be neither deleted nor copied, and the history stays as it was, so that its redo still brings it
// back.
TEST(InspectorBody, OnlyItemsThatExistAndAGoneOneLeavesTheHistoryAlone) {
    const Rich rich;
    PanelHarness h(rich.scene);
    // Counted before the ball is drawn. The undo must come back to this number and the redo to one
    // more.
    const std::size_t bodies = rich.scene.bodies.size();
    // A ball drawn with its tool: selected, its section shown.
    h.key(gui::Key::C);
    // The spot is above the tank and clear of the other items, so the drag starts a new ball and
    // does not catch something already there.
    h.drag(h.screen_of({20.0, 8.0}), h.screen_of({20.8, 8.0}));
    ASSERT_EQ(h.app->doc.scene.bodies.size(), bodies + 1);
    // A copy, not a reference: the body leaves the list with the undo and has to be compared with
    // the one the redo brings back.
    const Body ball = h.app->doc.scene.bodies.back();
    h.settle();
    ASSERT_TRUE(h.shows("Body: " + ball.label));
    // Checks the headings of all the known bodies as well as the two body buttons. It is used
    // after the undo, the redo and the delete, since each of them must leave nothing selected.
    const auto shows_no_body = [&] {
        for (const Body& b : rich.scene.bodies) EXPECT_FALSE(h.shows("Body: " + b.label)) << b.label;
        EXPECT_FALSE(h.shows("Body: " + ball.label));
        EXPECT_FALSE(h.shows("⧉ Copy"));
        EXPECT_FALSE(h.shows("🗑 Delete Body"));
        EXPECT_TRUE(h.shows("World & Solver"));
    };
    h.key(gui::Key::Z, {.ctrl = true});
    h.settle();
    EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies);
    shows_no_body();
    // The ball's selection left over (as a frame that read it before the undo would have it): Delete and
    // Ctrl+D change nothing, and Ctrl+Y still brings the ball back.
    for (const gui::Key k : {gui::Key::Delete, gui::Key::D}) {
        // Puts back by hand a selection whose body no longer exists. It is set again for each key,
        // as the first key may have cleared it.
        h.app->doc.selection = Selection{SelectionKind::Body, ball.id};
        h.key(k, {.ctrl = k == gui::Key::D});
        EXPECT_EQ(h.app->doc.scene.bodies.size(), bodies);
        // A recorded edit would have cleared the redo list, so a depth of 1 proves that nothing
        // was recorded. The undo depth of 0 says the same from the other side.
        EXPECT_EQ(h.app->doc.history.redo_depth(), 1u);
        EXPECT_EQ(h.app->doc.history.undo_depth(), 0u);
    }
    h.key(gui::Key::Y, {.ctrl = true});
    h.settle();
    ASSERT_EQ(h.app->doc.scene.bodies.size(), bodies + 1);
    // The redo restores the body as it was drawn. Its id is unchanged too, and the selection by
    // ball.id below depends on that.
    EXPECT_EQ(h.app->doc.scene.bodies.back(), ball);
    shows_no_body();  // a redo selects nothing
    // Selected and deleted: gone from the Inspector too.
    h.select(Selection{SelectionKind::Body, ball.id});
    ASSERT_TRUE(h.shows("Body: " + ball.label));
    h.key(gui::Key::Delete);
    h.settle();
    shows_no_body();
    // Another scene loaded: nothing of the old one shows.
    h.select(Selection{SelectionKind::Body, rich.crate});
    ASSERT_TRUE(h.shows("Body: Crate"));
    // The loader is handed the document, run, tools, view and lab together, because a selection or
    // gesture left in one of them could still refer to the old scene.
    load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab, blank_scene());
    h.settle();
    EXPECT_FALSE(h.shows("Body: Crate"));
    EXPECT_TRUE(h.shows("World & Solver"));
}

TEST(InspectorBody, PulleyMotorAndBelt) {
    const Rich rich;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Body, rich.pulley});
    ASSERT_TRUE(h.shows("Elevator / Pulley Drive"));
    // Adding a motor changes the structure of the scene, so it must take an undo step, which a
    // typed value does not.
    const std::size_t undo = h.app->doc.history.undo_depth();
    h.press_button("⚙ Add / Edit Motor");
    EXPECT_EQ(h.app->doc.history.undo_depth(), undo + 1);
    ASSERT_TRUE(h.app->doc.selection && h.app->doc.selection->kind == SelectionKind::Pin);
    // Kept to tell whether the second press selects this same pin or makes another one.
    const std::uint64_t axle = h.app->doc.selection->id;
    EXPECT_TRUE(by_id(h.app->doc.scene.pins, axle).motor_enabled);
    EXPECT_EQ(by_id(h.app->doc.scene.pins, axle).motor_speed, 3.0);
    EXPECT_EQ(by_id(h.app->doc.scene.pins, axle).max_motor_torque, 80.0);
    // A static pulley could not be turned by its motor, so the button also frees the body.
    EXPECT_FALSE(by_id(h.app->doc.scene.bodies, rich.pulley).is_static);
    EXPECT_EQ(h.app->shell.status.text, "Pulley motor ready — adjust speed & torque for elevator lift");
    // Moves the speed away from the default of 3, so that a second press which set up the motor
    // anew would be caught.
    h.type_row("Target ω (rad/s)", "-7");
    // Pressed again, the running motor keeps what the user set.
    h.select(Selection{SelectionKind::Body, rich.pulley});
    h.press_button("⚙ Add / Edit Motor");
    // The press leads to the motor that is already there and selects it.
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Pin, axle}));
    EXPECT_EQ(by_id(h.app->doc.scene.pins, axle).motor_speed, -7.0);

    // Connect Belt mounts "BC{}" at the centre and starts the Belt tool with it; a second time reuses it.
    h.select(Selection{SelectionKind::Body, rich.pulley});
    const std::size_t connectors = h.app->doc.scene.belt_connectors.size();
    h.press_button("➰ Connect Belt");
    ASSERT_EQ(h.app->doc.scene.belt_connectors.size(), connectors + 1);
    // Valid until another connector is added. The second press further down must add none, and the
    // count is what checks it.
    const BeltConnector& bc = h.app->doc.scene.belt_connectors.back();
    // Rich already has two connectors, so the new one is number 3.
    EXPECT_EQ(bc.label, "BC3");
    EXPECT_EQ(bc.body_id, rich.pulley);
    EXPECT_EQ(h.app->tools.tool, Tool::Belt);
    // Asserted first because std::get on another gesture would throw and end the test without a
    // useful message.
    ASSERT_TRUE(std::holds_alternative<gesture::BeltNodes>(h.app->tools.gesture));
    EXPECT_EQ(std::get<gesture::BeltNodes>(h.app->tools.gesture).connector_ids,
              std::vector<std::uint64_t>{bc.id});
    EXPECT_EQ(h.app->shell.status.text, "Click another cogwheel, wheel, or pulley to complete elevator belt");
    h.press_button("➰ Connect Belt");
    EXPECT_EQ(h.app->doc.scene.belt_connectors.size(), connectors + 1);
}

TEST(InspectorLinks, ReadingsButtonsAndEachRowsOwnButtons) {
    Rich rich;
    // No item has this id. The belt row then shows the bare id where a label would stand, and the
    // node can still be removed.
    rich.scene.belts[0].nodes.push_back({rich.hub + 1000, -1.0});  // a node whose connector is gone
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Spring, rich.spring});
    EXPECT_TRUE(h.shows("Spring (Resort): Spring 1"));
    // Makes the present length the rest length, so the stretch falls from 2 m to 0 without the
    // ball having moved.
    h.press_button("Set L0 = Current Length");
    const double current = h.app->doc.runtime.spring_reports.at(rich.spring).length;
    EXPECT_NEAR(h.app->doc.runtime.spring_reports.at(rich.spring).extension, 0.0, 1e-9);
    // Exactly equal, as the length in the report is still the one the button copied.
    EXPECT_EQ(h.app->doc.scene.springs[0].rest_length, current);
    EXPECT_TRUE(h.shows("Δx = +0.000 m"));

    h.select(Selection{SelectionKind::Belt, rich.belt});
    for (const std::string& text :
         {std::string("Circuit Connectors (3)"), std::string("1. B1 (Idler) (CCW)"),
          std::string("2. B2 (Gear) (CCW)"), fmt::format("3. #{} (CW)", rich.hub + 1000)})
        EXPECT_TRUE(h.shows(text)) << text;
    // The second row's buttons act on the second node.
    h.click_on(*h.buttons("↻ Flip")[1]);
    // The side changes sign, from 1.0 to -1.0. Were the buttons of the rows mixed up, the first
    // node would have changed instead.
    EXPECT_EQ(h.app->doc.scene.belts[0].nodes[1].side, -1.0);
    h.click_on(*h.buttons("✕")[1]);
    ASSERT_EQ(h.app->doc.scene.belts[0].nodes.size(), 2u);
    // The node with the missing connector has moved up to index 1, so it was the middle one that
    // went.
    EXPECT_EQ(h.app->doc.scene.belts[0].nodes[1].connector_id, rich.hub + 1000);
    EXPECT_TRUE(h.buttons("✕").empty()) << "a belt keeps two nodes";

    h.select(Selection{SelectionKind::BeltConnector, rich.hub});
    EXPECT_TRUE(h.shows("Mounted on: Gear"));
    // Moves the radius away from its starting value, so that the button has a visible change to
    // make.
    h.type_row("Sheave Radius R (m)", "0.2");
    h.press_button("Match Host Body Radius");
    // 0.72 for a gear of pitch radius 1: a connector on a gear matches a size inside its teeth,
    // not the pitch radius itself.
    EXPECT_NEAR(by_id(h.app->doc.scene.belt_connectors, rich.hub).radius, 0.72, 1e-12);
    h.press_button("➕ Start Belt Circuit Here");
    EXPECT_EQ(h.app->tools.tool, Tool::Belt);
    EXPECT_EQ(std::get<gesture::BeltNodes>(h.app->tools.gesture).connector_ids,
              std::vector<std::uint64_t>{rich.hub});
    // Starting the Belt tool keeps the connector selected, so its section stays open while the
    // circuit is drawn.
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::BeltConnector, rich.hub}));

    h.select(Selection{SelectionKind::Pin, rich.pin});
    EXPECT_TRUE(h.shows("Max Torque τ (N·m)"));
    h.click_on(*h.last().widget(gui::WidgetKind::Checkbox, "Enable Angular Motor"));
    EXPECT_FALSE(h.app->doc.scene.pins[0].motor_enabled);
    EXPECT_FALSE(h.shows("Max Torque τ (N·m)"));
    // Turning the motor off hides its rows but keeps the values, so turning it on again brings
    // back the same torque.
    EXPECT_EQ(h.app->doc.scene.pins[0].max_motor_torque, 40.0);
}

TEST(InspectorLinks, CableWaypointsFlipAndStayActive) {
    Rich rich;
    // The fields are the pulley, the wrap side and whether the waypoint is enabled. The first
    // starts disabled and the second has side 0, which is listed as CW like a negative side.
    rich.scene.cables[0].pulleys = {{rich.pulley, 1.0, false}, {rich.pulley, 0.0, true}};
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Cable, rich.cable});
    EXPECT_TRUE(h.shows("#1 (CCW)"));
    EXPECT_TRUE(h.shows("#2 (CW)"));
    h.click_on(*h.buttons("Flip Wrap")[0]);
    EXPECT_EQ(h.app->doc.scene.cables[0].pulleys[0].side, -1.0);
    // A flip also enables the waypoint, which started out disabled.
    EXPECT_TRUE(h.app->doc.scene.cables[0].pulleys[0].enabled);
    // The second waypoint refers to the same pulley. It stays as it was, so rows act by their
    // position and not by the id of the pulley.
    EXPECT_EQ(h.app->doc.scene.cables[0].pulleys[1].side, 0.0);
    h.click_on(*h.buttons("Flip Wrap")[0]);
    EXPECT_EQ(h.app->doc.scene.cables[0].pulleys[0].side, 1.0);
}

TEST(InspectorForces, PhaseRowReadoutAndLiquidPresets) {
    const Rich rich;
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Force, rich.force});
    // A constant force has no phase, so the row is absent while the frequency is 0.
    EXPECT_FALSE(h.shows("Phase φ (°)"));
    h.type_row("Angle θ (°)", "90");
    // 10 × cos 90° and 10 × sin 90°: the readout shows the components of the amplitude in world
    // axes.
    EXPECT_TRUE(h.shows("Fx = 0.00 N, Fy = 10.00 N"));
    h.type_row("Frequency f (Hz)", "0.5");
    EXPECT_TRUE(h.shows("Phase φ (°)"));
    h.type_row("Phase φ (°)", "400");
    // 400 is limited to 360 and not wrapped round to 40.
    EXPECT_EQ(h.app->doc.scene.forces[0].phase_deg, 360.0);
    h.click_on(*h.last().widget(gui::WidgetKind::Checkbox, "Enabled"));
    EXPECT_FALSE(h.app->doc.scene.forces[0].enabled);
    // A disabled force keeps its rows, so it can be adjusted before it is turned on again.
    EXPECT_TRUE(h.shows("Phase φ (°)"));

    h.select(Selection{SelectionKind::Fluid, rich.tank});
    h.press_button("Mercury");
    // Refers to the live tank, which the preset changes in place. It is read after the press, so
    // the new values are seen.
    const FluidZone& z = h.app->doc.scene.fluids[0];
    // A liquid preset renames the tank as well as setting density, drag and colour, and the
    // heading follows.
    EXPECT_EQ(z.label, "Mercury");
    EXPECT_EQ(z.density, 8.5);
    EXPECT_EQ(z.drag, 3.5);
    EXPECT_EQ(z.color, (Color{148, 163, 184}));
    EXPECT_TRUE(h.shows("Fluid Tank: Mercury"));
    EXPECT_EQ(h.app->doc.baseline.fluids[0].label, "Mercury");
}

// The hover texts, each shown while the pointer rests on its widget.
TEST(InspectorTexts, HoverTexts) {
    const Rich r;
    using K = SelectionKind;
    using W = gui::WidgetKind;
    // One widget and the text expected while the pointer rests on it. The texts are compared in
    // full, so a changed number in a material or a preset shows up here as well.
    struct Hover {
        std::optional<Selection> selection;
        W kind;
        const char* widget;  // its own text, or the label of the grid row it is the editor of
        const char* text;
    };
    const std::vector<Hover> hovers = {
        {std::nullopt, W::DragValue, "Default ρ0 (kg/m²)",
         "Area density assigned to newly drawn dynamic shapes (mass = ρ0 × area)"},
        {Selection{K::Body, r.crate}, W::Button, "⧉ Copy", "Duplicate body (Ctrl+D)"},
        {Selection{K::Body, r.crate}, W::Checkbox, "Keep ρ",
         "Automatically scale mass to keep density constant when resizing shape"},
        {Selection{K::Body, r.crate}, W::Button, "Rubber", "Surface: μs=0.85, μk=0.75, e=0.82"},
        {Selection{K::Body, r.crate}, W::Button, "Concrete", "Surface: μs=0.65, μk=0.55, e=0.05"},
        {Selection{K::Body, r.crate}, W::Button, "Brick", "Set ρ = 4.50 kg/m² (mass = ρ × area)"},
        {Selection{K::Body, r.crate}, W::DragValue, "Density ρ (kg/m²)",
         "2D area density m / A (water tank default = 2.5 kg/m²)"},
        {Selection{K::Body, r.ramp}, W::Button, "✎ Convert to Custom Polygon",
         "Turn this shape into an editable custom polygon"},
        {Selection{K::Body, r.poly}, W::Button, "+ Split Edge", "Insert midpoint vertex along longest edge"},
        {Selection{K::Body, r.poly}, W::Button, "Re-center CoM",
         "Normalize CCW winding and align origin with Center of Mass"},
        {Selection{K::Body, r.gear}, W::Button, "Auto", "Reset tooth height to standard spur-gear module"},
        {Selection{K::Body, r.pulley}, W::Button, "⚙ Add / Edit Motor",
         "Unlock pulley rotation, attach center axle motor, and select it"},
        {Selection{K::Body, r.pulley}, W::Button, "➰ Connect Belt",
         "Unlock pulley rotation, mount Belt Connector, and start a Belt circuit"},
        {Selection{K::Belt, r.belt}, W::Button, "↻ Flip",
         "Flip wrap direction (cross belt / backside tensioner)"},
        {Selection{K::Force, r.force}, W::DragValue, "Frequency f (Hz)",
         "0 Hz = constant force; >0 Hz = harmonic F0 cos(2πft + φ)"},
    };
    PanelHarness h(r.scene);
    for (const Hover& c : hovers) {
        h.select(c.selection);
        const gui::WidgetRecord* w = h.editor(c.widget, c.kind);
        ASSERT_NE(w, nullptr) << c.widget;
        // The position is copied out, because the record belongs to a frame that the following
        // moves replace.
        const gui::Point at = w->rect.center();
        // No tooltip may be there yet. Otherwise the check after the hover would pass on a text
        // that was on display all along.
        EXPECT_EQ(h.last().widget(W::Tooltip, c.text), nullptr) << c.widget;
        h.move(at);
        // The pointer arrives with the first move and rests there in the second, and by then the
        // tooltip has to be shown.
        h.move(at);
        EXPECT_NE(h.last().widget(W::Tooltip, c.text), nullptr) << c.widget << ": " << c.text;
        // Takes the pointer off the widget again, so that its tooltip is gone before the next case
        // looks for its own.
        h.move({10.0f, 10.0f});
    }
    // The Outliner's copy button.
    h.app->view.side_tab = 1;
    h.settle();
    // "⧉" alone is the caption of the Outliner's button. The Inspector's own reads "⧉ Copy" and
    // would not match.
    const gui::Point copy = h.last().widget(W::Button, "⧉")->rect.center();
    h.move(copy);
    h.move(copy);
    EXPECT_NE(h.last().widget(W::Tooltip, "Duplicate"), nullptr);
}

// Each section's fixed texts and readings, the readings where they have a closed form computed from it: the
// ball hangs at rest from a spring of k 30 stretched by 2 m, so Fe = 60 N and a = (60 − m g) / m.
TEST(InspectorTexts, FixedTextsAndReadings) {
    Rich r;
    // Emptied first, so the battery is the one component of the box. With no ports left, the
    // sections for inputs and outputs must be absent, which is checked near the end.
    r.scene.circuits[0].schematic.components.clear();
    add_component(r.scene.circuits[0].schematic, Battery{12.0, 0.1, 50.0, 0.85}, 0, 0, 0);  // "BAT1"
    // An L shape with its inward corner at (1, 1). It is concave and splits into two convex parts,
    // as its section must report.
    std::get<PolygonShape>(r.scene.bodies[7].shape).vertices = {{0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0},
                                                                {1.0, 1.0}, {1.0, 2.0}, {0.0, 2.0}};
    PanelHarness h(r.scene);
    // A reference to the live runtime, so each reading is compared with the reports as they are at
    // that moment.
    const SceneRuntime& rt = h.app->doc.runtime;
    using K = SelectionKind;
    const auto expect_all = [&](const std::vector<std::string>& texts) {
        for (const std::string& t : texts) EXPECT_TRUE(h.shows(t)) << t;
    };

    // The world section's legend, in its order.
    h.select(std::nullopt);
    std::vector<std::string> legend = {"Force Vector Legend",
                                       "G   Weight (mg)",
                                       "Gn  Weight normal (mg cos α)",
                                       "Gt  Weight tangential (mg sin α)",
                                       "N   Normal contact",
                                       "Ff  Coulomb friction",
                                       "T   Cable tension",
                                       "Fe  Hooke spring",
                                       "FA  Archimedes buoyancy",
                                       "R   Pin / Rod reaction"};
    // Walks the widgets once and moves on whenever the next expected row turns up. Other widgets
    // may stand in between, but a row out of order stops the count there.
    std::size_t next = 0;
    for (const gui::WidgetRecord& w : h.last().widgets)
        if (next < legend.size() && w.text == legend[next]) ++next;
    // `next` is then the index of the first row that was not found in its place.
    EXPECT_EQ(next, legend.size()) << "legend row " << next << " missing or out of order";
    expect_all({"World & Solver", "Title", "Planets:", "New ρ0:", "Earth 9.81", "School 10", "Mars 3.71",
                "Moon 1.62", "Zero-G", "Wood 1.25", "Default 2.0", "Water 2.5", "Steel 7.8"});

    h.select(Selection{K::Body, r.ball});
    // These give a weight of 19.62 N, a net force of 60 − 19.62 = 40.38 N, an acceleration of
    // 20.19 m/s², and a potential energy of 39.24 J for the ball at a height of 2 m.
    const double m = 2.0, g = 9.81;
    expect_all({"Live Forces & Kinematics",
                "Show Weight Decomposition (Gt / Gn)",
                "0.000 m/s",
                fmt::format("{:.3f} m/s²", (60.0 - m * g) / m),
                fmt::format("{:.2f} N", m * g),
                "Gt / Gn (α = 0°)",
                fmt::format("0.00 / {:.2f} N", m * g),
                "60.00 N",
                fmt::format("{:.2f} N", 60.0 - m * g),
                fmt::format("0.00 / {:.2f} J", m * g * 2.0),
                "Ek / Ep",
                "F_net",
                "F (Applied)",
                "Fe (Spring)",
                "T (Tension)",
                "Ff (Friction)",
                "N (Normal)",
                "|v|",
                "|a|",
                "G (Weight)",
                "Material:",
                "Density ρ:",
                "Fixed",
                "Lock Rot",
                "Keep ρ",
                "Collide",
                "Color",
                "Zero v/ω",
                "🗑 Delete Body"});
    EXPECT_FALSE(h.shows("FA (Buoyancy)")) << "no buoyancy out of the water";
    h.select(Selection{K::Body, r.poly});
    // Vertices are numbered from v0, so "v5" is the last of the six.
    expect_all({"Polygon (6 pts)", "Concave · 2 parts", "v5"});
    h.select(Selection{K::Body, r.gear});
    expect_all({"Teeth:", "6T", "32T", "Pitch R (m)", "Teeth Slider", "Tooth Depth"});
    h.select(Selection{K::Body, r.tyre});
    expect_all({"Grip:", "Drift", "Off-Road", "Tire Grip"});

    h.select(Selection{K::Spring, r.spring});
    expect_all({"L  = 3.000 m", "Δx = +2.000 m", "Fe = 60.00 N", "🗑 Delete Spring"});

    // Readings without a closed form here: the report's own values, in the section's words.
    h.select(Selection{K::Cable, r.cable});
    // Looked up after the selection. A missing report makes at() throw, so a link that was never
    // evaluated fails the test here.
    const CableReport& cable = rt.cable_reports.at(r.cable);
    expect_all({fmt::format("State: {}", cable.taut ? "TAUT" : "SLACK"),
                fmt::format("Tension T = {:.2f} N", cable.tension), "Tighten L = Current Length",
                "🗑 Delete Cable"});
    h.select(Selection{K::Belt, r.belt});
    const BeltReport& belt = rt.belt_reports.at(r.belt);
    expect_all({fmt::format("Length L = {:.2f} m", belt.length),
                fmt::format("Belt Speed v = {:+.2f} m/s", belt.speed),
                fmt::format("Transmitted F = {:.1f} N", belt.tension), "🗑 Delete Belt"});
    h.select(Selection{K::Rod, r.rod});
    expect_all({"Rigid Rod: Rod 1", fmt::format("Axial Force = {:+.2f} N", rt.rod_reports.at(r.rod).force),
                "🗑 Delete Rod"});
    h.select(Selection{K::Pin, r.pin});
    // The motor's sign is kept in its text, while the reaction is shown as the length of a vector
    // and has none.
    const PinReport& pin = rt.pin_reports.at(r.pin);
    expect_all({"Pin / Motor: Pin 1", "Angular Motor",
                fmt::format("Reaction |R| = {:.2f} N", length(pin.reaction)),
                fmt::format("Motor τ = {:+.2f} N·m", pin.motor_torque), "🗑 Delete Pin"});
    h.select(Selection{K::BeltConnector, r.idler});
    expect_all({"Belt Connector: B1", "Freestanding Idler Sheave", "➕ Start Belt Circuit Here",
                "🗑 Delete Connector"});
    h.select(Selection{K::Force, r.force});
    expect_all({"Applied Force: F1", "Fx = 10.00 N, Fy = 0.00 N", "🗑 Delete Force"});
    h.select(Selection{K::Fluid, r.tank});
    expect_all({"Fluid Tank: Water", "Liquid:", "Oil", "Brine", "🗑 Delete Fluid Tank"});
    h.select(Selection{K::Circuit, r.box});
    // The last number of the battery, 0.85, is its state of charge and is shown as a percentage.
    expect_all({"Circuit Box: Box", "BAT1: 12.0V · SOC 85%", "🗑 Delete Circuit Box"});
    EXPECT_FALSE(h.shows("Inputs (IN Pins)"));
    EXPECT_FALSE(h.shows("Outputs (OUT Pins)"));
    h.select(Selection{K::ElectricDevice, r.pump});
    expect_all({"Fluid Pump: Pump 1", "Power Source", "Unwired", "🗑 Delete Device"});
    // An unwired pump may have no entry among the outputs. The electrical readings are compared
    // only if there is one, while the texts above are expected either way.
    if (const auto out = rt.device_outputs.find(r.pump); out != rt.device_outputs.end()) {
        expect_all({fmt::format("V = {:+.2f} V", out->second.voltage),
                    fmt::format("I = {:+.3f} A", out->second.current),
                    fmt::format("P = {:.2f} W", out->second.power)});
    }
}

// A box whose schematic has a switch gate input, a generator input, a dynamo and an OUT port.
CircuitSchematic wired_schematic() {
    // The tests refer to the parts by index: 0 is TRIG, 1 is GEN, 2 the switch and 3 the OUT port.
    // Being the third part also gives the switch its label, SW3.
    CircuitSchematic s;
    add_component(s, PortInput{"TRIG", PortInputMode::SwitchGate, 1.0}, 0, 0, 0);
    add_component(s, PortInput{"GEN", PortInputMode::Generator, 2.2}, 0, 2, 0);
    add_component(s, Switch{true}, 2, 0, 0);
    add_component(s, PortOutput{"OUT", 0.0}, 4, 0, 0);
    return s;
}

TEST(InspectorCircuit, InputsOutputsNewDevicesAndTheLab) {
    Rich rich;
    rich.scene.circuits[0].schematic = wired_schematic();
    PanelHarness h(rich.scene);
    h.select(Selection{SelectionKind::Circuit, rich.box});
    for (const char* text : {"Circuit Box: Box", "Schematic Controls", "Switch SW3 (ON)", "Inputs (IN Pins)",
                             "TRIG (Trigger Switch):", "GEN (Power IN (Dynamo)):", "Outputs (OUT Pins)"})
        EXPECT_TRUE(h.shows(text)) << text;
    // A reference into the live scene. The ids on the next line are copied out of it, so they
    // remain usable after the undo further down.
    const CircuitSchematic& sch = h.app->doc.scene.circuits[0].schematic;
    const std::uint64_t trig = sch.components[0].id, gen = sch.components[1].id, out = sch.components[3].id;

    // A body on the switch-gate port links its contact; on the generator port its spin.
    const auto open_and_pick = [&](const std::string& combo_text, std::size_t nth, const std::string& entry) {
        // Several combo boxes can show the same text when closed, so the matches are gathered in
        // drawing order and `nth` chooses among them.
        std::vector<const gui::WidgetRecord*> combos;
        for (const gui::WidgetRecord* w : h.last().widgets_of(gui::WidgetKind::ComboBox))
            if (w->text == combo_text) combos.push_back(w);
        // An ASSERT inside a lambda leaves the lambda, not the test. The checks that follow the
        // call would then report the missing link.
        ASSERT_GT(combos.size(), nth) << combo_text;
        h.click_on(*combos[nth]);
        const gui::WidgetRecord* choice = h.last().widget(gui::WidgetKind::Selectable, entry);
        ASSERT_NE(choice, nullptr) << entry;
        h.click_on(*choice);
    };
    open_and_pick("Unlinked", 0, "Body: Ball");
    // Again number 0: the first box now reads "Touch: Ball", so the generator's is the only one
    // still "Unlinked".
    open_and_pick("Unlinked", 0, "Body: Crate");
    const auto& links = h.app->doc.scene.circuits[0].in_links;
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].port_comp_id, trig);
    EXPECT_EQ(links[0].source, std::optional<InLinkSource>(InLinkBodyContact{rich.ball}));
    EXPECT_EQ(links[1].port_comp_id, gen);
    // The kind of link comes from the mode of the port and not from the entry, since both picks
    // chose a plain body.
    EXPECT_EQ(links[1].source, std::optional<InLinkSource>(InLinkBodySpin{rich.crate}));
    EXPECT_TRUE(h.shows("Touch: Ball"));
    EXPECT_TRUE(h.shows("Spin: Crate"));
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene);
    // Picking another source replaces the spin link. The box is found by its present text, which
    // changed with the pick before.
    open_and_pick("Spin: Crate", 0, "⚡ Dynamo: Dynamo 1");
    EXPECT_TRUE(h.shows("⚡ Dynamo: Dynamo 1"));
    EXPECT_TRUE(h.shows("OUT:OUT  0.00V  0.00A  0.0W"));

    // "+ Lamp": unmounted box at (2, 1), three devices already: "Lamp 4" at (5.2, 1), selected, undoable.
    const std::size_t steps = h.app->doc.history.undo_depth();
    // The new device is placed 3.2 m to the right of the box at x 2 and is wired to its OUT port
    // at once.
    h.press_button("+ Lamp");
    ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 4u);
    // Refers to the last device in the list, so it may not be read after the undo below has
    // removed it.
    const ElectricDevice& lamp = h.app->doc.scene.electric_devices.back();
    EXPECT_EQ(lamp.label, "Lamp 4");
    EXPECT_EQ(lamp.kind, ElectricDeviceKind::Light);
    EXPECT_DOUBLE_EQ(lamp.pos.x, 5.2);
    EXPECT_DOUBLE_EQ(lamp.pos.y, 1.0);
    EXPECT_EQ(lamp.source_circuit_id, rich.box);
    EXPECT_EQ(lamp.source_port_id, out);
    EXPECT_EQ(lamp.resistance, 12.0);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, lamp.id}));
    // One step for the whole action. The single undo that follows takes back the device together
    // with its wiring.
    EXPECT_EQ(h.app->doc.history.undo_depth(), steps + 1);
    EXPECT_TRUE(h.shows("Electric Light: Lamp 4"));
    EXPECT_TRUE(h.shows("Box → OUT"));
    undo(h.app->doc, h.app->run, h.app->tools);
    EXPECT_EQ(h.app->doc.scene.electric_devices.size(), 3u);

    // The lamp had taken the selection, so the box has to be selected again before its button can
    // be pressed.
    h.select(Selection{SelectionKind::Circuit, rich.box});
    h.press_button("⚡ Edit Schematic in Circuit Lab");
    EXPECT_TRUE(h.app->shell.lab_tab);
    EXPECT_EQ(h.app->doc.lab_box, rich.box);
    // The lab has a schematic of its own to work on. Opening it must fill that with the same
    // components as the box.
    EXPECT_EQ(h.app->lab.schematic.components, h.app->doc.scene.circuits[0].schematic.components);
}

TEST(InspectorCircuit, DeviceWiring) {
    Rich rich;
    rich.scene.circuits[0].schematic = wired_schematic();
    // The ids are read before the harness is built. Its scene is a copy of this one, so they apply
    // there as well.
    const std::uint64_t out = rich.scene.circuits[0].schematic.components[3].id;
    const std::uint64_t trig = rich.scene.circuits[0].schematic.components[0].id;
    const std::uint64_t gen = rich.scene.circuits[0].schematic.components[1].id;
    for (ElectricDevice& d : rich.scene.electric_devices) {
        if (d.id == rich.motor) {
            // A wired device needs both the circuit and the port. Setting one without the other
            // would not describe a connection.
            d.source_circuit_id = rich.box;
            d.source_port_id = out;
        }
        // In radians, so that the last check of the test can show the row converting it to 90.
        if (d.id == rich.pump) d.angle = std::numbers::pi / 2.0;
    }
    PanelHarness h(rich.scene);
    // A combo box is found by the text it shows while closed, which is its present choice. Each
    // call therefore also checks that the previous pick has taken effect.
    const auto pick = [&](const std::string& closed, const std::string& entry) {
        const gui::WidgetRecord* combo = h.last().widget(gui::WidgetKind::ComboBox, closed);
        ASSERT_NE(combo, nullptr) << closed;
        h.click_on(*combo);
        const gui::WidgetRecord* choice = h.last().widget(gui::WidgetKind::Selectable, entry);
        ASSERT_NE(choice, nullptr) << entry;
        h.click_on(*choice);
    };
    // A dynamo feeds at most one port: wiring it to a second one unlinks the first.
    h.select(Selection{SelectionKind::ElectricDevice, rich.dynamo});
    EXPECT_TRUE(h.shows("Dynamo (Generator): Dynamo 1"));
    EXPECT_TRUE(h.shows("Max Brake Torque (N·m)"));
    pick("Unwired", "Box → IN:GEN");
    // The dynamo is moved straight from one port to the other, without being unwired in between.
    pick("Box → IN:GEN", "Box → IN:TRIG");
    EXPECT_TRUE(h.shows("Box → IN:TRIG"));
    const auto& links = h.app->doc.scene.circuits[0].in_links;
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].port_comp_id, gen);
    // The first link keeps its place in the list with an empty source, so moving the dynamo leaves
    // two entries and not one.
    EXPECT_EQ(links[0].source, std::nullopt);
    EXPECT_EQ(links[1].port_comp_id, trig);
    EXPECT_EQ(links[1].source, std::optional<InLinkSource>(InLinkDynamo{rich.dynamo}));
    pick("Box → IN:TRIG", "Unwired");
    // Unwiring empties the source in the same way: the entry for TRIG stays at index 1.
    EXPECT_EQ(h.app->doc.scene.circuits[0].in_links[1].source, std::nullopt);

    h.select(Selection{SelectionKind::ElectricDevice, rich.motor});
    EXPECT_TRUE(h.shows("Electric Motor: Motor 1"));
    pick("Box → OUT", "Unwired");
    const ElectricDevice& motor = by_id(h.app->doc.scene.electric_devices, rich.motor);
    EXPECT_FALSE(motor.source_circuit_id.has_value());
    // Circuit and port are cleared together, matching the way they were set.
    EXPECT_FALSE(motor.source_port_id.has_value());
    // The list names the port in full, "Box → OUT:OUT", while the closed box shows the shorter
    // "Box → OUT". The two texts are not interchangeable in these calls.
    pick("Unwired", "Box → OUT:OUT");
    EXPECT_EQ(by_id(h.app->doc.scene.electric_devices, rich.motor).source_port_id, out);

    h.select(Selection{SelectionKind::ElectricDevice, rich.pump});
    const gui::WidgetRecord* jet = h.after("Jet Angle (°)", gui::WidgetKind::DragValue);
    ASSERT_NE(jet, nullptr);
    EXPECT_EQ(jet->text, "90");
}

// A body's heading too long for the panel ends in "…" (the whole of it shows on hover) and leaves
// "⧉ Copy" its whole caption at the right edge, also at the panel's least width.
TEST(InspectorHeading, ALongHeadingLeavesTheCopyButtonWhole) {
    // The label is long enough to overrun the panel even at its default width, so the heading is
    // cut in both passes.
    Scene scene = blank_scene();
    scene.bodies.push_back(
        new_body(take_id(scene), "Counterweight of the left elevator car", BoxShape{1, 1}, {0, 2}));
    const std::string heading = "Body: " + scene.bodies.back().label;
    PanelHarness h(scene);
    h.select(Selection{SelectionKind::Body, scene.bodies.back().id});
    // The second pass narrows the panel and repeats the same checks, so the layout is tested for a
    // change of width as well as for its start.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "default width" : "least width");
        if (pass == 1) {
            const gui::Rect panel = h.last().widget(gui::WidgetKind::Panel, "side panel")->rect;
            // Drags the left edge of the panel 400 pixels to the right. That is more than it can
            // give, so it stops at its least width.
            h.drag({panel.left, 400.0f}, {panel.left + 400.0f, 400.0f});
            h.settle();
            h.settle();
        }
        // Read anew in each pass: the drag has moved the left edge, and the earlier record
        // describes the old layout.
        const gui::Rect panel = h.last().widget(gui::WidgetKind::Panel, "side panel")->rect;
        const gui::WidgetRecord* copy = h.last().widget(gui::WidgetKind::Button, "⧉ Copy");
        ASSERT_NE(copy, nullptr);
        EXPECT_LE(copy->rect.right, panel.right - 4.0f);
        // Measured with the font that the caption's rich text resolves to. A width taken with
        // another font could let a cut caption pass.
        const float caption = h.ui.context().text_size("⧉ Copy", gui::RichText("⧉ Copy").resolved_font()).x;
        EXPECT_GE(copy->rect.width(), caption) << "the caption is cut";
        // The heading can't be looked up by its text, as the cut may fall anywhere. It is found by
        // its opening word instead.
        const gui::WidgetRecord* shown = nullptr;
        for (const gui::WidgetRecord& w : h.last().widgets)
            if (w.kind == gui::WidgetKind::Label && w.text.rfind("Body:", 0) == 0) shown = &w;
        ASSERT_NE(shown, nullptr);
        EXPECT_LE(shown->rect.right, copy->rect.left) << "the heading runs under the button";
        ASSERT_TRUE(shown->text.ends_with("…")) << shown->text;
        // The ellipsis is one character but three bytes in UTF-8. Taking the size of the string
        // removes it whole.
        const std::string start = shown->text.substr(0, shown->text.size() - std::string("…").size());
        // rfind with position 0 tests for a prefix: it gives 0 if the heading starts with `start`
        // and does not search further along.
        EXPECT_EQ(heading.rfind(start, 0), 0u) << "not the heading's start";
        EXPECT_GT(start.size(), std::string("Body: ").size()) << "nothing of the label shows";
        h.move(shown->rect.center());
        // One more frame with the pointer at rest, so the tooltip with the uncut heading has been
        // drawn when it is looked for.
        h.frame();
        EXPECT_NE(h.last().widget(gui::WidgetKind::Tooltip, heading), nullptr);
    }
}

}  // namespace
}  // namespace kinora::classic
