/*
 * Builds the dark and light sets of colours and strokes and copies a chosen style into Dear ImGui.
 * `dark` and `light` fill a Visuals with literal values, `weak_text` works out a dimmer text
 * colour from the fills it has to be read on, and `apply_style` turns all of it into ImGui's
 * colour table and sizes. Values are copied, so a later change to a Style reaches ImGui's own
 * widgets only once `apply_style` runs again.
 */
#include "gui_kit/style.h"

#include <cmath>

#include "gui_kit/contrast.h"
#include "gui_kit/internal.h"

namespace kinora::gui {

namespace {

Color grey(std::uint8_t v) { return Color::rgb(v, v, v); }

// Takes the two fills as grey levels, first `fill` and then `weak`, followed by the background and
// foreground strokes; both fills come out opaque.
WidgetVisuals widget(std::uint8_t fill, std::uint8_t weak, Stroke bg, Stroke fg, float rounding,
                     float expansion) {
    return {grey(fill), grey(weak), bg, fg, rounding, expansion};
}

// ImGui blends with straight alpha while Color holds premultiplied channels, so the alpha is
// divided out first; without that, translucent colours would come out too dark. Channels then go
// from 0..255 to 0..1: a grey of 27 becomes about 0.106.
ImVec4 vec4(Color c) {
    const UnmultipliedRgba u = unmultiply(c);
    return ImVec4(u.r / 255.0f, u.g / 255.0f, u.b / 255.0f, u.a / 255.0f);
}

}  // namespace

Visuals Visuals::dark() {
    Visuals v;
    v.dark_mode = true;
    v.noninteractive = widget(27, 27, {1.0f, grey(60)}, {1.0f, grey(140)}, 2.0f, 0.0f);
    // The empty background stroke counts beyond this state: `apply_style` takes the border width
    // of ImGui's frames from the inactive state.
    v.inactive = widget(60, 60, {}, {1.0f, grey(180)}, 2.0f, 0.0f);
    v.hovered = widget(70, 70, {1.0f, grey(150)}, {1.5f, grey(240)}, 3.0f, 1.0f);
    v.active = widget(55, 55, {1.0f, grey(255)}, {2.0f, grey(255)}, 2.0f, 1.0f);
    // The one state here whose two fills differ: 27 for `fill`, 45 for `weak_fill`.
    v.open = widget(27, 45, {1.0f, grey(60)}, {1.0f, grey(210)}, 2.0f, 0.0f);
    v.selection_fill = Color::rgb(0, 92, 128);
    v.selection_stroke = {1.0f, Color::rgb(192, 222, 255)};
    v.hyperlink = Color::rgb(90, 170, 255);
    v.faint_bg = grey(32);
    v.extreme_bg = grey(10);
    v.code_bg = grey(64);
    v.warn = Color::rgb(255, 143, 0);
    v.error = Color::rgb(255, 0, 0);
    v.window_rounding = 6.0f;
    v.window_shadow = {{10.0f, 20.0f}, 15.0f, Color::from_unmultiplied(0, 0, 0, 96)};
    v.window_fill = grey(27);
    v.window_stroke = {1.0f, grey(60)};
    v.menu_rounding = 6.0f;
    v.panel_fill = grey(27);
    v.popup_shadow = {{6.0f, 10.0f}, 8.0f, Color::from_unmultiplied(0, 0, 0, 96)};
    v.text_cursor = {2.0f, Color::rgb(192, 222, 255)};
    return v;
}

Visuals Visuals::light() {
    Visuals v;
    v.dark_mode = false;
    v.noninteractive = widget(248, 248, {1.0f, grey(190)}, {1.0f, grey(80)}, 2.0f, 0.0f);
    v.inactive = widget(230, 230, {}, {1.0f, grey(60)}, 2.0f, 0.0f);
    v.hovered = widget(220, 220, {1.0f, grey(105)}, {1.5f, grey(0)}, 3.0f, 1.0f);
    v.active = widget(165, 165, {1.0f, grey(0)}, {2.0f, grey(0)}, 2.0f, 1.0f);
    v.open = widget(220, 220, {1.0f, grey(160)}, {1.0f, grey(0)}, 2.0f, 0.0f);
    v.selection_fill = Color::rgb(144, 209, 255);
    v.selection_stroke = {1.0f, Color::rgb(0, 83, 125)};
    v.hyperlink = Color::rgb(0, 155, 255);
    v.faint_bg = grey(242);
    v.extreme_bg = grey(255);
    v.code_bg = grey(230);
    v.warn = Color::rgb(255, 100, 0);
    v.error = Color::rgb(255, 0, 0);
    v.window_rounding = 6.0f;
    // The shadow's black has alpha 25 (about 0.10) where the dark set uses 96 (about 0.38).
    v.window_shadow = {{10.0f, 20.0f}, 15.0f, Color::from_unmultiplied(0, 0, 0, 25)};
    v.window_fill = grey(248);
    v.window_stroke = {1.0f, grey(190)};
    v.menu_rounding = 6.0f;
    v.panel_fill = grey(248);
    v.popup_shadow = {{6.0f, 10.0f}, 8.0f, Color::from_unmultiplied(0, 0, 0, 25)};
    v.text_cursor = {2.0f, Color::rgb(0, 83, 125)};
    return v;
}

Color Visuals::weak_text() const {
    // Half way from the text colour to the window fill, or nearer the text where that would no longer read
    // (4.5 : 1 at its strongest pixels) on the window, panel, faint or extreme fill (the darkest or lightest
    // a bar over the canvas comes to).
    const Color t = text(), w = window_fill;
    // `f` runs from 0, the text colour, to 1, the window fill. A text channel of 140 over a fill
    // of 27 gives 140 - 113 * 0.5 = 83.5 at one half, rounded to 84. For `f` within 0..1 the
    // result lies between the two channels, so the narrowing cast cannot overflow.
    auto mix = [&](double f) {
        auto m = [f](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
        };
        return Color::rgb(m(t.r, w.r), m(t.g, w.g), m(t.b, w.b));
    };
    // A colour passes when `readable_text_on` hands it back unchanged for each of the four fills;
    // one failing fill rejects it.
    auto reads = [&](Color c) {
        for (Color fill : {w, panel_fill, faint_bg, extreme_bg})
            if (readable_text_on(c, fill) != c) return false;
        return true;
    };
    // Besides skipping the search in the easy case, this establishes that 0.5 fails, which the
    // search relies on for its upper end.
    if (reads(mix(0.5))) return mix(0.5);
    // Bisection: `hi` is a fraction that failed, `lo` one that passed or the untested 0. Twelve
    // halvings narrow the gap to 0.5 / 4096, about 0.03 of a channel step over the full 0..255
    // range.
    double lo = 0.0, hi = 0.5;
    for (int i = 0; i < 12; ++i) {
        const double f = (lo + hi) / 2.0;
        (reads(mix(f)) ? lo : hi) = f;
    }
    // Returns the passing end, not the middle. If no fraction passed, `lo` is still 0 and the
    // result is the plain text colour.
    return mix(lo);
}

// Maps our visuals onto Dear ImGui's colour table and sizes. Buttons take the weak fills; frames of
// check boxes, sliders and drag values the fills, as the visuals' names say.
void apply_style(const Style& style) {
    const Visuals& v = style.visuals;
    // A fresh style rather than the current one, so nothing from an earlier call lingers.
    ImGuiStyle s;
    // ImGui's own palette goes in first, so entries not assigned below still suit the mode.
    if (v.dark_mode) {
        ImGui::StyleColorsDark(&s);
    } else {
        ImGui::StyleColorsLight(&s);
    }
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = vec4(v.text());
    c[ImGuiCol_TextDisabled] = vec4(v.weak_text());
    c[ImGuiCol_WindowBg] = vec4(v.window_fill);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec4(v.window_fill);
    c[ImGuiCol_Border] = vec4(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = vec4(v.inactive.fill);
    c[ImGuiCol_FrameBgHovered] = vec4(v.hovered.fill);
    c[ImGuiCol_FrameBgActive] = vec4(v.active.fill);
    c[ImGuiCol_TitleBg] = vec4(v.window_fill);
    c[ImGuiCol_TitleBgActive] = vec4(v.window_fill);
    c[ImGuiCol_TitleBgCollapsed] = vec4(v.window_fill);
    c[ImGuiCol_MenuBarBg] = vec4(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = vec4(v.inactive.fill);
    c[ImGuiCol_ScrollbarGrabHovered] = vec4(v.hovered.fill);
    c[ImGuiCol_ScrollbarGrabActive] = vec4(v.active.fill);
    c[ImGuiCol_CheckMark] = vec4(v.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = vec4(v.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = vec4(v.active.fg_stroke.color);
    c[ImGuiCol_Button] = vec4(v.inactive.weak_fill);
    c[ImGuiCol_ButtonHovered] = vec4(v.hovered.weak_fill);
    c[ImGuiCol_ButtonActive] = vec4(v.active.weak_fill);
    // Shared with the active tab and the histogram bars, so a change to the selection fill shows
    // in all of them.
    c[ImGuiCol_Header] = vec4(v.selection_fill);
    c[ImGuiCol_HeaderHovered] = vec4(v.hovered.weak_fill);
    c[ImGuiCol_HeaderActive] = vec4(v.active.weak_fill);
    c[ImGuiCol_Separator] = vec4(v.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = vec4(v.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = vec4(v.active.bg_stroke.color);
    // The grip stays invisible until it is hovered or dragged.
    c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripHovered] = vec4(v.hovered.bg_stroke.color);
    c[ImGuiCol_ResizeGripActive] = vec4(v.active.bg_stroke.color);
    c[ImGuiCol_Tab] = vec4(v.inactive.weak_fill);
    c[ImGuiCol_TabHovered] = vec4(v.hovered.weak_fill);
    c[ImGuiCol_TabActive] = vec4(v.selection_fill);
    c[ImGuiCol_PlotHistogram] = vec4(v.selection_fill);
    c[ImGuiCol_PlotLines] = vec4(v.text());
    c[ImGuiCol_TableHeaderBg] = vec4(v.faint_bg);
    c[ImGuiCol_TableBorderStrong] = vec4(v.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableBorderLight] = vec4(v.noninteractive.bg_stroke.color);
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = vec4(v.faint_bg);
    c[ImGuiCol_TextSelectedBg] = vec4(v.selection_fill.with_alpha(160));
    c[ImGuiCol_NavHighlight] = vec4(v.selection_stroke.color);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.35f);

    s.WindowRounding = v.window_rounding;
    s.ChildRounding = v.window_rounding;
    s.PopupRounding = v.menu_rounding;
    // ImGui keeps one frame rounding for all states, so the inactive one stands for them; the
    // hovered state's 3.0 has no effect here.
    s.FrameRounding = v.inactive.rounding;
    s.GrabRounding = v.inactive.rounding;
    s.TabRounding = v.inactive.rounding;
    s.ScrollbarRounding = v.inactive.rounding;
    s.WindowBorderSize = v.window_stroke.width;
    s.PopupBorderSize = v.window_stroke.width;
    // Also a single width for all states: the hovered and active background strokes do not give
    // ImGui's frames a border.
    s.FrameBorderSize = v.inactive.bg_stroke.visible() ? v.inactive.bg_stroke.width : 0.0f;
    s.ItemSpacing = to_imgui(style.spacing.item_spacing);
    s.ItemInnerSpacing = ImVec2(style.spacing.item_spacing.x * 0.75f, style.spacing.item_spacing.y);
    s.FramePadding = to_imgui(style.spacing.button_padding);
    // ImGui pads both sides of an axis alike, so the left and top margins also serve for right and
    // bottom.
    s.WindowPadding = ImVec2(style.spacing.window_margin.left, style.spacing.window_margin.top);
    s.IndentSpacing = style.spacing.indent;
    s.ScrollbarSize = style.spacing.scroll_bar_width;
    s.WindowMinSize = ImVec2(16, 16);
    s.WindowTitleAlign = ImVec2(0.0f, 0.5f);
    s.SelectableTextAlign = ImVec2(0.0f, 0.5f);
    s.AntiAliasedLines = true;
    s.AntiAliasedFill = true;
    // Replaces the current context's whole style, so a context must be current, and sizes set
    // directly on ImGui's style beforehand are lost.
    ImGui::GetStyle() = s;
}

}  // namespace kinora::gui
