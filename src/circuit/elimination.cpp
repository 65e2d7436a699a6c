#include "circuit/elimination.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Our own elimination rather than a library's sparse LU: the results must be those of the dense elimination
// to the last bit, which needs its pivot choice, its thresholds and its order of operations.
//
// Why skipping exact zeros changes no bit: every conductance is finite, positive and at most 1e4, and the
// matrix is diagonally dominant, so partial pivoting keeps every entry finite and every multiplier f within
// ±1. Then f × 0 is ±0 and x − (±0) is x, since no entry and no right-hand side value is ever −0 (sums start
// at +0, and exact cancellation gives +0). The right-hand side alone can be infinite or NaN; it sees the same
// operations as in the dense elimination. In the back substitution a dense 0 × inf gives NaN, so once one
// unknown is not finite, every unknown solved after it reads 0, as it does there.

namespace kinora {

namespace {

constexpr double kPivotFloor = 1e-15;
constexpr double kFactorFloor = 1e-18;
constexpr double kDiagonalFloor = 1e-14;
constexpr uint32_t kNoParent = UINT32_MAX;

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

void drop_front(std::vector<SparseEntry>& row) { row.erase(row.begin()); }

// Back substitution over the eliminated rows: diagonal(i) is row i's diagonal, right_of(i, sum) subtracts
// its entries right of the diagonal times their unknowns, ascending. Once an unknown is not finite, every
// unknown solved after it reads 0, as a dense 0 × inf would make it.
template <class Diagonal, class RightOf>
void back_substitute(size_t n, const std::vector<double>& b, std::vector<double>& x, Diagonal diagonal,
                     RightOf right_of) {
    x.assign(n, 0.0);
    bool poisoned = false;
    for (size_t i = n; i-- > 0;) {
        const double d = diagonal(i);
        if (!(std::abs(d) >= kDiagonalFloor) || poisoned) continue;
        x[i] = right_of(i, b[i]) / d;
        poisoned = !std::isfinite(x[i]);
    }
    for (double& v : x) v = finite_or_zero(v);
}

}  // namespace

size_t SparseEliminationWork::bytes() const {
    size_t total = merged.capacity() * sizeof(SparseEntry) + (row_at.capacity() + position_of.capacity()) * 4;
    for (const auto& r : rows) total += r.capacity() * sizeof(SparseEntry) + sizeof(r);
    for (const auto& c : column_rows) total += c.capacity() * sizeof(uint32_t) + sizeof(c);
    return total;
}

bool eliminate_sparse(const CompressedRows& m, std::vector<double>& rhs, std::vector<double>& x,
                      SparseEliminationWork& w, size_t max_entries) {
    const size_t n = m.n;
    w.rows.resize(n);
    w.column_rows.resize(n);
    w.row_at.resize(n);
    w.position_of.resize(n);
    for (size_t c = 0; c < n; ++c) w.column_rows[c].clear();
    for (size_t r = 0; r < n; ++r) {
        std::vector<SparseEntry>& row = w.rows[r];
        row.clear();
        for (size_t e = m.row_start[r]; e < m.row_start[r + 1]; ++e) {
            row.push_back({m.cols[e], m.values[e]});
            w.column_rows[m.cols[e]].push_back(static_cast<uint32_t>(r));
        }
        w.row_at[r] = w.position_of[r] = static_cast<uint32_t>(r);
    }
    size_t held = m.cols.size();
    // Invariant at step k: rows at positions ≥ k hold columns ≥ k only, so a row's column-k entry is its
    // first.
    for (size_t k = 0; k < n; ++k) {
        const std::vector<uint32_t>& below = w.column_rows[k];
        const std::vector<SparseEntry>& diagonal_row = w.rows[w.row_at[k]];
        double best = !diagonal_row.empty() && diagonal_row.front().col == k
                          ? std::abs(diagonal_row.front().value)
                          : 0.0;
        size_t pivot = k;
        // The first largest row in position order wins, as in the dense scan; NaN never wins.
        for (const uint32_t r : below) {
            const size_t p = w.position_of[r];
            if (p <= k) continue;
            const double v = std::abs(w.rows[r].front().value);
            if (v > best || (v == best && p < pivot)) {
                best = v;
                pivot = p;
            }
        }
        if (!(best >= kPivotFloor)) {
            for (const uint32_t r : below) {
                if (w.position_of[r] > k) {
                    drop_front(w.rows[r]);
                    --held;
                }
            }
            continue;
        }
        if (pivot != k) {
            std::swap(w.row_at[k], w.row_at[pivot]);
            w.position_of[w.row_at[k]] = static_cast<uint32_t>(k);
            w.position_of[w.row_at[pivot]] = static_cast<uint32_t>(pivot);
            std::swap(rhs[k], rhs[pivot]);
        }
        const uint32_t pivot_row = w.row_at[k];
        const std::vector<SparseEntry>& row_k = w.rows[pivot_row];
        const double d = row_k.front().value;
        for (const uint32_t r : below) {
            const size_t p = w.position_of[r];
            if (p <= k) continue;
            std::vector<SparseEntry>& row_j = w.rows[r];
            const double f = row_j.front().value / d;
            if (std::abs(f) < kFactorFloor) {
                drop_front(row_j);
                --held;
                continue;
            }
            // row_j − f × row_k over the union of their columns beyond k.
            std::vector<SparseEntry>& out = w.merged;
            out.clear();
            size_t a = 1, b = 1;
            while (a < row_j.size() || b < row_k.size()) {
                if (b == row_k.size() || (a < row_j.size() && row_j[a].col < row_k[b].col)) {
                    out.push_back(row_j[a++]);
                } else if (a == row_j.size() || row_k[b].col < row_j[a].col) {
                    out.push_back({row_k[b].col, 0.0 - f * row_k[b].value});
                    w.column_rows[row_k[b].col].push_back(r);
                    ++b;
                } else {
                    out.push_back({row_j[a].col, row_j[a].value - f * row_k[b].value});
                    ++a;
                    ++b;
                }
            }
            held += out.size();
            held -= row_j.size();
            if (held > max_entries) return false;
            std::swap(row_j, out);
            rhs[p] -= f * rhs[k];
        }
    }
    back_substitute(
        n, rhs, x,
        [&](size_t i) {
            const std::vector<SparseEntry>& row = w.rows[w.row_at[i]];
            return !row.empty() && row.front().col == i ? row.front().value : 0.0;
        },
        [&](size_t i, double sum) {
            const std::vector<SparseEntry>& row = w.rows[w.row_at[i]];
            for (size_t e = 1; e < row.size(); ++e) sum -= row[e].value * x[row[e].col];
            return sum;
        });
    return true;
}

size_t EliminationPlan::bytes() const {
    return 4 * (from_pattern.capacity() + diagonal.capacity()) +
           8 * (targets_end.capacity() + upper_end.capacity()) + sizeof(Target) * targets.capacity() +
           8 * (ops.capacity() + upper.capacity());
}

bool make_elimination_plan(const CompressedRows& pattern, size_t max_ops, EliminationPlan& plan) {
    plan = EliminationPlan{};
    const size_t n = pattern.n;
    // The eliminations of eliminate_sparse on the pattern alone, each entry carrying its slot.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> rows(n);
    std::vector<std::vector<uint32_t>> column_rows(n);
    std::vector<uint32_t> from_pattern(pattern.cols.size());
    uint32_t slots = 0;
    for (size_t r = 0; r < n; ++r) {
        auto& row = rows[r];
        bool diagonal = false;
        for (size_t e = pattern.row_start[r]; e < pattern.row_start[r + 1]; ++e) {
            const uint32_t c = pattern.cols[e];
            if (!diagonal && c >= r) {
                diagonal = true;
                if (c > r) row.push_back({static_cast<uint32_t>(r), slots++});  // a zero, so pivots find it
            }
            from_pattern[e] = slots;
            row.push_back({c, slots++});
            if (c != r) column_rows[c].push_back(static_cast<uint32_t>(r));
        }
        if (!diagonal) row.push_back({static_cast<uint32_t>(r), slots++});
    }
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    std::vector<uint32_t> diagonal(n);
    std::vector<size_t> targets_end(n), upper_end(n);
    std::vector<EliminationPlan::Target> targets;
    std::vector<std::pair<uint32_t, uint32_t>> ops, upper;
    for (size_t k = 0; k < n; ++k) {
        const auto& row_k = rows[k];  // columns ≥ k, its diagonal first
        diagonal[k] = row_k.front().second;
        for (size_t e = 1; e < row_k.size(); ++e) upper.push_back(row_k[e]);
        upper_end[k] = upper.size();
        for (const uint32_t r : column_rows[k]) {
            if (r <= k) continue;
            auto& row_j = rows[r];
            merged.clear();
            size_t a = 1, b = 1;
            while (a < row_j.size() || b < row_k.size()) {
                if (b == row_k.size() || (a < row_j.size() && row_j[a].first < row_k[b].first)) {
                    merged.push_back(row_j[a++]);
                    continue;
                }
                if (a == row_j.size() || row_k[b].first < row_j[a].first) {
                    merged.push_back({row_k[b].first, slots++});
                    column_rows[row_k[b].first].push_back(r);
                } else {
                    merged.push_back(row_j[a++]);
                }
                ops.push_back({merged.back().second, row_k[b++].second});
            }
            targets.push_back({r, row_j.front().second, ops.size()});
            if (ops.size() > max_ops || slots == UINT32_MAX) return false;
            std::swap(row_j, merged);
        }
        targets_end[k] = targets.size();
        rows[k] = {};
    }
    plan.n = n;
    plan.slots = slots;
    plan.from_pattern = std::move(from_pattern);
    plan.diagonal = std::move(diagonal);
    plan.targets_end = std::move(targets_end);
    plan.targets = std::move(targets);
    plan.ops = std::move(ops);
    plan.upper_end = std::move(upper_end);
    plan.upper = std::move(upper);
    return true;
}

bool eliminate_planned(const EliminationPlan& plan, const CompressedRows& m, const std::vector<double>& rhs,
                       std::vector<double>& x, std::vector<double>& v, std::vector<double>& b) {
    const size_t n = plan.n;
    v.assign(plan.slots, 0.0);
    for (size_t e = 0; e < m.values.size(); ++e) v[plan.from_pattern[e]] = m.values[e];
    b = rhs;
    size_t t = 0, op = 0;
    for (size_t k = 0; k < n; ++k) {
        const size_t end = plan.targets_end[k];
        const double d = v[plan.diagonal[k]];
        const double best = std::abs(d);
        for (size_t u = t; u < end; ++u) {
            if (std::abs(v[plan.targets[u].slot]) > best) return false;
        }
        if (!(best >= kPivotFloor)) {
            t = end;
            op = t > 0 ? plan.targets[t - 1].ops_end : 0;
            continue;
        }
        for (; t < end; ++t) {
            const EliminationPlan::Target& target = plan.targets[t];
            const double f = v[target.slot] / d;
            if (std::abs(f) < kFactorFloor) {
                op = target.ops_end;
                continue;
            }
            for (; op < target.ops_end; ++op) v[plan.ops[op].first] -= f * v[plan.ops[op].second];
            b[target.row] -= f * b[k];
        }
    }
    back_substitute(
        n, b, x, [&](size_t i) { return v[plan.diagonal[i]]; },
        [&](size_t i, double sum) {
            for (size_t e = i > 0 ? plan.upper_end[i - 1] : 0; e < plan.upper_end[i]; ++e)
                sum -= v[plan.upper[e].second] * x[plan.upper[e].first];
            return sum;
        });
    return true;
}

size_t EliminationStructure::updates() const {
    size_t total = 0;
    for (const uint32_t k : lower) total += upper_start[k + 1] - upper_start[k] - 1;
    return total;
}

size_t EliminationStructure::bytes() const {
    return 8 * (lower_start.capacity() + upper_start.capacity()) + 4 * (lower.capacity() + upper.capacity());
}

bool make_elimination_structure(const CompressedRows& pattern, size_t max_entries, EliminationStructure& s) {
    s = EliminationStructure{};
    const size_t n = pattern.n;
    // Columns left of the diagonal, from the row and from the transposed column.
    std::vector<size_t> left_start(n + 1, 0);
    for (size_t r = 0; r < n; ++r) {
        for (size_t e = pattern.row_start[r]; e < pattern.row_start[r + 1]; ++e) {
            const uint32_t c = pattern.cols[e];
            if (c != r) ++left_start[std::max<size_t>(c, r) + 1];
        }
    }
    for (size_t r = 0; r < n; ++r) left_start[r + 1] += left_start[r];
    std::vector<uint32_t> left(left_start[n]);
    std::vector<size_t> fill(left_start.begin(), left_start.end() - 1);
    for (size_t r = 0; r < n; ++r) {
        for (size_t e = pattern.row_start[r]; e < pattern.row_start[r + 1]; ++e) {
            const uint32_t c = pattern.cols[e];
            if (c != r) left[fill[std::max<size_t>(c, r)]++] = static_cast<uint32_t>(std::min<size_t>(c, r));
        }
    }
    // Each row's earlier pivots: the paths from its left entries up the elimination tree.
    std::vector<uint32_t> parent(n, kNoParent), flag(n, kNoParent);
    s.lower_start.assign(n + 1, 0);
    for (size_t j = 0; j < n; ++j) {
        flag[j] = static_cast<uint32_t>(j);
        const size_t first = s.lower.size();
        for (size_t e = left_start[j]; e < left_start[j + 1]; ++e) {
            for (uint32_t i = left[e]; flag[i] != j; i = parent[i]) {
                if (parent[i] == kNoParent) parent[i] = static_cast<uint32_t>(j);
                flag[i] = static_cast<uint32_t>(j);
                s.lower.push_back(i);
            }
        }
        if (s.lower.size() + n > max_entries) {
            s = EliminationStructure{};
            return false;
        }
        std::sort(s.lower.begin() + static_cast<ptrdiff_t>(first), s.lower.end());
        s.lower_start[j + 1] = s.lower.size();
    }
    // Row k's columns right of the diagonal are the later rows that take its updates.
    s.upper_start.assign(n + 1, 0);
    for (const uint32_t k : s.lower) ++s.upper_start[k + 1];
    for (size_t k = 0; k < n; ++k) s.upper_start[k + 1] += s.upper_start[k] + 1;
    s.upper.resize(s.upper_start[n]);
    for (size_t k = 0; k < n; ++k) fill[k] = s.upper_start[k] + 1;
    for (size_t k = 0; k < n; ++k) s.upper[s.upper_start[k]] = static_cast<uint32_t>(k);
    for (size_t j = 0; j < n; ++j) {
        for (size_t e = s.lower_start[j]; e < s.lower_start[j + 1]; ++e)
            s.upper[fill[s.lower[e]]++] = static_cast<uint32_t>(j);
    }
    s.n = n;
    return true;
}

bool eliminate_by_rows(const EliminationStructure& s, const CompressedRows& m, const std::vector<double>& rhs,
                       std::vector<double>& x, RowEliminationWork& work) {
    const size_t n = s.n;
    std::vector<double>& row = work.row;
    std::vector<double>& u = work.upper;
    std::vector<double>& b = work.b;
    row.assign(n, 0.0);
    u.resize(s.upper.size());
    b = rhs;
    for (size_t j = 0; j < n; ++j) {
        for (size_t e = m.row_start[j]; e < m.row_start[j + 1]; ++e) row[m.cols[e]] = m.values[e];
        for (size_t e = s.lower_start[j]; e < s.lower_start[j + 1]; ++e) {
            const size_t k = s.lower[e];
            const size_t diagonal = s.upper_start[k];
            const double d = u[diagonal];
            const double v = std::abs(row[k]);
            // This row would be the pivot: larger than the diagonal and not below the floor.
            if (v > std::abs(d) && v >= kPivotFloor) return false;
            if (!(std::abs(d) >= kPivotFloor)) continue;  // the column is skipped
            const double f = row[k] / d;
            if (std::abs(f) < kFactorFloor) continue;
            for (size_t c = diagonal + 1; c < s.upper_start[k + 1]; ++c) row[s.upper[c]] -= f * u[c];
            b[j] -= f * b[k];
        }
        for (size_t c = s.upper_start[j]; c < s.upper_start[j + 1]; ++c) {
            u[c] = row[s.upper[c]];
            row[s.upper[c]] = 0.0;
        }
        for (size_t e = s.lower_start[j]; e < s.lower_start[j + 1]; ++e) row[s.lower[e]] = 0.0;
    }
    back_substitute(
        n, b, x, [&](size_t i) { return u[s.upper_start[i]]; },
        [&](size_t i, double sum) {
            for (size_t c = s.upper_start[i] + 1; c < s.upper_start[i + 1]; ++c) sum -= u[c] * x[s.upper[c]];
            return sum;
        });
    return true;
}

// Gaussian elimination with partial pivoting; near-empty columns are skipped and their unknowns read 0.
void eliminate_dense(std::vector<double>& m, std::vector<double>& rhs, std::vector<double>& x, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        double best = std::abs(m[k * n + k]);
        for (size_t j = k + 1; j < n; ++j) {
            const double v = std::abs(m[j * n + k]);
            if (v > best) {
                best = v;
                pivot = j;
            }
        }
        if (!(best >= kPivotFloor)) continue;
        if (pivot != k) {
            for (size_t c = k; c < n; ++c) std::swap(m[k * n + c], m[pivot * n + c]);
            std::swap(rhs[k], rhs[pivot]);
        }
        const double* row_k = &m[k * n];
        for (size_t j = k + 1; j < n; ++j) {
            double* row_j = &m[j * n];
            const double f = row_j[k] / row_k[k];
            if (std::abs(f) < kFactorFloor) continue;
            row_j[k] = 0.0;
            for (size_t c = k + 1; c < n; ++c) row_j[c] -= f * row_k[c];
            rhs[j] -= f * rhs[k];
        }
    }
    x.assign(n, 0.0);
    for (size_t i = n; i-- > 0;) {
        const double d = m[i * n + i];
        if (!(std::abs(d) >= kDiagonalFloor)) {
            x[i] = 0.0;
            continue;
        }
        double sum = rhs[i];
        for (size_t c = i + 1; c < n; ++c) sum -= m[i * n + c] * x[c];
        x[i] = sum / d;
    }
    // Overflow from extreme parameters must not leak NaN into readings or stored state.
    for (double& v : x) v = finite_or_zero(v);
}

size_t elimination_entries(const CompressedRows& pattern, size_t limit) {
    // Each row's entries left of the diagonal reach up the elimination tree; every node met on the way is
    // one entry of the eliminated matrix.
    const size_t n = pattern.n;
    std::vector<uint32_t> parent(n, kNoParent), flag(n, kNoParent);
    size_t total = n;
    for (size_t k = 0; k < n; ++k) {
        flag[k] = static_cast<uint32_t>(k);
        for (size_t e = pattern.row_start[k]; e < pattern.row_start[k + 1]; ++e) {
            uint32_t i = pattern.cols[e];
            if (i >= k) break;
            while (flag[i] != k) {
                if (parent[i] == kNoParent) parent[i] = static_cast<uint32_t>(k);
                ++total;
                flag[i] = static_cast<uint32_t>(k);
                i = parent[i];
            }
        }
        if (total > limit) return total;
    }
    return total;
}

}  // namespace kinora
