#pragma once

#include <optional>
#include <vector>

#include "collision/contact.h"
#include "collision/inverse_mass.h"
#include "model/rotation_cache.h"
#include "physics/runtime.h"

namespace kinora {

class WorkerPool;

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

struct FaceColours;

// One solver iteration over the contacts: normal correction, support normals, static friction towards the
// faces' anchors. Forces (multiplier / h²) go to the per-body normal and friction accumulators. `backward`
// takes the faces from the last to the first; the world step alternates the direction from iteration to
// iteration. With `colours` (not empty) the faces go colour by colour, those of one colour on `pool`'s
// threads when there is one.
void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward = false, PoseRotations* rotations = nullptr,
                             FaceColours* colours = nullptr, WorkerPool* pool = nullptr);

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
struct SettleRows {
    size_t count = 0;  // touching points: 1 or 2
    Vec2 ra[3], rb[3], dir[3];
    double k[3][3];
};

// A face at rest as the sweeps see it: what stays fixed while only the speeds change.
struct RestingFace {
    size_t first = 0;
    Vec2 normal[2];  // each touching contact's own normal, for its target speed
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

// What a face books for the static bodies it touches (sides a and b), kept aside while the faces of a colour
// are solved at once (many of them touch the same ground) and added in the order of the faces afterwards.
struct StaticShare {
    Vec2 normal[2], friction[2];
    std::optional<Vec2> support[2];
    bool aside[2] = {false, false};
};

// The faces of a substep's contacts in colours: no two faces of one colour share a body that moves, so the
// faces of a colour can be solved at once, and the results do not depend on how many threads share them.
struct FaceColours {
    std::vector<size_t> faces;  // each face's first contact, colour by colour, list order within one
    std::vector<size_t> begin;  // per colour: its first entry of `faces`; one more at the end
    // Per entry, 1 + the entry before it (after it, for the backward direction) that moves the same body a
    // or b; 0 when none. Entries wait for these, so any two that share a moving body go in this order.
    std::vector<uint32_t> wait_a, wait_b, wait_back_a, wait_back_b;
    std::vector<StaticShare> shares;   // per entry of `faces`
    std::vector<RestingFace> resting;  // the velocity pass's faces at rest, colour by colour
    std::vector<uint32_t> resting_wait_a, resting_wait_b;
    void clear() {
        faces.clear();
        begin.clear();
    }
};

// Colours the faces greedily in list order (each takes the lowest colour its moving bodies lack) and orders
// them colour by colour.
void colour_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceColours& out);

// Once per substep after the velocities are rebuilt: restitution, dynamic friction, and the speeds of the
// faces at rest, settled in `sweeps` passes over them (the solver's iteration count).
void solve_contact_velocities(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h, uint32_t sweeps,
                              std::vector<Vec2>& friction_force, PoseRotations* rotations = nullptr,
                              VelocityPassBuffers* buffers = nullptr, FaceColours* colours = nullptr,
                              WorkerPool* pool = nullptr);

}  // namespace kinora
