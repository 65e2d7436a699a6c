/*
 * Checks the forces that act on bodies between contacts: buoyancy, applied forces, springs, pumps
 * and electromagnets. The checks work at three depths. Some call the wet-region geometry directly;
 * some fill a scene, begin a frame and run a single force phase, then read the sums it left in the
 * step context; the rest run whole steps and read the bodies and the runtime's reports. Expected
 * values come from closed forms worked out beside the cases, so a changed constant in the physics
 * shows up as a failed row. The phase checks need the scene filled before the frame begins, since
 * the context's arrays are indexed by body.
 */
#include "physics/detail/forces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "model/applied_force.h"
#include "model/geometry.h"
#include "physics/detail/integrate.h"
#include "physics/detail/step_context.h"
#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_ball;
using testing::add_body;
using testing::add_spring;
using testing::gravity_scene;
using testing::on;
using testing::run;
using testing::world;

constexpr double kPi = std::numbers::pi;

// The position is the middle of the zone, so the liquid's surface lies at centre.y + h/2: a tank
// at y = -5 with height 10 has its surface at 0. Density is mass per unit of area, as the scene is
// flat. Drag is off unless a test asks for it, which leaves buoyancy as the tank's only effect.
FluidZone tank(Vec2 centre, double w, double h, double density = 2.5, double drag = 0.0) {
    FluidZone z;
    z.id = 900;
    z.pos = centre;
    z.width = w;
    z.height = h;
    z.density = density;
    z.drag = drag;
    return z;
}

TEST(SubmergedRegion, ClosedFormAreasAndCentroids) {
    // Tank whose top is y = 0, reaching well past the body sideways and below.
    const FluidZone below = tank({0.0, -5.0}, 20.0, 10.0);
    // Spans y from -5 to 5, so the bodies tested against it are wholly under and must report their
    // full area and their own centre.
    const FluidZone around = tank({0.0, 0.0}, 20.0, 10.0);
    struct Case {
        const char* name;
        BodyShape shape;
        Vec2 pos;
        // A reference, so the wheel row's tank is a temporary bound to it. Brace initialisation of
        // this plain aggregate keeps that temporary alive as long as the array; giving Case a
        // constructor would end its life early and leave the reference dangling.
        const FluidZone& zone;
        double area;
        Vec2 centroid;
    };
    // The box that only touches the surface has its bottom edge at 0.5 - 0.5 = 0, exactly at the
    // waterline. It has no wet area, and the centroid then falls back to the body's own position
    // rather than to the origin or NaN.
    const Case cases[] = {
        {"half circle", CircleShape{0.5}, {0.0, 0.0}, below, kPi * 0.25 / 2.0, {0.0, -0.25}},
        {"whole circle", CircleShape{0.5}, {0.0, 0.0}, around, kPi * 0.25, {0.0, 0.0}},
        {"half box", BoxShape{1.0, 1.0}, {0.0, 0.0}, below, 0.5, {0.0, -0.25}},
        {"whole box", BoxShape{1.0, 2.0}, {3.0, 1.0}, around, 2.0, {3.0, 1.0}},
        {"box touching the surface", BoxShape{1.0, 1.0}, {0.0, 0.5}, below, 0.0, {0.0, 0.5}},
        {"quarter-depth wheel",
         WheelShape{1.0, 1.0},
         {0.0, 0.0},
         tank({0.0, -5.5}, 20.0, 10.0),
         // Segment of height 0.5 on r = 1: acos(0.5) − 0.5·√0.75.
         std::acos(0.5) - 0.5 * std::sqrt(0.75),
         {0.0, -0.75}},
    };
    for (const Case& c : cases) {
        Body b = new_body(1, "b", c.shape, c.pos);
        const SubmergedRegion r = submerged_region(c.zone, b);
        EXPECT_NEAR(r.area, c.area, 1e-9) << c.name;
        EXPECT_NEAR(r.centroid.x, c.centroid.x, 1e-9) << c.name;
        EXPECT_NEAR(r.centroid.y, c.centroid.y, 1e-9) << c.name;
    }
}

