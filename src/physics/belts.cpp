#include "physics/detail/belts.h"

#include <algorithm>
#include <cmath>

#include "model/geometry.h"

namespace kinora {
namespace {

struct Member {
    std::size_t body = 0;
    double s = 1.0;
    double r = 0.0;
    double inv_i = 0.0;
    double m = 0.0;  // rim mass 1/(r²/I)
    double u = 0.0;  // rim speed when collected
    bool clamped = false;
    double fixed_j = 0.0;
};

struct Passive {
    bool has_host = false;
    std::size_t host = 0;
    std::size_t connector = 0;
    double s = 1.0;
    double r = 0.0;
};

struct PassResult {
    double force = 0.0;
    double speed = 0.0;
};

// Shares the impulses that bring the members to one rim speed; the belt conserves rim momentum, and
// a member that would need more than jmax gets jmax while the others share the rest.
double couple_members(std::vector<Member>& members, double g, double jmax, std::vector<Body>& bodies,
                      double h_floor) {
    double v = 0.0;
    for (std::size_t round = 0; round <= members.size(); ++round) {
        double mu = 0.0, pu = 0.0, fixed = 0.0;
        for (const Member& mb : members) {
            if (mb.clamped) {
                fixed += mb.fixed_j;
            } else {
                mu += mb.m;
                pu += mb.m * mb.u;
            }
        }
        if (mu <= 1e-12) break;
        v = (pu - fixed / g) / mu;
        Member* worst = nullptr;
        double worst_excess = 1e-12;
        for (Member& mb : members) {
            if (mb.clamped) continue;
            const double excess = std::abs((v - mb.u) * mb.m * g) - jmax;
            if (excess > worst_excess) {
                worst_excess = excess;
                worst = &mb;
            }
        }
        if (worst == nullptr) break;
        worst->clamped = true;
        worst->fixed_j = std::clamp((v - worst->u) * worst->m * g, -jmax, jmax);
    }
    double total_j = 0.0;
    for (const Member& mb : members) {
        const double j = mb.clamped ? mb.fixed_j : std::clamp((v - mb.u) * mb.m * g, -jmax, jmax);
        bodies[mb.body].omega += mb.s * mb.r * mb.inv_i * j;
        total_j += std::abs(j);
    }
    return 0.5 * total_j / h_floor;
}

PassResult belt_pass(Scene& scene, const Belt& belt, StepContext& ctx, std::vector<Member>& members,
                     std::vector<Passive>& passive) {
    const auto& body_index = ctx.body_index;
    const auto& connector_index = ctx.connector_index;
    const double h = ctx.k.h;
    members.clear();
    passive.clear();
    PassResult out;
    if (belt.nodes.size() < 2 || scene.belt_connectors.empty()) return out;
    const double g = std::min(1.0, std::max(0.0, belt.grip));
    const double jmax = std::max(belt.max_force, 0.0) * h;
    if (ctx.belt_marks.size() != scene.bodies.size() || ++ctx.belt_mark == 0) {
        ctx.belt_marks.assign(scene.bodies.size(), 0);
        ctx.belt_mark = 1;
    }

    for (const BeltNode& node : belt.nodes) {
        const auto cit = connector_index.find(node.connector_id);
        if (cit == connector_index.end()) continue;
        const BeltConnector& conn = scene.belt_connectors[cit->second];
        const double r = std::max(conn.radius, 0.05);
        const double s = node.side >= 0.0 ? 1.0 : -1.0;  // NaN and negatives turn the other way
        Passive p{false, 0, cit->second, s, r};
        if (conn.body_id) {
            const auto bit = body_index.find(*conn.body_id);
            if (bit != body_index.end()) {
                p.has_host = true;
                p.host = bit->second;
                const Body& body = scene.bodies[bit->second];
                // The frame's inverse inertia is 0 for static, rotation-locked and massless bodies.
                const double inv_i = ctx.inv[bit->second].inertia;
                if (inv_i > 1e-12) {
                    // A mark per body rather than a search of the members: a long belt over many wheels.
                    const bool known = ctx.belt_marks[bit->second] == ctx.belt_mark;
                    ctx.belt_marks[bit->second] = ctx.belt_mark;
                    if (!known) {
                        members.push_back({bit->second, s, r, inv_i, 1.0 / (r * inv_i * r),
                                           r * s * body.omega, false, 0.0});
                    }
                    continue;
                }
            }
        }
        passive.push_back(p);
    }

    if (members.size() == 1) {
        out.speed = members[0].u;
    } else if (members.size() >= 2) {
        double mass = 0.0, momentum = 0.0;
        for (const Member& mb : members) {
            mass += mb.m;
            momentum += mb.m * mb.u;
        }
        if (jmax <= 1e-12 || g <= 1e-6 || mass <= 1e-12) {
            out.speed = momentum / std::max(mass, 1e-12);
        } else {
            out.force = couple_members(members, g, jmax, scene.bodies, ctx.k.h_floor);
            // The reported speed is the mass-weighted rim speed after the impulses.
            double after = 0.0;
            for (const Member& mb : members) after += mb.m * (mb.r * mb.s * scene.bodies[mb.body].omega);
            out.speed = after / mass;
        }
    }
    return out;
}

}  // namespace

void solve_belts(Scene& scene, StepContext& ctx) {
    if (scene.belts.empty()) return;
    ctx.belt_force_sums.resize(scene.belts.size(), 0.0);
    ctx.belt_speed_sums.resize(scene.belts.size(), 0.0);
    const double h = ctx.k.h;
    // With several belts a second pass lets a wheel shared by two belts pass its speed on.
    const int passes = scene.belts.size() == 1 ? 1 : 2;
    // Every pass clears them first; the thread keeps their buffers from substep to substep.
    thread_local std::vector<Member> members;
    thread_local std::vector<Passive> passive;
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        for (std::size_t i = 0; i < scene.belts.size(); ++i) {
            const PassResult res = belt_pass(scene, scene.belts[i], ctx, members, passive);
            ctx.belt_force_sums[i] += res.force;
            if (!last) continue;
            ctx.belt_speed_sums[i] += res.speed;
            scene.belts[i].travel += h * res.speed;
            for (const Passive& p : passive) {
                const double turn = p.s * res.speed * h / p.r;
                scene.belt_connectors[p.connector].idler_spin += turn;
                if (p.has_host && std::holds_alternative<PulleyShape>(scene.bodies[p.host].shape)) {
                    scene.bodies[p.host].pulley_spin += turn;
                }
            }
        }
    }
}

}  // namespace kinora
