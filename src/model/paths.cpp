#include "model/paths.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "model/geometry.h"
#include "model/placement.h"

namespace kinora {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMinRadius = 0.05;
// Beyond this a wrap on an inner pulley is the cable looping round the wrong way.
constexpr double kMaxCableWrap = 1.7 * std::numbers::pi;
constexpr double kMaxBeltWrap = kTwoPi - 1e-4;

using Circle = PathCircle;

Vec2 left_of(Vec2 u) { return {-u.y, u.x}; }
Vec2 right_of(Vec2 u) { return {u.y, -u.x}; }
double polar(Vec2 v) { return std::atan2(v.y, v.x); }
// NaN radii fall to the floor as well.
double at_least(double v, double lo) { return v > lo ? v : lo; }

// The pieces of a path are inlined (always_inline): the solver rebuilds a path's moved pieces on every
// iteration, where a call cost about as much as the piece's own work.

// Departure normal of a and arrival normal of b on their shared tangent.
[[gnu::always_inline]] inline void shared_tangent(const Circle& a, const Circle& b, Vec2& depart_a,
                                                  Vec2& arrive_b) {
    const Vec2 d = b.c - a.c;
    const double len = length(d);
    if (len < 1e-6) {
        depart_a = arrive_b = {0.0, 1.0};
        return;
    }
    const Vec2 u = d / len;
    const bool outer = a.s * b.s > 0.0;
    const double h = outer ? clamp_up_down((a.r - b.r) / len, -1.0, 1.0) : std::min((a.r + b.r) / len, 1.0);
    const Vec2 n = h * u + a.s * std::sqrt(std::max(1.0 - h * h, 0.0)) * right_of(u);
    depart_a = n;
    arrive_b = outer ? n : -n;
}

// Normal of the tangent point seen from an outside end at offset e from the centre.
[[gnu::always_inline]] inline Vec2 point_tangent(const Circle& k, Vec2 e, double dist, bool arrival) {
    const Vec2 u = e / dist;
    const double h = clamp_up_down(k.r / dist, -1.0, 1.0);
    const Vec2 side = arrival ? left_of(u) : right_of(u);
    return h * u + k.s * std::sqrt(std::max(1.0 - h * h, 0.0)) * side;
}

// Normal towards a point lying inside the circle.
[[gnu::always_inline]] inline Vec2 inside_normal(Vec2 e, double dist) {
    Vec2 n = dist <= 1e-12 ? Vec2{} : e / dist;
    if (length_sq(n) < 0.5) n = {1.0, 0.0};
    return n;
}

// Angle turned from the arrival to the departure normal (polar angles ta and td) in the wrap direction, in
// [0, 2π).
[[gnu::always_inline]] inline double wrap_angle(double ta, double td, double s) {
    double w = s > 0.0 ? fmod_turn(td - ta) : fmod_turn(ta - td);
    if (w < 0.0) w += kTwoPi;
    return w;
}

// Sample count of an arc, bounded before the integer conversion (NaN counts as the minimum).
size_t arc_steps(double raw, double lo, double hi) {
    const double v = std::ceil(raw);
    return static_cast<size_t>(v >= lo ? std::min(v, hi) : lo);
}

void append_arc(std::vector<Vec2>& out, const Circle& k, Vec2 na, double w, bool belt) {
    if (!(w > 1e-4)) {
        out.push_back(k.c + k.r * na);
        return;
    }
    const size_t m = belt ? arc_steps(w / 0.22, 2.0, 32.0) : arc_steps(4.0 * w, 2.0, 24.0);
    const double start = polar(na);
    for (size_t i = 0; i <= m; ++i) {
        const double phi = start + (static_cast<double>(i) / static_cast<double>(m)) * k.s * w;
        out.push_back(k.c + k.r * Vec2{std::cos(phi), std::sin(phi)});
    }
}

Vec2 unit_or(Vec2 v, double len, double min_len, Vec2 fallback) { return len > min_len ? v / len : fallback; }

}  // namespace

