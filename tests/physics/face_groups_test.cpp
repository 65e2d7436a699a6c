#include "physics/detail/face_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kinora {
namespace {

Body make(BoxShape shape, double mass) {
    Body b;
    b.shape = shape;
    b.mass = mass;
    b.is_static = mass == 0.0;
    return b;
}

Contact touching(size_t a, size_t b, Vec2 normal) {
    Contact c;
    c.body_a = a;
    c.body_b = b;
    c.normal = normal;
    return c;
}

// Faces of a random pile-like graph (static bodies 0 and 1 touch many) over bodies along a line: every face
// lands in exactly one group, a group keeps list order, the regions come first, follow the line and share no
// moving body, and each group waits for exactly the last group before it (after it, for the backward
// direction) that moves each of its bodies.
TEST(GroupFaces, RegionsShareNoMovingBodyAndWaitsFollowTheOrder) {
    std::mt19937 rng(7);
    std::vector<Body> bodies;
    for (int i = 0; i < 60; ++i) {
        bodies.push_back(make(BoxShape{1, 1}, i < 2 ? 0.0 : 1.0));
        bodies.back().pos = {std::uniform_real_distribution<double>(0, 30)(rng), 0.0};
    }
    std::vector<Contact> contacts;
    for (size_t a = 0; a < bodies.size(); ++a) {
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (std::uniform_int_distribution<int>(0, 9)(rng) != 0 && a > 1) continue;
            // One or two points per face; a pair may touch on two faces of different normals.
            const int points = std::uniform_int_distribution<int>(1, 2)(rng);
            for (int p = 0; p < points; ++p) contacts.push_back(touching(a, b, {0, 1}));
            if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
                contacts.push_back(touching(a, b, {1, 0}));
        }
    }
    FaceGroups groups;
    group_faces(contacts, bodies, groups);
    std::vector<size_t> firsts;
    for (size_t first = 0; first < contacts.size();) {
        firsts.push_back(first);
        size_t k = first + 1;
        while (k < contacts.size() && contacts[k].body_a == contacts[first].body_a &&
               contacts[k].body_b == contacts[first].body_b &&
               dot(contacts[k].normal, contacts[first].normal) > 0.9999)
            ++k;
        first = k;
    }
    std::vector<size_t> sorted = groups.faces;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, firsts);
    const size_t count = groups.group_begin.size() - 1;
    EXPECT_EQ(groups.group_begin.back(), groups.faces.size());
    ASSERT_EQ(groups.regions, region_count(firsts.size()));
    ASSERT_GE(groups.regions, 2u);
    ASSERT_GT(count, groups.regions);
    auto moves = [&](size_t g, size_t body) {
        for (uint32_t e = groups.group_begin[g]; e < groups.group_begin[g + 1]; ++e) {
            const Contact& c = contacts[groups.faces[e]];
            if (c.body_a == body || c.body_b == body) return true;
        }
        return false;
    };
    for (size_t g = 0; g < count; ++g) {
        for (uint32_t e = groups.group_begin[g] + 1; e < groups.group_begin[g + 1]; ++e)
            EXPECT_LT(groups.faces[e - 1], groups.faces[e]);
    }
    double last_x = -INFINITY;
    for (size_t g = 0; g < groups.regions; ++g) {
        double lo = INFINITY, hi = -INFINITY;
        for (size_t body = 2; body < bodies.size(); ++body) {
            if (!moves(g, body)) continue;
            lo = std::min(lo, bodies[body].pos.x);
            hi = std::max(hi, bodies[body].pos.x);
            for (size_t h = g + 1; h < groups.regions; ++h)
                EXPECT_FALSE(moves(h, body)) << "regions " << g << " and " << h << ", body " << body;
        }
        EXPECT_GE(lo, last_x) << "region " << g;
        last_x = hi;
    }
    // The waits, against a plain search.
    for (size_t g = 0; g < count; ++g) {
        std::vector<uint32_t> before, after;
        for (size_t body = 2; body < bodies.size(); ++body) {
            if (!moves(g, body)) continue;
            for (size_t o = g; o-- > 0;) {
                if (moves(o, body)) {
                    before.push_back(static_cast<uint32_t>(o));
                    break;
                }
            }
            for (size_t o = g + 1; o < count; ++o) {
                if (moves(o, body)) {
                    after.push_back(static_cast<uint32_t>(o));
                    break;
                }
            }
        }
        for (auto* list : {&before, &after}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        std::vector<uint32_t> waits(groups.waits.begin() + groups.wait_begin[g],
                                    groups.waits.begin() + groups.wait_begin[g + 1]);
        std::vector<uint32_t> back(groups.back_waits.begin() + groups.back_wait_begin[g],
                                   groups.back_waits.begin() + groups.back_wait_begin[g + 1]);
        std::sort(waits.begin(), waits.end());
        std::sort(back.begin(), back.end());
        EXPECT_EQ(waits, before) << "group " << g;
        EXPECT_EQ(back, after) << "group " << g;
    }
}

