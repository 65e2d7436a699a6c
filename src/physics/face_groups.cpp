#include "physics/detail/face_groups.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "physics/detail/contact_rows.h"

namespace kinora {

Ledger books_aside(FaceGroups& groups, uint32_t e, const Face& f, std::vector<Vec2>& friction_force,
                   bool on_bodies) {
    Vec2* side[2] = {nullptr, nullptr};  // where each side books; null: the list
    SolverBody* body[2] = {&f.a, &f.b};
    StaticShare* share = nullptr;
    if (groups.share_of[e] != FaceGroups::kNoShare) {
        share = &groups.shares[groups.share_of[e]];
        *share = {};
    }
    for (int k = 0; k < 2; ++k) {
        if (share && body[k]->fixed) {
            share->aside[k] = true;
            side[k] = &share->friction[k];
        } else if (on_bodies) {
            side[k] = &body[k]->friction_sum;
        }
    }
    return Ledger{&friction_force, side[0], side[1]};
}

void add_shares(const std::vector<Contact>& contacts, const FaceGroups& groups,
                std::vector<Vec2>& friction_force) {
    for (size_t k = 0; k < groups.shared.size(); ++k) {
        const StaticShare& share = groups.shares[k];
        const Contact& lead = contacts[groups.faces[groups.shared[k]]];
        const size_t body[2] = {lead.body_a, lead.body_b};
        for (int side = 0; side < 2; ++side) {
            if (share.aside[side]) friction_force[body[side]] += share.friction[side];
        }
    }
}

size_t region_count(size_t faces) { return std::clamp<size_t>(faces / kRegionFaces, 1, kMostRegions); }

namespace {

constexpr uint32_t kNone = ~uint32_t{0};

// For every group, the last group before it (after it, for the backward direction) that moves each of its
// bodies, as ranges of `waits`; `moved` holds the two bodies of each group entry, kNone for a static one.
void link_groups(const FaceGroups& groups, const std::vector<uint32_t>& moved, bool backward,
                 std::vector<uint32_t>& begin, std::vector<uint32_t>& waits, FaceGroups::Buffers& buffers) {
    std::vector<uint32_t>& last = buffers.last;
    std::vector<uint32_t>& seen = buffers.seen;
    std::vector<uint32_t>& start = buffers.start;
    std::vector<uint32_t>& found = buffers.found;
    const size_t count = groups.group_begin.size() - 1;
    last.assign(groups.body_count, kNone);
    seen.assign(groups.body_count, kNone);
    start.assign(count + 1, 0);
    found.clear();
    begin.assign(count + 1, 0);
    for (size_t q = 0; q < count; ++q) {
        const uint32_t g = static_cast<uint32_t>(backward ? count - 1 - q : q);
        start[g] = static_cast<uint32_t>(found.size());
        auto bodies_of = [&](auto&& visit) {
            for (uint32_t e = groups.group_begin[g]; e < groups.group_begin[g + 1]; ++e) {
                for (const uint32_t body : {moved[2 * e], moved[2 * e + 1]}) {
                    if (body != kNone) visit(body);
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

// The groups cut afresh, all but their waits; what they were made of is the caller's to set.
void cut_faces(const ContactSolve& solve, FaceGroups& out) {
    out.planned_lists = 0;
    const size_t face_count = solve.faces.size();
    const size_t body_count = solve.bodies.size();
    const size_t regions = region_count(face_count);
    // The moving bodies that touch, each weighed by its faces, along the longer side of their box: cut into
    // `regions` runs of about equal weight, they make slabs of the scene.
    std::vector<uint32_t>& weight = out.buffers.weight;
    std::vector<uint32_t>& region_of = out.buffers.region_of;
    std::vector<double>& key = out.buffers.key;
    std::vector<char>& listed = out.buffers.listed;
    std::vector<char>& fixed = out.buffers.fixed;
    // Which bodies are static, in a list of their own: the passes below ask it of both bodies of every face,
    // and the solver bodies lie a cache line or two apart.
    fixed.resize(body_count);
    for (size_t b = 0; b < body_count; ++b) fixed[b] = solve.bodies[b].pose_fixed;
    weight.assign(body_count, 0);
    for (const SolverFace& f : solve.faces) {
        for (const uint32_t body : {f.a, f.b}) {
            if (!fixed[body]) ++weight[body];
        }
    }
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (size_t b = 0; b < body_count; ++b) {
        if (weight[b] == 0) continue;
        const Vec2 p = solve.bodies[b].pos;
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
    }
    const bool along_x = !(hi.y - lo.y > hi.x - lo.x);
    key.resize(body_count);
    for (size_t b = 0; b < body_count; ++b) {
        const double k = along_x ? solve.bodies[b].pos.x : solve.bodies[b].pos.y;
        key[b] = std::isnan(k) ? INFINITY : k;
    }
    const auto before_in_order = [&](uint32_t x, uint32_t y) {
        return key[x] < key[y] || (!(key[y] < key[x]) && x < y);
    };
    // The order of the last cut where the bodies still touch, then the others: the bodies hardly move from
    // one substep to the next, so that a few swaps sort it, and the order is the same as sorted afresh.
    std::vector<uint32_t>& moving = out.moving;
    moving.erase(std::remove_if(moving.begin(), moving.end(),
                                [&](uint32_t b) { return b >= body_count || weight[b] == 0; }),
                 moving.end());
    if (out.moving_along_x != along_x) moving.clear();
    out.moving_along_x = along_x;
    listed.assign(body_count, 0);
    for (const uint32_t b : moving) listed[b] = 1;
    for (size_t b = 0; b < body_count; ++b) {
        if (weight[b] != 0 && !listed[b]) moving.push_back(static_cast<uint32_t>(b));
    }
    size_t swaps = 0;
    const size_t most_swaps = 8 * moving.size() + 64;
    for (size_t i = 1; i < moving.size() && swaps <= most_swaps; ++i) {
        for (size_t j = i; j > 0 && before_in_order(moving[j], moving[j - 1]) && swaps <= most_swaps; --j) {
            std::swap(moving[j], moving[j - 1]);
            ++swaps;
        }
    }
    if (swaps > most_swaps) std::sort(moving.begin(), moving.end(), before_in_order);
    uint64_t total = 0;
    for (const uint32_t b : moving) total += weight[b];
    total = std::max<uint64_t>(total, 1);
    region_of.assign(body_count, kNone);
    uint64_t before = 0;
    for (const uint32_t b : moving) {
        // The region that holds the middle of the body's weight.
        const uint64_t middle = 2 * before + weight[b];
        region_of[b] = static_cast<uint32_t>(std::min<uint64_t>(middle * regions / (2 * total), regions - 1));
        before += weight[b];
    }
    // A face whose moving bodies lie in one region is that region's; a face between two regions belongs to
    // the seam of the two, after all regions.
    std::vector<uint64_t>& seams = out.buffers.seams;
    std::vector<uint32_t>& slot_of = out.buffers.slot_of;
    std::vector<uint32_t>& fill = out.buffers.fill;
    seams.clear();
    slot_of.resize(face_count);
    const auto seam_key = [](uint32_t r, uint32_t q) {
        return uint64_t{std::min(r, q)} << 32 | std::max(r, q);
    };
    for (size_t i = 0; i < face_count; ++i) {
        const SolverFace& f = solve.faces[i];
        const uint32_t ra = region_of[f.a], rb = region_of[f.b];
        if (ra != kNone && rb != kNone && ra != rb) seams.push_back(seam_key(ra, rb));
    }
    std::sort(seams.begin(), seams.end());
    seams.erase(std::unique(seams.begin(), seams.end()), seams.end());
    const size_t slots = regions + seams.size();
    std::vector<uint32_t>& count = out.buffers.count;
    count.assign(slots, 0);
    for (size_t i = 0; i < face_count; ++i) {
        const SolverFace& f = solve.faces[i];
        const uint32_t ra = region_of[f.a], rb = region_of[f.b];
        uint32_t slot = ra == kNone ? rb : ra;
        if (slot == kNone) slot = 0;  // no moving body: nothing to solve, anywhere will do
        if (ra != kNone && rb != kNone && ra != rb)
            slot = static_cast<uint32_t>(
                regions + (std::lower_bound(seams.begin(), seams.end(), seam_key(ra, rb)) - seams.begin()));
        slot_of[i] = slot;
        ++count[slot];
    }
    // The cut: per face its bodies, which of them are static and its slot. All that follows hangs on it and
    // on the faces' first contacts alone; a pile whose faces gained or lost a contact is often cut as before.
    std::vector<uint64_t>& cut = out.buffers.cut;
    cut.resize(1 + 2 * face_count);
    cut[0] = regions;
    for (size_t i = 0; i < face_count; ++i) {
        const SolverFace& f = solve.faces[i];
        cut[1 + 2 * i] = uint64_t{f.a} | uint64_t{f.b} << 32;
        cut[2 + 2 * i] = uint64_t{slot_of[i]} | uint64_t{fixed[f.a] != 0} << 32 | uint64_t{fixed[f.b] != 0} << 33;
    }
    if (cut == out.cut && !out.group_begin.empty() && out.face_of.size() == face_count) {
        for (size_t k = 0; k < face_count; ++k) out.faces[k] = solve.faces[out.face_of[k]].first;
        return;
    }
    out.cut.swap(cut);
    // The groups: the regions, then the seams, each's faces in list order; none empty.
    out.group_begin.clear();
    out.place.clear();
    out.size.clear();
    fill.assign(slots, 0);
    out.regions = 0;
    uint32_t e = 0;
    for (size_t slot = 0; slot < slots; ++slot) {
        if (count[slot] == 0) continue;
        if (slot < regions) ++out.regions;
        out.place.push_back(static_cast<uint32_t>(out.group_begin.size()));
        out.group_begin.push_back(e);
        out.size.push_back(count[slot]);
        fill[slot] = e;
        e += count[slot];
    }
    out.group_begin.push_back(e);
    out.face_of.resize(face_count);
    out.faces.resize(face_count);
    for (size_t i = 0; i < face_count; ++i) {
        const uint32_t k = fill[slot_of[i]]++;
        out.face_of[k] = static_cast<uint32_t>(i);
        out.faces[k] = solve.faces[i].first;
    }
    // Only the faces that touch a static body keep a share: the others book on their solver bodies, and a
    // pass over all shares after each solve would fetch every face's data back to one core.
    out.share_of.assign(face_count, FaceGroups::kNoShare);
    out.shared.clear();
    for (size_t k = 0; k < face_count; ++k) {
        const SolverFace& f = solve.faces[out.face_of[k]];
        if (!fixed[f.a] && !fixed[f.b]) continue;
        out.share_of[k] = static_cast<uint32_t>(out.shared.size());
        out.shared.push_back(static_cast<uint32_t>(k));
    }
    out.shares.resize(out.shared.size());
    // The moving bodies of each entry, found once for both directions of the waits.
    std::vector<uint32_t>& moved = out.moved;
    moved.resize(2 * face_count);
    for (size_t k = 0; k < face_count; ++k) {
        const SolverFace& f = solve.faces[out.face_of[k]];
        moved[2 * k] = fixed[f.a] ? kNone : f.a;
        moved[2 * k + 1] = fixed[f.b] ? kNone : f.b;
    }
    out.body_count = body_count;
    out.linked = false;
}

// Whether cut_faces would cut the groups of `out` again as they are, for the faces recorded in `now` (as
// regroup_faces records them): the same bodies on the same faces, only the faces' contacts changed, weigh the
// bodies as before, and while the moving bodies keep their order along the same side of their box, every
// region and seam is the same.
bool cut_as_before(const ContactSolve& solve, const FaceGroups& out, const std::vector<uint64_t>& now) {
    const std::vector<uint64_t>& was = out.made_of;
    if (was.size() != now.size() || now.empty() || was[0] != now[0] || out.group_begin.empty() ||
        out.face_of.size() != solve.faces.size())
        return false;
    for (size_t at = 1; at + 2 < now.size(); at += 3) {
        if (was[at] != now[at] || was[at + 2] != now[at + 2]) return false;
    }
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (const uint32_t b : out.moving) {
        const Vec2 p = solve.bodies[b].pos;
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
    }
    const bool along_x = !(hi.y - lo.y > hi.x - lo.x);
    if (along_x != out.moving_along_x) return false;
    const auto key = [&](uint32_t b) {
        const double k = along_x ? solve.bodies[b].pos.x : solve.bodies[b].pos.y;
        return std::isnan(k) ? INFINITY : k;
    };
    for (size_t i = 1; i < out.moving.size(); ++i) {
        const uint32_t x = out.moving[i], y = out.moving[i - 1];
        const double kx = key(x), ky = key(y);
        if (kx < ky || (!(ky < kx) && x < y)) return false;
    }
    return true;
}

}  // namespace

void link_face_groups(FaceGroups& groups) {
    if (groups.linked || groups.group_begin.empty()) return;
    link_groups(groups, groups.moved, false, groups.wait_begin, groups.waits, groups.buffers);
    link_groups(groups, groups.moved, true, groups.back_wait_begin, groups.back_waits, groups.buffers);
    groups.linked = true;
}

void group_faces(const ContactSolve& solve, FaceGroups& out) {
    out.made_of.clear();  // made afresh: no longer what regroup_faces made them of
    cut_faces(solve, out);
    link_face_groups(out);
}

void regroup_faces(const ContactSolve& solve, FaceGroups& out, bool link) {
    // Everything group_faces reads: the body count, and per face its contacts, its bodies and their kinds.
    std::vector<uint64_t>& now = out.buffers.now;
    now.resize(1 + 3 * solve.faces.size());
    uint64_t* at = now.data();
    *at++ = solve.bodies.size();
    for (const SolverFace& f : solve.faces) {
        at[0] = uint64_t{f.a} | uint64_t{f.b} << 32;
        at[1] = uint64_t{f.first} | uint64_t{f.last} << 32;
        at[2] = uint64_t{solve.bodies[f.a].pose_fixed} | uint64_t{solve.bodies[f.b].pose_fixed} << 1;
        at += 3;
    }
    if (!(now == out.made_of && !out.group_begin.empty())) {
        if (cut_as_before(solve, out, now)) {
            // What cut_faces does when its cut comes out as before.
            out.planned_lists = 0;
            for (size_t k = 0; k < out.face_of.size(); ++k) out.faces[k] = solve.faces[out.face_of[k]].first;
        } else {
            cut_faces(solve, out);  // which also drops the plans of the old groups
        }
        // The old record becomes the next substep's buffer whole: cleared, its refill would zero it first.
        out.made_of.swap(now);
    }
    if (link) link_face_groups(out);
}

void group_faces(const std::vector<Contact>& contacts, const std::vector<Body>& bodies, FaceGroups& out) {
    ContactSolve solve;
    solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
    group_faces(solve, out);
}

void replan_face_groups(FaceGroups& groups, SolverTasks& pool, uint32_t iterations) {
    if (groups.planned_lists == pool.active() && groups.planned_iterations == iterations) return;
    plan_face_groups(groups, pool, iterations);
}

void plan_face_groups(FaceGroups& groups, SolverTasks& pool, uint32_t iterations) {
    link_face_groups(groups);
    groups.planned_lists = pool.active();
    groups.planned_iterations = iterations;
    const size_t count = groups.group_begin.size() - 1;
    std::vector<uint32_t>& order = groups.buffers.order;
    std::vector<uint32_t>& wait_begin = groups.buffers.wait_begin;
    std::vector<uint32_t>& waits = groups.buffers.waits;
    std::vector<uint32_t>& place = groups.buffers.place;
    std::vector<uint32_t>& weight = groups.buffers.entry_weight;
    order.resize(count);
    for (size_t g = 0; g < count; ++g) order[g] = static_cast<uint32_t>(g);
    pool.plan(groups.forward, count, order, groups.wait_begin, groups.waits, groups.place, groups.size);
    std::reverse(order.begin(), order.end());
    pool.plan(groups.backward, count, order, groups.back_wait_begin, groups.back_waits, groups.place,
              groups.size);
    groups.shares.resize(groups.shared.size());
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
        const bool back = backward_iteration(it);
        for (size_t q = 0; q < count; ++q)
            order.push_back(static_cast<uint32_t>(it * count + (back ? count - 1 - q : q)));
    }
    for (size_t e = 0; e < entries; ++e) {
        const uint32_t it = static_cast<uint32_t>(e / count), g = static_cast<uint32_t>(e % count);
        const bool back = backward_iteration(it);
        const std::vector<uint32_t>& begin = back ? groups.back_wait_begin : groups.wait_begin;
        const std::vector<uint32_t>& list = back ? groups.back_waits : groups.waits;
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

}  // namespace kinora
