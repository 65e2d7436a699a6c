#include "physics/detail/position_solve.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "physics/detail/contact_rows.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/lanes.h"

namespace kinora {

namespace {

// Below this the short series keeps the turns' error far below what a contact can show (turn_by's bound).
constexpr double kTinyTurn = 1e-4;

// The constants of the turn series in both lanes.
struct alignas(16) TurnLanes {
    double sign[2], tiny[2], one[2], half[2];
};
constexpr TurnLanes kTurnLanes{{-0.0, -0.0}, {kTinyTurn, kTinyTurn}, {1.0, 1.0}, {0.5, 0.5}};

// kTurnLanes through a pointer the compiler cannot see through, taken once by each loop over faces, so that
// each pair is read as one aligned operand where a move uses it: seeing the values, GCC rebuilds every pair
// from a scalar at every move (a pile's step a hundredth longer), and seeing a constant, it holds the pairs
// in registers that the corrections need.
[[gnu::always_inline]] inline const TurnLanes* turn_lanes() {
    const TurnLanes* p = &kTurnLanes;
    asm("" : "+r"(p));
    return p;
}

// The mass a correction along a row moves against, from the row's generalized inverse mass: the iterations
// multiply by it many times a substep where a division would stand in the chain of every correction. 0 for
// a row that cannot move.
inline double effective_mass(double inverse) { return inverse > 1e-12 ? 1.0 / inverse : 0.0; }

// Negates the low lane alone.
[[gnu::always_inline]] inline __m128d negate_low(__m128d v) { return _mm_xor_pd(v, _mm_set_pd(0.0, -0.0)); }
// (−v.y, v.x): the tangent of a normal.
[[gnu::always_inline]] inline __m128d across(__m128d v) { return negate_low(_mm_shuffle_pd(v, v, 1)); }
[[gnu::always_inline]] inline double dot(__m128d a, __m128d b) {
    const __m128d m = _mm_mul_pd(a, b);
    return _mm_cvtsd_f64(_mm_add_sd(m, _mm_unpackhi_pd(m, m)));
}

static_assert(offsetof(SolverBody, sin) == offsetof(SolverBody, cos) + sizeof(double));
static_assert(offsetof(SolverBody, pose_ii) == offsetof(SolverBody, pose_im) + sizeof(double));
static_assert(offsetof(FaceRow, tangent) == offsetof(FaceRow, mu_s) + sizeof(double));
static_assert(offsetof(FaceRow, prior_load) == offsetof(FaceRow, prior_tangent) + sizeof(double));
static_assert(offsetof(PointRow, lambda) == offsetof(PointRow, allowance) + sizeof(double));
static_assert(offsetof(PointRow, arm_b) == offsetof(PointRow, arm_a) + sizeof(double));
static_assert(offsetof(FaceRow, arm_tb) == offsetof(FaceRow, arm_ta) + sizeof(double));

// The two bodies of the face being solved, kept in registers from the face's first correction to its last;
// the angles and inverse inertias of both in one pair of lanes (a, b), so that a move turns both at once.
// `MovesA` and `MovesB`: whether either is a moving body (a static one is never moved nor written).
template <bool MovesA, bool MovesB>
struct FaceBodies {
    __m128d pos_a, pos_b;
    __m128d turn_a, turn_b;  // cos, sin
    __m128d im_a, im_b;      // inverse masses, in both lanes
    __m128d angle, ii;       // (a, b)
    const TurnLanes* k;      // turn_lanes()
};

template <bool MovesA, bool MovesB>
[[gnu::always_inline]] inline FaceBodies<MovesA, MovesB> bodies_of(const SolverBody& a, const SolverBody& b,
                                                                   const TurnLanes* k) {
    return {lanes(a.pos),
            lanes(b.pos),
            _mm_loadu_pd(&a.cos),
            _mm_loadu_pd(&b.cos),
            both(a.pose_im),
            both(b.pose_im),
            _mm_set_pd(b.angle, a.angle),
            _mm_set_pd(b.pose_ii, a.pose_ii),
            k};
}

template <bool MovesA, bool MovesB>
[[gnu::always_inline]] inline void store_bodies(SolverBody& a, SolverBody& b,
                                                const FaceBodies<MovesA, MovesB>& q) {
    if constexpr (MovesA) {
        _mm_storeu_pd(&a.pos.x, q.pos_a);
        _mm_storeu_pd(&a.cos, q.turn_a);
        a.angle = low(q.angle);
    }
    if constexpr (MovesB) {
        _mm_storeu_pd(&b.pos.x, q.pos_b);
        _mm_storeu_pd(&b.cos, q.turn_b);
        b.angle = high(q.angle);
    }
}

// turned(): x·cos + y·(−sin) and y·cos + x·sin.
[[gnu::always_inline]] inline __m128d turned(__m128d turn, __m128d v) {
    const __m128d c = _mm_unpacklo_pd(turn, turn);
    const __m128d sn = negate_low(_mm_unpackhi_pd(turn, turn));
    return _mm_add_pd(_mm_mul_pd(v, c), _mm_mul_pd(_mm_shuffle_pd(v, v, 1), sn));
}

// turn_by() of one body at `angle` turning by `by`: its turn (cos, sin) after it.
[[gnu::noinline]] __m128d turn_one(double angle, double by, __m128d turn) {
    double c = low(turn), sn = high(turn);
    turn_by(angle, c, sn, by);
    return _mm_set_pd(sn, c);
}

// (cos, sin) turned by the small turn whose series' terms are `cd` and `sd`, as turn_by() does.
[[gnu::always_inline]] inline __m128d rotate_turn(__m128d turn, __m128d cd, __m128d sd) {
    return _mm_add_pd(_mm_mul_pd(turn, cd), _mm_mul_pd(across(turn), sd));
}

// A correction along a face: P on body b and −P on body a, turning each by its lever arm across P's line
// times |P| (`turns`: a's and b's).
template <bool MovesA, bool MovesB>
[[gnu::always_inline]] inline void move_face(FaceBodies<MovesA, MovesB>& q, __m128d p, __m128d turns) {
    if constexpr (MovesA) q.pos_a = _mm_sub_pd(q.pos_a, _mm_mul_pd(p, q.im_a));
    if constexpr (MovesB) q.pos_b = _mm_add_pd(q.pos_b, _mm_mul_pd(p, q.im_b));
    if constexpr (!MovesA && !MovesB) return;
    // turn_by() of both bodies, lane by lane: a by −(turn_a·ii_a), b by turn_b·ii_b. The turns follow `by`
    // itself rather than the angles' rounded step, which differs from it by half a unit of the angle's last
    // place: the next face's corrections wait for the turns, not for the angles.
    const __m128d before = q.angle, by = negate_low(_mm_mul_pd(turns, q.ii));
    const __m128d after = _mm_add_pd(before, by);
    const __m128d d = by;
    const TurnLanes& k = *q.k;
    const int tiny =
        _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(_mm_load_pd(k.sign), d), _mm_load_pd(k.tiny)));
    constexpr int kMoving = (MovesA ? 1 : 0) | (MovesB ? 2 : 0);
    if constexpr (MovesA && MovesB)
        q.angle = after;
    else if constexpr (MovesA)
        q.angle = _mm_move_sd(before, after);
    else
        q.angle = _mm_move_sd(after, before);
    if ((tiny & kMoving) != kMoving) [[unlikely]] {
        if constexpr (MovesA) q.turn_a = turn_one(low(before), low(by), q.turn_a);
        if constexpr (MovesB) q.turn_b = turn_one(high(before), high(by), q.turn_b);
        return;
    }
    const __m128d sd = d;
    const __m128d cd = _mm_sub_pd(_mm_load_pd(k.one), _mm_mul_pd(_mm_mul_pd(d, d), _mm_load_pd(k.half)));
    if constexpr (MovesA) q.turn_a = rotate_turn(q.turn_a, _mm_unpacklo_pd(cd, cd), _mm_unpacklo_pd(sd, sd));
    if constexpr (MovesB) q.turn_b = rotate_turn(q.turn_b, _mm_unpackhi_pd(cd, cd), _mm_unpackhi_pd(sd, sd));
}

