#include "physics/detail/contacts.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "collision/prepare_contacts.h"
#include "model/geometry.h"
#include "physics/detail/worker_pool.h"
#include "physics/solver_threads.h"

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

// Where a pass books the force pair of a face: into the category sums, or, for a static body while the faces
// of a colour are solved at once, into the face's share (many faces of a colour touch the same ground).
struct Ledger {
    std::vector<Vec2>* sums;
    Vec2* aside_a = nullptr;
    Vec2* aside_b = nullptr;
    // f on body b and −f on body a.
    void book(size_t a, size_t b, Vec2 f) const {
        if (aside_b)
            *aside_b += f;
        else
            (*sums)[b] += f;
        if (aside_a)
            *aside_a -= f;
        else
            (*sums)[a] -= f;
    }
};

// The support slots, with the same shares.
struct Offers {
    std::vector<std::optional<Vec2>>* slots;
    std::optional<Vec2>* aside_a = nullptr;
    std::optional<Vec2>* aside_b = nullptr;
    void offer_a(size_t a, Vec2 c) const { offer_support_normal(aside_a ? *aside_a : (*slots)[a], c); }
    void offer_b(size_t b, Vec2 c) const { offer_support_normal(aside_b ? *aside_b : (*slots)[b], c); }
};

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
                    const Ledger& normal_force) {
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
    normal_force.book(c.body_a, c.body_b, p * inv_h2);
}

// Both points of a two-point face corrected at once. One after the other, each push turns the body and
// moves the other point, and the iterations end with a slight tilt and a sideways slip of a body that
// should sit still. False (nothing changed) when a point is still apart or the joint correction would pull.
bool correct_face_normals(Contact& c0, Contact& c1, const Face& f, RotationCache& now, double inv_h2,
                          const Ledger& normal_force) {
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
        normal_force.book(cs[i]->body_a, cs[i]->body_b, p * inv_h2);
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
                      const Ledger& friction_force) {
    const double step = lambda - lead.tangent_lambda;
    if (step == 0.0) return;
    lead.tangent_lambda = lambda;
    const Vec2 p = Vec2{-lead.normal.y, lead.normal.x} * step;
    move_pair(f.a, f.ia, fp.ra, f.b, f.ib, fp.rb, p);
    friction_force.book(lead.body_a, lead.body_b, p * inv_h2);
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
               RotationCache& now, double mu_s, double inv_h2, const Ledger& friction_force) {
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
        set_face_tangent(lead, f, fp, kinetic, inv_h2, Ledger{&friction_force});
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
bool resting_face(const std::vector<Contact>& contacts, const Face& f,
                  const std::vector<BodyVelocity>& pre_solve, double bounce_threshold, double inv_h,
                  RotationCache& now, RestingFace& rf) {
    const ContactCoefficients k = contact_coefficients(f.a, f.b);
    const Contact* touching[2] = {nullptr, nullptr};
    rf = {};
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
    if (!at_rest || count == 0) return false;
    rf.first = f.first;
    rf.limit = k.mu_s * load * inv_h;
    rf.arm_a = length(touching[0]->local_a);
    rf.arm_b = length(touching[0]->local_b);
    rf.rows = settle_rows(touching, count, f, now);
    return true;
}

void resting_faces(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                   const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                   double bounce_threshold, double inv_h, RotationCache& now, std::vector<RestingFace>& out) {
    out.clear();
    RestingFace rf;
    for (size_t first = 0; first < contacts.size();) {
        const Face f = face_at(contacts, first, bodies, inv);
        first = f.last;
        if (resting_face(contacts, f, pre_solve, bounce_threshold, inv_h, now, rf)) out.push_back(rf);
    }
}

constexpr double kSettledSpeed = 1e-9;  // m/s: a millionth of what reads as moving

// One face's settling in a sweep; returns the speed change at its first point on either body, or 0 once
// `change` already exceeds kSettledSpeed (the sweep's verdict is made, and the rest need not be measured).
double settle_once(const RestingFace& rf, const Face& f, std::vector<double>& held, double change) {
    double target[2] = {0.0, 0.0};
    for (size_t i = 0; i < rf.rows.count; ++i) {
        const Vec2 ra = rf.rows.ra[i], rb = rf.rows.rb[i];
        const double vn = dot(point_velocity(f.a.vel, f.a.omega, ra) - point_velocity(f.b.vel, f.b.omega, rb),
                              rf.normal[i]);
        target[i] = resting_normal_speed(vn, rf.vn_pre[i]);
    }
    const BodyVelocity was_a{f.a.vel, f.a.omega}, was_b{f.b.vel, f.b.omega};
    if (rf.rows.count == 2) {
        settle_face(rf.rows, f, target, rf.limit, held[f.first]);
    } else {
        settle_point(rf.rows, f, target[0], rf.limit, held[f.first]);
    }
    if (change > kSettledSpeed) return change;
    return std::max({change, length(f.a.vel - was_a.vel), std::abs(f.a.omega - was_a.omega) * rf.arm_a,
                     length(f.b.vel - was_b.vel), std::abs(f.b.omega - was_b.omega) * rf.arm_b});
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
    resting_faces(contacts, bodies, pre_solve, inv, bounce_threshold, inv_h, now, faces);
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        double change = 0.0;
        for (const RestingFace& rf : faces)
            change = settle_once(rf, face_at(contacts, rf.first, bodies, inv), held, change);
        if (change <= kSettledSpeed) break;
    }
}

