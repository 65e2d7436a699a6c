/*
 * Turns the chosen theme into the toolkit's style and into the colours of the panels that draw
 * themselves. `apply_theme` starts from the toolkit's light or dark visuals, lays the palette from
 * `colours` over them and makes the result current. `tool_column_look` and `canvas_bar_outline`
 * take colours back out of the visuals they are given, so they match a theme only once its style
 * is applied. The ink and the canvas bars' fill follow the theme argument instead.
 */
#include "app/classic_app.h"
#include "app/theme_look.h"

namespace kinora::classic {

namespace {

using gui::Color;

// `colours` fills this by position, and nearly every member is a `Color`, so reordering members or
// values still compiles but swaps colours on screen.
struct ThemeColours {
    Color panel, window, faint, extreme, noninteractive_fill, noninteractive_stroke, inactive_fill,
        inactive_stroke, hovered_fill;
    // Empty keeps the hover outline of the toolkit's base visuals, as Blueprint does.
    std::optional<Color> hovered_stroke;
    Color active_fill, selection_fill, selection_stroke;
};

ThemeColours colours(StudioTheme theme) {
    auto c = Color::rgb;
    switch (theme) {
        case StudioTheme::SlateDark:
            return {c(15, 20, 28),  c(19, 25, 35),  c(20, 27, 38),   c(10, 14, 20), c(22, 30, 42),
                    c(36, 48, 66),  c(26, 35, 49),  c(42, 56, 76),   c(38, 51, 70), c(76, 108, 148),
                    c(234, 88, 12), c(34, 98, 168), c(224, 242, 254)};
        case StudioTheme::PaperLight:
            return {c(245, 247, 250), c(255, 255, 255), c(238, 242, 247), c(255, 255, 255), c(255, 255, 255),
                    c(216, 224, 234), c(255, 255, 255), c(203, 213, 225), c(236, 243, 252), c(100, 145, 210),
                    c(37, 99, 235),   c(37, 99, 235),   c(255, 255, 255)};
        case StudioTheme::Blueprint:
            return {c(11, 24, 44),   c(14, 30, 54),  c(16, 34, 60),   c(8, 18, 34),   c(18, 38, 68),
                    c(36, 68, 112),  c(22, 45, 78),  c(44, 82, 132),  c(30, 62, 104), std::nullopt,
                    c(14, 165, 233), c(2, 132, 199), c(255, 255, 255)};
        case StudioTheme::LiquidOchre:
        // Sharing the default with a real theme gives a value outside the enum a complete palette.
        default:
            return {c(20, 12, 16),   c(24, 14, 19),  c(30, 18, 22),   c(11, 7, 10),  c(34, 20, 25),
                    c(92, 52, 42),   c(42, 24, 29),  c(112, 64, 48),  c(66, 36, 38), c(255, 166, 118),
                    c(255, 138, 76), c(194, 78, 30), c(255, 232, 216)};
    }
}

}  // namespace

void apply_theme(gui::Context& ctx, StudioTheme theme) {
    const bool light = theme == StudioTheme::PaperLight;
    gui::Style style = ctx.style();
    gui::Visuals v = light ? gui::Visuals::light() : gui::Visuals::dark();
    // For `open`, the rounding is the only thing changed; its colours stay those of the base
    // visuals.
    for (gui::WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open})
        w->rounding = 6.0f;
    v.window_rounding = 10.0f;
    const ThemeColours t = colours(theme);
    v.panel_fill = t.panel;
    v.window_fill = t.window;
    v.faint_bg = t.faint;
    v.extreme_bg = t.extreme;
    v.noninteractive.fill = t.noninteractive_fill;
    v.noninteractive.bg_stroke = {1.0f, t.noninteractive_stroke};
    v.inactive.fill = t.inactive_fill;
    v.inactive.bg_stroke = {1.0f, t.inactive_stroke};
    v.hovered.fill = t.hovered_fill;
    if (t.hovered_stroke) v.hovered.bg_stroke = {1.0f, *t.hovered_stroke};
    v.active.fill = t.active_fill;
    v.selection_fill = t.selection_fill;
    v.selection_stroke = {1.0f, t.selection_stroke};
    style.visuals = v;
    // Spacing is assigned, not scaled, so applying a theme again gives the same sizes.
    style.spacing.item_spacing = {6.0f, 5.0f};
    style.spacing.button_padding = {9.0f, 5.0f};
    style.spacing.window_margin = gui::Margin::same(12.0f);
    // Both calls below need the same preference, or the style would be set for one mode while the
    // other is selected.
    const gui::ThemePreference which = light ? gui::ThemePreference::Light : gui::ThemePreference::Dark;
    ctx.set_style(which, style);
    ctx.set_theme_preference(which);
}

ToolColumnLook tool_column_look(const gui::Visuals& visuals, StudioTheme theme) {
    ToolColumnLook look;
    look.fill = visuals.panel_fill;
    look.hover_fill = visuals.hovered.fill;
    // Only the colour comes from the visuals; the width is fixed here.
    look.hover_outline = {1.0f, visuals.hovered.bg_stroke.color};
    look.active_fill = Color::rgb(37, 99, 235);
    look.active_outline = {1.4f, Color::rgb(147, 197, 253)};
    look.ink = theme == StudioTheme::PaperLight ? Color::rgb(36, 48, 66) : Color::rgb(214, 226, 242);
    look.active_ink = Color::white();
    return look;
}

gui::Color canvas_bar_fill(StudioTheme theme) {
    // Alpha 228 is about 89 % opaque and 218 about 85 %, so the canvas shows faintly through the
    // bars.
    return theme == StudioTheme::PaperLight ? Color::from_unmultiplied(255, 255, 255, 228)
                                            : Color::from_unmultiplied(15, 22, 33, 218);
}

gui::Stroke canvas_bar_outline(const gui::Visuals& visuals) {
    return {1.0f, visuals.noninteractive.bg_stroke.color};
}

}  // namespace kinora::classic
