#include "physics/detail/resting_settle.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "physics/detail/contact_rows.h"
#include "physics/detail/lanes.h"
#include "physics/detail/face_groups.h"
#include "physics/solver_threads.h"

namespace kinora {

namespace {

// The upper half of the inverse of a 2 × 2 or 3 × 3 symmetric system (as 00 01 11, or 00 01 11 02 12 22),
// false when it is (nearly) singular.
bool invert2(const double m[3][3], double inv[6]) {
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (!(std::abs(det) > 1e-9 * m[0][0] * m[1][1])) return false;
    const double r = 1.0 / det;
    inv[0] = m[1][1] * r;
    inv[1] = -m[0][1] * r;
    inv[2] = m[0][0] * r;
    return true;
}

bool invert3(const double m[3][3], double inv[6]) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    double scale = 0.0;
    for (int i = 0; i < 3; ++i) scale = std::max(scale, std::abs(m[i][i]));
    if (!(std::abs(det) > 1e-9 * scale * scale * scale)) return false;
    const double r = 1.0 / det;
    inv[0] = c00 * r;
    inv[1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
    inv[2] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    inv[3] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    inv[4] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    inv[5] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return true;
}

// The impulse of a settling: along the face and across it, and the turns it gives either body.
struct Settling {
    Vec2 p;
    double turn_a = 0.0, turn_b = 0.0;
};

// Two lanes of doubles: each lane does the very operations of the scalar rows, in the same order, so the
// results are the same bit for bit; the pairs only halve the instructions of the sweeps' inner work.

// A settling's impulse `p` and turns (on a, on b) into the bodies' speeds, and kept in `out`.
[[gnu::always_inline]] inline void take(SolverBody& a, SolverBody& b, __m128d p, __m128d turns,
                                        Settling& out) {
    _mm_storeu_pd(&out.p.x, p);
    out.turn_a = low(turns);
    out.turn_b = high(turns);
    if (!a.fixed) {
        _mm_storeu_pd(&a.vel.x, _mm_sub_pd(lanes(a.vel), _mm_mul_pd(p, both(a.im))));
        a.omega -= out.turn_a * a.ii;
    }
    if (!b.fixed) {
        _mm_storeu_pd(&b.vel.x, _mm_add_pd(lanes(b.vel), _mm_mul_pd(p, both(b.im))));
        b.omega += out.turn_b * b.ii;
    }
}

// The relative speeds of a two-point face: its points' rows (`rows`, both lanes) and its slip's.
struct TwoSpeeds {
    __m128d rows;
    double slip;
};

// The bodies' relative speed across the face and along it (low lane: normal, high: tangent).
[[gnu::always_inline]] inline __m128d relative_speeds(const SettleRows& s, const SolverBody& a,
                                                      const SolverBody& b) {
    const __m128d dv = _mm_sub_pd(lanes(a.vel), lanes(b.vel));
    const __m128d dn = _mm_mul_pd(dv, lanes(s.normal)), dt = _mm_mul_pd(dv, lanes(s.tangent));
    return _mm_add_pd(_mm_unpacklo_pd(dn, dt), _mm_unpackhi_pd(dn, dt));
}

[[gnu::always_inline]] inline TwoSpeeds two_speeds(const SettleRows& s, const SolverBody& a,
                                                   const SolverBody& b) {
    const __m128d along = relative_speeds(s, a, b);
    const __m128d oa = both(a.omega), ob = both(b.omega);
    const __m128d rows = _mm_sub_pd(_mm_add_pd(_mm_unpacklo_pd(along, along), _mm_mul_pd(oa, lanes(s.arm_a))),
                                    _mm_mul_pd(ob, lanes(s.arm_b)));
    return {rows, high(along) + a.omega * s.slip_arm[0] - b.omega * s.slip_arm[1]};
}

// The impulses of a two-point face's three rows (its points' normal speeds to `target`, the slip to zero)
// as one change of each body's speed, when the friction it takes stays within `limit`. The rows are
// regular.
[[gnu::always_inline]] inline bool settle_two(const SettleRows& s, SolverBody& a, SolverBody& b,
                                              const TwoSpeeds& v, __m128d target, double limit, double& held,
                                              Settling& out) {
    const __m128d r01 = _mm_sub_pd(v.rows, target);
    const double r2 = v.slip;
    const double* inv = s.inv;  // 00 01 11 02 12 22
    const __m128d last = _mm_mul_pd(lanes(inv + 3), r01);
    const double j2 = low(last) + high(last) + inv[5] * r2;
    if (!(std::abs(held + j2) <= limit)) return false;
    const __m128d r0 = _mm_unpacklo_pd(r01, r01), r1 = _mm_unpackhi_pd(r01, r01), r2s = both(r2);
    const __m128d j01 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lanes(inv), r0), _mm_mul_pd(lanes(inv + 1), r1)),
                                   _mm_mul_pd(lanes(inv + 3), r2s));
    const __m128d j2s = both(j2);
    const __m128d p = _mm_add_pd(_mm_mul_pd(lanes(s.normal), both(low(j01) + high(j01))),
                                 _mm_mul_pd(lanes(s.tangent), j2s));
    const __m128d ta = _mm_mul_pd(lanes(s.arm_a), j01), tb = _mm_mul_pd(lanes(s.arm_b), j01);
    const __m128d turns = _mm_add_pd(_mm_add_pd(_mm_unpacklo_pd(ta, tb), _mm_unpackhi_pd(ta, tb)),
                                     _mm_mul_pd(lanes(s.slip_arm), j2s));
    take(a, b, p, turns, out);
    held += j2;
    return true;
}

