/*
 * Checks the benchmark through the built executable, whose whole report must match a pattern, and
 * through benchmark_frame_count, which turns a duration into frames at 60 per second.
 */
#include "cli/benchmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "exe_runner.h"

namespace kinora {
namespace {

using test::run_exe;

TEST(Benchmark, FourLines) {
    struct Case {
        std::vector<std::string> args;
        const char* simulated;
    };
    // The second case asks for 0.51 s: 0.51 × 60 = 30.6 rounds to 31 frames and 31 × 32 = 992
    // substeps, while one decimal shows the time as 0.5.
    const Case cases[] = {
        {{"bench", "-t", "0"}, "Simulated   0.5 s (30 frames × 32 substeps = 960 XPBD substeps)\n"},
        {{"--benchmark", "--time", "0.51", "run"},
         "Simulated   0.5 s (31 frames × 32 substeps = 992 XPBD substeps)\n"},
        {{"bench", "--time=-3"}, "Simulated   0.5 s (30 frames × 32 substeps = 960 XPBD substeps)\n"},
        {{"--benchmark", "--time", "nan"},
         "Simulated   0.5 s (30 frames × 32 substeps = 960 XPBD substeps)\n"},
    };
    const std::regex shape(
        "=== Kinora Physics v0\\.14\\.2 Benchmark ===\n"
        "Simulated .*\n"
        "Wall time : [0-9]+\\.[0-9]{2} ms  \\([0-9]+ frames/s \\| [0-9]+ substeps/s\\)\n"
        "Energy    : E0 = -?[0-9]+\\.[0-9]{4} J -> E1 = -?[0-9]+\\.[0-9]{4} J \\(drift = "
        "[0-9]+\\.[0-9]{4}%\\)\n");
    for (const Case& c : cases) {
        const auto r = run_exe(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, shape)) << r.out;
        EXPECT_NE(r.out.find(c.simulated), std::string::npos) << r.out;
    }
}

TEST(Benchmark, FrameCount) {
    EXPECT_EQ(benchmark_frame_count(10.0), 600u);
    EXPECT_EQ(benchmark_frame_count(0.51), 31u);
    // About 30.00000006 frames must give 30, so the count rounds to nearest, not up.
    EXPECT_EQ(benchmark_frame_count(0.5 + 1e-9), 30u);
    // Negative and NaN durations fall back to the half-second minimum, 30 frames; infinity
    // saturates.
    EXPECT_EQ(benchmark_frame_count(-1.0), 30u);
    EXPECT_EQ(benchmark_frame_count(NAN), 30u);
    EXPECT_EQ(benchmark_frame_count(INFINITY), UINT64_MAX);
}

}  // namespace
}  // namespace kinora
