#pragma once

// How many threads the contact detection and solve of a large scene may use. The results are the same
// whatever the count: the faces are solved in groups in a fixed order, and the groups that run at once share
// no moving body. Scenes with few contacts stay on the caller's thread.

namespace kinora {

// At most this many threads, the caller's included.
inline constexpr unsigned kMaxSolverThreads = 16;

// 0, the default, chooses the number of processors the process may run on (at most kMaxSolverThreads); 1
// keeps every step on the caller's thread. Takes effect from the next step; callers change it between steps
// only.
void set_solver_threads(unsigned threads);
unsigned solver_threads();
// Of those, the threads the solver uses at the moment: on a machine whose cores are busy it lets fewer take
// part (the results stay the same).
unsigned solver_threads_in_use();

}  // namespace kinora
