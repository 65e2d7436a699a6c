#include "physics/detail/belts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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

// The members not yet clamped, in member order, and the clamped ones by member index: each round of
// couple_members then walks only the members it sums over.
struct CoupleScratch {
    std::vector<double> free_m, free_u;
    std::vector<std::size_t> free_at, clamped_at;
};

// Shares the impulses that bring the members to one rim speed; the belt conserves rim momentum, and
// a member that would need more than jmax gets jmax while the others share the rest.
double couple_members(std::vector<Member>& members, double g, double jmax, std::vector<Body>& bodies,
                      double h_floor, CoupleScratch& sc) {
    sc.free_m.clear();
    sc.free_u.clear();
    sc.free_at.clear();
    sc.clamped_at.clear();
    for (std::size_t k = 0; k < members.size(); ++k) {
        sc.free_m.push_back(members[k].m);
        sc.free_u.push_back(members[k].u);
        sc.free_at.push_back(k);
    }
    double v = 0.0;
    for (std::size_t round = 0; round <= members.size(); ++round) {
        // Three sums, each in member order over its own members; walked side by side so that their additions
        // overlap.
        double mu = 0.0, pu = 0.0, fixed = 0.0;
        const std::size_t nf = sc.free_at.size(), nc = sc.clamped_at.size();
        const std::size_t both = std::min(nf, nc);
        for (std::size_t k = 0; k < both; ++k) {
            mu += sc.free_m[k];
            pu += sc.free_m[k] * sc.free_u[k];
            fixed += members[sc.clamped_at[k]].fixed_j;
        }
        for (std::size_t k = both; k < nf; ++k) {
            mu += sc.free_m[k];
            pu += sc.free_m[k] * sc.free_u[k];
        }
        for (std::size_t k = both; k < nc; ++k) fixed += members[sc.clamped_at[k]].fixed_j;
        if (mu <= 1e-12) break;
        v = (pu - fixed / g) / mu;
        std::size_t worst = nf;
        double worst_excess = 1e-12;
        for (std::size_t k = 0; k < nf; ++k) {
            const double excess = std::abs((v - sc.free_u[k]) * sc.free_m[k] * g) - jmax;
            if (excess > worst_excess) {
                worst_excess = excess;
                worst = k;
            }
        }
        if (worst == nf) break;
        const std::size_t at = sc.free_at[worst];
        Member& mb = members[at];
        mb.clamped = true;
        mb.fixed_j = std::clamp((v - mb.u) * mb.m * g, -jmax, jmax);
        sc.free_m.erase(sc.free_m.begin() + static_cast<std::ptrdiff_t>(worst));
        sc.free_u.erase(sc.free_u.begin() + static_cast<std::ptrdiff_t>(worst));
        sc.free_at.erase(sc.free_at.begin() + static_cast<std::ptrdiff_t>(worst));
        sc.clamped_at.insert(std::upper_bound(sc.clamped_at.begin(), sc.clamped_at.end(), at), at);
    }
    double total_j = 0.0;
    for (const Member& mb : members) {
        const double j = mb.clamped ? mb.fixed_j : std::clamp((v - mb.u) * mb.m * g, -jmax, jmax);
        bodies[mb.body].omega += mb.s * mb.r * mb.inv_i * j;
        total_j += std::abs(j);
    }
    return 0.5 * total_j / h_floor;
}

// `nodes`: the belt's entries of ctx.belt_nodes.
PassResult belt_pass(Scene& scene, const Belt& belt, const StepContext::BeltNodeAt* nodes, StepContext& ctx,
                     std::vector<Member>& members, std::vector<Passive>& passive, CoupleScratch& couple) {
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

    for (std::size_t k = 0; k < belt.nodes.size(); ++k) {
        const BeltNode& node = belt.nodes[k];
        const std::size_t ci = nodes[k].connector;
        if (ci == StepContext::kNoIndex) continue;
        const BeltConnector& conn = scene.belt_connectors[ci];
        const double r = std::max(conn.radius, 0.05);
        const double s = node.side >= 0.0 ? 1.0 : -1.0;  // NaN and negatives turn the other way
        Passive p{false, 0, ci, s, r};
        if (const std::size_t host = nodes[k].host; host != StepContext::kNoIndex) {
            p.has_host = true;
            p.host = host;
            const Body& body = scene.bodies[host];
            // The frame's inverse inertia is 0 for static, rotation-locked and massless bodies.
            const double inv_i = ctx.inv[host].inertia;
            if (inv_i > 1e-12) {
                // A mark per body rather than a search of the members: a long belt over many wheels.
                const bool known = ctx.belt_marks[host] == ctx.belt_mark;
                ctx.belt_marks[host] = ctx.belt_mark;
                if (!known) {
                    members.push_back({host, s, r, inv_i, 1.0 / (r * inv_i * r), r * s * body.omega, false, 0.0});
                }
                continue;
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
            out.force = couple_members(members, g, jmax, scene.bodies, ctx.k.h_floor, couple);
            // The reported speed is the mass-weighted rim speed after the impulses.
            double after = 0.0;
            for (const Member& mb : members) after += mb.m * (mb.r * mb.s * scene.bodies[mb.body].omega);
            out.speed = after / mass;
        }
    }
    return out;
}

}  // namespace

// The belt pass's working lists.
struct BeltScratch {
    std::vector<Member> members;
    std::vector<Passive> passive;
    CoupleScratch couple;
};

void index_belt_nodes(const Scene& scene, StepContext& ctx) {
    ctx.belt_nodes.clear();
    for (const Belt& belt : scene.belts) {
        for (const BeltNode& node : belt.nodes) {
            StepContext::BeltNodeAt at{StepContext::kNoIndex, StepContext::kNoIndex};
            if (const auto cit = ctx.connector_index.find(node.connector_id); cit != ctx.connector_index.end()) {
                at.connector = cit->second;
                if (const auto& host = scene.belt_connectors[cit->second].body_id) {
                    if (const auto bit = ctx.body_index.find(*host); bit != ctx.body_index.end())
                        at.host = bit->second;
                }
            }
            ctx.belt_nodes.push_back(at);
        }
    }
}

void solve_belts(Scene& scene, StepContext& ctx) {
    if (scene.belts.empty()) return;
    std::size_t node_count = 0;
    for (const Belt& belt : scene.belts) node_count += belt.nodes.size();
    if (ctx.belt_nodes.size() != node_count) index_belt_nodes(scene, ctx);  // belts edited since begin_frame
    ctx.belt_force_sums.resize(scene.belts.size(), 0.0);
    ctx.belt_speed_sums.resize(scene.belts.size(), 0.0);
    const double h = ctx.k.h;
    // With several belts a second pass lets a wheel shared by two belts pass its speed on.
    const int passes = scene.belts.size() == 1 ? 1 : 2;
    // Every pass clears them first; the step keeps their buffers from substep to substep.
    if (!ctx.belt_scratch) ctx.belt_scratch = std::make_shared<BeltScratch>();
    std::vector<Member>& members = ctx.belt_scratch->members;
    std::vector<Passive>& passive = ctx.belt_scratch->passive;
    CoupleScratch& couple = ctx.belt_scratch->couple;
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        std::size_t first_node = 0;
        for (std::size_t i = 0; i < scene.belts.size(); ++i) {
            const PassResult res =
                belt_pass(scene, scene.belts[i], ctx.belt_nodes.data() + first_node, ctx, members, passive, couple);
            first_node += scene.belts[i].nodes.size();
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
