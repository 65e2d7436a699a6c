// Each component's schematic symbol, measured against its drawing rules: one cell of 40 points, the part at
// the centre (200, 200) of a 400-point canvas, pin 0 on the left for rotation 0.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "circuit/templates.h"
#include "circuit_ui/component_symbols.h"
#include "gui_kit/contrast.h"
#include "gui_kit/gui_kit.h"
#include "lab_fixture.h"

namespace kinora::lab {
namespace {

using gui::Color;
using gui::Point;
using gui::ShapeKind;
using gui::ShapeRecord;
using gui::Stroke;

// Passed to paint_component_symbol as its text colour. The drawing uses it for leads, diode bar,
// switch contacts and lamp cross too, so expected strokes below are compared with this exact
// colour.
constexpr Color kText = Color::rgb(255, 245, 238);

// Both axes must agree to within 0.01 point, which absorbs float rounding of cell fractions such
// as 0.42 * 40 but still tells apart marks that sit a tenth of a point from each other.
bool near(Point a, Point b) { return std::abs(a.x - b.x) < 0.01f && std::abs(a.y - b.y) < 0.01f; }

// Holds its own frame record, so the pointers text() hands out stay usable only while the Drawn
// they came from is alive. The bool queries can be asked of a temporary.
struct Drawn {
    gui::FrameRecord record;

