// Objective levels at which columns and row slacks can be fixed, and the
// fixing a new cutoff triggers. A threshold t_j with target v_j says: every
// solution with x_j != v_j has objective at least t_j; a row threshold says
// the same of every solution whose row slack is positive. Thresholds only
// rise (except through branch_cft_reset_row), so once a cutoff reaches one
// the fixing holds for the rest of the search.
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct sym_group;

// No fact known about an entry.
inline constexpr double kCftNone = -1e75;
// A cutoff at or above this is no cutoff: nothing gets fixed.
inline constexpr double kCftNoCutoff = 1e74;

// One block: the header, then ncols + nrows thresholds (columns first),
// then ncols targets.
struct cutoff_fixing_table {
    thr_rwlock lock;
    std::int32_t nrows;
    std::int32_t ncols;
    // Raises since the table was made or, in a clone, since its last merge.
    std::int64_t updates;
    // In a clone: the master's updates at the last merge.
    std::int64_t seen_updates;
    double* threshold;
    std::int32_t* target;
};

// A table of nrows rows and ncols columns knowing nothing; NULL with
// *status 1001 (no memory) or the lock's status.
cutoff_fixing_table* branch_cft_create(zlmenv* env, std::int32_t nrows, std::int32_t ncols, int* status);
// A copy of source for a search worker: updates 0, seen_updates the
// source's updates. 0, 1001 or the lock's status (*copy NULL then).
int branch_cft_clone(zlmenv* env, cutoff_fixing_table** copy, const cutoff_fixing_table* source);
void branch_cft_free(zlmenv* env, cutoff_fixing_table** table);
// Raises entry i (columns, then ncols + row) to t with target v, without a
// lock: for the one thread that owns the table at the root.
void branch_cft_record(cutoff_fixing_table* table, std::int32_t i, std::int32_t v, double t);
// Raises column i to t under the write lock when t exceeds it by more than
// 1e-10 and the stored target is v; another target leaves it alone.
void branch_cft_raise(zlmenv* env, cutoff_fixing_table* table, std::int32_t i, std::int32_t v, double t);
// The objective bound known for column i taking value a (-1e75: none).
double branch_cft_bound_for(const cutoff_fixing_table* table, std::int32_t i, double a);
// Forgets row k's threshold (its row changed).
void branch_cft_reset_row(mip_solve_state* state, std::int32_t k);
// Exchanges the new facts of a worker's clone and of the master, both
// ways; returns the master's updates.
std::int64_t branch_cft_merge(zlmenv* env, cutoff_fixing_table* master, cutoff_fixing_table* clone);

// The second objective bound of the state from root_lp's reduced costs:
// with y the row duals and d the reduced costs, c x = y A x + d x >= y b +
// d x at every point of the rows, and y b = z - d x* at the optimum. Kept
// only when root_lp holds an optimal simplex solution with duals; 0 or
// 1001 (the state keeps no row then).
int branch_objective_bound_row(zlmenv* env, zlmlp* lp, zlmlp* root_lp, mip_solve_state* state);
struct objective_bound_row;
void branch_objective_row_free(zlmenv* env, objective_bound_row** row);

// Whether the incumbent's cutoff may prove global bounds of the search in
// ss: not while populate keeps the nodes past it for its second phase.
bool branch_cutoff_proves_global(zlmenv* env, const mip_solve_state* ss);

// Fixes in the state's global bounds every column and row slack whose
// threshold the cutoff reaches, spreading column fixings over the
// symmetry orbits when the group and the symmetry setting allow. mode 1
// (from a node or a new incumbent) also watches for a mostly fixed problem.
void branch_cutoff_fixing(zlmenv* env, zlmlp* lp, mip_solve_state* ss, sym_group* group, int mode,
                          double cutoff);

}  // namespace zelmo
