#include "physics/world_step.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <variant>
#include <vector>

#include "collision/prepare_contacts.h"
#include "model/geometry.h"
#include "model/paths.h"
#include "model/placement.h"
#include "physics/detail/belts.h"
#include "physics/detail/body_reports.h"
#include "physics/detail/cables.h"
#include "physics/detail/contacts.h"
#include "physics/detail/electrics.h"
#include "physics/detail/face_colours.h"
#include "physics/detail/forces.h"
#include "physics/detail/integrate.h"
#include "physics/detail/joint_bounces.h"
#include "physics/detail/joints.h"
#include "physics/detail/position_solve.h"
#include "physics/detail/step_context.h"
#include "physics/detail/tasks.h"
#include "physics/detail/velocity_pass.h"
#include "physics/refresh.h"
#include "physics/step_profile.h"

namespace kinora {

FrameConstants frame_constants(const WorldSettings& settings, double dt, double t0) {
    FrameConstants k;
    k.dt = dt;
    k.substeps = std::clamp<uint32_t>(settings.substeps, 4, 128);
    k.iterations = settings.solver_iters == 0 ? 1 : std::min<uint32_t>(settings.solver_iters, 20);
    k.h = dt / k.substeps;
    k.inv_h = 1.0 / k.h;
    k.inv_h2 = k.inv_h * k.inv_h;
    k.h_floor = std::max(k.h, 1e-9);
    k.gravity = settings.gravity;
    k.air_drag = std::max(settings.air_drag, 0.0);
    k.bounce_threshold = std::max(2.0 * k.gravity * k.h, 0.25);
    k.strike_speed = 2.0 * std::abs(k.gravity) * k.h;
    k.cable_cap = 1500.0 / (k.inv_h * k.inv_h);
    k.t0 = t0;
    return k;
}

void CategorySums::reset(std::size_t bodies) {
    for (auto* v : {&gravity, &normal, &friction, &tension, &elastic, &applied, &buoyancy, &reaction})
        v->assign(bodies, Vec2{});
}

namespace {

// shape_inertia of body i, from the slot's last one while its cogwheel and mass stay the same.
double frame_inertia(const Body& b, std::size_t i, std::vector<KeptInertia>& kept) {
    const double m = std::max(b.mass, 1e-9);
    const auto* cog = std::get_if<CogwheelShape>(&b.shape);
    if (!cog) return shape_inertia(b.shape, m);
    if (kept.size() <= i) kept.resize(i + 1);
    KeptInertia& k = kept[i];
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    if (!(k.known && k.teeth == cog->teeth && k.radius == bits(cog->radius) &&
          k.depth == bits(cog->tooth_depth) && k.mass == bits(m))) {
        k = {true, cog->teeth, bits(cog->radius), bits(cog->tooth_depth), bits(m), shape_inertia(b.shape, m)};
    }
    return k.inertia;
}

}  // namespace

void begin_frame(StepContext& ctx, const Scene& scene, double t0, double dt) {
    PieceCache fresh;
    begin_frame(ctx, scene, t0, dt, fresh);
}

void begin_frame(StepContext& ctx, const Scene& scene, double t0, double dt, PieceCache& pieces) {
    const std::size_t n = scene.bodies.size();
    ctx.k = frame_constants(scene.settings, dt, t0);
    // The id map stays from the last frame while the bodies keep their ids and order: rebuilt, it would
    // allocate a node per body every frame.
    bool same_ids = ctx.body_ids.size() == n;
    for (std::size_t i = 0; i < n && same_ids; ++i) same_ids = ctx.body_ids[i] == scene.bodies[i].id;
    if (!same_ids) {
        ctx.body_index.clear();
        ctx.body_ids.clear();
        for (std::size_t i = 0; i < n; ++i) {
            ctx.body_index[scene.bodies[i].id] = i;
            ctx.body_ids.push_back(scene.bodies[i].id);
        }
    }
    ctx.connector_index.clear();
    for (std::size_t i = 0; i < scene.belt_connectors.size(); ++i)
        ctx.connector_index[scene.belt_connectors[i].id] = i;
    index_belt_nodes(scene, ctx);
    build_pin_frame_data(scene, ctx);
    ctx.joint_held.clear();
    if (!scene.pins.empty() || !scene.rods.empty() || !scene.cables.empty())
        ctx.joint_held = joint_held_bodies(scene, ctx.body_index);
    mark_joint_ends(scene, ctx);
    build_force_frame_data(scene, ctx);

    ctx.start_vel.resize(n);
    ctx.moved.assign(n, BodyVelocity{});
    ctx.inertia.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Body& b = scene.bodies[i];
        ctx.start_vel[i] = b.vel;
        ctx.inertia[i] = frame_inertia(b, i, ctx.kept_inertias);
    }
    ctx.inv.clear();
    for (std::size_t i = 0; i < n; ++i) ctx.inv.push_back(body_inverse_mass(scene.bodies[i], ctx.inertia[i]));
    material_kinds(scene.bodies, ctx.materials);
    ctx.rotations.size_for(n);
    ctx.contact_rotations.size_for(n);
    ctx.contact_rotations.now.follow_turns(true);
    ctx.waypoint_radii.clear();
    if (!scene.cables.empty()) {
        for (const Body& b : scene.bodies) ctx.waypoint_radii.push_back(waypoint_radius(b.shape));
    }
    ctx.cable_paths.resize(scene.cables.size());
    for (CablePathMemo& memo : ctx.cable_paths) memo.clear();
    ctx.cable_layouts.resize(scene.cables.size());
    for (KeptCableLayout& kept : ctx.cable_layouts) kept.known = kept.insets_known = false;
    ctx.cable_bodies.clear();
    const auto cable_body = [&](std::optional<uint64_t> id) {
        if (!id) return;
        if (const auto it = ctx.body_index.find(*id); it != ctx.body_index.end())
            ctx.cable_bodies.push_back(it->second);
    };
    for (const Cable& cable : scene.cables) {
        cable_body(anchor_body_id(cable.a));
        cable_body(anchor_body_id(cable.b));
        for (const PulleyWaypoint& wp : cable.pulleys) cable_body(wp.body_id);
    }
    const std::vector<SharedPieces> last_pieces = std::move(ctx.pieces);
    ctx.pieces = frame_pieces(pieces, scene.bodies);
    ctx.piece_reach.clear();
    ctx.shape_areas.clear();
    if (!scene.fluids.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            ctx.piece_reach.push_back(pieces_reach(*ctx.pieces[i]));
            ctx.shape_areas.push_back(shape_area(scene.bodies[i].shape));
        }
    }
    // A body's collider follows from its shape, collidable flag and pieces alone: the last frame's stay while
    // none of them changed.
    bool same_colliders =
        ctx.colliders.size() == n && last_pieces.size() == n && ctx.collider_inputs.size() == n;
    for (std::size_t i = 0; i < n && same_colliders; ++i) {
        const Body& b = scene.bodies[i];
        same_colliders = last_pieces[i] == ctx.pieces[i] &&
                         ctx.collider_inputs[i].collidable == b.collidable &&
                         ctx.collider_inputs[i].shape == b.shape;
    }
    if (!same_colliders) {
        ctx.colliders = build_colliders(scene.bodies, ctx.pieces);
        ctx.collider_inputs.clear();
        for (const Body& b : scene.bodies) ctx.collider_inputs.push_back({b.shape, b.collidable});
    }
    start_frame_pairs(ctx.frame_pairs);
    ctx.too_many_contacts = false;

    ctx.cat.reset(n);
    ctx.support.assign(n, std::nullopt);
    ctx.spring_force_sums.assign(scene.springs.size(), 0.0);
    ctx.rod_force_sums.assign(scene.rods.size(), 0.0);
    ctx.pin_force_sums.assign(scene.pins.size(), Vec2{});
    ctx.pin_torque_sums.assign(scene.pins.size(), 0.0);
    ctx.cable_force_sums.assign(scene.cables.size(), 0.0);
    ctx.belt_force_sums.assign(scene.belts.size(), 0.0);
    ctx.belt_speed_sums.assign(scene.belts.size(), 0.0);
    ctx.contact_bodies.clear();
    ctx.device_outputs.clear();
    ctx.circuit_solutions.clear();

    ctx.force.assign(n, Vec2{});
    ctx.torque.assign(n, 0.0);
    ctx.start.assign(n, BodyPose{});
    ctx.pre_solve.assign(n, BodyVelocity{});
    ctx.rod_multipliers.assign(scene.rods.size(), 0.0);
    ctx.pin_multipliers.assign(scene.pins.size(), Vec2{});
    ctx.cable_residuals.assign(scene.cables.size(), 0.0);
    ctx.cable_multipliers.assign(scene.cables.size(), 0.0);
    ctx.cable_work.assign(scene.cables.size(), std::nullopt);
}

