#pragma once

// The data one physics_step shares between its phases. A phase is a free function that takes the scene and
// a StepContext (plus anything of its own) and reads and writes the fields named in its comment below.
// Every per-body vector is index-aligned with Scene.bodies, every per-pin vector with Scene.pins, and so
// on. To add a phase: keep its working records beside the others (a field here, sized in begin_frame or
// begin_substep of world_step.cpp), and add one call at its place in the schedule in world_step.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "circuit/solver.h"
#include "collision/contact.h"
#include "collision/frame_pairs.h"
#include "collision/inverse_mass.h"
#include "collision/prepare_contacts.h"
#include "model/rotation_cache.h"
#include "model/scene.h"
#include "physics/detail/cable_state.h"
#include "physics/detail/contacts.h"
#include "physics/detail/electrics_work.h"
#include "physics/detail/face_colours.h"
#include "physics/detail/face_groups.h"
#include "physics/detail/friction_anchors.h"
#include "physics/detail/position_solve.h"
#include "physics/detail/velocity_pass.h"
#include "physics/runtime.h"

namespace kinora {

// A powered motor's command to its pin.
struct MotorDrive {
    uint64_t pin_id = 0;
    double target_speed = 0.0;
    double max_torque = 0.0;
    friend bool operator==(const MotorDrive&, const MotorDrive&) = default;
};

// Ids of the bodies in contact during the last substep.
using ContactBodies = std::unordered_set<uint64_t>;

// From this many contacts in a substep the faces are solved in groups (on several threads when the solver
// may use them); below, the pool's cost outweighs the work.
inline constexpr std::size_t kGroupedContacts = 256;

// Constants of one frame, computed once from the settings and the frame time step.
struct FrameConstants {
    double dt = 0.0;
    uint32_t substeps = 4;    // settings.substeps raised to 4, lowered to 128
    uint32_t iterations = 1;  // settings.solver_iters, 0 counts as 1, at most 20
    double h = 0.0;           // dt / substeps
    double inv_h = 0.0;
    double inv_h2 = 0.0;
    double h_floor = 0.0;   // max(h, 1e-9): divisor where a rate is formed from a per-substep quantity
    double gravity = 0.0;   // as stored, may be 0 or negative
    double air_drag = 0.0;  // never negative
    double bounce_threshold = 0.25;  // max(2·g·h, 0.25) m/s
    double cable_cap = 0.0;          // 1500·h²
    double t0 = 0.0;                 // sim_time at the start of the frame
    // 2·|g|·h m/s: a face approaching faster strikes, beyond what a substep's gravity brings one at rest.
    double strike_speed = 0.0;
};

FrameConstants frame_constants(const WorldSettings& settings, double dt, double t0);

// Frame sums of the eight report categories, one Vec2 per body each (N, summed over substeps).
struct CategorySums {
    std::vector<Vec2> gravity;
    std::vector<Vec2> normal;    // contact position pass
    std::vector<Vec2> friction;  // contact position and velocity passes
    std::vector<Vec2> tension;   // cables
    std::vector<Vec2> elastic;   // springs
    std::vector<Vec2> applied;   // applied forces, pumps, electromagnets
    std::vector<Vec2> buoyancy;
    std::vector<Vec2> reaction;  // pins and rods

