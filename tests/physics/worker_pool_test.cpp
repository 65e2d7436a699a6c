#include "physics/detail/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "physics/step_profile.h"

namespace kinora {
namespace {

// Entries that each read and rewrite two of a few shared cells, with the waits the solver gives its groups:
// the last earlier entry (in `order`) that touched each cell. Run on the pool, the cells must end exactly as
// when the entries run one after the other in that order, and no entry may start before those it waits for.
struct Job {
    std::vector<std::pair<uint32_t, uint32_t>> cells;  // per entry
    std::vector<uint32_t> order, wait_begin, waits, place, weight;
    size_t cell_count = 0;

    Job(std::mt19937& rng, size_t entries, size_t cells_count) : cell_count(cells_count) {
        std::uniform_int_distribution<uint32_t> cell(0, static_cast<uint32_t>(cells_count - 1));
        for (size_t e = 0; e < entries; ++e) cells.push_back({cell(rng), cell(rng)});
        order.resize(entries);
        for (size_t e = 0; e < entries; ++e) order[e] = static_cast<uint32_t>(e);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<int64_t> last(cells_count, -1);
        std::vector<std::vector<uint32_t>> lists(entries);
        for (const uint32_t e : order) {
            for (const uint32_t c : {cells[e].first, cells[e].second}) {
                if (last[c] >= 0 && (lists[e].empty() || lists[e].back() != last[c]))
                    lists[e].push_back(static_cast<uint32_t>(last[c]));
            }
            last[cells[e].first] = last[cells[e].second] = e;
        }
        wait_begin.assign(entries + 1, 0);
        for (size_t e = 0; e < entries; ++e) {
            waits.insert(waits.end(), lists[e].begin(), lists[e].end());
            wait_begin[e + 1] = static_cast<uint32_t>(waits.size());
        }
        place = order;  // any permutation
        weight.assign(entries, 1);
        for (size_t e = 0; e < entries; e += 3) weight[e] = 5;
    }

    // The step of entry e on the cells: not commutative, so any reordering shows.
    void step(size_t e, std::vector<uint64_t>& values) const {
        const auto [a, b] = cells[e];
        const uint64_t x = values[a] * 6364136223846793005ull + e, y = values[b] ^ (x >> 7);
        values[a] = x;
        values[b] = y * 31 + 1;
    }

