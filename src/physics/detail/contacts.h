#pragma once

// The contact solve's records: the solver bodies and faces of a substep, the pair coefficients and the
// support rule. The passes over them: face_groups.h, friction_anchors.h, position_solve.h,
// resting_settle.h and velocity_pass.h.

#include <cstddef>
#include <optional>
#include <vector>

#include "collision/contact.h"
#include "collision/inverse_mass.h"
#include "model/rotation_cache.h"
#include "physics/runtime.h"

namespace kinora {

struct BodyVelocity {
    Vec2 vel;
    double omega = 0.0;
};

// Friction and restitution of a body pair.
struct ContactCoefficients {
    double mu_s = 0.0;
    double mu_k = 0.0;
    double restitution = 0.0;
};
ContactCoefficients contact_coefficients(const Body& a, const Body& b);

// Numbers the bodies' materials (what contact_coefficients reads of a body): two bodies of one number have
// the same material to the bit (two of different numbers may too).
void material_kinds(const std::vector<Body>& bodies, std::vector<uint32_t>& kinds);

// A body as the contact passes see it: the part of its record they read and write, copied in for the
// substep's solve and back after each pass that moves it. The position pass reads and writes the first
// cache line alone; the cosine and sine of the angle are kept current with every turn (turn_by), so that
// no pass works them out from the angle. The settling sweeps read the second line alone: each line holds
// its own copy of the masses and the static flag, so that a large pile's sweeps move half the bodies'
// lines through the caches.
struct alignas(64) SolverBody {
    Vec2 pos;
    double angle = 0.0;
    double cos = 1.0, sin = 0.0;          // of `angle`
    double pose_im = 0.0, pose_ii = 0.0;  // im and ii, for the position pass
    bool pose_fixed = false;              // fixed, for the position pass
    // The velocity pass's.
    Vec2 vel;
    double omega = 0.0;
    double im = 0.0, ii = 0.0;  // inverse mass and inverse inertia
    bool fixed = false;         // static: never moved
    // A moving body's friction sum while the faces are solved in groups (take_sums): kept here, the thread
    // that moves the body books on it in a cache line of its own; in the per-body lists, the bodies of
    // several threads share lines, and each booking fetched the line from another core.
    Vec2 friction_sum;
};
static_assert(offsetof(SolverBody, pose_fixed) < 64 && offsetof(SolverBody, vel) == 64);
static_assert(offsetof(SolverBody, friction_sum) + sizeof(Vec2) <= 128 && sizeof(SolverBody) == 128);

// One face: the run of contacts from `first` to `last` that share the body pair and the normal, with the
// pair's coefficients (they cannot change within a substep).
struct SolverFace {
    uint32_t first = 0, last = 0;
    uint32_t a = 0, b = 0;
    ContactCoefficients k;
};

// The substep's contact solve: its faces and its bodies. The scene's bodies stay the record: the passes
// below copy in the poses and speeds they need and copy back what they change.
struct ContactSolve {
    std::vector<SolverBody> bodies;  // index-aligned with the scene's bodies
    std::vector<SolverFace> faces;   // in contact order

    // Builds the faces of `contacts` and copies in every body, with its turn from `turns` (the step's cache
    // of the current rotations, followed where a body turned since) or, without one, worked out.
    void begin(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
               const std::vector<InverseMass>& inv, RotationCache* turns);
    // The two halves of begin: the faces, and the bodies (on `ranges` when given).
    void build_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies);
    // The same, with the bodies' material_kinds: a body's record is read only where a face's pair of kinds
    // differs from the face's before.
    void build_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<uint32_t>& materials);
    // With `exact`, every turn is worked out afresh for the body's angle, as RotationCache::prime does, or
    // taken from `known` (exact turns, e.g. of the last stored poses) or `placed` (exact turns by body
    // index, e.g. those the detection placed the bodies with) where it holds that angle's.
    void load(const std::vector<Body>& bodies, const std::vector<InverseMass>& inv, RotationCache* turns,
              const ForRanges* ranges, bool exact, const RotationCache* known = nullptr,
              const std::vector<Turn>* placed = nullptr);
    // After other passes moved the bodies: their poses, or their poses and speeds, copied in again (the
    // turn of a body whose angle changed worked out afresh).
    void reload_poses(const std::vector<Body>& bodies);
    // The same for the bodies of the given indices alone.
    void reload_poses(const std::vector<Body>& bodies, const std::vector<uint32_t>& which);
    void reload_motion(const std::vector<Body>& bodies);
    // The passes' poses or speeds back into the bodies (static ones are never changed).
    void store_poses(std::vector<Body>& bodies) const;
    void store_poses(std::vector<Body>& bodies, const std::vector<uint32_t>& which) const;
    // The same, with the exact rotations of the stored poses put into `exact`, on `ranges` when given.
    void store_poses(std::vector<Body>& bodies, RotationCache& exact, const ForRanges* ranges) const;
    void store_speeds(std::vector<Body>& bodies) const;
    // The bodies' turns back into a cache of the current rotations.
    void store_turns(RotationCache& turns) const;
    // The moving bodies' friction sums copied in from the per-body list, and back when the grouped pass is
    // done.
    void take_sums(const std::vector<Vec2>& friction);
    void give_sums(std::vector<Vec2>& friction) const;

private:
    void load_range(const std::vector<Body>& bodies, const std::vector<InverseMass>& inv,
                    RotationCache* turns, bool exact, const RotationCache* known,
                    const std::vector<Turn>* placed, size_t first, size_t last);
};

// A contact normal supports a body only when its upward part exceeds this; steeper ones are walls.
inline constexpr double kSupportMinUp = 0.05;
// From this upward part on a support counts as level ground (within about 5°): no incline to report.
inline constexpr double kSupportLevelUp = 0.996;

// Keeps the most inclined supporting normal of the frame; a near-flat one only fills an empty slot.
// `candidate.y` is greater than kSupportMinUp. Inline: every touching point of every substep offers one.
inline void offer_support_normal(std::optional<Vec2>& slot, Vec2 candidate) {
    if (!slot) {
        slot = candidate;
        return;
    }
    if (candidate.y < kSupportLevelUp && (slot->y >= kSupportLevelUp || slot->y > candidate.y))
        slot = candidate;
}

}  // namespace kinora
