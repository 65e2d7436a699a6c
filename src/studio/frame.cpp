/*
 * Steps the simulation and writes the JSON texts that report it. step_studio changes the scene and
 * runtime, then records one energy sample for the whole batch. build_frame_delta reports the state
 * those steps left, with only the latest graph sample, while build_telemetry_history writes the
 * stored samples in full. Both builders take the state as const, so they can be called between
 * steps without affecting the simulation.
 */
#include "studio/frame.h"

#include <algorithm>

#include "editor/field_ranges.h"
#include "model/editing.h"
#include "model/paths.h"
#include "physics/world_step.h"
#include "services/frame_checks.h"
#include "services/last_step.h"
#include "studio/scene_views.h"

namespace kinora {

// The order of the values must match the sample's fields: time, kinetic, gravitational, elastic,
// total. build_telemetry_history later writes them as t, ek, ep, ee and etot.
void append_energy_sample(StudioState& state) {
    const SceneRuntime& runtime = state.doc.runtime;
    state.energy_history.push(
        {runtime.sim_time, runtime.ek, runtime.ep_grav, runtime.ep_elastic, runtime.total_energy()});
}

// The speed scales the length of a step, not the number of steps: at a speed of 0.5, if the range
// allows it, each step covers half a frame's time. A request for 0 steps runs one, and a large one
// is cut to kMaxStepsPerCommand.
Status step_studio(StudioState& state, uint32_t steps) {
    const double dt = studio_range(kSimSpeed).clamp(state.sim_speed) * kFrameSeconds;
    const uint32_t n = steps == 0 ? 1 : std::min(steps, kMaxStepsPerCommand);
    Status health = ok_status();
    // The check follows each step, so a batch ends at the first bad state. If the third of ten
    // steps fails, the other seven are not run, and the state is left as the third step made it.
    for (uint32_t i = 0; i < n && health; ++i) {
        physics_step(state.doc.scene, state.doc.runtime, dt);
        health = check_frame_state(state.doc.scene, state.doc.runtime);
    }
    // One sample is added per call, however many steps ran, and also when the last of them failed
    // its check.
    append_energy_sample(state);
    // Play is switched off on failure, so the flag no longer asks for more steps from a state that
    // failed its check.
    if (!health) state.playing = false;
    return health;
}

// Shared by the frame record and the full history, so a sample has the same keys in both.
static void write_graph_sample(JsonOut& out, const TelemetrySample& s) {
    out.begin_object()
        .key("t")
        .f64(s.t)
        .key("x")
        .f64(s.x)
        .key("y")
        .f64(s.y)
        .key("vx")
        .f64(s.vx)
        .key("vy")
        .f64(s.vy)
        .key("speed")
        .f64(s.speed)
        .key("accel")
        .f64(s.accel)
        .end_object();
}

// The selected body, else the first dynamic one.
static std::optional<uint64_t> graph_body(const StudioState& state) {
    // A selected body is taken even when static, and its id is not looked up in the scene; the
    // caller copes with an id that has no samples.
    if (state.doc.selection && state.doc.selection->kind == SelectionKind::Body)
        return state.doc.selection->id;
    for (const auto& body : state.doc.scene.bodies) {
        if (!body.is_static) return body.id;
    }
    return std::nullopt;
}

// [id, a, b] for links whose two ends resolve.
template <typename Link>
static void write_link_tuples(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies,
                              const std::vector<Link>& links) {
    // A link with an unresolved end is left out, so the array can be shorter than the list.
    // Entries must be matched by their id, not by position.
    out.begin_array();
    for (const auto& link : links) {
        auto a = anchor_world_point(scene, first_bodies, link.a);
        auto b = anchor_world_point(scene, first_bodies, link.b);
        if (a && b) out.begin_array().u64(link.id).point(*a).point(*b).end_array();
    }
    out.end_array();
}

// Builds the record in one pass over each list, sharing the index maps between the lookups. Apart
// from the bodies, most items are short arrays that start with the id, so the order of values
// within them is part of the format.
std::string build_frame_delta(const StudioState& state) {
    const Scene& scene = state.doc.scene;
    const SceneRuntime& runtime = state.doc.runtime;
    JsonOut out;
    out.begin_object().key("sim_time").f64(runtime.sim_time).key("energy");
    write_energy_view(out, runtime);
    // Bodies and connectors by id once for the whole record: a scan per link costs links × bodies.
    const SupportLinks links = support_links(scene);
    // This is a reference into links, so links must stay alive as long as the map is used.
    const BodyIndexMap& first_bodies = links.first_bodies;
    const BodyIndexMap first_connectors = first_index_by_id(scene.belt_connectors);
    out.key("bodies").begin_array();
    for (const auto& body : scene.bodies) {
        // Static bodies are left out, except pulleys, whose pulley_spin is reported even when the
        // body itself is fixed.
        if (body.is_static && !std::holds_alternative<PulleyShape>(body.shape)) continue;
        out.begin_object()
            .key("id")
            .u64(body.id)
            .key("pos")
            .point(body.pos)
            .key("angle")
            .f64(body.angle)
            .key("pulley_spin")
            .f64(body.pulley_spin)
            .key("vel")
            .point(reported_motion(runtime, body).vel);
        write_body_force_report(out, scene, body, runtime, links);
        out.end_object();
    }
    out.end_array();
    out.key("springs");
    write_link_tuples(out, scene, first_bodies, scene.springs);
    out.key("cables").begin_array();
    // A cable that gives no drawing is skipped; the flag after its points says whether it is taut.
    for (const auto& cable : scene.cables) {
        if (auto draw = cable_draw(scene, runtime, cable)) {
            out.begin_array().u64(cable.id).points(draw->points).boolean(draw->taut).end_array();
        }
    }
    out.end_array();
    out.key("belts").begin_array();
    for (const auto& belt : scene.belts) {
        if (auto path = belt_path(scene, first_bodies, first_connectors, belt))
            out.begin_array().u64(belt.id).points(path->points).end_array();
    }
    out.end_array();
    out.key("rods");
    write_link_tuples(out, scene, first_bodies, scene.rods);
    out.key("belt_connectors").begin_array();
    // Connectors have no unresolved case here: each one in the list gets an entry, unlike the
    // belts and pins.
    for (const auto& connector : scene.belt_connectors) {
        out.begin_array()
            .u64(connector.id)
            .point(connector_world_pos(scene, first_bodies, connector))
            .end_array();
    }
    out.end_array();
    out.key("pins").begin_array();
    for (const auto& pin : scene.pins) {
        if (auto at = pin_world_pos(scene, first_bodies, pin))
            out.begin_array().u64(pin.id).point(*at).end_array();
    }
    out.end_array();
    out.key("forces").begin_array();
    // The force is evaluated at the current simulation time, so the arrow belongs to the same
    // moment as the positions above.
    for (const auto& force : scene.forces) {
        if (auto draw = force_draw(scene, first_bodies, force, runtime.sim_time)) {
            out.begin_array().u64(force.id).point(draw->start).point(draw->vec).end_array();
        }
    }
    out.end_array();
    out.key("circuits");
    write_circuit_box_layout(out, scene, runtime);
    out.key("electric_devices").begin_array();
    for (const auto& device : scene.electric_devices) {
        out.begin_array()
            .u64(device.id)
            .point(device_world_pos(device, scene))
            .f64(device_power(runtime, device.id))
            .end_array();
    }
    out.end_array();
    const auto graph_id = graph_body(state);
    out.key("graph_body_id");
    if (graph_id) {
        out.u64(*graph_id);
    } else {
        out.null();
    }
    out.key("graph_sample");
    // With no graph body the end iterator stands in for the lookup, so one test covers both that
    // case and a body without an entry. The empty test must come before back(), which needs at
    // least one sample.
    auto history = graph_id ? runtime.body_samples.find(*graph_id) : runtime.body_samples.end();
    if (history != runtime.body_samples.end() && !history->second.empty()) {
        write_graph_sample(out, history->second.back());
    } else {
        out.null();
    }
    out.end_object();
    return out.take();
}

// Writes the energy samples as an array and the body samples as an object keyed by id, each list
// in stored order.
std::string build_telemetry_history(const StudioState& state) {
    JsonOut out;
    out.begin_object().key("energies").begin_array();
    for (const auto& e : state.energy_history) {
        out.begin_object()
            .key("t")
            .f64(e.t)
            .key("ek")
            .f64(e.ek)
            .key("ep")
            .f64(e.ep)
            .key("ee")
            .f64(e.ee)
            .key("etot")
            .f64(e.etot)
            .end_object();
    }
    out.end_array().key("bodies").begin_object();
    // In id order, so that equal states give equal texts.
    std::vector<uint64_t> ids;
    for (const auto& entry : state.doc.runtime.body_samples) ids.push_back(entry.first);
    // The ids are sorted as numbers, before they become text keys: 2 comes before 10, where
    // sorting the texts would put "10" first.
    std::sort(ids.begin(), ids.end());
    for (uint64_t id : ids) {
        out.key(std::to_string(id)).begin_array();
        // The ids were collected from this same map, so at() finds each of them and does not
        // throw.
        for (const auto& s : state.doc.runtime.body_samples.at(id)) write_graph_sample(out, s);
        out.end_array();
    }
    out.end_object().end_object();
    return out.take();
}

}  // namespace kinora
