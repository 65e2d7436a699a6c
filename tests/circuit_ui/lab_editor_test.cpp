// The Circuit Lab's editor record: what a new Lab holds, and what loading a template or opening a box's
// schematic resets and what it leaves as the user set it.
#include "circuit_ui/lab_editor.h"

#include <gtest/gtest.h>

#include "circuit/schematic.h"
#include "circuit/templates.h"

namespace kinora::lab {
namespace {

TEST(LabEditor, ANewLabHoldsTheMotorControlBoxSolvedOnceWithItsClockAtZero) {
    const CircuitLabEditor lab = new_circuit_lab();
    // The template as built, but for what its one solve wrote back (the battery's charge).
    const CircuitSchematic built = build_schematic_template(SchematicTemplate::MotorDrive);
    EXPECT_EQ(lab.schematic.wires, built.wires);
    ASSERT_EQ(lab.schematic.components.size(), built.components.size());
    for (std::size_t i = 0; i < built.components.size(); ++i) {
        EXPECT_EQ(lab.schematic.components[i].label, built.components[i].label);
        EXPECT_EQ(lab.schematic.components[i].kind.index(), built.components[i].kind.index());
    }
    EXPECT_EQ(lab.schematic.name, "Motor Control Box");
    EXPECT_EQ(lab.lab_time, 0.0);
    // Solved: every component but the ground has a reading and the OUT port carries power.
    EXPECT_FALSE(lab.solution.readings.empty());
    ASSERT_EQ(lab.solution.out_ports.size(), schematic_out_ports(lab.schematic).size());
    EXPECT_GT(lab.solution.total_power, 0.0);
    EXPECT_TRUE(lab.live);
    EXPECT_EQ(lab.tool, LabTool::select());
    EXPECT_EQ(lab.place_rotation, 0);
    EXPECT_FALSE(lab.selected_component || lab.selected_wire || lab.dragging_component || lab.wire_start);
    EXPECT_EQ(lab.view_center_x, 0.0f);
    EXPECT_EQ(lab.view_center_y, 0.0f);
    EXPECT_EQ(lab.cell_px, 34.0f);
    EXPECT_TRUE(lab.fit_request);
    EXPECT_FALSE(lab.drag_pans || lab.pinching);
}

TEST(LabEditor, TemplateIndexesOutsideOneToFourGiveTheMotorControlBox) {
    const std::pair<int, const char*> cases[] = {{0, "Motor Control Box"},  {1, "Solar Battery Charger"},
                                                 {2, "Dynamo Power Unit"},  {3, "Dual Controller"},
                                                 {4, "Custom Circuit"},     {5, "Motor Control Box"},
                                                 {255, "Motor Control Box"}};
    for (const auto& [index, name] : cases) {
        CircuitLabEditor lab = new_circuit_lab();
        std::optional<std::uint64_t> box;
        load_lab_template(lab, box, static_cast<std::uint8_t>(index));
        EXPECT_EQ(lab.schematic.name, name) << index;
    }
    CircuitLabEditor lab = new_circuit_lab();
    std::optional<std::uint64_t> box;
    load_lab_template(lab, box, 4);
    EXPECT_TRUE(lab.schematic.components.empty());
    EXPECT_TRUE(lab.schematic.wires.empty());
}

// Loading and opening drop the selection, drags, a half-drawn wire and the box link (opening sets its
// own), fit the view again and advance the clock by one 1/60 s solve; the tool, rotation, live flag,
// zoom, view and a pinch in progress stay as the user left them.
TEST(LabEditor, LoadAndOpenResetTheDocumentAndKeepTheUsersSettings) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "load");
        CircuitLabEditor lab = new_circuit_lab();
        std::optional<std::uint64_t> box = 5;
        lab.lab_time = 2.0;
        lab.live = false;
        lab.tool = LabTool::place(7);
        lab.place_rotation = 3;
        lab.selected_component = 1;
        lab.selected_wire = 2;
        lab.dragging_component = 1;
        lab.wire_start = std::pair{3, 4};
        lab.view_center_x = 6.5f;
        lab.view_center_y = -2.0f;
        lab.cell_px = 50.0f;
        lab.fit_request = false;
        lab.drag_pans = true;
        lab.pinching = true;
        CircuitSchematic schematic = build_schematic_template(SchematicTemplate::DynamoLab);
        schematic.name = "Box 9";
        if (open) {
            open_schematic_in_lab(lab, box, 9, schematic);
        } else {
            load_lab_template(lab, box, 1);
        }
        EXPECT_EQ(lab.schematic.name, open ? "Box 9" : "Solar Battery Charger");
        EXPECT_EQ(box, open ? std::optional<std::uint64_t>(9) : std::nullopt);
        EXPECT_FALSE(lab.selected_component || lab.selected_wire || lab.dragging_component || lab.wire_start);
        EXPECT_TRUE(lab.fit_request);
        EXPECT_FALSE(lab.drag_pans);
        EXPECT_DOUBLE_EQ(lab.lab_time, 2.0 + 1.0 / 60.0);
        EXPECT_FALSE(lab.solution.readings.empty()) << "the new schematic is solved at once";
        EXPECT_FALSE(lab.live);
        EXPECT_EQ(lab.tool, LabTool::place(7));
        EXPECT_EQ(lab.place_rotation, 3);
        EXPECT_EQ(lab.view_center_x, 6.5f);
        EXPECT_EQ(lab.view_center_y, -2.0f);
        EXPECT_EQ(lab.cell_px, 50.0f);
        EXPECT_TRUE(lab.pinching);
    }
}

TEST(LabEditor, ToolsAreEqualByTagAndForPlaceByTheirIndex) {
    EXPECT_EQ(LabTool::place(3), LabTool::place(3));
    EXPECT_NE(LabTool::place(3), LabTool::place(4));
    EXPECT_NE(LabTool::place(0), LabTool::select());
    EXPECT_EQ((LabTool{LabTool::Tag::Wire, 5}), LabTool::wire());
    EXPECT_NE(LabTool::wire(), LabTool::erase());
}

}  // namespace
}  // namespace kinora::lab
