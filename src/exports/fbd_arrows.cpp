/*
 * Draws the force arrows of the exported SVG picture: applied forces from the scene, and per-body
 * forces from the runtime's reports. Both turn a world vector into a pixel tip and hand it, with a
 * label, to one routine that emits shaft, head and text. Arrow length follows the force only
 * between two pixel limits, while the label gives the magnitude itself.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "exports/fbd_svg.h"
#include "exports/svg_draw.h"
#include "exports/text_format.h"
#include "model/angles.h"
#include "model/applied_force.h"
#include "model/geometry.h"
#include "physics/free_body.h"
#include "physics/previews.h"

namespace kinora {

namespace {

std::string point_text(Vec2 p) { return svg_num(p.x) + "," + svg_num(p.y); }

std::string force_label(std::string_view prefix, double magnitude) {
    return fmt::format("{}={:.1}N", Text{prefix}, Num{magnitude});
}

// The world direction v drawn from a pixel start with a clamped pixel length (y flips).
Vec2 arrow_tip(Vec2 start_px, Vec2 v, double length_px) {
    // Nothing here checks for a zero vector: dividing by m needs callers that have already dropped
    // tiny forces, as both loops below do.
    const double m = length(v);
    return {start_px.x + length_px * v.x / m, start_px.y - length_px * v.y / m};
}

}  // namespace

void svg_force_arrow(std::string& out, std::string_view color, std::string_view label, Vec2 p1, Vec2 p2) {
    const double l = length(p2 - p1);
    // Written as a negation so that a NaN length is refused too, and the division by l never sees
    // a value under 4 pixels.
    if (!(l >= 4.0)) return;
    const Vec2 u = (p2 - p1) / l;
    const Vec2 n{-u.y, u.x};
    // The head takes 45% of a short arrow and at most 11 pixels: a length of 20 gives 9, a length
    // of 100 gives 11. The shaft stops at the head's base b, so its blunt end does not show past
    // the point.
    const double hl = std::min(0.45 * l, 11.0);
    const double hw = 0.45 * hl;
    const Vec2 b = p2 - hl * u;
    svg_element(out, "line",
                {{"x1", svg_num(p1.x)},
                 {"y1", svg_num(p1.y)},
                 {"x2", svg_num(b.x)},
                 {"y2", svg_num(b.y)},
                 {"stroke", std::string(color)},
                 {"stroke-width", "2.5"}});
    svg_element(out, "polygon",
                {{"points", point_text(p2) + " " + point_text(b + hw * n) + " " + point_text(b - hw * n)},
                 {"fill", std::string(color)}});
    if (!label.empty()) {
        const Vec2 t = p2 + 8.0 * u + 6.0 * n;
        svg_text(out,
                 {{"x", svg_num(t.x)},
                  {"y", svg_num(t.y)},
                  {"fill", std::string(color)},
                  {"font-size", "11"},
                  {"font-weight", "700"}},
                 label);
    }
}

void svg_applied_forces(std::string& out, const Scene& scene, const SceneRuntime& runtime,
                        const SvgMap& map) {
    const double t = runtime.sim_time;
    for (const AppliedForce& f : scene.forces) {
        const Body* body = find_body(scene, f.body_id);
        if (!body) continue;
        // A disabled force becomes a zero vector and falls to the magnitude threshold, which also
        // keeps arrow_tip from dividing by zero. At 3.2 pixels per newton, 10 N gives 32 pixels,
        // while anything below 7.5 N is drawn at 24.
        const Vec2 force = f.enabled ? applied_force_vector(f, *body, t) : Vec2{0, 0};
        const double m = length(force);
        if (!(m > 0.05)) continue;
        const Vec2 start = map.px(body_to_world(*body, f.local_point));
        const Vec2 tip = arrow_tip(start, force, std::clamp(3.2 * m, 24.0, 150.0));
        svg_force_arrow(out, "#DC2626", force_label(f.label, m), start, tip);
    }
}

void svg_free_body_arrows(std::string& out, const Scene& scene, const SceneRuntime& runtime,
                          const SvgMap& map, bool show_fbd, bool decompose_weight) {
    if (!(show_fbd || decompose_weight) || scene.bodies.empty()) return;
    const SupportLinks links = decompose_weight ? support_links(scene) : SupportLinks{};
    for (const Body& body : scene.bodies) {
        if (body.is_static) continue;
        const auto found = runtime.body_reports.find(body.id);
        if (found == runtime.body_reports.end()) continue;
        const BodyReport* report = &found->second;
        const Vec2 start = map.px(body.pos);
        if (show_fbd) {
            for (const FreeBodyCategory& c : kFreeBodyCategories) {
                const Vec2 v = report->*c.field;
                const double m = length(v);
                if (!(m >= 0.08)) continue;
                svg_force_arrow(out, c.print_color, force_label(c.symbol, m), start,
                                arrow_tip(start, v, std::clamp(3.2 * m, 24.0, 160.0)));
            }
        }
        if (!decompose_weight) continue;
        const std::optional<WeightDecomposition> split = weight_decomposition(scene, body, runtime, links);
        if (!split) continue;
        const double g = length(split->total);
        // One scale in metres per newton, so that the components match the weight arrow.
        const double k = std::clamp(3.2 * g, 24.0, 160.0) / (map.scale * g);
        // With 20 N at 50 pixels per metre, k is 64 / (50 * 20) = 0.064 m/N, so the full weight
        // spans 64 pixels and a 12 N component 38.4. Clamping each component separately would
        // break that proportion.
        const Vec2 eg = map.px(body.pos + k * split->total);
        const Vec2 en = map.px(body.pos + k * split->normal);
        const Vec2 et = map.px(body.pos + k * split->tangential);
        // The category loop did not run in this case, so the weight arrow that the components
        // belong to is drawn here.
        if (!show_fbd) {
            const FreeBodyCategory& weight = free_body_category(&BodyReport::gravity);
            svg_force_arrow(out, weight.print_color, force_label(weight.symbol, g), start, eg);
        }
        // Dashed guides run from each component's tip to the weight's tip, closing the
        // parallelogram when the two components add up to the weight.
        for (const Vec2 from : {en, et}) {
            svg_element(out, "line",
                        {{"x1", svg_num(from.x)},
                         {"y1", svg_num(from.y)},
                         {"x2", svg_num(eg.x)},
                         {"y2", svg_num(eg.y)},
                         {"stroke", "#64748B"},
                         {"stroke-width", "1.2"},
                         {"stroke-dasharray", "4,4"}});
        }
        svg_force_arrow(out, kWeightNormal.print_color,
                        force_label(kWeightNormal.symbol, length(split->normal)), start, en);
        svg_force_arrow(out, kWeightTangential.print_color,
                        force_label(kWeightTangential.symbol, length(split->tangential)), start, et);
        const Vec2 mid = (start + en) * 0.5;
        svg_text(out,
                 {{"x", svg_num(mid.x + 6.0)},
                  {"y", svg_num(mid.y)},
                  {"fill", std::string(kWeightNormal.print_color)},
                  {"font-size", "10"},
                  {"font-weight", "700"}},
                 fmt::format("α={:.1}°", Num{rad_to_deg(split->alpha)}));
    }
}

}  // namespace kinora