TEST(SubmergedRegion, TiltedBoxKeepsItsAreaAndShiftsItsCentroid) {
    // A unit square turned 45° with its centre on the surface: half of it is wet, a triangle whose centroid
    // lies at one third of its height below the surface.
    Body b = new_body(1, "b", BoxShape{1.0, 1.0}, {0.0, 0.0});
    b.angle = kPi / 4.0;
    const SubmergedRegion r = submerged_region(tank({0.0, -5.0}, 20.0, 10.0), b);
    EXPECT_NEAR(r.area, 0.5, 1e-9);
    // The half diagonal √0.5 ≈ 0.7071 is the height of the wet triangle, which puts the centroid
    // at about -0.2357. Its base on the surface is twice that height, giving the area 0.7071² =
    // 0.5 checked above.
    EXPECT_NEAR(r.centroid.y, -std::sqrt(0.5) / 3.0, 1e-9);
}

// The tank surrounds the body, so only the bad radius can make it dry. Squaring -0.5 would give a
// plausible positive area, and a NaN area would fail the comparison, so both radii have to be
// caught before the area is worked out.
TEST(SubmergedRegion, DegenerateRoundBodyIsDry) {
    Body b = new_body(1, "b", CircleShape{-0.5}, {0.0, 0.0});
    EXPECT_EQ(submerged_region(tank({0.0, 0.0}, 20.0, 10.0), b).area, 0.0);
    b.shape = CircleShape{std::nan("")};
    EXPECT_EQ(submerged_region(tank({0.0, 0.0}, 20.0, 10.0), b).area, 0.0);
}

// Archimedes: a floating body settles where the displaced liquid weighs as much as the body.
TEST(Buoyancy, FloatingBodySettlesAtDisplacedWeight) {
    const double rho = 2.5, g = 9.81;
    struct Case {
        const char* name;
        BodyShape shape;
        double mass;
    };
    // Each mass is a fraction of rho times the shape's area, and that fraction is the share that
    // ends up under the surface. The light box weighs 0.75, so it should settle with 0.75 / 2.5 =
    // 0.3 of its unit area wet.
    const Case cases[] = {
        {"light box", BoxShape{1.0, 1.0}, 0.3 * rho},
        {"half box", BoxShape{1.0, 1.0}, 0.5 * rho},
        {"heavy wide box", BoxShape{2.0, 0.5}, 0.8 * rho},
        {"half-dense ball", CircleShape{0.5}, 0.5 * rho * kPi * 0.25},
    };
    for (const Case& c : cases) {
        Scene s = gravity_scene(g);
        // The surface is at y = 2, and the bodies start at 2.3, too high for their weight. The
        // drag of 1.5 is what lets the bobbing die out within the run; without it the final speed
        // check could not hold.
        s.fluids.push_back(tank({0.0, 0.0}, 10.0, 4.0, rho, 1.5));
        Body& b = add_body(s, c.shape, {0.0, 2.3}, c.mass);
        // Locked upright, a box has a wet area that depends on its depth alone, and without
        // collisions no contact can carry part of its weight.
        b.lock_rotation = true;
        b.collidable = false;
        const uint64_t id = b.id;
        SceneRuntime rt = new_scene_runtime();
        run(s, rt, 15.0);
        const SubmergedRegion sub = submerged_region(s.fluids[0], s.bodies[0]);
        // The tolerance is half a percent of the expected value, so light and heavy bodies are
        // held to the same relative accuracy.
        EXPECT_NEAR(sub.area, c.mass / rho, 0.005 * c.mass / rho) << c.name;
        EXPECT_NEAR(rt.body_reports.at(id).buoyancy.y, c.mass * g, 0.005 * c.mass * g) << c.name;
        EXPECT_NEAR(length(s.bodies[0].vel), 0.0, 1e-3) << c.name;
    }
}

TEST(Buoyancy, PointsDownUnderNegativeGravity) {
    Scene s = gravity_scene(-9.81);
    s.fluids.push_back(tank({0.0, 0.0}, 10.0, 10.0));
    const Body& b = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.0}, 1.0);
    const uint64_t id = b.id;
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, 1.0 / 60.0);
    // Gravity now pulls up, so the displaced liquid pushes down with 2.5 · 1 · 9.81 = 24.525 N.
    // The box sits metres below the surface and stays wholly wet for the step, which allows the
    // tight tolerance.
    EXPECT_NEAR(rt.body_reports.at(id).buoyancy.y, -2.5 * 1.0 * 9.81, 1e-9);
}

