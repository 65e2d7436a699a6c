/*
 * Edits a cogwheel's tooth count in place, through a row of fixed choices or a minus, drag and
 * plus stepper; both write to the caller's count and report a change by their return value.
 */
#include "app/tooth_widgets.h"

#include <fmt/format.h>

#include <algorithm>

namespace kinora::classic {

bool tooth_count_chips(gui::Context& ctx, std::uint32_t& teeth, std::span<const std::uint32_t> counts) {
    bool changed = false;
    for (const std::uint32_t c : counts) {
        if (gui::selectable_label(ctx, c == teeth, fmt::format("{}T", c)).clicked) {
            teeth = c;
            changed = true;
        }
    }
    return changed;
}

bool teeth_stepper(gui::Context& ctx, std::uint32_t& teeth) {
    bool changed = false;
    if (gui::button(ctx, "−", {.id = "teeth minus"}).clicked && teeth > kMinTeeth) {
        --teeth;
        changed = true;
    }
    // The drag works on a copy already in range, which reaches `teeth` only when the drag changed
    // it.
    std::uint32_t shown = std::clamp(teeth, kMinTeeth, kMaxTeeth);
    if (gui::drag_value(ctx, shown, {.speed = 0.25, .min = kMinTeeth, .max = kMaxTeeth, .id = "teeth"})
            .changed) {
        teeth = shown;
        changed = true;
    }
    if (gui::button(ctx, "+", {.id = "teeth plus"}).clicked && teeth < kMaxTeeth) {
        ++teeth;
        changed = true;
    }
    // Brings in a count that arrived out of range: 70 leaves as 64, yet with no control used the
    // result stays false.
    teeth = std::clamp(teeth, kMinTeeth, kMaxTeeth);
    return changed;
}

}  // namespace kinora::classic
