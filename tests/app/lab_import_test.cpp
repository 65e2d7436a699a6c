// The Circuit Lab inside the classic window: its tab, the import of its schematic into the scene as a new
// or updated circuit box, and keys that act on the Lab only while it hides the scene.
#include <gtest/gtest.h>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "circuit/templates.h"
#include "circuit_ui/lab_editor.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "presets/registry.h"

namespace kinora::classic {
namespace {

using gui::Key;
using test::AppHarness;

Scene atwood_with_boxes(int boxes) {
    Scene scene = build_preset(find_preset("atwood"));
    for (int i = 0; i < boxes; ++i)
        import_schematic_box(scene, build_schematic_template(SchematicTemplate::SolarCharger), std::nullopt,
                             {-5.0, 1.0});
    return scene;
}

AppHarness in_lab(Scene scene, gui::Point window = {1320.0f, 820.0f}) {
    AppHarness h(std::move(scene), window);
    h.settle();
    h.click("⚡ Circuit Lab");
    h.settle();
    EXPECT_TRUE(h.app->shell.lab_tab);
    return h;
}

TEST(LabImport, ABlankNameNumbersTheNewBox) {
    AppHarness h = in_lab(atwood_with_boxes(2));
    const Camera camera = h.app->view.camera;
    h.app->lab.schematic.name = " \t ";
    h.click("📥 Import Box to Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 3u);
    const CircuitModule& box = h.app->doc.scene.circuits.back();
    EXPECT_EQ(box.label, "Circuit 3");
    EXPECT_DOUBLE_EQ(box.pos.y, camera.centre.y);
    EXPECT_FALSE(box.mounted_body);
    EXPECT_TRUE(box.in_links.empty());
    EXPECT_EQ(box.schematic.components.size(), h.app->lab.schematic.components.size());
    EXPECT_EQ(h.app->shell.status.text, "Imported Circuit Box into Physics workspace — wire IN/OUT pins!");
    EXPECT_FALSE(h.app->shell.lab_tab);
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Circuit, box.id}));
    EXPECT_EQ(h.app->doc.lab_box, box.id);
    EXPECT_EQ(h.app->doc.baseline, h.app->doc.scene) << "paused at time 0: the reset target follows";
    EXPECT_EQ(h.app->doc.runtime.circuit_solutions.count(box.id), 1u) << "the runtime was refreshed";
    h.frame();
    EXPECT_NE(h.last().widget("⚙ Physics Studio"), nullptr);
    EXPECT_EQ(h.last().widget(gui::WidgetKind::Canvas, "lab canvas"), nullptr);
}

// Where a box stands in the world, in metres: its rectangle, on whose left and right edges its pins sit.
struct Extent {
    double left, bottom, right, top;
    bool overlaps(const Extent& o) const {
        return left < o.right && o.left < right && bottom < o.top && o.bottom < top;
    }
    bool holds(Vec2 p, double margin) const {
        return p.x > left - margin && p.x < right + margin && p.y > bottom - margin && p.y < top + margin;
    }
};
Extent extent(const Scene& scene, const CircuitModule& box) {
    const CircuitBoxLayout l = circuit_box_layout(scene, box);
    return {l.center.x - l.width / 2, l.center.y - l.height / 2, l.center.x + l.width / 2,
            l.center.y + l.height / 2};
}

// Whether a box's rectangle, with `margin` around it, reaches a body's bounding rectangle, a tank or a
// device's point.
bool covers_something(const Scene& scene, const Extent& box, double margin) {
    const Extent wide{box.left - margin, box.bottom - margin, box.right + margin, box.top + margin};
    for (const Body& b : scene.bodies) {
        const Bounds r = body_world_bounds(b);
        if (wide.overlaps({r.min.x, r.min.y, r.max.x, r.max.y})) return true;
    }
    for (const FluidZone& f : scene.fluids) {
        const Extent tank{f.pos.x - f.width / 2, f.pos.y - f.height / 2, f.pos.x + f.width / 2,
                          f.pos.y + f.height / 2};
        if (wide.overlaps(tank)) return true;
    }
    for (const ElectricDevice& d : scene.electric_devices)
        if (box.holds(device_world_pos(d, scene), margin)) return true;
    return false;
}

