#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <random>

#include "collision/contact.h"
#include "collision/narrow_phase.h"
#include "model/geometry.h"

namespace kinora {
namespace {

Body body(BodyShape shape, Vec2 pos, double angle = 0.0, bool is_static = false) {
    Body b;
    b.id = 0;
    b.shape = std::move(shape);
    b.pos = pos;
    b.angle = angle;
    b.mass = 1.0;
    b.is_static = is_static;
    return b;
}

void expect_vec(Vec2 got, Vec2 want, double tol = 1e-12) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

TEST(FindContacts, PairsThatNeverTouch) {
    Body hidden = body(BoxShape{1, 1}, {0, 0});
    hidden.collidable = false;
    EXPECT_TRUE(find_contacts({hidden, body(BoxShape{1, 1}, {0.2, 0})}).empty());
    EXPECT_TRUE(
        find_contacts({body(BoxShape{1, 1}, {0, 0}, 0, true), body(BoxShape{1, 1}, {0.2, 0}, 0, true)})
            .empty());
    // Bounding circles apart: nothing even for overlapping-looking axes.
    EXPECT_TRUE(find_contacts({body(CircleShape{0.5}, {0, 0}), body(BoxShape{1, 1}, {1.3, 0.9})}).empty());
}

TEST(FindContacts, CircleAgainstCircle) {
    auto c = find_contacts({body(CircleShape{0.5}, {1, 1}), body(CircleShape{0.3}, {1, 1})});
    ASSERT_EQ(c.size(), 1u);
    expect_vec(c[0].normal, {1, 0});
    EXPECT_DOUBLE_EQ(c[0].depth, 0.8);

    EXPECT_TRUE(find_contacts({body(CircleShape{0.5}, {0, 0}), body(CircleShape{0.25}, {0.75, 0})}).empty());

    // Overlap of 0.1 along a 3-4-5 direction; the local points sit on each surface in the body frames.
    c = find_contacts({body(CircleShape{0.5}, {0, 0}, 0.3), body(CircleShape{0.5}, {0.54, 0.72}, -1.1)});
    ASSERT_EQ(c.size(), 1u);
    expect_vec(c[0].normal, {0.6, 0.8});
    EXPECT_NEAR(c[0].depth, 0.1, 1e-12);
    expect_vec(rotate(c[0].local_a, 0.3), {0.3, 0.4});
    expect_vec(rotate(c[0].local_b, -1.1), {-0.3, -0.4});
}

TEST(FindContacts, CircleAgainstBox) {
    // Box first: the normal points from the box up to the circle.
    auto c = find_contacts({body(BoxShape{2, 2}, {0, 0}), body(CircleShape{0.5}, {0.3, 1.4})});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].body_a, 0u);
    EXPECT_EQ(c[0].body_b, 1u);
    expect_vec(c[0].normal, {0, 1});
    EXPECT_NEAR(c[0].depth, 0.1, 1e-12);
    expect_vec(c[0].local_a, {0.3, 1});
    expect_vec(c[0].local_b, {0, -0.5});

    // Circle first with its centre inside the box: pushed out through the nearest edge.
    c = find_contacts({body(CircleShape{0.5}, {0.1, 0.8}), body(BoxShape{2, 2}, {0, 0})});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].body_a, 0u);
    expect_vec(c[0].normal, {0, -1});
    EXPECT_NEAR(c[0].depth, 0.7, 1e-12);
    expect_vec(c[0].local_b, {0.1, 1});

    // Near a corner the normal runs from the corner to the centre.
    c = find_contacts({body(BoxShape{2, 2}, {0, 0}), body(CircleShape{0.5}, {1.3, 1.4})});
    ASSERT_EQ(c.size(), 1u);
    expect_vec(c[0].normal, {0.6, 0.8});
    EXPECT_NEAR(c[0].depth, 0.0, 1e-12);
}

TEST(FindContacts, CircleNextToASeamOfAConcavePolygon) {
    // Near the inner diagonal seam of an L the circle is pushed out through a real surface only.
    const std::vector<Vec2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    auto c = find_contacts({body(CircleShape{0.1}, {0.3, 0.25}), body(PolygonShape{l}, {0, 0})});
    ASSERT_EQ(c.size(), 1u);
    expect_vec(c[0].normal, {0, 1});
    EXPECT_NEAR(c[0].depth, 0.35, 1e-12);
}