// Where body b's point `local_b` is relative to body a's `local_a`, at the poses.
template <class Bodies>
[[gnu::always_inline]] inline __m128d separation(Vec2 local_a, Vec2 local_b, const Bodies& q) {
    return _mm_sub_pd(_mm_add_pd(q.pos_a, turned(q.turn_a, lanes(local_a))),
                      _mm_add_pd(q.pos_b, turned(q.turn_b, lanes(local_b))));
}

// How far a point overlaps at the bodies' current poses, beyond its allowance.
template <class Bodies>
[[gnu::always_inline]] inline double violation(const PointRow& p, __m128d n, const Bodies& q) {
    return dot(separation(p.local_a, p.local_b, q), n) - p.allowance;
}

// Normal correction of one point at violation `v`: its whole remaining violation, and back down to zero
// overlap when an earlier push of this substep went further than the point now needs. Without that
// give-back, the push of one corner of a face, undone by the turn that the other corner's push causes, lifts
// the body off its support and sets it rocking. False when the bodies were left as they were.
template <class Bodies>
[[gnu::always_inline]] inline bool correct_normal(PointRow& p, __m128d n, double v, Bodies& q) {
    if (!(v > 0 || (v < 0 && p.lambda > 0))) return false;
    if (!(p.effective_mass > 0)) return false;
    const double lambda = std::max(p.lambda + v * p.effective_mass, 0.0);
    const double delta = lambda - p.lambda;
    p.lambda = lambda;
    move_face(q, _mm_mul_pd(n, both(delta)), _mm_mul_pd(lanes(&p.arm_a), both(delta)));
    return true;
}

// Both points of a two-point face corrected at once, at their violations `v0` and `v1`. One after the other,
// each push turns the body and moves the other point, and the iterations end with a slight tilt and a
// sideways slip of a body that should sit still. False (nothing changed) when a point is still apart or the
// joint correction would pull.
template <class Bodies>
[[gnu::always_inline]] inline bool correct_face_normals(const FaceRow& f, PointRow& p0, PointRow& p1,
                                                        __m128d n, double v0, double v1, Bodies& q) {
    const bool active0 = v0 > 0 || p0.lambda > 0;
    const bool active1 = v1 > 0 || p1.lambda > 0;
    if (!active0 && !active1) return true;
    if (!(active0 && active1)) return false;  // a point still apart may stay apart
    if (!f.joint_regular) return false;
    const double d0 = f.joint[0] * v0 + f.joint[1] * v1;
    const double d1 = f.joint[1] * v0 + f.joint[2] * v1;
    if (!(p0.lambda + d0 >= 0 && p1.lambda + d1 >= 0)) return false;
    p0.lambda += d0;
    p1.lambda += d1;
    // Both corrections as one move of each body.
    move_face(q, _mm_mul_pd(n, both(d0 + d1)),
              _mm_add_pd(_mm_mul_pd(lanes(&p0.arm_a), both(d0)), _mm_mul_pd(lanes(&p1.arm_a), both(d1))));
    return true;
}

// The tangent row of a face's touching points (those with a positive multiplier): the mean point's lever
// arms across the tangent and the inverse of the generalized inverse mass there, with the points' summed
// multiplier. The row of all points is the face's own, worked out once a substep.
struct TangentRow {
    __m128d arms = _mm_setzero_pd();  // on a and b
    double effective_mass = 0.0;      // 0: immovable
    double load = 0.0;                // Σ normal multiplier
    size_t touching = 0;
};

