// The MIP presolve passes that rewrite rows without changing the set of
// integer points: coefficient reduction and strengthening, integer row
// normalization and rounding, bounds implied by packing rows, knapsack
// lifting by reachable sums and the pruning of implied precedence rows; and
// the small services they share for keeping both matrix copies in step.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct presolve_state;

// ---------------------------------------------------------------- shared services

// The rows a row pass visits: in queue mode the rows queued when the
// current inner round (mode 1) or outer pass (mode 2) began, when they are
// fewer than all rows (true, *list and *count set); otherwise false (visit
// every row).
bool mpre_queued_rows(const presolve_state* ps, const std::int32_t** list, std::int32_t* count);
// Puts row and column on the work lists of the current queue mode.
void mpre_queue_pair(presolve_state* ps, std::int32_t row, std::int32_t column);
// Changes the coefficient of (row, column) from a to b in the column-wise
// copy (b = 0 deletes the entry and shortens the column), moves the row's
// activity by the change and queues the pair. The caller writes the
// row-wise copy (compacting it after deletions) and the right-hand side. A
// column longer than kMprePatchLimit is not patched but marked for one
// rebuild: callers run mpre_finish_coef_changes before anything reads the
// column-wise copy again.
void mpre_set_coef(presolve_state* ps, std::int32_t row, std::int32_t column, detclock* ticks, double a, double b);
void mpre_finish_coef_changes(presolve_state* ps, detclock* ticks);
// Keeps, in order, the entries of row r on active columns with a nonzero
// value; sets its end, count and count of non-continuous entries.
void mpre_compact_row(presolve_state* ps, std::int32_t r, detclock* ticks);

// Writes value v for (row, column) into the column-wise copy while that copy
// is still patched in place; v = 0 deletes the entry. A column longer than
// kMprePatchLimit makes the copy stale for the rest of the pass (no further
// patches), to be rebuilt once by mpre_column_copy_rebuild.
inline constexpr std::int64_t kMprePatchLimit = 100;
void mpre_column_copy_patch(presolve_state* ps, bool* stale, std::int32_t row, std::int32_t column, double v,
                            detclock* ticks);
// Drops the entries of removed rows from the row-wise copy, recounts the
// active columns and rebuilds the column-wise copy by transposition.
void mpre_column_copy_rebuild(presolve_state* ps, detclock* ticks);

// ---------------------------------------------------------------- the passes

// Coefficients of integer columns above the row's excess d become +-d, the
// right-hand side moving with them (inequality rows only).
void mpre_coef_reduce(presolve_state* ps, detclock* ticks);
// Rows over non-continuous columns divided by their coefficient gcd, the
// fractional right-hand side rounded. 0 or 1117 for an equality row left
// with a fractional right-hand side (printed).
int mpre_integer_rows(zlmenv* env, zlmlp* lp);
// The per-row rules of coefficient strengthening on every (queued)
// inequality row.
void mpre_coef_strengthen(presolve_state* ps, detclock* ticks);
void mpre_snap_coefs(presolve_state* ps, std::int32_t row, int* changed, detclock* ticks);
void mpre_reduce_big_coefs(presolve_state* ps, std::int32_t row, int* changed, detclock* ticks);
// Row times multiplier x, rounded onto integer coefficients when the total
// rounding allows it; returns the rounded scaled right-hand side when it
// changed the row (*changed = 1).
double mpre_round_row_integral(presolve_state* ps, std::int32_t row, int* changed, detclock* ticks, double x);
// Activity bounds tightened by packing rows: redundant rows removed, tight
// rows made equalities with the columns that cannot move fixed, bounds and
// binary coefficients tightened. effort accumulates the work over the
// pass's budget. 0, 1001, 1117 (printed) or the status of a call.
int mpre_implied_bounds(zlmenv* env, zlmlp* lp, int first, double* effort);
// All-binary inequality rows: the right-hand side lowered to the largest
// reachable sum of weights and each weight lifted. 0 or 1001.
int mpre_knapsack_lifting(zlmenv* env, presolve_state* ps);
// Precedence rows x_a <= x_b implied by a path of other such rows removed.
// 0, 1001 or the status of the row removal.
int mpre_prune_precedence_rows(zlmenv* env, presolve_state* ps);

}  // namespace zelmo
