#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/panels.h"
#include "app/theme_look.h"
#include "canvas/annotations.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

constexpr float kButtonWidth = 50.0f;
constexpr float kTallButton = 42.0f;
// The least height that still holds a glyph above a label.
constexpr float kShortButton = 32.0f;
constexpr float kGap = 4.0f;
// What a rule between two groups adds to the column: its own gap below it (its line takes no height).
constexpr float kRuleHeight = kGap;
// Dear ImGui insets the handle 3 points each side: 12 leaves a 6-point handle.
constexpr float kScrollBarWidth = 12.0f;

// The height of the buttons in a column `room` points high: 42 where all fit, less where that lets all
// fit, else the least height (and the column scrolls).
float button_height(float room) {
    const auto rows = static_cast<float>(tool_table().size());
    const float fixed = (rows - 1.0f) * kGap + 2.0f * kRuleHeight;
    return std::clamp(std::floor((room - fixed) / rows), kShortButton, kTallButton);
}
float column_height(float button) {
    const auto rows = static_cast<float>(tool_table().size());
    return rows * button + (rows - 1.0f) * kGap + 2.0f * kRuleHeight;
}

// One button: the glyph above the label, blue while its tool is active. Shorter than 42 points, the glyph
// shrinks and moves up with the label so that the two never meet.
void tool_button(ToolState& tools, StudioTheme theme, gui::Context& ctx, const ToolInfo& t, Point size) {
    const gui::Response r = gui::hit_area(ctx, std::string("tool ") + t.label, size, t.label);
    const Rect b = r.rect;
    const gui::Painter painter = gui::Painter(ctx, b.shrink(-2.0f));
    const bool active = tools.tool == t.tool;
    const ToolColumnLook look = tool_column_look(ctx.style().visuals, theme);
    if (active) {
        painter.rect(b, 7.0f, look.active_fill, look.active_outline);
    } else if (r.hovered) {
        painter.rect(b, 7.0f, look.hover_fill, look.hover_outline);
    }
    const Color ink = active ? look.active_ink : look.ink;
    const float cx = b.center().x;
    const float shorter = kTallButton - size.y;
    const float glyph = std::min(22.0f, size.y - 14.0f);
    const float glyph_y = std::max(14.0f - shorter / 2.0f, 1.0f + glyph / 2.0f);
    paint_tool_glyph(painter, Rect::from_center_size({cx, b.top + glyph_y}, {glyph, glyph}), t.glyph, ink);
    painter.text({cx, b.bottom - (shorter > 0.0f ? 6.0f : 7.0f)}, gui::kCenterCenter, t.label,
                 {gui::FontFace::Proportional, 9.5f}, ink);
    r.on_hover_text(ctx, fmt::format("{} ({})\n{}", t.label, t.key, t.hint));
    // Every click, also on the active tool, drops what the canvas had pending.
    if (r.clicked) {
        tools.tool = t.tool;
        tools.gesture = gesture::Idle{};
    }
}

}  // namespace

// The tool column: one button per tool, with a rule above the shape tools and above the link tools. The
// buttons get shorter so that all of them show in the window's default height; in a shorter window the
// column scrolls, and the buttons make room beside them for a scroll bar a pointer can hold.
void tool_palette(ToolState& tools, StudioTheme theme, gui::Context& ctx) {
    const Point room = gui::available_size(ctx);
    const float height = button_height(room.y);
    const bool scrolls = column_height(height) > room.y + 0.5f;
    const float width = scrolls ? std::min(kButtonWidth, room.x - kScrollBarWidth - 2.0f) : kButtonWidth;
    // The bar's handle in the buttons' own ink, dimmed, so that it shows on every theme's panel.
    const gui::Color ink = tool_column_look(ctx.style().visuals, theme).ink;
    const auto unmultiplied = [](gui::Color c, std::uint8_t alpha) {
        const gui::UnmultipliedRgba u = gui::unmultiply(c);
        return gui::Color::from_unmultiplied(u.r, u.g, u.b, alpha);
    };
    const gui::ScrollOptions column{.max_height = std::max(40.0f, room.y),
                                    .bar_width = kScrollBarWidth,
                                    .bar_color = unmultiplied(ink, 140),
                                    .bar_hover_color = unmultiplied(ink, 230)};
    const auto buttons = [&] {
        gui::spacing_scope(ctx, {ctx.style().spacing.item_spacing.x, kGap}, [&] {
            for (const ToolInfo& t : tool_table()) {
                if (t.tool == Tool::Block || t.tool == Tool::Spring) gui::separator(ctx);
                tool_button(tools, theme, ctx, t, {width, height});
            }
        });
    };
    // A column that fits needs no scroll area (whose bar would show for a rounding of its content).
    if (scrolls) {
        gui::scroll_area(ctx, "tools", column, buttons);
    } else {
        buttons();
    }
}

}  // namespace kinora::classic
