#include "physics/detail/joint_bounces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "physics/detail/step_context.h"
#include "physics/solver_threads.h"
#include "support/scenes.h"
#include "tasks/worker_pool.h"

namespace kinora {
namespace {

using testing::add_body;
using testing::add_pin;
using testing::add_rod;
using testing::gravity_scene;
using testing::on;
using testing::run;
using testing::world;

constexpr double kDt = 1.0 / 60.0;
constexpr double kBall = 1.27;     // kg
constexpr double kApproach = 5.0;  // m/s, straight down
constexpr double kBeamLength = 4.0, kBeamHeight = 0.2;

// What holds the host, a 4 × 0.2 m beam lying level at the origin: a pin at its centre to the world; a rod
// from a world point below to its centre, along the blow; or the same pin or rod to a free 2 kg disc, which
// the host then drags along.
enum class Hold { PinToWorld, RodToWorld, PinToDisc, RodToDisc };
constexpr double kDisc = 2.0;  // kg

const char* name(Hold h) {
    switch (h) {
        case Hold::PinToWorld:
            return "pin to the world";
        case Hold::RodToWorld:
            return "rod to the world";
        case Hold::PinToDisc:
            return "pin to a disc";
        case Hold::RodToDisc:
            return "rod to a disc";
    }
    return "";
}

struct Strike {
    Hold hold;
    double host_mass;
    double e;
    bool locked;    // the host's rotation
    double offset;  // where the ball strikes, from the host's centre along it (m)
};

struct Outcome {
    Vec2 ball, host, disc;
    double spin = 0.0;
};

// A 1.27 kg ball at 5 m/s straight down onto the top of the host, frictionless, without gravity; stepped a
// third of a second, long after it has left.
Outcome strike(const Strike& c) {
    Scene s = gravity_scene(0.0);
    Body& host = add_body(s, BoxShape{kBeamLength, kBeamHeight}, {0.0, 0.0}, c.host_mass);
    host.lock_rotation = c.locked;
    Body& ball = add_body(s, CircleShape{0.2}, {c.offset, 0.6}, kBall);
    ball.vel = {0.0, -kApproach};
    for (Body& b : s.bodies) {
        b.restitution = c.e;
        b.mu_s = b.mu_k = 0.0;
    }
    const Anchor centre = on(s.bodies[0]);
    if (c.hold == Hold::PinToDisc || c.hold == Hold::RodToDisc) {
        Body& disc = add_body(s, CircleShape{0.1}, {0.0, -1.0}, kDisc);
        disc.collidable = false;
        const Anchor disc_centre = on(disc), disc_top = on(disc, {0.0, 1.0});
        if (c.hold == Hold::PinToDisc)
            add_pin(s, centre, disc_top);
        else
            add_rod(s, disc_centre, centre, 1.0);
    } else if (c.hold == Hold::PinToWorld) {
        add_pin(s, centre, world({0.0, 0.0}));
    } else {
        add_rod(s, world({0.0, -1.0}), centre, 1.0);
    }
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 0.3, kDt);
    Outcome out{s.bodies[1].vel, s.bodies[0].vel, s.bodies.size() > 2 ? s.bodies[2].vel : Vec2{},
                s.bodies[0].omega};
    return out;
}

std::string describe(const Strike& c) {
    return std::string(name(c.hold)) + ", host " + std::to_string(c.host_mass) + " kg, e " +
           std::to_string(c.e) + (c.locked ? ", rotation locked" : "") + ", " + std::to_string(c.offset) +
           " m off centre";
}

// Struck at its centre, a host held to the world cannot give along the blow: the ball leaves at e times its
// approach, as off a static body, and the host stays. Held to a free disc, host and disc take the blow
// together: the ball and the pair leave as momentum and restitution say for a host of both masses. Met with
// the host's own mass alone, the host's share went back out with the joint's next correction: e = 1 off a
// 1 kg host pinned to the world came back at 0.30, off 80 kg at 0.98; off a 1 kg host pinned to the disc at
// 0.45 m/s where momentum gives 2.03 m/s.
TEST(JointBounces, ABallStruckOnAHeldHostsCentreLeavesAsItsJointsLetTheHostMove) {
    for (const Hold hold : {Hold::PinToWorld, Hold::RodToWorld, Hold::PinToDisc, Hold::RodToDisc}) {
        for (const double mass : {1.0, 8.0, 80.0}) {
            for (const double e : {1.0, 0.5}) {
                for (const bool locked : {false, true}) {
                    const Strike c{hold, mass, e, locked, 0.0};
                    SCOPED_TRACE(describe(c));
                    const Outcome o = strike(c);
                    const bool to_world = hold == Hold::PinToWorld || hold == Hold::RodToWorld;
                    // Up positive: v_ball' = (e·M − m)/(m + M)·v and v_host' = −m·(1 + e)/(m + M)·v, with M
                    // the mass moving with the host (infinite when held to the world).
                    const double moving = mass + kDisc;
                    const double ball =
                        to_world ? e * kApproach : (e * moving - kBall) / (kBall + moving) * kApproach;
                    const double host = to_world ? 0.0 : -kBall * (1.0 + e) / (kBall + moving) * kApproach;
                    const double tolerance = 1e-4 * kApproach;
                    EXPECT_NEAR(o.ball.y, ball, tolerance);
                    EXPECT_NEAR(o.host.y, host, tolerance);
                    EXPECT_NEAR(o.ball.x, 0.0, tolerance);
                    EXPECT_NEAR(o.host.x, 0.0, tolerance);
                    EXPECT_NEAR(o.spin, 0.0, 1e-6);
                    if (!to_world) {
                        EXPECT_NEAR(o.disc.y, host, tolerance);
                        EXPECT_NEAR(kBall * o.ball.y + moving * o.host.y, -kBall * kApproach,
                                    1e-4 * kBall * kApproach);
                    }
                }
            }
        }
    }
}

// Struck 1.5 m or 0.75 m off its middle, a beam pinned there (or held there by a rod along the blow, which
// lets it turn about that point) turns by the blow's moment: angular momentum about the pin, m·v·d =
// m·v′·d + I·ω, and the ball and the struck point parting at e times their approach give the ball's and the
// beam's speeds.
// An 8 kg beam struck at 1.5 m with e = 1 returned the ball at 2.276 m/s and turned at 1.296 rad/s where
// these give 2.891 m/s and 1.406 rad/s. A beam that cannot turn takes the blow as a static body.
TEST(JointBounces, ABallStruckOffABeamsPinLeavesAsAngularMomentumAboutThePinSays) {
    for (const Hold hold : {Hold::PinToWorld, Hold::RodToWorld}) {
        for (const double mass : {1.0, 8.0, 80.0}) {
            for (const double e : {1.0, 0.5}) {
                for (const double d : {1.5, 0.75}) {
                    for (const bool locked : {false, true}) {
                        const Strike c{hold, mass, e, locked, d};
                        SCOPED_TRACE(describe(c));
                        const Outcome o = strike(c);
                        // The beam's inverse mass felt at the struck point along the blow: d²/I.
                        const double inertia =
                            mass * (kBeamLength * kBeamLength + kBeamHeight * kBeamHeight) / 12;
                        const double felt = locked ? 0.0 : d * d / inertia;
                        const double impulse = (1.0 + e) * kApproach / (1.0 / kBall + felt);
                        const double ball = -kApproach + impulse / kBall;
                        const double spin = locked ? 0.0 : -impulse * d / inertia;
                        EXPECT_NEAR(o.ball.y, ball, 1e-3 * kApproach);
                        EXPECT_NEAR(o.spin, spin, 1e-3 * kApproach / d);
                        EXPECT_NEAR(o.host.y, 0.0, 1e-3 * kApproach);
                        // Angular momentum about the pin, from the results alone (a locked beam's lock takes
                        // up the blow's moment).
                        if (!locked) {
                            EXPECT_NEAR(kBall * d * o.ball.y + inertia * o.spin, -kBall * d * kApproach,
                                        1e-3 * kBall * d * kApproach);
                        }
                    }
                }
            }
        }
    }
}

struct Drop {
    bool pinned;  // else static
    double box_mass, e;
    uint32_t substeps;
};

// A 1.27 kg ball dropped 1 m onto a 1 m box, pinned at its centre to the world or static: the height it
// rises to after its first bounce, over the drop (e² when it leaves at e times its approach).
double rebound_share(const Drop& c) {
    Scene s = gravity_scene();
    s.settings.substeps = c.substeps;
    add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.0}, c.box_mass, !c.pinned);
    const double drop = 1.0, touch = 0.5 + 0.2;
    add_body(s, CircleShape{0.2}, {0.0, touch + drop}, kBall);
    for (Body& b : s.bodies) b.restitution = c.e;
    if (c.pinned) add_pin(s, on(s.bodies[0]), world({0.0, 0.0}));
    SceneRuntime rt = new_scene_runtime();
    bool rising = false;
    double apex = 0.0;
    while (rt.sim_time < 3.0) {
        physics_step(s, rt, kDt);
        const Body& ball = s.bodies[1];
        if (!rising) {
            rising = ball.vel.y > 0;
            continue;
        }
        apex = std::max(apex, ball.pos.y - touch);
        if (ball.vel.y < 0) break;
    }
    return apex / drop;
}

