#include "tasks/worker_pool.h"

#include <chrono>
#include <memory>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KINORA_PAUSE() _mm_pause()
#else
#define KINORA_PAUSE() ((void)0)
#endif

#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#endif

namespace kinora {

namespace {

// An idle worker watches for the next job this long before it sleeps: the jobs of a substep follow each
// other within microseconds, and waking a sleeping thread costs tens of them.
constexpr int64_t kIdleSpinNs = 200'000;
// A thread that waits within a job gives up its core this long before it sleeps.
constexpr int64_t kYieldNs = 1'000'000;

uint32_t job_state(uint32_t number, bool open) { return (number << 1) | (open ? 1u : 0u); }

// Sleeps while `word` holds `expected`, at most a second (the wake-ups cannot be missed; the limit only
// bounds what a fault would cost an idle pool). The library's atomic wait lost wake-ups here.
void sleep_while(std::atomic<uint32_t>& word, uint32_t expected) {
#if defined(__linux__)
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    const timespec limit{1, 0};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &limit, nullptr, 0);
#else
    if (word.load(std::memory_order_acquire) == expected)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
#endif
}

void wake_all(std::atomic<uint32_t>& word) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr,
            0);
#else
    (void)word;
#endif
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads)
    : threads_(std::max(threads, 1u)),
      lanes_(std::make_unique<Lane[]>(threads_)),
      present_ns_(std::make_unique<Presence[]>(threads_)),
      active_(threads_) {
    allowed_.store(threads_, std::memory_order_relaxed);
}

void WorkerPool::start() {
    tried_start_ = true;
    // A worker the system refuses leaves its part to the others: a job is done by whichever threads come.
    try {
        for (unsigned part = 1; part < threads_; ++part) workers_.emplace_back([this, part] { work(part); });
    } catch (const std::system_error&) {
    }
}

WorkerPool::~WorkerPool() {
    stop_.store(true, std::memory_order_seq_cst);
    state_.fetch_add(2, std::memory_order_seq_cst);
    wake_all(state_);
    allowed_.fetch_add(1, std::memory_order_seq_cst);
    wake_all(allowed_);
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::pause() { KINORA_PAUSE(); }

void WorkerPool::set_active(unsigned threads) {
    const unsigned before = active_;
    active_ = std::clamp(threads, 1u, threads_);
    if (active_ == before) return;
    allowed_.store(active_, std::memory_order_seq_cst);
    if (active_ > before) wake_all(allowed_);
}

uint32_t WorkerPool::next_stamp(std::size_t count) {
    if (flag_count_ < count) {
        flag_count_ = std::max(count, 2 * flag_count_);
        flags_ = std::make_unique<Flags[]>(flag_count_);
        stamp_ = 0;
    }
    if (++stamp_ == 0) {
        for (std::size_t i = 0; i < flag_count_; ++i) {
            flags_[i].claimed.store(0, std::memory_order_relaxed);
            flags_[i].done.store(0, std::memory_order_relaxed);
        }
        stamp_ = 1;
    }
    return stamp_;
}

void WorkerPool::plan(Schedule& s, std::size_t count, const std::vector<uint32_t>& order,
                      const std::vector<uint32_t>& wait_begin, const std::vector<uint32_t>& waits,
                      const std::vector<uint32_t>& place, const std::vector<uint32_t>& weight) {
    const unsigned lists = std::max(active_, 1u);
    s.lists = lists;
    s.order = order;
    s.list_begin.assign(lists + 1, 0);
    s.entry.resize(count);
    s.wait_begin.assign(count + 1, 0);
    s.wait.clear();
    // Along the places, each list takes an equal share of the weight.
    std::vector<uint32_t>& at_place = plan_at_place_;
    std::vector<uint32_t>& list_of = plan_list_of_;
    std::vector<uint32_t>& position = plan_position_;
    std::vector<uint32_t>& fill = plan_fill_;
    at_place.resize(count);
    list_of.resize(count);
    position.resize(count);
    uint64_t total = 0;
    for (std::size_t e = 0; e < count; ++e) {
        at_place[place[e]] = static_cast<uint32_t>(e);
        total += weight[e];
    }
    total = std::max<uint64_t>(total, 1);
    uint64_t before = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const uint32_t e = at_place[p];
        // The list that holds the middle of the entry's weight.
        const uint64_t middle = 2 * before + weight[e];
        const unsigned q = static_cast<unsigned>(std::min<uint64_t>(middle * lists / (2 * total), lists - 1));
        before += weight[e];
        list_of[e] = q;
        ++s.list_begin[q + 1];
    }
    for (unsigned q = 0; q < lists; ++q) s.list_begin[q + 1] += s.list_begin[q];
    // Each list in the job's order.
    fill.assign(s.list_begin.begin(), s.list_begin.end() - 1);
    for (const uint32_t e : order) {
        const uint32_t p = fill[list_of[e]]++;
        position[e] = p;
        s.entry[p] = e;
    }
    for (std::size_t p = 0; p < count; ++p) {
        const uint32_t e = s.entry[p];
        for (uint32_t w = wait_begin[e]; w < wait_begin[e + 1]; ++w) s.wait.push_back(position[waits[w]]);
        s.wait_begin[p + 1] = static_cast<uint32_t>(s.wait.size());
    }
}

