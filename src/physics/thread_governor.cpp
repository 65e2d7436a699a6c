#include "physics/detail/thread_governor.h"

#include <algorithm>
#include <cmath>

namespace kinora {

ThreadGovernor::ThreadGovernor(unsigned most) : most_(std::max(most, 1u)) {}

void ThreadGovernor::frame_done(double seconds, double work) {
    if (!(work > 0.0) || !(seconds >= 0.0) || !std::isfinite(seconds)) return;
    const double cost = seconds / work;
    cheapest_ = frames_ == 0 ? cost : std::min(cheapest_, cost);
    ++frames_;
    // A try that already lost by far ends early: on a busy machine more threads cost several times one.
    const bool lost = trying_ != 0 && frames_ >= kTelling && cheapest_ > kLost * current_cost_;
    if (frames_ < kWindow && !lost) return;
    frames_ = 0;
    run_done(cheapest_);
}

void ThreadGovernor::run_done(double cost) {
    if (trying_ != 0) {
        const bool more = trying_ > current_;
        // More threads must gain clearly; fewer only must not lose much.
        const bool keep = more ? cost < kGain * current_cost_ : cost <= kLoss * current_cost_;
        if (keep) {
            current_ = trying_;
            current_cost_ = cost;
            patience_ = 1;
            wait_ = 0;  // on in the same direction at once
            up_ = more;
            reach_ = std::min(current_ * 2, most_);
        } else {
            patience_ = std::min(patience_ * 2, kMostPatience);
            wait_ = patience_;
            up_ = !more;  // the other way next time
            // Two threads may lose what four gain (the seams' share of the work is the same): the next try
            // of more goes further, round to the nearest again once it reached all.
            if (more) reach_ = reach_ >= most_ ? std::min(current_ * 2, most_) : std::min(reach_ * 2, most_);
        }
        trying_ = 0;
        return;
    }
    current_cost_ = cost;
    if (wait_ > 0) {
        --wait_;
        return;
    }
    const unsigned more = std::max(std::min(reach_, most_), current_), fewer = std::max(current_ / 2, 1u);
    if (up_ && more > current_) {
        trying_ = more;
    } else if (fewer < current_) {
        trying_ = fewer;
    } else if (more > current_) {
        trying_ = more;
    } else {
        wait_ = patience_;  // one thread and no more to try
    }
}

}  // namespace kinora
