// Times solve_circuit on the five templates, on resistor ladders and meshes and on a large wire mesh.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "circuit/solver.h"
#include "circuit/templates.h"
#include "support/circuits.h"

using namespace kinora;
using testing::resistor_mesh;
using testing::wire_mesh;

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

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds per solve: a tenth of a second (at least one solve) to warm up, then at least 0.3 s.
double time_solve(CircuitSchematic schematic, CircuitSolution& last) {
    const PortDrives drives;
    const OutputLoads loads;
    const double dt = 1.0 / 60.0 / 32.0;
    CircuitWorkspace workspace;  // kept from solve to solve, as a stepped scene keeps it
    auto start = std::chrono::steady_clock::now();
    do last = solve_circuit(schematic, drives, loads, dt, workspace);
    while (seconds_since(start) < 0.1);
    int runs = 0;
    start = std::chrono::steady_clock::now();
    do {
        last = solve_circuit(schematic, drives, loads, dt, workspace);
        ++runs;
    } while (seconds_since(start) < 0.3);
    return 1000.0 * seconds_since(start) / runs;
}

void bench(const std::string& name, const CircuitSchematic& schematic) {
    CircuitSolution last;
    const double ms = time_solve(schematic, last);
    const size_t nodes = last.too_large_nodes ? last.too_large_nodes : last.node_voltages.size();
    std::printf("%-22s %6zu parts %6zu wires %6zu nodes %12.4f ms/solve%s\n", name.c_str(),
                schematic.components.size(), schematic.wires.size(), nodes, ms,
                last.too_large_nodes ? "  (too large: not solved)" : "");
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    for (const SchematicTemplateInfo& t : kSchematicTemplates)
        bench(t.slug, build_schematic_template(t.which));
    bench("ladder-60", ladder(60));
    bench("ladder-2000", ladder(2000));
    bench("resistor-mesh-32x32", resistor_mesh(32));
    bench("resistor-mesh-64x64", resistor_mesh(64));
    bench("wire-mesh-200x200", wire_mesh(200));
    return 0;
}
