#pragma once

// What the contact passes share: the bodies of a face as the passes see them, the moves of a correction or
// an impulse, where a pass books its forces, and the verdict on a bounce.

#include <cmath>
#include <optional>
#include <vector>

#include "physics/detail/contacts.h"

namespace kinora {

inline double norm(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Runs body over [0, count): on `ranges` when given, else at once (without wrapping it in a function object,
// which for a body of many references means an allocation).
template <class Body>
inline void over(const ForRanges* ranges, size_t count, Body&& body) {
    if (ranges)
        (*ranges)(count, body);
    else
        body(size_t{0}, count);
}

// R(angle)·v of a solver body.
[[gnu::always_inline]] inline Vec2 turned(const SolverBody& s, Vec2 v) {
    return {v.x * s.cos - v.y * s.sin, v.x * s.sin + v.y * s.cos};
}

// The cosine and sine of a turn `d` of at least a ten-thousandth of a radian, turning (`c`, `s`) by it, or,
// from 1/128 rad on, those of `angle` afresh.
void turn_far(double angle, double d, double& c, double& s);

// Turns `angle` by `by`, its cosine `c` and sine `s` with it: by the series of the small turn it made (the
// solver turns each body by a little many times a substep), else afresh. The values then differ from the
// library's in the last bits; the step works them out afresh once a substep.
[[gnu::always_inline]] inline void turn_by(double& angle, double& c, double& s, double by) {
    const double before = angle;
    angle += by;
    const double d = angle - before;
    // Below this the turn (1 − d²/2, d) keeps its length to d⁴/8, below the last bit, and turns by d³/6 more
    // than d: at most 2e-13 rad, in a settled pile's turns of a micro-radian 2e-19 rad, until the angle's own
    // turn is worked out afresh at the end of the substep.
    constexpr double kTinyTurn = 1e-4;
    if (!(std::abs(d) < kTinyTurn)) [[unlikely]] {
        turn_far(angle, d, c, s);
        return;
    }
    const double sd = d, cd = 1.0 - d * d * 0.5;
    const double c0 = c, s0 = s;
    c = c0 * cd - s0 * sd;
    s = s0 * cd + c0 * sd;
}

// Inverse mass felt at lever arm r along the unit direction n.
[[gnu::always_inline]] inline double felt_mass(const SolverBody& s, Vec2 r, Vec2 n) {
    const double rn = cross(r, n);
    return s.im + rn * rn * s.ii;
}

inline void push_pair(SolverBody& a, Vec2 ra, SolverBody& b, Vec2 rb, Vec2 p) {
    if (!a.fixed) {
        a.vel -= p * a.im;
        a.omega -= cross(ra, p) * a.ii;
    }
    if (!b.fixed) {
        b.vel += p * b.im;
        b.omega += cross(rb, p) * b.ii;
    }
}

inline Vec2 point_velocity(Vec2 vel, double omega, Vec2 r) { return vel + cross(omega, r); }

// Where the velocity pass books the force pair of a face: into the category sums, or, for a static body while
// the faces of a colour are solved at once, into the face's share (many of them touch the same ground).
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

// Approach speed of a contact's points before the solve, from the pre-solve velocities (positive: closing).
inline double pre_solve_approach(const Contact& c, const Vec2& ra, const Vec2& rb,
                                 const std::vector<BodyVelocity>& pre_solve) {
    const BodyVelocity& va = pre_solve[c.body_a];
    const BodyVelocity& vb = pre_solve[c.body_b];
    return dot(point_velocity(va.vel, va.omega, ra) - point_velocity(vb.vel, vb.omega, rb), c.normal);
}

// Whether a contact approaching at `vn_pre` before the solve bounces: the passes that leave impacts to
// restitution must agree on which those are.
inline bool bounces(const ContactCoefficients& k, double vn_pre, double bounce_threshold) {
    return k.restitution > 0 && vn_pre > bounce_threshold;
}

}  // namespace kinora
