#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kinora {

// An n × n matrix in compressed rows: row r holds the columns cols[row_start[r]] … cols[row_start[r + 1] −
// 1], ascending, with their values.
struct CompressedRows {
    size_t n = 0;
    std::vector<size_t> row_start;  // n + 1 offsets
    std::vector<uint32_t> cols;
    std::vector<double> values;
};

struct SparseEntry {
    uint32_t col;
    double value;
};

// Rows and column lists kept between eliminations, so a repeated solve of the same size allocates nothing.
struct SparseEliminationWork {
    std::vector<std::vector<SparseEntry>> rows;      // by original row, ascending columns
    std::vector<std::vector<uint32_t>> column_rows;  // original rows that hold or held each column
    std::vector<uint32_t> row_at, position_of;       // row swaps: position ↔ original row
    std::vector<SparseEntry> merged;
    size_t bytes() const;
};

// Gaussian elimination with partial pivoting and back substitution, as eliminate_dense does it, but on the
// stored entries only: it performs the dense elimination's operations on every entry in the same order and
// skips only products with an exact zero, so x is the same to the last bit. Fails (x untouched) when the
// rows would hold more than max_entries entries.
bool eliminate_sparse(const CompressedRows& m, std::vector<double>& rhs, std::vector<double>& x,
                      SparseEliminationWork& work, size_t max_entries);

// The operations of eliminate_sparse on one pattern when no rows are swapped, found once and replayed on
// new values: a layout solved on every substep pays for finding its fill only once.
struct EliminationPlan {
    struct Target {
        uint32_t row;
        uint32_t slot;   // of the row's entry in the pivot column
        size_t ops_end;  // its updates are ops[previous ops_end, ops_end)
    };
    size_t n = 0;
    size_t slots = 0;                    // entries of the eliminated matrix
    std::vector<uint32_t> from_pattern;  // slot of each pattern entry
    std::vector<uint32_t> diagonal;      // slot of (k, k)
    std::vector<size_t> targets_end;     // per pivot column k
    std::vector<Target> targets;
    std::vector<std::pair<uint32_t, uint32_t>> ops;    // entry −= f × entry, as (target slot, source slot)
    std::vector<size_t> upper_end;                     // per row
    std::vector<std::pair<uint32_t, uint32_t>> upper;  // (column, slot) right of the diagonal, ascending
    size_t bytes() const;
};

// False when the elimination would take more than max_ops updates (the plan is then left empty).
bool make_elimination_plan(const CompressedRows& pattern, size_t max_ops, EliminationPlan& plan);

// eliminate_sparse by the plan, for m of the plan's pattern; false (x untouched) when partial pivoting
// would swap rows, which the plan cannot follow. rhs is not changed.
bool eliminate_planned(const EliminationPlan& plan, const CompressedRows& m, const std::vector<double>& rhs,
                       std::vector<double>& x, std::vector<double>& values, std::vector<double>& b);

// Where an elimination without row swaps puts entries, for any pattern (taken as structurally symmetric):
// per row, the earlier pivot columns whose updates it takes and its own columns from the diagonal on.
struct EliminationStructure {
    size_t n = 0;
    std::vector<size_t> lower_start;  // n + 1 offsets into lower
    std::vector<uint32_t> lower;      // ascending
    std::vector<size_t> upper_start;  // n + 1 offsets into upper
    std::vector<uint32_t> upper;      // ascending, the diagonal first
    size_t updates() const;           // entry updates of one elimination
    size_t bytes() const;
};

// False when the eliminated matrix would hold more than max_entries entries (the structure is then empty).
bool make_elimination_structure(const CompressedRows& pattern, size_t max_entries, EliminationStructure& s);

struct RowEliminationWork {
    std::vector<double> row, upper, b;
};

// eliminate_sparse done row by row: each row takes the updates of the earlier pivot rows in order, into a
// dense row, so every entry sees the same operations in the same order. For m of the structure's pattern;
// false (x untouched) when partial pivoting would swap rows, which it cannot follow. rhs is not changed.
bool eliminate_by_rows(const EliminationStructure& s, const CompressedRows& m, const std::vector<double>& rhs,
                       std::vector<double>& x, RowEliminationWork& work);

// The reference: the row-major n × n matrix m and rhs are overwritten. Near-empty pivot columns are skipped
// and unknowns with a near-zero final diagonal read 0; non-finite results read 0.
void eliminate_dense(std::vector<double>& m, std::vector<double>& rhs, std::vector<double>& x, size_t n);

// Entries of the upper triangle after eliminating a matrix of this structurally symmetric pattern without
// row swaps (diagonals included), counted up to just past limit.
size_t elimination_entries(const CompressedRows& pattern, size_t limit);

}  // namespace kinora
