// The canvas's labels and the force legend as the real program shows them under Xvfb: in each of the four
// themes every legend row, every force label and the Ruler's readout reads at 4.5 : 1 or better on the fill
// behind it, measured on the screenshot at the text's strongest pixel (anti-aliased text never shows its
// whole colour); and circuit-lab in a window brought down to its least size, 880 × 560, shows its labels, box
// title, pins and device discs apart, every label whole on the canvas. Where the texts lie comes from the
// same frames laid out headless at the window's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "classic_window.h"
#include "gui_kit/contrast.h"
#include "model/placement.h"
#include "services/theme.h"

namespace kinora {
namespace {

using test::xdotool;

constexpr const char* kLegendRows[] = {
    "G   Weight (mg)",    "Gn  Weight normal (mg cos α)", "Gt  Weight tangential (mg sin α)",
    "N   Normal contact", "Ff  Coulomb friction",         "T   Cable tension",
    "Fe  Hooke spring",   "FA  Archimedes buoyancy",      "R   Pin / Rod reaction"};

gui::Color pixel(const test::Screenshot& s, int x, int y) {
    const unsigned char* p = s.at(x, y);
    return gui::Color::rgb(p[0], p[1], p[2]);
}

// A text's contrast as a colour picker finds it: the fill is the commonest colour of the text's
// rectangle, the text its pixel that stands out most from that fill.
struct Measured {
    gui::Color fill{};
    double ratio = 1.0;
};
Measured measure(const test::Screenshot& s, const gui::Rect& r) {
    const int x0 = std::max(0, static_cast<int>(std::floor(r.left))),
              x1 = std::min(s.width, static_cast<int>(std::ceil(r.right)));
    const int y0 = std::max(0, static_cast<int>(std::floor(r.top))),
              y1 = std::min(s.height, static_cast<int>(std::ceil(r.bottom)));
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = s.at(x, y);
            ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
        }
    Measured m;
    if (counts.empty()) return m;
    const auto common = std::max_element(counts.begin(), counts.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    m.fill = gui::Color::rgb(static_cast<std::uint8_t>(common->first >> 16),
                             static_cast<std::uint8_t>(common->first >> 8),
                             static_cast<std::uint8_t>(common->first));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            m.ratio = std::max(m.ratio, gui::contrast_ratio(pixel(s, x, y), m.fill));
    return m;
}

// A shot of the window once it is painted (more than its black clear colour) and two shots in a row
// agree; none when that does not come. (The canvas and the panels of most themes are too alike in colour
// for a test on the share of the window unlike its corner.)
std::optional<test::Screenshot> painted_shot(const test::ClassicWindow& w, const std::string& png,
                                             int width = static_cast<int>(test::kClassicSize.x),
                                             int height = static_cast<int>(test::kClassicSize.y)) {
    std::optional<test::Screenshot> previous;
    bool settled = false;
    const std::optional<test::Screenshot> shot = test::shot_until(
        w.display, w.window, png,
        [&](const test::Screenshot& s) {
            settled = s.height == height && test::share_unlike(s, 0, 0, 0, 3) > 0.5 && previous &&
                      previous->rgb == s.rgb;
            previous = s;
            return settled;
        },
        test::kStateSeconds, width);
    if (!settled) return std::nullopt;
    return shot;
}

TEST(ClassicLabelsWindow, TheLegendAndTheForceLabelsReadOnTheirFillsInEveryTheme) {
    for (StudioTheme theme : {StudioTheme::PaperLight, StudioTheme::LiquidOchre, StudioTheme::SlateDark,
                              StudioTheme::Blueprint}) {
        SCOPED_TRACE(theme_slug(theme));
        // Where the legend rows and the weight labels of atwood lie.
        test::HeadlessLayout layout("atwood", theme);
        const gui::FrameRecord& rec = layout.settle();
        std::vector<std::pair<std::string, gui::Rect>> texts;
        for (const char* row : kLegendRows) {
            const gui::WidgetRecord* w = rec.widget(row);
            ASSERT_NE(w, nullptr) << row;
            texts.emplace_back(row, w->rect);
        }
        int forces = 0;
        for (const gui::ShapeRecord* t : rec.texts())
            if (t->text.rfind("G=", 0) == 0) texts.emplace_back(t->text, t->rect), ++forces;
        ASSERT_EQ(forces, 2) << "atwood shows two weights";
        // Then the Ruler, dragged along the canvas below the ground: its readout.
        const gui::Rect ruler_button = layout.rect(gui::WidgetKind::Button, "Ruler");
        const gui::Point from{200.0f, 720.0f}, to{420.0f, 720.0f};
        gui::Headless& ui = layout.ui;
        auto at = [&](gui::Point p, std::optional<bool> button = std::nullopt) {
            gui::FrameInput in = gui::with_pointer(ui.next_input(), p);
            if (button) in = gui::with_button(in, gui::PointerButton::Primary, *button);
            ui.frame(layout.update(), in);
        };
        for (gui::Point p : {ruler_button.center(), from}) {
            at(p);
            at(p, true);
            at(p, false);
        }
        at(from, true);
        at({300.0f, 720.0f});
        at(to);
        at(to, false);
        std::optional<std::pair<std::string, gui::Rect>> readout;
        for (const gui::ShapeRecord* t : layout.settle().texts())
            if (t->text.rfind("d = ", 0) == 0) readout.emplace(t->text, t->rect);
        ASSERT_TRUE(readout.has_value()) << "no ruler readout";

        test::ClassicWindow w;
        ASSERT_TRUE(w.start("classic_labels_window", std::string("contrast_") + theme_slug(theme),
                            {.args = {"-p", "atwood", "--theme", theme_slug(theme)}}))
            << w.errors();
        // Painted and settled, the legend in place: its rows no longer change between two shots.
        const std::optional<test::Screenshot> shot = painted_shot(w, w.dir + "/window.png");
        ASSERT_TRUE(shot.has_value()) << w.errors();
        // The Ruler chosen by a click (which gives the window the keyboard), a click to start afresh,
        // then the same drag.
        const std::string click = " mousedown 1 sleep 0.2 mouseup 1 sleep 0.3 ";
        ASSERT_TRUE(xdotool(w.display, test::move_to(w.origin, ruler_button.center()) + click +
                                           test::move_to(w.origin, from) + click + "mousedown 1 sleep 0.2 " +
                                           test::move_to(w.origin, {300.0f, 720.0f}) + " sleep 0.2 " +
                                           test::move_to(w.origin, to) + " sleep 0.2 mouseup 1"));
        bool measured = false;
        const std::optional<test::Screenshot> ruled =
            test::shot_until(w.display, w.window, w.dir + "/ruler.png", [&](const test::Screenshot& s) {
                return measured = test::change_in(*shot, s, readout->second) > 0.1;
            });
        ASSERT_TRUE(measured) << "no ruler readout in the window (see " << w.dir << "/ruler.png)";
        texts.push_back(*readout);
        for (const auto& [text, r] : texts) {
            const Measured m = measure(*ruled, r);
            EXPECT_GE(m.ratio, 4.5) << '"' << text << "\" on " << int(m.fill.r) << "," << int(m.fill.g) << ","
                                    << int(m.fill.b) << " (see " << w.dir << "/ruler.png)";
        }
        EXPECT_EQ(w.close(), 0) << w.errors();
    }
}

bool overlap(const gui::Rect& a, const gui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(ClassicLabelsWindow, CircuitLabAtTheLeastSizeShowsItsLabelsApartAndWhole) {
    const gui::Point least{880.0f, 560.0f};
    test::HeadlessLayout layout("circuit-lab", StudioTheme::LiquidOchre, least);
    const gui::FrameRecord& rec = layout.settle();
    const gui::WidgetRecord* canvas = rec.widget(gui::WidgetKind::Canvas, "canvas");
    ASSERT_NE(canvas, nullptr);
    const gui::Rect area = canvas->rect;
    const classic::ClassicApp& app = *layout.app;

    // What must stay apart: every label on the canvas (10.5 px on its box), the boxes' titles and pin
    // names, the pins' discs and the devices' discs.
    struct Item {
        std::string what;
        gui::Rect rect;
        bool text;
    };
    std::vector<Item> items;
    for (const gui::ShapeRecord* t : rec.texts()) {
        if (!area.contains(t->rect.center())) continue;
        const bool label = t->font.face == gui::FontFace::Proportional && t->font.size == 10.5f;
        const bool title = t->text.rfind("⚡ ", 0) == 0;
        if (label || title) items.push_back({t->text, t->rect, true});
    }
    for (const gui::ShapeRecord* c : rec.shapes_of(gui::ShapeKind::Circle))
        if (c->radius == 5.5f && area.contains(c->points[0]))
            items.push_back({"a pin", gui::Rect::from_center_size(c->points[0], {11.0f, 11.0f}), false});
    for (const ElectricDevice& d : app.doc.scene.electric_devices) {
        const gui::Point p = world_to_screen(app.view.camera, area, device_world_pos(d, app.doc.scene));
        items.push_back({d.label + "'s disc", gui::Rect::from_center_size(p, {20.0f, 20.0f}), false});
    }
    ASSERT_GE(items.size(), 10u);
    int labels = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].text) continue;
        ++labels;
        EXPECT_GE(items[i].rect.left, area.left) << items[i].what << " is cut at the canvas's edge";
        EXPECT_LE(items[i].rect.right, area.right) << items[i].what << " is cut at the canvas's edge";
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (j == i || (j < i && items[j].text)) continue;
            EXPECT_FALSE(overlap(items[i].rect, items[j].rect))
                << '"' << items[i].what << "\" lies over " << items[j].what;
        }
    }
    EXPECT_GE(labels, 6) << "the devices' readings, the box's title and the weights";

    // The window brought down to that size shows them there: each label's rectangle holds its text's ink.
    test::ClassicWindow w;
    ASSERT_TRUE(w.start("classic_labels_window", "least", {.args = {"-p", "circuit-lab"}})) << w.errors();
    ASSERT_TRUE(xdotool(w.display, "windowsize " + std::to_string(w.window) + " 880 560"));
    const std::optional<test::Screenshot> shot =
        painted_shot(w, w.dir + "/least.png", static_cast<int>(least.x), static_cast<int>(least.y));
    ASSERT_TRUE(shot.has_value()) << w.errors();
    for (const Item& item : items) {
        if (!item.text) continue;
        EXPECT_GE(measure(*shot, item.rect).ratio, 3.0)
            << '"' << item.what << "\" does not show where it was laid out (see " << w.dir << "/least.png)";
    }
    EXPECT_EQ(w.close(), 0) << w.errors();
}

