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

// The reference: the row-major n × n matrix m and rhs are overwritten. Near-empty pivot columns are skipped
// and unknowns with a near-zero final diagonal read 0; non-finite results read 0.
void eliminate_dense(std::vector<double>& m, std::vector<double>& rhs, std::vector<double>& x, size_t n);

// Entries of the upper triangle after eliminating a matrix of this structurally symmetric pattern without
// row swaps (diagonals included), counted up to just past limit.
size_t elimination_entries(const CompressedRows& pattern, size_t limit);

}  // namespace kinora