// Under gravity, at 8, 32 and 128 substeps, a ball bounces off a box pinned at its centre as high as off a
// static one. The pinned box's speed before the solve holds the substep's gravity, which its pin takes out
// again: the approach measured with it returned the ball e·g·h slower. Bounced off the pinned box as off a
// free one, e = 1 came back at 0.86 (an 8 kg box) and 0.40 (1 kg).
TEST(JointBounces, ADroppedBallReboundsOffACentrePinnedBoxAsHighAsOffAStaticOne) {
    for (const uint32_t substeps : {8u, 32u, 128u}) {
        for (const double mass : {1.0, 8.0, 80.0}) {
            for (const double e : {1.0, 0.5}) {
                SCOPED_TRACE(std::to_string(substeps) + " substeps, box " + std::to_string(mass) + " kg, e " +
                             std::to_string(e));
                const double off_static = rebound_share({false, mass, e, substeps});
                const double off_pinned = rebound_share({true, mass, e, substeps});
                EXPECT_NEAR(off_static, e * e, 0.01 * e * e);
                EXPECT_NEAR(off_pinned, off_static, 1e-3 * off_static);
            }
        }
    }
}

// Beside a settled pile, whose many faces the velocity pass solves group by group (on the pool's threads
// when it has them), a ball dropped 1 m with e = 1 onto the middle of an 8 kg beam pinned there rises back
// as high as off a static box, and balls striking the beam's arms after it end on the very same bits on one
// thread and on four: the bounces on joint-held bodies wait for the groups and are solved on the caller's
// thread, face after face.
TEST(JointBounces, BouncesBesideAGroupedPileMeetTheirJointsOnAnyThreadCount) {
    Scene start = testing::box_pile(200);
    SceneRuntime settle = new_scene_runtime();
    settle.threads.set_count(1);
    run(start, settle, 2.0, kDt);
    const Vec2 pin{40.0, 2.0};
    add_body(start, BoxShape{kBeamLength, kBeamHeight}, pin, 8.0);
    add_pin(start, on(start.bodies.back()), world(pin));
    const double touch = pin.y + kBeamHeight / 2 + 0.2, drop = 1.0;
    const std::size_t centre_ball = start.bodies.size();
    for (const Vec2 at :
         {Vec2{pin.x, touch + drop}, Vec2{pin.x - 1.5, touch + 2.5}, Vec2{pin.x + 1.2, touch + 3.0}}) {
        Body& ball = add_body(start, CircleShape{0.2}, at, kBall);
        ball.restitution = 1.0;
        ball.mu_s = ball.mu_k = 0.0;
    }
    size_t fewest_contacts = SIZE_MAX;
    const ContactProbe probe = [&](const std::vector<Body>&, const std::vector<Contact>& contacts, bool) {
        fewest_contacts = std::min(fewest_contacts, contacts.size());
    };
    Scene alone = start, pooled = start;
    SceneRuntime alone_rt = new_scene_runtime(), pooled_rt = new_scene_runtime();
    alone_rt.threads.set_count(1);
    alone_rt.step_scratch.set_contact_probe(&probe);
    pooled_rt.threads.set_runner(std::make_shared<WorkerPool>(4));
    pooled_rt.threads.set_count(4);
    pooled_rt.threads.force(true);
    pooled_rt.threads.set_least_faces(0);
    bool rising = false;
    double apex = 0.0;
    for (int frame = 0; frame < 90; ++frame) {
        physics_step(alone, alone_rt, kDt);
        physics_step(pooled, pooled_rt, kDt);
        const Body& ball = alone.bodies[centre_ball];
        rising = rising || ball.vel.y > 0;
        if (rising && ball.vel.y >= 0) apex = std::max(apex, ball.pos.y - touch);
    }
    EXPECT_GE(fewest_contacts, kGroupedContacts);  // the pile's faces went group by group in every substep
    EXPECT_NEAR(apex / drop, rebound_share({false, 8.0, 1.0, 32}), 1e-3);
    for (std::size_t i = 0; i < alone.bodies.size(); ++i) {
        SCOPED_TRACE("body " + std::to_string(i));
        const Body &a = alone.bodies[i], &b = pooled.bodies[i];
        EXPECT_EQ(a.pos, b.pos);
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.vel, b.vel);
        EXPECT_EQ(a.omega, b.omega);
    }
}

}  // namespace
}  // namespace kinora
