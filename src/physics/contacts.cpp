#include "physics/detail/contacts.h"

#include <algorithm>
#include <cmath>

#include "collision/prepare_contacts.h"
#include "model/geometry.h"

namespace kinora {

namespace {

// A rope or rim slides over a pulley almost freely: its bearing, not the surfaces, sets the friction.
constexpr double kPulleyFriction = 0.02;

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

// End of the run of contacts from `first` that share the body pair and the normal: the points of one face.
size_t face_end(const std::vector<Contact>& contacts, size_t first) {
    const Contact& f = contacts[first];
    size_t k = first + 1;
    while (k < contacts.size() && contacts[k].body_a == f.body_a && contacts[k].body_b == f.body_b &&
           dot(contacts[k].normal, f.normal) > 0.9999)
        ++k;
    return k;
}

// The contacts of one face (a run from face_end) with its two bodies.
struct Face {
    size_t first, last;
    Body& a;
    Body& b;
    const InverseMass& ia;
    const InverseMass& ib;
};

// The face that starts at contact `first`: its contacts up to `last` and the two bodies they join.
Face face_at(const std::vector<Contact>& contacts, size_t first, std::vector<Body>& bodies,
             const std::vector<InverseMass>& inv) {
    const Contact& lead = contacts[first];
    return {first,
            face_end(contacts, first),
            bodies[lead.body_a],
            bodies[lead.body_b],
            inv[lead.body_a],
            inv[lead.body_b]};
}

// Normal correction of one contact: its whole remaining violation, and back down to zero overlap when an
// earlier push of this substep went further than the contact now needs. Without that give-back, the push of
// one corner of a face, undone by the turn that the other corner's push causes, lifts the body off its
// support and sets it rocking.
void correct_normal(Contact& c, const Face& f, RotationCache& now, double inv_h2,
                    std::vector<Vec2>& normal_force) {
    const Vec2 n = c.normal;
    const Vec2 pa = f.a.pos + now.rotate(c.body_a, f.a.angle, c.local_a);
    const Vec2 pb = f.b.pos + now.rotate(c.body_b, f.b.angle, c.local_b);
    const double violation = dot(pa - pb, n) - c.allowance;
    if (!(violation > 0 || (violation < 0 && c.normal_lambda > 0))) return;
    const Vec2 ra = pa - f.a.pos, rb = pb - f.b.pos;
    const double w = generalized_inverse_mass(f.ia, ra, n) + generalized_inverse_mass(f.ib, rb, n);
    if (w <= 1e-12) return;
    const double lambda = std::max(c.normal_lambda + violation / w, 0.0);
    const Vec2 p = n * (lambda - c.normal_lambda);
    c.normal_lambda = lambda;
    move_pair(f.a, f.ia, ra, f.b, f.ib, rb, p);
    normal_force[c.body_b] += p * inv_h2;
    normal_force[c.body_a] -= p * inv_h2;
}

// Both points of a two-point face corrected at once. One after the other, each push turns the body and
// moves the other point, and the iterations end with a slight tilt and a sideways slip of a body that
// should sit still. False (nothing changed) when a point is still apart or the joint correction would pull.
bool correct_face_normals(Contact& c0, Contact& c1, const Face& f, RotationCache& now, double inv_h2,
                          std::vector<Vec2>& normal_force) {
    Contact* cs[2] = {&c0, &c1};
    Vec2 ra[2], rb[2];
    double violation[2];
    for (int i = 0; i < 2; ++i) {
        const Contact& c = *cs[i];
        const Vec2 pa = f.a.pos + now.rotate(c.body_a, f.a.angle, c.local_a);
        const Vec2 pb = f.b.pos + now.rotate(c.body_b, f.b.angle, c.local_b);
        ra[i] = pa - f.a.pos;
        rb[i] = pb - f.b.pos;
        violation[i] = dot(pa - pb, c.normal) - c.allowance;
    }
    const bool active0 = violation[0] > 0 || c0.normal_lambda > 0;
    const bool active1 = violation[1] > 0 || c1.normal_lambda > 0;
    if (!active0 && !active1) return true;
    if (!(active0 && active1)) return false;  // a point still apart may stay apart
    const Vec2 n = c0.normal;
    double k[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            k[i][j] = f.ia.mass + f.ib.mass + f.ia.inertia * cross(ra[i], n) * cross(ra[j], n) +
                      f.ib.inertia * cross(rb[i], n) * cross(rb[j], n);
        }
    }
    const double det = k[0][0] * k[1][1] - k[0][1] * k[1][0];
    if (!(std::abs(det) > 1e-9 * k[0][0] * k[1][1])) return false;
    const double d0 = (k[1][1] * violation[0] - k[0][1] * violation[1]) / det;
    const double d1 = (k[0][0] * violation[1] - k[1][0] * violation[0]) / det;
    if (!(c0.normal_lambda + d0 >= 0 && c1.normal_lambda + d1 >= 0)) return false;
    const double delta[2] = {d0, d1};
    for (int i = 0; i < 2; ++i) {
        cs[i]->normal_lambda += delta[i];
        const Vec2 p = n * delta[i];
        move_pair(f.a, f.ia, ra[i], f.b, f.ib, rb[i], p);
        normal_force[cs[i]->body_b] += p * inv_h2;
        normal_force[cs[i]->body_a] -= p * inv_h2;
    }
    return true;
}

// Mean contact points of a face's touching contacts on both bodies (lever arms from the bodies' current
// poses), with the summed normal multiplier. `touching` 0 when no contact of the face pushes.
struct FacePoint {
    Vec2 ra, rb;        // lever arms of the mean points
    double load = 0.0;  // Σ normal_lambda
    size_t touching = 0;
};

FacePoint face_point(const std::vector<Contact>& contacts, const Face& f, RotationCache& now) {
    FacePoint out;
    Vec2 pa{}, pb{};
    for (size_t k = f.first; k < f.last; ++k) {
        const Contact& c = contacts[k];
        if (!(c.normal_lambda > 0)) continue;
        pa += now.rotate(c.body_a, f.a.angle, c.local_a);
        pb += now.rotate(c.body_b, f.b.angle, c.local_b);
        out.load += c.normal_lambda;
        ++out.touching;
    }
    if (out.touching == 0) return out;
    const double share = 1.0 / static_cast<double>(out.touching);
    out.ra = pa * share;
    out.rb = pb * share;
    return out;
}

// Moves the face's tangential multiplier (kept in its first contact) to `lambda`.
void set_face_tangent(Contact& lead, const Face& f, const FacePoint& fp, double lambda, double inv_h2,
                      std::vector<Vec2>& friction_force) {
    const double step = lambda - lead.tangent_lambda;
    if (step == 0.0) return;
    lead.tangent_lambda = lambda;
    const Vec2 p = Vec2{-lead.normal.y, lead.normal.x} * step;
    move_pair(f.a, f.ia, fp.ra, f.b, f.ib, fp.rb, p);
    friction_force[lead.body_b] += p * inv_h2;
    friction_force[lead.body_a] -= p * inv_h2;
}

void set_sticking(std::vector<Contact>& contacts, const Face& f, bool value) {
    for (size_t k = f.first; k < f.last; ++k) {
        if (contacts[k].normal_lambda > 0) contacts[k].sticking = value;
    }
}

// Approach speed of a contact's points before the solve, from the pre-solve velocities (positive: closing).
double pre_solve_approach(const Contact& c, const Vec2& ra, const Vec2& rb,
                          const std::vector<BodyVelocity>& pre_solve) {
    const BodyVelocity& va = pre_solve[c.body_a];
    const BodyVelocity& vb = pre_solve[c.body_b];
    return dot(point_velocity(va.vel, va.omega, ra) - point_velocity(vb.vel, vb.omega, rb), c.normal);
}

// Whether a contact approaching at `vn_pre` before the solve bounces: the passes that leave impacts to
// restitution must agree on which those are.
bool bounces(const ContactCoefficients& k, double vn_pre, double bounce_threshold) {
    return k.restitution > 0 && vn_pre > bounce_threshold;
}

// Slip of a face along its tangent (−n.y, n.x) away from its anchor, at the bodies' current poses.
double anchored_slip(const Contact& lead, const Body& a, const Body& b, const FrictionAnchor& anchor,
                     RotationCache& now) {
    const Vec2 held_a = a.pos + now.rotate(lead.body_a, a.angle, anchor.local_a);
    const Vec2 held_b = b.pos + now.rotate(lead.body_b, b.angle, anchor.local_b);
    return dot(held_a - held_b - now.rotate(lead.body_b, b.angle, anchor.offset_b),
               Vec2{-lead.normal.y, lead.normal.x});
}

// Static friction undoes the tangential slip away from the face's anchor (where the face stood when the
// substep began, less what the last substep left unsolved), for the face as a whole: a rigid face leaves the
// split of its load between its points undetermined (the share swings from corner to corner as the body
// turns), and a force along a flat face turns the body the same wherever on the face it acts. Held point by
// point, a tilting box lets go although its face holds, and creeps down a slope it should rest on. The
// multiplier is signed along the face and kept within the friction limit over the iterations, so the verdict
// of the last iteration is that of the converged hold, not of one iteration's partial step.
// A face that held in the last substep is judged on both substeps together: the corrections of neighbouring
// faces swing its demand back and forth from substep to substep (a box carried on two faces rocks by
// micrometres), and one substep at a time such a swing exceeds the limit although the mean demand is well
// within it; the face then lets go, and a resting pile creeps and slumps.
void hold_face(std::vector<Contact>& contacts, const Face& f, const FrictionAnchor& anchor,
               RotationCache& now, double mu_s, double inv_h2, std::vector<Vec2>& friction_force) {
    const FacePoint fp = face_point(contacts, f, now);
    if (fp.touching == 0) return;
    Contact& lead = contacts[f.first];
    const Vec2 t{-lead.normal.y, lead.normal.x};
    const double slip = anchored_slip(lead, f.a, f.b, anchor, now);
    if (std::abs(slip) <= 1e-12) {
        set_sticking(contacts, f, true);
        return;
    }
    const double wt = generalized_inverse_mass(f.ia, fp.ra, t) + generalized_inverse_mass(f.ib, fp.rb, t);
    if (wt <= 1e-12) return;
    const double wanted = lead.tangent_lambda + slip / wt;
    const double limit = mu_s * (fp.load + anchor.prior_load);
    const double held = std::clamp(wanted, -limit - anchor.prior_tangent, limit - anchor.prior_tangent);
    set_sticking(contacts, f, held == wanted);
    set_face_tangent(lead, f, fp, held, inv_h2, friction_force);
}

}  // namespace

