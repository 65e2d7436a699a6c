#pragma once

#include <cstddef>
#include <cstdint>

// Where the wall time of the frames goes, for the benchmarks. While a profile is set on a runtime's threads
// (SolverThreads::set_profile), physics_step adds each stage of its substeps to it, and the solver's pool the
// wall time of its jobs and, for its ordered jobs, the time of every entry, from which the work and the
// longest chain of waits follow.
// Without a profile a stage boundary costs one test of a pointer; the results are the same either way.

namespace kinora {

// The stages of a substep, in their order, and the frame's own work around them.
enum class StepStage : uint8_t {
    Frame,        // the frame's set-up, reports and telemetry
    Loads,        // cables' pre-pass, electrics, forces, springs and the prediction
    Detection,    // pairs and contacts
    Preparation,  // push-out, faces, allowances, anchors and the solver bodies
    Grouping,     // faces into groups and colours, and the pool's plans of them
    Positions,    // the position iterations (with the joints between them)
    Holding,      // sliding faces let go, poses stored, the faces that held kept
    Velocities,   // velocity rebuild, motors, the contacts' velocity pass and its sweeps
    Joints,       // pulleys, belts and the joint and cable sums
};
inline constexpr std::size_t kStepStages = 9;
// The stages' names, in their order.
inline constexpr const char* kStepStageNames[kStepStages] = {
    "frame", "loads", "detection", "preparation", "grouping", "positions", "holding", "velocities", "joints"};

struct StepProfile {
    int64_t frames = 0;
    int64_t stage_ns[kStepStages] = {};   // wall time of each stage, over the frames (together, the frames')
    int64_t pooled_ns[kStepStages] = {};  // of which the pool's jobs ran (the caller's thread with others)
    int64_t bookkeeping_ns[kStepStages] = {};  // of which the profile's own sums took (serial)
    int64_t jobs = 0;                          // jobs the pool ran on more than one thread
    int64_t serial_jobs = 0;  // and on the caller's alone, the pool letting one thread take part
    // The ordered jobs (the faces' passes, group by group): the sum of their wall times, of the time of their
    // entries (the work), and of the longest chain of entries each waits for in turn (the span); work ÷ span
    // is the most that any number of threads could gain on them. `present_ns` sums the time each thread spent
    // inside them, of which `present_ns − work_ns` it waited for entries others held.
    int64_t schedules = 0;
    int64_t schedule_ns = 0;
    int64_t work_ns = 0;
    int64_t span_ns = 0;
    int64_t present_ns = 0;
    StepStage stage = StepStage::Frame;  // the stage running now
};

}  // namespace kinora
