#include "tasks/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "physics/detail/thread_governor.h"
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

// The threads of this process, as the system lists them.
size_t process_threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Waits up to two seconds for the process to have `n` threads (a joined thread leaves the list just after).
bool threads_become(size_t n) {
    for (int tries = 0; tries < 200; ++tries) {
        if (process_threads() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A pool starts no thread until a job asks for more than the caller's: made and used on one thread, as
// for a small scene, it costs the process nothing; the first job on four starts all its workers, once.
TEST(WorkerPool, WorkersStartWithTheFirstJobOnMoreThanOneThread) {
    const size_t before = process_threads();
    {
        WorkerPool pool(6);
        EXPECT_EQ(pool.threads(), 6u);
        pool.set_active(1);
        std::vector<int> hits(100, 0);
        pool.for_ranges(100, 8, [&](size_t begin, size_t end, unsigned) {
            for (size_t i = begin; i < end; ++i) ++hits[i];
        });
        pool.run([&](unsigned part) { EXPECT_EQ(part, 0u); });
        EXPECT_EQ(hits, std::vector<int>(100, 1));
        EXPECT_EQ(pool.started(), 0u);
        EXPECT_EQ(process_threads(), before);
        pool.set_active(4);
        for (int job = 0; job < 3; ++job) pool.run([](unsigned) {});
        EXPECT_EQ(pool.started(), 5u);
        EXPECT_EQ(process_threads(), before + 5);
    }
    EXPECT_TRUE(threads_become(before));
}

// As a runner, the pool is held by one caller at a time with that caller's count and profile; another
// caller meanwhile gets nothing (and runs its work on its own thread), and gets the pool once it is given
// back.
TEST(WorkerPool, OneHolderAtATime) {
    WorkerPool pool(4);
    TaskRunner& runner = pool;
    StepProfile profile;
    SolverTasks* held = runner.hold(3, &profile);
    ASSERT_EQ(held, static_cast<SolverTasks*>(&pool));
    EXPECT_EQ(held->active(), 3u);
    SolverTasks* other = &pool;
    std::thread([&] { other = runner.hold(2, nullptr); }).join();
    EXPECT_EQ(other, nullptr);
    std::atomic<int> ran{0};
    held->for_ranges(64, 8,
                     [&](size_t begin, size_t end, unsigned) { ran += static_cast<int>(end - begin); });
    EXPECT_EQ(ran.load(), 64);
    EXPECT_EQ(profile.jobs, 1);
    runner.release();
    std::thread([&] {
        other = runner.hold(2, nullptr);
        if (other) runner.release();
    }).join();
    EXPECT_EQ(other, static_cast<SolverTasks*>(&pool));
    EXPECT_EQ(pool.active(), 2u);
    EXPECT_EQ(profile.jobs, 1);  // the profile went with its holder
}

// Callers on several threads that each hold the pool when it is free and otherwise run alone: every job
// gives its order's results, and the pool is never held twice.
TEST(WorkerPool, CallersOnSeveralThreadsGetTheirOrdersResults) {
    WorkerPool pool(4);
    std::mt19937 rng(9);
    const Job job(rng, 200, 50);
    const std::vector<uint64_t> expected = job.serial();
    std::atomic<int> holders{0}, most{0}, pooled{0};
    auto caller = [&] {
        for (int round = 0; round < 200; ++round) {
            std::vector<uint64_t> values(50, 1);
            if (SolverTasks* tasks = pool.hold(4, nullptr)) {
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                Schedule schedule;
                tasks->plan(schedule, 200, job.order, job.wait_begin, job.waits, job.place, job.weight);
                tasks->run_schedule(schedule, [&](size_t e, unsigned) { job.step(e, values); });
                --holders;
                ++pooled;
                pool.release();
            } else {
                for (const uint32_t e : job.order) job.step(e, values);
            }
            ASSERT_EQ(values, expected);
        }
    };
    std::thread a(caller), b(caller);
    caller();
    a.join();
    b.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(pooled.load(), 0);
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
