#include "physics/detail/position_solve.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "physics/detail/contact_rows.h"
#include "physics/detail/face_groups.h"

namespace kinora {

namespace {

// The pass works on pairs of lanes (x, y), each lane doing the very operations of the Vec2 code it stands
// for, in the same order: the results are those of the scalar code bit for bit.
[[gnu::always_inline]] inline __m128d lanes(const Vec2& v) { return _mm_loadu_pd(&v.x); }
[[gnu::always_inline]] inline __m128d both(double v) { return _mm_set1_pd(v); }
[[gnu::always_inline]] inline double low(__m128d v) { return _mm_cvtsd_f64(v); }
[[gnu::always_inline]] inline double high(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
// Negates the low lane alone.
[[gnu::always_inline]] inline __m128d negate_low(__m128d v) { return _mm_xor_pd(v, _mm_set_pd(0.0, -0.0)); }
// (−v.y, v.x): the tangent of a normal.
[[gnu::always_inline]] inline __m128d across(__m128d v) { return negate_low(_mm_shuffle_pd(v, v, 1)); }
[[gnu::always_inline]] inline double dot(__m128d a, __m128d b) {
    const __m128d m = _mm_mul_pd(a, b);
    return _mm_cvtsd_f64(_mm_add_sd(m, _mm_unpackhi_pd(m, m)));
}

static_assert(offsetof(SolverBody, sin) == offsetof(SolverBody, cos) + sizeof(double));

// One body of the face being solved, kept in registers from the face's first correction to its last.
struct Pose {
    __m128d pos;
    __m128d turn;  // cos, sin
    __m128d im;    // the inverse mass in both lanes
    double angle;
    double ii;
    bool fixed;
};

[[gnu::always_inline]] inline Pose pose_of(const SolverBody& s) {
    return {lanes(s.pos), _mm_loadu_pd(&s.cos), both(s.im), s.angle, s.ii, s.fixed};
}

// Static bodies are never written: the threads share them.
[[gnu::always_inline]] inline void store_pose(SolverBody& s, const Pose& p) {
    if (p.fixed) return;
    _mm_storeu_pd(&s.pos.x, p.pos);
    _mm_storeu_pd(&s.cos, p.turn);
    s.angle = p.angle;
}

// turned(): x·cos + y·(−sin) and y·cos + x·sin.
[[gnu::always_inline]] inline __m128d turned(const Pose& s, __m128d v) {
    const __m128d c = _mm_unpacklo_pd(s.turn, s.turn);
    const __m128d sn = negate_low(_mm_unpackhi_pd(s.turn, s.turn));
    return _mm_add_pd(_mm_mul_pd(v, c), _mm_mul_pd(_mm_shuffle_pd(v, v, 1), sn));
}

// turn_by() on a pose.
[[gnu::always_inline]] inline void turn_pose(Pose& s, double by) {
    const double before = s.angle;
    s.angle += by;
    const double d = s.angle - before;
    constexpr double kTinyTurn = 1e-4;  // turn_by's
    if (!(std::abs(d) < kTinyTurn)) [[unlikely]] {
        double c = low(s.turn), sn = high(s.turn);
        turn_far(s.angle, d, c, sn);
        s.turn = _mm_set_pd(sn, c);
        return;
    }
    const double d2 = d * d;
    const double sd = d - d * d2 * (1.0 / 6.0), cd = 1.0 - d2 * 0.5;
    s.turn = _mm_add_pd(_mm_mul_pd(s.turn, both(cd)), _mm_mul_pd(across(s.turn), both(sd)));
}

// A correction along a face: P on body b and −P on body a, turning each by its lever arm across P's line
// times |P| (`turn_a`, `turn_b`).
[[gnu::always_inline]] inline void move_face(Pose& a, Pose& b, __m128d p, double turn_a, double turn_b) {
    if (!a.fixed) {
        a.pos = _mm_sub_pd(a.pos, _mm_mul_pd(p, a.im));
        turn_pose(a, -(turn_a * a.ii));
    }
    if (!b.fixed) {
        b.pos = _mm_add_pd(b.pos, _mm_mul_pd(p, b.im));
        turn_pose(b, turn_b * b.ii);
    }
}

// Where body b's point `local_b` is relative to body a's `local_a`, at the poses.
[[gnu::always_inline]] inline __m128d separation(Vec2 local_a, Vec2 local_b, const Pose& a, const Pose& b) {
    return _mm_sub_pd(_mm_add_pd(a.pos, turned(a, lanes(local_a))),
                      _mm_add_pd(b.pos, turned(b, lanes(local_b))));
}

// How far a point overlaps at the bodies' current poses, beyond its allowance.
[[gnu::always_inline]] inline double violation(const PointRow& p, __m128d n, const Pose& a, const Pose& b) {
    return dot(separation(p.local_a, p.local_b, a, b), n) - p.allowance;
}

// Normal correction of one point at violation `v`: its whole remaining violation, and back down to zero
// overlap when an earlier push of this substep went further than the point now needs. Without that
// give-back, the push of one corner of a face, undone by the turn that the other corner's push causes, lifts
// the body off its support and sets it rocking. False when the bodies were left as they were.
[[gnu::always_inline]] inline bool correct_normal(PointRow& p, __m128d n, double v, Pose& a, Pose& b) {
    if (!(v > 0 || (v < 0 && p.lambda > 0))) return false;
    if (p.mass <= 1e-12) return false;
    const double lambda = std::max(p.lambda + v / p.mass, 0.0);
    const double delta = lambda - p.lambda;
    p.lambda = lambda;
    move_face(a, b, _mm_mul_pd(n, both(delta)), p.arm_a * delta, p.arm_b * delta);
    return true;
}

// Both points of a two-point face corrected at once, at their violations `v0` and `v1`. One after the other,
// each push turns the body and moves the other point, and the iterations end with a slight tilt and a
// sideways slip of a body that should sit still. False (nothing changed) when a point is still apart or the
// joint correction would pull.
[[gnu::always_inline]] inline bool correct_face_normals(const FaceRow& f, PointRow& p0, PointRow& p1,
                                                        __m128d n, double v0, double v1, Pose& a, Pose& b) {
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
    move_face(a, b, _mm_mul_pd(n, both(d0 + d1)), p0.arm_a * d0 + p1.arm_a * d1,
              p0.arm_b * d0 + p1.arm_b * d1);
    return true;
}

// The tangent row of a face's touching points (those with a positive multiplier): the mean point's lever
// arms across the tangent and the generalized inverse mass there, with the points' summed multiplier. The
// row of all points is the face's own, worked out once a substep.
struct TangentRow {
    double arm_a = 0.0, arm_b = 0.0, mass = 0.0;
    double load = 0.0;  // Σ normal multiplier
    size_t touching = 0;
};

// The row of some of the face's points, at the bodies' current poses. The poses come by value: taken by
// reference, they would live in memory all through the face.
[[gnu::noinline]] TangentRow partial_tangent_row(const FaceRow& f, const PointRow* p, Pose a, Pose b,
                                                 TangentRow out) {
    __m128d ra = _mm_setzero_pd(), rb = _mm_setzero_pd();
    if (out.touching > 0) {
        for (uint32_t k = 0; k < f.count; ++k) {
            if (!(p[k].lambda > 0)) continue;
            ra = _mm_add_pd(ra, turned(a, lanes(p[k].local_a)));
            rb = _mm_add_pd(rb, turned(b, lanes(p[k].local_b)));
        }
        const __m128d share = both(1.0 / static_cast<double>(out.touching));
        ra = _mm_mul_pd(ra, share);
        rb = _mm_mul_pd(rb, share);
    }
    const Vec2 t{-f.normal.y, f.normal.x};
    out.arm_a = cross(Vec2{low(ra), high(ra)}, t);
    out.arm_b = cross(Vec2{low(rb), high(rb)}, t);
    out.mass = (low(a.im) + out.arm_a * out.arm_a * a.ii) + (low(b.im) + out.arm_b * out.arm_b * b.ii);
    return out;
}

// The points of a face: N when known at compile time (0: not).
template <int N>
[[gnu::always_inline]] inline uint32_t points_of(const FaceRow& f) {
    return N > 0 ? static_cast<uint32_t>(N) : f.count;
}

template <int N>
[[gnu::always_inline]] inline TangentRow tangent_row(const FaceRow& f, const PointRow* p, const Pose& a,
                                                     const Pose& b) {
    TangentRow out;
    const uint32_t count = points_of<N>(f);
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (!(p[k].lambda > 0)) continue;
        out.load += p[k].lambda;
        ++out.touching;
    }
    if (out.touching != count) [[unlikely]]
        return partial_tangent_row(f, p, a, b, out);
    out.arm_a = f.arm_ta;
    out.arm_b = f.arm_tb;
    out.mass = f.mass_t;
    return out;
}

// Slip of a face along its tangent `t` away from its anchor, at the bodies' current poses.
[[gnu::always_inline]] inline double anchored_slip(const FaceRow& f, __m128d t, const Pose& a,
                                                   const Pose& b) {
    return dot(separation(f.anchor_a, f.anchor_b, a, b), t);
}

// Moves the face's tangential multiplier to `lambda`, the bodies with it.
[[gnu::always_inline]] inline void set_face_tangent(FaceRow& f, __m128d t, const TangentRow& row,
                                                    double lambda, Pose& a, Pose& b) {
    const double step = lambda - f.tangent;
    if (step == 0.0) return;
    f.tangent = lambda;
    move_face(a, b, _mm_mul_pd(t, both(step)), row.arm_a * step, row.arm_b * step);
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
template <int N>
[[gnu::always_inline]] inline void hold_face(FaceRow& f, PointRow* p, __m128d n, Pose& a, Pose& b) {
    const __m128d t = across(n);
    const double slip = anchored_slip(f, t, a, b);
    if (std::abs(slip) <= 1e-12) {
        set_sticking<N>(f, p, true);
        return;
    }
    // The face's tangent row only for a face that slipped: many hold to the last bit already.
    const TangentRow row = tangent_row<N>(f, p, a, b);
    if (row.mass <= 1e-12) return;
    const double wanted = f.tangent + slip / row.mass;
    const double limit = f.mu_s * (row.load + f.prior_load);
    const double held = std::clamp(wanted, -limit - f.prior_tangent, limit - f.prior_tangent);
    set_sticking<N>(f, p, held == wanted);
    set_face_tangent(f, t, row, held, a, b);
}

// One face of the position pass: normal correction, then static friction once a point touches.
template <int N>
[[gnu::always_inline]] inline void solve_points(FaceRow* __restrict face, PointRow* __restrict p,
                                                SolverBody* __restrict body_a,
                                                SolverBody* __restrict body_b) {
    FaceRow& f = *face;
    Pose a = pose_of(*body_a), b = pose_of(*body_b);
    const __m128d n = lanes(f.normal);
    const uint32_t count = points_of<N>(f);
    if (count == 2) {
        const double v0 = violation(p[0], n, a, b), v1 = violation(p[1], n, a, b);
        // Apart from the joint correction, the points one after the other; the second point's violation
        // is still that of the poses above while the first left the bodies as they were.
        if (!correct_face_normals(f, p[0], p[1], n, v0, v1, a, b)) {
            const bool moved = correct_normal(p[0], n, v0, a, b);
            correct_normal(p[1], n, moved ? violation(p[1], n, a, b) : v1, a, b);
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) correct_normal(p[k], n, violation(p[k], n, a, b), a, b);
    }
    bool touching = false;
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (p[k].lambda > 0) {
            p[k].touched = true;
            touching = true;
        }
    }
    if (touching) hold_face<N>(f, p, n, a, b);
    store_pose(*body_a, a);
    store_pose(*body_b, b);
}

// Most faces touch at two points or one: their own code, without loops. Inlined into the loops over the
// rows, which then save and restore the registers once a pass, not once a face.
[[gnu::always_inline]] inline void solve_face(FaceRow& f, PointRow* p, SolverBody& a, SolverBody& b) {
    if (f.count == 2) {
        solve_points<2>(&f, p, &a, &b);
    } else if (f.count == 1) {
        solve_points<1>(&f, p, &a, &b);
    } else {
        solve_points<0>(&f, p, &a, &b);
    }
}

// The rows from `first` to `last`, or from the last to the first.
void solve_rows(ContactSolve& solve, PositionRows& rows, size_t first, size_t last, bool backward) {
    FaceRow* const faces = rows.faces.data();
    PointRow* const points = rows.points.data();
    SolverBody* const bodies = solve.bodies.data();
    if (backward) {
        for (size_t q = last; q-- > first;) {
            FaceRow& f = faces[q];
            solve_face(f, points + f.first, bodies[f.a], bodies[f.b]);
        }
        return;
    }
    for (size_t q = first; q < last; ++q) {
        FaceRow& f = faces[q];
        solve_face(f, points + f.first, bodies[f.a], bodies[f.b]);
    }
}

}  // namespace

void build_position_rows(PositionRows& rows, const ContactSolve& solve, const std::vector<Contact>& contacts,
                         const std::vector<FrictionAnchor>& anchors, const FaceGroups* groups) {
    const size_t count = solve.faces.size();
    const bool grouped = groups && groups->face_of.size() == count;
    rows.faces.resize(count);
    rows.points.resize(contacts.size());
    uint32_t next = 0;
    for (size_t r = 0; r < count; ++r) {
        const uint32_t face = grouped ? groups->face_of[r] : static_cast<uint32_t>(r);
        const SolverFace& sf = solve.faces[face];
        const SolverBody& a = solve.bodies[sf.a];
        const SolverBody& b = solve.bodies[sf.b];
        const Contact& lead = contacts[sf.first];
        const FrictionAnchor& anchor = anchors[sf.first];
        FaceRow& f = rows.faces[r];
        f.face = face;
        f.a = sf.a;
        f.b = sf.b;
        f.first = next;
        f.count = sf.last - sf.first;
        f.lead = sf.first;
        f.normal = lead.normal;
        f.mu_s = sf.k.mu_s;
        f.tangent = lead.tangent_lambda;
        f.anchor_a = anchor.local_a;
        f.anchor_b = anchor.local_b + anchor.offset_b;
        f.prior_tangent = anchor.prior_tangent;
        f.prior_load = anchor.prior_load;
        const Vec2 n = f.normal, t{-n.y, n.x};
        Vec2 sum_a{}, sum_b{};
        for (uint32_t m = sf.first; m < sf.last; ++m) {
            const Contact& c = contacts[m];
            PointRow& p = rows.points[next++];
            p.local_a = c.local_a;
            p.local_b = c.local_b;
            p.allowance = c.allowance;
            p.lambda = c.normal_lambda;
            p.sticking = c.sticking;
            p.touched = false;
            const Vec2 ra = turned(a, c.local_a), rb = turned(b, c.local_b);
            sum_a += ra;
            sum_b += rb;
            p.arm_a = cross(ra, n);
            p.arm_b = cross(rb, n);
            p.mass = (a.im + p.arm_a * p.arm_a * a.ii) + (b.im + p.arm_b * p.arm_b * b.ii);
        }
        const double share = 1.0 / static_cast<double>(f.count);
        f.arm_ta = cross(sum_a * share, t);
        f.arm_tb = cross(sum_b * share, t);
        f.mass_t = (a.im + f.arm_ta * f.arm_ta * a.ii) + (b.im + f.arm_tb * f.arm_tb * b.ii);
        f.joint_regular = false;
        if (f.count == 2) {
            const PointRow& p0 = rows.points[f.first];
            const PointRow& p1 = rows.points[f.first + 1];
            const double im = a.im + b.im;
            const double k00 = im + a.ii * p0.arm_a * p0.arm_a + b.ii * p0.arm_b * p0.arm_b;
            const double k11 = im + a.ii * p1.arm_a * p1.arm_a + b.ii * p1.arm_b * p1.arm_b;
            const double k01 = im + a.ii * p0.arm_a * p1.arm_a + b.ii * p0.arm_b * p1.arm_b;
            const double det = k00 * k11 - k01 * k01;
            f.joint_regular = std::abs(det) > 1e-9 * k00 * k11;
            f.joint[0] = k11 / det;
            f.joint[1] = -k01 / det;
            f.joint[2] = k00 / det;
        }
    }
}

void solve_contact_positions(ContactSolve& solve, PositionRows& rows, bool backward, const FaceGroups* groups,
                             SolverTasks* pool) {
    if (groups && pool && !groups->faces.empty()) {
        // Group by group; the groups of one colour move disjoint bodies.
        pool->run_schedule(backward ? groups->backward : groups->forward, [&](size_t g, unsigned) {
            solve_rows(solve, rows, groups->group_begin[g], groups->group_begin[g + 1], backward);
        });
        return;
    }
    solve_rows(solve, rows, 0, rows.faces.size(), backward);
}

void solve_contact_iterations(ContactSolve& solve, PositionRows& rows, const FaceGroups& groups,
                              SolverTasks& pool) {
    const size_t count = groups.group_begin.size() - 1;
    pool.run_schedule(groups.iterations_plan, [&](size_t entry, unsigned) {
        const size_t g = entry % count;
        const bool backward = (entry / count) % 2 == 1;
        solve_rows(solve, rows, groups.group_begin[g], groups.group_begin[g + 1], backward);
    });
}

void release_sliding_contacts(ContactSolve& solve, PositionRows& rows,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold) {
    for (FaceRow& f : rows.faces) {
        PointRow* p = &rows.points[f.first];
        if (f.tangent == 0.0 || p[0].sticking) continue;
        SolverBody& body_a = solve.bodies[f.a];
        SolverBody& body_b = solve.bodies[f.b];
        Pose a = pose_of(body_a), b = pose_of(body_b);
        const ContactCoefficients& k = solve.faces[f.face].k;
        bool bouncing = false;
        for (uint32_t m = 0; m < f.count && k.restitution > 0 && !bouncing; ++m) {
            if (!(p[m].lambda > 0)) continue;
            const BodyVelocity& va = pre_solve[f.a];
            const BodyVelocity& vb = pre_solve[f.b];
            const __m128d ra = turned(a, lanes(p[m].local_a)), rb = turned(b, lanes(p[m].local_b));
            const double approach = dot(point_velocity(va.vel, va.omega, Vec2{low(ra), high(ra)}) -
                                            point_velocity(vb.vel, vb.omega, Vec2{low(rb), high(rb)}),
                                        f.normal);
            bouncing = bounces(k, approach, bounce_threshold);
        }
        const TangentRow row = tangent_row<0>(f, p, a, b);
        const __m128d t = across(lanes(f.normal));
        // The multiplier that would stop the slip, within what kinetic friction takes of this substep's load.
        // An impact is left whole to the velocity pass, which bounces it and takes its friction.
        double kinetic = 0.0;
        if (!bouncing && row.touching > 0 && row.mass > 1e-12) {
            const double limit = k.mu_k * row.load;
            kinetic = std::clamp(f.tangent + anchored_slip(f, t, a, b) / row.mass, -limit, limit);
        }
        set_face_tangent(f, t, row, kinetic, a, b);
        store_pose(body_a, a);
        store_pose(body_b, b);
    }
}

void finish_position_rows(const PositionRows& rows, std::vector<Contact>& contacts, double inv_h2,
                          std::vector<Vec2>* normal_force, std::vector<Vec2>& friction_force,
                          std::vector<std::optional<Vec2>>* support) {
    for (const FaceRow& f : rows.faces) {
        const Vec2 n = f.normal;
        for (uint32_t k = 0; k < f.count; ++k) {
            const PointRow& p = rows.points[f.first + k];
            Contact& c = contacts[f.lead + k];
            const double grew = p.lambda - c.normal_lambda;
            if (normal_force && grew != 0.0) {
                const Vec2 force = n * grew * inv_h2;
                (*normal_force)[f.b] += force;
                (*normal_force)[f.a] -= force;
            }
            c.normal_lambda = p.lambda;
            c.sticking = p.sticking;
            if (!support || !p.touched) continue;
            if (n.y < -kSupportMinUp) offer_support_normal((*support)[f.a], -n);
            if (n.y > kSupportMinUp) offer_support_normal((*support)[f.b], n);
        }
        Contact& lead = contacts[f.lead];
        const double grew = f.tangent - lead.tangent_lambda;
        if (grew != 0.0) {
            const Vec2 force = Vec2{-n.y, n.x} * grew * inv_h2;
            friction_force[f.b] += force;
            friction_force[f.a] -= force;
        }
        lead.tangent_lambda = f.tangent;
    }
}

void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward, PoseRotations* rotations) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inv, rotations ? &rotations->now : nullptr);
    PositionRows rows;
    build_position_rows(rows, solve, contacts, anchors, nullptr);
    solve_contact_positions(solve, rows, backward, nullptr, nullptr);
    finish_position_rows(rows, contacts, inv_h2, &normal_force, friction_force, &support);
    solve.store_poses(bodies);
    if (rotations) solve.store_turns(rotations->now);
}

void release_sliding_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h2, std::vector<Vec2>& friction_force,
                              PoseRotations* rotations) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inv, rotations ? &rotations->now : nullptr);
    PositionRows rows;
    build_position_rows(rows, solve, contacts, anchors, nullptr);
    release_sliding_contacts(solve, rows, pre_solve, bounce_threshold);
    finish_position_rows(rows, contacts, inv_h2, nullptr, friction_force, nullptr);
    solve.store_poses(bodies);
    if (rotations) solve.store_turns(rotations->now);
}

}  // namespace kinora
