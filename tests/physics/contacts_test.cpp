/*
 * Checks contact handling at two levels: single functions that mix materials, group contacts into
 * faces and pick a support normal, and whole frames of physics_step held against closed-form
 * mechanics. The frame tests go through SteppedBodies, which loads its body list into a scene,
 * steps it, and copies the bodies, mean forces, support normals and last contacts back out.
 * Incline and Collision each wrap one such stepper with a fixed starting layout and the measures
 * their tests need. The last test hooks a probe into the step and compares its contacts with a
 * brute-force search in every substep.
 */
#include "physics/detail/contacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <random>

#include "collision/contact.h"
#include "model/geometry.h"
#include "physics/detail/step_context.h"
#include "physics/world_step.h"

namespace kinora {
namespace {

// Serves both as the default scene gravity and in the expected forces, so the two cannot drift
// apart.
constexpr double kG = 9.81;

// A scene of bodies alone stepped by physics_step, with the reports the closed forms are checked against.
// The bodies go into the scene before each frame and come back after it, so that tests set them up and
// read them as a list.
struct SteppedBodies {
    std::vector<Body> bodies;
    double gravity = kG;
    // Per body: the mean forces of the last frame, and the normal of what carries it.
    std::vector<Vec2> normal, friction;
    std::vector<std::optional<Vec2>> support;
    std::vector<Contact> contacts;  // of the last substep
    Scene scene;
    SceneRuntime rt = new_scene_runtime();

