#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "circuit/solver.h"
#include "model/piece_cache.h"
#include "model/scene.h"
#include "physics/solver_threads.h"

namespace kinora {

struct Contact;
struct StepContext;

// What one electric device does this substep.
struct DeviceOutput {
    double voltage = 0.0;
    double current = 0.0;
    double power = 0.0;
    // Motor: target speed kv·V (rad/s); Light: brightness 0..2; Pump: jet force (N);
    // Electromagnet: strength·|I|; Dynamo: rotor |omega| (rad/s).
    double level = 0.0;
    friend bool operator==(const DeviceOutput&, const DeviceOutput&) = default;
};

using DeviceOutputs = std::unordered_map<uint64_t, DeviceOutput>;

// Where a cable's rope meets one turning pulley, followed continuously across substeps.
struct PulleyWrapState {
    uint64_t body_id = 0;
    double angle_in = 0.0;
    double angle_out = 0.0;
    double split_angle = 0.0;  // rim point dividing the neighbouring segments; fixed once created
};

// Rope state of a cable over turning pulleys or drums, kept from frame to frame; only the step reads it.
struct CableState {
    std::vector<double> rest_lengths;    // one per segment, summing to the cable's length
    std::vector<PulleyWrapState> wraps;  // one per turning pulley, in path order
};

using CableStates = std::unordered_map<uint64_t, CableState>;

// A contact face whose static friction held at the end of a substep, with the slip along the face that
// the substep's iterations left unsolved and the face's friction and normal multipliers. The next substep
// takes that slip back, so what each substep leaves over does not add up to a drift, and judges its
// friction limit on both substeps together.
struct HeldFace {
    std::size_t a = 0, b = 0;     // body indices of the face's contacts
    uint64_t id_a = 0, id_b = 0;  // their ids, so nothing is carried over a change of the body list
    Vec2 normal_b;                // face normal in body b's frame
    double slip = 0.0;            // along the face tangent (−n.y, n.x), m
    double tangent = 0.0;         // static-friction multiplier along the same tangent
    double load = 0.0;            // what its friction limit stood on: Σ normal_lambda, or its impact
};

// In contact order (ascending body pairs).
using HeldFaces = std::vector<HeldFace>;

// The old overlap a contact face was allowed in the last substep (the most of its contacts'). A face that
// goes on touching is allowed less in the next, by what the solver may remove in a substep, so old overlap
// goes out on schedule. Judged by its overlap alone, what the iterations leave unsolved would count as old
// overlap in the next substep: a column resting on a corner sank into it, leaned and toppled.
struct FaceAllowance {
    std::size_t a = 0, b = 0;     // body indices of the face's contacts
    uint64_t id_a = 0, id_b = 0;  // their ids, so nothing is carried over a change of the body list
    Vec2 normal;                  // world frame, from a towards b
    Vec2 local_b;                 // mean point of the face's contacts, in body b's frame
    double allowance = 0.0;       // m
};

// In contact order (ascending body pairs).
using FaceAllowances = std::vector<FaceAllowance>;

// Where a body held at rest came to rest, and how long it has stayed within reach of that pose.
struct RestAnchor {
    bool set = false;
    uint64_t id = 0;  // the body's, so nothing is carried over a change of the body list
    Vec2 pos;
    double angle = 0.0;
    double held = 0.0;  // s
};

// Index-aligned with the scene's bodies.
using RestAnchors = std::vector<RestAnchor>;

inline constexpr std::size_t kTrailCapacity = 300;
inline constexpr std::size_t kSampleCapacity = 900;
// A body adds a trail point only after moving further than this (m).
inline constexpr double kTrailStep = 0.035;

// Keeps entries in arrival order and drops the oldest once it holds `capacity`. A ring over one buffer: a
// full queue overwrites its oldest entry in place, so recording a sample allocates nothing once the
// buffer has grown to the capacity (every body records one each frame).
template <typename T>
class BoundedQueue {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const BoundedQueue* queue, std::size_t index) : queue_(queue), index_(index) {}