    std::vector<uint64_t> serial() const {
        std::vector<uint64_t> values(cell_count, 1);
        for (const uint32_t e : order) step(e, values);
        return values;
    }
};

TEST(WorkerPool, OrderedJobsGiveTheResultsOfTheirOrderOnAnyNumberOfThreads) {
    std::mt19937 rng(11);
    for (const unsigned threads : {2u, 3u, 4u, 8u}) {
        WorkerPool pool(threads);
        for (int round = 0; round < 40; ++round) {
            const size_t entries = 1 + rng() % 300, cells = 1 + rng() % 60;
            const Job job(rng, entries, cells);
            const std::vector<uint64_t> expected = job.serial();
            Schedule schedule;
            pool.plan(schedule, entries, job.order, job.wait_begin, job.waits, job.place, job.weight);
            // The plan serves many runs, as a substep's passes reuse theirs.
            for (int run = 0; run < 3; ++run) {
                std::vector<uint64_t> values(cells, 1);
                std::vector<std::atomic<int>> state(entries);  // 0 not run, 1 running, 2 done
                std::atomic<int> early{0}, twice{0};
                pool.run_schedule(schedule, [&](size_t e, unsigned) {
                    for (uint32_t w = job.wait_begin[e]; w < job.wait_begin[e + 1]; ++w) {
                        if (state[job.waits[w]].load() != 2) early.fetch_add(1);
                    }
                    if (state[e].exchange(1) != 0) twice.fetch_add(1);
                    job.step(e, values);
                    state[e].store(2);
                });
                EXPECT_EQ(early.load(), 0) << threads << " threads, round " << round;
                EXPECT_EQ(twice.load(), 0) << threads << " threads, round " << round;
                for (size_t e = 0; e < entries; ++e) EXPECT_EQ(state[e].load(), 2) << "entry " << e;
                EXPECT_EQ(values, expected) << threads << " threads, round " << round << ", run " << run;
            }
        }
    }
}

TEST(WorkerPool, RangesCoverEveryIndexOnce) {
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        WorkerPool pool(threads);
        for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
            for (const unsigned ranges : {1u, 3u, 16u}) {
                std::vector<std::atomic<int>> hits(count);
                std::vector<std::atomic<int>> range_hits(ranges);
                pool.for_ranges(count, ranges, [&](size_t begin, size_t end, unsigned r) {
                    range_hits[r].fetch_add(1);
                    for (size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
                });
                for (size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << "index " << i;
                for (unsigned r = 0; r < ranges; ++r) EXPECT_EQ(range_hits[r].load(), 1) << "range " << r;
            }
        }
    }
}

// With a profile, an ordered job books its entries' time (the work) and the longest chain of entries that
// wait for each other (the span): for entries that each wait for the one before, the span is all the work;
// for entries that wait for none, it is the longest entry alone.
TEST(WorkerPool, ProfiledOrderedJobsGiveTheirWorkAndSpan) {
    constexpr size_t kEntries = 4;
    const std::vector<uint32_t> order{0, 1, 2, 3}, place{0, 1, 2, 3}, weight(kEntries, 1);
    const std::vector<uint32_t> chain_begin{0, 0, 1, 2, 3}, chain{0, 1, 2}, none_begin(kEntries + 1, 0), none;
    for (const bool chained : {true, false}) {
        WorkerPool pool(4);
        Schedule schedule;
        pool.plan(schedule, kEntries, order, chained ? chain_begin : none_begin, chained ? chain : none,
                  place, weight);
        StepProfile profile;
        pool.set_profile(&profile);
        pool.run_schedule(
            schedule, [](size_t, unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        pool.set_profile(nullptr);
        EXPECT_EQ(profile.schedules, 1);
        EXPECT_GE(profile.work_ns, int64_t{4 * 2'000'000});
        EXPECT_GE(profile.present_ns, profile.work_ns);
        EXPECT_GE(profile.schedule_ns, profile.span_ns);
        if (chained) {
            EXPECT_EQ(profile.span_ns, profile.work_ns);
        } else {
            EXPECT_GE(profile.span_ns, int64_t{2'000'000});
            EXPECT_LE(profile.span_ns, profile.work_ns - 3 * 2'000'000);
        }
        // The pool's job as a whole counts as pooled time of the stage that ran it.
        const int64_t pooled = profile.pooled_ns[static_cast<size_t>(StepStage::Frame)];
        EXPECT_GE(pooled, profile.span_ns);
        EXPECT_LE(pooled, profile.schedule_ns);
        EXPECT_EQ(profile.jobs, 1);
    }
}

// Jobs one after the other, as a frame's passes: the pool never loses a worker between them, and is
// destroyed cleanly with its workers asleep.
TEST(WorkerPool, ManyShortJobsAndAnIdlePoolEndCleanly) {
    WorkerPool pool(4);
    std::atomic<long> sum{0};
    for (int job = 0; job < 2000; ++job) {
        pool.run([&](unsigned part) { sum.fetch_add(part + 1); });
    }
    EXPECT_GE(sum.load(), 2000);
}

// However many of its threads take part, set between jobs, an ordered job gives its order's results.
TEST(WorkerPool, ActiveThreadsSetBetweenJobsKeepTheResults) {
    WorkerPool pool(4);
    std::mt19937 rng(5);
    const Job job(rng, 120, 40);
    const std::vector<uint64_t> expected = job.serial();
    for (const unsigned active : {1u, 3u, 2u, 4u, 1u, 4u}) {
        pool.set_active(active);
        EXPECT_EQ(pool.active(), active);
        Schedule schedule;
        pool.plan(schedule, 120, job.order, job.wait_begin, job.waits, job.place, job.weight);
        std::vector<uint64_t> values(40, 1);
        pool.run_schedule(schedule, [&](size_t e, unsigned) { job.step(e, values); });
        EXPECT_EQ(values, expected) << active << " threads";
    }
}

}  // namespace
}  // namespace kinora
