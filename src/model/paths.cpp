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

struct Circle {
    Vec2 c;
    double r = 0.0;
    double s = 1.0;
};

Vec2 left_of(Vec2 u) { return {-u.y, u.x}; }
Vec2 right_of(Vec2 u) { return {u.y, -u.x}; }
double polar(Vec2 v) { return std::atan2(v.y, v.x); }
// NaN radii fall to the floor as well.
double at_least(double v, double lo) { return v > lo ? v : lo; }

// Departure normal of a and arrival normal of b on their shared tangent.
void shared_tangent(const Circle& a, const Circle& b, Vec2& depart_a, Vec2& arrive_b) {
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
Vec2 point_tangent(const Circle& k, Vec2 e, double dist, bool arrival) {
    const Vec2 u = e / dist;
    const double h = clamp_up_down(k.r / dist, -1.0, 1.0);
    const Vec2 side = arrival ? left_of(u) : right_of(u);
    return h * u + k.s * std::sqrt(std::max(1.0 - h * h, 0.0)) * side;
}

// Normal towards a point lying inside the circle.
Vec2 inside_normal(Vec2 e, double dist) {
    Vec2 n = dist <= 1e-12 ? Vec2{} : e / dist;
    if (length_sq(n) < 0.5) n = {1.0, 0.0};
    return n;
}

// Angle turned from the arrival to the departure normal (polar angles ta and td) in the wrap direction, in
// [0, 2π).
double wrap_angle(double ta, double td, double s) {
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

// Writes v into key[at] and moves on, with any bit that changed set in diff.
inline void put_key(uint64_t* key, size_t& at, uint64_t& diff, uint64_t v) {
    diff |= key[at] ^ v;
    key[at++] = v;
}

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

// The path from end points A and B over the waypoints, whose bodies come from `find` (waypoint position in
// `cable.pulleys` → const Body*, null when missing) and radii from `radius` (index into scene.bodies →
// radius); without `points` the arcs are not sampled. Built into `path`, whose buffers are reused.
template <typename Find, typename Radius>
static bool build_cable_path(const Scene& scene, const Cable& cable, Vec2 A, Vec2 B, Find find, Radius radius,
                             bool points, CablePath& path) {
    path.contacts.clear();
    path.segment_lengths.clear();
    path.points.clear();
    path.length = 0.0;
    path.end_dir_a = path.end_dir_b = Vec2{};

    // The solver builds paths many times per substep: the circles and normals go into the thread's buffers,
    // which keep their size, so that a build neither allocates nor clears them (every slot read is written
    // first).
    thread_local std::vector<Circle> circle_buffer;
    thread_local std::vector<Vec2> normal_buffer;
    size_t enabled = 0;
    for (const PulleyWaypoint& wp : cable.pulleys) enabled += wp.enabled ? 1 : 0;
    if (circle_buffer.size() < enabled) circle_buffer.resize(enabled);
    if (normal_buffer.size() < 2 * enabled) normal_buffer.resize(2 * enabled);
    Circle* const circles = circle_buffer.data();
    Vec2* const na = normal_buffer.data();  // arrival normals
    size_t n = 0;
    for (size_t k = 0; k < cable.pulleys.size(); ++k) {
        const PulleyWaypoint& wp = cable.pulleys[k];
        if (!wp.enabled) continue;
        const Body* body = find(k);
        if (!body) return false;
        const auto index = static_cast<size_t>(body - scene.bodies.data());
        circles[n++] = {body->pos, radius(index), wrap_sign(wp.side)};
        path.contacts.emplace_back().body_index = index;
    }

    if (n == 0) {
        const double d = length(A - B);
        if (points) path.points.assign({A, B});
        path.segment_lengths.push_back(d);
        path.length = d;
        path.end_dir_a = unit_or(A - B, d, 1e-12, {1.0, 0.0});
        path.end_dir_b = -path.end_dir_a;
        return true;
    }

    Vec2* const nd = na + n;  // departure normals
    const Circle& first = circles[0];
    const Circle& last = circles[n - 1];
    const Vec2 ea = A - first.c;
    const double dist_a = length(ea);
    const bool a_inside = dist_a <= first.r + 1e-4;
    na[0] = a_inside ? inside_normal(ea, dist_a) : point_tangent(first, ea, dist_a, true);
    const Vec2 eb = B - last.c;
    const double dist_b = length(eb);
    const bool b_inside = dist_b <= last.r + 1e-4;
    nd[n - 1] = b_inside ? inside_normal(eb, dist_b) : point_tangent(last, eb, dist_b, false);
    for (size_t i = 0; i + 1 < n; ++i) shared_tangent(circles[i], circles[i + 1], nd[i], na[i + 1]);

    path.segment_lengths.reserve(n + 1);
    const Vec2 t0 = first.c + first.r * na[0];
    const double run0 = a_inside ? 0.0 : length(A - t0);
    path.segment_lengths.push_back(run0);
    path.length = run0;
    path.end_dir_a = (!a_inside && run0 > 1e-5) ? (A - t0) / run0 : first.s * right_of(na[0]);
    path.contacts[0].dir_back = path.end_dir_a;
    if (points) path.points.push_back(A);

    for (size_t i = 0; i < n; ++i) {
        const Circle& k = circles[i];
        const double angle_in = polar(na[i]), angle_out = polar(nd[i]);
        double w = wrap_angle(angle_in, angle_out, k.s);
        if (i == 0 && a_inside) {
            w = std::min(w, kTwoPi - w) * clamp_up_down(dist_a / k.r, 0.0, 1.0);
        } else if (i == n - 1 && b_inside) {
            w = std::min(w, kTwoPi - w) * clamp_up_down(dist_b / k.r, 0.0, 1.0);
        } else if (w > kMaxCableWrap) {
            w = 0.0;
        }
        if (points) append_arc(path.points, k, na[i], w, false);
        PulleyContact& c = path.contacts[i];
        c.sign = k.s;
        c.radius = k.r;
        c.wrap_length = k.r * w;
        c.angle_in = angle_in;
        c.angle_out = angle_out;
        path.length += c.wrap_length;
        if (i + 1 < n) {
            const Circle& next = circles[i + 1];
            const Vec2 p = k.c + k.r * nd[i];
            const Vec2 q = next.c + next.r * na[i + 1];
            const double run = length(q - p);
            path.segment_lengths.push_back(run);
            path.length += run;
            const Vec2 centres = next.c - k.c;
            const Vec2 dir =
                run > 1e-12 ? (q - p) / run : unit_or(centres, length(centres), 1e-12, Vec2{0.0, 0.0});
            c.dir_forward = dir;
            path.contacts[i + 1].dir_back = -dir;
        }
    }

    const Vec2 pl = last.c + last.r * nd[n - 1];
    const double run_b = b_inside ? 0.0 : length(B - pl);
    path.segment_lengths.push_back(run_b);
    path.length += run_b;
    path.end_dir_b = (!b_inside && run_b > 1e-5) ? (B - pl) / run_b : last.s * left_of(nd[n - 1]);
    path.contacts[n - 1].dir_forward = path.end_dir_b;
    if (points) path.points.push_back(B);

    for (PulleyContact& c : path.contacts) c.reaction_dir = -(c.dir_back + c.dir_forward);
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

const CablePath* CablePathMemo::get(const Scene& scene, const BodyIndexMap& body_index,
                                    const std::vector<double>& waypoint_radii, RotationCache& rotations,
                                    const Cable& cable) {
    constexpr size_t kMissing = SIZE_MAX;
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
        if (i == kMissing) return nullptr;
        ends_[e] = {rotations.to_world(scene.bodies[i], i, std::get<BodyAnchor>(*anchors[e]).local), i};
    }

    // Everything the path depends on besides the frame's radii, bit for bit, compared with the last build's
    // key as it is written over it.
    const size_t most = 4 + 4 * cable.pulleys.size();
    if (key_.size() < most) {
        key_.resize(most);
        built_ = false;
    }
    uint64_t* const key = key_.data();
    size_t at = 0;
    uint64_t diff = 0;
    const auto put = [&](double v) { put_key(key, at, diff, std::bit_cast<uint64_t>(v)); };
    for (const ResolvedAnchor& end : ends_) {
        put(end.point.x);
        put(end.point.y);
    }
    for (size_t k = 0; k < cable.pulleys.size(); ++k) {
        const PulleyWaypoint& wp = cable.pulleys[k];
        put_key(key, at, diff, wp.enabled ? 1 : 0);
        if (!wp.enabled) continue;
        const size_t i = waypoint_index_[k];
        if (i == kMissing) {
            built_ = false;  // the key is half overwritten
            return nullptr;
        }
        put(wrap_sign(wp.side));
        put(scene.bodies[i].pos.x);
        put(scene.bodies[i].pos.y);
    }
    const bool same = built_ && diff == 0 && at == key_length_;
    key_length_ = at;
    if (same) return &path_;

    const auto radius = [&](size_t i) {
        return i < waypoint_radii.size() ? waypoint_radii[i] : waypoint_radius(scene.bodies[i].shape);
    };
    const auto find = [&](size_t k) { return &scene.bodies[waypoint_index_[k]]; };
    build_cable_path(scene, cable, ends_[0].point, ends_[1].point, find, radius, false, path_);
    built_ = true;
    return &path_;
}

void CablePathMemo::clear() {
    indexed_ = false;
    built_ = false;
}

std::optional<BeltPath> belt_path(const Scene& scene, const Belt& belt) {
    if (belt.nodes.size() < 2) return std::nullopt;
    // A few look-ups scan the lists; more would scan them once each, so they go through an index instead.
    constexpr size_t kScans = 4;
    const auto scan = [&](uint64_t id) -> const BeltConnector* {
        for (const BeltConnector& c : scene.belt_connectors) {
            if (c.id == id) return &c;
        }
        return nullptr;
    };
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
