#pragma once

// Pairs of SSE2 lanes for the contact passes: each lane does the very operations of the scalar code it
// stands for, in the same order, so the results are the same bit for bit.

#include <emmintrin.h>

#include "model/vec2.h"

namespace kinora {

[[gnu::always_inline]] inline __m128d lanes(const Vec2& v) { return _mm_loadu_pd(&v.x); }
// Two adjacent doubles, the first in the low lane.
[[gnu::always_inline]] inline __m128d lanes(const double* p) { return _mm_loadu_pd(p); }
[[gnu::always_inline]] inline __m128d both(double v) { return _mm_set1_pd(v); }
[[gnu::always_inline]] inline double low(__m128d v) { return _mm_cvtsd_f64(v); }
[[gnu::always_inline]] inline double high(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

}  // namespace kinora
