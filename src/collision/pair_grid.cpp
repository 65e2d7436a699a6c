/*
 * Finds the index pairs of bodies whose circles meet, by a plain double loop or by a grid that
 * narrows the candidates before the same test. Building a PairGrid sorts bodies into off, gridded
 * and wide, then lists the gridded ones under their cells in buckets, all stored in the scratch
 * the caller passes in. A grid already there is kept if it still fits. Afterwards wide_pairs must
 * succeed before pairs_of runs, because pairs_of merges the sorted wide hits into each gridded
 * body's own candidates.
 */
#include "collision/pair_grid.h"

#include <algorithm>
#include <cmath>

namespace kinora {

bool all_pairs(const PairCircles& circles, std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    const std::vector<BodyCollider>& col = circles.col;
    const size_t n = col.size();
    for (size_t i = 0; i < n; ++i) {
        if (!col[i].collidable) continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (!col[j].collidable || !circles.meet(i, j)) continue;
            pairs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
            // Tested after each append, and entries already in `pairs` count too, so a failing
            // call leaves one pair above the limit in a list that began within it.
            if (pairs.size() > kMaxContacts) return false;
        }
    }
    return true;
}

PairGrid::PairGrid(const PairCircles& circles, ContactScratch& scratch) : circles_(circles), s_(scratch) {
    // Only a grid of the bodies' own circles is kept for the next detection.
    const bool own = !circles_.centre && !circles_.grow;
    // Keeping the grid keeps its classes, wide list and buckets together; the pair test still
    // reads the current positions.
    if (own && still_fits()) return;
    const std::vector<BodyCollider>& col = circles_.col;
    const size_t n = col.size();
    s_.cells.assign(n, {});
    s_.kind.assign(n, kOff);
    s_.radii.clear();
    s_.wide.clear();
    size_t entry_count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!col[i].collidable) continue;
        s_.kind[i] = kWide;
        // A NaN radius would break the ordering that nth_element relies on, so non-finite circles
        // have no say in the cell size.
        if (finite(i)) s_.radii.push_back(std::abs(circles_.radius(i)));
    }
    double cell = 1.0;
    if (!s_.radii.empty()) {
        auto mid = s_.radii.begin() + static_cast<std::ptrdiff_t>(s_.radii.size() / 2);
        std::nth_element(s_.radii.begin(), mid, s_.radii.end());
        // Radii 1, 2, 3 and 10 pick the element at index 2, giving a cell of 6; one huge body
        // hardly affects it.
        cell = 2.0 * *mid;
    }
    // If the median radius is zero, the cell would be too, and range_of divides by it.
    if (!(cell > 1e-9)) cell = 1.0;
    s_.grid_cell = cell;
    for (size_t i = 0; i < n; ++i) {
        if (s_.kind[i] == kOff) continue;
        ContactScratch::CellRange c;
        if (!range_of(i, kGridSlack * cell, c)) continue;
        s_.kind[i] = kGridded;
        s_.cells[i] = c;
        entry_count += static_cast<size_t>((c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
    }
    for (size_t i = 0; i < n; ++i) {
        if (s_.kind[i] == kWide) s_.wide.push_back(static_cast<uint32_t>(i));
    }
    // Counting sort of the (cell, body) entries into buckets; bodies stay ascending in a bucket.
    int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (s_.kind[i] != kGridded) continue;
        const ContactScratch::CellRange& c = s_.cells[i];
        if (!any) {
            x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
            any = true;
            continue;
        }
        x0 = std::min(x0, c.x0), y0 = std::min(y0, c.y0), x1 = std::max(x1, c.x1), y1 = std::max(y1, c.y1);
    }
    const double area = any ? static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) : 0.0;
    size_t buckets = 16;
    // With 100 entries a table of up to 464 cells is accepted. Bodies scattered more widely are
    // hashed, so memory follows the entries and not the distance between them.
    s_.grid_dense = any && area <= 4.0 * static_cast<double>(entry_count) + 64.0;
    if (s_.grid_dense) {
        s_.grid_x0 = x0;
        s_.grid_y0 = y0;
        s_.grid_columns = x1 - x0 + 1;
        buckets = static_cast<size_t>(area);
    } else {
        // The shift and the bucket count move together so that the hash yields exactly the valid
        // indices: 16 buckets need the top 4 bits. For 100 entries the count grows to 256 and the
        // shift falls to 56.
        int shift = 60;
        while (buckets < 2 * entry_count) {
            buckets *= 2;
            --shift;
        }
        s_.grid_shift = shift;
    }
    s_.bucket_start.assign(buckets + 1, 0);
    for_each_entry([&](int64_t x, int64_t y, uint64_t key, uint32_t) { ++s_.bucket_start[bucket(x, y, key) + 1]; });
    // Counts were stored one place ahead, so the running sum turns them into starts: 0, 2, 0, 3
    // becomes 0, 2, 2, 5, and bucket 2 owns entries 2 to 4.
    for (size_t b = 0; b < buckets; ++b) s_.bucket_start[b + 1] += s_.bucket_start[b];
    s_.entries.resize(entry_count);
    // The fill positions advance while entries are written, so they are a copy; the starts must
    // survive for the lookups.
    s_.bucket_fill.assign(s_.bucket_start.begin(), s_.bucket_start.end() - 1);
    for_each_entry([&](int64_t x, int64_t y, uint64_t key, uint32_t body) {
        s_.entries[s_.bucket_fill[bucket(x, y, key)]++] = {key, body};
    });
    // Zero marks a grid of moved or grown circles, which still_fits then refuses for any non-empty
    // set of bodies.
    s_.grid_bodies = own ? n : 0;
}

