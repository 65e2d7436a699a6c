#include <fmt/format.h>

#include <algorithm>

#include "app/panels.h"
#include "app/theme_look.h"
#include "canvas/annotations.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

namespace {

constexpr Point kButtonSize{50.0f, 42.0f};

// One square button: the glyph above the label, blue while its tool is active.
void tool_button(ClassicApp& app, gui::Context& ctx, const ToolInfo& t) {
    const gui::Response r = gui::hit_area(ctx, std::string("tool ") + t.label, kButtonSize, t.label);
    const Rect b = r.rect;
    const gui::Painter painter = gui::Painter(ctx, b.shrink(-2.0f));
    const bool active = app.tool == t.tool;
    const ToolColumnLook look = tool_column_look(ctx.style().visuals, app.view.theme);
    if (active) {
        painter.rect(b, 7.0f, look.active_fill, look.active_outline);
    } else if (r.hovered) {
        painter.rect(b, 7.0f, look.hover_fill, look.hover_outline);
    }
    const Color ink = active ? look.active_ink : look.ink;
    const float cx = b.center().x;
    paint_tool_glyph(painter, Rect::from_center_size({cx, b.top + 14.0f}, {22.0f, 22.0f}), t.glyph, ink);
    painter.text({cx, b.bottom - 7.0f}, gui::kCenterCenter, t.label, {gui::FontFace::Proportional, 9.5f},
                 ink);
    r.on_hover_text(ctx, fmt::format("{} ({})\n{}", t.label, t.key, t.hint));
    // Every click, also on the active tool, drops what the canvas had pending.
    if (r.clicked) {
        app.tool = t.tool;
        app.draw_state = draw::Idle{};
    }
}

}  // namespace

// The tool column: one button per tool in a column that scrolls when the window is too short, with a
// rule above the shape tools and above the link tools. The buttons leave the column 2 px, which is all
// the scroll bar gets: a wider one would cut their right edge off.
void tool_palette(ClassicApp& app, gui::Context& ctx) {
    const gui::ScrollOptions column{.max_height = std::max(40.0f, gui::available_size(ctx).y),
                                    .bar_width = 2.0f};
    gui::scroll_area(ctx, "tools", column, [&] {
        gui::spacing_scope(ctx, {ctx.style().spacing.item_spacing.x, 4.0f}, [&] {
            for (const ToolInfo& t : tool_table()) {
                if (t.tool == Tool::Block || t.tool == Tool::Spring) gui::separator(ctx);
                tool_button(app, ctx, t);
            }
        });
    });
}

}  // namespace kinora::classic
