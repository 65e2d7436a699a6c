/*
 * Checks the bounded queue that backs the recorded histories, then how a SceneRuntime is filled
 * and emptied. The queue tests compare it with a plain vector model. The recording tests mostly
 * write energies, reports or the clock into the runtime by hand and call record_telemetry without
 * stepping, so the expected values follow from the inputs alone. The reset tests first run the
 * simulation to have something to clear, then tell apart clear_telemetry, which drops the clock
 * and histories, and reset_runtime, which drops the carried-over motion state too.
 */
#include "physics/runtime.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scenes.h"

namespace kinora {
namespace {

using testing::add_ball;
using testing::add_body;
using testing::add_spring;
using testing::gravity_scene;
using testing::world;

// Pushing 1 to 5 into three places leaves 3, 4, 5: a push on a full queue succeeds at the expense
// of the front.
TEST(BoundedQueue, DropsTheOldestOnceFull) {
    BoundedQueue<int> q(3);
    for (int i = 1; i <= 5; ++i) q.push(i);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q.front(), 3);
    EXPECT_EQ(q.back(), 5);
}

// Against a plain model (the latest `capacity` of the values pushed), over every wrap of the ring: the
// entries by index, by iteration both ways, after a copy goes on and after a clear starts again.
TEST(BoundedQueue, HoldsTheLatestInArrivalOrderAcrossEveryWrap) {
    // The model keeps everything and trims once at the end: 5 pushed at capacity 3 gives 1 to 5,
    // then erases the first two. It has no ring arithmetic that could share a mistake with the
    // queue.
    const auto latest = [](int pushed, std::size_t capacity) {
        std::vector<int> kept;
        for (int v = 1; v <= pushed; ++v) kept.push_back(v);
        if (kept.size() > capacity)
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(capacity));
        return kept;
    };
    // Reads the queue by index, forwards and backwards, expects the three to agree, and returns
    // the indexed reading for comparison with the model.
    const auto entries = [](const BoundedQueue<int>& q) {
        std::vector<int> by_index, forward(q.begin(), q.end()), backward;
        for (std::size_t i = 0; i < q.size(); ++i) by_index.push_back(q[i]);
        // end() is one past the last entry, so the iterator steps back before it is read;
        // inserting at the front puts the values back in arrival order.
        for (auto it = q.end(); it != q.begin();) backward.insert(backward.begin(), *--it);
        EXPECT_EQ(forward, by_index);
        EXPECT_EQ(backward, by_index);
        EXPECT_EQ(q.end() - q.begin(), static_cast<std::ptrdiff_t>(q.size()));
        return by_index;
    };
    // Capacity 0 must accept pushes and keep nothing. 17 pushes take even the largest ring, 7,
    // round twice with 3 over, so the oldest entry is met at many offsets.
    for (const std::size_t capacity : {0u, 1u, 2u, 3u, 7u}) {
        for (int pushed = 0; pushed <= 17; ++pushed) {
            BoundedQueue<int> q(capacity);
            for (int v = 1; v <= pushed; ++v) q.push(v);
            const std::vector<int> want = latest(pushed, capacity);
            ASSERT_EQ(entries(q), want) << capacity << " " << pushed;
            EXPECT_EQ(q.empty(), want.empty());
            // An empty queue has no front or back to read; this happens with nothing pushed and,
            // at capacity 0, after any number of pushes.
            if (!want.empty()) {
                EXPECT_EQ(q.front(), want.front());
                EXPECT_EQ(q.back(), want.back());
            }
            BoundedQueue<int> copy = q;
            for (int v = pushed + 1; v <= pushed + 5; ++v) copy.push(v);
            EXPECT_EQ(entries(copy), latest(pushed + 5, capacity)) << capacity << " " << pushed;
            EXPECT_EQ(entries(q), want);  // the copy shares nothing
            q.clear();
            EXPECT_TRUE(q.empty());
            q.push(100);
            EXPECT_EQ(entries(q), capacity == 0 ? std::vector<int>{} : std::vector<int>{100});
        }
    }
}

TEST(NewSceneRuntime, StartsEmptyWithoutReferenceEnergy) {
    const SceneRuntime rt = new_scene_runtime();
    EXPECT_FALSE(rt.e0.has_value());
    EXPECT_TRUE(rt.body_reports.empty());
    EXPECT_TRUE(rt.trails.empty());
    EXPECT_TRUE(rt.body_samples.empty());
    EXPECT_EQ(rt.sim_time, 0.0);
    EXPECT_EQ(rt.total_energy(), 0.0);
}

