#include "physics/detail/resting_settle.h"

#include <algorithm>
#include <cmath>

#include "physics/detail/contact_rows.h"
#include "physics/detail/face_groups.h"
#include "physics/solver_threads.h"

namespace kinora {

namespace {

// The upper half of the inverse of a 2 × 2 or 3 × 3 symmetric system (00 01 · 11, or 00 01 02 11 12 22),
// false when it is (nearly) singular.
bool invert2(const double m[3][3], double inv[6]) {
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (!(std::abs(det) > 1e-9 * m[0][0] * m[1][1])) return false;
    const double r = 1.0 / det;
    inv[0] = m[1][1] * r;
    inv[1] = -m[0][1] * r;
    inv[3] = m[0][0] * r;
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
    inv[2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
    inv[3] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
    inv[4] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
    inv[5] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
    return true;
}

// The impulse of a settling: along the face and across it, and the turns it gives either body.
struct Settling {
    Vec2 p;
    double turn_a = 0.0, turn_b = 0.0;
};

// Relative speed of the face's bodies across and along it, at their current velocities; each row adds the
// bodies' turns times its lever arms.
struct FaceSpeed {
    double normal, tangent, omega_a, omega_b;
    double along(const SettleRows& s, int row, bool normal_row) const {
        return (normal_row ? normal : tangent) + omega_a * s.arm_a[row] - omega_b * s.arm_b[row];
    }
};

[[gnu::always_inline]] inline FaceSpeed face_speed(const SettleRows& s, const Face& f) {
    const Vec2 dv = f.a.vel - f.b.vel;
    return {dot(dv, s.normal), dot(dv, s.tangent), f.a.omega, f.b.omega};
}

[[gnu::always_inline]] inline void apply(const Face& f, const Settling& out) {
    if (!f.a.fixed) {
        f.a.vel -= out.p * f.a.im;
        f.a.omega -= out.turn_a * f.a.ii;
    }
    if (!f.b.fixed) {
        f.b.vel += out.p * f.b.im;
        f.b.omega += out.turn_b * f.b.ii;
    }
}

// The impulses of a two-point face's three rows (its points' normal speeds to `target`, the slip to zero)
// as one change of each body's speed, when the friction it takes stays within `limit`. The rows' speeds
// `s0`, `s1` (normal) and `s2` (slip).
[[gnu::always_inline]] inline bool settle_two(const SettleRows& s, const Face& f, double s0, double s1,
                                              double s2, const double target[2], double limit, double& held,
                                              Settling& out) {
    if (!s.regular) return false;
    const double r0 = s0 - target[0], r1 = s1 - target[1], r2 = s2;
    const double* inv = s.inv;  // 00 01 02 11 12 22
    const double j2 = inv[2] * r0 + inv[4] * r1 + inv[5] * r2;
    if (!(std::abs(held + j2) <= limit)) return false;
    const double j0 = inv[0] * r0 + inv[1] * r1 + inv[2] * r2;
    const double j1 = inv[1] * r0 + inv[3] * r1 + inv[4] * r2;
    out.p = s.normal * (j0 + j1) + s.tangent * j2;
    out.turn_a = s.arm_a[0] * j0 + s.arm_a[1] * j1 + s.arm_a[2] * j2;
    out.turn_b = s.arm_b[0] * j0 + s.arm_b[1] * j1 + s.arm_b[2] * j2;
    apply(f, out);
    held += j2;
    return true;
}

// The same for a face touching at one point: its normal speed and its slip.
[[gnu::always_inline]] inline bool settle_one(const SettleRows& s, const Face& f, double s0, double s1,
                                              double target, double limit, double& held, Settling& out) {
    if (!s.regular) return false;
    const double r0 = s0 - target, r1 = s1;
    const double* inv = s.inv;  // 00 01 · 11
    const double jt = inv[1] * r0 + inv[3] * r1;
    if (!(std::abs(held + jt) <= limit)) return false;
    const double jn = inv[0] * r0 + inv[1] * r1;
    out.p = s.normal * jn + s.tangent * jt;
    out.turn_a = s.arm_a[0] * jn + s.arm_a[1] * jt;
    out.turn_b = s.arm_b[0] * jn + s.arm_b[1] * jt;
    apply(f, out);
    held += jt;
    return true;
}

}  // namespace

void settle_rows(SettleRows& s, Vec2 normal, const Vec2 ra[2], const Vec2 rb[2], size_t count, const Face& f) {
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
        s.arm_a[2] = a2;
        s.arm_b[0] = b0;
        s.arm_b[1] = b1;
        s.arm_b[2] = b2;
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
    const FaceSpeed v = face_speed(s, f);
    Settling done;
    return settle_two(s, f, v.along(s, 0, true), v.along(s, 1, true), v.along(s, 2, false), target, limit,
                      held, done);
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

// A touching point's target normal speed: its own row's speed, or its own normal's.
[[gnu::always_inline]] inline double target_speed(const RestingFace& rf, const FaceSpeed& v, const Face& f,
                                                  double row_speed, int i) {
    const double vn = rf.own ? row_speed
                             : dot(f.a.vel - f.b.vel, rf.normal[i]) + v.omega_a * rf.normal_arm_a[i] -
                                   v.omega_b * rf.normal_arm_b[i];
    return resting_normal_speed_above(vn, rf.least_speed[i]);
}

// One face's settling in a sweep; true when it changed a speed by more than kSettledSpeed, or `moved`
// already holds (the sweep's verdict is made, and the rest need not be measured).
bool settle_once(const RestingFace* __restrict face, SolverBody* __restrict a, SolverBody* __restrict b,
                 double* __restrict held_by, bool moved) {
    // The records share nothing: the compiler keeps what it read of them across the stores to the others.
    static constexpr ContactCoefficients kUnused{};  // the settling takes no coefficient
    const RestingFace& rf = *face;
    const Face f{0, 0, *a, *b, kUnused};
    double& held = *held_by;
    const SettleRows& s = rf.rows;
    const FaceSpeed v = face_speed(s, f);
    Settling done;
    bool settled;
    if (s.count == 2) {
        const double s0 = v.along(s, 0, true), s1 = v.along(s, 1, true), s2 = v.along(s, 2, false);
        const double target[2] = {target_speed(rf, v, f, s0, 0), target_speed(rf, v, f, s1, 1)};
        settled = settle_two(s, f, s0, s1, s2, target, rf.limit, held, done);
    } else {
        const double s0 = v.along(s, 0, true), s1 = v.along(s, 1, false);
        settled = settle_one(s, f, s0, s1, target_speed(rf, v, f, s0, 0), rf.limit, held, done);
    }
    if (!settled || moved) return moved;
    return moves(f.a, done.p, done.turn_a, rf.arm_a) || moves(f.b, done.p, done.turn_b, rf.arm_b);
}

bool settle_once(ContactSolve& solve, const RestingFace& rf, std::vector<double>& held, bool moved) {
    return settle_once(&rf, &solve.bodies[rf.a], &solve.bodies[rf.b], &held[rf.held], moved);
}

}  // namespace

void settle_resting_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held,
                          const std::vector<RestingFace>& faces) {
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        bool moved = false;
        for (const RestingFace& rf : faces) moved = settle_once(solve, rf, held, moved);
        if (!moved) break;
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
            bool& moved = change[part].moved;
            for (uint32_t r = groups.group_begin[g]; r < groups.resting_end[g]; ++r)
                moved = settle_once(solve, faces[r], held, moved);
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