double waypoint_radius(const BodyShape& shape) {
    double r = 0.0;
    if (const auto* c = std::get_if<CircleShape>(&shape)) {
        r = c->radius;
    } else if (const auto* p = std::get_if<PulleyShape>(&shape)) {
        r = p->radius;
    } else {
        r = 0.5 * shape_bounding_radius(shape);
    }
    return at_least(r, kMinRadius);
}

namespace {

// How an end point meets the first (arrival) or last (departure) pulley.
struct EndFit {
    Vec2 normal;
    double dist = 0.0;
    bool inside = false;
};

[[gnu::always_inline]] inline EndFit fit_end(const Circle& k, Vec2 point, bool arrival) {
    const Vec2 e = point - k.c;
    const double dist = length(e);
    const bool inside = dist <= k.r + 1e-4;
    return {inside ? inside_normal(e, dist) : point_tangent(k, e, dist, arrival), dist, inside};
}

// Each piece below sets its own fields of the path from its own inputs only, so a path can be built whole or
// only where its inputs moved, with the same bits.

// The straight run from end A to the first pulley.
[[gnu::always_inline]] inline void first_run(CablePath& path, const Circle& first, Vec2 na0, Vec2 A,
                                             bool a_inside) {
    const Vec2 t0 = first.c + first.r * na0;
    const double run0 = a_inside ? 0.0 : length(A - t0);
    path.segment_lengths[0] = run0;
    path.end_dir_a = (!a_inside && run0 > 1e-5) ? (A - t0) / run0 : first.s * right_of(na0);
    path.contacts[0].dir_back = path.end_dir_a;
}

// The rope on pulley i of n, from arrival normal na to departure normal nd; returns its wrap angle.
[[gnu::always_inline]] inline double wrap_on(CablePath& path, const Circle& k, Vec2 na, Vec2 nd, size_t i,
                                             size_t n, const EndFit& fa, const EndFit& fb) {
    const double angle_in = polar(na), angle_out = polar(nd);
    double w = wrap_angle(angle_in, angle_out, k.s);
    if (i == 0 && fa.inside) {
        w = std::min(w, kTwoPi - w) * clamp_up_down(fa.dist / k.r, 0.0, 1.0);
    } else if (i == n - 1 && fb.inside) {
        w = std::min(w, kTwoPi - w) * clamp_up_down(fb.dist / k.r, 0.0, 1.0);
    } else if (w > kMaxCableWrap) {
        w = 0.0;
    }
    PulleyContact& c = path.contacts[i];
    c.sign = k.s;
    c.radius = k.r;
    c.wrap_length = k.r * w;
    c.angle_in = angle_in;
    c.angle_out = angle_out;
    return w;
}

// The straight run from pulley i to pulley i + 1.
[[gnu::always_inline]] inline void run_between(CablePath& path, const Circle& k, const Circle& next,
                                               Vec2 nd_i, Vec2 na_next, size_t i) {
    const Vec2 p = k.c + k.r * nd_i;
    const Vec2 q = next.c + next.r * na_next;
    const double run = length(q - p);
    path.segment_lengths[i + 1] = run;
    const Vec2 centres = next.c - k.c;
    const Vec2 dir = run > 1e-12 ? (q - p) / run : unit_or(centres, length(centres), 1e-12, Vec2{0.0, 0.0});
    path.contacts[i].dir_forward = dir;
    path.contacts[i + 1].dir_back = -dir;
}

// The straight run from the last of n pulleys to end B.
[[gnu::always_inline]] inline void last_run(CablePath& path, const Circle& last, Vec2 nd_last, Vec2 B,
                                            bool b_inside, size_t n) {
    const Vec2 pl = last.c + last.r * nd_last;
    const double run_b = b_inside ? 0.0 : length(B - pl);
    path.segment_lengths[n] = run_b;
    path.end_dir_b = (!b_inside && run_b > 1e-5) ? (B - pl) / run_b : last.s * left_of(nd_last);
    path.contacts[n - 1].dir_forward = path.end_dir_b;
}

// The length summed from A to B in path order: runs and wraps alternate, term 2i + 1 being wrap i and term
// 2i the run before it. `partial` (2n + 1 entries) keeps the sum after each term, so that a path whose terms
// changed from `first_term` on sums again from there, with the same bits as a sum from the start.
[[gnu::always_inline]] inline void sum_length(CablePath& path, std::vector<double>& partial,
                                              size_t first_term) {
    const size_t n = path.contacts.size();
    partial.resize(2 * n + 1);
    const auto term = [&](size_t j) {
        return j % 2 == 1 ? path.contacts[j / 2].wrap_length : path.segment_lengths[j / 2];
    };
    size_t j = std::min(first_term, 2 * n);
    double total = j == 0 ? term(0) : partial[j - 1] + term(j);
    partial[j] = total;
    for (++j; j <= 2 * n; ++j) partial[j] = total = total + term(j);
    path.length = total;
}

// The path over circles[0, n) (n > 0, path.contacts holding their body indices) into normal buffers na and nd
// of n each, with arcs sampled into path.points when `points`.
void build_over(CablePath& path, const Circle* circles, Vec2* na, Vec2* nd, size_t n, Vec2 A, Vec2 B,
                EndFit& fa, EndFit& fb, bool points, std::vector<double>& partial) {
    fa = fit_end(circles[0], A, true);
    fb = fit_end(circles[n - 1], B, false);
    na[0] = fa.normal;
    nd[n - 1] = fb.normal;
    for (size_t i = 0; i + 1 < n; ++i) shared_tangent(circles[i], circles[i + 1], nd[i], na[i + 1]);
    path.segment_lengths.assign(n + 1, 0.0);
    first_run(path, circles[0], na[0], A, fa.inside);
    if (points) path.points.push_back(A);
    for (size_t i = 0; i < n; ++i) {
        const double w = wrap_on(path, circles[i], na[i], nd[i], i, n, fa, fb);
        if (points) append_arc(path.points, circles[i], na[i], w, false);
        if (i + 1 < n) run_between(path, circles[i], circles[i + 1], nd[i], na[i + 1], i);
    }
    last_run(path, circles[n - 1], nd[n - 1], B, fb.inside, n);
    if (points) path.points.push_back(B);
    sum_length(path, partial, 0);
    for (PulleyContact& c : path.contacts) c.reaction_dir = -(c.dir_back + c.dir_forward);
}

// Works the path built by build_over again after the circles listed in `moved` (ascending) and end A or B
// (a_moved, b_moved) changed position: only the pieces that read a moved input. `tangents` and `touched` are
// buffers.
void rebuild_moved(CablePath& path, const Circle* circles, Vec2* na, Vec2* nd, size_t n, const Vec2& A,
                   const Vec2& B, EndFit& fa, EndFit& fb, const std::vector<size_t>& moved, bool a_moved,
                   bool b_moved, std::vector<double>& partial, std::vector<size_t>& tangents,
                   std::vector<size_t>& touched) {
    const bool first_end = a_moved || (!moved.empty() && moved.front() == 0);
    const bool last_end = b_moved || (!moved.empty() && moved.back() == n - 1);
    // Tangent i joins circles i and i + 1; both tangents of a moved circle, ascending and once each.
    tangents.clear();
    for (const size_t j : moved) {
        if (j > 0 && (tangents.empty() || tangents.back() < j - 1)) tangents.push_back(j - 1);
        if (j + 1 < n && (tangents.empty() || tangents.back() < j)) tangents.push_back(j);
    }
    // The contacts at either end of a new tangent or next to a moved end: their wraps and directions.
    touched.clear();
    const auto touch = [&](size_t c) {
        if (touched.empty() || touched.back() < c) touched.push_back(c);
    };
    if (first_end) touch(0);
    for (const size_t t : tangents) {
        touch(t);
        touch(t + 1);
    }
    if (last_end) touch(n - 1);

    if (first_end) {
        fa = fit_end(circles[0], A, true);
        na[0] = fa.normal;
    }
    if (last_end) {
        fb = fit_end(circles[n - 1], B, false);
        nd[n - 1] = fb.normal;
    }
    for (const size_t t : tangents) shared_tangent(circles[t], circles[t + 1], nd[t], na[t + 1]);
    size_t first_term = 2 * n + 1;
    if (first_end) {
        first_run(path, circles[0], na[0], A, fa.inside);
        first_term = 0;
    }
    for (const size_t t : tangents) {
        run_between(path, circles[t], circles[t + 1], nd[t], na[t + 1], t);
        first_term = std::min(first_term, 2 * t + 2);
    }
    for (const size_t c : touched) {
        wrap_on(path, circles[c], na[c], nd[c], c, n, fa, fb);
        first_term = std::min(first_term, 2 * c + 1);
    }
    if (last_end) last_run(path, circles[n - 1], nd[n - 1], B, fb.inside, n);
    for (const size_t c : touched) {
        PulleyContact& pc = path.contacts[c];
        pc.reaction_dir = -(pc.dir_back + pc.dir_forward);
    }
    if (first_term <= 2 * n) sum_length(path, partial, first_term);
}

// The ends by reference, as in rebuild_moved (which the solver too runs on every iteration): passed by value,
// the halves of each point went to the stack apart and came back as one, which stalled every call.
void straight_path(CablePath& path, const Vec2& A, const Vec2& B, bool points) {
    const double d = length(A - B);
    if (points) path.points.assign({A, B});
    path.segment_lengths.push_back(d);
    path.length = d;
    path.end_dir_a = unit_or(A - B, d, 1e-12, {1.0, 0.0});
    path.end_dir_b = -path.end_dir_a;
}

void clear_path(CablePath& path) {
    path.contacts.clear();
    path.segment_lengths.clear();
    path.points.clear();
    path.length = 0.0;
    path.end_dir_a = path.end_dir_b = Vec2{};
}

// The enabled waypoints' circles into `circles` (room for all of them) and their body indices into
// path.contacts, whose bodies come from `find` (waypoint position in `cable.pulleys` → const Body*, null when
// missing) and radii from `radius` (index into scene.bodies → radius). Their count, or none when one is
// missing.
template <typename Find, typename Radius>
std::optional<size_t> gather_circles(const Scene& scene, const Cable& cable, Find find, Radius radius,
                                     Circle* circles, CablePath& path) {
    size_t n = 0;
    for (size_t k = 0; k < cable.pulleys.size(); ++k) {
        const PulleyWaypoint& wp = cable.pulleys[k];
        if (!wp.enabled) continue;
        const Body* body = find(k);
        if (!body) return std::nullopt;
        const auto index = static_cast<size_t>(body - scene.bodies.data());
        circles[n++] = {body->pos, radius(index), wrap_sign(wp.side)};
        path.contacts.emplace_back().body_index = index;
    }
    return n;
}

}  // namespace

