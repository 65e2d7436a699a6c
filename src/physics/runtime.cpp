/*
 * Turns the state a step leaves behind into bounded histories per object id, and empties that
 * state to three different extents. Recording reads the report maps, so it belongs after the step
 * has filled them and before clear_reports; an object with no report is recorded with zero forces
 * and energies.
 */
#include "physics/runtime.h"

namespace kinora {

namespace {

template <typename T>
BoundedQueue<T>& history(std::unordered_map<uint64_t, BoundedQueue<T>>& map, uint64_t id, std::size_t cap) {
    // The capacity counts only when the id is new; a queue already there keeps its own.
    return map.try_emplace(id, cap).first->second;
}

}  // namespace

SceneRuntime new_scene_runtime() { return SceneRuntime{}; }

void record_telemetry(SceneRuntime& runtime, const Scene& scene) {
    if (!runtime.e0) runtime.e0 = runtime.total_energy();
    for (const Body& body : scene.bodies) {
        if (body.is_static) continue;
        BoundedQueue<Vec2>& trail = history(runtime.trails, body.id, kTrailCapacity);
        // The empty test must come first, since back() needs an entry. Distance is taken from the
        // last stored point, so slow motion adds up: at 0.02 m a frame, the second frame (0.04 m)
        // stores one.
        if (trail.empty() || length(body.pos - trail.back()) > kTrailStep) trail.push(body.pos);

        double accel = 0.0, ek = 0.0, ep = 0.0;
        const BodyReport* report = nullptr;
        if (auto it = runtime.body_reports.find(body.id); it != runtime.body_reports.end()) {
            report = &it->second;
            accel = length(report->accel);
            ek = report->ek;
            ep = report->ep;
        }
        const Vec2 v = reported_motion(body, report).vel;
        history(runtime.body_samples, body.id, kSampleCapacity)
            .push({runtime.sim_time, body.pos.x, body.pos.y, v.x, v.y, length(v), accel, ek, ep});
    }
    for (const Cable& cable : scene.cables) {
        const auto it = runtime.cable_reports.find(cable.id);
        // A zero is still pushed when the report is absent, so the history gains one entry per
        // call.
        const double tension = it != runtime.cable_reports.end() ? it->second.tension : 0.0;
        history(runtime.cable_tension_history, cable.id, kSampleCapacity).push({runtime.sim_time, tension});
    }
    for (const Spring& spring : scene.springs) {
        const auto it = runtime.spring_reports.find(spring.id);
        const double force = it != runtime.spring_reports.end() ? it->second.force : 0.0;
        history(runtime.spring_force_history, spring.id, kSampleCapacity).push({runtime.sim_time, force});
    }
}

void clear_telemetry(SceneRuntime& runtime) {
    runtime.sim_time = 0.0;
    runtime.e0.reset();
    runtime.trails.clear();
    runtime.body_samples.clear();
    runtime.cable_tension_history.clear();
    runtime.spring_force_history.clear();
}

void reset_runtime(SceneRuntime& runtime) {
    clear_telemetry(runtime);
    // Left in place, these would carry the old run's ropes and contacts into the new run's first
    // step.
    runtime.cable_states.clear();
    runtime.held_faces.clear();
    runtime.face_allowances.clear();
    runtime.rest_anchors.clear();
}

void clear_reports(SceneRuntime& runtime) {
    runtime.body_reports.clear();
    runtime.spring_reports.clear();
    runtime.cable_reports.clear();
    runtime.belt_reports.clear();
    runtime.rod_reports.clear();
    runtime.pin_reports.clear();
}

}  // namespace kinora
