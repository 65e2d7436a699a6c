#pragma once

#include "gui_kit/types.h"

namespace kinora::gui {

// How one widget state looks.
struct WidgetVisuals {
    Color fill{};        // background of check boxes, sliders, text fields, ...
    Color weak_fill{};   // background of buttons
    Stroke bg_stroke{};  // the widget's outline
    Stroke fg_stroke{};  // text and icons
    float rounding = 2.0f;
    float expansion = 0.0f;  // not drawn by the toolkit beneath; kept so a style reads back as set
    friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct Shadow {
    Point offset{};
    float blur = 0.0f;
    Color color{};
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A plain record of colours and radii: the application fills it from its theme; `apply_style` maps it
// onto the toolkit's own style. Shadows are kept but not drawn (the toolkit beneath has none).
struct Visuals {
    bool dark_mode = true;
    WidgetVisuals noninteractive{};
    WidgetVisuals inactive{};
    WidgetVisuals hovered{};
    WidgetVisuals active{};
    WidgetVisuals open{};
    Color selection_fill{};
    Stroke selection_stroke{};
    Color hyperlink{};
    Color faint_bg{};    // stripes of striped grids
    Color extreme_bg{};  // text edit backgrounds
    Color code_bg{};
    Color warn{};
    Color error{};
    float window_rounding = 6.0f;
    Shadow window_shadow{};
    Color window_fill{};
    Stroke window_stroke{};
    float menu_rounding = 6.0f;
    Color panel_fill{};
    Shadow popup_shadow{};
    Stroke text_cursor{};
    friend bool operator==(const Visuals&, const Visuals&) = default;

    // The standard sets a theme starts from.
    static Visuals dark();
    static Visuals light();
    // The text colour for normal labels (the non-interactive foreground).
    Color text() const { return noninteractive.fg_stroke.color; }
    Color strong_text() const { return dark_mode ? Color::white() : Color::black(); }
    // Dimmer than the text, yet 4.5 : 1 on the window, panel, faint and extreme fills.
    Color weak_text() const;
};

struct Spacing {
    Point item_spacing{8.0f, 3.0f};
    Point button_padding{4.0f, 1.0f};
    Margin window_margin = Margin::same(6.0f);
    float indent = 18.0f;
    float interact_height = 18.0f;  // the least height of a row of widgets
    float scroll_bar_width = 8.0f;
    friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Style {
    Visuals visuals = Visuals::dark();
    Spacing spacing{};
    friend bool operator==(const Style&, const Style&) = default;
};

enum class ThemePreference : std::uint8_t { Dark, Light };

}  // namespace kinora::gui
