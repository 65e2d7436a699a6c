/*
 * Drives the Circuit Lab through named commands with JSON arguments and checks the JSON they
 * answer with. Lab commands edit one schematic in the StudioState and return its record, while the
 * import command copies that schematic into the scene and returns a scene snapshot instead. The
 * state also remembers which box the Lab belongs to, which decides whether an import updates a box
 * or adds one. Most tests load the blank template first, so that component ids and positions are
 * known, and use peek for state that the record does not show.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "circuit/templates.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "presets/registry.h"
#include "studio_host.h"

namespace kinora {
namespace {

using studio_test::PageHost;
using OrderedJson = nlohmann::ordered_json;

// A host whose Lab starts from the blank schematic.
PageHost blank_lab() {
    PageHost host;
    host.ok("circuit_load_template_cmd", R"({"template":"blank"})");
    return host;
}

// The record has no field for the charge, so it is read from the state. It gives the first
// battery's charge, or -1 when the schematic has no battery.
double battery_soc(PageHost& host) {
    return host.peek([](StudioState& s) {
        for (const auto& c : s.lab_schematic.components) {
            if (auto* b = std::get_if<Battery>(&c.kind)) return b->soc;
        }
        return -1.0;
    });
}

TEST(StudioCircuitLab, RecordListsTemplatesAndComponentsInOrder) {
    PageHost host;
    // The raw text is kept because the order of templates and keys is part of what is checked.
    const std::string text = *host.call("circuit_get_state_cmd");
    EXPECT_NE(
        text.find(
            R"("templates":[["motor-drive","12V Motor Controller"],["solar-charger","Solar + Diode + Battery"],)"
            R"(["dynamo-lab","Dynamo Generator -> Lamp & OUT"],["dual-power","Dual Switched Supply Box"],)"
            R"(["blank","Blank Schematic"]],"components":[)"),
        std::string::npos)
        << text.substr(0, 300);
    // ordered_json keeps the keys as they stand in the text; nlohmann's default json would sort
    // them and hide a changed order.
    const auto lab = OrderedJson::parse(text);
    EXPECT_EQ(lab["name"], build_schematic_template(SchematicTemplate::MotorDrive).name);
    EXPECT_TRUE(lab["live_running"].get<bool>());
    ASSERT_FALSE(lab["components"].empty());
    std::vector<std::string> keys;
    for (const auto& item : lab["components"][0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "label", "kind_tag", "gx", "gy", "rot", "pins", "switch_closed",
                                        "voltage", "current", "power", "editable_label", "editable_value"}));
    keys.clear();
    for (const auto& item : lab["wires"][0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "ax", "ay", "bx", "by", "current"}));
    // The first toggle turns the live run off, since the record above shows it on.
    EXPECT_FALSE(host.ok("circuit_toggle_live_cmd")["live_running"].get<bool>());
}

TEST(StudioCircuitLab, PaletteKindsAndRotation) {
    struct Case {
        uint64_t index;
        const char* tag;
        const char* label;
    };
    // The index picks the palette entry. An index past the end, such as 99, places a Ground
    // instead of failing, and a null label marks a kind with no value to edit.
    const Case cases[] = {
        {0, "Battery", "Voltage (V)"}, {1, "Solar", "Sun Level"},           {2, "Dynamo", "Speed (rad/s)"},
        {3, "Switch", nullptr},        {4, "Resistor", "Resistance (Ω)"},   {5, "Pot", "Wiper (0..1)"},
        {6, "Diode", "Vf (V)"},        {7, "Capacitor", "Capacitance (F)"}, {8, "Lamp", "R_lamp (Ω)"},
        {9, "PortIn", "Gain"},         {10, "PortOut", "Load (Ω)"},         {11, "Ground", nullptr},
        {99, "Ground", nullptr}};
    for (const auto& c : cases) {
        PageHost host = blank_lab();
        auto lab = host.ok("circuit_place_component_cmd",
                           fmt::format(R"({{"kindIdx":{},"gx":3,"gy":-2,"rot":5}})", c.index));
        ASSERT_EQ(lab["components"].size(), 1u);
        const Json& view = lab["components"][0];
        EXPECT_EQ(view["kind_tag"], c.tag) << c.index;
        // Rotation counts quarter turns and wraps at four: 5 becomes 1.
        EXPECT_EQ(view["rot"], 1);
        EXPECT_EQ(view["gx"], 3);
        EXPECT_EQ(view["gy"], -2);
        if (c.label) {
            EXPECT_EQ(view["editable_label"], c.label);
        } else {
            EXPECT_TRUE(view["editable_label"].is_null());
        }
    }
    PageHost host = blank_lab();
    // 255 is the largest rotation the argument type accepts; 256 below is refused before anything
    // is placed. A new switch starts closed, and its editable value reads 1.
    auto switched = host.ok("circuit_place_component_cmd", R"({"kindIdx":3,"gx":0,"gy":0,"rot":255})");
    EXPECT_TRUE(switched["components"][0]["switch_closed"].get<bool>());
    EXPECT_EQ(switched["components"][0]["editable_value"], 1.0);
    EXPECT_EQ(host.fails("circuit_place_component_cmd", R"({"kindIdx":3,"gx":0,"gy":0,"rot":256})"),
              "invalid args `rot` for command `circuit_place_component_cmd`: invalid value: integer `256`, "
              "expected u8");
    // The argument checks are about type ranges only: -1 is no usize, and 2147483648 is one more
    // than an i32 can hold. An index that is merely too large for the palette passes, as 99 did
    // above.
    EXPECT_EQ(
        host.fails("circuit_place_component_cmd", R"({"kindIdx":-1,"gx":0,"gy":0,"rot":0})"),
        "invalid args `kindIdx` for command `circuit_place_component_cmd`: invalid value: integer `-1`, "
        "expected usize");
    EXPECT_EQ(host.fails("circuit_add_wire_cmd", R"({"ax":2147483648,"ay":0,"bx":0,"by":0})"),
              "invalid args `ax` for command `circuit_add_wire_cmd`: invalid value: integer `2147483648`, "
              "expected i32");
}

// A battery across a resistor: Ohm's law on the resistor, one current through the loop.
TEST(StudioCircuitLab, LiveSolveFollowsEdits) {
    PageHost host = blank_lab();
    host.ok("circuit_place_component_cmd", R"({"kindIdx":0,"gx":0,"gy":0,"rot":1})");
    host.ok("circuit_place_component_cmd", R"({"kindIdx":4,"gx":4,"gy":0,"rot":1})");
    auto lab = host.ok("circuit_get_state_cmd");
    // The lambda reads whatever record lab holds at the time of the call and returns a copy, so
    // bat and res stay valid when lab is replaced below.
    const auto pins_of = [&](size_t i) { return lab["components"][i]["pins"]; };
    const Json bat = pins_of(0), res = pins_of(1);
    // First pin to first pin here, then second to second: only the second wire closes the loop, so
    // the record to check is the one it returns.
    host.ok("circuit_add_wire_cmd",
            fmt::format(R"({{"ax":{},"ay":{},"bx":{},"by":{}}})", bat[0][0].get<int>(), bat[0][1].get<int>(),
                        res[0][0].get<int>(), res[0][1].get<int>()));
    lab = host.ok("circuit_add_wire_cmd",
                  fmt::format(R"({{"ax":{},"ay":{},"bx":{},"by":{}}})", bat[1][0].get<int>(),
                              bat[1][1].get<int>(), res[1][0].get<int>(), res[1][1].get<int>()));
    // This refers into the current record. It must not be read after the next assignment to lab,
    // which is why the later checks index lab again.
    const Json& resistor = lab["components"][1];
    // A newly placed resistor has 10 Ω, so the expected current is its voltage over 10. More than
    // 1 A means that more than 10 V lies across it, so the battery really feeds the loop.
    const double current = std::abs(resistor["voltage"].get<double>()) / 10.0;
    EXPECT_GT(current, 1.0);
    EXPECT_NEAR(std::abs(resistor["current"].get<double>()), current, 1e-9);
    // The wires and the solver's leaks take a little.
    EXPECT_NEAR(std::abs(lab["components"][0]["current"].get<double>()), current, 1e-5);
    EXPECT_NEAR(std::abs(lab["components"][0]["voltage"].get<double>()),
                std::abs(resistor["voltage"].get<double>()), 0.01);
    EXPECT_NEAR(lab["total_power_w"].get<double>(), 0.0, 1e-9);  // no lamp, no OUT port

    // The resistance is capped at 1e6 Ω, and the same answer already carries the newly solved
    // current, now the voltage over 1e6.
    lab = host.ok("circuit_set_value_cmd",
                  fmt::format(R"({{"id":{},"value":1e9}})", lab["components"][1]["id"].get<uint64_t>()));
    EXPECT_EQ(lab["components"][1]["editable_value"], 1e6);
    EXPECT_NEAR(std::abs(lab["components"][1]["current"].get<double>()),
                std::abs(lab["components"][1]["voltage"].get<double>()) / 1e6, 1e-12);
    // Id 1 is the battery, the first component placed on the blank template. A negative voltage is
    // raised to the lower bound of 0.1.
    lab = host.ok("circuit_set_value_cmd", R"({"id":1,"value":-5})");
    EXPECT_EQ(lab["components"][0]["editable_value"], 0.1);

    // Each solve drains the battery by one 1/60 s step; equal wire ends solve nothing.
    const double before = battery_soc(host);
    // Both ends are the same point, so no wire is added and no solve runs. An exact comparison of
    // the charge is therefore right.
    host.ok("circuit_add_wire_cmd", R"({"ax":7,"ay":7,"bx":7,"by":7})");
    EXPECT_EQ(battery_soc(host), before);
    host.ok("circuit_toggle_live_cmd");
    // An explicit step solves once more, and the charge must fall.
    host.ok("circuit_step_cmd");
    EXPECT_LT(battery_soc(host), before);
}

TEST(StudioCircuitLab, EraseTakesTheLaterNearbyComponentAndKeepsWires) {
    PageHost host = blank_lab();
    host.ok("circuit_place_component_cmd", R"({"kindIdx":4,"gx":0,"gy":0,"rot":0})");
    host.ok("circuit_place_component_cmd", R"({"kindIdx":8,"gx":1,"gy":1,"rot":0})");
    host.ok("circuit_place_component_cmd", R"({"kindIdx":6,"gx":5,"gy":5,"rot":0})");
    host.ok("circuit_add_wire_cmd", R"({"ax":0,"ay":0,"bx":0,"by":3})");
    // The resistor at (0,0) and the lamp at (1,1) are both one grid unit from (0,1). The lamp was
    // placed later and is the one removed; the diode at (5,5) is out of reach. The wire stays
    // although it starts at the resistor's spot.
    auto lab = host.ok("circuit_erase_at_cmd", R"({"gx":0,"gy":1})");
    ASSERT_EQ(lab["components"].size(), 2u);
    EXPECT_EQ(lab["components"][0]["kind_tag"], "Resistor");
    EXPECT_EQ(lab["components"][1]["kind_tag"], "Diode");
    EXPECT_EQ(lab["wires"].size(), 1u);
    // The nearest component is the diode, four units away on each axis, so nothing is erased and
    // the command still succeeds.
    lab = host.ok("circuit_erase_at_cmd", R"({"gx":9,"gy":9})");
    EXPECT_EQ(lab["components"].size(), 2u);

    // Id 1 is still the resistor: erasing the lamp does not renumber the others.
    lab = host.ok("circuit_move_component_cmd", R"({"id":1,"gx":-4,"gy":2})");
    EXPECT_EQ(lab["components"][0]["gx"], -4);
    lab = host.ok("circuit_rotate_component_cmd", R"({"id":1})");
    EXPECT_EQ(lab["components"][0]["rot"], 1);
    const Json unchanged =
        host.ok("circuit_toggle_switch_cmd", R"({"id":1})");  // a resistor: nothing to flip
    EXPECT_EQ(unchanged["components"], lab["components"]);
}

// Unlike theme and preset names, template slugs are compared with their case. "Blank" is unknown
// and loads the motor drive template rather than giving an error.
TEST(StudioCircuitLab, TemplateSlugsAreExact) {
    PageHost host;
    EXPECT_EQ(host.ok("circuit_load_template_cmd", R"({"template":"Blank"})")["name"],
              build_schematic_template(SchematicTemplate::MotorDrive).name);
    EXPECT_EQ(host.ok("circuit_load_template_cmd", R"({"template":"dynamo-lab"})")["name"],
              build_schematic_template(SchematicTemplate::DynamoLab).name);
}

TEST(StudioCircuitLab, ImportCreatesThenUpdatesOneBox) {
    PageHost host(blank_scene());
    host.ok("circuit_load_template_cmd", R"({"template":"blank"})");
    // peek hands out the state itself, so it can also write to it. The name is set to spaces to
    // see what label the import makes of it; the returned 0 has no meaning.
    host.peek([](StudioState& s) {
        s.lab_schematic.name = "  ";
        return 0;
    });
    host.ok("circuit_place_component_cmd", R"({"kindIdx":10,"gx":0,"gy":0,"rot":0})");
    // The first import adds a box. A name of spaces only gives way to a numbered label, and the
    // new box is selected and can be undone.
    auto snap = host.ok("circuit_import_to_scene_cmd");
    ASSERT_EQ(snap["circuits"].size(), 1u);
    const Json& box = snap["circuits"][0];
    EXPECT_EQ(box["label"], "Circuit 1");
    EXPECT_EQ(box["center"], Json({-3.0, 3.0}));
    EXPECT_EQ(box["id"], 2);
    EXPECT_EQ(snap["selection"], Json({{"kind", "Circuit"}, {"id", 2}}));
    EXPECT_TRUE(snap["can_undo"].get<bool>());
    EXPECT_EQ(box["output_ports"].size(), 1u);

    // Each OUT component becomes one output port, so a second one shows that the next import
    // carried the new schematic into the same box.
    host.ok("circuit_place_component_cmd", R"({"kindIdx":10,"gx":0,"gy":4,"rot":0})");
    snap = host.ok("circuit_import_to_scene_cmd");
    ASSERT_EQ(snap["circuits"].size(), 1u);
    EXPECT_EQ(snap["circuits"][0]["output_ports"].size(), 2u);
    EXPECT_EQ(snap["circuits"][0]["label"], "  ");  // an update takes the Lab's name, whatever it is
    // The import must reach the baseline as well as the scene, or the two would differ here.
    EXPECT_TRUE(host.peek([](StudioState& s) { return s.doc.baseline == s.doc.scene; }));

    // After the box is deleted, an import adds a new one.
    host.ok("select_item_cmd", R"({"selection":{"kind":"Circuit","id":2}})");
    host.ok("delete_selected_cmd");
    snap = host.ok("circuit_import_to_scene_cmd");
    ASSERT_EQ(snap["circuits"].size(), 1u);
    EXPECT_NE(snap["circuits"][0]["id"], 2);

    // Editing a box the scene has not: nothing changes.
    const std::string before = *host.call("circuit_get_state_cmd");
    // An unknown id leaves the whole record the same, compared as raw text.
    EXPECT_EQ(*host.call("circuit_edit_module_cmd", R"({"moduleId":777})"), before);
}

TEST(StudioCircuitLab, EditModuleCopiesTheBoxSchematic) {
    const uint8_t index = find_preset("circuit-lab");
    const Scene scene = build_preset(index);
    ASSERT_FALSE(scene.circuits.empty());
    PageHost host(scene);
    // Opening a box copies its schematic into the Lab and stores the box's id in lab_box, the link
    // that ties the Lab to that box.
    auto lab = host.ok("circuit_edit_module_cmd", fmt::format(R"({{"moduleId":{}}})", scene.circuits[0].id));
    EXPECT_EQ(lab["name"], scene.circuits[0].schematic.name);
    EXPECT_EQ(lab["components"].size(), scene.circuits[0].schematic.components.size());
    EXPECT_EQ(host.peek([](StudioState& s) { return s.doc.lab_box; }),
              std::optional<uint64_t>(scene.circuits[0].id));
    // Loading a template replaces the schematic and clears the link, so the box is no longer tied
    // to what the Lab shows.
    host.ok("circuit_load_template_cmd", R"({"template":"blank"})");
    EXPECT_FALSE(host.peek([](StudioState& s) { return s.doc.lab_box; }).has_value());
}

// The imported box stands where the classic window's would from the same spot: clear of the bodies (m1 and
// the ramp of the default scene), the devices and the tank, at the height it was asked for.
TEST(StudioCircuitLab, ANewBoxStandsClearOfTheBodiesDevicesAndTanks) {
    for (const char* slug : {"inclined-pulley", "circuit-lab", "archimedes"}) {
        SCOPED_TRACE(slug);
        PageHost host(build_preset(find_preset(slug)));
        // Counted before the import, because a preset may bring boxes of its own.
        const std::size_t before = host.peek([](StudioState& s) { return s.doc.scene.circuits.size(); });
        host.ok("circuit_import_to_scene_cmd");
        const Scene scene = host.peek([](StudioState& s) { return s.doc.scene; });
        ASSERT_EQ(scene.circuits.size(), before + 1);
        // The new box is the last in the list. Its layout gives a centre and a full size, hence
        // the halves when the corners are computed.
        const CircuitBoxLayout l = circuit_box_layout(scene, scene.circuits.back());
        const Bounds mine{l.center - Vec2{l.width / 2, l.height / 2},
                          l.center + Vec2{l.width / 2, l.height / 2}};
        // Two rectangles are apart when a gap lies between them on at least one axis. Touching
        // counts as apart: one that ends at x = 2 and one that starts at x = 2 do not overlap.
        const auto apart = [&](const Bounds& b) {
            return mine.max.x <= b.min.x || b.max.x <= mine.min.x || mine.max.y <= b.min.y ||
                   b.max.y <= mine.min.y;
        };
        for (const Body& b : scene.bodies) {
            // The ground slab is left out, so the test says nothing about boxes over it.
            if (is_ground_slab(b)) continue;
            EXPECT_TRUE(apart(body_world_bounds(b))) << "over " << b.label;
        }
        for (const FluidZone& f : scene.fluids)
            EXPECT_TRUE(
                apart({f.pos - Vec2{f.width / 2, f.height / 2}, f.pos + Vec2{f.width / 2, f.height / 2}}))
                << "over " << f.label;
        for (const ElectricDevice& d : scene.electric_devices) {
            const Vec2 at = device_world_pos(d, scene);
            // A device is tested as a point, a rectangle of no size, so the check fails only if
            // that point lies strictly inside the new box.
            EXPECT_TRUE(apart({at, at})) << "over " << d.label;
        }
        // Stops one short of the end, since the last box is the new one and would overlap itself.
        for (std::size_t i = 0; i + 1 < scene.circuits.size(); ++i) {
            const CircuitBoxLayout o = circuit_box_layout(scene, scene.circuits[i]);
            EXPECT_TRUE(apart(
                {o.center - Vec2{o.width / 2, o.height / 2}, o.center + Vec2{o.width / 2, o.height / 2}}))
                << "over " << scene.circuits[i].label;
        }
    }
}

// Whether the Lab holds work that is in no scene yet: every edit that changes the schematic counts, until
// an import puts it into the scene or a template or a box replaces it. Steps and the live switch are no
// edits, nor is a drag that stays on its grid point.
TEST(StudioCircuitLab, TheRecordTellsWhetherTheLabHoldsEditsNotImported) {
    const Scene scene = build_preset(find_preset("circuit-lab"));
    PageHost host(scene);
    const uint64_t box = scene.circuits[0].id;
    struct Step {
        const char* command;
        std::string args;
        bool unimported;
    };
    // The resistor that the steps below place first on the blank template.
    const uint64_t r = build_schematic_template(SchematicTemplate::Blank).next_id;
    const auto at = [&](int gx, int gy) { return fmt::format(R"({{"id":{},"gx":{},"gy":{}}})", r, gx, gy); };
    // The steps run in order on one host, and each flag depends on those before it. Placing the
    // resistor sets it and the import clears it; the four edits that change nothing then leave it
    // clear, until the move to (2, 0) sets it again. Opening the box clears it too, and the last
    // step uses an id from that box's own schematic.
    const Step steps[] = {
        {"circuit_get_state_cmd", "{}", false},
        {"circuit_step_cmd", "{}", false},
        {"circuit_toggle_live_cmd", "{}", false},
        {"circuit_load_template_cmd", R"({"template":"blank"})", false},
        {"circuit_place_component_cmd", R"({"kindIdx":4,"gx":0,"gy":0,"rot":0})", true},
        {"circuit_import_to_scene_cmd", "{}", false},
        {"circuit_move_component_cmd", at(0, 0), false},                                // stays where it was
        {"circuit_set_value_cmd", fmt::format(R"({{"id":{},"value":10}})", r), false},  // the value it had
        {"circuit_erase_at_cmd", R"({"gx":9,"gy":9})", false},                          // nothing there
        {"circuit_add_wire_cmd", R"({"ax":3,"ay":3,"bx":3,"by":3})", false},            // no wire
        {"circuit_move_component_cmd", at(2, 0), true},
        {"circuit_load_template_cmd", R"({"template":"blank"})", false},
        {"circuit_add_wire_cmd", R"({"ax":0,"ay":0,"bx":0,"by":2})", true},
        {"circuit_edit_module_cmd", fmt::format(R"({{"moduleId":{}}})", box), false},
        {"circuit_set_value_cmd", R"({"id":9999,"value":3})", false},  // no such component
        {"circuit_place_component_cmd", R"({"kindIdx":3,"gx":0,"gy":-8,"rot":0})", true},
        {"circuit_edit_module_cmd", fmt::format(R"({{"moduleId":{}}})", box), false},
        {"circuit_rotate_component_cmd",
         fmt::format(R"({{"id":{}}})", scene.circuits[0].schematic.components[0].id), true},
    };
    for (const auto& step : steps) {
        Json answer = host.ok(step.command, step.args);
        // The import answers with the scene snapshot, which has no such flag, so the Lab's record
        // is fetched separately.
        if (std::string_view(step.command) == "circuit_import_to_scene_cmd") {
            answer = host.ok("circuit_get_state_cmd");
        }
        EXPECT_EQ(answer["unimported_edits"], step.unimported) << step.command << " " << step.args;
    }
    // Toggling a switch and changing a value count too.
    host.ok("circuit_load_template_cmd", R"({"template":"blank"})");
    const auto placed = host.ok("circuit_place_component_cmd", R"({"kindIdx":3,"gx":0,"gy":0,"rot":0})");
    // New components go to the end of the list, so the last one is the switch just placed.
    const uint64_t sw = placed["components"].back()["id"].get<uint64_t>();
    // Importing first clears the flag that placing the switch set, so that the toggle alone
    // accounts for the true below.
    host.ok("circuit_import_to_scene_cmd");
    EXPECT_TRUE(host.ok("circuit_toggle_switch_cmd", fmt::format(R"({{"id":{}}})", sw))["unimported_edits"]);
    host.ok("circuit_import_to_scene_cmd");
    const auto lamp = host.ok("circuit_place_component_cmd", R"({"kindIdx":8,"gx":4,"gy":0,"rot":0})");
    // The same again for the lamp: without this import the flag would still be set from placing
    // it. The id is read from the earlier answer, as an import leaves the Lab's ids alone.
    host.ok("circuit_import_to_scene_cmd");
    const uint64_t lamp_id = lamp["components"].back()["id"].get<uint64_t>();
    EXPECT_TRUE(host.ok("circuit_set_value_cmd",
                        fmt::format(R"({{"id":{},"value":33}})", lamp_id))["unimported_edits"]);
}

}  // namespace
}  // namespace kinora
