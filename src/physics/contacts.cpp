#include "physics/detail/contacts.h"

#include <cmath>

#include "model/geometry.h"

namespace kinora {

namespace {

// A rope or rim slides over a pulley almost freely: its bearing, not the surfaces, sets the friction.
constexpr double kPulleyFriction = 0.02;

// cos and sin of recently used body angles. Consecutive contacts mostly share their bodies, so a small
// direct-mapped table catches most repeats; an entry is used only for the same body and the very same angle,
// so caching changes no result.
class Rotations {
public:
    Vec2 apply(size_t body, double angle, Vec2 v) {
        Entry& e = entries_[body % kSize];
        if (e.body != body || !(e.angle == angle)) e = {body, angle, std::cos(angle), std::sin(angle)};
        return {v.x * e.c - v.y * e.s, v.x * e.s + v.y * e.c};
    }

private:
    static constexpr size_t kSize = 64;
    struct Entry {
        size_t body = SIZE_MAX;
        double angle = 0.0, c = 1.0, s = 0.0;
    };
    Entry entries_[kSize];
};

double norm(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

void move_pair(Body& a, const InverseMass& ia, Vec2 ra, Body& b, const InverseMass& ib, Vec2 rb, Vec2 p) {
    if (!a.is_static) {
        a.pos -= p * ia.mass;
        a.angle -= cross(ra, p) * ia.inertia;
    }
    if (!b.is_static) {
        b.pos += p * ib.mass;
        b.angle += cross(rb, p) * ib.inertia;
    }
}

void push_pair(Body& a, const InverseMass& ia, Vec2 ra, Body& b, const InverseMass& ib, Vec2 rb, Vec2 p) {
    if (!a.is_static) {
        a.vel -= p * ia.mass;
        a.omega -= cross(ra, p) * ia.inertia;
    }
    if (!b.is_static) {
        b.vel += p * ib.mass;
        b.omega += cross(rb, p) * ib.inertia;
    }
}

Vec2 point_velocity(Vec2 vel, double omega, Vec2 r) { return vel + cross(omega, r); }

}  // namespace

ContactCoefficients contact_coefficients(const Body& a, const Body& b) {
    ContactCoefficients k;
    if (std::holds_alternative<PulleyShape>(a.shape) || std::holds_alternative<PulleyShape>(b.shape)) {
        k.mu_s = kPulleyFriction;
        k.mu_k = kPulleyFriction;
    } else {
        // Geometric mean; a negative (or undefined) product holds nothing.
        k.mu_s = std::sqrt(std::fmax(a.mu_s * b.mu_s, 0.0));
        k.mu_k = std::sqrt(std::fmax(a.mu_k * b.mu_k, 0.0));
    }
    k.restitution = std::fmax(a.restitution, b.restitution);
    return k;
}

void offer_support_normal(std::optional<Vec2>& slot, Vec2 c) {
    if (!slot) {
        slot = c;
        return;
    }
    if (c.y < kSupportLevelUp && (slot->y >= kSupportLevelUp || slot->y > c.y)) slot = c;
}

void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<BodyPose>& start, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support) {
    Rotations now, then;
    for (Contact& c : contacts) {
        Body& a = bodies[c.body_a];
        Body& b = bodies[c.body_b];
        const InverseMass& ia = inv[c.body_a];
        const InverseMass& ib = inv[c.body_b];
        const Vec2 n = c.normal;

        Vec2 pa = a.pos + now.apply(c.body_a, a.angle, c.local_a);
        Vec2 pb = b.pos + now.apply(c.body_b, b.angle, c.local_b);
        const double violation = dot(pa - pb, n) - c.allowance;
        if (violation > 0) {
            const Vec2 ra = pa - a.pos, rb = pb - b.pos;
            const double w = generalized_inverse_mass(ia, ra, n) + generalized_inverse_mass(ib, rb, n);
            if (w > 1e-12) {
                const double lambda = std::max(c.normal_lambda + violation / w, 0.0);
                const double delta = lambda - c.normal_lambda;
                c.normal_lambda = lambda;
                const Vec2 p = n * delta;
                move_pair(a, ia, ra, b, ib, rb, p);
                normal_force[c.body_b] += p * inv_h2;
                normal_force[c.body_a] -= p * inv_h2;
                pa = a.pos + now.apply(c.body_a, a.angle, c.local_a);
                pb = b.pos + now.apply(c.body_b, b.angle, c.local_b);
            }
        }
        if (!(c.normal_lambda > 0)) continue;

        if (n.y < -kSupportMinUp) offer_support_normal(support[c.body_a], -n);
        if (n.y > kSupportMinUp) offer_support_normal(support[c.body_b], n);

        // Static friction undoes the tangential slip of a's point relative to b's since the substep began.
        const BodyPose& sa = start[c.body_a];
        const BodyPose& sb = start[c.body_b];
        const Vec2 a0 = sa.pos + then.apply(c.body_a, sa.angle, c.local_a);
        const Vec2 b0 = sb.pos + then.apply(c.body_b, sb.angle, c.local_b);
        const Vec2 d = (pa - a0) - (pb - b0);
        const Vec2 dt = d - n * dot(d, n);
        const double slip = norm(dt);
        if (slip <= 1e-12) {
            c.sticking = true;
            continue;
        }
        const Vec2 t = dt / slip;
        const Vec2 ra = pa - a.pos, rb = pb - b.pos;
        const double wt = generalized_inverse_mass(ia, ra, t) + generalized_inverse_mass(ib, rb, t);
        if (wt <= 1e-12) continue;
        const double dl = slip / wt;
        const double mu_s = contact_coefficients(a, b).mu_s;
        if (mu_s * c.normal_lambda >= c.tangent_lambda + dl) {
            c.tangent_lambda += dl;
            c.sticking = true;
            const Vec2 p = t * dl;
            move_pair(a, ia, ra, b, ib, rb, p);
            friction_force[c.body_b] += p * inv_h2;
            friction_force[c.body_a] -= p * inv_h2;
        } else {
            c.sticking = false;
        }
    }
}

void solve_contact_velocities(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h, std::vector<Vec2>& friction_force) {
    for (const Contact& c : contacts) {
        if (!(c.normal_lambda > 0)) continue;
        Body& a = bodies[c.body_a];
        Body& b = bodies[c.body_b];
        const InverseMass& ia = inv[c.body_a];
        const InverseMass& ib = inv[c.body_b];
        const Vec2 n = c.normal;
        const Vec2 ra = rotate(c.local_a, a.angle), rb = rotate(c.local_b, b.angle);
        const ContactCoefficients k = contact_coefficients(a, b);

        if (k.restitution > 0) {
            const BodyVelocity& va = pre_solve[c.body_a];
            const BodyVelocity& vb = pre_solve[c.body_b];
            const double vn_pre =
                dot(point_velocity(va.vel, va.omega, ra) - point_velocity(vb.vel, vb.omega, rb), n);
            if (vn_pre > bounce_threshold) {
                const double vn =
                    dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
                const double j = vn + k.restitution * vn_pre;
                if (j > 0) {
                    const double w =
                        generalized_inverse_mass(ia, ra, n) + generalized_inverse_mass(ib, rb, n);
                    if (w > 1e-12) push_pair(a, ia, ra, b, ib, rb, n * (j / w));
                }
            }
        }

        if (c.sticking) continue;
        const Vec2 vr = point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb);
        const Vec2 vt = vr - n * dot(vr, n);
        const double speed = norm(vt);
        if (speed <= 1e-12) continue;
        const Vec2 t = vt / speed;
        const double wt = generalized_inverse_mass(ia, ra, t) + generalized_inverse_mass(ib, rb, t);
        if (wt <= 1e-12) continue;
        const double j = std::min(speed / wt, k.mu_k * c.normal_lambda * inv_h);
        const Vec2 p = t * j;
        push_pair(a, ia, ra, b, ib, rb, p);
        friction_force[c.body_b] += p * inv_h;
        friction_force[c.body_a] -= p * inv_h;
    }
}

}  // namespace kinora
