// The compact indicator table in the search: violations of a point,
// implied bound changes, propagation of the implications whose indicator is
// fixed, big-M rows for sub-problems, the table's source rows kept in step
// with row deletions, and the bound tightening of one row that the cut code
// uses.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct ind_table;
struct detclock;
struct bound_change_list;
struct branch_child;     // a child record of the branching subsystem
struct search_controls;  // the search's controls (node numbering)

// Entries queued by the propagation; grown through the environment.
struct ind_queue {
    std::int32_t* items;
    std::int64_t count;
    std::int64_t capacity;
};
void ind_queue_free(zlmenv* env, ind_queue* q);

// Appends to cand[n..] the indicator columns of the implications x violates
// (values in cand_val: the violation over the entry's scale); *count gets
// the number appended and *sum the sum of the violations. The existing n
// candidates are basis positions when lp holds a simplex solution, columns
// otherwise; marks is a zeroed per-column work array, zeroed again on
// return. cand and cand_val need room for n + the table's count.
int ind_count_violated(zlmenv* env, const zlmlp* lp, const ind_table* table, const double* x, std::int32_t n,
                       std::int32_t* cand, double* cand_val, std::int32_t* marks, std::int32_t* count, double* sum);
// Number of implications x violates (0 for a NULL table).
int ind_count_violated_at(zlmenv* env, const zlmlp* lp, const ind_table* table, const double* x, std::int32_t* count);
// Bound changes implied by n changes (column, kind 'B'/'L'/'U', value) on
// indicator columns, into out_list; marks is a zeroed per-column work array.
int ind_implied_fixings(zlmenv* env, const zlmlp* lp, const ind_table* table, std::int32_t n,
                        const std::int32_t* cols, const char* kinds, const double* values, std::int32_t* marks,
                        bound_change_list* out_list, detclock* ticks);
// Propagates the implications whose indicator is fixed into lb and ub;
// infeasibility shows as crossing bounds. keep_table 0 disables decided
// entries. With a node LP (lp not NULL) the bounds that tighten its own
// are applied to it as well. 0, 1001 (queue growth) or the status of the
// node LP's bound change.
int ind_propagate_bounds(zlmenv* env, zlmlp* lp, ind_table* table, double* lb, double* ub, ind_queue* queue,
                         int keep_table);
// The indicator column to branch on at a node whose LP solution is x and
// whose bounds are lp's: the most violated implication (by_violation), else
// the first with an unfixed indicator, else the first active one whose
// bound the target's bounds do not enforce; -1 when none.
std::int32_t ind_branch_column(zlmenv* env, const zlmlp* lp, const ind_table* table, const double* x,
                               int by_violation);
// Two children on that column ('U' then 'D' at 0.5, with the node's
// estimate); *nchildren 0 when no column qualifies. 0, 1001 (growth), or
// 1811 when the branching subsystem is absent.
int ind_branch(zlmenv* env, const zlmlp* lp, search_controls* controls, const double* x, double estimate,
               const ind_table* table, int by_violation, branch_child** children, std::int32_t* capacity,
               std::int32_t* nchildren);
// Big-M rows for the entries without a source row, M capped at cap.
int ind_add_bigm_rows(zlmenv* env, const ind_table* table, zlmlp* lp, double cap);
void ind_rows_deleted(ind_table* table, std::int32_t first, std::int32_t last, detclock* ticks);
void ind_rows_renumbered(ind_table* table, const std::int32_t* map, detclock* ticks);
// ticks may be NULL in the three routines above that take it (the
// environment's counter, or nothing charged without an environment).
// Tightens the bounds of the columns of sum val[k] x[ind[k]] <= rhs;
// returns the number of changed columns (listed in changed when given).
int row_tighten_bounds(zlmenv* env, double* lb, double* ub, const char* types, std::int32_t n,
                       const std::int32_t* ind, double tol_int, double rhs, const double* val, std::int32_t* count,
                       std::int32_t* changed);

}  // namespace zelmo
