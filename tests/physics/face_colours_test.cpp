#include "physics/detail/face_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace kinora {
namespace {

// A solve of bare faces between numbered bodies; the first `fixed` bodies are static.
ContactSolve faces_between(const std::vector<std::pair<uint32_t, uint32_t>>& pairs, size_t bodies,
                           size_t fixed) {
    ContactSolve s;
    s.bodies.resize(bodies);
    for (size_t i = 0; i < bodies; ++i) s.bodies[i].pose_fixed = s.bodies[i].fixed = i < fixed;
    for (const auto& [a, b] : pairs) s.faces.push_back({0, 1, a, b, {}});
    return s;
}

// Every face lands in one colour, each colour keeps face order, and no two faces of a colour share a moving
// body, while faces on one static body share colours freely.
TEST(ColourFaces, NoColourSharesAMovingBody) {
    std::mt19937 rng(3);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t a = 0; a < 80; ++a) {
        for (uint32_t b = a + 1; b < 80; ++b) {
            if (a > 1 && std::uniform_int_distribution<int>(0, 11)(rng) != 0) continue;
            pairs.emplace_back(a, b);
        }
    }
    const ContactSolve solve = faces_between(pairs, 80, 2);
    FaceColours colours;
    colour_faces(solve, colours);
    std::vector<uint32_t> all = colours.face_of;
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), pairs.size());
    for (uint32_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i);
    EXPECT_FALSE(colours.shared);
    for (uint32_t c = 0; c < colours.colours(); ++c) {
        ASSERT_LT(colours.colour_begin[c], colours.colour_begin[c + 1]);
        std::vector<int> seen(80, 0);
        for (uint32_t e = colours.colour_begin[c]; e < colours.colour_begin[c + 1]; ++e) {
            if (e > colours.colour_begin[c]) {
                EXPECT_LT(colours.face_of[e - 1], colours.face_of[e]);
            }
            const SolverFace& f = solve.faces[colours.face_of[e]];
            for (const uint32_t body : {f.a, f.b}) {
                if (body >= 2) {
                    EXPECT_EQ(seen[body]++, 0) << "colour " << c << " body " << body;
                }
            }
        }
    }
    // The ground's 78 faces would need 78 colours if it counted; its faces take the lowest free colours.
    EXPECT_LT(colours.colours(), 30u);
    EXPECT_EQ(colours.face_of[0], 0u);
}

// Greedy in face order: a chain's faces alternate two colours; a body touched by more faces than there are
// colours sends the rest to the shared group, solved last, one after another.
TEST(ColourFaces, ChainTakesTwoColoursAndAHubOverflows) {
    FaceColours colours;
    colour_faces(faces_between({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {0, 5}}, 6, 1), colours);
    EXPECT_EQ(colours.face_of, (std::vector<uint32_t>{0, 2, 4, 1, 3}));
    EXPECT_EQ(colours.colour_begin, (std::vector<uint32_t>{0, 3, 5}));
    EXPECT_TRUE(colours.independent(1));

    std::vector<std::pair<uint32_t, uint32_t>> hub;
    for (uint32_t k = 0; k < FaceColours::kColours + 3; ++k) hub.emplace_back(1, 2 + k);
    colour_faces(faces_between(hub, hub.size() + 2, 1), colours);
    ASSERT_EQ(colours.colours(), FaceColours::kColours + 1);
    EXPECT_TRUE(colours.shared);
    EXPECT_FALSE(colours.independent(FaceColours::kColours));
    EXPECT_TRUE(colours.independent(FaceColours::kColours - 1));
    EXPECT_EQ(colours.colour_begin[FaceColours::kColours + 1] - colours.colour_begin[FaceColours::kColours],
              3u);
}

}  // namespace
}  // namespace kinora