// A resting pile touches on the same faces substep after substep, and its groups are kept, however its
// bodies move; whatever changes in the faces (a face gone, a pair touching anew, a body made static)
// regroups, and the groups then come out as a fresh grouping gives them, whatever the cut before.
TEST(GroupFaces, KeptGroupsAreAlwaysThoseOfAFreshGrouping) {
    std::mt19937 rng(3);
    std::vector<Body> bodies;
    for (int i = 0; i < 60; ++i) bodies.push_back(make(BoxShape{1, 1}, i < 2 ? 0.0 : 1.0));
    std::vector<Contact> contacts;
    for (size_t a = 0; a < bodies.size(); ++a) {
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (std::uniform_int_distribution<int>(0, 6)(rng) != 0 && a > 1) continue;
            contacts.push_back(touching(a, b, {0, 1}));
            contacts.push_back(touching(a, b, {0, 1}));
        }
    }
    auto same = [](const FaceGroups& x, const FaceGroups& y) {
        return x.faces == y.faces && x.face_of == y.face_of && x.group_begin == y.group_begin &&
               x.regions == y.regions && x.place == y.place && x.size == y.size &&
               x.wait_begin == y.wait_begin && x.waits == y.waits && x.back_wait_begin == y.back_wait_begin &&
               x.back_waits == y.back_waits && x.share_of == y.share_of && x.shared == y.shared &&
               x.shares.size() == y.shares.size();
    };
    FaceGroups kept;
    const auto check = [&](const char* what) {
        ContactSolve solve;
        solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
        regroup_faces(solve, kept);
        FaceGroups fresh;
        group_faces(solve, fresh);
        EXPECT_TRUE(same(kept, fresh)) << what;
    };
    check("first");
    check("the same faces again");
    contacts.pop_back();
    check("one point fewer");
    // Every later face's contacts move up by one, on the same cut.
    contacts.erase(contacts.begin() + 1);
    check("one point fewer at the front");
    contacts.erase(contacts.begin() + 10, contacts.begin() + 12);
    check("a face fewer");
    contacts.push_back(touching(bodies.size() - 2, bodies.size() - 1, {0, 1}));
    check("a pair touching anew");
    bodies[5].is_static = true;
    check("a body made static");
    ASSERT_GE(kept.regions, 2u);
    // The bodies in the opposite order along the line, on the same faces: the regions stay as they were.
    const FaceGroups before = kept;
    for (size_t i = 0; i < bodies.size(); ++i) bodies[i].pos = {static_cast<double>(bodies.size() - i), 0.0};
    ContactSolve solve;
    solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
    regroup_faces(solve, kept);
    EXPECT_TRUE(same(kept, before));
    contacts.pop_back();
    check("moved, then a point fewer");
    EXPECT_FALSE(same(kept, before));
    // The next cut starts from the last one's order: a few neighbours swapped, then the scene turned upright
    // (cut along the other side), then a body at no finite place.
    for (size_t i = 2; i + 1 < bodies.size(); i += 7) std::swap(bodies[i].pos, bodies[i + 1].pos);
    contacts.pop_back();
    check("neighbours swapped");
    for (Body& b : bodies) b.pos = {0.0, b.pos.x};
    contacts.pop_back();
    check("upright");
    bodies[9].pos.y = NAN;
    contacts.pop_back();
    check("a body at no finite place");
}

