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

// Runs body over [0, count): on `ranges` when given, else at once (without wrapping it in a function object,
// which for a body of many references means an allocation).
template <class Body>
void over(const ForRanges* ranges, size_t count, Body&& body) {
    if (ranges)
        (*ranges)(count, body);
    else
        body(size_t{0}, count);
}

// R(angle)·v of a solver body, from its turn (brought to its angle first).
[[gnu::always_inline]] inline Vec2 turned(SolverBody& s, Vec2 v) {
    const Turn& t = turn_to(s.turn, s.angle, s.follow);
    return {v.x * t.cos - v.y * t.sin, v.x * t.sin + v.y * t.cos};
}

// Inverse mass felt at lever arm r along the unit direction n.
[[gnu::always_inline]] inline double felt_mass(const SolverBody& s, Vec2 r, Vec2 n) {
    const double rn = cross(r, n);
    return s.im + rn * rn * s.ii;
}

void move_pair(SolverBody& a, Vec2 ra, SolverBody& b, Vec2 rb, Vec2 p) {
    if (!a.fixed) {
        a.pos -= p * a.im;
        a.angle -= cross(ra, p) * a.ii;
    }
    if (!b.fixed) {
        b.pos += p * b.im;
        b.angle += cross(rb, p) * b.ii;
    }
}

void push_pair(SolverBody& a, Vec2 ra, SolverBody& b, Vec2 rb, Vec2 p) {
    if (!a.fixed) {
        a.vel -= p * a.im;
        a.omega -= cross(ra, p) * a.ii;
    }
    if (!b.fixed) {
        b.vel += p * b.im;
        b.omega += cross(rb, p) * b.ii;
    }
}

Vec2 point_velocity(Vec2 vel, double omega, Vec2 r) { return vel + cross(omega, r); }

// Where a pass books the force pair of a face: into the category sums, or, for a static body while the faces
// of a colour are solved at once, into the face's share (many of them touch the same ground).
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

// The contacts of one face with its two bodies and their coefficients.
struct Face {
    size_t first, last;
    SolverBody& a;
    SolverBody& b;
    const ContactCoefficients& k;
};

[[gnu::always_inline]] inline Face face_at(ContactSolve& s, size_t face) {
    const SolverFace& f = s.faces[face];
    return {f.first, f.last, s.bodies[f.a], s.bodies[f.b], f.k};
}

// Normal correction of one contact: its whole remaining violation, and back down to zero overlap when an
// earlier push of this substep went further than the contact now needs. Without that give-back, the push of
// one corner of a face, undone by the turn that the other corner's push causes, lifts the body off its
// support and sets it rocking.
void correct_normal(Contact& c, const Face& f, double inv_h2, const Ledger& normal_force) {
    const Vec2 n = c.normal;
    const Vec2 pa = f.a.pos + turned(f.a, c.local_a);
    const Vec2 pb = f.b.pos + turned(f.b, c.local_b);
    const double violation = dot(pa - pb, n) - c.allowance;
    if (!(violation > 0 || (violation < 0 && c.normal_lambda > 0))) return;
    const Vec2 ra = pa - f.a.pos, rb = pb - f.b.pos;
    const double w = felt_mass(f.a, ra, n) + felt_mass(f.b, rb, n);
    if (w <= 1e-12) return;
    const double lambda = std::max(c.normal_lambda + violation / w, 0.0);
    const Vec2 p = n * (lambda - c.normal_lambda);
    c.normal_lambda = lambda;
    move_pair(f.a, ra, f.b, rb, p);
    normal_force.book(c.body_a, c.body_b, p * inv_h2);
}

// Both points of a two-point face corrected at once. One after the other, each push turns the body and
// moves the other point, and the iterations end with a slight tilt and a sideways slip of a body that
// should sit still. False (nothing changed) when a point is still apart or the joint correction would pull.
bool correct_face_normals(Contact& c0, Contact& c1, const Face& f, double inv_h2,
                          const Ledger& normal_force) {
    Contact* cs[2] = {&c0, &c1};
    Vec2 ra[2], rb[2];
    double violation[2];
    for (int i = 0; i < 2; ++i) {
        const Contact& c = *cs[i];
        const Vec2 pa = f.a.pos + turned(f.a, c.local_a);
        const Vec2 pb = f.b.pos + turned(f.b, c.local_b);
        ra[i] = pa - f.a.pos;
        rb[i] = pb - f.b.pos;
        violation[i] = dot(pa - pb, c.normal) - c.allowance;
    }
    const bool active0 = violation[0] > 0 || c0.normal_lambda > 0;
    const bool active1 = violation[1] > 0 || c1.normal_lambda > 0;
    if (!active0 && !active1) return true;
    if (!(active0 && active1)) return false;  // a point still apart may stay apart
    const Vec2 n = c0.normal;
    const double arm_a[2] = {cross(ra[0], n), cross(ra[1], n)}, arm_b[2] = {cross(rb[0], n), cross(rb[1], n)};
    double k[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j)
            k[i][j] = f.a.im + f.b.im + f.a.ii * arm_a[i] * arm_a[j] + f.b.ii * arm_b[i] * arm_b[j];
    }
    const double det = k[0][0] * k[1][1] - k[0][1] * k[1][0];
    if (!(std::abs(det) > 1e-9 * k[0][0] * k[1][1])) return false;
    const double d0 = (k[1][1] * violation[0] - k[0][1] * violation[1]) / det;
    const double d1 = (k[0][0] * violation[1] - k[1][0] * violation[0]) / det;
    if (!(c0.normal_lambda + d0 >= 0 && c1.normal_lambda + d1 >= 0)) return false;
    const double delta[2] = {d0, d1};
    // Both corrections as one move of each body.
    Vec2 p{};
    double turn_a = 0.0, turn_b = 0.0;
    for (int i = 0; i < 2; ++i) {
        cs[i]->normal_lambda += delta[i];
        const Vec2 pi = n * delta[i];
        p += pi;
        turn_a += cross(ra[i], pi);
        turn_b += cross(rb[i], pi);
        normal_force.book(cs[i]->body_a, cs[i]->body_b, pi * inv_h2);
    }
    if (!f.a.fixed) {
        f.a.pos -= p * f.a.im;
        f.a.angle -= turn_a * f.a.ii;
    }
    if (!f.b.fixed) {
        f.b.pos += p * f.b.im;
        f.b.angle += turn_b * f.b.ii;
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

FacePoint face_point(const std::vector<Contact>& contacts, const Face& f) {
    FacePoint out;
    Vec2 pa{}, pb{};
    for (size_t k = f.first; k < f.last; ++k) {
        const Contact& c = contacts[k];
        if (!(c.normal_lambda > 0)) continue;
        pa += turned(f.a, c.local_a);
        pb += turned(f.b, c.local_b);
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
    move_pair(f.a, fp.ra, f.b, fp.rb, p);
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
double anchored_slip(const Contact& lead, SolverBody& a, SolverBody& b, const FrictionAnchor& anchor) {
    const Vec2 held_a = a.pos + turned(a, anchor.local_a);
    const Vec2 held_b = b.pos + turned(b, anchor.local_b);
    return dot(held_a - held_b - turned(b, anchor.offset_b), Vec2{-lead.normal.y, lead.normal.x});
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
void hold_face(std::vector<Contact>& contacts, const Face& f, const FrictionAnchor& anchor, double inv_h2,
               const Ledger& friction_force) {
    bool touching = false;
    for (size_t k = f.first; k < f.last && !touching; ++k) touching = contacts[k].normal_lambda > 0;
    if (!touching) return;
    Contact& lead = contacts[f.first];
    const Vec2 t{-lead.normal.y, lead.normal.x};
    const double slip = anchored_slip(lead, f.a, f.b, anchor);
    if (std::abs(slip) <= 1e-12) {
        set_sticking(contacts, f, true);
        return;
    }
    // The face's mean point only for a face that slipped: many hold to the last bit already.
    const FacePoint fp = face_point(contacts, f);
    const double wt = felt_mass(f.a, fp.ra, t) + felt_mass(f.b, fp.rb, t);
    if (wt <= 1e-12) return;
    const double wanted = lead.tangent_lambda + slip / wt;
    const double limit = f.k.mu_s * (fp.load + anchor.prior_load);
    const double held = std::clamp(wanted, -limit - anchor.prior_tangent, limit - anchor.prior_tangent);
    set_sticking(contacts, f, held == wanted);
    set_face_tangent(lead, f, fp, held, inv_h2, friction_force);
}

}  // namespace

void ContactSolve::begin(const std::vector<Contact>& contacts, const std::vector<Body>& list,
                         const std::vector<InverseMass>& inv, RotationCache* turns) {
    build_faces(contacts, list);
    load(list, inv, turns, nullptr, false);
}

void ContactSolve::load(const std::vector<Body>& list, const std::vector<InverseMass>& inv,
                        RotationCache* turns, const ForRanges* ranges, bool exact,
                        const RotationCache* known) {
    bodies.resize(list.size());
    if (known && known->size() < list.size()) known = nullptr;
    over(ranges, list.size(),
         [&](size_t begin, size_t end) { load_range(list, inv, turns, exact, known, begin, end); });
}

void ContactSolve::load_range(const std::vector<Body>& list, const std::vector<InverseMass>& inv,
                              RotationCache* turns, bool exact, const RotationCache* known, size_t first,
                              size_t last) {
    for (size_t i = first; i < last; ++i) {
        const Body& b = list[i];
        SolverBody& s = bodies[i];
        s.pos = b.pos;
        s.angle = b.angle;
        s.vel = b.vel;
        s.omega = b.omega;
        s.im = inv[i].mass;
        s.ii = inv[i].inertia;
        s.fixed = b.is_static;
        s.follow = turns && turns->follows();
        s.turn = !turns   ? Turn{}
                 : !exact ? turns->turn(i)
                 : known  ? exact_turn(b.angle, known->turn(i))
                          : exact_turn(b.angle);
    }
}

void ContactSolve::build_faces(const std::vector<Contact>& contacts, const std::vector<Body>& list) {
    faces.clear();
    for (size_t first = 0; first < contacts.size();) {
        const size_t last = face_end(contacts, first);
        const Contact& lead = contacts[first];
        faces.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last),
                         static_cast<uint32_t>(lead.body_a), static_cast<uint32_t>(lead.body_b),
                         contact_coefficients(list[lead.body_a], list[lead.body_b])});
        first = last;
    }
}

