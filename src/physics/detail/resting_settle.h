#pragma once

#include <cstdint>
#include <vector>

#include "physics/detail/contact_rows.h"
#include "physics/detail/worker_pool.h"

namespace kinora {

struct FaceGroups;

// The rows that settle a face at rest: the normal speed at each touching point and, last, the slip along
// the face at their mean point. They hang on the poses and masses alone, which the velocity pass leaves as
// they are, so the sweeps over resting faces build them once per substep.
// The parts of Cramer's rule for a 3 × 3 system that hang on its matrix alone.
struct Cramer3 {
    double m11_22 = 0.0, m10_22 = 0.0, m10_21 = 0.0;  // 2 × 2 minors of the lower rows
    double det = 0.0, inv_det = 0.0;
    bool regular = false;  // det is not (nearly) zero
};

struct SettleRows {
    size_t count = 0;  // touching points: 1 or 2
    Vec2 ra[3], rb[3], dir[3];
    double k[3][3];
    Cramer3 cramer;  // of k, two points only
};

// A face at rest as the sweeps see it: what stays fixed while only the speeds change.
struct RestingFace {
    size_t first = 0;   // the face's first contact
    uint32_t face = 0;  // its index in the solve's face list
    uint32_t held = 0;  // its entry in the pass's list of friction impulses held
    Vec2 normal[2];     // each touching contact's own normal, for its target speed
    double vn_pre[2] = {0.0, 0.0};
    double limit = 0.0;           // friction impulse the face may take in this substep
    double arm_a = 0, arm_b = 0;  // lever arms of the face's first point, for the change measure
    SettleRows rows;
};

// The velocity rebuilt from the pose change also carries the push-out of this substep's overlap, which is
// no motion of the bodies: a contact that does not bounce keeps at most the separating speed it had before
// the solve, and approaches no further. Without this, resting bodies rock and overlapping ones fly apart.
inline double resting_normal_speed(double vn, double vn_pre) {
    return std::clamp(vn, std::min(vn_pre, 0.0), 0.0);
}

// The rows of a face touching at one or two points (`touching`, `count` of them).
SettleRows settle_rows(const Contact* const touching[2], size_t count, const Face& f);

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
// `faces`: the faces at rest in contact order, as the velocity pass found them.
void settle_resting_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held,
                          const std::vector<RestingFace>& faces);

// The same over grouped faces: the faces at rest of each group (the velocity pass's, from the group's
// first entry on), the groups in order. Whether a sweep changed a speed by more than kSettledSpeed does not
// depend on the order in which it is measured.
void settle_grouped_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held, FaceGroups& groups,
                          WorkerPool* pool);

}  // namespace kinora
