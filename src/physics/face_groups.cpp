#include "physics/detail/face_groups.h"

#include <algorithm>
#include <bit>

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

}  // namespace kinora