    void reset(std::size_t bodies);
};

using ConnectorIndexMap = std::unordered_map<uint64_t, std::size_t>;

// shape_inertia(shape, max(mass, 1e-9)) of every body, by index.
using ShapeInertias = std::vector<double>;

// A body slot's last cogwheel inertia: a cogwheel's needs its whole outline, so it is given again while the
// wheel and its mass are the same to the bit.
struct KeptInertia {
    bool known = false;
    uint32_t teeth = 0;
    uint64_t radius = 0, depth = 0, mass = 0;
    double inertia = 0.0;
};

// The bodies whose poses go between the joint and the contact passes. Pins, rods and cables read and move
// their own bodies alone, and the contact passes their faces' bodies alone. The joints' bodies that the
// contacts move too (`store`) are copied in again after the joints and back after the contacts in each
// iteration; the joints' other bodies only once, after the last iteration (`reload` holds all the joints'
// bodies), which spares the turns of the pulleys and drums the joints turn in every iteration. Every other
// pose goes back once, with the store after the last iteration.
struct JointBodyLists {
    std::vector<uint32_t> reload, store;
    std::vector<char> listed;  // per body: 1 in `reload`, 2 in both; all 0 between uses
};

// A body's contact load in the last substep: on contacts that held by static friction, and on all of them.
struct ContactLoad {
    double held = 0.0, all = 0.0;
};

class SolverThreads;
struct BeltScratch;  // belts.cpp

struct StepContext {
    // ---- Frame: built by begin_frame, read by every phase.
    FrameConstants k;
    BodyIndexMap body_index;            // body id → index; with duplicate ids the later body wins
    std::vector<uint64_t> body_ids;     // per body: the id body_index was built from
    ConnectorIndexMap connector_index;  // belt connector id → index
    ExcludedPairs excluded;             // body-id pairs of pins with two body ends, in pin order
    std::vector<bool> pinned_to_world;  // per body: held by a pin to a world point (segmented cables read it)
    std::vector<char> joint_held;       // per body: an end or pulley of a pin, rod or cable; empty when none
    std::vector<char> joint_ends;       // per body: a moving end of a pin or rod; empty without either
    // Per body, the pins (their indices) and then the rods (the pin count plus theirs) it is an end of, each
    // once, in order: body i's are joints_of[joints_from[i] .. joints_from[i + 1]). Empty with joint_ends.
    std::vector<uint32_t> joints_from;
    std::vector<uint32_t> joints_of;
    std::vector<uint32_t> joints_next;  // scratch of the lists' filling
    std::vector<std::size_t>
        pin_ends;  // per pin: its a and b end bodies' indices (joints.cpp marks world ends)
    std::vector<std::size_t> rod_ends;      // per rod: the same
    std::vector<std::size_t> cable_bodies;  // the cables' end and waypoint bodies' indices (repeats allowed)
    std::vector<std::size_t> force_bodies;  // per applied force: its body's index, SIZE_MAX when gone
    std::vector<std::optional<Vec2>>
        force_vectors;  // per applied force: its vector when it depends on neither time nor body angle
    std::vector<Vec2> start_vel;         // per body: vel at the start of the frame (for accel)
    std::vector<BodyVelocity> moved;     // per body: the sum of its substeps' velocities rebuilt from poses
    std::vector<InverseMass> inv;        // per body: inverse mass and inertia, fixed for the frame
    ShapeInertias inertia;               // per body: shape_inertia(shape, max(mass, 1e-9))
    std::vector<uint32_t> materials;     // per body: its material_kinds number, for the contact faces
    std::vector<double> waypoint_radii;  // per body: waypoint_radius of its shape; scenes with cables only
    std::vector<double> piece_reach;     // per body: pieces_reach of its pieces; scenes with liquid only
    std::vector<double> shape_areas;     // per body: shape_area of its shape; scenes with liquid only
    mutable RotationCache rotations;     // per body: cos and sin of the current angle, a cache only
    mutable std::vector<CablePathMemo> cable_paths;      // per cable: its last solver path, a cache only
    mutable CableScratch cable_scratch;                  // buffers of the cable passes
    mutable std::vector<KeptCableLayout> cable_layouts;  // per cable: its layout, a cache only
    PoseRotations contact_rotations;         // the same for the contact passes, current and start poses
    VelocityPassBuffers velocity_buffers;    // the velocity pass's working lists, a cache only
    ContactSolve contact_solve;              // the substep's contact faces and solver bodies
    PositionRows position_rows;              // the position iterations' records of the substep's faces
    FaceAllowances allowance_buffer;         // limit_allowances' new list, a buffer only
    RotationCache anchor_turns, held_turns;  // exact rotations of the start and the current poses, buffers
    std::vector<char> held_flags;            // keep_held_faces' buffer
    PrepareScratch prepare_scratch;          // prepare_contacts' working lists, buffers only
    FaceGroups face_groups;                  // the contacts' faces in groups, substeps with many contacts
    FaceColours face_colours;                // the same faces in colours, for the position iterations
    ColourPlan colour_plan;                  // the position iterations over the colours on threads
    std::vector<SharedPieces> pieces;        // per body: convex pieces of its shape (empty for round shapes)
    std::vector<BodyCollider> colliders;     // per body collision geometry, fixed for the frame
    struct ColliderInput {
        BodyShape shape;
        bool collidable = false;
    };
    std::vector<ColliderInput> collider_inputs;   // per body: what its collider was built from
    std::vector<KeptInertia> kept_inertias;       // per body: its last cogwheel inertia, a cache only
    JointBodyLists joint_bodies;                  // the position iterations' pose lists, a buffer only
    SolverThreads* threads = nullptr;             // the runtime's, for the frame; null: the caller's thread
    const ContactProbe* contact_probe = nullptr;  // the runtime's, for the frame
    // Detection buffers of refresh_runtime, kept from one refresh to the next. An agent refreshes after every
    // edit, and on a crowded scene (hundreds of bodies at one point, every pair touching) growing the contact
    // list afresh, and faulting its pages in, cost three times the detection itself. Nothing in them carries
    // over.
    std::vector<Contact> refresh_contacts;
    ContactScratch refresh_scratch;