    // Endpoints match in either order, so a test need not know which end the painter starts from.
    // Positions have a tolerance, but the stroke is compared exactly: a lead 2.6 wide is not found
    // when 2.0 is asked for.
    bool line(Point a, Point b, Stroke stroke) const {
        for (const ShapeRecord* s : record.shapes_of(ShapeKind::Line)) {
            const bool same = (near(s->points[0], a) && near(s->points[1], b)) ||
                              (near(s->points[0], b) && near(s->points[1], a));
            if (same && s->stroke == stroke) return true;
        }
        return false;
    }
    // The stroke is part of the match. Leaving it out asks for a circle with the default stroke,
    // so an outlined bulb is found only when the caller names its outline.
    bool circle(Point c, float radius, Color fill, Stroke stroke = {}) const {
        for (const ShapeRecord* s : record.shapes_of(ShapeKind::Circle))
            if (near(s->points[0], c) && std::abs(s->radius - radius) < 0.01f && s->fill == fill &&
                s->stroke == stroke)
                return true;
        return false;
    }
    // Position and size have the 0.01 tolerance, while rounding and fill must be equal. The
    // outline is not compared, so a rectangle passes here whatever stroke surrounds it.
    bool rect(Point centre, float w, float h, float rounding, Color fill) const {
        for (const ShapeRecord* s : record.shapes_of(ShapeKind::Rect))
            if (near(s->rect.center(), centre) && std::abs(s->rect.width() - w) < 0.01f &&
                std::abs(s->rect.height() - h) < 0.01f && s->radius == rounding && s->fill == fill)
                return true;
        return false;
    }
    // Null when no such text was drawn. Cases that go on to read its fill or position therefore
    // assert on it first.
    const ShapeRecord* text(const std::string& t) const { return record.text(t); }
    std::size_t count(ShapeKind kind) const { return record.shapes_of(kind).size(); }
};

// Draws one component as the canvas would, with the Lab's view at the origin and 40 points per cell.
Drawn draw(ComponentKind kind, std::uint8_t rot, bool selected = false,
           std::optional<ComponentReading> reading = std::nullopt, double lab_time = 0.0) {
    CircuitLabEditor lab;
    lab.cell_px = 40.0f;
    lab.lab_time = lab_time;
    CircuitComponent c;
    c.id = 1;
    // The label has to be built before the next line moves the kind away. A battery becomes "BAT1"
    // here, which is the prefix the expected texts below rely on.
    c.label = std::string(component_label_prefix(kind)) + "1";
    c.kind = std::move(kind);
    c.rot = rot;
    gui::Headless ui;
    const gui::Rect canvas{0.0f, 0.0f, 400.0f, 400.0f};
    Drawn d;
    // The record is stored in the returned Drawn because ui is local and ends with this function.
    // The component keeps its default grid position, which the view puts at the canvas centre.
    d.record = ui.frame([&](gui::Context& ctx) {
        gui::central_panel(ctx, gui::FrameStyle{}, [&] {
            paint_component_symbol(lab, gui::Painter(ctx, canvas), canvas, c, selected, reading, kText);
        });
    });
    return d;
}

// These two repeat the numbers set inside draw(): half of the 400-point canvas and its cell_px of
// 40. Changing the canvas or the cell size there means changing them here as well, or every
// expected point shifts.
constexpr Point kC{200.0f, 200.0f};
constexpr float kS = 40.0f;
const Stroke kLead{2.0f, kText};

// Along the part (from pin 0 to pin 1) and across it, in cells, for rotation 0: d = (1, 0), n = (0, 1).
Point at(float along, float across) { return {kC.x + along * kS, kC.y + across * kS}; }

TEST(ComponentSymbols, TwoPinPartsHaveLeadsAndTheirPlusPinMarked) {
    const Drawn d = draw(Resistor{10.0}, 0);
    // A pin lies one cell from the centre and the body begins at 0.42 of a cell, so the left lead
    // runs from x = 160 to 200 - 0.42 * 40 = 183.2.
    EXPECT_TRUE(d.line({160.0f, 200.0f}, at(-0.42f, 0.0f), kLead));
    EXPECT_TRUE(d.line(at(0.42f, 0.0f), {240.0f, 200.0f}, kLead));
    EXPECT_TRUE(d.circle({160.0f, 200.0f}, 3.6f, kRed));
    EXPECT_TRUE(d.circle({240.0f, 200.0f}, 3.6f, kGrey));
    // Selected: the leads turn sky and thicker.
    const Drawn s = draw(Resistor{10.0}, 0, true);
    EXPECT_TRUE(s.line({160.0f, 200.0f}, at(-0.42f, 0.0f), Stroke{2.6f, kSky}));
    // Rotation 2 swaps the pins: the + pin is on the right.
    EXPECT_TRUE(draw(Resistor{10.0}, 2).circle({240.0f, 200.0f}, 3.6f, kRed));
}

// A port's tag is its cells wide, or wider to hold its name with 4 points on each side.
float tag_width(const Drawn& d, const std::string& name, float cells_px) {
    // Measures the name as it was drawn instead of assuming font metrics. With cells_px 36.8, a
    // name 40 points wide gives max(36.8, 48) = 48, and one 20 points wide gives 36.8. A missing
    // name falls back to the plain cell width, so callers assert that the text exists first.
    const ShapeRecord* t = d.text(name);
    return t ? std::max(cells_px, t->rect.width() + 8.0f) : cells_px;
}

// One row of the symbol table. An empty reading stands for a part with no solved values, and
// `what` names the row in failure output. The check returns void because gtest's ASSERT macros
// need that; a failed one leaves only its own check, and the remaining rows still run.
struct SymbolCase {
    const char* what;
    ComponentKind kind;
    std::uint8_t rot;
    std::optional<ComponentReading> reading;
    std::function<void(const Drawn&)> check;
};

TEST(ComponentSymbols, EachKindDrawsItsStandardSymbol) {
    const Color yellow = kYellow;
    const std::vector<SymbolCase> cases = {
        {"battery: long + plate, short - plate, no box", Battery{12.0, 0.25, 20.0, 0.9}, 0, std::nullopt,
         [](const Drawn& d) {
             // In points the long plate stands at x = 193.6 from y = 182.4 to 217.6, and the short
             // one at x = 206.4 from 190.4 to 209.6. The plus plate is on pin 0's side, so
             // swapping colours or sides would reverse the battery's polarity on screen.
             EXPECT_TRUE(d.line(at(-0.16f, -0.44f), at(-0.16f, 0.44f), {2.6f, kRed}));
             EXPECT_TRUE(d.line(at(0.16f, -0.24f), at(0.16f, 0.24f), {4.0f, kSky}));
             EXPECT_EQ(d.count(ShapeKind::Rect), 0u);
             ASSERT_NE(d.text("BAT1 12.0V (90%)"), nullptr);
             EXPECT_TRUE(near(d.text("BAT1 12.0V (90%)")->points[0], at(0.0f, 0.62f)));
         }},
        {"battery upright: the plates turn with it", Battery{12.0, 0.25, 20.0, 0.9}, 1, std::nullopt,
         [](const Drawn& d) {
             // Pin 0 above: d = (0, 1), n = (-1, 0).
             EXPECT_TRUE(d.line({217.6f, 193.6f}, {182.4f, 193.6f}, {2.6f, kRed}));
             // An offset (along, across) lands at (200 - 40 * across, 200 + 40 * along) in this
             // rotation. The short plate, at 0.16 along and ±0.24 across, is therefore level at y
             // = 206.4 between x = 190.4 and 209.6.
             EXPECT_TRUE(d.line({209.6f, 206.4f}, {190.4f, 206.4f}, {4.0f, kSky}));
         }},
        {"resistor: an open zig-zag between the leads", Resistor{47.0}, 0, std::nullopt,
         [](const Drawn& d) {
             const auto paths = d.record.shapes_of(ShapeKind::Polyline);
             ASSERT_EQ(paths.size(), 1u);
             const std::vector<Point> expected = {at(-0.42f, 0.0f), at(-0.3f, 0.22f),  at(-0.15f, -0.22f),
                                                  at(0.0f, 0.22f),  at(0.15f, -0.22f), at(0.3f, 0.22f),
                                                  at(0.42f, 0.0f)};
             // The size is asserted before the loop because the loop indexes both lists. Unlike
             // line(), this comparison depends on order: the zig-zag must be recorded from pin 0
             // to pin 1.
             ASSERT_EQ(paths[0]->points.size(), expected.size());
             for (std::size_t i = 0; i < expected.size(); ++i)
                 EXPECT_TRUE(near(paths[0]->points[i], expected[i])) << i;
             EXPECT_FALSE(paths[0]->closed);
             EXPECT_NE(d.text("R1 47.0Ω"), nullptr);
         }},
        {"capacitor: two equal plates", Capacitor{0.05, 0.0}, 0, std::nullopt,
         [](const Drawn& d) {
             EXPECT_TRUE(d.line(at(-0.12f, -0.4f), at(-0.12f, 0.4f), {2.6f, kSky}));
             EXPECT_TRUE(d.line(at(0.12f, -0.4f), at(0.12f, 0.4f), {2.6f, kSky}));
             EXPECT_EQ(d.count(ShapeKind::Rect), 0u);
             EXPECT_NE(d.text("C1 50mF"), nullptr);
         }},
        {"diode: a filled triangle against a bar", Diode{0.7}, 0, std::nullopt,
         [](const Drawn& d) {
             const auto polys = d.record.shapes_of(ShapeKind::ConvexPolygon);
             ASSERT_EQ(polys.size(), 1u);
             ASSERT_EQ(polys[0]->points.size(), 3u);
             // The two base corners lie towards pin 0 and the tip towards pin 1, at the bar. That
             // direction tells the reader which way the diode conducts, so mirroring the triangle
             // would be a real error and not a matter of style.
             EXPECT_TRUE(near(polys[0]->points[0], at(-0.22f, -0.26f)));
             EXPECT_TRUE(near(polys[0]->points[1], at(-0.22f, 0.26f)));
             EXPECT_TRUE(near(polys[0]->points[2], at(0.22f, 0.0f)));
             EXPECT_EQ(polys[0]->fill, Color::rgb(245, 158, 11));
             EXPECT_TRUE(d.line(at(0.22f, -0.28f), at(0.22f, 0.28f), {2.8f, kText}));
         }},
        {"closed switch: a green blade", Switch{true}, 0, std::nullopt,
         [](const Drawn& d) {
             // The closed blade spans both lead ends exactly, leaving no gap between the contacts.
             // The open one keeps its pin 0 end but stops at (212, 214.4), clear of the other
             // contact at (216.8, 200).
             EXPECT_TRUE(d.line(at(-0.42f, 0.0f), at(0.42f, 0.0f), {3.0f, kGreen}));
             EXPECT_TRUE(d.circle(at(-0.42f, 0.0f), 3.5f, kText));
             EXPECT_TRUE(d.circle(at(0.42f, 0.0f), 3.5f, kText));
             ASSERT_NE(d.text("SW1 (ON)"), nullptr);
             EXPECT_EQ(d.text("SW1 (ON)")->fill, kGreen);
         }},
        {"open switch: a red blade lifted off", Switch{false}, 0, std::nullopt,
         [](const Drawn& d) {
             EXPECT_TRUE(d.line(at(-0.42f, 0.0f), at(0.3f, 0.36f), {3.0f, kRed}));
             ASSERT_NE(d.text("SW1 (OFF)"), nullptr);
             EXPECT_EQ(d.text("SW1 (OFF)")->fill, kRed);
         }},
        {"lamp at 7.5 W: a glowing bulb with a cross", Lamp{12.0}, 0, ComponentReading{6.0, 1.25, 7.5},
         [yellow](const Drawn& d) {
             // The reading holds volts, amps and watts: 6.0 * 1.25 = 7.5. The halo is 0.45 * 1.5 *
             // 40 = 27 points in radius around a bulb of 16, and the bulb's own fill is stronger
             // here (alpha 130) than in the dark case (40).
             EXPECT_TRUE(d.circle(kC, 0.45f * 1.5f * kS, yellow.with_alpha(65)));
             EXPECT_TRUE(d.circle(kC, 0.4f * kS, yellow.with_alpha(130), kLead));
             EXPECT_TRUE(d.line(kC + Point{-9.6f, -9.6f}, kC + Point{9.6f, 9.6f}, {1.6f, kText}));
             EXPECT_TRUE(d.line(kC + Point{-9.6f, 9.6f}, kC + Point{9.6f, -9.6f}, {1.6f, kText}));
             EXPECT_NE(d.text("LED1 7.5W"), nullptr);
         }},
        {"dark lamp: no halo", Lamp{12.0}, 0, std::nullopt,
         [yellow](const Drawn& d) {
             EXPECT_TRUE(d.circle(kC, 0.4f * kS, yellow.with_alpha(40), kLead));
             EXPECT_EQ(d.record.shapes_of(ShapeKind::Circle).size(), 3u);  // the bulb and the two pins
             EXPECT_NE(d.text("LED1 0.0W"), nullptr);
         }},
        {"ground: three shrinking bars under its pin", Ground{}, 0, std::nullopt,
         [](const Drawn& d) {
             // A ground has a single pin, at its own centre, so no lead reaches out to a
             // neighbouring cell. The bars' half widths shrink by 6 points each time: 16.8, 10.8,
             // 4.8.
             EXPECT_TRUE(d.circle(kC, 3.6f, kGrey));
             EXPECT_TRUE(d.line(kC, {200.0f, 210.0f}, kLead));
             EXPECT_TRUE(d.line({183.2f, 210.0f}, {216.8f, 210.0f}, kLead));
             EXPECT_TRUE(d.line({189.2f, 214.5f}, {210.8f, 214.5f}, kLead));
             EXPECT_TRUE(d.line({195.2f, 219.0f}, {204.8f, 219.0f}, kLead));
             EXPECT_EQ(d.count(ShapeKind::Text), 0u);
         }},
        {"potentiometer upright: the body stays level, the wiper points at it", Potentiometer{40.0, 0.25}, 1,
         std::nullopt,
         [](const Drawn& d) {
             // The body is 33.6 wide and 17.6 high although the part is upright. Only the wiper
             // follows the rotation, coming in from the right at 0.45 of a cell and stopping at
             // 0.18, inside the body's edge at 216.8. The label shows the resistance at the wiper:
             // 40 * 0.25 = 10.0.
             EXPECT_TRUE(d.rect(kC, 33.6f, 17.6f, 2.0f, Color::transparent()));
             EXPECT_TRUE(d.line({218.0f, 200.0f}, {207.2f, 200.0f}, {2.0f, kYellow}));
             EXPECT_NE(d.text("POT1 10.0Ω"), nullptr);
         }},
        {"solar panel: a blue cell with its grid", SolarPanel{14.0, 3.5, 1.0}, 0, std::nullopt,
         [](const Drawn& d) {
             EXPECT_TRUE(d.rect(kC, 36.0f, 36.0f, 4.0f, Color::from_unmultiplied(37, 99, 235, 160)));
             EXPECT_TRUE(d.line({182.0f, 200.0f}, {218.0f, 200.0f}, {1.0f, Color::rgb(173, 216, 230)}));
             EXPECT_TRUE(d.line({200.0f, 182.0f}, {200.0f, 218.0f}, {1.0f, Color::rgb(173, 216, 230)}));
             ASSERT_NE(d.text("PV1 ☀100%"), nullptr);
             EXPECT_EQ(d.text("PV1 ☀100%")->fill, kYellow);
         }},
        {"IN port: a teal tag and its signal", PortInput{"Shaft", PortInputMode::SwitchGate, 2.2}, 0,
         std::nullopt,
         [](const Drawn& d) {
             // Must come before the rectangle check, since tag_width needs the drawn name to know
             // how far the tag has grown.
             ASSERT_NE(d.text("IN:Shaft"), nullptr);
             EXPECT_TRUE(d.rect(kC, tag_width(d, "IN:Shaft", 36.8f), 25.6f, 5.0f,
                                Color::from_unmultiplied(14, 116, 144, 165)));
             EXPECT_EQ(d.text("IN:Shaft")->fill, Color::white());
             ASSERT_NE(d.text("Trigger Switch"), nullptr);
             EXPECT_EQ(d.text("Trigger Switch")->fill, kSky);
         }},
        {"live OUT port: green, with its reading", PortOutput{"Fan", 8.0}, 0,
         ComponentReading{2.0, 0.25, 0.5},
         [](const Drawn& d) {
             ASSERT_NE(d.text("OUT:Fan"), nullptr);
             EXPECT_TRUE(d.rect(kC, tag_width(d, "OUT:Fan", 38.4f), 25.6f, 5.0f,
                                Color::from_unmultiplied(22, 163, 74, 175)));
             ASSERT_NE(d.text("2.0V 0.25A"), nullptr);
             EXPECT_EQ(d.text("2.0V 0.25A")->fill, Color::rgb(74, 222, 128));
         }},
        {"idle OUT port: slate, zero readings", PortOutput{"Fan", 8.0}, 0, std::nullopt,
         [](const Drawn& d) {
             EXPECT_TRUE(d.rect(kC, tag_width(d, "OUT:Fan", 38.4f), 25.6f, 5.0f,
                                Color::from_unmultiplied(71, 85, 105, 165)));
             EXPECT_NE(d.text("0.0V 0.00A"), nullptr);
         }},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(draw(c.kind, c.rot, false, c.reading));
    }
}

// A long port name stays inside its tag: white on the tag, never spilling onto the canvas.
TEST(ComponentSymbols, APortTagHoldsItsName) {
    // The longer names can push the tag beyond its cell width, while "X" covers a tag that has
    // room to spare. Both port directions are included because their base widths differ: 36.8 for
    // IN and 38.4 for OUT.
    for (const ComponentKind& kind : {ComponentKind{PortOutput{"Drive", 0.0}},
                                      ComponentKind{PortInput{"Dynamo", PortInputMode::Generator, 2.2}},
                                      ComponentKind{PortOutput{"X", 0.0}}}) {
        for (std::uint8_t rot : {0, 1}) {
            const Drawn d = draw(kind, rot);
            const ShapeRecord* tag = nullptr;
            // The tag is recognised by its centre and its corner radius of 5, and the name by its
            // white fill. Giving another text on a port pure white would make this search pick the
            // wrong one.
            for (const ShapeRecord* s : d.record.shapes_of(ShapeKind::Rect))
                if (near(s->rect.center(), kC) && s->radius == 5.0f) tag = s;
            ASSERT_NE(tag, nullptr);
            const ShapeRecord* name = nullptr;
            for (const ShapeRecord* t : d.record.texts())
                if (t->fill == Color::white()) name = t;
            ASSERT_NE(name, nullptr);
            EXPECT_GE(name->rect.left, tag->rect.left) << name->text;
            EXPECT_LE(name->rect.right, tag->rect.right) << name->text;
            EXPECT_NEAR(tag->rect.height(), 25.6f, 0.01f) << "the height stays 0.64 of a cell";
            // The smaller of the two base widths, so a single bound serves IN and OUT ports alike.
            EXPECT_GE(tag->rect.width(), 36.8f - 0.01f);
            // Beside an upright port the reading or signal label clears the wider tag.
            for (const ShapeRecord* t : d.record.texts()) {
                if (t == name) continue;
                // Two rectangles are apart as soon as one axis separates them, and touching edges
                // count as apart.
                const bool apart = t->rect.right <= tag->rect.left || t->rect.left >= tag->rect.right ||
                                   t->rect.bottom <= tag->rect.top || t->rect.top >= tag->rect.bottom;
                EXPECT_TRUE(apart) << t->text << " over the tag of " << name->text << ", rotation "
                                   << int(rot);
            }
        }
    }
}

TEST(ComponentSymbols, TheDynamoSpokeTurnsWithTheLabClock) {
    // At 0 the spoke is level. At 0.25 the angle is 6.0 * 0.25 = 1.5 radians, which puts its end
    // about (0.85, 11.97) from the centre, nearly upright. No reading is passed, so the clock
    // alone has to turn it.
    for (double t : {0.0, 0.25}) {
        SCOPED_TRACE(t);
        const Drawn d = draw(Dynamo{2.2, 0.35, 6.0}, 0, false, std::nullopt, t);
        EXPECT_TRUE(d.circle(kC, 16.8f, Color::from_unmultiplied(217, 119, 6, 95), kLead));
        const float a = static_cast<float>(6.0 * t);
        const Point spoke{12.0f * std::cos(a), 12.0f * std::sin(a)};
        EXPECT_TRUE(d.line(kC - spoke, kC + spoke, {2.0f, kYellow}));
        EXPECT_NE(d.text("G"), nullptr);
        EXPECT_NE(d.text("GEN1"), nullptr);
    }
}

}  // namespace
}  // namespace kinora::lab

