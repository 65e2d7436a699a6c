#include "collision/narrow_phase.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <utility>

#include "model/geometry.h"

namespace kinora {
namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// Contact points are mapped back into a body frame with the cosine and sine of the body's own angle, taking
// cos(−a) = cos(a) and sin(−a) = −sin(a) for granted. That holds for the C library in use, bit for bit, over
// every range its reductions treat differently; a library for which it fails would change the results.
TEST(NarrowPhase, MathLibraryCosineIsEvenAndSineOdd) {
    std::vector<double> angles = {0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  1e-300,
                                  1e-8,
                                  0.5,
                                  std::numbers::pi / 4,
                                  std::numbers::pi / 2,
                                  std::numbers::pi,
                                  2 * std::numbers::pi,
                                  105414350.0,
                                  1e22,
                                  std::numeric_limits<double>::max()};
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 20000; ++k)
        angles.push_back(std::ldexp(unit(rng), static_cast<int>(rng() % 80) - 40));
    for (double a : angles) {
        EXPECT_EQ(bits(std::cos(-a)), bits(std::cos(a))) << a;
        EXPECT_EQ(bits(std::sin(-a)), bits(-std::sin(a))) << a;
    }
}

// The narrow phase's body-frame points are the plain rotation by −angle, with the cosine and sine given once.
TEST(NarrowPhase, BodyFramePointsAreTheRotationByMinusTheAngle) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    for (int k = 0; k < 200; ++k) {
        Body circle, polygon;
        circle.shape = CircleShape{0.5};
        circle.pos = {0.2 * u(rng), 0.55 + 0.02 * u(rng)};
        circle.angle = u(rng) * 100;
        polygon.shape = BoxShape{2, 1};
        polygon.angle = k == 0 ? -0.0 : 0.01 * u(rng);
        const std::vector<Vec2> box = {body_to_world(polygon, {-1, -0.5}), body_to_world(polygon, {1, -0.5}),
                                       body_to_world(polygon, {1, 0.5}), body_to_world(polygon, {-1, 0.5})};
        std::vector<Contact> out;
        circle_piece_contact(0, circle, body_turn(circle), 1, polygon, body_turn(polygon), box.data(),
                             box.size(), {true, true, true, true}, 0.5, out);
        ASSERT_EQ(out.size(), 1u);
        // The circle's point faces the box along the normal, R(−angle)·(r·n) to the last bit; the box's lies
        // on its top face.
        EXPECT_EQ(out[0].local_a, rotate(out[0].normal * 0.5, -circle.angle));
        EXPECT_NEAR(out[0].local_b.y, 0.5, 1e-12);
    }
}