    // ---- Frame sums, zeroed by begin_frame and turned into reports by end_frame.
    CategorySums cat;
    std::vector<std::optional<Vec2>> support;  // per body, filled through offer_support_normal
    std::vector<double> spring_force_sums;     // per spring: |F| per substep (apply_spring_forces)
    std::vector<double> rod_force_sums;        // per rod: multiplier sum / h² per substep
    std::vector<Vec2> pin_force_sums;          // per pin: correction sum / h² per substep
    std::vector<double> pin_torque_sums;       // per pin: torques of pin motors and motor drives
    std::vector<double> cable_force_sums;      // per cable: multiplier sum / h² per substep
    std::vector<double> belt_force_sums;       // per belt: transmitted force, summed over passes
    std::vector<double> belt_speed_sums;       // per belt: speed after the last pass
    std::vector<ContactLoad> contact_loads;    // per body: its load in the last substep, at the frame's end
    std::vector<char> rest_states;             // per body, for settle_resting_speeds
    std::vector<std::pair<uint32_t, uint32_t>> held_pairs;  // the body pairs whose contacts held, at its end
    std::vector<uint32_t> rest_begin, rest_links, rest_reached;  // settle_resting_speeds' lists
    std::vector<std::optional<RestingMotion>> resting_motions;   // per body: set when it is held at rest
    // Per node of every belt, belt after belt: its connector's index and its host body's index (kNoIndex when
    // missing), looked up once per frame.
    struct BeltNodeAt {
        std::size_t connector = 0;
        std::size_t host = 0;
    };
    static constexpr std::size_t kNoIndex = SIZE_MAX;
    std::vector<BeltNodeAt> belt_nodes;
    std::shared_ptr<BeltScratch> belt_scratch;  // the belt pass's working lists, made by its first pass
    std::vector<uint32_t> belt_marks;           // per body: the belt pass that last made it a member
    uint32_t belt_mark = 0;                     // the running belt pass's mark
    ContactBodies contact_bodies;               // ids of both bodies of every contact of the last substep
    DeviceOutputs device_outputs;  // outputs in use: the runtime's at the start, then each electrics pass's
    std::unordered_map<uint64_t, CircuitSolution> circuit_solutions;  // of the last electrics pass
    CircuitWorkspace circuit_workspace;  // the electrics passes' circuit solves, kept for their layouts
    ElectricsWork electrics_work;        // the electrics passes' own records, kept for their buffers

    // ---- Substep: zeroed or rebuilt in every substep.
    std::vector<Vec2> force;               // per body, zeroed before the electrics pass
    std::vector<double> torque;            // per body
    std::vector<BodyPose> start;           // per body, stored by integrate_bodies (and shifted by prepare)
    std::vector<BodyVelocity> pre_solve;   // per body, after the forces, zero for static bodies
    std::vector<Contact> contacts;         // found on the predicted poses
    std::vector<FrictionAnchor> anchors;   // per contact: its face's anchor, set at the face's first contact
    ContactScratch contact_scratch;        // detection buffers reused by every substep of the frame
    FramePairs frame_pairs;                // the frame's candidate pairs, kept across its substeps
    std::vector<MotorDrive> motor_drives;  // of this substep's electrics pass
    std::vector<double> rod_multipliers;   // per rod: Σλ over this substep's iterations
    std::vector<Vec2> pin_multipliers;     // per pin: ΣP over this substep's iterations
    uint32_t substep = 0;                  // index k of the running substep
    bool too_many_contacts = false;        // some substep of the frame passed kMaxContacts

    // Cables, rebuilt by cable_prepass in every substep.
    std::vector<double> cable_residuals;    // per cable: stretch a simple cable keeps after the pre-pass (m)
    std::vector<double> cable_multipliers;  // per cable: Σλ of a simple cable over this substep's iterations
    std::vector<std::optional<SegmentedCableWork>> cable_work;  // per cable: segmented cables only
};

// Builds the frame context of a step starting at time t0: maps, cached body terms, zeroed sums and
// substep buffers sized for the scene. physics_step calls it once per frame; tests of a single phase too.
void begin_frame(StepContext& ctx, const Scene& scene, double t0, double dt);
// The same, with the convex pieces taken from a cache kept between frames.
void begin_frame(StepContext& ctx, const Scene& scene, double t0, double dt, PieceCache& pieces);

// Adds a substep's force on body i to the frame sum of one category.
inline void book(std::vector<Vec2>& category, std::size_t i, Vec2 f) { category[i] += f; }

}  // namespace kinora