void ContactSolve::reload_poses(const std::vector<Body>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        bodies[i].pos = list[i].pos;
        bodies[i].angle = list[i].angle;
    }
}

void ContactSolve::reload_motion(const std::vector<Body>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        SolverBody& s = bodies[i];
        s.pos = list[i].pos;
        s.angle = list[i].angle;
        s.vel = list[i].vel;
        s.omega = list[i].omega;
    }
}

void ContactSolve::store_poses(std::vector<Body>& list) const {
    for (size_t i = 0; i < list.size(); ++i) {
        if (bodies[i].fixed) continue;
        list[i].pos = bodies[i].pos;
        list[i].angle = bodies[i].angle;
    }
}

void ContactSolve::store_poses(std::vector<Body>& list, RotationCache& exact, const ForRanges* ranges) const {
    exact.size_for(list.size());
    over(ranges, list.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (!bodies[i].fixed) {
                list[i].pos = bodies[i].pos;
                list[i].angle = bodies[i].angle;
            }
            // A static body keeps its angle: its turn of the last substep stands.
            exact.turn(i) = exact_turn(list[i].angle, exact.turn(i));
        }
    });
}

void ContactSolve::store_speeds(std::vector<Body>& list) const {
    for (size_t i = 0; i < list.size(); ++i) {
        if (bodies[i].fixed) continue;
        list[i].vel = bodies[i].vel;
        list[i].omega = bodies[i].omega;
    }
}

void ContactSolve::store_turns(RotationCache& turns) const {
    for (size_t i = 0; i < bodies.size(); ++i) turns.turn(i) = bodies[i].turn;
}

void ContactSolve::take_sums(const std::vector<Vec2>* normal, const std::vector<Vec2>& friction,
                             const std::vector<std::optional<Vec2>>* support) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        SolverBody& s = bodies[i];
        if (s.fixed) continue;
        if (normal) s.normal_sum = (*normal)[i];
        s.friction_sum = friction[i];
        if (support) s.support = (*support)[i];
    }
}

void ContactSolve::give_sums(std::vector<Vec2>* normal, std::vector<Vec2>& friction,
                             std::vector<std::optional<Vec2>>* support) const {
    for (size_t i = 0; i < bodies.size(); ++i) {
        const SolverBody& s = bodies[i];
        if (s.fixed) continue;
        if (normal) (*normal)[i] = s.normal_sum;
        friction[i] = s.friction_sum;
        if (support) (*support)[i] = s.support;
    }
}

void release_sliding_contacts(ContactSolve& solve, std::vector<Contact>& contacts,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h2, std::vector<Vec2>& friction_force) {
    for (size_t face = 0; face < solve.faces.size(); ++face) {
        const Face f = face_at(solve, face);
        Contact& lead = contacts[f.first];
        if (lead.tangent_lambda == 0.0 || lead.sticking) continue;
        const ContactCoefficients& k = f.k;
        bool bouncing = false;
        for (size_t m = f.first; m < f.last && k.restitution > 0 && !bouncing; ++m) {
            const Contact& c = contacts[m];
            bouncing =
                c.normal_lambda > 0 &&
                bounces(k, pre_solve_approach(c, turned(f.a, c.local_a), turned(f.b, c.local_b), pre_solve),
                        bounce_threshold);
        }
        const FacePoint fp = face_point(contacts, f);
        // The multiplier that would stop the slip, within what kinetic friction takes of this substep's load.
        // An impact is left whole to the velocity pass, which bounces it and takes its friction.
        double kinetic = 0.0;
        const Vec2 t{-lead.normal.y, lead.normal.x};
        const double wt = felt_mass(f.a, fp.ra, t) + felt_mass(f.b, fp.rb, t);
        if (!bouncing && fp.touching > 0 && wt > 1e-12) {
            const double limit = k.mu_k * fp.load;
            kinetic = std::clamp(lead.tangent_lambda + anchored_slip(lead, f.a, f.b, anchors[f.first]) / wt,
                                 -limit, limit);
        }
        set_face_tangent(lead, f, fp, kinetic, inv_h2, Ledger{&friction_force});
    }
}