// Each import of a fresh schematic (a template chosen in the Lab starts one) adds a box: the first in the
// middle of the canvas, or beside the bodies there, the next ones beside the boxes there, none over another's
// OUT pins.
TEST(LabImport, ASecondAndThirdImportLandBesideTheBoxesNotOverThem) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    const Camera camera = h.app->view.camera;
    const char* templates[] = {"Dynamo Generator -> Lamp & OUT", "Dual Switched Supply Box",
                               "Solar + Diode + Battery"};
    for (const char* name : templates) {
        h.click("⚡ Circuit Lab");
        h.settle();
        h.click("Templates ▾");
        h.settle();
        h.click(name);
        h.click("📥 Import Box to Physics");
    }
    const std::vector<CircuitModule>& boxes = h.app->doc.scene.circuits;
    ASSERT_EQ(boxes.size(), 3u);
    // The Atwood machine hangs in the middle: the first box goes beside it.
    EXPECT_GT(boxes[0].pos.x, camera.centre.x);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(boxes[i].label);
        EXPECT_EQ(boxes[i].pos.y, camera.centre.y) << "all in one row";
        EXPECT_FALSE(covers_something(h.app->doc.scene, extent(h.app->doc.scene, boxes[i]), 0.3));
        if (i > 0) {
            EXPECT_GT(boxes[i].pos.x, boxes[i - 1].pos.x) << "to the right of the one before";
        }
        const Extent mine = extent(h.app->doc.scene, boxes[i]);
        for (std::size_t j = 0; j < boxes.size(); ++j) {
            if (j == i) continue;
            EXPECT_FALSE(mine.overlaps(extent(h.app->doc.scene, boxes[j]))) << "over " << boxes[j].label;
            // Every pin of the other box, with room for its disc and a wire's start, stays off this box.
            const CircuitBoxLayout layout = circuit_box_layout(h.app->doc.scene, boxes[j]);
            for (const auto* pins : {&layout.in_pins, &layout.out_pins})
                for (const CircuitPinSpot& pin : *pins)
                    EXPECT_FALSE(mine.holds(pin.pos, 0.3)) << boxes[j].label << "'s pin " << pin.name;
        }
    }
}

// On the circuit preset the Dynamo template's box goes where it covers neither the Work Lamp nor another
// device, the tank or a body, its pins (and their wires' starts) included, and it stays on the canvas: in
// the window at its default and at its least size.
TEST(LabImport, ABoxImportedIntoTheCircuitPresetCoversNoDeviceTankOrBody) {
    for (const gui::Point window : {gui::Point{1320.0f, 820.0f}, gui::Point{880.0f, 560.0f}}) {
        SCOPED_TRACE(testing::Message() << window.x << " x " << window.y);
        AppHarness h = in_lab(build_preset(find_preset("circuit-lab")), window);
        h.click("Templates ▾");
        h.settle();
        h.click("Dynamo Generator -> Lamp & OUT");
        h.click("📥 Import Box to Physics");
        h.frame();
        const Scene& scene = h.app->doc.scene;
        ASSERT_EQ(scene.circuits.size(), 2u);
        const CircuitModule& box = scene.circuits.back();
        const Extent mine = extent(scene, box);
        EXPECT_FALSE(covers_something(scene, mine, 0.3));
        EXPECT_FALSE(mine.overlaps(extent(scene, scene.circuits[0])));
        const gui::Rect canvas = h.canvas_rect();
        const Vec2 low = screen_to_world(h.app->view.camera, canvas, canvas.min());
        const Vec2 high = screen_to_world(h.app->view.camera, canvas, canvas.max());
        EXPECT_GT(mine.left, low.x);
        EXPECT_LT(mine.right, high.x);
        EXPECT_LT(mine.top, low.y);
        EXPECT_GT(mine.bottom, high.y);
    }
}

// A box the user left in the middle of the canvas keeps its place: the new one goes beside it.
TEST(LabImport, ABoxInTheMiddleOfTheCanvasKeepsItsPlace) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    Scene with_box = h.app->doc.scene;
    import_schematic_box(with_box, build_schematic_template(SchematicTemplate::SolarCharger), std::nullopt,
                         h.app->view.camera.centre + Vec2{0.6, 0.3});
    h.app->doc.scene = with_box;
    const CircuitModule before = with_box.circuits[0];
    h.click("📥 Import Box to Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 2u);
    EXPECT_EQ(h.app->doc.scene.circuits[0], before);
    EXPECT_FALSE(
        extent(h.app->doc.scene, h.app->doc.scene.circuits[1]).overlaps(extent(h.app->doc.scene, before)));
    EXPECT_GT(h.app->doc.scene.circuits[1].pos.x, before.pos.x);
}

