/*
 * Lends a frame the threads of a runner that other runtimes may share, and takes them back
 * afterwards. The first successful tasks() call takes the hold and later calls return it, until
 * frame_done or release ends it; frame_done also passes the frame's cost to the governor that
 * picks the next thread count. held_ is non-null only during a hold, so code that replaces runner_
 * releases first.
 */
#include "physics/solver_threads.h"

#include <algorithm>
#include <utility>

#include "physics/detail/thread_governor.h"

namespace kinora {

SolverThreads::SolverThreads() = default;
// The hold stays with the original: if held_ were copied too, both objects would release it.
SolverThreads::SolverThreads(const SolverThreads& other)
    : chosen_(other.chosen_),
      forced_(other.forced_),
      least_faces_(other.least_faces_),
      runner_(other.runner_) {}
SolverThreads& SolverThreads::operator=(const SolverThreads& other) {
    if (this != &other) {
        // Must precede the change of runner_, because release() gives the hold back through that
        // pointer.
        release();
        chosen_ = other.chosen_;
        forced_ = other.forced_;
        least_faces_ = other.least_faces_;
        profile_ = nullptr;
        runner_ = other.runner_;
        governor_.reset();
    }
    return *this;
}
// The hold moves along with its runner. Nulling the source's held_ keeps its destructor from
// calling release through the runner pointer it has lost.
SolverThreads::SolverThreads(SolverThreads&& other) noexcept
    : chosen_(other.chosen_),
      forced_(other.forced_),
      least_faces_(other.least_faces_),
      profile_(other.profile_),
      runner_(std::move(other.runner_)),
      held_(std::exchange(other.held_, nullptr)),
      missed_(std::exchange(other.missed_, false)),
      governor_(std::move(other.governor_)) {}
SolverThreads& SolverThreads::operator=(SolverThreads&& other) noexcept {
    if (this != &other) {
        release();
        chosen_ = other.chosen_;
        forced_ = other.forced_;
        least_faces_ = other.least_faces_;
        profile_ = other.profile_;
        runner_ = std::move(other.runner_);
        held_ = std::exchange(other.held_, nullptr);
        missed_ = std::exchange(other.missed_, false);
        governor_ = std::move(other.governor_);
    }
    return *this;
}
SolverThreads::~SolverThreads() { release(); }

void SolverThreads::set_runner(std::shared_ptr<TaskRunner> runner) {
    release();
    runner_ = std::move(runner);
}

void SolverThreads::set_count(unsigned threads) { chosen_ = threads; }

unsigned SolverThreads::count() const {
    if (!runner_) return 1;
    // A runner reporting 0 threads counts as 1. With 24 threads, a choice of 0 gives 16 and a
    // choice of 8 gives 8.
    const unsigned most = std::clamp(runner_->threads(), 1u, kMaxSolverThreads);
    return chosen_ == 0 ? most : std::min(chosen_, most);
}

// The governor for `most` threads (made afresh when the count was set anew).
ThreadGovernor& SolverThreads::governor(unsigned most) {
    if (!governor_ || governor_->most() != most) governor_ = std::make_unique<ThreadGovernor>(most);
    return *governor_;
}

SolverTasks* SolverThreads::tasks() {
    if (held_) return held_;
    const unsigned n = count();
    if (n <= 1) return nullptr;
    // On one thread the passes run as they would without a runner, and its threads sleep (or never start).
    const unsigned use = forced_ ? n : governor(n).threads();
    if (use <= 1) return nullptr;
    held_ = runner_->hold(use, profile_);
    // Stays set for the rest of the frame even if a later call gets the runner, because part of
    // the frame has already run without it.
    missed_ = missed_ || !held_;
    return held_;
}

void SolverThreads::release() {
    if (held_) runner_->release();
    held_ = nullptr;
}

void SolverThreads::frame_done(double seconds, double work) {
    // Comes before the early returns so that each path gives the runner back.
    release();
    // A frame that found the runner taken ran on the caller alone whatever the governor chose: its time
    // says nothing of that choice.
    const bool missed = std::exchange(missed_, false);
    const unsigned n = count();
    if (n <= 1 || missed) return;
    governor(n).frame_done(seconds, work);
}

unsigned SolverThreads::in_use() const {
    const unsigned n = count();
    if (n <= 1) return 1;
    if (forced_) return n;
    // Being const, this makes no governor: until tasks() or frame_done has made one for the
    // present count, the answer is 1.
    return governor_ && governor_->most() == n ? governor_->threads() : 1;
}

}  // namespace kinora
