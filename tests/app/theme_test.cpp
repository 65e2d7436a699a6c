// The four themes as the screen shows them in headless frames (the fills under points of the tool column,
// the side panel, a window, a check box and a button), the stored styles when switching between light and
// dark themes, and the look the tool column and the canvas bars take from the theme.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/classic_app.h"
#include "app/theme_look.h"
#include "app_fixture.h"
#include "model/version.h"
#include "support/screen_colours.h"

namespace kinora::classic {
namespace {

using gui::Color;
using gui::WidgetKind;
using test::AppHarness;

struct ThemeCase {
    StudioTheme theme;
    const char* name;
    Color panel, window, checkbox_fill;
    std::uint8_t button;  // the standard weak fill buttons keep
    Color hovered_fill;
    Color hovered_outline;
};

const ThemeCase kThemes[] = {
    {StudioTheme::LiquidOchre, "liquid-ochre", Color::rgb(20, 12, 16), Color::rgb(24, 14, 19),
     Color::rgb(42, 24, 29), 60, Color::rgb(66, 36, 38), Color::rgb(255, 166, 118)},
    {StudioTheme::SlateDark, "slate-dark", Color::rgb(15, 20, 28), Color::rgb(19, 25, 35),
     Color::rgb(26, 35, 49), 60, Color::rgb(38, 51, 70), Color::rgb(76, 108, 148)},
    {StudioTheme::PaperLight, "paper-light", Color::rgb(245, 247, 250), Color::rgb(255, 255, 255),
     Color::rgb(255, 255, 255), 230, Color::rgb(236, 243, 252), Color::rgb(100, 145, 210)},
    // Blueprint keeps the standard dark hover outline.
    {StudioTheme::Blueprint, "blueprint", Color::rgb(11, 24, 44), Color::rgb(14, 30, 54),
     Color::rgb(22, 45, 78), 60, Color::rgb(30, 62, 104), Color::rgb(150, 150, 150)},
};

gui::UnmultipliedRgba im(Color c) { return test::opaque_colour(c.r, c.g, c.b); }

std::optional<gui::UnmultipliedRgba> screen_at(AppHarness& h, gui::Point p) {
    return test::colour_at(h.ui.drawn(), p);
}

TEST(Themes, TheScreenShowsEachThemesFills) {
    for (const ThemeCase& c : kThemes) {
        SCOPED_TRACE(c.name);
        GuiStartRecord start;
        start.theme = c.theme;
        AppHarness h(std::move(start));
        h.app->shell.show_shortcuts = true;
        h.app->tools.tool = Tool::Cog;  // its creation bar has check boxes
        h.settle();
        EXPECT_EQ(h.ui.context().dark_mode(), c.theme != StudioTheme::PaperLight);
        // Below the tool buttons the column shows its fill; so does the side panel's empty corner.
        const gui::Rect column = h.last().widget(WidgetKind::Panel, "tool column")->rect;
        EXPECT_EQ(screen_at(h, {column.left + 3.0f, column.bottom - 3.0f}), im(c.panel));
        const gui::Rect side = h.last().widget(WidgetKind::Panel, "side panel")->rect;
        EXPECT_EQ(screen_at(h, {side.right - 4.0f, side.bottom - 4.0f}), im(c.panel));
        // A window's fill, under its last row.
        const gui::Rect window = h.last().widget(WidgetKind::Window, "Keyboard Shortcuts & Controls")->rect;
        EXPECT_EQ(screen_at(h, {window.center().x, window.bottom - 4.0f}), im(c.window));
        // Check boxes take the theme's fill; buttons keep the standard weak fill.
        const gui::WidgetRecord* check = h.last().widget(WidgetKind::Checkbox, "Pin axle");
        ASSERT_NE(check, nullptr);
        const gui::Rect box = check->rect;
        EXPECT_EQ(screen_at(h, {box.left + box.height() / 2, box.center().y}), im(c.checkbox_fill));
        const gui::Rect button = h.last().widget(WidgetKind::Button, "New")->rect;
        EXPECT_EQ(screen_at(h, {button.center().x, button.top + 2.0f}),
                  test::opaque_colour(c.button, c.button, c.button));

        // The tool column's look follows the same theme.
        const ToolColumnLook look = tool_column_look(h.ui.context().style().visuals, c.theme);
        EXPECT_EQ(look.fill, c.panel);
        EXPECT_EQ(look.hover_fill, c.hovered_fill);
        EXPECT_EQ(look.hover_outline, (gui::Stroke{1.0f, c.hovered_outline}));
        EXPECT_EQ(look.active_fill, Color::rgb(37, 99, 235));
        EXPECT_EQ(look.active_outline, (gui::Stroke{1.4f, Color::rgb(147, 197, 253)}));
        EXPECT_EQ(look.ink,
                  c.theme == StudioTheme::PaperLight ? Color::rgb(36, 48, 66) : Color::rgb(214, 226, 242));
        EXPECT_EQ(look.active_ink, Color::white());
    }
}

TEST(Themes, LightAndDarkStylesAreStoredApartAndRebuiltFromTheStyleInUse) {
    GuiStartRecord start;
    start.theme = StudioTheme::PaperLight;
    AppHarness h(std::move(start));
    h.settle();
    gui::Context& ctx = h.ui.context();
    EXPECT_FALSE(ctx.dark_mode());
    const gui::Style light = ctx.style();
    EXPECT_EQ(light.visuals.panel_fill, Color::rgb(245, 247, 250));
    EXPECT_EQ(light.spacing.item_spacing, (gui::Point{6.0f, 5.0f}));
    EXPECT_EQ(light.spacing.button_padding, (gui::Point{9.0f, 5.0f}));
    EXPECT_EQ(light.spacing.window_margin, gui::Margin::same(12.0f));
    EXPECT_EQ(light.visuals.window_rounding, 10.0f);
    for (const gui::WidgetVisuals* w : {&light.visuals.noninteractive, &light.visuals.inactive,
                                        &light.visuals.hovered, &light.visuals.active, &light.visuals.open})
        EXPECT_EQ(w->rounding, 6.0f);

    h.app->shell.theme = StudioTheme::Blueprint;
    h.settle();
    EXPECT_TRUE(ctx.dark_mode());
    EXPECT_EQ(ctx.style().visuals.panel_fill, Color::rgb(11, 24, 44));
    EXPECT_EQ(ctx.stored_style(gui::ThemePreference::Light), light);  // left alone
    EXPECT_EQ(ctx.style().spacing, light.spacing);

    h.app->shell.theme = StudioTheme::PaperLight;
    h.settle();
    EXPECT_FALSE(ctx.dark_mode());
    EXPECT_EQ(ctx.style(), light);
    // Applying the same theme again changes nothing.
    apply_theme(ctx, StudioTheme::PaperLight);
    EXPECT_EQ(ctx.style(), light);

    // A style of the wrong brightness, whoever set it, lasts one frame.
    ctx.set_theme_preference(gui::ThemePreference::Dark);
    h.frame();
    EXPECT_FALSE(ctx.dark_mode());
    EXPECT_EQ(ctx.style(), light);
}

TEST(Themes, TheCanvasBarsAreOutlinedInTheNonInteractiveBorderColour) {
    const Color outlines[] = {Color::rgb(92, 52, 42), Color::rgb(36, 48, 66), Color::rgb(216, 224, 234),
                              Color::rgb(36, 68, 112)};
    for (int i = 0; i < 4; ++i) {
        const ThemeCase& c = kThemes[i];
        SCOPED_TRACE(c.name);
        GuiStartRecord start;
        start.theme = c.theme;
        AppHarness h(std::move(start));
        h.settle();
        const gui::WidgetRecord* area = h.last().widget(WidgetKind::Area, "canvas bars");
        ASSERT_NE(area, nullptr);
        const gui::Rect bar = area->rect;
        const gui::DrawnFrame drawn = h.ui.drawn();
        EXPECT_TRUE(test::draws_colour_in(drawn, bar, im(outlines[i])));
        const bool light = c.theme == StudioTheme::PaperLight;
        EXPECT_TRUE(test::draws_colour_in(
            drawn, bar,
            light ? gui::UnmultipliedRgba{255, 255, 255, 228} : gui::UnmultipliedRgba{15, 22, 33, 218}));
    }
}

}  // namespace
}  // namespace kinora::classic

