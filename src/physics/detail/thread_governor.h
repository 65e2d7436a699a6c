#pragma once

// How many threads the solver's tasks use: chosen by what they gain, measured on the frames themselves. A
// pass spread over threads costs the moves of its data between cores and the waits for threads that lost
// their core to other work; whether that beats one core depends on the scene and on how busy the machine
// is, and changes while it runs. The governor starts on one thread, tries more now and then for a few frames
// and keeps them only while they make the frames cheaper per unit of work by a clear margin; it tries fewer
// again as well. The results never depend on its choice.

#include <cstdint>

namespace kinora {

class ThreadGovernor {
public:
    // Frames per measure; the measure of a run of frames is its cheapest frame per unit of work, which a
    // frame slowed by other work on the machine does not spoil.
    static constexpr unsigned kWindow = 8;
    // More threads are kept only when they cost at most this share of fewer; fewer are kept unless they cost
    // more than this share of more.
    static constexpr double kGain = 0.9;
    static constexpr double kLoss = 1.05;
    // A try whose cheapest frame of the first kTelling costs more than kLost times the last measure ends
    // there.
    static constexpr unsigned kTelling = 2;
    static constexpr double kLost = 1.3;
    // After a try that failed, the runs of frames before the next, doubling up to this many.
    static constexpr unsigned kMostPatience = 64;

    explicit ThreadGovernor(unsigned most);

    unsigned most() const { return most_; }
    // The threads to use for the next frame, 1 … most.
    unsigned threads() const { return trying_ != 0 ? trying_ : current_; }

    // A frame's wall time and a measure of its work that grows with its cost; frames without work are left
    // out.
    void frame_done(double seconds, double work);

private:
    void run_done(double cost);

    unsigned most_;
    unsigned current_ = 1;
    unsigned trying_ = 0;      // a count on trial for this run of frames, or 0
    double current_cost_ = 0;  // the last run's measure at `current_`
    unsigned frames_ = 0;      // of this run
    double cheapest_ = 0;      // of this run
    unsigned wait_ = 1;        // runs before the next try
    unsigned patience_ = 1;
    bool up_ = true;      // the next try is of more threads
    unsigned reach_ = 2;  // how many that try takes
};

}  // namespace kinora
