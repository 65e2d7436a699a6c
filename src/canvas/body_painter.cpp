/*
 * Draws one body on the canvas according to its shape. paint_body_shape bundles its arguments into
 * a BodyView and visits the shape variant, which picks one painter per shape type. Each painter
 * lays down the fill first and then its details on top, turning body-frame points into screen
 * points through the view, so marks follow the body's position and rotation. Boxes, circles,
 * polygons and cogwheels may also carry a name, written inside when it fits and beside the body
 * otherwise. With a CanvasLabels, text drawn inside a body reserves its rectangle there, so the
 * order in which bodies are painted affects where later names go.
 */
#include "canvas/body_painter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "canvas/annotations.h"
#include "canvas/overlays.h"
#include "gui_kit/contrast.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "model/polygon.h"

namespace kinora {

using gui::Point;
using gui::Stroke;
using GColor = gui::Color;

namespace {

GColor white_at(std::uint8_t alpha) { return GColor::from_unmultiplied(255, 255, 255, alpha); }
GColor rgb_at(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) {
    return GColor::from_unmultiplied(r, g, b, alpha);
}

gui::FontSpec proportional(float size) { return {gui::FontFace::Proportional, size}; }

// Everything one body's drawing needs, with the transforms of its frame.
struct BodyView {
    // The view holds references only, so it must not outlive the call that built it.
    const gui::Painter& painter;
    const gui::Rect& rect;
    const Body& body;
    const Camera& camera;
    const CanvasPalette& palette;
    bool selected;
    // May be null; names placed beside a body are then drawn at once instead of joining the
    // layout.
    CanvasLabels* labels;

