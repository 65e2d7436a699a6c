#include "collision/frame_pairs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>

#include "model/geometry.h"
#include "model/rotation_cache.h"

namespace kinora {
namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kG = 9.81;

Body body(BodyShape shape, Vec2 pos, double angle = 0.0, bool is_static = false) {
    Body b;
    b.shape = std::move(shape);
    b.pos = pos;
    b.angle = angle;
    b.mass = 1.0;
    b.is_static = is_static;
    return b;
}

// The contacts of the frame's kept pairs, as the world step finds them.
bool kept_contacts(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                   ContactScratch& scratch, std::vector<Contact>& out) {
    out.clear();
    if (!frame_pairs(kept, bodies, col, kDt, kG, scratch)) return false;
    place_bodies(bodies, col, scratch, 0, bodies.size(), false);
    pair_contacts(bodies, col, scratch, 0, scratch.pairs.size(), scratch.reaches, out);
    return true;
}

// Bit patterns, so that the NaN fields of a broken pose compare too.
void expect_same(const std::vector<Contact>& got, const std::vector<Contact>& want, int step) {
    ASSERT_EQ(got.size(), want.size()) << "step " << step;
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_EQ(std::memcmp(&got[k], &want[k], offsetof(Contact, sticking)), 0)
            << "step " << step << " contact " << k;
}

// Bodies that creep, drift, fall fast, jump across the scene and spin, 32 steps a frame: every step the
// kept pairs give exactly the contacts of a fresh detection, while most steps find no pair anew.
TEST(FramePairs, EveryStepFindsWhatAFreshDetectionFinds) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Body> bodies;
    bodies.push_back(body(BoxShape{30, 1}, {0, -0.5}, 0, true));
    bodies.push_back(body(BoxShape{1, 20}, {-8, 10}, 0, true));
    for (int i = 0; i < 240; ++i) {
        const Vec2 pos{u(rng) * 14 - 7, u(rng) * 6};
        switch (i % 4) {
            case 0:
                bodies.push_back(body(BoxShape{0.3 + 0.3 * u(rng), 0.3 + 0.3 * u(rng)}, pos, u(rng) * 6));
                break;
            case 1:
                bodies.push_back(body(CircleShape{0.1 + 0.3 * u(rng)}, pos));
                break;
            case 2:
                bodies.push_back(body(RampShape{0.8, 0.5, i % 3 == 0}, pos, u(rng)));
                break;
            default:
                bodies.push_back(body(CogwheelShape{0.3, 10, 0.08}, pos, u(rng) * 6));
                break;
        }
        if (i % 29 == 0) bodies.back().collidable = false;
        bodies.back().vel = {u(rng) - 0.5, u(rng) - 0.5};
    }
    // Fast balls, much faster than their frame's travel allows for them at the start of the frame.
    for (int i = 0; i < 6; ++i) bodies.push_back(body(CircleShape{0.15}, {-6.0 + 2.0 * i, 3.0}));
    const auto col = build_colliders(bodies);
    FramePairs kept;
    ContactScratch scratch;
    std::vector<Contact> got, want;
    uint64_t refreshed = 0, searches = 0;
    for (int step = 0; step < 32 * 8; ++step) {
        if (step % 32 == 0) {
            refreshed += kept.refreshed;
            searches += kept.searches;
            start_frame_pairs(kept);
        }
        const double h = kDt / 32;
        for (size_t i = 2; i < bodies.size(); ++i) {
            Body& b = bodies[i];
            if (i + 6 >= bodies.size()) {
                b.vel = {std::cos(0.3 * step + i) * 25.0, std::sin(0.2 * step) * 25.0};  // 25 m/s, turning
            } else if (u(rng) < 0.002) {
                b.pos = {u(rng) * 14 - 7, u(rng) * 6};  // a jump across the scene
            }
            b.pos += b.vel * h;
            b.angle += 0.3 * (u(rng) - 0.5);
        }
        const bool found = kept_contacts(kept, bodies, col, scratch, got);
        want.clear();
        ASSERT_TRUE(find_contacts(bodies, col, want));
        ASSERT_TRUE(found);
        expect_same(got, want, step);
    }
    refreshed += kept.refreshed;
    searches += kept.searches;
    EXPECT_GT(refreshed, 0u);
    // Once per frame, and now and then when many bodies left at once; far fewer than a search a step.
    EXPECT_LT(searches, 8u * 8u);
}

