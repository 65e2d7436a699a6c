#include "services/frame_checks.h"

#include <cmath>
#include <string>

#include "circuit/solver.h"
#include "collision/contact.h"
#include "exports/text_format.h"

namespace kinora {

static bool finite_state(const Body& b) {
    return std::isfinite(b.pos.x) && std::isfinite(b.pos.y) && std::isfinite(b.angle) &&
           std::isfinite(b.vel.x) && std::isfinite(b.vel.y) && std::isfinite(b.omega);
}

static std::string at_time(const SceneRuntime& runtime) {
    return " at t = " + format_fixed(runtime.sim_time, 3) + " s";
}

// A box whose schematic the solver refused runs with its circuit missing: its lamps dark, its motors idle.
static Status check_circuit_sizes(const Scene& scene, const SceneRuntime& runtime) {
    for (const CircuitModule& box : scene.circuits) {
        const auto it = runtime.circuit_solutions.find(box.id);
        if (it == runtime.circuit_solutions.end() || it->second.too_large_nodes == 0) continue;
        return make_error("circuit box '" + display_text(box.label) + "' is too large to solve: its " +
                          std::to_string(it->second.too_large_nodes) + " nodes would need more than " +
                          std::to_string(kMaxEliminationEntries) + " matrix entries or " +
                          std::to_string(kMaxEliminationUpdates) + " elimination steps");
    }
    return ok_status();
}

// Positions and speeds can stay finite while the energies overflow (a radius or a cable end near the
// largest double): a report of NaN joules is no result either.
static Status check_energies(const Scene& scene, const SceneRuntime& runtime) {
    if (std::isfinite(runtime.ek) && std::isfinite(runtime.ep_grav) && std::isfinite(runtime.ep_elastic))
        return ok_status();
    // Only once the totals fail: a non-finite share makes its total non-finite too.
    for (const Body& b : scene.bodies) {
        const auto it = runtime.body_reports.find(b.id);
        if (b.is_static || it == runtime.body_reports.end()) continue;
        if (std::isfinite(it->second.ek) && std::isfinite(it->second.ep)) continue;
        return make_error("the simulation diverged: the energy of body '" + display_text(b.label) +
                          "' is no longer finite" + at_time(runtime));
    }
    return make_error("the simulation diverged: the scene's total energy is no longer finite" +
                      at_time(runtime));
}

Status check_frame_state(const Scene& scene, const SceneRuntime& runtime) {
    if (Status st = check_circuit_sizes(scene, runtime); !st) return st;
    // Bodies piled so densely that one substep would need more contacts than the detection handles: going
    // on would let them pass through each other.
    if (runtime.too_many_contacts) {
        return make_error("too many contacts" + at_time(runtime) + ": one detection pass met more than " +
                          std::to_string(kMaxContacts) +
                          " contacts or pairs of nearby bodies; spread the bodies out or use fewer");
    }
    // A state that overflowed (a very stiff spring, huge inputs) only turns into NaN everywhere.
    for (const Body& b : scene.bodies) {
        if (finite_state(b)) continue;
        return make_error("the simulation diverged: the state of body '" + display_text(b.label) +
                          "' is no longer finite" + at_time(runtime));
    }
    return check_energies(scene, runtime);
}

}  // namespace kinora
