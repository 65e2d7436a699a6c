// Each front end's field ranges, fed through that front end's own edit path: a value below and one above
// each range typed into the classic Inspector, patched by the studio's commands, passed to the agent's
// tools. The expected bounds are the ones each front end's documentation gives; the test checks that the
// range table holds them and that the front end keeps exactly them.
#include "editor/field_ranges.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "app/side_panel_fixture.h"
#include "circuit_ui/lab_fixture.h"
#include "mcp/session.h"
#include "mcp/tool_call.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "studio/studio_host.h"

namespace kinora {
namespace {

// One item of each edited kind.
struct Items {
    // The tests find these items through the ids below and not by their place in the lists, so it
    // does not matter what blank_scene already holds. An id is zero until the constructor stores
    // it.
    Scene scene = blank_scene();
    std::uint64_t crate = 0, tyre = 0, gear = 0, spring = 0, cable = 0, rod = 0, pin = 0, force = 0, tank = 0,
                  motor = 0;

    // Adds a body and returns its id. An id stays good while the list grows; a pointer or
    // reference to the new element could dangle after the next push_back moves the vector's
    // storage.
    std::uint64_t body(const std::string& label, BodyShape shape, Vec2 pos) {
        Body b = new_body(take_id(scene), label, std::move(shape), pos);
        scene.bodies.push_back(b);
        return b.id;
    }

