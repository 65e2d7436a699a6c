/*
 * Checks the areas, moments of inertia, bounding radii, outlines, point containment and world
 * bounds of body shapes against values worked out by hand. Shapes go straight into the shape
 * functions where only geometry matters, and through new_body where position, angle, mass or
 * friction takes part. Limits are probed with inputs beyond the ends of their ranges. Real-valued
 * results are mostly compared within kEps, while fmod_turn is held to exact bits.
 */
#include "model/geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace kinora {
namespace {

constexpr double kEps = 1e-12;

TEST(Geometry, BoxClosedForms) {
    const BodyShape box = BoxShape{2.0, 1.0};
    EXPECT_NEAR(shape_area(box), 2.0, kEps);
    // m(w² + h²)/12 with m = 3, w = 2 and h = 1 gives 1.25.
    EXPECT_NEAR(shape_inertia(box, 3.0), 3.0 * 5.0 / 12.0, kEps);
    EXPECT_NEAR(shape_bounding_radius(box), 0.5 * std::sqrt(5.0), kEps);
    EXPECT_NEAR(shape_bottom_extent(box), 0.5, kEps);
    const auto outline = shape_outline(box);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->size(), 4u);
    // Halves are exact in binary, so plain equality works. It also fixes the lower left corner as
    // the outline's start.
    EXPECT_EQ((*outline)[0], (Vec2{-1.0, -0.5}));
    // The polygon formula must agree with the closed form for a rectangle.
    EXPECT_NEAR(polygon_inertia(*outline, 3.0), 3.0 * 5.0 / 12.0, kEps);
}

TEST(Geometry, RampClosedForms) {
    const BodyShape ramp = RampShape{3.0, 1.5, false};
    const auto outline = shape_outline(ramp);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->size(), 3u);
    // The origin is the centroid, a third of the base and of the height from the right angle: the
    // corners are (-1, -0.5), (2, -0.5) and (-1, 1).
    EXPECT_NEAR((*outline)[0].x, -1.0, kEps);
    EXPECT_NEAR((*outline)[0].y, -0.5, kEps);
    EXPECT_NEAR((*outline)[1].x, 2.0, kEps);
    EXPECT_NEAR((*outline)[2].y, 1.0, kEps);
    EXPECT_NEAR(shape_area(ramp), 2.25, kEps);
    EXPECT_NEAR(shape_inertia(ramp, 1.0), 0.625, kEps);
    // This is hypot(2b/3, 2h/3) = hypot(2, 1), a little more than the farthest corner's distance
    // of √4.25, so it is a bound and not the tightest circle.
    EXPECT_NEAR(shape_bounding_radius(ramp), std::sqrt(5.0), kEps);
    EXPECT_NEAR(shape_bottom_extent(ramp), 0.5, kEps);
    // A right triangle about its centroid: m(b² + h²)/18, the same as the polygon integral.
    EXPECT_NEAR(polygon_inertia(*outline, 1.0), 0.625, 1e-12);
    EXPECT_GT(polygon_signed_area(*outline), 0.0);
    // Flipping moves the right angle to the other side, so the top corner goes from x = -1 to x =
    // 1.
    const auto flipped = shape_outline(RampShape{3.0, 1.5, true});
    EXPECT_NEAR((*flipped)[2].x, 1.0, kEps);
}

TEST(Geometry, DiscsAndDegeneratePolygons) {
    for (const BodyShape& disc :
         {BodyShape{CircleShape{0.5}}, BodyShape{PulleyShape{0.5}}, BodyShape{WheelShape{0.5, 1.0}}}) {
        EXPECT_FALSE(shape_outline(disc));
        EXPECT_NEAR(shape_area(disc), std::numbers::pi * 0.25, kEps);
        EXPECT_NEAR(shape_inertia(disc, 2.0), 0.25, kEps);
        EXPECT_NEAR(shape_bounding_radius(disc), 0.5, kEps);
    }
    // Two vertices enclose nothing. The farther one is only 0.05 from the origin, so the radius of
    // 0.2 and the inertia of 0.2 per kg are substitutes, not measurements.
    const BodyShape two = PolygonShape{{{0.0, 0.0}, {0.05, 0.0}}};
    EXPECT_EQ(shape_area(two), 0.0);
    EXPECT_NEAR(shape_inertia(two, 2.0), 0.4, kEps);
    EXPECT_NEAR(shape_bounding_radius(two), 0.2, kEps);
    Body b = new_body(1, "P", two, {0, 0});
    EXPECT_FALSE(body_contains_point(b, {0.01, 0.0}));
    // Collinear through the origin: no area, fallback inertia.
    EXPECT_NEAR(polygon_inertia({{-1, -1}, {0, 0}, {1, 1}}, 1.0), 0.2, kEps);
}