// For entries 0 … count − 1 (face_of(e): the face's first contact), the entry before and after each that
// moves the same body a or b, as 1 + its index (0: none). `back_a` and `back_b` may be null.
template <class FaceOf>
void link_waits(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, size_t count,
                FaceOf face_of, std::vector<uint32_t>& wait_a, std::vector<uint32_t>& wait_b,
                std::vector<uint32_t>* back_a, std::vector<uint32_t>* back_b) {
    thread_local std::vector<uint32_t> last;
    auto link = [&](size_t e, size_t body, uint32_t& wait) {
        if (bodies[body].is_static) {
            wait = 0;
            return;
        }
        wait = last[body];
        last[body] = static_cast<uint32_t>(e + 1);
    };
    wait_a.resize(count);
    wait_b.resize(count);
    last.assign(bodies.size(), 0);
    for (size_t e = 0; e < count; ++e) {
        const Contact& c = contacts[face_of(e)];
        link(e, c.body_a, wait_a[e]);
        link(e, c.body_b, wait_b[e]);
    }
    if (!back_a || !back_b) return;
    back_a->resize(count);
    back_b->resize(count);
    last.assign(bodies.size(), 0);
    for (size_t e = count; e-- > 0;) {
        const Contact& c = contacts[face_of(e)];
        link(e, c.body_a, (*back_a)[e]);
        link(e, c.body_b, (*back_b)[e]);
    }
}

