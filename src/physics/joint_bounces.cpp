#include "physics/detail/joint_bounces.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <variant>

#include "physics/detail/contact_rows.h"

namespace kinora {

namespace {

// Bounds of one blow's system: the moving bodies the joints bring in, the joints' rows, the striking points.
// A joint beyond them is left out, as if its far body were free.
constexpr size_t kMostBodies = 8;
constexpr size_t kMostJointRows = 24;
constexpr size_t kMostStrikes = 4;
constexpr size_t kMostRows = kMostJointRows + kMostStrikes;
// A row keeping less than this share of its own weight after the rows solved before it asks nothing they
// do not (a second pin on a body held by one already, a point struck twice): it is left out of the solve.
constexpr double kDependent = 1e-10;

constexpr int kNoSlot = -1;

// One row of a blow: the speed of end b's point relative to end a's along a direction, as the weights of its
// bodies' (vel.x, vel.y, omega) in it.
struct Row {
    int a = kNoSlot, b = kNoSlot;  // the ends' bodies in the blow's list; none for the world or a static body
    double ga[3] = {}, gb[3] = {};
    double want = 0.0;  // change of that speed asked for
};

// The bodies of a blow (the moving ones alone: a static body or the world has no speed to change), the
// joints' rows on them and the striking points' rows.
struct Blow {
    uint32_t body[kMostBodies];
    size_t bodies = 0;
    Row joint_row[kMostJointRows];
    Row strike[kMostStrikes];
    size_t joint_rows = 0, strikes = 0;
    uint32_t joint[kMostJointRows];  // the joints in: pins by their index, rods after them
    size_t joints = 0;
};

// The blow's rows in the order they are solved in: the joints', then the striking points'.
const Row& row(const Blow& blow, size_t i) {
    return i < blow.joint_rows ? blow.joint_row[i] : blow.strike[i - blow.joint_rows];
}

int slot_of(const Blow& blow, uint32_t i) {
    for (size_t k = 0; k < blow.bodies; ++k)
        if (blow.body[k] == i) return static_cast<int>(k);
    return kNoSlot;
}

// The body's place in the blow, taken when it moves and is not in yet (kNoSlot for a static body); false
// when the blow is full.
bool take_slot(Blow& blow, const ContactSolve& solve, uint32_t i, int& slot) {
    slot = kNoSlot;
    if (solve.bodies[i].fixed) return true;
    slot = slot_of(blow, i);
    if (slot != kNoSlot) return true;
    if (blow.bodies == kMostBodies) return false;
    blow.body[blow.bodies] = i;
    slot = static_cast<int>(blow.bodies++);
    return true;
}

void weights(double g[3], Vec2 d, Vec2 arm, double sign) {
    g[0] = sign * d.x;
    g[1] = sign * d.y;
    g[2] = sign * cross(arm, d);
}

// The row's speed with the blow's bodies moving at `v` (by slot).
double row_speed(const Row& r, const BodyVelocity* v) {
    double s = 0.0;
    const auto add = [&](int slot, const double g[3]) {
        if (slot != kNoSlot) s += g[0] * v[slot].vel.x + g[1] * v[slot].vel.y + g[2] * v[slot].omega;
    };
    add(r.a, r.ga);
    add(r.b, r.gb);
    return s;
}

// A joint end: its body (none for a world point), its point and lever arm on the solve's poses.
struct End {
    bool on_body = false;
    uint32_t body = 0;
    Vec2 point, arm;
};

// False when the end's body is gone.
bool joint_end(const ContactSolve& solve, const Anchor& anchor, size_t index, End& end) {
    if (const auto* w = std::get_if<WorldAnchor>(&anchor)) {
        end = {false, 0, w->point, {}};
        return true;
    }
    if (index >= solve.bodies.size()) return false;
    const SolverBody& s = solve.bodies[index];
    end.on_body = true;
    end.body = static_cast<uint32_t>(index);
    end.arm = turned(s, std::get<BodyAnchor>(anchor).local);
    end.point = s.pos + end.arm;
    return true;
}

// A pin (two rows, its points kept together) or a rod (one row, along it) into the blow, with the moving
// bodies at its ends.
void add_joint(Blow& blow, const ContactSolve& solve, uint32_t key, bool rod, const Anchor& anchor_a,
               size_t index_a, const Anchor& anchor_b, size_t index_b) {
    for (size_t k = 0; k < blow.joints; ++k)
        if (blow.joint[k] == key) return;
    const size_t rows = rod ? 1 : 2;
    if (blow.joint_rows + rows > kMostJointRows) return;
    End a, b;
    if (!joint_end(solve, anchor_a, index_a, a) || !joint_end(solve, anchor_b, index_b, b)) return;
    // A joint from a body to itself holds it nowhere.
    if (a.on_body && b.on_body && a.body == b.body) return;
    Vec2 along{};
    if (rod) {
        const Vec2 d = b.point - a.point;
        const double dist = norm(d);
        if (dist < 1e-12) return;
        along = d / dist;
    }
    const size_t before = blow.bodies;
    int slot_a = kNoSlot, slot_b = kNoSlot;
    if ((a.on_body && !take_slot(blow, solve, a.body, slot_a)) ||
        (b.on_body && !take_slot(blow, solve, b.body, slot_b))) {
        blow.bodies = before;
        return;
    }
    if (slot_a == kNoSlot && slot_b == kNoSlot) return;
    blow.joint[blow.joints++] = key;
    const Vec2 directions[2] = {rod ? along : Vec2{1.0, 0.0}, Vec2{0.0, 1.0}};
    for (size_t k = 0; k < rows; ++k) {
        Row& r = blow.joint_row[blow.joint_rows++];
        r = Row{};
        r.a = slot_a;
        r.b = slot_b;
        weights(r.ga, directions[k], a.arm, -1.0);
        weights(r.gb, directions[k], b.arm, 1.0);
    }
}

// The pins and rods on the blow's bodies, and through them the moving bodies at their other ends, within
// the bounds.
void gather_joints(const Scene& scene, const StepContext& ctx, const ContactSolve& solve, Blow& blow) {
    const uint32_t rods_from = static_cast<uint32_t>(scene.pins.size());
    // The blow's list grows as joints bring bodies in; each is visited in turn.
    for (size_t k = 0; k < blow.bodies; ++k) {
        const uint32_t i = blow.body[k];
        if (!ctx.joint_held[i]) continue;
        for (uint32_t n = ctx.joints_from[i]; n < ctx.joints_from[i + 1]; ++n) {
            const uint32_t key = ctx.joints_of[n];
            if (key < rods_from) {
                const size_t ia = ctx.pin_ends[2 * key], ib = ctx.pin_ends[2 * key + 1];
                add_joint(blow, solve, key, false, scene.pins[key].a, ia, scene.pins[key].b, ib);
            } else {
                const size_t j = key - rods_from;
                const size_t ia = ctx.rod_ends[2 * j], ib = ctx.rod_ends[2 * j + 1];
                add_joint(blow, solve, key, true, scene.rods[j].a, ia, scene.rods[j].b, ib);
            }
        }
    }
}

// Weight of rows i and j on one another: their weights on each body they share, through its inverse mass.
double coupling(const Blow& blow, const ContactSolve& solve, const Row& i, const Row& j) {
    double k = 0.0;
    const auto add = [&](int si, const double gi[3], int sj, const double gj[3]) {
        if (si == kNoSlot || si != sj) return;
        const SolverBody& s = solve.bodies[blow.body[si]];
        k += s.im * (gi[0] * gj[0] + gi[1] * gj[1]) + s.ii * gi[2] * gj[2];
    };
    add(i.a, i.ga, j.a, j.ga);
    add(i.a, i.ga, j.b, j.gb);
    add(i.b, i.gb, j.a, j.ga);
    add(i.b, i.gb, j.b, j.gb);
    return k;
}

using Matrix = double[kMostRows][kMostRows];

// The impulses of the rows `in` (of the first `count`) that give each its wanted change: the joints' rows
// solved first, then the striking points', each time the row keeping the largest share of its weight; a row
// that adds nothing to the ones before gets none.
void solve_rows(const Matrix& k, const double* want, size_t count, size_t joint_rows, const bool* in,
                double* x) {
    Matrix a;
    double r[kMostRows];
    bool open[kMostRows];
    size_t order[kMostRows];
    size_t pivots = 0;
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < count; ++j) a[i][j] = k[i][j];
        r[i] = want[i];
        open[i] = in[i];
        x[i] = 0.0;
    }
    for (const bool joints : {true, false}) {
        const size_t lo = joints ? 0 : joint_rows, hi = joints ? joint_rows : count;
        for (;;) {
            size_t p = count;
            double best = kDependent;
            for (size_t i = lo; i < hi; ++i) {
                if (!open[i] || !(k[i][i] > 0.0)) continue;
                const double share = a[i][i] / k[i][i];
                if (share > best) {
                    best = share;
                    p = i;
                }
            }
            if (p == count) break;
            open[p] = false;
            order[pivots++] = p;
            for (size_t i = 0; i < count; ++i) {
                if (!open[i] || a[i][p] == 0.0) continue;
                const double f = a[i][p] / a[p][p];
                for (size_t j = 0; j < count; ++j)
                    if (open[j]) a[i][j] -= f * a[p][j];
                r[i] -= f * r[p];
            }
        }
        for (size_t i = lo; i < hi; ++i) open[i] = false;
    }
    for (size_t n = pivots; n-- > 0;) {
        const size_t p = order[n];
        double s = r[p];
        for (size_t m = n + 1; m < pivots; ++m) s -= a[p][order[m]] * x[order[m]];
        x[p] = s / a[p][p];
    }
}

