/*
 * Checks which record a click at a world point selects: pick_at over a whole scene, and body_at
 * over bodies alone. The tests fill a scene through the add helpers, then probe points just inside
 * and just outside a zone. Where zones overlap they fix the ranking: devices, forces and pins beat
 * the body under them, moving bodies and pulleys beat a spring, and other static bodies lose to
 * cables, rods and fluids. Simulation time and reported paths also move the zones.
 */
#include "model/picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "model/placement.h"

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;

uint64_t add_body(Scene& s, BodyShape shape, Vec2 pos, bool is_static = false) {
    const uint64_t id = take_id(s);
    Body b = new_body(id, "B", std::move(shape), pos);
    b.is_static = is_static;
    s.bodies.push_back(std::move(b));
    return id;
}

// Without a body the connector is free and is hit across its disc. With a body id, even of a
// missing body, it answers only near its rim.
uint64_t add_connector(Scene& s, Vec2 pos, double radius, std::optional<uint64_t> body = std::nullopt) {
    BeltConnector c;
    c.id = take_id(s);
    c.pos = pos;
    c.radius = radius;
    c.body_id = body;
    s.belt_connectors.push_back(c);
    return c.id;
}

template <typename T>
T with_id(Scene& s) {
    T r;
    r.id = take_id(s);
    return r;
}

// The list must belong to the scene that supplies the id. An end may name a body that does not
// exist.
template <typename T>
uint64_t add_link(Scene& s, std::vector<T>& list, Anchor a, Anchor b) {
    T r = with_id<T>(s);
    r.a = a;
    r.b = b;
    list.push_back(r);
    return r.id;
}

uint64_t add_force(Scene& s, uint64_t body, Vec2 local, double magnitude, double angle_deg) {
    AppliedForce f = with_id<AppliedForce>(s);
    f.body_id = body;
    f.local_point = local;
    f.magnitude = magnitude;
    f.angle_deg = angle_deg;
    s.forces.push_back(f);
    return f.id;
}

// 50 px/m: the base tolerance of 10 px is 0.2 m.
struct Picker {
    Scene s = empty_scene();
    LastStep rt;
    ViewScale cam{50.0};
    ViewOptions view;

    // Passes the current fields on each call, so a test can change the scene, the runtime state or
    // the zoom between two picks.
    std::optional<Selection> at(double x, double y) const { return pick_at(s, rt, cam, view, x, y); }
};

std::optional<Selection> sel(SelectionKind kind, uint64_t id) { return Selection{kind, id}; }

// Pins the numeric values, so inserting or reordering enumerators ahead of these fails here
// instead of silently renumbering the kinds.
TEST(Picking, SelectionKindCodes) {
    EXPECT_EQ(static_cast<int>(SelectionKind::Body), 0);
    EXPECT_EQ(static_cast<int>(SelectionKind::Belt), 4);
    EXPECT_EQ(static_cast<int>(SelectionKind::Circuit), 9);
    EXPECT_EQ(static_cast<int>(SelectionKind::ElectricDevice), 10);
}