namespace kinora::lab {
namespace {

// Every template in every theme, as the Lab screen draws it: a part's label (its name and reading) lies
// clear of every other part's symbol and of every other label, and reads on the canvas (4.5 : 1).
TEST(SchematicSymbols, LabelsSitClearOfTheOtherPartsAndReadInEveryTheme) {
    for (StudioTheme theme : {StudioTheme::LiquidOchre, StudioTheme::SlateDark, StudioTheme::PaperLight,
                              StudioTheme::Blueprint}) {
        for (std::uint8_t index = 0; index < kSchematicTemplates.size(); ++index) {
            test::LabHarness h;
            h.theme = theme;
            // Theme and template are both in place before settle(), so the recorded frame examined
            // below shows this combination. Each one gets a new harness, and nothing carries over
            // from the previous template.
            load_lab_template(h.lab, h.box, index);
            h.settle();
            const gui::Rect canvas = h.canvas_rect();
            const std::string what = std::string(theme_slug(theme)) + " " + kSchematicTemplates[index].slug;
            // Each part alone, no reading: the rectangles of its symbol's strokes and fills.
            std::vector<std::vector<gui::Rect>> symbols;
            gui::Headless alone({1320.0f, 820.0f});
            for (const CircuitComponent& c : h.lab.schematic.components) {
                const gui::FrameRecord& rec = alone.frame([&](gui::Context& ctx) {
                    gui::central_panel(ctx, gui::FrameStyle{}, [&] {
                        // Painting with the same lab view and the same canvas rectangle as the
                        // full screen puts the symbols in the labels' coordinates. Only geometry
                        // is kept from this pass, so using kText in every theme does not affect
                        // the contrast check.
                        paint_component_symbol(h.lab, gui::Painter(ctx, canvas), canvas, c, false,
                                               std::nullopt, kText);
                    });
                });
                std::vector<gui::Rect> rects;
                for (const ShapeRecord& s : rec.shapes) {
                    // A part's texts are not part of its symbol here; label against label is
                    // checked separately below.
                    if (s.kind == ShapeKind::Text) continue;
                    gui::Rect r = s.rect;
                    if (s.kind == ShapeKind::Circle)
                        r = gui::Rect::from_center_size(s.points[0], {2 * s.radius, 2 * s.radius});
                    // A negative shrink grows the rectangle. A lead 2 points wide gains 1 point on
                    // each side, so a level line, which has no height of its own, still blocks the
                    // strip it paints.
                    rects.push_back(r.shrink(-s.stroke.width / 2.0f));  // as wide as the stroke shows
                }
                symbols.push_back(rects);
            }
            // The labels as drawn on the screen: texts on the canvas that start with a part's name.
            struct Label {
                size_t part;
                const ShapeRecord* shape;
            };
            // The labels keep pointers into h.record, so h must draw no further frame until the
            // checks below are done. The symbols were painted through a separate Headless and do
            // not disturb it.
            std::vector<Label> labels;
            for (const ShapeRecord& s : h.record->shapes) {
                // The clip test leaves out texts drawn elsewhere on the screen, which may mention
                // a part by the same name.
                if (s.kind != ShapeKind::Text || s.clip != canvas) continue;
                for (size_t k = 0; k < h.lab.schematic.components.size(); ++k) {
                    const std::string& name = h.lab.schematic.components[k].label;
                    // The name must be followed by the end of the text, a space or a line break.
                    // Without that, "R1" would also claim the label "R10 47.0Ω" and be excused
                    // from overlapping the wrong symbol.
                    if (s.text.rfind(name, 0) == 0 &&
                        (s.text.size() == name.size() || s.text[name.size()] == ' ' ||
                         s.text[name.size()] == '\n'))
                        labels.push_back({k, &s});
                }
            }
            // Not every part has such a label, a ground for one, so the count cannot be required
            // to equal the parts. The floor keeps the loops below from passing merely because no
            // labels were found.
            ASSERT_GE(labels.size(), h.lab.schematic.components.size() / 2) << what;
            auto overlap = [](const gui::Rect& a, const gui::Rect& b) {
                // Strict comparisons let rectangles share an edge without counting as an overlap.
                return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            };
            const gui::Color background = lab_colors(theme).background;
            for (const Label& l : labels) {
                const gui::Rect r = l.shape->rect;
                for (size_t k = 0; k < symbols.size(); ++k) {
                    // A label may touch its own part's symbol; only other parts have to stay
                    // clear.
                    if (k == l.part) continue;
                    for (const gui::Rect& s : symbols[k])
                        EXPECT_FALSE(overlap(r, s)) << what << ": \"" << l.shape->text << "\" on "
                                                    << h.lab.schematic.components[k].label;
                }
                // Both loops walk the same vector by reference, so comparing addresses skips just
                // the label itself. Two labels belonging to one part are still compared with each
                // other.
                for (const Label& other : labels)
                    if (&other != &l) {
                        EXPECT_FALSE(overlap(r, other.shape->rect))
                            << what << ": \"" << l.shape->text << "\" and \"" << other.shape->text << "\"";
                    }
                // The fill comes from the Lab screen's own frame, so this is the colour the theme
                // really gives the label, including coloured ones such as a switch's ON or OFF.
                EXPECT_GE(gui::contrast_ratio(l.shape->fill, background), 4.5)
                    << what << ": " << l.shape->text;
            }
        }
    }
}

}  // namespace
}  // namespace kinora::lab
