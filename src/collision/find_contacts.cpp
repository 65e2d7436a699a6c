#include <algorithm>
#include <cmath>

#include "collision/contact.h"
#include "collision/narrow_phase.h"
#include "model/geometry.h"

namespace kinora {

namespace {

bool is_circular(const BodyShape& shape) {
    return std::holds_alternative<CircleShape>(shape) || std::holds_alternative<PulleyShape>(shape) ||
           std::holds_alternative<WheelShape>(shape);
}

double circle_radius(const BodyShape& shape) {
    if (const auto* c = std::get_if<CircleShape>(&shape)) return c->radius;
    if (const auto* p = std::get_if<PulleyShape>(&shape)) return p->radius;
    if (const auto* w = std::get_if<WheelShape>(&shape)) return w->radius;
    return 0.0;
}

bool bounds_overlap(const Body& a, const BodyCollider& ca, const Body& b, const BodyCollider& cb) {
    const double s = ca.bound + cb.bound;
    return !(length_sq(a.pos - b.pos) > s * s);
}

// Candidate pairs (i < j) in ascending order, exactly those the plain double loop would test.
void all_pairs(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
               std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    const size_t n = bodies.size();
    for (size_t i = 0; i < n; ++i) {
        if (!col[i].collidable) continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (!col[j].collidable || (bodies[i].is_static && bodies[j].is_static)) continue;
            if (!bounds_overlap(bodies[i], col[i], bodies[j], col[j])) continue;
            pairs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
        }
    }
}

struct SweepEntry {
    double lo, hi;
    uint32_t index;
};

// Sort-and-sweep along the axis of wider spread. The intervals are widened a little so that rounding can only
// add candidates, never lose one; the final bounding-circle test is the same as in the plain loop.
void sweep_pairs(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                 std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<SweepEntry> entries;
    std::vector<uint32_t> odd;  // non-finite poses or bounds: tested against everything
    entries.reserve(bodies.size());
    double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (!col[i].collidable) continue;
        const Vec2 p = bodies[i].pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(col[i].bound)) {
            odd.push_back(static_cast<uint32_t>(i));
            continue;
        }
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const bool along_y = (max_y - min_y) > (max_x - min_x);
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (!col[i].collidable) continue;
        const Vec2 p = bodies[i].pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(col[i].bound)) continue;
        const double c = along_y ? p.y : p.x;
        const double r = std::abs(col[i].bound);
        const double margin = 1e-9 * (1.0 + std::abs(c) + r);
        entries.push_back({c - r - margin, c + r + margin, static_cast<uint32_t>(i)});
    }
    std::sort(entries.begin(), entries.end(), [](const SweepEntry& a, const SweepEntry& b) {
        return a.lo < b.lo || (a.lo == b.lo && a.index < b.index);
    });
    auto consider = [&](uint32_t i, uint32_t j) {
        if (i > j) std::swap(i, j);
        if (bodies[i].is_static && bodies[j].is_static) return;
        if (!bounds_overlap(bodies[i], col[i], bodies[j], col[j])) return;
        pairs.push_back({i, j});
    };
    std::vector<size_t> active;
    for (size_t k = 0; k < entries.size(); ++k) {
        const SweepEntry& e = entries[k];
        size_t keep = 0;
        for (size_t a : active) {
            if (entries[a].hi < e.lo) continue;  // ends before this one starts, and before all later ones
            active[keep++] = a;
            consider(entries[a].index, e.index);
        }
        active.resize(keep);
        active.push_back(k);
    }
    for (size_t k = 0; k < odd.size(); ++k) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            if (i == odd[k] || !col[i].collidable) continue;
            // A pair of two odd bodies is met twice; keep it once.
            if (std::find(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(k), i) !=
                odd.begin() + static_cast<std::ptrdiff_t>(k)) {
                continue;
            }
            consider(odd[k], static_cast<uint32_t>(i));
        }
    }
    std::sort(pairs.begin(), pairs.end());
}

// Drops a contact when an earlier kept one of the same pair sits within 1 mm with nearly the same normal.
void remove_duplicates(const Body& a, std::vector<Contact>& out, size_t first) {
    if (out.size() - first < 2) return;
    size_t kept = first;
    for (size_t k = first; k < out.size(); ++k) {
        const Vec2 pk = body_to_world(a, out[k].local_a);
        bool duplicate = false;
        for (size_t m = first; m < kept && !duplicate; ++m) {
            duplicate = length(body_to_world(a, out[m].local_a) - pk) < 0.001 &&
                        dot(out[m].normal, out[k].normal) > 0.995;
        }
        if (!duplicate) out[kept++] = out[k];
    }
    out.resize(kept);
}

}  // namespace

std::vector<BodyCollider> build_colliders(const std::vector<Body>& bodies) {
    std::vector<BodyCollider> out(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        BodyCollider& c = out[i];
        c.collidable = b.collidable;
        if (!c.collidable) continue;
        c.circular = is_circular(b.shape);
        c.radius = circle_radius(b.shape);
        c.bound = shape_bounding_radius(b.shape);
        if (!c.circular) c.pieces = shape_convex_pieces(b.shape);
    }
    return out;
}

void find_contacts(const std::vector<Body>& bodies, const std::vector<BodyCollider>& col,
                   std::vector<Contact>& out, PairSearch search) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    if (search == PairSearch::AllPairs) {
        all_pairs(bodies, col, pairs);
    } else {
        sweep_pairs(bodies, col, pairs);
    }

    // World pieces are placed once per body on first use and shared by all its pairs.
    std::vector<std::vector<WorldPiece>> placed(bodies.size());
    std::vector<char> is_placed(bodies.size(), 0);
    auto world_pieces = [&](uint32_t i) -> const std::vector<WorldPiece>& {
        if (!is_placed[i]) {
            is_placed[i] = 1;
            placed[i].resize(col[i].pieces.size());
            for (size_t k = 0; k < col[i].pieces.size(); ++k)
                place_piece(col[i].pieces[k], bodies[i], placed[i][k]);
        }
        return placed[i];
    };

    for (const auto& [i, j] : pairs) {
        const Body& bi = bodies[i];
        const Body& bj = bodies[j];
        const size_t first = out.size();
        if (col[i].circular && col[j].circular) {
            circle_circle_contact(i, bi, col[i].radius, j, bj, col[j].radius, out);
        } else if (col[i].circular) {
            for (const WorldPiece& p : world_pieces(j)) {
                circle_polygon_contact(i, bi, j, bj, p.vertices, *p.outer, col[i].radius, out);
            }
        } else if (col[j].circular) {
            for (const WorldPiece& p : world_pieces(i)) {
                circle_polygon_contact(j, bj, i, bi, p.vertices, *p.outer, col[j].radius, out);
            }
            for (size_t k = first; k < out.size(); ++k) {
                Contact& c = out[k];
                std::swap(c.body_a, c.body_b);
                std::swap(c.local_a, c.local_b);
                c.normal = -c.normal;
            }
        } else {
            const auto& pi = world_pieces(i);
            const auto& pj = world_pieces(j);
            const bool box_test = pi.size() > 1 || pj.size() > 1;
            for (const WorldPiece& p : pi) {
                for (const WorldPiece& q : pj) piece_piece_contact(i, bi, p, j, bj, q, box_test, out);
            }
        }
        remove_duplicates(bi, out, first);
    }
}

std::vector<Contact> find_contacts(const std::vector<Body>& bodies) {
    std::vector<Contact> out;
    find_contacts(bodies, build_colliders(bodies), out);
    return out;
}

}  // namespace kinora
