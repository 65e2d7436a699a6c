#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kinora::gui {

// Screen points: single-precision, origin top left, y down.
struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    Point operator-() const { return {-x, -y}; }
    Point operator*(float s) const { return {x * s, y * s}; }
    Point operator/(float s) const { return {x / s, y / s}; }
    Point& operator+=(Point o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Point& operator-=(Point o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
};

inline bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline float length(Point v) { return std::hypot(v.x, v.y); }
inline float distance(Point a, Point b) { return length(a - b); }

// A count or index worked out in floating point, as an integer of [lo, hi]. It is clamped before it is
// converted, since converting a value beyond the integer's range is undefined; NaN gives `lo`.
template <typename Int>
Int clamped_integer(double v, Int lo, Int hi) {
    if (!(v > static_cast<double>(lo))) return lo;
    if (!(v < static_cast<double>(hi))) return hi;
    return static_cast<Int>(v);
}

inline Point operator*(float s, Point p) { return {p.x * s, p.y * s}; }

struct Rect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    friend bool operator==(const Rect&, const Rect&) = default;
    static Rect from_min_size(Point min, Point size) {
        return {min.x, min.y, min.x + size.x, min.y + size.y};
    }
    static Rect from_center_size(Point c, Point size) {
        return {c.x - size.x / 2, c.y - size.y / 2, c.x + size.x / 2, c.y + size.y / 2};
    }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    Point min() const { return {left, top}; }
    Point max() const { return {right, bottom}; }
    Point size() const { return {width(), height()}; }
    Point center() const { return {(left + right) / 2, (top + bottom) / 2}; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    // Positive amounts shrink, negative ones grow.
    Rect shrink(float d) const { return {left + d, top + d, right - d, bottom - d}; }
    Rect intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    bool empty() const { return !(right > left && bottom > top); }
};

// RGBA bytes with premultiplied alpha, the form the canvas Parts write their colours in. The toolkit
// beneath takes unmultiplied colours; the painter converts at the last moment.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
    // The unmultiplied colour (r, g, b) at alpha a, stored premultiplied: channel × a / 255 rounded to
    // the nearest integer, halves up.
    static constexpr Color from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        auto mul = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a * 2 + 255) / 510); };
        return {mul(r), mul(g), mul(b), a};
    }
    static constexpr Color transparent() { return {0, 0, 0, 0}; }
    static constexpr Color white() { return {255, 255, 255, 255}; }
    static constexpr Color black() { return {0, 0, 0, 255}; }
    // The same colour's red, green and blue (taken as unmultiplied) at a new alpha.
    Color with_alpha(std::uint8_t alpha) const { return from_unmultiplied(r, g, b, alpha); }
    bool is_transparent() const { return a == 0 && r == 0 && g == 0 && b == 0; }
};

// Unmultiplies for the toolkit beneath (rounded); a fully transparent colour stays (0, 0, 0, 0).
struct UnmultipliedRgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const UnmultipliedRgba&, const UnmultipliedRgba&) = default;
};
inline UnmultipliedRgba unmultiply(Color c) {
    if (c.a == 0) return {};
    auto un = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(255, (v * 255 * 2 + c.a) / (2 * c.a)));
    };
    return {un(c.r), un(c.g), un(c.b), c.a};
}

struct Stroke {
    float width = 0.0f;
    Color color{};

    friend bool operator==(const Stroke&, const Stroke&) = default;
    bool visible() const { return width > 0.0f && !color.is_transparent(); }
};

// Where on a shape a point lies: Min is left or top, Max right or bottom.
enum class Align : std::uint8_t { Min, Center, Max };

struct Align2 {
    Align x = Align::Min;
    Align y = Align::Min;
    friend bool operator==(const Align2&, const Align2&) = default;
};
inline constexpr Align2 kLeftTop{Align::Min, Align::Min};
inline constexpr Align2 kCenterTop{Align::Center, Align::Min};
inline constexpr Align2 kRightTop{Align::Max, Align::Min};
inline constexpr Align2 kLeftCenter{Align::Min, Align::Center};
inline constexpr Align2 kCenterCenter{Align::Center, Align::Center};
inline constexpr Align2 kRightCenter{Align::Max, Align::Center};
inline constexpr Align2 kLeftBottom{Align::Min, Align::Max};
inline constexpr Align2 kCenterBottom{Align::Center, Align::Max};
inline constexpr Align2 kRightBottom{Align::Max, Align::Max};

// Unmultiplied RGBA rows, top row first (what a PNG decoder gives).
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels{};
};

// A texture uploaded through the context; 0 is no texture.
struct TextureId {
    std::uint64_t value = 0;
    friend bool operator==(const TextureId&, const TextureId&) = default;
    explicit operator bool() const { return value != 0; }
};

// Space around a frame's content, in points.
struct Margin {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;

    friend bool operator==(const Margin&, const Margin&) = default;
    static constexpr Margin same(float m) { return {m, m, m, m}; }
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
};

}  // namespace kinora::gui
