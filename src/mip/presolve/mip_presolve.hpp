// The MIP presolve's face to the rest of the MIP code: the activity bound of
// a row over a box of column bounds, the row view of the solve state, and
// the coefficient gcd arithmetic the lattice and the integer passes use.
#pragma once

#include <cstdint>

namespace zelmo {

// The magnitude past which the search refuses an integer column. A bound
// derived past it on an integer column is not taken: on an infeasible row
// set derived bounds can climb without end, and a problem the relaxation
// would prove infeasible was refused instead.
inline constexpr double kMipIntegerLimit = 2.1e9;

struct zlmenv;
struct zlmlp;
struct detclock;
struct mip_solve_state;
struct value_lattice;

// ---------------------------------------------------------------- activity bounds

// The finite part of the minimum activity of the row (of the negated row
// when negate is nonzero) over [lower, upper] into *sum_out, and the number
// of terms with an infinite contribution, capped at 2 (the scan stops
// there, and *sum_out is then partial), into *infinite_out. A zero
// coefficient counts as non-positive. Returns 1 when every scanned column
// is fixed within 1e-10. Allocates nothing; 2 ticks per completed term.
int mpre_row_activity_bound(std::int32_t count, const std::int32_t* columns,
                            const double* coefficients, const double* lower, const double* upper,
                            int negate, double* sum_out, std::int32_t* infinite_out,
                            detclock* ticks);

}  // namespace zelmo