void release_sliding_contacts(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<FrictionAnchor>& anchors,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h2, std::vector<Vec2>& friction_force,
                              PoseRotations* rotations) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inv, rotations ? &rotations->now : nullptr);
    release_sliding_contacts(solve, contacts, anchors, pre_solve, bounce_threshold, inv_h2, friction_force);
    solve.store_poses(bodies);
    if (rotations) solve.store_turns(rotations->now);
}

namespace {

// The velocity rebuilt from the pose change also carries the push-out of this substep's overlap, which is
// no motion of the bodies: a contact that does not bounce keeps at most the separating speed it had before
// the solve, and approaches no further. Without this, resting bodies rock and overlapping ones fly apart.
double resting_normal_speed(double vn, double vn_pre) { return std::clamp(vn, std::min(vn_pre, 0.0), 0.0); }

// The 3 × 3 system m·x = r solved by Cramer's rule: each x[c] is the determinant of m with column c
// replaced by r, over det m. The 2 × 2 minors that hang on m alone are worked out once per face and
// substep (Cramer3), the rest per solve, with the operations of the full expansion in their order.
void prepare_cramer(const double m[3][3], Cramer3& c) {
    c.m11_22 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m10_22 = m[1][0] * m[2][2] - m[1][2] * m[2][0];
    c.m10_21 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.det = m[0][0] * c.m11_22 - m[0][1] * c.m10_22 + m[0][2] * c.m10_21;
    double scale = 0.0;
    for (int i = 0; i < 3; ++i) scale = std::max(scale, std::abs(m[i][i]));
    c.regular = std::abs(c.det) > 1e-9 * scale * scale * scale;
    c.inv_det = 1.0 / c.det;
}

// False when the system is (nearly) singular.
bool solve3(const double m[3][3], const Cramer3& c, const double r[3], double x[3]) {
    if (!c.regular) return false;
    x[0] = (r[0] * c.m11_22 - m[0][1] * (r[1] * m[2][2] - m[1][2] * r[2]) +
            m[0][2] * (r[1] * m[2][1] - m[1][1] * r[2])) *
           c.inv_det;
    x[1] = (m[0][0] * (r[1] * m[2][2] - m[1][2] * r[2]) - r[0] * c.m10_22 +
            m[0][2] * (m[1][0] * r[2] - r[1] * m[2][0])) *
           c.inv_det;
    x[2] = (m[0][0] * (m[1][1] * r[2] - r[1] * m[2][1]) - m[0][1] * (m[1][0] * r[2] - r[1] * m[2][0]) +
            r[0] * c.m10_21) *
           c.inv_det;
    return true;
}

SettleRows settle_rows(const Contact* const touching[2], size_t count, const Face& f) {
    SettleRows s;
    s.count = count;
    const Vec2 n = touching[0]->normal, t{-n.y, n.x};
    for (size_t i = 0; i < count; ++i) {
        s.ra[i] = turned(f.a, touching[i]->local_a);
        s.rb[i] = turned(f.b, touching[i]->local_b);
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
    double arm_a[3], arm_b[3];  // each row's lever arm across its direction, on either body
    for (size_t i = 0; i < rows; ++i) {
        arm_a[i] = cross(s.ra[i], s.dir[i]);
        arm_b[i] = cross(s.rb[i], s.dir[i]);
    }
    const double im = f.a.im + f.b.im;
    for (size_t i = 0; i < rows; ++i) {
        for (size_t m = 0; m < rows; ++m)
            s.k[i][m] =
                im * dot(s.dir[i], s.dir[m]) + f.a.ii * arm_a[i] * arm_a[m] + f.b.ii * arm_b[i] * arm_b[m];
    }
    if (count == 2) prepare_cramer(s.k, s.cramer);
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
    if (!solve3(s.k, s.cramer, r, j) || !(std::abs(held + j[2]) <= limit)) return false;
    // The three impulses as one change of each body's speed.
    Vec2 p{};
    double turn_a = 0.0, turn_b = 0.0;
    for (int i = 0; i < 3; ++i) {
        const Vec2 pi = s.dir[i] * j[i];
        p += pi;
        turn_a += cross(s.ra[i], pi);
        turn_b += cross(s.rb[i], pi);
    }
    if (!f.a.fixed) {
        f.a.vel -= p * f.a.im;
        f.a.omega -= turn_a * f.a.ii;
    }
    if (!f.b.fixed) {
        f.b.vel += p * f.b.im;
        f.b.omega += turn_b * f.b.ii;
    }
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
    push_pair(f.a, s.ra[0], f.b, s.rb[0], s.dir[0] * jn + s.dir[1] * jt);
    held += jt;
    return true;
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
        settle_face(rf.rows, f, target, rf.limit, held[rf.held]);
    } else {
        settle_point(rf.rows, f, target[0], rf.limit, held[rf.held]);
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
// `faces`: the faces at rest in contact order, as the velocity pass found them.
void settle_resting_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held,
                          const std::vector<RestingFace>& faces) {
    for (uint32_t sweep = 0; sweep < sweeps && !faces.empty(); ++sweep) {
        double change = 0.0;
        for (const RestingFace& rf : faces) change = settle_once(rf, face_at(solve, rf.face), held, change);
        if (change <= kSettledSpeed) break;
    }
}

// The same over grouped faces: the faces at rest of each group (the velocity pass's, from the group's
// first entry on), the groups in order. Whether a sweep changed a speed by more than kSettledSpeed does not
// depend on the order in which it is measured.
void settle_grouped_faces(ContactSolve& solve, uint32_t sweeps, std::vector<double>& held, FaceGroups& groups,
                          WorkerPool* pool) {
    const std::vector<RestingFace>& faces = groups.resting;
    const size_t count = groups.group_begin.size() - 1;
    bool any = false;
    for (size_t g = 0; g < count && !any; ++g) any = groups.resting_end[g] > groups.group_begin[g];
    struct alignas(64) Change {
        double value = 0.0;
    };
    Change change[kMaxSolverThreads];
    for (uint32_t sweep = 0; sweep < sweeps && any; ++sweep) {
        for (Change& c : change) c.value = 0.0;
        auto settle = [&](size_t g, unsigned part) {
            double& most = change[part].value;
            for (uint32_t r = groups.group_begin[g]; r < groups.resting_end[g]; ++r)
                most = settle_once(faces[r], face_at(solve, faces[r].face), held, most);
        };
        if (pool) {
            pool->run_schedule(groups.forward, settle);
        } else {
            for (size_t g = 0; g < count; ++g) settle(g, 0);
        }
        double most = 0.0;
        for (const Change& c : change) most = std::max(most, c.value);
        if (most <= kSettledSpeed) break;
    }
}

// Slip of a face away from its anchor, as anchored_slip, for a pass over the bodies themselves.
double slip_of_bodies(const Contact& lead, const Body& a, const Body& b, const FrictionAnchor& anchor,
                      RotationCache& now) {
    const Vec2 held_a = a.pos + now.rotate(lead.body_a, a.angle, anchor.local_a);
    const Vec2 held_b = b.pos + now.rotate(lead.body_b, b.angle, anchor.local_b);
    return dot(held_a - held_b - now.rotate(lead.body_b, b.angle, anchor.offset_b),
               Vec2{-lead.normal.y, lead.normal.x});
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

namespace {

// The faces of a contact list, as ContactSolve::begin finds them.
std::vector<SolverFace> faces_of(const std::vector<Contact>& contacts, const std::vector<Body>& bodies) {
    ContactSolve solve;
    solve.build_faces(contacts, bodies);
    return std::move(solve.faces);
}

// The first entry of a list in ascending body pairs whose pair is not below (a, b).
template <class List>
typename List::const_iterator first_of_pair(const List& list, size_t a, size_t b) {
    return std::lower_bound(list.begin(), list.end(), std::pair{a, b},
                            [](const auto& entry, const std::pair<size_t, size_t>& pair) {
                                return std::pair{entry.a, entry.b} < pair;
                            });
}

}  // namespace

namespace {

// The anchor of one face (anchor_faces), `turns` holding the start poses' rotations.
void anchor_face(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                 const std::vector<BodyPose>& start, const HeldFaces& held,
                 std::vector<FrictionAnchor>& anchors, const SolverFace& face, RotationCache& turns) {
    const size_t first = face.first, last = face.last;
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
    const Vec2 normal_b = turns.unrotate(lead.body_b, pb.angle, lead.normal);
    for (auto h = first_of_pair(held, lead.body_a, lead.body_b);
         h != held.end() && h->a == lead.body_a && h->b == lead.body_b; ++h) {
        if (h->id_a != bodies[lead.body_a].id || h->id_b != bodies[lead.body_b].id) break;
        if (!(dot(h->normal_b, normal_b) > 0.999)) continue;
        offset -= Vec2{-lead.normal.y, lead.normal.x} * h->slip;
        k.prior_tangent = h->tangent;
        k.prior_load = h->load;
        break;
    }
    k.offset_b = turns.unrotate(lead.body_b, pb.angle, offset);
}

// A resting face's points move by micrometres from substep to substep; a toothed pair touches on faces of one
// normal a tooth apart, which must not stand in for each other.
constexpr double kSameFace = 1e-3;  // m, between the faces' mean points

// The allowance of one face's contacts (limit_allowances), with its entry of the new list.
void limit_face(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                const FaceAllowances& kept, const SolverFace& face, FaceAllowance& now) {
    const size_t first = face.first, last = face.last;
    const Contact& lead = contacts[first];
    const Body& a = bodies[lead.body_a];
    const Body& b = bodies[lead.body_b];
    Vec2 local_b{};
    for (size_t m = first; m < last; ++m) local_b += contacts[m].local_b;
    local_b = local_b * (1.0 / static_cast<double>(last - first));
    // Both lists run in ascending body pairs; a pair may touch on several faces.
    for (auto k = first_of_pair(kept, lead.body_a, lead.body_b);
         k != kept.end() && k->a == lead.body_a && k->b == lead.body_b; ++k) {
        if (k->id_a != a.id || k->id_b != b.id) break;
        if (!(dot(k->normal, lead.normal) > 0.999) || !(length(k->local_b - local_b) < kSameFace)) continue;
        const double shrunk = std::max(k->allowance - share, 0.0);
        for (size_t m = first; m < last; ++m) {
            Contact& c = contacts[m];
            // What a push-out of another pair sank into this face is old overlap like the rest. And the face
            // is never asked for more than the slop at once: what the solver removes becomes speed (2 mm is
            // 3.8 m/s at 32 substeps), while deeper overlap goes to the push-out, which keeps speeds as they
            // are.
            const double floor = std::max(c.allowance - (kOverlapSlop - share), 0.0);
            c.allowance = std::max(std::min(c.allowance, shrunk + c.pushed_in), floor);
        }
        break;
    }
    double allowance = 0.0;
    for (size_t m = first; m < last; ++m) allowance = std::max(allowance, contacts[m].allowance);
    now = {lead.body_a, lead.body_b, a.id, b.id, lead.normal, local_b, allowance};
}

}  // namespace

void anchor_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                  const std::vector<BodyPose>& start, const HeldFaces& held,
                  std::vector<FrictionAnchor>& anchors) {
    const std::vector<SolverFace> faces = faces_of(contacts, bodies);
    anchors.resize(contacts.size());
    RotationCache turns;  // of the start poses
    turns.size_for(bodies.size());
    for (const SolverFace& face : faces) anchor_face(contacts, bodies, start, held, anchors, face, turns);
}

void limit_allowances(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                      FaceAllowances& kept) {
    const std::vector<SolverFace> faces = faces_of(contacts, bodies);
    FaceAllowances now(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) limit_face(contacts, bodies, share, kept, faces[f], now[f]);
    kept.swap(now);
}

void prepare_faces(std::vector<Contact>& contacts, const std::vector<Body>& bodies, double share,
                   FaceAllowances& kept, const std::vector<BodyPose>& start, const HeldFaces& held,
                   std::vector<FrictionAnchor>& anchors, const std::vector<SolverFace>& faces,
                   FaceAllowances& now, RotationCache& start_turns, const ForRanges* ranges) {
    anchors.resize(contacts.size());
    now.resize(faces.size());
    over(ranges, faces.size(), [&](size_t begin, size_t end) {
        for (size_t f = begin; f < end; ++f) {
            limit_face(contacts, bodies, share, kept, faces[f], now[f]);
            anchor_face(contacts, bodies, start, held, anchors, faces[f], start_turns);
        }
    });
    kept.swap(now);
}

void keep_held_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<FrictionAnchor>& anchors, HeldFaces& held,
                     const std::vector<SolverFace>& faces, RotationCache& turns, std::vector<char>& holds,
                     const ForRanges* ranges) {
    // Every face's record in its place, then the held ones in order.
    held.resize(faces.size());
    holds.resize(faces.size());
    over(ranges, faces.size(), [&](size_t begin, size_t end) {
        for (size_t face = begin; face < end; ++face) {
            const size_t first = faces[face].first, last = faces[face].last;
            const auto from = contacts.begin() + static_cast<std::ptrdiff_t>(first);
            const auto to = contacts.begin() + static_cast<std::ptrdiff_t>(last);
            const auto touching =
                std::find_if(from, to, [](const Contact& c) { return c.normal_lambda > 0; });
            holds[face] = touching != to && touching->sticking;
            if (!holds[face]) continue;
            const Contact& lead = contacts[first];
            const Body& a = bodies[lead.body_a];
            const Body& b = bodies[lead.body_b];
            double load = 0.0;
            for (auto c = from; c != to; ++c) load += std::max(c->normal_lambda, 0.0);
            held[face] = {lead.body_a,
                          lead.body_b,
                          a.id,
                          b.id,
                          turns.unrotate(lead.body_b, b.angle, lead.normal),
                          slip_of_bodies(lead, a, b, anchors[first], turns),
                          lead.tangent_lambda,
                          load};
        }
    });
    size_t kept = 0;
    for (size_t face = 0; face < faces.size(); ++face) {
        if (holds[face]) held[kept++] = held[face];
    }
    held.resize(kept);
}

void keep_held_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies,
                     const std::vector<FrictionAnchor>& anchors, HeldFaces& held) {
    RotationCache turns;
    turns.size_for(bodies.size());
    std::vector<char> holds;
    keep_held_faces(contacts, bodies, anchors, held, faces_of(contacts, bodies), turns, holds, nullptr);
}

