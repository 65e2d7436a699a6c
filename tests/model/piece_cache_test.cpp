/*
 * Checks a cache that keeps the convex pieces of body shapes between frames, keyed by body id. A
 * lookup must give the same pieces as a direct decomposition, redo the work only when the shape
 * differs from the one stored, and lose its entry once the body leaves the list given to
 * frame_pieces.
 */
#include "model/piece_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace kinora {
namespace {

Body body(uint64_t id, BodyShape shape) {
    Body b;
    b.id = id;
    b.shape = std::move(shape);
    return b;
}

TEST(PieceCache, GivesTheShapesOwnPieces) {
    const std::vector<BodyShape> shapes{
        PolygonShape{star_polygon(7, 1.0, 0.4, 0.2)},
        PolygonShape{{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
        PolygonShape{{{0, 0}, {2, 2}, {2, 0}, {0, 2}}},  // crosses itself: its hull
        BoxShape{2, 1},
        RampShape{3, 1.5, true},
        CogwheelShape{1.0, 12, 0.2},
        CircleShape{0.5},
        WheelShape{0.4, 1.0},
    };
    PieceCache cache;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const SharedPieces got = cached_convex_pieces(cache, body(i + 1, shapes[i]));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, shape_convex_pieces(shapes[i])) << "shape " << i;
    }
}

TEST(PieceCache, DecomposesAShapeOnceUntilItChanges) {
    PieceCache cache;
    Body star = body(4, PolygonShape{star_polygon(64, 1.0, 0.5, 0.0)});
    const SharedPieces first = cached_convex_pieces(cache, star);
    // Compares the handles, not the pieces, so each call must return the very same object.
    for (int frame = 0; frame < 50; ++frame) EXPECT_EQ(cached_convex_pieces(cache, star), first);
    EXPECT_EQ(cache.decompositions, 1u);

    // One vertex moved: the old pieces must not be reused.
    std::get<PolygonShape>(star.shape).vertices[3].x += 0.01;
    // The earlier result stays valid while first holds it, so both can be compared below.
    const SharedPieces moved = cached_convex_pieces(cache, star);
    EXPECT_EQ(cache.decompositions, 2u);
    EXPECT_EQ(*moved, shape_convex_pieces(star.shape));
    EXPECT_NE(*moved, *first);

    // A different kind of shape under the same id.
    star.shape = BoxShape{1, 1};
    EXPECT_EQ(*cached_convex_pieces(cache, star), shape_convex_pieces(BoxShape{1, 1}));
    EXPECT_EQ(cache.decompositions, 3u);
}

TEST(PieceCache, FramePiecesFollowTheBodyListAndForgetRemovedBodies) {
    PieceCache cache;
    std::vector<Body> bodies{body(1, BoxShape{1, 2}), body(2, CircleShape{0.3}),
                             body(3, PolygonShape{star_polygon(5, 1.0, 0.4, 0.0)})};
    std::vector<SharedPieces> pieces = frame_pieces(cache, bodies);
    ASSERT_EQ(pieces.size(), 3u);
    // Pieces line up with bodies by index, and the circle gets pieces too although it has no
    // entry.
    for (size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(*pieces[i], shape_convex_pieces(bodies[i].shape));
    EXPECT_EQ(cache.by_body.size(), 2u);  // round shapes are not kept

    bodies.erase(bodies.begin());
    pieces = frame_pieces(cache, bodies);
    EXPECT_EQ(cache.by_body.count(1), 0u);
    EXPECT_EQ(cache.by_body.count(3), 1u);
    // One for the box and one for the star: the circle is not counted, and the second call reuses
    // the star's entry.
    EXPECT_EQ(cache.decompositions, 2u);
}

}  // namespace
}  // namespace kinora
