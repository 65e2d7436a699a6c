#include "physics/detail/forces.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "model/applied_force.h"
#include "model/geometry.h"
#include "model/placement.h"
#include "model/polygon.h"

namespace kinora {

namespace {

// Area of a circular segment of height h' on a circle of radius r.
double segment_area(double r, double hs) {
    if (hs <= 0.0) return 0.0;
    if (hs >= 2.0 * r) return std::numbers::pi * r * r;
    const double d = r - hs;
    return r * r * std::acos(std::clamp(d / r, -1.0, 1.0)) - d * std::sqrt(std::max(r * r - d * d, 0.0));
}

// Sutherland–Hodgman against one axis-aligned half-plane; boundary points count as inside.
std::vector<Vec2> clip(const std::vector<Vec2>& poly, bool x_axis, double plane, bool keep_above) {
    std::vector<Vec2> out;
    if (poly.empty()) return out;
    auto coord = [&](Vec2 p) { return x_axis ? p.x : p.y; };
    auto inside = [&](Vec2 p) { return keep_above ? coord(p) >= plane : coord(p) <= plane; };
    auto crossing = [&](Vec2 p, Vec2 q) {
        const double t = std::clamp((plane - coord(p)) / (coord(q) - coord(p)), 0.0, 1.0);
        return p + (q - p) * t;
    };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
        const bool pin = inside(p), qin = inside(q);
        if (pin && qin) {
            out.push_back(q);
        } else if (pin) {
            out.push_back(crossing(p, q));
        } else if (qin) {
            out.push_back(crossing(p, q));
            out.push_back(q);
        }
    }
    return out;
}

}  // namespace

SubmergedRegion submerged_region(const FluidZone& tank, const Body& body) {
    return submerged_region(tank, body, shape_convex_pieces(body.shape));
}

SubmergedRegion submerged_region(const FluidZone& tank, const Body& body,
                                 const std::vector<ConvexPiece>& pieces) {
    return submerged_region(tank, body, pieces, std::nullopt);
}

double pieces_reach(const std::vector<ConvexPiece>& pieces) {
    double reach = 0.0;
    for (const ConvexPiece& piece : pieces) {
        for (const Vec2 v : piece.vertices) reach = std::max(reach, length(v));
    }
    return reach;
}

SubmergedRegion submerged_region(const FluidZone& tank, const Body& body,
                                 const std::vector<ConvexPiece>& pieces, std::optional<double> reach) {
    const Vec2 half{tank.width / 2.0, tank.height / 2.0};
    const Vec2 tlo = tank.pos - half, thi = tank.pos + half;
    // A shape that is not round is measured by its pieces alone, so a box around them serves as well as the
    // outline's (the box only turns away bodies far from the tank), and it needs no outline.
    const bool round = round_radius(body.shape).has_value();
    const Bounds bb = !round && reach
                          ? Bounds{body.pos - Vec2{*reach, *reach}, body.pos + Vec2{*reach, *reach}}
                          : body_world_bounds(body);
    const Vec2 lo{std::max(bb.min.x, tlo.x), std::max(bb.min.y, tlo.y)};
    const Vec2 hi{std::min(bb.max.x, thi.x), std::min(bb.max.y, thi.y)};
    // Written so that NaN bounds also count as no overlap.
    if (!(lo.x < hi.x) || !(lo.y < hi.y)) return {0.0, body.pos};

    if (const auto r = round_radius(body.shape)) {
        // A negative or undefined radius has no area to submerge.
        if (!(*r > 0.0)) return {0.0, body.pos};
        const double bottom = body.pos.y - *r;
        const double top_h = std::clamp(thi.y - bottom, 0.0, 2.0 * *r);
        const double bot_h = std::clamp(tlo.y - bottom, 0.0, 2.0 * *r);
        const double share = std::min(std::max((hi.x - lo.x) / std::max(2.0 * *r, 1e-9), 0.0), 1.0);
        const double area = share * std::max(segment_area(*r, top_h) - segment_area(*r, bot_h), 0.0);
        return {area, (lo + hi) * 0.5};
    }

    double total = 0.0;
    Vec2 moment;
    for (const ConvexPiece& piece : pieces) {
        std::vector<Vec2> poly;
        poly.reserve(piece.vertices.size());
        for (Vec2 v : piece.vertices) poly.push_back(body_to_world(body, v));
        poly = clip(poly, true, tlo.x, true);
        if (!poly.empty()) poly = clip(poly, true, thi.x, false);
        if (!poly.empty()) poly = clip(poly, false, tlo.y, true);
        if (!poly.empty()) poly = clip(poly, false, thi.y, false);
        if (poly.size() < 3) continue;
        double sum = 0.0;
        Vec2 c;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Vec2 p = poly[i], q = poly[(i + 1) % poly.size()];
            const double cr = cross(p, q);
            sum += cr;
            c += (p + q) * cr;
        }
        const double area = std::abs(sum) / 2.0;
        if (!(area > 1e-9)) continue;
        total += area;
        moment += (c / (3.0 * sum)) * area;
    }
    if (total > 1e-9) return {total, moment / total};
    return {0.0, body.pos};
}

