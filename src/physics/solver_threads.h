#pragma once

// How many threads the contact detection and solve of a large scene may use. The results are the same
// whatever the count: the faces are solved in regions in a fixed order, and the regions that run at once
// share no moving body. Scenes with few contacts stay on the caller's thread.

namespace kinora {

// At most this many threads, the caller's included.
inline constexpr unsigned kMaxSolverThreads = 16;

// 0, the default, chooses the number of processors the process may run on (at most kMaxSolverThreads); 1
// keeps every step on the caller's thread. Takes effect from the next step; callers change it between steps
// only.
void set_solver_threads(unsigned threads);
unsigned solver_threads();
// Of those, the threads the solver uses at the moment: as many as make its frames cheaper, which on a machine
// whose cores are busy, or for a scene too small to share out, is one (the results stay the same).
unsigned solver_threads_in_use();

// With `on`, the solver uses all the threads solver_threads() allows instead of as many as gain: for the
// benchmarks and tests that measure or compare the threads themselves.
void force_solver_threads(bool on);

}  // namespace kinora
