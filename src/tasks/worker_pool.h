#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "physics/step_profile.h"
#include "physics/task_runner.h"

namespace kinora {

// A few threads that run one job together with the caller: the solver's tasks (physics/task_runner.h). A job
// hands out its work in small pieces, so it is done by whichever threads come: a worker joins only while
// pieces are left, and the caller waits only for the workers that joined. Waiting spins for a few
// microseconds (the stages of a solve are that short when every thread has a core), then sleeps. How many of the threads take part is
// set from outside (set_active; the solver's governor, thread_governor.h). The workers start when a job
// first asks for more than the caller's thread, so a pool that only small scenes use costs nothing. As a
// TaskRunner it is held by one caller at a time; the others run their work on their own threads meanwhile.
class WorkerPool final : public SolverTasks, public TaskRunner {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const override { return threads_; }
    // The worker threads started so far: none until a job first runs on more than one thread.
    unsigned started() const { return static_cast<unsigned>(workers_.size()); }
    // TaskRunner: the pool itself, with `active` threads and `profile`, while no other caller holds it.
    SolverTasks* hold(unsigned active, StepProfile* profile) override {
        bool free = false;
        if (!held_.compare_exchange_strong(free, true, std::memory_order_acquire)) return nullptr;
        set_active(active);
        set_profile(profile);
        return this;
    }
    void release() override {
        set_profile(nullptr);
        held_.store(false, std::memory_order_release);
    }
    // The threads taking part at the moment, the caller's included: all at first.
    unsigned active() const override { return active_; }
    // From the next job on, `threads` of them (1 … threads()) take part; the others sleep.
    void set_active(unsigned threads);
    // The profile its jobs are booked into; null (the default) for none.
    void set_profile(StepProfile* profile) { profile_ = profile; }

    // Runs job(part) on the caller (part 0) and on the active workers that join (parts 1 … threads − 1)
    // before the caller's own call returns, then waits for those. The job must take its work from shared
    // counters until none is left, so that it does not matter how many parts run.
    void run(const std::function<void(unsigned part)>& job);

    // SolverTasks: thread p takes the ranges of its own block (p·ranges/threads on) first, then any left; on
    // the caller alone when one thread takes part.
    void for_ranges(std::size_t count, unsigned ranges,
                    FunctionRef<void(std::size_t begin, std::size_t end, unsigned range)> body) override {
        ranges = std::max(ranges, 1u);
        const unsigned threads = active_;
        if (ranges <= 1 || threads <= 1) {
            note_serial_job();
            for (unsigned r = 0; r < ranges; ++r) body(count * r / ranges, count * (r + 1) / ranges, r);
            return;
        }
        const uint32_t stamp = next_stamp(ranges);
        run([&](unsigned part) {
            const unsigned start = part < threads ? part * ranges / threads : 0;
            for (unsigned k = 0; k < ranges; ++k) {
                const unsigned r = (start + k) % ranges;
                uint32_t claim = flags_[r].claimed.load(std::memory_order_relaxed);
                if (claim == stamp || !flags_[r].claimed.compare_exchange_strong(claim, stamp)) continue;
                body(count * r / ranges, count * (r + 1) / ranges, r);
            }
        });
    }

    // SolverTasks: a thread takes the ready entries of its own list first, the same from run to run, and
    // those of the others when none of its own is ready.
    void plan(Schedule& s, std::size_t count, const std::vector<uint32_t>& order,
              const std::vector<uint32_t>& wait_begin, const std::vector<uint32_t>& waits,
              const std::vector<uint32_t>& place, const std::vector<uint32_t>& weight) override;

