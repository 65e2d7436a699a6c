#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kinora {

// A few threads that run one job together with the caller. Waiting spins briefly, then yields: the stages of
// a solve last microseconds, and on a busy machine a waiting thread gives its core away.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const { return threads_; }

    // Runs job(part) on every thread, part 0 on the caller's, and returns when all have returned.
    void run(const std::function<void(unsigned part)>& job);

    // Calls body(entry, part) for the entries 0 … count − 1 in that order (count − 1 … 0 when `backward`),
    // spread over the threads. Entry e waits for the entries wait_a[e] − 1 and wait_b[e] − 1 (0: none),
    // which the order must put before it: entries that share data are taken one after the other, as on one
    // thread, and the rest at once, without a barrier between the stages of the order.
    template <class Body>
    void for_each_in_order(std::size_t count, const std::vector<uint32_t>& wait_a,
                           const std::vector<uint32_t>& wait_b, bool backward, Body&& body) {
        if (done_size_ < count) {
            done_ = std::make_unique<std::atomic<uint32_t>[]>(count);
            done_size_ = count;
            stamp_ = 0;
        }
        if (++stamp_ == 0) {
            for (std::size_t i = 0; i < done_size_; ++i) done_[i].store(0, std::memory_order_relaxed);
            stamp_ = 1;
        }
        const uint32_t stamp = stamp_;
        next_.store(0, std::memory_order_relaxed);
        run([&](unsigned part) {
            for (;;) {
                const std::size_t k0 = next_.fetch_add(kRun, std::memory_order_relaxed);
                if (k0 >= count) break;
                const std::size_t k1 = std::min(k0 + kRun, count);
                for (std::size_t k = k0; k < k1; ++k) {
                    const std::size_t e = backward ? count - 1 - k : k;
                    wait_done(wait_a[e], stamp);
                    wait_done(wait_b[e], stamp);
                    body(e, part);
                    done_[e].store(stamp, std::memory_order_release);
                }
            }
        });
    }

private:
    static constexpr std::size_t kRun = 4;  // entries a thread takes at once

    void wait_done(uint32_t entry, uint32_t stamp) const {
        if (entry == 0) return;
        const std::atomic<uint32_t>& d = done_[entry - 1];
        for (int spin = 0; d.load(std::memory_order_acquire) != stamp; ++spin) {
            if (spin < 256)
                pause();
            else
                std::this_thread::yield();
        }
    }
    static void pause();

    void work(unsigned part);
    static void wait_while_equal(const std::atomic<unsigned>& value, unsigned old);

    unsigned threads_;
    std::vector<std::thread> workers_;
    const std::function<void(unsigned)>* job_ = nullptr;
    std::atomic<unsigned> generation_{0};
    std::atomic<unsigned> running_{0};
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> next_{0};
    std::unique_ptr<std::atomic<uint32_t>[]> done_;  // per entry: the stamp of the last run that did it
    std::size_t done_size_ = 0;
    uint32_t stamp_ = 0;
};

// The pool of set_solver_threads' size, made on first use; null when that size is 1.
WorkerPool* solver_pool();

}  // namespace kinora
