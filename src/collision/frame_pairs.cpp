#include "collision/frame_pairs.h"

#include <algorithm>
#include <cmath>

#include "collision/pair_grid.h"

namespace kinora {

namespace {

// More bodies than this leaving their bounds at once (or this share of all) search the whole list again.
constexpr size_t kFewLeaving = 16;

bool inside(const FramePairs& kept, const Body& body, size_t i) {
    // Somewhat early, so that rounding never keeps a body that has just left; NaN leaves.
    const double limit = kept.travel[i] * (1.0 - 1e-9);
    return length_sq(body.pos - kept.centre[i]) <= limit * limit;
}

void set_bound(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
               size_t i, double dt, double gravity) {
    kept.centre[i] = bodies[i].pos;
    kept.travel[i] = frame_travel(length(bodies[i].vel), col[i].bound, dt, gravity);
}

// Every pair whose bounds meet, afresh.
bool search_all(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                double dt, double gravity, ContactScratch& scratch) {
    const size_t n = bodies.size();
    kept.centre.resize(n);
    kept.travel.resize(n);
    for (size_t i = 0; i < n; ++i) set_bound(kept, bodies, col, i, dt, gravity);
    kept.candidates.clear();
    const PairCircles grown{bodies, col, kept.centre.data(), kept.travel.data()};
    const bool listed =
        n < kFewBodies ? all_pairs(grown, kept.candidates) : PairGrid(grown, scratch).pairs(kept.candidates);
    ++kept.searches;
    kept.ready = listed;
    return listed;
}

// New bounds for the bodies in `leaving`, and their pairs found again against every other bound.
void refresh(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
             double dt, double gravity) {
    const size_t n = bodies.size();
    kept.left.assign(n, 0);
    for (const uint32_t i : kept.leaving) {
        set_bound(kept, bodies, col, i, dt, gravity);
        kept.left[i] = 1;
    }
    std::erase_if(kept.candidates, [&](const std::pair<uint32_t, uint32_t>& p) {
        return kept.left[p.first] || kept.left[p.second];
    });
    const PairCircles grown{bodies, col, kept.centre.data(), kept.travel.data()};
    for (const uint32_t i : kept.leaving) {
        for (uint32_t j = 0; j < n; ++j) {
            // A pair of two bodies that both left is found from its lower one.
            if (j == i || !col[j].collidable || (kept.left[j] && j < i)) continue;
            const uint32_t a = std::min(i, j), b = std::max(i, j);
            if (grown.meet(a, b)) kept.candidates.push_back({a, b});
        }
    }
    std::sort(kept.candidates.begin(), kept.candidates.end());
    kept.refreshed += kept.leaving.size();
}

}  // namespace

double frame_travel(double speed, double bound, double dt, double gravity) {
    // The travel of the frame's start speed and of its gravity, and a little more for the pushes of
    // neighbours, which a resting pile feels by micrometres.
    return speed * dt + 0.5 * std::abs(gravity) * dt * dt + 0.02 * std::abs(bound) + 1e-3;
}

void start_frame_pairs(FramePairs& kept) {
    kept.ready = false;
    kept.off = false;
    kept.refreshed = 0;
    kept.searches = 0;
}

bool frame_pairs(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                 double dt, double gravity, ContactScratch& scratch) {
    const size_t n = bodies.size();
    if (kept.off) return find_pairs(bodies, col, scratch);
    if (!kept.ready || kept.centre.size() != n) {
        if (!search_all(kept, bodies, col, dt, gravity, scratch)) {
            // Bounds of a crowd meet more often than its circles: this frame searches each substep afresh.
            kept.off = true;
            kept.candidates = {};
            return find_pairs(bodies, col, scratch);
        }
    } else {
        kept.leaving.clear();
        for (size_t i = 0; i < n; ++i) {
            if (col[i].collidable && !inside(kept, bodies[i], i))
                kept.leaving.push_back(static_cast<uint32_t>(i));
        }
        if (kept.leaving.size() > std::max(kFewLeaving, n / 16)) {
            if (!search_all(kept, bodies, col, dt, gravity, scratch)) {
                kept.off = true;
                kept.candidates = {};
                return find_pairs(bodies, col, scratch);
            }
        } else if (!kept.leaving.empty()) {
            refresh(kept, bodies, col, dt, gravity);
        }
    }
    std::vector<std::pair<uint32_t, uint32_t>>& pairs = scratch.pairs;
    pairs.clear();
    const PairCircles own{bodies, col};
    for (const auto& [i, j] : kept.candidates) {
        if (own.meet(i, j)) pairs.push_back({i, j});
    }
    if (pairs.size() > kMaxContacts) {
        scratch.pairs = {};
        return false;
    }
    size_pieces(bodies, col, scratch);
    return true;
}

}  // namespace kinora