void fill_couplings(const Blow& blow, const ContactSolve& solve, size_t count, Matrix& k) {
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j <= i; ++j) k[i][j] = k[j][i] = coupling(blow, solve, row(blow, i), row(blow, j));
}

// The rows' impulses `x` (of the first `count`) added to the speeds `v` (by slot).
void apply_rows(const Blow& blow, const ContactSolve& solve, size_t count, const double* x, BodyVelocity* v) {
    const auto push = [&](int slot, const double g[3], double impulse) {
        if (slot == kNoSlot) return;
        const SolverBody& s = solve.bodies[blow.body[slot]];
        v[slot].vel.x += s.im * g[0] * impulse;
        v[slot].vel.y += s.im * g[1] * impulse;
        v[slot].omega += s.ii * g[2] * impulse;
    };
    for (size_t i = 0; i < count; ++i) {
        if (x[i] == 0.0) continue;
        const Row& r = row(blow, i);
        push(r.a, r.ga, x[i]);
        push(r.b, r.gb, x[i]);
    }
}

// The speeds `v` as the joints let the bodies move: with no relative speed across any joint, by the least
// impulses that give that.
void hold_to_joints(const Blow& blow, const ContactSolve& solve, BodyVelocity* v) {
    Matrix k;
    double want[kMostRows], x[kMostRows];
    bool in[kMostRows];
    fill_couplings(blow, solve, blow.joint_rows, k);
    for (size_t i = 0; i < blow.joint_rows; ++i) {
        want[i] = -row_speed(blow.joint_row[i], v);
        in[i] = true;
    }
    solve_rows(k, want, blow.joint_rows, blow.joint_rows, in, x);
    apply_rows(blow, solve, blow.joint_rows, x, v);
}