bool PairGrid::pairs(std::vector<std::pair<uint32_t, uint32_t>>& out) {
    if (!wide_pairs()) return false;
    return pairs_of(0, static_cast<uint32_t>(circles_.col.size()), out, s_.candidates);
}

bool PairGrid::wide_pairs() {
    std::vector<std::pair<uint32_t, uint32_t>>& wide_hits = s_.wide_hits;
    wide_hits.clear();
    for (uint32_t w : s_.wide) {
        // Only gridded bodies below w are taken here. Pairs whose lower index is wide come from
        // pairs_of, so no pair is found twice.
        for (uint32_t i = 0; i < w; ++i) {
            if (s_.kind[i] == kGridded && passes(i, w)) wide_hits.push_back({i, w});
        }
        if (wide_hits.size() > kMaxContacts) return false;
    }
    std::sort(wide_hits.begin(), wide_hits.end());
    return true;
}

bool PairGrid::pairs_of(uint32_t first, uint32_t last, std::vector<std::pair<uint32_t, uint32_t>>& out,
                        std::vector<uint32_t>& cand) const {
    const size_t n = circles_.col.size();
    const std::vector<std::pair<uint32_t, uint32_t>>& wide_hits = s_.wide_hits;
    // Starts at the first hit whose gridded body is in the range; from there the position only
    // moves forward along with i.
    size_t next_hit = static_cast<size_t>(
        std::lower_bound(wide_hits.begin(), wide_hits.end(), std::pair<uint32_t, uint32_t>{first, 0}) -
        wide_hits.begin());
    for (uint32_t i = first; i < last; ++i) {
        if (s_.kind[i] == kOff) continue;
        if (s_.kind[i] == kWide) {
            for (uint32_t j = i + 1; j < n; ++j) {
                if (s_.kind[j] != kOff && passes(i, j)) out.push_back({i, j});
            }
            if (out.size() > kMaxContacts) return false;
            continue;
        }
        cand.clear();
        const ContactScratch::CellRange& c = s_.cells[i];
        for (int64_t x = c.x0; x <= c.x1; ++x) {
            for (int64_t y = c.y0; y <= c.y1; ++y) {
                const uint64_t k = key(x, y);
                const size_t b = bucket(x, y, k);
                for (size_t e = s_.bucket_start[b]; e < s_.bucket_start[b + 1]; ++e) {
                    const ContactScratch::GridEntry& g = s_.entries[e];
                    // A hashed bucket can mix several cells, hence the key comparison. Requiring a
                    // higher index leaves each pair to its lower body.
                    if (g.cell == k && g.body > i) cand.push_back(g.body);
                }
            }
        }
        // A neighbour sharing several cells is met once per cell.
        std::sort(cand.begin(), cand.end());
        cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
        // Wide and gridded bodies are distinct, so a merge by index gives the plain loop's order.
        for (uint32_t j : cand) {
            // Wide hits have already passed the circle test and are copied as they are. With
            // candidates 5 and 9 and a wide hit 7, the order is 5, 7, 9.
            for (; next_hit < wide_hits.size() && wide_hits[next_hit].first == i &&
                   wide_hits[next_hit].second < j;
                 ++next_hit) {
                out.push_back(wide_hits[next_hit]);
            }
            if (passes(i, j)) out.push_back({i, j});
        }
        // Also needed when there are no candidates: hits left behind would block those of every
        // later body.
        for (; next_hit < wide_hits.size() && wide_hits[next_hit].first == i; ++next_hit) {
            out.push_back(wide_hits[next_hit]);
        }
        if (out.size() > kMaxContacts) return false;
    }
    return true;
}

