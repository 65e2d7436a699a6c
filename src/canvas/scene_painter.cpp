/*
 * Paints one frame of the physics canvas and works out the camera that frames or zooms it.
 * paint_scene bundles its arguments into a PaintContext and runs the passes in a fixed order, in
 * which later passes cover earlier ones. The passes read the scene, the run and the camera without
 * changing them; what they share and write to is the label board, which is painted after the
 * shapes when paint_scene owns it. Geometry stays in metres with y upward until PaintContext::s
 * turns it into screen points with y downward. Several passes clip to the canvas first, so that
 * cost follows what is visible. fit_camera and zoom_camera_at stand apart from painting and work
 * on the Camera alone.
 */
#include "canvas/scene_painter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "canvas/annotations.h"
#include "canvas/body_painter.h"
#include "canvas/device_painter.h"
#include "canvas/labels.h"
#include "gui_kit/contrast.h"
#include "model/angles.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"
#include "physics/previews.h"
#include "services/last_step.h"

namespace kinora {

using gui::Point;
using gui::Stroke;
using GColor = gui::Color;

namespace {

// Used both to measure and to draw the grid's numbers; two different fonts would make the
// background patch miss its text.
constexpr gui::FontSpec kGridFont{gui::FontFace::Monospace, 10.0f};

GColor opaque(const Color& c) { return GColor::rgb(c[0], c[1], c[2]); }
GColor at_alpha(const Color& c, std::uint8_t a) { return GColor::from_unmultiplied(c[0], c[1], c[2], a); }
// Limits the top end only, since callers add positive amounts to a colour channel. A channel of
// 240 raised by 30 gives 255 here, where a bare cast of 270 to a byte would wrap to 14.
std::uint8_t cap(int v) { return static_cast<std::uint8_t>(std::min(v, 255)); }

bool is_selected(std::optional<Selection> selection, SelectionKind kind, uint64_t id) {
    return selection && selection->kind == kind && selection->id == id;
}

// The 1-2-5 step nearest to `pixels` on screen, in metres.
double nice_step(double pixels, double scale) {
    // raw is the wanted step in metres, p the power of ten at or below it, and r = raw / p lies
    // from 1 up to 10. For 70 px at 24 px/m, raw is 2.92, p is 1 and r is 2.92, so the step is 2
    // m. At 320 px/m, raw is 0.219, p is 0.1 and r is 2.19, which gives 0.2 m.
    const double raw = pixels / scale;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / p;
    if (r < 1.5) return p;
    if (r < 3.5) return 2.0 * p;
    if (r < 7.5) return 5.0 * p;
    return 10.0 * p;
}

// Of the palettes in palette.cpp, PaperLight has a background red of 248 while the others have 9,
// 11 and 13, so the threshold of 40 tells them apart. A new theme is sorted by this one channel,
// not by its overall brightness.
bool light_background(const PaintContext& v) { return v.palette.background.r >= 40; }

// paint_scene always gives its passes a board, so that labels are laid out clear of each other.
void label(const PaintContext& v, std::string text, GColor color, Point centre, Point along = {}) {
    v.labels->add(std::move(text), color, centre, along, LabelRank::Element);
}

// The part of the screen segment a–b within `r` widened by `margin`, as fractions of the way from a to b.
std::optional<std::pair<double, double>> visible_span(Point a, Point b, const gui::Rect& r, double margin) {
    return gui::clip_segment(a.x, a.y, b.x, b.y, r, margin);
}

// Whether grid lines `spacing` metres apart can be walked over [lo, hi] seen at `scale` px/m on `pixels`
// px: all finite, at least a pixel apart, and fine enough for the coordinates there. Far out, `x + spacing`
// rounds back to `x` (the walk would never end) or drifts off the true multiples.
bool grid_walkable(double lo, double hi, double spacing, double scale, double pixels) {
    // The tests here are written as negated comparisons so that a NaN fails them and the grid is
    // left out.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(spacing) || !(spacing > 0.0)) return false;
    // Adds two lines for the partial steps at both ends. A canvas 800 px wide at 68 px/m spans
    // 11.76 m, so a spacing of 0.5 m gives about 25.5 lines, each 34 px from the next, and passes
    // easily.
    const double lines = (hi - lo) / spacing + 2.0;
    if (!(spacing * scale >= 1.0) || !(lines <= pixels + 4.0)) return false;
    // Each sum is off by at most half an ulp of the coordinates: all of them together by under 1/2048 step.
    return lines * std::max(std::abs(lo), std::abs(hi)) < 0x1p42 * spacing;
}

// Draws lines at every half step, the whole steps in the stronger colour, then the two axes over
// them. Screen y grows downward, so the lowest world y comes from the rectangle's bottom right
// corner.
void paint_grid(const PaintContext& v) {
    const Vec2 top_left = screen_to_world(v.camera, v.rect, v.rect.min());
    const Vec2 bottom_right = screen_to_world(v.camera, v.rect, v.rect.max());
    const double xmin = top_left.x, xmax = bottom_right.x, ymin = bottom_right.y, ymax = top_left.y;
    const double step = nice_step(70.0, v.camera.scale);
    const double half = step / 2.0;
    const bool columns = grid_walkable(xmin, xmax, half, v.camera.scale, v.rect.width());
    const bool rows = grid_walkable(ymin, ymax, half, v.camera.scale, v.rect.height());
    // c is a multiple of half, so its distance to the nearest whole step is about 0 or about half;
    // the tolerance only absorbs rounding. With step 2, c = 4 is 0 away and major, while c = 3 is
    // 1 away, above the limit of 0.1, and minor.
    auto major = [&](double c) { return std::abs(std::round(c / step) * step - c) < 0.1 * half; };
    // Counted in whole lines from the first, never by adding up steps: the walk check bounds the count.
    const double x0 = std::floor(xmin / half) * half, y0 = std::floor(ymin / half) * half;
    // Having columns in the loop condition skips the walk altogether when grid_walkable refused
    // it; without that, the loop might not end. The rows below work the same way.
    for (std::int64_t i = 0; columns && x0 + static_cast<double>(i) * half <= xmax; ++i) {
        const double x = x0 + static_cast<double>(i) * half;
        const float sx = v.s({x, 0.0}).x;
        v.painter.line({sx, v.rect.top}, {sx, v.rect.bottom},
                       {1.0f, major(x) ? v.palette.grid_major : v.palette.grid_minor});
    }
    for (std::int64_t i = 0; rows && y0 + static_cast<double>(i) * half <= ymax; ++i) {
        const double y = y0 + static_cast<double>(i) * half;
        const float sy = v.s({0.0, y}).y;
        v.painter.line({v.rect.left, sy}, {v.rect.right, sy},
                       {1.0f, major(y) ? v.palette.grid_major : v.palette.grid_minor});
    }
    // The axes don't depend on the walk checks, so they can still appear when the grid lines are
    // refused. Each is drawn when the world origin falls within the canvas in that one direction.
    const Point origin = v.s({0.0, 0.0});
    if (origin.y >= v.rect.top && origin.y <= v.rect.bottom)
        v.painter.line({v.rect.left, origin.y}, {v.rect.right, origin.y}, {1.5f, v.palette.axis});
    if (origin.x >= v.rect.left && origin.x <= v.rect.right)
        v.painter.line({origin.x, v.rect.top}, {origin.x, v.rect.bottom}, {1.5f, v.palette.axis});
}

// Whether the body may cover screen rectangle `r` (its bounding circle's box does).
bool body_may_cover(const PaintContext& v, const Body& b, const gui::Rect& r) {
    // The comparisons are strict, so a circle that merely touches the rectangle doesn't count. The
    // test errs towards true: a long thin body has a bounding box much larger than its outline.
    const Point c = v.s(b.pos);
    const float radius = v.px(shape_bounding_radius(b.shape));
    return c.x - radius < r.right && c.x + radius > r.left && c.y - radius < r.bottom && c.y + radius > r.top;
}

// The numbers of the grid, drawn after the bodies: one that a body (the ground slab along the canvas's
// lower edge) would cover stands on a patch of the background.
void paint_grid_numbers(const PaintContext& v) {
    // Step and bounds are worked out as in paint_grid, and the walk check uses the same half step,
    // though numbers stand on whole steps only. Thus an axis gets numbers just when its lines were
    // drawn; change the two together.
    const Vec2 top_left = screen_to_world(v.camera, v.rect, v.rect.min());
    const Vec2 bottom_right = screen_to_world(v.camera, v.rect, v.rect.max());
    const double xmin = top_left.x, xmax = bottom_right.x, ymin = bottom_right.y, ymax = top_left.y;
    const double step = nice_step(70.0, v.camera.scale);
    const bool columns = grid_walkable(xmin, xmax, step / 2.0, v.camera.scale, v.rect.width());
    const bool rows = grid_walkable(ymin, ymax, step / 2.0, v.camera.scale, v.rect.height());
    auto number = [&](double value) {
        // "-0m" would read oddly at the origin.
        const double shown = std::abs(value) < step * 1e-6 ? 0.0 : value;
        // One decimal is enough down to the finest step zoom_camera_at allows: its limit of 320
        // px/m gives 0.2 m. A finer step below 0.1 would print the same text for neighbouring
        // lines.
        return step >= 1.0 ? fmt::format("{:.0f}m", shown) : fmt::format("{:.1f}m", shown);
    };
    const GColor muted = gui::readable_text_on(v.palette.muted, v.palette.background);
    // Rebuilds the text's box from its anchor so that the patch lies under it. It knows just the
    // two anchors used below, centred above the point and to the right of it at mid height;
    // another anchor needs its own case here.
    auto draw = [&](Point at, gui::Align2 anchor, const std::string& text) {
        const Point size = v.painter.text_size(text, kGridFont);
        const float left = anchor.x == gui::Align::Center ? at.x - size.x / 2.0f : at.x;
        const float top = anchor.y == gui::Align::Max ? at.y - size.y : at.y - size.y / 2.0f;
        const gui::Rect box{left - 2.0f, top - 1.0f, left + size.x + 2.0f, top + size.y + 1.0f};
        // The first body that may cover the box is enough. Without the break, each further body
        // would add another translucent patch and make it denser.
        for (const Body& b : v.scene.bodies) {
            if (!body_may_cover(v, b, box)) continue;
            v.painter.rect_filled(box, 3.0f, v.palette.background.with_alpha(210));
            break;
        }
        v.painter.text(at, anchor, text, kGridFont, muted);
    };
    // Rounds up, unlike paint_grid, so the first number belongs to a line inside the view rather
    // than one before its edge.
    const double x0 = std::ceil(xmin / step) * step, y0 = std::ceil(ymin / step) * step;
    for (std::int64_t i = 0; columns && x0 + static_cast<double>(i) * step <= xmax; ++i) {
        const double x = x0 + static_cast<double>(i) * step;
        const float sx = v.s({x, 0.0}).x;
        // Numbers near the ends are dropped. The wide right margin keeps them out of the lower
        // right corner, where paint_scale_bar draws, and the 28 px on the left, with the rows' 20
        // px at the bottom, thins them out where the two series meet.
        if (sx > v.rect.left + 28.0f && sx < v.rect.right - 180.0f)
            draw({sx, v.rect.bottom - 4.0f}, gui::kCenterBottom, number(x));
    }
    for (std::int64_t i = 0; rows && y0 + static_cast<double>(i) * step <= ymax; ++i) {
        const double y = y0 + static_cast<double>(i) * step;
        const float sy = v.s({0.0, y}).y;
        if (sy > v.rect.top + 42.0f && sy < v.rect.bottom - 20.0f)
            draw({v.rect.left + 6.0f, sy}, gui::kLeftCenter, number(y));
    }
}

// t is the simulation time, so the surface stands still whenever the run does.
void paint_fluids(const PaintContext& v, double t) {
    for (const FluidZone& f : v.scene.fluids) {
        // a is the top left corner and b the bottom right: the half height is added for a because
        // world y points up.
        const Point a = v.s({f.pos.x - f.width / 2.0, f.pos.y + f.height / 2.0});
        const Point b = v.s({f.pos.x + f.width / 2.0, f.pos.y - f.height / 2.0});
        const gui::Rect r{a.x, a.y, b.x, b.y};
        const bool selected = is_selected(v.selection, SelectionKind::Fluid, f.id);
        const Stroke outline =
            selected ? Stroke{2.6f, v.palette.accent} : Stroke{1.5f, at_alpha(f.color, 185)};
        v.painter.rect(r, 3.0f, at_alpha(f.color, 58), outline, gui::StrokeAlign::Inside);
        const float w = r.width();
        // A tank far wider than the screen (or of no finite width) gets the most segments, not an overflow.
        const int n = gui::clamped_integer(std::floor(w / 10.0f), 8, 64);
        std::vector<Point> wave;
        wave.reserve(static_cast<size_t>(n) + 1);
        for (int i = 0; i <= n; ++i) {
            // u runs from 0 to 1 across the tank, so the wave shows about 1.9 crests (12 rad) at
            // any width. It swings 2 px either way around the top edge and repeats after about
            // 1.96 s of simulation time.
            const double u = static_cast<double>(i) / n;
            wave.push_back({r.left + static_cast<float>(u) * w,
                            r.top + static_cast<float>(2.0 * std::sin(12.0 * u + 3.2 * t))});
        }
        v.painter.polyline(
            wave, {2.0f, GColor::rgb(cap(f.color[0] + 30), cap(f.color[1] + 30), cap(f.color[2] + 20))});
        label(v, tank_caption(f), opaque(f.color), {r.left + 58.0f, r.top + 14.0f});
    }
}

// Draws segment by segment rather than as one polyline, because the opacity changes along the
// trail.
void paint_trails(const PaintContext& v) {
    for (const Body& body : v.scene.bodies) {
        const auto it = v.runtime.trails.find(body.id);
        if (it == v.runtime.trails.end() || it->second.size() < 2) continue;
        const auto& trail = it->second;
        const size_t n = trail.size();
        Point prev = v.s(trail[0]);
        for (size_t i = 1; i < n; ++i) {
            const Point cur = v.s(trail[i]);
            // Opacity grows with the index and stays below 165: with 100 points, segment 1 has
            // alpha 1 and segment 99 has 163.
            const int alpha = std::clamp(static_cast<int>(165.0 * static_cast<double>(i) / n), 0, 255);
            if (visible_span(prev, cur, v.rect, 2.0))
                v.painter.line(prev, cur, {2.0f, at_alpha(body.color, static_cast<std::uint8_t>(alpha))});
            // Must also run when the segment was clipped away, or the next one would start from a
            // stale point and cut across the canvas.
            prev = cur;
        }
    }
}

// Draws the predicted flight of each moving body as dashes, with its highest point and landing
// place. Without gravity there is no arc to draw, and the negated test turns away a NaN as well.
void paint_arcs(const PaintContext& v) {
    const WorldSettings& settings = v.scene.settings;
    if (!(settings.gravity > 1e-4) || v.scene.bodies.empty()) return;
    // The ground is the highest top among static boxes at least 10 m wide and at most 2 m high,
    // but not below 0. A slab 1 m high centred at y = 1 puts it at 1.5, while one centred at y =
    // -0.5 leaves it at 0.
    double ground = 0.0;
    for (const Body& b : v.scene.bodies) {
        const auto* box = std::get_if<BoxShape>(&b.shape);
        if (b.is_static && box && box->width >= 10.0 && box->height <= 2.0)
            ground = std::max(ground, b.pos.y + box->height / 2.0);
    }
    for (const Body& b : v.scene.bodies) {
        if (b.is_static || length(b.vel) < 0.35) continue;
        // The arc follows the body's centre, which comes to rest above the ground by the distance
        // from centre to underside. Hence that extent is added to the landing height.
        const ProjectileArc arc =
            projectile_arc_points(b.pos.x, b.pos.y, b.vel.x, b.vel.y, settings.gravity, settings.air_drag,
                                  ground + shape_bottom_extent(b.shape));
        if (arc.points.size() < 3) continue;
        const GColor color = at_alpha(b.color, 195);
        // Joins points 0–1, 2–3 and so on, leaving the gaps that make the line dashed. With an odd
        // count the last point has no partner and is left out.
        for (size_t j = 0; 2 * j + 1 < arc.points.size(); ++j) {
            const Point a = v.s(arc.points[2 * j]), z = v.s(arc.points[2 * j + 1]);
            if (visible_span(a, z, v.rect, 2.0)) v.painter.line(a, z, {1.8f, color});
        }
        // Marked only when the body still has more than 0.15 m to rise. The h shown is the
        // centre's height above the ground found earlier, not above its starting point.
        if (arc.apex.y > b.pos.y + 0.15) {
            const Point apex = v.s(arc.apex);
            v.painter.circle_filled(apex, 3.2f, color);
            label(v, fmt::format("h={:.2f}m", arc.apex.y - ground), color, apex - Point{0.0f, 12.0f},
                  {0.0f, -1.0f});
        }
        if (arc.landing) {
            const Point land = v.s(*arc.landing);
            v.painter.circle_stroke(land, 4.5f, {1.6f, color});
            // R is the horizontal distance from where the body is now. A drop of 0.3 m or less
            // sideways keeps its ring but gets no number.
            const double range = std::abs(arc.landing->x - b.pos.x);
            if (range > 0.3)
                label(v, fmt::format("R={:.2f}m", range), color, land + Point{0.0f, 14.0f}, {0.0f, 1.0f});
        }
    }
}

// Where a body's outline lands on screen, to a quarter of a pixel: its centre, and its angle by how far
// that turns the outline's far end. Bodies stacked on one spot share it.
struct OutlineSpot {
    std::int64_t x = 0, y = 0, turn = 0;
    // The index of the shape's kind, not its dimensions. Two boxes of different sizes can
    // therefore share a spot, and OutlineCopies::admit compares the shapes themselves.
    std::size_t shape = 0;
    Color color{};
    bool is_static = false, locked = false, selected = false;
    friend bool operator==(const OutlineSpot&, const OutlineSpot&) = default;
};

// Equal spots must hash alike, so use here only fields that operator== compares. Different spots
// that collide cost time but aren't confused, since the map checks equality too.
struct OutlineSpotHash {
    std::size_t operator()(const OutlineSpot& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint64_t part :
             {static_cast<std::uint64_t>(k.x), static_cast<std::uint64_t>(k.y),
              static_cast<std::uint64_t>(k.turn), static_cast<std::uint64_t>(k.shape),
              static_cast<std::uint64_t>(k.color[0] | k.color[1] << 8 | k.color[2] << 16),
              static_cast<std::uint64_t>(k.is_static | k.locked << 1 | k.selected << 2)})
            h = (h ^ part) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

// Copies of one outline drawn on top of each other: after this many the translucent fills (the static
// ones' alpha of 70 is the faintest) are within half a step of every byte of what more would give, so
// further copies change no pixel and are left out. A pile of any size draws what this many would.
constexpr int kOutlineCopies = 24;

// Counts the copies of each outline drawn in one frame.
class OutlineCopies {
public:
    // Keeps a reference to the context and, later, pointers to the bodies, so it must not outlive
    // either. It is made anew for each pass over the bodies; kept longer, its counts would
    // suppress outlines in the next frame.
    explicit OutlineCopies(const PaintContext& v) : v_(v) {}