namespace {

// Books the wall time of each stage into the thread's profile, when it has one; else a mark is one test.
class StageClock {
public:
    explicit StageClock(StepProfile* profile) : profile_(profile) {
        if (profile_) [[unlikely]]
            last_ns_ = now_ns();
    }
    // The stage running until now is done; `next` starts.
    void mark(StepStage next) {
        if (profile_) [[unlikely]]
            advance(next);
    }

private:
    static int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    [[gnu::noinline]] void advance(StepStage next) {
        const int64_t now = now_ns();
        profile_->stage_ns[static_cast<size_t>(profile_->stage)] += now - last_ns_;
        profile_->stage = next;
        last_ns_ = now;
    }

    StepProfile* profile_;
    int64_t last_ns_ = 0;
};

// Zeroes the loads, then solves every circuit box with this substep's mechanics and keeps what it
// commands: generator braking torques now, motor drives for the velocity stage.
void run_electrics(Scene& scene, StepContext& ctx) {
    std::fill(ctx.force.begin(), ctx.force.end(), Vec2{});
    std::fill(ctx.torque.begin(), ctx.torque.end(), 0.0);
    // Without circuits or devices there is nothing to solve: the results are empty, without building and
    // moving the empty maps of a result every substep.
    if (scene.circuits.empty() && scene.electric_devices.empty()) {
        // (Clearing an empty map still wipes its buckets.)
        if (!ctx.circuit_solutions.empty()) ctx.circuit_solutions.clear();
        if (!ctx.device_outputs.empty()) ctx.device_outputs.clear();
        ctx.motor_drives.clear();
        return;
    }
    // Only the last substep's solutions are kept for the runtime: the others skip their node readings.
    const SolutionDetail detail =
        ctx.substep + 1 == ctx.k.substeps ? SolutionDetail::Full : SolutionDetail::Ports;
    ElectricsResult electrics = step_electrics(scene, ctx.body_index, ctx.contact_bodies, ctx.device_outputs,
                                               true, ctx.k.h, &ctx.inertia, detail, &ctx.circuit_workspace,
                                               &ctx.electrics_work);
    for (const auto& [body_id, torque] : electrics.generator_torques) {
        if (const auto it = ctx.body_index.find(body_id); it != ctx.body_index.end())
            ctx.torque[it->second] += torque;
    }
    ctx.circuit_solutions = std::move(electrics.solutions);
    ctx.device_outputs = std::move(electrics.outputs);
    ctx.motor_drives = std::move(electrics.motor_drives);
}

// False when the joints may read or move any body. A cable reads and moves its end bodies and the bodies of
// its waypoints alone, engaged or not (its path runs over those of the engaged ones).
bool list_joint_bodies(const Scene& scene, const StepContext& ctx, const PositionRows& rows,
                       JointBodyLists& out) {
    if (ctx.pin_ends.size() != 2 * scene.pins.size() || ctx.rod_ends.size() != 2 * scene.rods.size())
        return false;
    const std::size_t n = scene.bodies.size();
    out.listed.resize(n, 0);
    out.reload.clear();
    out.store.clear();
    const auto add = [&](std::size_t i) {
        if (i >= n || out.listed[i]) return;
        out.listed[i] = 1;
        out.reload.push_back(static_cast<uint32_t>(i));
    };
    for (const std::size_t i : ctx.pin_ends) add(i);
    for (const std::size_t i : ctx.rod_ends) add(i);
    for (const std::size_t i : ctx.cable_bodies) add(i);
    const auto moved = [&](uint32_t i) {
        if (out.listed[i] != 1) return;
        out.listed[i] = 2;
        out.store.push_back(i);
    };
    for (const FaceRow& f : rows.faces) {
        moved(f.a);
        moved(f.b);
    }
    for (const uint32_t i : out.reload) out.listed[i] = 0;
    return true;
}

// Fewer candidate pairs than this are tested on the caller's thread alone.
constexpr size_t kPooledPairs = 256;

// find_contacts, from the frame's candidate pairs, with the pairs' contacts spread over the pool's threads
// when there are many: each range of pairs is found and then copied into its place in the list by the same
// thread, which later solves most of them.
bool detect_contacts(const std::vector<Body>& bodies, StepContext& ctx) {
    ContactScratch& scratch = ctx.contact_scratch;
    if (!frame_pairs(ctx.frame_pairs, bodies, ctx.colliders, ctx.k.dt, ctx.k.gravity, scratch)) return false;
    const size_t pairs = scratch.pairs.size();
    SolverTasks* pool = pairs >= kPooledPairs && ctx.threads ? ctx.threads->tasks() : nullptr;
    // Some pairs cost far more than others (the first ones, of the ground and walls, are mostly turned away
    // at once): many ranges even the threads' shares.
    const unsigned ranges =
        pool ? static_cast<unsigned>(std::min<size_t>(pairs / 32, 8 * pool->active())) : 1;
    if (ranges <= 1) {
        place_bodies(bodies, ctx.colliders, scratch, 0, bodies.size(), false);
        pair_contacts(bodies, ctx.colliders, scratch, 0, pairs, scratch.reaches, ctx.contacts);
        if (ctx.contacts.size() > kMaxContacts) {
            ctx.contacts.clear();
            return false;
        }
        return true;
    }
    pool->for_ranges(bodies.size(), pool->active(), [&](size_t first, size_t last, unsigned) {
        place_bodies(bodies, ctx.colliders, scratch, first, last, true);
    });
    scratch.parts.resize(ranges);
    scratch.part_reaches.resize(ranges);
    pool->for_ranges(pairs, ranges, [&](size_t first, size_t last, unsigned r) {
        scratch.parts[r].clear();
        pair_contacts(bodies, ctx.colliders, scratch, first, last, scratch.part_reaches[r], scratch.parts[r]);
    });
    size_t total = 0;
    std::vector<size_t>& offsets = scratch.part_offsets;
    offsets.assign(ranges, 0);
    for (unsigned r = 0; r < ranges; ++r) {
        offsets[r] = total;
        total += scratch.parts[r].size();
    }
    if (total > kMaxContacts) {
        scratch.parts = {};
        return false;
    }
    ctx.contacts.resize(total);
    pool->for_ranges(pairs, ranges, [&](size_t, size_t, unsigned r) {
        std::copy(scratch.parts[r].begin(), scratch.parts[r].end(),
                  ctx.contacts.begin() + static_cast<std::ptrdiff_t>(offsets[r]));
    });
    return true;
}

// One substep, in a fixed schedule: cable pre-pass; electrics; loads (devices, gravity and liquids, applied
// forces, springs); prediction; contacts on the predicted poses; solver iterations over pins, rods, cables
// and contacts; rope feed; velocity rebuild; motors; contact velocities (restitution, dynamic friction);
// pulleys and belts; the substep's joint and cable sums.
void run_substep(Scene& scene, CableStates& cable_states, HeldFaces& held, FaceAllowances& allowances,
                 StepContext& ctx, StageClock& clock) {
    clock.mark(StepStage::Loads);
    cable_prepass(scene, cable_states, ctx);
    run_electrics(scene, ctx);
    apply_device_forces(scene, ctx);
    apply_body_loads(scene, ctx);
    apply_applied_forces(scene, ctx);
    apply_spring_forces(scene, ctx);
    integrate_bodies(scene, ctx);

    clock.mark(StepStage::Detection);
    ctx.contacts.clear();
    // After one pass too many the frame goes on without contacts rather than trying again each substep.
    if (!ctx.too_many_contacts && !detect_contacts(scene.bodies, ctx)) ctx.too_many_contacts = true;
    if (ctx.contact_probe) [[unlikely]]
        (*ctx.contact_probe)(scene.bodies, ctx.contacts, ctx.too_many_contacts);
    // Many contacts are solved in groups of neighbouring faces, whatever the number of threads, so that the
    // results never depend on it; a small scene keeps the list order and the caller's thread. With threads,
    // what is prepared per contact, face and body is prepared on them, in the same ranges of the list as
    // the threads solve, so that the data is where it is used.
    clock.mark(StepStage::Preparation);
    const bool grouped = ctx.contacts.size() >= kGroupedContacts;
    SolverTasks* pool = grouped && ctx.threads ? ctx.threads->tasks() : nullptr;
    const ForRanges spread = [pool](size_t count, const std::function<void(size_t, size_t)>& body) {
        pool->for_ranges(count, pool->active(),
                         [&](size_t begin, size_t end, unsigned) { body(begin, end); });
    };
    const ForRanges* ranges = pool ? &spread : nullptr;
    const double overlap_share = solver_overlap_share(ctx.k.h);
    // The last substep's end poses are this one's start poses: their exact rotations are known already, and
    // become the start cache whole (every entry holds the turn of its own angle's bits, so one that no longer
    // fits is worked out when asked for); the start cache's old entries go to be overwritten by the next
    // store.
    const RotationCache* last_turns = nullptr;
    if (ctx.held_turns.size() == scene.bodies.size() &&
        ctx.held_turns.follows() == ctx.contact_rotations.start.follows()) {
        std::swap(ctx.contact_rotations.start, ctx.held_turns);
        last_turns = &ctx.contact_rotations.start;
    }
    const bool pushed = prepare_contacts(
        ctx.contacts, scene.bodies, ctx.start, ctx.excluded, ctx.inv, overlap_share, &ctx.contact_rotations,
        ranges, ctx.joint_held.empty() ? nullptr : &ctx.joint_held, &ctx.prepare_scratch);
    ContactSolve& solve = ctx.contact_solve;
    solve.build_faces(ctx.contacts, scene.bodies, ctx.materials);
    // Exact once per substep; the solver's turns are then followed without trigonometry.
    // The detection placed most bodies at these poses already: their turns are the ones it worked out.
    solve.load(scene.bodies, ctx.inv, &ctx.contact_rotations.now, ranges, true, last_turns,
               &ctx.contact_scratch.turns);
    clock.mark(StepStage::Grouping);
    // Many faces are solved colour by colour, whatever the number of threads: the position iterations, the
    // velocity pass and its sweeps; on threads only where there are faces enough to share out (kPooledFaces).
    FaceGroups* groups = nullptr;
    ColourPlan* plan = nullptr;
    if (grouped) {
        colour_faces(solve, ctx.face_colours);
        if (pool && solve.faces.size() >= ctx.threads->least_faces()) {
            plan_colours(ctx.colour_plan, ctx.face_colours, *pool, ctx.k.iterations);
            plan = &ctx.colour_plan;
        }
        colour_groups(solve, ctx.face_colours, plan, ctx.face_groups);
        groups = &ctx.face_groups;
    }
    // The allowances and anchors last before the rows read them, so that the contacts they write are still
    // in the cache there (nothing between reads them).
    clock.mark(StepStage::Preparation);
    // The start poses' exact rotations: prepare_contacts' when it moved no body (with threads it works them
    // all out first), else the last substep's where a start pose is its end pose, else afresh.
    RotationCache& start_turns = ctx.anchor_turns;
    start_turns.size_for(scene.bodies.size());
    // On one thread a start turn prepare_contacts did not look up is worked out where the anchors ask for it
    // (its cache does not follow turns), exactly as here.
    const bool reuse = !pushed && (ranges || !ctx.contact_rotations.start.follows());
    if (reuse) {
        std::swap(start_turns, ctx.contact_rotations.start);
    } else {
        for (size_t b = 0; b < scene.bodies.size(); ++b) {
            Turn& t = start_turns.turn(b);
            const double angle = ctx.start[b].angle;
            const uint64_t bits = std::bit_cast<uint64_t>(angle);
            if (t.known && t.bits == bits) continue;
            t = last_turns ? exact_turn(angle, last_turns->turn(b)) : exact_turn(angle);
        }
    }
    prepare_faces(ctx.contacts, ctx.body_ids, overlap_share, allowances, ctx.start, held, ctx.anchors,
                  solve.faces, ctx.allowance_buffer, start_turns, ranges);
    if (reuse) std::swap(start_turns, ctx.contact_rotations.start);
    clock.mark(StepStage::Positions);
    std::fill(ctx.rod_multipliers.begin(), ctx.rod_multipliers.end(), 0.0);
    std::fill(ctx.pin_multipliers.begin(), ctx.pin_multipliers.end(), Vec2{});
    // The joints move the scene's bodies between the contact passes, which then take the poses again.
    const bool joints = !scene.pins.empty() || !scene.rods.empty() || !scene.cables.empty();
    PositionRows& rows = ctx.position_rows;
    build_position_rows(rows, solve, ctx.contacts, ctx.anchors, grouped ? &ctx.face_colours.face_of : nullptr,
                        ctx.k.h, ctx.k.strike_speed);
    // Without joints between them, the iterations run in one call: on the pool's threads with a plan.
    const bool at_once = !joints && (!plan || ctx.k.iterations > 1);
    if (at_once && plan) solve_contact_iterations(solve, rows, *plan, *pool);
    if (at_once && !plan)
        solve_contact_iterations(solve, rows, ctx.k.iterations, grouped ? &ctx.face_colours : nullptr);
    JointBodyLists& joint_bodies = ctx.joint_bodies;
    const bool joints_listed = joints && list_joint_bodies(scene, ctx, rows, joint_bodies);
    for (uint32_t it = 0; it < ctx.k.iterations && !at_once; ++it) {
        if (joints) {
            solve_pins(scene, ctx);
            solve_rods(scene, ctx);
            solve_cables(scene, ctx);
            if (joints_listed) {
                solve.reload_poses(scene.bodies, joint_bodies.store);
            } else {
                solve.reload_poses(scene.bodies);
            }
        }
        solve_contact_positions(solve, rows, backward_iteration(it), grouped ? &ctx.face_colours : nullptr,
                                plan, plan ? pool : nullptr);
        if (joints_listed) {
            solve.store_poses(scene.bodies, joint_bodies.store);
        } else if (joints) {
            solve.store_poses(scene.bodies);
        }
    }
    if (joints_listed) solve.reload_poses(scene.bodies, joint_bodies.reload);
    clock.mark(StepStage::Holding);
    release_sliding_contacts(solve, rows, ctx.pre_solve, ctx.k.bounce_threshold);
    finish_position_rows(rows, ctx.contacts, ctx.k.inv_h2, &ctx.cat.normal, ctx.cat.friction, &ctx.support);
    solve.store_poses(scene.bodies, ctx.held_turns, ranges);
    keep_held_faces(ctx.contacts, solve, ctx.body_ids, ctx.anchors, rows.impacts, held, ctx.held_turns,
                    ctx.held_flags, ranges);
    // Out of line since they inline the cable path lookups: a scene without cables does not call them.
    if (!scene.cables.empty()) feed_rope(scene, cable_states, ctx);
    clock.mark(StepStage::Velocities);
    update_velocities(scene, ctx);
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        ctx.moved[i].vel += scene.bodies[i].vel;
        ctx.moved[i].omega += scene.bodies[i].omega;
    }

