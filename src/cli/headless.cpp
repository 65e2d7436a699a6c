#include "cli/headless.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kinora {

uint32_t headless_frame_rate(uint32_t fps) { return std::clamp<uint32_t>(fps, 10, 1000); }

uint64_t headless_frame_count(double duration, uint32_t fps) {
    // std::max(NaN, 0.0) would keep the NaN: a NaN duration must run no frame.
    const double d = duration > 0.0 ? duration : 0.0;
    const double frames = std::round(d * headless_frame_rate(fps));
    if (!(frames < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(frames);
}

Status run_headless(const HeadlessRunOptions& /*options*/) {
    return make_error("headless runs are not available in this build yet");
}

}  // namespace kinora
