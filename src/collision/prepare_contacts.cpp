#include "collision/prepare_contacts.h"

#include <algorithm>

#include "model/geometry.h"

namespace kinora {

namespace {

constexpr double kSlop = 0.002;

Vec2 pose_point(const BodyPose& pose, Vec2 local) { return pose.pos + rotate(local, pose.angle); }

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

void shift(Body& body, BodyPose& start, const InverseMass& inv, Vec2 r, Vec2 p, double sign) {
    if (body.is_static) return;
    const Vec2 dp = p * (sign * inv.mass);
    const double da = sign * cross(r, p) * inv.inertia;
    body.pos += dp;
    body.angle += da;
    start.pos += dp;
    start.angle += da;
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

void prepare_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies, std::vector<BodyPose>& start,
                      const ExcludedPairs& excluded, const std::vector<InverseMass>& inv) {
    remove_excluded_contacts(contacts, bodies, excluded);
    for (Contact& c : contacts) {
        const Vec2 n = c.normal;
        const double d0 = std::max(
            dot(pose_point(start[c.body_a], c.local_a) - pose_point(start[c.body_b], c.local_b), n) - kSlop,
            0.0);
        if (d0 == 0.0) continue;
        Body& a = bodies[c.body_a];
        Body& b = bodies[c.body_b];
        const Vec2 pa = body_to_world(a, c.local_a);
        const Vec2 pb = body_to_world(b, c.local_b);
        const double dp = dot(pa - pb, n);
        const double push = 0.35 * std::min(d0, dp);
        if (push > 0) {
            const Vec2 ra = pa - a.pos, rb = pb - b.pos;
            const double w = generalized_inverse_mass(inv[c.body_a], ra, n) +
                             generalized_inverse_mass(inv[c.body_b], rb, n);
            if (w > 1e-12) {
                const Vec2 p = n * (push / w);
                shift(a, start[c.body_a], inv[c.body_a], ra, p, -1.0);
                shift(b, start[c.body_b], inv[c.body_b], rb, p, +1.0);
            }
        }
    }
    // Allowances only once every push-out is done: a later push (which also turns its bodies) can deepen
    // an earlier contact, and overlap not allowed for would be removed by the solver as speed.
    for (Contact& c : contacts) {
        c.allowance = std::max(
            dot(pose_point(start[c.body_a], c.local_a) - pose_point(start[c.body_b], c.local_b), c.normal) -
                kSlop,
            0.0);
    }
}

}  // namespace kinora
