#pragma once

#include <functional>
#include <memory>

#include "gui_kit/context.h"
#include "gui_kit/input.h"
#include "gui_kit/runner.h"

namespace kinora::gui {

// Frames without SDL or OpenGL: the font atlas is built, the display has a size, and each frame runs
// the update on scripted input. Afterwards the frame's record tells which widget showed which text
// where, and what the painters drew.
class Headless {
public:
    explicit Headless(Point display_size = {1320.0f, 820.0f}, const FontConfig& fonts = {});

    Context& context() { return *ctx_; }
    // The input of the next frame starts as a copy of the last one with the events removed (the
    // pointer and held buttons stay), time advanced by dt.
    FrameInput next_input() const;
    // Runs one frame; returns its record.
    const FrameRecord& frame(const UpdateFn& update, const FrameInput& input);
    const FrameRecord& frame(const UpdateFn& update) { return frame(update, next_input()); }
    // A primary click at `pos`: pointer moves there, button down, button up (three frames). Returns the
    // record of the release frame.
    const FrameRecord& click(const UpdateFn& update, Point pos,
                             PointerButton button = PointerButton::Primary);
    // Runs frames until the layout is settled (measured widths take one frame); returns the last record.
    const FrameRecord& settle(const UpdateFn& update, int frames = 3);
    const FrameInput& last_input() const { return last_; }
    // The draw data of the last frame (vertices and texture coordinates of everything drawn).
    ImDrawData* draw_data() const { return draw_data_; }

private:
    std::unique_ptr<Context> ctx_{};
    FrameInput last_{};
    ImDrawData* draw_data_ = nullptr;
};

}  // namespace kinora::gui
