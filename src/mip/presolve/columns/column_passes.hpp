// The column passes of the MIP presolve rounds: columns that can take two
// values become binaries, products of binaries in the objective become
// linear, rows switched by a binary are split, and columns whose costs and
// rows make them dominated are fixed. The first three keep every integer
// point of the problem; the others (dual passes) keep an optimum only.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct presolve_state;
struct mpre_run;

// Bits of the first MIP skip word that switch the column passes off.
inline constexpr int kMpreSkipBinarySquares = 24;
inline constexpr int kMpreSkipSingletonCover = 28;
inline constexpr int kMpreSkipDisaggregate = 31;
inline constexpr int kMpreSkipDominatedColumns = 38;
inline constexpr int kMpreSkipDualSingletons = 39;
inline constexpr int kMpreSkipTwoValue = 42;
inline constexpr int kMpreSkipDominatedBinaries = 45;
inline constexpr int kMpreSkipHydraulicLifting = 47;
inline constexpr int kMpreSkipLinearizeQobj = 51;

// A column whose value lattice leaves exactly two values lo and lo + s
// inside its bounds becomes the binary y of x = lo + s y: coefficients,
// cost, bounds and type rewritten, the constant moved into the right-hand
// sides and the objective constant, a substitution record pushed. Columns
// with quadratic or special-structure ties are left alone. 0 or 1001.
int mpre_two_value_binaries(zlmenv* env, presolve_state* ps);

// A binary whose only quadratic term is its square takes that term into its
// linear cost (x * x = x). No status.
void mpre_binary_squares_to_linear(presolve_state* ps, detclock* ticks);
// Every product of a binary with a column of finite bounds becomes a new
// product column with two bounding rows; remaining squares of binaries
// become linear. 0, 1001 or the status of the growing calls.
int mpre_linearize_qobj(zlmenv* env, presolve_state* ps);

// Rows of integer column singletons with one common coefficient and lower
// bounds 0 that must be covered are solved greedily by cost, and their
// columns fixed. 0, 1001 or the status of a fixing.
int mpre_fix_singleton_cover(zlmenv* env, presolve_state* ps);

// Inequality rows of 3 to max_len entries in which the other columns may
// leave their least contributing bound only at one value of a binary z are
// split into one two-entry row per column; strict keeps only rows that are
// slack at z's other value (and then drops the aggregated row). 0, 1001 or
// the status of the growing and removing calls.
int mpre_disaggregate_rows(zlmenv* env, presolve_state* ps, std::int32_t max_len, int objective_test,
                           int strict);

// Binary column pairs where one dominates the other and the two conflict in
// some row: the dominated one is fixed at 0. Stops quietly at its work limit.
// 0, 1001 or the status of a fixing.
int mpre_dominated_binaries(zlmenv* env, presolve_state* ps);
// Integer columns fixed at a bound when a partner in their blocking row
// dominates them; stops quietly at its budget. 0, 1001 or the status of a
// fixing.
int mpre_dominated_columns(zlmenv* env, presolve_state* ps);
// General integer columns whose rows a smaller value only hurts up to a
// threshold past which they hold whatever the rest does: a column of
// nonnegative cost gets its upper bound lowered to that threshold, rounded
// up (mirrored for nonpositive cost and the lower bound). *count is the
// number of bounds moved. 0 or the status of a bound change.
int mpre_redundancy_bounds(zlmenv* env, presolve_state* ps, std::int32_t* count);
// Tightens inequality rows with fewer than 1e10 integer points in their box
// by one-row auxiliary MIPs in a child environment: the right-hand side by
// the row's smallest slack, each binary's coefficient by the smallest slack
// with the binary at 0. 0, 1001 or the error of an auxiliary operation.
int mpre_hydraulic_lifting(zlmenv* env, presolve_state* ps);

// Continuous column singletons in rows of integral data become implied
// integers. *count is -1 (nothing done) with at most four singleton
// columns, else the number of bounds tightened. 0.
int mpre_dual_singleton_bounds(zlmenv* env, presolve_state* ps, std::int32_t* count);

// Whether the <= side of a row keeps room for an entry of magnitude a at
// its largest activity, and the >= side at its smallest.
int mpre_le_side_tight(std::int32_t max_inf, double max_act, double rhs, double a);
int mpre_ge_side_tight(std::int32_t min_inf, double min_act, double rhs, double a);

// The rows (or columns) on the work list as it stood when the current
// round began, in queue mode and when it holds fewer than all; otherwise
// *list stays NULL and *count is left alone (visit everything).
void mpre_queued_list(const presolve_state* ps, bool rows, const std::int32_t** list, std::int32_t* count);

// ---------------------------------------------------------------- places in the rounds

// Each runs the column passes of one place in the presolve rounds whose
// switches, reductions and skip bits allow them. 0 or the first status.
// Before the rounds: binary squares.
int mpre_columns_before_rounds(mpre_run& r);
// Outer round, before the parallel rows: binary squares, singleton cover
// rows, disaggregation.
int mpre_columns_outer_early(mpre_run& r);
// Outer round, at its end: dominated integer columns (first outer round of
// an aggregator round only), then the dual singleton pass while its switch
// holds.
int mpre_columns_outer_late(mpre_run& r);
// After an aggregator try: two-value columns.
int mpre_columns_after_aggregator(mpre_run& r);
// After the rounds, first the primal passes (dominated binaries, hydraulic
// lifting), at the
// end the disaggregation of longer rows and the linearization of the
// quadratic objective.
int mpre_columns_post_primal(mpre_run& r);
int mpre_columns_post_final(mpre_run& r);

}  // namespace zelmo