TEST(LabImport, TheNextImportUpdatesThatBoxInPlaceAndOneUndoTakesItBack) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    h.click("📥 Import Box to Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 1u);
    EXPECT_EQ(h.app->doc.scene.circuits[0].label, "Motor Control Box");
    h.app->doc.scene.circuits[0].pos = {3.0, 4.0};  // moved on the canvas since
    h.app->doc.scene.circuits[0].in_links.push_back({1, InLinkSource{InLinkLightLevel{}}});
    const Scene before = h.app->doc.scene;

    h.click("⚡ Circuit Lab");
    h.settle();
    h.app->lab.schematic.name = " Pump Driver";
    add_component(h.app->lab.schematic, Lamp{12.0}, 8, 0, 1);
    h.click("↻ Update Box in Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 1u);
    const CircuitModule& box = h.app->doc.scene.circuits[0];
    EXPECT_EQ(box.label, " Pump Driver") << "the name as typed";
    EXPECT_EQ(box.pos, (Vec2{3.0, 4.0}));
    EXPECT_EQ(box.in_links, before.circuits[0].in_links);
    EXPECT_EQ(box.schematic.components.size(), before.circuits[0].schematic.components.size() + 1);
    EXPECT_EQ(h.app->shell.status.text, "Updated Circuit Box schematic in Physics workspace");
    EXPECT_FALSE(h.app->shell.lab_tab);

    h.key(Key::Z, {.ctrl = true});
    EXPECT_EQ(h.app->doc.scene, before);
}

// What the Inspector's "⚡ Edit Schematic in Circuit Lab" does: a copy of the box's schematic in the Lab,
// which then updates that box.
TEST(LabImport, ABoxOpenedInTheLabIsTheOneItsImportUpdates) {
    AppHarness h(atwood_with_boxes(2));
    h.settle();
    const CircuitModule first = h.app->doc.scene.circuits[0];
    lab::open_schematic_in_lab(h.app->lab, h.app->doc.lab_box, first.id, clone_schematic(first.schematic));
    h.app->shell.lab_tab = true;
    h.settle();
    ASSERT_EQ(h.app->lab.schematic.name, first.schematic.name);
    ASSERT_EQ(h.app->lab.schematic.wires, first.schematic.wires);
    h.app->lab.schematic.name = "Greenhouse";
    remove_component_by_id(h.app->lab.schematic, first.schematic.components[0].id);
    EXPECT_EQ(h.app->doc.scene.circuits[0], first) << "the Lab edits its own copy";
    h.click("↻ Update Box in Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 2u);
    EXPECT_EQ(h.app->doc.scene.circuits[0].label, "Greenhouse");
    EXPECT_EQ(h.app->doc.scene.circuits[0].schematic.components.size(),
              first.schematic.components.size() - 1);
    EXPECT_EQ(h.app->doc.scene.circuits[1].label, "Solar Battery Charger");
    EXPECT_EQ(h.app->doc.selection, (Selection{SelectionKind::Circuit, first.id}));
}

TEST(LabImport, ABoxThatIsGoneGetsANewOneAndAfterTheStartTheResetTargetStays) {
    AppHarness h = in_lab(atwood_with_boxes(1));
    h.app->doc.lab_box = 987654;  // a box deleted since it was opened
    single_step(h.app->doc, h.app->run, h.app->shell.status);
    h.frame();
    const Scene reset_target = h.app->doc.baseline;
    h.click("↻ Update Box in Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 2u);
    EXPECT_EQ(h.app->doc.lab_box, h.app->doc.scene.circuits.back().id);
    EXPECT_EQ(h.app->shell.status.text, "Imported Circuit Box into Physics workspace — wire IN/OUT pins!");
    EXPECT_EQ(h.app->doc.baseline, reset_target) << "time has run: edits leave the reset target alone";
}

// Ids are only unique within one scene: after another scene is loaded (New, a preset, Open), the id the
// Lab remembers may name a different box there, which an "Update" would overwrite with the Lab's schematic.
TEST(LabImport, ALoadedSceneDetachesTheLabSoItsImportNeverOverwritesAnotherBox) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    h.click("📥 Import Box to Physics");
    ASSERT_TRUE(h.app->doc.lab_box);
    // Another file made from the same preset, whose own box took the same id.
    const Scene other = atwood_with_boxes(1);
    ASSERT_EQ(other.circuits[0].id, *h.app->doc.lab_box);
    load_scene_into_app(h.app->doc, h.app->run, h.app->tools, h.app->view, h.app->lab, other);
    EXPECT_FALSE(h.app->doc.lab_box);

    h.click("⚡ Circuit Lab");
    h.settle();
    EXPECT_NE(h.last().widget("📥 Import Box to Physics"), nullptr);
    h.click("📥 Import Box to Physics");
    ASSERT_EQ(h.app->doc.scene.circuits.size(), 2u);
    EXPECT_EQ(h.app->doc.scene.circuits[0], other.circuits[0]) << "the loaded box keeps its own schematic";
    EXPECT_EQ(h.app->doc.scene.circuits[1].label, "Motor Control Box");
    EXPECT_EQ(h.app->doc.lab_box, h.app->doc.scene.circuits[1].id);
}

TEST(LabTab, TheWayBackKeepsTheLabAsItWasAndTheLabRunsOnTheFrameTime) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    h.app->lab.selected_component = h.app->lab.schematic.components[1].id;
    h.app->lab.tool = lab::LabTool::wire();
    const double before = h.app->lab.lab_time;
    h.frame(0.2);  // a slow frame: the app caps it at 0.05 s and the Lab steps by that
    EXPECT_DOUBLE_EQ(h.app->lab.lab_time - before, 0.05);
    h.click("← Physics Tab");
    EXPECT_FALSE(h.app->shell.lab_tab);
    const double left = h.app->lab.lab_time;
    h.settle();
    EXPECT_EQ(h.app->lab.lab_time, left) << "no solving while the Lab is not shown";
    h.click("⚡ Circuit Lab");
    EXPECT_EQ(h.app->lab.tool, lab::LabTool::wire());
    EXPECT_EQ(h.app->lab.selected_component, h.app->lab.schematic.components[1].id);
}

// One key press must not edit the scene the Lab hides, and it does what it says in the Lab.
TEST(LabTab, DeleteAndRActOnTheLabAndLeaveTheSceneAlone) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    const Selection body{SelectionKind::Body, h.app->doc.scene.bodies.back().id};
    h.app->doc.selection = body;
    const Scene scene = h.app->doc.scene;
    const std::size_t parts = h.app->lab.schematic.components.size();
    const CircuitComponent pot = h.app->lab.schematic.components[2];

    h.app->lab.selected_component = pot.id;
    h.key(Key::R);
    EXPECT_EQ(h.app->lab.schematic.components[2].rot, (pot.rot + 1) % 4);
    EXPECT_EQ(h.app->tools.tool, Tool::Select) << "R is no Ramp tool here";
    h.key(Key::D, {.ctrl = true});
    h.key(Key::Delete);
    EXPECT_EQ(h.app->lab.schematic.components.size(), parts - 1);
    EXPECT_EQ(h.app->doc.scene, scene);
    EXPECT_EQ(h.app->doc.selection, body);
    EXPECT_FALSE(h.app->doc.history.can_undo());
}

