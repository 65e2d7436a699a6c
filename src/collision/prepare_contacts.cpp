#include "collision/prepare_contacts.h"

#include <algorithm>
#include <atomic>
#include <variant>

#include "model/geometry.h"

namespace kinora {

namespace {

[[gnu::always_inline]] inline Vec2 pose_point(RotationCache& rotations, std::size_t i, const BodyPose& pose,
                                              Vec2 local) {
    return pose.pos + rotations.rotate(i, pose.angle, local);
}

// Penetration of a contact at the start poses, never negative.
[[gnu::always_inline]] inline double start_overlap(const Contact& c, const std::vector<BodyPose>& start,
                                                   RotationCache& rotations) {
    return std::max(dot(pose_point(rotations, c.body_a, start[c.body_a], c.local_a) -
                            pose_point(rotations, c.body_b, start[c.body_b], c.local_b),
                        c.normal),
                    0.0);
}

// The old overlap the solver tolerates: all but what it may remove in this substep.
double tolerated(double overlap, double solver_share) { return overlap - std::min(overlap, solver_share); }

std::pair<uint64_t, uint64_t> ordered(uint64_t a, uint64_t b) {
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

}  // namespace

void remove_excluded_contacts(std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                              const ExcludedPairs& excluded) {
    if (excluded.empty()) return;
    std::vector<std::pair<uint64_t, uint64_t>> sorted;
    sorted.reserve(excluded.size());
    for (const auto& [a, b] : excluded) sorted.push_back(ordered(a, b));
    std::sort(sorted.begin(), sorted.end());
    std::erase_if(contacts, [&](const Contact& c) {
        return std::binary_search(sorted.begin(), sorted.end(),
                                  ordered(bodies[c.body_a].id, bodies[c.body_b].id));
    });
}

namespace {

// False for a static or held body, which is never moved.
bool shift(Body& body, BodyPose& start, const InverseMass& inv, Vec2 r, Vec2 p, double sign, bool held) {
    if (body.is_static || held) return false;
    const Vec2 dp = p * (sign * inv.mass);
    const double da = sign * cross(r, p) * inv.inertia;
    body.pos += dp;
    body.angle += da;
    start.pos += dp;
    start.angle += da;
    return true;
}

}  // namespace

ExcludedPairs excluded_pairs(const Scene& scene) {
    ExcludedPairs out;
    for (const PinJoint& pin : scene.pins) {
        const auto* a = std::get_if<BodyAnchor>(&pin.a);
        const auto* b = std::get_if<BodyAnchor>(&pin.b);
        if (a && b) out.push_back({a->body_id, b->body_id});
    }
    return out;
}

std::vector<char> joint_held_bodies(const Scene& scene, const BodyIndexMap& body_index) {
    std::vector<char> held(scene.bodies.size(), 0);
    const auto hold = [&](uint64_t id) {
        if (const auto it = body_index.find(id); it != body_index.end() && it->second < held.size())
            held[it->second] = 1;
    };
    const auto hold_end = [&](const Anchor& anchor) {
        if (const auto* b = std::get_if<BodyAnchor>(&anchor)) hold(b->body_id);
    };
    for (const PinJoint& pin : scene.pins) {
        hold_end(pin.a);
        hold_end(pin.b);
    }
    for (const Rod& rod : scene.rods) {
        hold_end(rod.a);
        hold_end(rod.b);
    }
    for (const Cable& cable : scene.cables) {
        hold_end(cable.a);
        hold_end(cable.b);
        for (const PulleyWaypoint& wp : cable.pulleys) hold(wp.body_id);
    }
    return held;
}

bool prepare_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies, std::vector<BodyPose>& start,
                      const ExcludedPairs& excluded, const std::vector<InverseMass>& inv, double solver_share,
                      PoseRotations* rotations, const ForRanges* ranges, const std::vector<char>* held,
                      PrepareScratch* scratch) {
    remove_excluded_contacts(contacts, bodies, excluded);
    PoseRotations local;
    PoseRotations& rot = given_or_local(rotations, local, bodies.size());
    // The first allowance of each contact stands unless a later push moved one of its bodies: last_shift
    // holds, per body, one past the index of the last contact whose push moved it.
    PrepareScratch own;
    PrepareScratch& lists = scratch ? *scratch : own;
    std::vector<double>& first_allowance = lists.first_allowance;
    std::vector<std::size_t>& last_shift = lists.last_shift;
    first_allowance.resize(contacts.size());
    last_shift.assign(bodies.size(), 0);
    // Before any push-out: what the pushes sink into other contacts is told apart by it.
    std::vector<double>& unpushed = lists.unpushed;
    unpushed.resize(contacts.size());
    std::atomic<bool> any_push{false};
    // Each contact's overlap and, as if nothing were pushed out (most substeps push nothing), its allowance.
    auto measure = [&](std::size_t begin, std::size_t end) {
        bool push = false;
        for (std::size_t i = begin; i < end; ++i) {
            Contact& c = contacts[i];
            // In a local: the stores into the contact would otherwise make it be read again.
            const double overlap = start_overlap(c, start, rot.start);
            unpushed[i] = overlap;
            push = push || overlap - kOverlapSlop > 0.0;
            const double allowance = tolerated(overlap, solver_share);
            c.allowance = allowance;
            // Nothing pushed in yet: the rule below with the allowance itself (NaN stays NaN).
            c.pushed_in = std::max(allowance - allowance, 0.0);
        }
        if (push) any_push.store(true, std::memory_order_relaxed);
    };
    if (ranges && !rot.start.follows()) {
        // Every start rotation worked out first (exactly, as a lookup would), so that the threads only read;
        // an entry already at its angle is exact, the cache not following turns.
        (*ranges)(bodies.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t b = begin; b < end; ++b)
                rot.start.turn(b) = exact_turn(start[b].angle, rot.start.turn(b));
        });
        (*ranges)(contacts.size(), measure);
    } else {
        measure(0, contacts.size());
    }
    if (!any_push.load(std::memory_order_relaxed)) return false;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        Contact& c = contacts[i];
        const Vec2 n = c.normal;
        // Measured again only where an earlier push moved one of its bodies; most substeps push none.
        const bool pushed = last_shift[c.body_a] > 0 || last_shift[c.body_b] > 0;
        const double overlap = pushed ? start_overlap(c, start, rot.start) : unpushed[i];
        first_allowance[i] = tolerated(overlap, solver_share);
        const double d0 = std::max(overlap - kOverlapSlop, 0.0);
        if (d0 == 0.0) continue;
        Body& a = bodies[c.body_a];
        Body& b = bodies[c.body_b];
        const Vec2 pa = rot.now.to_world(a, c.body_a, c.local_a);
        const Vec2 pb = rot.now.to_world(b, c.body_b, c.local_b);
        const double dp = dot(pa - pb, n);
        const double push = 0.35 * std::min(d0, dp);
        if (push > 0) {
            const Vec2 ra = pa - a.pos, rb = pb - b.pos;
            // A held body takes no share: the push is the other body's alone.
            const bool held_a = held && (*held)[c.body_a], held_b = held && (*held)[c.body_b];
            const double w = (held_a ? 0.0 : generalized_inverse_mass(inv[c.body_a], ra, n)) +
                             (held_b ? 0.0 : generalized_inverse_mass(inv[c.body_b], rb, n));
            if (w > 1e-12) {
                const Vec2 p = n * (push / w);
                if (shift(a, start[c.body_a], inv[c.body_a], ra, p, -1.0, held_a))
                    last_shift[c.body_a] = i + 1;
                if (shift(b, start[c.body_b], inv[c.body_b], rb, p, +1.0, held_b))
                    last_shift[c.body_b] = i + 1;
            }
        }
    }
    // Allowances only once every push-out is done: a later push (which also turns its bodies) can deepen
    // an earlier contact, and overlap not allowed for would be removed by the solver as speed.
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        Contact& c = contacts[i];
        const bool moved = last_shift[c.body_a] > i || last_shift[c.body_b] > i;
        c.allowance =
            moved ? tolerated(start_overlap(c, start, rot.start), solver_share) : first_allowance[i];
        c.pushed_in = std::max(c.allowance - tolerated(unpushed[i], solver_share), 0.0);
    }
    return true;
}

}  // namespace kinora