    apply_pin_motors(scene, ctx);
    apply_motor_drives(scene.bodies, ctx.body_index, scene.pins, ctx.motor_drives, ctx.k.h,
                       ctx.pin_torque_sums, &ctx.inertia);
    // Only the electrics read the set.
    if (!scene.circuits.empty() || !scene.electric_devices.empty())
        rebuild_contact_bodies(ctx.contact_bodies, ctx.contacts, scene.bodies);
    solve.reload_motion(scene.bodies);
    if (ctx.joint_ends.empty()) {
        solve_contact_velocities(solve, ctx.contacts, ctx.pre_solve, ctx.k.bounce_threshold, ctx.k.inv_h,
                                 ctx.k.iterations, ctx.cat.friction, ctx.velocity_buffers, groups,
                                 plan ? pool : nullptr);
    } else {
        // Bounces on bodies that pins or rods hold are met with those joints.
        solve_contact_velocities(solve, ctx.contacts, ctx.pre_solve, ctx.k.bounce_threshold, ctx.k.inv_h,
                                 ctx.k.iterations, ctx.cat.friction, ctx.velocity_buffers, groups,
                                 plan ? pool : nullptr, JointBlows{scene, ctx, ctx.joint_ends});
    }
    solve.store_speeds(scene.bodies);
    solve.store_turns(ctx.contact_rotations.now);
    clock.mark(StepStage::Joints);
    if (!scene.cables.empty()) spin_fixed_pulleys(scene, ctx);
    solve_belts(scene, ctx);
    finish_joint_substep(scene, ctx);
    finish_cable_substep(ctx);
}

