// The Electric tool and the wiring gestures by mouse on headless frames: lamps, magnets and pumps placed
// and fed by the first OUT port, dynamos and motors put on axles, wires dragged from circuit-box pins and
// from dynamos; and the failed placements, which leave the scene and both history stacks as they were.
#include <gtest/gtest.h>

#include <numbers>

#include "app/canvas_tools.h"
#include "app/classic_app.h"
#include "canvas_harness.h"
#include "model/placement.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::box_body;
using test::CanvasHarness;

// Drives the real app through simulated mouse and key input and checks the resulting scene,
// selection, status line and history depths. A test builds a BoxScene, adds lamps or bodies to it,
// then hands it to a CanvasHarness, which takes the scene by value. From then on there are two
// scenes: gestures change the one in h.app->doc, while the BoxScene keeps the starting state and
// supplies ids and pin positions. Additions to the BoxScene must therefore come before the harness
// is built. electric_mode picks what the Electric tool makes: 1 a dynamo, 2 a motor, 3 a lamp, 4 a
// pump, 5 an electromagnet, while 0 is for wiring.
constexpr double kPi = std::numbers::pi;

// A box at (0, 5) with a generator input "Gen", a switch-gate input "Gate" and one output "Out".
struct BoxScene {
    Scene scene = empty_scene();
    std::uint64_t box_id = 0, gen = 0, gate = 0, out = 0;

    // Port ids come from the schematic's own next_id counter and the box id from the scene's
    // counter, so a port id means something only together with its box. That is why the tests
    // compare source_circuit_id as well as source_port_id.
    BoxScene() {
        CircuitSchematic s;
        s.name = "Test box";
        // Returns the new component's id, which is what wires refer to, not its label or port
        // name. The components stand in grid columns 0, 2 and 4 of row 0.
        auto add = [&](ComponentKind kind, const char* label, int gx) {
            const std::uint64_t id = s.next_id++;
            s.components.push_back({id, label, std::move(kind), gx, 0, 0});
            return id;
        };
        gen = add(PortInput{"Gen", PortInputMode::Generator, 2.2}, "IN1", 0);
        gate = add(PortInput{"Gate", PortInputMode::SwitchGate, 1.0}, "IN2", 2);
        out = add(PortOutput{"Out", 10.0}, "OUT1", 4);
        CircuitModule box;
        box.id = take_id(scene);
        box.label = "Box";
        box.pos = {0.0, 5.0};
        // The schematic is moved out here, so every component has to be added before this line.
        box.schematic = std::move(s);
        box_id = box.id;
        scene.circuits.push_back(std::move(box));
    }
    // Works out the world position of a port's pin from this object's own scene, which matches the
    // app's as long as the box has not been moved there. An unknown port fails the test but does
    // not stop it: the caller goes on with a default point.
    Vec2 pin(std::uint64_t port) const {
        const CircuitBoxLayout layout = circuit_box_layout(scene, scene.circuits[0]);
        for (const CircuitPinSpot& p : layout.in_pins)
            if (p.component_id == port) return p.pos;
        for (const CircuitPinSpot& p : layout.out_pins)
            if (p.component_id == port) return p.pos;
        ADD_FAILURE() << "no pin " << port;
        return {};
    }
    // Call this before the harness is built, because a lamp added later never reaches the app. The
    // lamp gets no source here, so a source found afterwards was set by a gesture.
    std::uint64_t add_lamp(Vec2 at) {
        ElectricDevice lamp;
        lamp.id = take_id(scene);
        lamp.label = "Lamp";
        lamp.kind = ElectricDeviceKind::Light;
        lamp.pos = at;
        scene.electric_devices.push_back(lamp);
        return lamp.id;
    }
    std::uint64_t add_body(BodyShape shape, Vec2 at) {
        Body b = new_body(take_id(scene), "body", std::move(shape), at);
        // The body is copied into the list, not moved, so b.id can still be read for the return
        // value.
        scene.bodies.push_back(b);
        return b.id;
    }
};

// There must be at least one device, since back() on an empty vector is undefined; hence the size
// assertions before most calls. The reference may dangle once another device is appended, so read
// it before the next placing gesture.
const ElectricDevice& last_device(const CanvasHarness& h) { return h.app->doc.scene.electric_devices.back(); }

