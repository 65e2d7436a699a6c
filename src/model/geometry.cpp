/*
 * Computes the geometry and the mass properties of body shapes. Boxes, ramps, polygons and
 * cogwheels have a vertex outline in body coordinates, while circles, pulleys and wheels are
 * handled by radius. cogwheel_terms is where raw cog values are brought into range, and outline,
 * area, inertia, extents and hit test all draw on it, so they agree on the same wheel. The
 * functions at the end turn grip and density into friction and mass; density must be read before a
 * shape changes and applied after.
 */
#include "model/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kinora {

uint32_t clamp_teeth(uint32_t teeth) { return std::clamp(teeth, kMinTeeth, kMaxTeeth); }

// The depth is derived from the clamped count, so the order of these two lines matters. The radius
// stays as it is.
void set_teeth(CogwheelShape& cog, uint32_t teeth) {
    cog.teeth = clamp_teeth(teeth);
    cog.tooth_depth = standard_tooth_depth(cog.teeth, cog.radius);
}

namespace {

// Even-odd crossing test.
bool crossing_test(const std::vector<Vec2>& pts, Vec2 q) {
    if (pts.size() < 3) return false;
    bool inside = false;
    // j trails i and starts at the last point, which brings in the closing edge.
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const Vec2 a = pts[i], b = pts[j];
        // The first test holds only when the edge's ends lie on different sides of q.y, so
        // horizontal edges are skipped and the division never meets a zero height. It is evaluated
        // first for that reason. Treating one side as inclusive also keeps a vertex shared by two
        // edges from being counted twice as the line passes it.
        if ((q.y < a.y) != (q.y < b.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

std::vector<Vec2> ramp_outline(const RampShape& r) {
    const double b = r.base, h = r.height;
    if (!r.flip) return {{-b / 3, -h / 3}, {2 * b / 3, -h / 3}, {-b / 3, 2 * h / 3}};
    return {{-2 * b / 3, -h / 3}, {b / 3, -h / 3}, {b / 3, 2 * h / 3}};
}

}  // namespace

// The order matters: radius and teeth are limited first, because the depth bounds come from the
// limited radius and the pitch divides by the limited count.
CogwheelTerms cogwheel_terms(uint32_t teeth, double radius, double tooth_depth) {
    CogwheelTerms t;
    t.radius = std::max(radius, 0.15);
    t.teeth = clamp_teeth(teeth);
    const ToothDepthBounds depth = tooth_depth_bounds(t.radius);
    t.depth = clamp_up_down(tooth_depth, depth.min, depth.max);
    // The depth is split 0.44 outside the radius and 0.56 inside it. Radius 1 with a depth of 0.18
    // gives a tip of 1.0792 and a root of 0.8992. The floor of 0.28 radius on the next line keeps
    // a hub when teeth are deep.
    t.tip_radius = t.radius + 0.44 * t.depth;
    t.root_radius = std::max(t.radius - 0.56 * t.depth, 0.28 * t.radius);
    t.pitch = 2.0 * std::numbers::pi / t.teeth;
    // A tooth foot spans 0.6 of the pitch, leaving 0.4 as the gap to the next one.
    t.root_half_angle = 0.3 * t.pitch;
    // The tip is held to at most 0.135 of the pitch each side, below the 0.3 at the root, so teeth
    // narrow outwards. The cap takes over once root over tip exceeds about 0.80.
    t.tip_half_angle = std::min(t.root_radius / t.tip_radius * 0.168 * t.pitch, 0.135 * t.pitch);
    return t;
}

// Emits four points per tooth in order of rising angle, with the first tooth centred on the x
// axis. The gaps are the straight edges between one tooth's last point and the next tooth's first,
// so 20 teeth make 80 points.
std::vector<Vec2> cogwheel_outline(uint32_t teeth, double radius, double tooth_depth) {
    const CogwheelTerms t = cogwheel_terms(teeth, radius, tooth_depth);
    std::vector<Vec2> out;
    out.reserve(4 * t.teeth);
    auto polar = [&](double r, double a) { out.push_back({r * std::cos(a), r * std::sin(a)}); };
    for (uint32_t i = 0; i < t.teeth; ++i) {
        const double th = i * t.pitch;
        polar(t.root_radius, th - t.root_half_angle);
        polar(t.tip_radius, th - t.tip_half_angle);
        polar(t.tip_radius, th + t.tip_half_angle);
        polar(t.root_radius, th + t.root_half_angle);
    }
    return out;
}

// Depth shrinks as teeth are added but stays within 6 to 42 percent of the radius. At radius 1, a
// clamped count of 20 gives 0.18, and one of 8 gives 0.45, which is held to 0.42.
double standard_tooth_depth(uint32_t teeth, double radius) {
    const double r = std::max(radius, 0.15);
    return clamp_up_down(3.6 * r / clamp_teeth(teeth), 0.06 * r, 0.42 * r);
}

// Points are in body coordinates, without the body's angle or position. Round shapes return
// nullopt, which callers take as the sign to use a radius instead.
std::optional<std::vector<Vec2>> shape_outline(const BodyShape& shape) {
    if (const auto* b = std::get_if<BoxShape>(&shape)) {
        const double w = b->width / 2, h = b->height / 2;
        return std::vector<Vec2>{{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    }
    if (const auto* r = std::get_if<RampShape>(&shape)) return ramp_outline(*r);
    if (const auto* p = std::get_if<PolygonShape>(&shape)) return p->vertices;
    if (const auto* c = std::get_if<CogwheelShape>(&shape)) {
        return cogwheel_outline(c->teeth, c->radius, c->tooth_depth);
    }
    return std::nullopt;
}

// Shoelace sum, with the modulo joining the last point to the first. The sign follows the winding,
// so callers that want a size take the absolute value.
double polygon_signed_area(const std::vector<Vec2>& pts) {
    if (pts.size() < 3) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) sum += cross(pts[i], pts[(i + 1) % pts.size()]);
    return 0.5 * sum;
}

// Each shape type must match one branch; a new type needs its own here and in the similar visitors
// below, or the lambda would end without returning a value.
double shape_area(const BodyShape& shape) {
    return std::visit(
        [](const auto& s) -> double {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, BoxShape>) return s.width * s.height;
            if constexpr (std::is_same_v<T, RampShape>) return s.base * s.height / 2;
            if constexpr (std::is_same_v<T, CircleShape> || std::is_same_v<T, PulleyShape> ||
                          std::is_same_v<T, WheelShape>) {
                return std::numbers::pi * s.radius * s.radius;
            }
            if constexpr (std::is_same_v<T, PolygonShape>) return std::abs(polygon_signed_area(s.vertices));
            if constexpr (std::is_same_v<T, CogwheelShape>) {
                return std::abs(polygon_signed_area(cogwheel_outline(s.teeth, s.radius, s.tooth_depth)));
            }
        },
        shape);
}

// The result is taken about the origin of pts, so the vertices should be given around the centre
// of mass. For a 2 by 2 square centred there, s is 8 and t is 32, giving mass * 32 / 48, the same
// two thirds of the mass as the box formula.
double polygon_inertia(const std::vector<Vec2>& pts, double mass) {
    if (pts.size() < 3) return 0.2 * mass;
    double s = 0.0, t = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
        // Absolute cross products make the result independent of winding.
        const double c = std::abs(cross(a, b));
        s += c;
        t += c * (dot(a, a) + dot(a, b) + dot(b, b));
    }
    // Collapsed outlines have almost no area to divide by, so they get the same fallback as too
    // few points. The floor on the next line keeps the inertia of a positive mass above zero.
    if (s <= 1e-12) return 0.2 * mass;
    return std::max(mass * t / (6.0 * s), 1e-4 * mass);
}

// Closed forms for uniform solid shapes about the centre of mass. The ramp's divisor of 18 relies
// on ramp_outline putting the centroid at the origin.
double shape_inertia(const BodyShape& shape, double m) {
    return std::visit(
        [m](const auto& s) -> double {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, BoxShape>)
                return m * (s.width * s.width + s.height * s.height) / 12;
            if constexpr (std::is_same_v<T, RampShape>)
                return m * (s.base * s.base + s.height * s.height) / 18;
            if constexpr (std::is_same_v<T, CircleShape> || std::is_same_v<T, PulleyShape> ||
                          std::is_same_v<T, WheelShape>) {
                return 0.5 * m * s.radius * s.radius;
            }
            if constexpr (std::is_same_v<T, PolygonShape>) return polygon_inertia(s.vertices, m);
            if constexpr (std::is_same_v<T, CogwheelShape>) {
                return polygon_inertia(cogwheel_outline(s.teeth, s.radius, s.tooth_depth), m);
            }
        },
        shape);
}

double shape_bounding_radius(const BodyShape& shape) {
    return std::visit(
        [](const auto& s) -> double {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, BoxShape>) return 0.5 * std::hypot(s.width, s.height);
            // Combines the largest horizontal and vertical reach, which no single corner has, so
            // it is an upper bound that holds for both flips. Base 3 and height 1.5 give about
            // 2.24, while the farthest corner is at about 2.06.
            if constexpr (std::is_same_v<T, RampShape>) return std::hypot(2 * s.base / 3, 2 * s.height / 3);
            if constexpr (std::is_same_v<T, CircleShape> || std::is_same_v<T, PulleyShape> ||
                          std::is_same_v<T, WheelShape>) {
                return s.radius;
            }
            if constexpr (std::is_same_v<T, PolygonShape>) {
                // Starting at 0.2 gives tiny or empty polygons a minimum radius.
                double r = 0.2;
                for (const Vec2& v : s.vertices) r = std::max(r, length(v));
                return r;
            }
            if constexpr (std::is_same_v<T, CogwheelShape>) {
                return cogwheel_terms(s.teeth, s.radius, s.tooth_depth).tip_radius;
            }
        },
        shape);
}

