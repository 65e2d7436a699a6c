#pragma once

// How many threads the contact detection and solve of a large scene may use, of the runner its caller handed
// in. The results are the same whatever the count: the faces are solved colour by colour in a fixed order,
// and the pieces of a colour that run at once share no moving body. Scenes with few contacts, and runtimes
// handed no runner, stay on the caller's thread.

#include <cstddef>
#include <memory>

#include "physics/step_profile.h"
#include "physics/task_runner.h"

namespace kinora {

// At most this many threads, the caller's included.
inline constexpr unsigned kMaxSolverThreads = 16;
// From this many contact faces in a substep the position iterations share their colours out over the
// threads (when the governor finds that more threads gain): below it, handing out the colours costs more
// than the threads give. bench_contact_threads prints where they start to pay.
inline constexpr std::size_t kPooledFaces = 600;

class ThreadGovernor;

// The threads one scene's steps run on: the runner handed in, held from the first pass of a frame that has
// enough to share out until the frame ends, and the governor that chooses how many of its threads take part
// (thread_governor.h). Kept by the scene's runtime; a copy has the same count, forcing and runner, no
// profile, and a governor of its own. One step at a time.
class SolverThreads {
public:
    SolverThreads();
    SolverThreads(const SolverThreads& other);
    SolverThreads& operator=(const SolverThreads& other);
    SolverThreads(SolverThreads&&) noexcept;
    SolverThreads& operator=(SolverThreads&&) noexcept;
    ~SolverThreads();

    // The runner the steps may share their work out on; null (the default) keeps every step on the
    // caller's thread. Set between steps only.
    void set_runner(std::shared_ptr<TaskRunner> runner);
    const std::shared_ptr<TaskRunner>& runner() const { return runner_; }

    // 0, the default, takes all the runner's threads (at most kMaxSolverThreads); 1 keeps every step on the
    // caller's thread. Takes effect from the next step; set between steps only.
    void set_count(unsigned threads);
    // The count set, 0 resolved, and never more than the runner has: 1 without one.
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

    // For the step: the runner's tasks with the governor's count taking part, held until frame_done or
    // release; null for the caller's thread alone (a small scene, no runner, or one another runtime holds).
    SolverTasks* tasks();
    // A frame stepped with tasks(): its wall time and its work (the contacts of its substeps), for the
    // governor. Gives the runner back.
    void frame_done(double seconds, double work);
    // Gives the runner back if a frame holds it (a frame that ended early).
    void release();

private:
    ThreadGovernor& governor(unsigned most);

    unsigned chosen_ = 0;
    bool forced_ = false;
    std::size_t least_faces_ = kPooledFaces;
    StepProfile* profile_ = nullptr;
    std::shared_ptr<TaskRunner> runner_;
    SolverTasks* held_ = nullptr;  // the runner's tasks, while this frame holds them
    bool missed_ = false;          // the frame found the runner held by another runtime
    std::unique_ptr<ThreadGovernor> governor_;
};

}  // namespace kinora