// The drawn path from end points A and B over the waypoints (see gather_circles for `find` and `radius`);
// without `points` the arcs are not sampled. Built into `path`, whose buffers are reused.
template <typename Find, typename Radius>
static bool build_cable_path(const Scene& scene, const Cable& cable, Vec2 A, Vec2 B, Find find, Radius radius,
                             bool points, CablePath& path) {
    clear_path(path);
    // A few pulleys fit on the stack.
    constexpr size_t kOnStack = 8;
    Circle circle_store[kOnStack];
    Vec2 normal_store[2 * kOnStack];
    std::vector<Circle> circle_heap;
    std::vector<Vec2> normal_heap;
    size_t enabled = 0;
    for (const PulleyWaypoint& wp : cable.pulleys) enabled += wp.enabled ? 1 : 0;
    Circle* circles = circle_store;
    Vec2* na = normal_store;  // arrival normals
    if (enabled > kOnStack) {
        circle_heap.resize(enabled);
        normal_heap.resize(2 * enabled);
        circles = circle_heap.data();
        na = normal_heap.data();
    }
    const std::optional<size_t> n = gather_circles(scene, cable, find, radius, circles, path);
    if (!n) return false;
    if (*n == 0) {
        straight_path(path, A, B, points);
        return true;
    }
    EndFit fa, fb;
    std::vector<double> partial;
    build_over(path, circles, na, na + *n, *n, A, B, fa, fb, points, partial);
    return true;
}