// Distance from the body's origin down to its lowest point at angle zero; rotation is not
// considered.
double shape_bottom_extent(const BodyShape& shape) {
    return std::visit(
        [](const auto& s) -> double {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, BoxShape>) return s.height / 2;
            if constexpr (std::is_same_v<T, RampShape>) return s.height / 3;
            if constexpr (std::is_same_v<T, CircleShape> || std::is_same_v<T, PulleyShape> ||
                          std::is_same_v<T, WheelShape>) {
                return s.radius;
            }
            if constexpr (std::is_same_v<T, PolygonShape>) {
                // Starting at zero keeps the result from going negative when all vertices lie
                // above the origin.
                double lowest = 0.0;
                for (const Vec2& v : s.vertices) lowest = std::min(lowest, v.y);
                return -lowest;
            }
            if constexpr (std::is_same_v<T, CogwheelShape>) {
                // Uses the tip circle whether or not a tooth points straight down.
                return cogwheel_terms(s.teeth, s.radius, s.tooth_depth).tip_radius;
            }
        },
        shape);
}

Bounds body_world_bounds(const Body& body) {
    if (auto outline = shape_outline(body.shape)) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        // Starts inverted so that the first vertex sets all four sides. A polygon without vertices
        // leaves it that way.
        Bounds b{{inf, inf}, {-inf, -inf}};
        const double c = std::cos(body.angle), s = std::sin(body.angle);
        for (const Vec2& v : *outline) {
            // Rotates the vertex by the body's angle first and then shifts it by the position.
            const Vec2 w{body.pos.x + v.x * c - v.y * s, body.pos.y + v.x * s + v.y * c};
            b.min = {std::min(b.min.x, w.x), std::min(b.min.y, w.y)};
            b.max = {std::max(b.max.x, w.x), std::max(b.max.y, w.y)};
        }
        return b;
    }
    // Circles, pulleys and wheels look the same at any angle, so the radius alone gives the box.
    const double r = shape_bounding_radius(body.shape);
    return {body.pos - Vec2{r, r}, body.pos + Vec2{r, r}};
}

