#include "app/canvas_tools.h"

// The Spring, Cable, Belt, Rod, Pin/Motor and Force tools. Their gestures are not built yet: a press
// starts nothing, so the canvas stays idle and every other tool keeps working.
namespace kinora::classic {

void link_tool_press(ClassicApp&, const ToolInput&) {}

void link_tool_frame(ClassicApp&, const ToolInput&) {}

bool link_tool_release(ClassicApp&, const DrawState& taken, const ToolInput&) {
    return std::holds_alternative<draw::LinkDrag>(taken) || std::holds_alternative<draw::ForceDrag>(taken);
}

}  // namespace kinora::classic
