/*
 * Checks three sparse ways of solving a linear system against dense elimination, and the counts of
 * entries that elimination will hold. compress turns a dense matrix and a mask of stored cells
 * into the CompressedRows that the solvers, the plan and the structure are built on. The planned
 * and row-by-row solvers first need a plan or structure made from the same matrix, and may decline
 * by returning false, in which case their x is not compared. The counting tests use
 * symmetric_pattern, where only the positions of entries matter.
 */
#include "circuit/elimination.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kinora {
namespace {

// Row r owns the entries from row_start[r] up to row_start[r + 1], so row_start ends with n + 1
// items, and columns ascend within a row. The mask decides what is stored, not the value: a stored
// cell holding 0.0 stays an entry, which is how explicit zeros reach the solvers.
CompressedRows compress(const std::vector<std::vector<bool>>& stored, const std::vector<double>& dense) {
    CompressedRows m;
    m.n = stored.size();
    m.row_start.push_back(0);
    for (size_t r = 0; r < m.n; ++r) {
        for (size_t c = 0; c < m.n; ++c) {
            if (!stored[r][c]) continue;
            m.cols.push_back(static_cast<uint32_t>(c));
            m.values.push_back(dense[r * m.n + c]);
        }
        m.row_start.push_back(m.cols.size());
    }
    return m;
}

// Values that make pivoting, ties, stored zeros and both skip thresholds common.
double odd_value(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<double> real(-3.0, 3.0);
    switch (pick(rng)) {
        case 0:
            return 0.0;
        case 1:
            return 1e-16 * real(rng);  // under the pivot floor
        case 2:
            return 1e-19 * real(rng);  // multipliers under their floor
        case 3:
        case 4:
            return static_cast<double>(std::uniform_int_distribution<int>(-3, 3)(rng));  // exact ties
        default:
            return real(rng) * std::pow(10.0, std::uniform_int_distribution<int>(-4, 4)(rng));
    }
}

double odd_rhs(std::mt19937_64& rng) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (std::uniform_int_distribution<int>(0, 29)(rng)) {
        case 0:
            return inf;
        case 1:
            return -inf;
        case 2:
            return std::numeric_limits<double>::quiet_NaN();
        case 3:
            return 1e308;
        default:
            return std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
    }
}