// The blow's impulses: every striking point pushes (never pulls) until it leaves at its restitution's speed,
// unless it leaves faster without, and the joints' rows come to rest. The largest set of pushing points that
// does so is taken. False when none does, or when every point leaves fast enough already: then nothing
// changes.
bool solve_blow(const Blow& blow, const ContactSolve& solve, double* x) {
    const size_t count = blow.joint_rows + blow.strikes;
    Matrix k;
    double want[kMostRows];
    fill_couplings(blow, solve, count, k);
    for (size_t i = 0; i < count; ++i) want[i] = row(blow, i).want;
    double scale = 0.0;
    for (size_t s = 0; s < blow.strikes; ++s) scale = std::max(scale, std::abs(want[blow.joint_rows + s]));
    const double tolerance = 1e-9 * scale;
    const unsigned sets = 1u << blow.strikes;
    for (unsigned size = static_cast<unsigned>(blow.strikes); size > 0; --size) {
        for (unsigned set = sets; set-- > 0;) {
            if (static_cast<unsigned>(std::popcount(set)) != size) continue;
            bool in[kMostRows];
            for (size_t i = 0; i < count; ++i)
                in[i] = i < blow.joint_rows || (set >> (i - blow.joint_rows)) & 1u;
            solve_rows(k, want, count, blow.joint_rows, in, x);
            bool holds = true;
            for (size_t s = 0; s < blow.strikes && holds; ++s) {
                const size_t i = blow.joint_rows + s;
                if (in[i]) {
                    holds = x[i] >= 0.0;
                } else {
                    double change = 0.0;
                    for (size_t j = 0; j < count; ++j) change += k[i][j] * x[j];
                    holds = change >= want[i] - tolerance;
                }
            }
            if (holds) return true;
        }
    }
    return false;
}

