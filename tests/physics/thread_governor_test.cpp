#include "physics/thread_governor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#if defined(__linux__)
#include <sched.h>
#endif

#include "physics/detail/worker_pool.h"

namespace kinora {
namespace {

// Steps `frames` frames of one unit of work each, a frame on n threads costing cost(n) seconds; the frames
// stepped on more than one thread.
int run_frames(ThreadGovernor& governor, int frames, const std::function<double(unsigned)>& cost) {
    int spread = 0;
    for (int f = 0; f < frames; ++f) {
        const unsigned n = governor.threads();
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, governor.most());
        spread += n > 1;
        governor.frame_done(cost(n), 1.0);
    }
    return spread;
}

// Threads that gain nothing: the governor stays on one, and tries more ever more rarely.
TEST(ThreadGovernor, StaysOnOneThreadWhereMoreGainNothing) {
    ThreadGovernor governor(8);
    const int spread = run_frames(governor, 4000, [](unsigned) { return 1e-3; });
    EXPECT_EQ(governor.threads(), 1u);
    EXPECT_LT(spread, 4000 / 20);
    // Nor where they gain less than the margin.
    ThreadGovernor slight(8);
    run_frames(slight, 4000, [](unsigned n) { return n > 1 ? 0.95e-3 : 1e-3; });
    EXPECT_EQ(slight.threads(), 1u);
}

// Threads that gain: the governor climbs to as many as there are; once the machine is busy and they cost
// more than one, it comes back down; a frame slowed now and then does not mislead it.
TEST(ThreadGovernor, FollowsWhatTheThreadsGain) {
    ThreadGovernor governor(6);
    int frame = 0;
    run_frames(governor, 400, [&](unsigned n) { return (++frame % 5 == 0 ? 3e-3 : 1e-3) / n; });
    EXPECT_EQ(governor.threads(), 6u);
    run_frames(governor, 2000, [](unsigned n) { return 1e-3 * n; });
    EXPECT_EQ(governor.threads(), 1u);
    run_frames(governor, 4000, [](unsigned n) { return n >= 4 ? 0.5e-3 : 1e-3; });
    EXPECT_GE(governor.threads(), 4u);
    // Frames without work leave it as it is.
    const unsigned before = governor.threads();
    for (int f = 0; f < 100; ++f) governor.frame_done(1.0, 0.0);
    EXPECT_EQ(governor.threads(), before);
}

#if defined(__linux__)
// Four threads held to one processor, as on a machine whose other cores are busy: they take turns on it, and
// the governor, timing the frames, lets the caller work alone; the ordered jobs keep their order's results.
TEST(ThreadGovernor, ThreadsThatShareOneProcessorLeaveTheCallerAlone) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the workers made below inherit it
    {
        WorkerPool pool(4);
        ThreadGovernor governor(4);
        // Entries in a chain of waits two apart, as a seam between regions: a few microseconds of work each.
        constexpr size_t kEntries = 64;
        std::vector<uint32_t> order(kEntries), wait_begin(kEntries + 1, 0), waits, place(kEntries),
            weight(kEntries, 1);
        for (uint32_t e = 0; e < kEntries; ++e) {
            order[e] = place[e] = e;
            if (e >= 2) waits.push_back(e - 2);
            wait_begin[e + 1] = static_cast<uint32_t>(waits.size());
        }
        int spread = 0;
        for (int frame = 0; frame < 600; ++frame) {
            pool.set_active(governor.threads());
            spread += pool.active() > 1;
            Schedule schedule;
            pool.plan(schedule, kEntries, order, wait_begin, waits, place, weight);
            std::vector<uint64_t> values(kEntries, 0);
            const auto start = std::chrono::steady_clock::now();
            pool.run_schedule(schedule, [&](size_t e, unsigned) {
                volatile double x = 1.0;
                for (int k = 0; k < 400; ++k) x = x * 1.0000001 + 1e-9;
                values[e] = (e >= 2 ? values[e - 2] : 0) * 3 + e + 1;
            });
            governor.frame_done(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
            for (size_t e = 0; e < kEntries; ++e)
                ASSERT_EQ(values[e], (e >= 2 ? values[e - 2] : 0) * 3 + e + 1) << "frame " << frame;
        }
        EXPECT_EQ(governor.threads(), 1u);
        EXPECT_LT(spread, 600 / 4);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}
#endif

}  // namespace
}  // namespace kinora