// The row of some of the face's points, at the bodies' current poses.
[[gnu::noinline]] TangentRow partial_tangent_row(const FaceRow& f, const PointRow* p, __m128d turn_a,
                                                 __m128d turn_b, __m128d im, __m128d ii, TangentRow out) {
    __m128d ra = _mm_setzero_pd(), rb = _mm_setzero_pd();
    if (out.touching > 0) {
        for (uint32_t k = 0; k < f.count; ++k) {
            if (!(p[k].lambda > 0)) continue;
            ra = _mm_add_pd(ra, turned(turn_a, lanes(p[k].local_a)));
            rb = _mm_add_pd(rb, turned(turn_b, lanes(p[k].local_b)));
        }
        const __m128d share = both(1.0 / static_cast<double>(out.touching));
        ra = _mm_mul_pd(ra, share);
        rb = _mm_mul_pd(rb, share);
    }
    const Vec2 t{-f.normal.y, f.normal.x};
    const double arm_a = cross(Vec2{low(ra), high(ra)}, t);
    const double arm_b = cross(Vec2{low(rb), high(rb)}, t);
    out.arms = _mm_set_pd(arm_b, arm_a);
    out.effective_mass =
        effective_mass((low(im) + arm_a * arm_a * low(ii)) + (high(im) + arm_b * arm_b * high(ii)));
    return out;
}

// The points of a face: N when known at compile time (0: not).
template <int N>
[[gnu::always_inline]] inline uint32_t points_of(const FaceRow& f) {
    return N > 0 ? static_cast<uint32_t>(N) : f.count;
}

template <int N, class Bodies>
[[gnu::always_inline]] inline TangentRow tangent_row(const FaceRow& f, const PointRow* p, const Bodies& q) {
    TangentRow out;
    const uint32_t count = points_of<N>(f);
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (!(p[k].lambda > 0)) continue;
        out.load += p[k].lambda;
        ++out.touching;
    }
    if (out.touching != count && !f.strikes) [[unlikely]]
        return partial_tangent_row(f, p, q.turn_a, q.turn_b, _mm_unpacklo_pd(q.im_a, q.im_b), q.ii, out);
    out.arms = lanes(&f.arm_ta);
    out.effective_mass = f.effective_mass_t;
    return out;
}

// Slip of a face along its tangent `t` away from its anchor, at the bodies' current poses.
template <class Bodies>
[[gnu::always_inline]] inline double anchored_slip(const FaceRow& f, __m128d t, const Bodies& q) {
    return dot(separation(f.anchor_a, f.anchor_b, q), t);
}

// Moves the face's tangential multiplier to `lambda`, the bodies with it.
template <class Bodies>
[[gnu::always_inline]] inline void set_face_tangent(FaceRow& f, __m128d t, const TangentRow& row,
                                                    double lambda, Bodies& q) {
    const double step = lambda - f.tangent;
    if (step == 0.0) return;
    f.tangent = lambda;
    move_face(q, _mm_mul_pd(t, both(step)), _mm_mul_pd(row.arms, both(step)));
}

template <int N>
[[gnu::always_inline]] inline void set_sticking(const FaceRow& f, PointRow* p, bool value) {
    const uint32_t count = points_of<N>(f);
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (p[k].lambda > 0) p[k].sticking = value;
    }
}

// Static friction undoes the tangential slip away from the face's anchor (where the face stood when the
// substep began, less what the last substep left unsolved), for the face as a whole: a rigid face leaves the
// split of its load between its points undetermined (the share swings from corner to corner as the body
// turns), and a force along a flat face turns the body the same wherever on the face it acts. Held point by
// point, a tilting box lets go although its face holds, and creeps down a slope it should rest on. The
// multiplier is signed along the face and kept within the friction limit over the iterations, so the verdict
// of the last iteration is that of the converged hold, not of one iteration's partial step.
// A face that held in the last substep is judged on both substeps together: the corrections of neighbouring
// faces swing its demand back and forth from substep to substep (a box carried on two faces rocks by
// micrometres), and one substep at a time such a swing exceeds the limit although the mean demand is well
// within it; the face then lets go, and a resting pile creeps and slumps.
template <int N, class Bodies>
[[gnu::always_inline]] inline void hold_face(FaceRow& f, PointRow* p, __m128d n, Bodies& q) {
    const __m128d t = across(n);
    const double slip = anchored_slip(f, t, q);
    if (std::abs(slip) <= 1e-12) {
        set_sticking<N>(f, p, true);
        return;
    }
    // The face's tangent row only for a face that slipped: many hold to the last bit already.
    const TangentRow row = tangent_row<N>(f, p, q);
    if (!(row.effective_mass > 0)) return;
    const double wanted = f.tangent + slip * row.effective_mass;
    const double limit = f.mu_s * (std::max(row.load, f.impact) + f.prior_load);
    const double held = std::clamp(wanted, -limit - f.prior_tangent, limit - f.prior_tangent);
    set_sticking<N>(f, p, held == wanted);
    set_face_tangent(f, t, row, held, q);
}

// One face of the position pass: normal correction, then static friction once a point touches.
template <int N, bool MovesA, bool MovesB>
[[gnu::always_inline]] inline void solve_points(FaceRow* __restrict face, PointRow* __restrict p,
                                                SolverBody* __restrict body_a, SolverBody* __restrict body_b,
                                                const TurnLanes* k) {
    FaceRow& f = *face;
    FaceBodies<MovesA, MovesB> q = bodies_of<MovesA, MovesB>(*body_a, *body_b, k);
    const __m128d n = lanes(f.normal);
    const uint32_t count = points_of<N>(f);
    if (count == 2) {
        const double v0 = violation(p[0], n, q), v1 = violation(p[1], n, q);
        // Apart from the joint correction, the points one after the other; the second point's violation
        // is still that of the poses above while the first left the bodies as they were.
        if (!correct_face_normals(f, p[0], p[1], n, v0, v1, q)) {
            const bool moved = correct_normal(p[0], n, v0, q);
            correct_normal(p[1], n, moved ? violation(p[1], n, q) : v1, q);
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) correct_normal(p[k], n, violation(p[k], n, q), q);
    }
    bool touching = false;
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (p[k].lambda > 0) {
            p[k].touched = true;
            touching = true;
        }
    }
    if (touching) hold_face<N>(f, p, n, q);
    store_bodies(*body_a, *body_b, q);
}

