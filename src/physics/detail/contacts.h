#pragma once

#include <optional>
#include <vector>

#include "collision/contact.h"
#include "collision/inverse_mass.h"
#include "model/rotation_cache.h"
#include "physics/detail/worker_pool.h"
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

// A body as the contact passes see it: the part of its record they read and write, copied in for the
// substep's solve and back after each pass that moves it, with the cosine and sine of its angle.
struct alignas(64) SolverBody {
    Vec2 pos;
    double angle = 0.0;
    Vec2 vel;
    double omega = 0.0;
    double im = 0.0, ii = 0.0;  // inverse mass and inverse inertia
    Turn turn;                  // of the angle last read
    bool fixed = false;         // static: never moved
    bool follow = false;        // the turn follows small turns (refresh_turn)
    // A moving body's force sums and support normal while the faces are solved in groups (take_sums):
    // kept here, the thread that moves the body books on it in a cache line of its own; in the per-body
    // lists, the bodies of several threads share lines, and each booking fetched the line from another core.
    Vec2 normal_sum, friction_sum;
    std::optional<Vec2> support;
};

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
    // of the current rotations, which the passes then follow) or, without one, unknown and exact on use.
    void begin(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
               const std::vector<InverseMass>& inv, RotationCache* turns);
    // The two halves of begin: the faces, and the bodies (on `ranges` when given).
    void build_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies);
    // With `exact`, every turn is worked out afresh for the body's angle, as RotationCache::prime does, or
    // taken from `known` (exact turns, e.g. of the last stored poses) where it holds that angle's.
    void load(const std::vector<Body>& bodies, const std::vector<InverseMass>& inv, RotationCache* turns,
              const ForRanges* ranges, bool exact, const RotationCache* known = nullptr);
    // After other passes moved the bodies: their poses, or their poses and speeds, copied in again.
    void reload_poses(const std::vector<Body>& bodies);
    void reload_motion(const std::vector<Body>& bodies);
    // The passes' poses or speeds back into the bodies (static ones are never changed).
    void store_poses(std::vector<Body>& bodies) const;
    // The same, with the exact rotations of the stored poses put into `exact`, on `ranges` when given.
    void store_poses(std::vector<Body>& bodies, RotationCache& exact, const ForRanges* ranges) const;
    void store_speeds(std::vector<Body>& bodies) const;
    // The followed turns back into the cache they came from.
    void store_turns(RotationCache& turns) const;
    // The moving bodies' sums (and support slots) copied in from the per-body lists, and back when the
    // grouped pass is done; either list may be null.
    void take_sums(const std::vector<Vec2>* normal, const std::vector<Vec2>& friction,
                   const std::vector<std::optional<Vec2>>* support);
    void give_sums(std::vector<Vec2>* normal, std::vector<Vec2>& friction,
                   std::vector<std::optional<Vec2>>* support) const;

private:
    void load_range(const std::vector<Body>& bodies, const std::vector<InverseMass>& inv,
                    RotationCache* turns, bool exact, const RotationCache* known, size_t first, size_t last);
};

// A contact normal supports a body only when its upward part exceeds this; steeper ones are walls.
inline constexpr double kSupportMinUp = 0.05;
// From this upward part on a support counts as level ground (within about 5°): no incline to report.
inline constexpr double kSupportLevelUp = 0.996;

// Keeps the most inclined supporting normal of the frame; a near-flat one only fills an empty slot.
// `candidate.y` is greater than kSupportMinUp.
void offer_support_normal(std::optional<Vec2>& slot, Vec2 candidate);

// `rotations`, in the passes below: the step's cache of the bodies' rotations, kept across passes, or null.

// Where static friction holds a face to: a point on each body (body frames) and the offset between them
// (body b's frame) at which the face counts as unmoved; with the friction and normal multipliers of the
// last substep when the face held there.
struct FrictionAnchor {
    Vec2 local_a, local_b, offset_b;
    double prior_tangent = 0.0, prior_load = 0.0;
};