// Below this speed of its fastest point a body held at rest moves as its mean motion over the frame says.
constexpr double kRestingSpeed = 0.01;  // m/s

// Each body's load on the contacts of the last substep, on those that held and on all of them; and the body
// pairs that held, each once (their contacts come together).
void weigh_contact_loads(StepContext& ctx, std::size_t n) {
    std::vector<ContactLoad>& loads = ctx.contact_loads;
    loads.assign(n, ContactLoad{});
    std::vector<std::pair<uint32_t, uint32_t>>& held = ctx.held_pairs;
    held.clear();
    for (const Contact& c : ctx.contacts) {
        if (!(c.normal_lambda > 0)) continue;
        for (const std::size_t i : {c.body_a, c.body_b}) {
            loads[i].all += c.normal_lambda;
            if (c.sticking) loads[i].held += c.normal_lambda;
        }
        const std::pair pair{static_cast<uint32_t>(c.body_a), static_cast<uint32_t>(c.body_b)};
        if (c.sticking && (held.empty() || held.back() != pair)) held.push_back(pair);
    }
}

// A body at rest in a pile may slide on a tenth to a third of its load: the columns beside it jiggle past.
constexpr double kRestHeldShare = 0.5;

// A body's bounding radius, from its collider where it has one: worked out once for the frame's colliders.
double reach_of(const StepContext& ctx, const Body& body, std::size_t i) {
    const bool known = i < ctx.colliders.size() && ctx.colliders[i].collidable;
    return known ? ctx.colliders[i].bound : shape_bounding_radius(body.shape);
}