// Placing a piece maps each vertex by pos + R(angle)·v, takes its box, and gives each edge its outward unit
// normal, or (0, 0) when the edge is shorter than 1e-12; four-cornered pieces are placed two lanes at a time,
// and must give the plain formulas' bits, for boxes turned any way, far out, with a repeated corner, with an
// edge that is not outer, and for poses that are not numbers or overflow.
TEST(NarrowPhase, PlacedPiecesAreThePlainMapping) {
    const auto plain_normal = [](Vec2 from, Vec2 to) {
        const Vec2 e{to.x - from.x, to.y - from.y};
        const double len = std::sqrt(e.x * e.x + e.y * e.y);
        return len <= 1e-12 ? Vec2{0, 0} : Vec2{e.y / len, -e.x / len};
    };
    const ConvexPiece box{{{-0.5, -0.25}, {0.5, -0.25}, {0.5, 0.25}, {-0.5, 0.25}}, {true, true, true, true}};
    const ConvexPiece repeated{{{-0.5, -0.25}, {0.5, -0.25}, {0.5, -0.25}, {-0.5, 0.25}},
                               {true, true, true, true}};
    const ConvexPiece seam{{{-0.5, -0.25}, {0.5, -0.25}, {0.5, 0.25}, {-0.5, 0.25}},
                           {true, false, true, true}};
    const ConvexPiece wide{{{-1e200, -1e200}, {1e200, -1e200}, {1e200, 1e200}, {-1e200, 1e200}},
                           {true, true, true, true}};
    const ConvexPiece triangle{{{0, 0}, {1, 0}, {0, 1}}, {true, true, true}};
    struct Pose {
        Vec2 pos;
        double angle;
    };
    std::vector<Pose> poses = {
        {{0, 0}, 0.0},     {{0, 0}, -0.0},    {{1e6, -3e5}, 0.3},  {{0.1, 2.0}, 1e-9},
        {{NAN, 0.2}, 0.1}, {{0.0, 0.4}, NAN}, {{INFINITY, 0}, 0.}, {{0, 0}, std::numbers::pi / 2}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 200; ++k) poses.push_back({{50 * u(rng), 50 * u(rng)}, 4 * u(rng)});
    for (const ConvexPiece* piece : {&box, &repeated, &seam, &wide, &triangle}) {
        for (const Pose& pose : poses) {
            const size_t k = piece->vertices.size();
            const double c = std::cos(pose.angle), s = std::sin(pose.angle);
            std::vector<Vec2> v(k), n(k), want_v(k);
            const WorldPiece placed = place_piece(*piece, pose.pos, c, s, v.data(), n.data());
            Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
            for (size_t i = 0; i < k; ++i) {
                const Vec2 l = piece->vertices[i];
                want_v[i] = {pose.pos.x + (l.x * c - l.y * s), pose.pos.y + (l.x * s + l.y * c)};
                lo = {want_v[i].x < lo.x ? want_v[i].x : lo.x, want_v[i].y < lo.y ? want_v[i].y : lo.y};
                hi = {want_v[i].x > hi.x ? want_v[i].x : hi.x, want_v[i].y > hi.y ? want_v[i].y : hi.y};
            }
            bool directed = true;
            for (size_t i = 0; i < k; ++i) {
                const Vec2 want_n = plain_normal(want_v[i], want_v[(i + 1) % k]);
                directed = directed && !(want_n.x == 0 && want_n.y == 0);
                EXPECT_EQ(bits(v[i].x), bits(want_v[i].x)) << i << " " << pose.angle;
                EXPECT_EQ(bits(v[i].y), bits(want_v[i].y)) << i << " " << pose.angle;
                EXPECT_EQ(bits(n[i].x), bits(want_n.x)) << i << " " << pose.angle;
                EXPECT_EQ(bits(n[i].y), bits(want_n.y)) << i << " " << pose.angle;
            }
            EXPECT_EQ(bits(placed.lo.x), bits(lo.x));
            EXPECT_EQ(bits(placed.lo.y), bits(lo.y));
            EXPECT_EQ(bits(placed.hi.x), bits(hi.x));
            EXPECT_EQ(bits(placed.hi.y), bits(hi.y));
            EXPECT_EQ(placed.count, k);
            EXPECT_EQ(placed.plain, directed && piece != &seam);
            EXPECT_EQ(placed.has_outer, true);
        }
    }
}