// Any matrix, not only a circuit's: rows get swapped, columns skipped, multipliers dropped, and infinite or
// NaN right-hand sides reach the back substitution. The sparse elimination, and its plan where it applies,
// must give the dense one's x.
TEST(SparseElimination, MatchesDenseEliminationBitForBit) {
    std::mt19937_64 rng(20261216);
    int planned = 0, rowwise = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const size_t n = std::uniform_int_distribution<size_t>(1, trial % 10 == 0 ? 60 : 12)(rng);
        const double density = std::uniform_real_distribution<double>(0.05, 0.8)(rng);
        const bool finite_rhs = trial % 2 == 0;
        std::bernoulli_distribution keep(density);
        std::vector<std::vector<bool>> stored(n, std::vector<bool>(n, false));
        std::vector<double> dense(n * n, 0.0);
        for (size_t r = 0; r < n; ++r) {
            for (size_t c = 0; c < n; ++c) {
                // The diagonal is always stored in two trials of three. In the others it may be
                // missing, so the pivot must come from another row or the column has none.
                if (!keep(rng) && !(r == c && trial % 3 != 0)) continue;
                stored[r][c] = true;
                dense[r * n + c] = odd_value(rng);
            }
        }
        if (trial % 3 == 1) {
            // Diagonally dominant, as a circuit's matrix is: no rows are swapped, so the plan applies.
            for (size_t r = 0; r < n; ++r) {
                double sum = 0.0;
                for (size_t c = 0; c < n; ++c)
                    sum += r == c ? 0.0 : std::abs(dense[r * n + c]) + std::abs(dense[c * n + r]);
                stored[r][r] = true;
                // The sum covers the off-diagonal sizes of both row r and column r. With 2 and -1
                // in the row and 0.5 in the column it is 3.5, and the diagonal becomes 4.5 in odd
                // trials. In even ones the 1e-16 is lost to rounding, which leaves the diagonal
                // equal to the sum.
                dense[r * n + r] = sum + (trial % 2 ? 1.0 : 1e-16);
            }
        }
        std::vector<double> rhs(n);
        for (double& v : rhs)
            v = finite_rhs ? std::uniform_real_distribution<double>(-5.0, 5.0)(rng) : odd_rhs(rng);

        const CompressedRows m = compress(stored, dense);
        std::vector<double> sparse_rhs = rhs, sparse_x, planned_x, dense_x, values, b;
        SparseEliminationWork work;
        ASSERT_TRUE(eliminate_sparse(m, sparse_rhs, sparse_x, work, SIZE_MAX));
        EliminationPlan plan;
        ASSERT_TRUE(make_elimination_plan(m, SIZE_MAX, plan));
        const bool by_plan = eliminate_planned(plan, m, rhs, planned_x, values, b);
        planned += by_plan;
        EliminationStructure structure;
        ASSERT_TRUE(make_elimination_structure(m, SIZE_MAX, structure));
        RowEliminationWork row_work;
        std::vector<double> by_rows_x;
        const bool by_rows = eliminate_by_rows(structure, m, rhs, by_rows_x, row_work);
        rowwise += by_rows;
        eliminate_dense(dense, rhs, dense_x, n);
        ASSERT_EQ(sparse_x.size(), n);
        for (size_t i = 0; i < n; ++i) {
            // Bits are compared because == would reject two identical NaNs and accept 0.0 for
            // -0.0. The solvers must therefore also round alike: a sum taken in another order can
            // fail here though it is just as accurate.
            ASSERT_EQ(std::bit_cast<uint64_t>(sparse_x[i]), std::bit_cast<uint64_t>(dense_x[i]))
                << "trial " << trial << ", unknown " << i << ": " << sparse_x[i] << " vs " << dense_x[i];
            if (by_plan) {
                ASSERT_EQ(std::bit_cast<uint64_t>(planned_x[i]), std::bit_cast<uint64_t>(dense_x[i]))
                    << "trial " << trial << ", unknown " << i << " by the plan";
            }
            if (by_rows) {
                ASSERT_EQ(std::bit_cast<uint64_t>(by_rows_x[i]), std::bit_cast<uint64_t>(dense_x[i]))
                    << "trial " << trial << ", unknown " << i << " row by row";
            }
        }
    }
    // The plan and the row-wise elimination decline systems that need row swaps, but must serve the
    // dominant ones.
    EXPECT_GT(planned, 1000);
    // Exactly 1000 of the 3000 trials are made dominant, so passing the bound above also takes
    // some matrices that happened to need no swap. Here only the totals are compared, not which
    // trials each solver served.
    EXPECT_GE(rowwise, planned);
}

// The work is reused: a smaller or sparser system after a larger one must not see its leftovers.
TEST(SparseElimination, ReusedWorkAndEntryLimit) {
    std::vector<std::vector<bool>> full(3, std::vector<bool>(3, true));
    const std::vector<double> a = {4, 1, 2, 1, 5, 1, 2, 1, 6};
    std::vector<std::vector<bool>> diagonal = {{true, false}, {false, true}};
    const std::vector<double> b = {2, 0, 0, 4};
    SparseEliminationWork work;
    std::vector<double> rhs = {1, 2, 3}, x;
    ASSERT_TRUE(eliminate_sparse(compress(full, a), rhs, x, work, SIZE_MAX));
    rhs = {1, 1};
    ASSERT_TRUE(eliminate_sparse(compress(diagonal, b), rhs, x, work, SIZE_MAX));
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.25}));

    // An arrow pointing at the first row fills the whole matrix: refused when fill is not allowed.
    std::vector<std::vector<bool>> arrow(4, std::vector<bool>(4, false));
    std::vector<double> values(16, 0.0);
    for (size_t k = 0; k < 4; ++k) {
        arrow[0][k] = arrow[k][0] = arrow[k][k] = true;
        values[k] = values[4 * k] = -1.0;
        values[5 * k] = 8.0;
    }
    const CompressedRows m = compress(arrow, values);
    rhs = {1, 1, 1, 1};
    // The limit is the 10 stored entries: 4 on the diagonal, 3 in row 0 and 3 in column 0.
    // Eliminating the first unknown joins the other three and fills the remaining 6 cells, so 10
    // is refused and 16 is enough.
    EXPECT_FALSE(eliminate_sparse(m, rhs, x, work, m.cols.size()));
    rhs = {1, 1, 1, 1};
    EXPECT_TRUE(eliminate_sparse(m, rhs, x, work, 16));
    EliminationPlan plan;
    EXPECT_FALSE(make_elimination_plan(m, 13, plan));  // 3 × 3 + 2 × 2 + 1 updates
    EXPECT_TRUE(make_elimination_plan(m, 14, plan));
}