void release_sliding_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h2, std::vector<Vec2>& friction_force,
                              PoseRotations* rotations) {
    PoseRotations local;
    RotationCache& now = given_or_local(rotations, local, bodies.size()).now;
    for (size_t first = 0; first < contacts.size();) {
        const Face f = face_at(contacts, first, bodies, inv);
        first = f.last;
        Contact& lead = contacts[f.first];
        if (lead.tangent_lambda == 0.0 || lead.sticking) continue;
        const ContactCoefficients k = contact_coefficients(f.a, f.b);
        bool bouncing = false;
        for (size_t m = f.first; m < f.last && k.restitution > 0 && !bouncing; ++m) {
            const Contact& c = contacts[m];
            bouncing = c.normal_lambda > 0 &&
                       bounces(k,
                               pre_solve_approach(c, now.rotate(c.body_a, f.a.angle, c.local_a),
                                                  now.rotate(c.body_b, f.b.angle, c.local_b), pre_solve),
                               bounce_threshold);
        }
        const FacePoint fp = face_point(contacts, f, now);
        // The multiplier that would stop the slip, within what kinetic friction takes of this substep's load.
        // An impact is left whole to the velocity pass, which bounces it and takes its friction.
        double kinetic = 0.0;
        const Vec2 t{-lead.normal.y, lead.normal.x};
        const double wt = generalized_inverse_mass(f.ia, fp.ra, t) + generalized_inverse_mass(f.ib, fp.rb, t);
        if (!bouncing && fp.touching > 0 && wt > 1e-12) {
            const double limit = k.mu_k * fp.load;
            kinetic =
                std::clamp(lead.tangent_lambda + anchored_slip(lead, f.a, f.b, anchors[f.first], now) / wt,
                           -limit, limit);
        }
        set_face_tangent(lead, f, fp, kinetic, inv_h2, friction_force);
    }
}

