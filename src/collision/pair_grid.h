#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "collision/contact.h"

namespace kinora {

// The circles the pair search tests: each collidable body's bounding circle about its position, or, for the
// pairs kept over a frame (frame_pairs.h), about where its bound was set and grown by how far it may travel.
struct PairCircles {
    const std::vector<Body>& bodies;
    const std::vector<BodyCollider>& col;
    const Vec2* centre = nullptr;  // per body; null: the bodies' positions
    const double* grow = nullptr;  // per body, added to the bounding radius; null: nothing

    Vec2 at(size_t i) const { return centre ? centre[i] : bodies[i].pos; }
    double radius(size_t i) const { return grow ? col[i].bound + grow[i] : col[i].bound; }
    // The plain loop's own test of a pair (i < j) of collidable bodies. Grown circles meet a little early,
    // so that rounding can only add pairs.
    bool meet(size_t i, size_t j) const {
        if (bodies[i].is_static && bodies[j].is_static) return false;
        if (!grow) {
            const double s = col[i].bound + col[j].bound;
            return !(length_sq(bodies[i].pos - bodies[j].pos) > s * s);
        }
        const double s = (radius(i) + radius(j)) * (1.0 + 1e-9);
        return !(length_sq(at(i) - at(j)) > s * s);
    }
};

// Candidate pairs (i < j) in ascending order, exactly those the plain double loop over `circles` gives.
// False once there are more than kMaxContacts.
bool all_pairs(const PairCircles& circles, std::vector<std::pair<uint32_t, uint32_t>>& pairs);

// Uniform grid over the circles' boxes, cell size twice the median radius. Bodies much larger than a cell,
// and bodies with non-finite or far-out circles, are "wide" and tested against everything. For the bodies'
// own circles the grid is kept in the scratch and built again only when a body left the cells it entered.
// Boxes are widened a little so rounding can only add candidates; the final test is the plain loop's
// (PairCircles::meet), and pairs come out in the same ascending (i, j) order.
class PairGrid {
public:
    PairGrid(const PairCircles& circles, ContactScratch& scratch);

    // False once there are more than kMaxContacts.
    bool pairs(std::vector<std::pair<uint32_t, uint32_t>>& out);

    // Pairs of a gridded body with a later wide one, found from the wide side in one sweep and sorted by the
    // gridded body: appending and sorting the wide list into every gridded body's candidates made one large
    // body among many small ones slower than the plain loop. False once there are more than kMaxContacts.
    bool wide_pairs();

    // The pairs (i, j) with first ≤ i < last, after wide_pairs; false once there are more than kMaxContacts.
    bool pairs_of(uint32_t first, uint32_t last, std::vector<std::pair<uint32_t, uint32_t>>& out,
                  std::vector<uint32_t>& cand) const;

private:
    static constexpr uint8_t kOff = 0, kGridded = 1, kWide = 2;
    // Bodies enter the grid with their boxes widened by this share of a cell, so that the grid serves the
    // next detections as long as every body stays within the cells it entered.
    static constexpr double kGridSlack = 0.02;

    bool range_of(size_t i, double slack, ContactScratch::CellRange& c) const;
    bool still_fits() const;
    template <typename F>
    void for_each_entry(F&& f) const;
    size_t bucket(int64_t x, int64_t y, uint64_t key) const;
    static uint64_t key(int64_t x, int64_t y);
    bool passes(uint32_t i, uint32_t j) const { return circles_.meet(i, j); }
    bool finite(size_t i) const;

    PairCircles circles_;
    ContactScratch& s_;
};

}  // namespace kinora