// Static friction holds the body: at least this share of its load in the last substep on contacts that held.
bool held_by_friction(const ContactLoad& load, double share) {
    return load.held >= share * load.all && load.all > 0.0;
}

// A body that static friction holds and that is all but still, at the end of the frame and over it, takes
// its mean motion over the frame as its velocity: the mean of its substeps' velocities rebuilt from the
// poses, which leaves out the push-outs of old overlap and the cable pre-pass as they do. The speeds its last
// substep leaves are what the settling sweeps could not agree across a tall pile: mm/s that are no motion
// (the next substep's solve takes them back, and the pile stays put to micrometres). A body that slides, and
// one that only starts to, keeps its speed; so does one held to a body that moves (a block riding on one
// that starts to slide).
[[gnu::noinline]] void settle_resting_speeds(Scene& scene, StepContext& ctx) {
    const std::size_t n = scene.bodies.size();
    const std::vector<ContactLoad>& loads = ctx.contact_loads;
    if (loads.size() != n || ctx.moved.size() != n) return;
    const double share = 1.0 / ctx.k.substeps;
    // Per body: kStill (friction holds it, if only on half its load, and it is all but still), kFirm (on
    // nine tenths of it: its speeds settle) and kRests (static, or held to what rests).
    constexpr char kStill = 1, kFirm = 2, kRests = 4;
    std::vector<char>& rest = ctx.rest_states;
    rest.assign(n, 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Body& body = scene.bodies[i];
        if (body.is_static) {
            rest[i] = kRests;
            continue;
        }
        if (!held_by_friction(loads[i], kRestHeldShare)) continue;
        const double reach = reach_of(ctx, body, i);
        const Vec2 mean = ctx.moved[i].vel * share;
        const double spin = ctx.moved[i].omega * share;
        const auto still = [&](Vec2 v, double w) { return length(v) + std::abs(w) * reach < kRestingSpeed; };
        if (!still(body.vel, body.omega) || !still(mean, spin)) continue;
        rest[i] = held_by_friction(loads[i], 0.9) ? kStill | kFirm : kStill;
        any = any || rest[i] & kFirm;
    }
    if (!any) return;
    // Held is at rest only when what holds it rests: a block riding on one that slides moves with it, and
    // its speed at the frame's end is its motion (the mean over the frame it starts in is half of that).
    // Followed out from what rests over the pairs that held (each body's links listed together, so that
    // every link is followed once however the pairs come).
    std::vector<uint32_t>& begin = ctx.rest_begin;
    std::vector<uint32_t>& links = ctx.rest_links;
    std::vector<uint32_t>& reached = ctx.rest_reached;
    begin.assign(n + 1, 0);
    // A link that can reach: both ends held still or resting, one of them held still.
    const auto linked = [&](uint32_t i, uint32_t j) {
        return rest[i] && rest[j] && (rest[i] | rest[j]) & kStill;
    };
    for (const auto& [i, j] : ctx.held_pairs) {
        if (!linked(i, j)) continue;
        ++begin[i + 1];
        ++begin[j + 1];
    }
    for (std::size_t i = 0; i < n; ++i) begin[i + 1] += begin[i];
    links.resize(begin[n]);
    for (const auto& [i, j] : ctx.held_pairs) {
        if (!linked(i, j)) continue;
        links[begin[i]++] = j;
        links[begin[j]++] = i;
    }
    // Each body's cursor ended where the next body's links begin.
    for (std::size_t i = n; i > 0; --i) begin[i] = begin[i - 1];
    begin[0] = 0;
    reached.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (rest[i] & kRests && begin[i + 1] > begin[i]) reached.push_back(static_cast<uint32_t>(i));
    }
    for (std::size_t k = 0; k < reached.size(); ++k) {
        const uint32_t i = reached[k];
        for (uint32_t e = begin[i]; e < begin[i + 1]; ++e) {
            char& to = rest[links[e]];
            if ((to & (kStill | kRests)) != kStill) continue;
            to |= kRests;
            reached.push_back(links[e]);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if ((rest[i] & (kFirm | kRests)) != (kFirm | kRests)) continue;
        Body& body = scene.bodies[i];
        body.vel = ctx.moved[i].vel * share;
        body.omega = ctx.moved[i].omega * share;
    }
}