// A scene and its step context, for running one force phase alone. Call begin once the bodies,
// forces and springs are in place, because the frame's data is prepared from the scene as it
// stands then.
struct PhaseFixture {
    Scene scene = gravity_scene();
    StepContext ctx;
    void begin(double dt = 1.0 / 60.0, double t0 = 0.0) { begin_frame(ctx, scene, t0, dt); }
};

TEST(BodyLoads, StaticBodiesGetNothingAndMasslessBodiesCoast) {
    PhaseFixture f;
    f.scene.fluids.push_back(tank({0.0, 0.0}, 10.0, 10.0, 2.5, 1.0));
    add_body(f.scene, BoxShape{1.0, 1.0}, {0.0, 0.0}, 3.0, /*is_static=*/true);
    // Zero mass without being static: neither gravity nor the liquid's drag may change its
    // velocity, and no division by the mass may turn it into NaN.
    Body& ghost = add_body(f.scene, BoxShape{1.0, 1.0}, {2.0, 0.0}, 0.0);
    ghost.vel = {1.0, 0.5};
    f.begin();
    apply_body_loads(f.scene, f.ctx);
    EXPECT_EQ(f.ctx.force[0], Vec2{});
    EXPECT_EQ(f.ctx.cat.buoyancy[0], Vec2{});
    integrate_bodies(f.scene, f.ctx);
    EXPECT_EQ(f.scene.bodies[1].vel, (Vec2{1.0, 0.5}));
    // One call integrates a single substep, so at speed 1 along x the body moves by h and not by
    // the whole frame time.
    EXPECT_NEAR(f.scene.bodies[1].pos.x, 2.0 + f.ctx.k.h, 1e-15);
}

TEST(BodyLoads, RotationLockedBodyKeepsItsSpinUnderTorque) {
    Scene s = gravity_scene(0.0);
    Body& b = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.0}, 1.0);
    b.lock_rotation = true;
    b.omega = 2.0;
    AppliedForce f;
    f.id = take_id(s);
    f.body_id = b.id;
    // The force starts with a torque of 0.5 · 10 = 5 on an inertia of 1/6. A free box would gain
    // spin at 30 rad/s², so a lock that leaked would show at once.
    f.local_point = {0.5, 0.0};
    f.magnitude = 10.0;
    f.angle_deg = 90.0;
    s.forces.push_back(f);
    SceneRuntime rt = new_scene_runtime();
    run(s, rt, 0.5);
    EXPECT_NEAR(s.bodies[0].omega, 2.0, 1e-9);  // rebuilt from the angle change: rounding only
    EXPECT_NEAR(s.bodies[0].angle, 1.0, 1e-9);
}

TEST(AppliedForces, ConstantForceGivesUniformAccelerationAndTorque) {
    // F at the edge of a free box: a = F/m, α = r·F/I with I = m(w² + h²)/12.
    Scene s = gravity_scene(0.0);
    const Body& b = add_body(s, BoxShape{1.0, 1.0}, {0.0, 0.0}, 2.0);
    AppliedForce f;
    f.id = take_id(s);
    f.body_id = b.id;
    f.local_point = {0.5, 0.0};
    f.magnitude = 1.0;
    f.angle_deg = 90.0;
    // The force turns with the box, so its torque stays 0.5 at whatever angle the box has reached.
    f.local_frame = true;
    s.forces.push_back(f);
    const uint64_t id = b.id;
    PhaseFixture p;
    // A copy, so the single phase is checked on its own and the whole step below still starts from
    // the untouched scene.
    p.scene = s;
    p.begin();
    apply_applied_forces(p.scene, p.ctx);
    EXPECT_NEAR(p.ctx.force[0].y, 1.0, 1e-12);
    EXPECT_NEAR(p.ctx.torque[0], 0.5, 1e-12);
    SceneRuntime rt = new_scene_runtime();
    physics_step(s, rt, 1.0 / 60.0);
    EXPECT_NEAR(rt.body_reports.at(id).applied.y, 1.0, 1e-3);
    // The inertia is 2 · (1 + 1) / 12 = 1/3, so the spin grows at 0.5 / (1/3) = 1.5 rad/s² and
    // reaches 0.025 rad/s after a sixtieth of a second.
    EXPECT_NEAR(s.bodies[0].omega, 0.5 / (2.0 / 6.0) / 60.0, 1e-3);
}

