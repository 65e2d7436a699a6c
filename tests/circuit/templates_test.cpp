/*
 * Checks the built-in schematic templates at three levels: structure, lookup and electrical
 * behaviour. The first test rebuilds each template and compares its ids, wires and ports with a
 * table of expected values. The second looks templates up by slug and by index, including inputs
 * that match none. The last solves one template and reads voltages and currents at chosen parts
 * and grid points. Each test builds its own data, so they can run in any order.
 */
#include "circuit/templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circuit/solver.h"

namespace kinora {
namespace {

// Keeps the ports' order, so comparing the result with a list checks order as well as names.
std::vector<std::string> names(const std::vector<InPortInfo>& ports) {
    std::vector<std::string> out;
    for (const InPortInfo& p : ports) out.push_back(p.name);
    return out;
}
std::vector<std::string> names(const std::vector<OutPortInfo>& ports) {
    std::vector<std::string> out;
    for (const OutPortInfo& p : ports) out.push_back(p.name);
    return out;
}

TEST(Templates, NamesIdsAndPorts) {
    struct Case {
        SchematicTemplate which;
        const char* name;
        uint64_t next_id;
        size_t components;
        std::vector<std::string> ins, outs;
    };
    const Case cases[] = {
        {SchematicTemplate::MotorDrive, "Motor Control Box", 14, 5, {}, {"Drive"}},
        {SchematicTemplate::SolarCharger, "Solar Battery Charger", 24, 7, {}, {"Load"}},
        {SchematicTemplate::DynamoLab, "Dynamo Power Unit", 22, 6, {"Dynamo"}, {"Out"}},
        {SchematicTemplate::DualPower, "Dual Controller", 31, 9, {"Gen"}, {"Mtr", "Aux"}},
        {SchematicTemplate::Blank, "Custom Circuit", 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building and extending another schematic first would shift the ids below if the counter
        // were shared between schematics.
        CircuitSchematic other = build_schematic_template(SchematicTemplate::DualPower);
        add_component(other, Ground{}, 0, 0, 0);
        const CircuitSchematic s = build_schematic_template(c.which);
        EXPECT_EQ(s, build_schematic_template(c.which));  // fresh ids, whatever else exists
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.next_id, c.next_id);
        // A mismatch here ends the whole test, so later cases are not run.
        ASSERT_EQ(s.components.size(), c.components);
        // Components take ids 1.., then every listed wire is new and takes the next one.
        uint64_t id = 1;
        for (const CircuitComponent& comp : s.components) EXPECT_EQ(comp.id, id++);
        for (const CircuitWire& w : s.wires) {
            EXPECT_EQ(w.id, id++);
            EXPECT_TRUE(w.ax == w.bx || w.ay == w.by);
        }
        // For the motor drive, 5 components take ids 1 to 5 and 8 wires take 6 to 13, leaving 14
        // as next_id.
        EXPECT_EQ(id, c.next_id);
        EXPECT_EQ(names(schematic_in_ports(s)), c.ins);
        EXPECT_EQ(names(schematic_out_ports(s)), c.outs);
    }
}

TEST(Templates, SlugsTitlesAndIndices) {
    struct Case {
        const char* slug;
        SchematicTemplate which;
    };
    // Matching is exact: a capital letter or a trailing space makes a slug unknown, and unknown
    // slugs give the motor drive.
    for (const Case& c :
         {Case{"solar-charger", SchematicTemplate::SolarCharger},
          Case{"dynamo-lab", SchematicTemplate::DynamoLab}, Case{"dual-power", SchematicTemplate::DualPower},
          Case{"blank", SchematicTemplate::Blank}, Case{"motor-drive", SchematicTemplate::MotorDrive},
          Case{"Blank", SchematicTemplate::MotorDrive}, Case{"", SchematicTemplate::MotorDrive},
          Case{"dual-power ", SchematicTemplate::MotorDrive}}) {
        EXPECT_EQ(schematic_template_from_slug(c.slug), c.which) << '"' << c.slug << '"';
    }
    const char* titles[] = {"12V Motor Controller", "Solar + Diode + Battery",
                            "Dynamo Generator -> Lamp & OUT", "Dual Switched Supply Box", "Blank Schematic"};
    for (int64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(kSchematicTemplates[static_cast<size_t>(i)].title, std::string(titles[i]));
        EXPECT_EQ(schematic_template_from_index(i), kSchematicTemplates[static_cast<size_t>(i)].which);
        // Ties table order to the enum's values, so reordering either one alone fails here.
        EXPECT_EQ(static_cast<int64_t>(kSchematicTemplates[static_cast<size_t>(i)].which), i);
    }
    // Unlike an unknown slug, an index out of range gives no template instead of a default.
    EXPECT_EQ(schematic_template_from_index(-1), std::nullopt);
    EXPECT_EQ(schematic_template_from_index(5), std::nullopt);
}

// The dual supply's bus wire runs over both pins of D4, so the diode is bridged and the panel's
// positive terminal sits on the bus.
TEST(Templates, DualSupplyBusBridgesTheSecondDiode) {
    CircuitSchematic s = build_schematic_template(SchematicTemplate::DualPower);
    const CircuitSolution sol = solve_circuit(s, {}, {}, 1.0 / 60.0);
    // Ids follow the order of adding, so 4 is the fourth component.
    const ComponentReading& d4 = sol.readings.at(4);
    // At 2 mΩ, 0.05 V allows up to 25 A along the bus.
    EXPECT_LT(std::abs(d4.voltage), 0.05);  // only the 2 mΩ bus segment between its pins
    EXPECT_LT(std::abs(d4.current), 1e-6);
    EXPECT_NEAR(sol.node_voltages.at({-2, -1}), sol.node_voltages.at({2, -1}), 0.05);
    ASSERT_EQ(sol.out_ports.size(), 2u);
    EXPECT_GT(sol.out_ports[0].voltage, 10.0);  // the battery holds the bus near its emf
}

}  // namespace
}  // namespace kinora