// The same over coloured faces: the faces at rest of each colour, the colours in order. Whether a sweep
// changed a speed by more than kSettledSpeed does not depend on the order in which it is measured.
void settle_coloured_faces(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                           const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                           double bounce_threshold, double inv_h, uint32_t sweeps, std::vector<double>& held,
                           RotationCache& now, FaceColours& colours, WorkerPool* pool) {
    std::vector<RestingFace>& faces = colours.resting;
    faces.clear();
    RestingFace rf;
    for (const size_t first : colours.faces) {
        const Face f = face_at(contacts, first, bodies, inv);
        if (resting_face(contacts, f, pre_solve, bounce_threshold, inv_h, now, rf)) faces.push_back(rf);
    }
    if (pool)
        link_waits(
            contacts, bodies, faces.size(), [&](size_t e) { return faces[e].first; }, colours.resting_wait_a,
            colours.resting_wait_b, nullptr, nullptr);
    struct alignas(64) Change {
        double value = 0.0;
    };
    Change change[kMaxSolverThreads];
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        for (Change& c : change) c.value = 0.0;
        auto settle = [&](size_t e, unsigned part) {
            const RestingFace& face = faces[e];
            change[part].value =
                settle_once(face, face_at(contacts, face.first, bodies, inv), held, change[part].value);
        };
        if (pool) {
            pool->for_each_in_order(faces.size(), colours.resting_wait_a, colours.resting_wait_b, false,
                                    settle);
        } else {
            for (size_t e = 0; e < faces.size(); ++e) settle(e, 0);
        }
        double most = 0.0;
        for (const Change& c : change) most = std::max(most, c.value);
        if (most <= kSettledSpeed) break;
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

namespace {

// One face of the position pass: normal correction, support normals, static friction.
void solve_face_position(std::vector<Contact>& contacts, const Face& f, const FrictionAnchor& anchor,
                         RotationCache& now, double inv_h2, const Ledger& normal_force,
                         const Ledger& friction_force, const Offers& support) {
    const bool together =
        f.last - f.first == 2 &&
        correct_face_normals(contacts[f.first], contacts[f.first + 1], f, now, inv_h2, normal_force);
    for (size_t k = f.first; k < f.last; ++k) {
        Contact& c = contacts[k];
        if (!together) correct_normal(c, f, now, inv_h2, normal_force);
        if (!(c.normal_lambda > 0)) continue;
        if (c.normal.y < -kSupportMinUp) support.offer_a(c.body_a, -c.normal);
        if (c.normal.y > kSupportMinUp) support.offer_b(c.body_b, c.normal);
    }
    hold_face(contacts, f, anchor, now, contact_coefficients(f.a, f.b).mu_s, inv_h2, friction_force);
}

// The share of entry `e` of the colouring, emptied, with the ledgers that put a static body's bookings in it.
struct SharedBooks {
    Ledger normal, friction;
    Offers support;
};

SharedBooks books_aside(StaticShare& share, const Face& f, std::vector<Vec2>& normal_force,
                        std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support) {
    share = {};
    const bool sa = f.a.is_static, sb = f.b.is_static;
    share.aside[0] = sa;
    share.aside[1] = sb;
    return {Ledger{&normal_force, sa ? &share.normal[0] : nullptr, sb ? &share.normal[1] : nullptr},
            Ledger{&friction_force, sa ? &share.friction[0] : nullptr, sb ? &share.friction[1] : nullptr},
            Offers{&support, sa ? &share.support[0] : nullptr, sb ? &share.support[1] : nullptr}};
}

// Adds the shares kept aside to the static bodies, in the order the faces were solved.
void add_shares(const std::vector<Contact>& contacts, const FaceColours& colours, bool backward,
                std::vector<Vec2>* normal_force, std::vector<Vec2>& friction_force,
                std::vector<std::optional<Vec2>>* support) {
    const size_t count = colours.faces.size();
    for (size_t q = 0; q < count; ++q) {
        const size_t e = backward ? count - 1 - q : q;
        const StaticShare& share = colours.shares[e];
        if (!share.aside[0] && !share.aside[1]) continue;
        const Contact& lead = contacts[colours.faces[e]];
        const size_t body[2] = {lead.body_a, lead.body_b};
        for (int side = 0; side < 2; ++side) {
            if (!share.aside[side]) continue;
            if (normal_force) (*normal_force)[body[side]] += share.normal[side];
            friction_force[body[side]] += share.friction[side];
            if (support && share.support[side])
                offer_support_normal((*support)[body[side]], *share.support[side]);
        }
    }
}

}  // namespace

void colour_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceColours& out) {
    constexpr size_t kSerial = 64;  // faces that find none of the 64 colours free go last
    thread_local std::vector<uint64_t> used;
    thread_local std::vector<uint8_t> colour_of;
    used.assign(bodies.size(), 0);
    colour_of.clear();
    out.faces.clear();
    size_t groups = 0;
    for (size_t first = 0; first < contacts.size(); first = face_end(contacts, first)) {
        const Contact& c = contacts[first];
        const bool moves_a = !bodies[c.body_a].is_static, moves_b = !bodies[c.body_b].is_static;
        const uint64_t taken = (moves_a ? used[c.body_a] : 0) | (moves_b ? used[c.body_b] : 0);
        const size_t colour = taken == ~uint64_t{0} ? kSerial : static_cast<size_t>(std::countr_zero(~taken));
        if (colour < kSerial) {
            if (moves_a) used[c.body_a] |= uint64_t{1} << colour;
            if (moves_b) used[c.body_b] |= uint64_t{1} << colour;
        }
        colour_of.push_back(static_cast<uint8_t>(colour));
        out.faces.push_back(first);
        groups = std::max(groups, colour + 1);
    }
    // A stable counting sort: colour by colour, list order within a colour.
    out.begin.assign(groups + 1, 0);
    for (const uint8_t c : colour_of) ++out.begin[c + 1];
    for (size_t g = 0; g < groups; ++g) out.begin[g + 1] += out.begin[g];
    thread_local std::vector<size_t> fill, sorted;
    fill.assign(out.begin.begin(), out.begin.end() - 1);
    sorted.resize(out.faces.size());
    for (size_t i = 0; i < out.faces.size(); ++i) sorted[fill[colour_of[i]]++] = out.faces[i];
    out.faces.swap(sorted);
    out.shares.resize(out.faces.size());
    link_waits(
        contacts, bodies, out.faces.size(), [&](size_t e) { return out.faces[e]; }, out.wait_a, out.wait_b,
        &out.wait_back_a, &out.wait_back_b);
}