static auto shape_radius(const Scene& scene) {
    return [bodies = &scene.bodies](size_t i) { return waypoint_radius((*bodies)[i].shape); };
}

template <typename FindId>
static std::optional<CablePath> drawn_cable_path(const Scene& scene, const Cable& cable, FindId find_id) {
    const auto a = anchor_world_point(cable.a, find_id);
    const auto b = anchor_world_point(cable.b, find_id);
    if (!a || !b) return std::nullopt;
    CablePath path;
    const auto find = [&](size_t k) { return find_id(cable.pulleys[k].body_id); };
    if (!build_cable_path(scene, cable, *a, *b, find, shape_radius(scene), true, path)) return std::nullopt;
    return path;
}

std::optional<CablePath> cable_path(const Scene& scene, const Cable& cable) {
    // A cable over many pulleys would scan the bodies once for each: it finds them through an index.
    constexpr size_t kScans = 4;
    if (cable.pulleys.size() > kScans) return cable_path(scene, first_index_by_id(scene.bodies), cable);
    return drawn_cable_path(scene, cable, [&](uint64_t id) { return find_body(scene, id); });
}

std::optional<CablePath> cable_path(const Scene& scene, const BodyIndexMap& body_index, const Cable& cable) {
    return drawn_cable_path(scene, cable,
                            [&](uint64_t id) { return indexed_body(scene.bodies, body_index, id); });
}