// The side panel's splitter thrown to the window's far left leaves the canvas its least width, 200 points:
// the telemetry drawer beneath it still shows its three buttons whole, "✕" on screen, and "Export CSV"
// with an ellipsis where it has to give up letters.
TEST(ClassicLabelsWindow, AtTheCanvasLeastWidthTheDrawerShowsItsButtonsWhole) {
    // Headless, the same throw: where the buttons lie.
    test::HeadlessLayout layout("atwood");
    layout.app->view.show_drawer = true;
    const gui::Rect side = layout.rect(gui::WidgetKind::Panel, "side panel");
    const gui::Rect plot = layout.rect(gui::WidgetKind::HoverRegion, "telemetry plot");
    const gui::Point grab{side.left, 181.0f};
    gui::Headless& ui = layout.ui;
    auto at = [&](gui::Point p, std::optional<bool> button = std::nullopt) {
        gui::FrameInput in = gui::with_pointer(ui.next_input(), p);
        if (button) in = gui::with_button(in, gui::PointerButton::Primary, *button);
        ui.frame(layout.update(), in);
    };
    at(grab);
    at(grab, true);
    at({side.left + 44.0f, 181.0f});
    at({59.0f, 181.0f});
    at({59.0f, 181.0f}, false);
    const gui::FrameRecord& rec = layout.settle();
    const gui::WidgetRecord* canvas = rec.widget(gui::WidgetKind::Canvas, "canvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_NEAR(canvas->rect.width(), 200.0f, 1.0f) << "the canvas is not at its least width";
    const gui::WidgetRecord* clear = rec.widget(gui::WidgetKind::Button, "Clear");
    const gui::WidgetRecord* close = rec.widget(gui::WidgetKind::Button, "✕");
    const gui::WidgetRecord* exported = nullptr;
    for (const gui::WidgetRecord* b : rec.widgets_of(gui::WidgetKind::Button))
        if (b->text.rfind("Exp", 0) == 0) exported = b;
    ASSERT_TRUE(clear && close && exported) << "a drawer button is missing";
    EXPECT_TRUE(exported->text == "Export CSV" ||
                (exported->text.size() > 3 && exported->text.substr(exported->text.size() - 3) == "…"))
        << exported->text;
    for (const gui::WidgetRecord* b : {clear, exported, close}) {
        EXPECT_GE(b->rect.left, canvas->rect.left) << b->text;
        EXPECT_LE(b->rect.right, canvas->rect.right) << b->text << " runs past the canvas";
    }

    // The window: G opens the drawer, the splitter is thrown across, and the buttons show there.
    test::ClassicWindow w;
    ASSERT_TRUE(w.start("classic_labels_window", "drawer", {.args = {"-p", "atwood"}})) << w.errors();
    const std::optional<test::Screenshot> before = painted_shot(w, w.dir + "/before.png");
    ASSERT_TRUE(before.has_value()) << w.errors();
    ASSERT_TRUE(
        xdotool(w.display, "mousemove " + test::at(w.origin, {700.0f, 300.0f}) + " click 1 sleep 0.3 key g"));
    bool opened = false;
    test::shot_until(w.display, w.window, w.dir + "/drawer.png", [&](const test::Screenshot& s) {
        return opened = test::change_in(*before, s, plot) > 0.05;
    });
    ASSERT_TRUE(opened) << "the drawer did not open";
    ASSERT_TRUE(xdotool(w.display, "mousemove " + test::at(w.origin, {side.left, 181.0f}) +
                                       " sleep 0.3 mousedown 1 mousemove " +
                                       test::at(w.origin, {side.left + 44.0f, 181.0f}) + " mousemove " +
                                       test::at(w.origin, {59.0f, 181.0f}) + " sleep 0.5 mouseup 1"));
    // Each button's text shows on its fill once the panel has moved.
    const std::optional<test::Screenshot> shot =
        test::shot_until(w.display, w.window, w.dir + "/least.png", [&](const test::Screenshot& s) {
            bool shown = true;
            for (const gui::WidgetRecord* b : {clear, exported, close})
                shown = shown && measure(s, b->rect.shrink(3.0f)).ratio >= 3.0;
            return shown;
        });
    ASSERT_TRUE(shot.has_value());
    for (const gui::WidgetRecord* b : {clear, exported, close})
        EXPECT_GE(measure(*shot, b->rect.shrink(3.0f)).ratio, 3.0)
            << b->text << " does not show (see " << w.dir << "/least.png)";
    EXPECT_EQ(w.close(), 0) << w.errors();
}

}  // namespace
}  // namespace kinora
