/*
 * Checks finding, removing, deleting and duplicating the selected record of a scene. Fixture
 * builds a small scene whose records name each other by id; the removal tests take out one record
 * and compare the returned Removal counts and the surviving references with what they expect.
 * remove_selection works on the scene alone, while delete_selection and duplicate_selection also
 * take a SceneHistory and the current selection, so their tests follow undo and redo and what the
 * selection holds afterwards. A selection is a kind plus an id, and both must match a record.
 */
#include "editor/selection_edits.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kinora {
namespace {

// One of everything, wired together so that every cascade of the removal table has something to do.
struct Fixture {
    // Ids for records of every kind are drawn from this one scene through take_id, so an id
    // belongs to a single record. SelectionExists relies on that when it pairs an id with the
    // wrong kind.
    Scene scene = empty_scene();
    uint64_t a = 0, b = 0, pulley = 0;
    uint64_t spring = 0, cable = 0, rod = 0, pin = 0, force = 0, fluid = 0;
    uint64_t c1 = 0, c2 = 0, c3 = 0, short_belt = 0, long_belt = 0;
    uint64_t box = 0, dynamo = 0, motor = 0;

    Fixture() {
        // The order follows the references: bodies first, then what is attached to them, and the
        // circuit box before the devices that name it. An id used before its record is added would
        // still be 0.
        a = add_body("A", BoxShape{1.0, 1.0}, {0.0, 0.0});
        b = add_body("B", BoxShape{1.0, 1.0}, {3.0, 0.0});
        pulley = add_body("P", PulleyShape{0.3}, {1.5, 2.0});
        spring = add<Spring>(scene.springs, [&](Spring& s) { s.a = on(a), s.b = on(b); });
        cable = add<Cable>(scene.cables, [&](Cable& c) {
            c.a = on(a), c.b = on(b);
            c.pulleys.push_back({pulley, 1.0});
        });
        rod = add<Rod>(scene.rods, [&](Rod& r) { r.a = on(a), r.b = WorldAnchor{{0.0, 4.0}}; });
        pin = add<PinJoint>(scene.pins, [&](PinJoint& p) { p.a = on(b), p.b = WorldAnchor{{3.0, 0.0}}; });
        force = add<AppliedForce>(scene.forces, [&](AppliedForce& f) { f.body_id = a; });
        fluid = add<FluidZone>(scene.fluids, [](FluidZone& f) { f.width = f.height = 2.0; });
        c1 = add<BeltConnector>(scene.belt_connectors, [&](BeltConnector& c) { c.body_id = a; });
        c2 = add<BeltConnector>(scene.belt_connectors, [&](BeltConnector& c) { c.body_id = b; });
        c3 = add<BeltConnector>(scene.belt_connectors, [](BeltConnector& c) { c.pos = {6.0, 0.0}; });
        // The two belts differ only by c3. Without c1 or c2 the short belt has one node left and
        // the long belt two, which is the line between a belt that is removed and one that stays.
        short_belt = add<Belt>(scene.belts, [&](Belt& belt) { belt.nodes = {{c1, 1.0}, {c2, 1.0}}; });
        long_belt = add<Belt>(scene.belts, [&](Belt& belt) {
            belt.nodes = {{c1, 1.0}, {c2, 1.0}, {c3, 1.0}};
        });
        box = add<CircuitModule>(scene.circuits, [&](CircuitModule& m) { m.mounted_body = Mount{a, {}}; });
        // The dynamo is added before the motor, so the tests find it at electric_devices[0] and
        // the motor at electric_devices[1].
        dynamo = add<ElectricDevice>(scene.electric_devices, [&](ElectricDevice& d) {
            d.kind = ElectricDeviceKind::Dynamo;
            d.target_pin_id = pin;
            d.source_circuit_id = box;
            d.source_port_id = 7;
        });
        motor = add<ElectricDevice>(scene.electric_devices, [&](ElectricDevice& d) {
            d.mounted_body = Mount{a, {0.1, 0.0}};
            d.source_circuit_id = box;
            d.source_port_id = 8;
        });
        // The box and the dynamo name each other, so the box's inputs can be linked only now that
        // the dynamo has its id. The tests index these links: in_links[0] is fed by the dynamo,
        // in_links[1] by the spin of A.
        CircuitModule& m = scene.circuits.back();
        m.in_links.push_back({1, InLinkDynamo{dynamo}});
        m.in_links.push_back({2, InLinkBodySpin{a}});
    }