// Finds the edge of each kind's zone. A label such as 1.65 tol gives the factor on the 0.2 m base
// tolerance: 1.65 * 0.2 = 0.33 m, so 0.32 hits a device and 0.34 misses.
TEST(Picking, EachKindHitsWithinItsZone) {
    struct Case {
        const char* name;
        SelectionKind kind;
        std::function<uint64_t(Scene&)> build;
        std::vector<Vec2> hits, misses;
    };
    const std::vector<Case> cases = {
        {"device 1.65 tol",
         SelectionKind::ElectricDevice,
         [](Scene& s) {
             ElectricDevice d = with_id<ElectricDevice>(s);
             s.electric_devices.push_back(d);
             return d.id;
         },
         {{0.32, 0}},
         {{0.34, 0}}},
        {"circuit box",
         SelectionKind::Circuit,
         [](Scene& s) {
             CircuitModule box = with_id<CircuitModule>(s);
             s.circuits.push_back(box);
             return box.id;
         },
         // No ports: height min(0.56 + 1.15, 5.2) = 1.71; half width 2.45/2 + 0.14.
         {{1.364, 0}, {-1.364, 0.85}, {0, -0.855}},
         {{1.366, 0}, {0, 0.86}}},
        {"pin 1.25 tol",
         SelectionKind::Pin,
         [](Scene& s) {
             // The second end names a body that is never added. The pin is still found at its
             // world end, unlike a spring, rod or cable with a missing end.
             return add_link(s, s.pins, WorldAnchor{{0, 0}}, BodyAnchor{99, {}});
         },
         {{0.24, 0}},
         {{0.26, 0}}},
        {"free connector, small",
         SelectionKind::BeltConnector,
         [](Scene& s) {
             // The zone reaches past the 0.1 m disc, ending between 0.26 and 0.28 m. The 0.5 m
             // connector below gets no such margin and ends at its own radius.
             return add_connector(s, {0, 0}, 0.1);
         },
         {{0, 0}, {0.26, 0}},
         {{0.28, 0}}},
        {"free connector, large",
         SelectionKind::BeltConnector,
         [](Scene& s) {
             return add_connector(s, {0, 0}, 0.5);
         },
         {{0, 0}, {0, 0.49}},
         {{0, 0.51}}},
        {"connector of a missing body: rim only",
         SelectionKind::BeltConnector,
         [](Scene& s) {
             // Points 0.18 m off the 0.5 m rim hit on both sides, at 0.68 and 0.32, while points
             // 0.2 m off, at 0.7 and 0.3, already miss.
             return add_connector(s, {0, 0}, 0.5, 77);
         },
         {{0.68, 0}, {0, -0.32}},
         {{0, 0}, {0.7, 0}, {0.3, 0}}},
        {"force arrow",
         SelectionKind::Force,
         [](Scene& s) {
             const uint64_t b = add_body(s, BoxShape{0.2, 0.2}, {0, 0});
             // The arrow runs up from (5, 0) for about (130 + 56.6) / 50 = 3.73 m. It starts far
             // from the small body, so the misses land on nothing.
             return add_force(s, b, {5, 0}, 100.0, 90.0);
         },
         {{5, 0.5}, {5.19, 2.0}, {5, (130 + 8 * std::sqrt(50.0)) / 50 + 0.19}},
         {{5.21, 2.0}, {5, (130 + 8 * std::sqrt(50.0)) / 50 + 0.21}, {5, -0.21}}},
        {"dynamic body",
         SelectionKind::Body,
         [](Scene& s) {
             return add_body(s, BoxShape{1, 1}, {0, 0});
         },
         {{0.49, 0.49}},
         {{0.51, 0}}},
        {"spring 1.3 tol",
         SelectionKind::Spring,
         [](Scene& s) {
             return add_link(s, s.springs, WorldAnchor{{0, 0}}, WorldAnchor{{2, 0}});
         },
         {{1, 0.25}, {2.25, 0}},
         {{1, 0.27}}},
        {"cable",
         SelectionKind::Cable,
         [](Scene& s) {
             return add_link(s, s.cables, WorldAnchor{{0, 0}}, WorldAnchor{{2, 0}});
         },
         {{1, 0.19}},
         {{1, 0.21}}},
        {"belt 1.25 tol",
         SelectionKind::Belt,
         [](Scene& s) {
             // The belt runs pass at y = 0.3 and y = -0.3, the connectors' radius. The tolerance
             // of 1.25 * 0.2 = 0.25 m puts the outer edge at 0.55, and y = 0 misses because it is
             // 0.3 m from both runs.
             const uint64_t a = add_connector(s, {0, 0}, 0.3, 77);
             const uint64_t b = add_connector(s, {4, 0}, 0.3, 77);
             Belt belt = with_id<Belt>(s);
             belt.nodes = {{a, 1}, {b, 1}};
             s.belts.push_back(belt);
             return belt.id;
         },
         {{2, 0.54}, {2, -0.54}},
         {{2, 0.56}, {2, 0}}},
        {"rod",
         SelectionKind::Rod,
         [](Scene& s) {
             return add_link(s, s.rods, WorldAnchor{{0, 0}}, WorldAnchor{{2, 0}});
         },
         {{1, 0.19}},
         {{1, 0.21}}},
        {"fluid",
         SelectionKind::Fluid,
         [](Scene& s) {
             FluidZone f = with_id<FluidZone>(s);
             f.width = 2;
             f.height = 1;
             s.fluids.push_back(f);
             return f.id;
         },
         {{1, 0.5}, {-1, -0.5}},
         {{1.01, 0}, {0, 0.51}}},
        {"static body",
         SelectionKind::Body,
         [](Scene& s) {
             return add_body(s, BoxShape{1, 1}, {0, 0}, true);
         },
         {{0.49, 0.49}},
         {{0.51, 0}}},
    };
    for (const Case& c : cases) {
        Picker p;
        const uint64_t id = c.build(p.s);
        for (Vec2 q : c.hits)
            EXPECT_EQ(p.at(q.x, q.y), sel(c.kind, id)) << c.name << " at " << q.x << "," << q.y;
        for (Vec2 q : c.misses)
            EXPECT_EQ(p.at(q.x, q.y), std::nullopt) << c.name << " at " << q.x << "," << q.y;
    }
}

