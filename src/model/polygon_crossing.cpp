// Whether an outline crosses itself. Two edges cross when the ends of each lie strictly (beyond 1e-8 in
// the cross product) on both sides of the other's line. Testing every pair is quadratic; a sweep over the
// edges (Shamos–Hoey) finds a crossing among neighbours in the sweep order in n log n. The sweep keeps its
// order with exact orientation tests, so touching, overlapping and collinear edges (which do not count)
// cannot mislead it; where its answer could differ from the pair test it hands over to the pair test.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "model/polygon.h"

namespace kinora {

namespace {

double side(Vec2 a, Vec2 b, Vec2 q) { return cross(b - a, q - a); }

bool strictly_apart(double s1, double s2) { return (s1 > 1e-8 && s2 < -1e-8) || (s1 < -1e-8 && s2 > 1e-8); }

// The crossing test for edges a→b and c→d.
bool edges_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    return strictly_apart(side(c, d, a), side(c, d, b)) && strictly_apart(side(a, b, c), side(a, b, d));
}

bool any_pair_crosses(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    for (size_t i = 0; i + 3 <= n; ++i) {
        for (size_t k = i + 2; k < n; ++k) {
            if (i == 0 && k == n - 1) continue;  // neighbours through the closing point
            if (edges_cross(p[i], p[i + 1], p[k], p[(k + 1) % n])) return true;
        }
    }
    return false;
}

// Exact sign of cross(b − a, c − a), for the sweep order. No library on the system offers this on plain
// doubles, so the usual filter is followed by an exact sum of the products' parts.
void two_sum(double a, double b, double& sum, double& err) {
    sum = a + b;
    const double bv = sum - a;
    err = (a - (sum - bv)) + (b - bv);
}

int exact_orientation(Vec2 a, Vec2 b, Vec2 c) {
    const double l = (b.x - a.x) * (c.y - a.y), r = (b.y - a.y) * (c.x - a.x);
    const double det = l - r;
    const double bound = 3.4e-16 * (std::abs(l) + std::abs(r));
    if (det > bound) return 1;
    if (det < -bound) return -1;
    double d[4][2];  // b.x − a.x, c.y − a.y, b.y − a.y, c.x − a.x, each as value and rounding error
    const double from[4][2] = {{b.x, a.x}, {c.y, a.y}, {b.y, a.y}, {c.x, a.x}};
    for (int k = 0; k < 4; ++k) two_sum(from[k][0], -from[k][1], d[k][0], d[k][1]);
    std::array<double, 16> terms;
    size_t count = 0;
    for (int s = 0; s < 2; ++s) {
        for (int t = 0; t < 2; ++t) {
            const double pl = d[0][s] * d[1][t], pr = d[2][s] * d[3][t];
            terms[count++] = pl;
            terms[count++] = std::fma(d[0][s], d[1][t], -pl);
            terms[count++] = -pr;
            terms[count++] = -std::fma(d[2][s], d[3][t], -pr);
        }
    }
    // Growing a non-overlapping expansion keeps the sum exact; its largest part carries the sign.
    std::array<double, 17> e;
    size_t m = 0;
    for (double q : terms) {
        size_t kept = 0;
        for (size_t k = 0; k < m; ++k) {
            double err;
            two_sum(q, e[k], q, err);
            if (err != 0) e[kept++] = err;
        }
        if (q != 0) e[kept++] = q;
        m = kept;
    }
    if (m == 0) return 0;
    return e[m - 1] > 0 ? 1 : -1;
}

bool lex_less(Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

struct Segment {
    Vec2 left, right;  // ends in sweep order
    size_t edge;
};

// Whether s lies below t on the sweep line, for segments met at the later of their left ends.
bool below(const Segment& s, const Segment& t) {
    if (const int o = exact_orientation(s.left, s.right, t.left)) return o > 0;
    if (const int o = exact_orientation(s.left, s.right, t.right)) return o > 0;
    return s.edge < t.edge;  // on one line: any fixed order
}

enum class Sweep { NoCrossing, Crossing, Unsure };

Sweep sweep(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    std::vector<Segment> segs;
    segs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n];
        if (a == b) continue;  // a point crosses nothing
        segs.push_back(lex_less(a, b) ? Segment{a, b, i} : Segment{b, a, i});
    }
    struct Event {
        Vec2 at;
        bool ends;
        size_t seg;
    };
    std::vector<Event> events;
    events.reserve(2 * segs.size());
    for (size_t s = 0; s < segs.size(); ++s) {
        events.push_back({segs[s].left, false, s});
        events.push_back({segs[s].right, true, s});
    }
    std::sort(events.begin(), events.end(), [](const Event& u, const Event& v) {
        if (lex_less(u.at, v.at)) return true;
        if (lex_less(v.at, u.at)) return false;
        if (u.ends != v.ends) return u.ends;  // at a shared point, leave before entering
        return u.seg < v.seg;
    });