namespace {

// The velocity rebuilt from the pose change also carries the push-out of this substep's overlap, which is
// no motion of the bodies: a contact that does not bounce keeps at most the separating speed it had before
// the solve, and approaches no further. Without this, resting bodies rock and overlapping ones fly apart.
double resting_normal_speed(double vn, double vn_pre) { return std::clamp(vn, std::min(vn_pre, 0.0), 0.0); }

// Solves the 3 × 3 system m·x = r by Cramer's rule; false when it is (nearly) singular.
bool solve3(const double m[3][3], const double r[3], double x[3]) {
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double scale = 0.0;
    for (int i = 0; i < 3; ++i) scale = std::max(scale, std::abs(m[i][i]));
    if (!(std::abs(d) > 1e-9 * scale * scale * scale)) return false;
    for (int c = 0; c < 3; ++c) {
        double mc[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) mc[i][j] = j == c ? r[i] : m[i][j];
        }
        x[c] = det(mc) / d;
    }
    return true;
}

SettleRows settle_rows(const Contact* const touching[2], size_t count, const Face& f, RotationCache& now) {
    SettleRows s;
    s.count = count;
    const Vec2 n = touching[0]->normal, t{-n.y, n.x};
    for (size_t i = 0; i < count; ++i) {
        s.ra[i] = now.rotate(touching[i]->body_a, f.a.angle, touching[i]->local_a);
        s.rb[i] = now.rotate(touching[i]->body_b, f.b.angle, touching[i]->local_b);
        s.dir[i] = n;
    }
    if (count == 2) {
        s.ra[2] = (s.ra[0] + s.ra[1]) * 0.5;
        s.rb[2] = (s.rb[0] + s.rb[1]) * 0.5;
        s.dir[2] = t;
    } else {
        s.ra[1] = s.ra[0];
        s.rb[1] = s.rb[0];
        s.dir[1] = t;
    }
    const size_t rows = count + 1;
    for (size_t i = 0; i < rows; ++i) {
        for (size_t m = 0; m < rows; ++m) {
            s.k[i][m] = (f.ia.mass + f.ib.mass) * dot(s.dir[i], s.dir[m]) +
                        f.ia.inertia * cross(s.ra[i], s.dir[i]) * cross(s.ra[m], s.dir[m]) +
                        f.ib.inertia * cross(s.rb[i], s.dir[i]) * cross(s.rb[m], s.dir[m]);
        }
    }
    return s;
}

