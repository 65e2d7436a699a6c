#include "physics/detail/position_solve.h"

#include <algorithm>
#include <cmath>

#include "physics/detail/contact_rows.h"
#include "physics/detail/face_groups.h"

namespace kinora {

namespace {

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
}  // namespace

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

}  // namespace kinora
