/*
 * Checks the functions that remove, copy, rename and connect objects of a scene, and those that
 * work out where anchors and devices are. Helpers build small scenes by hand, taking ids from the
 * scene's own counter, and a test then compares the remaining ids or the whole scene with a copy
 * made before. Objects refer to one another by id, so much of the testing is about what becomes of
 * a reference when its target goes: the holder is removed too, the reference is cleared, or a
 * lookup falls back to another position.
 */
#include "model/editing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/placement.h"

namespace kinora {
namespace {

// Returns the id and not a reference, because a later push_back may move the bodies in memory
// while the id stays valid.
uint64_t add_body(Scene& s, BodyShape shape, Vec2 pos, std::string label = "B") {
    const uint64_t id = take_id(s);
    s.bodies.push_back(new_body(id, std::move(label), std::move(shape), pos));
    return id;
}

// The order of the list is kept, so comparing the result also checks that a removal did not
// shuffle the survivors.
template <typename T>
std::vector<uint64_t> ids(const std::vector<T>& list) {
    std::vector<uint64_t> out;
    for (const T& r : list) out.push_back(r.id);
    return out;
}

Anchor on(uint64_t body, Vec2 local = {}) { return BodyAnchor{body, local}; }
Anchor at(Vec2 p) { return WorldAnchor{p}; }

uint64_t add_pin(Scene& s, Anchor a, Anchor b) {
    PinJoint p;
    p.id = take_id(s);
    p.a = a;
    p.b = b;
    s.pins.push_back(p);
    return p.id;
}

// Without a body the connector stands free and no body removal can take it along.
uint64_t add_connector(Scene& s, std::optional<uint64_t> body) {
    BeltConnector c;
    c.id = take_id(s);
    c.body_id = body;
    c.radius = 0.3;
    s.belt_connectors.push_back(c);
    return c.id;
}

// The connector ids are not looked up, which lets a test build a belt naming connectors that do
// not exist.
uint64_t add_belt(Scene& s, std::vector<uint64_t> connectors) {
    Belt b;
    b.id = take_id(s);
    for (uint64_t c : connectors) b.nodes.push_back({c, 1.0});
    s.belts.push_back(b);
    return b.id;
}

// Sets the id directly without drawing on the scene's counter, so several records can share one
// id.
template <typename T>
T with_id(uint64_t id) {
    T r;
    r.id = id;
    return r;
}

// An empty source stands for an input that is not linked to anything.
CircuitInLink link(std::optional<InLinkSource> src) { return CircuitInLink{0, std::move(src)}; }

// Two bodies, `gone` and `kept`, with one record of every kind hanging on each.
struct CascadeScene {
    Scene s = empty_scene();
    uint64_t gone = 0, kept = 0;
    uint64_t pin_gone = 0, pin_kept = 0;