// The limits are strict: a static box exactly 14 wide or exactly 2 high does not count.
bool is_ground_slab(const Body& body) {
    const auto* box = std::get_if<BoxShape>(&body.shape);
    return body.is_static && box && box->width > 14.0 && box->height < 2.0;
}

// The point is moved into body coordinates once, so the tests below can ignore position and angle.
// Points on a box's edge or on a round shape's rim count as inside.
bool body_contains_point(const Body& body, Vec2 p) {
    const Vec2 q = world_to_body(body, p);
    if (const auto* b = std::get_if<BoxShape>(&body.shape)) {
        return std::abs(q.x) <= b->width / 2 && std::abs(q.y) <= b->height / 2;
    }
    if (const auto* r = std::get_if<RampShape>(&body.shape)) return crossing_test(ramp_outline(*r), q);
    if (const auto* p = std::get_if<PolygonShape>(&body.shape)) return crossing_test(p->vertices, q);
    if (const auto* c = std::get_if<CogwheelShape>(&body.shape)) {
        const CogwheelTerms t = cogwheel_terms(c->teeth, c->radius, c->tooth_depth);
        const double d = length_sq(q);
        // Comparing squared distances against the tip and root circles settles most points without
        // building the outline; the crossing test is left for the band where the teeth are.
        if (d > t.tip_radius * t.tip_radius) return false;
        if (d <= t.root_radius * t.root_radius) return true;
        return crossing_test(cogwheel_outline(c->teeth, c->radius, c->tooth_depth), q);
    }
    // At most one of the three lookups below matches, and it replaces this zero.
    double radius = 0.0;
    if (const auto* c = std::get_if<CircleShape>(&body.shape)) radius = c->radius;
    if (const auto* c = std::get_if<PulleyShape>(&body.shape)) radius = c->radius;
    if (const auto* c = std::get_if<WheelShape>(&body.shape)) radius = c->radius;
    return length_sq(q) <= radius * radius;
}

