// The side panel in the real program under a virtual X display, used with real input (XTEST): the world
// section's force legend shows each row in its colour; a click on the Outliner tab and on a body's row
// selects it, Ctrl+D duplicates it; a number typed into the copy's Inspector in one burst of keys, faster
// than the frames, stays the field's, and the key after Enter picks a tool; Ctrl+S saves, and the saved
// file holds the copy beside the original, where it was typed; a click on the splitter at the end of a
// fast move leaves the panel in place, and a drag then widens it.
// Where to click and look comes from the same frames laid out headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/theme_look.h"
#include "canvas/camera.h"
#include "classic_window.h"
#include "scene_file/scene_file.h"

namespace kinora {
namespace {

using test::kClassicSize;
using test::move_to;
using test::read_text;
using test::xdotool;

// The static ground and one crate: the Outliner lists "⚓ Ground" and "● Crate".
Scene crate_scene() {
    Scene s = blank_scene();
    s.name = "Crate Test";
    Body crate = new_body(take_id(s), "Crate", BoxShape{1.0, 1.0}, {1.25, 0.5});
    s.bodies.push_back(crate);
    return s;
}

// Where the program's window shows what the test clicks and looks at: the app's own frames, built as the
// program builds them, laid out headless at the window's size and used the same way.
struct ClickPoints {
    gui::Point outliner_tab;
    gui::Point crate_row;   // on the row's text
    gui::Point crate_mark;  // on the row's background, left of its text
    gui::Point copy_mark;   // the same on the row the copy gets
    gui::Point away;        // the status bar, where the pointer rests while the rows are looked at
    gui::Point inspector_tab;
    gui::Point copy_x;         // the copy's "Position X (m)" field in the Inspector
    gui::Point block_tool;     // inside the Block tool's button, clear of its glyph and label
    gui::Color active_tool{};  // the fill of the active tool's button
    gui::Rect crate_box;       // the crate on the canvas, with a margin for its selection outline
    gui::Color selected;       // a selected row's fill while the pointer is not over it
    std::vector<std::pair<gui::Rect, gui::Color>> legend;  // the force legend's rows and their colours
};

// The force legend of the world section, each row in its own colour.
const std::vector<std::pair<const char*, gui::Color>> kLegend = {
    {"G   Weight (mg)", gui::Color::rgb(239, 68, 68)},
    {"Gn  Weight normal (mg cos α)", gui::Color::rgb(244, 114, 182)},
    {"Gt  Weight tangential (mg sin α)", gui::Color::rgb(251, 146, 60)},
    {"N   Normal contact", gui::Color::rgb(34, 197, 94)},
    {"Ff  Coulomb friction", gui::Color::rgb(245, 158, 11)},
    {"T   Cable tension", gui::Color::rgb(168, 85, 247)},
    {"Fe  Hooke spring", gui::Color::rgb(217, 70, 239)},
    {"FA  Archimedes buoyancy", gui::Color::rgb(56, 189, 248)},
    {"R   Pin / Rod reaction", gui::Color::rgb(20, 184, 166)},
};
std::optional<ClickPoints> click_points(const Scene& scene) {
    test::DesktopLayout headless(scene);
    gui::Headless& ui = headless.ui;
    const std::unique_ptr<classic::ClassicApp>& app = headless.app;
    const gui::UpdateFn& update = headless.update;
    auto row_of = [&](const char* text) -> std::optional<gui::Rect> {
        const gui::WidgetRecord* row = ui.settle(update, 8).widget(gui::WidgetKind::Selectable, text);
        if (!row) return std::nullopt;
        return row->rect;
    };
    const gui::FrameRecord& first = ui.settle(update, 8);
    ClickPoints points;
    for (const auto& [text, colour] : kLegend) {
        const gui::WidgetRecord* row = first.widget(text);
        if (!row) return std::nullopt;
        // The category's colour, moved as far as it needs to read on the panel.
        points.legend.emplace_back(row->rect,
                                   gui::readable_text_on(colour, ui.context().style().visuals.panel_fill));
    }
    const gui::WidgetRecord* tab = first.widget("Outliner (2)");
    const gui::WidgetRecord* inspector = first.widget("Inspector");
    const gui::WidgetRecord* block = first.widget(gui::WidgetKind::Button, "Block");
    if (!tab || !inspector || !block) return std::nullopt;
    points.outliner_tab = tab->rect.center();
    points.inspector_tab = inspector->rect.center();
    points.block_tool = {block->rect.left + 4.0f, block->rect.center().y};
    points.active_tool =
        classic::tool_column_look(ui.context().style().visuals, app->shell.theme).active_fill;
    points.away = {400.0f, kClassicSize.y - 8.0f};
    points.selected = ui.context().style().visuals.selection_fill;
    ui.click(update, points.outliner_tab);
    const std::optional<gui::Rect> crate = row_of("● Crate");
    if (!crate) return std::nullopt;
    points.crate_row = {crate->left + 20.0f, crate->center().y};
    for (const gui::WidgetRecord& w : ui.frame(update).widgets) {
        if (w.kind != gui::WidgetKind::Canvas) continue;
        const gui::Point a = world_to_screen(app->view.camera, w.rect, {0.75, 0.0});
        const gui::Point b = world_to_screen(app->view.camera, w.rect, {1.75, 1.0});
        points.crate_box = {a.x - 6.0f, b.y - 6.0f, b.x + 6.0f, a.y + 6.0f};
    }
    if (points.crate_box.empty()) return std::nullopt;
    points.crate_mark = {crate->left + 6.0f, crate->center().y};
    ui.click(update, points.crate_row);
    ui.frame(update, gui::with_pointer(ui.next_input(), points.away));
    ui.frame(update, gui::with_key(ui.next_input(), gui::Key::D, {.ctrl = true}));
    const std::optional<gui::Rect> copy = row_of("● Crate copy");
    if (!copy) return std::nullopt;
    points.copy_mark = {copy->left + 6.0f, copy->center().y};
    ui.click(update, points.inspector_tab);
    const auto& widgets = ui.settle(update, 8).widgets;
    for (std::size_t i = 0; i + 1 < widgets.size(); ++i) {
        if (widgets[i].text != "Position X (m)") continue;
        for (std::size_t j = i + 1; j < widgets.size(); ++j) {
            if (widgets[j].kind != gui::WidgetKind::DragValue) continue;
            points.copy_x = widgets[j].rect.center();
            return points;
        }
    }
    return std::nullopt;
}

std::string click_at(gui::Point origin, gui::Point p) { return move_to(origin, p) + " click 1"; }

// The share of the pixels in `area` (every second of each row and column) that differ between two shots.
double sampled_change(const test::Screenshot& a, const test::Screenshot& b, const gui::Rect& area) {
    return test::change_in(a, b, area, 30, 2);
}

double side_panel_change(const test::Screenshot& a, const test::Screenshot& b) {
    return sampled_change(a, b, {1030.0f, 60.0f, 1310.0f, 780.0f});
}

// Polls until the side panel differs from `before` and holds still, or the time runs out.
std::optional<test::Screenshot> wait_for_side_panel_change(const test::VirtualDisplay& display,
                                                           unsigned long window,
                                                           const test::Screenshot& before,
                                                           const std::string& png, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::optional<test::Screenshot> last;
    while (std::chrono::steady_clock::now() < end) {
        std::optional<test::Screenshot> now = test::window_shot(display, window, png);
        if (now && side_panel_change(before, *now) > 0.001) {
            if (last && side_panel_change(*last, *now) < 0.0005) return now;
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return std::nullopt;
}

bool looks_like(const test::Screenshot& shot, gui::Point p, gui::Color c) {
    const unsigned char* px = shot.at(static_cast<int>(p.x), static_cast<int>(p.y));
    return std::abs(px[0] - c.r) <= 12 && std::abs(px[1] - c.g) <= 12 && std::abs(px[2] - c.b) <= 12;
}

// The pixels of `area` that are text in `colour`: the colour blended over the background (the area's corner)
// at half coverage or more. Anti-aliased glyphs seldom reach the full colour.
int inked_in(const test::Screenshot& shot, gui::Rect area, gui::Color colour) {
    const unsigned char* bg = shot.at(static_cast<int>(area.left), static_cast<int>(area.top));
    const double d[3] = {double(colour.r) - bg[0], double(colour.g) - bg[1], double(colour.b) - bg[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    int inked = 0;
    for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); ++y) {
        for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); ++x) {
            const unsigned char* p = shot.at(x, y);
            const double q[3] = {double(p[0]) - bg[0], double(p[1]) - bg[1], double(p[2]) - bg[2]};
            const double a = (q[0] * d[0] + q[1] * d[1] + q[2] * d[2]) / std::max(dd, 1.0);
            double off = 0.0;
            for (int c = 0; c < 3; ++c) off += std::abs(q[c] - a * d[c]);
            inked += a >= 0.5 && off <= 24.0;
        }
    }
    return inked;
}

TEST(ClassicSidePanel, OutlinerClickCtrlDATypedPositionAndSaveWriteTheCopy) {
#ifndef KINORA_TEST_HOOKS
    GTEST_SKIP() << "the save dialog's test answer is built into the test trees only (scripts/build)";
#endif
    const std::string dir = testing::TempDir() + "classic_window/side_panel_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const Scene scene = crate_scene();
    const std::string scene_path = dir + "/crate.kinx";
    const std::string saved_path = dir + "/saved.kinx";
    {
        Result<std::string> text = scene_file_text_for_path(scene, scene_path);
        ASSERT_TRUE(text);
        std::ofstream(scene_path) << text.value();
    }
    // The layout from the file the program reads, so both lay out the very same scene.
    Result<Scene> loaded = read_preset_file(read_text(scene_path));
    ASSERT_TRUE(loaded);
    const std::optional<ClickPoints> points = click_points(loaded.value());
    ASSERT_TRUE(points.has_value()) << "the headless frames show no Outliner tab or crate row";

    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {scene_path}, .dialog_answer = saved_path}));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> place = test::wait_for_origin(display, *window);
    ASSERT_TRUE(place.has_value()) << "the window has no place on the screen";
    const gui::Point origin = *place;

    // The painted window, settled: two shots in a row agree.
    std::optional<test::Screenshot> before;
    bool settled = false;
    for (int i = 0; i < test::polls(250) && !settled; ++i) {
        std::optional<test::Screenshot> now = test::window_shot(display, *window, dir + "/start.png");
        const bool painted = now && test::share_unlike(*now, 0, 0, 0, 3) > 0.5;
        settled = painted && before && side_panel_change(*before, *now) < 0.0005;
        if (painted) before = now;
        if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(settled) << "the window was not painted\n" << read_text(dir + "/stderr.txt");
    // With nothing selected the Inspector shows the world section: each legend row is written in its colour.
    for (std::size_t i = 0; i < points->legend.size(); ++i) {
        const auto& [rect, colour] = points->legend[i];
        EXPECT_GE(inked_in(*before, rect, colour), 20) << kLegend[i].first;
    }

    // A click on the Outliner tab (it also gives the window the keyboard).
    ASSERT_TRUE(xdotool(display, click_at(origin, points->outliner_tab)));
    std::optional<test::Screenshot> outliner =
        wait_for_side_panel_change(display, *window, *before, dir + "/outliner.png", test::kStateSeconds);
    ASSERT_TRUE(outliner.has_value()) << "the Outliner did not open";
    // The crate's row: the canvas outlines the crate. (The pointer moves on only after that: a move in the
    // same frame as the click would place the click there.) Away from the row, it shows selected.
    ASSERT_TRUE(xdotool(display, click_at(origin, points->crate_row)));
    ASSERT_TRUE(test::wait_for_shot(
        display, *window, dir + "/outlined.png", test::kStateSeconds,
        [&](const test::Screenshot& s) { return sampled_change(*outliner, s, points->crate_box) > 0.02; }))
        << "the canvas does not outline the crate";
    ASSERT_TRUE(xdotool(display, move_to(origin, points->away)));
    ASSERT_TRUE(test::wait_for_shot(
        display, *window, dir + "/selected.png", test::kStateSeconds,
        [&](const test::Screenshot& s) { return looks_like(s, points->crate_mark, points->selected); }))
        << "the crate's row does not show selected (" << points->crate_mark.x << ", " << points->crate_mark.y
        << " in " << int(points->selected.r) << " " << int(points->selected.g) << " "
        << int(points->selected.b) << ")";
    // Ctrl+D: the copy's row joins the list, selected in place of the crate.
    ASSERT_TRUE(xdotool(display, "key ctrl+d"));
    ASSERT_TRUE(test::wait_for_shot(display, *window, dir + "/copied.png", test::kStateSeconds,
                                    [&](const test::Screenshot& s) {
                                        return looks_like(s, points->copy_mark, points->selected) &&
                                               !looks_like(s, points->crate_mark, points->selected);
                                    }))
        << "Ctrl+D selected no copy";
    // The Inspector of the copy; then, in one burst faster than the frames, a double click into its
    // Position X, "4.5" typed over the value (a "." alone would step the simulation), Enter, and B, which
    // after the edit picks the Block tool.
    const std::optional<test::Screenshot> copied = test::window_shot(display, *window, dir + "/copied.png");
    ASSERT_TRUE(copied.has_value());
    ASSERT_TRUE(xdotool(display, click_at(origin, points->inspector_tab)));
    ASSERT_TRUE(
        wait_for_side_panel_change(display, *window, *copied, dir + "/inspector.png", test::kStateSeconds))
        << "the Inspector did not open";
    ASSERT_TRUE(
        xdotool(display, move_to(origin, points->copy_x) +
                             " click --repeat 2 --delay 60 1 key --delay 0 ctrl+a 4 period 5 Return b"));
    EXPECT_TRUE(test::wait_for_shot(
        display, *window, dir + "/typed.png", test::kStateSeconds,
        [&](const test::Screenshot& s) { return looks_like(s, points->block_tool, points->active_tool); }))
        << "the B after Enter did not pick the Block tool";
    ASSERT_TRUE(xdotool(display, "key ctrl+s"));
    std::string saved;
    for (int i = 0; i < test::polls(250) && saved.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (std::filesystem::exists(saved_path)) saved = read_text(saved_path);
    }
    ASSERT_FALSE(saved.empty()) << "nothing saved\n" << read_text(dir + "/stderr.txt");

    Result<Scene> result = read_preset_file(saved);
    ASSERT_TRUE(result) << result.error();
    const std::vector<Body>& bodies = result.value().bodies;
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1].label, "Crate");
    EXPECT_EQ(bodies[2].label, "Crate copy");
    EXPECT_NE(bodies[2].id, bodies[1].id);
    EXPECT_DOUBLE_EQ(bodies[2].pos.x, 4.5);
    EXPECT_DOUBLE_EQ(bodies[2].pos.y, 0.5 + 0.4);
    EXPECT_EQ(bodies[2].vel, (Vec2{0.0, 0.0})) << "the copy, in the air, fell for a step";
    EXPECT_EQ(bodies[2].shape, bodies[1].shape);

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
    // The shots stay for people to look at when something failed.
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