// Relative speed of the face's bodies along row i, at the bodies' current velocities.
double row_speed(const SettleRows& s, const Face& f, size_t i) {
    return dot(point_velocity(f.a.vel, f.a.omega, s.ra[i]) - point_velocity(f.b.vel, f.b.omega, s.rb[i]),
               s.dir[i]);
}

// A face resting on two points with static friction holding: both normal speeds and the slip along the face
// are set together. One point at a time, each fix turns the body and undoes the others, so the body keeps
// rocking and walks sideways. `held` is the friction impulse the face has taken so far in this substep; the
// total stays within `limit`. False (nothing changed) when the friction limit would not hold it.
bool settle_face(const SettleRows& s, const Face& f, const double target[2], double limit, double& held) {
    double r[3], j[3];
    for (int i = 0; i < 3; ++i) r[i] = row_speed(s, f, i) - (i < 2 ? target[i] : 0.0);
    if (!solve3(s.k, r, j) || !(std::abs(held + j[2]) <= limit)) return false;
    for (int i = 0; i < 3; ++i) push_pair(f.a, f.ia, s.ra[i], f.b, f.ib, s.rb[i], s.dir[i] * j[i]);
    held += j[2];
    return true;
}

// A face touching at one point with static friction holding: its normal speed and its slip are set together,
// as settle_face does for two points.
bool settle_point(const SettleRows& s, const Face& f, double target, double limit, double& held) {
    double r[2];
    for (int i = 0; i < 2; ++i) r[i] = row_speed(s, f, i) - (i == 0 ? target : 0.0);
    const double det = s.k[0][0] * s.k[1][1] - s.k[0][1] * s.k[1][0];
    if (!(std::abs(det) > 1e-9 * s.k[0][0] * s.k[1][1])) return false;
    const double jn = (s.k[1][1] * r[0] - s.k[0][1] * r[1]) / det;
    const double jt = (s.k[0][0] * r[1] - s.k[1][0] * r[0]) / det;
    if (!(std::abs(held + jt) <= limit)) return false;
    push_pair(f.a, f.ia, s.ra[0], f.b, f.ib, s.rb[0], s.dir[0] * jn + s.dir[1] * jt);
    held += jt;
    return true;
}

