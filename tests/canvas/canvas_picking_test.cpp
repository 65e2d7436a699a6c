// What lies under the pointer on the classic canvas: anchors on bodies and in free space, circuit-box pins,
// belt connectors, the handles of a body, the camera's two-finger gesture and the electric tool's port
// lookups.
#include "canvas/canvas_picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/geometry.h"

namespace kinora {
namespace {

// The scale is in pixels per metre, so a pick radius in pixels becomes metres when divided by 50.
// The pointer positions in the tests sit just inside or just outside these distances, and another
// scale would move the limits past them.
const Camera kCamera{{0, 0}, 50.0};  // 14 px = 0.28 m
const ViewOptions kSnap{};           // snap on, 0.5 m

// The order of the two push_back calls matters to the caller: the ramp takes id 1 and the box id
// 2, and the expected results name the bodies by these numbers.
Scene box_on_ramp() {
    Scene s;
    Body ramp = new_body(take_id(s), "Ramp", RampShape{6.0, 3.0, false}, {0, 0});
    s.bodies.push_back(ramp);
    s.bodies.push_back(new_body(take_id(s), "Box", BoxShape{2.0, 1.0}, {0, 0.2}));  // dynamic, over the ramp
    return s;
}

TEST(PickBody, BodiesBeforeFreeSpaceCentresAndEdgeMiddlesSnap) {
    const Scene s = box_on_ramp();
    struct Case {
        Vec2 p;
        std::optional<std::uint64_t> body;
        Vec2 local;
        Vec2 point;
    };
    // The box's centre is (0, 0.2), so the pointer (0.5, 0.35) gives local (0.5, 0.15); it is 0.52
    // m from the centre and from the nearest edge middle, too far to snap. At (0.1, 0.25) the
    // centre is 0.11 m away and takes over. In free space 1.26 / 0.5 = 2.52 rounds to 3 steps, or
    // 1.5 m.
    const Case cases[] = {
        {{0.5, 0.35}, 2, {0.5, 0.15}, {0.5, 0.35}},  // inside the box, which lies on the ramp: the box
        {{0.1, 0.25}, 2, {0, 0}, {0, 0.2}},          // within 14 px of its centre
        {{0.05, 0.62}, 2, {0, 0.5}, {0, 0.7}},       // near the middle of its top edge
        {{-0.95, 0.3}, 2, {-1.0, 0}, {-1.0, 0.2}},
        {{2.0, -0.5}, 1, {2.0, -0.5}, {2.0, -0.5}},            // the ramp alone
        {{1.26, -0.74 - 5.0}, std::nullopt, {}, {1.5, -5.5}},  // free space, snapped
    };
    for (const Case& c : cases) {
        const AnchorPick pick = pick_body(s, kCamera, kSnap, true, c.p);
        if (c.body) {
            const auto* a = std::get_if<BodyAnchor>(&pick.anchor);
            ASSERT_NE(a, nullptr) << c.p.x << "," << c.p.y;
            EXPECT_EQ(a->body_id, *c.body);
            EXPECT_NEAR(a->local.x, c.local.x, 1e-12);
            EXPECT_NEAR(a->local.y, c.local.y, 1e-12);
        } else {
            EXPECT_EQ(std::get<WorldAnchor>(pick.anchor).point, c.point);
        }
        EXPECT_NEAR(pick.point.x, c.point.x, 1e-12);
        EXPECT_NEAR(pick.point.y, c.point.y, 1e-12);
    }
    // With snapping off, or with a step of zero, the pointer's own position must come back
    // unchanged. Zero is a case of its own because there is no grid to round to.
    ViewOptions off;
    off.snap = false;
    EXPECT_EQ(pick_body(s, kCamera, off, true, {1.26, -5.74}).point, (Vec2{1.26, -5.74}));
    ViewOptions no_step;
    no_step.snap_step = 0.0;
    EXPECT_EQ(pick_body(s, kCamera, no_step, true, {1.26, -5.74}).point, (Vec2{1.26, -5.74}));
    EXPECT_EQ(snap_point(kSnap, {-0.25, 0.25}), (Vec2{-0.5, 0.5}));  // halves away from zero
}

TEST(PickBody, RotatedBoxesPolygonsAndPulleys) {
    Scene s;
    Body box = new_body(take_id(s), "Box", BoxShape{2.0, 1.0}, {0, 0});
    // A quarter turn takes the local point (0, 0.5) to (−0.5, 0) in the world. The local point is
    // compared exactly, as it is the edge middle itself; the world point goes through cos(π/2),
    // which is not quite zero in doubles, and gets a tolerance.
    box.angle = std::numbers::pi / 2;  // its top edge now faces −x
    s.bodies.push_back(box);
    // The body stands at x = 10, so its corner (−1, −1) is at (9, −1) in the world and the middle
    // of the edge to (2, −1) is at (10.5, −1). Both pointers below are within 0.15 m of these.
    Body tri = new_body(take_id(s), "Tri", PolygonShape{{{-1, -1}, {2, -1}, {-1, 2}}}, {10, 0});
    s.bodies.push_back(tri);
    Body pulley = new_body(take_id(s), "Pulley", PulleyShape{0.5}, {0, 10});
    s.bodies.push_back(pulley);

    const AnchorPick edge = pick_body(s, kCamera, kSnap, true, {-0.45, 0.05});
    EXPECT_EQ(std::get<BodyAnchor>(edge.anchor).local, (Vec2{0, 0.5}));
    EXPECT_NEAR(edge.point.x, -0.5, 1e-12);
    // A polygon's vertex, then the middle of the edge after it.
    EXPECT_EQ(std::get<BodyAnchor>(pick_body(s, kCamera, kSnap, true, {9.1, -0.9}).anchor).local,
              (Vec2{-1, -1}));
    EXPECT_EQ(std::get<BodyAnchor>(pick_body(s, kCamera, kSnap, true, {10.5, -0.9}).anchor).local,
              (Vec2{0.5, -1}));
    // A pulley is passed over when asked: the point is free space.
    EXPECT_TRUE(std::holds_alternative<BodyAnchor>(pick_body(s, kCamera, kSnap, true, {0.3, 10.1}).anchor));
    // The point is 0.32 m from the pulley's centre, inside its radius of 0.5 m, so the fourth
    // argument alone decides. With false the grid takes over: 0.3 goes to 0.5 and 10.1 to 10.0.
    const AnchorPick past = pick_body(s, kCamera, kSnap, false, {0.3, 10.1});
    EXPECT_EQ(std::get<WorldAnchor>(past.anchor).point, (Vec2{0.5, 10.0}));
}

// The IN ports are added before the OUT ports, so the inputs come first in components and the
// outputs follow. The tests find port ids by this index.
CircuitModule box_with_ports(std::uint64_t id, Vec2 pos, int ins, int outs, PortInputMode mode) {
    CircuitModule box;
    box.id = id;
    box.pos = pos;
    for (int i = 0; i < ins; ++i) add_component(box.schematic, PortInput{"IN", mode, 1.0}, 0, i * 2, 0);
    for (int i = 0; i < outs; ++i) add_component(box.schematic, PortOutput{"OUT", 10.0}, 4, i * 2, 0);
    return box;
}

TEST(PickCircuitPin, PinsStandOnTheBoxEdgesOutsFirst) {
    Scene s;
    s.circuits.push_back(box_with_ports(7, {0, 0}, 1, 2, PortInputMode::Generator));
    // A pin alone on its side stands on the box's edge, 0.1 m below the middle. The pointer is
    // 0.06 m off, and the hit reports the pin's position, not the pointer's.
    const std::optional<CircuitPinHit> in = pick_circuit_pin(s, kCamera, {-1.2, -0.05});
    ASSERT_TRUE(in);
    EXPECT_EQ(in->circuit_id, 7u);
    EXPECT_FALSE(in->out);
    EXPECT_EQ(in->point, (Vec2{-1.225, -0.1}));
    EXPECT_EQ(in->port_id, s.circuits[0].schematic.components[0].id);
    // Two OUT pins spread over max(h − 0.65, 0.4): h = 0.56 × 2 + 1.15 = 2.27.
    const double spread = 2.27 - 0.65;
    // The spread is 1.62 m, so the upper OUT pin is at −0.1 + 0.81 = 0.71 m. It belongs to the OUT
    // port added first, which is components[1] after the one IN.
    const std::optional<CircuitPinHit> top = pick_circuit_pin(s, kCamera, {1.225, -0.1 + spread / 2});
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->out);
    EXPECT_EQ(top->port_id, s.circuits[0].schematic.components[1].id);
    EXPECT_FALSE(pick_circuit_pin(s, kCamera, {-1.225, -0.1 + 0.37}));  // 18 px is 0.36 m
}

TEST(PickBeltConnector, WithinItsRadiusOrSixteenPixels) {
    Scene s;
    BeltConnector small;
    small.id = 1;
    small.pos = {0, 0};
    small.radius = 0.1;
    s.belt_connectors.push_back(small);
    // One radius is smaller than 16 px and the other larger, so the pair shows that the greater
    // limit counts: 0.9 m from the big connector still hits, far beyond 0.32 m.
    BeltConnector big = small;
    big.id = 2;
    big.pos = {5, 0};
    big.radius = 1.0;
    s.belt_connectors.push_back(big);
    EXPECT_EQ(pick_belt_connector(s, kCamera, {0.3, 0}), std::optional<std::uint64_t>(1));  // 16 px = 0.32 m
    EXPECT_FALSE(pick_belt_connector(s, kCamera, {0.33, 0}));
    EXPECT_EQ(pick_belt_connector(s, kCamera, {5.9, 0}), std::optional<std::uint64_t>(2));
}

TEST(Handles, RotationAndLaunchHandles) {
    Body b = new_body(1, "b", BoxShape{3.0, 4.0}, {1, 1});  // bounding radius 2.5
    b.angle = -std::numbers::pi / 2;
    // The handle stands over the body's own top side, 26 px beyond the bounding radius: hypot(1.5,
    // 2) = 2.5 m plus 0.52 m. Turned by −90°, up becomes +x, so the handle is at x = 4.02 and y
    // stays 1.
    const Vec2 h = body_handle_point(b, kCamera);
    EXPECT_NEAR(h.x, 1 + 2.5 + 26.0 / 50.0, 1e-12);
    EXPECT_NEAR(h.y, 1.0, 1e-12);
    EXPECT_FALSE(velocity_handle_point(b));
    // The launch handle follows the velocity in world axes; the body's angle of −90° has no part
    // in it. A speed of 0.04 m/s is still too low for a handle.
    b.vel = {0.04, 0.0};
    EXPECT_FALSE(velocity_handle_point(b));
    b.vel = {0.5, 0.0};
    EXPECT_NEAR(velocity_handle_point(b)->x, 1.4, 1e-12);  // at least 0.4 m
    b.vel = {0.0, -20.0};
    EXPECT_NEAR(velocity_handle_point(b)->y, 1 - 3.2, 1e-12);  // at most 3.2 m
    b.is_static = true;
    EXPECT_FALSE(velocity_handle_point(b));
}

TEST(Lookups, DynamicHostGrabAndAttachPoints) {
    std::vector<Body> bodies;
    bodies.push_back(new_body(1, "Cart", BoxShape{4, 2}, {0, 0}));
    bodies.push_back(new_body(2, "Wheel", WheelShape{0.5, 1.0}, {1, 0}));
    Body ground = new_body(3, "Ground", BoxShape{10, 1}, {0, 0});
    ground.is_static = true;
    bodies.push_back(ground);
    // The point (1, 0) lies in the cart, the wheel and the ground at once. At (4.5, 0) the ground
    // is the one body left, and being static it gives null.
    EXPECT_EQ(pick_dynamic_body(bodies, {1, 0})->id, 1u);  // not the wheel, not the ground
    EXPECT_EQ(pick_dynamic_body(bodies, {4.5, 0}), nullptr);
    Body turned = bodies[0];
    turned.angle = std::numbers::pi / 2;
    // The world point (0, 1) turned back by 90° is (1, 0) in the body's axes.
    const BodyGrab grab = grab_body_point(turned, {0, 1});
    EXPECT_EQ(grab.label, "Cart");
    EXPECT_NEAR(grab.local.x, 1.0, 1e-12);
    EXPECT_NEAR(grab.local.y, 0.0, 1e-12);
    // The snap radius is the greater of 0.12 m and 14 px. At 200 px/m the pixels make 0.07 m, so a
    // pointer 0.113 m away snaps by the fixed radius; at 50 px/m they make 0.28 m and reach 0.25.
    EXPECT_EQ(body_attach_point(bodies[0], {0.08, 0.08}, 200.0), (Vec2{0, 0}));  // 0.12 m beats 14 px
    EXPECT_EQ(body_attach_point(bodies[0], {1.0, 0.5}, 200.0), (Vec2{1.0, 0.5}));
    EXPECT_EQ(body_attach_point(bodies[0], {0.25, 0.0}, 50.0), (Vec2{0, 0}));  // 14 px = 0.28 m
}

TEST(PanZoom, TheWorldFollowsTheFingersThenZooms) {
    const gui::Rect rect{0, 0, 800, 600};
    Camera c{{0, 0}, 68.0};
    pan_zoom_camera(c, rect, {400, 300}, {68, 0}, 1.0f);
    EXPECT_NEAR(c.centre.x, -1.0, 1e-12);
    pan_zoom_camera(c, rect, {400, 300}, {0, 0}, 1.00005f);
    EXPECT_EQ(c.scale, 68.0);
    const Vec2 under = screen_to_world(c, rect, {600, 100});
    // A factor of 2 in one step is held to 1.4, giving 95.2 px/m. The world point under (600, 100)
    // is read before and after, as the centre has to move along for it to stay under the fingers.
    pan_zoom_camera(c, rect, {600, 100}, {0, 0}, 2.0f);
    EXPECT_NEAR(c.scale, 68.0 * 1.4, 1e-9);
    const Vec2 after = screen_to_world(c, rect, {600, 100});
    EXPECT_NEAR(after.x, under.x, 1e-9);
    EXPECT_NEAR(after.y, under.y, 1e-9);
}

TEST(PortLookups, OutPortsFreeGeneratorsModesAndDefaults) {
    std::vector<CircuitModule> boxes;
    boxes.push_back(box_with_ports(1, {}, 1, 0, PortInputMode::LightSensor));
    boxes.push_back(box_with_ports(2, {}, 2, 1, PortInputMode::Generator));
    const std::uint64_t first_in = boxes[1].schematic.components[0].id;
    const std::uint64_t second_in = boxes[1].schematic.components[1].id;
    const std::uint64_t out = boxes[1].schematic.components[2].id;
    EXPECT_EQ(first_box_with_out_port(boxes), (std::pair<std::uint64_t, std::uint64_t>{2, out}));
    EXPECT_EQ(first_free_generator_port(boxes), (std::pair<std::uint64_t, std::uint64_t>{2, first_in}));
    boxes[1].in_links.push_back({first_in, InLinkLightLevel{}});
    EXPECT_EQ(first_free_generator_port(boxes), (std::pair<std::uint64_t, std::uint64_t>{2, second_in}));
    boxes[1].in_links.push_back({second_in, std::nullopt});  // a link without a source leaves it free
    EXPECT_EQ(first_free_generator_port(boxes), (std::pair<std::uint64_t, std::uint64_t>{2, second_in}));
    EXPECT_EQ(in_port_mode(boxes[0], boxes[0].schematic.components[0].id), PortInputMode::LightSensor);
    EXPECT_FALSE(in_port_mode(boxes[1], out));
    EXPECT_EQ(default_in_port(boxes[0]), boxes[0].schematic.components[0].id);  // no generator: the first IN
    // first_in already has a link here, so the default port does not depend on whether the port is
    // free.
    EXPECT_EQ(default_in_port(boxes[1]), first_in);
    EXPECT_FALSE(default_in_port(box_with_ports(3, {}, 0, 1, PortInputMode::Generator)));
    EXPECT_FALSE(first_box_with_out_port({boxes[0]}));
}

}  // namespace
}  // namespace kinora
