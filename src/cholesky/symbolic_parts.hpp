// The steps of the supernodal symbolic analysis that live in files of their
// own: amalgamation with the post-order renumbering, and the statistics.
// Internal to the Cholesky area.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct cholesky_factor;

// Merges small supernodes into their parents where the padding costs less
// than it saves, then renumbers the columns so that every supernode is one
// block lying before its parent: col_rows, col_count, snode, perm and iperm
// (over m rows) are rewritten. 0 or 1001.
int chol_amalgamate(zlmenv* env, cholesky_factor* f, std::int32_t m);

// Sums of the structure: nnz, flops and col_start, and the integer space
// (the lengths of the supernodes' row lists). 1001 when nnz does not fit
// exactly.
int chol_structure_totals(zlmenv* env, cholesky_factor* f, double* int_space);

// The statistics block on the results channel; the histogram of supernode
// widths at display level 2. 0 or 1001.
int chol_report_factor(zlmenv* env, const cholesky_factor* f, char kind, std::int32_t threads, double int_space);

}  // namespace zelmo