    Items() {
        // The 1 m by 1 m size carries weight: the classic_density case types a density and reads
        // the mass back, which agree only while the area is 1 m². With a width of 2 m, a density
        // of 5 would read back as 10.
        crate = body("Crate", BoxShape{1.0, 1.0}, {0.0, 0.5});
        tyre = body("Tyre", WheelShape{0.5, 1.0}, {4.0, 0.5});
        gear = body("Gear", CogwheelShape{1.0, 12, 0.3}, {8.0, 3.0});

        constexpr Color grey{120, 120, 120};
        // The assignment inside the argument list stores the new id in the member and passes the
        // same id to new_spring. The bodies have to be added before this point, since the anchor
        // copies the value of crate, which would still be zero otherwise. The cable, rod, pin and
        // force below follow the same pattern.
        scene.springs.push_back(new_spring(spring = take_id(scene), "S1",
                                           {.a = WorldAnchor{{0.0, 5.0}},
                                            .b = BodyAnchor{crate, {}},
                                            .k = 30.0,
                                            .rest_length = 1.0,
                                            .color = grey}));
        scene.cables.push_back(new_cable(scene, cable = take_id(scene), "T1",
                                         {.a = WorldAnchor{{4.0, 5.0}},
                                          .b = BodyAnchor{tyre, {}},
                                          .color = grey,
                                          .fallback_length = 3.0}));
        scene.rods.push_back(new_rod(
            rod = take_id(scene), "R1",
            {.a = WorldAnchor{{-3.0, 3.0}}, .b = BodyAnchor{crate, {}}, .length = 2.5, .color = grey}));

        PinJoint p = new_pin_joint(pin = take_id(scene), "H1",
                                   {.a = BodyAnchor{gear, {}}, .b = WorldAnchor{{8.0, 3.0}}});
        // Both motor fields, speed and torque, are edited on this one pin, with its motor switched
        // on.
        p.motor_enabled = true;
        scene.pins.push_back(p);

        AppliedForce f = new_applied_force(force = take_id(scene), "F1",
                                           {.body_id = crate,
                                            .local_point = {0.0, 0.0},
                                            .magnitude = 10.0,
                                            .angle_deg = 0.0,
                                            .color = grey});
        // The start value of 1 Hz is neither a bound of the classic or studio range nor the value
        // tried inside it (10 and 25 Hz). An edit that got lost would therefore read back as 1 and
        // fail.
        f.frequency_hz = 1.0;
        scene.forces.push_back(f);

        scene.fluids.push_back(new_fluid_zone(tank = take_id(scene), "Water",
                                              {.pos = {20.0, 1.0}, .width = 4.0, .height = 2.0}));

        // One device serves two cases: the kV row and the strength row are both read from this
        // motor.
        scene.electric_devices.push_back(
            new_electric_device(motor = take_id(scene), "Motor 1", ElectricDeviceKind::Motor, {0.0, 8.0}));
    }
};

const Items& items() {
    // Built on the first call and then shared by all cases. It is const, so the harnesses, hosts
    // and sessions start from the same values each time, and the ids copied into the case table
    // stay valid for every scene made from it.
    static const Items built;
    return built;
}

// Returns a reference into `list`, good only as long as that list lives and is not resized. A
// missing id throws, which googletest reports as a failure of the running test with the id in its
// message, so readers need no null check.
template <typename T>
const T& by_id(const std::vector<T>& list, std::uint64_t id) {
    for (const T& item : list)
        if (item.id == id) return item;
    throw std::runtime_error("no item " + std::to_string(id));
}

using Reader = std::function<double(const Scene&)>;
using Edit = std::function<double(double)>;

// The value as a person types it, or as JSON writes it: a whole number without a fraction.
std::string number_text(double v) { return fmt::format("{}", v); }

// Types `v` into the classic Inspector's row `label` with `selection` shown.
Edit classic(std::optional<Selection> selection, std::string label, Reader read,
             gui::WidgetKind kind = gui::WidgetKind::DragValue) {
    // Captures by copy because the returned function is stored in a RangeCase and runs long after
    // this call has returned; references to the parameters would dangle. The other Edit builders
    // do the same.
    return [=](double v) {
        // A new harness for each value: the result of one edit cannot carry over into the next, so
        // the values below, above and inside a range can be tried in any order.
        test::PanelHarness h(items().scene);
        // An empty selection is what the world cases pass, whose rows (gravity, air drag, substeps
        // and so on) belong to no item.
        h.select(selection);
        h.type_row(label, number_text(v), kind);
        // Reads the document and not the text in the field, so the test sees the value that was
        // kept and not merely the one displayed.
        return read(h.app->doc.scene);
    };
}

// Types `v` into the classic Circuit Lab's editor of a part of `kind`: the slider captioned `caption`, or
// with no caption the part's one drag field; `read` takes the part.
Edit classic_lab(ComponentKind kind, std::string caption, std::function<double(const ComponentKind&)> read) {
    return [=](double v) {
        test::LabHarness h;
        load_lab_template(h.lab, h.box, 4);
        // The part is added straight to the schematic, without the mouse, and its id is kept
        // because the part is looked up again after the edit. It must be selected and the panel
        // settled before the widget search below, which works on the widgets recorded for drawn
        // frames.
        const std::uint64_t id = add_component(h.lab.schematic, kind, 0, 0, 0);
        h.lab.selected_component = id;
        h.settle();
        const bool slider = !caption.empty();
        // The two searches fail differently: the slider lookup can yield null, which the check
        // below turns into a message with the caption, while at(0) throws by itself when the panel
        // shows no drag field.
        const gui::WidgetRecord* w = slider ? h.record->widget(gui::WidgetKind::Slider, caption)
                                            : h.record->widgets_of(gui::WidgetKind::DragValue).at(0);
        if (!w) throw std::runtime_error("no editor " + caption);
        // A slider takes typing after a Ctrl+click on its track (its caption is beside it), a drag field
        // after a double click.
        const gui::Point at = slider ? gui::Point{w->rect.left + 3.0f * w->rect.height(), w->rect.center().y}
                                     : w->rect.center();
        const gui::Modifiers ctrl{.ctrl = true};
        // The pointer moves in a frame of its own before any button goes down, so the widget is
        // already under the pointer when the press arrives.
        gui::FrameInput in = gui::with_pointer(h.ui.next_input(), at);
        in.modifiers = slider ? ctrl : gui::Modifiers{};
        h.run(in);
        // A slider gets one press and release, then the loop breaks. A drag field gets two, the
        // second one flagged as a double click, which opens it for typing.
        for (bool second : {false, true}) {
            if (second && slider) break;
            in = gui::with_button(h.ui.next_input(), gui::PointerButton::Primary, true, second);
            // Each frame starts from a fresh next_input, so Ctrl has to be set again for the
            // press; the value set for the pointer move does not last.
            in.modifiers = slider ? ctrl : gui::Modifiers{};
            h.run(in);
            h.run(gui::with_button(h.ui.next_input(), gui::PointerButton::Primary, false, second));
        }
        // Ctrl+A selects the old number so that the typed text replaces it. Without it the new
        // digits would join the old ones. Enter then commits the text, and only after that is the
        // part read.
        h.run(gui::with_key(h.ui.next_input(), gui::Key::A, ctrl));
        h.run(gui::with_text(h.ui.next_input(), number_text(v)));
        h.run(gui::with_key(h.ui.next_input(), gui::Key::Enter));
        h.settle();
        // Looks the part up again by id instead of holding a reference across the frames, during
        // which the panel may change the list.
        for (const CircuitComponent& c : h.lab.schematic.components)
            if (c.id == id) return read(c.kind);
        throw std::runtime_error("the part is gone");
    };
}

// Sets the one editable value of a Lab part placed from the palette, through `circuit_set_value_cmd`.
Edit studio_lab(int palette_index) {
    // The index is a place in the palette, so the cases depend on its order: index 4 has to be the
    // resistor and 8 the lamp. If the palette were reordered, a case would edit another kind of
    // part and miss its bounds.
    return [=](double v) {
        studio_test::PageHost host;
        host.ok("circuit_load_template_cmd", R"({"template":"blank"})");
        // The command's reply holds the whole list of components, and the new part is taken to be
        // the last one, both here and when the edited value is read below. The doubled braces are
        // fmt's way to write single braces in the JSON.
        const Json placed = host.ok("circuit_place_component_cmd",
                                    fmt::format(R"({{"kindIdx":{},"gx":0,"gy":0,"rot":0}})", palette_index));
        const std::uint64_t id = placed["components"].back()["id"].get<std::uint64_t>();
        const Json lab =
            host.ok("circuit_set_value_cmd", fmt::format(R"({{"id":{},"value":{}}})", id, number_text(v)));
        // The value comes from the command's own reply, in the one member editable_value that
        // serves all kinds of part. No reader is needed here, unlike in the other builders.
        return lab["components"].back()["editable_value"].get<double>();
    };
}

// Patches the selected item through `update_selected_cmd`, as the studio's page does.
Edit studio_patch(const char* kind, std::uint64_t id, std::string member, Reader read) {
    return [=](double v) {
        studio_test::PageHost host(items().scene);
        // The selection has to come first, since the patch names no item and acts on the selected
        // one. For kind Body and id 2 the text becomes {"selection":{"kind":"Body","id":2}}.
        host.ok("select_item_cmd", fmt::format(R"({{"selection":{{"kind":"{}","id":{}}}}})", kind, id));
        // With member mass and v = 5 this sends {"patch":{"mass":5}}. The member is the name used
        // in the JSON, which for these cases equals the field name in the range table.
        host.ok("update_selected_cmd", fmt::format(R"({{"patch":{{"{}":{}}}}})", member, number_text(v)));
        // The reader runs inside peek and returns a plain double, so no reference to the state
        // leaves the callback.
        return host.peek([&](StudioState& s) { return read(s.doc.scene); });
    };
}

// One member of `set_sim_settings_cmd`; the simulation speed is read from the state.
Edit studio_settings(std::string member, std::function<double(const StudioState&)> read) {
    return [=](double v) {
        studio_test::PageHost host(items().scene);
        // This command spells its members in camel case, as in airDrag or defaultDensity, while
        // the range table says air_drag and default_density. That is why a case names the member
        // apart from the field.
        host.ok("set_sim_settings_cmd", fmt::format(R"({{"{}":{}}})", member, number_text(v)));
        return host.peek([&](StudioState& s) { return read(s); });
    };
}

// Calls an agent tool whose arguments hold `@` where the value goes.
Edit agent(const char* tool, std::string arguments, Reader read) {
    return [=](double v) {
        McpSession session = new_mcp_session(items().scene);
        // Works on a copy, so the captured text keeps its `@` for the next value; an Edit is
        // called up to three times.
        std::string text = arguments;
        // Replaces the first `@` only, turning {"gravity":@} into {"gravity":51} for v = 51. A
        // template without the mark makes find return npos, and replace then throws
        // std::out_of_range, so a mistyped case fails loudly instead of sending its text
        // unchanged.
        text.replace(text.find('@'), 1, number_text(v));
        test::call_ok(session, tool, text);
        // The session outlives the call, so the reader sees the scene as the tool left it,
        // including an item the tool has just added.
        return read(session.scene);
    };
}

// One range of one front end. The pair record and field finds the row in kFieldRanges, min and max
// are written out a second time so that a changed table row does not pass unnoticed, and edit
// sends a value in and returns what was kept.
struct RangeCase {
    // Becomes the test's suffix, so it must be unique in the list and hold only letters, digits
    // and underscores, as googletest demands of parameter names.
    const char* name;
    FrontEnd front_end;
    const char* record;
    const char* field;
    double min, max;  // as the front end's documentation gives them
    Edit edit;
};

// Googletest finds this overload by argument lookup and prints the case's name in messages.
// Without it the struct would be dumped as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// Builds the list that feeds the parameterised test: the classic Inspector, the classic Lab, the
// studio's commands, its Lab, then the agent's tools. To cover a new range, add an entry whose
// record and field match a row of the table, with bounds taken from the documentation and an edit
// that goes through the front end itself.
std::vector<RangeCase> range_cases() {
    using K = SelectionKind;
    using F = FrontEnd;
    const Items& it = items();
    // Copied into locals so that the [=] lambdas below capture plain numbers. The lambdas run
    // after this function has returned, when a captured reference to a local would be dead.
    const std::uint64_t crate = it.crate, tyre = it.tyre, gear = it.gear, spring = it.spring,
                        cable = it.cable, rod = it.rod, pin = it.pin, force = it.force, tank = it.tank,
                        motor = it.motor;
    // Makes a reader of a given body, used as body(crate)(s). The written return type keeps it a
    // reference; an inferred one would copy the whole body for each read.
    const auto body = [](std::uint64_t id) {
        return [id](const Scene& s) -> const Body& { return by_id(s.bodies, id); };
    };
    // For add_body, whose new id is not known here: the reader takes the last body, which relies
    // on the tool appending it. The constraint, force and fluid cases that add items use back() in
    // the same way.
    const auto last_body = [](const Scene& s) -> const Body& { return s.bodies.back(); };
    // The first letter stands for selection and the second for the item: sc is the crate, st the
    // tyre, ss the spring, sp the pin, sf the force and sz the fluid zone.
    const Selection sc{K::Body, crate}, st{K::Body, tyre}, ss{K::Spring, spring}, sp{K::Pin, pin},
        sf{K::Force, force}, sz{K::Fluid, tank};
    // Passed for the tyre's grip, the one Inspector row here that is a slider; the other rows use
    // type_row with the default drag field.
    constexpr gui::WidgetKind slider = gui::WidgetKind::Slider;
    // Two fixed world points 2 m apart, as JSON members without the outer braces, so that fmt can
    // splice them into the add_constraint arguments. The spring, rod and pin cases thus need no
    // body.
    const char* box_world = R"("a":{"x":0,"y":5},"b":{"x":2,"y":5})";
    // The front ends differ on purpose-built limits, so bounds must not be copied between them:
    // gravity ends at 30 in the classic Inspector, 100 in the studio and 50 for the agent, and
    // spring damping at 200, 100 and 500. A classic label must match the row's text to the letter,
    // units included. kUnbounded as a maximum marks a range with no upper end.
    return {
        // The classic Inspector: its drag fields and sliders keep a typed value inside their range.
        {"classic_gravity", F::Classic, "world", "gravity", 0.0, 30.0,
         classic(std::nullopt, "Gravity g (m/s²)", [](const Scene& s) { return s.settings.gravity; })},
        {"classic_air_drag", F::Classic, "world", "air_drag", 0.0, 5.0,
         classic(std::nullopt, "Air drag (1/s)", [](const Scene& s) { return s.settings.air_drag; })},
        {"classic_default_density", F::Classic, "world", "default_density", 0.02, 2000.0,
         classic(std::nullopt, "Default ρ0 (kg/m²)",
                 [](const Scene& s) { return s.settings.default_density; })},
        {"classic_substeps", F::Classic, "world", "substeps", 8.0, 128.0,
         classic(std::nullopt, "Substeps / frame",
                 [](const Scene& s) { return double(s.settings.substeps); })},
        {"classic_solver_iters", F::Classic, "world", "solver_iters", 2.0, 20.0,
         classic(std::nullopt, "Solver iters",
                 [](const Scene& s) { return double(s.settings.solver_iters); })},
        {"classic_mass", F::Classic, "body", "mass", 0.01, 10000.0,
         classic(sc, "Mass m (kg)", [=](const Scene& s) { return body(crate)(s).mass; })},
        // A 1 m² crate: its mass is its density.
        {"classic_density", F::Classic, "body", "density", 0.01, 2000.0,
         classic(sc, "Density ρ (kg/m²)", [=](const Scene& s) { return body(crate)(s).mass; })},
        {"classic_mu_s", F::Classic, "body", "mu_s", 0.0, 2.5,
         classic(sc, "Static μs", [=](const Scene& s) { return body(crate)(s).mu_s; })},
        {"classic_mu_k", F::Classic, "body", "mu_k", 0.0, 2.5,
         classic(sc, "Kinetic μk", [=](const Scene& s) { return body(crate)(s).mu_k; })},
        {"classic_restitution", F::Classic, "body", "restitution", 0.0, 1.0,
         classic(sc, "Restitution e", [=](const Scene& s) { return body(crate)(s).restitution; })},
        {"classic_box_width", F::Classic, "box", "width", 0.15, 40.0,
         classic(sc, "Width (m)",
                 [=](const Scene& s) { return std::get<BoxShape>(body(crate)(s).shape).width; })},
        {"classic_tire_grip", F::Classic, "wheel", "grip", 0.0, 2.5,
         classic(
             st, "Tire Grip", [=](const Scene& s) { return std::get<WheelShape>(body(tyre)(s).shape).grip; },
             slider)},
        {"classic_spring_k", F::Classic, "spring", "k", 0.1, 5000.0,
         classic(ss, "Stiffness k (N/m)", [=](const Scene& s) { return by_id(s.springs, spring).k; })},
        {"classic_spring_rest", F::Classic, "spring", "rest_length", 0.05, 30.0,
         classic(ss, "Rest length L0 (m)",
                 [=](const Scene& s) { return by_id(s.springs, spring).rest_length; })},
        {"classic_spring_damping", F::Classic, "spring", "damping", 0.0, 200.0,
         classic(ss, "Damping c (N·s/m)", [=](const Scene& s) { return by_id(s.springs, spring).damping; })},
        {"classic_cable", F::Classic, "cable", "length", 0.1, 60.0,
         classic(Selection{K::Cable, cable}, "Max Length L (m)",
                 [=](const Scene& s) { return by_id(s.cables, cable).length; })},
        {"classic_rod", F::Classic, "rod", "length", 0.1, 30.0,
         classic(Selection{K::Rod, rod}, "Length L (m)",
                 [=](const Scene& s) { return by_id(s.rods, rod).length; })},
        {"classic_motor_speed", F::Classic, "pin", "motor_speed", -60.0, 60.0,
         classic(sp, "Target ω (rad/s)", [=](const Scene& s) { return by_id(s.pins, pin).motor_speed; })},
        {"classic_motor_torque", F::Classic, "pin", "max_motor_torque", 0.0, 2000.0,
         classic(sp, "Max Torque τ (N·m)",
                 [=](const Scene& s) { return by_id(s.pins, pin).max_motor_torque; })},
        {"classic_force_magnitude", F::Classic, "force", "magnitude", 0.0, 2000.0,
         classic(sf, "Amplitude F0 (N)", [=](const Scene& s) { return by_id(s.forces, force).magnitude; })},
        {"classic_force_angle", F::Classic, "force", "angle_deg", -360.0, 360.0,
         classic(sf, "Angle θ (°)", [=](const Scene& s) { return by_id(s.forces, force).angle_deg; })},
        {"classic_force_frequency", F::Classic, "force", "frequency_hz", 0.0, 20.0,
         classic(sf, "Frequency f (Hz)",
                 [=](const Scene& s) { return by_id(s.forces, force).frequency_hz; })},
        {"classic_fluid_density", F::Classic, "fluid", "density", 0.1, 30.0,
         classic(sz, "Density ρ (kg/m²)", [=](const Scene& s) { return by_id(s.fluids, tank).density; })},
        {"classic_fluid_drag", F::Classic, "fluid", "drag", 0.0, 20.0,
         classic(sz, "Fluid Drag", [=](const Scene& s) { return by_id(s.fluids, tank).drag; })},
        {"classic_fluid_width", F::Classic, "fluid", "width", 0.5, 40.0,
         classic(sz, "Width (m)", [=](const Scene& s) { return by_id(s.fluids, tank).width; })},
        {"classic_fluid_height", F::Classic, "fluid", "height", 0.4, 30.0,
         classic(sz, "Height (m)", [=](const Scene& s) { return by_id(s.fluids, tank).height; })},
        {"classic_motor_kv", F::Classic, "motor", "kv", -6.0, 6.0,
         classic(Selection{K::ElectricDevice, motor}, "Motor kV (rad/s·V)",
                 [=](const Scene& s) { return by_id(s.electric_devices, motor).kv; })},
        {"classic_device_strength", F::Classic, "device", "strength", 0.1, 500.0,
         classic(Selection{K::ElectricDevice, motor}, "Strength / Gain",
                 [=](const Scene& s) { return by_id(s.electric_devices, motor).strength; })},

        // The classic Circuit Lab's editors; the Sun level is also the Inspector's slider of a circuit box.
        {"classic_lab_battery_voltage", F::Classic, "battery", "voltage", 1.5, 48.0,
         classic_lab(Battery{}, "V_nom (V)",
                     [](const ComponentKind& k) { return std::get<Battery>(k).voltage; })},
        {"classic_lab_battery_soc", F::Classic, "battery", "soc", 0.0, 1.0,
         classic_lab(Battery{}, "Charge SOC",
                     [](const ComponentKind& k) { return std::get<Battery>(k).soc; })},
        {"classic_lab_sun", F::Classic, "solar_panel", "irradiance", 0.0, 1.5,
         classic_lab(SolarPanel{}, "Sun Level",
                     [](const ComponentKind& k) { return std::get<SolarPanel>(k).irradiance; })},
        {"classic_lab_dynamo_omega", F::Classic, "dynamo", "manual_omega", 0.0, 25.0,
         classic_lab(Dynamo{}, "Lab Test ω",
                     [](const ComponentKind& k) { return std::get<Dynamo>(k).manual_omega; })},
        {"classic_lab_resistor", F::Classic, "resistor", "resistance", 0.1, 10000.0,
         classic_lab(Resistor{}, "",
                     [](const ComponentKind& k) { return std::get<Resistor>(k).resistance; })},
        {"classic_lab_diode", F::Classic, "diode", "v_forward", 0.2, 3.3,
         classic_lab(Diode{}, "V_f (V)",
                     [](const ComponentKind& k) { return std::get<Diode>(k).v_forward; })},
        {"classic_lab_lamp", F::Classic, "lamp", "resistance", 1.0, 100.0,
         classic_lab(Lamp{}, "R_lamp (Ω)",
                     [](const ComponentKind& k) { return std::get<Lamp>(k).resistance; })},
        {"classic_lab_gain", F::Classic, "port_input", "k_scale", 0.2, 12.0,
         classic_lab(PortInput{}, "Gain",
                     [](const ComponentKind& k) { return std::get<PortInput>(k).k_scale; })},
        {"classic_lab_test_load", F::Classic, "port_output", "test_load_ohms", 0.0, 100.0,
         classic_lab(PortOutput{"OUT", 0.0}, "Lab Test Load (Ω)",
                     [](const ComponentKind& k) { return std::get<PortOutput>(k).test_load_ohms; })},

        // The studio's commands: what update_selected_cmd and set_sim_settings_cmd keep.
        {"studio_mass", F::Studio, "body", "mass", 0.05, 5000.0,
         studio_patch("Body", crate, "mass", [=](const Scene& s) { return body(crate)(s).mass; })},
        {"studio_mu_s", F::Studio, "body", "mu_s", 0.0, 4.0,
         studio_patch("Body", crate, "mu_s", [=](const Scene& s) { return body(crate)(s).mu_s; })},
        {"studio_mu_k", F::Studio, "body", "mu_k", 0.0, 4.0,
         studio_patch("Body", crate, "mu_k", [=](const Scene& s) { return body(crate)(s).mu_k; })},
        {"studio_restitution", F::Studio, "body", "restitution", 0.0, 1.0,
         studio_patch("Body", crate, "restitution",
                      [=](const Scene& s) { return body(crate)(s).restitution; })},
        {"studio_teeth", F::Studio, "cogwheel", "teeth", 4.0, 64.0,
         studio_patch(
             "Body", gear, "teeth",
             [=](const Scene& s) { return double(std::get<CogwheelShape>(body(gear)(s).shape).teeth); })},
        {"studio_grip", F::Studio, "wheel", "grip", 0.0, 2.5,
         studio_patch("Body", tyre, "grip",
                      [=](const Scene& s) { return std::get<WheelShape>(body(tyre)(s).shape).grip; })},
        {"studio_spring_k", F::Studio, "spring", "k", 0.1, 10000.0,
         studio_patch("Spring", spring, "k", [=](const Scene& s) { return by_id(s.springs, spring).k; })},
        {"studio_spring_rest", F::Studio, "spring", "rest_length", 0.05, 50.0,
         studio_patch("Spring", spring, "rest_length",
                      [=](const Scene& s) { return by_id(s.springs, spring).rest_length; })},
        {"studio_spring_damping", F::Studio, "spring", "damping", 0.0, 100.0,
         studio_patch("Spring", spring, "damping",
                      [=](const Scene& s) { return by_id(s.springs, spring).damping; })},
        {"studio_motor_speed", F::Studio, "pin", "motor_speed", -50.0, 50.0,
         studio_patch("Pin", pin, "motor_speed",
                      [=](const Scene& s) { return by_id(s.pins, pin).motor_speed; })},
        {"studio_motor_torque", F::Studio, "pin", "max_motor_torque", 0.0, 5000.0,
         studio_patch("Pin", pin, "max_motor_torque",
                      [=](const Scene& s) { return by_id(s.pins, pin).max_motor_torque; })},
        {"studio_force_magnitude", F::Studio, "force", "magnitude", 0.0, 5000.0,
         studio_patch("Force", force, "magnitude",
                      [=](const Scene& s) { return by_id(s.forces, force).magnitude; })},
        {"studio_force_frequency", F::Studio, "force", "frequency_hz", 0.0, 50.0,
         studio_patch("Force", force, "frequency_hz",
                      [=](const Scene& s) { return by_id(s.forces, force).frequency_hz; })},
        {"studio_fluid_density", F::Studio, "fluid", "density", 0.05, 500.0,
         studio_patch("Fluid", tank, "density",
                      [=](const Scene& s) { return by_id(s.fluids, tank).density; })},
        {"studio_fluid_drag", F::Studio, "fluid", "drag", 0.0, 50.0,
         studio_patch("Fluid", tank, "drag", [=](const Scene& s) { return by_id(s.fluids, tank).drag; })},
        {"studio_gravity", F::Studio, "world", "gravity", 0.0, 100.0,
         studio_settings("gravity", [](const StudioState& s) { return s.doc.scene.settings.gravity; })},
        {"studio_air_drag", F::Studio, "world", "air_drag", 0.0, 20.0,
         studio_settings("airDrag", [](const StudioState& s) { return s.doc.scene.settings.air_drag; })},
        {"studio_substeps", F::Studio, "world", "substeps", 1.0, 256.0,
         studio_settings("substeps",
                         [](const StudioState& s) { return double(s.doc.scene.settings.substeps); })},
        {"studio_default_density", F::Studio, "world", "default_density", 0.05, 500.0,
         studio_settings("defaultDensity",
                         [](const StudioState& s) { return s.doc.scene.settings.default_density; })},
        {"studio_sim_speed", F::Studio, "simulation", "sim_speed", 0.1, 3.0,
         studio_settings("simSpeed", [](const StudioState& s) { return s.sim_speed; })},

        // circuit_set_value_cmd, on a part placed by its palette index.
        {"studio_lab_battery", F::Studio, "battery", "voltage", 0.1, 240.0, studio_lab(0)},
        {"studio_lab_solar", F::Studio, "solar_panel", "irradiance", 0.0, 2.0, studio_lab(1)},
        {"studio_lab_dynamo", F::Studio, "dynamo", "manual_omega", -100.0, 100.0, studio_lab(2)},
        {"studio_lab_resistor", F::Studio, "resistor", "resistance", 0.1, 1e6, studio_lab(4)},
        {"studio_lab_pot", F::Studio, "potentiometer", "position", 0.0, 1.0, studio_lab(5)},
        {"studio_lab_diode", F::Studio, "diode", "v_forward", 0.0, 5.0, studio_lab(6)},
        {"studio_lab_capacitor", F::Studio, "capacitor", "capacitance", 1e-6, 10.0, studio_lab(7)},
        {"studio_lab_lamp", F::Studio, "lamp", "resistance", 0.1, 1e6, studio_lab(8)},
        {"studio_lab_port_in", F::Studio, "port_input", "k_scale", 0.01, 50.0, studio_lab(9)},
        {"studio_lab_port_out", F::Studio, "port_output", "test_load_ohms", 0.0, 1e5, studio_lab(10)},

        // The agent's tools.
        {"agent_gravity", F::Agent, "world", "gravity", 0.0, 50.0,
         agent("set_world_settings", R"({"gravity":@})", [](const Scene& s) { return s.settings.gravity; })},
        {"agent_new_scene_gravity", F::Agent, "world", "gravity", 0.0, 50.0,
         agent("new_scene", R"({"gravity":@})", [](const Scene& s) { return s.settings.gravity; })},
        {"agent_air_drag", F::Agent, "world", "air_drag", 0.0, 20.0,
         agent("set_world_settings", R"({"air_drag":@})",
               [](const Scene& s) { return s.settings.air_drag; })},
        {"agent_default_density", F::Agent, "world", "default_density", 0.01, 2000.0,
         agent("set_world_settings", R"({"default_density":@})",
               [](const Scene& s) { return s.settings.default_density; })},
        {"agent_substeps", F::Agent, "world", "substeps", 1.0, 128.0,
         agent("set_world_settings", R"({"substeps":@})",
               [](const Scene& s) { return double(s.settings.substeps); })},
        {"agent_solver_iters", F::Agent, "world", "solver_iters", 1.0, 32.0,
         agent("set_world_settings", R"({"solver_iters":@})",
               [](const Scene& s) { return double(s.settings.solver_iters); })},
        {"agent_mass", F::Agent, "body", "mass", 0.01, 10000.0,
         agent("update_body", fmt::format(R"({{"id":{},"mass":@}})", crate),
               [=](const Scene& s) { return body(crate)(s).mass; })},
        {"agent_mu_s", F::Agent, "body", "mu_s", 0.0, 2.5,
         agent("update_body", fmt::format(R"({{"id":{},"mu_s":@}})", crate),
               [=](const Scene& s) { return body(crate)(s).mu_s; })},
        {"agent_restitution", F::Agent, "body", "restitution", 0.0, 1.0,
         agent("add_body", R"({"kind":"ball","restitution":@})",
               [=](const Scene& s) { return last_body(s).restitution; })},
        {"agent_box_width", F::Agent, "box", "width", 0.05, 100.0,
         agent("add_body", R"({"kind":"box","width":@})",
               [=](const Scene& s) { return std::get<BoxShape>(last_body(s).shape).width; })},
        {"agent_ball_radius", F::Agent, "circle", "radius", 0.05, 50.0,
         agent("add_body", R"({"kind":"circle","radius":@})",
               [=](const Scene& s) { return std::get<CircleShape>(last_body(s).shape).radius; })},
        {"agent_cog_radius", F::Agent, "cogwheel", "radius", 0.15, 10.0,
         agent("add_body", R"({"kind":"gear","radius":@})",
               [=](const Scene& s) { return std::get<CogwheelShape>(last_body(s).shape).radius; })},
        {"agent_teeth", F::Agent, "cogwheel", "teeth", 4.0, 64.0,
         agent("add_body", R"({"kind":"cogwheel","teeth":@})",
               [=](const Scene& s) { return double(std::get<CogwheelShape>(last_body(s).shape).teeth); })},
        {"agent_wheel_grip", F::Agent, "wheel", "grip", 0.0, 2.5,
         agent("add_body", R"({"kind":"wheel","grip":@})",
               [=](const Scene& s) { return std::get<WheelShape>(last_body(s).shape).grip; })},
        {"agent_spring_k", F::Agent, "spring", "k", 0.1, 10000.0,
         agent("add_constraint", fmt::format(R"({{"kind":"spring",{},"k":@}})", box_world),
               [](const Scene& s) { return s.springs.back().k; })},
        {"agent_spring_rest", F::Agent, "spring", "rest_length", 0.05, kUnbounded,
         agent("add_constraint", fmt::format(R"({{"kind":"spring",{},"rest_length":@}})", box_world),
               [](const Scene& s) { return s.springs.back().rest_length; })},
        {"agent_spring_damping", F::Agent, "spring", "damping", 0.0, 500.0,
         agent("add_constraint", fmt::format(R"({{"kind":"spring",{},"damping":@}})", box_world),
               [](const Scene& s) { return s.springs.back().damping; })},
        {"agent_rod", F::Agent, "rod", "length", 0.05, kUnbounded,
         agent("add_constraint", fmt::format(R"({{"kind":"rod",{},"length":@}})", box_world),
               [](const Scene& s) { return s.rods.back().length; })},
        {"agent_motor_speed", F::Agent, "pin", "motor_speed", -50.0, 50.0,
         agent("add_constraint", fmt::format(R"({{"kind":"motor",{},"motor_speed":@}})", box_world),
               [](const Scene& s) { return s.pins.back().motor_speed; })},
        {"agent_motor_torque", F::Agent, "pin", "max_motor_torque", 0.0, 5000.0,
         agent("add_constraint", fmt::format(R"({{"kind":"pin",{},"max_motor_torque":@}})", box_world),
               [](const Scene& s) { return s.pins.back().max_motor_torque; })},
        {"agent_force_frequency", F::Agent, "force", "frequency_hz", 0.0, kUnbounded,
         agent("add_force", fmt::format(R"({{"body_id":{},"magnitude":5,"frequency_hz":@}})", crate),
               [](const Scene& s) { return s.forces.back().frequency_hz; })},
        {"agent_fluid_width", F::Agent, "fluid", "width", 0.2, 100.0,
         agent("add_fluid", R"({"width":@})", [](const Scene& s) { return s.fluids.back().width; })},
        {"agent_fluid_height", F::Agent, "fluid", "height", 0.2, 100.0,
         agent("add_fluid", R"({"height":@})", [](const Scene& s) { return s.fluids.back().height; })},
        {"agent_fluid_density", F::Agent, "fluid", "density", 0.05, 500.0,
         agent("add_fluid", R"({"density":@})", [](const Scene& s) { return s.fluids.back().density; })},
        {"agent_fluid_drag", F::Agent, "fluid", "drag", 0.0, 50.0,
         agent("add_fluid", R"({"drag":@})", [](const Scene& s) { return s.fluids.back().drag; })},
    };
}

// Finds a row by front end, record and key together, as the same field has a row for more than one
// front end. The pointer leads into the table itself, so it stays valid; null means there is no
// such row, and the caller must check for it.
const FieldRange* row_of(FrontEnd front_end, std::string_view record, std::string_view field) {
    for (const FieldRange& row : kFieldRanges)
        if (row.front_end == front_end && row.field.record == record && row.field.key == field) return &row;
    return nullptr;
}

// Just outside a bound, but still a value the front end takes (above a floor below which it is ignored).
double below(const FieldRange& row) {
    // The value goes halfway between floor and minimum, because one at or under the floor is
    // refused or ignored and would never reach the bound. The agent's mass has floor 0 and minimum
    // 0.01, so 0.005 is tried and should come back as 0.01.
    if (row.floor > -kUnbounded) return (row.floor + row.min) / 2.0;
    // Steps away by at least 1, or by the bound's own size: a minimum of 0 gives -1, and -60 gives
    // -120. Whole bounds give whole results, such as 8 - 8 = 0 for the substeps, so a count field
    // is never handed a fraction here.
    return row.min - std::max(1.0, std::abs(row.min));
}
// The mirror of below: a maximum of 1 gives 2, and 30 gives 60. It is meant for rows with a finite
// maximum, which the test checks first.
double above(const FieldRange& row) { return row.max + std::max(1.0, std::abs(row.max)); }

// Holds no state of its own, only the parameter; whatever an edit needs is built inside the edit.
class FrontEndRange : public testing::TestWithParam<RangeCase> {};

// Runs for each case of the list. It first compares the table row with the documented bounds, then
// sends up to three values through the front end: one below, one above and one inside. The first
// two must come back as the bound and the last one unchanged.
TEST_P(FrontEndRange, KeepsAValueOutsideItsRangeAtTheRangesBound) {
    const RangeCase& c = GetParam();
    const FieldRange* row = row_of(c.front_end, c.record, c.field);
    // An ASSERT and not an EXPECT, since the lines after it dereference the row.
    ASSERT_NE(row, nullptr) << "no range row for " << c.record << "." << c.field;
    // Exact comparison is right here: both sides are constants that went through no arithmetic or
    // text. The edited values below get a tolerance instead.
    EXPECT_EQ(row->min, c.min);
    EXPECT_EQ(row->max, c.max);
    // Allows a relative error of 1e-9, and never less than 1e-9 in absolute terms: 1e-5 at 10000,
    // 1e-9 at 0. An edit may calculate on its way, as when a typed density is turned into a mass.
    const auto near = [](double v) { return 1e-9 * std::max(1.0, std::abs(v)); };
    // A side without a bound is skipped, since there is no value outside it to try. The agent's
    // rod length, for one, has a minimum of 0.05 and no maximum.
    if (row->has_min()) {
        EXPECT_NEAR(c.edit(below(*row)), row->min, near(row->min)) << "below " << row->min;
    }
    if (row->has_max()) {
        EXPECT_NEAR(c.edit(above(*row)), row->max, near(row->max)) << "above " << row->max;
    }
    // A value inside the range is kept as it is.
    const double mid = (row->min + row->max) / 2.0;
    // With no maximum, the value is the minimum plus 1, such as 1.05 for the agent's rod. A span
    // of 2 or more uses the rounded middle: 1 to 32 solver iterations give 16.5, so 17. A narrower
    // span keeps the plain middle, 0.5 for restitution, because rounding could land on a bound.
    const double inside = !row->has_max()              ? row->min + 1.0
                          : row->max - row->min >= 2.0 ? std::round(mid)  // whole, for the counts
                                                       : mid;
    // Without this check, a front end that pushed every value to one of its bounds could pass the
    // two above.
    EXPECT_NEAR(c.edit(inside), inside, near(inside));
}

// Tests get names that end in the case's name, as in EveryFrontEnd/FrontEndRange with
// /classic_gravity at the end, so a filter can pick out one range. The prefix also keeps this
// suite apart from the plain TESTs below, which use the bare name FrontEndRange.
INSTANTIATE_TEST_SUITE_P(EveryFrontEnd, FrontEndRange, testing::ValuesIn(range_cases()),
                         [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// Below its floor a value is not taken at all: the studio keeps the old mass, the agent answers why.
TEST(FrontEndRange, ValuesAtOrBelowAFloorAreIgnoredOrRefused) {
    const Items& it = items();
    const double old_mass = by_id(it.scene.bodies, it.crate).mass;
    // Sends exactly the floor, which shows that the floor itself is excluded: the mass stays as it
    // was instead of rising to the minimum of 0.05. The Edit is built and called in one
    // expression, so capturing by reference is fine here.
    EXPECT_EQ(studio_patch("Body", it.crate, "mass",
                           [&](const Scene& s) { return by_id(s.bodies, it.crate).mass; })(
                  studio_range(field_name<&Body::mass>).floor),
              old_mass);
    // 0.01 lies under the studio's minimum of 0.05, yet the stored density stays as it was instead
    // of becoming 0.05. Clamping and ignoring can only be told apart by comparing with the old
    // value.
    EXPECT_EQ(
        studio_settings("defaultDensity",
                        [](const StudioState& s) { return s.doc.scene.settings.default_density; })(0.01),
        it.scene.settings.default_density);

    // Ties three texts together: the loop compares the tool's answer with message and the text
    // made from the range row with message too, so changing the limit or the wording in one place
    // alone fails the test.
    struct Refusal {
        const char* tool;
        std::string arguments;
        std::string message;  // the agent's documented text
        std::string from_row;
    };
    const std::string crate = std::to_string(it.crate);
    // Mass is tried at its floor and below it, through update_body and add_body. The two durations
    // lie on either side of the half-open interval: 0 is shut out, and 120.5 is just past the
    // upper end, which is itself allowed.
    const Refusal refusals[] = {
        {"update_body", R"({"id":)" + crate + R"(,"mass":0})", "`mass` must be > 0",
         above_floor_text(agent_range(field_name<&Body::mass>))},
        {"add_body", R"({"kind":"box","mass":-1})", "`mass` must be > 0",
         above_floor_text(agent_range(field_name<&Body::mass>))},
        {"update_body", R"({"id":)" + crate + R"(,"density":-1})", "`density` must be > 0",
         above_floor_text(agent_range(kBodyDensity))},
        {"step_simulation", R"({"duration":0})", "`duration` must be in (0, 120] seconds",
         within_text(agent_range(kSimDuration))},
        {"step_simulation", R"({"duration":120.5})", "`duration` must be in (0, 120] seconds",
         within_text(agent_range(kSimDuration))},
    };
    for (const Refusal& r : refusals) {
        // Each refusal gets its own session, so the comparison of bodies below speaks for this one
        // call and not for what an earlier one left behind.
        McpSession session = new_mcp_session(it.scene);
        EXPECT_EQ(test::call_error(session, r.tool, r.arguments), r.message) << r.tool << " " << r.arguments;
        EXPECT_EQ(r.from_row, r.message);
        // Compares the entire list of bodies, so it also catches an add_body that appends the box
        // before it refuses the mass.
        EXPECT_EQ(session.scene.bodies, it.scene.bodies) << "a refused value changes nothing";
    }
    McpSession session = new_mcp_session(it.scene);
    // The upper end belongs to the interval (0, 120], so exactly 120 seconds must be accepted.
    EXPECT_NO_THROW(test::call_ok(session, "step_simulation", R"({"duration":120})"));
}

// The studio's page takes its number fields' spinner attributes from the start-up record.
TEST(FrontEndRange, ThePageGetsItsFieldsBoundsFromTheStartUpRecord) {
    studio_test::PageHost host(items().scene);
    // The reply's ranges member is an object keyed by record and field joined with a dot, such as
    // body.mass, and each entry may hold step, min and max.
    const Json ranges = host.ok("init_studio_cmd")["ranges"];
    struct Attrs {
        const char* key;
        // An empty optional means that the member must be missing from the record, which is not
        // the same as 0: the restitution has a minimum of 0, while gravity has none listed.
        std::optional<double> step, min, max;
    };
    // These are the attributes of the page's fields, not the limits the commands keep, and the two
    // can differ. Substeps stop at 128 here although set_sim_settings_cmd keeps up to 256, and
    // body.mass lists no maximum although the command holds it to 5000. Do not fill this list from
    // the range cases above.
    const Attrs expected[] = {
        {"body.mass", 0.2, 0.05, {}},
        {"body.density", 0.2, 0.05, {}},
        {"body.angle_deg", 5.0, {}, {}},
        {"body.mu_s", 0.05, {}, {}},
        {"body.mu_k", 0.05, {}, {}},
        {"body.restitution", 0.05, 0.0, 1.0},
        {"wheel.grip", 0.1, 0.0, 2.5},
        {"cogwheel.teeth", 1.0, 4.0, 64.0},
        {"pin.motor_speed", 0.5, {}, {}},
        {"pin.max_motor_torque", 5.0, {}, {}},
        {"spring.k", 5.0, {}, {}},
        {"spring.rest_length", 0.1, {}, {}},
        {"spring.damping", 0.2, {}, {}},
        {"force.magnitude", 1.0, {}, {}},
        {"force.angle_deg", 5.0, {}, {}},
        {"force.frequency_hz", 0.1, {}, {}},
        {"fluid.density", 0.2, {}, {}},
        {"fluid.drag", 0.2, {}, {}},
        {"world.gravity", 0.1, {}, {}},
        {"world.air_drag", 0.02, {}, {}},
        {"world.substeps", 1.0, 1.0, 128.0},
        {"world.default_density", 0.5, {}, {}},
        {"simulation.sim_speed", 0.25, 0.1, 3.0},
        {"circuit_component.value", 0.1, {}, {}},
    };
    // Guards the size and key lookups that follow, which make sense only for an object.
    ASSERT_TRUE(ranges.is_object());
    // Together with the contains check on every key below, equal sizes mean that the record holds
    // exactly these fields: one added to the page without a line here fails the test.
    EXPECT_EQ(ranges.size(), std::size(expected));
    for (const Attrs& a : expected) {
        // Adds the field's key to the messages of the checks in this round, which otherwise would
        // show only two numbers.
        SCOPED_TRACE(a.key);
        // Stops the test before a missing key is looked up in the next line.
        ASSERT_TRUE(ranges.contains(a.key));
        const Json& r = ranges[a.key];
        // Turns a missing member into nullopt, so one comparison covers both questions: whether
        // the attribute is there and whether its value is right.
        const auto member = [&](const char* name) -> std::optional<double> {
            return r.contains(name) ? std::optional<double>(r[name].get<double>()) : std::nullopt;
        };
        EXPECT_EQ(member("step"), a.step);
        EXPECT_EQ(member("min"), a.min);
        EXPECT_EQ(member("max"), a.max);
    }
}

}  // namespace
}  // namespace kinora