namespace kinora::classic {
namespace {

// The accessibility rule's contrast ratio, written out here as the reference: sRGB channels linearised,
// luminance 0.2126 R + 0.7152 G + 0.0722 B, ratio (lighter + 0.05) / (darker + 0.05).
double wcag_ratio(gui::UnmultipliedRgba a, gui::UnmultipliedRgba b) {
    auto lum = [](gui::UnmultipliedRgba c) {
        auto lin = [](std::uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A glyph of the screen: its colour and its middle.
struct Glyph {
    gui::UnmultipliedRgba colour;
    gui::Point middle;
};

// The glyph triangles (their corners at a glyph's corners in the atlas) drawn inside `r`.
std::vector<Glyph> glyphs_in(const gui::DrawnFrame& drawn, const std::vector<gui::Rect>& glyph_rects,
                             const gui::Rect& r) {
    std::set<std::pair<float, float>> corners;
    for (const gui::Rect& g : glyph_rects)
        for (auto uv : {std::pair{g.left, g.top}, std::pair{g.right, g.top}, std::pair{g.right, g.bottom},
                        std::pair{g.left, g.bottom}})
            corners.insert(uv);
    std::vector<Glyph> out;
    for (const gui::DrawnTriangle& t : drawn.triangles) {
        const auto& v = t.corners;
        if (v[0].uv.x == v[1].uv.x && v[0].uv.x == v[2].uv.x && v[0].uv.y == v[1].uv.y) continue;
        bool glyph = true;
        for (const gui::DrawnVertex& q : v) glyph = glyph && corners.count({q.uv.x, q.uv.y}) > 0;
        if (!glyph) continue;
        if (v[0].colour.a == 0) continue;
        const gui::Point m{(v[0].pos.x + v[1].pos.x + v[2].pos.x) / 3.0f,
                           (v[0].pos.y + v[1].pos.y + v[2].pos.y) / 3.0f};
        if (m.x < r.left || m.x > r.right || m.y < r.top || m.y > r.bottom) continue;
        if (m.x < t.clip.left || m.y < t.clip.top || m.x >= t.clip.right || m.y >= t.clip.bottom) continue;
        out.push_back({v[0].colour, m});
    }
    return out;
}

// The texts that were faint, in every theme, as the screen shows them: the version beside
// the logo, the creation bar's "Mode:" over the canvas, and a slider's value (never under its knob). Each
// glyph reaches 4.5 : 1 against what is drawn under its middle.
TEST(Themes, FaintTextsReadOnWhatTheyAreDrawnOverInEveryTheme) {
    for (const ThemeCase& c : kThemes) {
        GuiStartRecord start;
        start.theme = c.theme;
        AppHarness h(std::move(start));
        // Wide enough for the toolbar to show the version, which a 1320-point window leaves out.
        h.ui = gui::Headless({1900.0f, 1000.0f});
        h.app->tools.tool = Tool::Belt;  // its creation bar starts with "Mode:"
        h.settle();
        struct Item {
            const char* what;
            const gui::WidgetRecord* widget;
        };
        const std::string version = fmt::format("v{}", kAppVersion);
        const gui::WidgetRecord* slider = nullptr;
        for (const gui::WidgetRecord* w : h.last().widgets_of(WidgetKind::Slider))
            if (w->id.find("vector_scale") != std::string::npos) slider = w;
        const Item items[] = {
            {"the version", h.last().widget(WidgetKind::Label, version)},
            {"Mode:", h.last().widget(WidgetKind::Label, "Mode:")},
            {"the vector scale slider", slider},
        };
        const gui::DrawnFrame drawn = h.ui.drawn();
        const std::vector<gui::Rect> glyph_rects = h.ui.glyph_rects();
        for (const Item& item : items) {
            ASSERT_NE(item.widget, nullptr) << c.name << ": " << item.what;
            const std::vector<Glyph> glyphs = glyphs_in(drawn, glyph_rects, item.widget->rect);
            ASSERT_GE(glyphs.size(), 4u) << c.name << ": " << item.what;
            double worst = 21.0;
            for (const Glyph& g : glyphs)
                worst = std::min(worst, wcag_ratio(g.colour, test::laid_over(drawn, g.middle)));
            EXPECT_GE(worst, 4.5) << c.name << ": " << item.what;
        }
    }
}

}  // namespace
}  // namespace kinora::classic