    // Advances the scene by one frame of dt and refreshes the report lists. Edits made to bodies
    // between calls take effect at the next call, while rt carries over from frame to frame.
    void frame(double dt) {
        // The id follows from the list position, body 0 getting id 1, so normal[i], friction[i]
        // and support[i] below belong to bodies[i]. Reordering the list between frames would hand
        // ids to different bodies.
        for (size_t i = 0; i < bodies.size(); ++i) bodies[i].id = i + 1;
        scene.bodies = bodies;
        scene.settings.gravity = gravity;
        // PairGridKeepsEveryResultOfThePlainLoop counts on 32 substeps a frame; change both
        // together.
        scene.settings.substeps = 32;
        scene.settings.solver_iters = 6;
        physics_step(scene, rt, dt);
        bodies = scene.bodies;
        // The lists are filled by push_back, so without clearing them index i would keep reading
        // the first frame's values.
        normal.clear();
        friction.clear();
        support.clear();
        for (const Body& b : bodies) {
            const BodyReport& r = rt.body_reports.at(b.id);
            normal.push_back(r.normal);
            friction.push_back(r.friction);
            support.push_back(r.support_normal);
        }
        contacts = rt.step_scratch.context().contacts;
    }
};
constexpr double kDt = 1.0 / 60.0;

// A mass of exactly 0 marks the body static; walls, slabs and the ground are made that way.
Body make(BodyShape shape, Vec2 pos, double mass, double angle = 0.0) {
    Body b;
    b.shape = std::move(shape);
    b.pos = pos;
    b.angle = angle;
    b.mass = mass;
    b.is_static = mass == 0.0;
    return b;
}

// Centred half its height below zero, so its top face lies at y = 0 and a 1 m box rests on it at y
// = 0.5.
Body ground() { return make(BoxShape{20, 1}, {0, -0.5}, 0.0); }

TEST(ContactCoefficients, PairRules) {
    struct Case {
        const char* name;
        BodyShape shape_b;
        double mu_a, mu_b, e_a, e_b;
        double mu, e;
    };
    // Friction is the root of the product, √(0.3 · 0.5) = √0.15, and 0 when the product is
    // negative, as with -0.5 · 0.8. A pulley gives 0.02 whatever the 0.9 values say. Restitution
    // is the larger of the two, and a NaN gives way to the other body's number.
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

// Faces that repeat a pair's materials reuse its coefficients: every face must still carry its own pair's, to
// the bit, whether the materials are read off the bodies or numbered once (material_kinds).
TEST(SolverFaces, EachFaceCarriesItsPairsCoefficients) {
    std::vector<Body> bodies;
    // Appends a body at x equal to its index; only its shape and its three material fields matter
    // here.
    const auto add = [&](BodyShape shape, double mu_s, double mu_k, double e) {
        Body b = make(std::move(shape), {static_cast<double>(bodies.size()), 0.0}, 1.0);
        b.mu_s = mu_s;
        b.mu_k = mu_k;
        b.restitution = e;
        bodies.push_back(b);
    };
    // Runs of one material, materials that differ in one field or in the sign of a zero, a pulley, NaN, and
    // more materials than material_kinds searches.
    for (int i = 0; i < 4; ++i) add(BoxShape{1, 1}, 0.6, 0.4, 0.1);
    add(BoxShape{1, 1}, 0.6, 0.4, 0.2);
    add(BoxShape{1, 1}, 0.6, 0.3, 0.1);
    add(BoxShape{1, 1}, 0.0, 0.4, 0.1);
    add(BoxShape{1, 1}, -0.0, 0.4, 0.1);
    add(PulleyShape{0.3}, 0.6, 0.4, 0.1);
    add(BoxShape{1, 1}, 0.6, 0.4, NAN);
    // These 24 differ in mu_s alone, from 0.10 to 0.33, so none matches the 0.6 of the first run.
    for (int i = 0; i < 24; ++i) add(BoxShape{1, 1}, 0.1 + 0.01 * i, 0.4, 0.1);
    // The first material returns after all the others, which the check on the last body's kind
    // relies on.
    for (int i = 0; i < 3; ++i) add(BoxShape{1, 1}, 0.6, 0.4, 0.1);
    // Each neighbour pair touches on one or two points of one normal.
    std::vector<Contact> contacts;
    // An even i gives one contact and an odd i two. The 37 bodies thus make 36 pairs and 54
    // contacts, and the two points of an odd pair must merge into one face.
    for (size_t i = 0; i + 1 < bodies.size(); ++i) {
        for (size_t p = 0; p <= i % 2; ++p) {
            Contact c;
            c.body_a = i;
            c.body_b = i + 1;
            c.normal = {1, 0};
            contacts.push_back(c);
        }
    }
    std::vector<uint32_t> kinds;
    material_kinds(bodies, kinds);
    ASSERT_EQ(kinds.size(), bodies.size());
    // Comparing bit patterns lets NaN equal itself and keeps 0.0 apart from -0.0, neither of which
    // == on doubles would do.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (size_t i = 0; i < bodies.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // Only one direction is checked: bodies with the same number must have identical
            // materials. Equal materials with different numbers would pass this loop, so the two
            // checks after it require sharing for the first run and for its return at the end.
            if (kinds[i] != kinds[j]) continue;
            SCOPED_TRACE(::testing::Message() << "bodies " << j << " and " << i);
            EXPECT_EQ(bits(bodies[i].mu_s), bits(bodies[j].mu_s));
            EXPECT_EQ(bits(bodies[i].mu_k), bits(bodies[j].mu_k));
            EXPECT_EQ(bits(bodies[i].restitution), bits(bodies[j].restitution));
            EXPECT_EQ(bodies[i].shape.index(), bodies[j].shape.index());
        }
    }
    EXPECT_EQ(kinds[0], kinds[1]);
    EXPECT_EQ(kinds[0], kinds[bodies.size() - 1]);
    // One solve reads the materials off the bodies, the other uses the numbers; both must give the
    // same faces in contact order.
    ContactSolve plain, numbered;
    plain.build_faces(contacts, bodies);
    numbered.build_faces(contacts, bodies, kinds);
    for (const ContactSolve* solve : {&plain, &numbered}) {
        ASSERT_EQ(solve->faces.size(), bodies.size() - 1);
        for (size_t f = 0; f < solve->faces.size(); ++f) {
            const SolverFace& face = solve->faces[f];
            SCOPED_TRACE(::testing::Message() << "face " << f);
            EXPECT_EQ(face.a, f);
            EXPECT_EQ(face.b, f + 1);
            const ContactCoefficients k = contact_coefficients(bodies[f], bodies[f + 1]);
            EXPECT_EQ(bits(face.k.mu_s), bits(k.mu_s));
            EXPECT_EQ(bits(face.k.mu_k), bits(k.mu_k));
            EXPECT_EQ(bits(face.k.restitution), bits(k.restitution));
        }
    }
}

// A lower y means a steeper normal. In "steeper replaces" the slot goes from y = 0.9 to 0.8, and
// the later 0.85 is turned down because it is flatter than what is held.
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
        // The offers go in listed order into a slot that starts empty, since the result for
        // near-flat or equally steep normals depends on who came first.
        for (Vec2 v : c.offers) offer_support_normal(slot, v);
        ASSERT_TRUE(slot);
        EXPECT_EQ(*slot, c.kept);
    }
}