    uint64_t add_body(const char* label, BodyShape shape, Vec2 pos) {
        const uint64_t id = take_id(scene);
        scene.bodies.push_back(new_body(id, label, std::move(shape), pos));
        return id;
    }
    template <typename T, typename Fill>
    uint64_t add(std::vector<T>& list, Fill fill) {
        T record;
        // The id is set before fill runs, and the finished record is then copied into the list.
        // Callers get the id rather than a reference, because a later push_back may move the
        // records.
        record.id = take_id(scene);
        fill(record);
        list.push_back(record);
        return record.id;
    }
    static Anchor on(uint64_t body) { return BodyAnchor{body, {}}; }
};

template <typename T>
bool has(const std::vector<T>& list, uint64_t id) {
    return std::any_of(list.begin(), list.end(), [id](const T& r) { return r.id == id; });
}

// Sets one counter, chosen by a pointer to member, and leaves the others at their defaults:
// removed(&Removal::springs, 1) is the result of removing one spring and nothing else.
Removal removed(size_t Removal::*field, size_t n) {
    Removal r;
    r.*field = n;
    return r;
}

// The kinds whose removal takes out only their own record, whatever names it.
TEST(RemoveSelection, PlainKindsRemoveOnlyTheirOwnRecord) {
    // The id is a pointer to a Fixture member, so the table can be written before there is a
    // scene; f.*c.id reads the real id from the fresh fixture of each pass.
    struct Case {
        SelectionKind kind;
        uint64_t Fixture::*id;
        size_t Removal::*counted;
    };
    const Case cases[] = {
        {SelectionKind::Spring, &Fixture::spring, &Removal::springs},
        {SelectionKind::Cable, &Fixture::cable, &Removal::cables},
        {SelectionKind::Rod, &Fixture::rod, &Removal::rods},
        {SelectionKind::Pin, &Fixture::pin, &Removal::pins},
        {SelectionKind::Force, &Fixture::force, &Removal::forces},
        {SelectionKind::Fluid, &Fixture::fluid, &Removal::fluids},
        {SelectionKind::Belt, &Fixture::long_belt, &Removal::belts},
    };
    for (const Case& c : cases) {
        Fixture f;
        const Scene before = f.scene;
        // The whole Removal is compared, so an unexpected count in any other field fails as well.
        EXPECT_EQ(remove_selection(f.scene, {c.kind, f.*c.id}), removed(c.counted, 1))
            << static_cast<int>(c.kind);
        EXPECT_EQ(f.scene.bodies, before.bodies);
        EXPECT_EQ(f.scene.electric_devices, before.electric_devices);  // the dynamo still names the pin
        EXPECT_EQ(f.scene.belt_connectors, before.belt_connectors);
    }
}

TEST(RemoveSelection, BodyTakesEverythingThatDependsOnIt) {
    Fixture f;
    const Removal r = remove_selection(f.scene, {SelectionKind::Body, f.a});
    Removal expected;
    expected.bodies = 1;
    // A is one end of the spring, the cable and the rod, and the force acts on it. Losing one end
    // is enough for the whole record to go, even though B is still there.
    expected.springs = expected.cables = expected.rods = expected.forces = 1;
    expected.belt_connectors = 1;  // c1 rode on A
    expected.belts = 1;            // the two-node belt lost a node; the three-node one keeps two
    EXPECT_EQ(r, expected);
    EXPECT_TRUE(has(f.scene.pins, f.pin));  // pinned to B
    EXPECT_TRUE(has(f.scene.belts, f.long_belt));
    // Mounted records stay, unmounted; the spin link of A is cleared, the dynamo link kept.
    EXPECT_FALSE(f.scene.circuits[0].mounted_body);
    // The motor is the device mounted on A. Unmounting it is not reported: unwired_devices in the
    // expected result stays at its default.
    EXPECT_FALSE(f.scene.electric_devices[1].mounted_body);
    // Only the source is emptied. The link entry itself stays in the list, so the other link keeps
    // its index.
    EXPECT_FALSE(f.scene.circuits[0].in_links[1].source);
    EXPECT_TRUE(f.scene.circuits[0].in_links[0].source);
}

TEST(RemoveSelection, BeltConnectorPrunesBeltsLeftShort) {
    Fixture f;
    Removal expected;
    expected.belt_connectors = 1;
    expected.belts = 1;
    EXPECT_EQ(remove_selection(f.scene, {SelectionKind::BeltConnector, f.c2}), expected);
    // Stops the test before belts[0] is read from an empty list. The belt left is the long one,
    // now joining c1 and c3.
    ASSERT_EQ(f.scene.belts.size(), 1u);
    EXPECT_EQ(f.scene.belts[0].nodes.size(), 2u);
    // A free connector only shortens the belt it is in.
    Fixture g;
    EXPECT_EQ(remove_selection(g.scene, {SelectionKind::BeltConnector, g.c3}),
              removed(&Removal::belt_connectors, 1));
    // The long belt goes from three nodes to c1 and c2 and so survives; shortening a belt adds
    // nothing to the counts.
    EXPECT_EQ(g.scene.belts.size(), 2u);
}

TEST(RemoveSelection, CircuitBoxUnwiresTheDevicesItFed) {
    Fixture f;
    Removal expected;
    expected.circuits = 1;
    // The dynamo and the motor both name the box as their source. They stay in the scene but lose
    // circuit id and port id together, since a port means nothing without its circuit.
    expected.unwired_devices = 2;
    EXPECT_EQ(remove_selection(f.scene, {SelectionKind::Circuit, f.box}), expected);
    ASSERT_EQ(f.scene.electric_devices.size(), 2u);
    for (const ElectricDevice& d : f.scene.electric_devices) {
        EXPECT_FALSE(d.source_circuit_id);
        EXPECT_FALSE(d.source_port_id);
    }
    // The dynamo's tie to its pin is separate from its wiring and must survive the removal of the
    // box.
    EXPECT_EQ(f.scene.electric_devices[0].target_pin_id, f.pin);
}

TEST(RemoveSelection, DeviceClearsTheBoxInputsItFed) {
    Fixture f;
    EXPECT_EQ(remove_selection(f.scene, {SelectionKind::ElectricDevice, f.dynamo}),
              removed(&Removal::electric_devices, 1));
    // The reverse of removing the box: the input the dynamo fed is emptied, without a count of its
    // own, while the input fed by the spin of A is left as it was.
    EXPECT_FALSE(f.scene.circuits[0].in_links[0].source);
    EXPECT_TRUE(f.scene.circuits[0].in_links[1].source);
}

TEST(RemoveSelection, UnknownIdChangesNothing) {
    // Walks the kinds by their numeric value. This reaches them all only while ElectricDevice has
    // the highest value and there are no gaps, so a kind added after it needs a new bound here.
    for (uint8_t k = 0; k <= static_cast<uint8_t>(SelectionKind::ElectricDevice); ++k) {
        Fixture f;
        const Scene before = f.scene;
        EXPECT_EQ(remove_selection(f.scene, {static_cast<SelectionKind>(k), 999}).total(), 0u);
        EXPECT_EQ(f.scene, before);
    }
}

// Each kind is looked for in its own list only: an id of another kind's record names nothing.
TEST(SelectionExists, EachKindInItsOwnList) {
    const Fixture f;
    const std::pair<SelectionKind, uint64_t> held[] = {
        {SelectionKind::Body, f.a},
        {SelectionKind::Spring, f.spring},
        {SelectionKind::Cable, f.cable},
        {SelectionKind::BeltConnector, f.c1},
        {SelectionKind::Belt, f.short_belt},
        {SelectionKind::Rod, f.rod},
        {SelectionKind::Pin, f.pin},
        {SelectionKind::Force, f.force},
        {SelectionKind::Fluid, f.fluid},
        {SelectionKind::Circuit, f.box},
        {SelectionKind::ElectricDevice, f.motor},
    };
    for (const auto& [kind, id] : held) {
        EXPECT_TRUE(selection_exists(f.scene, {kind, id})) << static_cast<int>(kind);
        EXPECT_FALSE(selection_exists(f.scene, {kind, 999})) << static_cast<int>(kind);
        // Any kind but the right one would do. Body is the usual wrong kind, and Spring takes its
        // place when the record is itself a body.
        const SelectionKind other = kind == SelectionKind::Body ? SelectionKind::Spring : SelectionKind::Body;
        EXPECT_FALSE(selection_exists(f.scene, {other, id})) << static_cast<int>(kind);
    }
}

TEST(DeleteSelection, SnapshotsOnlyWhenSomethingThatExistsIsSelected) {
    Fixture f;
    SceneHistory history(60);
    std::optional<Selection> selection;
    // With nothing selected there must be no snapshot, or the next undo would be a step that
    // changes nothing.
    EXPECT_FALSE(delete_selection(f.scene, history, selection));
    EXPECT_FALSE(history.can_undo());

    const Scene before = f.scene;
    selection = Selection{SelectionKind::Spring, f.spring};
    ASSERT_TRUE(delete_selection(f.scene, history, selection));
    EXPECT_FALSE(selection);
    EXPECT_FALSE(has(f.scene.springs, f.spring));
    // Moves the only step from undo to redo, which gives the depths of 0 and 1 that the loop below
    // expects to find unchanged after each refused deletion.
    ASSERT_TRUE(history.undo(f.scene));
    EXPECT_EQ(f.scene, before);

    // The spring's deletion undone, its selection names nothing: deleting it again touches neither the
    // scene nor the history, so the redo that brings the deletion back stays.
    ASSERT_TRUE(history.can_redo());
    // The first two ids belong to no record. The third belongs to the spring but is paired with
    // Circuit, so a lookup by id alone would wrongly accept it.
    for (const Selection stale : {Selection{SelectionKind::Body, 999}, Selection{SelectionKind::Spring, 999},
                                  Selection{SelectionKind::Circuit, f.spring}}) {
        // Set again on each pass because the refused deletion clears the selection.
        selection = stale;
        EXPECT_FALSE(delete_selection(f.scene, history, selection));
        EXPECT_FALSE(selection);
        EXPECT_EQ(f.scene, before);
        EXPECT_EQ(history.undo_depth(), 0u);
        EXPECT_EQ(history.redo_depth(), 1u);
    }
}

TEST(DuplicateSelection, CopiesABodyAndSelectsTheCopy) {
    Fixture f;
    SceneHistory history(60);
    // The spring exists, yet it is refused because it is not a body, and no snapshot may be taken
    // for it.
    std::optional<Selection> selection = Selection{SelectionKind::Spring, f.spring};
    EXPECT_FALSE(duplicate_selection(f.scene, history, selection));
    EXPECT_FALSE(history.can_undo());

    selection = Selection{SelectionKind::Body, f.b};
    const auto copy = duplicate_selection(f.scene, history, selection);
    ASSERT_TRUE(copy);
    EXPECT_EQ(selection, (Selection{SelectionKind::Body, *copy}));
    const Body* made = find_body(f.scene, *copy);
    ASSERT_TRUE(made);
    // The copy is shifted by (0.6, 0.4) from B at (3, 0), so it does not lie exactly over the body
    // it was made from.
    EXPECT_DOUBLE_EQ(made->pos.x, 3.6);
    EXPECT_DOUBLE_EQ(made->pos.y, 0.4);
    EXPECT_EQ(history.undo_depth(), 1u);

    // A body that is gone (the copy, undone) is not copied, and the redo that brings it back stays.
    ASSERT_TRUE(history.undo(f.scene));
    // Undo changed the scene but not the selection, which still names the copy. The refused call
    // has to clear it.
    EXPECT_FALSE(duplicate_selection(f.scene, history, selection));
    EXPECT_FALSE(selection);
    EXPECT_EQ(history.undo_depth(), 0u);
    EXPECT_EQ(history.redo_depth(), 1u);
}

}  // namespace
}  // namespace kinora