TEST(CirclePolygonContact, ZeroDistanceTakesTheEdgeNormal) {
    // Centre exactly on an outer edge (inside branch, separation 0).
    const Body circle = body(CircleShape{0.2}, {0, 1});
    const Body box = body(BoxShape{2, 2}, {0, 0});
    std::vector<Contact> out;
    circle_polygon_contact(0, circle, 1, box, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {true, true, true, true},
                           0.2, out);
    ASSERT_EQ(out.size(), 1u);
    expect_vec(out[0].normal, {0, -1});
    EXPECT_NEAR(out[0].depth, 0.2, 1e-12);
}

TEST(FindContacts, BoxRestingOnAWiderBox) {
    for (bool ground_first : {true, false}) {
        SCOPED_TRACE(ground_first ? "ground first" : "ground second");
        Body ground = body(BoxShape{4, 1}, {0, -0.5}, 0, true);
        Body top = body(BoxShape{1, 1}, {0.2, 0.49});
        auto c = ground_first ? find_contacts({ground, top}) : find_contacts({top, ground});
        ASSERT_EQ(c.size(), 2u);
        for (const Contact& k : c) {
            expect_vec(k.normal, {0, ground_first ? 1.0 : -1.0});
            EXPECT_NEAR(k.depth, 0.01, 1e-12);
            EXPECT_LT(k.body_a, k.body_b);
        }
        // The clipped corners of the upper box, wherever the reference face was taken.
        const Vec2 p0 = body_to_world(top, ground_first ? c[0].local_b : c[0].local_a);
        const Vec2 p1 = body_to_world(top, ground_first ? c[1].local_b : c[1].local_a);
        EXPECT_NEAR(p0.y, -0.01, 1e-12);
        EXPECT_NEAR(std::min(p0.x, p1.x), -0.3, 1e-12);
        EXPECT_NEAR(std::max(p0.x, p1.x), 0.7, 1e-12);
    }
}

TEST(FindContacts, TiltedBoxTouchesWithOneCorner) {
    Body ground = body(BoxShape{4, 1}, {0, -0.5}, 0, true);
    const double half_diag = std::sqrt(0.5);
    Body top = body(BoxShape{1, 1}, {0, half_diag - 0.02}, std::numbers::pi / 4);
    auto c = find_contacts({ground, top});
    ASSERT_EQ(c.size(), 1u);
    expect_vec(c[0].normal, {0, 1});
    EXPECT_NEAR(c[0].depth, 0.02, 1e-12);
    expect_vec(body_to_world(top, c[0].local_b), {0, -0.02}, 1e-12);
    expect_vec(body_to_world(ground, c[0].local_a), {0, 0}, 1e-12);
}

TEST(FindContacts, PiecesSharingACornerReportItOnce) {
    // An L standing on the ground: both of its pieces touch at the corner (0, 0).
    const std::vector<Vec2> l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    auto c = find_contacts({body(BoxShape{10, 1}, {1, -0.5}, 0, true), body(PolygonShape{l}, {0, -0.01})});
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NEAR(body_to_world(body(PolygonShape{l}, {0, -0.01}), c[0].local_b).x, 0, 1e-12);
    EXPECT_NEAR(body_to_world(body(PolygonShape{l}, {0, -0.01}), c[1].local_b).x, 2, 1e-12);
}