// Inlined into get(), which runs it many times per substep.
[[gnu::always_inline]] inline bool CablePathMemo::resolve(const Scene& scene, const BodyIndexMap& body_index,
                                                          RotationCache& rotations, const Cable& cable) {
    const auto index_of = [&](uint64_t id) {
        const auto it = body_index.find(id);
        return it != body_index.end() && it->second < scene.bodies.size() ? it->second : kMissing;
    };
    if (!indexed_ || waypoint_index_.size() != cable.pulleys.size()) {
        // The id → index map stays the same for the whole frame.
        const auto end_index = [&](const Anchor& anchor) {
            const auto* b = std::get_if<BodyAnchor>(&anchor);
            return b ? index_of(b->body_id) : kMissing;
        };
        end_index_[0] = end_index(cable.a);
        end_index_[1] = end_index(cable.b);
        waypoint_index_.clear();
        for (const PulleyWaypoint& wp : cable.pulleys) waypoint_index_.push_back(index_of(wp.body_id));
        indexed_ = true;
    }
    const Anchor* anchors[2] = {&cable.a, &cable.b};
    for (int e = 0; e < 2; ++e) {
        if (const auto* w = std::get_if<WorldAnchor>(anchors[e])) {
            ends_[e] = {w->point, std::nullopt};
            continue;
        }
        const size_t i = end_index_[e];
        if (i == kMissing) return false;
        ends_[e] = {rotations.to_world(scene.bodies[i], i, std::get<BodyAnchor>(*anchors[e]).local), i};
    }
    return true;
}

bool CablePathMemo::resolve_ends(const Scene& scene, const BodyIndexMap& body_index, RotationCache& rotations,
                                 const Cable& cable) {
    return resolve(scene, body_index, rotations, cable);
}

std::optional<size_t> CablePathMemo::waypoint_body(size_t k) const {
    if (k >= waypoint_index_.size() || waypoint_index_[k] == kMissing) return std::nullopt;
    return waypoint_index_[k];
}