// A polygon left half drawn on the scene is no business of the keys pressed in the Lab: Escape, Backspace,
// Enter and Z act on the Lab alone, and the drawing goes on once the scene is back. Ctrl+Z and Ctrl+Shift+Z
// take a template load back and bring it again.
TEST(LabTab, TheHiddenScenesDrawingKeepsItsPointsAndTheLabsKeysStayInTheLab) {
    AppHarness h = in_lab(atwood_with_boxes(0));
    h.app->tools.tool = Tool::Polygon;
    h.app->tools.gesture = gesture::PolygonPoints{{{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}}};
    const Scene scene = h.app->doc.scene;
    const std::size_t parts = h.app->lab.schematic.components.size();
    h.app->lab.selected_component = h.app->lab.schematic.components[2].id;
    h.key(Key::Backspace);
    EXPECT_EQ(h.app->lab.schematic.components.size(), parts - 1) << "the Lab's part goes";
    h.key(Key::Enter);
    h.key(Key::Z);
    h.app->lab.tool = lab::LabTool::place(4);
    h.key(Key::Escape);
    EXPECT_EQ(h.app->lab.tool, lab::LabTool::select());
    ASSERT_TRUE(std::holds_alternative<gesture::PolygonPoints>(h.app->tools.gesture));
    EXPECT_EQ(std::get<gesture::PolygonPoints>(h.app->tools.gesture).points.size(), 3u);
    EXPECT_EQ(h.app->tools.tool, Tool::Polygon);
    EXPECT_EQ(h.app->doc.scene, scene);

    h.click("Templates ▾");
    h.settle();
    h.click("Blank Schematic");
    ASSERT_TRUE(h.app->lab.schematic.components.empty());
    h.key(Key::Z, {.ctrl = true});
    EXPECT_EQ(h.app->lab.schematic.components.size(), parts - 1);
    h.key(Key::Z, {.ctrl = true, .shift = true});
    EXPECT_TRUE(h.app->lab.schematic.components.empty());
    EXPECT_EQ(h.app->doc.scene, scene);
    EXPECT_FALSE(h.app->doc.history.can_undo());

    h.click("← Physics Tab");
    h.key(Key::Enter);
    EXPECT_EQ(h.app->doc.scene.bodies.size(), scene.bodies.size() + 1)
        << "the polygon is finished on the scene";
}

}  // namespace
}  // namespace kinora::classic
