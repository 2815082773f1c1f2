// The start basis of a simplex run, one entry for the primal and the dual
// simplex: the basis an earlier run left, the problem's stored basis, the
// crash basis of the method, or the slack basis, in that order of trial.
// Everything works on the working LP (structural, range, slack and unit
// columns) and writes the statuses and the head of the problem's current
// solution record, which the caller points at its own arrays.
#pragma once

#include <cstdint>

#include "problem/problem.hpp"

namespace zelmo {

// Where the start came from.
inline constexpr int kStartCarried = 1;
inline constexpr int kStartStored = 2;
inline constexpr int kStartCrash = 3;
inline constexpr int kStartSlack = 4;

// What the caller allows. method is kAlgPrimal or kAlgDual (any other
// method gets no crash). With advance nonzero, a carried head (the record's
// head already names a basis of an earlier run) is kept when it names m
// distinct columns, else the stored statuses (cstat per structural column,
// rstat per row, both present or both absent) are installed. crash 0
// leaves the crash out and goes to the slack basis.
struct spx_start_request {
    std::int32_t method = kAlgDual;
    int advance = 0;
    int carried = 0;
    const std::int32_t* cstat = nullptr;
    const std::int32_t* rstat = nullptr;
    int crash = 1;
};

// Installs the start basis; *source (may be null) tells which one. Unit
// columns may be appended. A crash basis is accepted only when it
// factorizes well scaled and well conditioned; the factor it leaves is not
// the caller's. 0, or 1001 when the slack basis itself could not be built.
int dspx_install_start_basis(zlmenv* env, zlmlp* lp, const spx_start_request& req, int* source);

// Nonbasic status of a column by its bounds alone: free, at the only
// finite bound, at lower when the lower bound is 0, at upper when the
// upper is, else at the bound of smaller magnitude (upper on a tie).
std::int32_t dspx_status_by_bounds(double lower, double upper);

// As dspx_status_by_bounds, but a boxed column sits on the side its
// (shifted) cost points to: at upper when the cost is negative.
std::int32_t dspx_status_by_bounds_and_cost(double lower, double upper, double cost);

// Bounds and minimisation cost of column j of the working LP: a slack
// column is [0, inf) and a unit column fixed at 0, both without cost.
// cursor: as for spx_true_fixed_bounds, over a pass in increasing order.
void spx_column_bounds(const zlmlp* lp, std::int32_t j, double* lower, double* upper,
                       std::int32_t* cursor = nullptr);
double spx_column_cost(const zlmlp* lp, std::int32_t j);

// The column of each row (own, m entries) as the column search finds it,
// in one pass over the internal columns; -1 for a row without one. The
// second gives row i's column, appending a unit column when it has none
// (-1 when no more fit).
// clock: where the pass is charged, or NULL.
void dspx_map_row_columns(const zlmlp* lp, std::int32_t* own, detclock* clock);
std::int32_t dspx_own_column(zlmlp* lp, std::int32_t* own, std::int32_t i);

// The rows of a triangular crash: the limit above which a later column's
// entry in a pivoted row keeps that column out, the number of chosen
// columns with an entry in the row, and whether a column pivots there.
struct crash_rows {
    double* threshold;
    std::int32_t* count;
    std::int32_t* pivoted;
};
// The row a column (len entries, ind and val) would pivot in: its largest
// entry above 0.99 in a row no chosen column touches; else its largest
// entry above 1e-10 in a row without pivot, unless an entry in a pivoted
// row exceeds that row's limit. -1 when none; *entry gets the pivot's
// magnitude. crash_claim_row takes the column: the row is pivoted with a
// limit of a hundredth of the entry, and every row it touches counts it.
std::int32_t crash_pick_row(const crash_rows& r, const std::int32_t* ind, const double* val, std::int64_t len,
                            double* entry);
void crash_claim_row(crash_rows& r, std::int32_t row, double entry, const std::int32_t* ind, std::int64_t len);

// The crash bases: 0 when a complete, well-scaled and well-conditioned
// basis is installed, 9001 when the crash gave up, 1001 without memory.
// The primal crash prefers free and loosely bounded columns, short columns
// and (by the crash parameter) cheap ones; the dual crash gives equality
// rows of ones their cheapest column and keeps the start dual feasible.
int dspx_crash_primal(zlmenv* env, zlmlp* lp);
int dspx_crash_dual(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
