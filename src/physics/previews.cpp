/*
 * Splits a body's weight along and across its support, traces a ballistic path and tells which way
 * a loop winds. Both weight overloads run the same template, split_weight: one walks the whole rod
 * and cable lists, the other only the links that support_links recorded for the body, and both
 * visit links in list order, so the same link wins. The split reads the scene and the reports in
 * the runtime and changes neither. Where there is no incline to show, it yields an empty result.
 */
#include "physics/previews.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "model/paths.h"
#include "model/placement.h"
#include "physics/detail/contacts.h"

namespace kinora {

namespace {

// The weight split, with the rods and cables that may end on the body visited by `each_rod` and
// `each_cable` (in list order; a visit returning true stops them) and anchors and cable paths resolved by
// `point` and `path`.
template <typename EachRod, typename EachCable, typename Point, typename Path>
std::optional<WeightDecomposition> split_weight(const Scene& scene, const Body& body,
                                                const SceneRuntime& runtime, EachRod each_rod,
                                                EachCable each_cable, Point point, Path path) {
    const double g = scene.settings.gravity;
    // The negated comparison also turns away a NaN gravity, which a plain "less than" test would
    // let through.
    if (body.is_static || !(std::abs(g) > 1e-6)) return std::nullopt;
    const auto report_it = runtime.body_reports.find(body.id);
    const BodyReport* report = report_it != runtime.body_reports.end() ? &report_it->second : nullptr;
    // The reported gravity is used when it is large enough; otherwise the weight comes from mass
    // and the scene's gravity. At g = 9.81 a mass of 0.01 weighs 0.0981, which the next test
    // rejects.
    Vec2 w = report && length(report->gravity) > 0.1 ? report->gravity : Vec2{0.0, -body.mass * g};
    if (!(length(w) > 0.1)) return std::nullopt;

    std::optional<Vec2> n;
    if (report && report->support_normal && length_sq(*report->support_normal) > 0.25) {
        const Vec2 s = *report->support_normal;
        // A reported normal is final: when it is too level or too steep the split ends here, and
        // rods, tilt and cables are not tried.
        if (s.y <= kSupportMinUp || std::abs(s.y) >= kSupportLevelUp) return std::nullopt;
        const double len = length(s);
        n = len > 1e-12 ? s / len : Vec2{};
    }
    if (!n) {
        each_rod([&](const Rod& rod) {
            const Anchor* near_end = nullptr;
            const Anchor* far_end = nullptr;
            if (anchor_body_id(rod.a) == body.id) {
                near_end = &rod.a;
                far_end = &rod.b;
            } else if (anchor_body_id(rod.b) == body.id) {
                near_end = &rod.b;
                far_end = &rod.a;
            } else {
                return false;
            }
            const auto p = point(*near_end), q = point(*far_end);
            // A rod with an end that can't be resolved is passed over, and the search goes on with
            // the next one.
            if (!p || !q) return false;
            const Vec2 d = *q - *p;
            const double len = length(d);
            if (!(len > 1e-12)) return false;
            const double up = d.y / len;
            // d runs from this body to the far end, so only a rod that rises away from the body,
            // neither too level nor too steep, gives the direction.
            if (up > kSupportMinUp && up < kSupportLevelUp) {
                n = d / len;
                return true;
            }
            return false;
        });
    }
    if (!n) {
        const bool flat_sided = std::holds_alternative<BoxShape>(body.shape) ||
                                std::holds_alternative<RampShape>(body.shape) ||
                                std::holds_alternative<PolygonShape>(body.shape);
        // With no contact or rod, a flat-sided body tilted by more than about 1.7 degrees is taken
        // to lie on an incline of its own angle. The normal is its local up axis turned by that
        // angle.
        if (flat_sided && std::abs(std::sin(body.angle)) > 0.03)
            n = Vec2{-std::sin(body.angle), std::cos(body.angle)};
    }
    if (!n) {
        each_cable([&](const Cable& cable) {
            // Only a cable reported as slack is skipped; one without a report still counts.
            if (const auto it = runtime.cable_reports.find(cable.id);
                it != runtime.cable_reports.end() && !it->second.taut)
                return false;
            const bool at_a = anchor_body_id(cable.a) == body.id;
            const bool at_b = !at_a && anchor_body_id(cable.b) == body.id;
            if (!at_a && !at_b) return false;
            const auto found = path(cable);
            if (!found) return false;
            const Vec2 e = at_a ? found->end_dir_a : found->end_dir_b;
            // The end direction must point down within the limits, and is negated so that n points
            // up.
            if (e.y > -kSupportLevelUp && e.y < -kSupportMinUp) {
                n = -e;
                return true;
            }
            return false;
        });
    }
    if (!n || length_sq(*n) < 0.5) return std::nullopt;
    if (dot(w, *n) > 0.0) n = -*n;
    const Vec2 wn = *n * dot(w, *n);
    // For w = (0, -20) and a 30 degree tilt, n = (-0.5, 0.866), so wn = (8.66, -15) and wt =
    // (-8.66, -5), with lengths 17.32 and 10, and alpha = acos(0.866), 30 degrees. The min keeps
    // rounding from pushing the ratio above 1, where acos gives NaN.
    const double alpha = std::acos(std::min(1.0, length(wn) / length(w)));
    if (alpha < 0.02) return std::nullopt;
    const Vec2 wt = w - wn;
    if (!(length(wt) > 0.05)) return std::nullopt;
    return WeightDecomposition{w, wn, wt, alpha};
}

// Visits the links of `list` named in the sorted (body id, link index) pairs for `id`, in list order.
template <typename Link>
auto visit_listed(const std::vector<Link>& list, const std::vector<std::pair<uint64_t, std::size_t>>& ends,
                  uint64_t id) {
    // The visitor holds references to both vectors, so they must outlive it.
    return [&list, &ends, id](auto visit) {
        // Index 0 is the smallest possible, so this finds the first pair of the id, or the place
        // where it would be.
        auto at = std::lower_bound(ends.begin(), ends.end(), std::pair<uint64_t, std::size_t>{id, 0});
        for (; at != ends.end() && at->first == id; ++at) {
            if (visit(list[at->second])) return;
        }
    };
}

template <typename Link>
auto visit_all(const std::vector<Link>& list) {
    return [&list](auto visit) {
        for (const Link& link : list) {
            if (visit(link)) return;
        }
    };
}

template <typename Link>
std::vector<std::pair<uint64_t, std::size_t>> link_ends(const std::vector<Link>& list) {
    std::vector<std::pair<uint64_t, std::size_t>> ends;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const auto a = anchor_body_id(list[k].a), b = anchor_body_id(list[k].b);
        if (a) ends.emplace_back(*a, k);
        // A link with both ends on one body is entered once, so it is visited once.
        if (b && b != a) ends.emplace_back(*b, k);
    }
    std::sort(ends.begin(), ends.end());
    return ends;
}

}  // namespace

