#pragma once

// Random outlines for comparing the polygon tools with their first, literal versions.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "model/vec2.h"

namespace kinora::testing {

using Outline = std::vector<Vec2>;

inline double uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

inline int pick(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Simple by construction: points at sorted angles round the origin with random radii.
inline Outline random_star(std::mt19937_64& rng, int n) {
    std::vector<double> angles;
    for (int i = 0; i < n; ++i) angles.push_back(uniform(rng, 0.0, 2.0 * std::numbers::pi));
    std::sort(angles.begin(), angles.end());
    Outline out;
    for (double a : angles) {
        const double r = uniform(rng, 0.2, 1.5);
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

// Teeth of random depth and width hanging from a bar.
inline Outline random_comb(std::mt19937_64& rng, int teeth) {
    Outline out;
    double x = 0.0;
    for (int t = 0; t < teeth; ++t) {
        const double w = uniform(rng, 0.05, 0.3), gap = uniform(rng, 0.05, 0.3);
        const double depth = uniform(rng, -0.8, -0.1);
        out.push_back({x, depth});
        out.push_back({x + w, depth});
        out.push_back({x + w, 0.0});
        out.push_back({x + w + gap, 0.0});
        x += w + gap;
    }
    out.push_back({x, uniform(rng, 0.2, 0.6)});
    out.push_back({0.0, uniform(rng, 0.2, 0.6)});
    return out;
}

// A band winding round the centre, out along its outer edge and back along the inner one.
inline Outline random_spiral(std::mt19937_64& rng, int half) {
    const double turns = uniform(rng, 0.5, 3.0), width = uniform(rng, 0.05, 0.3);
    const double growth = width * uniform(rng, 1.2, 2.0) / (2.0 * std::numbers::pi);
    Outline out;
    for (int j = 0; j < half; ++j) {
        const double a = 2.0 * std::numbers::pi * turns * j / (half - 1);
        const double r = 0.3 + growth * a + width;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int j = half - 1; j >= 0; --j) {
        const double a = 2.0 * std::numbers::pi * turns * j / (half - 1);
        const double r = 0.3 + growth * a;
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

// A star outline snapped to a coarse grid: repeated points, straight runs, edges that touch and overlap.
inline Outline snapped_star(std::mt19937_64& rng, int n, double cell) {
    Outline out = random_star(rng, n);
    for (Vec2& p : out) p = {std::round(p.x / cell) * cell, std::round(p.y / cell) * cell};
    return out;
}

// Points anywhere on a small grid, in random order: mostly crossing, often degenerate.
inline Outline grid_scramble(std::mt19937_64& rng, int n, int side) {
    Outline out;
    for (int i = 0; i < n; ++i) out.push_back({double(pick(rng, 0, side)), double(pick(rng, 0, side))});
    return out;
}

}  // namespace kinora::testing

namespace kinora::testing {

// Two lobes that meet at the origin, the point listed twice: touching, not crossing.
inline Outline touching_lobes(std::mt19937_64& rng, int per_lobe) {
    Outline out;
    for (int lobe = 0; lobe < 2; ++lobe) {
        out.push_back({0.0, 0.0});
        std::vector<double> angles;
        for (int i = 0; i < per_lobe; ++i) angles.push_back(uniform(rng, 0.1, std::numbers::pi - 0.1));
        std::sort(angles.begin(), angles.end());
        for (double a : angles) {
            const double r = uniform(rng, 0.3, 1.2), t = a + lobe * std::numbers::pi;
            out.push_back({r * std::cos(t), r * std::sin(t)});
        }
    }
    return out;
}

}  // namespace kinora::testing

namespace kinora::testing {

// The outline with up to `extra` points spread evenly along each edge, each moved off the line by up to
// `noise`: straight angles, or angles within the tolerances.
inline Outline with_points_along_edges(std::mt19937_64& rng, const Outline& p, int extra, double noise) {
    Outline out;
    for (size_t i = 0; i < p.size(); ++i) {
        out.push_back(p[i]);
        const Vec2 next = p[(i + 1) % p.size()];
        const int m = pick(rng, 0, extra);
        for (int k = 1; k <= m; ++k) {
            const Vec2 off{0.0, noise > 0 ? uniform(rng, -noise, noise) : 0.0};
            out.push_back(p[i] + (next - p[i]) * (k / (m + 1.0)) + off);
        }
    }
    return out;
}

}  // namespace kinora::testing