TEST(Geometry, CogwheelTermsAndOutline) {
    // Inputs below the range are raised: 0 teeth become 4, at four points each, radius 0.1 becomes
    // 0.15, and depth 0 becomes 0.04 of the radius, 0.006.
    const auto small = cogwheel_outline(0, 0.1, 0.0);
    EXPECT_EQ(small.size(), 16u);
    const CogwheelTerms t = cogwheel_terms(0, 0.1, 0.0);
    EXPECT_NEAR(t.radius, 0.15, kEps);
    EXPECT_EQ(t.teeth, 4u);
    EXPECT_NEAR(t.depth, 0.006, kEps);

    EXPECT_EQ(cogwheel_outline(100, 1.0, 0.2).size(), 256u);
    // The two depths fall under different rules. For the deep one, tip radius times half angle
    // equals 0.168 pitch measured on the root circle.
    const CogwheelTerms shallow = cogwheel_terms(100, 1.0, 0.04);
    EXPECT_NEAR(shallow.tip_half_angle, 0.135 * shallow.pitch, kEps);
    const CogwheelTerms deep = cogwheel_terms(100, 1.0, 0.65);
    EXPECT_NEAR(deep.tip_half_angle, deep.root_radius / deep.tip_radius * 0.168 * deep.pitch, kEps);

    // Depth is limited at both ends: inverse proportion from 0.36 at 10 teeth would give 0.9 at 4
    // teeth and 0.05625 at 64.
    EXPECT_NEAR(standard_tooth_depth(10, 1.0), 0.36, kEps);
    EXPECT_NEAR(standard_tooth_depth(4, 1.0), 0.42, kEps);
    EXPECT_NEAR(standard_tooth_depth(64, 1.0), 0.06, kEps);

    // Tooth 0 centred on +x, counter-clockwise outline.
    const auto outline = cogwheel_outline(12, 1.0, 0.2);
    EXPECT_GT(polygon_signed_area(outline), 0.0);
    EXPECT_NEAR(outline[1].y, -outline[2].y, kEps);
}

TEST(Geometry, CogwheelHitTest) {
    const Body g = new_body(1, "G", CogwheelShape{1.0, 12, 0.2}, {0, 0});
    const CogwheelTerms t = cogwheel_terms(12, 1.0, 0.2);
    EXPECT_TRUE(body_contains_point(g, {t.root_radius * 0.99, 0.0}));
    // On a tooth's centre line just inside the tip, and between two teeth just beyond the root circle.
    EXPECT_TRUE(body_contains_point(g, {0.5 * (t.root_radius + t.tip_radius), 0.0}));
    // Half a pitch from tooth 0 is the middle of a gap. The radius is that of the point accepted
    // above, so only the angle decides.
    const double gap = t.pitch / 2;
    const double r = 0.5 * (t.root_radius + t.tip_radius);
    EXPECT_FALSE(body_contains_point(g, {r * std::cos(gap), r * std::sin(gap)}));
    EXPECT_FALSE(body_contains_point(g, {t.tip_radius + 1e-3, 0.0}));
}

TEST(Geometry, ContainsPointEdgesAndRotation) {
    Body box = new_body(1, "B", BoxShape{2.0, 1.0}, {1.0, 1.0});
    EXPECT_TRUE(body_contains_point(box, {2.0, 1.5}));  // corner counts as inside
    EXPECT_FALSE(body_contains_point(box, {2.01, 1.0}));
    // The quarter turn swaps the extents to x 0.5..1.5 and y 0..2, so the two points below tell a
    // rotated test from an unrotated one.
    box.angle = std::numbers::pi / 2;
    EXPECT_TRUE(body_contains_point(box, {1.0, 1.9}));
    EXPECT_FALSE(body_contains_point(box, {1.9, 1.0}));
    const Body disc = new_body(2, "C", CircleShape{1.0}, {0, 0});
    EXPECT_TRUE(body_contains_point(disc, {1.0, 0.0}));
    const Body ramp = new_body(3, "R", RampShape{3.0, 1.5, false}, {0, 0});
    EXPECT_TRUE(body_contains_point(ramp, {-0.5, 0.0}));
    // Inside the ramp's bounding box but above its slope, which is at y = -0.25 where x = 1.5.
    EXPECT_FALSE(body_contains_point(ramp, {1.5, 0.5}));
}

