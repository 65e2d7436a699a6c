// The palette and the property panel: which tools and parts are offered, each kind's editor, the live
// readings, deleting from the panel, and the overview of the box terminals.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "lab_fixture.h"

namespace kinora::lab {
namespace {

using gui::WidgetKind;
using test::LabHarness;

// Template 4 leaves an empty schematic, so the new part is components[0], which the tests below
// index directly. Selection is set after loading because loading clears it. The settling frames
// then let the property panel show the part.
LabHarness with_part(ComponentKind kind) {
    LabHarness h;
    load_lab_template(h.lab, h.box, 4);
    h.lab.selected_component = add_component(h.lab.schematic, std::move(kind), 0, 0, 0);
    h.settle();
    return h;
}

// Clicks a slider's track at a fraction of its length (the caption is beside the track).
void click_slider(LabHarness& h, const std::string& caption, float fraction) {
    // The slider's rectangle also covers its caption, so the track length is taken from the height
    // instead of the width. With a height of 20 the track is 120 long, and a fraction of 0.5
    // clicks 60 to the right of the left edge.
    const gui::WidgetRecord* w = h.record->widget(WidgetKind::Slider, caption);
    ASSERT_NE(w, nullptr) << caption;
    const float track = 6.0f * w->rect.height();
    h.click_at({w->rect.left + track * fraction, w->rect.center().y});
}

TEST(LabPalette, OffersTheThreeToolsAndEveryPartButTheDynamo) {
    LabHarness h;
    // The order of this list matters: the loop below expects each button's top to lie strictly
    // below the one before. The place indexes run from 0 to 11 with 2 left out, and no button
    // captioned Dynamo may exist.
    const std::vector<std::pair<const char*, LabTool>> buttons = {
        {"👆 Select", LabTool::select()},  {"➖ Wire", LabTool::wire()},    {"🗑 Erase", LabTool::erase()},
        {"Battery", LabTool::place(0)},   {"Solar", LabTool::place(1)},   {"Switch", LabTool::place(3)},
        {"Resistor", LabTool::place(4)},  {"Pot", LabTool::place(5)},     {"Diode", LabTool::place(6)},
        {"Capacitor", LabTool::place(7)}, {"Lamp", LabTool::place(8)},    {"IN Port", LabTool::place(9)},
        {"OUT Port", LabTool::place(10)}, {"Ground", LabTool::place(11)},
    };
    ASSERT_NE(h.widget("Components"), nullptr);
    EXPECT_EQ(h.widget("Dynamo"), nullptr);
    float y = 0.0f;
    for (const auto& [caption, tool] : buttons) {
        SCOPED_TRACE(caption);
        const gui::WidgetRecord* w = h.record->widget(WidgetKind::Button, caption);
        ASSERT_NE(w, nullptr);
        EXPECT_GE(w->rect.width(), 120.0f);
        EXPECT_GT(w->rect.top, y) << "top to bottom";
        y = w->rect.top;
        // A half-drawn wire is planted before each first click, so every button, Wire included,
        // has to drop it as well as set its tool.
        h.lab.wire_start = std::pair{2, 2};
        h.click(caption);
        EXPECT_EQ(h.lab.tool, tool);
        EXPECT_FALSE(h.lab.wire_start);
        h.click(caption);
        EXPECT_EQ(h.lab.tool, tool) << "a second click keeps it";
    }
    EXPECT_EQ(h.record->widget(WidgetKind::Button, "👆 Select")->rect.height(), 26.0f);
    EXPECT_EQ(h.record->widget(WidgetKind::Button, "Battery")->rect.height(), 25.0f);
    // The move runs one frame with the pointer over the button and the next call runs another with
    // it resting there; only then is the tooltip looked up.
    h.move(h.widget("IN Port")->rect.center());
    h.frame();
    EXPECT_NE(h.record->widget(WidgetKind::Tooltip, "External Dynamo / sensor input pin"), nullptr);
}

TEST(LabProperties, ASelectedPartShowsItsLabelRotationReadingsAndKindEditor) {
    LabHarness h;  // the motor controller
    // This is a copy, not a reference: the rotation and label edits below change the schematic,
    // and the old values are needed to compare against.
    const CircuitComponent battery = h.lab.schematic.components[0];
    h.lab.selected_component = battery.id;
    h.settle();
    EXPECT_NE(h.record->widget(WidgetKind::Label, battery.label), nullptr);
    for (const char* slider : {"V_nom (V)", "R_int (Ω)", "Cap (Wh)", "Charge SOC"})
        EXPECT_NE(h.record->widget(WidgetKind::Slider, slider), nullptr) << slider;
    // No frame may run between settling and the three label lookups. The Lab is live, so a further
    // solve could move the figures away from this reading.
    const ComponentReading reading = h.lab.solution.readings.at(battery.id);
    EXPECT_NE(h.widget(fmt::format("ΔV = {:+.2f} V", reading.voltage)), nullptr);
    EXPECT_NE(h.widget(fmt::format("I  = {:+.3f} A", reading.current)), nullptr);
    EXPECT_NE(h.widget(fmt::format("P  = {:.2f} W", reading.power)), nullptr);

    h.click("↻ Rotate 90°");
    // Rotation counts quarter turns and wraps, so a part at 3 goes back to 0.
    EXPECT_EQ(h.lab.schematic.components[0].rot, (battery.rot + 1) % 4);
    // The field is found by the text it holds, so this lookup has to come before the typing.
    // Afterwards only the length is compared, one byte more for the x, which holds wherever the
    // click put the caret.
    const gui::WidgetRecord* field = h.record->widget(WidgetKind::TextField, battery.label);
    ASSERT_NE(field, nullptr);
    h.click_at(field->rect.center());
    h.run(gui::with_text(h.ui.next_input(), "x"));
    h.key(gui::Key::Enter);
    EXPECT_EQ(h.lab.schematic.components[0].label.size(), battery.label.size() + 1);

    // A part placed while paused has no reading yet: no figures.
    h.click("● Live");
    h.lab.selected_component = add_component(h.lab.schematic, Lamp{12.0}, 9, 9, 0);
    h.settle();
    // rfind with start position 0 returns 0 only when the text begins with the given prefix, so a
    // result other than 0 means that this label is no voltage line.
    for (const gui::WidgetRecord* w : h.record->widgets_of(WidgetKind::Label))
        EXPECT_NE(w->text.rfind("ΔV", 0), 0u) << w->text;
}

TEST(LabProperties, DeleteRemovesThePartAfterThePanelAndLeavesItsWires) {
    LabHarness h;
    const std::size_t wires = h.lab.schematic.wires.size();
    // The id is kept instead of the index, because removing the part shifts the later components
    // down and index 2 then names another one.
    const std::uint64_t pot = h.lab.schematic.components[2].id;
    h.lab.selected_component = pot;
    h.settle();
    h.click("✕ Delete");
    EXPECT_EQ(h.lab.schematic.components.size(), 4u);
    for (const CircuitComponent& c : h.lab.schematic.components) EXPECT_NE(c.id, pot);
    // Wires hold their own grid end points instead of a link to a part, so the count has to stay
    // the same even where an end now touches nothing.
    EXPECT_EQ(h.lab.schematic.wires.size(), wires);
    EXPECT_FALSE(h.lab.selected_component);
    EXPECT_NE(h.widget("Schematic Overview"), nullptr);
}

TEST(LabProperties, EachKindHasItsOwnEditor) {
    // The two lists are checked differently. The sliders must be complete, since their number is
    // compared too, while the texts only have to appear somewhere in the frame, in any kind of
    // widget.
    struct Case {
        const char* what;
        ComponentKind kind;
        std::vector<const char*> sliders;
        std::vector<const char*> texts;
    };
    const std::vector<Case> cases = {
        {"solar", SolarPanel{14.0, 3.5, 1.0}, {"V_oc (V)", "I_sc (A)", "Sun Level"}, {}},
        {"dynamo (from templates only)",
         Dynamo{2.2, 0.35, 6.0},
         {"k_emf (V·s/rad)", "R_int (Ω)", "Lab Test ω"},
         {"Becomes a Shaft Input pin when imported."}},
        {"resistor", Resistor{10.0}, {}, {"10.0 Ω"}},
        {"potentiometer", Potentiometer{40.0, 0.25}, {"Wiper %"}, {"Max 40 Ω"}},
        {"capacitor", Capacitor{0.05, 1.5}, {"C (F)"}, {"Stored V = 1.50 V"}},
        {"diode", Diode{0.7}, {"V_f (V)"}, {}},
        {"switch", Switch{true}, {}, {"Closed (ON)"}},
        {"lamp", Lamp{12.0}, {"R_lamp (Ω)"}, {}},
        {"IN port",
         PortInput{"IN", PortInputMode::Generator, 2.2},
         {"Gain"},
         {"Port Name:", "Input Signal", "IN"}},
        {"OUT port",
         PortOutput{"OUT", 0.0},
         {"Lab Test Load (Ω)"},
         {"Port Name:", "OUT", "0 Ω = open voltmeter in lab; uses real device R in Physics."}},
        {"ground", Ground{}, {}, {"Reference 0.00 V net."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabHarness h = with_part(c.kind);
        for (const char* s : c.sliders) EXPECT_NE(h.record->widget(WidgetKind::Slider, s), nullptr) << s;
        // This counts the sliders of the whole frame, not just those of the panel. A resistor
        // expects none, so one extra slider anywhere on the Lab screen would fail its case.
        std::size_t sliders = h.record->widgets_of(WidgetKind::Slider).size();
        EXPECT_EQ(sliders, c.sliders.size());
        for (const char* t : c.texts) EXPECT_NE(h.widget(t), nullptr) << t;
    }
}

TEST(LabProperties, SlidersSpanTheirRangesTheCapacitanceOneLogarithmically) {
    {
        LabHarness h = with_part(Capacitor{0.05, 0.0});
        click_slider(h, "C (F)", 0.5f);
        const double c = std::get<Capacitor>(h.lab.schematic.components[0].kind).capacitance;
        // The middle of a logarithmic range is the geometric mean of its ends: the square root of
        // 0.001 times 1 is about 0.0316 F. A linear slider would give about 0.5 F, far outside the
        // tolerance.
        EXPECT_NEAR(c, std::sqrt(0.001 * 1.0), 0.004) << "the middle of 1 mF .. 1 F is about 32 mF";
        // A click on the very left edge has to give the lower bound exactly; the slider may not
        // run down to zero.
        click_slider(h, "C (F)", 0.0f);
        EXPECT_DOUBLE_EQ(std::get<Capacitor>(h.lab.schematic.components[0].kind).capacitance, 0.001);
    }
    {
        LabHarness h = with_part(Potentiometer{40.0, 0.25});
        // The click lands half a percent of the track short of its end and must still give exactly
        // 1.0, so the end of the range can be reached without hitting the last pixel.
        click_slider(h, "Wiper %", 0.995f);
        EXPECT_DOUBLE_EQ(std::get<Potentiometer>(h.lab.schematic.components[0].kind).position, 1.0)
            << "a fraction, not a percentage";
    }
}

TEST(LabProperties, TheSwitchBoxAndTheInputSignalMenuEditTheirPart) {
    LabHarness h = with_part(Switch{true});
    ASSERT_TRUE(h.record->widget(WidgetKind::Checkbox, "Closed (ON)")->selected);
    h.click("Closed (ON)");
    EXPECT_FALSE(std::get<Switch>(h.lab.schematic.components[0].kind).closed);
    // The caption follows the state, so after the click the box has to be looked up under its new
    // text.
    EXPECT_FALSE(h.record->widget(WidgetKind::Checkbox, "Open (OFF)")->selected);

    LabHarness in = with_part(PortInput{"IN", PortInputMode::Generator, 2.2});
    // The closed box holds its longest entry beside the arrow (a square as high as the box).
    const gui::WidgetRecord* combo = in.record->widget(WidgetKind::ComboBox, "Power IN (Dynamo)");
    ASSERT_NE(combo, nullptr);
    const float text = in.ui.context().text_size("Power IN (Dynamo)", gui::kBodyFont).x;
    const gui::Spacing& pad = in.ui.context().style().spacing;
    EXPECT_GE(combo->rect.width(), text + 2.0f * pad.button_padding.x + combo->rect.height());
    // The first click opens the list and the second picks from it. Each click helper ends with an
    // extra frame, which puts the entries on record before the next lookup.
    in.click("Power IN (Dynamo)");
    in.click("Light Sensor");
    EXPECT_EQ(std::get<PortInput>(in.lab.schematic.components[0].kind).mode, PortInputMode::LightSensor);
    EXPECT_NE(in.record->widget(WidgetKind::ComboBox, "Light Sensor"), nullptr);
}

TEST(LabOverview, ListsTheBoxTerminalsInPortsAtOnceOutPortsFromTheSolve) {
    LabHarness h;  // the motor controller: one OUT port "Drive", solved live
    ASSERT_NE(h.widget("Schematic Overview"), nullptr);
    ASSERT_NE(h.widget("Workspace Box Terminals"), nullptr);
    const PortReading drive = h.lab.solution.out_ports.at(0);
    EXPECT_NE(h.widget(fmt::format("OUT • Drive : {:.2f}V  {:.2f}A  {:.1f}W", drive.voltage, drive.current,
                                   drive.power)),
              nullptr);
    // Pausing has to come before the parts are added. Otherwise the next live frame would solve
    // the new OUT port and the check that it is still missing from the list would fail.
    h.click("● Live");
    add_component(h.lab.schematic, PortInput{"Crank", PortInputMode::SwitchGate, 1.0}, 8, 0, 1);
    add_component(h.lab.schematic, Dynamo{2.0, 0.3, 5.0}, 10, 0, 1);
    add_component(h.lab.schematic, PortOutput{"Horn", 0.0}, 12, 0, 1);
    h.settle();
    EXPECT_NE(h.widget("IN  • Crank (Trigger Switch)"), nullptr);
    // A dynamo is listed as an input too, with the same mode text as a port in Generator mode. It
    // is the seventh component, after the template's five and Crank, which agrees with the number
    // in its label.
    EXPECT_NE(h.widget("IN  • GEN7 (Power IN (Dynamo))"), nullptr);
    for (const gui::WidgetRecord* w : h.record->widgets_of(WidgetKind::Label))
        EXPECT_EQ(w->text.find("Horn"), std::string::npos) << "not solved yet";
    // The same button now carries the paused caption; clicking it resumes the live solve, which
    // brings the new port into the solution.
    h.click("⏸ Paused");
    h.frame();
    // A fresh OUT port has no test load: an open output that reads the voltage across it and no current.
    bool horn = false;
    // The solution also holds the template's Drive port, so Horn is searched for by name. The flag
    // makes the test fail if it is absent, as the loop alone would then pass without checking a
    // current.
    for (const PortReading& p : h.lab.solution.out_ports) {
        if (p.name != "Horn") continue;
        horn = true;
        EXPECT_LT(std::abs(p.current), 1e-5);
    }
    EXPECT_TRUE(horn);
}

}  // namespace
}  // namespace kinora::lab