// The faces at rest (every touching contact held by static friction, none bouncing, at most two touching),
// in contact order. The verdict rests on the sticking flags, the loads and the pre-solve speeds, which no
// sweep changes.
void resting_faces(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                   const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                   double bounce_threshold, double inv_h, RotationCache& now, std::vector<RestingFace>& out) {
    out.clear();
    for (size_t first = 0; first < contacts.size();) {
        const Face f = face_at(contacts, first, bodies, inv);
        first = f.last;
        const ContactCoefficients k = contact_coefficients(f.a, f.b);
        const Contact* touching[2] = {nullptr, nullptr};
        RestingFace rf;
        size_t count = 0;
        double load = 0.0;
        bool at_rest = true;
        for (size_t m = f.first; m < f.last && at_rest; ++m) {
            const Contact& c = contacts[m];
            if (!(c.normal_lambda > 0)) continue;
            const Vec2 ra = now.rotate(c.body_a, f.a.angle, c.local_a),
                       rb = now.rotate(c.body_b, f.b.angle, c.local_b);
            const double vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
            at_rest = c.sticking && !bounces(k, vn_pre, bounce_threshold) && count < 2;
            if (!at_rest) break;
            touching[count] = &c;
            rf.normal[count] = c.normal;
            rf.vn_pre[count] = vn_pre;
            load += c.normal_lambda;
            ++count;
        }
        if (!at_rest || count == 0) continue;
        rf.first = f.first;
        rf.limit = k.mu_s * load * inv_h;
        rf.arm_a = length(touching[0]->local_a);
        rf.arm_b = length(touching[0]->local_b);
        rf.rows = settle_rows(touching, count, f, now);
        out.push_back(rf);
    }
}

// Further sweeps over the faces at rest: each face's settling moves the bodies it shares with its
// neighbours, so a single sweep leaves a pile with speeds of mm/s that are no motion (the next substep's
// solve takes them back), and those speeds shake the pile from substep to substep until parts of it slump.
// Repeated, the speeds agree across the faces. `held` per face (at its first contact): the friction impulse
// it has taken in this substep. The sweeps end early once one changes no speed by more than kSettledSpeed.
void settle_resting_faces(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                          const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                          double bounce_threshold, double inv_h, uint32_t sweeps, std::vector<double>& held,
                          RotationCache& now, std::vector<RestingFace>& faces) {
    constexpr double kSettledSpeed = 1e-9;  // m/s: a millionth of what reads as moving
    resting_faces(contacts, bodies, pre_solve, inv, bounce_threshold, inv_h, now, faces);
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        double change = 0.0;
        for (const RestingFace& rf : faces) {
            const Face f = face_at(contacts, rf.first, bodies, inv);
            double target[2] = {0.0, 0.0};
            for (size_t i = 0; i < rf.rows.count; ++i) {
                const Vec2 ra = rf.rows.ra[i], rb = rf.rows.rb[i];
                const double vn =
                    dot(point_velocity(f.a.vel, f.a.omega, ra) - point_velocity(f.b.vel, f.b.omega, rb),
                        rf.normal[i]);
                target[i] = resting_normal_speed(vn, rf.vn_pre[i]);
            }
            const BodyVelocity was_a{f.a.vel, f.a.omega}, was_b{f.b.vel, f.b.omega};
            if (rf.rows.count == 2) {
                settle_face(rf.rows, f, target, rf.limit, held[f.first]);
            } else {
                settle_point(rf.rows, f, target[0], rf.limit, held[f.first]);
            }
            // Speed change at the face's first point on either body; once one exceeds kSettledSpeed the
            // sweep's verdict is made, and the rest need not be measured.
            if (change <= kSettledSpeed)
                change = std::max({change, length(f.a.vel - was_a.vel),
                                   std::abs(f.a.omega - was_a.omega) * rf.arm_a, length(f.b.vel - was_b.vel),
                                   std::abs(f.b.omega - was_b.omega) * rf.arm_b});
        }
        if (change <= kSettledSpeed) break;
    }
}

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

