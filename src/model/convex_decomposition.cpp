// Cutting a concave outline into convex pieces: ear clipping, then merging neighbouring pieces while the
// union stays convex. The rules are quadratic to cubic when followed literally (every pass restarts at the
// first corner, every merge restarts the pair scan); here each step only revisits what the last step
// touched, and the pieces come out exactly as the literal rules give them.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

#include "model/geometry.h"
#include "model/polygon.h"

namespace kinora {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

ConvexPiece all_outer(std::vector<Vec2> vertices) {
    ConvexPiece piece;
    piece.outer.assign(vertices.size(), true);
    piece.vertices = std::move(vertices);
    return piece;
}

std::vector<ConvexPiece> hull_piece(const std::vector<Vec2>& points) {
    std::vector<Vec2> hull = convex_hull(points);
    if (hull.size() < 3) return {};
    return {all_outer(std::move(hull))};
}

// The corner test of the convexity check: the outline turns back at `at` beyond the tolerance.
bool turns_back(Vec2 before, Vec2 at, Vec2 after) {
    const Vec2 e1 = at - before;
    const Vec2 e2 = after - at;
    return cross(e1, e2) < -1e-7 * length(e1) * length(e2);
}

bool convex_corner(const std::vector<Vec2>& p, size_t a, size_t b, size_t c) {
    return cross(p[b] - p[a], p[c] - p[b]) > 1e-10;
}

// The points of the outline in a k-d tree whose nodes count the points still in the outline, so that the
// question "does some remaining point lie in this triangle" only visits nodes near the triangle.
class RemainingPoints {
public:
    explicit RemainingPoints(const std::vector<Vec2>& p) : p_(p), order_(p.size()), leaf_of_(p.size()) {
        for (size_t i = 0; i < p.size(); ++i) order_[i] = i;
        double reach = 1.0;
        for (const Vec2& q : p) reach = std::max({reach, std::abs(q.x), std::abs(q.y)});
        // Room for the rounding of the cross products, which is far below the tolerance itself.
        slack_ = 1e-9 + 1e-13 * reach * reach;
        nodes_.reserve(2 * p.size() / kLeafSize + 2);
        build(0, p.size(), kNone);
    }

    void remove(size_t q) {
        for (size_t node = leaf_of_[q]; node != kNone; node = nodes_[node].parent) --nodes_[node].remaining;
    }

    // A remaining point other than a, b and c inside or on the triangle within the ear tolerance, or kNone.
    size_t inside(size_t a, size_t b, size_t c, const std::vector<bool>& alive) const {
        const Vec2 pa = p_[a], pb = p_[b], pc = p_[c];
        const Vec2 eab = pb - pa, ebc = pc - pb, eca = pa - pc;
        size_t stack[128];
        size_t top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[stack[--top]];
            if (node.remaining == 0 || outside(node, pa, eab) || outside(node, pb, ebc) ||
                outside(node, pc, eca)) {
                continue;
            }
            if (node.left == kNone) {
                for (size_t k = node.first; k < node.last; ++k) {
                    const size_t q = order_[k];
                    if (!alive[q] || q == a || q == b || q == c) continue;
                    if (cross(eab, p_[q] - pa) >= -1e-9 && cross(ebc, p_[q] - pb) >= -1e-9 &&
                        cross(eca, p_[q] - pc) >= -1e-9) {
                        return q;
                    }
                }
                continue;
            }
            stack[top++] = node.left;
            stack[top++] = node.right;
        }
        return kNone;
    }

private:
    static constexpr size_t kLeafSize = 8;

    struct Node {
        double min_x, min_y, max_x, max_y;
        size_t first, last;  // range of order_
        size_t left = kNone, right = kNone, parent = kNone;
        size_t remaining;
    };

    // Whether every point of the node's box lies beyond the tolerance on the outer side of the edge.
    bool outside(const Node& node, Vec2 origin, Vec2 edge) const {
        const double y = edge.x > 0 ? node.max_y : node.min_y;
        const double x = edge.y > 0 ? node.min_x : node.max_x;
        return edge.x * (y - origin.y) - edge.y * (x - origin.x) < -slack_;
    }