TEST(AppliedForces, HarmonicFactorFollowsTheSubstepClock) {
    struct Case {
        double freq, phase_deg, t0;
        uint32_t substep;
        double factor;
    };
    // Written out by hand as 32 substeps to a frame. It has to agree with the substep length in
    // the context, or the last row fails.
    const double h = (1.0 / 60.0) / 32.0;
    // The last row tells the substep clock from the frame clock: at t = 0.1 + 5h the factor is
    // about 0.278, while the frame's start alone would give about 0.309.
    const Case cases[] = {
        {1e-6, 90.0, 0.0, 0, 1.0},               // too slow: constant, phase ignored
        {1.0, 90.0, 0.0, 0, std::cos(kPi / 2)},  // starts at ~0
        {1.0, 0.0, 0.25, 0, std::cos(kPi / 2)},
        {2.0, 0.0, 0.1, 5, std::cos(2.0 * kPi * 2.0 * (0.1 + 5 * h))},
    };
    for (const Case& c : cases) {
        PhaseFixture p;
        p.scene.settings.gravity = 0.0;
        const Body& b = add_body(p.scene, BoxShape{1.0, 1.0}, {0.0, 0.0}, 1.0);
        AppliedForce f;
        f.id = 77;
        f.body_id = b.id;
        f.magnitude = 4.0;
        f.frequency_hz = c.freq;
        f.phase_deg = c.phase_deg;
        p.scene.forces.push_back(f);
        p.begin(1.0 / 60.0, c.t0);
        // No step loop runs here, so the clock is moved by hand. The phase reads the time as t0 +
        // substep · h.
        p.ctx.substep = c.substep;
        apply_applied_forces(p.scene, p.ctx);
        EXPECT_NEAR(p.ctx.force[0].x, 4.0 * c.factor, 1e-12) << c.freq << " " << c.t0;
    }
}

// The frame's found body indices, steady vectors and cached turns against the plain sum, to the bit: a
// steady world-frame force, a harmonic one, one in the body frame, one at the centre, a disabled one and one
// whose body is gone, over substeps between which the bodies turn.
TEST(AppliedForces, FrameDataGivesThePlainSumsToTheBit) {
    struct Case {
        Vec2 local;
        double angle_deg, freq;
        bool local_frame, enabled, gone;
    };
    const Case cases[] = {
        {{0.5, 0.25}, 30.0, 0.0, false, true, false},  {{0.3, -0.2}, 75.0, 1.5, false, true, false},
        {{-0.4, 0.1}, 200.0, 0.0, true, true, false},  {{0.0, 0.0}, 45.0, 0.0, false, true, false},
        {{0.2, 0.2}, 10.0, 0.0, false, false, false},  {{0.2, 0.2}, 10.0, 0.0, false, true, true},
    };
    PhaseFixture p;
    p.scene.settings.gravity = 0.0;
    // One body per force, in the same order, so body i shows the effect of force i alone. The row
    // with the missing body still gets a body of its own, which must stay at zero.
    for (const Case& c : cases) {
        const Body& b = add_body(p.scene, BoxShape{1.0, 1.0}, {0.0, 0.0}, 1.0);
        AppliedForce f;
        f.id = take_id(p.scene);
        f.body_id = c.gone ? 999999 : b.id;
        f.local_point = c.local;
        f.magnitude = 3.0;
        f.angle_deg = c.angle_deg;
        f.frequency_hz = c.freq;
        f.local_frame = c.local_frame;
        f.enabled = c.enabled;
        p.scene.forces.push_back(f);
    }
    p.begin(1.0 / 60.0, 0.3);
    // Comparing bit patterns also tells 0.0 from -0.0, which compare equal as doubles.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (uint32_t substep = 0; substep < 4; ++substep) {
        // The angle changes with both the substep and the body, so a turn kept from an earlier
        // substep or taken from another body gives a wrong sum.
        for (std::size_t i = 0; i < p.scene.bodies.size(); ++i) p.scene.bodies[i].angle = 0.7 * substep - 0.1 * i;
        p.ctx.substep = substep;
        // The phase adds to these sums, so they are cleared before each substep to leave only that
        // substep's share.
        std::fill(p.ctx.force.begin(), p.ctx.force.end(), Vec2{});
        std::fill(p.ctx.torque.begin(), p.ctx.torque.end(), 0.0);
        apply_applied_forces(p.scene, p.ctx);
        const double t = p.ctx.k.t0 + substep * p.ctx.k.h;
        for (std::size_t i = 0; i < p.scene.bodies.size(); ++i) {
            const AppliedForce& f = p.scene.forces[i];
            const Body& body = p.scene.bodies[i];
            const bool acts = cases[i].enabled && !cases[i].gone;
            const Vec2 force = acts ? applied_force_vector(f, body, t) : Vec2{};
            const double torque = acts ? 0.0 + cross(rotate(f.local_point, body.angle), force) : 0.0;
            // Adding to 0.0 mirrors a sum that starts from zero: it turns a component of -0.0 into
            // 0.0, which the bit comparison would otherwise report as a difference.
            EXPECT_EQ(bits(p.ctx.force[i].x), bits(0.0 + force.x)) << i << " " << substep;
            EXPECT_EQ(bits(p.ctx.force[i].y), bits(0.0 + force.y)) << i << " " << substep;
            EXPECT_EQ(bits(p.ctx.torque[i]), bits(torque)) << i << " " << substep;
        }
    }
}