// The face's striking points into the blow: those that touch and approached faster than the bounce
// threshold before the solve, and of a two-point face also its other point when that struck too, loaded or
// not, as the velocity pass strikes such a face. None unless a touching point strikes. Each is to leave at
// e times its approach, from the speeds `now` (by slot).
void gather_strikes(const std::vector<Contact>& contacts, const SolverFace& face, const ContactSolve& solve,
                    const std::vector<BodyVelocity>& pre_solve, double bounce_threshold,
                    const BodyVelocity* now, Blow& blow) {
    const SolverBody& a = solve.bodies[face.a];
    const SolverBody& b = solve.bodies[face.b];
    const int slot_a = a.fixed ? kNoSlot : slot_of(blow, face.a);
    const int slot_b = b.fixed ? kNoSlot : slot_of(blow, face.b);
    bool touched = false;
    const bool pair = face.last - face.first == 2;
    for (size_t m = face.first; m < face.last && blow.strikes < kMostStrikes; ++m) {
        const Contact& c = contacts[m];
        const bool touching = c.normal_lambda > 0;
        if (!touching && !pair) continue;
        const Vec2 ra = turned(a, c.local_a), rb = turned(b, c.local_b);
        const double vn_pre = pre_solve_approach(c, ra, rb, pre_solve);
        if (!bounces(face.k, vn_pre, bounce_threshold)) continue;
        touched = touched || touching;
        Row& r = blow.strike[blow.strikes++];
        r = Row{};
        r.a = slot_a;
        r.b = slot_b;
        weights(r.ga, c.normal, ra, -1.0);
        weights(r.gb, c.normal, rb, 1.0);
        // The row's speed is the separating one: e·vₙ,pre is its target.
        r.want = face.k.restitution * vn_pre - row_speed(r, now);
    }
    if (!touched) blow.strikes = 0;
}

}  // namespace