TEST(ContactPhysics, BoxRestingOnGroundCarriesItsWeight) {
    SteppedBodies s;
    const double m = 2.0;
    // The box starts exactly touching the ground, so it has no fall to settle before the first
    // frame is measured.
    s.bodies = {ground(), make(BoxShape{1, 1}, {1.0, 0.5}, m)};
    for (Body& b : s.bodies) b.mu_s = b.mu_k = 0.5;
    s.frame(kDt);
    EXPECT_NEAR(s.normal[1].x, 0.0, 1e-9);
    EXPECT_NEAR(s.normal[1].y, m * kG, 1e-6 * m * kG);
    // The ground reports the equal and opposite force: 2 kg gives 19.62 N up on the box and 19.62
    // N down here.
    EXPECT_NEAR(s.normal[0].y, -m * kG, 1e-6 * m * kG);
    EXPECT_NEAR(length(s.friction[1]), 0.0, 1e-9);
    ASSERT_TRUE(s.support[1]);
    EXPECT_EQ(*s.support[1], (Vec2{0, 1}));
    EXPECT_FALSE(s.support[0]);

    for (int f = 0; f < 600; ++f) s.frame(kDt);  // 10 s
    const Body& box = s.bodies[1];
    // Within a micrometre and a microradian after 600 frames.
    EXPECT_NEAR(box.pos.x, 1.0, 1e-6);
    // Height gets a hundred times the sideways tolerance.
    EXPECT_NEAR(box.pos.y, 0.5, 1e-4);
    EXPECT_NEAR(box.angle, 0.0, 1e-6);
    EXPECT_NEAR(length(box.vel), 0.0, 1e-6);
    EXPECT_NEAR(s.normal[1].y, m * kG, 1e-6 * m * kG);
}

// A 1 x 0.4 block on a static slab tilted by theta, both with the same coefficients.
struct Incline {
    SteppedBodies s;
    double theta;
    Vec2 down_slope;
    Incline(double theta_deg, double mu_s, double mu_k) : theta(theta_deg * std::numbers::pi / 180) {
        const double m = 3.0;
        // The offset 0.7 is half the slab's thickness plus half the block's, 0.5 + 0.2, turned
        // with the slab, so the block starts flush on the surface.
        s.bodies = {make(BoxShape{40, 1}, {0, 0}, 0.0, theta),
                    make(BoxShape{1, 0.4}, rotate({0, 0.7}, theta), m, theta)};
        for (Body& b : s.bodies) {
            b.mu_s = mu_s;
            b.mu_k = mu_k;
        }
        // A positive theta raises the slab's right end, so downhill points left and down. The
        // matching surface normal is (-sin θ, cos θ).
        down_slope = {-std::cos(theta), -std::sin(theta)};
    }
    // Signed distance along the slope since `from`; movement perpendicular to the surface does not
    // count.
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
    // In each case tan θ exceeds mu_s, for example tan 30° ≈ 0.58 against 0.4, so the block slips
    // from rest. The last case has no friction at all.
    for (const Case& c : {Case{30, 0.4, 0.3}, Case{35, 0.5, 0.2}, Case{25, 0.0, 0.0}}) {
        SCOPED_TRACE(c.theta_deg);
        Incline inc(c.theta_deg, c.mu_s, c.mu_k);
        const Vec2 start = inc.s.bodies[1].pos;
        const double T = 1.0;
        for (int f = 0; f < 60; ++f) inc.s.frame(kDt);
        // For 30° and mu_k = 0.3 this is 9.81 · (0.5 - 0.26) ≈ 2.36 m/s², so the block covers
        // about 1.18 m in the one second stepped.
        const double a = kG * (std::sin(inc.theta) - c.mu_k * std::cos(inc.theta));
        EXPECT_NEAR(inc.travelled(start), 0.5 * a * T * T, 0.01 * 0.5 * a * T * T);
        EXPECT_NEAR(dot(inc.s.bodies[1].vel, inc.down_slope), a * T, 0.01 * a * T);
        const double m = inc.s.bodies[1].mass;
        EXPECT_NEAR(length(inc.s.friction[1]), c.mu_k * m * kG * std::cos(inc.theta), 1e-3 * m * kG);
    }
}

// Two circles of radius 0.5 and mass 1 without gravity, the first one moving. They touch when
// their centres are 1 m apart.
struct Collision {
    SteppedBodies s;
    Collision(Vec2 b_pos, Vec2 v, double e) {
        s.gravity = 0.0;
        s.bodies = {make(CircleShape{0.5}, {0, 0}, 1.0), make(CircleShape{0.5}, b_pos, 1.0)};
        s.bodies[0].vel = v;
        for (Body& b : s.bodies) b.restitution = e;
    }
    // Both masses are 1, so the plain sum of velocities is the momentum; energy() likewise leaves
    // the mass out.
    Vec2 momentum() const { return s.bodies[0].vel + s.bodies[1].vel; }
    double energy() const { return 0.5 * (length_sq(s.bodies[0].vel) + length_sq(s.bodies[1].vel)); }
};