// On one thread the world step regroups without the waits, which only the pool's plans read: worked out
// later, for groups kept or cut afresh, they are those of a fresh grouping of the same faces.
TEST(GroupFaces, WaitsWorkedOutLaterAreThoseOfAFreshGrouping) {
    std::mt19937 rng(11);
    std::vector<Body> bodies;
    for (int i = 0; i < 50; ++i) {
        bodies.push_back(make(BoxShape{1, 1}, i < 2 ? 0.0 : 1.0));
        bodies.back().pos = {std::uniform_real_distribution<double>(0, 25)(rng), 0.0};
    }
    std::vector<Contact> contacts;
    for (size_t a = 0; a < bodies.size(); ++a) {
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (std::uniform_int_distribution<int>(0, 5)(rng) != 0 && a > 1) continue;
            contacts.push_back(touching(a, b, {0, 1}));
        }
    }
    FaceGroups lazy;
    const auto check = [&](const char* what, bool cut_anew) {
        ContactSolve solve;
        solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
        const bool linked_before = lazy.linked;
        regroup_faces(solve, lazy, false);
        EXPECT_EQ(lazy.linked, cut_anew ? false : linked_before) << what;
        link_face_groups(lazy);
        EXPECT_TRUE(lazy.linked) << what;
        FaceGroups fresh;
        group_faces(solve, fresh);
        EXPECT_EQ(lazy.group_begin, fresh.group_begin) << what;
        EXPECT_EQ(lazy.face_of, fresh.face_of) << what;
        EXPECT_EQ(lazy.wait_begin, fresh.wait_begin) << what;
        EXPECT_EQ(lazy.waits, fresh.waits) << what;
        EXPECT_EQ(lazy.back_wait_begin, fresh.back_wait_begin) << what;
        EXPECT_EQ(lazy.back_waits, fresh.back_waits) << what;
    };
    check("first", true);
    check("the same faces again", false);
    contacts.erase(contacts.begin() + 3);
    check("a face fewer", true);
    bodies[7].is_static = true;
    check("a body made static", true);
    ASSERT_GE(lazy.group_begin.size(), 3u);
}

// The same faces with points gained or lost, while the bodies move a little (now and then past a neighbour
// along the line): the kept groups are always those of a fresh grouping.
TEST(GroupFaces, ThePointsOfTheSameFacesChangingKeepTheGroupsOfAFreshGrouping) {
    std::mt19937 rng(5);
    std::vector<Body> bodies;
    for (int i = 0; i < 80; ++i) {
        bodies.push_back(make(BoxShape{1, 1}, i < 2 ? 0.0 : 1.0));
        bodies.back().pos = {0.5 * i, 0.0};
    }
    // Per face its pair and whether it touches at two points.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t a = 0; a < bodies.size(); ++a) {
        for (size_t b = a + 1; b < bodies.size(); ++b) {
            if (std::uniform_int_distribution<int>(0, 8)(rng) == 0 || (a < 2 && b % 3 == 0))
                pairs.emplace_back(a, b);
        }
    }
    std::vector<char> two(pairs.size(), 1);
    FaceGroups kept;
    for (int round = 0; round < 40; ++round) {
        std::vector<Contact> contacts;
        for (size_t f = 0; f < pairs.size(); ++f) {
            for (int k = 0; k < (two[f] ? 2 : 1); ++k)
                contacts.push_back(touching(pairs[f].first, pairs[f].second, {0, 1}));
        }
        ContactSolve solve;
        solve.begin(contacts, bodies, inverse_masses(bodies), nullptr);
        regroup_faces(solve, kept);
        FaceGroups fresh;
        group_faces(solve, fresh);
        EXPECT_EQ(kept.faces, fresh.faces) << "round " << round;
        EXPECT_EQ(kept.face_of, fresh.face_of) << "round " << round;
        EXPECT_EQ(kept.group_begin, fresh.group_begin) << "round " << round;
        EXPECT_EQ(kept.regions, fresh.regions) << "round " << round;
        EXPECT_EQ(kept.size, fresh.size) << "round " << round;
        EXPECT_EQ(kept.share_of, fresh.share_of) << "round " << round;
        EXPECT_EQ(kept.waits, fresh.waits) << "round " << round;
        EXPECT_EQ(kept.back_waits, fresh.back_waits) << "round " << round;
        // A few faces gain or lose their second point; the bodies move by less than their spacing, and in
        // every fourth round one passes its neighbour.
        for (int k = 0; k < 3; ++k) {
            const size_t f = std::uniform_int_distribution<size_t>(0, pairs.size() - 1)(rng);
            two[f] = !two[f];
        }
        for (size_t i = 2; i < bodies.size(); ++i)
            bodies[i].pos.x += std::uniform_real_distribution<double>(-0.1, 0.1)(rng);
        if (round % 4 == 3) {
            const size_t i = std::uniform_int_distribution<size_t>(2, bodies.size() - 2)(rng);
            std::swap(bodies[i].pos, bodies[i + 1].pos);
        }
    }
}

}  // namespace
}  // namespace kinora
