#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gui_kit/context.h"
#include "gui_kit/input.h"
#include "gui_kit/runner.h"

namespace kinora::gui {

// What a frame put on the screen, as its draw lists hold it: every vertex in the order it was written, and
// every triangle in drawing order with the rectangle it is clipped to.
struct DrawnVertex {
    Point pos{};
    Point uv{};  // in the font atlas for glyphs; solid fills sit on one white texel
    UnmultipliedRgba colour{};
};

struct DrawnTriangle {
    std::array<DrawnVertex, 3> corners{};
    Rect clip{};
};

struct DrawnFrame {
    std::vector<DrawnVertex> vertices{};
    std::vector<DrawnTriangle> triangles{};
};

// A glyph of a baked font: its rectangle in the atlas and its quad, placed from the pen at the top of the
// line, in pixels of the baked size.
struct BakedGlyph {
    Rect uv{};
    Rect quad{};
    float advance = 0.0f;
};

// The font atlas's coverage, one byte a pixel, rows top first.
struct AtlasCoverage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> alpha{};
};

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

    // What the last frame drew.
    DrawnFrame drawn() const;
    // The font that text of `spec` is drawn from: its baked size in pixels, and its glyph for `code` as
    // the atlas numbers it (wide symbols by their private-use stand-ins), none when it has no such glyph.
    float baked_size(const FontSpec& spec) const;
    std::optional<BakedGlyph> glyph(const FontSpec& spec, char32_t code) const;
    // The atlas rectangles of every glyph of every baked font.
    std::vector<Rect> glyph_rects() const;
    AtlasCoverage atlas_coverage() const;
    // Runs a frame that hands Dear ImGui an item of no size, which its own checks refuse: tests see that
    // such a fault stops the program instead of passing unseen.
    void refused_item_frame();

private:
    std::unique_ptr<Context> ctx_{};
    FrameInput last_{};
    ImDrawData* draw_data_ = nullptr;
};

}  // namespace kinora::gui
