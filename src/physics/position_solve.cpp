#include "physics/detail/position_solve.h"

#include <algorithm>
#include <cmath>

#include "physics/detail/contact_rows.h"
#include "physics/detail/face_groups.h"

namespace kinora {

namespace {

// The two bodies of a face while the position pass works on it, as records that share nothing with the
// face's: the compiler then keeps what it reads in registers across the stores to the others.
struct FacePair {
    using Side = SolverBody;
    Side& a;
    Side& b;
};

[[gnu::always_inline]] inline void turn_side(SolverBody& s, double by) { turn_body(s, by); }

// A correction along a face: P on body b and −P on body a, turning each by its lever arm across P's line
// times |P| (`turn_a`, `turn_b`).
[[gnu::always_inline]] inline void move_face(FacePair& q, Vec2 p, double turn_a, double turn_b) {
    if (!q.a.fixed) {
        q.a.pos -= p * q.a.im;
        turn_side(q.a, -(turn_a * q.a.ii));
    }
    if (!q.b.fixed) {
        q.b.pos += p * q.b.im;
        turn_side(q.b, turn_b * q.b.ii);
    }
}

// How far a point overlaps at the bodies' current poses, beyond its allowance.
[[gnu::always_inline]] inline double violation(const PointRow& p, Vec2 n, const FacePair& q) {
    return dot(q.a.pos + turned(q.a, p.local_a) - (q.b.pos + turned(q.b, p.local_b)), n) - p.allowance;
}

// Normal correction of one point: its whole remaining violation, and back down to zero overlap when an
// earlier push of this substep went further than the point now needs. Without that give-back, the push of
// one corner of a face, undone by the turn that the other corner's push causes, lifts the body off its
// support and sets it rocking.
[[gnu::always_inline]] inline void correct_normal(const FaceRow& f, PointRow& p, FacePair& q) {
    const double v = violation(p, f.normal, q);
    if (!(v > 0 || (v < 0 && p.lambda > 0))) return;
    if (p.mass <= 1e-12) return;
    const double lambda = std::max(p.lambda + v / p.mass, 0.0);
    const double delta = lambda - p.lambda;
    p.lambda = lambda;
    move_face(q, f.normal * delta, p.arm_a * delta, p.arm_b * delta);
}

// Both points of a two-point face corrected at once. One after the other, each push turns the body and
// moves the other point, and the iterations end with a slight tilt and a sideways slip of a body that
// should sit still. False (nothing changed) when a point is still apart or the joint correction would pull.
[[gnu::always_inline]] inline bool correct_face_normals(const FaceRow& f, PointRow& p0, PointRow& p1,
                                                        FacePair& q) {
    const double v0 = violation(p0, f.normal, q), v1 = violation(p1, f.normal, q);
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
    move_face(q, f.normal * (d0 + d1), p0.arm_a * d0 + p1.arm_a * d1, p0.arm_b * d0 + p1.arm_b * d1);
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

// The row of some of the face's points, at the bodies' current poses.
[[gnu::noinline]] TangentRow partial_tangent_row(const FaceRow& f, const PointRow* p, const FacePair& q,
                                                 TangentRow out) {
    Vec2 ra{}, rb{};
    if (out.touching > 0) {
        for (uint32_t k = 0; k < f.count; ++k) {
            if (!(p[k].lambda > 0)) continue;
            ra += turned(q.a, p[k].local_a);
            rb += turned(q.b, p[k].local_b);
        }
        const double share = 1.0 / static_cast<double>(out.touching);
        ra = ra * share;
        rb = rb * share;
    }
    const Vec2 t{-f.normal.y, f.normal.x};
    out.arm_a = cross(ra, t);
    out.arm_b = cross(rb, t);
    const SolverBody &a = q.a, &b = q.b;
    out.mass = (a.im + out.arm_a * out.arm_a * a.ii) + (b.im + out.arm_b * out.arm_b * b.ii);
    return out;
}

// The points of a face: N when known at compile time (0: not).
template <int N>
[[gnu::always_inline]] inline uint32_t points_of(const FaceRow& f) {
    return N > 0 ? static_cast<uint32_t>(N) : f.count;
}

template <int N>
[[gnu::always_inline]] inline TangentRow tangent_row(const FaceRow& f, const PointRow* p, const FacePair& q) {
    TangentRow out;
    const uint32_t count = points_of<N>(f);
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (!(p[k].lambda > 0)) continue;
        out.load += p[k].lambda;
        ++out.touching;
    }
    if (out.touching != count) [[unlikely]]
        return partial_tangent_row(f, p, q, out);
    out.arm_a = f.arm_ta;
    out.arm_b = f.arm_tb;
    out.mass = f.mass_t;
    return out;
}

// Slip of a face along its tangent (−n.y, n.x) away from its anchor, at the bodies' current poses.
[[gnu::always_inline]] inline double anchored_slip(const FaceRow& f, const FacePair& q) {
    return dot(q.a.pos + turned(q.a, f.anchor_a) - (q.b.pos + turned(q.b, f.anchor_b)),
               Vec2{-f.normal.y, f.normal.x});
}

// Moves the face's tangential multiplier to `lambda`, the bodies with it.
[[gnu::always_inline]] inline void set_face_tangent(FaceRow& f, const TangentRow& row, double lambda,
                                                    FacePair& q) {
    const double step = lambda - f.tangent;
    if (step == 0.0) return;
    f.tangent = lambda;
    move_face(q, Vec2{-f.normal.y, f.normal.x} * step, row.arm_a * step, row.arm_b * step);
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
[[gnu::always_inline]] inline void hold_face(FaceRow& f, PointRow* p, FacePair& q) {
    const double slip = anchored_slip(f, q);
    if (std::abs(slip) <= 1e-12) {
        set_sticking<N>(f, p, true);
        return;
    }
    // The face's tangent row only for a face that slipped: many hold to the last bit already.
    const TangentRow row = tangent_row<N>(f, p, q);
    if (row.mass <= 1e-12) return;
    const double wanted = f.tangent + slip / row.mass;
    const double limit = f.mu_s * (row.load + f.prior_load);
    const double held = std::clamp(wanted, -limit - f.prior_tangent, limit - f.prior_tangent);
    set_sticking<N>(f, p, held == wanted);
    set_face_tangent(f, row, held, q);
}

// One face of the position pass: normal correction, then static friction once a point touches.
template <int N>
[[gnu::always_inline]] inline void solve_points(FaceRow* __restrict face, PointRow* __restrict p,
                                                SolverBody* __restrict body_a,
                                                SolverBody* __restrict body_b) {
    FaceRow& f = *face;
    FacePair q{*body_a, *body_b};
    const uint32_t count = points_of<N>(f);
    const bool together = count == 2 && correct_face_normals(f, p[0], p[1], q);
    bool touching = false;
#pragma GCC unroll 2
    for (uint32_t k = 0; k < count; ++k) {
        if (!together) correct_normal(f, p[k], q);
        if (p[k].lambda > 0) {
            p[k].touched = true;
            touching = true;
        }
    }
    if (touching) hold_face<N>(f, p, q);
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
        SolverBody& a = solve.bodies[f.a];
        SolverBody& b = solve.bodies[f.b];
        FacePair q{a, b};
        const ContactCoefficients& k = solve.faces[f.face].k;
        bool bouncing = false;
        for (uint32_t m = 0; m < f.count && k.restitution > 0 && !bouncing; ++m) {
            if (!(p[m].lambda > 0)) continue;
            const BodyVelocity& va = pre_solve[f.a];
            const BodyVelocity& vb = pre_solve[f.b];
            const double approach = dot(point_velocity(va.vel, va.omega, turned(q.a, p[m].local_a)) -
                                            point_velocity(vb.vel, vb.omega, turned(q.b, p[m].local_b)),
                                        f.normal);
            bouncing = bounces(k, approach, bounce_threshold);
        }
        const TangentRow row = tangent_row<0>(f, p, q);
        // The multiplier that would stop the slip, within what kinetic friction takes of this substep's load.
        // An impact is left whole to the velocity pass, which bounces it and takes its friction.
        double kinetic = 0.0;
        if (!bouncing && row.touching > 0 && row.mass > 1e-12) {
            const double limit = k.mu_k * row.load;
            kinetic = std::clamp(f.tangent + anchored_slip(f, q) / row.mass, -limit, limit);
        }
        set_face_tangent(f, row, kinetic, q);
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