TEST(Picking, HandlesAndLinksAboveBodies) {
    Picker p;
    const uint64_t box = add_body(p.s, BoxShape{2, 2}, {0, 0});
    ElectricDevice d = with_id<ElectricDevice>(p.s);
    d.mounted_body = Mount{box, {-0.5, -0.5}};
    p.s.electric_devices.push_back(d);
    // 10 N gives a 32 px arrow, 0.64 m long, from (0.5, 0) up to (0.5, 0.64), all inside the box.
    const uint64_t force = add_force(p.s, box, {0.5, 0}, 10.0, 90.0);
    const uint64_t pulley = add_body(p.s, PulleyShape{0.5}, {5, 0}, true);
    ASSERT_TRUE(p.s.bodies.back().is_static);
    const uint64_t pin = add_link(p.s, p.s.pins, BodyAnchor{pulley, {}}, WorldAnchor{{5, 0}});
    // Runs across the box and 0.1 m above the pulley's top, so its 0.26 m zone overlaps both
    // bodies.
    const uint64_t spring = add_link(p.s, p.s.springs, WorldAnchor{{-3, 0.6}}, WorldAnchor{{7, 0.6}});

    EXPECT_EQ(p.at(-0.5, -0.5), sel(SelectionKind::ElectricDevice, d.id));
    EXPECT_EQ(p.at(0.5, 0.3), sel(SelectionKind::Force, force));
    EXPECT_EQ(p.at(-0.7, 0.3), sel(SelectionKind::Body, box));
    EXPECT_EQ(p.at(5, 0), sel(SelectionKind::Pin, pin));
    EXPECT_EQ(p.at(5.4, 0), sel(SelectionKind::Body, pulley));   // a static pulley ranks with dynamic bodies
    EXPECT_EQ(p.at(5, 0.45), sel(SelectionKind::Body, pulley));  // even under the spring
    EXPECT_EQ(p.at(0, 0.6), sel(SelectionKind::Body, box));      // a dynamic body across a spring
    EXPECT_EQ(p.at(-2, 0.6), sel(SelectionKind::Spring, spring));
}

