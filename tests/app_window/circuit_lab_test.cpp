// The Circuit Lab in the real classic window, used by mouse and keyboard through XTEST: open the Lab, start
// from the blank template (taken back and brought again by Ctrl+Z and Ctrl+Y), place a battery, name the
// schematic, import it as a circuit box, save with Ctrl+S, and read the box back from the saved file; a
// screenshot shows the battery's symbol. Where to click comes from the same app run on headless frames at the
// window's size.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "circuit_ui/component_symbols.h"
#include "classic_window.h"
#include "model/geometry.h"

namespace kinora {
namespace {

using gui::Point;
using test::near;
using test::read_text;

constexpr double kStepSeconds = test::kStateSeconds;  // per step

// The same app on headless frames of the window's size: what it shows is where the real window shows it.
struct Twin {
    gui::Headless ui{{1320.0f, 820.0f}};
    std::unique_ptr<classic::ClassicApp> app;
    const gui::FrameRecord* record = nullptr;

    Twin() {
        GuiStartRecord start;
        start.scene = build_preset(find_preset("atwood"));
        app = classic::new_classic_app(std::move(start), classic::desktop_services());
        app->shell.logo =
            ui.context().load_texture({1, 1, {255, 255, 255, 255}});  // the toolbar's logo button
        classic::apply_theme(ui.context(), app->shell.theme);
        app->shell.theme_applied_once = true;
        settle();
    }
    gui::UpdateFn update() {
        return [this](gui::Context& ctx) { classic::classic_app_update(*app, ctx); };
    }
    void settle() { record = &ui.settle(update(), 6); }
    gui::Rect rect_of(const std::string& text, gui::WidgetKind kind = gui::WidgetKind::Button) const {
        const gui::WidgetRecord* w = record->widget(kind, text);
        if (!w) w = record->widget(text);
        EXPECT_NE(w, nullptr) << "the twin shows no " << text;
        return w ? w->rect : gui::Rect{};
    }
    void click(Point p) {
        ui.click(update(), p);
        settle();
    }
};

class RealWindow {
public:
    RealWindow(const test::VirtualDisplay& display, unsigned long window, Point origin, std::string dir)
        : display_(display), window_(window), dir_(std::move(dir)), origin_(origin) {}
    // Real input through XTEST, at window coordinates.
    void xdotool(const std::string& args) const { ASSERT_TRUE(test::xdotool(display_, args)) << args; }
    void click(Point p) const { xdotool(test::move_to(origin_, p) + " sleep 0.2 click 1"); }
    void move(Point p) const { xdotool(test::move_to(origin_, p)); }
    std::optional<test::Screenshot> shot(const std::string& name) const {
        return test::screenshot_window(display_, window_, dir_ + "/" + name + ".png");
    }
    // Screenshots until one shows what `seen` looks for; the last one either way.
    std::optional<test::Screenshot> wait_for(const std::string& name,
                                             const std::function<bool(const test::Screenshot&)>& seen) const {
        std::optional<test::Screenshot> s;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStepSeconds);
        while (std::chrono::steady_clock::now() < end) {
            s = shot(name);
            if (s && s->width > 0 && seen(*s)) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        ADD_FAILURE() << "the window never showed: " << name;
        return s;
    }

private:
    const test::VirtualDisplay& display_;
    unsigned long window_;
    std::string dir_;
    Point origin_;
};

// The share of pixels in a rectangle that have the colour.
double share_of(const test::Screenshot& s, const gui::Rect& r, int red, int green, int blue, int tolerance) {
    int hits = 0, total = 0;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            if (x < 0 || y < 0 || x >= s.width || y >= s.height) continue;
            ++total;
            hits += near(s.at(x, y), red, green, blue, tolerance);
        }
    }
    return total ? static_cast<double>(hits) / total : 0.0;
}

gui::Rect column(float x, float y0, float y1) { return {x - 0.5f, y0, x + 0.5f, y1}; }

// The share of the rows from y0 to y1 in which a pixel within 2 points of x has the colour: a thin upright
// line, wherever anti-aliasing puts its brightest pixel.
double line_seen(const test::Screenshot& s, float x, float y0, float y1, int red, int green, int blue) {
    int rows = 0, hits = 0;
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y, ++rows) {
        bool hit = false;
        for (int px = static_cast<int>(x - 2.0f); px <= static_cast<int>(x + 2.0f); ++px)
            hit = hit || near(s.at(px, y), red, green, blue, 30);
        hits += hit;
    }
    return rows ? static_cast<double>(hits) / rows : 0.0;
}