// The normal corrections of a two-point face, as solve_points<2, …> makes them.
template <class Bodies>
[[gnu::always_inline]] inline void correct_two_points(FaceRow& f, PointRow* p, __m128d n, double v0,
                                                      double v1, Bodies& q) {
    if (!correct_face_normals(f, p[0], p[1], n, v0, v1, q)) {
        const bool moved = correct_normal(p[0], n, v0, q);
        correct_normal(p[1], n, moved ? violation(p[1], n, q) : v1, q);
    }
}

template <int N>
[[gnu::always_inline]] inline void solve_moving(FaceRow& f, PointRow* p, SolverBody& a, SolverBody& b,
                                                const TurnLanes* k) {
    if (!a.pose_fixed && !b.pose_fixed) [[likely]] {
        solve_points<N, true, true>(&f, p, &a, &b, k);
    } else if (!b.pose_fixed) {
        solve_points<N, false, true>(&f, p, &a, &b, k);
    } else if (!a.pose_fixed) {
        solve_points<N, true, false>(&f, p, &a, &b, k);
    } else {
        solve_points<N, false, false>(&f, p, &a, &b, k);
    }
}

// The kinds of FaceRow::pairing: two points between moving bodies, one point between them, two points on a
// static body a, or any other face (solve_colour solves those alone).
enum : uint8_t { kTwoMoving, kOneMoving, kTwoOnStatic, kAlone };

// A face by its count of points and which of its bodies move, as they stand.
[[gnu::always_inline]] inline void solve_any_face(FaceRow& f, PointRow* p, SolverBody& a, SolverBody& b,
                                                  const TurnLanes* k) {
    if (f.count == 2) {
        solve_moving<2>(f, p, a, b, k);
    } else if (f.count == 1) {
        solve_moving<1>(f, p, a, b, k);
    } else {
        solve_moving<0>(f, p, a, b, k);
    }
}

// Most faces touch at two points or one, between two moving bodies: their own code, without loops or
// checks, reached by the kind the row was built with. Inlined into the loops over the rows, which then save
// and restore the registers once a pass, not once a face.
[[gnu::always_inline]] inline void solve_face(FaceRow& f, PointRow* p, SolverBody& a, SolverBody& b,
                                              const TurnLanes* k) {
    switch (f.pairing) {
        case kTwoMoving:
            solve_points<2, true, true>(&f, p, &a, &b, k);
            return;
        case kOneMoving:
            solve_points<1, true, true>(&f, p, &a, &b, k);
            return;
        case kTwoOnStatic:
            solve_points<2, false, true>(&f, p, &a, &b, k);
            return;
        default:
            solve_any_face(f, p, a, b, k);
    }
}

// Marks a face's touching points; whether any touches.
template <int N>
[[gnu::always_inline]] inline bool mark_touching(PointRow* p) {
    bool touching = false;
#pragma GCC unroll 2
    for (uint32_t k = 0; k < static_cast<uint32_t>(N); ++k) {
        if (p[k].lambda > 0) {
            p[k].touched = true;
            touching = true;
        }
    }
    return touching;
}

// Two faces of a colour (a colour's faces share no moving body) with the same count of points (one or two)
// and the same bodies moving: each face takes the very steps of solve_points<N, MovesA, MovesB>, in the same
// order, so its bits are those of it solved alone; the two faces' steps are written side by side, so that
// one face's chain of corrections, each waiting on the moves before, runs while the other's waits, where one
// face after the other leaves the processor little to do besides the chain. (A static body the two share is
// only read.)
template <int N, bool MovesA, bool MovesB>
[[gnu::always_inline]] inline void solve_face_pair(FaceRow* __restrict f0, PointRow* __restrict p0,
                                                   SolverBody* __restrict a0, SolverBody* __restrict b0,
                                                   FaceRow* __restrict f1, PointRow* __restrict p1,
                                                   SolverBody* __restrict a1, SolverBody* __restrict b1,
                                                   const TurnLanes* k) {
    static_assert(N == 1 || N == 2);
    FaceBodies<MovesA, MovesB> q0 = bodies_of<MovesA, MovesB>(*a0, *b0, k);
    FaceBodies<MovesA, MovesB> q1 = bodies_of<MovesA, MovesB>(*a1, *b1, k);
    const __m128d n0 = lanes(f0->normal), n1 = lanes(f1->normal);
    if constexpr (N == 2) {
        const double v00 = violation(p0[0], n0, q0), v01 = violation(p0[1], n0, q0);
        const double v10 = violation(p1[0], n1, q1), v11 = violation(p1[1], n1, q1);
        correct_two_points(*f0, p0, n0, v00, v01, q0);
        correct_two_points(*f1, p1, n1, v10, v11, q1);
    } else {
        const double v0 = violation(p0[0], n0, q0), v1 = violation(p1[0], n1, q1);
        correct_normal(p0[0], n0, v0, q0);
        correct_normal(p1[0], n1, v1, q1);
    }
    const bool touching0 = mark_touching<N>(p0), touching1 = mark_touching<N>(p1);
    if (touching0) hold_face<N>(*f0, p0, n0, q0);
    if (touching1) hold_face<N>(*f1, p1, n1, q1);
    store_bodies(*a0, *b0, q0);
    store_bodies(*a1, *b1, q1);
}