    size_t build(size_t first, size_t last, size_t parent) {
        const size_t id = nodes_.size();
        nodes_.push_back({});
        Node node;
        node.first = first;
        node.last = last;
        node.parent = parent;
        node.remaining = last - first;
        node.min_x = node.min_y = std::numeric_limits<double>::infinity();
        node.max_x = node.max_y = -std::numeric_limits<double>::infinity();
        for (size_t k = first; k < last; ++k) {
            const Vec2 q = p_[order_[k]];
            node.min_x = std::min(node.min_x, q.x);
            node.max_x = std::max(node.max_x, q.x);
            node.min_y = std::min(node.min_y, q.y);
            node.max_y = std::max(node.max_y, q.y);
        }
        if (last - first <= kLeafSize) {
            for (size_t k = first; k < last; ++k) leaf_of_[order_[k]] = id;
            nodes_[id] = node;
            return id;
        }
        const bool by_x = node.max_x - node.min_x >= node.max_y - node.min_y;
        const size_t mid = first + (last - first) / 2;
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(first),
                         order_.begin() + static_cast<std::ptrdiff_t>(mid),
                         order_.begin() + static_cast<std::ptrdiff_t>(last),
                         [&](size_t u, size_t v) { return by_x ? p_[u].x < p_[v].x : p_[u].y < p_[v].y; });
        nodes_[id] = node;
        const size_t left = build(first, mid, id);
        const size_t right = build(mid, last, id);
        nodes_[id].left = left;
        nodes_[id].right = right;
        return id;
    }

    const std::vector<Vec2>& p_;
    std::vector<size_t> order_;
    std::vector<size_t> leaf_of_;
    std::vector<Node> nodes_;
    double slack_ = 0.0;
};

// Ear clipping on the index list; empty when some pass finds no ear. A pass clips the first ear in index
// order, so each step clips the lowest remaining index that is an ear. Whether a corner is an ear changes
// only when a neighbour goes (new triangle) or when the point that blocked it goes, so only those corners
// are tested again.
std::vector<std::vector<size_t>> clip_ears(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    std::vector<size_t> prev(n), next(n), blocker(n, kNone);
    std::vector<std::vector<size_t>> blocks(n);  // corners whose last test found this point in the way
    std::vector<bool> alive(n, true);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    RemainingPoints points(p);
    std::set<size_t> ears;
    auto test = [&](size_t b) {
        ears.erase(b);
        blocker[b] = kNone;
        const size_t a = prev[b], c = next[b];
        if (!convex_corner(p, a, b, c)) return;
        const size_t q = points.inside(a, b, c, alive);
        if (q == kNone) {
            ears.insert(b);
            return;
        }
        blocker[b] = q;
        blocks[q].push_back(b);
    };
    for (size_t i = 0; i < n; ++i) test(i);

    std::vector<std::vector<size_t>> tris;
    tris.reserve(n - 2);
    for (size_t left = n; left > 3; --left) {
        if (ears.empty()) return {};
        const size_t b = *ears.begin();
        const size_t a = prev[b], c = next[b];
        tris.push_back({a, b, c});
        ears.erase(ears.begin());
        alive[b] = false;
        points.remove(b);
        next[a] = c;
        prev[c] = a;
        if (left - 1 == 3) break;
        test(a);
        test(c);
        for (size_t v : blocks[b]) {
            if (alive[v] && blocker[v] == b) test(v);
        }
        blocks[b].clear();
        blocks[b].shrink_to_fit();
    }
    std::vector<size_t> rest;
    for (size_t i = 0; i < n && rest.size() < 3; ++i) {
        if (alive[i]) rest.push_back(i);
    }
    tris.push_back(std::move(rest));
    return tris;
}

