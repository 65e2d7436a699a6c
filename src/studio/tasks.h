#pragma once

#include <functional>
#include <future>
#include <list>
#include <mutex>

#include "studio/state.h"

namespace kinora {

// The asynchronous commands' worker tasks: each runs on a thread of its own, since most of its life is
// spent waiting on a dialog or the network. Finished tasks are dropped as new ones start.
struct ManagedState::Tasks {
    void spawn(std::function<void()> work);
    void wait_all();

private:
    std::mutex mutex_;
    std::list<std::future<void>> running_;
};

}  // namespace kinora