// The first record takes 1 + 2 + 0.5 = 3.5 as the reference. Raising ek to 10 makes the total
// 12.5, yet the reference must stay, or energy drift could not be measured against it.
TEST(RecordTelemetry, SetsReferenceEnergyOnlyOnce) {
    Scene s = gravity_scene();
    SceneRuntime rt = new_scene_runtime();
    rt.ek = 1.0;
    rt.ep_grav = 2.0;
    rt.ep_elastic = 0.5;
    record_telemetry(rt, s);
    ASSERT_TRUE(rt.e0.has_value());
    EXPECT_DOUBLE_EQ(*rt.e0, 3.5);
    rt.ek = 10.0;
    record_telemetry(rt, s);
    EXPECT_DOUBLE_EQ(*rt.e0, 3.5);
}

// The reference is set even though no body records anything: an optional holding zero energy
// differs from one not yet set.
TEST(RecordTelemetry, StaticBodiesRecordNothing) {
    Scene s = gravity_scene();
    add_body(s, BoxShape{4.0, 1.0}, {0.0, 0.0}, 2.0, /*is_static=*/true);
    SceneRuntime rt = new_scene_runtime();
    for (int i = 0; i < 5; ++i) record_telemetry(rt, s);
    EXPECT_TRUE(rt.trails.empty());
    EXPECT_TRUE(rt.body_samples.empty());
    EXPECT_TRUE(rt.e0.has_value());
}

TEST(RecordTelemetry, TrailAddsOnlyMovesBeyondTheStepAndKeepsTheLatest300) {
    Scene s = gravity_scene();
    Body& b = add_ball(s, {0.0, 0.0}, 1.0);
    const uint64_t id = b.id;
    SceneRuntime rt = new_scene_runtime();
    record_telemetry(rt, s);
    ASSERT_EQ(rt.trails.at(id).size(), 1u);

    struct Move {
        double dx;
        size_t expected;
    };
    // 0.035 m exactly is not a move; just beyond is.
    for (const Move m : {Move{0.0, 1}, Move{0.035, 1}, Move{0.0351, 2}, Move{0.01, 2}}) {
        // The move is measured from the last kept trail point, not from the body's last position,
        // so a rejected move does not shift the base for the next one.
        s.bodies[0].pos.x = rt.trails.at(id).back().x + m.dx;
        record_telemetry(rt, s);
        EXPECT_EQ(rt.trails.at(id).size(), m.expected) << "move " << m.dx;
    }

    // Steps of 0.1 m each pass the threshold, so 400 of them overfill the trail and its end must
    // be the body's latest position.
    for (int i = 0; i < 400; ++i) {
        s.bodies[0].pos.x += 0.1;
        record_telemetry(rt, s);
    }
    const auto& trail = rt.trails.at(id);
    EXPECT_EQ(trail.size(), kTrailCapacity);
    EXPECT_DOUBLE_EQ(trail.back().x, s.bodies[0].pos.x);
}

TEST(RecordTelemetry, SamplesHoldTheLatest900WithReportValues) {
    Scene s = gravity_scene();
    Body& b = add_ball(s, {0.0, 0.0}, 1.0);
    b.vel = {3.0, 4.0};
    const uint64_t id = b.id;
    SceneRuntime rt = new_scene_runtime();
    BodyReport report;
    report.accel = {0.0, -2.0};
    report.ek = 12.5;
    report.ep = -1.0;
    rt.body_reports[id] = report;
    for (int i = 1; i <= 1000; ++i) {
        rt.sim_time = i * 0.01;
        record_telemetry(rt, s);
    }
    const auto& samples = rt.body_samples.at(id);
    ASSERT_EQ(samples.size(), kSampleCapacity);
    // 1000 records into 900 places drop the first 100, so the oldest left is i = 101, at 1.01 s.
    EXPECT_DOUBLE_EQ(samples.front().t, 101 * 0.01);
    const TelemetrySample& last = samples.back();
    EXPECT_DOUBLE_EQ(last.t, 10.0);
    EXPECT_DOUBLE_EQ(last.vx, 3.0);
    EXPECT_DOUBLE_EQ(last.vy, 4.0);
    EXPECT_DOUBLE_EQ(last.speed, 5.0);
    EXPECT_DOUBLE_EQ(last.accel, 2.0);
    EXPECT_DOUBLE_EQ(last.ek, 12.5);
    EXPECT_DOUBLE_EQ(last.ep, -1.0);
}