    // Says whether this copy should be drawn and counts it in the same call, so ask once per body
    // and only after culling. A repeated question would use up the allowance.
    bool admit(const Body& b, bool selected) {
        const Point c = v_.s(b.pos);
        // The angle times the reach is the arc the farthest point travels, in pixels. The minimum
        // of 1 px keeps the angle in the key for bodies too small to see.
        const double reach = std::max(static_cast<double>(v_.px(shape_bounding_radius(b.shape))), 1.0);
        // A pulley that is static or has its rotation locked turns by pulley_spin, while its angle
        // says nothing of that turning. Taking angle here would merge pulleys whose turns differ.
        const double angle = std::holds_alternative<PulleyShape>(b.shape) && (b.is_static || b.lock_rotation)
                                 ? b.pulley_spin
                                 : b.angle;
        constexpr std::int64_t kFar = std::int64_t{1} << 52;
        // 100.10 px becomes 400 and 100.20 px becomes 401, so they count as two spots. The clamp
        // keeps huge coordinates within what the integer can hold.
        auto quarter = [](double px) { return gui::clamped_integer(std::round(4.0 * px), -kFar, kFar); };
        const OutlineSpot spot{quarter(c.x), quarter(c.y), quarter(angle * reach), b.shape.index(),
                               b.color,      b.is_static,  b.lock_rotation,        selected};
        std::vector<Seen>& seen = spots_[spot];
        for (Seen& s : seen) {
            // Same spot but other dimensions: look on, and if no entry matches, start a separate
            // count below.
            if (!(s.body->shape == b.shape)) continue;
            // The 24th copy is still drawn and the 25th isn't. At alpha 70 each copy lets about
            // 0.725 of what lies beneath through, which leaves roughly 0.0005 after 24.
            return ++s.copies <= kOutlineCopies;
        }
        seen.push_back({&b, 1});
        return true;
    }

private:
    struct Seen {
        // Points at the first body counted, which lends its shape for comparison. It must refer to
        // an element of the scene's list, not to a temporary.
        const Body* body;
        int copies;
    };
    const PaintContext& v_;
    std::unordered_map<OutlineSpot, std::vector<Seen>, OutlineSpotHash> spots_;
};

void paint_bodies(const PaintContext& v) {
    // Far enough around the canvas for a name beside a body just outside it.
    const gui::Rect near_view = v.rect.shrink(-160.0f);
    OutlineCopies copies(v);
    auto draw = [&](const Body& b) {
        const bool selected = is_selected(v.selection, SelectionKind::Body, b.id);
        // A selected body skips the culling test, wherever it lies. Bodies culled here aren't
        // counted as copies.
        if (!selected && !body_may_cover(v, b, near_view)) return;
        if (!copies.admit(b, selected)) return;
        paint_body_shape(v.painter, v.rect, b, v.camera, v.palette, selected, v.labels);
    };
    // Three walks give the stacking order: static bodies at the bottom, moving ones over them,
    // pulleys of either sort on top. Within a walk the scene's order holds, so later bodies cover
    // earlier ones.
    for (const Body& b : v.scene.bodies)
        if (b.is_static && !std::holds_alternative<PulleyShape>(b.shape)) draw(b);
    for (const Body& b : v.scene.bodies)
        if (!b.is_static && !std::holds_alternative<PulleyShape>(b.shape)) draw(b);
    for (const Body& b : v.scene.bodies)
        if (std::holds_alternative<PulleyShape>(b.shape)) draw(b);
}

// Gives exactly one screen point per world point, in the same order. paint_belts depends on this
// when it uses one index for both lists.
std::vector<Point> screen_points(const PaintContext& v, const std::vector<Vec2>& pts) {
    std::vector<Point> out;
    out.reserve(pts.size());
    for (const Vec2& p : pts) out.push_back(v.s(p));
    return out;
}

void paint_cables(const PaintContext& v) {
    for (const Cable& cable : v.scene.cables) {
        const std::optional<CableDraw> draw = cable_draw(v.scene, v.runtime, cable);
        if (!draw || draw->points.size() < 2) continue;
        const bool selected = is_selected(v.selection, SelectionKind::Cable, cable.id);
        // The cable's own colour is used on a light canvas only; on dark ones a fixed pale grey
        // takes its place. Selection overrides both.
        const GColor color = selected              ? v.palette.accent
                             : light_background(v) ? opaque(cable.color)
                                                   : GColor::rgb(180, 196, 216);
        const float width = selected ? 3.0f : draw->taut ? 2.2f : 1.6f;
        const std::vector<Vec2>& p = draw->points;
        // A slack cable with just two points would look taut as a straight line, so it is drawn
        // hanging. One that runs over more points keeps its given path.
        if (!draw->taut && p.size() == 2) {
            // The control point drops by 0.6 of the spare length, up to 1.5 m. A 5 m cable with
            // ends 4 m apart drops it by 0.6 m; the curve's middle sinks half as far, 0.3 m. The
            // inner maximum gives no sag when the ends are farther apart than the length.
            const double sag = std::min(0.6 * std::max(cable.length - length(p[1] - p[0]), 0.0), 1.5);
            const Vec2 c = (p[0] + p[1]) * 0.5 - Vec2{0.0, sag};
            std::vector<Point> curve;
            // Samples a quadratic Bézier curve at 13 points. It is computed in world coordinates,
            // so the cable hangs downward and its sag scales with the zoom.
            for (int i = 0; i <= 12; ++i) {
                const double t = i / 12.0;
                curve.push_back(v.s(p[0] * ((1 - t) * (1 - t)) + c * (2 * (1 - t) * t) + p[1] * (t * t)));
            }
            v.painter.polyline(curve, {width, color});
        } else {
            v.painter.polyline(screen_points(v, p), {width, color});
        }
        v.painter.circle_filled(v.s(p.front()), 3.0f, color);
        v.painter.circle_filled(v.s(p.back()), 3.0f, color);
        if (draw->tension > 0.05) {
            // The label belongs to the first stretch, even if the cable has more, and stands 14 px
            // right of its midpoint and 10 px above. On a stretch of 1 px or less it gets no
            // direction, which avoids dividing by a length near zero.
            const Point a = v.s(p[0]), z = v.s(p[1]);
            const Point mid = (a + z) / 2.0f + Point{14.0f, -10.0f};
            const Point d = z - a;
            const float len = length(d);
            // Crowded, it slides along its stretch of cable.
            label(v, fmt::format("{} = {:.1f} N", cable.label, draw->tension), GColor::rgb(168, 85, 247), mid,
                  len > 1.0f ? d / len : Point{});
        }
    }
}

void paint_connectors(const PaintContext& v) {
    for (const BeltConnector& c : v.scene.belt_connectors) {
        const Point centre = v.s(connector_world_pos(v.scene, c));
        const float r = v.px(c.radius);
        const Body* host = nullptr;
        if (c.body_id)
            for (const Body& b : v.scene.bodies)
                if (b.id == *c.body_id) host = &b;
        // The spokes must turn with whatever really turns: the host's angle if it rotates freely,
        // pulley_spin if the host is a pulley held in place, and the connector's own idler_spin
        // otherwise. That last case includes a body_id that matches no body, since host is then
        // null.
        double theta = c.idler_spin;
        if (host && !host->is_static && !host->lock_rotation)
            theta = host->angle;
        else if (host && std::holds_alternative<PulleyShape>(host->shape))
            theta = host->pulley_spin;
        const bool mounted = c.body_id.has_value();
        const bool selected = is_selected(v.selection, SelectionKind::BeltConnector, c.id);
        GColor fill, ring, inner;
        if (light_background(v)) {
            fill = GColor::from_unmultiplied(148, 163, 184, mounted ? 110 : 185);
            ring = GColor::rgb(51, 65, 85);
            inner = GColor::rgb(100, 116, 139);
        } else {
            fill = mounted ? GColor::from_unmultiplied(51, 65, 85, 115)
                           : GColor::from_unmultiplied(100, 116, 139, 170);
            ring = GColor::rgb(186, 204, 224);
            inner = GColor::rgb(30, 41, 59);
        }
        if (selected) ring = v.palette.accent;
        // The disc and its rim are at least 5 px in radius, so a small connector stays visible
        // when zoomed out. The inner ring appears above 6 px only, where there is room for it.
        v.painter.circle_filled(centre, std::max(r, 5.0f), fill);
        if (r > 6.0f) v.painter.circle_stroke(centre, std::max(r - 2.0f, 3.0f), {2.0f, inner});
        v.painter.circle_stroke(centre, std::max(r, 5.0f), {selected ? 2.8f : 1.7f, ring});
        const float r_in = std::max(0.32f * r, 2.5f), r_out = std::max(0.86f * r, 4.0f);
        for (int k = 0; k < 3; ++k) {
            // Three spokes, 120° apart. The sine is negated because screen y points down;
            // otherwise they would turn the wrong way.
            const double phi = theta + k * 2.0 * kPi / 3.0;
            const Point dir{static_cast<float>(std::cos(phi)), static_cast<float>(-std::sin(phi))};
            v.painter.line(centre + dir * r_in, centre + dir * r_out, {1.5f, ring});
        }
        v.painter.circle_filled(centre, std::clamp(0.22f * r, 2.8f, 5.5f), ring);
        v.painter.circle_filled(centre, std::clamp(0.1f * r, 1.3f, 2.6f), v.palette.background);
        if (selected)
            v.labels->add(fmt::format("{} (R={:.2f}m)", c.label, c.radius), v.palette.accent,
                          centre - Point{0.0f, r + 14.0f}, {0.0f, -1.0f}, LabelRank::Selection);
    }
}

// Draws each belt as a wide stroke with a narrower one over it, then cross marks that move with
// belt.travel, then its label.
void paint_belts(const PaintContext& v) {
    for (const Belt& belt : v.scene.belts) {
        std::vector<Vec2> path;
        double speed = 0.0, force = 0.0;
        // A report from the run takes precedence, with its path, speed and tension. Without one
        // the path comes from the geometry alone, and speed and force stay 0.
        if (const auto it = v.runtime.belt_reports.find(belt.id); it != v.runtime.belt_reports.end()) {
            path = it->second.path;
            speed = it->second.speed;
            force = it->second.tension;
        } else if (const std::optional<BeltPath> geo = belt_path(v.scene, belt)) {
            path = geo->points;
        }
        if (path.size() < 2) continue;
        const bool selected = is_selected(v.selection, SelectionKind::Belt, belt.id);
        Stroke back, main;
        GColor teeth;
        if (selected) {
            back = {7.5f, GColor::from_unmultiplied(251, 191, 36, 90)};
            main = {4.4f, v.palette.accent};
            teeth = GColor::rgb(255, 251, 235);
        } else if (light_background(v)) {
            back = {6.0f, GColor::rgb(148, 163, 184)};
            main = {3.6f, opaque(belt.color)};
            teeth = GColor::rgb(217, 119, 6);
        } else {
            back = {6.0f, GColor::rgb(15, 23, 42)};
            main = {3.6f,
                    GColor::rgb(cap(belt.color[0] + 44), cap(belt.color[1] + 50), cap(belt.color[2] + 62))};
            teeth = GColor::rgb(245, 158, 11);
        }
        const std::vector<Point> pts = screen_points(v, path);
        v.painter.polyline(pts, back);
        v.painter.polyline(pts, main);
        // Marks stand about 20 px apart, within limits in metres. At 68 px/m that is 0.294 m; at
        // 24 px/m the 0.833 m is cut to 0.55 m, and at 320 px/m the 0.0625 m is raised to 0.16 m.
        const double pitch = std::clamp(20.0 / v.camera.scale, 0.16, 0.55);
        // fmod keeps the sign of travel, so a belt running backwards gives a negative rest. With a
        // pitch of 0.3, a travel of -0.1 becomes 0.2, the same pattern of marks.
        double next = std::fmod(belt.travel, pitch);
        if (next < 0) next += pitch;
        // Marks stand at arc lengths next + k × pitch; each segment counts only those on its visible part.
        double walked = 0.0;
        bool first = true;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const Vec2 d = path[i + 1] - path[i];
            const double len = length(d);
            if (len <= 1e-6) continue;
            // The 4 px margin exceeds the 3 px a mark reaches to either side of the belt, so marks
            // don't vanish while part of them still shows.
            const auto span = visible_span(pts[i], pts[i + 1], v.rect, 4.0);
            if (span) {
                // Turns the visible fractions into arc lengths measured from the start of the
                // belt, the same scale on which the marks stand.
                const double lo = walked + span->first * len, hi = walked + span->second * len;
                // So far along the belt that doubles no longer tell one mark from the next (the count
                // would never move on): no marks there.
                if (!(std::abs(hi - next) / pitch < 0x1p52) || !(std::abs(lo - next) / pitch < 0x1p52)) {
                    walked += len;
                    first = false;
                    continue;
                }
                // A mark on the joint belongs to the segment before it.
                double k = std::ceil((lo - next) / pitch);
                // With next and pitch at 0.25 and a joint at walked = 0.75, k comes out as 2 and
                // its mark falls right on 0.75. The segment before has drawn it already, so k
                // moves to 3. The first segment has no predecessor and keeps such a mark.
                if (!first && next + k * pitch <= walked) k += 1.0;
                k = std::max(k, 0.0);
                // On screen the segment runs along (d.x, -d.y), so (-d.y, -d.x) is at right angles
                // to it. Divided by len and times 3, it gives half a mark.
                const Point n{static_cast<float>(3.0 * -d.y / len), static_cast<float>(3.0 * -d.x / len)};
                for (; next + k * pitch <= hi; k += 1.0) {
                    const Point c = v.s(path[i] + d * ((next + k * pitch - walked) / len));
                    v.painter.line(c - n, c + n, {1.7f, teeth});
                }
            }
            // Advances by the full length, visible or not. Otherwise the marks on later segments
            // would shift as the view moves.
            walked += len;
            first = false;
        }
        if (force > 0.25 || selected) {
            // A selected belt that neither moves nor pulls shows its number of connections instead
            // of two zeros. The speed is given without its sign, so the text doesn't tell the
            // direction.
            const std::string text =
                std::abs(speed) > 0.05 || force > 0.25
                    ? fmt::format("{} · {:.1f} m/s · {:.1f} N", belt.label, std::abs(speed), force)
                    : fmt::format("{} ({} conn)", belt.label, belt.nodes.size());
            label(v, text, selected ? v.palette.accent : GColor::rgb(245, 158, 11),
                  pts[pts.size() / 2] - Point{0.0f, 14.0f}, {0.0f, -1.0f});
        }
    }
}

void paint_rods(const PaintContext& v) {
    for (const Rod& rod : v.scene.rods) {
        // An anchor that yields no point leaves the rod out entirely; the springs below follow the
        // same rule.
        const auto a = anchor_world_point(v.scene, rod.a);
        const auto b = anchor_world_point(v.scene, rod.b);
        if (!a || !b) continue;
        const bool selected = is_selected(v.selection, SelectionKind::Rod, rod.id);
        const Point sa = v.s(*a), sb = v.s(*b);
        // The coloured line goes first and the thinner ink line over it, so the colour remains as
        // an edge on both sides.
        v.painter.line(sa, sb, {selected ? 5.0f : 4.0f, selected ? v.palette.accent : opaque(rod.color)});
        v.painter.line(sa, sb, {selected ? 2.6f : 2.0f, v.palette.ink});
        v.painter.circle(sa, 4.0f, v.palette.background, {1.6f, v.palette.ink});
        v.painter.circle(sb, 4.0f, v.palette.background, {1.6f, v.palette.ink});
    }
}

void paint_springs(const PaintContext& v) {
    for (const Spring& spring : v.scene.springs) {
        const auto a = anchor_world_point(v.scene, spring.a);
        const auto b = anchor_world_point(v.scene, spring.b);
        if (!a || !b) continue;
        const bool selected = is_selected(v.selection, SelectionKind::Spring, spring.id);
        const GColor color = selected ? v.palette.accent : opaque(spring.color);
        const Point sa = v.s(*a), sb = v.s(*b);
        // Springs that act in tension only have a flatter coil. The label's clearance below uses
        // the same amplitude, so the two stay in step.
        const float amplitude = spring.tension_only ? 5.5f : 8.5f;
        paint_spring_coil(v.painter, color, 8, sa, sb, selected ? 2.8f : 2.0f, amplitude);
        // The force label needs a report from the run; without one the coil is drawn alone.
        if (const auto it = v.runtime.spring_reports.find(spring.id); it != v.runtime.spring_reports.end()) {
            const std::string text = fmt::format("{} ({:.1f} N)", spring.label, it->second.force);
            const Point d = sb - sa;
            const float len = length(d);
            Point offset{0.0f, -16.0f};
            if (len > 1.0f) {
                // 16 px to the side, or further when the box would cover the coil (beside an upright spring
                // the box's half width counts).
                const Point m = Point{-d.y, d.x} / len;
                const Point size = label_box_size(v.painter, text);
                // Projects half the label's box on the sideways direction m, then adds the coil's
                // amplitude and a 2 px gap. A box 100 by 16 px beside a level spring needs 8 + 8.5
                // + 2 = 18.5 px, but beside an upright one 50 + 8.5 + 2 = 60.5 px.
                const float clear =
                    std::fabs(m.x) * size.x / 2.0f + std::fabs(m.y) * size.y / 2.0f + amplitude + 2.0f;
                // The side depends on the order of the ends: with a on the left of b the label
                // goes below the spring, and with the ends swapped above it.
                offset = m * std::max(16.0f, clear);
            }
            const float reach = length(offset);
            // The direction handed over points away from the coil, so a crowded label moves
            // outward, where a cable's label slides along its line.
            label(v, text, color, (sa + sb) / 2.0f + offset, reach > 0.0f ? offset / reach : Point{});
        }
    }
}

void paint_pins(const PaintContext& v) {
    for (const PinJoint& pin : v.scene.pins) {
        const std::optional<Vec2> at = pin_world_pos(v.scene, pin);
        if (!at) continue;
        GColor color = pin.motor_enabled ? GColor::rgb(245, 158, 11) : GColor::rgb(20, 184, 166);
        // Selection replaces the colour that marks a motor, so the outer ring drawn below is then
        // what still shows it.
        if (is_selected(v.selection, SelectionKind::Pin, pin.id)) color = v.palette.accent;
        const Point c = v.s(*at);
        v.painter.circle(c, 6.0f, v.palette.background, {2.2f, color});
        v.painter.circle_filled(c, 2.5f, color);
        if (pin.motor_enabled) v.painter.circle_stroke(c, 10.5f, {1.5f, color});
    }
}

}  // namespace

// Draws a straight lead, a zigzag of 2 × coils equal steps and another lead, with a dot at each
// end. Lengths are in pixels.
void paint_spring_coil(const gui::Painter& painter, GColor color, unsigned coils, Point a, Point b,
                       float width, float amplitude) {
    const Point d = b - a;
    const float len = length(d);
    // Under 4 px there is no room for a coil, and the division by len further down would be unsafe
    // near zero. Written this way, the test also catches a NaN length.
    if (!(len >= 4.0f)) {
        painter.line(a, b, {width, color});
        return;
    }
    const Point u = d / len;
    const Point m{-u.y, u.x};
    // Each lead takes 14 % of the length, between 6 and 22 px. For 100 px that is 14 px, which
    // leaves 72 px for the coil, or 4.5 px per step with 8 coils.
    const float lead = std::clamp(0.14f * len, 6.0f, 22.0f);
    const Point s0 = a + u * lead;
    // Below 16 px the two leads leave less than 4 px, below 12 px even a negative length, so the
    // coil is held at 4 px and doesn't run backwards.
    const float c = std::max(len - 2.0f * lead, 4.0f);
    const unsigned n = 2 * coils;
    std::vector<Point> pts{a, s0};
    // Corners alternate between the two sides, odd k on the side of m. Stopping before n leaves
    // the last step to end on the axis, at the start of the second lead.
    for (unsigned k = 1; k < n; ++k)
        pts.push_back(s0 + u * (c * static_cast<float>(k) / static_cast<float>(n)) +
                      m * (k % 2 ? amplitude : -amplitude));
    pts.push_back(b - u * lead);
    pts.push_back(b);
    painter.polyline(pts, {width, color});
    painter.circle_filled(a, 3.2f, color);
    painter.circle_filled(b, 3.2f, color);
}

std::string tank_caption(const FluidZone& tank) {
    const std::string density = fmt::format("{:.1f}", tank.density);
    // A label that already names this density ("Water (ρ=2.5)") is shown as it is.
    for (size_t at = tank.label.find("ρ="); at != std::string::npos; at = tank.label.find("ρ=", at + 1)) {
        const char* number = tank.label.c_str() + at + std::string_view("ρ=").size();
        char* end = nullptr;
        // strtod leaves end at number when it finds nothing to read. It also accepts words such as
        // "inf" and "nan", hence the test for a finite value.
        const double value = std::strtod(number, &end);
        // Compares the values as printed, so 2.5 and 2.50 both match a density of 2.5. If the
        // density changes to 1.0, the label "Water (ρ=2.5)" no longer matches and becomes "Water
        // (ρ=2.5) (ρ=1.0)".
        if (end != number && std::isfinite(value) && fmt::format("{:.1f}", value) == density)
            return tank.label;
    }
    return fmt::format("{} (ρ={})", tank.label, density);
}

// The order of the calls is the stacking order: fluids, trails and arcs lie under the bodies, and
// cables, belts, joints, devices and force vectors over them.
void paint_scene(const gui::Painter& painter, const gui::Rect& rect, const Scene& scene,
                 const SceneRuntime& runtime, const Camera& camera, const ViewOptions& view,
                 StudioTheme theme, std::optional<Selection> selection, CanvasLabels* labels) {
    const CanvasPalette palette = canvas_palette(theme);
    CanvasLabels own;
    // Labels go to the caller's board if there is one, and painting them is then the caller's
    // task. Otherwise the local board collects them and is painted last, over everything else.
    CanvasLabels& board = labels ? *labels : own;
    // The context refers to the local palette and board, so it must not be kept beyond this call.
    const PaintContext v{painter, rect, scene, runtime, camera, view, theme, palette, selection, &board};
    painter.rect_filled(rect, 0.0f, palette.background);
    if (view.show_grid) paint_grid(v);
    paint_fluids(v, runtime.sim_time);
    if (view.trails && !scene.bodies.empty() && !runtime.trails.empty()) paint_trails(v);
    // Arcs predict a launch, so they are shown only while the simulation time is exactly 0.
    if (view.arcs && runtime.sim_time == 0.0) paint_arcs(v);
    // The faces are worked out once and passed to both calls that need them, so keeping clear and
    // painting agree on where the boxes are.
    const std::vector<CircuitBoxFace> box_faces = circuit_box_faces(v);
    keep_devices_clear(v, box_faces);
    paint_bodies(v);
    // Must follow paint_bodies: the patch behind a covered number has to lie over the body.
    if (view.show_grid) paint_grid_numbers(v);
    paint_cables(v);
    paint_connectors(v);
    paint_belts(v);
    paint_rods(v);
    paint_springs(v);
    paint_pins(v);
    paint_devices(v, box_faces);
    paint_force_vectors(v);
    if (!labels) own.paint(painter, palette);
}

Camera fit_camera(const Scene& scene, const gui::Rect& rect) {
    // Also returns the default camera for a canvas under 40 px either way, where a fitted scale
    // would mean little.
    if ((scene.bodies.empty() && scene.fluids.empty()) || rect.width() < 40.0f || rect.height() < 40.0f)
        return Camera{};
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The bounds start inside out, so the first finite box sets all four.
    Vec2 lo{inf, inf}, hi{-inf, -inf};
    auto add = [&](Vec2 a, Vec2 b) {
        // std::min/max with the bound first leave it unchanged when the candidate is NaN.
        lo.x = std::min(lo.x, a.x), lo.y = std::min(lo.y, a.y);
        hi.x = std::max(hi.x, b.x), hi.y = std::max(hi.y, b.y);
    };
    bool counted = false;
    for (const Body& b : scene.bodies) {
        // A ground slab would stretch the bounds far beyond what is worth seeing. It isn't counted
        // either, so a scene with nothing else gets the fixed view below.
        if (is_ground_slab(b)) continue;
        const double r = shape_bounding_radius(b.shape);
        // The square around the bounding circle holds the body at any angle, so the fit doesn't
        // change as it turns.
        add(b.pos - Vec2{r, r}, b.pos + Vec2{r, r});
        counted = true;
    }
    for (const FluidZone& f : scene.fluids)
        add(f.pos - Vec2{f.width / 2, f.height / 2}, f.pos + Vec2{f.width / 2, f.height / 2});
    for (const BeltConnector& c : scene.belt_connectors) {
        const Vec2 p = connector_world_pos(scene, c);
        add(p - Vec2{c.radius, c.radius}, p + Vec2{c.radius, c.radius});
    }
    // A machine's circuit box belongs to the picture too.
    for (const CircuitModule& box : scene.circuits) {
        const CircuitBoxLayout b = circuit_box_layout(scene, box);
        const Vec2 half{b.width / 2.0, b.height / 2.0};
        add(b.center - half, b.center + half);
    }
    // Nothing but ground slabs was found, so the bounds are still infinite and their centre would
    // be NaN.
    if (scene.fluids.empty() && scene.belt_connectors.empty() && scene.circuits.empty() && !counted)
        return Camera{{0.0, 3.0}, 68.0};
    // Takes in the strip down to y = -0.6 even if everything floats above it, so the ground line
    // at 0 counts in the fit.
    const double bottom = std::min(lo.y, -0.6);
    const Vec2 centre{(lo.x + hi.x) / 2.0, (bottom + hi.y) / 2.0};
    const Vec2 extent{hi.x - lo.x, hi.y - bottom};
    // A quarter of the extent on each side, with a minimum. One body of radius 0.5 at (0, 2) has
    // an extent of 1 by 3.1 m and margins of 1.8 and 1.6 m, so the span is 4.6 by 6.3 m. On 800 by
    // 600 px the height decides, at 95.2 px/m.
    const Vec2 margin{std::max(0.25 * extent.x, 1.8), std::max(0.25 * extent.y, 1.6)};
    const Vec2 span{std::max(extent.x + 2 * margin.x, 2.0), std::max(extent.y + 2 * margin.y, 2.0)};
    // The smaller ratio makes both directions fit, but the lower limit wins over fitting: a span
    // of 100 m on 800 px asks for 8 px/m, gets 24 and shows about 33 m around the centre.
    const double scale = std::clamp(std::min(rect.width() / span.x, rect.height() / span.y), 24.0, 120.0);
    return Camera{centre, scale};
}

// Zooms so that the world point under `point` stays where it is on screen. One call changes the
// scale by a factor from 0.7 to 1.4, within 14 to 320 px/m, a wider range than fit_camera uses.
void zoom_camera_at(Camera& camera, const gui::Rect& rect, Point point, double factor) {
    const double f = std::clamp(factor, 0.7, 1.4);
    const double old_scale = camera.scale;
    const double new_scale = std::clamp(old_scale * f, 14.0, 320.0);
    const Point c = rect.center();
    const double qx = point.x - c.x, qy = point.y - c.y;
    // The centre moves by the change in the point's distance from it. From 100 to 125 px/m, a
    // point 200 px to the right goes from 2 m to 1.6 m away, so the centre moves 0.4 m right. The
    // signs for y are reversed because screen y points down. At a scale limit both terms cancel
    // and nothing moves.
    camera.centre.x += qx / old_scale - qx / new_scale;
    camera.centre.y += -qy / old_scale + qy / new_scale;
    camera.scale = new_scale;
}

}  // namespace kinora