// Returns the first link that feeds the given port, or null if the port is unconnected. The
// pointer goes into the app's own list, so the tests look it up again after each gesture instead
// of keeping it.
const CircuitInLink* link_of(const CanvasHarness& h, std::uint64_t port) {
    for (const CircuitInLink& l : h.app->doc.scene.circuits.at(0).in_links)
        if (l.port_comp_id == port) return &l;
    return nullptr;
}

TEST(ElectricTool, LampsAndMagnetsStandAloneFedByTheFirstOutPort) {
    struct Case {
        std::uint8_t mode;
        bool with_box;
        ElectricDeviceKind kind;
        const char* label;
        double resistance, strength, range;
    };
    const Case cases[] = {
        {3, true, ElectricDeviceKind::Light, "Lamp 1", 12.0, 1.2, 8.0},
        {3, false, ElectricDeviceKind::Light, "Lamp 1", 12.0, 1.2, 8.0},
        {5, true, ElectricDeviceKind::Electromagnet, "Mag 1", 5.0, 55.0, 5.5},
    };
    for (const Case& c : cases) {
        BoxScene b;
        // Without a box there is no OUT port to draw from. The lamp must still be placed, only
        // with no source.
        if (!c.with_box) b.scene.circuits.clear();
        // Snapping is on, so the click at (4.1, 1.1) has to land on the grid point (4.0, 1.0).
        CanvasHarness h(b.scene, 50.0, true);
        h.app->tools.electric_mode = c.mode;
        h.tool(Key::E);
        h.click_world({4.1, 1.1});
        SCOPED_TRACE(c.label);
        // This has to be an assertion that ends the test, because last_device must not run on an
        // empty list.
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        const ElectricDevice& d = last_device(h);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(d.pos, (Vec2{4.0, 1.0})) << "snapped";
        EXPECT_EQ(d.angle, 0.0);
        EXPECT_EQ(d.resistance, c.resistance);
        EXPECT_EQ(d.kv, 0.0);
        EXPECT_EQ(d.strength, c.strength);
        EXPECT_EQ(d.range, c.range);
        EXPECT_FALSE(d.mounted_body.has_value());
        EXPECT_FALSE(d.target_pin_id.has_value());
        if (c.with_box) {
            EXPECT_EQ(d.source_circuit_id, b.box_id);
            EXPECT_EQ(d.source_port_id, b.out);
        } else {
            EXPECT_FALSE(d.source_circuit_id.has_value());
        }
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, d.id}));
        EXPECT_EQ(h.undo_depth(), 1u);
    }
}

TEST(ElectricTool, APumpPointsWhereItIsDraggedOrUp) {
    struct Case {
        Vec2 drag;
        double angle;
    };
    // The angle is that of the drag in radians, counted from the x axis: (0, -1) points straight
    // down and gives -π/2. A drag of 0.1 m is too short to give a direction, so it ends pointing
    // up at π/2, just like a plain click.
    const Case cases[] = {
        {{1.0, 0.0}, 0.0}, {{0.0, -1.0}, -kPi / 2}, {{0.1, 0.0}, kPi / 2}, {{0, 0}, kPi / 2}};
    for (const Case& c : cases) {
        BoxScene b;
        CanvasHarness h(b.scene);
        h.app->tools.electric_mode = 4;
        h.tool(Key::E);
        h.drag_world({4.0, 1.0}, Vec2{4.0, 1.0} + c.drag);
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        const ElectricDevice& d = last_device(h);
        EXPECT_EQ(d.kind, ElectricDeviceKind::Pump);
        EXPECT_EQ(d.label, "Pump 1");
        // The tolerance is needed because the world points are turned into screen positions for
        // the mouse and back again by the app.
        EXPECT_NEAR(d.angle, c.angle, 1e-4);
        EXPECT_EQ(d.resistance, 6.0);
        EXPECT_EQ(d.strength, 4.2);
        EXPECT_EQ(d.range, 6.5);
        EXPECT_EQ(d.source_port_id, b.out);
        EXPECT_EQ(h.undo_depth(), 1u);
    }
}