namespace {

// One face of the position pass: normal correction, support normals, static friction.
void solve_face_position(std::vector<Contact>& contacts, const Face& f, const FrictionAnchor& anchor,
                         double inv_h2, const Ledger& normal_force, const Ledger& friction_force,
                         const Offers& support) {
    const bool together =
        f.last - f.first == 2 &&
        correct_face_normals(contacts[f.first], contacts[f.first + 1], f, inv_h2, normal_force);
    for (size_t k = f.first; k < f.last; ++k) {
        Contact& c = contacts[k];
        if (!together) correct_normal(c, f, inv_h2, normal_force);
        if (!(c.normal_lambda > 0)) continue;
        if (c.normal.y < -kSupportMinUp) support.offer_a(c.body_a, -c.normal);
        if (c.normal.y > kSupportMinUp) support.offer_b(c.body_b, c.normal);
    }
    hold_face(contacts, f, anchor, inv_h2, friction_force);
}

// The ledgers of entry `e` of the grouping: a static body's bookings go to the entry's share, emptied here,
// and, `on_bodies` (the faces on several threads), a moving body's to its solver body (take_sums).
struct SharedBooks {
    Ledger normal, friction;
    Offers support;
};

SharedBooks books_aside(FaceGroups& groups, uint32_t e, const Face& f, std::vector<Vec2>& normal_force,
                        std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                        bool on_bodies, uint32_t iteration = 0) {
    // Per side: where its normal force, friction and support offers go; null: the lists.
    struct Side {
        Vec2* normal = nullptr;
        Vec2* friction = nullptr;
        std::optional<Vec2>* support = nullptr;
    };
    Side side[2];
    SolverBody* body[2] = {&f.a, &f.b};
    StaticShare* share = nullptr;
    if (groups.share_of[e] != FaceGroups::kNoShare) {
        share = &groups.shares[iteration * groups.shared.size() + groups.share_of[e]];
        *share = {};
    }
    for (int k = 0; k < 2; ++k) {
        if (share && body[k]->fixed) {
            share->aside[k] = true;
            side[k] = {&share->normal[k], &share->friction[k], &share->support[k]};
        } else if (on_bodies) {
            side[k] = {&body[k]->normal_sum, &body[k]->friction_sum, &body[k]->support};
        }
    }
    return {Ledger{&normal_force, side[0].normal, side[1].normal},
            Ledger{&friction_force, side[0].friction, side[1].friction},
            Offers{&support, side[0].support, side[1].support}};
}

// No support slots: the velocity pass offers none.
std::vector<std::optional<Vec2>>& support_none() {
    thread_local std::vector<std::optional<Vec2>> none;
    return none;
}

// Adds the shares kept aside to the static bodies, in the order the faces were solved.
void add_shares(const std::vector<Contact>& contacts, const FaceGroups& groups, bool backward,
                std::vector<Vec2>* normal_force, std::vector<Vec2>& friction_force,
                std::vector<std::optional<Vec2>>* support, uint32_t iteration = 0) {
    const size_t count = groups.shared.size();
    for (size_t q = 0; q < count; ++q) {
        const size_t k = backward ? count - 1 - q : q;
        const StaticShare& share = groups.shares[iteration * count + k];
        const Contact& lead = contacts[groups.faces[groups.shared[k]]];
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

size_t face_group_size(size_t faces) { return std::clamp<size_t>(faces / 48, 8, 64); }

namespace {

// For every group, the last group before it (after it, for the backward direction) that moves each of its
// bodies, as ranges of `waits`.
void link_groups(const ContactSolve& solve, const FaceGroups& groups, bool backward,
                 std::vector<uint32_t>& begin, std::vector<uint32_t>& waits) {
    constexpr uint32_t kNone = ~uint32_t{0};
    thread_local std::vector<uint32_t> last, seen, start, found;
    const size_t count = groups.group_begin.size() - 1;
    last.assign(solve.bodies.size(), kNone);
    seen.assign(solve.bodies.size(), kNone);
    start.assign(count + 1, 0);
    found.clear();
    begin.assign(count + 1, 0);
    for (size_t q = 0; q < count; ++q) {
        const uint32_t g = static_cast<uint32_t>(backward ? count - 1 - q : q);
        start[g] = static_cast<uint32_t>(found.size());
        auto bodies_of = [&](auto&& visit) {
            for (uint32_t e = groups.group_begin[g]; e < groups.group_begin[g + 1]; ++e) {
                const SolverFace& f = solve.faces[groups.face_of[e]];
                for (const uint32_t body : {f.a, f.b}) {
                    if (!solve.bodies[body].fixed) visit(body);
                }
            }
        };
        bodies_of([&](uint32_t body) {
            if (seen[body] == g) return;
            seen[body] = g;
            const uint32_t before = last[body];
            if (before == kNone) return;
            for (size_t w = start[g]; w < found.size(); ++w) {
                if (found[w] == before) return;
            }
            found.push_back(before);
        });
        bodies_of([&](uint32_t body) { last[body] = g; });
        begin[g + 1] = static_cast<uint32_t>(found.size()) - start[g];
    }
    for (size_t g = 0; g < count; ++g) begin[g + 1] += begin[g];
    waits.resize(found.size());
    for (size_t g = 0; g < count; ++g) {
        std::copy(found.begin() + start[g], found.begin() + start[g] + (begin[g + 1] - begin[g]),
                  waits.begin() + begin[g]);
    }
}

}  // namespace

void group_faces(const ContactSolve& solve, FaceGroups& out) {
    out.made_of.clear();  // made afresh: no longer what regroup_faces made them of
    out.planned_lists = 0;
    constexpr uint32_t kNone = ~uint32_t{0};
    const size_t face_count = solve.faces.size();
    const size_t body_count = solve.bodies.size();
    const size_t size = face_group_size(face_count);
    // The faces of every moving body, in list order.
    thread_local std::vector<uint32_t> touch_begin, touch, group_of, queue, members;
    touch_begin.assign(body_count + 1, 0);
    for (const SolverFace& f : solve.faces) {
        for (const uint32_t body : {f.a, f.b}) {
            if (!solve.bodies[body].fixed) ++touch_begin[body + 1];
        }
    }
    for (size_t b = 0; b < body_count; ++b) touch_begin[b + 1] += touch_begin[b];
    touch.resize(touch_begin[body_count]);
    {
        thread_local std::vector<uint32_t> fill;
        fill.assign(touch_begin.begin(), touch_begin.end() - 1);
        for (size_t i = 0; i < face_count; ++i) {
            const SolverFace& f = solve.faces[i];
            for (const uint32_t body : {f.a, f.b}) {
                if (!solve.bodies[body].fixed) touch[fill[body]++] = static_cast<uint32_t>(i);
            }
        }
    }
    // Groups grown breadth first from the first face not yet taken, over faces that share a moving body.
    group_of.assign(face_count, kNone);
    thread_local std::vector<uint32_t> group_first, group_faces_list;  // per group: its range of the list
    group_first.clear();
    group_faces_list.clear();
    thread_local std::vector<char> queued;
    queued.assign(face_count, 0);
    for (size_t start = 0; start < face_count; ++start) {
        if (group_of[start] != kNone) continue;
        const uint32_t g = static_cast<uint32_t>(group_first.size());
        group_first.push_back(static_cast<uint32_t>(group_faces_list.size()));
        queue.clear();
        queue.push_back(static_cast<uint32_t>(start));
        queued[start] = 1;
        size_t head = 0;
        members.clear();
        while (head < queue.size() && members.size() < size) {
            const uint32_t face = queue[head++];
            group_of[face] = g;
            members.push_back(face);
            const SolverFace& f = solve.faces[face];
            for (const uint32_t body : {f.a, f.b}) {
                if (solve.bodies[body].fixed) continue;
                for (uint32_t t = touch_begin[body]; t < touch_begin[body + 1]; ++t) {
                    const uint32_t next = touch[t];
                    if (!queued[next] && group_of[next] == kNone) {
                        queued[next] = 1;
                        queue.push_back(next);
                    }
                }
            }
        }
        for (size_t q = head; q < queue.size(); ++q) queued[queue[q]] = 0;
        std::sort(members.begin(), members.end());
        group_faces_list.insert(group_faces_list.end(), members.begin(), members.end());
    }
    const size_t group_count = group_first.size();
    group_first.push_back(static_cast<uint32_t>(group_faces_list.size()));
    // Colours of the groups, greedily in order.
    constexpr size_t kSerial = 64;  // groups that find none of the 64 colours free go last
    thread_local std::vector<uint64_t> used;
    thread_local std::vector<uint8_t> colour_of;
    used.assign(body_count, 0);
    colour_of.resize(group_count);
    size_t colours = 0;
    for (size_t g = 0; g < group_count; ++g) {
        uint64_t taken = 0;
        for (uint32_t m = group_first[g]; m < group_first[g + 1]; ++m) {
            const SolverFace& f = solve.faces[group_faces_list[m]];
            if (!solve.bodies[f.a].fixed) taken |= used[f.a];
            if (!solve.bodies[f.b].fixed) taken |= used[f.b];
        }
        const size_t colour = taken == ~uint64_t{0} ? kSerial : static_cast<size_t>(std::countr_zero(~taken));
        if (colour < kSerial) {
            for (uint32_t m = group_first[g]; m < group_first[g + 1]; ++m) {
                const SolverFace& f = solve.faces[group_faces_list[m]];
                if (!solve.bodies[f.a].fixed) used[f.a] |= uint64_t{1} << colour;
                if (!solve.bodies[f.b].fixed) used[f.b] |= uint64_t{1} << colour;
            }
        }
        colour_of[g] = static_cast<uint8_t>(colour);
        colours = std::max(colours, colour + 1);
    }
    // Colour by colour (a stable counting sort), the groups of a colour in the order they were grown.
    out.colour_begin.assign(colours + 1, 0);
    for (size_t g = 0; g < group_count; ++g) ++out.colour_begin[colour_of[g] + 1];
    for (size_t c = 0; c < colours; ++c) out.colour_begin[c + 1] += out.colour_begin[c];
    thread_local std::vector<uint32_t> fill, order;
    fill.assign(out.colour_begin.begin(), out.colour_begin.end() - 1);
    order.resize(group_count);
    for (size_t g = 0; g < group_count; ++g) order[fill[colour_of[g]]++] = static_cast<uint32_t>(g);
    out.group_begin.assign(group_count + 1, 0);
    out.place.assign(order.begin(), order.end());
    out.face_of.resize(face_count);
    out.faces.resize(face_count);
    size_t e = 0;
    for (size_t q = 0; q < group_count; ++q) {
        const uint32_t g = order[q];
        out.group_begin[q] = static_cast<uint32_t>(e);
        for (uint32_t m = group_first[g]; m < group_first[g + 1]; ++m, ++e) {
            out.face_of[e] = group_faces_list[m];
            out.faces[e] = solve.faces[group_faces_list[m]].first;
        }
    }
    out.group_begin[group_count] = static_cast<uint32_t>(e);
    out.contact_begin.assign(face_count + 1, 0);
    for (size_t k = 0; k < face_count; ++k) {
        const SolverFace& f = solve.faces[out.face_of[k]];
        out.contact_begin[k + 1] = out.contact_begin[k] + (f.last - f.first);
    }
    out.size.resize(group_count);
    for (size_t q = 0; q < group_count; ++q) out.size[q] = out.group_begin[q + 1] - out.group_begin[q];
    // Only the faces that touch a static body keep a share: the others book on their solver bodies, and a
    // pass over all shares after each solve would fetch every face's data back to one core.
    out.share_of.assign(face_count, FaceGroups::kNoShare);
    out.shared.clear();
    for (size_t k = 0; k < face_count; ++k) {
        const SolverFace& f = solve.faces[out.face_of[k]];
        if (!solve.bodies[f.a].fixed && !solve.bodies[f.b].fixed) continue;
        out.share_of[k] = static_cast<uint32_t>(out.shared.size());
        out.shared.push_back(static_cast<uint32_t>(k));
    }
    out.shares.resize(out.shared.size());
    link_groups(solve, out, false, out.wait_begin, out.waits);
    link_groups(solve, out, true, out.back_wait_begin, out.back_waits);
}

void regroup_faces(const ContactSolve& solve, FaceGroups& out) {
    // Everything group_faces reads: the body count, and per face its contacts, its bodies and their kinds.
    thread_local std::vector<uint64_t> now;
    now.clear();
    now.push_back(solve.bodies.size());
    for (const SolverFace& f : solve.faces) {
        now.push_back(uint64_t{f.a} | uint64_t{f.b} << 32);
        now.push_back(uint64_t{f.first} | uint64_t{f.last} << 32);
        now.push_back(uint64_t{solve.bodies[f.a].fixed} | uint64_t{solve.bodies[f.b].fixed} << 1);
    }
    if (now == out.made_of && !out.group_begin.empty()) return;
    group_faces(solve, out);  // which also drops the plans of the old groups
    out.made_of.swap(now);
}

void group_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceGroups& out) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
    group_faces(solve, out);
}

void solve_contact_positions(ContactSolve& solve, std::vector<Contact>& contacts,
                             const std::vector<FrictionAnchor>& anchors, double inv_h2,
                             std::vector<Vec2>& normal_force, std::vector<Vec2>& friction_force,
                             std::vector<std::optional<Vec2>>& support, bool backward, FaceGroups* groups,
                             WorkerPool* pool) {
    if (groups && !groups->faces.empty()) {
        // Group by group; the groups of one colour move disjoint bodies and bring only their own bodies'
        // turns up to date (static bodies' turns are primed and never rewritten).
        auto solve_group = [&](size_t g, unsigned) {
            const uint32_t first = groups->group_begin[g], last = groups->group_begin[g + 1];
            for (uint32_t q = first; q < last; ++q) {
                const uint32_t e = backward ? last - 1 - (q - first) : q;
                const Face f = face_at(solve, groups->face_of[e]);
                const SharedBooks books =
                    books_aside(*groups, e, f, normal_force, friction_force, support, pool != nullptr);
                solve_face_position(contacts, f, anchors[f.first], inv_h2, books.normal, books.friction,
                                    books.support);
            }
        };
        const size_t count = groups->group_begin.size() - 1;
        if (pool) {
            solve.take_sums(&normal_force, friction_force, &support);
            pool->run_schedule(backward ? groups->backward : groups->forward, solve_group);
            solve.give_sums(&normal_force, friction_force, &support);
        } else {
            for (size_t q = 0; q < count; ++q) solve_group(backward ? count - 1 - q : q, 0);
        }
        add_shares(contacts, *groups, backward, &normal_force, friction_force, &support);
        return;
    }
    const size_t count = solve.faces.size();
    for (size_t q = 0; q < count; ++q) {
        const Face f = face_at(solve, backward ? count - 1 - q : q);
        solve_face_position(contacts, f, anchors[f.first], inv_h2, Ledger{&normal_force},
                            Ledger{&friction_force}, Offers{&support});
    }
}

void replan_face_groups(FaceGroups& groups, WorkerPool& pool, uint32_t iterations) {
    if (groups.planned_lists == pool.active() && groups.planned_iterations == iterations) return;
    plan_face_groups(groups, pool, iterations);
}

void plan_face_groups(FaceGroups& groups, WorkerPool& pool, uint32_t iterations) {
    groups.planned_lists = pool.active();
    groups.planned_iterations = iterations;
    const size_t count = groups.group_begin.size() - 1;
    thread_local std::vector<uint32_t> order, wait_begin, waits, place, weight;
    order.resize(count);
    for (size_t g = 0; g < count; ++g) order[g] = static_cast<uint32_t>(g);
    pool.plan(groups.forward, count, order, groups.wait_begin, groups.waits, groups.place, groups.size);
    std::reverse(order.begin(), order.end());
    pool.plan(groups.backward, count, order, groups.back_wait_begin, groups.back_waits, groups.place,
              groups.size);
    groups.shares.resize(groups.shared.size() * std::max(iterations, 1u));
    // All iterations in one job, entry it·count + g for group g in iteration it. The directions alternate,
    // so what an entry waits for in the iteration before is only its own group there (the last group to move
    // each of its bodies then is, in the other direction, the first now); the rest is its own iteration's.
    groups.iterations = iterations;
    if (iterations < 2) return;
    const size_t entries = count * iterations;
    order.clear();
    wait_begin.assign(entries + 1, 0);
    waits.clear();
    place.resize(entries);
    weight.resize(entries);
    for (uint32_t it = 0; it < iterations; ++it) {
        const bool back = it % 2 == 1;
        for (size_t q = 0; q < count; ++q)
            order.push_back(static_cast<uint32_t>(it * count + (back ? count - 1 - q : q)));
    }
    for (size_t e = 0; e < entries; ++e) {
        const uint32_t it = static_cast<uint32_t>(e / count), g = static_cast<uint32_t>(e % count);
        const std::vector<uint32_t>& begin = it % 2 == 1 ? groups.back_wait_begin : groups.wait_begin;
        const std::vector<uint32_t>& list = it % 2 == 1 ? groups.back_waits : groups.waits;
        for (uint32_t w = begin[g]; w < begin[g + 1]; ++w)
            waits.push_back(static_cast<uint32_t>(it * count + list[w]));
        if (it > 0) waits.push_back(static_cast<uint32_t>((it - 1) * count + g));
        wait_begin[e + 1] = static_cast<uint32_t>(waits.size());
        // The same thread's share of every iteration: the entries of one group keep to one list.
        place[e] = static_cast<uint32_t>(groups.place[g] * iterations + it);
        weight[e] = groups.size[g];
    }
    pool.plan(groups.iterations_plan, entries, order, wait_begin, waits, place, weight);
}

void solve_contact_iterations(ContactSolve& solve, std::vector<Contact>& contacts,
                              const std::vector<FrictionAnchor>& anchors, double inv_h2,
                              std::vector<Vec2>& normal_force, std::vector<Vec2>& friction_force,
                              std::vector<std::optional<Vec2>>& support, FaceGroups& groups,
                              WorkerPool& pool) {
    const size_t count = groups.group_begin.size() - 1;
    const uint32_t iterations = groups.iterations;
    std::vector<Contact>& ordered = groups.contacts;
    ordered.resize(contacts.size());
    // The group's contacts into the copy in its first iteration and back after its last, on the thread
    // that solves it.
    auto copy_group = [&](uint32_t first, uint32_t last, bool back) {
        for (uint32_t e = first; e < last; ++e) {
            const SolverFace& sf = solve.faces[groups.face_of[e]];
            const auto at = ordered.begin() + groups.contact_begin[e];
            const auto from = contacts.begin() + sf.first, to = contacts.begin() + sf.last;
            if (back)
                std::copy(at, at + (to - from), from);
            else
                std::copy(from, to, at);
        }
    };
    auto solve_entry = [&](size_t entry, unsigned) {
        const uint32_t it = static_cast<uint32_t>(entry / count);
        const size_t g = entry % count;
        const bool backward = it % 2 == 1;
        const uint32_t first = groups.group_begin[g], last = groups.group_begin[g + 1];
        if (it == 0) copy_group(first, last, false);
        for (uint32_t q = first; q < last; ++q) {
            const uint32_t e = backward ? last - 1 - (q - first) : q;
            const SolverFace& sf = solve.faces[groups.face_of[e]];
            const Face f{groups.contact_begin[e], groups.contact_begin[e + 1], solve.bodies[sf.a],
                         solve.bodies[sf.b], sf.k};
            const SharedBooks books =
                books_aside(groups, e, f, normal_force, friction_force, support, true, it);
            solve_face_position(ordered, f, anchors[sf.first], inv_h2, books.normal, books.friction,
                                books.support);
        }
        if (it + 1 == iterations) copy_group(first, last, true);
    };
    solve.take_sums(&normal_force, friction_force, &support);
    pool.run_schedule(groups.iterations_plan, solve_entry);
    solve.give_sums(&normal_force, friction_force, &support);
    for (uint32_t it = 0; it < iterations; ++it)
        add_shares(contacts, groups, it % 2 == 1, &normal_force, friction_force, &support, it);
}

void solve_contact_positions(std::vector<Contact>& contacts, std::vector<Body>& bodies,
                             const std::vector<FrictionAnchor>& anchors, const std::vector<InverseMass>& inv,
                             double inv_h2, std::vector<Vec2>& normal_force,
                             std::vector<Vec2>& friction_force, std::vector<std::optional<Vec2>>& support,
                             bool backward, PoseRotations* rotations) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inv, rotations ? &rotations->now : nullptr);
    solve_contact_positions(solve, contacts, anchors, inv_h2, normal_force, friction_force, support, backward,
                            nullptr, nullptr);
    solve.store_poses(bodies);
    if (rotations) solve.store_turns(rotations->now);
}