    Point world(Vec2 p) const { return world_to_screen(camera, rect, p); }
    // Goes from the body frame to the world, which brings in the body's position and rotation, and
    // from there to the screen.
    Point local(Vec2 p) const { return world(body_to_world(body, p)); }
    Point centre() const { return world(body.pos); }
    // The camera scale is in pixels per metre: at 50, a radius of 0.5 m becomes 25 px.
    float px(double metres) const { return static_cast<float>(metres * camera.scale); }
    std::vector<Point> local_points(const std::vector<Vec2>& pts) const {
        std::vector<Point> out;
        out.reserve(pts.size());
        for (const Vec2& p : pts) out.push_back(local(p));
        return out;
    }
    // Translucent in both cases, and much fainter for a static body, which leaves its hatching
    // easy to see. Because the background shows through, name_color has to judge contrast on the
    // composited colour.
    GColor fill() const {
        return GColor::from_unmultiplied(body.color[0], body.color[1], body.color[2],
                                         body.is_static ? 70 : 205);
    }
    Stroke outline() const { return selected ? Stroke{3.0f, palette.accent} : Stroke{1.8f, palette.ink}; }
    void centred_text(Point at, const std::string& text, float size, GColor color) const {
        painter.text(at, gui::kCenterCenter, text, proportional(size), color);
    }
    // White on the body's own fill, or as near white as reads there (a light fill on the light theme).
    GColor name_color() const {
        return gui::readable_text_on(GColor::white(), gui::composite(fill(), palette.background));
    }
    // The name `text` centred on `at` inside the body when `fits` says its rectangle lies within and
    // nothing kept clear on the board (a device's disc on the body) covers it; otherwise on one line in a
    // label beside the body, `beside` px out from `at` in direction `out`.
    template <typename Fits>
    void name(Point at, const std::string& text, float size, Fits fits, Point out, float beside) const {
        // Must be measured at the size it is drawn with, or the fit test would judge another
        // rectangle.
        const Point extent = painter.text_size(text, proportional(size));
        const gui::Rect box = gui::Rect::from_center_size(at, extent + Point{2.0f, 1.0f});
        // The body's own shape is asked first; the reserved rectangles matter only when there is a
        // layout to ask.
        if (fits(box) && (!labels || labels->clear_of_kept(box))) {
            centred_text(at, text, size, name_color());
            // Reserves the rectangle so that text tested later, of this body or another, doesn't
            // land on it.
            if (labels) labels->keep_clear(box);
            return;
        }
        std::string line = text;
        // The label beside the body has a single line, so the break before the mass becomes a dot:
        // "A\n2.0 kg" turns into "A · 2.0 kg". Only the first line break is replaced.
        if (const size_t nl = line.find('\n'); nl != std::string::npos) line.replace(nl, 1, " · ");
        name_beside(at, line, out, beside);
    }
    // The name on one line in a label beside the body, `beside` px out from `at` in direction `out`: for a
    // body too small on screen to hold it.
    void name_beside(Point at, const std::string& line, Point out, float beside) const {
        // Half the box height plus 3 px keeps the box clear of the outline: with `beside` at 10 px
        // and a box 16 px high, its centre lies 10 + 8 + 3 = 21 px out. Using the height is right
        // because the callers here pass a direction straight up or down; a sideways one would need
        // the width.
        const Point place = at + out * (beside + label_box_size(painter, line).y / 2.0f + 3.0f);
        if (labels) {
            labels->add(line, palette.ink, place, out, LabelRank::Name);
        } else {
            paint_label(painter, line, palette.ink, palette, place);
        }
    }
    // Whether every corner of a screen rectangle lies inside the body (by `inside` of body-frame points).
    template <typename Inside>
    bool corners_inside(const gui::Rect& r, Inside inside) const {
        // The corners go back through the camera into the body frame, so the test holds for a
        // rotated body while the text stays upright. In a convex shape, four corners inside mean
        // that the whole rectangle is.
        for (Point p : {r.min(), r.max(), Point{r.left, r.bottom}, Point{r.right, r.top}})
            if (!inside(world_to_body(body, screen_to_world(camera, rect, p)))) return false;
        return true;
    }
    // How far the body's outline reaches above its centre on screen.
    float reach_up() const {
        // Walks the rotated outline, so the result follows the body's angle: at 50 px per metre a
        // box 2 m wide and 1 m high reaches 25 px up when level and 50 px when turned by 90°.
        // Without an outline, the bounding radius stands in.
        const auto outline = shape_outline(body.shape);
        if (!outline || outline->empty()) return px(shape_bounding_radius(body.shape));
        float up = 0.0f;
        const float cy = centre().y;
        // Screen y grows downward, so a point above the centre has the smaller y and gives a
        // positive difference.
        for (const Vec2& p : *outline) up = std::max(up, cy - local(p).y);
        return up;
    }
};

void paint_box(const BodyView& v, const BoxShape& box) {
    const auto outline = shape_outline(v.body.shape);
    if (outline) v.painter.convex_polygon(v.local_points(*outline), v.fill(), v.outline());
    const double scale = v.camera.scale;
    if (v.body.is_static) {
        // Lines of slope +1 in the body frame, clipped to the box by hand: cheaper than a general hatch.
        const double s = std::clamp(14.0 / scale, 0.18, 0.8);
        // The spacing above aims at 14 px but stays between 0.18 and 0.8 m: a scale of 50 gives
        // 0.28 m, while a scale of 10 would ask for 1.4 m and gets 0.8.
        const double hw = box.width / 2, hh = box.height / 2;
        const Stroke hatch{1.0f, v.palette.hatch.with_alpha(110)};
        // Limits the loop to the lines that can show in the canvas, so a huge box seen close up
        // doesn't run through all of its hatching.
        const std::optional<HatchRange> visible =
            visible_hatch_range(v.rect, v.camera, v.body, -hw - hh, hw + hh, s);
        if (!visible) return;
        for (std::int64_t k = visible->first; k <= visible->last; ++k) {
            // Line k is y = x - c. As c runs from -(hw + hh) to hw + hh, the line sweeps the box
            // from its upper left corner to its lower right one.
            const double c = -hw - hh + static_cast<double>(k) * s;
            if (!(c < hw + hh)) break;
            // Keeps the x for which both x and x - c lie within the box. With hw = 1, hh = 0.5 and
            // c = 1 this gives 0.5 to 1, so the line runs from (0.5, -0.5) to (1, 0).
            const double x0 = std::max(-hw, c - hh), x1 = std::min(hw, c + hh);
            // Drops lines that only touch a corner, such as k = 0, where both ends are at -hw.
            if (x1 > x0 + 1e-4)
                paint_hatch_line(v.painter, v.rect, v.camera, v.body, {x0, x0 - c}, {x1, x1 - c}, hatch);
        }
        // A static box carries hatching and no name.
        return;
    }
    // These limits use the box's own sides, whatever its rotation. At 50 px per metre, a box of 1
    // by 0.5 m is 50 by 25 px and tries its label alone; at 0.8 m high it is 40 px and the mass
    // joins on a second line. Smaller boxes skip the fit test and get the label beside them.
    if (box.width * scale > 26 && box.height * scale > 20) {
        const std::string text =
            box.height * scale > 36 ? fmt::format("{}\n{:.1f} kg", v.body.label, v.body.mass) : v.body.label;
        const double hw = box.width / 2, hh = box.height / 2;
        v.name(
            v.centre(), text, 11.5f,
            [&](const gui::Rect& r) {
                return v.corners_inside(r,
                                        [&](Vec2 p) { return std::fabs(p.x) <= hw && std::fabs(p.y) <= hh; });
            },
            {0.0f, -1.0f}, v.reach_up());
    } else {
        v.name_beside(v.centre(), v.body.label, {0.0f, -1.0f}, v.reach_up());
    }
}

void paint_circle(const BodyView& v, const CircleShape& circle) {
    const float R = v.px(circle.radius);
    v.painter.circle(v.centre(), R, v.fill(), v.outline());
    // Drawn along the body's own x axis, this radius makes the rotation of an otherwise
    // featureless disc visible.
    v.painter.line(v.centre(), v.local({0.85 * circle.radius, 0.0}), {1.5f, white_at(185)});
    // At a radius of 16 px or less the name goes straight beside the circle; above that it must
    // still pass the corner test.
    if (R > 16) {
        const double r2 = circle.radius * circle.radius;
        v.name(
            v.centre(), v.body.label, 11.0f,
            [&](const gui::Rect& r) { return v.corners_inside(r, [&](Vec2 p) { return dot(p, p) <= r2; }); },
            {0.0f, -1.0f}, R);
    } else {
        v.name_beside(v.centre(), v.body.label, {0.0f, -1.0f}, R);
    }
}

void paint_ramp(const BodyView& v, const RampShape& ramp) {
    const auto outline = shape_outline(v.body.shape);
    if (outline) v.painter.convex_polygon(v.local_points(*outline), v.fill(), v.outline());
    if (v.body.is_static) {
        paint_static_hatching(v.painter, v.rect, v.body, v.camera, v.palette.hatch,
                              std::min(ramp.base, ramp.height));
    }
    const double alpha = std::atan2(ramp.height, ramp.base);
    // The foot of the slope, where the angle is marked. The body's origin is the triangle's
    // centroid, a third of the way from each leg, so the foot lies two thirds of the base away.
    // For a base of 3 m and a height of 1.5 m it is (2, -0.5), or (-2, -0.5) when flipped.
    const Vec2 corner =
        ramp.flip ? Vec2{-2 * ramp.base / 3, -ramp.height / 3} : Vec2{2 * ramp.base / 3, -ramp.height / 3};
    // The arc's radius in metres, scaled to the shorter leg: 0.28 * 1.5 = 0.42 m in that example.
    const double rho = std::clamp(0.28 * std::min(ramp.base, ramp.height), 0.35, 1.1);
    std::vector<Point> arc;
    for (int k = 0; k <= 14; ++k) {
        const double f = static_cast<double>(k) / 14.0 * alpha;
        // The arc starts on the base, which points toward -x from the foot, or toward +x when
        // flipped, and turns up to the slope.
        const double phi = ramp.flip ? f : kPi - f;
        arc.push_back(v.local(corner + Vec2{std::cos(phi), std::sin(phi)} * rho));
    }
    v.painter.polyline(arc, {1.5f, v.palette.ink});
    // The number sits on the bisector of the angle, 0.48 m beyond the arc. It gives the angle of
    // the shape itself, 27° in the example, and doesn't change when the body is rotated.
    const double mid = ramp.flip ? alpha / 2 : kPi - alpha / 2;
    const Point at = v.local(corner + Vec2{std::cos(mid), std::sin(mid)} * (rho + 0.48));
    const std::string degrees = fmt::format("{:.0f}°", rad_to_deg(alpha));
    v.centred_text(at, degrees, 11.5f, v.palette.ink);
    // Reserves the number's rectangle at the size it was drawn in, so names tested later keep off
    // it.
    if (v.labels)
        v.labels->keep_clear(
            gui::Rect::from_center_size(at, v.painter.text_size(degrees, proportional(11.5f))));
}

void paint_pulley(const BodyView& v, const PulleyShape& pulley) {
    const Body& b = v.body;
    GColor fill = rgb_at(56, 130, 175, 185);
    // Static is tested first, so a pulley that is both static and locked takes the body's own
    // colour rather than the locked one.
    if (b.is_static) {
        fill = rgb_at(b.color[0], b.color[1], b.color[2], 155);
    } else if (b.lock_rotation) {
        fill = rgb_at(212, 148, 48, 195);
    }
    // A fixed or locked pulley turns only by the spin the engine gives it.
    const double theta = b.is_static || b.lock_rotation ? b.pulley_spin : b.angle;
    const float R = v.px(pulley.radius);
    const Point c = v.centre();
    v.painter.circle(c, R, fill, v.outline());
    v.painter.circle_stroke(c, std::max(0.78f * R, 2.0f), {1.1f, v.palette.muted});
    for (int k = 0; k < 4; ++k) {
        const double a = theta + k * kPi / 2;
        // Built in world axes from theta rather than through local(), which would add the body's
        // angle a second time or mix it with the spin.
        v.painter.line(c, v.world(b.pos + Vec2{std::cos(a), std::sin(a)} * (0.75 * pulley.radius)),
                       {1.4f, v.palette.ink});
    }
    // Drawn over the spokes to hide where they meet. Its radius stays between 3 and 7 px, so it
    // can be seen at any zoom.
    v.painter.circle(c, std::clamp(0.22f * R, 3.0f, 7.0f), v.palette.background, {1.8f, v.palette.ink});
    // The centre dot is left out only for a pulley that is locked but not static.
    if (!(b.lock_rotation && !b.is_static)) v.painter.circle_filled(c, 2.2f, v.palette.ink);
}

// convex_polygon can't fill a concave outline correctly, so the shape is filled piece by piece. No
// stroke is passed: the callers draw the outline on its own, which keeps the seams between pieces
// from being outlined.
void fill_pieces(const BodyView& v) {
    for (const ConvexPiece& piece : shape_convex_pieces(v.body.shape)) {
        v.painter.convex_polygon(v.local_points(piece.vertices), v.fill());
    }
}

void paint_polygon(const BodyView& v, const PolygonShape& polygon) {
    fill_pieces(v);
    const auto outline = shape_outline(v.body.shape);
    if (outline) v.painter.polyline(v.local_points(*outline), v.outline(), true);
    const double bound = shape_bounding_radius(v.body.shape);
    if (v.body.is_static) {
        paint_static_hatching(v.painter, v.rect, v.body, v.camera, v.palette.hatch, bound);
        return;
    }
    const double scale = v.camera.scale;
    if (polygon.vertices.empty()) return;
    // The bounding radius on screen decides, and the negated test sends NaN to this branch as
    // well. Past 24 px the label is tried inside, and past 42 px the mass is added.
    if (!(bound * scale > 24)) {
        v.name_beside(v.centre(), v.body.label, {0.0f, -1.0f}, v.reach_up());
        return;
    }
    const std::string text =
        bound * scale > 42 ? fmt::format("{}\n{:.1f} kg", v.body.label, v.body.mass) : v.body.label;
    // A concave outline can leave its centre outside the shape: the text then gets a box of its own.
    if (body_contains_point(v.body, v.body.pos)) {
        v.name(
            v.centre(), text, 11.0f,
            [&](const gui::Rect& r) {
                // body_contains_point expects a world point, so the corner that corners_inside
                // brought into the body frame is turned back.
                return v.corners_inside(
                    r, [&](Vec2 p) { return body_contains_point(v.body, body_to_world(v.body, p)); });
            },
            {0.0f, -1.0f}, v.reach_up());
    } else if (v.labels) {
        // Centred on the body with a zero direction, and the text keeps its line break, unlike the
        // text that name() moves outside.
        v.labels->add(text, v.palette.ink, v.centre(), {}, LabelRank::Name);
    } else {
        paint_label(v.painter, text, v.palette.ink, v.palette, v.centre());
    }
}

void paint_cogwheel(const BodyView& v, const CogwheelShape& cog) {
    const double r = std::max(cog.radius, 0.15);
    const double d = std::clamp(cog.tooth_depth, 0.04 * r, 0.65 * r);
    // A working radius between the tooth roots and tips, used for the inner ring, spokes, hub and
    // name but not for the outline. A radius of 1 m with teeth 0.2 m deep gives 1 - 0.56 * 0.2 =
    // 0.888 m.
    const double rho = std::max(r - 0.56 * d, 0.28 * r);
    const float P = v.px(rho);
    fill_pieces(v);
    const Stroke outline = v.outline();
    const auto shape = shape_outline(v.body.shape);
    if (shape) v.painter.polyline(v.local_points(*shape), outline, true);
    if (v.body.is_static) {
        paint_static_hatching(v.painter, v.rect, v.body, v.camera, v.palette.hatch,
                              shape_bounding_radius(v.body.shape));
    }
    const Point c = v.centre();
    if (P > 12) {
        v.painter.circle_stroke(c, 0.72f * P, {1.3f, white_at(130)});
        const double inner = std::max(0.26 * rho, 0.08), outer = 0.72 * rho;
        for (int k = 0; k < 4; ++k) {
            const double a = k * kPi / 2;
            const Vec2 dir{std::cos(a), std::sin(a)};
            // The spoke on the body's x axis is thicker and brighter, so the turning can be
            // followed despite the fourfold symmetry.
            const Stroke spoke = k == 0 ? Stroke{2.2f, white_at(225)} : Stroke{1.4f, white_at(115)};
            v.painter.line(v.local(dir * inner), v.local(dir * outer), spoke);
        }
    }
    const float hub = std::clamp(0.22f * P, 3.0f, 10.0f);
    v.painter.circle(c, hub, v.palette.background, {1.7f, outline.color});
    if (v.selected) v.painter.circle_stroke(c, v.px(cog.radius), {1.1f, v.palette.accent.with_alpha(150)});
    if (P > 34 && !v.body.is_static) {
        const double root2 = rho * rho;
        // The name sits below the hub and must fit within rho, which keeps it off the teeth.
        // `beside` is counted from that lowered point, so the offset is taken off again: with a
        // radius of 50 px and a hub of 9.8 px, 19.8 + 30.2 puts an outside label 50 px from the
        // centre, just as in the branch below.
        v.name(
            {c.x, c.y + hub + 10.0f}, fmt::format("{} ({}T)", v.body.label, cog.teeth), 10.5f,
            [&](const gui::Rect& r) {
                return v.corners_inside(r, [&](Vec2 p) { return dot(p, p) <= root2; });
            },
            {0.0f, 1.0f}, v.px(cog.radius) - hub - 10.0f);
    } else if (!v.body.is_static) {
        v.name_beside(c, fmt::format("{} ({}T)", v.body.label, cog.teeth), {0.0f, 1.0f}, v.px(cog.radius));
    }
}

void paint_wheel(const BodyView& v, const WheelShape& wheel) {
    const double g = wheel.grip;
    GColor tyre, grip;
    // Each limit belongs to the band above it: a grip of 0.75 takes the third pair of colours and
    // 1.35 the last. The tyre gets darker as the grip rises.
    if (g < 0.25) {
        tyre = GColor::rgb(71, 95, 122), grip = GColor::rgb(56, 189, 248);
    } else if (g < 0.75) {
        tyre = GColor::rgb(52, 63, 78), grip = GColor::rgb(96, 165, 250);
    } else if (g < 1.35) {
        tyre = GColor::rgb(38, 44, 54), grip = GColor::rgb(245, 158, 11);
    } else {
        tyre = GColor::rgb(28, 33, 41), grip = GColor::rgb(34, 197, 94);
    }
    const float R = v.px(wheel.radius);
    const Point c = v.centre();
    v.painter.circle(c, R, tyre.with_alpha(v.selected ? 245 : 230), v.outline());
    // The marks start at a grip of 0.3, not at a colour limit, so a wheel at 0.27 has the second
    // pair of colours but no marks. Small wheels skip them too.
    if (g >= 0.3 && R > 10) {
        const bool grippy = g >= 1.35;
        const int n = grippy ? 16 : 12;
        const double depth = grippy ? 0.16 : 0.09;
        const Stroke mark = grippy ? Stroke{2.4f, grip.with_alpha(215)} : Stroke{1.4f, grip.with_alpha(130)};
        for (int k = 0; k < n; ++k) {
            const double a = 2 * kPi * k / n;
            const Vec2 dir{std::cos(a), std::sin(a)};
            // The marks run inward from the rim by 9 or 16 percent of the radius and, going
            // through local(), turn with the wheel.
            v.painter.line(v.local(dir * ((1 - depth) * wheel.radius)), v.local(dir * wheel.radius), mark);
        }
    }
    // Painted after the tyre so that it covers its middle. The spokes below reach 0.58 of the
    // radius and so end inside this 0.62 disc.
    const float Q = std::max(0.62f * R, 2.0f);
    v.painter.circle(c, Q, GColor::rgb(203, 213, 225), {2.0f, grip});
    if (Q > 7) {
        for (int k = 0; k < 5; ++k) {
            const double a = k * 2 * kPi / 5;
            const Vec2 dir{std::cos(a), std::sin(a)};
            const Stroke spoke = k == 0 ? Stroke{2.2f, grip} : Stroke{1.4f, GColor::rgb(51, 65, 85)};
            v.painter.line(c, v.local(dir * (0.58 * wheel.radius)), spoke);
        }
    }
    v.painter.circle(c, std::clamp(0.19f * R, 2.5f, 8.0f), GColor::rgb(30, 41, 59), {1.5f, grip});
}

}  // namespace

void paint_body_shape(const gui::Painter& painter, const gui::Rect& rect, const Body& body,
                      const Camera& camera, const CanvasPalette& palette, bool selected,
                      CanvasLabels* labels) {
    const BodyView view{painter, rect, body, camera, palette, selected, labels};
    // The visitor is compiled once per shape type, and `if constexpr` keeps only the matching
    // call. A new shape type without a line here would still compile but draw nothing.
    std::visit(
        [&](const auto& shape) {
            using S = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<S, BoxShape>) paint_box(view, shape);
            if constexpr (std::is_same_v<S, CircleShape>) paint_circle(view, shape);
            if constexpr (std::is_same_v<S, RampShape>) paint_ramp(view, shape);
            if constexpr (std::is_same_v<S, PulleyShape>) paint_pulley(view, shape);
            if constexpr (std::is_same_v<S, PolygonShape>) paint_polygon(view, shape);
            if constexpr (std::is_same_v<S, CogwheelShape>) paint_cogwheel(view, shape);
            if constexpr (std::is_same_v<S, WheelShape>) paint_wheel(view, shape);
        },
        body.shape);
}

}  // namespace kinora
