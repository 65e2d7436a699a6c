#include "model/rotation_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace kinora {
namespace {

bool same_bits(Vec2 a, Vec2 b) {
    return std::bit_cast<uint64_t>(a.x) == std::bit_cast<uint64_t>(b.x) &&
           std::bit_cast<uint64_t>(a.y) == std::bit_cast<uint64_t>(b.y);
}

// One body turned through a run of angles, each read twice: every point must be body_to_world's to the
// bit, whether the cache computed it or kept it. −0.0 after +0.0 (equal under ==) must not reuse the
// entry: with this pose and local point the sign of the angle's sine reaches the result's y.
TEST(RotationCache, PointsAreThoseOfBodyToWorld) {
    Body body = new_body(1, "B", BoxShape{1, 1}, {-0.0, -0.0});
    const Vec2 local{1.0, -0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RotationCache cache;
    cache.size_for(1);
    for (const double angle : {0.3, 0.0, -0.0, 0.0, 1e300, -2.5, nan, 0.3}) {
        body.angle = angle;
        for (int read = 0; read < 2; ++read) {
            const Vec2 got = cache.to_world(body, 0, local);
            EXPECT_TRUE(same_bits(got, body_to_world(body, local))) << angle;
        }
        if (angle == 0.0) {
            EXPECT_EQ(std::signbit(cache.to_world(body, 0, local).y), std::signbit(angle));
        }
    }
    // An index past the cache is computed directly.
    EXPECT_TRUE(same_bits(cache.to_world(body, 5, local), body_to_world(body, local)));
}

// Turned vectors alone (applied forces' points of action): rotate(v, angle) to the bit, for kept and new
// entries, zero vectors of either sign included, whose result's signs reach a torque sum.
TEST(RotationCache, TurnedVectorsAreThoseOfRotate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RotationCache cache;
    cache.size_for(2);
    for (const Vec2 v : {Vec2{0.0, 0.0}, Vec2{-0.0, 0.0}, Vec2{0.0, -0.0}, Vec2{0.25, -1.5}}) {
        for (const double angle : {0.0, -0.0, 0.7, 0.7, -3.0, 1e300, nan, 0.0}) {
            for (int read = 0; read < 2; ++read) {
                EXPECT_TRUE(same_bits(cache.rotate(0, angle, v), rotate(v, angle))) << angle;
            }
        }
    }
    EXPECT_TRUE(same_bits(cache.rotate(7, 0.4, {1.0, 2.0}), rotate({1.0, 2.0}, 0.4)));
}

// A point at the body's centre, which the cache may place without its turn: every pose and angle where the
// sum's sign could show the turn (zero coordinates of either sign) or where the turn is not finite, and
// centres of both signs, must still give body_to_world to the bit.
TEST(RotationCache, CentrePointsAreThoseOfBodyToWorld) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RotationCache cache;
    cache.size_for(1);
    const Vec2 poses[] = {{1.5, -2.0},  {0.0, 3.0}, {-0.0, 3.0}, {2.0, 0.0},           {2.0, -0.0},
                          {-0.0, -0.0}, {0.0, 0.0}, {inf, -inf}, {4.9e-324, -4.9e-324}};
    const Vec2 centres[] = {{0.0, 0.0}, {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}};
    const double angles[] = {0.0, -0.0, 2.0, -2.0, 3.5, 1e300, inf, -inf, nan};
    for (const Vec2 pos : poses) {
        for (const double angle : angles) {
            Body body = new_body(1, "B", BoxShape{1, 1}, pos);
            body.angle = angle;
            for (const Vec2 local : centres) {
                EXPECT_TRUE(same_bits(cache.to_world(body, 0, local), body_to_world(body, local)))
                    << pos.x << "," << pos.y << " " << angle;
            }
        }
    }
}

// A cache that follows turns must take every angle it is shown, at the centre too: the turns it builds on
// would otherwise differ, and with them the points read afterwards.
TEST(RotationCache, FollowedTurnsSeeCentrePoints) {
    RotationCache centre_reads, edge_reads;
    for (RotationCache* cache : {&centre_reads, &edge_reads}) {
        cache->size_for(1);
        cache->follow_turns(true);
    }
    Body body = new_body(1, "B", BoxShape{1, 1}, {1.0, 2.0});
    const Vec2 edge{0.5, 0.25};
    for (int i = 0; i < 200; ++i) {
        body.angle = 0.3 + 0.004 * i + 0.001 * std::sin(i * 1.3);
        centre_reads.to_world(body, 0, {0.0, 0.0});
        edge_reads.to_world(body, 0, edge);
    }
    EXPECT_TRUE(same_bits(centre_reads.to_world(body, 0, edge), edge_reads.to_world(body, 0, edge)));
}

// The inverse turn, read from the same entry as the forward one, must be rotate(v, −angle) to the bit:
// whole turns of small and large angles, both zeros, the edges of the finite range and the non-finite
// angles, each after a forward read that filled the entry.
TEST(RotationCache, InverseTurnsAreThoseOfTheNegatedAngle) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec2 v{0.7, -1.3};
    RotationCache cache;
    cache.size_for(1);
    std::vector<double> angles = {0.0, -0.0, 1e-300, -4.9e-324, 1e300, -1e300, 1.7976931348623157e308,
                                  inf, -inf, nan};
    for (int i = -2000; i <= 2000; ++i) angles.push_back(i * 0.0137);
    for (const double angle : angles) {
        cache.rotate(0, angle, v);
        EXPECT_TRUE(same_bits(cache.unrotate(0, angle, v), rotate(v, -angle))) << angle;
        EXPECT_TRUE(same_bits(cache.unrotate(3, angle, v), rotate(v, -angle))) << angle;
    }
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

// Following the small turns of a solver: a thousand turns of up to a few milliradians each (and one larger
// than the series covers) keep cos and sin within a few units of the last place of the library's, without
// drifting off the unit circle; prime() makes them exact again.
TEST(RotationCache, FollowedTurnsStayOnTheLibrarysValues) {
    RotationCache cache;
    cache.size_for(1);
    cache.follow_turns(true);
    double angle = 0.3;
    const Vec2 x{1.0, 0.0};
    cache.rotate(0, angle, x);
    double worst = 0.0;
    for (int i = 0; i < 1000; ++i) {
        angle += (i == 500 ? 0.2 : 0.003 * std::sin(i * 0.7));
        const Vec2 r = cache.rotate(0, angle, x);
        worst = std::max({worst, std::abs(r.x - std::cos(angle)), std::abs(r.y - std::sin(angle))});
    }
    EXPECT_LT(worst, 1e-13);
    std::vector<Body> bodies(1);
    bodies[0].angle = angle;
    cache.prime(bodies);
    const Vec2 exact = cache.rotate(0, angle, x);
    EXPECT_EQ(exact.x, std::cos(angle));
    EXPECT_EQ(exact.y, std::sin(angle));
}

}  // namespace
}  // namespace kinora
