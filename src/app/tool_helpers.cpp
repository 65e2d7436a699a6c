/*
 * Does the geometry and scene edits behind the tools: meshing a new cogwheel with one already
 * there, putting a motor or dynamo on an axle, and outlining preset polygons. `fit_cogwheel` and
 * `preset_polygon_outline` only compute a result, while the other functions change the scene, pin
 * or circuit box they are given. `attach_axle_device` settles on an axle first, making one if it
 * must, because the device stores that pin's id.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/tools.h"
#include "model/editing.h"
#include "model/geometry.h"
#include "model/picking.h"
#include "model/placement.h"
#include "model/polygon.h"

namespace kinora::classic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

CogFit fit_cogwheel(const SceneDocument& doc, const ToolState& tools, Vec2 centre, double radius) {
    CogFit fit;
    const std::uint32_t n = clamp_teeth(tools.cog_teeth);
    double r = std::max(radius, 0.35);
    // `std::max` lets a NaN radius through as well as infinity, so both are caught here.
    if (!std::isfinite(r)) r = 0.35;
    fit.radius = r;
    fit.teeth = n;
    fit.tooth_depth = standard_tooth_depth(n, r);
    double best = std::numeric_limits<double>::infinity();
    for (const Body& other : doc.scene.bodies) {
        const auto* gear = std::get_if<CogwheelShape>(&other.shape);
        if (!gear) continue;
        const double big_r = gear->radius;
        // A gear of no size, or one at no place, cannot be meshed with.
        if (!(big_r > 0.0) || !std::isfinite(big_r) || !std::isfinite(other.angle) ||
            !std::isfinite(other.pos.x) || !std::isfinite(other.pos.y))
            continue;
        // The radius at which a wheel centred here would just touch the other gear's circle.
        const double d = length(centre - other.pos) - big_r;
        // Written as a negated test so that NaN, from a centre that is not finite, is skipped too.
        if (!(d >= 0.3)) continue;
        const double gap = std::fabs(d - r);
        // The reach grows with the gear within limits: radius 0.4 gives 0.18, radius 1 gives 0.35
        // and radius 2 gives 0.55.
        if (!(gap < std::clamp(0.35 * big_r, 0.18, 0.55)) || !(gap < best)) continue;
        const double n2 = gear->teeth;
        // Wheels mesh when teeth are in proportion to radius. Beside a gear of radius 1 with 40
        // teeth, d = 0.52 gives 20.8, rounded to 21 if the limits allow it; h below is then 21 /
        // 40 = 0.525, the radius that keeps the pitch exact.
        const std::uint32_t fitted =
            tools.cog_auto_match
                ? gui::clamped_integer(std::round(n2 * d / big_r), kMinTeeth, kMaxTeeth)
                : n;
        const double h = big_r * fitted / std::max(n2, 1.0);
        // Whole teeth rarely give exactly d, so a miss of up to 45 % of the gear's tooth depth is
        // accepted.
        if (!(std::fabs(h - d) <= 0.45 * gear->tooth_depth)) continue;
        r = std::max(h, 0.35);
        fit.radius = r;
        const ToothDepthBounds depth = tooth_depth_bounds(r);
        fit.tooth_depth = std::clamp(gear->tooth_depth, depth.min, depth.max);
        fit.teeth = fitted;
        fit.meshed = true;
        best = gap;
        const double a = std::atan2(centre.y - other.pos.y, centre.x - other.pos.x);
        const double n2c = clamp_teeth(gear->teeth);
        // Seen from the new wheel, the contact lies at a + pi. The bracket turns the other gear's
        // tooth count at the contact into this wheel's, so that the two add up to a half and a
        // tooth meets a gap. With a = 0, an unturned gear and 20 teeth, the phase is pi - pi / 20.
        fit.phase = a + std::numbers::pi - (0.5 - (a - other.angle) * n2c / kTwoPi) * kTwoPi / clamp_teeth(fitted);
    }
    return fit;
}

std::optional<std::uint64_t> attach_axle_device(const EditParts& parts, ElectricDeviceKind kind,
                                                std::optional<CircuitPort> source, Vec2 p) {
    Scene& scene = parts.doc.scene;
    std::optional<std::uint64_t> axle;
    Vec2 at;
    // A fixed reach on screen turned into scene length: at scale 90 it is 0.2.
    const double tol = 18.0 / parts.view.camera.scale;
    // Backwards, so the latest pin within reach wins, even if an older one is nearer.
    for (auto it = scene.pins.rbegin(); it != scene.pins.rend(); ++it) {
        const std::optional<Vec2> pos = pin_world_pos(scene, *it);
        if (pos && length(*pos - p) <= tol) {
            axle = it->id;
            at = *pos;
            break;
        }
    }
    if (!axle) {
        const Body* host = topmost_body_at(scene.bodies, p, [](const Body& b) {
            return !b.is_static || std::holds_alternative<PulleyShape>(b.shape);  // a body that turns
        });
        if (!host) return std::nullopt;
        // Copied now so that nothing reads through `host` once the scene starts to change.
        const std::uint64_t host_id = host->id;
        const Vec2 host_pos = host->pos;
        if (std::holds_alternative<PulleyShape>(host->shape)) {
            axle = ensure_pulley_axle(scene, host_id);
            at = host_pos;
        } else {
            // The host's own centre pin, the latest first.
            auto near_centre = [&](const Anchor& end) {
                const auto* b = std::get_if<BodyAnchor>(&end);
                return b && b->body_id == host_id && length(b->local) <= 0.25;
            };
            for (auto it = scene.pins.rbegin(); it != scene.pins.rend(); ++it) {
                if (near_centre(it->a) || near_centre(it->b)) {
                    axle = it->id;
                    // The device sits at end `a`, even when it was end `b` that matched.
                    at = anchor_world_point(scene, it->a).value_or(host_pos);
                    break;
                }
            }
            if (!axle) {
                axle = take_id(scene);
                at = host_pos;
                // Pins the body's centre to the world point where it is now, so attaching a device
                // also fixes a free body in place.
                scene.pins.push_back(
                    new_pin_joint(*axle, fmt::format("Axle {}", scene.pins.size() + 1),
                                  {.a = BodyAnchor{host_id, {0.0, 0.0}}, .b = WorldAnchor{host_pos}}));
            }
        }
        // Only the pulley branch can get here without an axle; the other has found or made one.
        if (!axle) return std::nullopt;
    }
    // Only a motor is fed; a dynamo is itself a source.
    const bool dynamo = kind == ElectricDeviceKind::Dynamo;
    const std::uint64_t id = take_id(scene);
    ElectricDevice device = new_electric_device(
        id, fmt::format("{} {}", dynamo ? "Dynamo" : "Motor", scene.electric_devices.size() + 1), kind, at);
    device.target_pin_id = axle;
    if (source && !dynamo) {
        device.source_circuit_id = source->first;
        device.source_port_id = source->second;
    }
    scene.electric_devices.push_back(std::move(device));
    return scene.electric_devices.back().id;
}

// The drag sets everything: `start` is the origin the shape is built around, the length is its
// radius and the direction its turn. A drag shorter than 0.35 still gives radius 0.35.
std::vector<Vec2> preset_polygon_outline(std::uint64_t mode, std::uint64_t param, Vec2 start, Vec2 end) {
    const Vec2 d = end - start;
    const double theta = length(d) > 1e-4 ? std::atan2(d.y, d.x) : 0.0;
    const double r = std::max(length(d), 0.35);
    std::vector<Vec2> outline;
    switch (mode) {
        case 1:
            // Clamped before narrowing, so a huge count becomes 1024 instead of wrapping to a
            // small one.
            outline = regular_polygon(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(param, 3, 1024)),
                                      r, theta);
            break;
        case 2:
            outline = star_polygon(5, r, std::max(0.44 * r, 0.1), theta);
            break;
        case 3:
            outline = l_bar_polygon(1.8 * r, 1.6 * r, 0.52 * r);
            // The bar is built without an angle, so it is turned here, while still around the
            // origin; after the shift below it would swing away from `start`.
            for (Vec2& v : outline) v = rotate(v, theta);
            break;
        default:
            outline = regular_polygon(5, r, theta);
            break;
    }
    for (Vec2& v : outline) v += start;
    return outline;
}

void switch_on_pulley_motor(PinJoint& axle) {
    // A motor already running keeps the speed and torque it has.
    if (axle.motor_enabled) return;
    axle.motor_enabled = true;
    axle.motor_speed = kPulleyMotorSpeed;
    axle.max_motor_torque = kPulleyMotorTorque;
}

// Replaces the port's existing link, or adds one if it has none. An empty source is stored in the
// link; the entry itself stays.
void set_circuit_in_link(CircuitModule& box, std::uint64_t port_id, std::optional<InLinkSource> source) {
    for (CircuitInLink& link : box.in_links) {
        if (link.port_comp_id == port_id) {
            link.source = std::move(source);
            return;
        }
    }
    box.in_links.push_back({port_id, std::move(source)});
}

}  // namespace kinora::classic
