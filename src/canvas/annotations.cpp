/*
 * Draws the marks that lie over the canvas: boxed text labels, arrows, the ruler's measurement and
 * the tool icons. Nothing is kept between calls, and positions are screen pixels except for the
 * ruler's two world points, which the camera converts first. Arrows and the ruler draw their lines
 * at once, but their text takes one of two ways: into the CanvasLabels when the caller passes one,
 * or straight to paint_label when the pointer is null. Arrow placement and paint_label measure the
 * box with the same function, so the gap worked out for a label matches the box that is drawn.
 */
#include "canvas/annotations.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "gui_kit/contrast.h"
#include "model/angles.h"
#include "model/text.h"

namespace kinora {

using gui::Point;
using gui::Rect;
using gui::Stroke;

namespace {

// Measuring and drawing share this font; a different one in either place would leave the text off
// centre in its box or running out of it.
constexpr gui::FontSpec kLabelFont{gui::FontFace::Proportional, 10.5f};
constexpr gui::Color kRulerBlue = gui::Color::rgb(56, 189, 248);

// How far beyond the tip, along the arrow, a label box of `size` beside it (6 px to the side) must stand
// so that the tip, and with it the head behind it, lies outside the box: at least 10 px, more for a wide
// box on a slanting or level arrow.
float label_reach(Point u, Point n, Point size) {
    // The box centre sits at u * reach + n * kSide from the tip, and kSide must equal the 6 px
    // that paint_arrow uses. The tip is outside as soon as it clears the box on one screen axis,
    // so the smaller of the two axis results is enough.
    constexpr float kSide = 6.0f, kGap = 1.0f;
    float reach = std::numeric_limits<float>::infinity();
    const float half[] = {size.x / 2.0f + kGap, size.y / 2.0f + kGap};
    const float along[] = {u.x, u.y}, across[] = {n.x, n.y};
    for (int axis = 0; axis < 2; ++axis) {
        const float a = std::fabs(along[axis]);
        // An axis the arrow hardly moves along can't separate the box from the tip, and dividing
        // by it would blow up.
        if (a < 1e-4f) continue;
        // The sideways shift counts in the arrow's own sense on this axis: positive when it
        // already carries the box away from the tip, which shortens the reach, negative when it
        // carries the box back.
        const float side = along[axis] > 0.0f ? across[axis] : -across[axis];
        // For a 47 by 15.5 px box and a level arrow, only x counts: (23.5 + 1 - 0) / 1 = 24.5 px.
        // For an upright arrow only y counts: 7.75 + 1 = 8.75 px, which the floor below raises to
        // 10.
        reach = std::min(reach, (half[axis] - kSide * side) / a);
    }
    return std::isfinite(reach) ? std::max(reach, 10.0f) : 10.0f;
}

}  // namespace

Point label_box_size(const gui::Painter& painter, std::string_view text) {
    // The padding is twice the text offset in paint_label, 3.5 px at each side and 1.75 px above
    // and below, so the two must change together. A text of 40 by 12 px gets a box of 47 by 15.5
    // px.
    return painter.text_size(text, kLabelFont) + Point{7.0f, 3.5f};
}

gui::Color label_text_color(gui::Color text_color, const CanvasPalette& palette) {
    // The box is translucent: read against it over the canvas background.
    return gui::readable_text_on(text_color, gui::composite(palette.label_fill, palette.background));
}

void paint_label(const gui::Painter& painter, std::string_view text, gui::Color text_color,
                 const CanvasPalette& palette, Point centre) {
    const Point size = label_box_size(painter, text);
    const Rect box = Rect::from_center_size(centre, size);
    painter.rect_filled(box, 4.0f, palette.label_fill);
    // An empty text still gets its box, just without a text call.
    if (!text.empty())
        painter.text(box.min() + Point{3.5f, 1.75f}, gui::kLeftTop, text, kLabelFont,
                     label_text_color(text_color, palette));
}

void paint_arrow(const gui::Painter& painter, gui::Color color, std::optional<std::string_view> label,
                 const CanvasPalette& palette, Point start, Point tip, float width, CanvasLabels* labels,
                 LabelRank rank) {
    const float len = length(tip - start);
    // Written as a negation so that a NaN length, from a start or tip that isn't a number, returns
    // here too. It also keeps the division by len below away from zero.
    if (!(len >= 3.0f)) return;
    // The head grows with the line width between 8 and 14 px but never takes more than half the
    // arrow: width 2 gives 8.4 px, cut to 5 px on an arrow 10 px long.
    const float head = std::min(std::clamp(4.2f * width, 8.0f, 14.0f), len / 2.0f);
    const Point u = (tip - start) / len;
    const Point base = tip - u * head;
    // The arrow's direction turned by a quarter. Screen y grows downward, so for an arrow pointing
    // right this is straight down, and the label sits below its line.
    const Point n{-u.y, u.x};
    // The shaft stops at the base of the head, so a wide line doesn't blunt the point.
    painter.line(start, base, {width, color});
    const Point triangle[] = {tip, base + n * (0.45f * head), base - n * (0.45f * head)};
    painter.convex_polygon(triangle, color);
    if (label) {
        const float reach = label_reach(u, n, label_box_size(painter, *label));
        const Point at = tip + u * reach + n * 6.0f;
        if (labels) {
            // The direction u goes along with the position, as the axis on which the layout may
            // slide the label.
            labels->add(std::string(*label), color, at, u, rank);
        } else {
            paint_label(painter, *label, color, palette, at);
        }
    }
}

void paint_ruler(const gui::Painter& painter, const Rect& rect, const Camera& camera, StudioTheme theme,
                 Vec2 a, Vec2 b, CanvasLabels* labels) {
    const CanvasPalette palette = canvas_palette(theme);
    const Point sa = world_to_screen(camera, rect, a);
    const Point sb = world_to_screen(camera, rect, b);
    // The same blue as kRulerBlue, made translucent so that the legs stay fainter than the
    // measured segment.
    const Stroke dash{1.2f, gui::Color::from_unmultiplied(56, 189, 248, 125)};
    auto dashed_leg = [&](Point from, Point to) {
        // A leg under one pixel is left out, as when the two points are level or one above the
        // other.
        if (length(to - from) >= 1.0f) painter.dashed_line(from, to, dash, 5.0f, 4.0f);
    };
    // The legs run level from a, then upright to b, so they show Δx and Δy in that order.
    const Point corner{sb.x, sa.y};
    dashed_leg(sa, corner);
    dashed_leg(corner, sb);
    painter.line(sa, sb, {2.2f, kRulerBlue});
    painter.circle_filled(sa, 4.0f, kRulerBlue);
    painter.circle_filled(sb, 4.0f, kRulerBlue);
    // Measured in world units, not from the screen points, so zoom and rounding to pixels don't
    // affect the numbers. From (0, 0) to (3, 4) the text gives d = 5.000 m, Δx = +3.00 m, Δy =
    // +4.00 m and ∠ +53.1°.
    const Vec2 d = b - a;
    const double angle = rad_to_deg(std::atan2(d.y, d.x));
    const std::string text = fmt::format("d = {:.3f} m  |  Δx = {:+.2f} m, Δy = {:+.2f} m  |  ∠ {:+.1f}°",
                                         kinora::length(d), without_negative_zero(d.x, 2),
                                         without_negative_zero(d.y, 2), without_negative_zero(angle, 1));
    // Centred 16 px above the middle of the segment.
    const Point at = (sa + sb) / 2.0f - Point{0.0f, 16.0f};
    if (labels) {
        // Unlike an arrow's label, this one is added with a zero direction.
        labels->add(text, kRulerBlue, at, {}, LabelRank::Pointer);
    } else {
        paint_label(painter, text, kRulerBlue, palette, at);
    }
}

void paint_tool_glyph(const gui::Painter& painter, const Rect& button, ToolGlyph glyph, gui::Color c) {
    // The 3.5 px inset leaves a 15 px square in a 22 px button. Many offsets below are fixed pixel
    // amounts tuned to about that size, so the icons don't scale freely with the button.
    const float l = button.left + 3.5f, t = button.top + 3.5f, r = button.right - 3.5f,
                b = button.bottom - 3.5f;
    const float w = r - l, h = b - t, s = std::min(w, h), cx = (l + r) / 2.0f, cy = (t + b) / 2.0f;
    auto stroke = [&](float width) { return Stroke{width, c}; };
    auto open = [&](std::initializer_list<Point> pts, float width) {
        // The span only views the initializer list's array, which lives until the call to `open`
        // ends, so the points must be used within it.
        painter.polyline(std::span<const Point>(pts.begin(), pts.size()), stroke(width), false);
    };
    auto closed = [&](std::span<const Point> pts, float width) {
        painter.polyline(pts, stroke(width), true);
    };
    auto line = [&](Point a, Point z, float width) { painter.line(a, z, stroke(width)); };
    auto dot = [&](Point p, float radius) { painter.circle_filled(p, radius, c); };
    auto ring = [&](Point p, float radius, float width) { painter.circle_stroke(p, radius, stroke(width)); };
    const Point centre{cx, cy};

    switch (glyph) {
        case ToolGlyph::Select: {
            // The third point is an inner corner: in a 15 px square it is (6, 9.5), above the line
            // from (2, 13) to (13, 9). The fill fans out from the first point, and its diagonal
            // runs to that corner, so the notch stays open. Starting the list at the second or
            // fourth point would fill it.
            const Point pointer[] = {{l + 2, t + 1}, {l + 2, b - 2}, {l + 6, b - 5.5f}, {r - 2, b - 6}};
            painter.convex_polygon(pointer, c);
            break;
        }
        case ToolGlyph::Block:
            painter.rect_stroke({l + 1, t + 1, r - 1, b - 1}, 2.0f, stroke(1.7f), gui::StrokeAlign::Inside);
            break;
        case ToolGlyph::Ball:
            ring(centre, 0.45f * s, 1.7f);
            break;
        case ToolGlyph::Ramp:
            // Repeating the first point closes the triangle, since `open` doesn't join the ends
            // itself.
            open({{l, b - 1}, {r, b - 1}, {r, t + 2}, {l, b - 1}}, 1.7f);
            break;
        case ToolGlyph::Wall: {
            const Rect wall = Rect::from_center_size(centre, {w, 0.42f * h});
            painter.rect_stroke(wall, 2.0f, stroke(1.7f), gui::StrokeAlign::Inside);
            line({wall.left + 3, wall.bottom}, {cx, wall.top}, 1.2f);
            line({cx, wall.bottom}, {wall.right - 3, wall.top}, 1.2f);
            break;
        }
        case ToolGlyph::Polygon: {
            const float R = 0.48f * s;
            // The factors are the sines and cosines of 72° and 36°, which makes the pentagon
            // regular with one corner straight up.
            const Point pentagon[] = {{cx, cy - R},
                                      {cx + 0.951057f * R, cy - 0.309017f * R},
                                      {cx + 0.587785f * R, cy + 0.809017f * R},
                                      {cx - 0.587785f * R, cy + 0.809017f * R},
                                      {cx - 0.951057f * R, cy - 0.309017f * R}};
            closed(pentagon, 1.7f);
            break;
        }
        case ToolGlyph::Cog: {
            const float R = 0.5f * s, root = 0.68f * R;
            std::array<Point, 24> pts;
            for (int k = 0; k < 6; ++k) {
                const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 3.0f;
                // Each tooth takes four points around its middle angle: up from the root circle,
                // across the tip, and down again. It spans about 33.6° of the 60° pitch, and the
                // line to the next tooth's first point forms the gap between them.
                const float angles[] = {a - 0.293215f, a - 0.146608f, a + 0.146608f, a + 0.293215f};
                const float radii[] = {root, R, R, root};
                for (int j = 0; j < 4; ++j) {
                    pts[static_cast<size_t>(k * 4 + j)] = {cx + radii[j] * std::cos(angles[j]),
                                                           cy + radii[j] * std::sin(angles[j])};
                }
            }
            closed(pts, 1.5f);
            ring(centre, 0.45f * root, 1.4f);
            break;
        }
        case ToolGlyph::Wheel: {
            const float R = 0.48f * s, inner = 0.56f * R;
            ring(centre, R, 2.4f);
            ring(centre, inner, 1.2f);
            // Four unit vectors a quarter turn apart, tilted by 0.35 rad so that the spokes don't
            // stand as an upright cross.
            const Point dirs[] = {{0.939373f, 0.342898f},
                                  {-0.342898f, 0.939373f},
                                  {-0.939373f, -0.342898f},
                                  {0.342898f, -0.939373f}};
            for (Point d : dirs) line(centre, centre + d * inner, 1.2f);
            dot(centre, 1.8f);
            break;
        }
        case ToolGlyph::Electric: {
            // The bolt (cx + 1.5, t), (cx − 4, cy + 1), (cx + 0.5, cy + 1), (cx − 1.5, b), (cx + 4.5, cy −
            // 1), (cx, cy − 1) has two inner corners, and a fill is a fan from its first point: filled whole
            // it would close the notch under the top stroke. Its two halves, split from (cx − 4, cy + 1) to
            // (cx + 4.5, cy − 1), each fan from their inner corner.
            const Point top[] = {{cx, cy - 1}, {cx + 1.5f, t}, {cx - 4, cy + 1}, {cx + 4.5f, cy - 1}};
            const Point bottom[] = {
                {cx + 0.5f, cy + 1}, {cx - 1.5f, b}, {cx + 4.5f, cy - 1}, {cx - 4, cy + 1}};
            painter.convex_polygon(top, c);
            painter.convex_polygon(bottom, c);
            break;
        }
        case ToolGlyph::Pulley: {
            const float R = 0.4f * s;
            ring(centre, R, 1.7f);
            dot(centre, 2.0f);
            line({cx - R, cy}, {cx - R, b}, 1.3f);
            line({cx + R, cy}, {cx + R, b}, 1.3f);
            break;
        }
        case ToolGlyph::Spring:
            open({{l, cy},
                  {l + 0.1f * w, cy - 4.2f},
                  {l + 0.3f * w, cy + 4.2f},
                  {l + 0.5f * w, cy - 4.2f},
                  {l + 0.7f * w, cy + 4.2f},
                  {l + 0.9f * w, cy - 4.2f},
                  {r, cy}},
                 1.7f);
            break;
        case ToolGlyph::Cable:
            open({{l + 1, t + 2}, {cx - 1, b - 2}, {r - 1, t + 2}}, 1.7f);
            dot({l + 1, t + 2}, 2.0f);
            dot({r - 1, t + 2}, 2.0f);
            break;
        case ToolGlyph::Belt: {
            const Point A{l + 0.28f * w, cy + 1.5f}, B{r - 0.24f * w, cy - 1.5f};
            // The second radius follows the first, and both have floors so that the rings stay
            // open on a small button: a 15 px square gives 4.2 and about 3.0 px.
            const float ra = std::max(0.28f * s, 3.0f), rb = std::max(0.72f * ra, 2.2f);
            ring(A, ra, 1.5f);
            dot(A, 1.5f);
            ring(B, rb, 1.5f);
            dot(B, 1.3f);
            // The belt joins the tops and the bottoms of the two rings, which is close to the true
            // tangents for radii this similar.
            line({A.x, A.y - ra}, {B.x, B.y - rb}, 1.6f);
            line({A.x, A.y + ra}, {B.x, B.y + rb}, 1.6f);
            break;
        }
        case ToolGlyph::Rod:
            line({l + 2, b - 2}, {r - 2, t + 2}, 2.3f);
            dot({l + 2, b - 2}, 2.5f);
            dot({r - 2, t + 2}, 2.5f);
            break;
        case ToolGlyph::PinMotor:
            ring(centre, 0.36f * w, 1.7f);
            dot(centre, 2.3f);
            break;
        case ToolGlyph::Force: {
            const Point T{r - 1, t + 1};
            line({l + 1, b - 1}, T, 2.0f);
            line(T, T + Point{-5.5f, 0.5f}, 1.8f);
            line(T, T + Point{-0.5f, 5.5f}, 1.8f);
            break;
        }
        case ToolGlyph::Launch:
            line({l + 1, b - 2}, {cx, t + 1}, 1.6f);
            line({cx, t + 1}, {r - 1, b - 2}, 1.3f);
            dot({l + 1, b - 2}, 2.2f);
            break;
        case ToolGlyph::Water: {
            std::array<Point, 9> wave;
            for (int k = 0; k <= 8; ++k) {
                wave[static_cast<size_t>(k)] = {
                    l + static_cast<float>(k) * w / 8.0f,
                    cy - 1.5f + 2.2f * std::sin(static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f)};
            }
            painter.polyline(wave, stroke(1.7f));
            painter.rect_filled({l, cy + 1.5f, r, b}, 2.0f, c.with_alpha(95));
            break;
        }
        case ToolGlyph::Ruler:
            line({l, b - 3}, {r, t + 3}, 1.7f);
            line({l, b - 6}, {l + 3, b - 1}, 1.4f);
            line({r - 3, t + 1}, {r, t + 6}, 1.4f);
            break;
    }
}

}  // namespace kinora
