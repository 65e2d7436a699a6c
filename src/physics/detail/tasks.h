#pragma once

// The passes' task interface (SolverTasks, Schedule, FunctionRef) lives with the runner callers hand in.
#include "physics/task_runner.h"
