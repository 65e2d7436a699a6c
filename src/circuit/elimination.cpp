#include "circuit/elimination.h"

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
    x.assign(n, 0.0);
    bool poisoned = false;
    for (size_t i = n; i-- > 0;) {
        const std::vector<SparseEntry>& row = w.rows[w.row_at[i]];
        const double d = !row.empty() && row.front().col == i ? row.front().value : 0.0;
        if (!(std::abs(d) >= kDiagonalFloor) || poisoned) continue;
        double sum = rhs[i];
        for (size_t e = 1; e < row.size(); ++e) sum -= row[e].value * x[row[e].col];
        x[i] = sum / d;
        poisoned = !std::isfinite(x[i]);
    }
    for (double& v : x) v = finite_or_zero(v);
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
