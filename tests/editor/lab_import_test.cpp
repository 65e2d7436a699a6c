#include "editor/lab_import.h"

#include <gtest/gtest.h>

#include "circuit/templates.h"
#include "model/geometry.h"
#include "model/placement.h"

namespace kinora {
namespace {

CircuitSchematic named_schematic(std::string name) {
    CircuitSchematic s = build_schematic_template(SchematicTemplate::MotorDrive);
    s.name = std::move(name);
    return s;
}

struct Lab {
    Scene scene = empty_scene();
    SceneHistory history{60};
    std::optional<Selection> selection;
    std::optional<uint64_t> editing;

    BoxImport import(const CircuitSchematic& s, Vec2 origin = {1.0, 2.0}) {
        return import_lab_schematic(scene, history, selection, editing, s, origin);
    }
};

TEST(LabImport, NewBoxLinesUpFromTheOriginAndBecomesTheEditedBox) {
    Lab lab;
    lab.scene.next_id = 40;
    const BoxImport first = lab.import(named_schematic("Motor box"));
    EXPECT_EQ(first, (BoxImport{40, true}));
    EXPECT_EQ(lab.editing, 40u);
    EXPECT_EQ(lab.selection, (Selection{SelectionKind::Circuit, 40}));
    EXPECT_EQ(lab.history.undo_depth(), 1u);
    const CircuitModule& box = lab.scene.circuits.at(0);
    EXPECT_EQ(box.label, "Motor box");
    EXPECT_EQ(box.pos, (Vec2{1.0, 2.0}));
    EXPECT_FALSE(box.mounted_body);
    EXPECT_TRUE(box.in_links.empty());
    EXPECT_EQ(box.schematic, named_schematic("Motor box"));

    // Detached again (a template load), the next import makes a second box beside the first: a box's
    // width (2.45 m) and the gap (0.6 m) further along.
    lab.editing.reset();
    EXPECT_EQ(lab.import(named_schematic("Second")), (BoxImport{41, true}));
    EXPECT_DOUBLE_EQ(lab.scene.circuits.at(1).pos.x, 1.0 + 2.45 + 0.6);
    EXPECT_DOUBLE_EQ(lab.scene.circuits.at(1).pos.y, 2.0);
}

TEST(LabImport, BlankNamesNumberTheNewBox) {
    // Two boxes already there: the blank-named import is box 3, at its origin, which they leave free.
    for (const char* blank : {"", "   ", "\t\n", "\u00a0\u3000"}) {
        Lab lab;
        lab.import(named_schematic("a"));
        lab.editing.reset();
        lab.import(named_schematic("b"));
        lab.editing.reset();
        lab.import(named_schematic(blank), {-3.0, 3.0});
        const CircuitModule& box = lab.scene.circuits.at(2);
        EXPECT_EQ(box.label, "Circuit 3") << '"' << blank << '"';
        EXPECT_EQ(box.pos, (Vec2{-3.0, 3.0}));
    }
    // A name with text keeps its blanks.
    Lab lab;
    lab.import(named_schematic("  Box  "));
    EXPECT_EQ(lab.scene.circuits.at(0).label, "  Box  ");
}

TEST(LabImport, EditedBoxTakesTheSchematicAndKeepsItsPlace) {
    Lab lab;
    lab.import(named_schematic("Old"));
    CircuitModule& placed = lab.scene.circuits.at(0);
    placed.pos = {7.0, -1.0};
    placed.mounted_body = Mount{99, {0.5, 0.0}};
    placed.in_links.push_back({3, InLinkLightLevel{}});
    const uint64_t next_id = lab.scene.next_id;
    lab.selection.reset();

    CircuitSchematic edited = build_schematic_template(SchematicTemplate::DualPower);
    edited.name = "";  // an update keeps the name as typed, even empty
    EXPECT_EQ(lab.import(edited), (BoxImport{placed.id, false}));
    ASSERT_EQ(lab.scene.circuits.size(), 1u);
    const CircuitModule& box = lab.scene.circuits.at(0);
    EXPECT_EQ(box.label, "");
    EXPECT_EQ(box.schematic, edited);
    EXPECT_EQ(box.pos, (Vec2{7.0, -1.0}));
    EXPECT_EQ(box.mounted_body, (Mount{99, {0.5, 0.0}}));
    EXPECT_EQ(box.in_links.size(), 1u);
    EXPECT_EQ(lab.scene.next_id, next_id);
    EXPECT_EQ(lab.selection, (Selection{SelectionKind::Circuit, box.id}));
    EXPECT_EQ(lab.history.undo_depth(), 2u);
}

// A new box asked for over a tank, a lamp or a body stands beside them, its pins outside the water: the
// one rule of both windows' imports. The scene is laid out as the circuit preset is: a flywheel, a lamp
// and a tank with a float in it on the ground.
TEST(LabImport, ANewBoxStandsBesideTheTankDeviceOrBodyAtItsOrigin) {
    Scene scene = empty_scene();
    Body ground = new_body(take_id(scene), "Ground", BoxShape{26.0, 1.0}, {0.0, -0.5});
    ground.is_static = true;
    scene.bodies.push_back(ground);
    scene.bodies.push_back(new_body(take_id(scene), "Flywheel", CircleShape{0.95}, {-5.8, 3.6}));
    scene.electric_devices.push_back(
        new_electric_device(take_id(scene), "Work Lamp", ElectricDeviceKind::Light, {2.3, 2.1}));
    const FluidZone tank =
        new_fluid_zone(take_id(scene), "Tank", {.pos = {5.6, 1.8}, .width = 3.0, .height = 3.6});
    scene.fluids.push_back(tank);
    scene.bodies.push_back(new_body(take_id(scene), "Float", CircleShape{0.45}, {5.6, 1.5}));
    const auto rect = [](Vec2 centre, double w, double h) {
        return Bounds{centre - Vec2{w / 2, h / 2}, centre + Vec2{w / 2, h / 2}};
    };
    struct Case {
        const char* what;
        Vec2 origin;
    };
    const Case cases[] = {
        {"the tank's middle", tank.pos},
        {"the tank's left edge", tank.pos - Vec2{tank.width / 2, 0.0}},
        {"the lamp", {2.3, 2.1}},
        {"the flywheel", {-5.8, 3.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lab lab;
        lab.scene = scene;
        lab.import(named_schematic("New"), c.origin);
        const CircuitModule& box = lab.scene.circuits.back();
        const CircuitBoxLayout l = circuit_box_layout(lab.scene, box);
        const Bounds mine = rect(l.center, l.width, l.height);
        const auto apart = [&](const Bounds& b) {
            return mine.max.x <= b.min.x || b.max.x <= mine.min.x || mine.max.y <= b.min.y ||
                   b.max.y <= mine.min.y;
        };
        EXPECT_EQ(box.pos.y, c.origin.y) << "moved along, not up or down";
        EXPECT_TRUE(apart(rect(tank.pos, tank.width, tank.height))) << "over the tank";
        for (const CircuitPinSpot& pin : l.in_pins) EXPECT_TRUE(apart({pin.pos, pin.pos})) << pin.name;
        for (const Body& b : lab.scene.bodies) {
            if (is_ground_slab(b)) continue;
            EXPECT_TRUE(apart(body_world_bounds(b))) << "over " << b.label;
        }
        const Vec2 lamp = lab.scene.electric_devices[0].pos;
        EXPECT_TRUE(apart({lamp, lamp})) << "over the lamp";
    }
}

TEST(LabImport, BoxGoneSinceOpeningGetsANewOne) {
    Lab lab;
    lab.editing = 12345;
    const BoxImport done = lab.import(named_schematic("Lost"));
    EXPECT_TRUE(done.created);
    EXPECT_EQ(lab.editing, done.box_id);
    // Undo brings back the scene without the box.
    ASSERT_TRUE(lab.history.undo(lab.scene));
    EXPECT_TRUE(lab.scene.circuits.empty());
}

}  // namespace
}  // namespace kinora
