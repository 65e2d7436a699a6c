#pragma once

#include <cstdint>

namespace kinora {

// Frames of a benchmark: round(max(d, 0.5) · 60), at least 30 (NaN included), saturating.
uint64_t benchmark_frame_count(double seconds);

// Steps the undamped springs preset at 60 Hz and prints wall time, rates and energy drift.
void run_benchmark(double seconds);

}  // namespace kinora