// Inlined into get(), as resolve() is.
[[gnu::always_inline]] inline const CablePath* CablePathMemo::path_from_ends(
    const Scene& scene, const std::vector<double>& waypoint_radii, const Cable& cable) {
    // Everything the path depends on besides the frame's radii, bit for bit, compared with what the kept path
    // was built from: when only positions moved, the pieces of the path that read them are worked out again.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    const auto point_key = [&](Vec2 p) { return PointKey{bits(p.x), bits(p.y)}; };
    const PointKey end_keys[2] = {point_key(ends_[0].point), point_key(ends_[1].point)};
    bool same_waypoints = built_ && built_waypoints_.size() == cable.pulleys.size();
    moved_.clear();
    bool any_moved = false;
    size_t enabled = 0;
    for (size_t k = 0; k < cable.pulleys.size(); ++k) {
        const PulleyWaypoint& wp = cable.pulleys[k];
        if (same_waypoints && (wp.enabled != built_waypoints_[k].enabled ||
                               (wp.enabled && bits(wrap_sign(wp.side)) != built_waypoints_[k].side))) {
            same_waypoints = false;
        }
        if (!wp.enabled) continue;
        const size_t i = waypoint_index_[k];
        if (i == kMissing) return nullptr;
        if (same_waypoints && point_key(scene.bodies[i].pos) != built_waypoints_[k].pos) {
            moved_.push_back(enabled);
            any_moved = true;
        }
        ++enabled;
    }
    // How the ends met the first and last pulleys, and where they were, for the next partial rebuild.
    const auto keep_fits = [&](const EndFit& fa, const EndFit& fb) {
        dist_[0] = fa.dist;
        dist_[1] = fb.dist;
        inside_[0] = fa.inside;
        inside_[1] = fb.inside;
        built_ends_[0] = end_keys[0];
        built_ends_[1] = end_keys[1];
    };
    const bool a_moved = end_keys[0] != built_ends_[0];
    const bool b_moved = end_keys[1] != built_ends_[1];
    if (same_waypoints && !any_moved && !a_moved && !b_moved) return &path_;
    if (same_waypoints && enabled == 0) {
        // A straight path: only its run between the moved ends changes.
        path_.segment_lengths.clear();
        straight_path(path_, ends_[0].point, ends_[1].point, false);
        built_ends_[0] = end_keys[0];
        built_ends_[1] = end_keys[1];
        return &path_;
    }
    if (same_waypoints && enabled > 0) {
        for (const size_t j : moved_) {
            const size_t k = contact_waypoint_[j];
            const Vec2 pos = scene.bodies[waypoint_index_[k]].pos;
            circles_[j].c = pos;
            built_waypoints_[k].pos = point_key(pos);
        }
        EndFit fa{{}, dist_[0], inside_[0]}, fb{{}, dist_[1], inside_[1]};
        rebuild_moved(path_, circles_.data(), arrive_.data(), depart_.data(), enabled, ends_[0].point,
                      ends_[1].point, fa, fb, moved_, a_moved, b_moved, partial_, tangents_, touched_);
        keep_fits(fa, fb);
        return &path_;
    }

    const auto radius = [&](size_t i) {
        return i < waypoint_radii.size() ? waypoint_radii[i] : waypoint_radius(scene.bodies[i].shape);
    };
    const auto find = [&](size_t k) { return &scene.bodies[waypoint_index_[k]]; };
    // The same waypoints name the same bodies: only a straight path between moved ends comes here with them.
    if (!same_waypoints) ++contacts_version_;
    clear_path(path_);
    circles_.resize(enabled);
    gather_circles(scene, cable, find, radius, circles_.data(), path_);
    if (enabled == 0) {
        straight_path(path_, ends_[0].point, ends_[1].point, false);
    } else {
        arrive_.resize(enabled);
        depart_.resize(enabled);
        EndFit fa, fb;
        build_over(path_, circles_.data(), arrive_.data(), depart_.data(), enabled, ends_[0].point,
                   ends_[1].point, fa, fb, false, partial_);
        keep_fits(fa, fb);
    }
    built_ends_[0] = end_keys[0];
    built_ends_[1] = end_keys[1];
    built_waypoints_.resize(cable.pulleys.size());
    contact_waypoint_.clear();
    for (size_t k = 0; k < cable.pulleys.size(); ++k) {
        if (cable.pulleys[k].enabled) contact_waypoint_.push_back(k);
        const PulleyWaypoint& wp = cable.pulleys[k];
        built_waypoints_[k] = wp.enabled ? WaypointKey{true, bits(wrap_sign(wp.side)),
                                                       point_key(scene.bodies[waypoint_index_[k]].pos)}
                                         : WaypointKey{};
    }
    built_ = true;
    return &path_;
}