// The probed points all lie inside the 20 by 1 m floor, yet it is picked only at (8, 0), where
// nothing else is in reach.
TEST(Picking, StaticBodiesComeLast) {
    Picker p;
    const uint64_t floor = add_body(p.s, BoxShape{20, 1}, {0, 0}, true);
    const uint64_t cable = add_link(p.s, p.s.cables, WorldAnchor{{-2, 0.2}}, WorldAnchor{{2, 0.2}});
    const uint64_t rod = add_link(p.s, p.s.rods, WorldAnchor{{4, -0.2}}, WorldAnchor{{4, 0.2}});
    FluidZone tank = with_id<FluidZone>(p.s);
    tank.pos = {-6, 0};
    tank.width = 2;
    tank.height = 2;
    p.s.fluids.push_back(tank);
    EXPECT_EQ(p.at(0, 0.2), sel(SelectionKind::Cable, cable));
    EXPECT_EQ(p.at(4, 0), sel(SelectionKind::Rod, rod));
    EXPECT_EQ(p.at(-6, 0), sel(SelectionKind::Fluid, tank.id));
    EXPECT_EQ(p.at(8, 0), sel(SelectionKind::Body, floor));
}

// The circle spans x from -1 to 1 and the box from 0 to 1. Both contain (0.4, 0), where the later
// record wins; only the circle contains (-0.5, 0).
TEST(Picking, LatestRecordWinsWithinAKind) {
    Picker p;
    add_body(p.s, CircleShape{1}, {0, 0});
    const uint64_t later = add_body(p.s, BoxShape{1, 1}, {0.5, 0});
    const uint64_t first = p.s.bodies[0].id;
    EXPECT_EQ(p.at(0.4, 0), sel(SelectionKind::Body, later));
    EXPECT_EQ(p.at(-0.5, 0), sel(SelectionKind::Body, first));
}

// The hub connector shares the wheel's centre, so a zone over its whole disc would keep the wheel
// from being selected there.
TEST(Picking, ConnectorOnAWheelOnlyAtItsRim) {
    Picker p;
    const uint64_t wheel = add_body(p.s, WheelShape{0.5, 1.0}, {0, 0});
    p.s.belt_connectors.push_back(new_hub_connector(take_id(p.s), "BC1", p.s.bodies[0]));
    const uint64_t hub = p.s.belt_connectors.back().id;
    const double r = p.s.belt_connectors.back().radius;
    const uint64_t idler = add_connector(p.s, {3, 0}, 0.1);
    EXPECT_EQ(p.at(0, 0), sel(SelectionKind::Body, wheel));
    EXPECT_EQ(p.at(0, r), sel(SelectionKind::BeltConnector, hub));
    EXPECT_EQ(p.at(0, r - 0.18), sel(SelectionKind::BeltConnector, hub));
    EXPECT_EQ(p.at(0, r - 0.2), sel(SelectionKind::Body, wheel));
    p.s.bodies[0].pos = {1, 1};  // the connector rides on its body
    EXPECT_EQ(p.at(1 + r, 1), sel(SelectionKind::BeltConnector, hub));
    EXPECT_EQ(p.at(3.26, 0), sel(SelectionKind::BeltConnector, idler));
}

// The box is measured in metres, not pixels. At scale 8 the 10 px tolerance would be 1.25 m, yet a
// point 1 mm above the top edge misses at each scale.
TEST(Picking, CircuitBoxZoneIgnoresZoom) {
    Picker p;
    const uint64_t box_body = add_body(p.s, BoxShape{0.4, 0.4}, {10, 10});
    CircuitModule box = with_id<CircuitModule>(p.s);
    box.pos = {-50, -50};
    // While the mounted body exists, the centre is its position plus the offset, (10, 13), and the
    // stored pos is ignored.
    box.mounted_body = Mount{box_body, {0, 3}};
    p.s.circuits.push_back(box);
    const double half_h = circuit_box_size(box).second / 2;
    for (double scale : {8.0, 68.0, 300.0}) {
        p.cam.scale = scale;
        EXPECT_EQ(p.at(10 + 1.36, 13), sel(SelectionKind::Circuit, box.id)) << scale;
        EXPECT_EQ(p.at(10, 13 - half_h + 0.001), sel(SelectionKind::Circuit, box.id)) << scale;
        EXPECT_EQ(p.at(10, 13 + half_h + 0.001), std::nullopt) << scale;
    }
    // Unmounted when its body is gone: its stored pos counts.
    p.s.bodies.clear();
    EXPECT_EQ(p.at(-50, -50), sel(SelectionKind::Circuit, box.id));
}