// The same for a face touching at one point: its normal speed and its slip, a pair of lanes `v`.
[[gnu::always_inline]] inline __m128d one_speeds(const SettleRows& s, const SolverBody& a,
                                                 const SolverBody& b) {
    const __m128d along = relative_speeds(s, a, b);
    return _mm_sub_pd(_mm_add_pd(along, _mm_mul_pd(both(a.omega), lanes(s.arm_a))),
                      _mm_mul_pd(both(b.omega), lanes(s.arm_b)));
}

[[gnu::always_inline]] inline bool settle_one(const SettleRows& s, SolverBody& a, SolverBody& b, __m128d v,
                                              double target, double limit, double& held, Settling& out) {
    const double r0 = low(v) - target, r1 = high(v);
    const double* inv = s.inv;  // 00 01 11
    const __m128d j = _mm_add_pd(_mm_mul_pd(lanes(inv), both(r0)), _mm_mul_pd(lanes(inv + 1), both(r1)));
    const double jn = low(j), jt = high(j);
    if (!(std::abs(held + jt) <= limit)) return false;
    const __m128d p =
        _mm_add_pd(_mm_mul_pd(lanes(s.normal), both(jn)), _mm_mul_pd(lanes(s.tangent), both(jt)));
    const __m128d ta = _mm_mul_pd(lanes(s.arm_a), j), tb = _mm_mul_pd(lanes(s.arm_b), j);
    take(a, b, p, _mm_add_pd(_mm_unpacklo_pd(ta, tb), _mm_unpackhi_pd(ta, tb)), out);
    held += jt;
    return true;
}

}  // namespace

void settle_rows(SettleRows& s, Vec2 normal, const Vec2 ra[2], const Vec2 rb[2], size_t count,
                 const Face& f) {
    s.count = static_cast<uint32_t>(count);
    const Vec2 n = normal, t{-n.y, n.x};
    s.normal = n;
    s.tangent = t;
    const double im = f.a.im + f.b.im, ia = f.a.ii, ib = f.b.ii;
    double k[3][3];
    if (count == 2) {
        // The points' rows along the normal, the slip's along the tangent at their mean point.
        const Vec2 ma = (ra[0] + ra[1]) * 0.5, mb = (rb[0] + rb[1]) * 0.5;
        const double a0 = cross(ra[0], n), a1 = cross(ra[1], n), a2 = cross(ma, t);
        const double b0 = cross(rb[0], n), b1 = cross(rb[1], n), b2 = cross(mb, t);
        s.arm_a[0] = a0;
        s.arm_a[1] = a1;
        s.arm_b[0] = b0;
        s.arm_b[1] = b1;
        s.slip_arm[0] = a2;
        s.slip_arm[1] = b2;
        const double nt = dot(n, t), nn = dot(n, n), tt = dot(t, t);
        k[0][0] = im * nn + ia * a0 * a0 + ib * b0 * b0;
        k[0][1] = im * nn + ia * a0 * a1 + ib * b0 * b1;
        k[0][2] = im * nt + ia * a0 * a2 + ib * b0 * b2;
        k[1][0] = k[0][1];
        k[1][1] = im * nn + ia * a1 * a1 + ib * b1 * b1;
        k[1][2] = im * nt + ia * a1 * a2 + ib * b1 * b2;
        k[2][0] = k[0][2];
        k[2][1] = k[1][2];
        k[2][2] = im * tt + ia * a2 * a2 + ib * b2 * b2;
        s.regular = invert3(k, s.inv);
    } else {
        // The point's row along the normal, its slip's along the tangent.
        const double a0 = cross(ra[0], n), a1 = cross(ra[0], t);
        const double b0 = cross(rb[0], n), b1 = cross(rb[0], t);
        s.arm_a[0] = a0;
        s.arm_a[1] = a1;
        s.arm_b[0] = b0;
        s.arm_b[1] = b1;
        k[0][0] = im * dot(n, n) + ia * a0 * a0 + ib * b0 * b0;
        k[0][1] = im * dot(n, t) + ia * a0 * a1 + ib * b0 * b1;
        k[1][0] = k[0][1];
        k[1][1] = im * dot(t, t) + ia * a1 * a1 + ib * b1 * b1;
        s.regular = invert2(k, s.inv);
    }
}

