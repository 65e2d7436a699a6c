/*
 * Counts the processors open to this process and sizes the pool its callers share from that count.
 */
#include "tasks/task_runners.h"

#include <algorithm>
#include <thread>

#include "physics/solver_threads.h"
#include "tasks/worker_pool.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kinora {

unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
#endif
    // Also reached when the affinity call fails; hardware_concurrency() may return 0 for unknown.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::shared_ptr<TaskRunner> shared_task_runner() {
    // Built once even if threads race here; a later affinity change does not resize it.
    static const std::shared_ptr<TaskRunner> runner =
        std::make_shared<WorkerPool>(std::min(usable_processors(), kMaxSolverThreads));
    return runner;
}

}  // namespace kinora