// Returns static then kinetic friction, the latter at 85 percent so that it does not exceed the
// former. A grip of 3 is held to 2.5 and gives 2.5 and 2.125.
std::pair<double, double> grip_friction(double grip) {
    const double g = clamp_up_down(grip, 0.0, 2.5);
    return {g, clamp_up_down(0.85 * g, 0.0, g)};
}

// The wheel stores the limited grip, not the one passed in, so it stays equal to mu_s. Bodies of
// other shapes still get the two friction values.
void set_wheel_grip(Body& body, double grip) {
    const auto [mu_s, mu_k] = grip_friction(grip);
    if (auto* w = std::get_if<WheelShape>(&body.shape)) w->grip = mu_s;
    body.mu_s = mu_s;
    body.mu_k = mu_k;
}

// Density is limited before the product and mass after it. Area 6 at density 5000 becomes 6 * 2000
// = 12000, which is then held to 10000.
double mass_from_density(double area, double density) {
    return clamp_up_down(area * clamp_up_down(density, 0.01, 2000.0), 0.01, 10000.0);
}

void set_body_density(Body& body, double density) {
    body.mass = mass_from_density(shape_area(body.shape), density);
}

// Call it while the body still has its old shape and pass the result to keep_density after the
// change. The floor on the area avoids dividing by zero for a collapsed shape.
double density_before_reshape(const Body& body) { return body.mass / std::max(shape_area(body.shape), 1e-9); }

// Static bodies and those without lock_density keep their mass. Otherwise a box of area 1 and mass
// 2 that is stretched to area 2 ends up with mass 4.
void keep_density(Body& body, double density_before) {
    if (!body.is_static && body.lock_density) set_body_density(body, density_before);
}

// Cogwheels return nullopt although they have a radius, because their edge is toothed and not a
// plain circle.
std::optional<double> round_radius(const BodyShape& shape) {
    if (const auto* c = std::get_if<CircleShape>(&shape)) return c->radius;
    if (const auto* p = std::get_if<PulleyShape>(&shape)) return p->radius;
    if (const auto* w = std::get_if<WheelShape>(&shape)) return w->radius;
    return std::nullopt;
}

}  // namespace kinora
