#include "app/canvas_tools.h"

// The Electric tool and the wires dragged from circuit-box pins and dynamos. Not built yet: the tool's
// press places nothing, and a wire dragged from a pin (the Select tool starts one) ends where it is
// dropped without connecting anything.
namespace kinora::classic {

void electric_tool_press(ClassicApp&, const ToolInput&) {}

bool electric_tool_release(ClassicApp&, const DrawState& taken, const ToolInput&) {
    return std::holds_alternative<draw::PinWire>(taken) || std::holds_alternative<draw::DynamoWire>(taken) ||
           std::holds_alternative<draw::PumpDrag>(taken);
}

}  // namespace kinora::classic
