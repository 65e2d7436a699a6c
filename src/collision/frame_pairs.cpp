#include "collision/frame_pairs.h"

#include <algorithm>
#include <cmath>

#include "collision/pair_grid.h"

namespace kinora {

namespace {

// More bodies than this leaving their bounds at once (or this share of all) search the whole list again.
constexpr size_t kFewLeaving = 16;

bool inside(const FramePairs& kept, const Body& body, size_t i) {
    // Somewhat early, so that rounding never keeps a body that has just left; NaN leaves. A static body's box
    // holds for the angle it had.
    const double limit = kept.travel[i] * (1.0 - 1e-9);
    return length_sq(body.pos - kept.centre[i]) <= limit * limit &&
           (!kept.exact[i] || body.angle == kept.angle[i]);
}

// The box around every box of a body's pieces (as the narrow phase places them) while the body stays within
// its travel of where it is: a static body's at its angle, a moving body's at any angle (a piece's box turned
// by any angle lies within its centre's distance plus its half diagonal of the body's position).
void set_box(FramePairs& kept, const Body& body, const BodyCollider& col, size_t i) {
    kept.box_centre[i] = {};
    kept.box_half[i] = {0.0, -1.0};
    kept.exact[i] = 0;
    if (!col.collidable || col.circular || col.piece_centres.empty()) return;
    const double grow = kept.travel[i] * (1.0 + 1e-9);
    if (!body.is_static) {
        double reach = 0.0;
        for (size_t k = 0; k < col.piece_centres.size(); ++k)
            reach = std::max(reach, length(col.piece_centres[k]) + length(col.piece_half_sizes[k]));
        const double half = reach * (1.0 + 1e-9) + grow;
        kept.box_centre[i] = body.pos;
        kept.box_half[i] = {half, half};
        return;
    }
    kept.exact[i] = 1;
    const double c = std::cos(body.angle), s = std::sin(body.angle);
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (size_t k = 0; k < col.piece_centres.size(); ++k) {
        const Vec2 v = col.piece_centres[k], h = col.piece_half_sizes[k];
        const Vec2 centre = body.pos + Vec2{v.x * c - v.y * s, v.x * s + v.y * c};
        const Vec2 reach{std::abs(c) * h.x + std::abs(s) * h.y, std::abs(s) * h.x + std::abs(c) * h.y};
        lo = {std::min(lo.x, centre.x - reach.x), std::min(lo.y, centre.y - reach.y)};
        hi = {std::max(hi.x, centre.x + reach.x), std::max(hi.y, centre.y + reach.y)};
    }
    kept.box_centre[i] = (lo + hi) * 0.5;
    kept.box_half[i] = (hi - lo) * 0.5 + Vec2{grow, grow};
}

void set_bound(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
               size_t i, double dt, double gravity) {
    kept.centre[i] = bodies[i].pos;
    kept.travel[i] = frame_travel(length(bodies[i].vel), col[i].bound, dt, gravity);
    kept.angle[i] = bodies[i].angle;
    set_box(kept, bodies[i], col[i], i);
}

// Whether the boxes of a pair stay so far apart that the narrow phase's box test (its slop of 1 mm and
// rounding) turns away every pair of their pieces, with room to spare; NaN never does.
bool stay_apart(const FramePairs& kept, uint32_t i, uint32_t j) {
    const Vec2 ca = kept.box_centre[i], ha = kept.box_half[i], cb = kept.box_centre[j], hb = kept.box_half[j];
    if (ha.y < 0.0 || hb.y < 0.0) return false;
    const double slop = 2e-3 + 1e-8 * (std::abs(ca.x) + std::abs(ca.y) + std::abs(cb.x) + std::abs(cb.y) +
                                       2.0 * (ha.x + ha.y + hb.x + hb.y));
    return std::abs(ca.x - cb.x) > ha.x + hb.x + slop || std::abs(ca.y - cb.y) > ha.y + hb.y + slop;
}

void size_bounds(FramePairs& kept, size_t n) {
    kept.centre.resize(n);
    kept.travel.resize(n);
    kept.angle.resize(n);
    kept.exact.resize(n);
    kept.box_centre.resize(n);
    kept.box_half.resize(n);
}

// Every pair whose bounds meet, afresh, into the candidates or aside.
bool search_all(FramePairs& kept, const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                double dt, double gravity, ContactScratch& scratch) {
    const size_t n = bodies.size();
    size_bounds(kept, n);
    for (size_t i = 0; i < n; ++i) set_bound(kept, bodies, col, i, dt, gravity);
    std::vector<std::pair<uint32_t, uint32_t>>& found = kept.found;
    found.clear();
    const PairCircles grown{bodies, col, kept.centre.data(), kept.travel.data()};
    const bool listed = n < kFewBodies ? all_pairs(grown, found) : PairGrid(grown, scratch).pairs(found);
    ++kept.searches;
    kept.ready = listed;
    kept.candidates.clear();
    kept.distant.clear();
    if (!listed) return false;
    for (const auto& p : found)
        (stay_apart(kept, p.first, p.second) ? kept.distant : kept.candidates).push_back(p);
    return true;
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
    const auto left = [&](const std::pair<uint32_t, uint32_t>& p) {
        return kept.left[p.first] || kept.left[p.second];
    };
    std::erase_if(kept.candidates, left);
    std::erase_if(kept.distant, left);
    const PairCircles grown{bodies, col, kept.centre.data(), kept.travel.data()};
    for (const uint32_t i : kept.leaving) {
        for (uint32_t j = 0; j < n; ++j) {
            // A pair of two bodies that both left is found from its lower one.
            if (j == i || !col[j].collidable || (kept.left[j] && j < i)) continue;
            const uint32_t a = std::min(i, j), b = std::max(i, j);
            if (grown.meet(a, b)) (stay_apart(kept, a, b) ? kept.distant : kept.candidates).push_back({a, b});
        }
    }
    std::sort(kept.candidates.begin(), kept.candidates.end());
    std::sort(kept.distant.begin(), kept.distant.end());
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
            kept.distant = {};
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
                kept.distant = {};
                return find_pairs(bodies, col, scratch);
            }
        } else if (!kept.leaving.empty()) {
            refresh(kept, bodies, col, dt, gravity);
        }
    }
    // The circles of this substep, as PairCircles::meet tests them (no candidate joins two static bodies).
    std::vector<FramePairs::Spot>& spots = kept.spots;
    spots.resize(n);
    for (size_t i = 0; i < n; ++i) spots[i] = {bodies[i].pos, col[i].bound};
    const auto meet = [&](uint32_t i, uint32_t j) {
        const double s = spots[i].bound + spots[j].bound;
        return !(length_sq(spots[i].pos - spots[j].pos) > s * s);
    };
    std::vector<std::pair<uint32_t, uint32_t>>& pairs = scratch.pairs;
    pairs.clear();
    for (const auto& [i, j] : kept.candidates) {
        if (meet(i, j)) pairs.push_back({i, j});
    }
    size_t meeting = pairs.size();
    if (meeting + kept.distant.size() > kMaxContacts) {
        for (const auto& [i, j] : kept.distant) meeting += meet(i, j);
    }
    if (meeting > kMaxContacts) {
        scratch.pairs = {};
        return false;
    }
    size_pieces(bodies, col, scratch);
    return true;
}

}  // namespace kinora
