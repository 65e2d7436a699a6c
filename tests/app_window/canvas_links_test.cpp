// The link, force and electric tools as a person uses them in the real program under a virtual X display,
// with real input (XTEST): a spring dragged from a fixed point down to a crate, a force dragged out of the
// crate, the Pin/Motor tool on a lone pulley, a cable wound from that pulley to a load, and a lamp placed
// with the Electric tool's "Light" choice beside a circuit box. Each shows on the canvas as it is made, and
// Ctrl+S saves the records the tools made. Where to press comes from the same frames laid out headless.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "canvas/camera.h"
#include "circuit/templates.h"
#include "classic_window.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

using test::kClassicSize;
using test::read_text;

// World points of the scene and of the gestures.
constexpr Vec2 kCrate{1.25, 0.5};
constexpr Vec2 kSpringTop{1.0, 4.0};  // on the 0.5 m grid
constexpr Vec2 kPulley{-3.0, 4.0};
constexpr Vec2 kLoad{-3.0, 0.4};
constexpr Vec2 kLamp{3.5, 3.0};
constexpr Vec2 kEmpty{-1.0, 6.0};  // where the pointer rests
constexpr float kForcePx = 96.0f;  // 30 N at 3.2 px/N

// The ground, a crate on it, a fixed pulley high up with a load below it, and a motor control box whose
// output a new lamp takes.
Scene tool_scene() {
    Scene s = blank_scene();
    s.name = "Link Tools Test";
    s.bodies.push_back(new_body(take_id(s), "Crate", BoxShape{1.0, 1.0}, kCrate));
    s.bodies.push_back(new_body(take_id(s), "Pulley", PulleyShape{0.45}, kPulley));
    s.bodies.push_back(new_body(take_id(s), "Load", BoxShape{0.8, 0.8}, kLoad));
    CircuitModule box;
    box.id = take_id(s);
    box.label = "Motor Box";
    box.pos = {-7.0, 4.0};
    box.schematic = build_schematic_template(SchematicTemplate::MotorDrive);
    s.circuits.push_back(std::move(box));
    return s;
}

struct Layout {
    gui::Rect canvas;
    Camera camera;
    gui::Point light;  // the Electric tool's "Light" choice
    gui::Point at(Vec2 world) const { return world_to_screen(camera, canvas, world); }
};

// The program's frames laid out headless at the window's size: the canvas and its camera once the scene
// is framed, and where the Electric tool's options bar puts "Light".
std::optional<Layout> layout_of(const Scene& scene) {
    test::DesktopLayout headless(scene);
    gui::Headless& ui = headless.ui;
    const std::unique_ptr<classic::ClassicApp>& app = headless.app;
    const gui::UpdateFn& update = headless.update;
    Layout layout;
    for (const gui::WidgetRecord& w : ui.settle(update, 8).widgets)
        if (w.kind == gui::WidgetKind::Canvas) layout.canvas = w.rect;
    layout.camera = app->view.camera;
    ui.frame(update, gui::with_key(ui.next_input(), gui::Key::E));
    for (const gui::WidgetRecord& w : ui.settle(update, 4).widgets)
        if (w.text == "Light" && (w.kind == gui::WidgetKind::Button || w.kind == gui::WidgetKind::Selectable))
            layout.light = w.rect.center();
    if (layout.canvas.empty() || layout.light == gui::Point{}) return std::nullopt;
    return layout;
}

// The share of sample points in `area` within `tolerance` per channel of (r, g, b).
double share_near(const test::Screenshot& shot, gui::Rect area, int r, int g, int b, int tolerance = 24) {
    int hits = 0, total = 0;
    for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); ++y) {
        for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); ++x) {
            const unsigned char* p = shot.at(x, y);
            ++total;
            hits += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
                    std::abs(p[2] - b) <= tolerance;
        }
    }
    return total ? static_cast<double>(hits) / total : 0.0;
}

// How many pixels in `area` differ between two shots.
int changed_in(const test::Screenshot& a, const test::Screenshot& b, gui::Rect area) {
    int changed = 0;
    for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); ++y)
        for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); ++x)
            changed += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
    return changed;
}