void anchor_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                  const std::vector<BodyPose>& start, const HeldFaces& held,
                  std::vector<FrictionAnchor>& anchors) {
    anchors.resize(contacts.size());
    RotationCache turns;  // of the start poses
    turns.size_for(bodies.size());
    auto next = held.begin();
    for (size_t first = 0; first < contacts.size();) {
        const size_t last = face_end(contacts, first);
        const Contact& lead = contacts[first];
        const BodyPose& pa = start[lead.body_a];
        const BodyPose& pb = start[lead.body_b];
        FrictionAnchor& k = anchors[first];
        k = {};
        for (size_t m = first; m < last; ++m) {
            k.local_a += contacts[m].local_a;
            k.local_b += contacts[m].local_b;
        }
        const double share = 1.0 / static_cast<double>(last - first);
        k.local_a = k.local_a * share;
        k.local_b = k.local_b * share;
        Vec2 offset = pa.pos + turns.rotate(lead.body_a, pa.angle, k.local_a) -
                      (pb.pos + turns.rotate(lead.body_b, pb.angle, k.local_b));
        // Both lists run in ascending body pairs; a pair may hold several faces.
        const std::pair pair{lead.body_a, lead.body_b};
        while (next != held.end() && std::pair{next->a, next->b} < pair) ++next;
        const Vec2 normal_b = turns.unrotate(lead.body_b, pb.angle, lead.normal);
        for (auto h = next; h != held.end() && std::pair{h->a, h->b} == pair; ++h) {
            if (h->id_a != bodies[lead.body_a].id || h->id_b != bodies[lead.body_b].id) break;
            if (!(dot(h->normal_b, normal_b) > 0.999)) continue;
            offset -= Vec2{-lead.normal.y, lead.normal.x} * h->slip;
            k.prior_tangent = h->tangent;
            k.prior_load = h->load;
            break;
        }
        k.offset_b = turns.unrotate(lead.body_b, pb.angle, offset);
        first = last;
    }
}

void limit_allowances(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                      FaceAllowances& kept) {
    // A resting face's points move by micrometres from substep to substep; a toothed pair touches on faces
    // of one normal a tooth apart, which must not stand in for each other.
    constexpr double kSameFace = 1e-3;  // m, between the faces' mean points
    thread_local FaceAllowances now;
    now.clear();
    auto prior = kept.begin();
    for (size_t first = 0, last = 0; first < contacts.size(); first = last) {
        last = face_end(contacts, first);
        const Contact& lead = contacts[first];
        const Body& a = bodies[lead.body_a];
        const Body& b = bodies[lead.body_b];
        Vec2 local_b{};
        for (size_t m = first; m < last; ++m) local_b += contacts[m].local_b;
        local_b = local_b * (1.0 / static_cast<double>(last - first));
        // Both lists run in ascending body pairs; a pair may touch on several faces.
        const std::pair pair{lead.body_a, lead.body_b};
        while (prior != kept.end() && std::pair{prior->a, prior->b} < pair) ++prior;
        for (auto k = prior; k != kept.end() && std::pair{k->a, k->b} == pair; ++k) {
            if (k->id_a != a.id || k->id_b != b.id) break;
            if (!(dot(k->normal, lead.normal) > 0.999) || !(length(k->local_b - local_b) < kSameFace))
                continue;
            const double shrunk = std::max(k->allowance - share, 0.0);
            for (size_t m = first; m < last; ++m) {
                Contact& c = contacts[m];
                // What a push-out of another pair sank into this face is old overlap like the rest. And the
                // face is never asked for more than the slop at once: what the solver removes becomes speed
                // (2 mm is 3.8 m/s at 32 substeps), while deeper overlap goes to the push-out, which keeps
                // speeds as they are.
                const double floor = std::max(c.allowance - (kOverlapSlop - share), 0.0);
                c.allowance = std::max(std::min(c.allowance, shrunk + c.pushed_in), floor);
            }
            break;
        }
        double allowance = 0.0;
        for (size_t m = first; m < last; ++m) allowance = std::max(allowance, contacts[m].allowance);
        now.push_back({lead.body_a, lead.body_b, a.id, b.id, lead.normal, local_b, allowance});
    }
    kept.swap(now);
}