namespace {

// One face of the velocity pass: restitution, the face settled at rest when it can be, else the resting
// normal speeds and dynamic friction. `held`: the friction impulse the face takes, for the sweeps. With
// `rest`, a face at rest (every touching contact held by static friction, none bouncing, one or two
// touching) is put there for the sweeps, its `face` left to the caller, and true returned: the verdict rests
// on the sticking flags, the loads and the pre-solve speeds, and the rows on the poses and masses, which no
// sweep changes, so the rows built here for the face's own settling serve the sweeps too.
bool velocity_face(const std::vector<Contact>& contacts, const Face& f,
                   const std::vector<BodyVelocity>& pre_solve, double bounce_threshold, double inv_h,
                   const Ledger& friction_force, double& held, RestingFace* rest) {
    const ContactCoefficients& k = f.k;
    SolverBody& a = f.a;
    SolverBody& b = f.b;

    // Restitution first; the others settle at rest.
    size_t resting[2] = {0, 0};
    double target[2] = {0.0, 0.0}, pre[2] = {0.0, 0.0};
    size_t touching = 0;
    bool all_rest = true;
    for (size_t m = f.first; m < f.last; ++m) {
        const Contact& c = contacts[m];
        if (!(c.normal_lambda > 0)) continue;
        ++touching;
        const Vec2 n = c.normal;
        const Vec2 ra = turned(a, c.local_a), rb = turned(b, c.local_b);
        const double vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
        const double vn = dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
        const double w = felt_mass(a, ra, n) + felt_mass(b, rb, n);
        if (bounces(k, vn_pre, bounce_threshold)) {
            all_rest = false;
            const double j = vn + k.restitution * vn_pre;
            if (j > 0 && w > 1e-12) push_pair(a, ra, b, rb, n * (j / w));
            continue;
        }
        if (!c.sticking) all_rest = false;
        if (touching <= 2) {
            resting[touching - 1] = m;
            target[touching - 1] = resting_normal_speed(vn, vn_pre);
            pre[touching - 1] = vn_pre;
        }
    }
    const bool at_rest = all_rest && (touching == 1 || touching == 2);
    const bool swept = rest && at_rest;
    if (swept) {
        const Contact* touched[2] = {&contacts[resting[0]], touching == 2 ? &contacts[resting[1]] : nullptr};
        double load = 0.0;
        *rest = {};
        for (size_t i = 0; i < touching; ++i) {
            rest->normal[i] = touched[i]->normal;
            rest->vn_pre[i] = pre[i];
            load += touched[i]->normal_lambda;
        }
        rest->first = f.first;
        rest->limit = k.mu_s * load * inv_h;
        rest->arm_a = length(touched[0]->local_a);
        rest->arm_b = length(touched[0]->local_b);
        rest->rows = settle_rows(touched, touching, f);
    }
    if (touching == 2 && all_rest) {
        const Contact* pair[2] = {&contacts[resting[0]], &contacts[resting[1]]};
        const double limit =
            k.mu_s * (contacts[resting[0]].normal_lambda + contacts[resting[1]].normal_lambda) * inv_h;
        if (settle_face(swept ? rest->rows : settle_rows(pair, 2, f), f, target, limit, held)) return swept;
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
        const Vec2 ra = turned(a, c.local_a), rb = turned(b, c.local_b);
        const double vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
        // Normal impulse of the substep: the position pass's, with what the speed fix below adds or
        // takes.
        double pressed = c.normal_lambda * inv_h;
        if (!bounces(k, vn_pre, bounce_threshold)) {
            const double vn = dot(point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb), n);
            const double w = felt_mass(a, ra, n) + felt_mass(b, rb, n);
            const double kept = resting_normal_speed(vn, vn_pre);
            if (vn != kept && w > 1e-12) {
                push_pair(a, ra, b, rb, n * ((vn - kept) / w));
                pressed = std::max(pressed + (vn - kept) / w, 0.0);
            }
        }

        if (c.sticking) continue;
        const Vec2 vr = point_velocity(a.vel, a.omega, ra) - point_velocity(b.vel, b.omega, rb);
        const Vec2 vt = vr - n * dot(vr, n);
        const double speed = norm(vt);
        if (speed <= 1e-12) continue;
        const Vec2 t = vt / speed;
        const double wt = felt_mass(a, ra, t) + felt_mass(b, rb, t);
        if (wt <= 1e-12) continue;
        const double taken = slid * c.normal_lambda / face_load;
        const double j = std::min(speed / wt, std::max(k.mu_k * pressed - taken, 0.0));
        const Vec2 p = t * j;
        push_pair(a, ra, b, rb, p);
        friction_force.book(c.body_a, c.body_b, p * inv_h);
    }
    return swept;
}

}  // namespace