// The rows from `first` to `last`, or from the last to the first.
void solve_rows(ContactSolve& solve, PositionRows& rows, size_t first, size_t last, bool backward) {
    const TurnLanes* const k = turn_lanes();
    FaceRow* const faces = rows.faces.data();
    PointRow* const points = rows.points.data();
    SolverBody* const bodies = solve.bodies.data();
    if (backward) {
        for (size_t q = last; q-- > first;) {
            FaceRow& f = faces[q];
            solve_face(f, points + f.first, bodies[f.a], bodies[f.b], k);
        }
        return;
    }
    for (size_t q = first; q < last; ++q) {
        FaceRow& f = faces[q];
        solve_face(f, points + f.first, bodies[f.a], bodies[f.b], k);
    }
}

// All rows, as `iterations` calls of solve_rows in the directions of backward_iteration, in one call: no
// entry and exit of its own for each iteration.
void solve_all_rows(ContactSolve& solve, PositionRows& rows, uint32_t iterations) {
    const TurnLanes* const k = turn_lanes();
    FaceRow* const faces = rows.faces.data();
    PointRow* const points = rows.points.data();
    SolverBody* const bodies = solve.bodies.data();
    const size_t count = rows.faces.size();
    static_assert(!backward_iteration(0) && backward_iteration(1) && !backward_iteration(2));
    for (uint32_t it = 0; it < iterations; ++it) {
        if (it % 2 == 1) {
            for (size_t q = count; q-- > 0;) {
                FaceRow& f = faces[q];
                solve_face(f, points + f.first, bodies[f.a], bodies[f.b], k);
            }
            continue;
        }
        for (size_t q = 0; q < count; ++q) {
            FaceRow& f = faces[q];
            solve_face(f, points + f.first, bodies[f.a], bodies[f.b], k);
        }
    }
}

// The rows from `first` to `last` of one colour, two faces at a time where two have the same count of points
// (one or two) and the same bodies moving (solve_face_pair); the faces left over one at a time.
void solve_colour(ContactSolve& solve, PositionRows& rows, size_t first, size_t last) {
    const TurnLanes* const k = turn_lanes();
    FaceRow* const faces = rows.faces.data();
    PointRow* const points = rows.points.data();
    SolverBody* const bodies = solve.bodies.data();
    // Per kind of pairing, the face waiting for a partner.
    FaceRow* waiting[kAlone] = {nullptr, nullptr, nullptr};
    for (size_t r = first; r < last; ++r) {
        FaceRow& f = faces[r];
        SolverBody& a = bodies[f.a];
        SolverBody& b = bodies[f.b];
        const uint8_t kind = f.pairing;
        if (kind == kAlone) {
            solve_any_face(f, points + f.first, a, b, k);
            continue;
        }
        if (!waiting[kind]) {
            waiting[kind] = &f;
            continue;
        }
        FaceRow& w = *waiting[kind];
        waiting[kind] = nullptr;
        PointRow* const pw = points + w.first;
        PointRow* const pf = points + f.first;
        if (kind == kTwoMoving) {
            solve_face_pair<2, true, true>(&w, pw, &bodies[w.a], &bodies[w.b], &f, pf, &a, &b, k);
        } else if (kind == kOneMoving) {
            solve_face_pair<1, true, true>(&w, pw, &bodies[w.a], &bodies[w.b], &f, pf, &a, &b, k);
        } else {
            solve_face_pair<2, false, true>(&w, pw, &bodies[w.a], &bodies[w.b], &f, pf, &a, &b, k);
        }
    }
    for (FaceRow* w : waiting) {
        if (w) solve_face(*w, points + w->first, bodies[w->a], bodies[w->b], k);
    }
}

template <bool MovesA, bool MovesB>
void release_face(FaceRow& f, PointRow* p, SolverBody& body_a, SolverBody& body_b,
                  const ContactCoefficients& k, const std::vector<BodyVelocity>& pre_solve,
                  double bounce_threshold, const TurnLanes* turns) {
    FaceBodies<MovesA, MovesB> q = bodies_of<MovesA, MovesB>(body_a, body_b, turns);
    bool bouncing = false;
    if (k.restitution > 0) {
        const BodyVelocity& va = pre_solve[f.a];
        const BodyVelocity& vb = pre_solve[f.b];
        for (uint32_t m = 0; m < f.count && !bouncing; ++m) {
            if (!(p[m].lambda > 0)) continue;
            const __m128d ra = turned(q.turn_a, lanes(p[m].local_a)),
                          rb = turned(q.turn_b, lanes(p[m].local_b));
            const double approach = dot(point_velocity(va.vel, va.omega, Vec2{low(ra), high(ra)}) -
                                            point_velocity(vb.vel, vb.omega, Vec2{low(rb), high(rb)}),
                                        f.normal);
            bouncing = bounces(k, approach, bounce_threshold);
        }
    }
    const bool two = f.count == 2;
    const TangentRow row = two ? tangent_row<2>(f, p, q) : tangent_row<0>(f, p, q);
    const __m128d t = across(lanes(f.normal));
    // The multiplier that would stop the slip, within what kinetic friction takes of this substep's load.
    // An impact is left whole to the velocity pass, which bounces it and takes its friction.
    double kinetic = 0.0;
    if (!bouncing && row.touching > 0 && row.effective_mass > 0) {
        const double limit = k.mu_k * row.load;
        kinetic = std::clamp(f.tangent + anchored_slip(f, t, q) * row.effective_mass, -limit, limit);
    }
    set_face_tangent(f, t, row, kinetic, q);
    // What the face gave back at its mean point turned the body on its support: the points' correction takes
    // the turn back, so that the body slides along the face as the tangent row's measure has it. Left turned,
    // a block carried a spin into the next substep, where it lowered the face's demand, and a block sliding
    // past its friction angle was caught again and crept.
    if (two && row.touching == 2) {
        const __m128d n = lanes(f.normal);
        correct_face_normals(f, p[0], p[1], n, violation(p[0], n, q), violation(p[1], n, q), q);
    }
    store_bodies(body_a, body_b, q);
}

