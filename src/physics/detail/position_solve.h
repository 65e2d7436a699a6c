#pragma once

#include <limits>
#include <optional>
#include <vector>

#include "physics/detail/contacts.h"
#include "physics/detail/face_colours.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/friction_anchors.h"
#include "physics/detail/tasks.h"

namespace kinora {

// One point of a face as the position iterations see it.
struct PointRow {
    Vec2 local_a, local_b;  // on either body, in its frame
    double allowance = 0.0;
    double lambda = 0.0;              // normal multiplier
    double arm_a = 0.0, arm_b = 0.0;  // lever arm across the normal on either body (r × n)
    double effective_mass = 0.0;  // 1 / the pair's generalized inverse mass along the normal (0: immovable)
    bool sticking = false;
    bool touched = false;  // its multiplier was positive after a normal correction of the substep
};

// A face as the position iterations see it. Its lever arms, inverse masses and the inverse of its two
// points' joint system are worked out once a substep, at the poses the iterations start from: the bodies
// turn by micro-radians within a substep, and the corrections' measure is taken at the current poses in
// every iteration all the same.
struct FaceRow {
    uint32_t face = 0;              // in the solve's list
    uint32_t a = 0, b = 0;          // solver bodies
    uint32_t first = 0, count = 0;  // its points in PositionRows::points
    uint32_t lead = 0;              // its first contact in the substep's list
    Vec2 normal;
    double mu_s = 0.0;
    double tangent = 0.0;     // static-friction multiplier along (−n.y, n.x)
    Vec2 anchor_a, anchor_b;  // where static friction holds the face to, on either body (its frame)
    double prior_tangent = 0.0, prior_load = 0.0;
    // The normal multiplier that stopping the face's approach speed takes over the substep: a body landing
    // meets the face part way through the substep, so the overlap it makes is only part of its approach,
    // while the whole substep's slip along the face is to be undone by the same landing's friction.
    double impact = 0.0;
    // A two-point face: its joint normal system's inverse (k11, −k01, k00 over the determinant).
    double joint[3] = {0.0, 0.0, 0.0};
    bool joint_regular = false;
    // A face of two or more points that strikes on all of them (each approaching faster than the strike
    // speed before the solve): its tangent row, whatever points touch, is that of the bodies' inverse masses
    // alone, so its static friction moves them along it without turning them. The strike's normal impulses
    // on the face's points right the turn of that friction at the face, but the overlap's loads, only part
    // of the approach, cannot: turned, a block landing flat on a slope was left on one corner, rocked onto
    // the other and slipped.
    bool strikes = false;
    // How the iterations pair the face with another of its colour (by its points and which of its bodies
    // move, fixed for the substep): worked out once, not at every iteration.
    uint8_t pairing = 0;
    // The tangent row at the mean of all its points: lever arms across the tangent, and the inverse of the
    // generalized inverse mass there (0: immovable); for a two-point face that does not strike, of what is
    // left of it while both points' normal rows hold (its points touching, the face cannot turn against its
    // support).
    double arm_ta = 0.0, arm_tb = 0.0, effective_mass_t = 0.0;
};

// The position iterations' records of a substep's faces, in the order the iterations take them (group by
// group when the faces are grouped), kept from substep to substep for their capacity.
struct PositionRows {
    std::vector<FaceRow> faces;
    std::vector<PointRow> points;
    std::vector<double> impacts;  // each face's impact, by its place in the solve's list
};

// The rows of the solve's faces, their multipliers and sticking flags taken from the contacts (0 and false
// at the start of a substep), the constants at the solve's current poses; with `order` (the solve's faces
// by index, e.g. colour by colour), in that order.
// `h`, the substep length, gives the faces' impacts from the bodies' speeds before the solve (none with 0),
// and with `strike_speed` the faces that strike.
void build_position_rows(PositionRows& rows, const ContactSolve& solve, const std::vector<Contact>& contacts,
                         const std::vector<FrictionAnchor>& anchors, const std::vector<uint32_t>* order,
                         double h = 0.0, double strike_speed = std::numeric_limits<double>::infinity());

// The position iterations over coloured rows on a pool's threads: each colour's rows cut into pieces, one
// per thread for a large colour, and every piece of a colour waiting for all pieces of the colour before
// (the colours of an iteration in its direction, the iterations one after another). A colour's pieces move
// disjoint bodies, so the threads never wait within a colour, and the result is that of one thread.
struct ColourPlan {
    struct Piece {
        uint32_t first = 0, last = 0;  // rows
        bool backward = false;
        bool independent = true;  // of a colour whose faces share no moving body: solved two faces at a time
    };
    std::vector<Piece> pieces;  // iteration by iteration, `per_iteration` each
    uint32_t per_iteration = 0;
    // One forward iteration, one backward (its entries offset by per_iteration), and all iterations.
    Schedule forward, backward, all;
    // What the plan was made for.
    std::vector<uint32_t> colour_begin;
    bool shared = false;
    unsigned lists = 0;
    uint32_t iterations = 0;
    // Buffers of the plans.
    std::vector<uint32_t> order, wait_begin, waits, place, weight, step_begin, key;
};

// The colours as the velocity pass's groups (face_groups.h), for it and its settling sweeps: with `plan`, the
// pieces of its forward iteration, each a group, run on the pool by its forward schedule; else one group per
// colour. Only what those passes read is filled in.
void colour_groups(const ContactSolve& solve, const FaceColours& colours, const ColourPlan* plan,
                   FaceGroups& out);

// A colour's rows are cut into pieces of at least this many faces: a piece must outweigh the moment its
// thread takes to learn that the colour before is done.
inline constexpr uint32_t kPieceFaces = 24;

// Plans the iterations over `colours` for `pool`'s threads, unless the plan holds for them already.
void plan_colours(ColourPlan& plan, const FaceColours& colours, SolverTasks& pool, uint32_t iterations);

// One solver iteration over the faces: normal correction, static friction towards the faces' anchors.
// `backward` takes the faces from the last to the first (backward_iteration says which iterations do). With
// `colours` (the rows laid out colour by colour), colour by colour in that direction, each colour's faces two
// at a time; with `plan` and `pool` as well, the colours' pieces run on the pool's threads.
void solve_contact_positions(ContactSolve& solve, PositionRows& rows, bool backward,
                             const FaceColours* colours = nullptr, const ColourPlan* plan = nullptr,
                             SolverTasks* pool = nullptr);

// All position iterations at once (no other constraint runs between them), in the directions of
// backward_iteration, on the pool's threads; as many calls of solve_contact_positions give the same.
void solve_contact_iterations(ContactSolve& solve, PositionRows& rows, const ColourPlan& plan,
                              SolverTasks& pool);
// All position iterations on the caller's thread, with `colours` as for solve_contact_positions: as many
// calls of it give the same. One call where none of the faces' rows change between the iterations.
void solve_contact_iterations(ContactSolve& solve, PositionRows& rows, uint32_t iterations,
                              const FaceColours* colours = nullptr);

// After the last solver iteration: a face whose static friction let go keeps only what kinetic friction
// gives (μk × its load, never more than stops the slip); the velocity pass adds the rest of the sliding
// friction. Given back entirely, the hold's push returned as a jump of the pose: a box wedged between
// neighbours then swung by micrometres from substep to substep, its faces taking turns to hold. A face that
// bounces (`pre_solve`, `bounce_threshold` as for the velocity pass) gives back all it held. A two-point face
// whose points touch is then corrected across once more, so that what it gave back moves the body along the
// face without turning it.
void release_sliding_contacts(ContactSolve& solve, PositionRows& rows,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold);

// The multipliers and sticking flags back into the contacts, and the forces they stand for (multiplier / h²)
// booked once: the normal and static-friction sums (of what the multipliers grew by since the contacts held
// them, a face's points booked together) and the support normals of the faces a point of which touched.
// Either of `normal_force` and `support` may be null.
void finish_position_rows(const PositionRows& rows, std::vector<Contact>& contacts, double inv_h2,
                          std::vector<Vec2>* normal_force, std::vector<Vec2>& friction_force,
                          std::vector<std::optional<Vec2>>* support);

}  // namespace kinora