TEST(ContactPhysics, HeadOnCollisionOfEqualCircles) {
    // v_a' = v (1 - e) / 2, v_b' = v (1 + e) / 2.
    for (double e : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(e);
        Collision c({2, 0}, {3, 0}, e);
        // The 1 m gap closes in 1/3 s at 3 m/s, so the hit falls well within this second. With e =
        // 0.5 the circles leave at 0.75 and 2.25 m/s.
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
    // For equal masses, conserved momentum and energy force a right angle whatever the line of
    // centres, hence the tight tolerance. The speeds, 1.6 and 1.2 m/s, and the direction of vb
    // depend on the exact angle at impact and get a looser one.
    EXPECT_NEAR(dot(va, vb), 0.0, 1e-9);
    EXPECT_NEAR(length(vb), v * std::cos(phi), 0.01 * v);
    EXPECT_NEAR(length(va), v * std::sin(phi), 0.01 * v);
    EXPECT_NEAR(std::atan2(vb.y, vb.x), phi, 0.01);
}

TEST(ContactPhysics, SlowContactsDoNotBounce) {
    // 0.2 m/s is under the 0.25 m/s bounce threshold, 2 m/s is over it.
    for (double v : {0.2, 2.0}) {
        SCOPED_TRACE(v);
        // The gap is half a frame's travel at speed v, so the single frame below contains the
        // impact. Afterwards 2 m/s should separate at 0.65 · 2 = 1.3 m/s, and 0.2 m/s at nothing.
        Collision c({1.0 + v / 120, 0}, {v, 0}, 0.65);
        c.s.frame(kDt);
        const double rel = c.s.bodies[1].vel.x - c.s.bodies[0].vel.x;
        EXPECT_NEAR(rel, v > 0.25 ? 0.65 * v : 0.0, 1e-9);
    }
}

TEST(ContactPhysics, RotationLockedBodyKeepsItsAngleWhenHitOffCentre) {
    SteppedBodies s;
    s.gravity = 0.0;
    // The circle flies at y = 0.4, inside the box's half height of 0.5, so it strikes the side
    // face well above the centre and would turn a free box.
    s.bodies = {make(CircleShape{0.3}, {-1, 0.4}, 1.0), make(BoxShape{1, 1}, {0, 0}, 1.0)};
    s.bodies[0].vel = {4, 0};
    s.bodies[0].restitution = 0.5;
    s.bodies[0].mu_s = s.bodies[1].mu_s = s.bodies[0].mu_k = s.bodies[1].mu_k = 0.5;
    s.bodies[1].lock_rotation = true;
    for (int f = 0; f < 30; ++f) s.frame(kDt);
    // Exact zeros are required, not small values: a locked body must gain no rotation. The speed
    // check after them proves that the hit took place.
    EXPECT_EQ(s.bodies[1].angle, 0.0);
    EXPECT_EQ(s.bodies[1].omega, 0.0);
    EXPECT_GT(s.bodies[1].vel.x, 0.5);
}

// A busy pile stepped with the step's own detection (the frame's pairs from the pair grid): in every substep
// the plain loop over all pairs finds the very same contacts on the same poses, so it would give the very
// same poses.
TEST(ContactPhysics, PairGridKeepsEveryResultOfThePlainLoop) {
    // The fixed seed makes each run of a build drop the same pile.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    SteppedBodies grid;
    grid.bodies.push_back(ground());
    // The walls' inner faces are at x = ±3.5, and the bodies start with centres between -3 and 3.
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
    size_t substeps = 0, touching = 0;
    // Called with the step's poses and contacts. An ASSERT in here only leaves the lambda, so the
    // frame loop below tests HasFatalFailure to stop. The probe is handed over by address and must
    // outlive the stepping.
    const ContactProbe probe = [&](const std::vector<Body>& bodies, const std::vector<Contact>& got, bool) {
        std::vector<Contact> plain;
        ASSERT_TRUE(find_contacts(bodies, build_colliders(bodies), plain, PairSearch::AllPairs));
        ++substeps;
        touching += got.size();
        ASSERT_EQ(got.size(), plain.size()) << "substep " << substeps;
        for (size_t k = 0; k < plain.size(); ++k) {
            // Compares raw bytes up to the sticking field, so contacts must agree to the bit and
            // in order; sticking and anything after it are left out.
            ASSERT_EQ(std::memcmp(&got[k], &plain[k], offsetof(Contact, sticking)), 0)
                << "substep " << substeps << ", contact " << k;
        }
    };
    grid.rt.step_scratch.set_contact_probe(&probe);
    for (int f = 0; f < 90 && !HasFatalFailure(); ++f) grid.frame(kDt);
    // The probe must have run once per substep, 2880 times, and have seen some contacts; otherwise
    // the comparisons could pass without testing anything.
    EXPECT_EQ(substeps, 90u * 32u);
    EXPECT_GT(touching, 0u);
}

}  // namespace
}  // namespace kinora
