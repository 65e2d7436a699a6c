// The schematic canvas by mouse, wheel and fingers: each tool's clicks and drags, the view's pan, zoom and
// fit, the zoom buttons that never edit, and what the wires, the pointer and a part to place look like.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "circuit_ui/schematic_canvas.h"
#include "lab_fixture.h"

namespace kinora::lab {
namespace {

using gui::Point;
using gui::PointerButton;
using gui::ShapeKind;
using test::LabHarness;

bool near(Point a, Point b, float tol = 0.05f) {
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

// The lines drawn from a to b (either way round).
std::vector<const gui::ShapeRecord*> lines_between(const gui::FrameRecord& r, Point a, Point b) {
    std::vector<const gui::ShapeRecord*> out;
    for (const gui::ShapeRecord* s : r.shapes_of(ShapeKind::Line)) {
        const Point p = s->points[0], q = s->points[1];
        if ((near(p, a) && near(q, b)) || (near(p, b) && near(q, a))) out.push_back(s);
    }
    return out;
}

std::vector<const gui::ShapeRecord*> dots(const gui::FrameRecord& r, float radius, gui::Color fill) {
    std::vector<const gui::ShapeRecord*> out;
    for (const gui::ShapeRecord* s : r.shapes_of(ShapeKind::Circle))
        if (std::abs(s->radius - radius) < 1e-3f && s->fill == fill) out.push_back(s);
    return out;
}

std::array<int, 4> ends(const CircuitWire& w) { return {w.ax, w.ay, w.bx, w.by}; }

// A blank, paused Lab: nothing moves unless the test says so.
LabHarness blank() {
    LabHarness h;
    load_lab_template(h.lab, h.box, 4);
    h.lab.live = false;
    h.settle();
    return h;
}

TEST(LabCanvas, TheWireToolDrawsByDragOrByTwoClicksAndShowsTheRouteOnTheWay) {
    LabHarness h = blank();
    h.click("➖ Wire");
    h.drag(h.at(0, 0), h.at(3, 2));
    ASSERT_EQ(h.lab.schematic.wires.size(), 2u);
    const CircuitWire& first = h.lab.schematic.wires[0];
    const CircuitWire& second = h.lab.schematic.wires[1];
    EXPECT_EQ(ends(first), (std::array<int, 4>{0, 0, 3, 0}));
    EXPECT_EQ(ends(second), (std::array<int, 4>{3, 0, 3, 2}));
    EXPECT_FALSE(h.lab.wire_start);

    h.click_grid(5, 5);
    h.click_grid(5, 5);
    EXPECT_EQ(h.lab.schematic.wires.size(), 2u) << "the same point twice is no wire";
    EXPECT_FALSE(h.lab.wire_start);

    h.click_grid(6, 6);
    EXPECT_EQ(h.lab.wire_start, (std::pair{6, 6}));
    h.move(h.at(8, 9));
    const Point start = h.at(6, 6), end = h.at(8, 9), corner{end.x, start.y};
    for (auto [a, b] : {std::pair{start, corner}, std::pair{corner, end}}) {
        const auto drawn = lines_between(*h.record, a, b);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0]->stroke, (gui::Stroke{2.2f, kYellow}));
    }
    h.click_grid(8, 9);
    ASSERT_EQ(h.lab.schematic.wires.size(), 4u);
    EXPECT_EQ(h.lab.schematic.wires[3].bx, 8);
    EXPECT_EQ(h.lab.schematic.wires[3].by, 9);
}

TEST(LabCanvas, ZoomStaysWithin18And62AndAFitFramesTheSchematic) {
    LabHarness h = blank();
    const Point middle = h.canvas_rect().center();
    h.move(middle);
    for (auto [wheel, cell] : {std::pair{5000.0f, kMaxCellPx}, std::pair{-5000.0f, kMinCellPx}}) {
        h.run(gui::with_wheel(h.ui.next_input(), {0.0f, wheel}));
        EXPECT_EQ(h.lab.cell_px, cell);
    }
    h.run(gui::with_wheel(h.ui.next_input(), {0.0f, 0.05f}));
    EXPECT_EQ(h.lab.cell_px, kMinCellPx) << "a wheel tick below 0.1 is noise";
    h.run(gui::with_wheel(h.ui.next_input(), {0.0f, 100.0f}));
    EXPECT_FLOAT_EQ(h.lab.cell_px, kMinCellPx * 1.18f);

    for (int i = 0; i < 12; ++i) h.click("+");
    EXPECT_EQ(h.lab.cell_px, kMaxCellPx);
    for (int i = 0; i < 12; ++i) h.click("−");
    EXPECT_EQ(h.lab.cell_px, kMinCellPx);

    // Two fingers: spreading tenfold, then pinching to a hundredth, about a point off the centre, whose
    // grid position stays under the fingers.
    const Point centre = h.at(2, 1);
    for (auto [spread, cell] : {std::pair{10.0f, kMaxCellPx}, std::pair{0.01f, kMinCellPx}}) {
        gui::FrameInput in = h.ui.next_input();
        in.fingers = {{1, centre + Point{40.0f, 0.0f}, centre + Point{40.0f / spread, 0.0f}},
                      {2, centre - Point{40.0f, 0.0f}, centre - Point{40.0f / spread, 0.0f}}};
        h.run(in);
        EXPECT_EQ(h.lab.cell_px, cell);
        EXPECT_TRUE(h.lab.pinching);
        EXPECT_TRUE(near(h.at(2, 1), centre, 1e-3f));
    }
    gui::FrameInput lifted = h.ui.next_input();
    lifted.fingers.clear();
    h.run(lifted);  // fingers lifted, no button held
    EXPECT_FALSE(h.lab.pinching);

    // One part at the origin, pins at (-1, 0) and (1, 0): centred, at min(W / 6.5, H / 5) within 20..44.
    add_component(h.lab.schematic, Resistor{10.0}, 0, 0, 0);
    h.lab.view_center_x = 7.0f;
    h.click("Fit");
    const gui::Rect r = h.canvas_rect();
    EXPECT_EQ(h.lab.view_center_x, 0.0f);
    EXPECT_EQ(h.lab.view_center_y, 0.0f);
    EXPECT_FLOAT_EQ(h.lab.cell_px, std::clamp(std::min(r.width() / 6.5f, r.height() / 5.0f), 20.0f, 44.0f));
    // Something huge still fits no smaller than 20; nothing at all gives the default view.
    add_component(h.lab.schematic, Lamp{12.0}, 400, -300, 1);
    fit_schematic_view(h.lab, r.width(), r.height());
    EXPECT_EQ(h.lab.cell_px, 20.0f);
    EXPECT_EQ(h.lab.view_center_x, 199.5f);  // pins from x = -1 to 400
    h.lab.schematic.components.clear();
    fit_schematic_view(h.lab, r.width(), r.height());
    EXPECT_EQ(h.lab.cell_px, 34.0f);
    EXPECT_EQ(h.lab.view_center_y, 0.0f);
}

TEST(LabCanvas, TheZoomButtonsNeverEditTheSchematic) {
    LabHarness h = blank();
    h.click("Battery");
    ASSERT_NE(h.widget("Fit"), nullptr);
    const gui::Rect fit = h.widget("Fit")->rect;
    h.click_at(fit.center());
    h.drag(fit.center(), h.at(0, 0));
    h.drag(h.widget("+")->rect.center(), h.widget("−")->rect.center());
    EXPECT_TRUE(h.lab.schematic.components.empty());
    // Over the buttons there is no grid point: no hover mark, no part to place.
    h.move(fit.center());
    EXPECT_TRUE(dots(*h.record, 3.6f, kRed).empty());
    h.click_grid(0, 0);
    EXPECT_EQ(h.lab.schematic.components.size(), 1u);
}

// The zoom buttons float 8 px inside the canvas's top-right corner, their frame whole, not cut by the
// property panel beside it; a canvas too narrow for them keeps them 8 px from its left edge.
TEST(LabCanvas, TheZoomButtonsStayInsideTheCanvas) {
    LabHarness h;
    const gui::Rect canvas = h.canvas_rect();
    const gui::WidgetRecord* zoom = h.record->widget(gui::WidgetKind::Area, "lab zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_NEAR(zoom->rect.top, canvas.top + 8.0f, 0.5f);
    EXPECT_NEAR(zoom->rect.right, canvas.right - 8.0f, 0.5f);
    EXPECT_GE(zoom->rect.left, canvas.left + 8.0f);
    // "−", "Fit", "+" in one row, 4 points apart.
    const gui::WidgetRecord* minus = h.widget("−");
    const gui::WidgetRecord* fit = h.widget("Fit");
    const gui::WidgetRecord* plus = h.widget("+");
    ASSERT_TRUE(minus && fit && plus);
    EXPECT_FLOAT_EQ(fit->rect.left - minus->rect.right, 4.0f);
    EXPECT_FLOAT_EQ(plus->rect.left - fit->rect.right, 4.0f);
    EXPECT_EQ(minus->rect.top, plus->rect.top);
}

TEST(LabCanvas, SelectFlipsASwitchDragsAPartWithoutItsWiresAndPansOnEmptyGrid) {
    LabHarness h;  // the motor controller: battery at (-4, 0), switch at (-2, -2)
    h.lab.live = false;
    const std::uint64_t sw = h.lab.schematic.components[1].id;
    ASSERT_TRUE(std::get<Switch>(h.lab.schematic.components[1].kind).closed);
    h.click_grid(-2, -2);
    EXPECT_EQ(h.lab.selected_component, sw);
    EXPECT_FALSE(std::get<Switch>(h.lab.schematic.components[1].kind).closed);
    h.click_grid(-1, -2);  // its pin
    EXPECT_TRUE(std::get<Switch>(h.lab.schematic.components[1].kind).closed);

    const std::vector<CircuitWire> wires = h.lab.schematic.wires;
    h.drag(h.at(-4, 0), h.at(-7, 3));
    EXPECT_EQ(h.lab.schematic.components[0].gx, -7);
    EXPECT_EQ(h.lab.schematic.components[0].gy, 3);
    EXPECT_EQ(h.lab.selected_component, h.lab.schematic.components[0].id);
    EXPECT_FALSE(h.lab.dragging_component);
    EXPECT_EQ(h.lab.schematic.wires, wires);

    // A drag on empty grid carries the grid with the pointer.
    const Point from = h.at(10, 5), to = h.at(7, 4);
    h.drag(from, to);
    EXPECT_FALSE(h.lab.drag_pans);
    EXPECT_EQ(screen_to_grid(h.lab, h.canvas_rect(), to), (GridPoint{10, 5}));
    EXPECT_NEAR(h.lab.view_center_x, 3.0f, 1e-4f);
    EXPECT_NEAR(h.lab.view_center_y, 1.0f, 1e-4f);

    // A right or middle drag pans too, whatever the tool.
    h.lab.tool = LabTool::place(0);
    const float x = h.lab.view_center_x;
    h.drag(h.at(0, 6), h.at(2, 6), PointerButton::Middle);
    h.drag(h.at(0, 6), h.at(2, 6), PointerButton::Secondary);
    EXPECT_NEAR(h.lab.view_center_x, x - 4.0f, 1e-3f);
    EXPECT_EQ(h.lab.schematic.components.size(), 5u);
}

TEST(LabCanvas, EraseTakesAPartByAnyOfItsCellsAndAWireWithinNinePoints) {
    LabHarness h;
    h.lab.live = false;
    const std::uint64_t pot = h.lab.schematic.components[2].id;  // at (1, -2)
    h.lab.selected_component = pot;
    h.click("🗑 Erase");
    h.click_grid(2, -1);  // one cell off diagonally
    EXPECT_EQ(h.lab.schematic.components.size(), 4u);
    EXPECT_FALSE(h.lab.selected_component);
    EXPECT_EQ(h.lab.schematic.wires.size(), 8u) << "its wires stay";

    // The return wire along y = 2, away from the ground at (-4, 2): 10 points off misses, 9 hits.
    const Point on_wire = h.at(0, 2);
    h.click_at(on_wire + Point{0.0f, 10.0f});
    EXPECT_EQ(h.lab.schematic.wires.size(), 8u);
    h.click_at(on_wire + Point{0.0f, 9.0f});
    EXPECT_EQ(h.lab.schematic.wires.size(), 7u);
}

TEST(LabCanvas, ARightClickOnEmptyGridDropsTheWireAndTheSelectionButNotOnAPart) {
    LabHarness h;
    h.lab.live = false;
    const std::uint64_t battery = h.lab.schematic.components[0].id;
    h.lab.tool = LabTool::wire();
    h.lab.wire_start = std::pair{9, 9};
    h.lab.selected_component = battery;
    h.click_grid(-4, 0, PointerButton::Secondary);
    EXPECT_EQ(h.lab.tool, LabTool::wire());
    EXPECT_EQ(h.lab.selected_component, battery);
    EXPECT_TRUE(h.lab.wire_start);
    h.click_grid(0, 5, PointerButton::Secondary);
    EXPECT_EQ(h.lab.tool, LabTool::select());
    EXPECT_FALSE(h.lab.selected_component);
    EXPECT_FALSE(h.lab.selected_wire);
    EXPECT_FALSE(h.lab.wire_start);
}

TEST(LabCanvas, PlacingPutsThePaletteDefaultDownTurnedAndShowsItFirst) {
    LabHarness h = blank();
    h.click("Resistor");
    EXPECT_EQ(h.lab.tool, LabTool::place(4));
    h.key(gui::Key::R);
    h.move(h.at(3, 3));
    // The preview: a zig-zag through the cell, in the text colour at alpha 160, labelled "R".
    int previews = 0;
    for (const gui::ShapeRecord* s : h.record->shapes_of(ShapeKind::Polyline))
        previews += s->points.size() == 7 && s->stroke.color == kSky;
    EXPECT_EQ(previews, 1);
    EXPECT_NE(h.record->text("R 10.0Ω"), nullptr);
    const gui::ShapeRecord* label = h.record->text("R 10.0Ω");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->fill.a, 160) << "drawn in the symbol text colour at alpha 160";
    h.click_grid(3, 3);
    ASSERT_EQ(h.lab.schematic.components.size(), 1u);
    const CircuitComponent& r = h.lab.schematic.components[0];
    EXPECT_EQ(r.kind, ComponentKind(Resistor{10.0}));
    EXPECT_EQ(r.rot, 1);
    EXPECT_EQ(r.label, "R1");
    EXPECT_EQ(h.lab.selected_component, r.id);
}

TEST(LabCanvas, WiresShowTheirCurrentByColourAndDotsThatMoveWithTheLabClock) {
    LabHarness h = blank();
    add_wire(h.lab.schematic, 0, 0, 4, 0);
    const std::uint64_t id = h.lab.schematic.wires[0].id;
    const Point a = h.at(0, 0), b = h.at(4, 0);
    struct Case {
        double current;
        gui::Color color;
        std::size_t dots;
    };
    for (const Case c :
         {Case{0.01, kGrey, 0}, Case{0.03, kGrey, 4}, Case{0.06, kGreen, 4}, Case{-0.06, kGreen, 4}}) {
        SCOPED_TRACE(c.current);
        h.lab.solution.wire_currents[id] = c.current;
        h.frame();
        const auto drawn = lines_between(*h.record, a, b);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0]->stroke, (gui::Stroke{2.4f, c.color}));
        EXPECT_EQ(dots(*h.record, 3.0f, kYellow).size(), c.dots);
    }
    // Paused, the clock stands and so do the dots; as it runs they travel towards the second end for
    // positive current and towards the first for negative. Half way along at the start.
    auto first_dot_x = [&] {
        const auto d = dots(*h.record, 3.0f, kYellow);
        return d.empty() ? 0.0f : d[0]->points[0].x;
    };
    for (const double current : {1.0, -1.0}) {
        SCOPED_TRACE(current);
        h.lab.solution.wire_currents[id] = current;
        h.lab.lab_time = 0.5 / (0.65 * std::abs(current)) + 10.0 / 0.65;
        h.frame();
        const float x0 = first_dot_x();
        EXPECT_NEAR(x0, (a.x + b.x) / 2.0f, 0.01f);
        h.frame();
        EXPECT_EQ(first_dot_x(), x0);
        h.lab.lab_time += 0.1;
        h.frame();
        EXPECT_NEAR(first_dot_x() - x0, static_cast<float>(current) * 0.065f * (b.x - a.x), 0.01f);
    }

    h.lab.selected_wire = id;
    h.frame();
    EXPECT_EQ(lines_between(*h.record, a, b)[0]->stroke, (gui::Stroke{3.4f, kSky}));
}

