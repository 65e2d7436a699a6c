/*
 * Builds scenes and runtimes by hand and compares the output of format_report_table with whole
 * expected strings, byte for byte. The scene supplies labels, shapes, masses and velocities; the
 * runtime supplies energies and per-item reports looked up by id, so the ids that take_id hands
 * out must match the keys used in the report maps. The last test instead searches the table of a
 * prepared resting box for single cells.
 */
#include "exports/report_table.h"

#include <gtest/gtest.h>

#include "support/scenes.h"

namespace kinora {
namespace {

TEST(ReportTable, FullReport) {
    Scene s = empty_scene();
    s.name = "Test";
    s.bodies.push_back(new_body(take_id(s), "Ground", BoxShape{20, 1}, {0, -0.5}));  // id 1
    s.bodies.back().is_static = true;
    s.bodies.push_back(new_body(take_id(s), "Block", BoxShape{1, 0.5}, {0.5, -1.25}));  // id 2
    s.bodies.back().mass = 1.0;
    s.bodies.back().vel = {1, 0};
    s.bodies.push_back(new_body(take_id(s), "Ünïcode label longer than 18", CircleShape{0.2}, {1234.5, 0}));
    s.bodies.back().is_static = false;
    s.bodies.back().mass = 2.0;
    s.bodies.back().vel = {0, -0.0001};
    Cable rope;
    rope.id = take_id(s);  // 4
    rope.label = "Rope";
    rope.length = 2.0;
    s.cables.push_back(rope);
    Cable loose = rope;
    loose.id = take_id(s);  // 5: no report, no line
    s.cables.push_back(loose);
    Spring spring;
    spring.id = take_id(s);  // 6
    spring.label = "S";
    spring.k = 50;
    s.springs.push_back(spring);

    SceneRuntime rt = new_scene_runtime();
    rt.sim_time = 2.0;
    rt.ek = 1.0;
    rt.ep_grav = 2.0;
    rt.ep_elastic = 0.5;
    rt.e0 = 3.0;
    // Body 3 gets no entry in body_reports, and its acceleration and normal force then read zero.
    // The table shows lengths of vectors: {3, 4} becomes 5.000.
    rt.body_reports[2].accel = {3, 4};
    rt.body_reports[2].normal = {0, 9.81};
    rt.cable_reports[4] = CableReport{{}, 1.99961, 12.3456, true};
    rt.spring_reports[6].extension = -0.1;
    rt.spring_reports[6].force = 5.0;

    // The static ground has no row. Density is mass over area: 1 / (1 × 0.5) = 2.00 for the block
    // and 2 / (π × 0.2²) = 15.92 for the ball. ΔE is the energy sum less e0, 3.5 - 3.0.
    const std::string want =
        "=== Kinora Physics Report: Test (t = 2.000 s) ===\n"
        "World: g = 9.810 m/s², air_drag = 0.000 1/s, substeps = 32\n"
        "Energy: Ek = 1.000 J | Ep_grav = 2.000 J | Ep_spring = 0.500 J | E_tot = 3.500 J (ΔE = +0.500 J)\n"
        "\n"
        "Dynamic Bodies:\n"
        "  Label              Mass(kg)  ρ(kg/m²)        Pos (x,y) m    Vel (vx,vy) m/s   |a| m/s²      |N| N "
        "     |T| N\n"
        "  Block                  1.00      2.00 (  0.500,  -1.250) (  1.000,   0.000)      5.000       9.81 "
        "      0.00\n"
        "  Ünïcode label longer than 18     2.00     15.92 (1234.500,   0.000) (  0.000,  -0.000)      0.000 "
        "      0.00"
        "       0.00\n"
        "\n"
        "Cables:\n"
        "  Rope         L = 2.000 / 2.000 m | TAUT | Tension T = 12.346 N\n"
        "\n"
        "Springs (Resorts):\n"
        "  S            k = 50.0 N/m | Δx = -0.100 m | |Fe| = 5.000 N\n";
    EXPECT_EQ(format_report_table(s, rt), want);
}

TEST(ReportTable, EmptySceneAndUnrecordedEnergy) {
    Scene s = empty_scene();
    s.name = "Empty";
    s.settings.substeps = 0;  // the stored value is shown, not the engine's clamp
    SceneRuntime rt = new_scene_runtime();
    rt.ek = 1.0;
    // The heading of the bodies stays without any body, while the cable and spring sections
    // vanish. With e0 left unset, ΔE reads +0.000 and not the full 1.000 J.
    const std::string want =
        "=== Kinora Physics Report: Empty (t = 0.000 s) ===\n"
        "World: g = 9.810 m/s², air_drag = 0.000 1/s, substeps = 0\n"
        "Energy: Ek = 1.000 J | Ep_grav = 0.000 J | Ep_spring = 0.000 J | E_tot = 1.000 J (ΔE = +0.000 J)\n"
        "\n"
        "Dynamic Bodies:\n"
        "  Label              Mass(kg)  ρ(kg/m²)        Pos (x,y) m    Vel (vx,vy) m/s   |a| m/s²      |N| N "
        "     |T| N\n";
    EXPECT_EQ(format_report_table(s, rt), want);
}

// A box at rest reads still in the table, though the solver left it mm/s; an edit of its velocity shows.
TEST(ReportTable, ABoxAtRestShowsTheMotionItReports) {
    testing::RestingBox r;
    std::string table = format_report_table(r.scene, r.runtime);
    EXPECT_NE(table.find("(  0.000,   0.000)"), std::string::npos) << table;
    EXPECT_EQ(table.find("0.006"), std::string::npos) << table;
    // No step runs between this edit and the second table, so the new velocity has to show from
    // the scene alone.
    r.scene.bodies[1].vel = {0.25, 0.0};
    table = format_report_table(r.scene, r.runtime);
    EXPECT_NE(table.find("(  0.250,   0.000)"), std::string::npos) << table;
}

}  // namespace
}  // namespace kinora
