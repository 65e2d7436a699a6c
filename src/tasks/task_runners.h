#pragma once

// Where a front end gets the runner it hands its runtimes (SolverThreads::set_runner): the windows step large
// scenes on it; the headless run, the benchmark and the agent server hand none in and stay on the main
// thread.

#include <memory>

#include "physics/task_runner.h"

namespace kinora {

// The processors this process may run on (taskset, cgroups), not all the machine has.
unsigned usable_processors();

// The process's one pool, made on first use with a thread for each usable processor (at most
// kMaxSolverThreads); its threads start when a step first shares its work out.
std::shared_ptr<TaskRunner> shared_task_runner();

}  // namespace kinora
