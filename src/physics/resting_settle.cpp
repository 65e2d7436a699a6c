#include "physics/detail/resting_settle.h"

#include <algorithm>
#include <cmath>

#include "physics/detail/contact_rows.h"
#include "physics/detail/face_groups.h"
#include "physics/solver_threads.h"

namespace kinora {

namespace {

// The 3 × 3 system m·x = r solved by Cramer's rule: each x[c] is the determinant of m with column c
// replaced by r, over det m. The 2 × 2 minors that hang on m alone are worked out once per face and
// substep (Cramer3), the rest per solve, with the operations of the full expansion in their order.
void prepare_cramer(const double m[3][3], Cramer3& c) {
    c.m11_22 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m10_22 = m[1][0] * m[2][2] - m[1][2] * m[2][0];
    c.m10_21 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.det = m[0][0] * c.m11_22 - m[0][1] * c.m10_22 + m[0][2] * c.m10_21;
    double scale = 0.0;
    for (int i = 0; i < 3; ++i) scale = std::max(scale, std::abs(m[i][i]));
    c.regular = std::abs(c.det) > 1e-9 * scale * scale * scale;
    c.inv_det = 1.0 / c.det;
}

// False when the system is (nearly) singular.
bool solve3(const double m[3][3], const Cramer3& c, const double r[3], double x[3]) {
    if (!c.regular) return false;
    x[0] = (r[0] * c.m11_22 - m[0][1] * (r[1] * m[2][2] - m[1][2] * r[2]) +
            m[0][2] * (r[1] * m[2][1] - m[1][1] * r[2])) *
           c.inv_det;
    x[1] = (m[0][0] * (r[1] * m[2][2] - m[1][2] * r[2]) - r[0] * c.m10_22 +
            m[0][2] * (m[1][0] * r[2] - r[1] * m[2][0])) *
           c.inv_det;
    x[2] = (m[0][0] * (m[1][1] * r[2] - r[1] * m[2][1]) - m[0][1] * (m[1][0] * r[2] - r[1] * m[2][0]) +
            r[0] * c.m10_21) *
           c.inv_det;
    return true;
}

}  // namespace

SettleRows settle_rows(const Contact* const touching[2], size_t count, const Face& f) {
    SettleRows s;
    s.count = count;
    const Vec2 n = touching[0]->normal, t{-n.y, n.x};
    for (size_t i = 0; i < count; ++i) {
        s.ra[i] = turned(f.a, touching[i]->local_a);
        s.rb[i] = turned(f.b, touching[i]->local_b);
        s.dir[i] = n;
    }
    if (count == 2) {
        s.ra[2] = (s.ra[0] + s.ra[1]) * 0.5;
        s.rb[2] = (s.rb[0] + s.rb[1]) * 0.5;
        s.dir[2] = t;
    } else {
        s.ra[1] = s.ra[0];
        s.rb[1] = s.rb[0];
        s.dir[1] = t;
    }
    const size_t rows = count + 1;
    double arm_a[3], arm_b[3];  // each row's lever arm across its direction, on either body
    for (size_t i = 0; i < rows; ++i) {
        arm_a[i] = cross(s.ra[i], s.dir[i]);
        arm_b[i] = cross(s.rb[i], s.dir[i]);
    }
    const double im = f.a.im + f.b.im;
    for (size_t i = 0; i < rows; ++i) {
        for (size_t m = 0; m < rows; ++m)
            s.k[i][m] =
                im * dot(s.dir[i], s.dir[m]) + f.a.ii * arm_a[i] * arm_a[m] + f.b.ii * arm_b[i] * arm_b[m];
    }
    if (count == 2) prepare_cramer(s.k, s.cramer);
    return s;
}

namespace {

// Relative speed of the face's bodies along row i, at the bodies' current velocities.
double row_speed(const SettleRows& s, const Face& f, size_t i) {
    return dot(point_velocity(f.a.vel, f.a.omega, s.ra[i]) - point_velocity(f.b.vel, f.b.omega, s.rb[i]),
               s.dir[i]);
}

}  // namespace

bool settle_face(const SettleRows& s, const Face& f, const double target[2], double limit, double& held) {
    double r[3], j[3];
    for (int i = 0; i < 3; ++i) r[i] = row_speed(s, f, i) - (i < 2 ? target[i] : 0.0);
    if (!solve3(s.k, s.cramer, r, j) || !(std::abs(held + j[2]) <= limit)) return false;
    // The three impulses as one change of each body's speed.
    Vec2 p{};
    double turn_a = 0.0, turn_b = 0.0;
    for (int i = 0; i < 3; ++i) {
        const Vec2 pi = s.dir[i] * j[i];
        p += pi;
        turn_a += cross(s.ra[i], pi);
        turn_b += cross(s.rb[i], pi);
    }
    if (!f.a.fixed) {
        f.a.vel -= p * f.a.im;
        f.a.omega -= turn_a * f.a.ii;
    }
    if (!f.b.fixed) {
        f.b.vel += p * f.b.im;
        f.b.omega += turn_b * f.b.ii;
    }
    held += j[2];
    return true;
}

namespace {

// A face touching at one point with static friction holding: its normal speed and its slip are set together,
// as settle_face does for two points.
bool settle_point(const SettleRows& s, const Face& f, double target, double limit, double& held) {
    double r[2];
    for (int i = 0; i < 2; ++i) r[i] = row_speed(s, f, i) - (i == 0 ? target : 0.0);
    const double det = s.k[0][0] * s.k[1][1] - s.k[0][1] * s.k[1][0];
    if (!(std::abs(det) > 1e-9 * s.k[0][0] * s.k[1][1])) return false;
    const double jn = (s.k[1][1] * r[0] - s.k[0][1] * r[1]) / det;
    const double jt = (s.k[0][0] * r[1] - s.k[1][0] * r[0]) / det;
    if (!(std::abs(held + jt) <= limit)) return false;
    push_pair(f.a, s.ra[0], f.b, s.rb[0], s.dir[0] * jn + s.dir[1] * jt);
    held += jt;
    return true;
}

constexpr double kSettledSpeed = 1e-9;  // m/s: a millionth of what reads as moving

// One face's settling in a sweep; returns the speed change at its first point on either body, or 0 once
// `change` already exceeds kSettledSpeed (the sweep's verdict is made, and the rest need not be measured).
double settle_once(const RestingFace& rf, const Face& f, std::vector<double>& held, double change) {
    double target[2] = {0.0, 0.0};
    for (size_t i = 0; i < rf.rows.count; ++i) {
        const Vec2 ra = rf.rows.ra[i], rb = rf.rows.rb[i];
        const double vn = dot(point_velocity(f.a.vel, f.a.omega, ra) - point_velocity(f.b.vel, f.b.omega, rb),
                              rf.normal[i]);
        target[i] = resting_normal_speed(vn, rf.vn_pre[i]);
    }
    const BodyVelocity was_a{f.a.vel, f.a.omega}, was_b{f.b.vel, f.b.omega};
    if (rf.rows.count == 2) {
        settle_face(rf.rows, f, target, rf.limit, held[rf.held]);
    } else {
        settle_point(rf.rows, f, target[0], rf.limit, held[rf.held]);
    }
    if (change > kSettledSpeed) return change;
    return std::max({change, length(f.a.vel - was_a.vel), std::abs(f.a.omega - was_a.omega) * rf.arm_a,
                     length(f.b.vel - was_b.vel), std::abs(f.b.omega - was_b.omega) * rf.arm_b});
}

}  // namespace

void settle_resting_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held,
                          const std::vector<RestingFace>& faces) {
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        double change = 0.0;
        for (const RestingFace& rf : faces) change = settle_once(rf, face_at(solve, rf.face), held, change);
        if (change <= kSettledSpeed) break;
    }
}

void settle_grouped_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held, FaceGroups& groups,
                          WorkerPool* pool) {
    const std::vector<RestingFace>& faces = groups.resting;
    const size_t count = groups.group_begin.size() - 1;
    bool any = false;
    for (size_t g = 0; g < count && !any; ++g) any = groups.resting_end[g] > groups.group_begin[g];
    struct alignas(64) Change {
        double value = 0.0;
    };
    Change change[kMaxSolverThreads];
    for (uint32_t sweep = 0; sweep < sweeps && any; ++sweep) {
        for (Change& c : change) c.value = 0.0;
        auto settle = [&](size_t g, unsigned part) {
            double& most = change[part].value;
            for (uint32_t r = groups.group_begin[g]; r < groups.resting_end[g]; ++r)
                most = settle_once(faces[r], face_at(solve, faces[r].face), held, most);
        };
        if (pool) {
            pool->run_schedule(groups.forward, settle);
        } else {
            for (size_t g = 0; g < count; ++g) settle(g, 0);
        }
        double most = 0.0;
        for (const Change& c : change) most = std::max(most, c.value);
        if (most <= kSettledSpeed) break;
    }
}

}  // namespace kinora