// Missing reports, and even a cable end on a missing body, must still give an entry at the current
// time with value zero.
TEST(RecordTelemetry, ObjectsWithoutReportsRecordZero) {
    Scene s = gravity_scene();
    const Body& ball = add_ball(s, {0.0, 0.0}, 1.0);
    add_spring(s, world({0.0, 1.0}), testing::on(ball), 10.0, 1.0);
    Cable cable;
    cable.id = take_id(s);
    cable.a = WorldAnchor{{0.0, 0.0}};
    cable.b = BodyAnchor{999, {}};  // a body that does not exist
    s.cables.push_back(cable);
    SceneRuntime rt = new_scene_runtime();
    rt.sim_time = 0.5;
    record_telemetry(rt, s);
    EXPECT_EQ(rt.cable_tension_history.at(cable.id).back(), (TimeValue{0.5, 0.0}));
    EXPECT_EQ(rt.spring_force_history.at(s.springs[0].id).back(), (TimeValue{0.5, 0.0}));
    const TelemetrySample& sample = rt.body_samples.at(ball.id).back();
    EXPECT_EQ(sample.accel, 0.0);
    EXPECT_EQ(sample.ek, 0.0);
}

// The clock, the energy reference and every recorded history start again.
void expect_telemetry_cleared(const SceneRuntime& rt) {
    EXPECT_EQ(rt.sim_time, 0.0);
    EXPECT_FALSE(rt.e0.has_value());
    EXPECT_TRUE(rt.trails.empty());
    EXPECT_TRUE(rt.body_samples.empty());
    EXPECT_TRUE(rt.cable_tension_history.empty());
    EXPECT_TRUE(rt.spring_force_history.empty());
}

TEST(ResetRuntime, ClearsClockAndHistoriesButKeepsReports) {
    Scene s = gravity_scene();
    add_ball(s, {0.0, 0.0}, 1.0);
    SceneRuntime rt = new_scene_runtime();
    testing::run(s, rt, 0.5);
    // Without recorded samples the cleared checks below would pass on a runtime that never held
    // any.
    ASSERT_FALSE(rt.body_samples.empty());
    const double ek = rt.ek;
    reset_runtime(rt);
    expect_telemetry_cleared(rt);
    EXPECT_FALSE(rt.body_reports.empty());
    EXPECT_EQ(rt.ek, ek);

    physics_step(s, rt, 1.0 / 60.0);
    // The first sample after a reset carries one step's time, not 0.5 s plus a step: the clock
    // restarted, and it advances before the sample is taken.
    EXPECT_DOUBLE_EQ(rt.body_samples.at(s.bodies[0].id).front().t, 1.0 / 60.0);
}

// Clearing the graphs keeps the carried-over rope and contact state that a fresh run drops.
TEST(ResetRuntime, ClearingTelemetryKeepsTheMotionState) {
    Scene s = gravity_scene();
    add_ball(s, {0.0, 0.0}, 1.0);
    SceneRuntime rt = new_scene_runtime();
    testing::run(s, rt, 0.5);
    // These entries are placed by hand because a lone ball has no cable and touches nothing; the
    // counts of 1 below rely on the run leaving all three containers empty.
    rt.cable_states[7] = CableState{{1.0}, {}};
    rt.held_faces.push_back(HeldFace{});
    rt.face_allowances.push_back(FaceAllowance{});
    const double ek = rt.ek;
    clear_telemetry(rt);
    expect_telemetry_cleared(rt);
    EXPECT_EQ(rt.cable_states.size(), 1u);
    EXPECT_EQ(rt.held_faces.size(), 1u);
    EXPECT_EQ(rt.face_allowances.size(), 1u);
    EXPECT_EQ(rt.ek, ek);
    reset_runtime(rt);
    EXPECT_TRUE(rt.cable_states.empty());
    EXPECT_TRUE(rt.held_faces.empty());
    EXPECT_TRUE(rt.face_allowances.empty());
}

}  // namespace
}  // namespace kinora
