#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/detail/contact_rows.h"
#include "physics/detail/tasks.h"

namespace kinora {

struct FaceGroups;

// The rows that settle a face at rest: the normal speed at each touching point and, last, the slip along
// the face at their mean point. They hang on the poses and masses alone, which the velocity pass leaves as
// they are, so the sweeps over resting faces build them once per substep: each row's lever arms across its
// direction on either body and the inverse of the rows' system.
struct SettleRows {
    uint32_t count = 0;    // touching points: 1 or 2
    bool regular = false;  // the system is not (nearly) singular
    Vec2 normal, tangent;  // the points' rows go along the normal, the last along the tangent
    // Lever arms of the first two rows (the points' rows, or one point's and its slip's) on either body, and
    // of a two-point face's slip row on a and on b: laid out as the sweeps read them in pairs.
    double arm_a[2] = {0.0, 0.0}, arm_b[2] = {0.0, 0.0}, slip_arm[2] = {0.0, 0.0};
    // The inverse of the count + 1 rows' system, which is symmetric (bit for bit: its two halves are the
    // same products), as its upper half: 00 01 11 02 12 22, of two rows 00 01 11.
    double inv[6] = {};
};

// A face at rest as the sweeps see it: what stays fixed while only the speeds change. Each sweep reads its
// first three cache lines, and the fourth only for the faces whose points have normals of their own; so
// that a large pile's sweeps move less through the caches.
struct alignas(64) RestingFace {
    uint32_t a = 0, b = 0;  // its bodies
    uint32_t held = 0;      // its entry in the pass's list of friction impulses held
    bool own = false;       // the touching contacts' normals are the rows' own, as for the points of one face
    SettleRows rows;
    double least_speed[2] = {0.0, 0.0};  // each touching point's least normal speed (resting_floor)
    double limit = 0.0;                  // friction impulse the face may take in this substep
    double arm_a = 0, arm_b = 0;         // lever arms of the face's first point, for the change measure
    // Each touching contact's own normal, for its target speed, with its lever arms across it.
    Vec2 normal[2];
    double normal_arm_a[2] = {0.0, 0.0}, normal_arm_b[2] = {0.0, 0.0};
};
static_assert(offsetof(RestingFace, normal) == 192 && sizeof(RestingFace) == 256);

// The velocity rebuilt from the pose change also carries the push-out of this substep's overlap, which is
// no motion of the bodies: a contact that does not bounce keeps at most the separating speed it had before
// the solve, and approaches no further. Without this, resting bodies rock and overlapping ones fly apart.
inline double resting_floor(double vn_pre) { return std::min(vn_pre, 0.0); }
inline double resting_normal_speed_above(double vn, double floor) { return std::clamp(vn, floor, 0.0); }
inline double resting_normal_speed(double vn, double vn_pre) {
    return resting_normal_speed_above(vn, resting_floor(vn_pre));
}

// The rows of a face touching at one or two points (`count` of them, at lever arms `ra` and `rb` on either
// body), along `normal`, into `s`: what the rows of one point do not use is left as it was.
void settle_rows(SettleRows& s, Vec2 normal, const Vec2 ra[2], const Vec2 rb[2], size_t count, const Face& f);

// A face resting on two points with static friction holding: both normal speeds and the slip along the face
// are set together. One point at a time, each fix turns the body and undoes the others, so the body keeps
// rocking and walks sideways. `held` is the friction impulse the face has taken so far in this substep; the
// total stays within `limit`. False (nothing changed) when the friction limit would not hold it.
bool settle_face(const SettleRows& s, const Face& f, const double target[2], double limit, double& held);

// Further sweeps over the faces at rest: each face's settling moves the bodies it shares with its
// neighbours, so a single sweep leaves a pile with speeds of mm/s that are no motion (the next substep's
// solve takes them back), and those speeds shake the pile from substep to substep until parts of it slump.
// Repeated, the speeds agree across the faces. `held` per face (at its first contact): the friction impulse
// it has taken in this substep. The sweeps end early once one changes no speed by more than kSettledSpeed.
// `faces`: the faces at rest in contact order, as the velocity pass found them, each with regular rows (a
// singular face would change nothing).
void settle_resting_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held,
                          const std::vector<RestingFace>& faces);

// The same over grouped faces: the faces at rest of each group (the velocity pass's, from the group's
// first entry on), the groups in order. Whether a sweep changed a speed by more than kSettledSpeed does not
// depend on the order in which it is measured.
void settle_grouped_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held, FaceGroups& groups,
                          SolverTasks* pool);

}  // namespace kinora