namespace {

bool inside_any_tank(const Scene& scene, Vec2 p) {
    for (const FluidZone& z : scene.fluids) {
        if (std::abs(p.x - z.pos.x) <= z.width / 2.0 && std::abs(p.y - z.pos.y) <= z.height / 2.0)
            return true;
    }
    return false;
}

// Devices act on loose, collidable bodies other than the one they are mounted on.
bool skipped_by_device(const ElectricDevice& dev, const Body& b) {
    return b.is_static || !b.collidable || (dev.mounted_body && b.id == dev.mounted_body->body_id);
}

void push_body(StepContext& ctx, std::size_t i, Vec2 f) {
    ctx.force[i] += f;
    book(ctx.cat.applied, i, f);
}

// Pump jet: a cone of water or air ahead of the nozzle, tuned by eye to push classroom-sized bodies.
constexpr double kPumpMinPower = 0.05;    // W: below this the jet is off
constexpr double kPumpMinReach = 0.8;     // m: even a short-range pump blows past its own housing
constexpr double kPumpIntake = 0.35;      // m: bodies this far behind the nozzle are still drawn along
constexpr double kPumpSpread = 0.16;      // widening of the jet per metre ahead
constexpr double kPumpMouth = 0.75;       // m: half width of the jet at the nozzle
constexpr double kPumpAxialFade = 0.55;   // share of the push lost at full reach
constexpr double kPumpMinAxial = 0.25;    // the far end of the jet still pushes this share
constexpr double kPumpLateralFade = 0.5;  // share lost at the edge of the cone
constexpr double kPumpMinLateral = 0.3;   // the edge of the cone still pushes this share
constexpr double kPumpWaterGain = 1.45;   // water carries the jet further than air
constexpr double kPumpRecoil = 0.35;      // share of the jet force pushing the pump's own mount back

// Electromagnet: an inverse-square pull softened near the core so it stays finite at the pole.
constexpr double kMagnetMinCurrent = 0.02;     // A: below this the coil is off
constexpr double kMagnetMinReach = 0.5;        // m
constexpr double kMagnetMinDistance = 0.001;   // m: a body at the pole itself has no direction to go
constexpr double kMagnetCoreSoftening = 0.35;  // m², added to s²
constexpr double kMagnetMaxAccel = 85.0;       // m/s²: the pull never exceeds this per kilogram

void pump_jet(Scene& scene, StepContext& ctx, const ElectricDevice& dev, const DeviceOutput& out, Vec2 origin,
              double theta) {
    const double power = out.power;
    if (!(power > kPumpMinPower)) return;
    const Vec2 u{std::cos(theta), std::sin(theta)};
    const double f0 = dev.strength * power;
    const double reach = std::max(dev.range, kPumpMinReach);
    const bool wet_pump = inside_any_tank(scene, origin);
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        const Body& b = scene.bodies[i];
        if (skipped_by_device(dev, b)) continue;
        const Vec2 r = b.pos - origin;
        const double axial = dot(r, u);
        const double lateral = std::abs(r.y * std::cos(theta) - r.x * std::sin(theta));
        const double ahead = std::max(axial, 0.0);
        const double half_width = kPumpSpread * ahead + kPumpMouth;
        if (axial < -kPumpIntake || axial > reach || lateral > half_width) continue;
        const double fa = std::max(1.0 - kPumpAxialFade * ahead / reach, kPumpMinAxial);
        const double fl = std::max(1.0 - kPumpLateralFade * lateral / half_width, kPumpMinLateral);
        const double liquid = wet_pump || inside_any_tank(scene, b.pos) ? kPumpWaterGain : 1.0;
        push_body(ctx, i, u * (f0 * fa * fl * liquid));
    }
    if (dev.mounted_body) {
        const auto it = ctx.body_index.find(dev.mounted_body->body_id);
        if (it != ctx.body_index.end() && !scene.bodies[it->second].is_static) {
            const Body& mount = scene.bodies[it->second];
            const Vec2 f = u * (-kPumpRecoil * f0);
            push_body(ctx, it->second, f);
            ctx.torque[it->second] += cross(rotate(dev.mounted_body->offset, mount.angle), f);
        }
    }
}