// Merging of the triangles: the lowest pair (g, i) in list order whose shared edge can be dropped with the
// union still convex is merged into g, again and again. The triangles' seams form a tree, so two pieces
// share at most one seam and a pair is merged across that one seam. Pieces are rings of corners; a merge
// changes the turns at the seam's two ends only, so it changes whether a seam can go only for the four
// seams that meet those ends (and for all seams of the new piece when one of the two pieces was not convex).
class PieceMerger {
public:
    PieceMerger(const std::vector<Vec2>& p, const std::vector<std::vector<size_t>>& tris) : p_(p) {
        const size_t pieces = tris.size();
        parent_.resize(pieces);
        start_.resize(pieces);
        size_.resize(pieces);
        bad_.assign(pieces, 0);
        listed_.resize(pieces);
        std::unordered_map<uint64_t, size_t> corner_of_edge;
        corner_of_edge.reserve(3 * pieces);
        for (size_t t = 0; t < pieces; ++t) {
            parent_[t] = t;
            start_[t] = corners_.size();
            size_[t] = tris[t].size();
            const size_t first = corners_.size(), m = tris[t].size();
            for (size_t k = 0; k < m; ++k) {
                corners_.push_back(
                    {tris[t][k], first + (k + 1) % m, first + (k + m - 1) % m, t, kNone, false});
            }
            for (size_t k = first; k < first + m; ++k) {
                corners_[k].bad = corner_turns_back(k);
                bad_[t] += corners_[k].bad;
                corner_of_edge.emplace(edge_key(corners_[k].vertex, vertex_after(k)), k);
            }
        }
        for (size_t k = 0; k < corners_.size(); ++k) {
            const auto twin = corner_of_edge.find(edge_key(vertex_after(k), corners_[k].vertex));
            if (twin != corner_of_edge.end()) corners_[k].twin = twin->second;
        }
        in_queue_.assign(corners_.size(), false);
        key_.resize(corners_.size());
        for (size_t k = 0; k < corners_.size(); ++k) {
            if (corners_[k].twin != kNone && k < corners_[k].twin) update(k);
        }
    }

    void run() {
        while (!queue_.empty()) {
            const auto [g, i, seam] = *queue_.begin();
            dequeue(seam);
            merge(g, i, piece_of(seam) == g ? seam : corners_[seam].twin);
        }
    }

    // The remaining pieces in list order, each from its first corner round.
    std::vector<std::vector<size_t>> pieces() {
        std::vector<std::vector<size_t>> out;
        for (size_t t = 0; t < parent_.size(); ++t) {
            if (parent_[t] != t) continue;
            std::vector<size_t> idx;
            idx.reserve(size_[t]);
            size_t k = start_[t];
            for (size_t s = 0; s < size_[t]; ++s, k = corners_[k].next) idx.push_back(corners_[k].vertex);
            out.push_back(std::move(idx));
        }
        return out;
    }

private:
    struct Corner {
        size_t vertex, next, prev;
        size_t piece;  // the triangle it came from; piece_of gives the piece it now belongs to
        size_t twin;   // the corner starting the same edge in the other direction, kNone on the outline
        bool bad;      // the piece's outline turns back here
    };

    static uint64_t edge_key(size_t from, size_t to) {
        return (static_cast<uint64_t>(from) << 32) ^ static_cast<uint64_t>(to);
    }

    size_t vertex_after(size_t k) const { return corners_[corners_[k].next].vertex; }
    size_t vertex_before(size_t k) const { return corners_[corners_[k].prev].vertex; }

    bool corner_turns_back(size_t k) const {
        return turns_back(p_[vertex_before(k)], p_[corners_[k].vertex], p_[vertex_after(k)]);
    }

    size_t piece_of(size_t k) {
        size_t root = corners_[k].piece;
        while (parent_[root] != root) root = parent_[root];
        for (size_t t = corners_[k].piece; parent_[t] != root;) {
            const size_t up = parent_[t];
            parent_[t] = root;
            t = up;
        }
        corners_[k].piece = root;
        return root;
    }

    // Whether the union across the seam starting at corner k passes the convexity test: every corner away
    // from the seam keeps its turn, the two ends of the seam get new neighbours.
    bool can_merge(size_t k, size_t g, size_t i) const {
        const Corner& gu = corners_[k];
        const size_t gv = gu.next, iv = gu.twin, iu = corners_[iv].next;
        const long others = static_cast<long>(bad_[g] + bad_[i]) - corners_[k].bad - corners_[gv].bad -
                            corners_[iv].bad - corners_[iu].bad;
        if (others != 0) return false;
        const Vec2 u = p_[gu.vertex], v = p_[corners_[gv].vertex];
        return !turns_back(p_[vertex_before(k)], u, p_[vertex_after(iu)]) &&
               !turns_back(p_[vertex_before(iv)], v, p_[vertex_after(gv)]);
    }

    void dequeue(size_t seam) {
        if (!in_queue_[seam]) return;
        queue_.erase(key_[seam]);
        in_queue_[seam] = false;
    }

    // Puts the seam of corner k in the queue under its pieces' current places, or leaves it out.
    void update(size_t k) {
        const size_t twin = corners_[k].twin;
        if (twin == kNone) return;
        const size_t seam = std::min(k, twin);
        dequeue(seam);
        const size_t a = piece_of(k), b = piece_of(twin);
        if (!can_merge(k, a, b)) return;
        key_[seam] = {std::min(a, b), std::max(a, b), seam};
        queue_.insert(key_[seam]);
        in_queue_[seam] = true;
        listed_[a].push_back(seam);
        listed_[b].push_back(seam);
    }

