// Times the scenes whose cost a small file can blow up: a huge concave polygon, stars on the ground and in
// a tank, one large body among many tiny ones, many circles at one spot, and large circuits. Usage:
// bench_costs [scale] (default 1; a larger scale runs more frames and bigger circuits).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "circuit/solver.h"
#include "collision/contact.h"
#include "model/polygon.h"
#include "physics/runtime.h"
#include "physics/world_step.h"
#include "support/circuits.h"
#include "support/scenes.h"

using namespace kinora;
using testing::add_body;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Scene ground_scene() {
    Scene s = empty_scene();
    add_body(s, BoxShape{40.0, 1.0}, {0.0, -0.5}, 1.0, true);
    return s;
}

void add_tank(Scene& s) {
    FluidZone z;
    z.id = take_id(s);
    z.label = "Tank";
    z.pos = {0.0, 2.0};
    z.width = 20.0;
    z.height = 4.0;
    z.density = 500.0;
    z.drag = 0.5;
    s.fluids.push_back(z);
}

// Runs `frames` frames of 1/60 s and prints the first frame's cost (it cuts the shapes into pieces) and
// the cost per simulated second of the rest.
void run_scene(const char* name, Scene scene, int frames) {
    SceneRuntime runtime = new_scene_runtime();
    auto start = std::chrono::steady_clock::now();
    physics_step(scene, runtime, 1.0 / 60.0);
    const double first = seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (int i = 1; i < frames; ++i) physics_step(scene, runtime, 1.0 / 60.0);
    const double rest = frames > 1 ? seconds_since(start) / (frames - 1) : first;
    std::printf(
        "%-28s %6zu bodies %4d frames  first %9.3f ms  then %9.3f ms/frame  %9.3f s per simulated s\n", name,
        scene.bodies.size(), frames, 1000.0 * first, 1000.0 * rest, rest * 60.0);
}

Scene polygon_on_ground(std::vector<Vec2> outline, bool tank) {
    Scene s = ground_scene();
    if (tank) add_tank(s);
    add_body(s, PolygonShape{std::move(outline)}, {0.0, 1.2}, 5.0);
    return s;
}

// A round outline listed clockwise: it fails the convexity test, is checked for crossings pair by pair
// and then collides as its hull.
std::vector<Vec2> clockwise_outline(int points) {
    std::vector<Vec2> out;
    for (int j = 0; j < points; ++j) {
        const double a = -2.0 * 3.141592653589793 * j / points;
        out.push_back({std::cos(a), std::sin(a)});
    }
    return out;
}