// The cells that body i's box, widened by `slack`, covers; false when it goes in no cell (too large, not
// finite or far out).
bool PairGrid::range_of(size_t i, double slack, ContactScratch::CellRange& c) const {
    const double cell = s_.grid_cell;
    const double radius = std::abs(circles_.radius(i));
    // A cell of 6 admits radii up to 24. The limit bounds how many cells one body can fill.
    if (!finite(i) || 2.0 * radius > 8.0 * cell) return false;
    const double inv_cell = 1.0 / cell;
    const Vec2 p = circles_.at(i);
    const double r = radius + slack;
    // Rounding error grows with the coordinates, so the margin does as well.
    const double margin = 1e-9 * (1.0 + std::abs(p.x) + std::abs(p.y) + r);
    // At x = 9 with radius 2, cell 4 and slack 0.08, the box runs from 6.92 to 11.08 and covers
    // columns 1 to 2.
    const double lx = std::floor((p.x - r - margin) * inv_cell);
    const double hx = std::floor((p.x + r + margin) * inv_cell);
    const double ly = std::floor((p.y - r - margin) * inv_cell);
    const double hy = std::floor((p.y + r + margin) * inv_cell);
    // Staying below 2^31 lets each cell coordinate fit its 32-bit half of the key. The negated
    // test below also rejects NaN.
    constexpr double kFar = 1e9;
    if (!(std::abs(lx) < kFar && std::abs(hx) < kFar && std::abs(ly) < kFar && std::abs(hy) < kFar))
        return false;
    c = {static_cast<int64_t>(lx), static_cast<int64_t>(ly), static_cast<int64_t>(hx),
         static_cast<int64_t>(hy)};
    return true;
}

// Whether the grid of the last detection serves this one: every body in the class it had then, and every
// gridded body's box (unwidened) within the cells it entered. Any two bodies whose boxes meet then still
// share a cell, and the pairs' own test decides as before.
bool PairGrid::still_fits() const {
    const std::vector<BodyCollider>& col = circles_.col;
    const size_t n = col.size();
    if (s_.grid_bodies != n || s_.kind.size() != n || !(s_.grid_cell > 0.0)) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!col[i].collidable) {
            if (s_.kind[i] != kOff) return false;
            continue;
        }
        ContactScratch::CellRange now;
        // Measured with the kept cell size, not a fresh median, since the stored cells are in
        // those units.
        const bool gridded = range_of(i, 0.0, now);
        if (gridded != (s_.kind[i] == kGridded)) return false;
        if (!gridded) continue;
        const ContactScratch::CellRange& c = s_.cells[i];
        if (now.x0 < c.x0 || now.x1 > c.x1 || now.y0 < c.y0 || now.y1 > c.y1) return false;
    }
    return true;
}

// The constructor counts in one sweep and fills in a second, so both must visit the same entries;
// going body by body keeps each bucket ascending.
template <typename F>
void PairGrid::for_each_entry(F&& f) const {
    for (size_t i = 0; i < s_.kind.size(); ++i) {
        if (s_.kind[i] != kGridded) continue;
        const ContactScratch::CellRange& c = s_.cells[i];
        for (int64_t x = c.x0; x <= c.x1; ++x) {
            for (int64_t y = c.y0; y <= c.y1; ++y) f(x, y, key(x, y), static_cast<uint32_t>(i));
        }
    }
}

// Dense: the cell's place row by row. Hashed: Fibonacci hashing, the top bits of the product mix both
// cell coordinates.
size_t PairGrid::bucket(int64_t x, int64_t y, uint64_t key) const {
    // Valid only for cells within the bounds of the gridded bodies. With origin (-2, 3) and 5
    // columns, cell (0, 4) lands at 7.
    if (s_.grid_dense) return static_cast<size_t>((y - s_.grid_y0) * s_.grid_columns + (x - s_.grid_x0));
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> s_.grid_shift);
}

// The offset makes negative coordinates non-negative; otherwise the sign bits of y would overwrite
// the half holding x. Distinct cells get distinct keys.
uint64_t PairGrid::key(int64_t x, int64_t y) {
    return (static_cast<uint64_t>(x + (int64_t{1} << 31)) << 32) |
           static_cast<uint64_t>(y + (int64_t{1} << 31));
}

bool PairGrid::finite(size_t i) const {
    const Vec2 p = circles_.at(i);
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(circles_.radius(i));
}

}  // namespace kinora