const CablePath* CablePathMemo::get(const Scene& scene, const BodyIndexMap& body_index,
                                    const std::vector<double>& waypoint_radii, RotationCache& rotations,
                                    const Cable& cable) {
    if (!resolve(scene, body_index, rotations, cable)) return nullptr;
    return path_from_ends(scene, waypoint_radii, cable);
}

const CablePath* CablePathMemo::get_resolved(const Scene& scene, const std::vector<double>& waypoint_radii,
                                             const Cable& cable) {
    return path_from_ends(scene, waypoint_radii, cable);
}

void CablePathMemo::clear() {
    ++contacts_version_;
    indexed_ = false;
    built_ = false;
}

std::optional<BeltPath> belt_path(const Scene& scene, const Belt& belt) {
    if (belt.nodes.size() < 2) return std::nullopt;
    // A few look-ups scan the lists; more would scan them once each, so they go through an index instead.
    constexpr size_t kScans = 4;
    const auto scan = [&](uint64_t id) { return find_by_id(scene.belt_connectors, id); };
    BodyIndexMap by_id;
    if (belt.nodes.size() > kScans) by_id = first_index_by_id(scene.belt_connectors);
    std::vector<const BeltConnector*> found;
    found.reserve(belt.nodes.size());
    size_t hosted = 0;
    for (const BeltNode& node : belt.nodes) {
        const BeltConnector* conn = nullptr;
        if (belt.nodes.size() <= kScans) {
            conn = scan(node.connector_id);
        } else if (const auto it = by_id.find(node.connector_id); it != by_id.end()) {
            conn = &scene.belt_connectors[it->second];
        }
        if (!conn) return std::nullopt;
        found.push_back(conn);
        if (conn->body_id) ++hosted;
    }
    if (hosted > kScans) by_id = first_index_by_id(scene.bodies);
    std::vector<BeltCircle> circles;
    circles.reserve(belt.nodes.size());
    for (size_t k = 0; k < found.size(); ++k) {
        const Vec2 centre = hosted > kScans ? connector_world_pos(scene, by_id, *found[k])
                                            : connector_world_pos(scene, *found[k]);
        circles.push_back({centre, found[k]->radius, belt.nodes[k].side});
    }
    return belt_tangent_path(circles);
}

std::optional<BeltPath> belt_path(const Scene& scene, const BodyIndexMap& first_bodies,
                                  const BodyIndexMap& first_connectors, const Belt& belt) {
    if (belt.nodes.size() < 2) return std::nullopt;
    std::vector<BeltCircle> circles;
    circles.reserve(belt.nodes.size());
    for (const BeltNode& node : belt.nodes) {
        const auto it = first_connectors.find(node.connector_id);
        if (it == first_connectors.end() || it->second >= scene.belt_connectors.size()) return std::nullopt;
        const BeltConnector& conn = scene.belt_connectors[it->second];
        circles.push_back({connector_world_pos(scene, first_bodies, conn), conn.radius, node.side});
    }
    return belt_tangent_path(circles);
}

std::optional<BeltPath> belt_tangent_path(const std::vector<BeltCircle>& input) {
    const size_t n = input.size();
    if (n < 2) return std::nullopt;
    std::vector<Circle> circles;
    circles.reserve(n);
    for (const BeltCircle& bc : input)
        circles.push_back({bc.centre, at_least(bc.radius, kMinRadius), wrap_sign(bc.side)});

    std::vector<Vec2> na(n, Vec2{0.0, 1.0}), nd(n, Vec2{0.0, 1.0});
    for (size_t i = 0; i < n; ++i) shared_tangent(circles[i], circles[(i + 1) % n], nd[i], na[(i + 1) % n]);

    BeltPath path;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const Circle& k = circles[i];
        double w = wrap_angle(polar(na[i]), polar(nd[i]), k.s);
        if (w > kMaxBeltWrap) w = 0.0;
        append_arc(path.points, k, na[i], w, true);
        const Vec2 p = k.c + k.r * nd[i];
        const Vec2 q = circles[j].c + circles[j].r * na[j];
        path.length += k.r * w + length(p - q);
    }
    path.points.push_back(path.points.front());
    return path;
}

}  // namespace kinora