// Past this speed of its fastest point at the end of the frame a body held at rest has started to move; the
// last substep leaves the columns of a settled pile about 1 cm/s at most.
constexpr double kStartingSpeed = 0.05;  // m/s
// A body held at rest that stays within this reach of where it came to rest (its centre's move plus its turn
// times its bounding radius) has not moved: the columns of a settled pile jiggle by up to 50 µm from frame to
// frame and come back.
constexpr double kRestReach = 1e-4;  // m

// What the bodies held at rest report as their motion. Even as its frame's mean, the motion of a body at rest
// in a tall pile is a jiggle of whole columns by tens of µm that comes back in the next frames (mm/s read as
// motion in every report); its net motion since it came to rest is all but none. A body keeps the pose it
// came to rest in while static friction holds it, it is all but still and it stays within reach of that
// pose; it then reports its move since over the time since. Whatever it takes to move it (a hit, a push, a
// slide, a support gone) breaks one of these in its first frame, and from that frame on it reports its own
// velocity; one that creeps while friction holds it (a ball rolling at a mm/s) reports its mean speed since,
// which is its creep, and its own velocity again once it is 0.1 mm on. Only the reports change: the body's
// velocity is the solver's.
void find_resting_motions(const Scene& scene, SceneRuntime& runtime, StepContext& ctx) {
    const std::size_t n = scene.bodies.size();
    ctx.resting_motions.assign(n, std::nullopt);
    RestAnchors& anchors = runtime.rest_anchors;
    const std::vector<ContactLoad>& loads = ctx.contact_loads;
    if (loads.size() != n || ctx.moved.size() != n) {
        anchors.clear();
        return;
    }
    anchors.resize(n);
    const double share = 1.0 / ctx.k.substeps;
    for (std::size_t i = 0; i < n; ++i) {
        const Body& body = scene.bodies[i];
        RestAnchor& anchor = anchors[i];
        if (body.is_static || !held_by_friction(loads[i], kRestHeldShare)) {
            anchor.set = false;
            continue;
        }
        const double reach = reach_of(ctx, body, i);
        const double mean = length(ctx.moved[i].vel * share) + std::abs(ctx.moved[i].omega * share) * reach;
        const double last = length(body.vel) + std::abs(body.omega) * reach;
        if (!(mean < kRestingSpeed && last < kStartingSpeed)) {
            anchor.set = false;
            continue;
        }
        const double turn = body.angle - anchor.angle;
        if (!anchor.set || anchor.id != body.id ||
            !(length(body.pos - anchor.pos) + std::abs(turn) * reach <= kRestReach)) {
            anchor = {true, body.id, body.pos, body.angle, 0.0};
            continue;
        }
        anchor.held += ctx.k.dt;
        ctx.resting_motions[i] =
            RestingMotion{(body.pos - anchor.pos) / anchor.held, turn / anchor.held, body.vel, body.omega};
    }
}

