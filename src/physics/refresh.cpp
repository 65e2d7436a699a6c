/*
 * Recomputes the runtime's readings from the scene's present poses without moving anything.
 * Contacts come first, since they give the support normals and the set of touching bodies; then
 * each body gets a fresh report, to which forces and springs add their shares. Net force and
 * acceleration follow once those shares are in, and circuits are solved last, on copies of the
 * scene. Several steps rely on this order, so a new force must be added before the net force loop.
 */
#include "physics/refresh.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>

#include "collision/contact.h"
#include "collision/prepare_contacts.h"
#include "model/applied_force.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"
#include "physics/detail/body_reports.h"
#include "physics/detail/contacts.h"
#include "physics/detail/electrics.h"
#include "physics/detail/forces.h"
#include "physics/detail/step_context.h"

namespace kinora {

void refresh_runtime(const Scene& scene, SceneRuntime& runtime) {
    clear_reports(runtime);
    // Both are filled again only when the scene has circuits or devices, so without this a scene
    // that lost them would keep old readings.
    runtime.circuit_solutions.clear();
    runtime.device_outputs.clear();
    runtime.cable_states.clear();     // segmented cables start over from their paths
    runtime.held_faces.clear();       // an edit may have moved what rested
    runtime.face_allowances.clear();  // and what it overlaps is old overlap, to push out slowly
    runtime.rest_anchors.clear();     // and where it came to rest

    // Support normals from the contacts at the current poses; pinned pairs never touch.
    std::unordered_map<uint64_t, std::optional<Vec2>> support;
    // One entry per body in the order of scene.bodies; the buoyancy loop below indexes it by the
    // same i.
    const std::vector<SharedPieces> pieces = frame_pieces(runtime.piece_cache, scene.bodies);
    StepContext& kept = runtime.step_scratch.context();
    // The list lives in the runtime's scratch context, so its storage is reused between refreshes
    // and it must be emptied before use.
    std::vector<Contact>& contacts = kept.refresh_contacts;
    contacts.clear();
    runtime.too_many_contacts =
        !find_contacts(scene.bodies, build_colliders(scene.bodies, pieces), contacts, kept.refresh_scratch);
    // Must come before the loop below, or an excluded pair would give support and count as
    // touching.
    remove_excluded_contacts(contacts, scene.bodies, excluded_pairs(scene));
    for (const Contact& c : contacts) {
        const Body& a = scene.bodies[c.body_a];
        const Body& b = scene.bodies[c.body_b];
        if (!a.is_static) {
            // The slot is made before the normal is tested, so a body touched only from the side
            // or from above still has an entry, with no normal. The circuit step takes its
            // touching bodies from these keys.
            auto& slot = support[a.id];
            // The contact normal points from a towards b, so a is held up when it points down, and
            // gets the reverse; b is held up when it points up.
            if (c.normal.y < -kSupportMinUp) offer_support_normal(slot, -c.normal);
        }
        if (!b.is_static) {
            auto& slot = support[b.id];
            if (c.normal.y > kSupportMinUp) offer_support_normal(slot, c.normal);
        }
    }

    const double g = scene.settings.gravity;
    double ek = 0.0, ep = 0.0, elastic = 0.0;
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        const Body& body = scene.bodies[i];
        BodyReport r;
        if (!body.is_static) {
            const double m = body.mass;
            r.gravity = {0.0, -m * g};
            double lift = 0.0;
            for (const FluidZone& zone : scene.fluids) {
                const SubmergedRegion sub = submerged_region(zone, body, *pieces[i]);
                // Each zone adds its own share, so overlapping zones sum. A submerged area of 0.5
                // at density 1000 and g = 10 lifts with 5000.
                if (sub.area > 1e-6) lift += sub.area * zone.density * g;
            }
            r.buoyancy = {0.0, lift};
            // The floor on the mass keeps a massless body from passing zero to the inertia.
            set_body_energies(r, body, shape_inertia(body.shape, std::max(m, 1e-9)), g);
            if (const auto it = support.find(body.id); it != support.end()) r.support_normal = it->second;
            ek += r.ek;
            ep += r.ep;
        }
        // This replaces the whole report, so it has to run before the loops that add applied and
        // elastic forces. Static bodies get an entry too, with default values.
        runtime.body_reports[body.id] = r;
    }

    // Bodies and connectors by id, the first of a repeated id as a scan finds it.
    const bool links = !scene.forces.empty() || !scene.springs.empty() || !scene.cables.empty() ||
                       !scene.belts.empty() || !scene.rods.empty();
    // When links is false, the loops that would look up a body have nothing to visit, so the empty
    // map is never consulted.
    const BodyIndexMap first_bodies = links ? first_index_by_id(scene.bodies) : BodyIndexMap{};
    for (const AppliedForce& f : scene.forces) {
        const Body* body = indexed_body(scene.bodies, first_bodies, f.body_id);
        if (!body || !f.enabled) continue;
        runtime.body_reports[body->id].applied += applied_force_vector(f, *body, runtime.sim_time);
    }