// A piece whose edges are all outer and all have a direction (a box, a triangle, a regular polygon) takes a
// separating-axis scan that keeps one choice and tests no edge; its contacts must be, to the bit, those of
// the full scan, for pieces apart, within the face margin, resting, sunk in, turned and crossed, and for a
// pose that is not a number. Two boxes placed with lanes are tested in them where the processor has wide
// ones, with the same contacts again.
TEST(NarrowPhase, PlainPiecesGiveTheContactsOfTheFullScan) {
    const auto polygon = [](int sides, double r) {
        ConvexPiece piece;
        for (int i = 0; i < sides; ++i) {
            const double a = 2 * std::numbers::pi * i / sides;
            piece.vertices.push_back({r * std::cos(a), r * std::sin(a)});
        }
        piece.outer.assign(sides, true);
        return piece;
    };
    const ConvexPiece box{{{-0.5, -0.25}, {0.5, -0.25}, {0.5, 0.25}, {-0.5, 0.25}}, {true, true, true, true}};
    const ConvexPiece small{{{-0.1, -0.1}, {0.1, -0.1}, {0.1, 0.1}, {-0.1, 0.1}}, {true, true, true, true}};
    const ConvexPiece pieces[] = {box, small, polygon(3, 0.4), polygon(5, 0.3), polygon(8, 0.35)};
    struct Pose {
        Vec2 pos;
        double angle;
    };
    // Poses of the second piece with the first at the origin.
    std::vector<Pose> poses = {{{2.0, 0.0}, 0.0},    {{0.0, 0.5 + 5e-5}, 0.0},  {{0.0, 0.5}, 0.0},
                               {{0.0, 0.4999}, 0.0}, {{0.3, 0.45}, 0.02},       {{0.2, 0.3}, 0.7854},
                               {{0.0, 0.0}, 0.0},    {{0.9, 0.4}, -0.3},        {{1.0, 0.0}, 1.5707963},
                               {{-0.6, 0.2}, 3.0},   {{0.5, 0.25}, 0.78539816}, {{NAN, 0.2}, 0.1},
                               {{0.0, 0.4}, NAN}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 400; ++k) poses.push_back({{0.9 * u(rng), 0.7 * u(rng)}, 3.2 * u(rng)});
    size_t touching = 0;
    for (const ConvexPiece& first : pieces) {
        for (const ConvexPiece& second : pieces) {
            for (const Pose& pose : poses) {
                Body a, b;
                a.angle = 0.1;
                b.pos = pose.pos;
                b.angle = pose.angle;
                std::vector<Vec2> va(first.vertices.size()), na(va.size());
                std::vector<Vec2> vb(second.vertices.size()), nb(vb.size());
                const WorldPiece p =
                    place_piece(first, a.pos, std::cos(a.angle), std::sin(a.angle), va.data(), na.data());
                const WorldPiece q =
                    place_piece(second, b.pos, std::cos(b.angle), std::sin(b.angle), vb.data(), nb.data());
                ASSERT_TRUE(p.plain && q.plain);
                double lanes_a[16], lanes_b[16];
                WorldPiece lp, lq;
                place_piece(lp, first, outer_piece_mask(first), a.pos, std::cos(a.angle), std::sin(a.angle),
                            va.data(), na.data(), lanes_a);
                place_piece(lq, second, outer_piece_mask(second), b.pos, std::cos(b.angle), std::sin(b.angle),
                            vb.data(), nb.data(), lanes_b);
                ASSERT_EQ(lp.lanes != nullptr, wide_box_lanes() && first.vertices.size() == 4);
                WorldPiece full_p = p, full_q = q;
                full_p.plain = full_q.plain = false;
                std::vector<Contact> got, laned, want;
                piece_piece_contact(0, a, p, 1, b, q, got);
                piece_piece_contact(0, a, lp, 1, b, lq, laned);
                piece_piece_contact(0, a, full_p, 1, b, full_q, want);
                for (const std::vector<Contact>* found : {&got, &laned}) {
                    ASSERT_EQ(found->size(), want.size())
                        << pose.pos.x << " " << pose.pos.y << " " << pose.angle;
                    for (size_t c = 0; c < want.size(); ++c) {
                        const Contact& f = (*found)[c];
                        for (const auto& [g, w] :
                             {std::pair{f.local_a, want[c].local_a}, std::pair{f.local_b, want[c].local_b},
                              std::pair{f.normal, want[c].normal}}) {
                            EXPECT_EQ(bits(g.x), bits(w.x));
                            EXPECT_EQ(bits(g.y), bits(w.y));
                        }
                        EXPECT_EQ(bits(f.depth), bits(want[c].depth));
                    }
                }
                touching += !want.empty();
            }
        }
    }
    // The table reaches the clipping, not only the early exits.
    EXPECT_GT(touching, poses.size());
}

