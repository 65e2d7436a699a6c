// Scenes that reading lets through but no one draws by hand: items far beyond any view or larger than any
// float, non-finite positions, and thousands of bodies stacked on one spot. Each is opened in the window
// and drawn on headless frames; the sanitizer tree fails on any float that reaches an integer out of range.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "app/classic_app.h"
#include "app_fixture.h"
#include "circuit/templates.h"
#include "model/scene.h"
#include "presets/builders.h"
#include "scene_file/scene_file.h"

namespace kinora::classic {
namespace {

using test::AppHarness;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string folder(const std::string& name) {
    const std::string dir = testing::TempDir() + "classic_hostile_" + std::to_string(getpid()) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Body& add(Scene& s, BodyShape shape, Vec2 pos, bool is_static = false) {
    Body b = new_body(take_id(s), "B" + std::to_string(s.bodies.size() + 1), std::move(shape), pos);
    b.is_static = is_static;
    s.bodies.push_back(std::move(b));
    return s.bodies.back();
}

void add_tank(Scene& s, Vec2 pos, double width, double height) {
    s.fluids.push_back(new_fluid_zone(take_id(s), "Water", {.pos = pos, .width = width, .height = height}));
}

// A body of every shape of size `size` at `pos`, with links, a force, a connector and a device about it.
Scene every_kind(Vec2 pos, double size) {
    Scene s = empty_scene();
    const uint64_t box = add(s, BoxShape{size, size}, pos).id;
    add(s, BoxShape{size, 0.5 * size}, pos, true);
    add(s, CircleShape{size}, pos);
    add(s, RampShape{size, size, false}, pos, true);
    add(s, PulleyShape{size}, pos, true);
    add(s, PolygonShape{{{-size, -size}, {size, -size}, {0.0, size}}}, pos);
    add(s, CogwheelShape{size, 12, 0.2 * size}, pos);
    const uint64_t wheel = add(s, WheelShape{size, 1.5}, pos).id;
    add_tank(s, pos, size, size);
    s.springs.push_back(new_spring(take_id(s), "S1",
                                   {.a = BodyAnchor{box, {0, 0}},
                                    .b = WorldAnchor{{0, 0}},
                                    .k = 50.0,
                                    .rest_length = 1.0,
                                    .color = {200, 80, 80}}));
    s.rods.push_back(
        Rod{take_id(s), "R1", BodyAnchor{wheel, {0, 0}}, WorldAnchor{{1, 1}}, 2.0, {90, 90, 90}});
    s.pins.push_back(
        new_pin_joint(take_id(s), "H1", {.a = BodyAnchor{wheel, {0, 0}}, .b = WorldAnchor{pos}}));
    s.belt_connectors.push_back(new_idler_connector(take_id(s), "C1", pos, size));
    s.electric_devices.push_back(new_electric_device(take_id(s), "L1", ElectricDeviceKind::Light, pos));
    s.electric_devices.push_back(
        new_electric_device(take_id(s), "M1", ElectricDeviceKind::Electromagnet, pos));
    s.circuits.push_back(CircuitModule{
        take_id(s), "Box", pos, build_schematic_template(SchematicTemplate::MotorDrive), {}, std::nullopt});
    s.belt_connectors.push_back(new_idler_connector(take_id(s), "C2", pos + Vec2{3.0 * size, 0.0}, size));
    s.belts.push_back(
        new_belt(s, take_id(s), "N1", {{s.belt_connectors[0].id, 1.0}, {s.belt_connectors[1].id, 1.0}}));
    AppliedForce f;
    f.id = take_id(s);
    f.body_id = box;
    f.magnitude = size;
    f.local_point = {size, size};
    s.forces.push_back(f);
    return s;
}

// Opens `scene` the way a person does: written to a file and picked in the Open dialog. A scene the file
// form cannot hold (a NaN) starts the window instead, as a scene handed over from the command line.
std::unique_ptr<AppHarness> open_in_window(const Scene& scene, const std::string& dir) {
    auto h = std::make_unique<AppHarness>(preset_atwood());
    const Result<std::string> text = write_preset_file(scene);
    if (!text) return std::make_unique<AppHarness>(scene);
    const std::string path = dir + "/scene.kinx";
    std::ofstream(path) << *text;
    h->dialogs->answer(path);
    open_preset_dialog(*h->app);
    EXPECT_EQ(h->app->shell.status.text, "Loaded " + path);
    return h;
}

TEST(HostileScenes, FarAndHugeAndNonFiniteItemsAreDrawnWithoutFault) {
    const std::string dir = folder("far");
    struct Case {
        std::string name;
        Scene scene;
    };
    std::vector<Case> cases;
    auto tank = [](Vec2 pos, double w, double h) {
        Scene s = empty_scene();
        add_tank(s, pos, w, h);
        return s;
    };
    cases.push_back({"tank 3e9 wide", tank({0, 0}, 3e9, 4)});
    cases.push_back({"tank 1e10 wide", tank({0, 0}, 1e10, 4)});
    cases.push_back({"tank 1e308 in size", tank({0, 0}, 1e308, 1e308)});
    cases.push_back({"tank at x 1e308", tank({1e308, 0}, 6, 4)});
    cases.push_back({"tank at -1e308, 1e308", tank({-1e308, 1e308}, 1e308, 1e308)});
    cases.push_back({"tank at NaN", tank({kNaN, 0}, 6, 4)});
    cases.push_back({"tank NaN wide", tank({0, 0}, kNaN, kInf)});
    for (double size : {3e9, 1e10, 1e154, 1e308}) {
        cases.push_back({"every kind " + std::to_string(size) + " in size", every_kind({0, 0}, size)});
        cases.push_back(
            {"every kind at 3e9, " + std::to_string(size) + " in size", every_kind({3e9, -3e9}, size)});
    }
    cases.push_back({"every kind at x 1e308", every_kind({1e308, 0}, 1)});
    cases.push_back({"every kind at 1e308, -1e308", every_kind({1e308, -1e308}, 1)});
    cases.push_back({"every kind at 3e9, small", every_kind({3e9, 3e9}, 0.5)});
    cases.push_back({"every kind at NaN", every_kind({kNaN, kNaN}, 1)});
    cases.push_back({"every kind NaN in size", every_kind({0, 0}, kNaN)});
    cases.push_back({"every kind at inf", every_kind({kInf, -kInf}, kInf)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AppHarness> h = open_in_window(c.scene, dir);
        h->settle();
        // Drawn still, then played (a step may fail: the window pauses and says so), then framed again.
        h->app->run.playing = true;
        for (int i = 0; i < 3; ++i) h->frame();
        h->app->view.fit_request = true;
        h->frame();
        const gui::Rect canvas = h->canvas_rect();
        for (const gui::DrawnVertex& v : h->ui.drawn().vertices)
            ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
        EXPECT_GT(canvas.width(), 0.0f);
    }
}

// A pile of `count` bodies of four shapes on one spot above a ground slab, all named alike.
Scene pile_on_one_spot(int count) {
    Scene pile = empty_scene();
    add(pile, BoxShape{30.0, 1.0}, {0, -0.5}, true);
    for (int i = 0; i < count; ++i) {
        const int kind = i % 4;
        if (kind == 0) add(pile, BoxShape{1.0, 1.0}, {0, 2});
        if (kind == 1) add(pile, CircleShape{0.5}, {0, 2});
        if (kind == 2) add(pile, PolygonShape{{{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}}}, {0, 2});
        if (kind == 3) add(pile, WheelShape{0.5, 1.5}, {0, 2});
    }
    for (Body& b : pile.bodies) b.label = "m";
    return pile;
}

// What the canvas painted: its shapes, clipped to the canvas.
std::vector<gui::ShapeRecord> canvas_shapes(const AppHarness& h) {
    const gui::Rect canvas = h.canvas_rect();
    std::vector<gui::ShapeRecord> out;
    for (const gui::ShapeRecord& s : h.last().shapes)
        if (s.clip.left == canvas.left && s.clip.top == canvas.top && s.clip.right == canvas.right &&
            s.clip.bottom == canvas.bottom)
            out.push_back(s);
    return out;
}

bool same_shapes(const std::vector<gui::ShapeRecord>& a, const std::vector<gui::ShapeRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].points != b[i].points || a[i].text != b[i].text ||
            a[i].radius != b[i].radius)
            return false;
    return true;
}

// 20,000 bodies stacked on one spot cover a few hundred pixels: a frame draws what shows there, not every
// outline in the pile again (the window went 5 s without a frame, with 6.1 million vertices a frame). The
// work is counted in vertices; the time bound only tells a bounded frame from one of seconds, with room
// for a sanitized program on a busy machine.
TEST(HostileScenes, TwentyThousandBodiesOnOneSpotDrawInBoundedFrames) {
    const std::string dir = folder("pile");
    std::unique_ptr<AppHarness> h = open_in_window(pile_on_one_spot(20000), dir);
    h->settle();
    for (int i = 0; i < 4; ++i) {
        const double start = cpu_seconds();
        h->frame();
        const double took = cpu_seconds() - start;
        EXPECT_LT(h->ui.drawn().vertices.size(), 150000u) << "frame " << i;
        EXPECT_LT(took, 5.0) << "frame " << i;
    }
    // Without the diagram's arrows (whose forces depend on the contacts, which so many cannot have), the
    // pile draws just what its first copies of each outline draw.
    h->app->view.options.show_fbd = false;
    h->frame();
    AppHarness few(pile_on_one_spot(4 * 24));
    few.app->view.options.show_fbd = false;
    few.app->view.camera = h->app->view.camera;
    few.app->view.fit_request = false;
    few.app->shell.status = h->app->shell.status;  // the same status line, over a canvas of the same size
    few.settle();
    const std::vector<gui::ShapeRecord> drawn = canvas_shapes(*h), expected = canvas_shapes(few);
    EXPECT_GT(expected.size(), 4u * 24u);
    EXPECT_TRUE(same_shapes(drawn, expected)) << drawn.size() << " shapes against " << expected.size();
}

}  // namespace
}  // namespace kinora::classic