TEST(ElectricTool, DynamosAndMotorsGoOnAxles) {
    {
        // A dynamo on a wheel is wired to the first free generator input at once.
        BoxScene b;
        const std::uint64_t wheel = b.add_body(WheelShape{0.5, 1.0}, {4.0, 1.0});
        CanvasHarness h(b.scene);
        h.app->tools.electric_mode = 1;
        h.tool(Key::E);
        h.click_world({4.1, 1.0});
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        const ElectricDevice& d = last_device(h);
        EXPECT_EQ(d.kind, ElectricDeviceKind::Dynamo);
        ASSERT_TRUE(d.target_pin_id.has_value());
        const PinJoint* axle = find_pin(h.app->doc.scene, *d.target_pin_id);
        ASSERT_NE(axle, nullptr);
        // The click was 0.1 m to the right of the wheel's centre, yet the axle's anchor is the
        // local point (0, 0): the axle goes through the centre, not under the pointer.
        EXPECT_EQ(axle->a, Anchor(BodyAnchor{wheel, {0.0, 0.0}}));
        ASSERT_NE(link_of(h, b.gen), nullptr);
        EXPECT_EQ(link_of(h, b.gen)->source, InLinkSource(InLinkDynamo{d.id}));
        EXPECT_EQ(h.status(), "Attached Dynamo & wired to Circuit IN!");
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, d.id}));
        // Axle, dynamo and wire together are one undo step, so a single undo takes back the whole
        // placement.
        EXPECT_EQ(h.undo_depth(), 1u);
        // A second one finds the generator input taken.
        h.click_world({4.0, 1.1});
        // "Gate" is still free at this point, but automatic wiring looks for a generator input
        // only, so the second dynamo is left for the user to wire. The reference d must not be
        // read after this click, as the list has grown.
        EXPECT_EQ(h.app->doc.scene.electric_devices.size(), 2u);
        EXPECT_EQ(h.status(), "Attached Dynamo — wire to a Circuit Box IN pin!");
    }
    {
        BoxScene b;
        b.add_body(CogwheelShape{0.6, 12, 0.15}, {4.0, 1.0});
        CanvasHarness h(b.scene);
        h.app->tools.electric_mode = 2;
        h.tool(Key::E);
        h.click_world({4.0, 1.0});
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        EXPECT_EQ(last_device(h).kind, ElectricDeviceKind::Motor);
        // Unlike a lamp or pump, a motor placed by a click is not connected to the box's OUT port.
        EXPECT_FALSE(last_device(h).source_circuit_id.has_value());
        EXPECT_EQ(h.undo_depth(), 1u);
    }
}

TEST(ElectricTool, AFailedPlacementLeavesTheSceneAndBothStacksAsTheyWere) {
    struct Case {
        std::uint8_t mode;
        const char* status;
    };
    const Case cases[] = {
        {1, "Click a Cogwheel, Wheel, Body, or PinJoint to attach a Dynamo"},
        {2, "Click a PinJoint, Wheel, Cogwheel, or Body to attach a Motor"},
        {0, "Drag from a Dynamo or Circuit Box IN/OUT pin to wire!"},
    };
    for (const Case& c : cases) {
        BoxScene b;
        CanvasHarness h(b.scene);
        // One edit undone: one step on each stack.
        h.app->tools.electric_mode = 3;
        h.tool(Key::E);
        h.click_world({-4.0, 1.0});
        undo(h.app->doc, h.app->run, h.app->tools);
        ASSERT_EQ(h.undo_depth(), 0u);
        ASSERT_EQ(h.app->doc.history.redo_depth(), 1u);
        // A full copy, taken after the undo, so that any difference later comes from the failed
        // click alone.
        const Scene before = h.app->doc.scene;
        h.app->tools.electric_mode = c.mode;
        h.click_world({4.0, 1.0});  // nothing there can turn
        SCOPED_TRACE(c.status);
        EXPECT_EQ(h.app->doc.scene, before);
        EXPECT_EQ(h.undo_depth(), 0u);
        // Undo depth alone would not show a click that drops the redo stack, which is why one step
        // was put there first.
        EXPECT_EQ(h.app->doc.history.redo_depth(), 1u);
        EXPECT_EQ(h.status(), c.status);
    }
}

