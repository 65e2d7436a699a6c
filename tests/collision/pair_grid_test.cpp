#include "collision/pair_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kinora {
namespace {

Body body(BodyShape shape, Vec2 pos, bool is_static = false) {
    Body b;
    b.shape = std::move(shape);
    b.pos = pos;
    b.mass = 1.0;
    b.is_static = is_static;
    return b;
}

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Small bodies of mixed sizes among a floor, a wall and a few large ones, some static, some that do not
// collide, one at no finite place and one far out.
std::vector<Body> crowd() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Body> bodies;
    bodies.push_back(body(BoxShape{60, 1}, {0, -0.5}, true));
    bodies.push_back(body(BoxShape{1, 30}, {-30, 15}, true));
    for (int i = 0; i < 400; ++i) {
        const Vec2 pos{u(rng) * 50 - 25, u(rng) * 20};
        if (i % 3 == 0)
            bodies.push_back(body(CircleShape{0.1 + 0.5 * u(rng)}, pos));
        else
            bodies.push_back(body(BoxShape{0.2 + u(rng), 0.2 + u(rng)}, pos, i % 29 == 0));
        if (i % 31 == 0) bodies.back().collidable = false;
    }
    bodies.push_back(body(CircleShape{6}, {5, 5}));
    bodies.push_back(body(BoxShape{12, 0.5}, {-10, 8}));
    bodies[7].pos = {NAN, 3};
    bodies[8].pos = {1e300, 0};
    return bodies;
}

Pairs plain(const PairCircles& circles) {
    Pairs out;
    EXPECT_TRUE(all_pairs(circles, out));
    return out;
}

// The grid's pairs are the plain loop's, in the same order: for the bodies' own circles when the grid is
// kept from the last search (every body moved by a little, within its cells) and when bodies left their
// cells; for grown circles about other centres; and when the pairs are taken in ranges of bodies.
TEST(PairGrid, GivesThePlainLoopsPairsWhetherItsGridIsKeptOrMadeAfresh) {
    std::vector<Body> bodies = crowd();
    const auto col = build_colliders(bodies);
    ContactScratch scratch;
    const auto check = [&](const char* what) {
        const PairCircles own{bodies, col};
        Pairs got;
        ASSERT_TRUE(PairGrid(own, scratch).pairs(got)) << what;
        const Pairs want = plain(own);
        EXPECT_GT(want.size(), 300u) << what;
        EXPECT_EQ(got, want) << what;
    };
    check("first");
    for (size_t i = 2; i < bodies.size(); ++i)
        bodies[i].pos += Vec2{1e-4, -1e-4} * static_cast<double>(i % 3);
    check("moved by a little");
    for (size_t i = 10; i < bodies.size(); i += 37) bodies[i].pos = bodies[i + 1].pos + Vec2{0.05, 0.0};
    check("some moved next to others");
    bodies[7].pos = {0, 3};
    bodies[8].pos = {NAN, NAN};
    check("the broken poses swapped");

    // Grown circles about centres of their own, searched with a scratch of their own.
    std::vector<Vec2> centre(bodies.size());
    std::vector<double> grow(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        centre[i] = bodies[i].pos + Vec2{0.01, 0.02};
        grow[i] = 0.05 * static_cast<double>(i % 4);
    }
    const PairCircles grown{bodies, col, centre.data(), grow.data()};
    ContactScratch other;
    Pairs got;
    ASSERT_TRUE(PairGrid(grown, other).pairs(got));
    const Pairs want = plain(grown);
    EXPECT_GT(want.size(), plain(PairCircles{bodies, col}).size());
    EXPECT_EQ(got, want);

    // In ranges of bodies, as the threads take them.
    PairGrid grid(grown, other);
    ASSERT_TRUE(grid.wide_pairs());
    Pairs ranges, part;
    std::vector<uint32_t> cand;
    const uint32_t n = static_cast<uint32_t>(bodies.size());
    for (const auto& [first, last] : {std::pair{0u, 1u}, {1u, 150u}, {150u, 151u}, {151u, n}}) {
        part.clear();
        ASSERT_TRUE(grid.pairs_of(first, last, part, cand));
        ranges.insert(ranges.end(), part.begin(), part.end());
    }
    EXPECT_EQ(ranges, want);
}

}  // namespace
}  // namespace kinora
