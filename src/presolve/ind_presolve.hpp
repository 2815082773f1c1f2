// The compact indicator table of a presolve state: the passes of the LP and
// MIP presolve over it, and its conversion into rows and the table of the
// reduced problem.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct presolve_state;

// LP-presolve pass: 0, 1117 (with "Infeasible indicator constraint\n") or
// the status of a fixing.
int ind_table_reduce(zlmenv* env, presolve_state* ps);
// MIP-presolve pass over the table of lp's presolve state; same results.
int ind_table_mip_reduce(zlmenv* env, zlmlp* lp);
// Big-M rows a x + c b <= rhs (>= rhs) whose binary b alone can switch the
// row off (|c| above the threshold and the row's excess) become
// a x + y <= rhs with a new column y between 0 and c and an implication
// that holds y at its bound when b enforces the row. 0 or 1001.
int ind_detect_bigm_rows(zlmenv* env, zlmlp* lp, presolve_state* ps, double threshold);
// Rows of the reduced problem rlp for the settled entries and big-M rows up
// to the limit (negative: automatic), and rlp's own table for the rest.
// col_map and row_map take unreduced indices to reduced ones (negative:
// gone). A live entry on a column the map does not keep is refused with
// 1200 before anything is written.
int ind_table_to_rows(zlmenv* env, zlmlp* lp, zlmlp* rlp, const std::int32_t* col_map, const std::int32_t* row_map,
                      double bigm_limit);

}  // namespace zelmo