TEST(PinWires, AnOutPinFeedsWhatItIsDroppedOn) {
    {
        // Onto a lamp (with the Select tool, which starts wires too): the lamp's source.
        BoxScene b;
        const std::uint64_t lamp = b.add_lamp({5.0, 1.0});
        CanvasHarness h(b.scene);
        // No tool key is pressed before this drag, so it runs with the tool the app starts in.
        h.drag_world(b.pin(b.out), {5.0, 1.0});
        const ElectricDevice& d = h.app->doc.scene.electric_devices.at(0);
        EXPECT_EQ(d.id, lamp);
        EXPECT_EQ(d.source_circuit_id, b.box_id);
        EXPECT_EQ(d.source_port_id, b.out);
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, lamp}));
        EXPECT_EQ(h.undo_depth(), 1u);
        // The same wire laid again changes nothing and leaves no undo step.
        h.app->doc.selection.reset();
        h.drag_world(b.pin(b.out), {5.0, 1.0});
        EXPECT_EQ(h.undo_depth(), 1u);
        // The selection was cleared before the second drag, so this shows that the gesture selects
        // the lamp even when it changes nothing.
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, lamp}));
    }
    {
        // Onto a free-standing wheel: a motor on its axle, powered by the port.
        BoxScene b;
        b.add_body(WheelShape{0.5, 1.0}, {5.0, 1.0});
        CanvasHarness h(b.scene);
        h.tool(Key::E);
        h.drag_world(b.pin(b.out), {5.1, 1.0});
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        const ElectricDevice& m = last_device(h);
        EXPECT_EQ(m.kind, ElectricDeviceKind::Motor);
        EXPECT_TRUE(m.target_pin_id.has_value());
        EXPECT_EQ(m.source_circuit_id, b.box_id);
        EXPECT_EQ(m.source_port_id, b.out);
        EXPECT_EQ(h.undo_depth(), 1u);
    }
    // Onto empty space: the Electric choice decides the new device; a pump points up.
    struct Case {
        std::uint8_t mode;
        ElectricDeviceKind kind;
        const char* label;
        double angle;
    };
    // Mode 0 stands for no particular device and falls back to a lamp. The pump's angle is π/2
    // whatever the direction of the wire, unlike a pump dragged out with the Electric tool.
    const Case cases[] = {{0, ElectricDeviceKind::Light, "Lamp 1", 0.0},
                          {4, ElectricDeviceKind::Pump, "Pump 1", kPi / 2},
                          {5, ElectricDeviceKind::Electromagnet, "Mag 1", 0.0}};
    for (const Case& c : cases) {
        BoxScene b;
        CanvasHarness h(b.scene, 50.0, true);
        h.app->tools.electric_mode = c.mode;
        h.drag_world(b.pin(b.out), {5.1, 0.9});
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u) << c.label;
        const ElectricDevice& d = last_device(h);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(d.pos, (Vec2{5.0, 1.0}));
        EXPECT_DOUBLE_EQ(d.angle, c.angle);
        EXPECT_EQ(d.source_port_id, b.out);
    }
}

TEST(PinWires, AnOutPinRefusesADynamoAndAShortWireDoesNothing) {
    BoxScene b;
    b.add_body(WheelShape{0.5, 1.0}, {5.0, 1.0});
    CanvasHarness h(b.scene);
    h.app->tools.electric_mode = 1;
    h.tool(Key::E);
    h.click_world({5.0, 1.0});
    ASSERT_EQ(last_device(h).kind, ElectricDeviceKind::Dynamo);
    // Taken after the dynamo is placed, so its axle and its own wiring count as part of the
    // unchanged state.
    const Scene before = h.app->doc.scene;
    const std::size_t depth = h.undo_depth();
    h.drag_world(b.pin(b.out), {5.0, 1.0});
    EXPECT_EQ(h.app->doc.scene, before);
    EXPECT_EQ(h.undo_depth(), depth);
    EXPECT_EQ(h.status(), "Wire a Dynamo to a Circuit IN pin (not OUT)");
    // Released 0.2 m from its pin: nothing at all.
    h.app->tools.electric_mode = 3;
    // In lamp mode a drop on empty space would create a lamp, so an unchanged scene shows that the
    // wire was too short to count as a drop.
    h.drag_world(b.pin(b.out), b.pin(b.out) + Vec2{0.2, 0.0});
    EXPECT_EQ(h.app->doc.scene, before);
    EXPECT_EQ(h.undo_depth(), depth);
}