void solve_contact_velocities(ContactSolve& solve, const std::vector<Contact>& contacts,
                              const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                              double inv_h, uint32_t sweeps, std::vector<Vec2>& friction_force,
                              VelocityPassBuffers& buf, FaceGroups* groups, WorkerPool* pool) {
    std::vector<double>& held = buf.held;
    if (groups && !groups->faces.empty()) {
        // Each face zeroes its own entry (by its entry of the grouping, so that the entries of a group lie
        // together), on the thread that solves it.
        held.resize(groups->faces.size());
        // Group by group, as the position pass; the sweeps too, over the faces at rest of each group, which
        // each group keeps from its first entry on.
        const bool sweeping = sweeps > 1;
        if (sweeping) {
            groups->resting.resize(groups->faces.size());
            groups->resting_end.resize(groups->group_begin.size() - 1);
        }
        auto settle = [&](size_t g, unsigned) {
            uint32_t rest = groups->group_begin[g];
            for (uint32_t e = groups->group_begin[g]; e < groups->group_begin[g + 1]; ++e) {
                const Face f = face_at(solve, groups->face_of[e]);
                const Ledger ledger = books_aside(*groups, e, f, friction_force, friction_force,
                                                  support_none(), pool != nullptr)
                                          .friction;
                held[e] = 0.0;
                RestingFace* slot = sweeping ? &groups->resting[rest] : nullptr;
                if (velocity_face(contacts, f, pre_solve, bounce_threshold, inv_h, ledger, held[e], slot)) {
                    slot->face = groups->face_of[e];
                    slot->held = e;
                    ++rest;
                }
            }
            if (sweeping) groups->resting_end[g] = rest;
        };
        const size_t count = groups->group_begin.size() - 1;
        if (pool) {
            solve.take_sums(nullptr, friction_force, nullptr);
            pool->run_schedule(groups->forward, settle);
            solve.give_sums(nullptr, friction_force, nullptr);
        } else {
            for (size_t g = 0; g < count; ++g) settle(g, 0);
        }
        add_shares(contacts, *groups, false, nullptr, friction_force, nullptr);
        if (sweeping) settle_grouped_faces(solve, sweeps - 1, held, *groups, pool);
        return;
    }
    held.assign(contacts.size(), 0.0);
    std::vector<RestingFace>& resting = buf.faces;
    resting.clear();
    const bool sweeping = sweeps > 1;
    for (size_t face = 0; face < solve.faces.size(); ++face) {
        const Face f = face_at(solve, face);
        if (sweeping) resting.emplace_back();
        if (velocity_face(contacts, f, pre_solve, bounce_threshold, inv_h, Ledger{&friction_force},
                          held[f.first], sweeping ? &resting.back() : nullptr)) {
            resting.back().face = static_cast<uint32_t>(face);
            resting.back().held = static_cast<uint32_t>(f.first);
        } else if (sweeping) {
            resting.pop_back();
        }
    }
    if (sweeping) settle_resting_faces(solve, sweeps - 1, held, resting);
}

void solve_contact_velocities(const std::vector<Contact>& contacts, std::vector<Body>& bodies,
                              const std::vector<BodyVelocity>& pre_solve, const std::vector<InverseMass>& inv,
                              double bounce_threshold, double inv_h, uint32_t sweeps,
                              std::vector<Vec2>& friction_force, PoseRotations* rotations,
                              VelocityPassBuffers* buffers) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inv, rotations ? &rotations->now : nullptr);
    VelocityPassBuffers local;
    solve_contact_velocities(solve, contacts, pre_solve, bounce_threshold, inv_h, sweeps, friction_force,
                             buffers ? *buffers : local, nullptr, nullptr);
    solve.store_speeds(bodies);
    if (rotations) solve.store_turns(rotations->now);
}

}  // namespace kinora