void end_frame(Scene& scene, SceneRuntime& runtime, const StepContext& ctx) {
    const double n = ctx.k.substeps;
    const double g = ctx.k.gravity;
    runtime.sim_time += ctx.k.dt;
    // The body reports are overwritten in place below: cleared and refilled, the map would free and
    // allocate a node per body every frame. Nothing reads the map in its iteration order.
    std::unordered_map<uint64_t, BodyReport> body_reports = std::move(runtime.body_reports);
    clear_reports(runtime);
    runtime.body_reports = std::move(body_reports);

    double ek = 0.0, ep = 0.0, elastic = 0.0;
    const bool resting = ctx.resting_motions.size() == scene.bodies.size();
    for (std::size_t i = 0; i < scene.bodies.size(); ++i) {
        const Body& body = scene.bodies[i];
        BodyReport& kept = runtime.body_reports[body.id];
        BodyReport r;
        r.gravity = ctx.cat.gravity[i] / n;
        r.normal = ctx.cat.normal[i] / n;
        r.friction = ctx.cat.friction[i] / n;
        r.tension = ctx.cat.tension[i] / n;
        r.elastic = ctx.cat.elastic[i] / n;
        r.applied = ctx.cat.applied[i] / n;
        r.buoyancy = ctx.cat.buoyancy[i] / n;
        r.reaction = ctx.cat.reaction[i] / n;
        r.net = net_force(r);
        r.support_normal = ctx.support[i];
        if (!body.is_static) {
            // The acceleration of the motion reported, from the motion the last frame reported.
            if (resting) r.resting = ctx.resting_motions[i];
            const Vec2 start = kept.resting && kept.resting->body_vel == ctx.start_vel[i] ? kept.resting->vel
                                                                                           : ctx.start_vel[i];
            r.accel = ((r.resting ? r.resting->vel : body.vel) - start) / ctx.k.dt;
            set_body_energies(r, body, ctx.inertia[i], g);
            ek += r.ek;
            ep += r.ep;
        }
        kept = std::move(r);
    }
    // Every body's id has its report now; what else the map holds is of bodies gone since the last frame.
    if (runtime.body_reports.size() != ctx.body_index.size())
        std::erase_if(runtime.body_reports,
                      [&](const auto& entry) { return !ctx.body_index.contains(entry.first); });

    // The reports find bodies and connectors as a scan does, the first of a repeated id; the frame's maps
    // give the same where no id repeats.
    BodyIndexMap own_bodies, own_connectors;
    const BodyIndexMap& first_bodies = first_index_of(
        scene.bodies, ctx.body_index,
        scene.springs.size() + scene.rods.size() + scene.cables.size() + scene.belts.size(), own_bodies);
    const BodyIndexMap& first_connectors =
        first_index_of(scene.belt_connectors, ctx.connector_index, scene.belts.size(), own_connectors);

    for (std::size_t s = 0; s < scene.springs.size(); ++s) {
        const Spring& spring = scene.springs[s];
        const auto a = anchor_world_point(scene, first_bodies, spring.a);
        const auto b = anchor_world_point(scene, first_bodies, spring.b);
        if (!a || !b) continue;
        SpringReport r;
        r.length = length(*b - *a);
        r.extension = r.length - spring.rest_length;
        elastic += spring_energy(spring, r.extension);
        r.force = ctx.spring_force_sums[s] / n;
        runtime.spring_reports[spring.id] = r;
    }

    for (std::size_t c = 0; c < scene.cables.size(); ++c) {
        const Cable& cable = scene.cables[c];
        auto path = cable_path(scene, first_bodies, cable);
        if (!path) continue;
        const double tension = ctx.cable_force_sums[c] / n;
        const bool taut = tension > 0.001 || path->length >= cable.length - 0.0001;
        runtime.cable_reports[cable.id] = {std::move(path->points), path->length, tension, taut};
    }
    for (std::size_t b = 0; b < scene.belts.size(); ++b) {
        auto path = belt_path(scene, first_bodies, first_connectors, scene.belts[b]);
        if (!path) continue;
        runtime.belt_reports[scene.belts[b].id] = {std::move(path->points), path->length,
                                                   ctx.belt_speed_sums[b] / n, ctx.belt_force_sums[b] / n};
    }

    for (std::size_t j = 0; j < scene.rods.size(); ++j) {
        const Rod& rod = scene.rods[j];
        const auto a = anchor_world_point(scene, first_bodies, rod.a);
        const auto b = anchor_world_point(scene, first_bodies, rod.b);
        if (!a || !b) continue;
        runtime.rod_reports[rod.id] = {length(*b - *a), ctx.rod_force_sums[j] / n};
    }
    for (std::size_t j = 0; j < scene.pins.size(); ++j)
        runtime.pin_reports[scene.pins[j].id] = {ctx.pin_force_sums[j] / n, ctx.pin_torque_sums[j] / n};

    runtime.ek = ek;
    runtime.ep_grav = ep;
    runtime.ep_elastic = elastic;
    runtime.too_many_contacts = ctx.too_many_contacts;
    runtime.circuit_solutions = ctx.circuit_solutions;
    runtime.device_outputs = ctx.device_outputs;
    record_telemetry(runtime, scene);
}

}  // namespace

