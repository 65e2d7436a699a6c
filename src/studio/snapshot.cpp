/*
 * Writes the complete studio state as one JSON object, from the clock and settings through each
 * kind of scene item to the circuits and devices. write_studio_snapshot builds the id lookups once
 * and hands them to one writer per kind. Those writers let write_view output a record's plain
 * fields and use hooks to put computed values, such as world points, in the place of stored ones.
 * Springs, cables, belts, rods, pins and forces whose geometry cannot be resolved are left out of
 * their arrays. The state is only read.
 */
#include "studio/snapshot.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "model/editing.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/text.h"
#include "model/version.h"
#include "physics/previews.h"
#include "physics/refresh.h"
#include "services/last_step.h"
#include "studio/record_views.h"
#include "studio/scene_views.h"

namespace kinora {

// The names are indexed by the enum's value, so they must stand in the order of SelectionKind. A
// value past the end gives "Body".
const char* selection_kind_name(SelectionKind kind) {
    static constexpr const char* kNames[] = {"Body",  "Spring",  "Cable",         "BeltConnector",
                                             "Belt",  "Rod",     "Pin",           "Force",
                                             "Fluid", "Circuit", "ElectricDevice"};
    const auto index = static_cast<size_t>(kind);
    return index < std::size(kNames) ? kNames[index] : "Body";
}

void write_selection(JsonOut& out, const Selection& selection) {
    out.begin_object()
        .key("kind")
        .str(selection_kind_name(selection.kind))
        .key("id")
        .u64(selection.id)
        .end_object();
}

// Where launch previews stop: the top of the highest static body labelled "ground", else -2 m.
static double ground_level(const Scene& scene) {
    // Negative infinity means no ground found yet, since any finite top is above it. Tops at 0 and
    // 1.5 give 1.5; if the level is still not finite after the loop, -2 is returned. The label is
    // compared without regard to ASCII case.
    double level = -std::numeric_limits<double>::infinity();
    for (const auto& body : scene.bodies) {
        if (body.is_static && ascii_lower(body.label) == "ground") {
            level = std::max(level, body_world_bounds(body).max.y);
        }
    }
    return std::isfinite(level) ? level : -2.0;
}

// Writes one body: its view fields, its outline, the force report, the launch preview and the
// trail. `ground` and `links` are the same for all bodies, so the caller works them out once.
static void write_body(JsonOut& out, const Scene& scene, const SceneRuntime& runtime, const Body& body,
                       double ground, const SupportLinks& links) {
    const double area = shape_area(body.shape);
    // Empty for a shape that has no polygon outline; both polygon members are then null.
    const auto outline = shape_outline(body.shape);
    // Velocity and spin are shown as the runtime reports them, which is why hooks below replace
    // the body's own `vel` and `omega`.
    const BodyMotion motion = reported_motion(runtime, body);
    out.begin_object();
    write_view(out, body, view_at<&Body::shape>([&](std::string_view) {
                   // The shape's sizes as a value object of the page keeps them, members in key order.
                   std::visit(
                       [&](const auto& kind) {
                           // The visit picks the shape's actual type, and that type's field list
                           // supplies both the kind name and the parameters. A new shape type
                           // therefore needs a field list, but no change here.
                           out.key("shape_kind")
                               .str(RecordFields<std::decay_t<decltype(kind)>>::list.type_name)
                               .key("shape_params")
                               .begin_object();
                           write_sorted_view(out, kind);
                           out.end_object();
                       },
                       body.shape);
               }),
               view_at<&Body::vel>([&](std::string_view key) { out.key(key).point(motion.vel); }),
               view_at<&Body::omega>([&](std::string_view key) { out.key(key).f64(motion.omega); }),
               view_at<&Body::mass>([&](std::string_view key) {
                   // Area, density and inertia are not stored, so they are derived here and follow
                   // the mass. A mass of 2 over an area of 0.5 gives a density of 4. The 1e-9
                   // floors keep a zero area out of the division and a zero mass out of the
                   // inertia.
                   out.key(key)
                       .f64(body.mass)
                       .key("area")
                       .f64(area)
                       .key("density")
                       .f64(body.mass / std::max(area, 1e-9))
                       .key("inertia")
                       .f64(shape_inertia(body.shape, std::max(body.mass, 1e-9)));
               }));
    out.key("local_poly");
    if (outline) {
        out.points(*outline);
        out.key("polygon_world").begin_array();
        // The same vertices in the same order as "local_poly", moved by the body's position and
        // angle.
        for (const auto& v : *outline) out.point(body_to_world(body, v));
        out.end_array();
    } else {
        out.null().key("polygon_world").null();
    }
    // Adds "telem" and "weight_decomp" to the body object, which must still be open here.
    write_body_force_report(out, scene, body, runtime, links);
    out.key("projectile_arc");
    // The preview starts from the body's stored velocity, not the reported one. Static bodies and
    // those at 0.25 or slower get an empty array, so the member is present either way.
    if (!body.is_static && length(body.vel) > 0.25) {
        out.points(projectile_arc_points(body.pos.x, body.pos.y, body.vel.x, body.vel.y,
                                         scene.settings.gravity, scene.settings.air_drag, ground)
                       .points);
    } else {
        out.begin_array().end_array();
    }
    auto trail = runtime.trails.find(body.id);
    out.key("trail");
    // A body without a recorded trail gets an empty array, not null.
    if (trail == runtime.trails.end()) {
        out.begin_array().end_array();
    } else {
        out.points(trail->second);
    }
    out.end_object();
}

static void write_settings(JsonOut& out, const WorldSettings& settings) {
    out.begin_object();
    write_view(out, settings);
    out.end_object();
}

static void write_fluids(JsonOut& out, const Scene& scene) {
    out.begin_array();
    for (const auto& fluid : scene.fluids) {
        out.begin_object();
        write_view(out, fluid);
        out.end_object();
    }
    out.end_array();
}

// A link's two ends as world points, `a_world` and `b_world` in the place of its anchors.
template <class R>
static void write_two_ended(JsonOut& out, const R& link, Vec2 a, Vec2 b) {
    out.begin_object();
    // The hooks ignore the key they are given because the members get new names. Each is written
    // where its anchor's row stands in the field list.
    write_view(out, link, view_at<&R::a>([&](std::string_view) { out.key("a_world").point(a); }),
               view_at<&R::b>([&](std::string_view) { out.key("b_world").point(b); }));
    out.end_object();
}

static void write_springs(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies) {
    out.begin_array();
    for (const auto& spring : scene.springs) {
        auto a = anchor_world_point(scene, first_bodies, spring.a);
        auto b = anchor_world_point(scene, first_bodies, spring.b);
        // Both ends must resolve; a spring with one dangling anchor is left out whole.
        if (a && b) write_two_ended(out, spring, *a, *b);
    }
    out.end_array();
}

static void write_cables(JsonOut& out, const Scene& scene, const SceneRuntime& runtime) {
    out.begin_array();
    for (const auto& cable : scene.cables) {
        // Path, tension and tautness come from one cable_draw result, so they describe the same
        // state. Without a result the cable is skipped before its object is opened, which keeps
        // the array well formed.
        auto draw = cable_draw(scene, runtime, cable);
        if (!draw) continue;
        out.begin_object();
        write_view(out, cable, view_at<&Cable::a>([&](std::string_view) {
                       out.key("path_points").points(draw->points);
                   }));
        out.key("tension").f64(draw->tension).key("is_taut").boolean(draw->taut).end_object();
    }
    out.end_array();
}

// No connector is skipped, because connector_world_pos yields a point for each of them.
static void write_connectors(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies) {
    out.begin_array();
    for (const auto& connector : scene.belt_connectors) {
        out.begin_object();
        write_view(out, connector, view_at<&BeltConnector::pos>([&](std::string_view key) {
                       out.key(key).point(connector_world_pos(scene, first_bodies, connector));
                   }));
        out.end_object();
    }
    out.end_array();
}

// A belt's path may run over bodies and connectors, so both lookups are needed. The node list
// itself is not written: the path's points and its current length take its place.
static void write_belts(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies,
                        const BodyIndexMap& first_connectors) {
    out.begin_array();
    for (const auto& belt : scene.belts) {
        auto path = belt_path(scene, first_bodies, first_connectors, belt);
        if (!path) continue;
        out.begin_object();
        write_view(out, belt, view_at<&Belt::nodes>([&](std::string_view) {
                       out.key("path_points").points(path->points).key("current_length").f64(path->length);
                   }));
        out.end_object();
    }
    out.end_array();
}

static void write_rods(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies) {
    out.begin_array();
    for (const auto& rod : scene.rods) {
        auto a = anchor_world_point(scene, first_bodies, rod.a);
        auto b = anchor_world_point(scene, first_bodies, rod.b);
        // As with springs, a rod is written only when both of its ends have a world point.
        if (a && b) write_two_ended(out, rod, *a, *b);
    }
    out.end_array();
}

static void write_pins(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies) {
    out.begin_array();
    for (const auto& pin : scene.pins) {
        // The pin is shown as a single world point in the place of its `a` anchor.
        auto at = pin_world_pos(scene, first_bodies, pin);
        if (!at) continue;
        out.begin_object();
        write_view(out, pin,
                   view_at<&PinJoint::a>([&](std::string_view) { out.key("world_pos").point(*at); }));
        out.end_object();
    }
    out.end_array();
}

// The vector depends on `sim_time`, so an oscillating force is shown as it acts at that moment. A
// disabled force is still listed, with a zero vector; only one whose body is missing is left out.
static void write_forces(JsonOut& out, const Scene& scene, const BodyIndexMap& first_bodies,
                         double sim_time) {
    out.begin_array();
    for (const auto& force : scene.forces) {
        auto draw = force_draw(scene, first_bodies, force, sim_time);
        if (!draw) continue;
        out.begin_object();
        write_view(out, force, view_at<&AppliedForce::local_point>([&](std::string_view) {
                       out.key("start_world").point(draw->start).key("vec_world").point(draw->vec);
                   }));
        out.end_object();
    }
    out.end_array();
}

// The names must stand in the order of ElectricDeviceKind, one for each kind, because the enum's
// value is the index.
static const char* device_kind_name(ElectricDeviceKind kind) {
    static constexpr const char* kNames[] = {"Motor", "Dynamo", "Light", "Pump", "Electromagnet"};
    return kNames[static_cast<size_t>(kind)];
}

static void write_devices(JsonOut& out, const Scene& scene, const SceneRuntime& runtime) {
    out.begin_array();
    for (const auto& device : scene.electric_devices) {
        out.begin_object();
        // The kind is an enum in the record, and the page receives its name under the row's own
        // key.
        write_view(out, device, view_at<&ElectricDevice::kind>([&](std::string_view key) {
                       out.key(key).str(device_kind_name(device.kind));
                   }),
                   view_at<&ElectricDevice::pos>([&](std::string_view) {
                       // Power has no field in the device record, so it is looked up in the
                       // runtime by id and written beside the position.
                       out.key("world_pos")
                           .point(device_world_pos(device, scene))
                           .key("power")
                           .f64(device_power(runtime, device.id));
                   }));
        out.end_object();
    }
    out.end_array();
}

// Writes one complete object, so it can stand alone or follow a key, as "snap" does in the opening
// record. Each key below is written just before the helper that supplies its value; a helper moved
// without its key would break the JSON.
void write_studio_snapshot(JsonOut& out, const StudioState& state) {
    const Scene& scene = state.doc.scene;
    const SceneRuntime& runtime = state.doc.runtime;
    out.begin_object().key("version").str(kAppVersion).key("scene_name").str(scene.name).key("preset_slug");
    // Null when the state names no preset for the scene.
    if (state.preset_slug) {
        out.str(*state.preset_slug);
    } else {
        out.null();
    }
    out.key("sim_time")
        .f64(runtime.sim_time)
        .key("playing")
        .boolean(state.playing)
        .key("sim_speed")
        .f64(state.sim_speed)
        .key("theme")
        .str(theme_slug(state.theme))
        .key("can_undo")
        .boolean(state.doc.history.can_undo())
        .key("can_redo")
        .boolean(state.doc.history.can_redo());
    out.key("settings");
    write_settings(out, scene.settings);
    out.key("energy");
    write_energy_view(out, runtime);
    out.key("selection");
    if (state.doc.selection) {
        write_selection(out, *state.doc.selection);
    } else {
        out.null();
    }
    // Found once, since it scans all the bodies and compares labels.
    const double ground = ground_level(scene);
    // Bodies and connectors by id once for the whole record: a scan per link costs links × bodies.
    const SupportLinks links = support_links(scene);
    // Refers into `links`, which must stay alive while the writers below use it.
    const BodyIndexMap& first_bodies = links.first_bodies;
    const BodyIndexMap first_connectors = first_index_by_id(scene.belt_connectors);
    out.key("bodies").begin_array();
    for (const auto& body : scene.bodies) write_body(out, scene, runtime, body, ground, links);
    out.end_array();
    out.key("fluids");
    write_fluids(out, scene);
    out.key("springs");
    write_springs(out, scene, first_bodies);
    out.key("cables");
    write_cables(out, scene, runtime);
    out.key("belt_connectors");
    write_connectors(out, scene, first_bodies);
    out.key("belts");
    write_belts(out, scene, first_bodies, first_connectors);
    out.key("rods");
    write_rods(out, scene, first_bodies);
    out.key("pins");
    write_pins(out, scene, first_bodies);
    out.key("forces");
    write_forces(out, scene, first_bodies, runtime.sim_time);
    out.key("circuits");
    write_circuit_box_layout(out, scene, runtime);
    out.key("electric_devices");
    write_devices(out, scene, runtime);
    out.end_object();
}

// The reserve grows with the body count: one body gives 8192 bytes, ten give 45056. It is only a
// starting size, and longer text still fits.
std::string build_studio_snapshot(const StudioState& state) {
    // Room for a typical body view up front: growing a large text copies it again and again.
    JsonOut out(4096 + 4096 * state.doc.scene.bodies.size());
    write_studio_snapshot(out, state);
    return out.take();
}

}  // namespace kinora
