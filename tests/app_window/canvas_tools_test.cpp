// The canvas tools as a person uses them in the real program under Xvfb, with real input (XTEST): the
// Block tool chosen by its key, a rectangle dragged on the canvas (its preview on screen while the button
// is held), the block moved with the Select tool, and both saved with Ctrl+S through the native save
// dialog, into files that hold the new body; a click that selects a moving body leaves it as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "classic_window.h"
#include "model/scene.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

using test::read_text;

std::string hex(unsigned long window) {
    std::ostringstream s;
    s << "0x" << std::hex << window;
    return s.str();
}

// The program with `scene`, working in `dir`.
pid_t start_classic(const test::VirtualDisplay& display, const std::string& dir, const std::string& scene) {
    return test::start_classic(&display, dir,
                               {.args = {scene}, .in_child = [dir] { return chdir(dir.c_str()) == 0; }});
}

// The share of sample points inside `box` (window pixels) whose colour is within `tolerance` of (r, g, b).
double share_near(const test::Screenshot& shot, int left, int top, int right, int bottom, int r, int g, int b,
                  int tolerance) {
    int hits = 0, total = 0;
    for (int y = top; y < bottom; y += 4) {
        for (int x = left; x < right; x += 4) {
            const unsigned char* p = shot.at(x, y);
            ++total;
            hits += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
                    std::abs(p[2] - b) <= tolerance;
        }
    }
    return total ? static_cast<double>(hits) / total : 0.0;
}

// Whether the window comes to show the canvas's Liquid Ochre background (11, 7, 10) over most of a box.
bool canvas_painted(const test::VirtualDisplay& display, unsigned long window, const std::string& png,
                    int left, int top, int right, int bottom) {
    const auto painted = [&](const test::Screenshot& s) {
        return share_near(s, left, top, right, bottom, 11, 7, 10, 8) > 0.5;
    };
    const std::optional<test::Screenshot> shot = test::shot_until(display, window, png, painted);
    return shot && painted(*shot);
}

// Whether the canvas (between the tool column, the side panel, the toolbar and the status bar) changed;
// the status line's timer and the panels change on their own.
bool canvas_differs(const test::Screenshot& a, const test::Screenshot& b) {
    for (int y = 80; y < 795; ++y)
        for (int x = 66; x < 1012; ++x)
            if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) return true;
    return false;
}

