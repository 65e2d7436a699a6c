#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "gui_kit/context.h"
#include "gui_kit/fonts.h"
#include "gui_kit/layout.h"
#include "gui_kit/types.h"

namespace kinora::gui {

// A text with its look. Unset fields take the style's values.
struct RichText {
    std::string text{};
    std::optional<FontSpec> font{};
    std::optional<Color> color{};
    bool strong = false;  // the bold face and the strong text colour
    bool weak = false;    // the weak text colour
    bool monospace = false;
    bool heading = false;
    bool small = false;
    std::optional<float> size{};  // overrides the size of the chosen face
    bool framed_line = false;     // a label sits on the text line of framed widgets beside it (captions)

    RichText() = default;
    RichText(std::string_view t) : text(t) {}
    RichText(const char* t) : text(t) {}
    RichText(std::string t) : text(std::move(t)) {}
    RichText& with_color(Color c) {
        color = c;
        return *this;
    }
    RichText& with_size(float s) {
        size = s;
        return *this;
    }
    RichText& as_strong() {
        strong = true;
        return *this;
    }
    RichText& as_weak() {
        weak = true;
        return *this;
    }
    RichText& as_monospace() {
        monospace = true;
        return *this;
    }
    RichText& as_heading() {
        heading = true;
        return *this;
    }
    RichText& as_small() {
        small = true;
        return *this;
    }
    RichText& on_framed_line() {
        framed_line = true;
        return *this;
    }
    // The font this text is drawn in.
    FontSpec resolved_font() const;
};

// Labels. `wrap` breaks long text at the available width.
Response label(Context& ctx, const RichText& text, bool wrap = false);
Response heading(Context& ctx, std::string_view text);
// A label whose text is selected-looking when `selected`, clicked like a button (tabs, lists).
Response selectable_label(Context& ctx, bool selected, const RichText& text);

struct ButtonOptions {
    std::optional<Point> min_size{};
    std::optional<Color> fill{};
    std::optional<Stroke> stroke{};
    bool selected = false;            // drawn in the selection colours
    bool small = false;               // no vertical padding
    bool frame = true;                // false: only the text, with a hover background
    std::optional<std::string> id{};  // a stable id when the label changes
};
Response button(Context& ctx, const RichText& text, const ButtonOptions& options = {});
// A texture as a button of exactly `size`, its corners rounded by `rounding`; it lightens while hovered.
Response image_button(Context& ctx, TextureId texture, Point size, std::string_view id,
                      float rounding = 0.0f);

Response checkbox(Context& ctx, bool& value, const RichText& text);

// Drag values: drag to change by `speed` per point, click to type. A typed result that is not a finite
// number (nan, inf) leaves the value as it was; the result is clamped into [min, max].
struct DragOptions {
    double speed = 1.0;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    int decimals = -1;  // -1: as many as the speed needs (at least 0, at most 6)
    // A value too small for those decimals shows its first two significant digits (densities, where
    // 3.5e-11 is no 0).
    bool small_values = false;
    std::string prefix{};
    std::string suffix{};
    std::optional<std::string> id{};
    float width = 0.0f;  // 0: the toolkit's default
};
Response drag_value(Context& ctx, double& value, const DragOptions& options = {});
Response drag_value(Context& ctx, float& value, const DragOptions& options = {});
Response drag_value(Context& ctx, int& value, const DragOptions& options = {});
Response drag_value(Context& ctx, std::uint32_t& value, const DragOptions& options = {});

struct SliderOptions {
    double min = 0.0;
    double max = 1.0;
    bool logarithmic = false;
    int decimals = 2;
    std::string text{};    // a label after the slider
    std::string suffix{};  // after the number
    bool integer = false;
    float width = 0.0f;
    std::optional<std::string> id{};
};
// Keeps the value inside [min, max]; a typed non-finite result leaves the value unchanged too.
Response slider(Context& ctx, double& value, const SliderOptions& options);
Response slider(Context& ctx, float& value, const SliderOptions& options);
Response slider(Context& ctx, int& value, const SliderOptions& options);

struct ComboOptions {
    float width = 0.0f;
};
// A closed box showing `selected_text`; when opened, `body` draws the choices (selectable_label).
Response combo_box(Context& ctx, std::string_view id, std::string_view selected_text,
                   const ComboOptions& options, const Body& body);

// Edits an opaque colour (alpha kept) with a swatch button and a picker pop-up.
Response color_button(Context& ctx, std::string_view id, Color& color);

struct TextFieldOptions {
    std::string hint{};
    float width = 0.0f;  // 0: the rest of the row (a line of its own in a wrapped row)
    bool multiline = false;
    int rows = 4;
    bool monospace = false;
    bool request_focus = false;
    std::optional<std::string> id{};
};
Response text_field(Context& ctx, std::string& text, const TextFieldOptions& options = {});

// Coloured, underlined text that opens `url` when clicked (with the hand pointer while hovered).
Response hyperlink(Context& ctx, std::string_view text, std::string_view url);
Response progress_bar(Context& ctx, float fraction, std::string_view text, float width = 0.0f);
// A turning arc that asks for repaints while shown.
Response spinner(Context& ctx, float size = 0.0f);

// A tooltip at the pointer (call while the thing it explains is hovered).
void tooltip(Context& ctx, std::string_view text);

}  // namespace kinora::gui