    auto order = [&](size_t u, size_t v) {
        if (u == v) return false;
        const Segment &s = segs[u], &t = segs[v];
        return lex_less(t.left, s.left) ? !below(t, s) : below(s, t);
    };
    std::set<size_t, decltype(order)> status(order);
    std::vector<std::set<size_t, decltype(order)>::iterator> where(segs.size());

    // Neighbours in the sweep order: a crossing of the rule ends the sweep; a genuine crossing that the
    // rule's tolerance ignores leaves the order beyond it unknown, so the pair test decides.
    auto check = [&](size_t u, size_t v) {
        size_t i = segs[u].edge, k = segs[v].edge;
        if (i > k) std::swap(i, k);
        const Vec2 a = p[i], b = p[(i + 1) % n], c = p[k], d = p[(k + 1) % n];
        if (edges_cross(a, b, c, d)) return Sweep::Crossing;
        const int o1 = exact_orientation(a, b, c), o2 = exact_orientation(a, b, d);
        const int o3 = exact_orientation(c, d, a), o4 = exact_orientation(c, d, b);
        if (o1 * o2 < 0 && o3 * o4 < 0) return Sweep::Unsure;
        return Sweep::NoCrossing;
    };

    for (const Event& ev : events) {
        Sweep found = Sweep::NoCrossing;
        if (ev.ends) {
            const auto it = where[ev.seg];
            auto after = std::next(it);
            if (it != status.begin() && after != status.end()) found = check(*std::prev(it), *after);
            status.erase(it);
        } else {
            const auto it = status.insert(ev.seg).first;
            where[ev.seg] = it;
            if (it != status.begin()) found = check(*std::prev(it), ev.seg);
            const auto after = std::next(it);
            if (found == Sweep::NoCrossing && after != status.end()) found = check(ev.seg, *after);
        }
        if (found != Sweep::NoCrossing) return found;
    }
    return Sweep::NoCrossing;
}

// The sweep gives the rule's answer when a cross product beyond the tolerance has its exact sign, which
// holds while the outline's extent keeps rounding far below 1e-8, and when the exact orientation's parts
// cannot underflow.
bool sweep_applies(const std::vector<Vec2>& p) {
    double min_x = p[0].x, max_x = p[0].x, min_y = p[0].y, max_y = p[0].y;
    for (const Vec2& q : p) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        for (double v : {q.x, q.y}) {
            if (v != 0 && (std::abs(v) < 1e-100 || std::abs(v) > 1e100)) return false;
        }
        min_x = std::min(min_x, q.x);
        max_x = std::max(max_x, q.x);
        min_y = std::min(min_y, q.y);
        max_y = std::max(max_y, q.y);
    }
    return (max_x - min_x) * (max_y - min_y) <= 1e7 && max_x - min_x <= 1e7 && max_y - min_y <= 1e7;
}

}  // namespace

bool polygon_self_intersects(const std::vector<Vec2>& p) {
    if (p.size() <= 3) return false;
    if (!sweep_applies(p)) return any_pair_crosses(p);
    switch (sweep(p)) {
        case Sweep::Crossing:
            return true;
        case Sweep::NoCrossing:
            return false;
        case Sweep::Unsure:
            break;
    }
    return any_pair_crosses(p);
}

}  // namespace kinora