// A hit 0.18 m past the tip and a miss at 0.22 m bracket the length to within the 0.2 m tolerance.
// Lengths grow by 3.2 px per newton between limits: 10 N gives 32 px, 0.5 N would give 1.6 px and
// is raised to 22, and 100 N would give 320 px and is cut to about 187.
TEST(Picking, ForceArrowLengthAndDirection) {
    const double full = 130 + 8 * std::sqrt(50.0);  // the cap for 100 N
    struct Case {
        const char* name;
        double magnitude;
        bool enabled;
        // The force follows a cosine of time. At t = 1, 0.25 Hz is a quarter period, where the
        // value is zero; 0.5 Hz is half a period, where the sign flips and the arrow reverses.
        double frequency, t;
        bool local_frame;
        double arrow_px, dir;  // expected length and world direction
    } cases[] = {
        {"100 N", 100, true, 0, 0, false, full, kPi / 2},
        {"10 N is k·F", 10, true, 0, 0, false, 32, kPi / 2},
        {"small force gets the minimum", 0.5, true, 0, 0, false, 22, kPi / 2},
        {"huge force capped", 1e6, true, 0, 0, false, 210, kPi / 2},
        {"disabled stub", 5, false, 0, 0, false, 22, kPi / 2},
        {"local frame turns with the body", 10, true, 0, 0, true, 32, kPi},
        {"harmonic zero crossing: world stub", 10, true, 0.25, 1.0, true, 22, kPi / 2},
        {"harmonic negative half reverses", 10, true, 0.5, 1.0, false, 32, -kPi / 2},
        {"no magnitude: a point", 0, false, 0, 0, false, 0, kPi / 2},
    };
    for (const Case& c : cases) {
        Picker p;
        p.rt.sim_time = c.t;
        const uint64_t body = add_body(p.s, BoxShape{0.1, 0.1}, {0, 0});
        // The quarter turn carries the local point (0, -10) to (10, 0). It also tells the frames
        // apart: 90 degrees stays pi/2 in the world frame but becomes pi in the body's.
        p.s.bodies[0].angle = kPi / 2;
        const uint64_t id = add_force(p.s, body, {0, -10}, c.magnitude, 90);  // starts at (10, 0)
        p.s.forces[0].enabled = c.enabled;
        p.s.forces[0].frequency_hz = c.frequency;
        p.s.forces[0].local_frame = c.local_frame;
        const Vec2 start{10, 0};
        const Vec2 u{std::cos(c.dir), std::sin(c.dir)};
        const double len = c.arrow_px / 50.0;
        const auto at = [&](double along) { return start + along * u; };
        EXPECT_EQ(p.at(at(len + 0.18).x, at(len + 0.18).y), sel(SelectionKind::Force, id)) << c.name;
        EXPECT_EQ(p.at(at(len + 0.22).x, at(len + 0.22).y), std::nullopt) << c.name;
        EXPECT_EQ(p.at(at(-0.22).x, at(-0.22).y), std::nullopt) << c.name;
    }
}

TEST(Picking, ForcesOfMissingBodiesAreSkipped) {
    Picker p;
    add_force(p.s, 42, {0, 0}, 10, 0);
    EXPECT_EQ(p.at(0, 0), std::nullopt);
}

