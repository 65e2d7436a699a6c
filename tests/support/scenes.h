#pragma once

// Scene builders shared by the tests and the benchmarks, built from the record constructors.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "model/paths.h"
#include "model/placement.h"
#include "model/scene.h"
#include "physics/refresh.h"
#include "physics/runtime.h"
#include "physics/world_step.h"

namespace kinora::testing {

// The id → index map the step builds, for tests of a single phase.
inline BodyIndexMap index_of(const Scene& scene) {
    BodyIndexMap map;
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) map.emplace(scene.bodies[i].id, i);
    return map;
}

inline Scene gravity_scene(double g = 9.81) {
    Scene s = empty_scene();
    s.settings.gravity = g;
    return s;
}

inline Body& add_body(Scene& s, BodyShape shape, Vec2 pos, double mass, bool is_static = false) {
    const uint64_t id = take_id(s);
    Body b = new_body(id, "Body " + std::to_string(id), std::move(shape), pos);
    b.mass = mass;
    b.is_static = is_static;
    s.bodies.push_back(std::move(b));
    return s.bodies.back();
}

inline Body& add_ball(Scene& s, Vec2 pos, double mass, double radius = 0.1) {
    Body& b = add_body(s, CircleShape{radius}, pos, mass);
    b.collidable = false;
    return b;
}

// Loose discs all at the origin, every pair touching: 1414 make 999,691 pairs, within what one detection
// pass takes; 1415 make 1,000,405, beyond it.
inline Scene discs_at_one_spot(int count) {
    Scene s = gravity_scene(0.0);
    for (int k = 0; k < count; ++k) add_body(s, CircleShape{0.1}, {0, 0}, 1.0);
    return s;
}

// A loose disc at the origin spinning at omega.
inline Body& add_disc(Scene& s, double omega, double radius = 0.5, double mass = 2.0) {
    Body& b = add_body(s, CircleShape{radius}, {0, 0}, mass);
    b.omega = omega;
    return b;
}

inline Anchor world(Vec2 p) { return WorldAnchor{p}; }
inline Anchor on(const Body& b, Vec2 local = {}) { return BodyAnchor{b.id, local}; }

inline Rod& add_rod(Scene& s, Anchor a, Anchor b, double len) {
    Rod r;
    r.id = take_id(s);
    r.a = a;
    r.b = b;
    r.length = len;
    s.rods.push_back(r);
    return s.rods.back();
}

inline PinJoint& add_pin(Scene& s, Anchor a, Anchor b) {
    PinJoint p;
    p.id = take_id(s);
    p.a = a;
    p.b = b;
    s.pins.push_back(p);
    return s.pins.back();
}

inline Spring& add_spring(Scene& s, Anchor a, Anchor b, double k, double rest, double damping = 0.0) {
    Spring sp;
    sp.id = take_id(s);
    sp.a = a;
    sp.b = b;
    sp.k = k;
    sp.rest_length = rest;
    sp.damping = damping;
    s.springs.push_back(sp);
    return s.springs.back();
}

// A pin holding the body's centre to the world point where it stands: an axle it turns on.
inline PinJoint& add_axle(Scene& s, const Body& body) { return add_pin(s, on(body), world(body.pos)); }

// A cable cut to the length of its path as the bodies stand.
inline Cable& add_cable(Scene& s, Anchor a, Anchor b, std::vector<PulleyWaypoint> pulleys = {}) {
    Cable c;
    c.id = take_id(s);
    c.a = a;
    c.b = b;
    c.pulleys = std::move(pulleys);
    if (const auto path = cable_path(s, c)) c.length = path->length;
    s.cables.push_back(c);
    return s.cables.back();
}

