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

void tool_palette(ClassicApp& app, gui::Context& ctx) {
    const Color ink = tool_column_look(ctx.style().visuals, app.view.theme).ink;
    gui::horizontal_wrapped(ctx, [&] {
        for (const ToolInfo& t : tool_table()) {
            const gui::Response r = gui::button(ctx, "",
                                                {.min_size = Point{22.0f, 22.0f},
                                                 .selected = app.tool == t.tool,
                                                 .small = true,
                                                 .id = std::string("tool ") + t.label});
            paint_tool_glyph(gui::Painter(ctx, r.rect), r.rect, t.glyph, ink);
            r.on_hover_text(ctx, fmt::format("{} ({}) — {}", t.label, t.key, t.hint));
            if (r.clicked) {
                app.tool = t.tool;
                app.draw_state = draw::Idle{};
            }
        }
    });
}

}  // namespace kinora::classic