void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward, PoseRotations* rotations, FaceColours* colours,
                             WorkerPool* pool) {
    PoseRotations local;
    RotationCache& now = given_or_local(rotations, local, bodies.size()).now;
    if (colours && !colours->faces.empty()) {
        // Colour by colour; the faces of one colour move disjoint bodies and read only their own entries
        // of the rotation cache (static bodies' entries are primed and never rewritten).
        auto solve = [&](size_t e, unsigned) {
            const Face f = face_at(contacts, colours->faces[e], bodies, inv);
            const SharedBooks books =
                books_aside(colours->shares[e], f, normal_force, friction_force, support);
            solve_face_position(contacts, f, anchors[f.first], now, inv_h2, books.normal, books.friction,
                                books.support);
        };
        const size_t count = colours->faces.size();
        if (pool) {
            pool->for_each_in_order(count, backward ? colours->wait_back_a : colours->wait_a,
                                    backward ? colours->wait_back_b : colours->wait_b, backward, solve);
        } else {
            for (size_t q = 0; q < count; ++q) solve(backward ? count - 1 - q : q, 0);
        }
        add_shares(contacts, *colours, backward, &normal_force, friction_force, &support);
        return;
    }
    // The starts of the faces, kept from call to call for their capacity.
    thread_local std::vector<size_t> starts;
    starts.clear();
    for (size_t first = 0; first < contacts.size(); first = face_end(contacts, first))
        starts.push_back(first);
    for (size_t q = 0; q < starts.size(); ++q) {
        const Face f = face_at(contacts, starts[backward ? starts.size() - 1 - q : q], bodies, inv);
        solve_face_position(contacts, f, anchors[f.first], now, inv_h2, Ledger{&normal_force},
                            Ledger{&friction_force}, Offers{&support});
    }
}

namespace {

// One face of the velocity pass: restitution, the face settled at rest when it can be, else the resting
// normal speeds and dynamic friction. `held`: the friction impulse the face takes, for the sweeps.
void velocity_face(const std::vector<Contact>& contacts, const Face& f,
                   const std::vector<BodyVelocity>& pre_solve, double bounce_threshold, double inv_h,
                   RotationCache& now, const Ledger& friction_force, double& held) {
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
        if (settle_face(
                settle_rows(pair, 2, f, now), f, target,
                k.mu_s * (contacts[resting[0]].normal_lambda + contacts[resting[1]].normal_lambda) * inv_h,
                held))
            return;
    }

    // A sliding face has had kinetic friction of the position pass's load already (its multiplier, kept
    // in its first contact): each point's share of it comes off what the point may still take here.
    double face_load = 0.0;
    for (size_t m = f.first; m < f.last; ++m) face_load += std::max(contacts[m].normal_lambda, 0.0);
    const double slid = contacts[f.first].sticking ? 0.0 : std::abs(contacts[f.first].tangent_lambda) * inv_h;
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
            const double vn = dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
            const double w = generalized_inverse_mass(f.ia, ra, n) + generalized_inverse_mass(f.ib, rb, n);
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
        friction_force.book(c.body_a, c.body_b, p * inv_h);
    }
}

}  // namespace

void solve_contact_velocities(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h, uint32_t sweeps,
                              std::vector<Vec2>& friction_force, PoseRotations* rotations,
                              VelocityPassBuffers* buffers, FaceColours* colours, WorkerPool* pool) {
    PoseRotations local;
    RotationCache& now = given_or_local(rotations, local, bodies.size()).now;
    VelocityPassBuffers local_buffers;
    VelocityPassBuffers& buf = buffers ? *buffers : local_buffers;
    std::vector<double>& held = buf.held;
    held.assign(contacts.size(), 0.0);
    if (colours && !colours->faces.empty()) {
        // Colour by colour, as the position pass; the sweeps too, over the faces at rest of each colour.
        auto settle = [&](size_t e, unsigned) {
            const Face f = face_at(contacts, colours->faces[e], bodies, inv);
            StaticShare& share = colours->shares[e];
            share = {};
            share.aside[0] = f.a.is_static;
            share.aside[1] = f.b.is_static;
            const Ledger ledger{&friction_force, f.a.is_static ? &share.friction[0] : nullptr,
                                f.b.is_static ? &share.friction[1] : nullptr};
            velocity_face(contacts, f, pre_solve, bounce_threshold, inv_h, now, ledger, held[f.first]);
        };
        if (pool) {
            pool->for_each_in_order(colours->faces.size(), colours->wait_a, colours->wait_b, false, settle);
        } else {
            for (size_t e = 0; e < colours->faces.size(); ++e) settle(e, 0);
        }
        add_shares(contacts, *colours, false, nullptr, friction_force, nullptr);
        if (sweeps > 1)
            settle_coloured_faces(contacts, bodies, pre_solve, inv, bounce_threshold, inv_h, sweeps - 1, held,
                                  now, *colours, pool);
        return;
    }
    for (size_t first = 0; first < contacts.size();) {
        const Face f = face_at(contacts, first, bodies, inv);
        first = f.last;
        velocity_face(contacts, f, pre_solve, bounce_threshold, inv_h, now, Ledger{&friction_force},
                      held[f.first]);
    }
    if (sweeps > 1)
        settle_resting_faces(contacts, bodies, pre_solve, inv, bounce_threshold, inv_h, sweeps - 1, held, now,
                             buf.faces);
}

}  // namespace kinora
