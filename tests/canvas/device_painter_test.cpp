// The device and circuit-box painter: which wires are drawn and in which colour, the box's title and pins
// (named only when wide enough on screen), and each device's look from its runtime output: grey and
// unlabelled at rest, lit, turning, pumping or magnetised when the runtime says so.
#include "canvas/device_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "canvas_fixture.h"
#include "model/placement.h"

namespace kinora {
namespace {

const gui::Rect kRect{0.0f, 0.0f, 1000.0f, 700.0f};
using GColor = gui::Color;

// Gives the INs the first ids and the first places in the list, then the OUTs; the tests pick port
// ids by that index. The names count from 1 and return in the pin texts, such as IN:In1.
CircuitSchematic ports(int ins, int outs) {
    CircuitSchematic s;
    for (int i = 0; i < ins; ++i)
        s.components.push_back({s.next_id++, "IN",
                                PortInput{"In" + std::to_string(i + 1), PortInputMode::Generator, 1.0}, i, 0,
                                0});
    for (int i = 0; i < outs; ++i)
        s.components.push_back(
            {s.next_id++, "OUT", PortOutput{"Out" + std::to_string(i + 1), 10.0}, i, 2, 0});
    return s;
}

std::uint64_t add_box(Scene& scene, int ins, int outs, Vec2 pos = {0.0, 0.0}) {
    CircuitModule box;
    box.id = take_id(scene);
    box.label = "Box";
    box.pos = pos;
    box.schematic = ports(ins, outs);
    scene.circuits.push_back(box);
    return box.id;
}

std::uint64_t add_device(Scene& scene, ElectricDeviceKind kind, Vec2 pos, const char* label = "Dev") {
    ElectricDevice d;
    d.id = take_id(scene);
    d.label = label;
    d.kind = kind;
    d.pos = pos;
    // The range is in metres and sets the reach of a pump's jets and the size of a lamp's halo, so
    // the pixel lengths expected below depend on it.
    d.range = 5.0;
    scene.electric_devices.push_back(d);
    return d.id;
}

// Holds the headless frame and the record of its last paint. The look-up methods read that record,
// so paint has to come first, as rec is null before it, and shapes have to be looked up again
// after another paint.
struct Painted {
    gui::Headless ui{{1000.0f, 700.0f}};
    const gui::FrameRecord* rec = nullptr;
    const gui::FrameRecord& paint(const Scene& scene, const SceneRuntime& rt, double scale = 50.0,
                                  std::optional<Selection> selection = std::nullopt) {
        const Camera camera{{0.0, 0.0}, scale};
        rec = &test::paint_frame(ui, [&](const gui::Painter& p) {
            const ViewOptions view;
            const StudioTheme theme = StudioTheme::LiquidOchre;
            const CanvasPalette palette = canvas_palette(theme);
            const PaintContext v{p, kRect, scene, rt, camera, view, theme, palette, selection, nullptr};
            paint_devices(v, circuit_box_faces(v));
        });
        return *rec;
    }
    // Link wires: the 17-point curves.
    std::vector<const gui::ShapeRecord*> wires() const {
        // The number of points is what tells a link wire from other polylines. If the curves were
        // divided more finely, this list would be empty and the wire checks would fail.
        std::vector<const gui::ShapeRecord*> out;
        for (const gui::ShapeRecord* p : rec->shapes_of(gui::ShapeKind::Polyline))
            if (p->points.size() == 17) out.push_back(p);
        return out;
    }
    // Matches the radius as well as the centre, to 0.01 px, since a device may draw several
    // circles round one centre. Without a match it gives null.
    const gui::ShapeRecord* circle_at(gui::Point c, float radius) const {
        for (const gui::ShapeRecord* s : rec->shapes_of(gui::ShapeKind::Circle))
            if (gui::distance(s->points[0], c) < 0.01f && std::fabs(s->radius - radius) < 0.01f) return s;
        return nullptr;
    }
    bool has_text(const std::string& text) const {
        const auto texts = test::texts_of(*rec);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

gui::Point screen(Vec2 w, double scale = 50.0) {
    return world_to_screen(Camera{{0.0, 0.0}, scale}, kRect, w);
}

TEST(DevicePainter, WiresRunFromSourcesToInPinsAndFromOutPinsToDevices) {
    Scene scene = empty_scene();
    const std::uint64_t box = add_box(scene, 2, 1);
    const CircuitModule& module = scene.circuits[0];
    const std::uint64_t in1 = module.schematic.components[0].id, in2 = module.schematic.components[1].id;
    const std::uint64_t out = module.schematic.components[2].id;
    const std::uint64_t dynamo = add_device(scene, ElectricDeviceKind::Dynamo, {-5.0, 1.0});
    const std::uint64_t lamp = add_device(scene, ElectricDeviceKind::Light, {5.0, 1.0});
    const std::uint64_t orphan = add_device(scene, ElectricDeviceKind::Light, {5.0, -2.0});
    scene.circuits[0].in_links = {{in1, InLinkDynamo{dynamo}}, {in2, InLinkLightLevel{}}};
    scene.electric_devices[1].source_circuit_id = box;
    scene.electric_devices[1].source_port_id = out;
    scene.electric_devices[2].source_circuit_id = 999;  // a box that is gone
    scene.electric_devices[2].source_port_id = out;
    SceneRuntime rt = new_scene_runtime();
    Painted p;
    p.paint(scene, rt);
    // The dynamo's wire and the lamp's; the light level has no place, the orphan no box.
    ASSERT_EQ(p.wires().size(), 2u);
    // The painter has to agree with this layout, which gives pin places in metres; screen() turns
    // them into pixels. The wire from a source to an IN pin comes in the list before the one from
    // an OUT pin.
    const CircuitBoxLayout layout = circuit_box_layout(scene, scene.circuits[0]);
    EXPECT_EQ(p.wires()[0]->points.front(), screen({-5.0, 1.0}));
    EXPECT_EQ(p.wires()[0]->points.back(), screen(layout.in_pins[0].pos));
    EXPECT_EQ(p.wires()[0]->stroke.color, GColor::rgb(71, 130, 175)) << "no current yet";
    EXPECT_EQ(p.wires()[1]->points.front(), screen(layout.out_pins[0].pos));
    EXPECT_EQ(p.wires()[1]->points.back(), screen({5.0, 1.0}));
    EXPECT_EQ(p.wires()[1]->stroke.color, GColor::rgb(120, 113, 108));
    // Both IN pins are linked: blue dots, the light sensor's too.
    for (const CircuitPinSpot& pin : layout.in_pins) {
        const gui::ShapeRecord* dot = p.circle_at(screen(pin.pos), 5.5f);
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->fill, GColor::rgb(56, 189, 248));
    }
    // With power flowing the wires light up.
    rt.circuit_solutions[box].readings[in1].power = 2.0;
    rt.device_outputs[lamp].power = 3.0;
    p.paint(scene, rt);
    EXPECT_EQ(p.wires()[0]->stroke.color, GColor::rgb(56, 189, 248));
    EXPECT_EQ(p.wires()[1]->stroke.color, GColor::rgb(245, 158, 11));
    (void)orphan;

    // Without boxes: no wires and no boxes, the devices still there.
    scene.circuits.clear();
    p.paint(scene, rt);
    EXPECT_TRUE(p.wires().empty());
    EXPECT_NE(p.circle_at(screen({5.0, 1.0}), 12.0f), nullptr);
    EXPECT_EQ(p.rec->shapes_of(gui::ShapeKind::Rect).size(), 1u)
        << "the lit lamp's value label, no box frame";
}

TEST(DevicePainter, ABoxShowsItsPowerAndItsPinsNamedWhenWideEnough) {
    Scene scene = empty_scene();
    const std::uint64_t box = add_box(scene, 3, 1);
    const std::uint64_t out = scene.circuits[0].schematic.components[3].id;
    SceneRuntime rt = new_scene_runtime();
    rt.circuit_solutions[box].total_power = 12.34;
    rt.circuit_solutions[box].out_ports.push_back({"Out1", out, 4.56, 0.0, 0.0});
    Painted p;
    p.paint(scene, rt, 20.0);  // 49 px wide: no pin names
    EXPECT_TRUE(p.has_text("⚡ Box (12.3W)"));
    EXPECT_FALSE(p.has_text("IN:In1"));
    EXPECT_FALSE(p.has_text("Out1:4.6V"));
    p.paint(scene, rt, 30.0);  // 73.5 px
    EXPECT_TRUE(p.has_text("IN:In1"));
    EXPECT_TRUE(p.has_text("IN:In3"));
    EXPECT_TRUE(p.has_text("Out1:4.6V"));
    // Three pins spread over the box: 0.1 m below the middle, ± half the spread.
    const CircuitBoxLayout layout = circuit_box_layout(scene, scene.circuits[0]);
    // The pin rows use the box height less 0.65 m, but at least 0.4 m. With i = 0, 1, 2 the factor
    // 0.5 − i × 0.5 gives 0.5, 0 and −0.5, so the first IN is at the top and the second at −0.1.
    const double spread = std::max(layout.height - 0.65, 0.4);
    for (int i = 0; i < 3; ++i) {
        const Vec2 at{-1.225, -0.1 + spread * (0.5 - i * 0.5)};
        const gui::ShapeRecord* dot = p.circle_at(screen(at, 30.0), 5.5f);
        ASSERT_NE(dot, nullptr) << i;
        EXPECT_EQ(dot->fill, GColor::rgb(100, 116, 139)) << "not linked";
    }
    // A live OUT pin is green; one OUT port alone sits 0.1 m below the middle.
    const gui::ShapeRecord* out_dot = p.circle_at(screen({1.225, -0.1}, 30.0), 5.5f);
    ASSERT_NE(out_dot, nullptr);
    EXPECT_EQ(out_dot->fill, GColor::rgb(34, 197, 94));
    // The frame, and its outline when selected.
    const auto frames = p.rec->shapes_of(gui::ShapeKind::Rect);
    ASSERT_FALSE(frames.empty());
    // The frame is the first rectangle painted, so it is found at index 0. Selecting the box
    // changes its outline from 1.8 px of light blue to 2.6 px in the accent colour.
    EXPECT_EQ(frames[0]->stroke, (gui::Stroke{1.8f, GColor::rgb(56, 189, 248)}));
    EXPECT_NEAR(frames[0]->rect.width(), 2.45f * 30.0f, 0.01f);
    p.paint(scene, rt, 30.0, Selection{SelectionKind::Circuit, box});
    EXPECT_EQ(p.rec->shapes_of(gui::ShapeKind::Rect)[0]->stroke,
              (gui::Stroke{2.6f, canvas_palette(StudioTheme::LiquidOchre).accent}));
}

// The white title stays on its teal band at any zoom: where the box is narrower than its title on screen,
// the band is as wide as the title (white text off the band is lost on the light theme's canvas).
TEST(DevicePainter, TheTitleBandHoldsTheTitle) {
    Scene scene = empty_scene();
    add_box(scene, 1, 1);
    scene.circuits[0].label = "Solar + Dynamo Charger";
    for (double scale : {20.0, 43.0, 68.0, 120.0}) {
        Painted p;
        p.paint(scene, new_scene_runtime(), scale);
        const gui::ShapeRecord* title = p.rec->text("⚡ Solar + Dynamo Charger (0.0W)");
        ASSERT_NE(title, nullptr);
        // The band is found by its teal fill. The last rectangle of that colour is taken, and the
        // scene has a single box.
        const gui::ShapeRecord* band = nullptr;
        for (const gui::ShapeRecord* r : p.rec->shapes_of(gui::ShapeKind::Rect))
            if (r->fill == GColor::rgb(14, 116, 144)) band = r;
        ASSERT_NE(band, nullptr);
        EXPECT_LE(band->rect.left, title->rect.left) << scale;
        EXPECT_GE(band->rect.right, title->rect.right) << scale;
        EXPECT_NEAR(band->rect.center().x, screen({0.0, 0.0}, scale).x, 0.01f) << "centred on the box";
        EXPECT_GE(band->rect.width(), 2.45f * static_cast<float>(scale) - 0.01f)
            << "at least the box's width";
    }
}

// A side with two pins or more has its top pin 0.425 m below the box's top, level with the band's lower edge
// at most zooms: the pin names there keep the box's own fill behind them and the title moves up clear of
// them. Further in, the band and its title are as ever.
TEST(DevicePainter, PinNamesBesideTheTitleBandStayReadable) {
    Scene scene = empty_scene();
    // With two pins on a side the top one is at −0.1 + (h − 0.65) / 2 = h / 2 − 0.425, whatever
    // the box's height h. On screen the gap to the top edge is 12.75 px at 30 px/m, 19 px at 45,
    // 26 px at 62 and 51 px at 120, which is why these zooms behave differently.
    add_box(scene, 2, 2);
    scene.circuits[0].label = "Solar + Gen Box";
    const GColor fill = GColor::from_unmultiplied(17, 30, 48, 232);
    for (const double scale : {30.0, 45.0, 62.0, 120.0}) {
        SCOPED_TRACE(testing::Message() << scale << " px/m");
        Painted p;
        p.paint(scene, new_scene_runtime(), scale);
        const std::vector<gui::ShapeRecord>& shapes = p.rec->shapes;
        const auto band = std::find_if(shapes.begin(), shapes.end(), [](const gui::ShapeRecord& r) {
            return r.kind == gui::ShapeKind::Rect && r.fill == GColor::rgb(14, 116, 144);
        });
        ASSERT_NE(band, shapes.end());
        const gui::ShapeRecord* title = p.rec->text("⚡ Solar + Gen Box (0.0W)");
        ASSERT_NE(title, nullptr);
        EXPECT_GE(title->rect.top, band->rect.top - 0.01f) << "the title stays on its band";
        bool crowded = false;
        for (const char* name : {"IN:In1", "Out1:0.0V", "IN:In2", "Out2:0.0V"}) {
            const gui::ShapeRecord* text = p.rec->text(name);
            ASSERT_NE(text, nullptr) << name;
            // Screen y grows downwards: a name whose top is at or below the band's lower edge does
            // not touch the band and needs no fill of its own.
            if (!(text->rect.top < band->rect.bottom)) continue;
            crowded = true;
            if (scale >= 45.0) {
                EXPECT_LE(title->rect.bottom, text->rect.top + 0.5f) << name << " runs into the title";
            }
            // The list is in paint order, and a backing rectangle works just between the two:
            // after the band, to cover its teal, and before the name, to leave the text visible.
            // Hence the search starts at band + 1 and compares addresses within the same list.
            const bool backed = std::any_of(band + 1, shapes.end(), [&](const gui::ShapeRecord& r) {
                return r.kind == gui::ShapeKind::Rect && r.fill == fill && r.rect.left <= text->rect.left &&
                       r.rect.right >= text->rect.right && r.rect.top <= text->rect.top &&
                       r.rect.bottom >= text->rect.bottom && &r < text;
            });
            EXPECT_TRUE(backed) << name << " has no fill of its own on the band";
        }
        // Narrow on screen, the box's title would reach over its side pins: it stands above them instead.
        for (const gui::ShapeRecord* pin : p.rec->shapes_of(gui::ShapeKind::Circle)) {
            // Pin dots are known by their radius of 5.5 px. The check uses the 11 px square around
            // the dot, which is a little stricter than the disc.
            if (pin->radius != 5.5f) continue;
            const gui::Rect disc = gui::Rect::from_center_size(pin->points[0], {11.0f, 11.0f});
            EXPECT_TRUE(title->rect.intersect(disc).empty()) << "the title covers a pin";
        }
        // The box's frame has the same fill as the rectangles behind the names; its corner radius
        // of 7 px tells it apart.
        const auto frame = std::find_if(shapes.begin(), shapes.end(), [&](const gui::ShapeRecord& r) {
            return r.kind == gui::ShapeKind::Rect && r.fill == fill && r.radius == 7.0f;
        });
        ASSERT_NE(frame, shapes.end());
        const bool lifted = band->rect.top < frame->rect.top - 0.5f;
        // The expected result by zoom: at 30 px/m the band is lifted above the frame and no name
        // meets it, at 45 and 62 it stays and names reach into it, at 120 it stays and the names
        // are clear of it.
        EXPECT_EQ(lifted, scale < 45.0);
        EXPECT_EQ(crowded, scale < 100.0 && !lifted);
        if (!crowded) {
            EXPECT_NEAR(title->rect.center().y, band->rect.center().y, 0.5f) << "centred on its band";
        }
    }
}

TEST(DevicePainter, DevicesAtRestAreGreyAndUnlabelledUnlessSelected) {
    Scene scene = empty_scene();
    const std::uint64_t motor = add_device(scene, ElectricDeviceKind::Motor, {0.0, 0.0}, "Motor 1");
    const SceneRuntime rt = new_scene_runtime();
    Painted p;
    p.paint(scene, rt);
    // 0.34 m at 50 px/m is 17 px, which lies within the limits of 10 and 24 px, so neither limit
    // acts at this zoom.
    const float r = std::clamp(0.34f * 50.0f, 10.0f, 24.0f);
    const gui::ShapeRecord* disc = p.circle_at(screen({0, 0}), r);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->fill, GColor::from_unmultiplied(71, 85, 105, 190));
    EXPECT_EQ(disc->stroke.width, 1.8f);
    EXPECT_TRUE(p.has_text("M"));
    EXPECT_FALSE(p.has_text("Motor 1 0.0W"));
    p.paint(scene, rt, 50.0, Selection{SelectionKind::ElectricDevice, motor});
    disc = p.circle_at(screen({0, 0}), r);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->stroke, (gui::Stroke{2.6f, canvas_palette(StudioTheme::LiquidOchre).accent}));
    EXPECT_TRUE(p.has_text("Motor 1 0.0W"));
}

TEST(DevicePainter, ALampsHaloFollowsItsLevel) {
    Scene scene = empty_scene();
    const std::uint64_t lamp = add_device(scene, ElectricDeviceKind::Light, {0.0, 0.0}, "Lamp 1");
    scene.electric_devices[0].range = 2.0;
    SceneRuntime rt = new_scene_runtime();
    Painted p;
    // The third value is the power and the fourth the level. They act apart: 3 W lights the bulb
    // and brings up the label, while a level of 0.02 is too low for a halo.
    rt.device_outputs[lamp] = {6.0, 0.5, 3.0, 0.02};
    p.paint(scene, rt);
    EXPECT_EQ(p.rec->shapes_of(gui::ShapeKind::Circle).size(), 1u) << "the bulb only: no halo below 0.03";
    EXPECT_EQ(p.rec->shapes_of(gui::ShapeKind::Circle)[0]->fill, GColor::rgb(250, 204, 21)) << "lit: 3 W";
    EXPECT_TRUE(p.has_text("Lamp 1 3.0W"));
    rt.device_outputs[lamp].level = 3.0;  // taken as 2; the size as 1.4
    p.paint(scene, rt);
    const auto circles = p.rec->shapes_of(gui::ShapeKind::Circle);
    ASSERT_EQ(circles.size(), 3u);
    // The size uses 1.4 for the level: 1.4 × 2 × 0.48 × 50 = 67.2 px for the outer halo and 0.45 ×
    // 67.2 = 30.24 px for the inner one. The circles are painted from the largest to the smallest,
    // so the 12 px bulb ends up on top.
    const float g = static_cast<float>(1.4 * 2.0 * 0.48 * 50.0);
    EXPECT_NEAR(circles[0]->radius, std::max(g, 18.0f), 1e-3);
    EXPECT_EQ(circles[0]->fill.a, 75);
    EXPECT_NEAR(circles[1]->radius, 0.45f * std::max(g, 12.0f), 1e-3);
    EXPECT_EQ(circles[1]->fill.a, 130);
    EXPECT_EQ(circles[2]->radius, 12.0f);
}

TEST(DevicePainter, ADynamoTurnsItsRotorOnlyForwards) {
    Scene scene = empty_scene();
    const std::uint64_t dynamo = add_device(scene, ElectricDeviceKind::Dynamo, {0.0, 0.0}, "Dynamo 1");
    SceneRuntime rt = new_scene_runtime();
    rt.sim_time = 0.5;
    Painted p;
    // The rotor is known by its stroke width of 2 px. The lambda reads p.rec anew at each call, so
    // it follows the latest paint.
    auto rotor = [&]() -> const gui::ShapeRecord* {
        for (const gui::ShapeRecord* l : p.rec->shapes_of(gui::ShapeKind::Line))
            if (l->stroke.width == 2.0f) return l;
        return nullptr;
    };
    p.paint(scene, rt);
    EXPECT_EQ(rotor(), nullptr) << "standing still";
    EXPECT_FALSE(p.has_text("Dynamo 1 0.0V 0.0W"));
    // The level is the turning speed here. At −2 with no power the dynamo counts as turning, so
    // the label and the teal fill appear, but the angle is held at zero: both ends of the rotor
    // have the same y.
    rt.device_outputs[dynamo] = {0.0, 0.0, 0.0, -2.0};
    p.paint(scene, rt);
    ASSERT_NE(rotor(), nullptr) << "turning backwards still counts as turning";
    EXPECT_FLOAT_EQ(rotor()->points[0].y, rotor()->points[1].y) << "but the rotor stays at φ = 0";
    EXPECT_TRUE(p.has_text("Dynamo 1 0.0V 0.0W"));
    const float r = std::clamp(0.36f * 50.0f, 11.0f, 25.0f);
    EXPECT_EQ(p.circle_at(screen({0, 0}), r)->fill, GColor::from_unmultiplied(20, 148, 136, 195));
    // At level 2 and t = 0.5 s the angle is 1 rad, and the rotor spans 2 × 0.72 × 18 = 25.92 px.
    // With power flowing the fill turns from teal to green.
    rt.device_outputs[dynamo] = {5.0, 1.0, 5.0, 2.0};
    p.paint(scene, rt);
    const gui::Point d = rotor()->points[1] - rotor()->points[0];
    EXPECT_NEAR(std::atan2(d.y, d.x), 2.0 * 0.5, 1e-4) << "φ = level × t";
    EXPECT_NEAR(std::hypot(d.x, d.y), 2.0f * 0.72f * r, 1e-3);
    EXPECT_EQ(p.circle_at(screen({0, 0}), r)->fill, GColor::from_unmultiplied(16, 185, 129, 215));
}

TEST(DevicePainter, PumpJetsMoveOutAndMagnetsShowTheirField) {
    Scene scene = empty_scene();
    const std::uint64_t pump = add_device(scene, ElectricDeviceKind::Pump, {0.0, 0.0}, "Pump 1");
    scene.electric_devices[0].angle = 0.0;
    SceneRuntime rt = new_scene_runtime();
    Painted p;
    auto jets = [&] {
        std::vector<const gui::ShapeRecord*> out;
        for (const gui::ShapeRecord* l : p.rec->shapes_of(gui::ShapeKind::Line))
            if (l->stroke.width == 2.2f) out.push_back(l);
        return out;
    };
    p.paint(scene, rt);
    EXPECT_EQ(p.rec->shapes_of(gui::ShapeKind::Line).size(), 1u) << "the nozzle only";
    rt.device_outputs[pump].power = 1.0;
    rt.sim_time = 0.0;
    p.paint(scene, rt);
    ASSERT_EQ(jets().size(), 3u);
    const float middle_at_0 = jets()[1]->points[0].x;
    rt.sim_time = 0.2;  // 0.7 of a cycle of 1/3.5 s
    p.paint(scene, rt);
    EXPECT_GT(jets()[1]->points[0].x, middle_at_0) << "the jets move outwards";
    // The travel over a full cycle is 0.72 of the range: 3.6 m or 180 px. At 0.7 of a cycle the
    // jet has gone 126 px.
    EXPECT_NEAR(jets()[1]->points[0].x - middle_at_0, 0.7 * 0.72 * 5.0 * 50.0, 0.05);
    // The extra microsecond puts the time past the end of the cycle; rounding could otherwise
    // leave it just before, with the jet still at its far end.
    rt.sim_time = 1.0 / 3.5 + 1e-6;
    p.paint(scene, rt);
    EXPECT_NEAR(jets()[1]->points[0].x, middle_at_0, 0.05) << "and start again once per cycle";

    Scene magnet = empty_scene();
    const std::uint64_t m = add_device(magnet, ElectricDeviceKind::Electromagnet, {0.0, 0.0}, "Mag 1");
    SceneRuntime mrt = new_scene_runtime();
    p.paint(magnet, mrt);
    EXPECT_TRUE(p.rec->shapes_of(gui::ShapeKind::Circle).empty());
    // The current is −1.5, and the label shows its size without the sign. At rest no circle was
    // drawn, so both circles counted here belong to the field.
    mrt.device_outputs[m] = {5.0, -1.5, 7.5, 80.0};
    p.paint(magnet, mrt);
    EXPECT_EQ(p.rec->shapes_of(gui::ShapeKind::Circle).size(), 2u) << "two field rings";
    EXPECT_TRUE(p.has_text("Mag 1 1.50A"));
    EXPECT_TRUE(p.has_text("MAG"));
}

}  // namespace
}  // namespace kinora
