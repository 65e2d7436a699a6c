// Closures sent to the main thread from a worker run there, even while the main loop is not running (before
// it starts, or after it has ended while a late reply is still on its way).
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "webview/app.h"

namespace kinora::webview {
namespace {

TEST(MainThread, WorkerClosureWaitsForTheMainLoopEvenWhenNoneRuns) {
    const std::thread::id main_id = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    std::thread worker([&] {
        run_on_main_thread([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran) << "the closure ran on the worker that queued it";
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, main_id);
}

TEST(MainThread, MainThreadClosureRunsAtOnceInsideTheLoop) {
    bool ran = false;
    // What a dispatched source sees: the loop's context is owned by this thread.
    ASSERT_TRUE(g_main_context_acquire(nullptr));
    run_on_main_thread([&] { ran = true; });
    g_main_context_release(nullptr);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kinora::webview