TEST(Springs, TensionOnlyCoincidentAndDampedCases) {
    struct Case {
        const char* name;
        Vec2 body_pos;
        Vec2 body_vel;
        double rest, damping;
        bool tension_only;
        Vec2 force_on_body;
        double report;
    };
    const double k = 10.0;
    // The first row is stretched by 0.5, so the pull is 10 · 0.5 = 5 N towards the anchor. In the
    // last row the body also moves away at 2, adding 1.5 · 2 = 3 N. The report is a magnitude, so
    // the compressed spring pushes with -5 yet reports 5.
    const Case cases[] = {
        {"stretched pulls back", {0.0, -1.5}, {}, 1.0, 0.0, false, {0.0, 5.0}, 5.0},
        {"compressed pushes", {0.0, -0.5}, {}, 1.0, 0.0, false, {0.0, -5.0}, 5.0},
        {"slack tension-only", {0.0, -0.5}, {}, 1.0, 0.0, true, {}, 0.0},
        // Coincident ends: axis (0, 1), magnitude k·(0 − rest), so the free end b is pushed along +y.
        {"coincident ends", {0.0, 0.0}, {}, 1.0, 0.0, false, {0.0, 10.0}, 10.0},
        {"damping adds to stretch", {0.0, -1.5}, {0.0, -2.0}, 1.0, 1.5, false, {0.0, 8.0}, 8.0},
    };
    for (const Case& c : cases) {
        PhaseFixture p;
        Body& b = add_body(p.scene, BoxShape{0.2, 0.2}, c.body_pos, 1.0);
        b.vel = c.body_vel;
        Spring& sp = add_spring(p.scene, world({0.0, 0.0}), on(b), k, c.rest, c.damping);
        sp.tension_only = c.tension_only;
        p.begin();
        // Only the spring phase runs, so gravity is absent from the sums although the scene has
        // it.
        apply_spring_forces(p.scene, p.ctx);
        EXPECT_NEAR(p.ctx.force[0].x, c.force_on_body.x, 1e-12) << c.name;
        EXPECT_NEAR(p.ctx.force[0].y, c.force_on_body.y, 1e-12) << c.name;
        EXPECT_NEAR(p.ctx.spring_force_sums[0], c.report, 1e-12) << c.name;
    }
}

