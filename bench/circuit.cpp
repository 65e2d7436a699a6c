// Times solve_circuit on the five templates and on a 60-component resistor ladder.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "circuit/solver.h"
#include "circuit/templates.h"

using namespace kinora;

namespace {

// A battery feeding a ladder of series and shunt resistors, with a diode every tenth rung.
CircuitSchematic ladder(int components) {
    CircuitSchematic s;
    s.name = "Ladder";
    add_component(s, Battery{12, 0.25, 1e6, 1.0}, 0, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    int x = 0;
    add_wire(s, 0, -1, 1, -1);
    for (int placed = 2; placed + 1 < components; placed += 2) {
        if (placed % 20 == 0) {
            add_component(s, Diode{0.6}, x + 2, -1, 0);
        } else {
            add_component(s, Resistor{10.0 + placed}, x + 2, -1, 0);
        }
        add_component(s, Resistor{100.0 + placed}, x + 3, 0, 1);
        add_wire(s, x + 1, 1, x + 3, 1);
        x += 2;
    }
    return s;
}

void bench(const std::string& name, CircuitSchematic schematic) {
    const PortDrives drives;
    const OutputLoads loads;
    const double dt = 1.0 / 60.0 / 32.0;
    for (int i = 0; i < 200; ++i) solve_circuit(schematic, drives, loads, dt);
    int iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    do {
        for (int i = 0; i < 100; ++i) solve_circuit(schematic, drives, loads, dt);
        iterations += 100;
        now = std::chrono::steady_clock::now();
    } while (now - start < std::chrono::milliseconds(300));
    const double us = std::chrono::duration<double, std::micro>(now - start).count() / iterations;
    std::printf("%-28s %4zu components %4zu wires  %9.2f us/solve\n", name.c_str(),
                schematic.components.size(), schematic.wires.size(), us);
}

}  // namespace

int main() {
    for (const SchematicTemplateInfo& t : kSchematicTemplates)
        bench(t.slug, build_schematic_template(t.which));
    bench("ladder-60", ladder(60));
    return 0;
}