void keep_held_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<FrictionAnchor>& anchors, HeldFaces& held) {
    held.clear();
    RotationCache now;
    now.size_for(bodies.size());
    for (size_t first = 0, last = 0; first < contacts.size(); first = last) {
        last = face_end(contacts, first);
        const auto begin = contacts.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = contacts.begin() + static_cast<std::ptrdiff_t>(last);
        const auto touching = std::find_if(begin, end, [](const Contact& c) { return c.normal_lambda > 0; });
        if (touching == end || !touching->sticking) continue;
        const Contact& lead = contacts[first];
        const Body& a = bodies[lead.body_a];
        const Body& b = bodies[lead.body_b];
        double load = 0.0;
        for (auto c = begin; c != end; ++c) load += std::max(c->normal_lambda, 0.0);
        held.push_back({lead.body_a, lead.body_b, a.id, b.id, now.unrotate(lead.body_b, b.angle, lead.normal),
                        anchored_slip(lead, a, b, anchors[first], now), lead.tangent_lambda, load});
    }
}

void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward, PoseRotations* rotations) {
    PoseRotations local;
    RotationCache& now = given_or_local(rotations, local, bodies.size()).now;
    // The starts of the faces, kept from call to call for their capacity.
    thread_local std::vector<size_t> starts;
    starts.clear();
    for (size_t first = 0; first < contacts.size(); first = face_end(contacts, first))
        starts.push_back(first);
    for (size_t q = 0; q < starts.size(); ++q) {
        const Face f = face_at(contacts, starts[backward ? starts.size() - 1 - q : q], bodies, inv);
        const bool together =
            f.last - f.first == 2 &&
            correct_face_normals(contacts[f.first], contacts[f.first + 1], f, now, inv_h2, normal_force);
        for (size_t k = f.first; k < f.last; ++k) {
            Contact& c = contacts[k];
            if (!together) correct_normal(c, f, now, inv_h2, normal_force);
            if (!(c.normal_lambda > 0)) continue;
            if (c.normal.y < -kSupportMinUp) offer_support_normal(support[c.body_a], -c.normal);
            if (c.normal.y > kSupportMinUp) offer_support_normal(support[c.body_b], c.normal);
        }
        hold_face(contacts, f, anchors[f.first], now, contact_coefficients(f.a, f.b).mu_s, inv_h2,
                  friction_force);
    }
}