// A link is given once and stored on both sides, and the whole diagonal is stored even without
// links. The values are filler: a matrix of ones can be singular, so this is for counting, not
// solving.
CompressedRows symmetric_pattern(size_t n, const std::vector<std::pair<size_t, size_t>>& links) {
    std::vector<std::vector<bool>> stored(n, std::vector<bool>(n, false));
    for (size_t k = 0; k < n; ++k) stored[k][k] = true;
    for (const auto& [i, j] : links) stored[i][j] = stored[j][i] = true;
    return compress(stored, std::vector<double>(n * n, 1.0));
}

// The counts cover the diagonal and what lies above it after fill. A chain of 50 has 50 + 49 = 99,
// since each elimination touches only the next unknown. A hub taken first joins the other 49 to
// each other, giving 50 × 51 / 2 = 1275; taken last it adds no fill.
TEST(EliminationEntries, ClosedForms) {
    const size_t n = 50;
    std::vector<std::pair<size_t, size_t>> chain, hub_first, hub_last;
    for (size_t k = 1; k < n; ++k) {
        chain.push_back({k - 1, k});
        hub_first.push_back({0, k});
        hub_last.push_back({n - 1, k - 1});
    }
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, size_t>> links;
        size_t entries;
    };
    const Case cases[] = {
        {"no links", {}, n},
        {"chain", chain, 2 * n - 1},
        {"hub eliminated first", hub_first, n * (n + 1) / 2},  // the hub joins every pair
        {"hub eliminated last", hub_last, 2 * n - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elimination_entries(symmetric_pattern(n, c.links), SIZE_MAX), c.entries);
        // Counting stops just past the limit.
        const size_t stopped = elimination_entries(symmetric_pattern(n, c.links), n + 3);
        // With the limit at 53, a larger count may stop anywhere from 54 up to the true one, 99
        // for the chain. A count within the limit must be exact: no links gives 50, which has to
        // be above 49 and at most 50.
        EXPECT_GT(stopped, c.entries > n + 3 ? n + 3 : c.entries - 1);
        EXPECT_LE(stopped, c.entries);
    }
}

// On random diagonally dominant matrices (no row swaps), the count is that of the entries a dense elimination
// leaves non-zero on and above the diagonal.
TEST(EliminationEntries, MatchesTheFillOfADenseElimination) {
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const size_t n = std::uniform_int_distribution<size_t>(1, 30)(rng);
        std::bernoulli_distribution link(std::uniform_real_distribution<double>(0.02, 0.3)(rng));
        std::vector<std::pair<size_t, size_t>> links;
        std::vector<double> m(n * n, 0.0);
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                if (!link(rng)) continue;
                links.push_back({i, j});
                const double g = std::uniform_real_distribution<double>(0.5, 2.0)(rng);
                // Off-diagonals are zero or negative and the elimination below only pushes them
                // further down, so fill cannot cancel and counting non-zeros counts positions.
                // With a pivot of 3 and two links of -1, f is -1/3 and the empty cell joining the
                // two neighbours becomes -1/3.
                m[i * n + j] -= g;
                m[j * n + i] -= g;
                m[i * n + i] += g;
                m[j * n + j] += g;
            }
            // Without this each row would sum to zero and the matrix would be singular.
            m[i * n + i] += 1.0;
        }
        size_t expected = 0;
        for (size_t k = 0; k < n; ++k) {
            for (size_t j = k + 1; j < n; ++j) {
                const double f = m[j * n + k] / m[k * n + k];
                for (size_t c = k; c < n; ++c) m[j * n + c] -= f * m[k * n + c];
            }
            // Row k has had all its updates by now. Columns left of k are not counted, so rounding
            // residue below the diagonal does not matter.
            for (size_t c = k; c < n; ++c) expected += m[k * n + c] != 0.0;
        }
        const CompressedRows pattern = symmetric_pattern(n, links);
        EXPECT_EQ(elimination_entries(pattern, SIZE_MAX), expected) << "trial " << trial;
        EliminationStructure structure;
        ASSERT_TRUE(make_elimination_structure(pattern, SIZE_MAX, structure));
        EXPECT_EQ(structure.upper.size(), expected) << "trial " << trial;
    }
}

}  // namespace
}  // namespace kinora