TEST(LabCanvas, TheHoverMarkShowsTheNodeVoltageUnderThePointer) {
    LabHarness h;  // the motor controller, solved live
    const auto v = h.lab.solution.node_voltages.find(GridPoint{-4, -2});
    ASSERT_NE(v, h.lab.solution.node_voltages.end());
    h.lab.live = false;
    h.move(h.at(-4, -2) + Point{5.0f, -4.0f});
    const gui::ShapeRecord* text = h.record->text(fmt::format("{:+.2f}V", v->second));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font, (gui::FontSpec{gui::FontFace::Monospace, 11.0f}));
    EXPECT_TRUE(near({text->rect.left, text->rect.bottom}, h.at(-4, -2) + Point{10.0f, -10.0f}, 0.5f));
    int marks = 0;
    for (const gui::ShapeRecord* s : h.record->shapes_of(ShapeKind::Circle))
        marks +=
            s->radius == 5.0f && s->stroke == gui::Stroke{1.5f, kSky} && near(s->points[0], h.at(-4, -2));
    EXPECT_EQ(marks, 1);
    h.move(h.at(9, 9));  // no node there
    for (const gui::ShapeRecord* s : h.record->texts())
        EXPECT_NE(s->font, (gui::FontSpec{gui::FontFace::Monospace, 11.0f})) << s->text;
}

}  // namespace
}  // namespace kinora::lab
