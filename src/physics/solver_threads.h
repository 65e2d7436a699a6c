#pragma once

// How many threads the contact solve of a large scene may use. The results are the same whatever the
// count: the faces are solved in a fixed order of colours, and within a colour no two share a moving body.
// Scenes with few contacts stay on the caller's thread.

namespace kinora {

// At most this many threads, the caller's included.
inline constexpr unsigned kMaxSolverThreads = 16;

// 0 chooses the number of processors (at most kMaxSolverThreads); 1, the default, keeps every step on the
// caller's thread: on a machine whose cores are busy with other work, the threads wait for each other
// through their time slices and a large pile steps several times slower than on one thread.
// Takes effect from the next step; callers change it between steps only.
void set_solver_threads(unsigned threads);
unsigned solver_threads();
// Of those, the threads the solver uses at the moment: on a machine whose cores are busy it lets fewer take
// part (the results stay the same).
unsigned solver_threads_in_use();

}  // namespace kinora
