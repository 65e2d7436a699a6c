#pragma once

// The colours the panels around the canvas take from the applied theme, for the panels that draw their
// own frames and buttons instead of the toolkit's.
#include "gui_kit/style.h"
#include "services/theme.h"

namespace kinora::classic {

struct ToolColumnLook {
    gui::Color fill;            // the column's panel fill
    gui::Color hover_fill;      // an inactive button under the pointer
    gui::Stroke hover_outline;  // 1 px
    gui::Color active_fill;
    gui::Stroke active_outline;  // 1.4 px
    gui::Color ink;              // glyph and label of the inactive buttons
    gui::Color active_ink;
};
ToolColumnLook tool_column_look(const gui::Visuals& visuals, StudioTheme theme);

// The canvas's floating bars: their fill by theme and the non-interactive widgets' 1 px outline.
gui::Color canvas_bar_fill(StudioTheme theme);
gui::Stroke canvas_bar_outline(const gui::Visuals& visuals);

}  // namespace kinora::classic