// Runs an xdotool command and waits until the canvas shows its effect: the program draws a frame for
// the input it receives, and on a loaded machine several inputs sent at once would reach it as one frame.
bool act(const test::VirtualDisplay& display, unsigned long window, const std::string& command,
         const std::string& png) {
    const std::optional<test::Screenshot> before = test::screenshot_window(display, window, png);
    if (!before || !test::xdotool(display, command)) return false;
    for (int i = 0; i < test::polls(150); ++i) {
        const std::optional<test::Screenshot> now = test::screenshot_window(display, window, png);
        if (now && now->width == before->width && canvas_differs(*before, *now)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return false;
}

// Ctrl+S, then the file name typed into the native dialog; the scene read back from the file.
std::optional<Scene> save_as(const test::VirtualDisplay& display, const std::string& path) {
    if (!test::xdotool(display, "key ctrl+s")) return std::nullopt;
    const std::optional<unsigned long> dialog =
        display.wait_for_window("Save Physics Preset", test::kWindowSeconds);
    if (!dialog) return std::nullopt;
    // Without a window manager nothing gives the new dialog the keyboard; a window manager would.
    for (int i = 0; i < test::polls(200) && !std::filesystem::exists(path); ++i) {
        // `type` takes the rest of its command line as text: Return is a command of its own.
        if (i % 25 == 0) {
            test::xdotool(display, "windowfocus " + hex(*dialog) + " sleep 0.3 key ctrl+a sleep 0.2 type '" +
                                       path + "'");
            test::xdotool(display, "key Return");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The file is complete once it parses.
    for (int i = 0; i < test::polls(200); ++i) {
        if (Result<Scene> scene = read_preset_file(read_text(path))) return std::move(scene.value());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

TEST(ClassicCanvasTools, ABlockDrawnByMouseShowsItsPreviewMovesAndIsSaved) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = testing::TempDir() + "classic_canvas_tools_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string scene_path = dir + "/empty.kinx";
    {
        std::ofstream out(scene_path);
        out << scene_file_text_for_path(empty_scene(), scene_path).value();
    }
    test::ChildProcess child(start_classic(display, dir, scene_path));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    // The empty scene is shown at the default camera: 68 px/m, the canvas between the tool column
    // (64 px), the side panel (305 px), the toolbar and the status bar.
    const std::optional<gui::Point> origin = test::wait_for_origin(display, *window);
    ASSERT_TRUE(origin.has_value());
    const int wx = static_cast<int>(origin->x), wy = static_cast<int>(origin->y);
    auto at = [&](int x, int y) { return std::to_string(wx + x) + " " + std::to_string(wy + y); };
    // Wait for the painted canvas (its Liquid Ochre background) before the first click.
    ASSERT_TRUE(canvas_painted(display, *window, dir + "/start.png", 300, 400, 700, 600))
        << "the canvas was not painted";
    std::optional<test::Screenshot> shot;

    // A click into the empty canvas gives the window the keyboard; B chooses the Block tool. Then a press
    // and a drag of 204 × 136 px (3 × 2 m), the button kept down. Each step waits for its frame.
    const std::string steps = dir + "/steps.png";
    ASSERT_TRUE(act(display, *window, "mousemove " + at(700, 650) + " click 1", steps));
    ASSERT_TRUE(act(display, *window, "key b", steps)) << "the Block tool was not chosen";
    ASSERT_TRUE(act(display, *window, "mousemove " + at(400, 400), steps));
    ASSERT_TRUE(act(display, *window, "mousedown 1", steps));
    ASSERT_TRUE(act(display, *window, "mousemove " + at(500, 470), steps));
    ASSERT_TRUE(act(display, *window, "mousemove " + at(604, 536), steps));
    // The preview: a rectangle filled (56, 152, 208) at alpha 100 over the canvas background.
    bool preview = false;
    for (int i = 0; i < test::polls(250) && !preview; ++i) {
        shot = test::screenshot_window(display, *window, dir + "/held.png");
        preview = shot && shot->width == 1320 && share_near(*shot, 420, 420, 570, 505, 29, 64, 88, 10) > 0.6;
        if (!preview) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(preview) << "no block preview under the held button (see " << dir << "/held.png)";
    ASSERT_TRUE(test::xdotool(display, "mouseup 1 sleep 0.3"));

    const std::optional<Scene> drawn = save_as(display, dir + "/drawn.kinx");
    ASSERT_TRUE(drawn.has_value()) << read_text(dir + "/stderr.txt");
    ASSERT_EQ(drawn->bodies.size(), 1u);
    const Body& block = drawn->bodies[0];
    EXPECT_EQ(block.label, "m1");
    EXPECT_FALSE(block.is_static);
    ASSERT_TRUE(std::holds_alternative<BoxShape>(block.shape));
    const BoxShape box = std::get<BoxShape>(block.shape);
    EXPECT_NEAR(box.width, 3.0, 0.51);  // the corners snap to the 0.5 m grid
    EXPECT_NEAR(box.height, 2.0, 0.51);
    EXPECT_NEAR(block.mass, box.width * box.height * 2.0, 1e-9);

    // The Select tool by its button (a click also gives the window the keyboard back after the dialog),
    // and a drag of the block 136 px (2 m) to the right.
    const std::string png = dir + "/select.png";
    const gui::Point select = test::HeadlessLayout().rect(gui::WidgetKind::Button, "Select").center();
    ASSERT_TRUE(act(display, *window,
                    "mousemove " + at(static_cast<int>(select.x), static_cast<int>(select.y)) + " click 1",
                    png))
        << "the Select button";
    // A click on empty canvas clears the selection, so that the press on the block shows (it selects it).
    ASSERT_TRUE(act(display, *window, "mousemove " + at(700, 650) + " click 1", png));
    ASSERT_TRUE(act(display, *window, "mousemove " + at(500, 470), png));
    ASSERT_TRUE(act(display, *window, "mousedown 1", png)) << "the block was not selected";
    ASSERT_TRUE(act(display, *window, "mousemove " + at(570, 470), png));
    ASSERT_TRUE(act(display, *window, "mousemove " + at(636, 470), png));
    ASSERT_TRUE(test::xdotool(display, "mouseup 1"));
    const std::optional<Scene> moved = save_as(display, dir + "/moved.kinx");
    ASSERT_TRUE(moved.has_value()) << read_text(dir + "/stderr.txt");
    ASSERT_EQ(moved->bodies.size(), 1u);
    EXPECT_NEAR(moved->bodies[0].pos.x - block.pos.x, 2.0, 0.26);
    EXPECT_NEAR(moved->bodies[0].pos.y, block.pos.y, 0.26);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

const Body* body_labelled(const Scene& scene, const std::string& label) {
    for (const Body& b : scene.bodies)
        if (b.label == label) return &b;
    return nullptr;
}

// Every shape tool by its key and the mouse in the real window, then the Ruler and a Launch, on an empty
// scene at the default camera (68 px/m, the 0.5 m grid snapping): the saved file holds what each made.
TEST(ClassicCanvasTools, EveryShapeToolTheRulerAndALaunchByMouse) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = testing::TempDir() + "classic_shape_tools_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string scene_path = dir + "/empty.kinx";
    {
        std::ofstream out(scene_path);
        out << scene_file_text_for_path(empty_scene(), scene_path).value();
    }
    test::ChildProcess child(start_classic(display, dir, scene_path));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> origin = test::wait_for_origin(display, *window);
    ASSERT_TRUE(origin.has_value());
    const int wx = static_cast<int>(origin->x), wy = static_cast<int>(origin->y);
    auto at = [&](int x, int y) { return std::to_string(wx + x) + " " + std::to_string(wy + y); };
    ASSERT_TRUE(canvas_painted(display, *window, dir + "/start.png", 300, 400, 700, 600))
        << "the canvas was not painted";
    std::optional<test::Screenshot> shot;

    // Each step waits for the canvas to show it. The tools alternate between ones with a creation bar and
    // ones without, so that choosing each one shows on the canvas too.
    const std::string png = dir + "/steps.png";
    auto step = [&](const std::string& command) {
        EXPECT_TRUE(act(display, *window, command, png)) << command;
    };
    auto drag = [&](int x0, int y0, int x1, int y1) {
        step("mousemove " + at(x0, y0) + " mousedown 1");
        step("mousemove " + at(x1, y1));
        ASSERT_TRUE(test::xdotool(display, "mouseup 1 sleep 0.3"));
    };
    step("mousemove " + at(700, 760) + " click 1");  // the keyboard
    step("key b");
    drag(150, 250, 218, 318);  // a 1 × 1 m block
    step("key r");
    drag(450, 320, 620, 260);  // a ramp 2.5 m long, 1.2 m high at least
    step("key c");
    drag(350, 280, 384, 280);  // a ball of 0.5 m
    step("key w");
    step("mousemove " + at(800, 300) + " click 1");  // a 4 × 0.5 m wall
    step("key o");
    for (const auto& [x, y] : {std::pair{150, 450}, std::pair{260, 450}, std::pair{200, 370}})
        step("mousemove " + at(x, y) + " click 1");
    step("key Return");  // the three points close
    step("key p");
    step("mousemove " + at(700, 480) + " click 1");  // a pulley
    step("key k");
    drag(450, 480, 500, 480);  // a cogwheel of about 0.75 m on its axle pin
    step("key u");
    drag(780, 600, 950, 700);  // a water tank
    step("key t");
    drag(184, 284, 200, 284);  // a wheel on the block, pinned to it
    step("key m");
    drag(150, 720, 420, 720);  // a ruler along 4 m
    // The measured segment, 2.2 px of (56, 189, 248), runs through the ruler's middle third, on the grid
    // line nearest to the drag (its ends snap like anchors).
    // Polled for: the release that ends the drag is not waited for.
    auto ruler_shown = [&](const test::Screenshot& s) {
        for (int y = 700; y <= 740; ++y)
            if (share_near(s, 250, y, 330, y + 1, 56, 189, 248, 40) > 0.9) return true;
        return false;
    };
    shot = test::shot_until(display, *window, dir + "/ruler.png", ruler_shown);
    ASSERT_TRUE(shot.has_value());
    EXPECT_TRUE(ruler_shown(*shot)) << "no ruler on the canvas (see " << dir << "/ruler.png)";
    step("key i");
    drag(350, 280, 384, 280);  // the ball launched to the right

    const std::optional<Scene> saved = save_as(display, dir + "/shapes.kinx");
    ASSERT_TRUE(saved.has_value()) << read_text(dir + "/stderr.txt");
    std::vector<std::string> labels;
    for (const Body& b : saved->bodies) labels.push_back(b.label);
    ASSERT_EQ(labels.size(), 8u) << testing::PrintToString(labels);
    const Body* block = body_labelled(*saved, "m1");
    ASSERT_NE(block, nullptr);
    EXPECT_NEAR(std::get<BoxShape>(block->shape).width, 1.0, 0.51);
    const Body* ramp = &saved->bodies[1];
    ASSERT_TRUE(std::holds_alternative<RampShape>(ramp->shape));
    EXPECT_EQ(ramp->label.rfind("Ramp ", 0), 0u) << ramp->label;
    EXPECT_TRUE(ramp->is_static);
    EXPECT_GE(std::get<RampShape>(ramp->shape).height, 1.2);
    const Body* ball = body_labelled(*saved, "B3");
    ASSERT_NE(ball, nullptr);
    EXPECT_NEAR(std::get<CircleShape>(ball->shape).radius, 0.5, 0.26);
    EXPECT_GT(ball->vel.x, 0.3);  // 34 px to the right of the press, over 0.35 s
    EXPECT_LT(std::fabs(ball->vel.y), 1.0);
    const Body* wall = body_labelled(*saved, "Wall 4");
    ASSERT_NE(wall, nullptr);
    EXPECT_TRUE(wall->is_static);
    EXPECT_EQ(std::get<BoxShape>(wall->shape), (BoxShape{4.0, 0.5}));
    const Body* poly = body_labelled(*saved, "Poly 5");
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(std::get<PolygonShape>(poly->shape).vertices.size(), 3u);
    const Body* pulley = body_labelled(*saved, "P6");
    ASSERT_NE(pulley, nullptr);
    EXPECT_EQ(std::get<PulleyShape>(pulley->shape).radius, 0.45);
    const Body* cog = body_labelled(*saved, "G7");
    ASSERT_NE(cog, nullptr);
    EXPECT_EQ(std::get<CogwheelShape>(cog->shape).teeth, 12u);
    const Body* wheel = body_labelled(*saved, "W8");
    ASSERT_NE(wheel, nullptr);
    ASSERT_EQ(saved->pins.size(), 2u);
    EXPECT_EQ(saved->pins[0].label, "Axle 1");
    EXPECT_EQ(std::get<BodyAnchor>(saved->pins[0].a).body_id, cog->id);
    EXPECT_EQ(saved->pins[1].label, "Wheel Axle 2");
    EXPECT_EQ(std::get<BodyAnchor>(saved->pins[1].a).body_id, block->id);
    EXPECT_EQ(std::get<BodyAnchor>(saved->pins[1].b).body_id, wheel->id);
    ASSERT_EQ(saved->fluids.size(), 1u);
    EXPECT_EQ(saved->fluids[0].label, "Water 1");
    EXPECT_NEAR(saved->fluids[0].width, 2.5, 0.51);
    EXPECT_NEAR(saved->fluids[0].height, 1.5, 0.51);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

// Where a world point shows in the window: the same scene laid out headless at the window's size.
gui::Point headless_screen_point(const Scene& scene, Vec2 world) {
    gui::Headless ui({1320.0f, 820.0f});
    classic::ClassicServices services;
    services.start_check = [] { return make_channel<UpdateMessage>().second; };
    GuiStartRecord start;
    start.scene = scene;
    auto app = classic::new_classic_app(std::move(start), services);
    const gui::FrameRecord& rec =
        ui.settle([&](gui::Context& ctx) { classic::classic_app_update(*app, ctx); }, 6);
    for (const gui::WidgetRecord& w : rec.widgets)
        if (w.kind == gui::WidgetKind::Canvas) return world_to_screen(app->view.camera, w.rect, world);
    ADD_FAILURE() << "no canvas in the headless layout";
    return {};
}

// A click with the Select tool on a body that is off the grid and moving (the simulation paused) selects
// it and changes nothing: the saved file has it where it was, at the speed and spin it had.
TEST(ClassicCanvasTools, AClickSelectsAMovingBodyAndTheSaveShowsItUnmoved) {
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir = testing::TempDir() + "classic_click_select_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    Scene scene = empty_scene();
    Body ground = new_body(take_id(scene), "Ground", BoxShape{12.0, 0.6}, {0.0, -0.3});
    ground.is_static = true;
    scene.bodies.push_back(ground);
    Body box = new_body(take_id(scene), "m1", BoxShape{1.2, 1.2}, {1.13, 2.07});
    box.vel = {1.3, -0.4};
    box.omega = 2.1;
    scene.bodies.push_back(box);
    const std::string scene_path = dir + "/moving.kinx";
    std::ofstream(scene_path) << scene_file_text_for_path(scene, scene_path).value();
    const gui::Point on_box = headless_screen_point(scene, box.pos);

    test::ChildProcess child(start_classic(display, dir, scene_path));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> origin = test::wait_for_origin(display, *window);
    ASSERT_TRUE(origin.has_value());
    ASSERT_TRUE(canvas_painted(display, *window, dir + "/start.png", 300, 150, 700, 250))
        << "the canvas was not painted";
    const std::string at = std::to_string(static_cast<int>(origin->x + on_box.x)) + " " +
                           std::to_string(static_cast<int>(origin->y + on_box.y));
    // The click shows as the selection's handles on the canvas.
    ASSERT_TRUE(act(display, *window, "mousemove " + at + " click 1", dir + "/clicked.png"))
        << "the click selected nothing";
    const std::optional<Scene> saved = save_as(display, dir + "/clicked.kinx");
    ASSERT_TRUE(saved.has_value()) << read_text(dir + "/stderr.txt");
    ASSERT_EQ(saved->bodies.size(), 2u);
    EXPECT_EQ(saved->bodies[1].pos, box.pos);
    EXPECT_EQ(saved->bodies[1].vel, box.vel);
    EXPECT_EQ(saved->bodies[1].omega, box.omega);
    EXPECT_EQ(saved->bodies[1].angle, box.angle);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

}  // namespace
}  // namespace kinora