// The anchor of every face of the substep's contacts, set at the face's first contact: the face's mean
// point at the start-of-substep poses, less the slip left over when the face held in the last substep.
void anchor_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                  const std::vector<BodyPose>& start, const HeldFaces& held,
                  std::vector<FrictionAnchor>& anchors);

// Lowers each contact's allowance (set by prepare_contacts) to what its face was allowed in the last
// substep less `share` (plus what this substep's push-out sank into it), when the face touched then, but
// never so far that more than kOverlapSlop is left to the solver; replaces `kept` by this substep's faces.
void limit_allowances(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                      FaceAllowances& kept);

// After the substep's position solve: the faces whose static friction held, with their leftover slip.
void keep_held_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<FrictionAnchor>& anchors, HeldFaces& held);

// The world step's forms of the three above: over the solve's `faces`, the work per face on `ranges` when
// given. prepare_faces is limit_allowances and anchor_faces in one pass, `start_turns` holding the exact
// rotations of the start poses; keep_held_faces' `turns` hold those of the current poses; `now` and `holds`
// are buffers.
void prepare_faces(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                   FaceAllowances& kept, const std::vector<BodyPose>& start, const HeldFaces& held,
                   std::vector<FrictionAnchor>& anchors, const std::vector<SolverFace>& faces,
                   FaceAllowances& now, RotationCache& start_turns, const ForRanges* ranges);
void keep_held_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<FrictionAnchor>& anchors, HeldFaces& held,
                     const std::vector<SolverFace>& faces, RotationCache& turns, std::vector<char>& holds,
                     const ForRanges* ranges);

// One solver iteration over the contacts: normal correction, support normals, static friction towards the
// faces' anchors. Forces (multiplier / h²) go to the per-body normal and friction accumulators. `backward`
// takes the faces from the last to the first; the world step alternates the direction from iteration to
// iteration. With `groups` (the world step's form below) the faces go group by group, those of one colour
// on `pool`'s threads when there is one.
void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward = false, PoseRotations* rotations = nullptr);

// After the last solver iteration: a face whose static friction let go keeps only what kinetic friction
// gives (μk × its load, never more than stops the slip); the velocity pass adds the rest of the sliding
// friction. Given back entirely, the hold's push returned as a jump of the pose: a box wedged between
// neighbours then swung by micrometres from substep to substep, its faces taking turns to hold. A face that
// bounces (`pre_solve`, `bounce_threshold` as for the velocity pass) gives back all it held.
void release_sliding_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h2, std::vector<Vec2>& friction_force,
                              PoseRotations* rotations = nullptr);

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

// Buffers of the velocity pass, kept across substeps: a large pile's would otherwise be mapped afresh for
// every substep.
struct VelocityPassBuffers {
    std::vector<double> held;        // per face (at its first contact): friction impulse taken so far
    std::vector<RestingFace> faces;  // the faces at rest, for the settling sweeps
};

// What a face books for the static bodies it touches (sides a and b), kept aside while the groups of a colour
// are solved at once (many of them touch the same ground) and added in the order of the faces afterwards.
struct StaticShare {
    Vec2 normal[2], friction[2];
    std::optional<Vec2> support[2];
    bool aside[2] = {false, false};
};

