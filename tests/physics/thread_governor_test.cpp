#include "physics/detail/thread_governor.h"

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
}  // namespace kinora