        reference operator*() const { return (*queue_)[index_]; }
        pointer operator->() const { return &(*queue_)[index_]; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++index_;
            return old;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --index_;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        const BoundedQueue* queue_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    explicit BoundedQueue(std::size_t capacity = kSampleCapacity) : capacity_(capacity) {}

    void push(T value) {
        if (capacity_ == 0) return;
        if (items_.size() < capacity_) {
            // Grown by doubling as a vector would, but never past the capacity.
            if (items_.size() == items_.capacity())
                items_.reserve(std::min(capacity_, std::max<std::size_t>(8, 2 * items_.size())));
            items_.push_back(std::move(value));
            return;
        }
        items_[oldest_] = std::move(value);
        oldest_ = oldest_ + 1 == items_.size() ? 0 : oldest_ + 1;
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::size_t capacity() const { return capacity_; }
    const T& front() const { return items_[oldest_]; }
    const T& back() const { return items_[(oldest_ == 0 ? items_.size() : oldest_) - 1]; }
    const T& operator[](std::size_t i) const {
        const std::size_t at = oldest_ + i;
        return items_[at < items_.size() ? at : at - items_.size()];
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, items_.size()}; }
    void clear() {
        items_.clear();
        oldest_ = 0;
    }

private:
    std::size_t capacity_;
    std::vector<T> items_;    // in arrival order from items_[oldest_], wrapping round at the end
    std::size_t oldest_ = 0;  // nonzero only once the queue is full
};

// What a body held at rest reports as its motion (m/s, rad/s): its net motion since it came to rest. The
// velocity the solver leaves such a body swings by mm/s that carry it nowhere. `body_vel` and `body_omega`
// are the body's own velocity when it was reported, so an edit of the velocity is never hidden.
struct RestingMotion {
    Vec2 vel;
    double omega = 0.0;
    Vec2 body_vel;
    double body_omega = 0.0;
};

// Mean forces of the last frame on one body, in the eight free-body categories (N).
struct BodyReport {
    std::optional<Vec2> support_normal;  // unit normal of what carries the body
    Vec2 gravity;
    Vec2 normal;
    Vec2 friction;
    Vec2 tension;
    Vec2 elastic;
    Vec2 applied;  // applied forces, pump jets, electromagnets
    Vec2 buoyancy;
    Vec2 reaction;  // pins and rods
    Vec2 net;       // the eight categories summed; air drag is in none of them
    Vec2 accel;     // mean acceleration over the frame, m/s²
    double ek = 0.0;
    double ep = 0.0;
    std::optional<RestingMotion> resting;  // set for a body held at rest
};

// A body's velocity as the views, exports and tools read it.
struct BodyMotion {
    Vec2 vel;
    double omega = 0.0;
};

// The motion a body reports: its own velocity, or while its report holds a resting motion made for that very
// velocity, the resting motion.
inline BodyMotion reported_motion(const Body& body, const BodyReport* report) {
    if (report && report->resting && report->resting->body_vel == body.vel &&
        report->resting->body_omega == body.omega)
        return {report->resting->vel, report->resting->omega};
    return {body.vel, body.omega};
}

struct SpringReport {
    double length = 0.0;
    double extension = 0.0;  // negative when compressed
    double force = 0.0;      // never negative
};

struct CableReport {
    std::vector<Vec2> path;
    double length = 0.0;
    double tension = 0.0;
    bool taut = false;
};

struct BeltReport {
    std::vector<Vec2> path;
    double length = 0.0;
    double speed = 0.0;
    double tension = 0.0;
};

struct RodReport {
    double length = 0.0;
    double force = 0.0;  // positive while stretched
};

struct PinReport {
    Vec2 reaction;  // force the pin exerts at end a; the opposite acts at end b
    double motor_torque = 0.0;
};

// One recorded frame of a body: exactly the columns of its telemetry CSV row.
struct TelemetrySample {
    double t = 0.0;
    double x = 0.0;
    double y = 0.0;
    double vx = 0.0;
    double vy = 0.0;
    double speed = 0.0;
    double accel = 0.0;
    double ek = 0.0;
    double ep = 0.0;
};

using TimeValue = std::pair<double, double>;

// Called after each substep's detection with the bodies at the poses its contacts were found on and the
// contacts found, for the tests that check the detection kept over a frame against a fresh one (and the
// too_many_contacts flag of the frame so far).
using ContactProbe =
    std::function<void(const std::vector<Body>& bodies, const std::vector<Contact>& contacts, bool too_many)>;

// The step's working records, buffers and caches, kept from frame to frame so that a frame allocates little;
// no result depends on what they hold when a frame begins. A copy starts without them.
class StepScratch {
public:
    StepScratch();
    StepScratch(const StepScratch&);
    StepScratch& operator=(const StepScratch&);
    StepScratch(StepScratch&&) noexcept;
    StepScratch& operator=(StepScratch&&) noexcept;
    ~StepScratch();