// Whether every point of a face approaches faster than `threshold`, at the speeds before the solve (a static
// body's stored speed moves nothing). Out of line: few faces strike.
[[gnu::noinline]] bool strikes_on_all(const SolverBody& a, const SolverBody& b, const SolverFace& face,
                                      const std::vector<Contact>& contacts, Vec2 n, double threshold) {
    for (size_t m = face.first; m < face.last; ++m) {
        const Contact& c = contacts[m];
        const Vec2 va = a.fixed ? Vec2{} : point_velocity(a.vel, a.omega, turned(a, c.local_a));
        const Vec2 vb = b.fixed ? Vec2{} : point_velocity(b.vel, b.omega, turned(b, c.local_b));
        if (!(dot(va - vb, n) > threshold)) return false;
    }
    return true;
}

}  // namespace

void build_position_rows(PositionRows& rows, const ContactSolve& solve, const std::vector<Contact>& contacts,
                         const std::vector<FrictionAnchor>& anchors, const std::vector<uint32_t>* order,
                         double h, double strike_speed) {
    const size_t count = solve.faces.size();
    // Most substeps of many scenes touch nothing.
    if (count == 0 && contacts.empty()) {
        rows.faces.clear();
        rows.points.clear();
        rows.impacts.clear();
        return;
    }
    const bool ordered = order && order->size() == count;
    rows.faces.resize(count);
    rows.points.resize(contacts.size());
    rows.impacts.resize(count);
    double* const impacts = rows.impacts.data();
    // The lists' storage, read once: the rows' flags written below (single bytes) might otherwise alias them,
    // and every face would load them again.
    const uint32_t* const order_list = ordered ? order->data() : nullptr;
    const SolverFace* const face_list = solve.faces.data();
    const SolverBody* const body_list = solve.bodies.data();
    const Contact* const contact_list = contacts.data();
    const FrictionAnchor* const anchor_list = anchors.data();
    FaceRow* const row_list = rows.faces.data();
    PointRow* const point_list = rows.points.data();
    uint32_t next = 0;
    for (size_t r = 0; r < count; ++r) {
        const uint32_t face = ordered ? order_list[r] : static_cast<uint32_t>(r);
        const SolverFace& sf = face_list[face];
        const SolverBody& a = body_list[sf.a];
        const SolverBody& b = body_list[sf.b];
        const uint32_t first = sf.first, last = sf.last;
        const Contact& lead = contact_list[first];
        const FrictionAnchor& anchor = anchor_list[first];
        // The masses in locals, for the same reason.
        const double ima = a.pose_im, iia = a.pose_ii, imb = b.pose_im, iib = b.pose_ii;
        FaceRow& f = row_list[r];
        f.face = face;
        f.a = sf.a;
        f.b = sf.b;
        f.first = next;
        f.count = last - first;
        f.lead = first;
        f.normal = lead.normal;
        f.mu_s = sf.k.mu_s;
        f.tangent = lead.tangent_lambda;
        f.anchor_a = anchor.local_a;
        f.anchor_b = anchor.local_b + anchor.offset_b;
        f.prior_tangent = anchor.prior_tangent;
        f.prior_load = anchor.prior_load;
        const Vec2 n = lead.normal, t{-n.y, n.x};
        Vec2 sum_a{}, sum_b{};
        for (uint32_t m = first; m < last; ++m) {
            const Contact& c = contact_list[m];
            PointRow& p = point_list[next++];
            p.local_a = c.local_a;
            p.local_b = c.local_b;
            p.allowance = c.allowance;
            p.lambda = c.normal_lambda;
            p.sticking = c.sticking;
            p.touched = false;
            const Vec2 ra = turned(a, c.local_a), rb = turned(b, c.local_b);
            sum_a += ra;
            sum_b += rb;
            const double arm_a = cross(ra, n), arm_b = cross(rb, n);
            p.arm_a = arm_a;
            p.arm_b = arm_b;
            p.effective_mass = effective_mass((ima + arm_a * arm_a * iia) + (imb + arm_b * arm_b * iib));
        }
        const uint32_t points = last - first;
        const double share = 1.0 / static_cast<double>(points);
        const double arm_ta = cross(sum_a * share, t), arm_tb = cross(sum_b * share, t);
        f.arm_ta = arm_ta;
        f.arm_tb = arm_tb;
        // The tangent row's generalized inverse mass: its measure, unless the normal rows hold the face.
        const double tangent_inverse = (ima + arm_ta * arm_ta * iia) + (imb + arm_tb * arm_tb * iib);
        f.impact = 0.0;
        bool strikes = false;
        if (h > 0.0) {
            // The speeds are still those before the solve; a static body's stored speed moves nothing.
            const Vec2 ma = sum_a * share, mb = sum_b * share;
            const Vec2 va = a.fixed ? Vec2{} : point_velocity(a.vel, a.omega, ma);
            const Vec2 vb = b.fixed ? Vec2{} : point_velocity(b.vel, b.omega, mb);
            const double approach = dot(va - vb, n);
            if (approach > 0.0) {
                const double na = cross(ma, n), nb = cross(mb, n);
                f.impact = approach * h * effective_mass((ima + na * na * iia) + (imb + nb * nb * iib));
                strikes = points >= 2 && approach > strike_speed &&
                          strikes_on_all(a, b, sf, contacts, n, strike_speed);
            }
        }
        f.strikes = strikes;
        f.pairing = kAlone;
        if (!b.pose_fixed && points == 2) {
            f.pairing = a.pose_fixed ? kTwoOnStatic : kTwoMoving;
        } else if (!b.pose_fixed && !a.pose_fixed && points == 1) {
            f.pairing = kOneMoving;
        }
        if (strikes) {
            f.arm_ta = f.arm_tb = 0.0;
            f.effective_mass_t = effective_mass(ima + imb);
        } else if (points != 2) {
            f.effective_mass_t = effective_mass(tangent_inverse);
        }
        impacts[face] = f.impact;
        f.joint_regular = false;
        if (points == 2) {
            const PointRow& p0 = point_list[next - 2];
            const PointRow& p1 = point_list[next - 1];
            const double im = ima + imb;
            const double k00 = im + iia * p0.arm_a * p0.arm_a + iib * p0.arm_b * p0.arm_b;
            const double k11 = im + iia * p1.arm_a * p1.arm_a + iib * p1.arm_b * p1.arm_b;
            const double k01 = im + iia * p0.arm_a * p1.arm_a + iib * p0.arm_b * p1.arm_b;
            const double det = k00 * k11 - k01 * k01;
            const bool regular = std::abs(det) > 1e-9 * k00 * k11;
            const double j0 = k11 / det, j1 = -k01 / det, j2 = k00 / det;
            f.joint_regular = regular;
            f.joint[0] = j0;
            f.joint[1] = j1;
            f.joint[2] = j2;
            // While both points touch, the face cannot turn against its support: its static friction moves
            // the body along the face, the points' loads taking its turn, so the tangent row's measure is
            // what is left of it with the normal rows held (its Schur complement: its inverse mass less
            // c·K⁻¹·c, c its coupling to the normal rows). Measured with the body free to turn, each hold
            // mostly tipped the body, the next normal correction took that back, and the iterations ended
            // with a square block's hold at 95 % of its demand: it held on slopes past its friction angle.
            if (!strikes) {
                const double wa = iia * arm_ta, wb = iib * arm_tb;
                const double c0 = wa * p0.arm_a + wb * p0.arm_b, c1 = wa * p1.arm_a + wb * p1.arm_b;
                const double locked = tangent_inverse - (c0 * (j0 * c0 + j1 * c1) + c1 * (j1 * c0 + j2 * c1));
                f.effective_mass_t = effective_mass(regular ? locked : tangent_inverse);
            }
        }
    }
}