// Broken poses (NaN, far out), a body made to overlap everything, a static body turned within the frame
// (its box held for its angle alone) and the contact limit: the kept pairs answer as a fresh detection does.
TEST(FramePairs, BrokenPosesAndCrowdsAnswerAsAFreshDetection) {
    std::vector<Body> bodies;
    bodies.push_back(body(BoxShape{20, 1}, {0, -0.5}, 0, true));
    for (int i = 0; i < 60; ++i) bodies.push_back(body(BoxShape{0.4, 0.4}, {-6.0 + 0.2 * i, 0.2}, 0.1 * i));
    // Well above the ground's end until it turns.
    for (int i = 0; i < 5; ++i) bodies.push_back(body(BoxShape{0.4, 0.4}, {7.0 + 0.5 * i, 1.2}));
    const auto col = build_colliders(bodies);
    FramePairs kept;
    ContactScratch scratch;
    std::vector<Contact> got, want;
    start_frame_pairs(kept);
    for (int step = 0; step < 12; ++step) {
        if (step == 3) bodies[10].pos = {NAN, 0.0};
        if (step == 5) bodies[11].pos = {1e300, 0.0};
        if (step == 7) bodies[10].pos = {0.0, 0.2};
        if (step == 9) bodies[20].vel = {NAN, NAN};
        if (step == 4) bodies[0].angle = 0.15;  // the ground's right end rises into the boxes there
        for (Body& b : bodies) b.pos += b.is_static || !std::isfinite(b.vel.x) ? Vec2{} : Vec2{1e-4, 0.0};
        ASSERT_TRUE(kept_contacts(kept, bodies, col, scratch, got));
        want.clear();
        ASSERT_TRUE(find_contacts(bodies, col, want));
        expect_same(got, want, step);
    }
    // Coincident discs touch pairwise: beyond the limit the kept pairs refuse as the fresh search does.
    const std::vector<Body> crowd(1415, body(CircleShape{0.1}, {0, 0}));
    const auto crowd_col = build_colliders(crowd);
    start_frame_pairs(kept);
    std::vector<Contact> out;
    EXPECT_FALSE(frame_pairs(kept, crowd, crowd_col, kDt, kG, scratch));
    EXPECT_FALSE(find_contacts(crowd, crowd_col, out));
}

}  // namespace
// The solver takes the turns the detection placed the bodies with for the exact turns of their angles: each
// must be exact_turn's to the bit, for signed zeros, tiny, large and ordinary angles, and again once the
// bodies turned and were placed anew.
TEST(FramePairs, PlacedTurnsAreTheExactTurnsOfTheAngles) {
    const double angles[] = {0.0,  -0.0, 1e-300, -4.9e-324, 1e-9, 0.5,  -1.25, 3.141592653589793,
                             -1e4, 1e6,  7e15,   -3e300,    2.0,  -0.7, 100.0, 1.5707963267948966};
    std::vector<Body> bodies;
    for (const double a : angles) bodies.push_back(body(BoxShape{0.5, 0.3}, {0.1, 0.2}, a));
    const auto col = build_colliders(bodies);
    ContactScratch scratch;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(find_pairs(bodies, col, scratch, PairSearch::AllPairs));
        place_bodies(bodies, col, scratch, 0, bodies.size(), false);
        ASSERT_EQ(scratch.turns.size(), bodies.size());
        for (size_t b = 0; b < bodies.size(); ++b) {
            const Turn want = exact_turn(bodies[b].angle);
            const Turn& got = scratch.turns[b];
            EXPECT_TRUE(got.known) << "body " << b;
            EXPECT_EQ(got.bits, want.bits) << "body " << b;
            EXPECT_EQ(std::bit_cast<uint64_t>(got.cos), std::bit_cast<uint64_t>(want.cos))
                << "angle " << bodies[b].angle;
            EXPECT_EQ(std::bit_cast<uint64_t>(got.sin), std::bit_cast<uint64_t>(want.sin))
                << "angle " << bodies[b].angle;
        }
        for (Body& b : bodies) b.angle = b.angle * 0.5 + 0.001;
    }
}

}  // namespace kinora