void electromagnet_pull(Scene& scene, StepContext& ctx, const ElectricDevice& dev, const DeviceOutput& out,
                        Vec2 origin) {
    const double current = out.current;
    if (!(std::abs(current) > kMagnetMinCurrent)) return;
    const double f0 = dev.strength * std::abs(current);
    const double reach = std::max(dev.range, kMagnetMinReach);
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        const Body& b = scene.bodies[i];
        if (skipped_by_device(dev, b)) continue;
        const Vec2 r = origin - b.pos;
        const double s = length(r);
        if (!(s > kMagnetMinDistance && s <= reach)) continue;
        const double f = std::min(f0 / (s * s + kMagnetCoreSoftening), kMagnetMaxAccel * b.mass);
        push_body(ctx, i, r * (f / s));
    }
}

}  // namespace

void apply_device_forces(Scene& scene, StepContext& ctx) {
    if (scene.electric_devices.empty() || ctx.device_outputs.empty()) return;
    for (const ElectricDevice& dev : scene.electric_devices) {
        const bool pump = dev.kind == ElectricDeviceKind::Pump;
        if (!pump && dev.kind != ElectricDeviceKind::Electromagnet) continue;
        const auto out = ctx.device_outputs.find(dev.id);
        if (out == ctx.device_outputs.end()) continue;
        const Vec2 origin = device_world_pos(dev, scene);
        if (pump) {
            double theta = dev.angle;
            if (dev.mounted_body) {
                if (const Body* mount = find_body(scene, dev.mounted_body->body_id)) theta += mount->angle;
            }
            pump_jet(scene, ctx, dev, out->second, origin, theta);
        } else {
            electromagnet_pull(scene, ctx, dev, out->second, origin);
        }
    }
}

void apply_body_loads(Scene& scene, StepContext& ctx) {
    const double g = ctx.k.gravity;
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        const Body& body = scene.bodies[i];
        if (body.is_static) continue;
        const double m = body.mass;
        const Vec2 weight{0.0, -m * g};
        ctx.force[i] += weight;
        book(ctx.cat.gravity, i, weight);
        if (ctx.k.air_drag > 0.0) ctx.force[i] += body.vel * (-ctx.k.air_drag * m);

        for (const FluidZone& zone : scene.fluids) {
            const SubmergedRegion sub = submerged_region(zone, body, *ctx.pieces[i], ctx.piece_reach[i]);
            if (!(sub.area > 1e-6)) continue;
            const double lift = zone.density * sub.area * g;
            ctx.force[i] += Vec2{0.0, lift};
            book(ctx.cat.buoyancy, i, {0.0, lift});
            // The lift acts at the centroid of the displaced liquid, so a tilted hull rights itself.
            ctx.torque[i] += (sub.centroid.x - body.pos.x) * lift;
            if (zone.drag > 0.0) {
                ctx.force[i] += body.vel * (-zone.drag * zone.density * sub.area);
                const double full = std::max(ctx.shape_areas[i], 1e-6);
                ctx.torque[i] += -zone.drag * ctx.inertia[i] * std::min(1.0, sub.area / full) * body.omega;
            }
        }
    }
}