// The faces of a substep's contacts in groups of neighbours (grown over the faces that share a moving body,
// in list order), and the groups in colours: no two groups of one colour share a body that moves. One thread
// solves a group's faces one after the other in list order, so the bodies of a group stay in its core's
// cache; groups of a colour run at once, and a group waits only for the earlier groups that move one of its
// bodies. The groups hang on the contacts alone, so the results do not depend on how many threads run them.
struct FaceGroups {
    std::vector<size_t> faces;      // each face's first contact, group by group
    std::vector<uint32_t> face_of;  // per entry: the face's index in the solve's face list
    // The position iterations on several threads work on a copy of the contacts in entry order (from
    // contact_begin[e] to contact_begin[e + 1] for entry e), so that a group's contacts lie together: in
    // the detection's order the faces of groups on different threads share cache lines.
    std::vector<uint32_t> contact_begin;
    std::vector<Contact> contacts;
    std::vector<uint32_t> group_begin;   // per group: its first entry; one more at the end
    std::vector<uint32_t> colour_begin;  // per colour: its first group; one more at the end
    std::vector<uint32_t> place;         // per group: the order in which it was grown, which follows space
    std::vector<uint32_t> size;          // per group: its faces
    // Per group, the groups it waits for: the last earlier group (later, for the backward direction) that
    // moves each of its bodies, as the range wait_begin[g] … wait_begin[g + 1] of `waits`.
    std::vector<uint32_t> wait_begin, waits, back_wait_begin, back_waits;
    static constexpr uint32_t kNoShare = ~uint32_t{0};
    std::vector<uint32_t> share_of;   // per entry: its share, kNoShare when neither body is static
    std::vector<uint32_t> shared;     // the entries with a share, in order
    std::vector<StaticShare> shares;  // per entry of `shared`
    // The velocity pass's faces at rest, each group's from its first entry on, up to its `resting_end`.
    std::vector<RestingFace> resting;
    // The plans of the passes over the groups, when there is a pool: forward, backward, and all solver
    // iterations in one job (plan_face_groups).
    Schedule forward, backward, iterations_plan;
    uint32_t iterations = 0;
    std::vector<uint32_t> resting_end;  // per group: one past its last entry of `resting`
    // What the groups were made of (regroup_faces) and the threads and iterations the plans were made for.
    std::vector<uint64_t> made_of;
    unsigned planned_lists = 0;
    uint32_t planned_iterations = 0;
};

// Faces per group for a substep of `faces` faces: small enough that each colour holds enough groups for many
// threads, large enough that a group's bodies stay with one thread.
size_t face_group_size(size_t faces);

// Groups the faces and colours the groups greedily in order (each takes the lowest colour its moving bodies
// lack), and orders them colour by colour.
void group_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceGroups& out);
void group_faces(const ContactSolve& solve, FaceGroups& out);

// group_faces, only when the faces (their contacts, bodies and which of those are static) differ from those
// the groups were made of: a resting pile touches on the same faces substep after substep. The same groups
// come out either way.
void regroup_faces(const ContactSolve& solve, FaceGroups& out);

// Plans the passes over the groups for `pool`'s threads, with `iterations` position iterations.
void plan_face_groups(FaceGroups& groups, WorkerPool& pool, uint32_t iterations);
// The same, only when the groups, the pool's threads in use or the iterations changed since the last plan.
void replan_face_groups(FaceGroups& groups, WorkerPool& pool, uint32_t iterations);
// All position iterations at once (no other constraint runs between them), alternating the direction from
// the forward one; as many calls of solve_contact_positions would give the same.
void solve_contact_iterations(ContactSolve& solve, std::vector<Contact>& contacts,
                              const std::vector<FrictionAnchor>& anchors, double inv_h2,
                              std::vector<Vec2>& normal_force, std::vector<Vec2>& friction_force,
                              std::vector<std::optional<Vec2>>& support, FaceGroups& groups,
                              WorkerPool& pool);

// The passes of the world step, over a solve begun for the substep's contacts (the functions above and
// below that take the bodies run the same passes through a solve of their own).
void solve_contact_positions(ContactSolve& solve, std::vector<Contact>& contacts,
                             const std::vector<FrictionAnchor>& anchors, double inv_h2,
                             std::vector<Vec2>& normal_force, std::vector<Vec2>& friction_force,
                             std::vector<std::optional<Vec2>>& support, bool backward, FaceGroups* groups,
                             WorkerPool* pool);
void release_sliding_contacts(ContactSolve& solve, std::vector<Contact>& contacts,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h2, std::vector<Vec2>& friction_force);
void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buffers, FaceGroups* groups, WorkerPool* pool);

// Once per substep after the velocities are rebuilt: restitution, dynamic friction, and the speeds of the
// faces at rest, settled in `sweeps` passes over them (the solver's iteration count).
void solve_contact_velocities(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h, uint32_t sweeps,
                              std::vector<Vec2>& friction_force, PoseRotations* rotations = nullptr,
                              VelocityPassBuffers* buffers = nullptr);

}  // namespace kinora