// A reported path replaces the computed one rather than adding to it, so the old place stops
// hitting once the map has an entry.
TEST(Picking, CableAndBeltUseTheRuntimePathWhenReported) {
    Picker p;
    const uint64_t cable = add_link(p.s, p.s.cables, WorldAnchor{{0, 0}}, WorldAnchor{{2, 0}});
    EXPECT_EQ(p.at(1, 0), sel(SelectionKind::Cable, cable));  // no report: the computed path
    p.rt.cable_paths[cable] = {};                             // empty path: not pickable
    EXPECT_EQ(p.at(1, 0), std::nullopt);
    p.rt.cable_paths[cable] = {{0, 5}, {2, 5}};
    EXPECT_EQ(p.at(1, 5), sel(SelectionKind::Cable, cable));
    EXPECT_EQ(p.at(1, 0), std::nullopt);

    const uint64_t a = add_connector(p.s, {10, 0}, 0.3, 77);
    const uint64_t b = add_connector(p.s, {14, 0}, 0.3, 77);
    Belt belt = with_id<Belt>(p.s);
    belt.nodes = {{a, 1}, {b, 1}};
    p.s.belts.push_back(belt);
    EXPECT_EQ(p.at(12, 0.3), sel(SelectionKind::Belt, belt.id));
    p.rt.belt_paths[belt.id] = {{10, 3}, {14, 3}};
    EXPECT_EQ(p.at(12, 3), sel(SelectionKind::Belt, belt.id));
    EXPECT_EQ(p.at(12, 0.3), std::nullopt);
}

// The world end at (0, 0) would be hit if one end were enough. The pin has both ends missing here,
// because a single resolved end is enough to place it.
TEST(Picking, LinksNeedBothEnds) {
    Picker p;
    add_link(p.s, p.s.springs, WorldAnchor{{0, 0}}, BodyAnchor{99, {}});
    add_link(p.s, p.s.rods, WorldAnchor{{0, 0}}, BodyAnchor{99, {}});
    add_link(p.s, p.s.cables, WorldAnchor{{0, 0}}, BodyAnchor{99, {}});
    add_link(p.s, p.s.pins, BodyAnchor{98, {}}, BodyAnchor{99, {}});
    EXPECT_EQ(p.at(0, 0), std::nullopt);
}

TEST(Picking, NothingUnderThePoint) {
    Picker p;
    EXPECT_EQ(p.at(0, 0), std::nullopt);
    // The blank scene is not empty: its body with id 1 covers (0, -0.2).
    p.s = blank_scene();
    EXPECT_EQ(p.at(0, 50), std::nullopt);
    EXPECT_EQ(p.at(0, -0.2), sel(SelectionKind::Body, 1));
}

// The tools that mount on a body (belt connectors) take the body a click would select among bodies alone.
TEST(BodyAt, MovingBodiesAndPulleysBeforeTheFixedOnes) {
    Scene s = empty_scene();
    const uint64_t pulley = add_body(s, PulleyShape{0.5}, {0, 0}, true);
    const uint64_t box = add_body(s, BoxShape{1, 1}, {0.8, 0});
    // Overlaps the pulley and the box and is listed last, so it would win if list order alone
    // decided.
    const uint64_t floor = add_body(s, BoxShape{20, 1}, {0, 0}, true);
    const auto at = [&](double x, double y) -> std::optional<uint64_t> {
        const Body* b = body_at(s, {x, y});
        if (!b) return std::nullopt;
        return b->id;
    };
    EXPECT_EQ(at(-0.2, 0), pulley);  // under the floor listed later
    EXPECT_EQ(at(0.4, 0), box);      // over the pulley, listed later
    EXPECT_EQ(at(1.2, 0), box);
    EXPECT_EQ(at(5, 0), floor);
    EXPECT_EQ(at(5, 2), std::nullopt);
    // The same order as the click's.
    LastStep none;
    // Each of these points lies on a body, so the optional is set when it is dereferenced.
    for (Vec2 q : {Vec2{-0.2, 0}, Vec2{0.4, 0}, Vec2{5, 0}})
        EXPECT_EQ(pick_at(s, none, ViewScale{50.0}, ViewOptions{}, q.x, q.y),
                  sel(SelectionKind::Body, *at(q.x, q.y)));
}

}  // namespace
}  // namespace kinora