void plan_colours(ColourPlan& plan, const FaceColours& colours, SolverTasks& pool, uint32_t iterations) {
    const unsigned lists = pool.active();
    if (plan.lists == lists && plan.iterations == iterations && plan.shared == colours.shared &&
        plan.colour_begin == colours.colour_begin)
        return;
    plan.lists = lists;
    plan.iterations = iterations;
    plan.shared = colours.shared;
    plan.colour_begin = colours.colour_begin;
    const uint32_t count = colours.colours();
    // The pieces of one iteration in its direction, then those of as many more as the plans need; each
    // step (a colour of an iteration) records where its pieces begin.
    const uint32_t planned = std::max<uint32_t>(iterations, 2);
    plan.pieces.clear();
    plan.step_begin.clear();
    plan.key.clear();
    for (uint32_t it = 0; it < planned; ++it) {
        const bool back = backward_iteration(it);
        for (uint32_t q = 0; q < count; ++q) {
            const uint32_t c = back ? count - 1 - q : q;
            const uint32_t begin = colours.colour_begin[c], end = colours.colour_begin[c + 1];
            const uint32_t size = end - begin;
            const uint32_t cut =
                colours.independent(c) ? std::clamp<uint32_t>(size / kPieceFaces, 1, lists) : 1;
            plan.step_begin.push_back(static_cast<uint32_t>(plan.pieces.size()));
            for (uint32_t k = 0; k < cut; ++k) {
                const uint32_t first = begin + static_cast<uint32_t>(uint64_t{size} * k / cut);
                const uint32_t last = begin + static_cast<uint32_t>(uint64_t{size} * (k + 1) / cut);
                plan.pieces.push_back({first, last, back, colours.independent(c)});
                // The thread whose share of the colour this is: a piece of the same rows goes to the same
                // thread in every colour and iteration, and the rows of a colour follow face order, so a
                // thread keeps to about the same bodies.
                plan.key.push_back(static_cast<uint32_t>(uint64_t{k} * lists / cut));
            }
        }
        if (it == 0) plan.per_iteration = static_cast<uint32_t>(plan.pieces.size());
    }
    plan.step_begin.push_back(static_cast<uint32_t>(plan.pieces.size()));
    // Pieces waiting for every piece of the step before, over `steps` steps from `first_step`.
    const auto make = [&](Schedule& s, uint32_t first_step, uint32_t steps) {
        const uint32_t base = plan.step_begin[first_step];
        const uint32_t entries = plan.step_begin[first_step + steps] - base;
        plan.order.resize(entries);
        plan.wait_begin.assign(entries + 1, 0);
        plan.waits.clear();
        plan.weight.resize(entries);
        for (uint32_t st = 0; st < steps; ++st) {
            for (uint32_t e = plan.step_begin[first_step + st]; e < plan.step_begin[first_step + st + 1];
                 ++e) {
                if (st > 0) {
                    for (uint32_t w = plan.step_begin[first_step + st - 1];
                         w < plan.step_begin[first_step + st]; ++w)
                        plan.waits.push_back(w - base);
                }
                plan.wait_begin[e - base + 1] = static_cast<uint32_t>(plan.waits.size());
                plan.weight[e - base] = plan.pieces[e].last - plan.pieces[e].first;
            }
        }
        for (uint32_t e = 0; e < entries; ++e) plan.order[e] = e;
        // Places: by thread share first, then in step order.
        std::vector<uint32_t>& place = plan.place;
        place.resize(entries);
        std::vector<uint32_t> by(entries);
        for (uint32_t e = 0; e < entries; ++e) by[e] = e;
        std::stable_sort(by.begin(), by.end(),
                         [&](uint32_t x, uint32_t y) { return plan.key[base + x] < plan.key[base + y]; });
        for (uint32_t p = 0; p < entries; ++p) place[by[p]] = p;
        pool.plan(s, entries, plan.order, plan.wait_begin, plan.waits, place, plan.weight);
    };
    make(plan.forward, 0, count);
    make(plan.backward, count, count);
    make(plan.all, 0, count * iterations);
}