TEST(FindContacts, RepeatedVertexDoesNotMakeAPolygonFallThrough) {
    // A square outline with one corner given twice: its zero-length edge is no separating axis.
    const std::vector<Vec2> sq{{-0.5, -0.5}, {0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    auto c = find_contacts({body(BoxShape{4, 1}, {0, -0.5}, 0, true), body(PolygonShape{sq}, {0, 0.49})});
    ASSERT_EQ(c.size(), 2u);
    for (const Contact& k : c) {
        expect_vec(k.normal, {0, 1});
        EXPECT_NEAR(k.depth, 0.01, 1e-12);
    }
    c = find_contacts({body(PolygonShape{sq}, {0, 0}), body(CircleShape{0.2}, {0.65, -0.3})});
    ASSERT_EQ(c.size(), 1u);
    expect_vec(c[0].normal, {1, 0});
    EXPECT_NEAR(c[0].depth, 0.05, 1e-12);
    // Every edge degenerate: a point, which touches nothing.
    const std::vector<Vec2> dot3{{0, 0}, {0, 0}, {0, 0}};
    EXPECT_TRUE(
        find_contacts({body(BoxShape{4, 1}, {0, 0}, 0, true), body(PolygonShape{dot3}, {0, 0})}).empty());
}

TEST(FindContacts, SeparatedPolygonsAndApartPieces) {
    EXPECT_TRUE(find_contacts({body(BoxShape{1, 1}, {0, 0}), body(BoxShape{1, 1}, {1.01, 0.3})}).empty());
    EXPECT_TRUE(find_contacts({body(RampShape{3, 1.5, false}, {0, 0}), body(BoxShape{0.5, 0.5}, {1.2, 0.6})})
                    .empty());
}

TEST(FindContacts, MeshingCogwheelsTouchTooth) {
    // Two cogs whose tip circles overlap: some tooth pieces touch; none of the contacts come from the seams.
    Body a = body(CogwheelShape{1.0, 8, 0.3}, {0, 0});
    Body b = body(CogwheelShape{1.0, 8, 0.3}, {1.9, 0}, std::numbers::pi / 8);
    auto c = find_contacts({a, b});
    ASSERT_FALSE(c.empty());
    for (const Contact& k : c) {
        EXPECT_NEAR(length(k.normal), 1.0, 1e-12);
        EXPECT_GE(k.depth, 0.0);
        EXPECT_GT(k.normal.x, 0.0);  // from a towards b
    }
}

// The grid only skips pairs; it must give exactly what the plain double loop gives.
TEST(FindContacts, GridMatchesAllPairsBitForBit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Body> bodies;
    bodies.push_back(body(BoxShape{40, 1}, {0, -0.5}, 0, true));
    for (int i = 0; i < 300; ++i) {
        const Vec2 pos{u(rng) * 20 - 10, u(rng) * 8};
        switch (i % 5) {
            case 0:
                bodies.push_back(body(BoxShape{0.3 + u(rng), 0.3 + u(rng)}, pos, u(rng) * 6));
                break;
            case 1:
                bodies.push_back(body(CircleShape{0.2 + 0.4 * u(rng)}, pos));
                break;
            case 2:
                bodies.push_back(body(RampShape{1, 0.6, i % 2 == 0}, pos, u(rng)));
                break;
            case 3:
                bodies.push_back(body(
                    PolygonShape{{{0, 0}, {0.8, 0}, {0.8, 0.3}, {0.3, 0.3}, {0.3, 0.8}, {0, 0.8}}}, pos));
                break;
            default:
                bodies.push_back(body(CogwheelShape{0.4, 10, 0.1}, pos, u(rng)));
                break;
        }
        if (i % 17 == 0) bodies.back().is_static = true;
        if (i % 23 == 0) bodies.back().collidable = false;
    }
    bodies[5].pos = {NAN, 1};  // a broken pose must not change which pairs are tested
    bodies[9].pos = {1e300, 0};
    const auto colliders = build_colliders(bodies);
    std::vector<Contact> grid, plain;
    find_contacts(bodies, colliders, grid, PairSearch::Grid);
    find_contacts(bodies, colliders, plain, PairSearch::AllPairs);
    ASSERT_GT(plain.size(), 100u);
    ASSERT_EQ(grid.size(), plain.size());
    for (size_t k = 0; k < plain.size(); ++k) {
        // Compare bit patterns so that NaN fields from the broken pose compare too.
        EXPECT_EQ(std::memcmp(&grid[k], &plain[k], offsetof(Contact, sticking)), 0) << "contact " << k;
    }
}

// The pairs in ascending (i, j) order, each detected on its own: an O(n²) reference for the pair search.
std::vector<Contact> pair_by_pair(const std::vector<Body>& bodies) {
    std::vector<Contact> out;
    for (size_t i = 0; i < bodies.size(); ++i) {
        for (size_t j = i + 1; j < bodies.size(); ++j) {
            for (Contact c : find_contacts({bodies[i], bodies[j]})) {
                c.body_a = i;
                c.body_b = j;
                out.push_back(c);
            }
        }
    }
    return out;
}

// Large floors, walls and platforms among many small bodies, some large ones listed last: the grid puts
// the large ones aside and must still give every pair, in order.
TEST(FindContacts, MixedSizesGiveThePairByPairResult) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Body> bodies;
    bodies.push_back(body(BoxShape{60, 1}, {0, -0.5}, 0, true));
    for (int i = 0; i < 400; ++i) {
        const Vec2 pos{u(rng) * 4 - 2, u(rng) * 2};
        if (i % 3 == 0) {
            bodies.push_back(body(BoxShape{0.06, 0.04}, pos, u(rng) * 6));
        } else {
            bodies.push_back(body(CircleShape{0.03 + 0.03 * u(rng)}, pos));
        }
        if (i % 37 == 0) bodies.push_back(body(BoxShape{0.5, 25}, {pos.x, 3}, 0.1, i % 2 == 0));
        if (i % 13 == 0) bodies.back().pos = bodies[bodies.size() - 2].pos;  // exactly on top of another
    }
    bodies.push_back(body(PolygonShape{{{-20, 0}, {20, 0}, {20, 0.5}, {0, 3}, {-20, 0.5}}}, {0, 2}, 0.05));
    bodies.push_back(body(CircleShape{9}, {6, 3}));
    const std::vector<Contact> want = pair_by_pair(bodies);
    ASSERT_GT(want.size(), 200u);
    std::vector<Contact> got;
    ASSERT_TRUE(find_contacts(bodies, build_colliders(bodies), got, PairSearch::Grid));
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "contact " << k;
}

// Every piece of both bodies placed and every piece pair tested, then the same duplicate rule: the plain
// narrow phase without the skipping of far pieces.
std::vector<Contact> every_piece_pair(const std::vector<Body>& bodies) {
    std::vector<Contact> out;
    // The world pieces point into `pieces` and `store`.
    const auto placed = [](const Body& b, std::vector<ConvexPiece>& pieces,
                           std::vector<std::vector<Vec2>>& store) {
        pieces = shape_convex_pieces(b.shape);
        store.assign(pieces.size() * 2, {});
        std::vector<WorldPiece> world;
        for (size_t k = 0; k < pieces.size(); ++k) {
            store[2 * k].resize(pieces[k].vertices.size());
            store[2 * k + 1].resize(pieces[k].vertices.size());
            world.push_back(place_piece(pieces[k], b.pos, std::cos(b.angle), std::sin(b.angle),
                                        store[2 * k].data(), store[2 * k + 1].data()));
        }
        return world;
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        for (size_t j = i + 1; j < bodies.size(); ++j) {
            const Body &a = bodies[i], &b = bodies[j];
            const double s = shape_bounding_radius(a.shape) + shape_bounding_radius(b.shape);
            if (length_sq(a.pos - b.pos) > s * s) continue;
            std::vector<ConvexPiece> pieces_a, pieces_b;
            std::vector<std::vector<Vec2>> store_a, store_b;
            const std::vector<WorldPiece> world_a = placed(a, pieces_a, store_a);
            const std::vector<WorldPiece> world_b = placed(b, pieces_b, store_b);
            const auto ra = round_radius(a.shape), rb = round_radius(b.shape);
            std::vector<Contact> pair;
            if (ra && rb) {
                circle_circle_contact(i, a, body_turn(a), *ra, j, b, body_turn(b), *rb, pair);
            } else if (ra) {
                for (const WorldPiece& p : world_b)
                    circle_piece_contact(i, a, body_turn(a), j, b, body_turn(b), p.vertices, p.count,
                                         *p.outer, *ra, pair);
            } else if (rb) {
                for (const WorldPiece& p : world_a)
                    circle_piece_contact(j, b, body_turn(b), i, a, body_turn(a), p.vertices, p.count,
                                         *p.outer, *rb, pair);
                for (Contact& c : pair) {
                    std::swap(c.body_a, c.body_b);
                    std::swap(c.local_a, c.local_b);
                    c.normal = -c.normal;
                }
            } else {
                for (const WorldPiece& p : world_a)
                    for (const WorldPiece& q : world_b) piece_piece_contact(i, a, p, j, b, q, pair);
            }
            std::vector<Contact> kept;
            for (const Contact& c : pair) {
                bool duplicate = false;
                for (const Contact& k : kept) {
                    duplicate = duplicate ||
                                (length(body_to_world(a, k.local_a) - body_to_world(a, c.local_a)) < 0.001 &&
                                 dot(k.normal, c.normal) > 0.995);
                }
                if (!duplicate) kept.push_back(c);
            }
            out.insert(out.end(), kept.begin(), kept.end());
        }
    }
    return out;
}

// Cogwheels meshing with each other, with wheels and with boxes, at many angles: the pieces far from the
// other body are never placed, and the contacts must be those of testing every piece.
TEST(FindContacts, FarPiecesSkippedGiveTheEveryPieceResult) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Body> bodies;
    bodies.push_back(body(BoxShape{30, 1}, {0, -0.5}, 0, true));
    for (int i = 0; i < 60; ++i) {
        const Vec2 pos{(i % 10) * 1.7 - 8 + 0.3 * u(rng), 0.55 + (i / 10) * 1.1 + 0.2 * u(rng)};
        switch (i % 4) {
            case 0:
                bodies.push_back(body(CogwheelShape{0.5, 12, 0.15}, pos, u(rng) * 6));
                break;
            case 1:
                bodies.push_back(body(CircleShape{0.45 + 0.2 * u(rng)}, pos));
                break;
            case 2:
                bodies.push_back(body(BoxShape{0.9, 0.4}, pos, u(rng) * 6));
                break;
            default:
                bodies.push_back(body(CogwheelShape{0.7, 20, 0.2}, pos, u(rng) * 6));
                break;
        }
    }
    const std::vector<Contact> want = every_piece_pair(bodies);
    ASSERT_GT(want.size(), 40u);
    const std::vector<Contact> got = find_contacts(bodies);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "contact " << k;
}