void WorkerPool::nap(int64_t since) {
    // At first only the core is handed to any thread that waits for it: a sleep, however short, lasts 100 µs
    // and more on some machines (virtual ones), several times the wait for a group of faces, and a thread
    // that naps through the end of its wait holds up every entry that waits for its own. Then short sleeps:
    // whatever the others wait for is usually a thread that lost its core and gets it back within a time
    // slice or two.
    if (now_ns() - since < kYieldNs) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

int64_t WorkerPool::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void WorkerPool::work(unsigned part) {
    uint32_t seen = state_.load(std::memory_order_acquire) >> 1;  // the last job looked at
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) return;
        // A worker the pool does not use at the moment sleeps until it may take part again.
        const unsigned allowed = allowed_.load(std::memory_order_acquire);
        if (part >= allowed) {
            sleep_while(allowed_, allowed);
            continue;
        }
        uint32_t s = state_.load(std::memory_order_acquire);
        if ((s >> 1) == seen) {
            const int64_t start = now_ns();
            for (int spin = 0; (s >> 1) == seen; ++spin) {
                KINORA_PAUSE();
                s = state_.load(std::memory_order_acquire);
                if ((spin & 63) == 63 && now_ns() - start > kIdleSpinNs) break;
            }
            if ((s >> 1) == seen) {
                sleeping_.fetch_add(1, std::memory_order_seq_cst);
                s = state_.load(std::memory_order_seq_cst);
                if ((s >> 1) == seen && !stop_.load(std::memory_order_seq_cst) &&
                    part < allowed_.load(std::memory_order_seq_cst))
                    sleep_while(state_, s);
                sleeping_.fetch_sub(1, std::memory_order_seq_cst);
                continue;
            }
        }
        seen = s >> 1;
        if (!(s & 1u)) continue;  // closed already: every piece is taken
        joined_.fetch_add(1, std::memory_order_seq_cst);
        // Still open after joining: the caller waits for this worker.
        if (state_.load(std::memory_order_seq_cst) == s) (*job_)(part);
        joined_.fetch_sub(1, std::memory_order_release);
    }
}

void WorkerPool::run(const std::function<void(unsigned part)>& job) {
    if (threads_ == 1 || active_ <= 1) {
        note_serial_job();
        job(0);
        return;
    }
    if (!tried_start_) [[unlikely]]
        start();
    StepProfile* profile = profile_;
    const int64_t profile_start = profile ? now_ns() : 0;
    job_ = &job;
    const uint32_t number = (state_.load(std::memory_order_relaxed) >> 1) + 1;
    state_.store(job_state(number, true), std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst) > 0) wake_all(state_);
    job(0);
    state_.store(job_state(number, false), std::memory_order_seq_cst);
    // Sequentially consistent, as the workers' increment of joined_ and their load of state_ are: a worker
    // either saw the job closed, or its increment comes before this load in the single order of those
    // operations, and it is waited for. An acquire load could read a count from before an increment whose
    // worker then finds the job still open and runs it after the caller has returned.
    wait_until([&] { return joined_.load(std::memory_order_seq_cst) == 0; });
    if (profile) [[unlikely]] {
        profile->pooled_ns[static_cast<size_t>(profile->stage)] += now_ns() - profile_start;
        ++profile->jobs;
    }
}

void WorkerPool::note_schedule(StepProfile& profile, const Schedule& s, int64_t wall_ns) {
    // The longest chain: an entry can start no sooner than the last of those it waits for has finished.
    const size_t count = s.entry.size();
    std::vector<uint32_t>& position = timed_position_;
    std::vector<int64_t>& finish = timed_finish_;
    position.resize(count);
    finish.assign(count, 0);
    for (size_t p = 0; p < count; ++p) position[s.entry[p]] = static_cast<uint32_t>(p);
    int64_t work = 0, span = 0;
    for (const uint32_t e : s.order) {
        const uint32_t p = position[e];
        int64_t ready = 0;
        for (uint32_t w = s.wait_begin[p]; w < s.wait_begin[p + 1]; ++w)
            ready = std::max(ready, finish[s.wait[w]]);
        finish[p] = ready + entry_ns_[p];
        work += entry_ns_[p];
        span = std::max(span, finish[p]);
    }
    int64_t present = 0;
    for (unsigned part = 0; part < threads_; ++part) {
        present += present_ns_[part].value;
        present_ns_[part].value = 0;
    }
    ++profile.schedules;
    profile.schedule_ns += wall_ns;
    profile.work_ns += work;
    profile.span_ns += span;
    profile.present_ns += present;
}

void WorkerPool::note_serial_job() {
    if (threads_ == 1) return;
    if (StepProfile* profile = profile_) [[unlikely]]
        ++profile->serial_jobs;
}

}  // namespace kinora