namespace {

void solve_piece(ContactSolve& solve, PositionRows& rows, const ColourPlan::Piece& p) {
    if (p.independent) {
        solve_colour(solve, rows, p.first, p.last);
    } else {
        solve_rows(solve, rows, p.first, p.last, p.backward);
    }
}

}  // namespace

namespace {

// solve_contact_positions of grouped faces.
[[gnu::noinline]] void solve_grouped_positions(ContactSolve& solve, PositionRows& rows, bool backward,
                                               const FaceColours* colours, const ColourPlan* plan,
                                               SolverTasks* pool) {
    if (plan && pool) {
        const uint32_t offset = backward ? plan->per_iteration : 0;
        pool->run_schedule(backward ? plan->backward : plan->forward,
                           [&](size_t e, unsigned) { solve_piece(solve, rows, plan->pieces[offset + e]); });
        return;
    }
    const uint32_t count = colours->colours();
    for (uint32_t q = 0; q < count; ++q) {
        const uint32_t c = backward ? count - 1 - q : q;
        solve_piece(
            solve, rows,
            {colours->colour_begin[c], colours->colour_begin[c + 1], backward, colours->independent(c)});
    }
}

}  // namespace

void solve_contact_positions(ContactSolve& solve, PositionRows& rows, bool backward,
                             const FaceColours* colours, const ColourPlan* plan, SolverTasks* pool) {
    // Many substeps of a scene touch nothing.
    if (rows.faces.empty()) return;
    if ((plan && pool) || (colours && colours->face_of.size() == rows.faces.size())) {
        solve_grouped_positions(solve, rows, backward, colours, plan, pool);
        return;
    }
    solve_rows(solve, rows, 0, rows.faces.size(), backward);
}

void solve_contact_iterations(ContactSolve& solve, PositionRows& rows, uint32_t iterations,
                              const FaceColours* colours) {
    if (rows.faces.empty()) return;
    if (!colours || colours->face_of.size() != rows.faces.size()) {
        solve_all_rows(solve, rows, iterations);
        return;
    }
    for (uint32_t it = 0; it < iterations; ++it)
        solve_contact_positions(solve, rows, backward_iteration(it), colours);
}

void solve_contact_iterations(ContactSolve& solve, PositionRows& rows, const ColourPlan& plan,
                              SolverTasks& pool) {
    pool.run_schedule(plan.all, [&](size_t e, unsigned) { solve_piece(solve, rows, plan.pieces[e]); });
}

void release_sliding_contacts(ContactSolve& solve, PositionRows& rows,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold) {
    if (rows.faces.empty()) return;
    const TurnLanes* const turns = turn_lanes();
    for (FaceRow& f : rows.faces) {
        PointRow* p = &rows.points[f.first];
        if (f.tangent == 0.0 || p[0].sticking) continue;
        SolverBody& a = solve.bodies[f.a];
        SolverBody& b = solve.bodies[f.b];
        if (!a.pose_fixed && !b.pose_fixed) {
            release_face<true, true>(f, p, a, b, solve.faces[f.face].k, pre_solve, bounce_threshold, turns);
        } else if (!b.pose_fixed) {
            release_face<false, true>(f, p, a, b, solve.faces[f.face].k, pre_solve, bounce_threshold, turns);
        } else if (!a.pose_fixed) {
            release_face<true, false>(f, p, a, b, solve.faces[f.face].k, pre_solve, bounce_threshold, turns);
        } else {
            release_face<false, false>(f, p, a, b, solve.faces[f.face].k, pre_solve, bounce_threshold, turns);
        }
    }
}

void finish_position_rows(const PositionRows& rows, std::vector<Contact>& contacts, double inv_h2,
                          std::vector<Vec2>* normal_force, std::vector<Vec2>& friction_force,
                          std::vector<std::optional<Vec2>>* support) {
    for (const FaceRow& f : rows.faces) {
        const Vec2 n = f.normal;
        // The points of a face share its normal: their forces are booked as one, and the face offers its
        // normal once (offering it again changes nothing).
        double grew = 0.0;
        bool touched = false;
        for (uint32_t k = 0; k < f.count; ++k) {
            const PointRow& p = rows.points[f.first + k];
            Contact& c = contacts[f.lead + k];
            grew += p.lambda - c.normal_lambda;
            c.normal_lambda = p.lambda;
            c.sticking = p.sticking;
            touched = touched || p.touched;
        }
        if (normal_force && grew != 0.0) {
            const Vec2 force = n * grew * inv_h2;
            (*normal_force)[f.b] += force;
            (*normal_force)[f.a] -= force;
        }
        if (support && touched) {
            if (n.y < -kSupportMinUp) offer_support_normal((*support)[f.a], -n);
            if (n.y > kSupportMinUp) offer_support_normal((*support)[f.b], n);
        }
        Contact& lead = contacts[f.lead];
        const double grew_along = f.tangent - lead.tangent_lambda;
        if (grew_along != 0.0) {
            const Vec2 force = Vec2{-n.y, n.x} * grew_along * inv_h2;
            friction_force[f.b] += force;
            friction_force[f.a] -= force;
        }
        lead.tangent_lambda = f.tangent;
    }
}

}  // namespace kinora
