/*
 * Works out and writes the derived parts of a studio record: the present vector of a force, the
 * energies, a body's force report and the circuit boxes. The functions read the scene and the
 * runtime, change neither, and append to the caller's JsonOut. The energy and circuit writers each
 * write one complete value, so inside an object the caller writes the key first, while the body
 * report adds members to an object that is already open. Results that the runtime does not hold
 * are written as defaults.
 */
#include "studio/scene_views.h"

#include <algorithm>
#include <cmath>

#include "model/angles.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "physics/free_body.h"
#include "physics/previews.h"
#include "physics/refresh.h"

namespace kinora {

// Only a missing body gives nullopt. A disabled force still has its start point, with a zero
// vector.
std::optional<ForceDraw> force_draw(const Scene& scene, const BodyIndexMap& first_bodies,
                                    const AppliedForce& force, double sim_time) {
    const Body* body = indexed_body(scene.bodies, first_bodies, force.body_id);
    if (!body) return std::nullopt;
    ForceDraw draw{body_to_world(*body, force.local_point), {0.0, 0.0}};
    if (force.enabled) {
        double factor = 1.0;
        // At or below 1e-6 Hz the force is constant and its phase is ignored. Above that a cosine
        // scales it: 1 Hz with phase 0 gives a factor of -1 at 0.5 s, which turns the arrow round.
        if (force.frequency_hz > 1e-6) {
            factor = std::cos(deg_to_rad(force.phase_deg) + 2.0 * kPi * force.frequency_hz * sim_time);
        }
        double angle = deg_to_rad(force.angle_deg);
        // A force in the body's frame turns with the body, so its angle is added to the body's.
        if (force.local_frame) angle += body->angle;
        const double size = factor * force.magnitude;
        draw.vec = {size * std::cos(angle), size * std::sin(angle)};
    }
    return draw;
}

void write_energy_view(JsonOut& out, const SceneRuntime& runtime) {
    // w_nc is the change in total energy since e0, and 0 while e0 is unset: a total of 47 with e0
    // at 50 gives -3.
    const double total = runtime.total_energy();
    out.begin_object()
        .key("ek")
        .f64(runtime.ek)
        .key("ep_grav")
        .f64(runtime.ep_grav)
        .key("ep_elastic")
        .f64(runtime.ep_elastic)
        .key("total")
        .f64(total)
        .key("w_nc")
        .f64(runtime.e0 ? total - *runtime.e0 : 0.0)
        .end_object();
}

// Writes bare members, so the caller must have the body's object open and close it afterwards.
void write_body_force_report(JsonOut& out, const Scene& scene, const Body& body, const SceneRuntime& runtime,
                             const SupportLinks& links) {
    // Stands in for a body without a report, so that "telem" has the same members for each body.
    static const BodyReport kNoReport{};
    auto found = runtime.body_reports.find(body.id);
    const BodyReport& report = found == runtime.body_reports.end() ? kNoReport : found->second;
    out.key("telem").begin_object();
    for (const FreeBodyCategory& c : kFreeBodyCategories) {
        out.key(c.key).point(report.*c.field);
        // The applied forces' sum is no drawn category; the body records have it after the elastic force.
        if (c.field == &BodyReport::elastic) out.key("applied").point(report.applied);
    }
    out.key("net").point(report.net);
    out.key("accel").point(report.accel);
    out.key("ek").f64(report.ek);
    out.key("ep").f64(report.ep);
    out.end_object();
    out.key("weight_decomp");
    // The decomposition may be absent, and "weight_decomp" is then null. Its angle is converted to
    // degrees on writing.
    if (auto split = weight_decomposition(scene, body, runtime, links)) {
        out.begin_object()
            .key("total")
            .point(split->total)
            .key("normal")
            .point(split->normal)
            .key("tangential")
            .point(split->tangential)
            .key("alpha_deg")
            .f64(split->alpha * kDegPerRad)
            .end_object();
    } else {
        out.null();
    }
}

static void write_port(JsonOut& out, const CircuitPinSpot& port, bool linked, double voltage) {
    out.begin_object()
        .key("id")
        .u64(port.component_id)
        .key("name")
        .str(port.name)
        .key("pos")
        .point(port.pos)
        .key("linked_src")
        .boolean(linked)
        .key("voltage")
        .f64(voltage)
        .end_object();
}

static void write_link(JsonOut& out, Vec2 from, Vec2 to, bool active) {
    out.begin_object().key("from").point(from).key("to").point(to).key("active").boolean(active).end_object();
}

// Writes one box with its pins and the lines attached to them. Text is only ever appended, so the
// lines found while the ports are written wait in `links` until both port arrays are closed.
static void write_circuit_box(JsonOut& out, const Scene& scene, const SceneRuntime& runtime,
                              const CircuitModule& box) {
    const CircuitBoxLayout layout = circuit_box_layout(scene, box);
    const Vec2 center = layout.center;
    auto solved = runtime.circuit_solutions.find(box.id);
    // Null when the runtime has no solution for this box; power and output voltages are then
    // written as 0.
    const CircuitSolution* solution = solved == runtime.circuit_solutions.end() ? nullptr : &solved->second;

    struct Link {
        Vec2 from, to;
        bool active;
    };
    std::vector<Link> links;

    out.begin_object()
        .key("id")
        .u64(box.id)
        .key("label")
        .str(box.label)
        .key("center")
        .point(center)
        .key("size")
        .begin_array()
        .f64(layout.width)
        .f64(layout.height)
        .end_array()
        .key("total_power_w")
        .f64(solution ? solution->total_power : 0.0);
    out.key("input_ports").begin_array();
    for (const auto& port : layout.in_pins) {
        const CircuitInLink* link = nullptr;
        // The first link naming this port wins, and a link without a source leaves the port
        // unlinked.
        for (const auto& candidate : box.in_links) {
            if (candidate.port_comp_id == port.component_id) {
                link = &candidate;
                break;
            }
        }
        const bool linked = link && link->source;
        if (linked) {
            // The source may have no position to draw from; the port still counts as linked, but
            // no line is added.
            if (auto from = in_link_source_pos(scene, *link->source))
                links.push_back({*from, port.pos, true});
        }
        write_port(out, port, linked, 0.0);
    }
    out.end_array();
    out.key("output_ports").begin_array();
    for (const auto& port : layout.out_pins) {
        double voltage = 0.0;
        if (solution) {
            // A port without a reading keeps 0.
            for (const auto& reading : solution->out_ports) {
                if (reading.component_id == port.component_id) {
                    voltage = reading.voltage;
                    break;
                }
            }
        }
        // One output port can feed several devices, and each gets its own line.
        for (const auto& device : scene.electric_devices) {
            if (device.source_circuit_id == box.id && device.source_port_id == port.component_id) {
                // The sign of the voltage does not matter: -5 makes the line active, 0.2 does not.
                links.push_back({port.pos, device_world_pos(device, scene), std::abs(voltage) > 0.3});
            }
        }
        write_port(out, port, true, voltage);
    }
    out.end_array();
    out.key("links").begin_array();
    for (const auto& link : links) write_link(out, link.from, link.to, link.active);
    out.end_array();
    out.end_object();
}

void write_circuit_box_layout(JsonOut& out, const Scene& scene, const SceneRuntime& runtime) {
    out.begin_array();
    for (const auto& box : scene.circuits) write_circuit_box(out, scene, runtime, box);
    out.end_array();
}

}  // namespace kinora
