#pragma once

// What the solver asks of threads, and what a caller hands its runtime to give them. The world step hands its
// passes a SolverTasks when a scene has enough to share out (null: everything runs on the caller's thread),
// and the passes hand it their work in two forms: ranges of independent elements, and ordered jobs whose
// entries wait for the entries they share data with. Either form gives the results of running the work in
// order on one thread, whatever the threads. The core starts no thread: the tasks come from a TaskRunner the
// caller hands in (SolverThreads::set_runner; the tasks library has the pool).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "physics/step_profile.h"

namespace kinora {

// A call of a function object the caller keeps alive, without copying it or allocating.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& f)  // NOLINT: converts like a function object
        : object_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

// The plan of an ordered job (SolverTasks::plan): its entries sorted into one list per thread, with the waits
// of each entry as positions in those lists. Made once and run any number of times while the entries stay.
struct Schedule {
    unsigned lists = 0;
    std::vector<uint32_t> order;       // the entries in the order whose results the job gives
    std::vector<uint32_t> list_begin;  // per list: its first position; one more at the end
    std::vector<uint32_t> entry;       // per position: its entry
    std::vector<uint32_t> wait_begin;  // per position: its range of `wait`; one more at the end
    std::vector<uint32_t> wait;        // positions an entry waits for
};

class SolverTasks {
public:
    // The threads taking part at the moment, the caller's included.
    virtual unsigned active() const = 0;

    // Calls body(begin, end, range) for the `ranges` consecutive ranges of [0, count) of about equal size,
    // spread over the threads; a range's data stays with the same thread from call to call.
    virtual void for_ranges(std::size_t count, unsigned ranges,
                            FunctionRef<void(std::size_t begin, std::size_t end, unsigned range)> body) = 0;

    // Plans an ordered job over the entries 0 … count − 1 for the threads active now: run, it calls
    // body(entry, thread) once for every entry with the results of calling them in `order` on one thread. An
    // entry starts only once the entries waits[wait_begin[e]] … waits[wait_begin[e + 1] − 1] are done, which
    // `order` must put before it. `place` (a permutation of the entries) says where their data lies: each
    // thread takes the entries of its own range of places first (the ranges share the entries' `weight`s
    // evenly), so that their data stays in its core's cache.
    virtual void plan(Schedule& s, std::size_t count, const std::vector<uint32_t>& order,
                      const std::vector<uint32_t>& wait_begin, const std::vector<uint32_t>& waits,
                      const std::vector<uint32_t>& place, const std::vector<uint32_t>& weight) = 0;
    virtual void run_schedule(const Schedule& s,
                              FunctionRef<void(std::size_t entry, unsigned thread)> body) = 0;

protected:
    ~SolverTasks() = default;
};

// A few threads that run a step's tasks, shared by whatever runtimes it is handed to. Held by one caller at a
// time, for a frame: a second caller, on another thread, meanwhile runs its work on its own thread, which
// gives the same results.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;

    // The most threads a job can take, the caller's included.
    virtual unsigned threads() const = 0;
    // The tasks for the caller alone until release(), with `active` threads taking part (1 … threads()) and
    // their jobs booked into `profile` (null for none); null while another caller holds them.
    virtual SolverTasks* hold(unsigned active, StepProfile* profile) = 0;
    // Gives back what hold() gave; by the caller that holds it.
    virtual void release() = 0;
};

}  // namespace kinora
