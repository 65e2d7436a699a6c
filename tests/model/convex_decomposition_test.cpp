/*
 * Checks the splitting of polygons into convex pieces in two ways. Random outlines of moderate
 * size are compared piece by piece with a plain reference version, and two large ones are checked
 * only for properties a correct split must have. Both tests seed their generator with a constant,
 * so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "model/geometry.h"
#include "model/polygon.h"
#include "polygon_reference.h"
#include "polygon_shapes.h"

namespace kinora {
namespace {

using testing::Outline;

// The fast decomposition must give the literal rules' pieces exactly (same points, same order, same seam
// flags), or every result of a scene with a concave body would change.
TEST(ConvexDecomposition, SamePiecesAsTheLiteralRules) {
    // The number passed to make is only a measure of size; a family may return an outline with a
    // different number of points.
    struct Family {
        const char* name;
        std::function<Outline(std::mt19937_64&, int)> make;
    };
    const Family families[] = {
        {"star", [](auto& rng, int n) { return testing::random_star(rng, n); }},
        {"comb", [](auto& rng, int n) { return testing::random_comb(rng, n / 4); }},
        {"spiral", [](auto& rng, int n) { return testing::random_spiral(rng, n / 2); }},
        {"snapped star",
         [](auto& rng, int n) {
             const double cells[] = {0.05, 0.1, 0.25};
             return testing::snapped_star(rng, n, cells[testing::pick(rng, 0, 2)]);
         }},
        {"comb with points along its edges",
         [](auto& rng, int n) {
             return testing::with_points_along_edges(rng, testing::random_comb(rng, n / 12 + 1), 2, 0.0);
         }},
        {"star with points along its edges",
         [](auto& rng, int n) {
             return testing::with_points_along_edges(rng, testing::random_star(rng, n / 3 + 3), 2, 0.0);
         }},
        {"touching lobes", [](auto& rng, int n) { return testing::touching_lobes(rng, n / 2); }},
        {"tiny star",
         [](auto& rng, int n) {
             // Scaling lengths by 1e-4 scales areas by 1e-8, so a tolerance that is harmless at
             // normal size can matter here.
             Outline p = testing::random_star(rng, n);
             for (Vec2& q : p) q = q * 1e-4;
             return p;
         }},
        {"clockwise star",
         [](auto& rng, int n) {
             Outline p = testing::random_star(rng, n);
             std::reverse(p.begin(), p.end());
             return p;
         }},
    };
    // One generator runs through the families in turn, so adding a family or changing the rounds
    // alters the outlines of those after it.
    std::mt19937_64 rng(19);
    for (const Family& f : families) {
        for (int round = 0; round < 40; ++round) {
            // The first 34 rounds use small outlines and only the last six go from about 100
            // points up.
            const int n = round < 34 ? testing::pick(rng, 4, 60) : testing::pick(rng, 100, 220);
            const Outline p = f.make(rng, n);
            SCOPED_TRACE(std::string(f.name) + " of " + std::to_string(p.size()) + " points, round " +
                         std::to_string(round));
            EXPECT_EQ(decompose_convex(p), reference::decompose_convex(p));
        }
    }
}

// Too large for the literal rules: the pieces are checked for what they must be instead.
TEST(ConvexDecomposition, LargeOutlineCutsIntoConvexPiecesCoveringIt) {
    std::mt19937_64 rng(7);
    const Outline cases[] = {testing::random_comb(rng, 1500), testing::random_spiral(rng, 1500)};
    for (const Outline& p : cases) {
        const auto pieces = decompose_convex(p);
        ASSERT_GT(pieces.size(), 1u);
        double area = 0;
        size_t outer = 0;
        for (const ConvexPiece& piece : pieces) {
            EXPECT_TRUE(is_convex_polygon(piece.vertices));
            // The pieces' areas must add up to the outline's; a gap or an overlap would shift the
            // sum.
            area += polygon_signed_area(piece.vertices);
            for (bool o : piece.outer) outer += o;
        }
        EXPECT_NEAR(area, polygon_signed_area(p), 1e-9);
        EXPECT_EQ(outer, p.size());  // each outline edge in exactly one piece
    }
}

}  // namespace
}  // namespace kinora