void mark_joint_ends(const Scene& scene, StepContext& ctx) {
    std::vector<char>& on = ctx.joint_ends;
    std::vector<uint32_t>& from = ctx.joints_from;
    std::vector<uint32_t>& of = ctx.joints_of;
    if (scene.pins.empty() && scene.rods.empty()) {
        on.clear();
        from.clear();
        of.clear();
        return;
    }
    const std::size_t n = scene.bodies.size();
    on.assign(n, 0);
    for (const std::vector<std::size_t>* ends : {&ctx.pin_ends, &ctx.rod_ends}) {
        for (const std::size_t i : *ends)
            if (i < n && !scene.bodies[i].is_static) on[i] = 1;
    }
    // Each body's joints, counted, then placed in joint order (pins, then rods), so that a blow meets them
    // in the order a scan of every joint would.
    const uint32_t rods_from = static_cast<uint32_t>(scene.pins.size());
    const auto each_end = [&](auto&& visit) {
        for (const std::vector<std::size_t>* ends : {&ctx.pin_ends, &ctx.rod_ends}) {
            const uint32_t first = ends == &ctx.pin_ends ? 0 : rods_from;
            for (std::size_t j = 0; 2 * j + 1 < ends->size(); ++j) {
                const std::size_t ia = (*ends)[2 * j], ib = (*ends)[2 * j + 1];
                const uint32_t key = first + static_cast<uint32_t>(j);
                if (ia < n) visit(ia, key);
                if (ib < n && ib != ia) visit(ib, key);
            }
        }
    };
    from.assign(n + 1, 0);
    each_end([&](std::size_t i, uint32_t) { ++from[i + 1]; });
    for (std::size_t i = 0; i < n; ++i) from[i + 1] += from[i];
    of.resize(from[n]);
    std::vector<uint32_t>& next = ctx.joints_next;
    next.assign(from.begin(), from.end() - 1);
    each_end([&](std::size_t i, uint32_t key) { of[next[i]++] = key; });
}

void bounce_on_joints(const Scene& scene, StepContext& ctx, const SolverFace& face) {
    ContactSolve& solve = ctx.contact_solve;
    std::vector<BodyVelocity>& pre_solve = ctx.pre_solve;
    Blow blow;
    int slot;
    take_slot(blow, solve, face.a, slot);
    take_slot(blow, solve, face.b, slot);
    gather_joints(scene, ctx, solve, blow);
    if (blow.joint_rows == 0) return;
    // The approach as the joints let the bodies move: a pinned host's pre-solve speed holds the substep's
    // gravity, which its pin takes back out; measured with it, a ball left a pinned box at e·(v − g·h) where
    // a static box returns e·v. The face's own pass reads the approach from the same speeds.
    BodyVelocity raw[kMostBodies], pre[kMostBodies], now[kMostBodies];
    for (size_t k = 0; k < blow.bodies; ++k) {
        raw[k] = pre[k] = pre_solve[blow.body[k]];
        now[k] = {solve.bodies[blow.body[k]].vel, solve.bodies[blow.body[k]].omega};
    }
    hold_to_joints(blow, solve, pre);
    for (size_t k = 0; k < blow.bodies; ++k) pre_solve[blow.body[k]] = pre[k];
    gather_strikes(ctx.contacts, face, solve, pre_solve, ctx.k.bounce_threshold, now, blow);
    // The joints' rows ask for no relative speed across them: the speeds rebuilt from the poses also hold
    // what the contact's last correction of the position pass left a held body, which the joint's next
    // correction would take back (kept, a ball left a centre-pinned 1 kg box at 0.975 of its restitution).
    for (size_t i = 0; i < blow.joint_rows; ++i) blow.joint_row[i].want = -row_speed(blow.joint_row[i], now);
    double x[kMostRows];
    if (blow.strikes == 0 || !solve_blow(blow, solve, x)) {
        for (size_t k = 0; k < blow.bodies; ++k) pre_solve[blow.body[k]] = raw[k];
        return;
    }
    apply_rows(blow, solve, blow.joint_rows + blow.strikes, x, now);
    for (size_t k = 0; k < blow.bodies; ++k) {
        solve.bodies[blow.body[k]].vel = now[k].vel;
        solve.bodies[blow.body[k]].omega = now[k].omega;
    }
}

}  // namespace kinora
