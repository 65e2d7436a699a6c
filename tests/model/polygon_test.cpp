/*
 * Checks the polygon geometry that splits outlines into convex pieces, builds hulls and cleans up
 * outlines, and the generators that produce stars, regular polygons, L-bars and cogwheels. Small
 * cases are compared with corners worked out by hand, while a randomised one feeds the same points
 * to a reference routine and demands identical results. Corner order matters in these comparisons,
 * because each piece's edge flags are indexed by corner. expect_points_near allows for rounding
 * where corners have been turned or centred. The tests share no state.
 */
#include "model/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "model/geometry.h"
#include "polygon_reference.h"
#include "polygon_shapes.h"

namespace kinora {
namespace {

using Points = std::vector<Vec2>;

// Corners are paired by index, so the same outline starting at another corner fails. The size
// check must stay fatal, since the loop indexes want by got's length. A fatal failure leaves only
// this helper; the calling test carries on.
void expect_points_near(const Points& got, const Points& want, double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tol) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tol) << "point " << i;
    }
}

TEST(DecomposeConvex, LOutlineSplitsIntoTwoPiecesWithSeamFlags) {
    const Points l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const auto pieces = decompose_convex(l);
    ASSERT_EQ(pieces.size(), 2u);
    // The cut runs from the inward corner (1, 1) to (0, 0). Flag i describes the edge from corner
    // i to the next one, wrapping at the end, so the seam is flag 3 here, (1, 1) to (0, 0), and
    // flag 1 in the second piece, (0, 0) to (1, 1).
    EXPECT_EQ(pieces[0].vertices, (Points{{0, 0}, {2, 0}, {2, 1}, {1, 1}}));
    EXPECT_EQ(pieces[0].outer, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(pieces[1].vertices, (Points{{0, 2}, {0, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(pieces[1].outer, (std::vector<bool>{true, false, true, true}));
}

TEST(DecomposeConvex, PiecesOfAConcaveOutlineAreConvexAndCoverItsArea) {
    // A five-pointed star: every piece convex, areas adding up to the outline's.
    const Points star = star_polygon(5, 1.0, 0.4, 0.3);
    const auto pieces = decompose_convex(star);
    ASSERT_GE(pieces.size(), 2u);
    double sum = 0;
    int outer_edges = 0;
    for (const auto& p : pieces) {
        EXPECT_TRUE(is_convex_polygon(p.vertices));
        ASSERT_EQ(p.outer.size(), p.vertices.size());
        // Signed areas are summed, so a piece wound clockwise would subtract and show up as a
        // shortfall against the outline.
        sum += polygon_signed_area(p.vertices);
        // A seam belongs to the two pieces it separates and is flagged false in both, so the true
        // flags must count exactly the star's ten edges.
        for (bool o : p.outer) outer_edges += o;
    }
    EXPECT_NEAR(sum, polygon_signed_area(star), 1e-12);
    EXPECT_EQ(outer_edges, static_cast<int>(star.size()));  // each outline edge in exactly one piece
}

// Outlines that are clockwise or cross themselves come back as one hull piece, with every edge
// marked outer. The hull fills in notches: the clockwise L has area 3, but its hull, cut only at
// the corner from (2, 1) to (1, 2), has area 3.5.
TEST(DecomposeConvex, FallbacksToTheHull) {
    struct Case {
        const char* name;
        Points input;
        Points hull;
    };
    const Case cases[] = {
        {"clockwise square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"crossed outline", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"clockwise L",
         {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}},
         {{0, 0}, {2, 0}, {2, 1}, {1, 2}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = decompose_convex(c.input);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].vertices, c.hull);
        EXPECT_EQ(pieces[0].outer, std::vector<bool>(c.hull.size(), true));
    }
}

TEST(DecomposeConvex, KeepsGivenOrderForConvexAndTriangleInputs) {
    // The point (1, 0) lies on a straight run, yet the outline still counts as convex and must
    // come back with that point in place; taking the hull would drop it.
    const Points straight{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
    auto pieces = decompose_convex(straight);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].vertices, straight);

    // A triangle keeps its clockwise order, unlike the clockwise square above, which is replaced
    // by its counter-clockwise hull.
    const Points cw_triangle{{0, 0}, {0, 1}, {1, 0}};
    pieces = decompose_convex(cw_triangle);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].vertices, cw_triangle);

    // Two points enclose nothing, so the result is empty rather than a piece with two corners.
    EXPECT_TRUE(decompose_convex({{0, 0}, {1, 0}}).empty());
}

TEST(ShapeConvexPieces, PerShape) {
    // Round shapes yield no polygon pieces, so an empty result is a normal answer that callers
    // must expect.
    EXPECT_TRUE(shape_convex_pieces(CircleShape{0.5}).empty());
    EXPECT_TRUE(shape_convex_pieces(PulleyShape{0.5}).empty());
    EXPECT_TRUE(shape_convex_pieces(WheelShape{0.5, 1}).empty());
    auto box = shape_convex_pieces(BoxShape{2, 1});
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].vertices, (Points{{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}}));
    EXPECT_EQ(box[0].outer, std::vector<bool>(4, true));
    auto ramp = shape_convex_pieces(RampShape{3, 1.5, false});
    ASSERT_EQ(ramp.size(), 1u);
    // The corners are relative to the centroid. A right triangle with legs 3 and 1.5 has it at (1,
    // 0.5) from the right angle, which puts that corner at (-1, -0.5).
    expect_points_near(ramp[0].vertices, {{-1, -0.5}, {2, -0.5}, {-1, 1}});
    EXPECT_EQ(shape_convex_pieces(CogwheelShape{1.0, 4, 0.3}).size(), 5u);
}