TEST(Springs, MissingBodySkipsTheSpring) {
    PhaseFixture p;
    add_body(p.scene, BoxShape{0.2, 0.2}, {0.0, -1.0}, 1.0);
    Spring sp;
    sp.a = WorldAnchor{{0.0, 0.0}};
    // No body has this id. The spring must then add nothing in the phase, and over a whole step it
    // must leave no report at all, rather than one of zero, and no elastic energy.
    sp.b = BodyAnchor{4242, {}};
    sp.k = 10.0;
    p.scene.springs.push_back(sp);
    p.begin();
    apply_spring_forces(p.scene, p.ctx);
    EXPECT_EQ(p.ctx.spring_force_sums[0], 0.0);
    SceneRuntime rt = new_scene_runtime();
    physics_step(p.scene, rt, 1.0 / 60.0);
    EXPECT_TRUE(rt.spring_reports.empty());
    EXPECT_EQ(rt.ep_elastic, 0.0);
}

// Pumps and electromagnets act from the device outputs in use.
struct DeviceFixture : PhaseFixture {
    // Adds a device together with the output it is taken to have, so no circuit has to be solved.
    // The returned reference points into the scene's device list: change the device through it
    // before apply, and before adding another device.
    ElectricDevice& add_device(ElectricDeviceKind kind, Vec2 pos, double power, double current) {
        ElectricDevice d;
        d.id = take_id(scene);
        d.kind = kind;
        d.pos = pos;
        d.strength = 10.0;
        d.range = 0.3;
        scene.electric_devices.push_back(d);
        outputs[d.id] = DeviceOutput{1.0, current, power, 0.0};
        return scene.electric_devices.back();
    }
    // The outputs go into the context after the frame begins and before the device phase, which
    // reads them from there.
    void apply() {
        begin();
        ctx.device_outputs = outputs;
        apply_device_forces(scene, ctx);
    }
    DeviceOutputs outputs;
};

// The power must exceed 0.05, since the threshold itself gives nothing. Up to 0.35 m behind the
// nozzle the push is full. Along the axis it falls to 45 % at the reach, 4.5 N, and then stops
// dead. Half a metre to the side costs 0.5 · 0.5 / 0.75 = 1/3, leaving about 6.67 N.
TEST(DeviceForces, PumpThresholdReachAndJetShape) {
    struct Case {
        const char* name;
        double power;
        Vec2 body;
        double expected_x;
    };
    // Pump at the origin pointing +x, strength 10, range 0.3 → reach 0.8 m.
    const Case cases[] = {
        {"at the power threshold", 0.05, {0.5, 0.0}, 0.0},
        {"just behind the nozzle", 1.0, {-0.35, 0.0}, 10.0},
        {"too far behind", 1.0, {-0.36, 0.0}, 0.0},
        {"at reach", 1.0, {0.8, 0.0}, 10.0 * (1.0 - 0.55)},
        {"beyond reach", 1.0, {0.81, 0.0}, 0.0},
        {"off axis", 1.0, {0.0, 0.5}, 10.0 * (1.0 - 0.5 * 0.5 / 0.75)},
    };
    for (const Case& c : cases) {
        DeviceFixture f;
        f.scene.settings.gravity = 0.0;
        add_body(f.scene, BoxShape{0.1, 0.1}, c.body, 1.0);
        f.add_device(ElectricDeviceKind::Pump, {0.0, 0.0}, c.power, 0.0);
        f.apply();
        EXPECT_NEAR(f.ctx.force[0].x, c.expected_x, 1e-9) << c.name;
        // The push is booked twice, in the total that moves the body and in the applied share.
        EXPECT_NEAR(f.ctx.cat.applied[0].x, c.expected_x, 1e-9) << c.name;
    }
}

