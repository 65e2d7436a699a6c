/*
 * Tests the step that readies found contacts for the solver: it drops contacts of excluded pairs,
 * pushes deep old overlaps part of the way out and records what is left as each contact's
 * allowance. The tests build bodies, copy their start poses and find the contacts, then call
 * prepare_contacts, which edits contacts, bodies and start poses in place. Contacts refer to
 * bodies and poses by index, so those vectors must keep the same order. The last test checks the
 * inverse masses by which a push is shared.
 */
#include "collision/prepare_contacts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/geometry.h"

namespace kinora {
namespace {

// Static bodies get mass 0 and the rest 2 kg, the figure behind the inverse masses expected below.
Body make(uint64_t id, BodyShape shape, Vec2 pos, bool is_static) {
    Body b;
    b.id = id;
    b.shape = std::move(shape);
    b.pos = pos;
    b.mass = is_static ? 0.0 : 2.0;
    b.is_static = is_static;
    return b;
}

std::vector<BodyPose> poses(const std::vector<Body>& bodies) {
    std::vector<BodyPose> out;
    for (const Body& b : bodies) out.push_back({b.pos, b.angle});
    return out;
}

// A ball of radius 0.5 sunk `overlap` into static ground whose top is y = 0.
struct SunkBall {
    std::vector<Body> bodies;
    // Entry i is the pose of bodies[i] before a test moves the body, so old overlap can be told
    // from predicted overlap.
    std::vector<BodyPose> start;
    std::vector<Contact> contacts;
    explicit SunkBall(double overlap) {
        bodies = {make(10, BoxShape{4, 1}, {0, -0.5}, true),
                  make(11, CircleShape{0.5}, {0.3, 0.5 - overlap}, false)};
        start = poses(bodies);
        contacts = find_contacts(bodies);
    }
};

// 0.0015 lies under the 0.002 of overlap that is let be, so there is neither a push nor an
// allowance.
TEST(PrepareContacts, SmallOldOverlapIsLeftToTheSolver) {
    SunkBall s(0.0015);
    ASSERT_EQ(s.contacts.size(), 1u);
    const auto before = s.bodies;
    prepare_contacts(s.contacts, s.bodies, s.start, {}, inverse_masses(s.bodies));
    EXPECT_EQ(s.bodies, before);
    EXPECT_EQ(s.contacts[0].allowance, 0.0);
}

TEST(PrepareContacts, DeepOldOverlapIsPushedOutByAThirdAndTolerated) {
    SunkBall s(0.1);
    ASSERT_EQ(s.contacts.size(), 1u);
    // Predicted pose sinks another 0.01: the push takes the smaller, older overlap.
    s.bodies[1].pos.y -= 0.01;
    prepare_contacts(s.contacts, s.bodies, s.start, {}, inverse_masses(s.bodies));
    // 0.35 × 0.098 = 0.0343, so the ball ends at 0.4243 and its start pose at 0.4343. Both shift
    // by the same amount, which keeps the motion between them at -0.01. The allowance is the rest:
    // 0.1 - 0.0343 - 0.002 = 0.0637.
    const double push = 0.35 * (0.1 - 0.002);
    EXPECT_NEAR(s.bodies[1].pos.y, 0.4 - 0.01 + push, 1e-12);
    EXPECT_NEAR(s.start[1].pos.y, 0.4 + push, 1e-12);
    EXPECT_NEAR(s.bodies[1].pos.x, 0.3, 1e-15);
    EXPECT_EQ(s.bodies[0].pos, (Vec2{0, -0.5}));  // static ground stays
    EXPECT_NEAR(s.contacts[0].allowance, 0.1 - push - 0.002, 1e-12);
}

TEST(PrepareContacts, PushIsSharedByInverseMass) {
    // Two free boxes of 2 kg and 6 kg overlapping by 0.1 at the start of the substep.
    std::vector<Body> bodies{make(1, BoxShape{1, 1}, {0, 0}, false),
                             make(2, BoxShape{1, 1}, {0.9, 0}, false)};
    bodies[1].mass = 6.0;
    // With rotation locked the push can only shift the boxes, so the distances compare the masses
    // alone: 1/2 against 1/6 gives 3 to 1.
    bodies[0].lock_rotation = bodies[1].lock_rotation = true;
    auto start = poses(bodies);
    auto contacts = find_contacts(bodies);
    ASSERT_EQ(contacts.size(), 2u);
    prepare_contacts(contacts, bodies, start, {}, inverse_masses(bodies));
    const double moved_a = -bodies[0].pos.x, moved_b = bodies[1].pos.x - 0.9;
    EXPECT_NEAR(moved_a / moved_b, 3.0, 1e-9);
    EXPECT_GT(moved_a, 0.0);
}

TEST(PrepareContacts, PinnedPairsNeverCollide) {
    struct Case {
        const char* name;
        std::vector<PinJoint> pins;
        size_t left;
    };
    auto pin = [](Anchor a, Anchor b) {
        PinJoint p;
        p.a = a;
        p.b = b;
        return p;
    };
    const Case cases[] = {
        {"no pin", {}, 2},
        {"pin a-b", {pin(BodyAnchor{1, {}}, BodyAnchor{2, {}})}, 0},
        {"pin b-a", {pin(BodyAnchor{2, {}}, BodyAnchor{1, {}})}, 0},
        {"pin to the world", {pin(BodyAnchor{1, {}}, WorldAnchor{{0, 0}})}, 2},
        {"pin to another body", {pin(BodyAnchor{1, {}}, BodyAnchor{3, {}})}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // Centres 0.999 apart make the unit boxes overlap by 0.001, enough for two contacts but
        // too little for a push.
        scene.bodies = {make(1, BoxShape{1, 1}, {0, 0}, false), make(2, BoxShape{1, 1}, {0.999, 0}, false)};
        scene.pins = c.pins;
        auto start = poses(scene.bodies);
        auto contacts = find_contacts(scene.bodies);
        ASSERT_EQ(contacts.size(), 2u);
        // An excluded pair loses both contacts whichever way round the pin names the bodies; a pin
        // to the world or to body 3 excludes nothing between 1 and 2.
        prepare_contacts(contacts, scene.bodies, start, excluded_pairs(scene), inverse_masses(scene.bodies));
        EXPECT_EQ(contacts.size(), c.left);
    }
}

TEST(PrepareContacts, EveryOldOverlapLeftAfterThePushesIsTolerated) {
    // Pushing one pair apart can drive a body deeper into its other neighbour; whatever overlap the start
    // poses still hold once all pushes are done must be tolerated, or the solver removes it as speed.
    struct Case {
        const char* name;
        std::vector<Body> bodies;
    };
    const Case cases[] = {
        {"row of three",
         {make(1, BoxShape{1, 1}, {0, 0}, false), make(2, BoxShape{1, 1}, {0.5, 0.05}, false),
          make(3, BoxShape{1, 1}, {1.0, -0.05}, false)}},
        {"ball between walls",
         {make(1, BoxShape{1, 4}, {-0.9, 0}, true), make(2, CircleShape{0.5}, {0, 0}, false),
          make(3, BoxShape{1, 4}, {0.9, 0}, true)}},
        {"turned boxes",
         {make(1, BoxShape{1, 1}, {0, 0}, false), make(2, BoxShape{1, 0.5}, {0.4, 0.3}, false),
          make(3, BoxShape{0.6, 0.6}, {0.1, 0.6}, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Body> bodies = c.bodies;
        bodies[1].angle = 0.3;
        std::vector<BodyPose> start = poses(bodies);
        std::vector<Contact> contacts = find_contacts(bodies);
        ASSERT_GE(contacts.size(), 2u);
        prepare_contacts(contacts, bodies, start, {}, inverse_masses(bodies));
        for (const Contact& k : contacts) {
            // The contact's local points are placed by the pushed start poses, not the predicted
            // ones; their distance along the normal is the overlap still there, positive while the
            // bodies overlap.
            const Vec2 a0 = start[k.body_a].pos + rotate(k.local_a, start[k.body_a].angle);
            const Vec2 b0 = start[k.body_b].pos + rotate(k.local_b, start[k.body_b].angle);
            EXPECT_LE(dot(a0 - b0, k.normal) - 0.002, k.allowance + 1e-12);
            // Exactly that overlap, however the pushes went: no depth from before a later push stands.
            EXPECT_EQ(k.allowance, std::max(dot(a0 - b0, k.normal) - 0.002, 0.0));
        }
    }
}

TEST(InverseMass, PerBody) {
    Body b = make(1, BoxShape{2, 1}, {}, false);
    InverseMass inv = body_inverse_mass(b);
    EXPECT_DOUBLE_EQ(inv.mass, 0.5);
    // A box's inertia is m(w² + h²)/12, here 2 × 5 / 12 = 0.833, so the inverse is 1.2.
    EXPECT_DOUBLE_EQ(inv.inertia, 1.0 / (2.0 * 5.0 / 12.0));
    b.lock_rotation = true;
    EXPECT_EQ(body_inverse_mass(b).inertia, 0.0);
    b.mass = 1e-10;
    // Rotation is freed again so that the zero inertia below comes from the tiny mass alone, which
    // counts as immovable.
    b.lock_rotation = false;
    EXPECT_EQ(body_inverse_mass(b).mass, 0.0);
    EXPECT_EQ(body_inverse_mass(b).inertia, 0.0);
    EXPECT_EQ(body_inverse_mass(make(1, BoxShape{2, 1}, {}, true)).mass, 0.0);
    // Lever arm across the direction adds (r × n)² / I.
    EXPECT_DOUBLE_EQ(generalized_inverse_mass({0.5, 2.0}, {0, 1}, {1, 0}), 0.5 + 2.0);
}

}  // namespace
}  // namespace kinora