TEST(PinWires, AnInPinLinksWhatDrivesIt) {
    {
        // Onto a cogwheel: a dynamo on its axle drives the port.
        BoxScene b;
        b.add_body(CogwheelShape{0.6, 12, 0.15}, {5.0, 1.0});
        CanvasHarness h(b.scene);
        h.drag_world(b.pin(b.gen), {5.0, 1.2});
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        const ElectricDevice& d = last_device(h);
        EXPECT_EQ(d.kind, ElectricDeviceKind::Dynamo);
        ASSERT_NE(link_of(h, b.gen), nullptr);
        EXPECT_EQ(link_of(h, b.gen)->source, InLinkSource(InLinkDynamo{d.id}));
        EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, d.id}));
        EXPECT_EQ(h.undo_depth(), 1u);
    }
    {
        // Onto a lamp: a light sensor.
        BoxScene b;
        b.add_lamp({5.0, 1.0});
        CanvasHarness h(b.scene);
        h.drag_world(b.pin(b.gen), {5.0, 1.0});
        ASSERT_NE(link_of(h, b.gen), nullptr);
        // A light link is compared with a default value, whereas dynamo and contact links hold the
        // id of what drives them.
        EXPECT_EQ(link_of(h, b.gen)->source, InLinkSource(InLinkLightLevel{}));
        EXPECT_EQ(h.undo_depth(), 1u);
        h.drag_world(b.pin(b.gen), {5.0, 1.0});
        EXPECT_EQ(h.undo_depth(), 1u) << "linked already";
    }
    {
        // A switch-gate input dropped on a body: a contact switch; a generator input there puts a dynamo on
        // the body's axle instead.
        BoxScene b;
        const std::uint64_t crate = b.add_body(BoxShape{1.0, 1.0}, {5.0, 1.0});
        CanvasHarness h(b.scene);
        h.drag_world(b.pin(b.gate), {5.0, 1.0});
        ASSERT_NE(link_of(h, b.gate), nullptr);
        EXPECT_EQ(link_of(h, b.gate)->source, InLinkSource(InLinkBodyContact{crate}));
        // The contact switch is only a link on the box; no electric device is made for it.
        EXPECT_TRUE(h.app->doc.scene.electric_devices.empty());
        h.drag_world(b.pin(b.gen), {5.0, 1.0});
        ASSERT_EQ(h.app->doc.scene.electric_devices.size(), 1u);
        EXPECT_EQ(link_of(h, b.gen)->source, InLinkSource(InLinkDynamo{last_device(h).id}));
        EXPECT_EQ(h.undo_depth(), 2u);
    }
    {
        // Into empty space: nothing, and no undo step.
        BoxScene b;
        CanvasHarness h(b.scene);
        h.drag_world(b.pin(b.gen), {5.0, 1.0});
        // An OUT pin dropped on empty space creates a device to feed, but an IN pin does not
        // create one to drive it.
        EXPECT_EQ(link_of(h, b.gen), nullptr);
        EXPECT_EQ(h.undo_depth(), 0u);
    }
}

TEST(DynamoWires, ADynamoDraggedOntoABoxDrivesItsGeneratorInput) {
    BoxScene b;
    b.add_body(WheelShape{0.5, 1.0}, {5.0, 1.0});
    // The generator input is taken, so the placed dynamo stays unwired.
    b.scene.circuits[0].in_links.push_back({b.gen, InLinkBodySpin{1}});
    CanvasHarness h(b.scene);
    h.app->tools.electric_mode = 1;
    h.tool(Key::E);
    h.click_world({5.0, 1.0});
    // The id is copied out because the later checks need it after further gestures.
    const std::uint64_t dynamo = last_device(h).id;
    h.app->tools.electric_mode = 0;
    h.drag_world({5.0, 1.0}, {0.3, 5.0});  // onto the box, away from its pins
    // link_of returns the first link of the port, so the body-spin link set up above must have
    // given way to the dynamo and not merely gained a second link behind it.
    EXPECT_EQ(link_of(h, b.gen)->source, InLinkSource(InLinkDynamo{dynamo}));
    EXPECT_EQ(h.status(), "Wired Dynamo into Circuit Box IN!");
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::ElectricDevice, dynamo}));
    // One step for placing the dynamo and one for the wire.
    EXPECT_EQ(h.undo_depth(), 2u);
    // Straight onto the gate's pin: that input.
    h.drag_world({5.0, 1.0}, b.pin(b.gate));
    EXPECT_EQ(link_of(h, b.gate)->source, InLinkSource(InLinkDynamo{dynamo}));
    // Onto nothing, or onto the input it drives already: no change.
    h.drag_world({5.0, 1.0}, {5.0, -3.0});
    h.drag_world({5.0, 1.0}, b.pin(b.gate));
    // Placement, the drop on the box and the drop on the gate's pin make three; the last two drags
    // add none.
    EXPECT_EQ(h.undo_depth(), 3u);
}

}  // namespace
}  // namespace kinora::classic
