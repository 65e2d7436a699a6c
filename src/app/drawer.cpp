#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/panels.h"
#include "gui_kit/gui_kit.h"

namespace kinora::classic {

using gui::Color;
using gui::Point;
using gui::Rect;

void telemetry_drawer(ClassicApp& app, gui::Context& ctx, FrameRequests& req) {
    std::size_t samples = 0;
    for (const auto& [id, queue] : app.runtime.body_samples) samples += queue.size();
    gui::horizontal(ctx, [&] {
        gui::label(ctx, gui::RichText("Telemetry").as_strong());
        gui::label(ctx, gui::RichText(fmt::format("{} samples recorded", samples)).as_weak());
        if (gui::button(ctx, "Export CSV").clicked) req.work = FileWork::Csv;
    });
}

}  // namespace kinora::classic
