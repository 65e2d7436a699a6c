#include "physics/detail/worker_pool.h"

#include <memory>

#include "physics/solver_threads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KINORA_PAUSE() _mm_pause()
#else
#define KINORA_PAUSE() ((void)0)
#endif

namespace kinora {

WorkerPool::WorkerPool(unsigned threads) : threads_(std::max(threads, 1u)) {
    for (unsigned part = 1; part < threads_; ++part) workers_.emplace_back([this, part] { work(part); });
}

WorkerPool::~WorkerPool() {
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::pause() { KINORA_PAUSE(); }

void WorkerPool::wait_while_equal(const std::atomic<unsigned>& value, unsigned old) {
    // A stage ends within microseconds when every thread has a core; on a busy machine a waiting thread
    // gives its core away rather than spin through another's time slice.
    for (int spin = 0; value.load(std::memory_order_acquire) == old; ++spin) {
        if (spin < 256)
            KINORA_PAUSE();
        else
            std::this_thread::yield();
    }
}

void WorkerPool::work(unsigned part) {
    unsigned seen = 0;
    for (;;) {
        // The passes of a substep follow each other within microseconds, and waking a sleeping thread costs
        // tens of them: a worker watches for the next job for a while before it sleeps in the kernel.
        for (int spin = 0; spin < 2000 && generation_.load(std::memory_order_acquire) == seen; ++spin)
            KINORA_PAUSE();
        generation_.wait(seen, std::memory_order_acquire);
        seen = generation_.load(std::memory_order_acquire);
        if (stop_.load(std::memory_order_acquire)) return;
        (*job_)(part);
        running_.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void WorkerPool::run(const std::function<void(unsigned part)>& job) {
    if (threads_ == 1) {
        job(0);
        return;
    }
    job_ = &job;
    running_.store(threads_ - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    job(0);
    for (int spin = 0; running_.load(std::memory_order_acquire) != 0; ++spin) {
        if (spin < 256)
            KINORA_PAUSE();
        else
            std::this_thread::yield();
    }
    job_ = nullptr;
}

namespace {

std::atomic<unsigned> chosen_threads{1};  // as set; 0: the number of processors

unsigned effective_threads() {
    unsigned n = chosen_threads.load(std::memory_order_relaxed);
    if (n == 0) n = std::max(std::thread::hardware_concurrency(), 1u);
    return std::min(n, kMaxSolverThreads);
}

}  // namespace

void set_solver_threads(unsigned threads) { chosen_threads.store(threads, std::memory_order_relaxed); }

unsigned solver_threads() { return effective_threads(); }

WorkerPool* solver_pool() {
    // One pool per stepping thread: two scenes stepped at once on two threads never share one.
    thread_local std::unique_ptr<WorkerPool> pool;
    const unsigned n = effective_threads();
    if (n <= 1) return nullptr;
    if (!pool || pool->threads() != n) pool = std::make_unique<WorkerPool>(n);
    return pool.get();
}

}  // namespace kinora