void solve_contact_velocities(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h, uint32_t sweeps,
                              std::vector<Vec2>& friction_force, PoseRotations* rotations,
                              VelocityPassBuffers* buffers) {
    PoseRotations local;
    RotationCache& now = given_or_local(rotations, local, bodies.size()).now;
    VelocityPassBuffers local_buffers;
    VelocityPassBuffers& buf = buffers ? *buffers : local_buffers;
    std::vector<double>& held = buf.held;
    held.assign(contacts.size(), 0.0);
    for (size_t first = 0; first < contacts.size();) {
        const Face f = face_at(contacts, first, bodies, inv);
        first = f.last;
        const ContactCoefficients k = contact_coefficients(f.a, f.b);
        Body& a = f.a;
        Body& b = f.b;

        // Restitution first; the others settle at rest.
        size_t resting[2] = {0, 0};
        double target[2] = {0.0, 0.0};
        size_t touching = 0;
        bool all_rest = true;
        for (size_t m = f.first; m < f.last; ++m) {
            const Contact& c = contacts[m];
            if (!(c.normal_lambda > 0)) continue;
            ++touching;
            const Vec2 n = c.normal;
            const Vec2 ra = now.rotate(c.body_a, a.angle, c.local_a),
                       rb = now.rotate(c.body_b, b.angle, c.local_b);
            const double vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
            const double vn = dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
            const double w = generalized_inverse_mass(f.ia, ra, n) + generalized_inverse_mass(f.ib, rb, n);
            if (bounces(k, vn_pre, bounce_threshold)) {
                all_rest = false;
                const double j = vn + k.restitution * vn_pre;
                if (j > 0 && w > 1e-12) push_pair(a, f.ia, ra, b, f.ib, rb, n * (j / w));
                continue;
            }
            if (!c.sticking) all_rest = false;
            if (touching <= 2) {
                resting[touching - 1] = m;
                target[touching - 1] = resting_normal_speed(vn, vn_pre);
            }
        }
        if (touching == 2 && all_rest) {
            const Contact* pair[2] = {&contacts[resting[0]], &contacts[resting[1]]};
            if (settle_face(settle_rows(pair, 2, f, now), f, target,
                            k.mu_s *
                                (contacts[resting[0]].normal_lambda + contacts[resting[1]].normal_lambda) *
                                inv_h,
                            held[f.first]))
                continue;
        }

        // A sliding face has had kinetic friction of the position pass's load already (its multiplier, kept
        // in its first contact): each point's share of it comes off what the point may still take here.
        double face_load = 0.0;
        for (size_t m = f.first; m < f.last; ++m) face_load += std::max(contacts[m].normal_lambda, 0.0);
        const double slid =
            contacts[f.first].sticking ? 0.0 : std::abs(contacts[f.first].tangent_lambda) * inv_h;
        for (size_t m = f.first; m < f.last; ++m) {
            const Contact& c = contacts[m];
            if (!(c.normal_lambda > 0)) continue;
            const Vec2 n = c.normal;
            const Vec2 ra = now.rotate(c.body_a, a.angle, c.local_a),
                       rb = now.rotate(c.body_b, b.angle, c.local_b);
            const double vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
            // Normal impulse of the substep: the position pass's, with what the speed fix below adds or
            // takes.
            double pressed = c.normal_lambda * inv_h;
            if (!bounces(k, vn_pre, bounce_threshold)) {
                const double vn =
                    dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
                const double w =
                    generalized_inverse_mass(f.ia, ra, n) + generalized_inverse_mass(f.ib, rb, n);
                const double kept = resting_normal_speed(vn, vn_pre);
                if (vn != kept && w > 1e-12) {
                    push_pair(a, f.ia, ra, b, f.ib, rb, n * ((vn - kept) / w));
                    pressed = std::max(pressed + (vn - kept) / w, 0.0);
                }
            }

            if (c.sticking) continue;
            const Vec2 vr = point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb);
            const Vec2 vt = vr - n * dot(vr, n);
            const double speed = norm(vt);
            if (speed <= 1e-12) continue;
            const Vec2 t = vt / speed;
            const double wt = generalized_inverse_mass(f.ia, ra, t) + generalized_inverse_mass(f.ib, rb, t);
            if (wt <= 1e-12) continue;
            const double taken = slid * c.normal_lambda / face_load;
            const double j = std::min(speed / wt, std::max(k.mu_k * pressed - taken, 0.0));
            const Vec2 p = t * j;
            push_pair(a, f.ia, ra, b, f.ib, rb, p);
            friction_force[c.body_b] += p * inv_h;
            friction_force[c.body_a] -= p * inv_h;
        }
    }
    if (sweeps > 1)
        settle_resting_faces(contacts, bodies, pre_solve, inv, bounce_threshold, inv_h, sweeps - 1, held, now,
                             buf.faces);
}

}  // namespace kinora
