// The body's right-click menu in the real program under a virtual X display, used with real input
// (XTEST): a right click on a crate opens its menu, "Ice" gives it the ice surface, Ctrl+S saves, and the
// saved file holds the crate with the classic material table's friction and restitution. Where to click
// comes from the same frames laid out headless.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "canvas/camera.h"
#include "classic_window.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

using test::kClassicSize;
using test::move_to;
using test::read_text;
using test::xdotool;

// The static ground and one wooden-looking crate.
Scene crate_scene() {
    Scene s = blank_scene();
    s.name = "Crate Test";
    s.bodies.push_back(new_body(take_id(s), "Crate", BoxShape{1.0, 1.0}, {1.25, 0.5}));
    return s;
}

struct ClickPoints {
    gui::Point crate;   // the crate's centre on the canvas
    gui::Point ice;     // the menu's "Ice" button
    gui::Rect menu;     // the menu
    gui::Point away;    // the status bar, where the pointer rests
    gui::Rect readout;  // the pointer's world coordinates beside the scale bar
};

// The program's frames laid out headless at the window's size: where the crate shows, and where its menu
// puts "Ice" after a right click on it.
std::optional<ClickPoints> click_points(const Scene& scene) {
    test::DesktopLayout headless(scene);
    gui::Headless& ui = headless.ui;
    const std::unique_ptr<classic::ClassicApp>& app = headless.app;
    const gui::UpdateFn& update = headless.update;
    ClickPoints points;
    points.away = {400.0f, kClassicSize.y - 8.0f};
    for (const gui::WidgetRecord& w : ui.settle(update, 8).widgets) {
        if (w.kind != gui::WidgetKind::Canvas) continue;
        points.crate = world_to_screen(app->view.camera, w.rect, {1.25, 0.5});
        points.readout = {w.rect.right - 160.0f, w.rect.bottom - 60.0f, w.rect.right, w.rect.bottom};
    }
    ui.frame(update, gui::with_pointer(ui.next_input(), points.crate));
    ui.frame(update, gui::with_button(ui.next_input(), gui::PointerButton::Secondary, true));
    ui.frame(update, gui::with_button(ui.next_input(), gui::PointerButton::Secondary, false));
    const gui::FrameRecord& rec = ui.settle(update, 6);
    const gui::WidgetRecord* area = nullptr;
    for (const gui::WidgetRecord& w : rec.widgets)
        if (w.kind == gui::WidgetKind::Area && w.text == "body context menu") area = &w;
    if (!area) return std::nullopt;
    points.menu = area->rect;
    for (const gui::WidgetRecord& w : rec.widgets)
        if (w.kind == gui::WidgetKind::Button && w.text == "Ice" && area->rect.contains(w.rect.center()))
            points.ice = w.rect.center();
    if (points.ice == gui::Point{} || points.readout.empty()) return std::nullopt;
    return points;
}

// The share of the pixels in `area` whose channels differ by more than 12 in sum between two shots. (The
// theme's menu fill lies close to the canvas's background: a menu shows by a small difference.)
double menu_change(const test::Screenshot& a, const test::Screenshot& b, const gui::Rect& area) {
    return test::change_in(a, b, area, 12, 2);
}

TEST(ClassicContextMenu, RightClickIceAndSaveGiveTheCrateTheIceSurface) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the save dialog's test answer is built into the test trees only (scripts/build)";
#endif
    const std::string dir = testing::TempDir() + "classic_window/context_menu_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string scene_path = dir + "/crate.kinx";
    const std::string saved_path = dir + "/saved.kinx";
    {
        Result<std::string> text = scene_file_text_for_path(crate_scene(), scene_path);
        ASSERT_TRUE(text);
        std::ofstream(scene_path) << text.value();
    }
    Result<Scene> loaded = read_preset_file(read_text(scene_path));
    ASSERT_TRUE(loaded);
    const std::optional<ClickPoints> points = click_points(loaded.value());
    ASSERT_TRUE(points.has_value()) << "the headless frames show no menu with Ice";

    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {scene_path}, .dialog_answer = saved_path}));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> place = test::wait_for_origin(display, *window);
    ASSERT_TRUE(place.has_value()) << "the window has no place on the screen";
    const gui::Point origin = *place;

    // The painted window, settled: two shots in a row agree where the menu will open.
    std::optional<test::Screenshot> before;
    bool settled = false;
    for (int i = 0; i < test::polls(250) && !settled; ++i) {
        std::optional<test::Screenshot> now = test::window_shot(display, *window, dir + "/start.png");
        const bool painted = now && test::share_unlike(*now, 0, 0, 0, 3) > 0.5;
        settled = painted && before && menu_change(*before, *now, points->menu) < 0.0005;
        if (painted) before = now;
        if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(settled) << "the window was not painted\n" << read_text(dir + "/stderr.txt");

    // A right click on the crate: its menu covers the canvas below and to the right of the pointer, and
    // holds still once it has measured itself and moved in from the window's bottom edge.
    ASSERT_TRUE(xdotool(display, move_to(origin, points->crate) + " click 3"));
    std::optional<test::Screenshot> last;
    const std::optional<test::Screenshot> opened = test::wait_for_shot(
        display, *window, dir + "/menu.png", test::kStateSeconds, [&](const test::Screenshot& s) {
            const bool still = last && menu_change(*last, s, points->menu) < 0.001;
            last = s;
            return menu_change(*before, s, points->menu) > 0.5 && still;
        });
    ASSERT_TRUE(opened.has_value()) << "no menu opened (see " << dir << "/menu.png)";
    // The pointer goes to "Ice" on a frame of its own (the scale bar's readout follows it), then clicks.
    ASSERT_TRUE(xdotool(display, move_to(origin, points->ice)));
    ASSERT_TRUE(test::wait_for_shot(
        display, *window, dir + "/moved.png", test::kStateSeconds,
        [&](const test::Screenshot& s) { return menu_change(*opened, s, points->readout) > 0.003; }))
        << "the pointer's move drew no frame";
    ASSERT_TRUE(xdotool(display, "click 1"));
    // The menu closes once the material is applied.
    ASSERT_TRUE(test::wait_for_shot(
        display, *window, dir + "/closed.png", test::kStateSeconds,
        [&](const test::Screenshot& s) { return menu_change(*before, s, points->menu) < 0.1; }))
        << "the menu stayed open";
    ASSERT_TRUE(xdotool(display, move_to(origin, points->away)));

    ASSERT_TRUE(xdotool(display, "key ctrl+s"));
    std::string saved;
    for (int i = 0; i < test::polls(250) && saved.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (std::filesystem::exists(saved_path)) saved = read_text(saved_path);
    }
    ASSERT_FALSE(saved.empty()) << "nothing saved\n" << read_text(dir + "/stderr.txt");
    Result<Scene> result = read_preset_file(saved);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result.value().bodies.size(), 2u);
    const Body& crate = result.value().bodies[1];
    // The classic table's ice: no friction, restitution 0.05, its pale blue on a dynamic body.
    EXPECT_EQ(crate.label, "Crate");
    EXPECT_EQ(crate.mu_s, 0.0);
    EXPECT_EQ(crate.mu_k, 0.0);
    EXPECT_EQ(crate.restitution, 0.05);
    EXPECT_EQ(crate.color, (Color{125, 211, 252}));
    EXPECT_EQ(crate.mass, loaded.value().bodies[1].mass);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinora
