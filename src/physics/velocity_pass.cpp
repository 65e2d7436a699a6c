#include "physics/detail/velocity_pass.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "physics/detail/contact_rows.h"
#include "physics/detail/lanes.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/joint_bounces.h"
#include "physics/detail/resting_settle.h"

namespace kinora {

namespace {

// Room for a few values written before they are read, left uninitialised.
template <class T, size_t N>
union Room {
    Room() {}
    T at[N];
};

// The first loop's lever arms and speeds in pairs of SSE2 lanes: each lane does the very operations of
// turned, point_velocity and dot, in the same order, so the bits are the same in fewer instructions.
[[gnu::always_inline]] inline Vec2 vec(__m128d v) {
    Vec2 r;
    _mm_storeu_pd(&r.x, v);
    return r;
}
// turned: (x cos − y sin, x sin + y cos), with `nsc` = (−sin, cos): adding −(y sin) is subtracting y sin.
[[gnu::always_inline]] inline __m128d turned_lanes(__m128d cs, __m128d nsc, const Vec2& v) {
    return _mm_add_pd(_mm_mul_pd(_mm_set1_pd(v.x), cs), _mm_mul_pd(_mm_set1_pd(v.y), nsc));
}
// point_velocity: vel + (−ω r.y, ω r.x).
[[gnu::always_inline]] inline __m128d point_velocity_lanes(__m128d vel, double omega, __m128d r) {
    return _mm_add_pd(vel, _mm_mul_pd(_mm_set_pd(omega, -omega), _mm_shuffle_pd(r, r, 1)));
}
[[gnu::always_inline]] inline double dot_lanes(__m128d u, __m128d v) {
    const __m128d m = _mm_mul_pd(u, v);
    return _mm_cvtsd_f64(m) + _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
}

// A face that strikes on two points at once (both approaching faster than the bounce threshold before the
// solve) takes the blow on both: each point to its restitution's speed (none without a bounce) and, on a
// face that static friction holds, its slip along the face to none, within μs times the pass's impulses
// across it (the position pass took the friction of what it stopped). One point after the other, the first
// point's push turns the body about it: it leaves spinning, bounces lower than its restitution says and
// slips along the face, so a block landing flat on a slope it should rest on slides. False (nothing changed)
// when a point would have to pull or the rows are singular; a face that friction cannot hold takes the blow
// on both points without it.
bool strike_face(const Face& f, Vec2 n, const Vec2 ra[2], const Vec2 rb[2], const double vn_pre[2],
                 bool held_face, double& held) {
    SolverBody& a = f.a;
    SolverBody& b = f.b;
    const double target[2] = {-f.k.restitution * vn_pre[0], -f.k.restitution * vn_pre[1]};
    const Vec2 t{-n.y, n.x};
    const Vec2 ma = (ra[0] + ra[1]) * 0.5, mb = (rb[0] + rb[1]) * 0.5;
    const auto relative = [&](Vec2 r_a, Vec2 r_b, Vec2 d) {
        return dot(point_velocity(a.vel, a.omega, r_a) - point_velocity(b.vel, b.omega, r_b), d);
    };
    const double r0 = relative(ra[0], rb[0], n) - target[0], r1 = relative(ra[1], rb[1], n) - target[1];
    if (held_face) {
        SettleRows s;
        settle_rows(s, n, ra, rb, 2, f);
        if (s.regular) {
            const double r2 = relative(ma, mb, t);
            const double* inv = s.inv;  // 00 01 11 02 12 22
            const double j0 = inv[0] * r0 + inv[1] * r1 + inv[3] * r2;
            const double j1 = inv[1] * r0 + inv[2] * r1 + inv[4] * r2;
            const double j2 = inv[3] * r0 + inv[4] * r1 + inv[5] * r2;
            if (!(j0 >= 0 && j1 >= 0)) return false;
            if (std::abs(held + j2) <= f.k.mu_s * (j0 + j1)) {
                push_pair(a, ra[0], b, rb[0], n * j0);
                push_pair(a, ra[1], b, rb[1], n * j1);
                push_pair(a, ma, b, mb, t * j2);
                held += j2;
                return true;
            }
        }
    }
    const double a0 = cross(ra[0], n), a1 = cross(ra[1], n), b0 = cross(rb[0], n), b1 = cross(rb[1], n);
    const double im = a.im + b.im;
    const double k00 = im + a.ii * a0 * a0 + b.ii * b0 * b0;
    const double k01 = im + a.ii * a0 * a1 + b.ii * b0 * b1;
    const double k11 = im + a.ii * a1 * a1 + b.ii * b1 * b1;
    const double det = k00 * k11 - k01 * k01;
    if (!(std::abs(det) > 1e-9 * k00 * k11)) return false;
    const double j0 = (k11 * r0 - k01 * r1) / det, j1 = (k00 * r1 - k01 * r0) / det;
    if (!(j0 >= 0 && j1 >= 0)) return false;
    push_pair(a, ra[0], b, rb[0], n * j0);
    push_pair(a, ra[1], b, rb[1], n * j1);
    return true;
}

// strike_face for a two-point face whose touching point `m` (lever arms `ra`, `rb`) strikes, when its other
// point strikes too, whether loaded or not; that point's lever arms and approach into `other`. Out of line:
// most faces never strike, and the velocity pass's loop keeps its registers.
[[gnu::noinline]] bool strike_with_other(const std::vector<Contact>& contacts, const Face& f, size_t m,
                                         Vec2 ra, Vec2 rb, double vn_pre,
                                         const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                                         double& held, Vec2 other[2], double& other_pre) {
    const Contact& c = contacts[m];
    const Contact& d = contacts[m == f.first ? m + 1 : f.first];
    // Without a bounce, a face whose points both carry load is settled as one already.
    if (!(f.k.restitution > 0) && d.normal_lambda > 0) return false;
    const Vec2 ra2[2] = {ra, turned(f.a, d.local_a)}, rb2[2] = {rb, turned(f.b, d.local_b)};
    const double pre2[2] = {vn_pre, pre_solve_approach(d, ra2[1], rb2[1], pre_solve)};
    if (!(pre2[1] > bounce_threshold) || !strike_face(f, c.normal, ra2, rb2, pre2, c.sticking, held))
        return false;
    other[0] = ra2[1];
    other[1] = rb2[1];
    other_pre = pre2[1];
    return true;
}

// One face of the velocity pass: restitution, the face settled at rest when it can be, else the resting
// normal speeds and dynamic friction. `held`: the friction impulse the face takes, for the sweeps. With
// `rest`, a face at rest (every touching contact held by static friction, none bouncing, one or two
// touching) is put there for the sweeps, its bodies and entry left to the caller, and true returned: the
// verdict rests on the sticking flags, the loads and the pre-solve speeds, and the rows on the poses and
// masses, which no sweep changes, so the rows built here for the face's own settling serve the sweeps too.
// With `Joints`, a face that bounces on a body that `joints` hold is left as it is and `waits` set.
template <bool Joints>
[[gnu::always_inline]] inline bool velocity_face(const std::vector<Contact>& contacts, const Face& f,
                                                 const std::vector<BodyVelocity>& pre_solve,
                                                 double bounce_threshold, double inv_h,
                                                 const Ledger& friction_force, double& held,
                                                 RestingFace* rest, const JointBlows* joints, bool& waits) {
    const ContactCoefficients& k = f.k;
    SolverBody& a = f.a;
    SolverBody& b = f.b;

    // Restitution first; the others settle at rest.
    size_t resting[2] = {f.first, f.first};
    double target[2] = {0.0, 0.0};
    size_t touching = 0;
    bool all_rest = true;
    // Only the speeds change within the face, so the lever arms and pre-solve approaches of the first loop
    // serve the second as well, and the rows of a face at rest (whose points all come first, none bouncing);
    // a face of more touching points works the rest out again. Written before they are read: not cleared.
    constexpr size_t kKept = 4;
    Room<Vec2, kKept> kept_ra, kept_rb;
    double kept_pre[kKept];
    const __m128d cs_a = _mm_set_pd(a.sin, a.cos), nsc_a = _mm_set_pd(a.cos, -a.sin);
    const __m128d cs_b = _mm_set_pd(b.sin, b.cos), nsc_b = _mm_set_pd(b.cos, -b.sin);
    for (size_t m = f.first; m < f.last; ++m) {
        const Contact& c = contacts[m];
        if (!(c.normal_lambda > 0)) continue;
        const Vec2 n = c.normal;
        const __m128d arm_a = turned_lanes(cs_a, nsc_a, c.local_a),
                      arm_b = turned_lanes(cs_b, nsc_b, c.local_b);
        const __m128d normal_lanes = lanes(n);
        const BodyVelocity& va = pre_solve[c.body_a];
        const BodyVelocity& vb = pre_solve[c.body_b];
        const double vn_pre = dot_lanes(_mm_sub_pd(point_velocity_lanes(lanes(va.vel), va.omega, arm_a),
                                                   point_velocity_lanes(lanes(vb.vel), vb.omega, arm_b)),
                                        normal_lanes);
        const Vec2 ra = vec(arm_a), rb = vec(arm_b);
        if (touching < kKept) {
            kept_ra.at[touching] = ra;
            kept_rb.at[touching] = rb;
            kept_pre[touching] = vn_pre;
        }
        ++touching;
        const double vn = dot_lanes(_mm_sub_pd(point_velocity_lanes(lanes(a.vel), a.omega, arm_a),
                                               point_velocity_lanes(lanes(b.vel), b.omega, arm_b)),
                                    normal_lanes);
        if (vn_pre > bounce_threshold) [[unlikely]] {
            // Nothing of the face has changed yet: only a bounce changes speeds in this loop, and one before
            // would have been on the same bodies.
            if constexpr (Joints) {
                if (bounces(k, vn_pre, bounce_threshold) &&
                    (joints->held[c.body_a] || joints->held[c.body_b])) {
                    waits = true;
                    return false;
                }
            }
            // A face of two points that strike together is struck as one: both its points, also one that
            // the position pass left without load (the load it shifts to the leading point tilts a landing
            // body by micrometres, and the other point strikes a moment later). A loaded second point's
            // values are kept for the second loop.
            if (touching == 1 && f.last - f.first == 2) {
                Vec2 other[2];
                double other_pre;
                if (strike_with_other(contacts, f, m, ra, rb, vn_pre, pre_solve, bounce_threshold, held,
                                      other, other_pre)) {
                    all_rest = false;
                    if (m == f.first && contacts[m + 1].normal_lambda > 0) {
                        kept_ra.at[1] = other[0];
                        kept_rb.at[1] = other[1];
                        kept_pre[1] = other_pre;
                        touching = 2;
                    }
                    break;
                }
            }
            if (bounces(k, vn_pre, bounce_threshold)) {
                all_rest = false;
                const double w = felt_mass(a, ra, n) + felt_mass(b, rb, n);
                const double j = vn + k.restitution * vn_pre;
                if (j > 0 && w > 1e-12) push_pair(a, ra, b, rb, n * (j / w));
                continue;
            }
        }
        if (!c.sticking) all_rest = false;
        if (touching <= 2) {
            resting[touching - 1] = m;
            target[touching - 1] = resting_normal_speed(vn, vn_pre);
        }
    }
    const bool at_rest = all_rest && (touching == 1 || touching == 2);
    bool swept = rest && at_rest;
    const Vec2 normal = contacts[resting[0]].normal;
    const Vec2* rest_ra = kept_ra.at;
    const Vec2* rest_rb = kept_rb.at;
    if (swept) {
        settle_rows(rest->rows, normal, rest_ra, rest_rb, touching, f);
        // Rows that cannot be solved change nothing in any sweep: such a face is left out of them.
        swept = rest->rows.regular;
    }
    if (swept) {
        // Filled in place, and only what the sweeps read for the face's count of points: the slot is one of
        // many, refilled every substep. The points' own normals only when they differ from the rows'.
        double load = 0.0;
        bool own = true;
        for (size_t i = 0; i < touching; ++i) {
            const Contact& c = contacts[resting[i]];
            own = own && c.normal == normal;
            rest->least_speed[i] = resting_floor(kept_pre[i]);
            load += c.normal_lambda;
        }
        rest->own = own;
        if (!own) {
            for (size_t i = 0; i < touching; ++i) {
                const Contact& c = contacts[resting[i]];
                rest->normal[i] = c.normal;
                rest->normal_arm_a[i] = cross(rest_ra[i], c.normal);
                rest->normal_arm_b[i] = cross(rest_rb[i], c.normal);
            }
        }
        rest->limit = k.mu_s * load * inv_h;
        rest->arm_a = norm(contacts[resting[0]].local_a);
        rest->arm_b = norm(contacts[resting[0]].local_b);
    }
    if (touching == 2 && all_rest) {
        if (swept) {
            // The same limit as the slot's: 0 + the first load is that load.
            if (settle_face(rest->rows, f, target, rest->limit, held)) return true;
        } else if (!rest) {
            // (With a slot the rows were built and found singular: the face cannot settle.)
            const double limit =
                k.mu_s * (contacts[resting[0]].normal_lambda + contacts[resting[1]].normal_lambda) * inv_h;
            SettleRows own_rows;
            settle_rows(own_rows, normal, rest_ra, rest_rb, 2, f);
            if (settle_face(own_rows, f, target, limit, held)) return false;
        }
    }

    // A sliding face has had kinetic friction of the position pass's load already (its multiplier, kept
    // in its first contact): each point's share of it comes off what the point may still take here.
    double face_load = 0.0;
    for (size_t m = f.first; m < f.last; ++m) face_load += std::max(contacts[m].normal_lambda, 0.0);
    const double slid = contacts[f.first].sticking ? 0.0 : std::abs(contacts[f.first].tangent_lambda) * inv_h;
    size_t point = 0;
    for (size_t m = f.first; m < f.last; ++m) {
        const Contact& c = contacts[m];
        if (!(c.normal_lambda > 0)) continue;
        const Vec2 n = c.normal;
        Vec2 ra, rb;
        double vn_pre;
        if (point < kKept) {
            ra = kept_ra.at[point];
            rb = kept_rb.at[point];
            vn_pre = kept_pre[point];
        } else {
            ra = turned(a, c.local_a);
            rb = turned(b, c.local_b);
            vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
        }
        ++point;
        // Normal impulse of the substep: the position pass's, with what the speed fix below adds or
        // takes.
        double pressed = c.normal_lambda * inv_h;
        if (!bounces(k, vn_pre, bounce_threshold)) {
            const double vn = dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
            const double w = felt_mass(a, ra, n) + felt_mass(b, rb, n);
            const double kept = resting_normal_speed(vn, vn_pre);
            if (vn != kept && w > 1e-12) {
                push_pair(a, ra, b, rb, n * ((vn - kept) / w));
                pressed = std::max(pressed + (vn - kept) / w, 0.0);
            }
        }

        if (c.sticking) continue;
        const Vec2 vr = point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb);
        const Vec2 vt = vr - n * dot(vr, n);
        const double speed = norm(vt);
        if (speed <= 1e-12) continue;
        const Vec2 t = vt / speed;
        const double wt = felt_mass(a, ra, t) + felt_mass(b, rb, t);
        if (wt <= 1e-12) continue;
        const double taken = slid * c.normal_lambda / face_load;
        const double j = std::min(speed / wt, std::max(k.mu_k * pressed - taken, 0.0));
        const Vec2 p = t * j;
        push_pair(a, ra, b, rb, p);
        friction_force.book(c.body_a, c.body_b, p * inv_h);
    }
    return swept;
}

// A face left to the joints' bounces: bounced with them, then its own pass, which finds it leaving at its
// restitution's speed and bounces nothing more. Out of line: such faces are rare.
[[gnu::noinline]] void joint_face(const std::vector<Contact>& contacts, const Face& f, const SolverFace& face,
                                  const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                                  double inv_h, const Ledger& friction_force, double& held,
                                  const JointBlows& joints) {
    bounce_on_joints(joints.scene, joints.ctx, face);
    bool waits = false;
    velocity_face<false>(contacts, f, pre_solve, bounce_threshold, inv_h, friction_force, held, nullptr,
                         nullptr, waits);
}

// The pass, with `Joints` when pins or rods hold bodies: without, it is the same as without their check.
template <bool Joints>
[[gnu::always_inline]] inline void solve_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                                                    const std::vector<BodyVelocity>& pre_solve,
                                                    double bounce_threshold, double inv_h, uint32_t sweeps,
                                                    std::vector<Vec2>& friction_force,
                                                    VelocityPassBuffers& buf, FaceGroups* groups,
                                                    SolverTasks* pool, const JointBlows* joints) {
    std::vector<double>& held = buf.held;
    if (groups && !groups->faces.empty()) {
        // Each face zeroes its own entry (by its entry of the grouping, so that the entries of a group lie
        // together), on the thread that solves it.
        held.resize(groups->faces.size());
        // Group by group, as the position pass; the sweeps too, over the faces at rest of each group, which
        // each group keeps from its first entry on.
        const bool sweeping = sweeps > 1;
        if (sweeping) {
            groups->resting.resize(groups->faces.size());
            groups->resting_end.resize(groups->group_begin.size() - 1);
        }
        // Each entry's flag is written by the thread that solves its face alone.
        if constexpr (Joints) buf.waits.assign(groups->faces.size(), 0);
        auto settle = [&](size_t g, unsigned) {
            // Over the bare arrays: through the vectors, each face would load them again after the stores
            // of the one before.
            const uint32_t* face_of = groups->face_of.data();
            const SolverFace* faces = solve.faces.data();
            SolverBody* bodies = solve.bodies.data();
            RestingFace* slots = groups->resting.data();
            double* held_at = held.data();
            const bool on_bodies = pool != nullptr;
            uint32_t rest = groups->group_begin[g];
            const uint32_t end = groups->group_begin[g + 1];
            for (uint32_t e = groups->group_begin[g]; e < end; ++e) {
                const SolverFace& face = faces[face_of[e]];
                const Face f{face.first, face.last, bodies[face.a], bodies[face.b], face.k};
                const Ledger ledger = books_aside(*groups, e, f, friction_force, on_bodies);
                held_at[e] = 0.0;
                RestingFace* slot = sweeping ? slots + rest : nullptr;
                bool waits = false;
                if (velocity_face<Joints>(contacts, f, pre_solve, bounce_threshold, inv_h, ledger, held_at[e],
                                          slot, joints, waits)) {
                    slot->a = face.a;
                    slot->b = face.b;
                    slot->held = e;
                    ++rest;
                }
                if (Joints && waits) [[unlikely]]
                    buf.waits[e] = 1;
            }
            if (sweeping) groups->resting_end[g] = rest;
        };
        const size_t count = groups->group_begin.size() - 1;
        if (pool) {
            solve.take_sums(friction_force);
            pool->run_schedule(groups->forward, settle);
            solve.give_sums(friction_force);
        } else {
            for (size_t g = 0; g < count; ++g) settle(g, 0);
        }
        if constexpr (Joints) {
            for (uint32_t e = 0; e < groups->faces.size(); ++e) {
                if (!buf.waits[e]) continue;
                const SolverFace& face = solve.faces[groups->face_of[e]];
                const Face f{face.first, face.last, solve.bodies[face.a], solve.bodies[face.b], face.k};
                joint_face(contacts, f, face, pre_solve, bounce_threshold, inv_h,
                           books_aside(*groups, e, f, friction_force, false), held[e], *joints);
            }
        }
        add_shares(contacts, *groups, friction_force);
        if (sweeping) settle_grouped_faces(solve, sweeps - 1, held, *groups, pool);
        return;
    }
    held.assign(contacts.size(), 0.0);
    std::vector<RestingFace>& resting = buf.faces;
    resting.clear();
    const bool sweeping = sweeps > 1;
    if constexpr (Joints) buf.waiting.clear();
    for (size_t face = 0; face < solve.faces.size(); ++face) {
        const Face f = face_at(solve, face);
        if (sweeping) resting.emplace_back();
        bool waits = false;
        if (velocity_face<Joints>(contacts, f, pre_solve, bounce_threshold, inv_h, Ledger{&friction_force},
                                  held[f.first], sweeping ? &resting.back() : nullptr, joints, waits)) {
            resting.back().a = solve.faces[face].a;
            resting.back().b = solve.faces[face].b;
            resting.back().held = static_cast<uint32_t>(f.first);
        } else if (sweeping) {
            resting.pop_back();
        }
        if (Joints && waits) [[unlikely]]
            buf.waiting.push_back(static_cast<uint32_t>(face));
    }
    if constexpr (Joints) {
        for (const uint32_t face : buf.waiting)
            joint_face(contacts, face_at(solve, face), solve.faces[face], pre_solve, bounce_threshold, inv_h,
                       Ledger{&friction_force}, held[solve.faces[face].first], *joints);
    }
    if (sweeping) settle_resting_faces(solve, sweeps - 1, held, resting);
}

}  // namespace

void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buffers, FaceGroups* groups, SolverTasks* pool) {
    solve_velocities<false>(solve, contacts, pre_solve, bounce_threshold, inv_h, sweeps, friction_force,
                            buffers, groups, pool, nullptr);
}

void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buffers, FaceGroups* groups, SolverTasks* pool,
                              const JointBlows& joints) {
    solve_velocities<true>(solve, contacts, pre_solve, bounce_threshold, inv_h, sweeps, friction_force,
                           buffers, groups, pool, &joints);
}

}  // namespace kinora