    CascadeScene() {
        gone = add_body(s, PulleyShape{0.5}, {0, 2});
        kept = add_body(s, BoxShape{1, 1}, {3, 0});
        // The spring on the removed body hangs by its end b and the surviving one by its end a, so
        // a removal that looked at end a only would miss one.
        for (auto [a, b] : {std::pair{on(kept), at({0, 5})}, {at({1, 5}), on(gone, {0.1, 0})}}) {
            Spring sp;
            sp.id = take_id(s);
            sp.a = a;
            sp.b = b;
            s.springs.push_back(sp);
        }
        // Neither end of this cable is on `gone`; the waypoint alone must be enough to remove it,
        // even though it is disabled.
        Cable over_gone;  // routed over the pulley through a disabled waypoint
        over_gone.id = take_id(s);
        over_gone.a = on(kept);
        over_gone.b = at({5, 5});
        over_gone.pulleys = {{gone, -1.0, false}};
        Cable plain;
        plain.id = take_id(s);
        plain.a = on(kept);
        plain.b = at({5, 5});
        s.cables = {over_gone, plain};
        Rod r1, r2;
        r1.id = take_id(s);
        r1.a = at({});
        r1.b = on(gone);
        r2.id = take_id(s);
        r2.a = on(kept);
        r2.b = at({});
        s.rods = {r1, r2};
        pin_gone = add_pin(s, on(gone), at({0, 2}));
        pin_kept = add_pin(s, at({3, 0}), on(kept));
        for (uint64_t body : {gone, kept}) {
            AppliedForce f;
            f.id = take_id(s);
            f.body_id = body;
            s.forces.push_back(f);
        }
        // Refers to no body, so it has to come through the removal unchanged.
        FluidZone tank;
        tank.id = take_id(s);
        s.fluids.push_back(tank);

        CircuitModule box;
        box.id = take_id(s);
        // The box's own position differs from that of its mount, which shows later whether
        // unmounting moves it.
        box.pos = {7, 7};
        box.mounted_body = Mount{gone, {0.2, 0}};
        // Sources on the removed body or its pin are mixed with sources on the kept ones. The
        // dynamo entry deliberately carries the number of the removed body: it names a device and
        // not a body, so an equal number must not clear it.
        box.in_links = {
            link(InLinkBodySpin{gone}),    link(InLinkBodySpin{kept}),    link(InLinkBodyContact{gone}),
            link(InLinkBodyContact{kept}), link(InLinkPinSpin{pin_gone}), link(InLinkPinSpin{pin_kept}),
            link(InLinkDynamo{gone}),      link(InLinkLightLevel{}),      link(std::nullopt)};
        s.circuits.push_back(box);

        ElectricDevice d1, d2;
        d1.id = take_id(s);
        d1.pos = {8, 8};
        d1.mounted_body = Mount{gone, {}};
        // The device depends on the removed body twice, through its mount and through a pin that
        // goes with the body.
        d1.target_pin_id = pin_gone;
        d2.id = take_id(s);
        d2.mounted_body = Mount{kept, {}};
        d2.target_pin_id = pin_kept;
        s.electric_devices = {d1, d2};
    }
};

TEST(RemoveBody, CascadesToEverythingOnTheBody) {
    CascadeScene f;
    // The copy supplies the ids of records that were built without a named field, and the
    // untouched state to compare with.
    const Scene before = f.s;
    remove_body(f.s, f.gone);
    const Scene& s = f.s;

    EXPECT_EQ(ids(s.bodies), std::vector<uint64_t>{f.kept});
    EXPECT_EQ(ids(s.springs), std::vector<uint64_t>{before.springs[0].id});
    EXPECT_EQ(ids(s.cables), std::vector<uint64_t>{before.cables[1].id});
    EXPECT_EQ(ids(s.rods), std::vector<uint64_t>{before.rods[1].id});
    EXPECT_EQ(ids(s.pins), std::vector<uint64_t>{f.pin_kept});
    EXPECT_EQ(ids(s.forces), std::vector<uint64_t>{before.forces[1].id});
    EXPECT_EQ(s.fluids, before.fluids);

    ASSERT_EQ(s.circuits.size(), 1u);
    const CircuitModule& box = s.circuits[0];
    // Circuits and devices outlive the body they sat on: they lose the mount and keep their own
    // stored position.
    EXPECT_FALSE(box.mounted_body);
    EXPECT_EQ(box.pos, (Vec2{7, 7}));
    // The fifth input is cleared although it names a pin, because that pin was removed together
    // with the body.
    const std::vector<std::optional<InLinkSource>> want = {
        std::nullopt, InLinkBodySpin{f.kept},    std::nullopt,         InLinkBodyContact{f.kept},
        std::nullopt, InLinkPinSpin{f.pin_kept}, InLinkDynamo{f.gone}, InLinkLightLevel{},
        std::nullopt};
    // Inputs are cleared in place and not erased, so the later ones keep their index; the loop
    // relies on the equal length.
    ASSERT_EQ(box.in_links.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(box.in_links[i].source, want[i]) << i;

    ASSERT_EQ(s.electric_devices.size(), 2u);
    EXPECT_FALSE(s.electric_devices[0].mounted_body);
    EXPECT_FALSE(s.electric_devices[0].target_pin_id);
    EXPECT_EQ(s.electric_devices[0].pos, (Vec2{8, 8}));
    EXPECT_EQ(s.electric_devices[1], before.electric_devices[1]);
    // Removal does not wind the counter back, so the ids of removed objects are not handed out
    // again.
    EXPECT_EQ(s.next_id, before.next_id);
}

TEST(RemoveBody, StalePinReferencesAreClearedByAnyRemoval) {
    CascadeScene f;
    // This call is given the pin list alone and cannot reach the circuits and devices that name
    // the pin, so their references stay behind until a body is removed.
    remove_pin_by_id(f.s.pins, f.pin_kept);
    const uint64_t other = add_body(f.s, CircleShape{0.2}, {9, 9});
    // The removed body has nothing attached; clearing the stale references is a sweep over the
    // whole scene, not tied to that body.
    remove_body(f.s, other);
    EXPECT_EQ(f.s.circuits[0].in_links[5].source, std::nullopt);
    EXPECT_FALSE(f.s.electric_devices[1].target_pin_id);
    // The pin that still exists keeps its links.
    EXPECT_EQ(f.s.circuits[0].in_links[4].source, (std::optional<InLinkSource>{InLinkPinSpin{f.pin_gone}}));
    EXPECT_EQ(f.s.electric_devices[0].target_pin_id, f.pin_gone);
}

TEST(RemoveBody, BeltsLoseTheConnectorsOfTheBody) {
    Scene s = empty_scene();
    const uint64_t a = add_body(s, CircleShape{0.5}, {0, 0});
    const uint64_t b = add_body(s, CircleShape{0.5}, {2, 0});
    const uint64_t c = add_body(s, CircleShape{0.5}, {1, 2});
    const uint64_t ca = add_connector(s, a), cb = add_connector(s, b), cc = add_connector(s, c);
    const uint64_t idler = add_connector(s, std::nullopt);
    const uint64_t three = add_belt(s, {ca, cb, cc});
    add_belt(s, {cb, cc});
    const uint64_t free_belt = add_belt(s, {ca, idler});

    // The belt over three connectors keeps two and survives. The one over cb and cc would be left
    // with a single connector and is dropped, and the one with the idler never touched this body.
    remove_body(s, c);
    EXPECT_EQ(ids(s.belt_connectors), (std::vector<uint64_t>{ca, cb, idler}));
    EXPECT_EQ(ids(s.belts), (std::vector<uint64_t>{three, free_belt}));
    ASSERT_EQ(s.belts[0].nodes.size(), 2u);
    EXPECT_EQ(s.belts[0].nodes[0].connector_id, ca);
    EXPECT_EQ(s.belts[0].nodes[1].connector_id, cb);
}

// The whole scene can be compared only because its pin references all resolve; a stale one would
// be cleared by the sweep even for an unknown id.
TEST(RemoveBody, UnknownIdLeavesAConsistentSceneAlone) {
    CascadeScene f;
    const Scene before = f.s;
    remove_body(f.s, 12345);
    EXPECT_EQ(f.s, before);
}

TEST(BeltEditing, ConnectorRemovalAlwaysPrunes) {
    Scene s = empty_scene();
    const uint64_t c1 = add_connector(s, std::nullopt), c2 = add_connector(s, std::nullopt);
    const uint64_t c3 = add_connector(s, std::nullopt);
    add_belt(s, {c1, 777});  // names a connector that never existed
    add_belt(s, {c1});
    // Holds one unknown connector among three real ones, so it loses a node but stays a belt.
    const uint64_t good = add_belt(s, {c1, 888, c2, c3});
    ASSERT_EQ(s.belts.size(), 3u);

    // No connector has this id, yet the belts are still pruned: the first two have only one real
    // connector each and disappear, and 888 is taken out of the third.
    remove_belt_connector(s, 999);
    EXPECT_EQ(ids(s.belts), std::vector<uint64_t>{good});
    ASSERT_EQ(s.belts[0].nodes.size(), 3u);
    EXPECT_EQ(s.belts[0].nodes[1].connector_id, c2);

    remove_belt_connector(s, c2);
    EXPECT_EQ(ids(s.belt_connectors), (std::vector<uint64_t>{c1, c3}));
    EXPECT_EQ(s.belts[0].nodes.size(), 2u);
    // Leaves c1 as the last node, and a belt needs at least two, so it goes as well.
    remove_belt_connector(s, c3);
    EXPECT_TRUE(s.belts.empty());
}

TEST(BeltEditing, RemoveBeltDropsEveryMatch) {
    Scene s = empty_scene();
    Belt b;
    b.id = 5;
    // The default belt has id 0 and no nodes. It survives, which shows that removing a belt
    // matches by id only and does not prune the others.
    s.belts = {b, b, Belt{}, b};
    remove_belt(s, 5);
    EXPECT_EQ(ids(s.belts), std::vector<uint64_t>{0});
}

TEST(RemoveElectricDevice, ClearsDynamoInputsInEveryBox) {
    Scene s = empty_scene();
    for (uint64_t id : {4u, 5u}) {
        ElectricDevice d;
        d.id = id;
        d.kind = ElectricDeviceKind::Dynamo;
        s.electric_devices.push_back(d);
    }
    CircuitModule a, b;
    a.in_links = {link(InLinkDynamo{4}), link(InLinkDynamo{5})};
    // The body-spin source has the same number as the removed device but names a body, so it must
    // remain.
    b.in_links = {link(InLinkBodySpin{4}), link(InLinkDynamo{4})};
    s.circuits = {a, b};
    remove_electric_device(s, 4);
    EXPECT_EQ(ids(s.electric_devices), std::vector<uint64_t>{5});
    EXPECT_EQ(s.circuits[0].in_links[0].source, std::nullopt);
    EXPECT_EQ(s.circuits[0].in_links[1].source, (std::optional<InLinkSource>{InLinkDynamo{5}}));
    EXPECT_EQ(s.circuits[1].in_links[0].source, (std::optional<InLinkSource>{InLinkBodySpin{4}}));
    EXPECT_EQ(s.circuits[1].in_links[1].source, std::nullopt);
}

TEST(PlainRemovals, KeepOrderAndDropEveryMatch) {
    Scene s = empty_scene();
    // The id to remove stands at the start, in the middle and at the end, so stopping at the first
    // match or skipping the element after an erased one would show.
    const std::vector<uint64_t> list = {3, 1, 3, 2, 3};
    const std::vector<uint64_t> want = {1, 2};
    for (uint64_t id : list) {
        s.springs.push_back(with_id<Spring>(id));
        s.cables.push_back(with_id<Cable>(id));
        s.rods.push_back(with_id<Rod>(id));
        s.pins.push_back(with_id<PinJoint>(id));
        s.forces.push_back(with_id<AppliedForce>(id));
        s.fluids.push_back(with_id<FluidZone>(id));
    }
    remove_spring_by_id(s.springs, 3);
    remove_cable_by_id(s.cables, 3);
    remove_rod_by_id(s.rods, 3);
    remove_pin_by_id(s.pins, 3);
    remove_force_by_id(s.forces, 3);
    remove_fluid_by_id(s.fluids, 3);
    EXPECT_EQ(ids(s.springs), want);
    EXPECT_EQ(ids(s.cables), want);
    EXPECT_EQ(ids(s.rods), want);
    EXPECT_EQ(ids(s.pins), want);
    EXPECT_EQ(ids(s.forces), want);
    EXPECT_EQ(ids(s.fluids), want);
}

TEST(DuplicateBody, CopiesTheBodyOnly) {
    Scene s = empty_scene();
    const uint64_t id = add_body(s, WheelShape{0.4, 1.2}, {1, 2}, "Cart");
    // Spin values that are not the defaults, so that a copy made from shape and position alone
    // would differ.
    s.bodies[0].omega = 3.0;
    s.bodies[0].pulley_spin = 0.7;
    add_connector(s, id);
    Spring spring = with_id<Spring>(take_id(s));
    spring.a = on(id);
    s.springs.push_back(spring);
    const uint64_t next = s.next_id;

    // The third argument is an offset from the original: (1, 2) + (0.6, 0.4) = (1.6, 2.4).
    const auto copy = duplicate_body(s, id, {0.6, 0.4});
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, next);
    EXPECT_EQ(s.next_id, next + 1);
    ASSERT_EQ(s.bodies.size(), 2u);
    // Starts from the original and changes only id, label and position, so any other difference in
    // the copy fails the comparison.
    Body want = s.bodies[0];
    want.id = next;
    want.label = "Cart copy";
    want.pos = {1.6, 2.4};
    EXPECT_EQ(s.bodies[1], want);
    // What hangs on the original is not copied; the new body starts without connectors or springs.
    EXPECT_EQ(s.belt_connectors.size(), 1u);
    EXPECT_EQ(s.springs.size(), 1u);

    const auto again = duplicate_body(s, *copy, {0, 0});
    ASSERT_TRUE(again);
    EXPECT_EQ(s.bodies.back().label, "Cart copy copy");

    // An unknown id must not use up an id either, which the comparison of the whole scene covers
    // through next_id.
    const Scene before = s;
    EXPECT_FALSE(duplicate_body(s, 999, {1, 1}));
    EXPECT_EQ(s, before);
}

// A ramp's name is its slope in whole degrees, as the Ramp tool draws it: base 2 m and height 1 m rise at
// 26.57°, 1 by 1 at 45°.
TEST(RampLabel, TheSlopeInWholeDegrees) {
    // Being flipped does not enter the name, and a height of 0 is a valid slope of 0°. The third
    // row has √3 / 3 = tan 30°.
    const std::pair<RampShape, const char*> cases[] = {
        {RampShape{2.0, 1.0, false}, "Ramp 27°"},
        {RampShape{1.0, 1.0, true}, "Ramp 45°"},
        {RampShape{3.0, std::sqrt(3.0), false}, "Ramp 30°"},
        {RampShape{4.0, 0.0, false}, "Ramp 0°"},
    };
    for (const auto& [ramp, label] : cases) EXPECT_EQ(ramp_label(ramp), label);
}

// A name the slope made follows the slope; one the user gave, or any other shape's, stays.
TEST(RampLabel, ANameMadeFromTheSlopeFollowsItUnlessTheUserRenamedIt) {
    const double rad = std::numbers::pi / 180.0;
    // With a base of 1 the height equals the tangent of the slope, so these ramps have exactly the
    // angles in their names.
    const RampShape at17{1.0, std::tan(17.0 * rad), false};
    const RampShape at25{1.0, std::tan(25.0 * rad), false};
    struct Case {
        const char* what;
        std::string label;
        BodyShape before, after;
        std::string want;
    };
    // The label is replaced only if it is exactly the name the old shape would get. "Ramp 30°"
    // looks generated, but the old slope was 17°, so it stays. Once the body is no ramp there is
    // no slope to name, and the label stays too.
    const Case cases[] = {
        {"the slope's own name", "Ramp 17°", at17, at25, "Ramp 25°"},
        {"renamed", "Loading ramp", at17, at25, "Loading ramp"},
        {"a name of another slope", "Ramp 30°", at17, at25, "Ramp 30°"},
        {"the name with more after it", "Ramp 17° (steel)", at17, at25, "Ramp 17° (steel)"},
        {"flipped, same slope", "Ramp 17°", at17, RampShape{1.0, std::tan(17.0 * rad), true}, "Ramp 17°"},
        {"turned into a polygon", "Ramp 17°", at17, PolygonShape{{{0, 0}, {1, 0}, {1, 1}}}, "Ramp 17°"},
        {"a box", "Ramp 17°", BoxShape{1, 1}, BoxShape{2, 1}, "Ramp 17°"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The body already has its new shape when the call is made, and the old one is passed
        // separately; the function needs both.
        Body b = new_body(1, c.label, c.after, {0, 0});
        relabel_after_reshape(b, c.before);
        EXPECT_EQ(b.label, c.want);
    }
}

TEST(PulleyAxle, MakesAStaticPulleyTurnOnANewPin) {
    Scene s = empty_scene();
    const uint64_t id = add_body(s, PulleyShape{0.3}, {2, 3});
    s.bodies[0].mass = 0.3;
    // The test rests on new pulleys being static and locked in rotation, so that is confirmed
    // before anything is changed.
    ASSERT_TRUE(s.bodies[0].is_static && s.bodies[0].lock_rotation);

    const auto pin = ensure_pulley_axle(s, id);
    ASSERT_TRUE(pin);
    const Body& b = s.bodies[0];
    EXPECT_FALSE(b.is_static);
    EXPECT_FALSE(b.lock_rotation);
    // The static pulley's mass of 0.3 is replaced when it becomes dynamic; a pulley that is
    // dynamic already keeps its mass, as a later test shows.
    EXPECT_EQ(b.mass, 2.0);
    ASSERT_EQ(s.pins.size(), 1u);
    const PinJoint& p = s.pins[0];
    EXPECT_EQ(p.id, *pin);
    // The number is the count of pins including the new one, not the pin's id: with two pins
    // present the next is "Axle 3".
    EXPECT_EQ(p.label, "Axle 1");
    EXPECT_EQ(p.a, on(id, {0, 0}));
    // The other end is fixed in the world at the pulley's position, so the pulley can turn but
    // stays in place.
    EXPECT_EQ(p.b, at({2, 3}));
    // The motor is off, but speed and torque are filled in, ready for it to be switched on.
    EXPECT_FALSE(p.motor_enabled);
    EXPECT_EQ(p.motor_speed, 3.0);
    EXPECT_EQ(p.max_motor_torque, 40.0);

    const uint64_t next = s.next_id;
    // A second call finds the axle made by the first, so repeating it adds no pin and uses no id.
    EXPECT_EQ(ensure_pulley_axle(s, id), pin);
    EXPECT_EQ(s.pins.size(), 1u);
    EXPECT_EQ(s.next_id, next);
}

// The distance from the centre decides: (0.1, 0.1) is 0.141 away and is reused, 0.249 still is,
// and (0.2, 0.2) at 0.283 is not. The pin may hold the pulley by either end.
TEST(PulleyAxle, ReusesAPinNearTheCentre) {
    struct Case {
        Vec2 local;
        bool on_end_b;
        bool reused;
    } cases[] = {
        {{0.1, 0.1}, false, true},
        {{0.1, 0.1}, true, true},
        {{0.2, 0.2}, false, false},
        {{0.0, 0.249}, true, true},
    };
    for (const Case& c : cases) {
        Scene s = empty_scene();
        const uint64_t other = add_body(s, BoxShape{1, 1}, {0, 0});
        const uint64_t id = add_body(s, PulleyShape{0.5}, {1, 1});
        // A pin at the centre of a different body, which must not be mistaken for the pulley's
        // axle.
        add_pin(s, on(other), at({}));
        const uint64_t existing =
            c.on_end_b ? add_pin(s, at({}), on(id, c.local)) : add_pin(s, on(id, c.local), at({}));
        const auto pin = ensure_pulley_axle(s, id);
        ASSERT_TRUE(pin);
        EXPECT_EQ(*pin == existing, c.reused) << c.local.x << "," << c.local.y;
        EXPECT_EQ(s.pins.size(), c.reused ? 2u : 3u);
        if (!c.reused) {
            EXPECT_EQ(s.pins.back().label, "Axle 3");
        }
    }
}

// Of two pins that would both serve, the one added last is returned.
TEST(PulleyAxle, LatestPinWinsAndDynamicMassStays) {
    Scene s = empty_scene();
    const uint64_t id = add_body(s, PulleyShape{0.5}, {0, 0});
    s.bodies[0].is_static = false;
    s.bodies[0].lock_rotation = false;
    s.bodies[0].mass = 0.3;
    add_pin(s, on(id), at({}));
    const uint64_t later = add_pin(s, on(id), at({}));
    EXPECT_EQ(ensure_pulley_axle(s, id), later);
    EXPECT_EQ(s.bodies[0].mass, 0.3);
}

TEST(PulleyAxle, OnlyForPulleys) {
    Scene s = empty_scene();
    const uint64_t circle = add_body(s, CircleShape{0.5}, {0, 0});
    const uint64_t wheel = add_body(s, WheelShape{0.5, 1.0}, {0, 0});
    // Makes the circle static like a new pulley, so it must be refused for its shape and not for
    // being movable.
    s.bodies[0].is_static = true;
    const Scene before = s;
    // A refused call may not change anything, not even take an id or free the static circle.
    for (uint64_t id : {circle, wheel, uint64_t{999}}) {
        EXPECT_FALSE(ensure_pulley_axle(s, id));
        EXPECT_EQ(s, before);
    }
}

TEST(AnchorWorldPoint, WorldBodyAndMissing) {
    Scene s = empty_scene();
    const uint64_t id = add_body(s, BoxShape{1, 1}, {1, 2});
    s.bodies[0].angle = std::numbers::pi / 2;
    EXPECT_EQ(anchor_world_point(s, at({4, 5})), (Vec2{4, 5}));
    // A quarter turn carries the local point (1, 0) to (0, 1), and adding the body's position (1,
    // 2) gives (1, 3). The comparison has a tolerance because the cosine of the rounded angle is
    // not exactly 0.
    const auto p = anchor_world_point(s, on(id, {1, 0}));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 1.0, 1e-12);
    EXPECT_NEAR(p->y, 3.0, 1e-12);
    // An anchor on a missing body gives an empty result, not a default point that could pass for a
    // real one.
    EXPECT_FALSE(anchor_world_point(s, on(77)));
}

TEST(DeviceWorldPos, PinThenMountThenOwnPosition) {
    Scene s = empty_scene();
    const uint64_t pulley = add_body(s, PulleyShape{0.5}, {2, 3});
    const uint64_t cart = add_body(s, BoxShape{1, 1}, {-1, 0});
    const auto pin = ensure_pulley_axle(s, pulley);
    ASSERT_TRUE(pin);
    // The device is never put into the scene, so the removals below cannot clear its references;
    // the lookup has to cope with stale ids by itself.
    ElectricDevice d;
    d.pos = {9, 9};
    d.target_pin_id = *pin;
    // Pin, mount and own position all give different points, so the result shows which one was
    // used.
    d.mounted_body = Mount{cart, {0.5, 0}};
    EXPECT_EQ(device_world_pos(d, s), (Vec2{2, 3}));
    s.bodies[0].pos = {4, 1};  // the pulley moves; the device goes with it
    EXPECT_EQ(device_world_pos(d, s), (Vec2{4, 1}));

    remove_pin_by_id(s.pins, *pin);
    // The pin id no longer resolves, so the mount answers: (−1, 0) + (0.5, 0) = (−0.5, 0).
    EXPECT_EQ(device_world_pos(d, s), (Vec2{-0.5, 0}));
    remove_body(s, cart);
    EXPECT_EQ(device_world_pos(d, s), (Vec2{9, 9}));
}

TEST(DeviceWorldPos, UnresolvedEnds) {
    Scene s = empty_scene();
    ElectricDevice d;
    d.pos = {9, 9};
    // End a on a missing body: end b answers.
    d.target_pin_id = add_pin(s, on(55), at({1, 1}));
    EXPECT_EQ(device_world_pos(d, s), (Vec2{1, 1}));
    // Neither end resolves: the mount, whose body is also missing, leaves the device's own pos.
    s.pins[0].b = on(56);
    // The mount's offset must not be applied on its own when its body is missing.
    d.mounted_body = Mount{57, {1, 0}};
    EXPECT_EQ(device_world_pos(d, s), (Vec2{9, 9}));
}

}  // namespace
}  // namespace kinora