// Links whose reports look bodies and connectors up by id, where every id is repeated by a later record
// far away, as a file may hold: a spring and a rod on body 1, a cable over six pulleys to it, and a belt
// over six idlers. A scan finds the first record of an id, so the reports measure the first ones.
inline Scene links_on_repeated_ids() {
    Scene s = gravity_scene(0.0);
    add_body(s, BoxShape{0.4, 0.4}, {0.0, 0.0}, 1.0).collidable = false;
    const Anchor hub = on(s.bodies[0]), hub_side = on(s.bodies[0], {0.1, 0.0}),
                 hub_top = on(s.bodies[0], {0.0, 0.1});
    std::vector<PulleyWaypoint> pulleys;
    for (int k = 0; k < 6; ++k) {
        const Body& p = add_body(s, PulleyShape{0.2}, {1.0 + k, k % 2 ? 3.0 : 2.0}, 1.0, true);
        pulleys.push_back({p.id, k % 2 ? -1.0 : 1.0, true});
    }
    add_spring(s, world({0.0, 3.0}), hub_side, 10.0, 2.0);
    add_rod(s, world({0.0, -2.0}), hub, 2.0);
    add_cable(s, world({-1.0, 2.0}), hub_top, pulleys).length = 1.0;
    Belt belt;
    belt.id = take_id(s);
    for (int k = 0; k < 6; ++k) {
        BeltConnector c;
        c.id = take_id(s);
        c.pos = {3.0 * std::cos(k * std::numbers::pi / 3), 3.0 * std::sin(k * std::numbers::pi / 3)};
        c.radius = 0.3;
        s.belt_connectors.push_back(c);
        belt.nodes.push_back({c.id, 1.0});
    }
    s.belts.push_back(belt);
    const std::size_t bodies = s.bodies.size(), connectors = s.belt_connectors.size();
    for (std::size_t k = 0; k < bodies; ++k) {
        Body twin = s.bodies[k];
        twin.pos += Vec2{40.0, 40.0};
        twin.collidable = false;
        s.bodies.push_back(twin);
    }
    for (std::size_t k = 0; k < connectors; ++k) {
        BeltConnector twin = s.belt_connectors[k];
        twin.pos += Vec2{40.0, 40.0};
        s.belt_connectors.push_back(twin);
    }
    return s;
}

// Boxes in loose rows above a walled bin; they fall and settle into a pile.
inline Scene box_pile(int count) {
    Scene s = empty_scene();
    const int columns = static_cast<int>(std::ceil(std::sqrt(count * 2.0)));
    const double width = columns * 0.6 + 1.0;
    add_body(s, BoxShape{width + 2.0, 1.0}, {0.0, -0.5}, 1.0, true);
    add_body(s, BoxShape{1.0, 40.0}, {-width / 2 - 0.5, 20.0}, 1.0, true);
    add_body(s, BoxShape{1.0, 40.0}, {width / 2 + 0.5, 20.0}, 1.0, true);
    for (int i = 0; i < count; ++i) {
        const int row = i / columns, col = i % columns;
        const double x = -width / 2 + 0.8 + col * 0.6 + (row % 2) * 0.15;
        Body& b = add_body(s, BoxShape{0.4, 0.4}, {x, 0.5 + row * 0.55}, 0.32, false);
        b.angle = 0.1 * ((i * 7) % 5 - 2);
    }
    return s;
}

inline void run(Scene& s, SceneRuntime& rt, double seconds, double dt = 1.0 / 60.0) {
    const int frames = static_cast<int>(std::lround(seconds / dt));
    for (int i = 0; i < frames; ++i) physics_step(s, rt, dt);
}

// Complete elliptic integral of the first kind K(m) with modulus k = sqrt(m), by the arithmetic-geometric
// mean.
inline double elliptic_k(double k) {
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 40; ++i) {
        const double an = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = an;
    }
    return std::numbers::pi / (2.0 * a);
}

// The last report of a box at rest in a settled pile, given to the body at `index`: the solver left it
// (6, -8) mm/s and 0.02 rad/s that carry it nowhere, and its report reads it still. Every reader of a body's
// motion shows the report's figures: |v| 0, not 0.010 m/s.
inline void report_at_rest(Scene& scene, SceneRuntime& runtime, std::size_t index) {
    Body& b = scene.bodies[index];
    b.vel = {0.006, -0.008};
    b.omega = 0.02;
    BodyReport& r = runtime.body_reports[b.id];
    r.resting = RestingMotion{{0.0, 0.0}, 0.0, b.vel, b.omega};
    r.accel = {};
}

// A 10 kg box on a slab, refreshed, whose report reads it at rest (report_at_rest).
inline Scene box_on_slab() {
    Scene scene = gravity_scene();
    add_body(scene, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, true);
    add_body(scene, BoxShape{0.5, 0.5}, {0.0, 0.25}, 10.0);
    return scene;
}
struct RestingBox {
    Scene scene = box_on_slab();
    SceneRuntime runtime = new_scene_runtime();
    uint64_t box = scene.bodies[1].id;
    RestingBox() {
        refresh_runtime(scene, runtime);
        report_at_rest(scene, runtime, 1);
    }
};

}  // namespace kinora::testing