StepScratch::StepScratch() = default;
StepScratch::StepScratch(const StepScratch&) {}
StepScratch& StepScratch::operator=(const StepScratch& other) {
    if (this != &other) {
        context_.reset();
        probe_ = nullptr;
    }
    return *this;
}
StepScratch::StepScratch(StepScratch&&) noexcept = default;
StepScratch& StepScratch::operator=(StepScratch&&) noexcept = default;
StepScratch::~StepScratch() = default;

StepContext& StepScratch::context() {
    if (!context_) context_ = std::make_unique<StepContext>();
    return *context_;
}

void physics_step(Scene& scene, SceneRuntime& runtime, double dt) {
    // Callers are expected to pass a positive step; anything else would poison every pose with NaN.
    // A step so short that 1/h² overflows would turn every force report into infinity.
    if (!(dt > 0.0) || !std::isfinite(dt) || !std::isfinite(frame_constants(scene.settings, dt, 0.0).inv_h2))
        return;
    if (!runtime.e0) refresh_runtime(scene, runtime);

    StepProfile* profile = runtime.threads.profile();
    if (profile) [[unlikely]]
        profile->stage = StepStage::Frame;
    StageClock clock(profile);
    // The buffers keep their capacity from frame to frame; begin_frame refills every one of them.
    StepContext& ctx = runtime.step_scratch.context();
    begin_frame(ctx, scene, runtime.sim_time, dt, runtime.piece_cache);
    ctx.threads = &runtime.threads;
    // A runner shared with other runtimes is held from the first pass that takes it to the frame's end,
    // however the frame ends.
    struct GiveBack {
        SolverThreads& threads;
        ~GiveBack() { threads.release(); }
    } give_back{runtime.threads};
    ctx.contact_probe = runtime.step_scratch.contact_probe();
    ctx.device_outputs = runtime.device_outputs;
    // The governor of the solver's threads weighs each frame's time against its contacts.
    const auto started = std::chrono::steady_clock::now();
    double contacts = 0.0;
    for (uint32_t k = 0; k < ctx.k.substeps; ++k) {
        ctx.substep = k;
        run_substep(scene, runtime.cable_states, runtime.held_faces, runtime.face_allowances, ctx, clock);
        contacts += static_cast<double>(ctx.contacts.size());
        clock.mark(StepStage::Frame);
    }
    if (ctx.contacts.empty()) {
        ctx.contact_loads.clear();
        ctx.held_pairs.clear();
    } else {
        weigh_contact_loads(ctx, scene.bodies.size());
    }
    settle_resting_speeds(scene, ctx);
    find_resting_motions(scene, runtime, ctx);
    end_frame(scene, runtime, ctx);
    runtime.threads.frame_done(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), contacts);
    clock.mark(StepStage::Frame);
    if (profile) [[unlikely]]
        ++profile->frames;
}

}  // namespace kinora