TEST(CircuitLabWindow, PlaceABatteryImportTheBoxAndSaveIt) {
    setenv("KINORA_NO_UPDATE_CHECK", "1", 1);  // the twin's update state is the window's
    test::VirtualDisplay display(1600, 1000);
    ASSERT_TRUE(display.ok());
    const std::string dir =
        testing::TempDir() + "classic_window_" + std::to_string(getpid()) + "/circuit_lab";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/home");
    const std::string saved = dir + "/bench.kinx";
    test::ChildProcess child(
        test::start_classic(&display, dir, {.args = {"-p", "atwood"}, .dialog_answer = saved}));
    const auto window = display.wait_for_window(test::kClassicTitle, test::kWindowSeconds);
    ASSERT_TRUE(window.has_value()) << read_text(dir + "/stderr.txt");
    const std::optional<Point> origin = test::wait_for_origin(display, *window);
    ASSERT_TRUE(origin.has_value()) << "the window has no place on the screen";
    RealWindow real(display, *window, *origin, dir);
    Twin twin;

    // The window is up once its toolbar's green Play button is.
    const gui::Rect play = twin.rect_of("▶ Play");
    real.wait_for("physics",
                  [&](const test::Screenshot& s) { return share_of(s, play, 22, 163, 74, 12) > 0.3; });

    // 1. The "⚡ Circuit Lab" tab; the Lab's green import button appears.
    const gui::Rect tab = twin.rect_of("⚡ Circuit Lab", gui::WidgetKind::Selectable);
    twin.click(tab.center());
    ASSERT_TRUE(twin.app->shell.lab_tab);
    const gui::Rect import = twin.rect_of("📥 Import Box to Physics");
    real.click(tab.center());
    real.wait_for("lab",
                  [&](const test::Screenshot& s) { return share_of(s, import, 22, 163, 74, 12) > 0.3; });

    // 2. "Templates ▾", then "Blank Schematic": the template's live (green) wires go.
    const gui::Rect canvas = twin.rect_of("lab canvas", gui::WidgetKind::Canvas);
    const gui::Rect templates = twin.rect_of("Templates ▾", gui::WidgetKind::ComboBox);
    twin.click(templates.center());
    const gui::Rect blank = twin.rect_of("Blank Schematic", gui::WidgetKind::Selectable);
    const std::optional<test::Screenshot> before_menu = real.shot("before_menu");
    ASSERT_TRUE(before_menu.has_value());
    real.click(templates.center());
    real.wait_for("menu", [&](const test::Screenshot& s) {
        int changed = 0, total = 0;
        for (int y = static_cast<int>(blank.top); y < static_cast<int>(blank.bottom); ++y)
            for (int x = static_cast<int>(blank.left); x < static_cast<int>(blank.right); ++x, ++total)
                changed += !near(s.at(x, y), before_menu->at(x, y)[0], before_menu->at(x, y)[1],
                                 before_menu->at(x, y)[2], 10);
        return changed > total / 10;
    });
    twin.click(blank.center());
    ASSERT_TRUE(twin.app->lab.schematic.components.empty());
    real.click(blank.center());
    real.wait_for("blank",
                  [&](const test::Screenshot& s) { return share_of(s, canvas, 34, 197, 94, 20) == 0.0; });
    // Ctrl+Z takes the template load back (the live wires return) and Ctrl+Y brings the blank sheet again.
    real.xdotool("key ctrl+z");
    real.wait_for("template_undone",
                  [&](const test::Screenshot& s) { return share_of(s, canvas, 34, 197, 94, 20) > 0.0005; });
    real.xdotool("key ctrl+y");
    real.wait_for("template_redone",
                  [&](const test::Screenshot& s) { return share_of(s, canvas, 34, 197, 94, 20) == 0.0; });
    ASSERT_TRUE(lab::undo_lab_template(twin.app->lab, twin.app->doc.lab_box) &&
                lab::redo_lab_template(twin.app->lab, twin.app->doc.lab_box));
    twin.settle();

    // 3. "Battery", then a click on the grid: the button turns teal, the cell shows a battery.
    const gui::Rect battery_button = twin.rect_of("Battery");
    twin.click(battery_button.center());
    real.click(battery_button.center());
    real.move(canvas.center() +
              Point{0.0f, 5.0f * twin.app->lab.cell_px});  // off the button: its own fill shows
    const gui::Rect button_fill{battery_button.left + 2, battery_button.top + 2, battery_button.left + 10,
                                battery_button.bottom - 2};
    real.wait_for(
        "armed", [&](const test::Screenshot& s) { return share_of(s, button_fill, 14, 116, 144, 12) > 0.8; });
    const Point cell = lab::grid_to_screen(twin.app->lab, canvas, 0.0, 0.0);
    const float s = twin.app->lab.cell_px;
    twin.click(cell);
    ASSERT_EQ(twin.app->lab.schematic.components.size(), 1u);
    real.click(cell);
    // Escape back to Select (no part follows the pointer) and take the pointer off the canvas.
    const gui::Rect properties = twin.rect_of("lab properties", gui::WidgetKind::Panel);
    real.xdotool("key Escape");
    real.move({properties.center().x, properties.bottom - 40.0f});
    // Pin 0 on the left: the long red + plate left of the centre, the short sky plate right of it, and the
    // grid's own dark background between them: a symbol, not a filled box.
    const gui::Rect gap = column(cell.x - 2.5f, cell.y - 0.35f * s, cell.y - 0.1f * s);
    const std::optional<test::Screenshot> symbol =
        real.wait_for("battery", [&](const test::Screenshot& shot) {
            // (Once the pointer's hover mark has left the cell.)
            const float left = cell.x - 0.16f * s, right = cell.x + 0.16f * s;
            return line_seen(shot, left, cell.y - 0.4f * s, cell.y - 0.1f * s, 239, 68, 68) > 0.9 &&
                   line_seen(shot, right, cell.y - 0.2f * s, cell.y - 0.06f * s, 56, 189, 248) > 0.9 &&
                   share_of(shot, gap, 15, 9, 13, 14) > 0.95;
        });
    ASSERT_TRUE(symbol.has_value());
    // Only the long plate reaches out that far.
    EXPECT_LT(line_seen(*symbol, cell.x + 0.16f * s, cell.y - 0.4f * s, cell.y - 0.3f * s, 56, 189, 248),
              0.1);
    EXPECT_GT(share_of(*symbol, gap, 15, 9, 13, 14), 0.95) << "between the plates the background shows";
    EXPECT_GT(share_of(*symbol, column(cell.x - s, cell.y - 4.0f, cell.y + 4.0f), 239, 68, 68, 40), 0.3)
        << "the red + pin dot";

    // 4. A name for the schematic: click the field, select all, type, Enter.
    twin.settle();
    const gui::Rect name = twin.rect_of("Custom Circuit", gui::WidgetKind::TextField);
    const std::optional<test::Screenshot> unnamed = real.shot("unnamed");
    ASSERT_TRUE(unnamed.has_value());
    real.click(name.center());
    real.xdotool(
        "keydown ctrl sleep 0.3 key a sleep 0.3 keyup ctrl sleep 0.2 type --delay 40 'Bench Supply'");
    real.xdotool("key Return");
    real.wait_for("named", [&](const test::Screenshot& shot) {
        int changed = 0;
        for (int y = static_cast<int>(name.top); y < static_cast<int>(name.bottom); ++y)
            for (int x = static_cast<int>(name.left); x < static_cast<int>(name.right); ++x)
                changed += !near(shot.at(x, y), unnamed->at(x, y)[0], unnamed->at(x, y)[1],
                                 unnamed->at(x, y)[2], 30);
        return changed > 40;
    });

    // 5. "📥 Import Box to Physics": the physics workspace comes back.
    real.click(import.center());
    real.wait_for("imported", [&](const test::Screenshot& shot) {
        return share_of(shot, import, 22, 163, 74, 12) < 0.05;
    });

    // 6. Ctrl+S: the save dialog answers with our path (a test build's hook) and the scene is written.
    real.xdotool("key ctrl+s");
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStepSeconds);
    while (!std::filesystem::exists(saved) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(saved)) << read_text(dir + "/stderr.txt");
    const nlohmann::json file = nlohmann::json::parse(read_text(saved));
    const nlohmann::json& circuits = file.at("scene").at("circuits");
    ASSERT_EQ(circuits.size(), 1u);
    EXPECT_EQ(circuits[0].at("label"), "Bench Supply");
    EXPECT_EQ(circuits[0].at("schematic").at("name"), "Bench Supply");
    const nlohmann::json& parts = circuits[0].at("schematic").at("components");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(parts[0].at("kind").contains("Battery")) << parts[0].dump();
    // New boxes line up from the middle of the canvas, beside the machine hanging there.
    const Vec2 box{circuits[0].at("pos").at("x").get<double>(), circuits[0].at("pos").at("y").get<double>()};
    EXPECT_GE(box.x, twin.app->view.camera.centre.x);
    EXPECT_NEAR(box.y, twin.app->view.camera.centre.y, 1e-6);
    for (const Body& b : twin.app->doc.scene.bodies) {
        const Bounds r = body_world_bounds(b);
        const bool clear = r.max.x < box.x - 1.225 || r.min.x > box.x + 1.225 || r.max.y < box.y - 0.855 ||
                           r.min.y > box.y + 0.855;
        EXPECT_TRUE(clear) << "over " << b.label;
    }

    ASSERT_TRUE(display.request_close(*window));
    EXPECT_EQ(child.wait_exit(test::kExitSeconds), 0) << read_text(dir + "/stderr.txt");
}

}  // namespace
}  // namespace kinora
