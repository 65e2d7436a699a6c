// Circuits built in the Lab by mouse read what Ohm's law says, and a template's live figures match ngspice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "circuit/spice.h"
#include "lab_fixture.h"

namespace kinora::lab {
namespace {

using test::LabHarness;

// The current the property panel shows for a part, read off its "I  = …" line.
double shown_current(LabHarness& h, int gx, int gy) {
    h.click("👆 Select");
    h.click_grid(gx, gy);
    h.frame();
    for (const gui::WidgetRecord* w : h.record->widgets_of(gui::WidgetKind::Label))
        if (w->text.rfind("I  = ", 0) == 0) return std::strtod(w->text.c_str() + 5, nullptr);
    ADD_FAILURE() << "no current shown for the part at " << gx << ", " << gy;
    return 0.0;
}

// Clears the selection (a right click on empty grid) and turns the next part upright.
void upright_from_now(LabHarness& h) {
    h.click_grid(10, 8, gui::PointerButton::Secondary);
    h.key(gui::Key::R);
    ASSERT_EQ(h.lab.place_rotation, 1);
}

// A fresh default battery (12 V behind 0.25 Ω) charged full from its panel, so that it gives its whole
// nominal voltage.
void place_full_battery(LabHarness& h, int gx, int gy) {
    h.place("Battery", gx, gy);
    const gui::WidgetRecord* soc = h.record->widget(gui::WidgetKind::Slider, "Charge SOC");
    ASSERT_NE(soc, nullptr);
    h.click_at({soc->rect.left + 6.0f * soc->rect.height() * 0.995f, soc->rect.center().y});
    ASSERT_GT(std::get<Battery>(h.lab.schematic.components.back().kind).soc, 0.9999);
}

TEST(LabCircuits, ASeriesLoopCarriesVOverTheSumOfItsResistances) {
    LabHarness h;
    h.click("🗑 Clear Schematic");
    h.place("Resistor", 2, -1);  // 10 Ω, across
    upright_from_now(h);
    place_full_battery(h, 0, 0);
    h.place("Lamp", 4, 0);  // 12 Ω, upright
    h.place("Ground", 2, 1);
    h.wire(0, -1, 1, -1);
    h.wire(3, -1, 4, -1);
    h.wire(4, 1, 0, 1);
    ASSERT_EQ(h.lab.schematic.components.size(), 4u);
    ASSERT_EQ(h.lab.schematic.wires.size(), 3u);
    h.settle();

    const double i = 12.0 / (0.25 + 10.0 + 12.0);
    // Three wires of a few milliohms each lie in the loop too, and the live solve drains the cell a hair.
    EXPECT_NEAR(shown_current(h, 2, -1), i, 0.0015);
    EXPECT_NEAR(shown_current(h, 4, 0), i, 0.0015);
    EXPECT_NEAR(shown_current(h, 0, 0), i, 0.0015) << "out of the battery's + pin";
}

TEST(LabCircuits, ParallelBranchesShareTheVoltageLeftAfterTheInternalResistance) {
    LabHarness h;
    h.click("🗑 Clear Schematic");
    upright_from_now(h);
    place_full_battery(h, 0, 0);
    h.place("Resistor", 3, 0);
    h.place("Lamp", 6, 0);
    h.wire(0, -1, 3, -1);
    h.wire(3, -1, 6, -1);
    h.wire(0, 1, 3, 1);
    h.wire(3, 1, 6, 1);
    h.settle();

    const double parallel = 10.0 * 12.0 / (10.0 + 12.0);
    const double total = 12.0 / (0.25 + parallel);
    const double v = 12.0 - 0.25 * total;
    EXPECT_NEAR(shown_current(h, 0, 0), total, 0.003);
    EXPECT_NEAR(shown_current(h, 3, 0), v / 10.0, 0.002);
    EXPECT_NEAR(shown_current(h, 6, 0), v / 12.0, 0.002);
}

// The motor controller chosen from the menu while paused: the Lab shows the solve of the template as
// loaded. ngspice solves the same network: the cell's source behind its internal resistance, the closed
// switch (50 S), the pot's 5 % of 24 Ω, the OUT port's 8 Ω test load, every wire as 2 mΩ and every
// node's 1e-8 S leak to the reference.
TEST(LabCircuits, TheMotorControllerTemplateReadsWhatNgspiceReads) {
    LabHarness h;
    h.click("● Live");
    h.click("Templates ▾");
    h.click("12V Motor Controller");
    ASSERT_EQ(h.lab.schematic.name, "Motor Control Box");
    h.settle();

    const GridPoint ref{-4, 2};  // the ground's node
    std::set<std::string> nodes;
    auto n = [&](int x, int y) {
        const std::string name = testing::spice_node(x, y, static_cast<int>(ref.x), static_cast<int>(ref.y));
        if (name != "0") nodes.insert(name);
        return name;
    };
    std::string deck = "motor controller\n";
    deck += fmt::format("VB ie {} DC {:.17g}\n", n(-4, 1), 12.0 * (0.85 + 0.15 * 0.9));
    deck += fmt::format("RINT ie {} 0.25\n", n(-4, -1));
    deck += fmt::format("RSW {} {} 0.02\n", n(-3, -2), n(-1, -2));
    deck += fmt::format("RPOT {} {} 1.2\n", n(0, -2), n(2, -2));
    deck += fmt::format("RLOAD {} {} 8\n", n(4, -1), n(4, 1));
    int k = 0;
    for (const CircuitWire& w : h.lab.schematic.wires)
        deck += fmt::format("RW{} {} {} 0.002\n", ++k, n(w.ax, w.ay), n(w.bx, w.by));
    for (const std::string& node : nodes) deck += fmt::format("RLEAK{} {} 0 1e8\n", ++k, node);
    deck += ".options reltol=1e-10 abstol=1e-15 vntol=1e-13\n.control\nset numdgt=12\nop\nprint";
    for (const std::string& node : nodes) deck += " v(" + node + ")";
    deck += "\n.endc\n.end\n";
    const auto spice = testing::run_ngspice(deck);

    for (const std::string& node : nodes) {
        const auto it = spice.find("v(" + node + ")");
        ASSERT_NE(it, spice.end()) << node;
        bool found = false;
        for (const auto& [p, v] : h.lab.solution.node_voltages) {
            if (testing::spice_node(static_cast<int>(p.x), static_cast<int>(p.y), -4, 2) != node) continue;
            found = true;
            EXPECT_NEAR(v, it->second, 1e-6) << node;
        }
        EXPECT_TRUE(found) << node;
    }
    // What the header and the overview show follows from the same figures.
    const double out_v = spice.at("v(n4_m1)") - spice.at("v(n4_1)");
    const double out_i = out_v / 8.0;
    EXPECT_NE(h.widget(fmt::format("IN:0 OUT:1 {:.1f}W", out_v * out_i)), nullptr);
    EXPECT_NE(h.widget(fmt::format("OUT • Drive : {:.2f}V  {:.2f}A  {:.1f}W", out_v, out_i, out_v * out_i)),
              nullptr);
}

}  // namespace
}  // namespace kinora::lab