std::optional<WeightDecomposition> weight_decomposition(const Scene& scene, const Body& body,
                                                        const SceneRuntime& runtime) {
    return split_weight(
        scene, body, runtime, visit_all(scene.rods), visit_all(scene.cables),
        [&](const Anchor& a) { return anchor_world_point(scene, a); },
        [&](const Cable& c) { return cable_path(scene, c); });
}

// The result holds positions in the lists, not copies, so adding, removing or reordering rods,
// cables or bodies makes it stale.
SupportLinks support_links(const Scene& scene) {
    SupportLinks links;
    links.rod_ends = link_ends(scene.rods);
    links.cable_ends = link_ends(scene.cables);
    links.first_bodies = first_index_by_id(scene.bodies);
    return links;
}

std::optional<WeightDecomposition> weight_decomposition(const Scene& scene, const Body& body,
                                                        const SceneRuntime& runtime,
                                                        const SupportLinks& links) {
    return split_weight(
        scene, body, runtime, visit_listed(scene.rods, links.rod_ends, body.id),
        visit_listed(scene.cables, links.cable_ends, body.id),
        [&](const Anchor& a) { return anchor_world_point(scene, links.first_bodies, a); },
        [&](const Cable& c) { return cable_path(scene, links.first_bodies, c); });
}

ProjectileArc projectile_arc_points(double x0, double y0, double vx, double vy, double g, double k,
                                    double y_ground) {
    ProjectileArc arc;
    arc.points.push_back({x0, y0});
    arc.apex = {x0, y0};
    // Without downward gravity, or at a speed below 0.01, the arc is just its start point, with no
    // landing.
    if (!(g > 1e-6) || !(vx * vx + vy * vy >= 1e-4)) return arc;
    k = std::max(k, 0.0);
    constexpr double dt = 0.025, half = 0.0125;
    double x = x0, y = y0;
    // 320 steps of 0.025 s cover at most 8 s of flight.
    for (int step = 0; step < 320; ++step) {
        const double ax = -k * vx, ay = -g - k * vy;
        // The drag is taken at the speed half a step ahead, and the position below uses the mean
        // of old and new speed. Without drag this is exact up to rounding.
        const double vy_next = vy + dt * (-g - k * (vy + half * ay));
        if (vy > 0.0 && vy_next <= 0.0) {
            // The peak falls inside this step, where its end point would miss it. With vy = 0.1, g
            // = 10 and k = 0, vy_next is -0.15 and tau 0.01, so the peak is y + 0.0005 while
            // y_next is already y - 0.000625.
            const double tau = dt * std::min(1.0, vy / std::max(vy - vy_next, 1e-9));
            const double ya = y + vy * tau + 0.5 * ay * tau * tau;
            if (ya > arc.apex.y) arc.apex = {x + vx * tau + 0.5 * ax * tau * tau, ya};
        }
        const double vx_next = vx + dt * (-k * (vx + half * ax));
        const double x_next = x + half * (vx + vx_next);
        const double y_next = y + half * (vy + vy_next);
        if (y_next > arc.apex.y) arc.apex = {x_next, y_next};
        // Only a downward crossing counts, and y must start strictly above the ground, so a launch
        // from ground level does not land at once.
        if (y > y_ground && y_ground >= y_next) {
            // From y = 0.03 to y_next = -0.01 with the ground at 0, s is 0.75. The landing point
            // replaces the step's end, so the arc stops on the ground.
            const double s = std::clamp((y - y_ground) / std::max(y - y_next, 1e-9), 0.0, 1.0);
            const Vec2 landing{x + s * (x_next - x), y + s * (y_next - y)};
            arc.points.push_back(landing);
            arc.landing = landing;
            return arc;
        }
        arc.points.push_back({x_next, y_next});
        x = x_next;
        y = y_next;
        vx = vx_next;
        vy = vy_next;
    }
    return arc;
}

double polygon_winding_sign(const std::vector<Vec2>& points) {
    if (points.size() < 3) return 1.0;
    double sum = 0.0;
    // The cross products sum to twice the signed area, the modulo joining the last point to the
    // first. For (0,0), (1,0), (0,1) the sum is 1, hence +1; a zero sum also gives +1.
    for (std::size_t i = 0; i < points.size(); ++i) sum += cross(points[i], points[(i + 1) % points.size()]);
    return sum / 2.0 >= 0.0 ? 1.0 : -1.0;
}

}  // namespace kinora