TEST(Geometry, WorldBounds) {
    Body box = new_body(1, "B", BoxShape{2.0, 1.0}, {1.0, 0.0});
    box.angle = std::numbers::pi / 2;
    const Bounds b = body_world_bounds(box);
    EXPECT_NEAR(b.min.x, 0.5, kEps);
    EXPECT_NEAR(b.max.y, 1.0, kEps);
    const Bounds c = body_world_bounds(new_body(2, "C", CircleShape{0.5}, {1, 1}));
    EXPECT_EQ(c.min, (Vec2{0.5, 0.5}));
    // With no vertices nothing lowers the minimum from +infinity.
    const Bounds e = body_world_bounds(new_body(3, "E", PolygonShape{}, {0, 0}));
    EXPECT_TRUE(std::isinf(e.min.x) && e.min.x > 0);
}

TEST(Geometry, SettersClampAsDocumented) {
    struct Case {
        double grip, mu_s, mu_k;
    };
    // Grip is kept in 0..2.5 and becomes the static coefficient; the kinetic one is 0.85 of it, so
    // grip 4 gives 2.5 and 2.125.
    for (const Case& c : {Case{-1, 0, 0}, Case{1, 1, 0.85}, Case{4, 2.5, 2.125}}) {
        const auto [s, k] = grip_friction(c.grip);
        EXPECT_NEAR(s, c.mu_s, kEps);
        EXPECT_NEAR(k, c.mu_k, kEps);
    }
    Body wheel = new_body(1, "W", WheelShape{0.5, 1.0}, {0, 0});
    set_wheel_grip(wheel, 3.0);
    EXPECT_EQ(std::get<WheelShape>(wheel.shape).grip, 2.5);
    EXPECT_NEAR(wheel.mu_k, 2.125, kEps);

    Body box = new_body(2, "B", BoxShape{1.0, 1.0}, {0, 0});
    set_body_density(box, 0.0);
    EXPECT_NEAR(box.mass, 0.01, kEps);
    Body big = new_body(3, "B", BoxShape{10.0, 10.0}, {0, 0});
    // 100 m² at the density limit of 2000 would be 200000 kg, so the mass limit decides.
    set_body_density(big, 5000.0);
    EXPECT_NEAR(big.mass, 10000.0, kEps);

    // The density is kept in 0.01..2000 kg/m² before the mass is kept in 0.01..10000 kg.
    struct Mass {
        double area, density, mass;
    };
    // Area 100 at density 0 shows the order: the density rises to 0.01 first, giving 1 kg, where
    // limiting the mass alone would give 0.01 kg.
    for (const Mass& m : {Mass{2.0, 3.0, 6.0}, Mass{100.0, 0.0, 1.0}, Mass{0.5, 5000.0, 1000.0},
                          Mass{1e-6, 2.0, 0.01}, Mass{1e4, 2.0, 10000.0}}) {
        EXPECT_NEAR(mass_from_density(m.area, m.density), m.mass, kEps) << m.area << " " << m.density;
    }
}

// fmod_turn skips the library below a full turn and must still be std::fmod(v, 2π) to the bit: both zeros,
// the smallest subnormals, the angles next to ±π and ±2π on both sides, exact multiples, large and
// non-finite values, and a sweep across several turns.
TEST(Geometry, FmodTurnIsTheLibrarysFmod) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double denorm = std::numeric_limits<double>::denorm_min();
    const double max = std::numeric_limits<double>::max();
    std::vector<double> values = {0.0,        -0.0,        denorm, -denorm, std::numbers::pi, kTwoPi, -kTwoPi,
                                  2 * kTwoPi, -3 * kTwoPi, 1e-300, 1e300,   -1e300,           max,    inf,
                                  -inf,       nan};
    for (const double edge : {std::numbers::pi, kTwoPi, 2 * kTwoPi}) {
        for (const double v : {edge, -edge}) {
            values.push_back(std::nextafter(v, 0.0));
            // 2 * v lies farther from zero on the same side, so this steps outwards for either
            // sign.
            values.push_back(std::nextafter(v, 2 * v));
        }
    }
    for (int i = -3000; i <= 3000; ++i) values.push_back(i * 0.00731);
    for (const double v : values) {
        // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which ==
        // does.
        EXPECT_EQ(std::bit_cast<uint64_t>(fmod_turn(v)), std::bit_cast<uint64_t>(std::fmod(v, kTwoPi))) << v;
    }
}

}  // namespace
}  // namespace kinora
