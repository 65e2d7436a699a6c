#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "gui_kit/context.h"
#include "gui_kit/fonts.h"
#include "gui_kit/types.h"

struct ImDrawList;

namespace kinora::gui {

// Which draw list a painter adds to.
enum class Layer : std::uint8_t {
    Window,      // the current window or panel (below its later widgets)
    Background,  // under every window
    Foreground,  // over every window
};

// The part of the segment from (ax, ay) to (bx, by) inside `r` widened by `margin`, as the fractions
// (from, to) of the way along it; none when it misses. Worked in doubles, so ends far outside cost no
// precision.
std::optional<std::pair<double, double>> clip_segment(double ax, double ay, double bx, double by,
                                                      const Rect& r, double margin = 0.0);

// How a rectangle's outline sits on its edge.
enum class StrokeAlign : std::uint8_t { Centered, Inside };

// Draws shapes and text clipped to a rectangle. Colours are premultiplied (see Color). Every call is
// recorded in the frame record while the context records.
class Painter {
public:
    Painter(Context& ctx, Rect clip, Layer layer = Layer::Window);

    Rect clip_rect() const { return clip_; }

    void line(Point a, Point b, Stroke stroke) const;
    // An open path, or closed when `closed`. A path of fewer than two points draws nothing.
    void polyline(std::span<const Point> points, Stroke stroke, bool closed = false) const;
    // Dashes of `dash` points every `dash + gap` points from `a`, the last one cut at `b`; only the dashes
    // that reach the clip rectangle are drawn, cut at its edge (widened by the stroke).
    void dashed_line(Point a, Point b, Stroke stroke, float dash, float gap) const;
    void circle(Point center, float radius, Color fill, Stroke stroke = {}) const;
    void circle_filled(Point center, float radius, Color fill) const { circle(center, radius, fill); }
    void circle_stroke(Point center, float radius, Stroke stroke) const {
        circle(center, radius, Color::transparent(), stroke);
    }
    void rect(Rect r, float rounding, Color fill, Stroke stroke = {},
              StrokeAlign align = StrokeAlign::Centered) const;
    void rect_filled(Rect r, float rounding, Color fill) const { rect(r, rounding, fill); }
    void rect_stroke(Rect r, float rounding, Stroke stroke, StrokeAlign align = StrokeAlign::Centered) const {
        rect(r, rounding, Color::transparent(), stroke, align);
    }
    // A convex polygon in either winding, filled then stroked (closed).
    void convex_polygon(std::span<const Point> points, Color fill, Stroke stroke = {}) const;

    // Text placed so that its `anchor` corner or centre lies on `pos`; lines split at '\n' are aligned
    // to each other by the anchor's x. Returns the laid-out text's rectangle.
    Rect text(Point pos, Align2 anchor, std::string_view text, FontSpec font, Color color) const;
    Point text_size(std::string_view text, FontSpec font) const;

    void image(TextureId texture, Rect r, Rect uv = {0.0f, 0.0f, 1.0f, 1.0f}, Color tint = Color::white(),
               float rounding = 0.0f) const;

private:
    void push_clip() const;
    void pop_clip() const;
    void record(ShapeRecord shape) const;

    Context* ctx_{};
    Rect clip_{};
    ImDrawList* list_{};
};

}  // namespace kinora::gui
