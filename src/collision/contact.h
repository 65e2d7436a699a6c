#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "model/piece_cache.h"
#include "model/polygon.h"
#include "model/rotation_cache.h"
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
    double pushed_in = 0.0;  // of which the push-out of other pairs before the solve added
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
    SharedPieces pieces;  // never null; empty for round shapes and bodies that do not collide
    // Per piece, in the body frame: the centre and half size of its bounding box, for skipping far piece
    // pairs, and whether the piece is counter-clockwise, convex and free of tiny edges, so that a circle far
    // from it surely misses it.
    std::vector<Vec2> piece_centres;
    std::vector<Vec2> piece_half_sizes;
    std::vector<char> piece_regular;
    std::vector<uint64_t> piece_outer_masks;  // outer_piece_mask of each piece, for placing it
};
// Decomposes every shape afresh.
std::vector<BodyCollider> build_colliders(const std::vector<Body>& bodies);
// Takes each body's pieces from `pieces` (index-aligned with `bodies`, e.g. from frame_pieces).
std::vector<BodyCollider> build_colliders(const std::vector<Body>& bodies,
                                          const std::vector<SharedPieces>& pieces);

// A convex piece placed in the world for one detection pass; its points live in ContactScratch buffers.
struct WorldPiece {
    const Vec2* vertices = nullptr;
    const Vec2* normals = nullptr;  // outward unit normal per edge, (0, 0) for a zero-length edge
    size_t count = 0;
    const std::vector<bool>* outer = nullptr;
    uint64_t outer_mask = 0;  // bit i: edge i is outer, for the first 64 edges
    bool has_outer = false;
    // Every edge is outer and has a direction, as for boxes: the separating-axis scan needs neither test.
    bool plain = false;
    // A plain four-cornered piece's corners and edge normals by coordinate (x[4], y[4], nx[4], ny[4]), for
    // the box-against-box test in lanes; null for any other piece, or where the placing gave no room.
    const double* lanes = nullptr;
    Vec2 lo, hi;       // bounding box
    double cos = 1.0;  // of the body's angle, for mapping contact points back into the body frame
    double sin = 0.0;
};

// Working buffers of the detection, kept by the caller between substeps so that a busy scene does not
// allocate them again in every substep. Only the pair grid carries over from one call to the next, and only
// where it gives the same pairs (any list of bodies may be passed).
struct ContactScratch {
    struct CellRange {
        int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    };
    struct GridEntry {
        uint64_t cell = 0;
        uint32_t body = 0;
    };
    std::vector<uint8_t> kind;
    std::vector<CellRange> cells;
    size_t grid_bodies = 0;  // bodies the grid was built for (0: none)
    double grid_cell = 0.0;
    int grid_shift = 60;
    // A grid whose cells span little more than its entries is laid out densely, row by row, so that
    // neighbouring bodies read neighbouring buckets; otherwise the cells are hashed.
    bool grid_dense = false;
    int64_t grid_x0 = 0, grid_y0 = 0, grid_columns = 0;
    std::vector<GridEntry> entries;
    std::vector<uint32_t> bucket_start, bucket_fill, wide, candidates;
    std::vector<double> radii;
    std::vector<std::pair<uint32_t, uint32_t>> pairs, wide_hits;
    std::vector<char> needed;
    // Per body: bits 0 and 1 its kind (1 one piece, 2 a circle, 0 other), which picks each pair's test; bit 2
    // set when a pair of the pass tests its piece boxes (any pair but two one-piece bodies or two circles).
    std::vector<char> boxed;
    std::vector<uint32_t> first_piece, first_vertex;
    std::vector<Vec2> vertices, normals, rotations, piece_centres, piece_reach;
    std::vector<double> lanes;  // 16 a piece: WorldPiece::lanes
    // Per body: the exact turn of the angle it was last placed at (place_bodies), for a later pass at the
    // same pose. An entry is a function of the angle's bits alone, so one left from an earlier pass is
    // never wrong.
    std::vector<Turn> turns;
    std::vector<Vec2> body_centres, body_reach;  // per body: the box around its piece boxes
    std::vector<char> is_placed;
    std::vector<WorldPiece> placed;
    std::vector<std::vector<Contact>> parts;  // per range of pairs, for a caller that splits the pass
    std::vector<size_t> part_offsets;         // where each part goes in the list
    // pair_contacts' flags of the pieces that reach the other body's box: for a pass on one thread, and per
    // range of pairs for a caller that splits it.
    std::vector<char> reaches;
    std::vector<std::vector<char>> part_reaches;
};

// Runs body(begin, end) over ranges that together cover [0, count), perhaps on several threads at once; a
// pass that takes one does only what is independent per element in it.
using ForRanges =
    std::function<void(size_t count, const std::function<void(size_t begin, size_t end)>& body)>;

// How candidate pairs are found. All give the same pairs in the same ascending (i, j) order; the grid
// only skips the pairs whose bounding circles are certainly apart without testing them one by one, which
// pays off once there are more than a few dozen bodies (Auto: the plain loop below kFewBodies, else the
// grid).
enum class PairSearch : uint8_t { Grid, AllPairs, Auto };
inline constexpr size_t kFewBodies = 48;

// The most contacts, and the most pairs of bodies whose bounding circles meet, one detection handles:
// thousands of bodies piled at one spot would otherwise ask for tens of millions of contacts (gigabytes).
inline constexpr size_t kMaxContacts = 1'000'000;

// Each returns false, with `out` left as it was, when a pass would exceed kMaxContacts.
std::vector<Contact> find_contacts(const std::vector<Body>& bodies);
bool find_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                   std::vector<Contact>& out, PairSearch search = PairSearch::Auto);
bool find_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                   std::vector<Contact>& out, ContactScratch& scratch, PairSearch search = PairSearch::Auto);

// The same detection in steps, so that a caller can run the middle ones on several threads: the candidate
// pairs (false when there are more than kMaxContacts) with the buffers of their pieces sized (size_pieces,
// for a caller that lists the pairs itself), then each body's rotation and piece boxes (and, with
// `all_pieces`, its pieces placed in the world, which the pairs otherwise place as they need them), for any
// ranges of bodies, then the contacts of any range of pairs, appended to `out`. Joined in the order of the
// pairs, the contacts are find_contacts'. Ranges run at once must not share bodies (place_bodies), and
// pair_contacts may run at once only after every piece was placed, each with `reaches` of its own.
bool find_pairs(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                ContactScratch& scratch, PairSearch search = PairSearch::Auto);
void size_pieces(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                 ContactScratch& scratch);
void place_bodies(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                  ContactScratch& scratch, size_t first_body, size_t last_body, bool all_pieces);
void pair_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& colliders,
                   ContactScratch& scratch, size_t first_pair, size_t last_pair, std::vector<char>& reaches,
                   std::vector<Contact>& out);

// Appends at most one contact between a circle (a) and one convex piece already in world coordinates.
// `outer` holds at least one flag per vertex.
void circle_polygon_contact(uint64_t circle_index, const Body& circle, uint64_t polygon_index,
                            const Body& polygon, const std::vector<Vec2>& piece,
                            const std::vector<bool>& outer, double radius, std::vector<Contact>& out);

}  // namespace kinora