bool differs(const test::Screenshot& a, const test::Screenshot& b) {
    return a.width == b.width && a.height == b.height && a.rgb != b.rgb;
}

// A box of `half` pixels about the segment from a to b.
gui::Rect around(gui::Point a, gui::Point b, float half) {
    return {std::min(a.x, b.x) - half, std::min(a.y, b.y) - half, std::max(a.x, b.x) + half,
            std::max(a.y, b.y) + half};
}

struct Window {
    const test::VirtualDisplay& display;
    unsigned long id;
    gui::Point origin;
    std::string png;
    mutable std::optional<test::Screenshot> last;  // the newest shot act() took

    std::optional<test::Screenshot> shot() const { return test::window_shot(display, id, png); }
    bool xdotool(const std::string& args) const { return test::xdotool(display, args); }
    std::string move(gui::Point p) const {
        return "mousemove " + std::to_string(static_cast<int>(std::lround(origin.x + p.x))) + " " +
               std::to_string(static_cast<int>(std::lround(origin.y + p.y)));
    }
    // Sends the input and waits for a frame that shows something new, so that two inputs never reach the
    // program as one frame, not even on a loaded machine. The shot that showed it is the next one's start.
    bool act(const std::string& input) const {
        std::optional<test::Screenshot> before = std::move(last);
        if (!before) before = shot();
        if (!before || !xdotool(input)) return false;
        for (int i = 0; i < test::polls(100); ++i) {
            if (std::optional<test::Screenshot> now = shot(); now && differs(*before, *now)) {
                last = std::move(now);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The first shot within `seconds` for which `seen` holds.
    std::optional<test::Screenshot> wait_for(double seconds,
                                             const std::function<bool(const test::Screenshot&)>& seen) const {
        return test::wait_for_shot(display, id, png, seconds, seen);
    }
    // A press at `from`, a short first step (a press and a move taken in one frame still start there), the
    // rest of the way in `steps` moves, each waited for; the button stays down.
    bool drag_held(gui::Point from, gui::Point to, int steps = 1) const {
        if (!xdotool(move(from))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!xdotool("mousedown 1")) return false;
        last.reset();
        const gui::Point d = to - from;
        const float first = std::min(1.0f, 4.0f / std::max(std::hypot(d.x, d.y), 1.0f));
        if (!act(move(from + d * first))) return false;
        for (int i = 1; i <= steps; ++i)
            if (!act(move(from + d * (first + (1.0f - first) * static_cast<float>(i) / steps)))) return false;
        return true;
    }
};

TEST(ClassicLinkTools, SpringForceMotorCableAndLampByMouseShowAndAreSaved) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the save dialog's test answer is built into the test trees only (scripts/build)";
#endif
    const std::string dir = testing::TempDir() + "classic_window/link_tools_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string scene_path = dir + "/tools.kinx";
    const std::string saved_path = dir + "/saved.kinx";
    {
        Result<std::string> text = scene_file_text_for_path(tool_scene(), scene_path);
        ASSERT_TRUE(text);
        std::ofstream(scene_path) << text.value();
    }
    Result<Scene> loaded = read_preset_file(read_text(scene_path));
    ASSERT_TRUE(loaded);
    const std::optional<Layout> layout = layout_of(loaded.value());
    ASSERT_TRUE(layout.has_value()) << "the headless frames show no canvas or no Light choice";
    const Layout& l = *layout;
    // Clear of the canvas's edges (the side panel's splitter lies along the right one) and of the floating
    // bars along its top.
    const gui::Rect clear{l.canvas.left + 30.0f, l.canvas.top + 90.0f, l.canvas.right - 30.0f,
                          l.canvas.bottom - 30.0f};
    for (const Vec2 p : {kCrate, kSpringTop, kPulley, kLoad, kLamp, kEmpty})
        ASSERT_TRUE(clear.contains(l.at(p))) << p.x << ", " << p.y << " is not well inside the canvas";

    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {scene_path}, .dialog_answer = saved_path}));
    const auto id = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(id.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> origin = test::wait_for_origin(display, *id);
    ASSERT_TRUE(origin.has_value()) << "the window has no place on the screen";
    const Window w{display, *id, *origin, dir + "/shot.png", std::nullopt};
    ASSERT_TRUE(w.wait_for(test::kStateSeconds,
                           [](const test::Screenshot& s) { return test::share_unlike(s, 0, 0, 0, 3) > 0.5; }))
        << "the window was not painted\n"
        << read_text(dir + "/stderr.txt");

    // A click on empty canvas gives the window the keyboard.
    const gui::Point empty = l.at(kEmpty);
    ASSERT_TRUE(test::click_for_keyboard(display, w.id, w.origin, empty));

    // Spring: S, then from the fixed point down onto the crate's centre: a coil appears between them.
    const gui::Point top = l.at(kSpringTop), crate = l.at(kCrate);
    const gui::Rect coil = around(top, crate, 10.0f);
    ASSERT_TRUE(w.xdotool("key s"));
    const std::optional<test::Screenshot> unsprung = w.shot();
    ASSERT_TRUE(unsprung.has_value());
    ASSERT_TRUE(w.drag_held(top, crate));
    ASSERT_TRUE(w.act("mouseup 1"));

    // Force: F, then out of the crate's centre 96 px to the right. While the button is held, the preview
    // arrow is red (239, 68, 68).
    const gui::Point pull = crate + gui::Point{kForcePx, 0.0f};
    const gui::Rect arrow = around(crate + gui::Point{24.0f, 0.0f}, pull - gui::Point{12.0f, 0.0f}, 1.0f);
    ASSERT_TRUE(w.xdotool("key f"));
    ASSERT_TRUE(w.drag_held(crate, pull));
    EXPECT_TRUE(
        w.wait_for(test::kStateSeconds,
                   [&](const test::Screenshot& s) { return share_near(s, arrow, 239, 68, 68) > 0.3; }))
        << "no force preview under the held button (see " << w.png << ")";
    ASSERT_TRUE(w.act("mouseup 1"));
    // With the force selected, the spring shows in its own amber (245, 158, 11).
    const std::optional<test::Screenshot> sprung =
        w.wait_for(test::kStateSeconds, [&](const test::Screenshot& s) {
            return changed_in(*unsprung, s, coil) > 200 && share_near(s, coil, 245, 158, 11) > 0.01;
        });
    ASSERT_TRUE(sprung.has_value()) << "no amber spring between the point and the crate (see " << w.png
                                    << ")";
    EXPECT_GT(changed_in(*unsprung, *sprung, coil), 200) << "no spring between the point and the crate";
    EXPECT_GT(share_near(*sprung, coil, 245, 158, 11), 0.01) << "the spring is not amber";

    // Pin/Motor on the lone pulley: its axle motor. Cable: from the pulley (a winch) down to the load.
    const gui::Point load = l.at(kLoad);
    const gui::Rect rope = around(l.at(kPulley), load, 3.0f);
    ASSERT_TRUE(w.xdotool("key h"));
    ASSERT_TRUE(w.act(w.move(l.at(kPulley) + gui::Point{3.0f, -3.0f}) + " click 1"));
    ASSERT_TRUE(w.xdotool("key l"));
    const std::optional<test::Screenshot> unroped = w.shot();
    ASSERT_TRUE(unroped.has_value());
    ASSERT_TRUE(w.drag_held(l.at(kPulley) + gui::Point{4.0f, 2.0f}, load));
    ASSERT_TRUE(w.act("mouseup 1"));

    // Electric: E shows its options over the canvas; "Light", then a click on empty canvas places a lamp.
    const gui::Rect bulb = gui::Rect::from_center_size(l.at(kLamp), {24.0f, 24.0f});
    ASSERT_TRUE(w.act("key e")) << "no options bar for the Electric tool";
    ASSERT_TRUE(w.act(w.move(l.light) + " click 1")) << "the Light choice did not react";
    const std::optional<test::Screenshot> unlit = w.shot();
    ASSERT_TRUE(unlit.has_value());
    ASSERT_TRUE(w.act(w.move(l.at(kLamp)) + " click 1"));
    ASSERT_TRUE(w.act(w.move(empty)));
    const std::optional<test::Screenshot> done =
        w.wait_for(test::kStateSeconds, [&](const test::Screenshot& s) {
            return changed_in(*unroped, s, rope) > 100 && changed_in(*unlit, s, bulb) > 200;
        });
    test::screenshot_window(display, w.id, dir + "/tools.png");
    ASSERT_TRUE(done.has_value()) << "no cable from the pulley to the load, or no lamp where it was placed";
    EXPECT_GT(changed_in(*unroped, *done, rope), 100) << "no cable from the pulley to the load";
    EXPECT_GT(changed_in(*unlit, *done, bulb), 200) << "no lamp where it was placed";

    ASSERT_TRUE(w.xdotool("key ctrl+s"));
    std::string saved;
    for (int i = 0; i < test::polls(250) && saved.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (std::filesystem::exists(saved_path)) saved = read_text(saved_path);
    }
    ASSERT_FALSE(saved.empty()) << "nothing saved\n" << read_text(dir + "/stderr.txt");
    Result<Scene> result = read_preset_file(saved);
    ASSERT_TRUE(result) << result.error();
    const Scene& s = result.value();
    const Scene& before = loaded.value();
    const std::uint64_t crate_id = before.bodies[1].id, pulley_id = before.bodies[2].id,
                        load_id = before.bodies[3].id;

    ASSERT_EQ(s.springs.size(), 1u);
    const Spring& spring = s.springs[0];
    EXPECT_EQ(spring.label, "k1");
    EXPECT_EQ(spring.k, 30.0);
    EXPECT_EQ(spring.a, Anchor(WorldAnchor{kSpringTop})) << "the free end on its grid point";
    EXPECT_EQ(spring.b, Anchor(BodyAnchor{crate_id, {0.0, 0.0}}));
    EXPECT_NEAR(spring.rest_length, std::hypot(0.25, 3.5), 1e-9);

    ASSERT_EQ(s.forces.size(), 1u);
    const AppliedForce& force = s.forces[0];
    EXPECT_EQ(force.label, "F1");
    EXPECT_EQ(force.body_id, crate_id);
    EXPECT_EQ(force.local_point, (Vec2{0.0, 0.0}));
    EXPECT_EQ(force.magnitude, 30.0) << "96 px at 3.2 px/N";
    EXPECT_EQ(force.angle_deg, 0.0);

    ASSERT_EQ(s.pins.size(), 1u);
    const PinJoint& axle = s.pins[0];
    EXPECT_EQ(axle.a, Anchor(BodyAnchor{pulley_id, {0.0, 0.0}}));
    EXPECT_TRUE(axle.motor_enabled);
    EXPECT_EQ(axle.motor_speed, 3.0);
    EXPECT_EQ(axle.max_motor_torque, 80.0);

    ASSERT_EQ(s.cables.size(), 1u);
    const Cable& cable = s.cables[0];
    EXPECT_EQ(cable.label, "T1");
    EXPECT_EQ(cable.a, Anchor(BodyAnchor{pulley_id, {0.0, 0.0}})) << "a winch on the pulley";
    EXPECT_EQ(cable.b, Anchor(BodyAnchor{load_id, {0.0, 0.0}}));
    EXPECT_NEAR(cable.length, kPulley.y - kLoad.y, 1e-9);

    ASSERT_EQ(s.electric_devices.size(), 1u);
    const ElectricDevice& bulb_device = s.electric_devices[0];
    EXPECT_EQ(bulb_device.kind, ElectricDeviceKind::Light);
    EXPECT_EQ(bulb_device.label, "Lamp 1");
    EXPECT_EQ(bulb_device.pos, kLamp);
    EXPECT_EQ(bulb_device.source_circuit_id, before.circuits[0].id) << "fed by the box's first output";

    ASSERT_TRUE(display.request_close(w.id));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinora
