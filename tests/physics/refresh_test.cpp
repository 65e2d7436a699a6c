/*
 * Checks what refresh_runtime derives from a scene as it stands: the forces, supports, link
 * reports and energies it writes into a SceneRuntime. The tests build a small scene, refresh a new
 * runtime and compare the reports with closed forms; some pass scene and runtime on to
 * weight_decomposition, which therefore has to come after the refresh. Only one test advances the
 * clock with physics_step, to tell a refresh at time zero from a later one. The global allocation
 * functions are replaced so that the crowded-scene test can count the bytes a refresh asks for,
 * through a thread-local pointer that stays null elsewhere.
 */
#include "physics/refresh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <utility>

#include "collision/contact.h"
#include "physics/previews.h"
#include "support/scenes.h"

// Bytes asked of operator new on this thread while a test points this at its counter.
static thread_local std::size_t* counted_bytes = nullptr;

// Replaces the allocator for the whole test binary, so it has to work as an ordinary operator new
// when no counter is set. Sizes are only added, never taken off on delete: the counter gives the
// total asked for, not the memory in use.
void* operator new(std::size_t size) {
    if (counted_bytes != nullptr) *counted_bytes += size;
    // malloc(0) may return null, which would be taken for exhausted memory here; asking for one
    // byte avoids that.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The non-throwing form too (std::stable_sort's buffer takes it): left to the sanitizer's own, its blocks
// would come back through the free() below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counted_bytes != nullptr) *counted_bytes += size;
    return std::malloc(size == 0 ? 1 : size);
}
// Blocks from the operators above come from malloc, so each form of delete has to hand them to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kinora {
namespace {

using testing::add_ball;
using testing::add_body;
using testing::add_pin;
using testing::add_rod;
using testing::add_spring;
using testing::gravity_scene;
using testing::on;
using testing::world;

constexpr double kPi = std::numbers::pi;
constexpr double kG = 9.81;

TEST(RefreshRuntime, BoxOnLevelGroundHasWeightAndFlatSupport) {
    Scene s = gravity_scene();
    add_body(s, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    // The box's underside is at 0.49 - 0.5 = -0.01, 1 cm inside the ground whose top is at y = 0,
    // so the pair is in contact.
    const Body& box = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.49}, 3.0);
    const uint64_t id = box.id;
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(s, rt);
    const BodyReport& r = rt.body_reports.at(id);
    EXPECT_EQ(r.gravity, (Vec2{0.0, -3.0 * kG}));
    // A refresh finds the contact and its direction but reports no contact force: the normal stays
    // zero, and net force and acceleration are those of free fall although the box is supported.
    EXPECT_EQ(r.normal, Vec2{});
    EXPECT_EQ(r.net, r.gravity);
    EXPECT_NEAR(r.accel.y, -kG, 1e-12);
    ASSERT_TRUE(r.support_normal.has_value());
    EXPECT_NEAR(r.support_normal->y, 1.0, 1e-12);
    // On level support the weight has no tangential part, so there is no split to give.
    EXPECT_FALSE(weight_decomposition(s, s.bodies[1], rt).has_value());
    EXPECT_FALSE(rt.body_reports.at(s.bodies[0].id).support_normal.has_value());
    // Heights count from y = 0, and the static ground adds nothing: its mass of 1 at y = -0.5
    // would otherwise take off about 4.9 J.
    EXPECT_NEAR(rt.ep_grav, 3.0 * kG * 0.49, 1e-12);
    ASSERT_TRUE(rt.e0.has_value());
    EXPECT_DOUBLE_EQ(*rt.e0, rt.total_energy());
}

// A block on an incline of angle θ: |Wn| = |W|·cos θ, |Wt| = |W|·sin θ.
TEST(RefreshRuntime, BlockOnAnInclineSplitsItsWeight) {
    for (const double deg : {15.0, 30.0, 50.0}) {
        const double th = deg * kPi / 180.0;
        Scene s = gravity_scene();
        Body& slope = add_body(s, BoxShape{10.0, 1.0}, {0.0, 0.0}, 1.0, /*is_static=*/true);
        slope.angle = th;
        // The slab's upward face normal, (0, 1) turned by th. The block's centre lies along it at
        // half the slab's thickness plus half the block's height, less 1 cm of overlap to make
        // contact: 0.74 m.
        const Vec2 n{-std::sin(th), std::cos(th)};
        Body& block = add_body(s, BoxShape{1.0, 0.5}, n * (0.5 + 0.25 - 0.01), 2.0);
        block.angle = th;
        SceneRuntime rt = new_scene_runtime();
        refresh_runtime(s, rt);
        const auto& support = rt.body_reports.at(s.bodies[1].id).support_normal;
        ASSERT_TRUE(support.has_value()) << deg;
        EXPECT_NEAR(support->x, n.x, 1e-9) << deg;
        EXPECT_NEAR(support->y, n.y, 1e-9) << deg;
        const auto split = weight_decomposition(s, s.bodies[1], rt);
        ASSERT_TRUE(split.has_value()) << deg;
        const double w = 2.0 * kG;
        // At 30° the weight of 19.62 N splits into 16.99 N along the normal and 9.81 N along the
        // slope.
        EXPECT_NEAR(split->alpha, th, 1e-9) << deg;
        EXPECT_NEAR(length(split->normal), w * std::cos(th), 1e-9) << deg;
        EXPECT_NEAR(length(split->tangential), w * std::sin(th), 1e-9) << deg;
        // The normal part presses into the slope.
        EXPECT_LT(dot(split->normal, n), 0.0);
    }
}

TEST(RefreshRuntime, PendulumBobSplitsAlongItsRod) {
    struct Case {
        double theta_deg;
        bool has_split;
    };
    // The angle is measured from the vertical. A bob hanging straight down has its whole weight
    // along the rod, so no split is expected at 0°.
    for (const Case c : {Case{30.0, true}, Case{60.0, true}, Case{0.0, false}}) {
        const double th = c.theta_deg * kPi / 180.0;
        Scene s = gravity_scene();
        const Body& bob = add_ball(s, {std::sin(th), -std::cos(th)}, 1.0);
        add_rod(s, world({0.0, 0.0}), on(bob), 1.0);
        SceneRuntime rt = new_scene_runtime();
        refresh_runtime(s, rt);
        const auto split = weight_decomposition(s, s.bodies[0], rt);
        ASSERT_EQ(split.has_value(), c.has_split) << c.theta_deg;
        if (split) {
            EXPECT_NEAR(split->alpha, th, 1e-9) << c.theta_deg;
        }
    }
}

TEST(RefreshRuntime, BobOnATautCableSplitsAlongTheRope) {
    struct Case {
        double theta_deg, slack;
        bool has_split;
    };
    // The bob is always 1 m from the anchor. With 0.5 of slack the rope is 1.5 m long and not
    // taut, so it carries nothing and gives no direction to split along.
    for (const Case c : {Case{30.0, 0.0, true}, Case{45.0, 0.0, true}, Case{30.0, 0.5, false}}) {
        const double th = c.theta_deg * kPi / 180.0;
        Scene s = gravity_scene();
        const Body& bob = add_ball(s, {std::sin(th), -std::cos(th)}, 1.0);
        Cable cable;
        cable.id = take_id(s);
        cable.a = WorldAnchor{{0.0, 0.0}};
        cable.b = BodyAnchor{bob.id, {}};
        cable.length = 1.0 + c.slack;
        s.cables.push_back(cable);
        SceneRuntime rt = new_scene_runtime();
        refresh_runtime(s, rt);
        EXPECT_EQ(rt.cable_reports.at(cable.id).taut, c.slack == 0.0);
        const auto split = weight_decomposition(s, s.bodies[0], rt);
        ASSERT_EQ(split.has_value(), c.has_split) << c.theta_deg << " " << c.slack;
        if (split) {
            EXPECT_NEAR(split->alpha, th, 1e-9) << c.theta_deg;
            EXPECT_NEAR(length(split->tangential), kG * std::sin(th), 1e-9) << c.theta_deg;
        }
    }
}

// A body of zero mass must report zero acceleration, not the result of a division by its mass. The
// two pinned boxes overlap by 0.1 m, yet neither may count as the other's support.
TEST(RefreshRuntime, MasslessBodyAndPinnedPairs) {
    Scene s = gravity_scene();
    add_body(s, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    const uint64_t ghost = add_body(s, BoxShape{1.0, 1.0}, {5.0, 3.0}, 0.0).id;
    const uint64_t a = add_body(s, BoxShape{1.0, 1.0}, {-3.0, 3.0}, 1.0).id;
    const uint64_t b = add_body(s, BoxShape{1.0, 1.0}, {-3.0, 3.9}, 1.0).id;
    // Both anchors fall on (-3, 3): the centre of a, and 0.9 below the centre of b at y = 3.9.
    add_pin(s, BodyAnchor{a, {}}, BodyAnchor{b, {0.0, -0.9}});
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(s, rt);
    EXPECT_EQ(rt.body_reports.at(ghost).accel, Vec2{});
    EXPECT_FALSE(rt.body_reports.at(a).support_normal.has_value());
    EXPECT_FALSE(rt.body_reports.at(b).support_normal.has_value());
    ASSERT_EQ(rt.pin_reports.size(), 1u);
}

TEST(RefreshRuntime, SpringsAppliedForcesAndBuoyancy) {
    Scene s = gravity_scene();
    FluidZone water;
    water.pos = {0.0, -5.0};
    water.width = 20.0;
    water.height = 10.0;
    water.density = 2.5;
    s.fluids.push_back(water);
    const uint64_t floater = add_body(s, BoxShape{2.0, 1.0}, {0.0, 0.2}, 1.0).id;  // 0.3 m deep
    const Body& hung = add_ball(s, {5.0, -1.5}, 1.0);
    const uint64_t hung_id = hung.id;
    add_spring(s, world({5.0, 0.0}), on(hung), 20.0, 1.0);
    // This spring also holds the ball, at 1.5 m against a rest length of 3. Being tension-only it
    // must not push, so it adds neither force nor elastic energy to the sums below.
    Spring& slack = add_spring(s, world({5.0, 0.0}), on(s.bodies[1]), 20.0, 3.0);
    slack.tension_only = true;
    AppliedForce f;
    f.id = take_id(s);
    f.body_id = floater;
    f.magnitude = 6.0;
    f.frequency_hz = 0.5;
    s.forces.push_back(f);
    SceneRuntime rt = new_scene_runtime();
    rt.sim_time = 0.5;  // cos(2π·0.5·0.5) = 0
    refresh_runtime(s, rt);
    // Archimedes: ρ·(2 m × 0.3 m)·g.
    EXPECT_NEAR(rt.body_reports.at(floater).buoyancy.y, 2.5 * 0.6 * kG, 1e-9);
    EXPECT_NEAR(rt.body_reports.at(floater).applied.x, 0.0, 1e-12);
    // The first spring is stretched from 1 to 1.5 m: 20 · 0.5 = 10 N upward, and ½ · 20 · 0.5² =
    // 2.5 J stored.
    EXPECT_NEAR(rt.body_reports.at(hung_id).elastic.y, 20.0 * 0.5, 1e-12);
    EXPECT_NEAR(rt.spring_reports.at(s.springs[0].id).force, 10.0, 1e-12);
    EXPECT_EQ(rt.spring_reports.at(s.springs[1].id).force, 0.0);
    EXPECT_NEAR(rt.ep_elastic, 0.5 * 20.0 * 0.25, 1e-12);
    // Once the clock has moved, a refresh leaves the reference energy alone.
    EXPECT_FALSE(rt.e0.has_value());
}

// While sim_time is zero, each refresh takes the reference energy anew, so lifting the ball from 1
// m to 2 m doubles it. After one step the same kind of edit must leave the reference, the clock
// and the number of samples as they were.
TEST(RefreshRuntime, KeepsClockAndHistoriesAndFollowsEditsOnlyAtTimeZero) {
    Scene s = gravity_scene();
    add_ball(s, {0.0, 1.0}, 1.0);
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(s, rt);
    EXPECT_NEAR(*rt.e0, kG, 1e-12);
    s.bodies[0].pos.y = 2.0;
    refresh_runtime(s, rt);
    EXPECT_NEAR(*rt.e0, 2.0 * kG, 1e-12);
    physics_step(s, rt, 1.0 / 60.0);
    const double e0 = *rt.e0;
    const size_t samples = rt.body_samples.at(s.bodies[0].id).size();
    s.bodies[0].pos.y = 10.0;
    refresh_runtime(s, rt);
    EXPECT_EQ(*rt.e0, e0);
    EXPECT_DOUBLE_EQ(rt.sim_time, 1.0 / 60.0);
    EXPECT_EQ(rt.body_samples.at(s.bodies[0].id).size(), samples);
}

// An agent refreshes after every edit. On a crowded scene (boxes piled at one point, every pair
// touching) the contact list is kept from one refresh to the next rather than grown again each time,
// and what a refresh reports does not depend on what its runtime refreshed before.
// The reports measure each link on the first record of a repeated id, as a scan finds it.
TEST(RefreshRuntime, LinksOnRepeatedIdsAreMeasuredOnTheFirstRecords) {
    // The scene is const: a refresh reads it and writes only to the runtime.
    const Scene s = testing::links_on_repeated_ids();
    SceneRuntime rt = new_scene_runtime();
    refresh_runtime(s, rt);
    EXPECT_NEAR(rt.spring_reports.at(s.springs[0].id).length, std::hypot(0.1, 3.0), 1e-12);
    EXPECT_NEAR(rt.rod_reports.at(s.rods[0].id).length, 2.0, 1e-12);
    const CableReport& cable = rt.cable_reports.at(s.cables[0].id);
    EXPECT_EQ(cable.path.back(), (Vec2{0.0, 0.1}));
    for (const Vec2 p : cable.path) EXPECT_LT(std::abs(p.x) + std::abs(p.y), 10.0);
    // Six idlers of radius 0.3 on a circle of radius 3: a hexagon of side 3 and one turn.
    EXPECT_NEAR(rt.belt_reports.at(s.belts[0].id).length, 6 * 3.0 + 2 * kPi * 0.3, 1e-9);
}

TEST(RefreshRuntime, CrowdedSceneKeepsItsContactBuffers) {
    Scene crowd = gravity_scene();
    // 150 boxes make 150 · 149 / 2 = 11175 pairs, enough for one contact per pair to pass the
    // 10000 asked for below.
    for (int i = 0; i < 150; ++i) add_body(crowd, BoxShape{1.0, 1.0}, {0.0, 2.0}, 1.0);
    const std::size_t contacts = find_contacts(crowd.bodies).size();
    ASSERT_GT(contacts, 10000u);
    SceneRuntime rt = new_scene_runtime();
    // This first refresh grows the buffers and is not counted; the second shows whether they are
    // kept.
    refresh_runtime(crowd, rt);
    std::size_t bytes = 0;
    counted_bytes = &bytes;
    refresh_runtime(crowd, rt);
    // Reset before the expectation, so that the test framework's own allocations are not counted
    // and the pointer does not outlive the local it points to.
    counted_bytes = nullptr;
    // Growing the contact list anew would ask for at least contacts · sizeof(Contact) bytes. A
    // quarter of that leaves room for the refresh's smaller allocations but not for the list.
    EXPECT_LT(bytes, contacts * sizeof(Contact) / 4) << contacts << " contacts";

    Scene small = gravity_scene();
    add_body(small, BoxShape{10.0, 1.0}, {0.0, -0.5}, 1.0, /*is_static=*/true);
    add_body(small, BoxShape{1.0, 1.0}, {0.3, 0.49}, 3.0);
    add_ball(small, {-2.0, 0.45}, 2.0, 0.5);
    SceneRuntime after_crowd = std::move(rt);  // its buffers grown for the crowd
    refresh_runtime(small, after_crowd);
    SceneRuntime fresh = new_scene_runtime();
    refresh_runtime(small, fresh);
    for (const Body& b : small.bodies) {
        const BodyReport& r = after_crowd.body_reports.at(b.id);
        const BodyReport& f = fresh.body_reports.at(b.id);
        // Compared exactly, without a tolerance: contacts or capacity left from the crowd must not
        // change even the rounding of a result.
        EXPECT_EQ(r.support_normal, f.support_normal) << b.id;
        EXPECT_EQ(r.net, f.net) << b.id;
    }
    EXPECT_EQ(after_crowd.total_energy(), fresh.total_energy());
}

}  // namespace
}  // namespace kinora