namespace zelmo {

// ---------------------------------------------------------------- row view

// Builds the solve state's row view of lp (releasing the old one): rows
// with an explicit slack entry (+1 for 'L', -1 for 'G' and 'R', none for
// 'E') after their structural entries, each row ordered as by
// mpre_order_entries, row norms, the objective in minimisation form (times
// the column scale factors when the problem holds them) and the map from
// columns to their SOS sets. 0 or 1001 (the view stays released).
int mpre_rowview_build(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// Orders one sparse vector in place: binaries first, then integers, each by
// decreasing magnitude (ties by column), then the rest in their order.
void mpre_order_entries(std::int32_t count, std::int32_t* ind, double* val, const char* ctype,
                        detclock* ticks);
void mpre_rowview_release(zlmenv* env, mip_solve_state* state);
// Gives target the view of source: borrowed when bit 0 of flags is clear,
// independent copies when set. 0 or 1001.
int mpre_rowview_clone(zlmenv* env, mip_solve_state* target, mip_solve_state* source,
                       std::int32_t flags);
// Types the row slacks in ext_types[n + i] and sets their upper bounds in
// global_ub[n + i]: integral slacks ('B' or 'I') for rows of integral
// coefficients over integer columns with an integral right-hand side.
void mpre_slack_types(zlmlp* lp, mip_solve_state* state, detclock* ticks);
// The solve state's type letters over columns and row slacks: its own
// slot when one was installed, else the extended copy the root tables make.
char* mpre_state_types(const mip_solve_state* state);
// Types the slacks of lp's rows at the root, with the row view built first
// when the state has none for lp. 0 or 1001.
int mpre_root_slack_types(zlmenv* env, zlmlp* lp, mip_solve_state* state);
// One state word 0xB40 per row of lp. 0 or 1001 (no words then).
int mpre_row_words_init(zlmenv* env, zlmlp* lp, mip_solve_state* state);

}  // namespace zelmo

namespace zelmo {

struct presolve_state;
struct clk_timer;

// ---------------------------------------------------------------- row refresh

// A finite bound moved outward by a few units in the last place, so that
// activity sums built from it stay safe bounds under rounding.
double mpre_widen_upper(double u);
double mpre_widen_lower(double l);
// The four activity fields of row r from the current bounds, widened.
void mpre_recompute_row_activity(presolve_state* ps, std::int32_t r, detclock* ticks);
// Compacts row r (drops inactive columns and exact zeros), retires it when
// it became empty and is satisfied, and recomputes its activity fields
// (unwidened) and its count of non-continuous entries. A removed row is
// left alone.
void mpre_refresh_row(presolve_state* ps, std::int32_t r, detclock* ticks);
// Every active row's count of entries on active non-continuous columns.
void mpre_recount_row_int(presolve_state* ps, detclock* ticks);

// ---------------------------------------------------------------- bound steps

// Column bounds from rows with at most one infinite activity term, at most
// ten rounds; then the closing step when a bound changed. 0, 1001, 1117,
// an abort code of the progress report, or a status of the tightening.
int mpre_bound_strengthen(zlmenv* env, zlmlp* lp, clk_timer* timer);
// Every (queued) active column's bounds rounded onto its value lattice.
int mpre_round_bounds_to_lattice(zlmenv* env, zlmlp* lp, clk_timer* timer);
// 1117 (with "Bound infeasibility column") for bounds crossed by more than
// the feasibility tolerance; fixes the columns whose bounds have met.
int mpre_fix_closed_columns(zlmenv* env, presolve_state* ps, detclock* ticks);

// ---------------------------------------------------------------- lattice and coefficient LP steps

// Value lattices from the divisibility of equality rows (integer columns'
// lattices made integral first), bounds rounded onto them; full 0 takes the
// queued rows in queue mode, 1 every row. 0, 1117 on two disjoint lattices
// of one column, or a status of the bound tightening.
int mpre_lattice_equality_pass(zlmenv* env, presolve_state* ps, int full);
// Value lattices by a dual argument: a column that every row stops on the
// side the objective pushes it (or that costs nothing) has an optimal value
// at a bound or where a row is tight. full as above, for columns. 0, 1001
// (nothing changed) or a status of the bound tightening.
int mpre_lattice_column_pass(zlmenv* env, presolve_state* ps, int full);
// Inequality rows over integer columns rewritten from the duals of a small
// LP over the row's knapsack form, forms cached at the state; redundant
// rows removed on the way. 0, 1001 or a status of the child environment,
// the LP, the row removal or the column rebuild.
int mpre_coeflp_pass(zlmenv* env, presolve_state* ps);

}  // namespace zelmo

namespace zelmo {

// ---------------------------------------------------------------- driver

// Presolves a mixed-integer problem: mode 0 full, 1 full with the
// reformulations of ranged rows, indicators, general constraints and
// semi-continuous columns, 2 reformulation only. 0 with the reduced
// problem attached to lp's presolve state; else a presolve status (1101,
// 1106, 1117, 1118, 1123, 1124), -5002 for a nonconvex objective (printed),
// or an error, the state freed.
int mpre_presolve(zlmenv* env, zlmlp* lp, int mode);

}  // namespace zelmo

namespace zelmo {

// ---------------------------------------------------------------- lazy constraints

// With lazy rows or a lazy-constraint callback present (or on a Benders
// copy), turns dual reductions and nonlinear reductions off for the run,
// from the caller's values reduce and prelinear of ZLM_PARAM_REDUCE and
// ZLM_PARAM_PRELINEAR; the caller restores both when its work ends.
void mpre_lazy_settings(zlmenv* env, zlmlp* lp, int reduce, int prelinear);
// Whether a lazy-constraint callback is installed.
bool mpre_lazy_callback_set(const zlmenv* env);
// A lazy-constraint callback without any stored lazy row: a point presolve
// made by itself could be checked against no row the callback knows.
bool mpre_lazy_callback_only(const zlmenv* env, const zlmlp* lp);
// The first stored lazy row x violates by more than tol into *violated
// (-1 none), with the lazy-constraint message when print is set: 1117 then,
// else 0.
int mpre_check_lazy_rows(zlmenv* env, zlmlp* lp, const double* x, double tol, int print, std::int32_t* violated);
// Hands the MIP solution of the presolved problem back to lp: values from
// the reduced problem's incumbent, or from presolve alone when it fixed
// every column (checked against the lazy rows first). 0, 1001, 1117 or the
// status of a call.
int mpre_restore_mip_solution(zlmenv* env, zlmlp* lp);
// The point xr (rn values) of lp's reduced problem as the n values x of lp.
// When the plain uncrush misses lp's rows in its own units and the uncrush
// of xr with its integer columns rounded holds them, x is the latter: the
// search's point stands for that integral point. 0, 1001 or the status of
// the uncrush.
int mpre_uncrush_incumbent(zlmenv* env, zlmlp* lp, const double* xr, std::int32_t rn, double* x, std::int32_t n);

}  // namespace zelmo

namespace zelmo {

// ---------------------------------------------------------------- root rows

// Rewrites the root LP with the solve state's global bounds of the columns
// and row slacks (slack of row r at n + r): redundant rows emptied with a
// free slack, inequalities whose slack can only be 0 made equalities,
// right-hand sides moved where the slack can never reach 0, fixed columns
// out of the matrix; the row view is rebuilt after structural changes.
// Nothing happens when source has no presolve state. 0, 1001, 103 for an
// equality whose slack is bounded away from 0, or the status of the row
// view build; the counts of the two messages come back.
int mpre_root_tighten_rows(zlmenv* env, zlmlp* root, const zlmlp* source, mip_solve_state* state,
                           std::int64_t* changed_sense, std::int64_t* tightened);
// The counts of binaries and general integers, and of equality rows.
void mpre_count_int_bin(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
void mpre_count_equality_rows(zlmenv* env, const zlmlp* lp, mip_solve_state* state);
// Records the equality rows of unit binaries that end in one general
// integer column in the state's partition-row map (beside rows already
// there); builds the row view when such a row exists. 0 or 1001.
int mpre_root_structure_pass(zlmenv* env, zlmlp* lp, mip_solve_state* state);

}  // namespace zelmo
