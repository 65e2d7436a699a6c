#pragma once

// Runs one headless frame with a painter over the whole canvas and returns what it drew.
#include <functional>
#include <string>
#include <vector>

#include "gui_kit/gui_kit.h"

namespace kinora::test {

inline const gui::FrameRecord& paint_frame(gui::Headless& ui,
                                           const std::function<void(const gui::Painter&)>& paint) {
    return ui.frame([&](gui::Context& ctx) {
        gui::central_panel(ctx, std::nullopt, [&] { paint(gui::Painter(ctx, ctx.screen_rect())); });
    });
}

inline std::vector<const gui::ShapeRecord*> shapes_of(const gui::FrameRecord& rec, gui::ShapeKind kind) {
    return rec.shapes_of(kind);
}

inline std::vector<std::string> texts_of(const gui::FrameRecord& rec) {
    std::vector<std::string> out;
    for (const gui::ShapeRecord* s : rec.texts()) out.push_back(s->text);
    return out;
}

}  // namespace kinora::test
