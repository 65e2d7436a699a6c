#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/polygon.h"
#include "model/scene.h"

namespace kinora {

// One touching point between two bodies; lives for one substep.
struct Contact {
    uint64_t body_a = 0;  // index in the body list, always the lower one of the pair
    uint64_t body_b = 0;
    Vec2 local_a;  // contact point on body a, in a's frame
    Vec2 local_b;
    Vec2 normal;  // unit, world frame, from a towards b
    double depth = 0.0;
    double allowance = 0.0;  // old overlap the solver tolerates
    double normal_lambda = 0.0;
    double tangent_lambda = 0.0;
    bool sticking = false;
    friend bool operator==(const Contact&, const Contact&) = default;
};

// A body pose (used for the start-of-substep poses).
struct BodyPose {
    Vec2 pos;
    double angle = 0.0;
    friend bool operator==(const BodyPose&, const BodyPose&) = default;
};

// Collision geometry of one body in its own frame. Shapes do not change during a frame, so the world step
// builds these once per frame instead of once per pair and substep.
struct BodyCollider {
    bool collidable = false;
    bool circular = false;
    double radius = 0.0;  // circle radius as stored (circular shapes only)
    double bound = 0.0;   // bounding radius
    std::vector<ConvexPiece> pieces;
};
std::vector<BodyCollider> build_colliders(const std::vector<Body>& bodies);

// How candidate pairs are found. Both give the same pairs in the same ascending (i, j) order; the grid
// only skips the pairs whose bounding circles are certainly apart without testing them one by one.
enum class PairSearch : uint8_t { Grid, AllPairs };

std::vector<Contact> find_contacts(const std::vector<Body>& bodies);
void find_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                   std::vector<Contact>& out, PairSearch search = PairSearch::Grid);

// Appends at most one contact between a circle (a) and one convex piece already in world coordinates.
// `outer` holds at least one flag per vertex.
void circle_polygon_contact(uint64_t circle_index, const Body& circle, uint64_t polygon_index,
                            const Body& polygon, const std::vector<Vec2>& piece,
                            const std::vector<bool>& outer, double radius, std::vector<Contact>& out);

}  // namespace kinora