// Coincident discs touch pairwise: n·(n−1)/2 contacts, up to the limit and not beyond it.
TEST(FindContacts, ContactLimitStopsACrowdAndKeepsTheList) {
    auto crowd = [](size_t n) { return std::vector<Body>(n, body(CircleShape{0.1}, {0, 0})); };
    Contact earlier;
    earlier.body_a = 7;
    earlier.depth = 0.5;
    for (PairSearch search : {PairSearch::Grid, PairSearch::AllPairs}) {
        const std::vector<Body> fits = crowd(1414);  // 999,691 pairs
        std::vector<Contact> out{earlier};
        EXPECT_TRUE(find_contacts(fits, build_colliders(fits), out, search));
        EXPECT_EQ(out.size(), 1u + 1414u * 1413u / 2u);

        const std::vector<Body> too_many = crowd(1415);  // 1,000,405 pairs
        out = {earlier};
        EXPECT_FALSE(find_contacts(too_many, build_colliders(too_many), out, search));
        EXPECT_EQ(out, std::vector<Contact>{earlier});
    }
}

// Two aligned boxes meeting corner to corner, the second one `at` from the first: where the sides they
// share overlap by less than the face margin (0.1 mm) along the face, or only where their ends are flush,
// there is no face to rest on and no contact; from there on contacts across the sides, as for boxes side by
// side. A box resting on another over less than the margin at a side's end still has its face.
TEST(FindContacts, CornerOnCornerGivesNoContactUnlessTheSidesOverlap) {
    struct Case {
        Vec2 at;
        Vec2 normal;  // zero: no contact
    };
    for (const Case c : {Case{{0.5, 0.5}, {}}, Case{{0.5, 0.5 - 1e-6}, {}}, Case{{0.5, 0.5 - 5e-5}, {}},
                         Case{{-0.5, -0.5 + 2e-6}, {}}, Case{{0.5, 0.5 - 3e-4}, {1, 0}},
                         Case{{0.5, 0.0}, {1, 0}}, Case{{0.0, 0.5 - 1e-6}, {0, 1}},
                         Case{{0.4995, 0.5 - 1e-6}, {0, 1}}}) {
        const std::vector<Contact> found =
            find_contacts({body(BoxShape{0.5, 0.5}, {0, 0}), body(BoxShape{0.5, 0.5}, c.at)});
        const std::string at = std::to_string(c.at.x) + " " + std::to_string(c.at.y);
        EXPECT_EQ(found.empty(), c.normal.x == 0 && c.normal.y == 0) << at;
        for (const Contact& k : found) expect_vec(k.normal, c.normal);
    }
}

}  // namespace
}  // namespace kinora