    // Merges piece i into piece g across the seam whose corner in g is ga (A → B in g, B → A in i).
    void merge(size_t g, size_t i, size_t ga) {
        const size_t gb = corners_[ga].next, ib = corners_[ga].twin, ia = corners_[ib].next;
        const bool were_convex = bad_[g] == 0 && bad_[i] == 0;
        const size_t after_a = corners_[ia].next, before_b = corners_[ib].prev;
        const long bad = static_cast<long>(bad_[g] + bad_[i]) - corners_[ga].bad - corners_[gb].bad -
                         corners_[ia].bad - corners_[ib].bad;
        // Corner ga now starts i's edge A → after_a, and takes over that edge's twin.
        const size_t across = corners_[ia].twin;
        if (across != kNone) {
            dequeue(std::min(ia, across));
            corners_[across].twin = ga;
        }
        corners_[ga].twin = across;
        corners_[ia].twin = corners_[ib].twin = kNone;
        corners_[ga].next = after_a;
        corners_[after_a].prev = ga;
        corners_[before_b].next = gb;
        corners_[gb].prev = before_b;
        corners_[ga].bad = corner_turns_back(ga);
        corners_[gb].bad = corner_turns_back(gb);
        bad_[g] = static_cast<size_t>(bad + corners_[ga].bad + corners_[gb].bad);
        bad_[i] = 0;
        parent_[i] = g;
        start_[g] = gb;
        size_[g] = size_[g] + size_[i] - 2;

        // Seams of i now sit under g's place in the list.
        std::vector<size_t> moved = std::move(listed_[i]);
        listed_[i].clear();
        for (size_t seam : moved) {
            if (in_queue_[seam] && (std::get<0>(key_[seam]) == i || std::get<1>(key_[seam]) == i))
                update(seam);
        }
        if (!were_convex) {
            size_t k = start_[g];
            for (size_t s = 0; s < size_[g]; ++s, k = corners_[k].next) update(k);
            return;
        }
        for (size_t k : {corners_[ga].prev, ga, before_b, gb}) update(k);
    }

    const std::vector<Vec2>& p_;
    std::vector<Corner> corners_;
    std::vector<size_t> parent_, start_, size_, bad_;
    std::vector<std::vector<size_t>> listed_;  // seams queued while they bordered the piece
    std::vector<bool> in_queue_;
    std::vector<std::tuple<size_t, size_t, size_t>> key_;
    std::set<std::tuple<size_t, size_t, size_t>> queue_;  // (g, i, seam) of the pairs that can merge
};

}  // namespace

bool is_convex_polygon(const std::vector<Vec2>& pts) {
    const size_t n = pts.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        if (turns_back(pts[(i + n - 1) % n], pts[i], pts[(i + 1) % n])) return false;
    }
    return true;
}

std::vector<ConvexPiece> decompose_convex(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    if (n < 3) return {};
    if (n == 3 || is_convex_polygon(p)) return {all_outer(p)};
    if (polygon_self_intersects(p)) return hull_piece(p);
    const std::vector<std::vector<size_t>> tris = clip_ears(p);
    if (tris.empty()) return hull_piece(p);
    PieceMerger merger(p, tris);
    merger.run();
    std::vector<ConvexPiece> pieces;
    for (const auto& idx : merger.pieces()) {
        ConvexPiece piece;
        piece.vertices.reserve(idx.size());
        for (size_t k = 0; k < idx.size(); ++k) {
            piece.vertices.push_back(p[idx[k]]);
            piece.outer.push_back(idx[(k + 1) % idx.size()] == (idx[k] + 1) % n);
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::vector<ConvexPiece> shape_convex_pieces(const BodyShape& shape) {
    if (const auto* p = std::get_if<PolygonShape>(&shape)) return decompose_convex(p->vertices);
    if (const auto* c = std::get_if<CogwheelShape>(&shape)) {
        return cogwheel_pieces(c->teeth, c->radius, c->tooth_depth);
    }
    if (std::holds_alternative<BoxShape>(shape) || std::holds_alternative<RampShape>(shape)) {
        return {all_outer(*shape_outline(shape))};
    }
    return {};
}

}  // namespace kinora