void build_force_frame_data(const Scene& scene, StepContext& ctx) {
    ctx.force_bodies.clear();
    ctx.force_vectors.clear();
    for (const AppliedForce& f : scene.forces) {
        const auto it = ctx.body_index.find(f.body_id);
        const bool found = it != ctx.body_index.end() && it->second < scene.bodies.size();
        ctx.force_bodies.push_back(found ? it->second : SIZE_MAX);
        // Neither t nor the body's angle reaches such a vector: the same bits every substep.
        const bool steady = found && !(f.frequency_hz > 1e-6) && !f.local_frame;
        ctx.force_vectors.push_back(
            steady ? std::optional<Vec2>(applied_force_vector(f, scene.bodies[it->second], 0.0)) : std::nullopt);
    }
}

void apply_applied_forces(Scene& scene, StepContext& ctx) {
    const double t = ctx.k.t0 + ctx.substep * ctx.k.h;
    const bool indexed = ctx.force_bodies.size() == scene.forces.size();
    for (std::size_t k = 0; k < scene.forces.size(); ++k) {
        const AppliedForce& f = scene.forces[k];
        if (!f.enabled) continue;
        std::size_t i = SIZE_MAX;
        if (indexed) {
            i = ctx.force_bodies[k];
        } else if (const auto it = ctx.body_index.find(f.body_id); it != ctx.body_index.end()) {
            i = it->second;
        }
        if (i == SIZE_MAX) continue;
        const Body& body = scene.bodies[i];
        if (body.is_static) continue;
        const Vec2 force =
            indexed && ctx.force_vectors[k] ? *ctx.force_vectors[k] : applied_force_vector(f, body, t);
        // The frame's cache gives rotate()'s bits; a body's angle stays put between substeps unless it turns.
        const Vec2 r = ctx.rotations.rotate(i, body.angle, f.local_point);
        ctx.force[i] += force;
        book(ctx.cat.applied, i, force);
        ctx.torque[i] += cross(r, force);
    }
}

void apply_spring_forces(Scene& scene, StepContext& ctx) {
    for (std::size_t s = 0; s < scene.springs.size(); ++s) {
        const Spring& spring = scene.springs[s];
        const auto end_a = resolve_anchor(scene.bodies, ctx.body_index, spring.a, ctx.rotations);
        const auto end_b = resolve_anchor(scene.bodies, ctx.body_index, spring.b, ctx.rotations);
        if (!end_a || !end_b) continue;
        const Vec2 pa = end_a->point, pb = end_b->point;
        const std::optional<std::size_t> ia = end_a->body, ib = end_b->body;
        const Vec2 d = pb - pa;
        const double len = length(d);
        const double stretch = len - spring.rest_length;
        if (stretch <= 0.0 && spring.tension_only) continue;
        const Vec2 n = len > 1e-12 ? d / len : Vec2{0.0, 1.0};
        auto point_vel = [&](const std::optional<std::size_t>& i, Vec2 p) {
            if (!i) return Vec2{};
            const Body& b = scene.bodies[*i];
            return b.vel + cross(b.omega, p - b.pos);
        };
        const double closing = dot(point_vel(ib, pb) - point_vel(ia, pa), n);
        const double magnitude = spring.k * stretch + spring.damping * closing;
        ctx.spring_force_sums[s] += std::abs(magnitude);
        const Vec2 f = n * magnitude;
        if (ia && !scene.bodies[*ia].is_static) {
            ctx.force[*ia] += f;
            ctx.torque[*ia] += cross(pa - scene.bodies[*ia].pos, f);
            book(ctx.cat.elastic, *ia, f);
        }
        if (ib && !scene.bodies[*ib].is_static) {
            ctx.force[*ib] -= f;
            ctx.torque[*ib] += cross(pb - scene.bodies[*ib].pos, -f);
            book(ctx.cat.elastic, *ib, -f);
        }
    }
}

}  // namespace kinora