// A wavy outline that winds twice around its centre: it crosses itself, so it collides as its hull.
std::vector<Vec2> winding_outline(int points) {
    std::vector<Vec2> out;
    for (int j = 0; j < points; ++j) {
        const double a = 4.0 * 3.141592653589793 * j / points;
        const double r = 1.0 + 0.05 * ((j % 7) - 3) / 3.0;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

// Tiny discs on a loose lattice over a wide static floor, with `large` tall posts among them listed last.
std::vector<Body> mixed_sizes(int tiny, int large) {
    Scene s = empty_scene();
    add_body(s, BoxShape{400.0, 1.0}, {0.0, -0.5}, 1.0, true);
    for (int i = 0; i < tiny; ++i) {
        add_body(s, CircleShape{0.02}, {-100.0 + 0.1 * (i % 2000), 0.01 + 0.1 * (i / 2000)}, 0.01);
    }
    for (int i = 1; i < large; ++i)
        add_body(s, BoxShape{0.2, 20.0}, {-100.0 + i * 200.0 / large, 10.0}, 1.0, true);
    return s.bodies;
}

void time_pair_search(const char* name, const std::vector<Body>& bodies, PairSearch search) {
    const std::vector<BodyCollider> colliders = build_colliders(bodies);
    std::vector<Contact> contacts;
    ContactScratch scratch;
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    do {
        contacts.clear();
        find_contacts(bodies, colliders, contacts, scratch, search);
        ++runs;
    } while (seconds_since(start) < 0.3);
    std::printf("%-28s %6zu bodies %8zu contacts  %10.3f ms/detection\n", name, bodies.size(),
                contacts.size(), 1000.0 * seconds_since(start) / runs);
}

Scene circles_at_one_spot(int count) {
    Scene s = empty_scene();
    for (int i = 0; i < count; ++i) add_body(s, CircleShape{0.1}, {0.0, 0.0}, 1.0);
    return s;
}

// A battery feeding a ladder of series and shunt resistors.
CircuitSchematic ladder(int resistors) {
    CircuitSchematic s;
    add_component(s, Battery{12, 0.25, 1e6, 1.0}, 0, 0, 1);
    add_component(s, Ground{}, 0, 1, 0);
    add_wire(s, 0, -1, 1, -1);
    int x = 0;
    for (int placed = 0; placed + 1 < resistors; placed += 2) {
        add_component(s, Resistor{10.0 + placed}, x + 2, -1, 0);
        add_component(s, Resistor{100.0 + placed}, x + 3, 0, 1);
        add_wire(s, x + 1, 1, x + 3, 1);
        x += 2;
    }
    return s;
}

void time_circuit(const char* name, CircuitSchematic schematic) {
    const PortDrives drives;
    const OutputLoads loads;
    const double dt = 1.0 / 60.0 / 32.0;
    CircuitWorkspace workspace;  // kept from solve to solve, as a stepped scene keeps it
    int runs = 0;
    CircuitSolution last;
    const auto start = std::chrono::steady_clock::now();
    do {
        last = solve_circuit(schematic, drives, loads, dt, workspace);
        ++runs;
    } while (seconds_since(start) < 0.3);
    const double per = seconds_since(start) / runs;
    std::printf("%-28s %6zu parts  %6zu nodes  %10.3f ms/solve  %9.3f s per simulated s%s\n", name,
                schematic.components.size(), last.node_voltages.size(), 1000.0 * per, per * 32 * 60,
                last.too_large_nodes ? "  (too large: not solved)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::printf("physics_step at the default 32 substeps x 6 iterations\n");
    run_scene("polygon-20000-self-crossing", polygon_on_ground(winding_outline(20000), false), 4 * scale);
    run_scene("polygon-20000-clockwise", polygon_on_ground(clockwise_outline(20000), false), 4 * scale);
    run_scene("star-256", polygon_on_ground(star_polygon(128, 1.0, 0.8, 0.0), false), 30 * scale);
    run_scene("star-256-in-tank", polygon_on_ground(star_polygon(128, 1.0, 0.8, 0.0), true), 30 * scale);
    run_scene("circles-1000-at-one-spot", circles_at_one_spot(1000), 2 * scale);

    std::printf("\ncontact detection, one pass\n");
    const std::vector<Body> mixed = mixed_sizes(10000 * scale, 1);
    time_pair_search("one-large grid", mixed, PairSearch::Grid);
    time_pair_search("one-large all pairs", mixed, PairSearch::AllPairs);
    const std::vector<Body> walls = mixed_sizes(10000 * scale, 200);
    time_pair_search("200-large grid", walls, PairSearch::Grid);
    time_pair_search("200-large all pairs", walls, PairSearch::AllPairs);

    std::printf("\nsolve_circuit, one substep of 1/60 s / 32\n");
    time_circuit("mesh-15x15", testing::resistor_mesh(15));
    time_circuit("mesh-16x16", testing::resistor_mesh(16));
    time_circuit("ladder-2000-resistors", ladder(2000));
    time_circuit("mesh-32x32", testing::resistor_mesh(32));
    time_circuit("mesh-64x64", testing::resistor_mesh(64));
    time_circuit("mesh-200x200", testing::resistor_mesh(200));
    return 0;
}