// A fast move from the canvas that ends with a click on the side panel's splitter reaches the window in one
// frame with the press. The splitter counts only the pointer's moves after its press: the panel stays where
// it is, and a drag from there widens it by as much as the pointer went.
TEST(ClassicSidePanel, AClickOnTheSplitterAtTheEndOfAFastMoveLeavesThePanelInPlace) {
    const std::string dir = testing::TempDir() + "classic_window/splitter_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string scene_path = dir + "/crate.kinx";
    {
        Result<std::string> text = scene_file_text_for_path(crate_scene(), scene_path);
        ASSERT_TRUE(text);
        std::ofstream(scene_path) << text.value();
    }
    // The side panel's rectangle and fill, from the same frames laid out headless.
    gui::Rect side;
    gui::Color fill;
    {
        setenv("KINORA_NO_UPDATE_CHECK", "1", 1);
        GuiStartRecord start;
        start.scene = crate_scene();
        gui::Headless ui(kClassicSize);
        auto app = classic::new_classic_app(start, classic::desktop_services());
        const gui::UpdateFn update = [&](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
        const gui::WidgetRecord* panel = ui.settle(update, 8).widget(gui::WidgetKind::Panel, "side panel");
        ASSERT_NE(panel, nullptr);
        side = panel->rect;
        fill = ui.context().style().visuals.panel_fill;
    }
    // The share of a strip of columns, over the panel's height, in the panel's fill. The canvas's background
    // is only a few steps darker and its grid lines are nearly the fill: a strip of columns tells them apart.
    auto filled = [&](const test::Screenshot& s, float from, float to) {
        int n = 0, all = 0;
        for (int y = static_cast<int>(side.top) + 10; y < static_cast<int>(side.bottom) - 10; y += 2) {
            for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x, ++all) {
                const unsigned char* p = s.at(x, y);
                n += std::abs(p[0] - fill.r) <= 2 && std::abs(p[1] - fill.g) <= 2 &&
                     std::abs(p[2] - fill.b) <= 2;
            }
        }
        return static_cast<double>(n) / all;
    };
    // Inside the panel's margin right of its edge at `edge`, and on the canvas left of it.
    auto panel_from = [&](const test::Screenshot& s, float edge) {
        return filled(s, edge + 2.0f, edge + 7.0f) > 0.9 && filled(s, edge - 14.0f, edge - 2.0f) < 0.3;
    };

    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {scene_path}, .dialog_answer = dir + "/unused.kinx"}));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<gui::Point> place = test::wait_for_origin(display, *window);
    ASSERT_TRUE(place.has_value()) << "the window has no place on the screen";
    const gui::Point origin = *place;
    // The first frames lay the window out (the toolbar wraps to a second row a frame or two later, on a
    // slow machine a shot apart): the shot to compare with is one that the next shot repeats.
    const gui::Rect watched{side.left - 80.0f, side.top, side.right, side.bottom};
    std::optional<test::Screenshot> before, last;
    ASSERT_TRUE(test::wait_for_shot(display, *window, dir + "/start.png", test::kStateSeconds,
                                    [&](const test::Screenshot& s) {
                                        const bool settled =
                                            last && sampled_change(*last, s, watched) < 0.001;
                                        last = s;
                                        before = s;
                                        return settled && panel_from(s, side.left);
                                    }))
        << "the side panel is not painted where the headless frames put it\n"
        << read_text(dir + "/stderr.txt");

    // A click on the status bar gives the window the keyboard and the pointer; then, resting on the canvas,
    // in one go onto the splitter and a click there.
    const gui::Point grip{side.left + 2.0f, side.center().y};
    ASSERT_TRUE(xdotool(display, click_at(origin, {400.0f, kClassicSize.y - 8.0f}) + " sleep 0.3 " +
                                     move_to(origin, {grip.x - 400.0f, grip.y}) + " sleep 0.5 " +
                                     click_at(origin, grip)));
    // The edge's line lights while the pointer is on the grip and goes dark once it has left again: the
    // move away comes after the click, so the shot that shows it dark was drawn after the click was taken.
    const gui::Rect edge_line{side.left - 2.0f, side.top + 10.0f, side.left + 2.0f, side.bottom - 10.0f};
    auto lit = [&](const test::Screenshot& s) { return sampled_change(*before, s, edge_line) > 0.3; };
    ASSERT_TRUE(test::wait_for_shot(display, *window, dir + "/lit.png", test::kStateSeconds, lit))
        << "the splitter's line did not light under the pointer";
    ASSERT_TRUE(xdotool(display, move_to(origin, {grip.x - 400.0f, grip.y})));
    std::optional<test::Screenshot> clicked =
        test::wait_for_shot(display, *window, dir + "/clicked.png", test::kStateSeconds,
                            [&](const test::Screenshot& s) { return !lit(s); });
    ASSERT_TRUE(clicked.has_value()) << "the splitter's line stayed lit with the pointer away";
    EXPECT_TRUE(panel_from(*clicked, side.left)) << "the panel's edge moved";
    EXPECT_LT(sampled_change(*before, *clicked, watched), 0.02);

    // A drag from the splitter, 60 points to the left: the panel begins there now.
    ASSERT_TRUE(xdotool(display, move_to(origin, grip)));
    ASSERT_TRUE(test::wait_for_shot(display, *window, dir + "/lit.png", test::kStateSeconds, lit))
        << "the splitter's line did not light under the pointer";
    ASSERT_TRUE(xdotool(display, "mousedown 1 " + move_to(origin, {grip.x - 30.0f, grip.y}) + " sleep 0.2 " +
                                     move_to(origin, {grip.x - 60.0f, grip.y}) + " sleep 0.2 mouseup 1"));
    EXPECT_TRUE(
        test::wait_for_shot(display, *window, dir + "/dragged.png", test::kStateSeconds,
                            [&](const test::Screenshot& s) { return panel_from(s, side.left - 60.0f); }))
        << "the drag did not widen the panel by 60 points";

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kinora
