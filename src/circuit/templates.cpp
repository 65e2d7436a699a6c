/*
 * Builds ready-made schematics from parts and wires placed at fixed grid points, or an empty one
 * that has only a name. A caller turns a slug or a menu index into a SchematicTemplate through the
 * shared table, then passes it to build_schematic_template, which runs the matching builder. The
 * builders share no state. Parts and wires meet only by coordinates, so moving a part means moving
 * the wire ends at its pins as well.
 */
#include "circuit/templates.h"

#include <initializer_list>

namespace kinora {

namespace {

struct WireSpec {
    int32_t ax, ay, bx, by;
};

void add_wires(CircuitSchematic& s, std::initializer_list<WireSpec> wires) {
    for (const WireSpec& w : wires) add_wire(s, w.ax, w.ay, w.bx, w.by);
}

CircuitSchematic motor_drive() {
    CircuitSchematic s;
    s.name = "Motor Control Box";
    add_component(s, Battery{12, 0.25, 20, 0.9}, -4, 0, 1);
    add_component(s, Switch{true}, -2, -2, 0);
    add_component(s, Potentiometer{24, 0.05}, 1, -2, 0);
    add_component(s, PortOutput{"Drive", 8}, 4, 0, 1);
    add_component(s, Ground{}, -4, 2, 0);
    // The loop climbs from the battery's end at (-4, -1) to the rail at y = -2, passes the switch
    // and the potentiometer to the output at x = 4, and returns along y = 2. No wire covers x = -3
    // to -1: the switch centred on x = -2 fills that gap with its two pins.
    add_wires(s, {{-4, -2, -4, -1},
                  {-4, -2, -3, -2},
                  {-1, -2, 0, -2},
                  {2, -2, 4, -2},
                  {4, -2, 4, -1},
                  {4, 1, 4, 2},
                  {4, 2, -4, 2},
                  {-4, 1, -4, 2}});
    return s;
}

CircuitSchematic solar_charger() {
    CircuitSchematic s;
    s.name = "Solar Battery Charger";
    add_component(s, SolarPanel{14.5, 4, 1}, -5, 0, 1);
    add_component(s, Diode{0.7}, -2, -2, 0);
    add_component(s, Battery{12, 0.25, 20, 0.65}, 0, 0, 1);
    add_component(s, Lamp{18}, 2, 0, 1);
    // The switch sits in the rail between the lamp's branch at x = 2 and the output at x = 6, so
    // opening it cuts off the output only; panel, battery and lamp stay joined.
    add_component(s, Switch{true}, 4, -2, 0);
    add_component(s, PortOutput{"Load", 8}, 6, 0, 1);
    add_component(s, Ground{}, -5, 2, 0);
    add_wires(s, {{-5, -2, -5, -1},
                  {-5, -2, -3, -2},
                  {-1, -2, 0, -2},
                  {0, -2, 0, -1},
                  {0, -2, 2, -2},
                  {2, -2, 2, -1},
                  {2, -2, 3, -2},
                  {5, -2, 6, -2},
                  {6, -2, 6, -1},
                  {-5, 1, -5, 2},
                  {-5, 2, 0, 2},
                  {0, 1, 0, 2},
                  {0, 2, 2, 2},
                  {2, 1, 2, 2},
                  {2, 2, 6, 2},
                  {6, 1, 6, 2}});
    return s;
}

CircuitSchematic dynamo_lab() {
    CircuitSchematic s;
    s.name = "Dynamo Power Unit";
    add_component(s, PortInput{"Dynamo", PortInputMode::Generator, 2.2}, -4, 0, 1);
    add_component(s, Diode{0.6}, -2, -2, 0);
    // Capacitor, lamp and output all hang between the rails at y = -2 and y = 2 behind the diode,
    // so they share one voltage.
    add_component(s, Capacitor{0.08, 0}, 0, 0, 1);
    add_component(s, Lamp{14}, 2, 0, 1);
    add_component(s, PortOutput{"Out", 8}, 4, 0, 1);
    add_component(s, Ground{}, -4, 2, 0);
    add_wires(s, {{-4, -2, -4, -1},
                  {-4, -2, -3, -2},
                  {-1, -2, 0, -2},
                  {0, -2, 0, -1},
                  {0, -2, 2, -2},
                  {2, -2, 2, -1},
                  {2, -2, 4, -2},
                  {4, -2, 4, -1},
                  {-4, 1, -4, 2},
                  {-4, 2, 0, 2},
                  {0, 1, 0, 2},
                  {0, 2, 2, 2},
                  {2, 1, 2, 2},
                  {2, 2, 4, 2},
                  {4, 1, 4, 2}});
    return s;
}

CircuitSchematic dual_power() {
    CircuitSchematic s;
    s.name = "Dual Controller";
    add_component(s, PortInput{"Gen", PortInputMode::Generator, 2.2}, -6, 0, 1);
    add_component(s, Diode{0.7}, -4, -2, 0);
    add_component(s, SolarPanel{14, 2.5, 0.9}, -2, 0, 1);
    add_component(s, Diode{0.7}, 0, -2, 0);
    add_component(s, Battery{12, 0.25, 25, 0.85}, 2, 0, 1);
    // The rail beyond this switch, from (5, -2), feeds the outputs at x = 6 and x = 8, so one
    // switch cuts both.
    add_component(s, Switch{true}, 4, -2, 0);
    add_component(s, PortOutput{"Mtr", 6}, 6, 0, 1);
    add_component(s, PortOutput{"Aux", 10}, 8, 0, 1);
    add_component(s, Ground{}, 2, 2, 0);
    // The bus wire from (-3, -2) to (2, -2) runs over both pins of D4, which it therefore bridges.
    add_wires(s, {{-6, -2, -6, -1}, {-6, -2, -5, -2}, {-3, -2, 2, -2}, {-2, -2, -2, -1}, {-2, -2, -1, -2},
                  {1, -2, 2, -2},   {2, -2, 2, -1},   {2, -2, 3, -2},  {5, -2, 6, -2},   {6, -2, 6, -1},
                  {6, -2, 8, -2},   {8, -2, 8, -1},   {-6, 1, -6, 2},  {-6, 2, -2, 2},   {-2, 1, -2, 2},
                  {-2, 2, 2, 2},    {2, 1, 2, 2},     {2, 2, 6, 2},    {6, 1, 6, 2},     {6, 2, 8, 2},
                  {8, 1, 8, 2}});
    return s;
}

}  // namespace

CircuitSchematic build_schematic_template(SchematicTemplate which) {
    switch (which) {
        case SchematicTemplate::MotorDrive:
            return motor_drive();
        case SchematicTemplate::SolarCharger:
            return solar_charger();
        case SchematicTemplate::DynamoLab:
            return dynamo_lab();
        case SchematicTemplate::DualPower:
            return dual_power();
        case SchematicTemplate::Blank:
            break;
    }
    // Reached for Blank, and for a value outside the enumeration, since the switch has no default.
    CircuitSchematic blank;
    blank.name = "Custom Circuit";
    return blank;
}

SchematicTemplate schematic_template_from_slug(std::string_view slug) {
    // The comparison is of the text itself, not of pointers, because slug is a string_view.
    for (const SchematicTemplateInfo& t : kSchematicTemplates) {
        if (slug == t.slug) return t.which;
    }
    return SchematicTemplate::MotorDrive;
}

std::optional<SchematicTemplate> schematic_template_from_index(int64_t index) {
    // The range is checked while the index is still signed: cast first, -1 would become a huge
    // size_t. Index 4 gives Blank and 5 gives no value.
    if (index < 0 || index >= static_cast<int64_t>(kSchematicTemplates.size())) return std::nullopt;
    return kSchematicTemplates[static_cast<size_t>(index)].which;
}

}  // namespace kinora
