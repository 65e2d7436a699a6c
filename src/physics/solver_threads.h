#pragma once

// How many threads the contact detection and solve of a large scene may use. The results are the same
// whatever the count: the faces are solved colour by colour in a fixed order, and the pieces of a colour that
// run at once share no moving body. Scenes with few contacts stay on the caller's thread.

#include <cstddef>
#include <memory>

#include "physics/step_profile.h"

namespace kinora {

// At most this many threads, the caller's included.
inline constexpr unsigned kMaxSolverThreads = 16;
// From this many contact faces in a substep the position iterations share their colours out over the
// threads (when the governor finds that more threads gain): below it, handing out the colours costs more
// than the threads give. bench_contact_threads prints where they start to pay.
inline constexpr std::size_t kPooledFaces = 600;

class SolverTasks;
class WorkerPool;
class ThreadGovernor;

// The threads one scene's steps run on: a pool, made when a step first has enough to share out, and the
// governor that chooses how many of them take part (thread_governor.h). Kept by the scene's runtime; a copy
// has the same count and forcing, no profile, and threads and a governor of its own. One step at a time.
class SolverThreads {
public:
    SolverThreads();
    SolverThreads(const SolverThreads& other);
    SolverThreads& operator=(const SolverThreads& other);
    SolverThreads(SolverThreads&&) noexcept;
    SolverThreads& operator=(SolverThreads&&) noexcept;
    ~SolverThreads();

    // 0, the default, chooses the number of processors the process may run on (at most kMaxSolverThreads);
    // 1 keeps every step on the caller's thread. Takes effect from the next step; set between steps only.
    void set_count(unsigned threads);
    // The count set, 0 resolved.
    unsigned count() const;
    // Of those, the threads the solver uses at the moment: as many as make its frames cheaper, which on a
    // machine whose cores are busy, or for a scene too small to share out, is one (the results stay the
    // same).
    unsigned in_use() const;
    // With `on`, the solver uses all the threads count() allows instead of as many as gain: for the
    // benchmarks and tests that measure or compare the threads themselves.
    void force(bool on) { forced_ = on; }
    // The faces from which the position iterations run on the threads (kPooledFaces by default): for the
    // benchmark that measures where threads pay.
    void set_least_faces(std::size_t faces) { least_faces_ = faces; }
    std::size_t least_faces() const { return least_faces_; }

    // The profile the steps fill from now on (step_profile.h); null (the default) for none.
    void set_profile(StepProfile* profile) { profile_ = profile; }
    StepProfile* profile() const { return profile_; }

    // For the step: the pool with the governor's count taking part, or null for the caller's thread alone.
    SolverTasks* tasks();
    // A frame stepped with tasks(): its wall time and its work (the contacts of its substeps), for the
    // governor.
    void frame_done(double seconds, double work);

private:
    ThreadGovernor& governor(unsigned most);

    unsigned chosen_ = 0;
    bool forced_ = false;
    std::size_t least_faces_ = kPooledFaces;
    StepProfile* profile_ = nullptr;
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<ThreadGovernor> governor_;
};

}  // namespace kinora