    // Made at the first step.
    StepContext& context();

    // The probe the steps call; null (the default) for none. A copy has none.
    void set_contact_probe(const ContactProbe* probe) { probe_ = probe; }
    const ContactProbe* contact_probe() const { return probe_; }

private:
    std::unique_ptr<StepContext> context_;
    const ContactProbe* probe_ = nullptr;
};

// What the scene records themselves do not hold: the clock, energies, last frame's reports, circuit
// results and the histories that views and exports read. Not saved with the scene.
struct SceneRuntime {
    std::optional<double> e0;  // unset until the first refresh or recording of a run
    std::unordered_map<uint64_t, BodyReport> body_reports;
    std::unordered_map<uint64_t, SpringReport> spring_reports;
    std::unordered_map<uint64_t, CableReport> cable_reports;
    std::unordered_map<uint64_t, BeltReport> belt_reports;
    std::unordered_map<uint64_t, RodReport> rod_reports;
    std::unordered_map<uint64_t, PinReport> pin_reports;
    std::unordered_map<uint64_t, CircuitSolution> circuit_solutions;
    DeviceOutputs device_outputs;  // device id → output of the last electrics pass
    std::unordered_map<uint64_t, BoundedQueue<Vec2>> trails;
    std::unordered_map<uint64_t, BoundedQueue<TelemetrySample>> body_samples;
    std::unordered_map<uint64_t, BoundedQueue<TimeValue>> cable_tension_history;
    std::unordered_map<uint64_t, BoundedQueue<TimeValue>> spring_force_history;
    CableStates cable_states;        // rope state of segmented cables, kept from frame to frame
    HeldFaces held_faces;            // faces held by static friction at the end of the last substep
    FaceAllowances face_allowances;  // old overlap each touching face was allowed in the last substep
    RestAnchors rest_anchors;        // where the bodies held at rest came to rest
    PieceCache piece_cache;          // convex pieces of the bodies' shapes, decomposed once per shape
    // The last frame or refresh met more contacts in one pass than the detection handles (kMaxContacts)
    // and went on without them; callers report it.
    bool too_many_contacts = false;
    double sim_time = 0.0;
    double ek = 0.0;
    double ep_grav = 0.0;
    double ep_elastic = 0.0;
    SolverThreads threads;     // the threads its steps may use, and how many
    StepScratch step_scratch;  // the step's buffers and caches

    double total_energy() const { return ek + ep_grav + ep_elastic; }
};

SceneRuntime new_scene_runtime();

inline BodyMotion reported_motion(const SceneRuntime& runtime, const Body& body) {
    const auto it = runtime.body_reports.find(body.id);
    return reported_motion(body, it != runtime.body_reports.end() ? &it->second : nullptr);
}

// Appends one frame of telemetry: trails, body samples, cable tensions and spring forces. Sets e0 first
// when it is unset.
void record_telemetry(SceneRuntime& runtime, const Scene& scene);

// The graphs start again from time 0: clock to 0, e0 unset, trails and histories emptied. The rope and
// contact state carried over from the last frame stay, so a motion cleared while it runs goes on without
// a jolt.
void clear_telemetry(SceneRuntime& runtime);

// Prepares for a fresh run: what clear_telemetry empties, and the rope and contact state too. Reports,
// circuit results and energies stay until the next refresh or step rebuilds them.
void reset_runtime(SceneRuntime& runtime);

// Empties the body, spring, cable, belt, rod and pin report maps; reports are rebuilt, never patched.
void clear_reports(SceneRuntime& runtime);

}  // namespace kinora