// Boxes against boxes, the pile's case: placed with lanes (tested four edges at once where the processor has
// wide lanes), placed without (the two-wide scan) and given the full scan must give the same contacts to the
// bit. The table sizes the poses by the boxes: faces touching, within the face margin, just apart, sunk in
// half way, centred, corner on corner, turned 45 degrees onto a face and into it, a quarter and a half turn;
// equal boxes, a thin one, slivers whose short edges have no direction (placed without lanes, so a box with
// lanes meets one without), a box off its body's centre; then random poses from a fixed seed.
TEST(NarrowPhase, BoxLanesGiveTheContactsOfThePlainScan) {
    const auto rect = [](double x0, double y0, double x1, double y1) {
        return ConvexPiece{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {true, true, true, true}};
    };
    const ConvexPiece boxes[] = {
        rect(-0.25, -0.25, 0.25, 0.25), rect(-0.5, -0.25, 0.5, 0.25),       rect(-0.5, -5e-7, 0.5, 5e-7),
        rect(-0.5, -5e-14, 0.5, 5e-14), rect(-5e-14, -5e-14, 5e-14, 5e-14), rect(-10.0, -0.05, 10.0, 0.05),
        rect(0.2, 0.1, 0.7, 0.4)};
    const double quarter = std::numbers::pi / 4;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    size_t laned_pairs = 0, touching = 0;
    for (const ConvexPiece& first : boxes) {
        for (const ConvexPiece& second : boxes) {
            // Half extents and half diagonal, of the boxes as built.
            const double ax = first.vertices[2].x - first.vertices[0].x,
                         ay = first.vertices[2].y - first.vertices[0].y;
            const double bx = second.vertices[2].x - second.vertices[0].x,
                         by = second.vertices[2].y - second.vertices[0].y;
            const double hx = 0.5 * (ax + bx), hy = 0.5 * (ay + by), bd = 0.5 * std::hypot(bx, by);
            struct Pose {
                Vec2 pos;
                double angle;
            };
            std::vector<Pose> poses = {{{0.0, hy}, 0.0},
                                       {{0.0, hy + 5e-5}, 0.0},
                                       {{0.0, hy + 2e-4}, 0.0},
                                       {{0.1 * hx, 0.5 * hy}, 0.0},
                                       {{0.0, 0.0}, 0.0},
                                       {{hx, hy}, 0.0},
                                       {{hx, 0.0}, 0.0},
                                       {{0.0, 0.5 * ay + bd}, quarter},
                                       {{0.0, 0.5 * ay + 0.8 * bd}, quarter},
                                       {{0.3 * hx, hy}, 2 * quarter},
                                       {{-0.2 * hx, 0.9 * hy}, 4 * quarter},
                                       {{hx, hy}, -quarter}};
            for (int k = 0; k < 150; ++k)
                poses.push_back({{1.2 * hx * u(rng), 1.2 * hy * u(rng)}, 3.2 * u(rng)});
            for (const double first_angle : {0.0, 0.1, quarter}) {
                for (const Pose& pose : poses) {
                    Body a, b;
                    a.angle = first_angle;
                    b.pos = pose.pos;
                    b.angle = pose.angle;
                    const double ca = std::cos(a.angle), sa = std::sin(a.angle);
                    const double cb = std::cos(b.angle), sb = std::sin(b.angle);
                    Vec2 va[4], na[4], vb[4], nb[4];
                    double lanes_a[16], lanes_b[16];
                    WorldPiece lp, lq;
                    place_piece(lp, first, 0xf, a.pos, ca, sa, va, na, lanes_a);
                    place_piece(lq, second, 0xf, b.pos, cb, sb, vb, nb, lanes_b);
                    const WorldPiece p = place_piece(first, 0xf, a.pos, ca, sa, va, na);
                    const WorldPiece q = place_piece(second, 0xf, b.pos, cb, sb, vb, nb);
                    ASSERT_EQ(lp.lanes != nullptr, wide_box_lanes() && p.plain);
                    ASSERT_EQ(lq.lanes != nullptr, wide_box_lanes() && q.plain);
                    ASSERT_EQ(p.lanes, nullptr);
                    laned_pairs += lp.lanes && lq.lanes;
                    // The contacts take an edge's unit tangent as its normal turned back: that must be the
                    // edge over its length, to the bit.
                    for (const WorldPiece* w : {&p, &q}) {
                        for (size_t i = 0; i < 4; ++i) {
                            const Vec2 n = w->normals[i];
                            if (n.x == 0 && n.y == 0) continue;
                            const Vec2 e = w->vertices[(i + 1) % 4] - w->vertices[i];
                            const double len = std::sqrt(e.x * e.x + e.y * e.y);
                            EXPECT_EQ(bits(-n.y), bits(e.x / len));
                            EXPECT_EQ(bits(n.x), bits(e.y / len));
                        }
                    }
                    WorldPiece full_p = p, full_q = q;
                    full_p.plain = full_q.plain = false;
                    std::vector<Contact> laned, plain, want;
                    piece_piece_contact(0, a, lp, 1, b, lq, laned);
                    piece_piece_contact(0, a, p, 1, b, q, plain);
                    piece_piece_contact(0, a, full_p, 1, b, full_q, want);
                    for (const std::vector<Contact>* found : {&laned, &plain}) {
                        ASSERT_EQ(found->size(), want.size())
                            << pose.pos.x << " " << pose.pos.y << " " << pose.angle << " " << first_angle;
                        for (size_t c = 0; c < want.size(); ++c) {
                            const Contact& f = (*found)[c];
                            for (const auto& [g, w] : {std::pair{f.local_a, want[c].local_a},
                                                       std::pair{f.local_b, want[c].local_b},
                                                       std::pair{f.normal, want[c].normal}}) {
                                EXPECT_EQ(bits(g.x), bits(w.x));
                                EXPECT_EQ(bits(g.y), bits(w.y));
                            }
                            EXPECT_EQ(bits(f.depth), bits(want[c].depth));
                        }
                    }
                    touching += !want.empty();
                }
            }
        }
    }
    // The lanes were used, and the table reaches the clipping, not only the early exits.
    if (wide_box_lanes()) {
        EXPECT_GT(laned_pairs, 1000u);
    }
    EXPECT_GT(touching, 1000u);
}

}  // namespace
}  // namespace kinora
