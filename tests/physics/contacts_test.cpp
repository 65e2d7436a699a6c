#include "physics/detail/contacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "model/geometry.h"
#include "physics/contact_stepper.h"

namespace kinora {
namespace {

using testing::ContactStepper;
constexpr double kG = 9.81;
constexpr double kDt = 1.0 / 60.0;

Body make(BodyShape shape, Vec2 pos, double mass, double angle = 0.0) {
    Body b;
    b.shape = std::move(shape);
    b.pos = pos;
    b.angle = angle;
    b.mass = mass;
    b.is_static = mass == 0.0;
    return b;
}

Body ground() { return make(BoxShape{20, 1}, {0, -0.5}, 0.0); }

TEST(ContactCoefficients, PairRules) {
    struct Case {
        const char* name;
        BodyShape shape_b;
        double mu_a, mu_b, e_a, e_b;
        double mu, e;
    };
    const Case cases[] = {
        {"geometric mean", BoxShape{1, 1}, 0.3, 0.5, 0.0, 0.95, std::sqrt(0.15), 0.95},
        {"one frictionless", BoxShape{1, 1}, 0.0, 0.8, 0.0, 0.0, 0.0, 0.0},
        {"negative product", BoxShape{1, 1}, -0.5, 0.8, 0.2, 0.1, 0.0, 0.2},
        {"pulley", PulleyShape{0.3}, 0.9, 0.9, 0.0, 0.0, 0.02, 0.0},
        {"undefined restitution", BoxShape{1, 1}, 0.5, 0.5, NAN, 0.4, 0.5, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Body a = make(BoxShape{1, 1}, {}, 1.0), b = make(c.shape_b, {}, 1.0);
        a.mu_s = a.mu_k = c.mu_a;
        b.mu_s = b.mu_k = c.mu_b;
        a.restitution = c.e_a;
        b.restitution = c.e_b;
        const ContactCoefficients k = contact_coefficients(a, b);
        EXPECT_DOUBLE_EQ(k.mu_s, c.mu);
        EXPECT_DOUBLE_EQ(k.mu_k, c.mu);
        EXPECT_DOUBLE_EQ(k.restitution, c.e);
    }
}

TEST(OfferSupportNormal, SteepestWinsNearFlatOnlyFillsAnEmptySlot) {
    const double c20 = std::cos(20 * std::numbers::pi / 180), s20 = std::sin(20 * std::numbers::pi / 180);
    struct Case {
        const char* name;
        std::vector<Vec2> offers;
        Vec2 kept;
    };
    const Case cases[] = {
        {"flat then slope", {{0, 1}, {-s20, c20}}, {-s20, c20}},
        {"slope then flat", {{-s20, c20}, {0, 1}}, {-s20, c20}},
        {"two near-flat: first stays", {{0.05, 0.9987}, {0, 1}}, {0.05, 0.9987}},
        {"0.996 counts as near-flat", {{0.3, 0.996}, {0.2, 0.9965}}, {0.3, 0.996}},
        {"steeper replaces", {{0.3, 0.9}, {0.6, 0.8}, {0.5, 0.85}}, {0.6, 0.8}},
        {"equal y: earlier stays", {{0.6, 0.8}, {-0.6, 0.8}}, {0.6, 0.8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Vec2> slot;
        for (Vec2 v : c.offers) offer_support_normal(slot, v);
        ASSERT_TRUE(slot);
        EXPECT_EQ(*slot, c.kept);
    }
}

TEST(ContactPhysics, BoxRestingOnGroundCarriesItsWeight) {
    ContactStepper s;
    const double m = 2.0;
    s.bodies = {ground(), make(BoxShape{1, 1}, {1.0, 0.5}, m)};
    for (Body& b : s.bodies) b.mu_s = b.mu_k = 0.5;
    s.frame(kDt);
    EXPECT_NEAR(s.normal[1].x, 0.0, 1e-9);
    EXPECT_NEAR(s.normal[1].y, m * kG, 1e-6 * m * kG);
    EXPECT_NEAR(s.normal[0].y, -m * kG, 1e-6 * m * kG);
    EXPECT_NEAR(length(s.friction[1]), 0.0, 1e-9);
    ASSERT_TRUE(s.support[1]);
    EXPECT_EQ(*s.support[1], (Vec2{0, 1}));
    EXPECT_FALSE(s.support[0]);

    for (int f = 0; f < 600; ++f) s.frame(kDt);  // 10 s
    const Body& box = s.bodies[1];
    // Within a micrometre and a microradian after 600 frames.
    EXPECT_NEAR(box.pos.x, 1.0, 1e-6);
    EXPECT_NEAR(box.pos.y, 0.5, 1e-4);
    EXPECT_NEAR(box.angle, 0.0, 1e-6);
    EXPECT_NEAR(length(box.vel), 0.0, 1e-6);
    EXPECT_NEAR(s.normal[1].y, m * kG, 1e-6 * m * kG);
}

// A 1 x 0.4 block on a static slab tilted by theta, both with the same coefficients.
struct Incline {
    ContactStepper s;
    double theta;
    Vec2 down_slope;
    Incline(double theta_deg, double mu_s, double mu_k) : theta(theta_deg * std::numbers::pi / 180) {
        const double m = 3.0;
        s.bodies = {make(BoxShape{40, 1}, {0, 0}, 0.0, theta),
                    make(BoxShape{1, 0.4}, rotate({0, 0.7}, theta), m, theta)};
        for (Body& b : s.bodies) {
            b.mu_s = mu_s;
            b.mu_k = mu_k;
        }
        down_slope = {-std::cos(theta), -std::sin(theta)};
    }
    double travelled(Vec2 from) const { return dot(s.bodies[1].pos - from, down_slope); }
};

TEST(ContactPhysics, BlockSticksBelowTheFrictionAngle) {
    Incline inc(20, 0.6, 0.5);  // tan 20° ≈ 0.36 < 0.6
    const Vec2 start = inc.s.bodies[1].pos;
    const double m = inc.s.bodies[1].mass;
    for (int f = 0; f < 120; ++f) inc.s.frame(kDt);
    EXPECT_LT(std::abs(inc.travelled(start)), 1e-5);
    for (const Contact& c : inc.s.contacts) EXPECT_TRUE(c.sticking);
    // Static friction holds m g sin θ up the slope; the normal force is m g cos θ.
    EXPECT_NEAR(dot(inc.s.friction[1], -inc.down_slope), m * kG * std::sin(inc.theta), 1e-3 * m * kG);
    EXPECT_NEAR(length(inc.s.normal[1]), m * kG * std::cos(inc.theta), 1e-3 * m * kG);
    ASSERT_TRUE(inc.s.support[1]);
    EXPECT_NEAR(inc.s.support[1]->x, -std::sin(inc.theta), 1e-9);
    EXPECT_NEAR(inc.s.support[1]->y, std::cos(inc.theta), 1e-9);
}

TEST(ContactPhysics, BlockSlidesAboveTheFrictionAngleWithKineticFriction) {
    struct Case {
        double theta_deg, mu_s, mu_k;
    };
    for (const Case& c : {Case{30, 0.4, 0.3}, Case{35, 0.5, 0.2}, Case{25, 0.0, 0.0}}) {
        SCOPED_TRACE(c.theta_deg);
        Incline inc(c.theta_deg, c.mu_s, c.mu_k);
        const Vec2 start = inc.s.bodies[1].pos;
        const double T = 1.0;
        for (int f = 0; f < 60; ++f) inc.s.frame(kDt);
        const double a = kG * (std::sin(inc.theta) - c.mu_k * std::cos(inc.theta));
        EXPECT_NEAR(inc.travelled(start), 0.5 * a * T * T, 0.01 * 0.5 * a * T * T);
        EXPECT_NEAR(dot(inc.s.bodies[1].vel, inc.down_slope), a * T, 0.01 * a * T);
        const double m = inc.s.bodies[1].mass;
        EXPECT_NEAR(length(inc.s.friction[1]), c.mu_k * m * kG * std::cos(inc.theta), 1e-3 * m * kG);
    }
}

struct Collision {
    ContactStepper s;
    Collision(Vec2 b_pos, Vec2 v, double e) {
        s.gravity = 0.0;
        s.bodies = {make(CircleShape{0.5}, {0, 0}, 1.0), make(CircleShape{0.5}, b_pos, 1.0)};
        s.bodies[0].vel = v;
        for (Body& b : s.bodies) b.restitution = e;
    }
    Vec2 momentum() const { return s.bodies[0].vel + s.bodies[1].vel; }
    double energy() const { return 0.5 * (length_sq(s.bodies[0].vel) + length_sq(s.bodies[1].vel)); }
};

TEST(ContactPhysics, HeadOnCollisionOfEqualCircles) {
    // v_a' = v (1 - e) / 2, v_b' = v (1 + e) / 2.
    for (double e : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(e);
        Collision c({2, 0}, {3, 0}, e);
        for (int f = 0; f < 60; ++f) c.s.frame(kDt);
        // Velocities are rebuilt from pose changes, so momentum holds to rounding of (x - x0) / h.
        EXPECT_NEAR(c.momentum().x, 3.0, 1e-9);
        EXPECT_NEAR(c.momentum().y, 0.0, 1e-9);
        EXPECT_NEAR(c.s.bodies[0].vel.x, 3.0 * (1 - e) / 2, 1e-9);
        EXPECT_NEAR(c.s.bodies[1].vel.x, 3.0 * (1 + e) / 2, 1e-9);
    }
    Collision elastic({2, 0}, {3, 0}, 1.0);
    for (int f = 0; f < 60; ++f) elastic.s.frame(kDt);
    EXPECT_NEAR(elastic.energy(), 4.5, 1e-9);
}

TEST(ContactPhysics, GlancingElasticCollisionLeavesPerpendicularVelocities) {
    // Impact parameter 0.6 with radii 0.5: the line of centres at impact is at 36.87° (sin = 0.6).
    const double v = 2.0, phi = std::asin(0.6);
    Collision c({2.5, 0.6}, {v, 0}, 1.0);
    for (int f = 0; f < 60; ++f) c.s.frame(kDt);
    const Vec2 va = c.s.bodies[0].vel, vb = c.s.bodies[1].vel;
    EXPECT_NEAR(c.momentum().x, v, 1e-9);
    EXPECT_NEAR(c.momentum().y, 0.0, 1e-9);
    EXPECT_NEAR(c.energy(), 0.5 * v * v, 1e-9);
    EXPECT_NEAR(dot(va, vb), 0.0, 1e-9);
    EXPECT_NEAR(length(vb), v * std::cos(phi), 0.01 * v);
    EXPECT_NEAR(length(va), v * std::sin(phi), 0.01 * v);
    EXPECT_NEAR(std::atan2(vb.y, vb.x), phi, 0.01);
}

TEST(ContactPhysics, SlowContactsDoNotBounce) {
    // 0.2 m/s is under the 0.25 m/s bounce threshold, 2 m/s is over it.
    for (double v : {0.2, 2.0}) {
        SCOPED_TRACE(v);
        Collision c({1.0 + v / 120, 0}, {v, 0}, 0.65);
        c.s.frame(kDt);
        const double rel = c.s.bodies[1].vel.x - c.s.bodies[0].vel.x;
        EXPECT_NEAR(rel, v > 0.25 ? 0.65 * v : 0.0, 1e-9);
    }
}

TEST(ContactPhysics, RotationLockedBodyKeepsItsAngleWhenHitOffCentre) {
    ContactStepper s;
    s.gravity = 0.0;
    s.bodies = {make(CircleShape{0.3}, {-1, 0.4}, 1.0), make(BoxShape{1, 1}, {0, 0}, 1.0)};
    s.bodies[0].vel = {4, 0};
    s.bodies[0].restitution = 0.5;
    s.bodies[0].mu_s = s.bodies[1].mu_s = s.bodies[0].mu_k = s.bodies[1].mu_k = 0.5;
    s.bodies[1].lock_rotation = true;
    for (int f = 0; f < 30; ++f) s.frame(kDt);
    EXPECT_EQ(s.bodies[1].angle, 0.0);
    EXPECT_EQ(s.bodies[1].omega, 0.0);
    EXPECT_GT(s.bodies[1].vel.x, 0.5);
}

// A busy pile run with the pair grid and with the plain pair loop must give the very same poses.
TEST(ContactPhysics, PairGridKeepsEveryResultOfThePlainLoop) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    ContactStepper grid;
    grid.bodies.push_back(ground());
    grid.bodies.push_back(make(BoxShape{1, 8}, {-4, 4}, 0.0));
    grid.bodies.push_back(make(BoxShape{1, 8}, {4, 4}, 0.0));
    for (int i = 0; i < 80; ++i) {
        const Vec2 pos{u(rng) * 6 - 3, 0.5 + u(rng) * 10};
        Body b = i % 3 == 0   ? make(CircleShape{0.2 + 0.2 * u(rng)}, pos, 1.0)
                 : i % 3 == 1 ? make(BoxShape{0.3 + 0.5 * u(rng), 0.3 + 0.3 * u(rng)}, pos, 1.5, u(rng) * 3)
                              : make(RampShape{0.8, 0.5, false}, pos, 1.0, u(rng));
        b.mu_s = 0.6;
        b.mu_k = 0.4;
        b.restitution = 0.3;
        grid.bodies.push_back(b);
    }
    ContactStepper plain = grid;
    plain.search = PairSearch::AllPairs;
    for (int f = 0; f < 90; ++f) {
        grid.frame(kDt);
        plain.frame(kDt);
    }
    ASSERT_EQ(grid.bodies.size(), plain.bodies.size());
    for (size_t i = 0; i < grid.bodies.size(); ++i) {
        EXPECT_EQ(grid.bodies[i].pos, plain.bodies[i].pos) << "body " << i;
        EXPECT_EQ(grid.bodies[i].angle, plain.bodies[i].angle) << "body " << i;
        EXPECT_EQ(grid.bodies[i].vel, plain.bodies[i].vel) << "body " << i;
    }
    EXPECT_EQ(grid.normal, plain.normal);
}

}  // namespace
}  // namespace kinora

namespace kinora {
namespace {

Contact touching(size_t a, size_t b, Vec2 normal) {
    Contact c;
    c.body_a = a;
    c.body_b = b;
    c.normal = normal;
    return c;
}

// Faces of a random pile-like graph (static bodies 0 and 1 touch many): every face lands in exactly one
// group, a group keeps list order, no two groups of a colour share a moving body, and each group waits for
// exactly the last group before it (after it, for the backward direction) that moves each of its bodies.
TEST(GroupFaces, NoColourSharesAMovingBodyAndWaitsFollowTheOrder) {
    std::mt19937 rng(7);
    std::vector<Body> bodies;
    for (int i = 0; i < 60; ++i) bodies.push_back(make(BoxShape{1, 1}, {}, i < 2 ? 0.0 : 1.0));
    std::vector<Contact> contacts;
    for (size_t a = 0; a < bodies.size(); ++a) {
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (std::uniform_int_distribution<int>(0, 9)(rng) != 0 && a > 1) continue;
            // One or two points per face; a pair may touch on two faces of different normals.
            const int points = std::uniform_int_distribution<int>(1, 2)(rng);
            for (int p = 0; p < points; ++p) contacts.push_back(touching(a, b, {0, 1}));
            if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
                contacts.push_back(touching(a, b, {1, 0}));
        }
    }
    FaceGroups groups;
    group_faces(contacts, bodies, groups);
    std::vector<size_t> firsts;
    for (size_t first = 0; first < contacts.size();) {
        firsts.push_back(first);
        size_t k = first + 1;
        while (k < contacts.size() && contacts[k].body_a == contacts[first].body_a &&
               contacts[k].body_b == contacts[first].body_b &&
               dot(contacts[k].normal, contacts[first].normal) > 0.9999)
            ++k;
        first = k;
    }
    std::vector<size_t> sorted = groups.faces;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, firsts);
    const size_t count = groups.group_begin.size() - 1;
    ASSERT_GE(count, 2u);
    EXPECT_EQ(groups.group_begin.back(), groups.faces.size());
    ASSERT_GE(groups.colour_begin.size(), 2u);
    EXPECT_EQ(groups.colour_begin.back(), count);
    auto moves = [&](size_t g, size_t body) {
        for (uint32_t e = groups.group_begin[g]; e < groups.group_begin[g + 1]; ++e) {
            const Contact& c = contacts[groups.faces[e]];
            if (c.body_a == body || c.body_b == body) return true;
        }
        return false;
    };
    for (size_t g = 0; g < count; ++g) {
        EXPECT_LE(groups.group_begin[g + 1] - groups.group_begin[g], face_group_size(firsts.size()));
        for (uint32_t e = groups.group_begin[g] + 1; e < groups.group_begin[g + 1]; ++e)
            EXPECT_LT(groups.faces[e - 1], groups.faces[e]);
    }
    for (size_t colour = 0; colour + 1 < groups.colour_begin.size(); ++colour) {
        for (size_t g = groups.colour_begin[colour]; g < groups.colour_begin[colour + 1]; ++g) {
            for (size_t h = g + 1; h < groups.colour_begin[colour + 1]; ++h) {
                for (size_t body = 2; body < bodies.size(); ++body)
                    EXPECT_FALSE(moves(g, body) && moves(h, body)) << "colour " << colour << ", body " << body;
            }
        }
    }
    // The waits, against a plain search.
    for (size_t g = 0; g < count; ++g) {
        std::vector<uint32_t> before, after;
        for (size_t body = 2; body < bodies.size(); ++body) {
            if (!moves(g, body)) continue;
            for (size_t o = g; o-- > 0;) {
                if (moves(o, body)) {
                    before.push_back(static_cast<uint32_t>(o));
                    break;
                }
            }
            for (size_t o = g + 1; o < count; ++o) {
                if (moves(o, body)) {
                    after.push_back(static_cast<uint32_t>(o));
                    break;
                }
            }
        }
        for (auto* list : {&before, &after}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        std::vector<uint32_t> waits(groups.waits.begin() + groups.wait_begin[g],
                                    groups.waits.begin() + groups.wait_begin[g + 1]);
        std::vector<uint32_t> back(groups.back_waits.begin() + groups.back_wait_begin[g],
                                   groups.back_waits.begin() + groups.back_wait_begin[g + 1]);
        std::sort(waits.begin(), waits.end());
        std::sort(back.begin(), back.end());
        EXPECT_EQ(waits, before) << "group " << g;
        EXPECT_EQ(back, after) << "group " << g;
    }
}

// A resting pile touches on the same faces substep after substep, and its groups are kept; whatever changes
// in what the grouping reads (a face gone, a pair touching anew, a body made static) regroups, and the
// groups always come out as a fresh grouping gives them.
TEST(GroupFaces, KeptGroupsAreAlwaysThoseOfAFreshGrouping) {
    std::mt19937 rng(3);
    std::vector<Body> bodies;
    for (int i = 0; i < 40; ++i) bodies.push_back(make(BoxShape{1, 1}, {}, i < 2 ? 0.0 : 1.0));
    std::vector<Contact> contacts;
    for (size_t a = 0; a < bodies.size(); ++a) {
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (std::uniform_int_distribution<int>(0, 6)(rng) != 0 && a > 1) continue;
            contacts.push_back(touching(a, b, {0, 1}));
            contacts.push_back(touching(a, b, {0, 1}));
        }
    }
    auto same = [](const FaceGroups& x, const FaceGroups& y) {
        return x.faces == y.faces && x.face_of == y.face_of && x.group_begin == y.group_begin &&
               x.colour_begin == y.colour_begin && x.place == y.place && x.size == y.size &&
               x.wait_begin == y.wait_begin && x.waits == y.waits && x.back_wait_begin == y.back_wait_begin &&
               x.back_waits == y.back_waits && x.share_of == y.share_of && x.shared == y.shared &&
               x.shares.size() == y.shares.size();
    };
    FaceGroups kept;
    const auto check = [&](const char* what) {
        ContactSolve solve;
        solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
        regroup_faces(solve, kept);
        FaceGroups fresh;
        group_faces(solve, fresh);
        EXPECT_TRUE(same(kept, fresh)) << what;
    };
    check("first");
    check("the same faces again");
    contacts.pop_back();
    check("one point fewer");
    contacts.erase(contacts.begin() + 10, contacts.begin() + 12);
    check("a face fewer");
    contacts.push_back(touching(bodies.size() - 2, bodies.size() - 1, {0, 1}));
    check("a pair touching anew");
    bodies[5].is_static = true;
    check("a body made static");
}

}  // namespace
}  // namespace kinora