    void run_schedule(const Schedule& s,
                      FunctionRef<void(std::size_t entry, unsigned thread)> body) override {
        if (s.lists <= 1 || active_ <= 1) {
            note_serial_job();
            for (const uint32_t e : s.order) body(std::size_t{e}, 0u);
            return;
        }
        // Timed only for a profile: the entries' clocks stay out of the normal run.
        if (StepProfile* profile = profile_; profile) [[unlikely]] {
            const int64_t start = now_ns();
            run_ordered<true>(s, body);
            const int64_t end = now_ns();
            note_schedule(*profile, s, end - start);
            profile->bookkeeping_ns[static_cast<size_t>(profile->stage)] += now_ns() - end;
        } else {
            run_ordered<false>(s, body);
        }
    }

private:
    template <bool kTimed, class Body>
    void run_ordered(const Schedule& s, Body&& body) {
        const unsigned lists = s.lists;
        const uint32_t stamp = next_stamp(static_cast<uint32_t>(s.entry.size()));
        for (unsigned q = 0; q < lists; ++q)
            lanes_[q].first.store(s.list_begin[q], std::memory_order_relaxed);
        // Takes a ready entry of list q and runs it: 1 when it did, 0 when none is ready yet, -1 when every
        // entry of the list is taken.
        auto take = [&](unsigned q, unsigned part) {
            std::atomic<uint32_t>& first = lanes_[q].first;
            const uint32_t end = s.list_begin[q + 1];
            uint32_t p = first.load(std::memory_order_relaxed);
            // Past the entries taken already (a hint only: two threads may move it, either way is safe).
            while (p < end && flags_[p].claimed.load(std::memory_order_relaxed) == stamp) ++p;
            if (p != first.load(std::memory_order_relaxed)) first.store(p, std::memory_order_relaxed);
            if (p >= end) return -1;
            for (int looked = 0; p < end && looked < kLookahead; ++p) {
                uint32_t claim = flags_[p].claimed.load(std::memory_order_relaxed);
                if (claim == stamp) continue;
                ++looked;
                bool ready = true;
                for (uint32_t w = s.wait_begin[p]; w < s.wait_begin[p + 1] && ready; ++w)
                    ready = flags_[s.wait[w]].done.load(std::memory_order_acquire) == stamp;
                if (!ready) continue;
                if (!flags_[p].claimed.compare_exchange_strong(claim, stamp, std::memory_order_relaxed))
                    continue;
                if constexpr (kTimed) {
                    const int64_t start = now_ns();
                    body(std::size_t{s.entry[p]}, part);
                    entry_ns_[p] = now_ns() - start;
                } else {
                    body(std::size_t{s.entry[p]}, part);
                }
                flags_[p].done.store(stamp, std::memory_order_release);
                return 1;
            }
            return 0;
        };
        if constexpr (kTimed) entry_ns_.assign(s.entry.size(), 0);
        run([&](unsigned part) {
            [[maybe_unused]] const int64_t arrived = kTimed ? now_ns() : 0;
            const unsigned own = part < lists ? part : 0;
            int idle = 0;
            int64_t idle_since = 0;
            for (;;) {
                int got = take(own, part);
                // Another thread's entries only once it has left them for a while (or this one has none
                // left): taken at once, they and their data would move to this core while their thread is on
                // its way.
                bool left = got == 0;
                if (got != 1 && (got == -1 || idle >= kPatience)) {
                    for (unsigned k = 1; k < lists && got != 1; ++k) {
                        const int other = take((own + k) % lists, part);
                        if (other == 1) got = 1;
                        if (other == 0) left = true;
                    }
                }
                if (got == 1) {
                    idle = 0;
                    continue;
                }
                if (!left && got == -1) break;
                // Nothing ready: what is left waits for entries other threads hold.
                if (++idle <= kSpins) {
                    pause();
                } else {
                    if (idle == kSpins + 1) idle_since = now_ns();
                    nap(idle_since);
                }
            }
            if constexpr (kTimed) present_ns_[part].value += now_ns() - arrived;
        });
    }

    // Adds a timed ordered job to the profile: its wall time, its work, its span and the threads' presence.
    void note_schedule(StepProfile& profile, const Schedule& s, int64_t wall_ns);
    // A stamp no flag of the first `count` holds yet.
    uint32_t next_stamp(std::size_t count);

    // Spins while `ready` is false, then naps.
    template <class Ready>
    void wait_until(Ready&& ready) {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (ready()) return;
            pause();
        }
        const int64_t start = now_ns();
        while (!ready()) nap(start);
    }

    static void pause();
    // Gives up the core for a moment, in a wait that began at `since` (its spins over).
    static void nap(int64_t since);
    static int64_t now_ns();
    static constexpr int kSpins = 1024;    // a thread with nothing to do spins this many pauses, then naps
    static constexpr int kPatience = 64;   // of them, before it takes another thread's entries
    static constexpr int kLookahead = 16;  // entries not taken that a thread looks at in a list

    void work(unsigned part);
    void note_serial_job();
    // Starts the workers, once.
    void start();

    unsigned threads_;
    std::vector<std::thread> workers_;
    bool tried_start_ = false;       // start() ran
    std::atomic<bool> held_{false};  // by a caller of hold()
    const std::function<void(unsigned)>* job_ = nullptr;
    // The job's number times two, plus one while workers may still join it.
    std::atomic<uint32_t> state_{0};
    std::atomic<unsigned> joined_{0};
    std::atomic<unsigned> sleeping_{0};
    std::atomic<uint32_t> allowed_{1};  // workers with a part below this may join
    std::atomic<bool> stop_{false};
    // Per position (of a schedule) or range: the stamp of the last run that took it and that finished it.
    // A line each: packed, a thread that waits for one position and polls it took the line from under the
    // thread that holds it and writes the flags of its next positions, on every position (a few hundred
    // nanoseconds between cores that share no cache, more than a small group's work).
    struct alignas(64) Flags {
        std::atomic<uint32_t> claimed{0};
        std::atomic<uint32_t> done{0};
    };
    std::unique_ptr<Flags[]> flags_;
    std::size_t flag_count_ = 0;
    uint32_t stamp_ = 0;
    struct alignas(64) Lane {
        std::atomic<uint32_t> first{0};  // no position of the list before it is left
    };
    std::unique_ptr<Lane[]> lanes_;  // per list of the running schedule
    // Of a timed ordered job: per position its entry's time, per part the time it spent in the job.
    std::vector<int64_t> entry_ns_;
    struct alignas(64) Presence {
        int64_t value = 0;
    };
    std::unique_ptr<Presence[]> present_ns_;

    unsigned active_;
    StepProfile* profile_ = nullptr;
    // Buffers of plan (per entry: the entry at each place, its list and position, and each list's fill)
    // and of note_schedule.
    std::vector<uint32_t> plan_at_place_, plan_list_of_, plan_position_, plan_fill_, timed_position_;
    std::vector<int64_t> timed_finish_;
};

}  // namespace kinora