    for (const Spring& spring : scene.springs) {
        const auto a = anchor_world_point(scene, first_bodies, spring.a);
        const auto b = anchor_world_point(scene, first_bodies, spring.b);
        // A spring with a missing end gets no report and adds neither force nor energy.
        if (!a || !b) continue;
        const Vec2 d = *b - *a;
        const double len = length(d);
        const double x = len - spring.rest_length;
        const double f = spring_slack(spring, x) ? 0.0 : spring.k * x;
        elastic += spring_energy(spring, x);
        // With k = 100, rest length 1 and ends 1.5 apart, x is 0.5 and f is 50: a is pulled
        // towards b and b towards a with 50 each. Compressed, f is negative and both are pushed
        // apart. Coincident ends have no direction, so the force is zero instead of a division by
        // zero.
        const Vec2 force = len > 1e-12 ? d * (f / len) : Vec2{};
        // Both ends are found, so a body anchor's body exists.
        if (const auto id = anchor_body_id(spring.a)) runtime.body_reports[*id].elastic += force;
        if (const auto id = anchor_body_id(spring.b)) runtime.body_reports[*id].elastic -= force;
        runtime.spring_reports[spring.id] = {len, x, std::abs(f)};
    }

    for (const Cable& cable : scene.cables) {
        auto path = cable_path(scene, first_bodies, cable);
        if (!path) continue;
        // The small margin lets a cable at its full length read as taut despite rounding: with
        // length 2, a path of 1.99995 is taut. weight_decomposition skips cables reported as not
        // taut.
        const bool taut = path->length >= cable.length - 0.0001;
        runtime.cable_reports[cable.id] = {std::move(path->points), path->length, 0.0, taut};
    }
    const BodyIndexMap first_connectors =
        scene.belts.empty() ? BodyIndexMap{} : first_index_by_id(scene.belt_connectors);
    for (const Belt& belt : scene.belts) {
        auto path = belt_path(scene, first_bodies, first_connectors, belt);
        if (path) runtime.belt_reports[belt.id] = {std::move(path->points), path->length, 0.0, 0.0};
    }

    for (const Rod& rod : scene.rods) {
        const auto a = anchor_world_point(scene, first_bodies, rod.a);
        const auto b = anchor_world_point(scene, first_bodies, rod.b);
        if (a && b) runtime.rod_reports[rod.id] = {length(*b - *a), 0.0};
    }
    for (const PinJoint& pin : scene.pins) runtime.pin_reports[pin.id] = {};

    for (const Body& body : scene.bodies) {
        BodyReport& r = runtime.body_reports[body.id];
        // Runs after the force and spring loops, because both add to these reports.
        r.net = net_force(r);
        // Static and nearly massless bodies get zero acceleration, which also avoids dividing by a
        // zero mass.
        r.accel = body.is_static || !(body.mass > 1e-9) ? Vec2{} : r.net / body.mass;
    }

    runtime.ek = ek;
    runtime.ep_grav = ep;
    runtime.ep_elastic = elastic;

    // Circuits: two uncommitted runs on throwaway copies; the second lets lamp light reach light sensors.
    // Without boxes or devices both runs are empty, so the copies are skipped.
    if (!scene.circuits.empty() || !scene.electric_devices.empty()) {
        BodyIndexMap body_index;
        for (std::size_t i = 0; i < scene.bodies.size(); ++i) body_index[scene.bodies[i].id] = i;
        ContactBodies touching;
        // Takes every key, including bodies whose slot holds no support normal.
        for (const auto& [id, slot] : support) touching.insert(id);
        Scene first_copy = scene;
        CircuitWorkspace& circuits = kept.circuit_workspace;
        const ElectricsResult first = step_electrics(first_copy, body_index, touching, {}, false, 1.0 / 60.0,
                                                     nullptr, SolutionDetail::Ports, &circuits);
        // A fresh copy, so the second run starts from the scene itself and not from what the first
        // run left. Only the first run's outputs carry over.
        Scene second_copy = scene;
        ElectricsResult second = step_electrics(second_copy, body_index, touching, first.outputs, false,
                                                1.0 / 60.0, nullptr, SolutionDetail::Full, &circuits);
        runtime.circuit_solutions = std::move(second.solutions);
        runtime.device_outputs = std::move(second.outputs);
    }

    // Comes after the energies are stored, so that the reference is taken from the refreshed
    // values. Once the clock has moved, e0 is left alone.
    if (runtime.sim_time == 0.0) runtime.e0 = runtime.total_energy();
}

}  // namespace kinora