bool settle_face(const SettleRows& s, const Face& f, const double target[2], double limit, double& held) {
    if (!s.regular) return false;
    Settling done;
    return settle_two(s, f.a, f.b, two_speeds(s, f.a, f.b), lanes(target), limit, held, done);
}

namespace {

constexpr double kSettledSpeed = 1e-9;  // m/s: a millionth of what reads as moving

// Whether a settling changed a body's speed by more than kSettledSpeed at its first point (`arm` from the
// centre).
bool moves(const SolverBody& s, Vec2 p, double turn, double arm) {
    if (s.fixed) return false;
    const Vec2 dv = p * s.im;
    return length_sq(dv) > kSettledSpeed * kSettledSpeed || std::abs(turn * s.ii) * arm > kSettledSpeed;
}

// A touching point's target normal speed along its own normal, when it is not the row's.
[[gnu::always_inline]] inline double target_speed(const RestingFace& rf, const SolverBody& a,
                                                  const SolverBody& b, int i) {
    const double vn =
        dot(a.vel - b.vel, rf.normal[i]) + a.omega * rf.normal_arm_a[i] - b.omega * rf.normal_arm_b[i];
    return resting_normal_speed_above(vn, rf.least_speed[i]);
}

// One face's settling in a sweep; true when it changed a speed by more than kSettledSpeed, or `moved`
// already holds (the sweep's verdict is made, and the rest need not be measured).
[[gnu::always_inline]] inline bool settle_once(const RestingFace* __restrict face, SolverBody* __restrict a,
                                               SolverBody* __restrict b, double* __restrict held_by,
                                               bool moved) {
    // The records share nothing: the compiler keeps what it read of them across the stores to the others.
    const RestingFace& rf = *face;
    double& held = *held_by;
    const SettleRows& s = rf.rows;
    Settling done;
    bool settled;
    if (s.count == 2) {
        const TwoSpeeds v = two_speeds(s, *a, *b);
        // resting_normal_speed_above in both lanes: max(floor, v) keeps v when they are equal, as the clamp
        // does, and then min(0, ·) the same.
        const __m128d target = rf.own
                                   ? _mm_min_pd(_mm_setzero_pd(), _mm_max_pd(lanes(rf.least_speed), v.rows))
                                   : _mm_set_pd(target_speed(rf, *a, *b, 1), target_speed(rf, *a, *b, 0));
        settled = settle_two(s, *a, *b, v, target, rf.limit, held, done);
    } else {
        const __m128d v = one_speeds(s, *a, *b);
        const double target =
            rf.own ? resting_normal_speed_above(low(v), rf.least_speed[0]) : target_speed(rf, *a, *b, 0);
        settled = settle_one(s, *a, *b, v, target, rf.limit, held, done);
    }
    if (!settled || moved) return moved;
    return moves(*a, done.p, done.turn_a, rf.arm_a) || moves(*b, done.p, done.turn_b, rf.arm_b);
}

// A run of faces in a sweep, over the bare arrays: what the loop reads stays in registers, where through
// the vectors every face would load them again after the stores of the one before.
bool settle_run(const RestingFace* first, const RestingFace* last, SolverBody* bodies, double* held,
                bool moved) {
    for (const RestingFace* rf = first; rf != last; ++rf)
        moved = settle_once(rf, bodies + rf->a, bodies + rf->b, held + rf->held, moved);
    return moved;
}

}  // namespace

void settle_resting_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held,
                          const std::vector<RestingFace>& faces) {
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        if (!settle_run(faces.data(), faces.data() + faces.size(), solve.bodies.data(), held.data(), false))
            break;
    }
}

void settle_grouped_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held, FaceGroups& groups,
                          SolverTasks* pool) {
    const std::vector<RestingFace>& faces = groups.resting;
    const size_t count = groups.group_begin.size() - 1;
    bool any = false;
    for (size_t g = 0; g < count && !any; ++g) any = groups.resting_end[g] > groups.group_begin[g];
    struct alignas(64) Change {
        bool moved = false;
    };
    Change change[kMaxSolverThreads];
    for (uint32_t sweep = 0; sweep < sweeps && any; ++sweep) {
        for (Change& c : change) c.moved = false;
        auto settle = [&](size_t g, unsigned part) {
            change[part].moved =
                settle_run(faces.data() + groups.group_begin[g], faces.data() + groups.resting_end[g],
                           solve.bodies.data(), held.data(), change[part].moved);
        };
        if (pool) {
            pool->run_schedule(groups.forward, settle);
        } else {
            for (size_t g = 0; g < count; ++g) settle(g, 0);
        }
        bool moved = false;
        for (const Change& c : change) moved = moved || c.moved;
        if (!moved) break;
    }
}

}  // namespace kinora
