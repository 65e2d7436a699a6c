/*
 * Builds the JSON records with which agents see a session, reading the scene and runtime without
 * changing either. The scene holds the objects, the runtime holds reports keyed by the same ids;
 * find_report joins the two and gives null where there is no report, which each entry builder
 * covers with a fallback. telemetry_json answers with measured values for moving bodies, springs,
 * cables and belts, while inspect_scene_json gives the wider picture, with most objects in their
 * scene-file form.
 */
#include "mcp/records.h"

#include <cmath>

#include "model/angles.h"
#include "model/geometry.h"
#include "physics/free_body.h"
#include "presets/registry.h"
#include "scene_file/record_values.h"

namespace kinora {

namespace {

Json rounded_pair(Vec2 v) { return Json::array({round4(v.x), round4(v.y)}); }

template <typename Report>
const Report* find_report(const std::unordered_map<uint64_t, Report>& reports, uint64_t id) {
    const auto it = reports.find(id);
    return it == reports.end() ? nullptr : &it->second;
}

template <typename Record, typename ToValue>
Json records_value(const std::vector<Record>& records, ToValue to_value) {
    Json out = Json::array();
    for (const Record& r : records) out.push_back(to_value(r));
    return out;
}

Json spring_entry(const Spring& spring, const SpringReport* report) {
    Json j = Json::object();
    j["id"] = spring.id;
    j["label"] = spring.label;
    // Without a report the spring reads as unstretched and free of force, so the keys are there in
    // either case.
    j["extension_m"] = round4(report ? report->extension : 0.0);
    j["force_n"] = round4(report ? report->force : 0.0);
    return j;
}

Json cable_entry(const Cable& cable, const CableReport* report) {
    Json j = Json::object();
    j["id"] = cable.id;
    j["label"] = cable.label;
    // With no report the cable's own length stands in for the measured one, and it counts as slack
    // with no tension.
    j["current_length_m"] = round4(report ? report->length : cable.length);
    j["tension_n"] = round4(report ? report->tension : 0.0);
    j["is_taut"] = report ? report->taut : false;
    return j;
}

Json belt_entry(const Belt& belt, const BeltReport* report) {
    Json j = Json::object();
    j["id"] = belt.id;
    j["label"] = belt.label;
    j["connectors"] = static_cast<uint64_t>(belt.nodes.size());
    // Falls back to the rest length, in the same way as a cable does to its own length.
    j["current_length_m"] = round4(report ? report->length : belt.rest_length);
    j["belt_speed_ms"] = round4(report ? report->speed : 0.0);
    j["tension_n"] = round4(report ? report->tension : 0.0);
    return j;
}

}  // namespace

// For example, 1.23456 becomes 12345.6, is rounded to 12346 and comes out as 1.2346. Non-finite
// values are replaced first because JSON has no way to write NaN or infinity as a number.
double round4(double value) {
    if (!std::isfinite(value)) return 0.0;
    return std::round(value * 10000.0) / 10000.0;
}

// `report` may be null. The record then lacks `forces_n` and `accel`, so readers must treat both
// keys as optional.
Json body_json(const Body& body, const BodyReport* report) {
    const double area = shape_area(body.shape);
    Json j = Json::object();
    j["id"] = body.id;
    j["label"] = body.label;
    j["shape"] = body_shape_to_value(body.shape);
    j["pos"] = rounded_pair(body.pos);
    const BodyMotion motion = reported_motion(body, report);
    j["vel"] = rounded_pair(motion.vel);
    // Computed from the unrounded velocity, so the rounding of the two components does not add up
    // in the speed.
    j["speed"] = round4(std::sqrt(motion.vel.x * motion.vel.x + motion.vel.y * motion.vel.y));
    j["angle_deg"] = round4(body.angle * kDegPerRad);
    j["omega"] = round4(motion.omega);
    j["mass"] = round4(body.mass);
    j["area"] = round4(area);
    // Density is derived, not stored: mass 6 on area 2 gives 3. The lower bound on the area
    // prevents a division by zero for a shape without area.
    j["density"] = round4(body.mass / std::max(area, 1e-9));
    j["is_static"] = body.is_static;
    j["mu_s"] = round4(body.mu_s);
    j["mu_k"] = round4(body.mu_k);
    j["restitution"] = round4(body.restitution);
    if (report) {
        Json forces = Json::object();
        // Each category brings its key and a pointer to the matching member of the report, so a
        // category added to the table appears here without further change. `applied` and `net` are
        // added by hand after the loop.
        for (const FreeBodyCategory& c : kFreeBodyCategories) forces[c.key] = rounded_pair(report->*c.field);
        forces["applied"] = rounded_pair(report->applied);
        forces["net"] = rounded_pair(report->net);
        j["forces_n"] = std::move(forces);
        j["accel"] = rounded_pair(report->accel);
    }
    return j;
}

Json energy_json(const SceneRuntime& runtime) {
    const double total = runtime.total_energy();
    Json j = Json::object();
    j["kinetic_j"] = round4(runtime.ek);
    j["potential_grav_j"] = round4(runtime.ep_grav);
    j["potential_elastic_j"] = round4(runtime.ep_elastic);
    j["total_j"] = round4(total);
    // The difference is taken before rounding. With a total of 10.00006 and a start of 10.00004
    // the drift is 0, whereas rounding both first would show 0.0001. Without a stored starting
    // energy it is 0 as well.
    j["drift_j"] = runtime.e0 ? round4(total - *runtime.e0) : 0.0;
    return j;
}

Json telemetry_json(const McpSession& session) {
    const Scene& scene = session.scene;
    const SceneRuntime& runtime = session.runtime;
    Json dynamic = Json::array();
    for (const Body& body : scene.bodies) {
        // Static bodies are left out here; inspect_scene_json lists them too.
        if (!body.is_static) dynamic.push_back(body_json(body, find_report(runtime.body_reports, body.id)));
    }
    Json j = Json::object();
    j["scene"] = scene.name;
    j["sim_time"] = round4(runtime.sim_time);
    j["energy"] = energy_json(runtime);
    j["dynamic_bodies"] = std::move(dynamic);
    j["springs"] = records_value(scene.springs, [&](const Spring& s) {
        return spring_entry(s, find_report(runtime.spring_reports, s.id));
    });
    j["cables"] = records_value(scene.cables, [&](const Cable& c) {
        return cable_entry(c, find_report(runtime.cable_reports, c.id));
    });
    j["belts"] = records_value(
        scene.belts, [&](const Belt& b) { return belt_entry(b, find_report(runtime.belt_reports, b.id)); });
    return j;
}

Json inspect_scene_json(const McpSession& session) {
    const Scene& scene = session.scene;
    const SceneRuntime& runtime = session.runtime;
    Json j = Json::object();
    j["name"] = scene.name;
    j["sim_time"] = round4(runtime.sim_time);
    j["settings"] = world_settings_to_value(scene.settings);
    // Bodies go through body_json and so carry rounded, current values and forces. The lists below
    // use the scene-file converters instead and hold no measured values from the reports.
    j["bodies"] = records_value(
        scene.bodies, [&](const Body& b) { return body_json(b, find_report(runtime.body_reports, b.id)); });
    j["springs"] = records_value(scene.springs, spring_to_value);
    j["cables"] = records_value(scene.cables, cable_to_value);
    j["belt_connectors"] = records_value(scene.belt_connectors, belt_connector_to_value);
    j["belts"] = records_value(scene.belts, belt_to_value);
    j["rods"] = records_value(scene.rods, rod_to_value);
    j["pins"] = records_value(scene.pins, pin_joint_to_value);
    j["forces"] = records_value(scene.forces, applied_force_to_value);
    j["fluids"] = records_value(scene.fluids, fluid_zone_to_value);
    j["electric_devices"] = records_value(scene.electric_devices, electric_device_to_value);
    // Circuits are given only as a count, unlike the lists above.
    j["circuits"] = static_cast<uint64_t>(scene.circuits.size());
    j["energy"] = energy_json(runtime);
    return j;
}

// Depends on the built-in table alone, not on a session, and keeps the order of that table.
Json preset_catalog_json() {
    Json out = Json::array();
    for (const PresetInfo& info : kPresets) {
        Json j = Json::object();
        j["slug"] = std::string(info.slug);
        j["title"] = std::string(info.title);
        j["summary"] = std::string(info.summary);
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace kinora