TEST(DeviceForces, PumpPushesHarderInLiquidAndRecoilsOnItsMount) {
    // A mounted pump jetting along +x from (0, 0.1), with a body at the nozzle and one 0.7 m downstream.
    const auto run = [](bool wet) {
        DeviceFixture f;
        if (wet) f.scene.fluids.push_back(tank({0.0, 0.0}, 1.0, 1.0));  // holds the pump, not the far body
        // Kept by id, not by reference, as two more bodies are added before the pump is mounted.
        const uint64_t mount = add_body(f.scene, BoxShape{0.2, 0.2}, {0.0, 0.0}, 1.0).id;
        add_body(f.scene, BoxShape{0.1, 0.1}, {0.0, 0.1}, 1.0);
        add_body(f.scene, BoxShape{0.1, 0.1}, {0.7, 0.0}, 1.0);
        ElectricDevice& pump = f.add_device(ElectricDeviceKind::Pump, {0.0, 0.0}, 1.0, 0.0);
        // The nozzle sits at the mount's local point and not at the device's own position, which
        // stays at the origin.
        pump.mounted_body = Mount{mount, {0.0, 0.1}};
        f.scene.settings.gravity = 0.0;
        f.apply();
        return f;
    };
    const DeviceFixture dry = run(false);
    const DeviceFixture wet = run(true);
    // At the nozzle the full jet F0 = strength·power = 10 N acts; water carries it 1.45 times as hard.
    EXPECT_NEAR(dry.ctx.force[1].x, 10.0, 1e-9);
    EXPECT_NEAR(wet.ctx.force[1].x, 14.5, 1e-9);
    // Downstream the jet is weaker, and the water's gain is the same everywhere.
    EXPECT_GT(dry.ctx.force[2].x, 0.0);
    EXPECT_LT(dry.ctx.force[2].x, dry.ctx.force[1].x);
    // The far body is outside the tank yet gains the same factor: what counts is whether the pump
    // is in liquid, not the body it pushes.
    EXPECT_NEAR(wet.ctx.force[2].x / dry.ctx.force[2].x, 1.45, 1e-12);
    // The mount is pushed back by 0.35·F0, at the nozzle: its torque is r × F for r = (0, 0.1).
    for (const DeviceFixture* f : {&dry, &wet}) {
        // The recoil is 0.35 · 10 = 3.5 N in both runs, so the liquid's gain does not reach it.
        // The jet does not push its own mount either, though the mount lies at the nozzle. The
        // torque is 0.1 · 3.5 = 0.35.
        EXPECT_NEAR(f->ctx.force[0].x, -3.5, 1e-9);
        EXPECT_NEAR(f->ctx.force[0].y, 0.0, 1e-12);
        EXPECT_NEAR(f->ctx.torque[0], cross(Vec2{0.0, 0.1}, f->ctx.force[0]), 1e-12);
    }
}

TEST(DeviceForces, ElectromagnetThresholdReachAndCap) {
    struct Case {
        const char* name;
        double current, strength, mass;
        Vec2 body;
        double expected_x;  // force towards the magnet at the origin
    };
    // The pull at distance d is divided by d² + 0.35, so it stays finite near the magnet: at 0.5 m
    // it is 10 / 0.6 ≈ 16.67 N. In the last row the strength alone gives 1000 / 0.36 ≈ 2778 N, far
    // above the cap of 85 N for a mass of 1.
    const Case cases[] = {
        {"at the current threshold", 0.02, 10.0, 1.0, {0.3, 0.0}, 0.0},
        {"inside the dead zone", 1.0, 10.0, 1.0, {0.0005, 0.0}, 0.0},
        {"reach raised to 0.5 m", 1.0, 10.0, 1.0, {0.5, 0.0}, -10.0 / (0.25 + 0.35)},
        {"beyond reach", 1.0, 10.0, 1.0, {0.51, 0.0}, 0.0},
        {"capped at 85 N per kg", 100.0, 1000.0, 1.0, {0.1, 0.0}, -85.0},
    };
    for (const Case& c : cases) {
        DeviceFixture f;
        add_body(f.scene, BoxShape{0.05, 0.05}, c.body, c.mass);
        ElectricDevice& m = f.add_device(ElectricDeviceKind::Electromagnet, {0.0, 0.0}, 0.0, c.current);
        m.strength = c.strength;
        // Shorter than the 0.5 m the reach is raised to, so the pull at 0.5 m can only come from
        // that lower limit.
        m.range = 0.2;
        f.apply();
        EXPECT_NEAR(f.ctx.cat.applied[0].x, c.expected_x, 1e-9) << c.name;
    }
}

}  // namespace
}  // namespace kinora
