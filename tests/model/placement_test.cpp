#include "model/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace kinora {
namespace {

constexpr double kPi = std::numbers::pi;

void expect_near(Vec2 got, Vec2 want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
}

// A body at (1, 2) turned a quarter turn: its local +x points along world +y.
Scene turned_body_scene() {
    Scene s = empty_scene();
    Body b = new_body(take_id(s), "B", BoxShape{1, 1}, {1, 2});
    b.angle = kPi / 2;
    s.bodies.push_back(b);
    return s;
}

TEST(BoxSize, GrowsWithTheLongerPortColumnUpToACap) {
    // 0.56 m per port row plus 1.15 m of frame, at least one row, at most 5.2 m; always 2.45 m wide.
    CircuitModule box;
    EXPECT_EQ(circuit_box_size(box), (std::pair{2.45, 1.71}));
    add_component(box.schematic, Dynamo{1, 1, 0}, 0, 0, 0);
    add_component(box.schematic, PortInput{"Light", PortInputMode::LightSensor, 1.0}, 0, 2, 0);
    add_component(box.schematic, PortOutput{"Motor", 0.0}, 4, 0, 0);
    EXPECT_NEAR(circuit_box_size(box).second, 2 * 0.56 + 1.15, 1e-12);
    for (int i = 0; i < 6; ++i) add_component(box.schematic, PortOutput{"O", 0.0}, 0, 0, 0);
    EXPECT_NEAR(circuit_box_size(box).second, 7 * 0.56 + 1.15, 1e-12);  // 5.07 m, just under the cap
    add_component(box.schematic, PortOutput{"O", 0.0}, 0, 0, 0);
    EXPECT_EQ(circuit_box_size(box).second, 5.2);
    EXPECT_EQ(circuit_box_size(box).first, 2.45);
}

// A box of `outputs` OUT ports at `pos`, added to the scene.
const CircuitModule& add_box(Scene& s, Vec2 pos, int outputs = 1) {
    CircuitModule box;
    box.id = take_id(s);
    box.pos = pos;
    for (int i = 0; i < outputs; ++i) add_component(box.schematic, PortOutput{"OUT", 0.0}, 0, i, 0);
    s.circuits.push_back(box);
    return s.circuits.back();
}

// Whether two boxes' rectangles, pins on their edges included, come closer than `gap`.
bool crowd(const Scene& s, const CircuitModule& a, const CircuitModule& b, double gap) {
    const auto [aw, ah] = circuit_box_size(a);
    const auto [bw, bh] = circuit_box_size(b);
    const Vec2 d = circuit_box_position(s, a) - circuit_box_position(s, b);
    return std::fabs(d.x) < (aw + bw) / 2 + gap - 1e-9 && std::fabs(d.y) < (ah + bh) / 2 + gap - 1e-9;
}

TEST(FreeBoxSpot, TheOriginWhenFreeElseBesideTheBoxesInTheWayAtTheOriginsHeight) {
    const Vec2 origin{1.0, 3.0};
    struct Case {
        const char* what;
        std::vector<std::pair<Vec2, int>> boxes;  // position and OUT port count of the boxes there
        Vec2 want;
    };
    const double step = 2.45 + kCircuitBoxGap;  // centre to centre of two boxes side by side
    const Case cases[] = {
        {"no box yet", {}, origin},
        {"one box on the origin", {{origin, 1}}, {origin.x + step, origin.y}},
        {"a box 0.6 m beside the origin",
         {{{origin.x + 0.6, origin.y}, 1}},
         {origin.x + 0.6 + step, origin.y}},
        {"a box left of the origin, in reach",
         {{{origin.x - 2.0, origin.y}, 1}},
         {origin.x - 2.0 + step, origin.y}},
        {"a box left of the origin, clear of it", {{{origin.x - step - 0.1, origin.y}, 1}}, origin},
        {"a box clear below", {{{origin.x, origin.y - 1.71 - kCircuitBoxGap - 0.1}, 1}}, origin},
        // A tall box (eight OUT ports: 5.2 m) above reaches down over the origin.
        {"a tall box above", {{{origin.x, origin.y + 3.0}, 8}}, {origin.x + step, origin.y}},
        {"a row of three",
         {{origin, 1}, {{origin.x + step, origin.y}, 1}, {{origin.x + 2 * step, origin.y}, 1}},
         {origin.x + 3 * step, origin.y}},
        // Listed right to left: the search still passes each of them.
        {"a row listed backwards",
         {{{origin.x + 2 * step, origin.y}, 1}, {{origin.x + step, origin.y}, 1}, {origin, 1}},
         {origin.x + 3 * step, origin.y}},
        {"a gap too narrow between two",
         {{origin, 1}, {{origin.x + step + 2.0, origin.y}, 1}},
         {origin.x + 2 * step + 2.0, origin.y}},
        {"a gap wide enough between two",
         {{origin, 1}, {{origin.x + 2 * step + 0.1, origin.y}, 1}},
         {origin.x + step, origin.y}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s = empty_scene();
        for (const auto& [pos, outputs] : c.boxes) add_box(s, pos, outputs);
        CircuitModule fresh;
        fresh.id = take_id(s);
        add_component(fresh.schematic, PortOutput{"OUT", 0.0}, 0, 0, 0);
        const Vec2 spot = free_circuit_box_spot(s, fresh, origin);
        expect_near(spot, c.want);
        fresh.pos = spot;
        for (const CircuitModule& other : s.circuits) EXPECT_FALSE(crowd(s, fresh, other, kCircuitBoxGap));
    }
}

// Devices, tanks and bodies are in the way as boxes are: a device by 0.45 m about its point, a tank by its
// rectangle, a body by its bounding rectangle, each with the same gap. A ground slab under the origin lifts
// the box onto it.
TEST(FreeBoxSpot, DevicesTanksAndBodiesInTheWayMoveItOnAndAGroundSlabLiftsIt) {
    const Vec2 origin{1.0, 3.0};
    // Half the fresh box (one OUT port: 2.45 × 1.71 m) with the gap, to each side.
    const double hx = 2.45 / 2 + kCircuitBoxGap, hy = 1.71 / 2 + kCircuitBoxGap;
    const auto device = [](Scene& s, Vec2 at) {
        s.electric_devices.push_back(new_electric_device(take_id(s), "Lamp", ElectricDeviceKind::Light, at));
    };
    const auto ball = [](Scene& s, Vec2 at, double r) {
        s.bodies.push_back(new_body(take_id(s), "Ball", CircleShape{r}, at));
    };
    const auto tank = [](Scene& s, Vec2 at, double w, double h) {
        s.fluids.push_back(new_fluid_zone(take_id(s), "Tank", {.pos = at, .width = w, .height = h}));
    };
    const auto slab = [](Scene& s, Vec2 at) {
        Body ground = new_body(take_id(s), "Ground", BoxShape{20.0, 1.0}, at);
        ground.is_static = true;
        s.bodies.push_back(ground);
    };
    struct Case {
        const char* what;
        std::function<void(Scene&)> build;
        Vec2 want;
    };
    const Case cases[] = {
        {"a lamp on the origin", [&](Scene& s) { device(s, origin); }, {origin.x + 0.45 + hx, origin.y}},
        {"a lamp just clear to the right",
         [&](Scene& s) {
             device(s, origin + Vec2{hx + 0.45 + 0.01, 0.0});
         },
         origin},
        {"a ball on the origin", [&](Scene& s) { ball(s, origin, 0.5); }, {origin.x + 0.5 + hx, origin.y}},
        {"a tank on the origin",
         [&](Scene& s) { tank(s, origin, 3.0, 3.6); },
         {origin.x + 1.5 + hx, origin.y}},
        {"a tank below, its top in reach",
         [&](Scene& s) {
             tank(s, {origin.x - 1.0, origin.y - hy - 0.5}, 4.0, 1.2);
         },
         {origin.x + 1.0 + hx, origin.y}},
        {"a tank just clear to the left",
         [&](Scene& s) {
             tank(s, {origin.x - hx - 1.5 - 0.01, origin.y}, 3.0, 3.6);
         },
         origin},
        {"a tank, then a lamp beside it",
         [&](Scene& s) {
             tank(s, origin, 3.0, 3.6);
             device(s, {origin.x + 1.5 + hx, origin.y});
         },
         {origin.x + 1.5 + hx + 0.45 + hx, origin.y}},
        {"a box turned an eighth of a turn",
         [&](Scene& s) {
             Body b = new_body(take_id(s), "Crate", BoxShape{1.0, 1.0}, origin);
             b.angle = kPi / 4;
             s.bodies.push_back(b);
         },
         {origin.x + std::sqrt(0.5) + hx, origin.y}},
        {"a box, then a device in the first free spot, then a body in the next",
         [&](Scene& s) {
             add_box(s, origin);
             const double first = origin.x + 2.45 + kCircuitBoxGap;
             device(s, {first, origin.y});
             ball(s, {first + 0.45 + hx + 0.3, origin.y + 0.2}, 0.5);
         },
         {origin.x + 2.45 + kCircuitBoxGap + 0.45 + hx + 0.3 + 0.5 + hx, origin.y}},
        {"a ground slab reaching up into the origin's box",
         [&](Scene& s) {
             slab(s, {0.0, 2.0});
         },
         {origin.x, 2.5 + hy}},
        {"a ground slab clear below",
         [&](Scene& s) {
             slab(s, {0.0, origin.y - hy - 0.51});
         },
         origin},
        {"a ground slab, and a lamp where the lifted box would stand",
         [&](Scene& s) {
             slab(s, {0.0, 2.0});
             device(s, {origin.x, 2.5 + hy});
         },
         {origin.x + 0.45 + hx, 2.5 + hy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s = empty_scene();
        c.build(s);
        CircuitModule fresh;
        fresh.id = take_id(s);
        add_component(fresh.schematic, PortOutput{"OUT", 0.0}, 0, 0, 0);
        const Vec2 spot = free_circuit_box_spot(s, fresh, origin);
        expect_near(spot, c.want);
        // Its pins, on its left and right edges, stay clear of every device's disc and out of every tank.
        fresh.pos = spot;
        const CircuitBoxLayout layout = circuit_box_layout(s, fresh);
        for (const ElectricDevice& d : s.electric_devices)
            for (const CircuitPinSpot& pin : layout.out_pins)
                EXPECT_GT(length(pin.pos - device_world_pos(d, s)), 0.45 + kCircuitBoxGap);
        for (const FluidZone& f : s.fluids)
            for (const CircuitPinSpot& pin : layout.out_pins)
                EXPECT_FALSE(std::fabs(pin.pos.x - f.pos.x) < f.width / 2 + kCircuitBoxGap &&
                             std::fabs(pin.pos.y - f.pos.y) < f.height / 2 + kCircuitBoxGap);
    }
}

TEST(FreeBoxSpot, IgnoresTheBoxItselfFollowsMountedBoxesAndEndsFarOut) {
    Scene s = empty_scene();
    const CircuitModule self = add_box(s, {0.0, 0.0});
    EXPECT_EQ(free_circuit_box_spot(s, self, {0.0, 0.0}), (Vec2{0.0, 0.0}));
    // A box mounted on a body stands where the body carries it, not at its stored position.
    Body carrier = new_body(take_id(s), "Cart", BoxShape{1, 1}, {10.0, 0.0});
    s.bodies.push_back(carrier);
    add_box(s, {50.0, 50.0});
    s.circuits.back().mounted_body = Mount{carrier.id, {0.0, 0.0}};
    CircuitModule fresh;
    fresh.id = take_id(s);
    expect_near(free_circuit_box_spot(s, fresh, {10.0, 0.0}), {10.0 + 2.45 + kCircuitBoxGap, 0.0});
    // So far out that a box's width rounds away: the search still ends, at a spot no nearer than before.
    Scene far = empty_scene();
    add_box(far, {1e17, 0.0});
    add_box(far, {1e17 + 16.0, 0.0});
    const Vec2 spot = free_circuit_box_spot(far, fresh, {1e17, 0.0});
    EXPECT_GE(spot.x, 1e17);
    EXPECT_EQ(spot.y, 0.0);
}

TEST(Placement, MountedRecordsFollowTheirBodyAndFallBackWhenItIsGone) {
    Scene s = turned_body_scene();
    const uint64_t id = s.bodies[0].id;
    CircuitModule box;
    box.pos = {7, 7};
    box.mounted_body = Mount{id, {2, 0}};
    BeltConnector hub;
    hub.pos = {8, 8};
    hub.body_id = id;
    hub.local_offset = {0, 1};
    expect_near(circuit_box_position(s, box), {1, 4});
    expect_near(connector_world_pos(s, hub), {0, 2});

    box.mounted_body->body_id = 99;
    hub.body_id = 99;
    EXPECT_EQ(circuit_box_position(s, box), (Vec2{7, 7}));
    EXPECT_EQ(connector_world_pos(s, hub), (Vec2{8, 8}));
    box.mounted_body.reset();
    hub.body_id.reset();
    EXPECT_EQ(circuit_box_position(s, box), (Vec2{7, 7}));
    EXPECT_EQ(connector_world_pos(s, hub), (Vec2{8, 8}));
}

TEST(CircuitBoxLayout, PinsSpreadDownEachSideFromTheTop) {
    Scene s = turned_body_scene();
    CircuitModule box;
    box.pos = {3, 4};
    add_component(box.schematic, PortInput{"A", PortInputMode::Generator, 1.0}, 0, 0, 0);
    for (const char* name : {"X", "Y", "Z"}) add_component(box.schematic, PortOutput{name, 0.0}, 0, 0, 0);
    const CircuitBoxLayout layout = circuit_box_layout(s, box);
    EXPECT_EQ(layout.center, (Vec2{3, 4}));
    EXPECT_EQ(layout.width, 2.45);
    EXPECT_NEAR(layout.height, 3 * 0.56 + 1.15, 1e-12);
    // One pin sits 0.1 m below the centre; three spread over max(h - 0.65, 0.4) m, top first.
    ASSERT_EQ(layout.in_pins.size(), 1u);
    EXPECT_EQ(layout.in_pins[0].name, "A");
    expect_near(layout.in_pins[0].pos, {3 - 1.225, 3.9});
    const double spread = 3 * 0.56 + 1.15 - 0.65;
    ASSERT_EQ(layout.out_pins.size(), 3u);
    const double offsets[] = {0.5, 0.0, -0.5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.out_pins[i].component_id, box.schematic.components[i + 1].id);
        expect_near(layout.out_pins[i].pos, {3 + 1.225, 3.9 + spread * offsets[i]});
    }
    // Mounted, the layout moves with the body.
    box.mounted_body = Mount{s.bodies[0].id, {2, 0}};
    expect_near(circuit_box_layout(s, box).in_pins[0].pos, {1 - 1.225, 3.9});
}

TEST(Placement, PinsAndLinkSourcesResolveOrAreLeftOut) {
    Scene s = turned_body_scene();
    const uint64_t body = s.bodies[0].id;
    PinJoint pin;
    pin.id = take_id(s);
    pin.a = BodyAnchor{999, {}};  // a body that is gone: end b stands in
    pin.b = BodyAnchor{body, {1, 0}};
    s.pins.push_back(pin);
    ElectricDevice dynamo;
    dynamo.id = take_id(s);
    dynamo.pos = {-2, 5};
    s.electric_devices.push_back(dynamo);

    expect_near(*pin_world_pos(s, pin), {1, 3});
    PinJoint lost = pin;
    lost.b = BodyAnchor{998, {}};
    EXPECT_FALSE(pin_world_pos(s, lost));

    struct Case {
        InLinkSource source;
        std::optional<Vec2> at;
    };
    const Case cases[] = {
        {InLinkDynamo{dynamo.id}, Vec2{-2, 5}}, {InLinkDynamo{777}, std::nullopt},
        {InLinkBodySpin{body}, Vec2{1, 2}},     {InLinkBodyContact{body}, Vec2{1, 2}},
        {InLinkBodySpin{777}, std::nullopt},    {InLinkPinSpin{pin.id}, Vec2{1, 3}},
        {InLinkPinSpin{777}, std::nullopt},     {InLinkLightLevel{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto at = in_link_source_pos(s, c.source);
        ASSERT_EQ(at.has_value(), c.at.has_value()) << c.source.index();
        if (at) expect_near(*at, *c.at);
    }
}

TEST(ResolveAnchor, ThroughTheIndexMap) {
    Scene s = turned_body_scene();
    const uint64_t id = s.bodies[0].id;
    const BodyIndexMap index{{id, 0}, {50, 7}};

    const auto world = resolve_anchor(s.bodies, index, WorldAnchor{{3, 4}});
    ASSERT_TRUE(world);
    EXPECT_EQ(world->point, (Vec2{3, 4}));
    EXPECT_FALSE(world->body);

    const auto on_body = resolve_anchor(s.bodies, index, BodyAnchor{id, {1, 0}});
    ASSERT_TRUE(on_body);
    expect_near(on_body->point, {1, 3});
    EXPECT_EQ(on_body->body, 0u);
    EXPECT_EQ(anchor_body_id(BodyAnchor{id, {}}), id);
    EXPECT_FALSE(anchor_body_id(WorldAnchor{}));

    // An id the map lacks, and a stale index past the end, both leave the anchor unresolved.
    EXPECT_FALSE(resolve_anchor(s.bodies, index, BodyAnchor{id + 1, {}}));
    EXPECT_FALSE(resolve_anchor(s.bodies, index, BodyAnchor{50, {}}));
    EXPECT_EQ(indexed_body(s.bodies, index, id), &s.bodies[0]);
    EXPECT_EQ(indexed_body(s.bodies, index, 50), nullptr);
}

}  // namespace
}  // namespace kinora
