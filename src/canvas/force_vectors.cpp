// The textbook vectors over the scene: applied forces, free-body diagrams, the weight's split along its
// support and the motion arrows. Force arrows are measured in screen pixels, so a diagram reads the same
// at every zoom; velocity and acceleration arrows are measured in metres.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include "canvas/annotations.h"
#include "canvas/scene_painter.h"
#include "model/angles.h"
#include "model/applied_force.h"
#include "model/geometry.h"
#include "physics/free_body.h"
#include "physics/previews.h"

namespace kinora {

using gui::Point;
using GColor = gui::Color;

namespace {

constexpr GColor opaque(const Color& c) { return GColor::rgb(c[0], c[1], c[2]); }

constexpr const FreeBodyCategory& kWeight = free_body_category(&BodyReport::gravity);

// Every byte of the colour, alpha included, scaled.
GColor shade(GColor c, double k) {
    auto m = [k](std::uint8_t b) { return static_cast<std::uint8_t>(std::lround(b * k)); };
    return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

std::optional<std::string_view> maybe(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

void arrow(const PaintContext& v, GColor color, std::optional<std::string_view> label, Point start, Point tip,
           float width, LabelRank rank = LabelRank::Vector) {
    paint_arrow(v.painter, color, label, v.palette, start, tip, width, v.labels, rank);
}

// The tip of a force arrow from `from` along `force`, its length in screen pixels.
Vec2 force_tip(const PaintContext& v, Vec2 from, Vec2 force) {
    const double mag = length(force);
    return from + force * (force_length_px(v.view.vector_scale, mag) / mag / v.camera.scale);
}

std::optional<std::string> force_label(const PaintContext& v, std::string_view symbol, double newtons) {
    if (!v.view.force_labels) return std::nullopt;
    return fmt::format("{}={:.1f}N", symbol, newtons);
}

void applied_forces(const PaintContext& v) {
    const double t = v.runtime.sim_time;
    for (const AppliedForce& f : v.scene.forces) {
        const Body* body = find_body(v.scene, f.body_id);
        if (!body) continue;
        const Vec2 at = body_to_world(*body, f.local_point);
        const Vec2 force = f.enabled ? applied_force_vector(f, *body, t) : Vec2{};
        const double mag = length(force);
        // Disabled, or a harmonic force at its zero crossing.
        if (!(mag > 1e-4)) continue;
        const bool selected =
            v.selection && v.selection->kind == SelectionKind::Force && v.selection->id == f.id;
        // The magnitude of an oscillating force is signed by its phase in the arrow, not in the label.
        const std::string label = f.frequency_hz > 1e-6
                                      ? fmt::format("{} = {:+.1f} N ({:.2f}Hz)", f.label, mag, f.frequency_hz)
                                      : fmt::format("{} = {:.1f} N", f.label, mag);
        arrow(v, selected ? v.palette.accent : opaque(f.color), label, v.s(at), v.s(force_tip(v, at, force)),
              selected ? 3.5f : 2.6f, selected ? LabelRank::Selection : LabelRank::Element);
    }
}

// The dashed projection of a component's tip onto the weight's tip.
void projection(const PaintContext& v, Point from, Point to, GColor color) {
    if (!(distance(from, to) >= 1.0f)) return;
    v.painter.dashed_line(from, to, {1.3f, shade(color, 0.75)}, 4.0f, 3.0f);
}

// The incline angle between the weight and its normal component, as an arc about the body's centre.
void incline_arc(const PaintContext& v, Point centre, const WeightDecomposition& split, float weight_px,
                 GColor gn) {
    const float r = std::clamp(0.42f * weight_px, 11.0f, 22.0f);
    const double a_w = std::atan2(split.total.y, split.total.x);
    const double a_n = std::atan2(split.normal.y, split.normal.x);
    double delta = std::fmod(a_n - a_w + kPi, 2.0 * kPi);
    if (delta < 0.0) delta += 2.0 * kPi;
    delta -= kPi;
    if (!(std::fabs(delta) > 0.04)) return;
    auto on_arc = [&](double theta, float radius) {
        return centre +
               Point{static_cast<float>(std::cos(theta)), static_cast<float>(-std::sin(theta))} * radius;
    };
    Point arc[9];
    for (int k = 0; k <= 8; ++k) arc[k] = on_arc(a_w + delta * k / 8.0, r);
    v.painter.polyline(arc, {1.3f, shade(gn, 0.9)});
    if (!v.view.force_labels) return;
    const std::string degrees = fmt::format("{:.0f}°", rad_to_deg(split.alpha));
    const Point at = on_arc(a_w + delta * 0.5, r + 11.0f);
    constexpr gui::FontSpec kFont{gui::FontFace::Monospace, 10.0f};
    if (v.labels) {
        v.labels->add_plain(degrees, gn, at, kFont);
    } else {
        v.painter.text(at, gui::kCenterCenter, degrees, kFont, gn);
    }
}

void weight_split(const PaintContext& v, const Body& body, const WeightDecomposition& split) {
    const Point origin = v.s(body.pos);
    const double w = length(split.total);
    const double lw = w > 1e-4 ? force_length_px(v.view.vector_scale, w) : 0.0;
    // The components at the weight's scale, so the three tips make a right triangle with the centre.
    auto tip_of = [&](Vec2 vec) {
        return w > 1e-4 ? v.s(body.pos + vec * (lw / (w * v.camera.scale))) : origin;
    };
    const Point tw = tip_of(split.total), tn = tip_of(split.normal), tt = tip_of(split.tangential);
    if (!v.view.show_fbd)
        arrow(v, opaque(kWeight.screen), maybe(force_label(v, kWeight.symbol, w)), origin, tw, 2.2f);
    const bool light = v.theme == StudioTheme::PaperLight;
    const GColor gn = opaque(light ? kWeightNormal.light : kWeightNormal.dark);
    const GColor gt = opaque(light ? kWeightTangential.light : kWeightTangential.dark);
    projection(v, tn, tw, gn);
    projection(v, tt, tw, gt);
    incline_arc(v, origin, split, static_cast<float>(lw), gn);
    auto component = [&](Vec2 vec, Point tip, std::string_view symbol, GColor color) {
        if (!(length(vec) > 0.08) || !(distance(origin, tip) > 4.0f)) return;
        arrow(v, color, maybe(force_label(v, symbol, length(vec))), origin, tip, 2.0f);
    };
    component(split.normal, tn, kWeightNormal.symbol, gn);
    component(split.tangential, tt, kWeightTangential.symbol, gt);
}

// Copies of one arrow drawn on top of each other (bodies stacked on one spot): after this many the
// antialiased edges reach what more would give, and further copies are left out. An arrow with no part
// near the canvas is left out too.
class ArrowCopies {
public:
    explicit ArrowCopies(const gui::Rect& canvas) : near_(canvas.shrink(-120.0f)) {}

    bool admit(Point start, Point tip, std::string_view symbol, const std::optional<std::string>& label) {
        if (!(std::max(start.x, tip.x) > near_.left && std::min(start.x, tip.x) < near_.right &&
              std::max(start.y, tip.y) > near_.top && std::min(start.y, tip.y) < near_.bottom))
            return false;
        constexpr std::int64_t kFar = std::int64_t{1} << 52;
        auto quarter = [](float px) { return gui::clamped_integer(std::round(4.0 * px), -kFar, kFar); };
        const Key key{
            {quarter(start.x), quarter(start.y), quarter(tip.x), quarter(tip.y)}, symbol, label.value_or("")};
        return ++copies_[key] <= kCopies;
    }

private:
    static constexpr int kCopies = 24;
    // Where an arrow lies, to a quarter of a pixel, and what it says.
    struct Key {
        std::array<std::int64_t, 4> ends;  // start x and y, tip x and y
        std::string_view symbol;
        std::string label;
        auto operator<=>(const Key&) const = default;
    };
    gui::Rect near_;
    std::map<Key, int> copies_;
};

void free_body_diagrams(const PaintContext& v) {
    ArrowCopies copies(v.rect);
    for (const Body& body : v.scene.bodies) {
        if (body.is_static) continue;
        const auto it = v.runtime.body_reports.find(body.id);
        if (it == v.runtime.body_reports.end()) continue;
        const Point origin = v.s(body.pos);
        if (v.view.show_fbd) {
            for (const FreeBodyCategory& c : kFreeBodyCategories) {
                const Vec2 vec = it->second.*c.field;
                const double mag = length(vec);
                if (!(mag >= 0.08)) continue;
                const Point tip = v.s(force_tip(v, body.pos, vec));
                const std::optional<std::string> label = force_label(v, c.symbol, mag);
                if (!copies.admit(origin, tip, c.symbol, label)) continue;
                arrow(v, opaque(c.screen), maybe(label), origin, tip, 2.2f);
            }
        }
        if (!v.view.weight_decomposition) continue;
        if (const std::optional<WeightDecomposition> split = weight_decomposition(v.scene, body, v.runtime))
            weight_split(v, body, *split);
    }
}

void motion_arrows(const PaintContext& v) {
    ArrowCopies copies(v.rect);
    for (const Body& body : v.scene.bodies) {
        if (body.is_static) continue;
        const Point origin = v.s(body.pos);
        const Vec2 vel = reported_motion(v.runtime, body).vel;
        const double speed = length(vel);
        if (speed > 0.05) {
            const Point tip = v.s(body.pos + vel * (std::clamp(0.35 * speed, 0.35, 3.0) / speed));
            const std::string label = fmt::format("v={:.2f}m/s", speed);
            if (copies.admit(origin, tip, "v", label))
                arrow(v, GColor::rgb(14, 165, 233), label, origin, tip, 2.0f);
        }
        const auto it = v.runtime.body_reports.find(body.id);
        if (it == v.runtime.body_reports.end()) continue;
        const Vec2 accel = it->second.accel;
        const double acc = length(accel);
        if (acc > 0.08) {
            const Point tip = v.s(body.pos + accel * (std::clamp(0.22 * acc, 0.35, 2.8) / acc));
            const std::string label = fmt::format("a={:.2f}m/s²", acc);
            if (copies.admit(origin, tip, "a", label))
                arrow(v, GColor::rgb(236, 72, 153), label, origin, tip, 2.0f);
        }
    }
}

}  // namespace

float force_length_px(double vector_scale, double newtons) {
    return static_cast<float>(force_arrow_px(vector_scale, newtons));
}

void paint_force_vectors(const PaintContext& v) {
    applied_forces(v);
    if ((v.view.show_fbd || v.view.weight_decomposition) && !v.scene.bodies.empty() &&
        !v.runtime.body_reports.empty())
        free_body_diagrams(v);
    if (v.view.velocity_accel && !v.scene.bodies.empty()) motion_arrows(v);
}

}  // namespace kinora
