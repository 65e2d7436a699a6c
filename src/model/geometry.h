#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "model/scene.h"

namespace kinora {

inline constexpr uint32_t kMinTeeth = 4;
inline constexpr uint32_t kMaxTeeth = 64;
uint32_t clamp_teeth(uint32_t teeth);

// The tooth depths a cogwheel of this pitch radius may have: 0.04 r to 0.65 r.
struct ToothDepthBounds {
    double min = 0.0;
    double max = 0.0;
};
constexpr ToothDepthBounds tooth_depth_bounds(double radius) { return {0.04 * radius, 0.65 * radius}; }

// Cogwheel terms shared by its outline, bounds and hit test.
struct CogwheelTerms {
    double radius = 0.0;  // r' = max(radius, 0.15)
    uint32_t teeth = 4;   // clamped to 4..64
    double depth = 0.0;   // clamped to [0.04 r', 0.65 r']
    double tip_radius = 0.0;
    double root_radius = 0.0;
    double pitch = 0.0;
    double root_half_angle = 0.0;
    double tip_half_angle = 0.0;
};

CogwheelTerms cogwheel_terms(uint32_t teeth, double radius, double tooth_depth);

std::optional<std::vector<Vec2>> shape_outline(const BodyShape& shape);
double shape_area(const BodyShape& shape);
double shape_inertia(const BodyShape& shape, double mass);
double polygon_inertia(const std::vector<Vec2>& points, double mass);
double polygon_signed_area(const std::vector<Vec2>& points);
double shape_bounding_radius(const BodyShape& shape);
// Radius of a round shape (circle, pulley, wheel); none for the others.
std::optional<double> round_radius(const BodyShape& shape);
double shape_bottom_extent(const BodyShape& shape);

struct Bounds {
    Vec2 min;
    Vec2 max;
};
Bounds body_world_bounds(const Body& body);
bool body_contains_point(const Body& body, Vec2 point);
// A wide, low static box: the ground, which framing and placement leave out.
bool is_ground_slab(const Body& body);

std::vector<Vec2> cogwheel_outline(uint32_t teeth, double radius, double tooth_depth);
double standard_tooth_depth(uint32_t teeth, double radius);
// A new tooth count, within the bounds, with the standard depth for it.
void set_teeth(CogwheelShape& cog, uint32_t teeth);

// (mu_s, mu_k) for a grip value.
std::pair<double, double> grip_friction(double grip);
// The mass of an area at an area density: the density kept within 0.01..2000 kg/m², the mass within
// 0.01..10000 kg.
double mass_from_density(double area, double density);
// Mass from the body's own shape area.
void set_body_density(Body& body, double density);
// Keep ρ: the density a body has now, taken before its shape changes...
double density_before_reshape(const Body& body);
// ...and given back after, when the body moves and its density is locked.
void keep_density(Body& body, double density_before);
void set_wheel_grip(Body& body, double grip);

// World point of a body-frame point.
inline Vec2 body_to_world(const Body& body, Vec2 local) { return body.pos + rotate(local, body.angle); }
inline Vec2 world_to_body(const Body& body, Vec2 world) { return rotate(world - body.pos, -body.angle); }

}  // namespace kinora
