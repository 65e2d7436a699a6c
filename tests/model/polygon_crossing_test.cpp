/*
 * Checks polygon_self_intersects against the pair-by-pair version in kinora::reference. A fixed
 * table settles the answers for touching, overlapping, barely crossing and NaN outlines, and holds
 * both functions to them. The second test draws random outlines from the shared generators and
 * takes its expected answer from the reference alone, so the table is what ties the reference to
 * the intended rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "model/polygon.h"
#include "polygon_reference.h"
#include "polygon_shapes.h"

namespace kinora {
namespace {

using testing::Outline;

TEST(PolygonCrossing, HandPickedOutlines) {
    struct Case {
        const char* name;
        Outline p;
        bool crossing;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two rows with a tiny crossing lie on either side of the reference's 1e-8 limit. The
    // bottom edge is 2 long, so a dip of 1e-10 gives a cross product of -2e-10, which counts as
    // touching, while 1e-7 gives -2e-7, which counts as crossing.
    const Case cases[] = {
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, true},
        {"figure eight through a shared point", {{0, 0}, {1, 1}, {2, 0}, {2, 2}, {1, 1}, {0, 2}}, false},
        {"vertex resting on an edge", {{0, 0}, {4, 0}, {4, 2}, {2, 0}, {0, 2}}, false},
        {"spike back along its own edge", {{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}}, false},
        {"edges overlapping on one line",
         {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}, {1, 0}, {1, 2}, {0, 2}},
         false},
        {"vertical edges crossing a horizontal one",
         {{0, 0}, {0, 2}, {1, 2}, {1, -1}, {2, -1}, {2, 1}, {-1, 1}, {-1, 0}},
         true},
        {"crossing by 1e-10 only (within the tolerance)",
         {{0, 0}, {2, 0}, {2, 2}, {1, -1e-10}, {0, 2}},
         false},
        {"crossing by 1e-7", {{0, 0}, {2, 0}, {2, 2}, {1, -1e-7}, {0, 2}}, true},
        {"huge coordinates", {{0, 0}, {2e6, 2e6}, {2e6, 0}, {0, 2e6}}, true},
        {"not a number", {{0, 0}, {2, 2}, {nan, 0}, {0, 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(polygon_self_intersects(c.p), c.crossing);
        EXPECT_EQ(reference::polygon_self_intersects(c.p), c.crossing);
    }
}

// The sweep must answer as the test of every pair does, degenerate outlines included.
TEST(PolygonCrossing, SameAnswerAsTestingEveryPair) {
    struct Family {
        const char* name;
        std::function<Outline(std::mt19937_64&, int)> make;
    };
    // The n passed in is only a rough size: a comb gets n / 4 + 1 teeth of four points each plus
    // two for the bar, so n = 40 gives 46 points.
    const Family families[] = {
        {"star", [](auto& rng, int n) { return testing::random_star(rng, n); }},
        {"comb", [](auto& rng, int n) { return testing::random_comb(rng, n / 4 + 1); }},
        {"spiral", [](auto& rng, int n) { return testing::random_spiral(rng, n / 2 + 2); }},
        {"touching lobes", [](auto& rng, int n) { return testing::touching_lobes(rng, n / 2 + 1); }},
        {"snapped star", [](auto& rng, int n) { return testing::snapped_star(rng, n, 0.25); }},
        {"points on a 3 x 3 grid",
         [](auto& rng, int n) { return testing::grid_scramble(rng, n % 9 + 4, 2); }},
        {"points on a 6 x 6 grid", [](auto& rng, int n) { return testing::grid_scramble(rng, n, 5); }},
        {"random cloud",
         [](auto& rng, int n) {
             Outline p;
             for (int i = 0; i < n; ++i)
                 p.push_back({testing::uniform(rng, -1, 1), testing::uniform(rng, -1, 1)});
             return p;
         }},
        {"star with one point pushed out",
         [](auto& rng, int n) {
             Outline p = testing::random_star(rng, n);
             p[testing::pick(rng, 0, n - 1)] *= testing::uniform(rng, 1.0, 4.0);
             return p;
         }},
        {"star with one point pushed across an edge by a hair",
         [](auto& rng, int n) {
             // A point moved onto the line of another edge and then a little beyond it.
             Outline p = testing::random_star(rng, n);
             // With n at least 4, edge e neither starts nor ends at p[k]: for n = 4 and k = 1 it
             // runs from point 3 to point 0.
             const int k = testing::pick(rng, 0, n - 1), e = (k + n / 2) % n;
             const Vec2 a = p[e], b = p[(e + 1) % n];
             const Vec2 mid = (a + b) * 0.5, out = Vec2{b.y - a.y, a.x - b.x} * (1.0 / length(b - a));
             // The reference compares edge length times distance with 1e-8. On an edge 2 long,
             // 3e-9 gives 6e-9 and still counts as touching, while 1e-8 gives 2e-8 and is past the
             // limit.
             const double hairs[] = {0.0, 1e-12, 1e-10, 3e-9, 1e-8, 1e-6};
             p[k] = mid + out * hairs[testing::pick(rng, 0, 5)];
             return p;
         }},
    };
    // One generator serves all families in turn, so adding or reordering a family changes the
    // outlines drawn for those after it.
    std::mt19937_64 rng(23);
    int crossing = 0, total = 0;
    for (const Family& f : families) {
        for (int round = 0; round < 150; ++round) {
            // Large outlines are kept to the last 30 rounds because the reference's work grows
            // with the square of the size: up to 740 edge pairs for 40 points, but 44550 for 300.
            const int n = round < 120 ? testing::pick(rng, 4, 40) : testing::pick(rng, 100, 300);
            const Outline p = f.make(rng, n);
            SCOPED_TRACE(std::string(f.name) + " of " + std::to_string(p.size()) + " points, round " +
                         std::to_string(round));
            const bool want = reference::polygon_self_intersects(p);
            EXPECT_EQ(polygon_self_intersects(p), want);
            crossing += want;
            ++total;
        }
    }
    // Both answers must be well represented for the comparison to mean anything.
    EXPECT_GT(crossing, total / 5);
    EXPECT_LT(crossing, total * 4 / 5);
}

}  // namespace
}  // namespace kinora