TEST(CogwheelPieces, ToothAndHubPieces) {
    // The four teeth come first and the hub last. The first tooth is centred on the x axis; its
    // inner corners lie about 0.832 from the centre and its outer ones about 1.132, which is the
    // 0.3 passed in.
    const auto pieces = cogwheel_pieces(4, 1.0, 0.3);
    ASSERT_EQ(pieces.size(), 5u);
    expect_points_near(
        pieces[0].vertices,
        {{0.741317, -0.37772}, {1.110774, -0.218186}, {1.110774, 0.218186}, {0.741317, 0.37772}}, 1e-6);
    EXPECT_EQ(pieces[0].outer, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(pieces[4].vertices.size(), 8u);
    // The hub has two corners per tooth. Even edges lie under a tooth and are seams; odd edges are
    // the exposed gaps between teeth.
    EXPECT_EQ(pieces[4].outer, (std::vector<bool>{false, true, false, true, false, true, false, true}));
    for (const auto& p : pieces) EXPECT_TRUE(is_convex_polygon(p.vertices));
    // Each tooth's seam is the hub's edge under that tooth, walked the other way.
    for (size_t i = 0; i < 4; ++i) {
        // Compared exactly, so tooth and hub must use the very same corner values, not merely
        // close ones.
        EXPECT_EQ(pieces[i].vertices[3], pieces[4].vertices[2 * i + 1]);
        EXPECT_EQ(pieces[i].vertices[0], pieces[4].vertices[2 * i]);
    }
}

TEST(ConvexHull, CounterClockwiseFromLowestLeftmostWithoutCollinearPoints) {
    // The order is scrambled on purpose. (1, 1) is inside, and (1, 0) and (0, 1) lie on hull
    // edges, so all three must vanish.
    const Points pts{{1, 1}, {2, 0}, {0, 0}, {1, 0}, {2, 2}, {0, 2}, {0, 1}};
    EXPECT_EQ(convex_hull(pts), (Points{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
}

TEST(PolygonTests, ConvexityAndSelfIntersection) {
    struct Case {
        const char* name;
        Points p;
        bool convex;
        bool crossing;
    };
    // Convex here also means counter-clockwise, which is why the clockwise square fails while a
    // straight angle passes. Crossing means edges that truly cut each other: an outline that
    // doubles back along its own edge, (2, 0) to (1, 0), does not count.
    const Case cases[] = {
        {"ccw square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, true, false},
        {"cw square", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, false, false},
        {"straight angle", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, true, false},
        {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false, true},
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, false, false},
        {"two points", {{0, 0}, {1, 0}}, false, false},
        {"touching edges only", {{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_convex_polygon(c.p), c.convex);
        EXPECT_EQ(polygon_self_intersects(c.p), c.crossing);
    }
}

TEST(NormalizePolygon, CleansOrientsAndCentres) {
    auto sq = normalize_polygon({{0, 0}, {0, 2}, {2, 2}, {2, 0}});
    ASSERT_TRUE(sq);
    // The clockwise input is reversed to start at (2, 0), then shifted by the centroid (1, 1),
    // giving (1, -1) first.
    expect_points_near(sq->vertices, {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}});
    EXPECT_EQ(sq->centroid, (Vec2{1, 1}));
    EXPECT_DOUBLE_EQ(sq->area, 4);

    // (0, 1) lies on the closing edge from (0, 2) to (0, 0), so the straight-run check has to wrap
    // past the end of the list.
    auto dropped = normalize_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->vertices.size(), 4u);

    // At (2, 0) the outline turns back on itself. The corner is collinear with its neighbours but
    // not between them, so it stays. The shoelace terms are 2 and 4, giving area 6 / 2 = 3 and
    // centroid x (3·2 + 2·4) / 18 = 7/9.
    auto spike = normalize_polygon({{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}});
    ASSERT_TRUE(spike);
    EXPECT_EQ(spike->vertices.size(), 5u);
    EXPECT_NEAR(spike->area, 3, 1e-12);
    EXPECT_NEAR(spike->centroid.x, 7.0 / 9, 1e-12);
    EXPECT_NEAR(spike->centroid.y, 10.0 / 9, 1e-12);

    // Two points sit within the merge distance of (0, 0), one of them last in the list, so merging
    // must also compare the last point with the first. The first corner survives unmoved, which
    // lets the centroids match exactly.
    auto noisy =
        normalize_polygon({{0, 0}, {0.00005, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0.00003, 0.00002}});
    auto clean = normalize_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    ASSERT_TRUE(noisy && clean);
    expect_points_near(noisy->vertices, clean->vertices);
    EXPECT_EQ(noisy->centroid, clean->centroid);
}

TEST(NormalizePolygon, RejectsDegenerateOutlines) {
    const Points cases[] = {
        {{0, 0}, {1, 0}, {2, 0}},                    // a line
        {{0, 0}, {0.00005, 0}, {0.00002, 0.00003}},  // one point after de-duplication
        {{0, 0}, {0.005, 0}, {0.005, 0.005}},        // area below 1e-4
        {},
    };
    // The third case is a proper triangle, but its area is 0.005² / 2 = 1.25e-5. The empty list
    // must be rejected without reading a corner.
    for (const Points& p : cases) EXPECT_FALSE(normalize_polygon(p));
}

// Straight runs are dropped one point at a time, always the first such point; outlines with many of them
// (points along the edges, repeated points, spikes) must come out as that literal scan gives them.
TEST(NormalizePolygon, SameAsTheLiteralScan) {
    // The fixed seed makes a failing round repeatable. Odd rounds use stars and even rounds use
    // scrambled grid points.
    std::mt19937_64 rng(31);
    for (int round = 0; round < 300; ++round) {
        Points p = round % 2 ? testing::snapped_star(rng, testing::pick(rng, 3, 40), 0.25)
                             : testing::grid_scramble(rng, testing::pick(rng, 3, 12), 3);
        // Points spread along the edges, off the line by less than the tolerance.
        const Points dense = testing::with_points_along_edges(rng, p, 3, 1e-7);
        SCOPED_TRACE(round);
        const auto got = normalize_polygon(dense), want = reference::normalize_polygon(dense);
        // Both sides must agree on rejection first; only then may the results be dereferenced.
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) continue;
        EXPECT_EQ(got->vertices, want->vertices);
        EXPECT_EQ(got->centroid, want->centroid);
        EXPECT_EQ(got->area, want->area);
    }
}

TEST(Generators, StarRegularAndLBar) {
    auto star = star_polygon(5, 1.0, 0.4, 0);
    ASSERT_EQ(star.size(), 10u);
    expect_points_near(
        {star[0], star[1]},
        {{1, 0}, {0.4 * std::cos(std::numbers::pi / 5), 0.4 * std::sin(std::numbers::pi / 5)}});
    // Too small arguments are raised rather than refused: 3 points become 4, hence 8 corners, and
    // the radii 0.1 and 0.05 come out as 0.2 and 0.1.
    auto small = star_polygon(3, 0.1, 0.05, 0);
    ASSERT_EQ(small.size(), 8u);
    EXPECT_NEAR(length(small[0]), 0.2, 1e-12);
    EXPECT_NEAR(length(small[1]), 0.1, 1e-12);

    // Two sides become three, and the radius 0.1 becomes 0.15.
    auto tri = regular_polygon(2, 0.1, 0);
    ASSERT_EQ(tri.size(), 3u);
    for (Vec2 p : tri) EXPECT_NEAR(length(p), 0.15, 1e-12);

    // Clamped to w' 0.5, h' 3, t' 0.15: an L of area 0.5*0.15 + 0.15*2.85, centred.
    auto bar = l_bar_polygon(0.2, 3, 0.05);
    ASSERT_EQ(bar.size(), 6u);
    EXPECT_NEAR(polygon_signed_area(bar), 0.5 * 0.15 + 0.15 * 2.85, 1e-12);
    // Normalising again reports the centroid of the bar as generated, so a value near zero shows
    // that the generator had already centred it.
    auto bar_again = normalize_polygon(bar);
    ASSERT_TRUE(bar_again);
    EXPECT_NEAR(length(bar_again->centroid), 0, 1e-12);
}

TEST(WorldToLocalPoints, InvertsTheBodyPose) {
    const Vec2 pos{1, 2};
    const double angle = 0.7;
    const Points local{{0.5, -0.25}, {0, 0}, {-3, 4}};
    Points world;
    // The pose turns first and shifts second, so the inverse has to subtract the position before
    // turning back.
    for (Vec2 p : local) world.push_back(pos + rotate(p, angle));
    expect_points_near(world_to_local_points(world, pos, angle), local, 1e-12);
}

}  // namespace
}  // namespace kinora
