#pragma once

#include <cmath>
#include <numbers>

namespace kinora {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Vec2&, const Vec2&) = default;
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator*(double s) const { return {x * s, y * s}; }
    Vec2 operator/(double s) const { return {x / s, y / s}; }
    Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    Vec2& operator*=(double s) { x *= s; y *= s; return *this; }
};

inline Vec2 operator*(double s, Vec2 v) { return {v.x * s, v.y * s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
// 2-D cross product a × b.
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
// ω × r for a scalar spin ω.
inline Vec2 cross(double w, Vec2 r) { return {-w * r.y, w * r.x}; }
inline double length(Vec2 v) { return std::hypot(v.x, v.y); }
inline double length_sq(Vec2 v) { return v.x * v.x + v.y * v.y; }
inline bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// Counter-clockwise rotation by angle.
inline Vec2 rotate(Vec2 v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// std::fmod(v, 2π) bit for bit, without the library call for an angle below a full turn: fmod is exact, so
// there it gives v itself (−0.0 included).
inline double fmod_turn(double v) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    return std::abs(v) < kTwoPi ? v : std::fmod(v, kTwoPi);
}

// Raises to lo first, then lowers to hi: defined even when lo > hi, unlike std::clamp. NaN passes through.
inline double clamp_up_down(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

}  // namespace kinora
