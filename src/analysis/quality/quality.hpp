// Solution quality: the measure families behind the quality getters, the
// dispatchers that combine them, the condition numbers of the basis and the
// solution arithmetic they stand on. The declarations other areas call stay
// in analysis/analysis.hpp; this header adds what the quality files and
// their tests share.
//
// Indices: a column j is reported as j, a row i as -i-1; -1 alone says that
// no element had a positive value. Every family fills all its outputs in one
// pass and writes only those whose pointer is not NULL; a maximum moves only
// to a strictly larger value, so the first element of largest value wins.
#pragma once

#include <cstdint>

#include "analysis/analysis.hpp"
#include "problem/problem.hpp"

namespace zelmo {

// One sum, one maximum and the index where the maximum is attained.
struct qual_stat {
    double sum = 0.0;
    double max = 0.0;
    std::int32_t index = -1;
};

// Adds a violation: only positive values count.
inline void qual_add_positive(qual_stat* s, double v, std::int32_t index) {
    if (!(v > 0.0)) return;
    s->sum += v;
    if (v > s->max) {
        s->max = v;
        s->index = index;
    }
}
// Adds a magnitude: every value counts in the sum.
inline void qual_add_magnitude(qual_stat* s, double v, std::int32_t index) {
    s->sum += v;
    if (v > s->max) {
        s->max = v;
        s->index = index;
    }
}
inline void qual_put(qual_stat* out, const qual_stat& v) {
    if (out != nullptr) *out = v;
}

// Bounds at or beyond this magnitude count as infinite.
inline constexpr double kQualInfinity = 1e20;

// ---------------------------------------------------------------- primal families

// Magnitudes of x and bound violations, unscaled and scaled. x NULL: the
// stored solution (the incumbent of a MIP).
int qual_column_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* mag, qual_stat* mag_scaled,
                         qual_stat* viol, qual_stat* viol_scaled);
// Magnitudes of the row slacks and row violations (indices are rows).
int qual_row_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* mag, qual_stat* mag_scaled,
                      qual_stat* viol, qual_stat* viol_scaled);
// Residuals b - slack - A x (b + slack - A x on ranged rows), in extended
// precision; indices are rows.
int qual_primal_residual_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* res, qual_stat* res_scaled);
// Integrality violations of the integer columns (3003 unless a MIP).
int qual_int_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* viol);
int qual_max_int_infeas(zlmenv* env, zlmlp* lp, const double* x, double* value);
int qual_sum_int_infeas(zlmenv* env, zlmlp* lp, const double* x, double* value);
// Quadratic-constraint slacks and violations, and residuals.
int qual_qc_slack_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* mag, qual_stat* viol);
int qual_qc_residual_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* res);
// Indicator-constraint violations.
int qual_indicator_measures(zlmenv* env, zlmlp* lp, const double* x, qual_stat* viol);

// ---------------------------------------------------------------- KKT form of QP simplex solutions

// Whether the scaled measures of lp come from its KKT form problem: no x
// given, a quadratic objective, a QP simplex solution and a scaled KKT form.
zlmlp* qual_kkt_form(zlmlp* lp, const double* x);
// Scaled magnitudes and bound violations of KKT columns first..last.
int qual_kkt_primal_measures(zlmenv* env, zlmlp* kkt, std::int32_t first, std::int32_t last, qual_stat* mag,
                             qual_stat* viol);
// Scaled residuals of KKT rows first..last over KKT columns 0..last_col.
int qual_kkt_residual_measures(zlmenv* env, zlmlp* kkt, std::int32_t first, std::int32_t last,
                               std::int32_t last_col, qual_stat* res);
// Scaled magnitudes and dual infeasibilities of KKT columns first..last,
// judged by the status of KKT column c - offset.
int qual_kkt_dual_measures(zlmenv* env, zlmlp* kkt, std::int32_t first, std::int32_t last, std::int32_t offset,
                           qual_stat* mag, qual_stat* viol);

// ---------------------------------------------------------------- dual and barrier families

// Row families report plain row indices i; the dispatchers turn them into
// -i-1.
int qual_pi_measures(zlmenv* env, zlmlp* lp, qual_stat* mag, qual_stat* mag_scaled, qual_stat* viol,
                     qual_stat* viol_scaled);
int qual_redcost_measures(zlmenv* env, zlmlp* lp, qual_stat* mag, qual_stat* mag_scaled, qual_stat* viol,
                          qual_stat* viol_scaled);
int qual_dual_residual_measures(zlmenv* env, zlmlp* lp, qual_stat* res, qual_stat* res_scaled);
// Complementarity of a barrier solution: total (with the index over columns
// and rows), the column part and the row part.
int qual_compl_slack_measures(zlmenv* env, zlmlp* lp, qual_stat* total, qual_stat* cols, qual_stat* rows);
// Gap, primal and dual objective of a barrier solution (constant excluded).
int qual_objective_measures(zlmenv* env, zlmlp* lp, double* gap, double* primal, double* dual);

// ---------------------------------------------------------------- condition numbers

// Codes 52 to 57 from the sampled statistics of a MIP (3003, 1269).
int qual_mip_kappa(zlmenv* env, zlmlp* lp, int what, double* value);

// ---------------------------------------------------------------- dispatchers

int qual_get_int_quality(zlmenv* env, zlmlp* lp, int* value, int what, const double* x);
int qual_pool_get_dbl_quality(zlmenv* env, zlmlp* lp, int soln, double* value, int what);
int qual_pool_get_int_quality(zlmenv* env, zlmlp* lp, int soln, int* value, int what);

// ---------------------------------------------------------------- normalized residuals and listings

// The largest row residual of A x = b and column residual of the dual
// equations of a barrier solution, each relative to the size of the
// numbers in its equation (1223, 1232, 1031). Requested outputs are written
// on every return, 0 on a failure.
int qual_normalized_residuals(zlmenv* env, zlmlp* lp, double* primal, double* dual);
// Element-by-element listings on the log channel: bound violations of the
// columns and rows, and for a basic solution the bound violations of the
// basic columns and rows and the sign violations of the reduced costs and
// duals. 0, 1001 or the solution query's code, before anything is printed.
int qual_list_bound_infeas(zlmenv* env, zlmlp* lp);
int qual_list_basic_infeas(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- report and metrics

inline constexpr int kQualMetricDoubles = 26;
inline constexpr int kQualMetricInts = 10;

// The quality of a MIP incumbent (soln < 0) or pool solution soln: printed
// on the results channel, or stored in the metrics arrays (dval[1..17],
// ival[2..3]). Nothing is printed or written on a failure.
int qual_print_mip_quality(zlmenv* env, zlmlp* lp, int soln);
int qual_fill_mip_quality(zlmenv* env, zlmlp* lp, int soln, double* dval, int* ival);
// The quality report and the metrics arrays after the entry's handle test:
// the environment and problem checks, the flush, then the form of the
// problem and its solution. The metrics zero both arrays first.
int qual_show_quality(zlmenv* env, zlmlp* lp, int soln);
int qual_get_metrics(zlmenv* env, zlmlp* lp, int soln, double* dval, int* ival);

// ---------------------------------------------------------------- problem statistics

// What a range reports when it met no entry.
inline constexpr double kStatsNoMin = -1e20;
inline constexpr double kStatsNoMax = 1e20;

// The smallest and largest value of a range with where each was met (-1
// when none was).
struct stats_range {
    double min;
    int min_at;
    double max;
    int max_at;
};

// The figures of the statistics entry; the nine counts that may pass an
// int are held in 64 bits until the entry narrows them.
struct prob_stats {
    std::int32_t rows, cols, objnz, rhsnz;
    std::int64_t nzcnt;
    std::int32_t eqrows, gerows, lerows, rngrows;
    std::int32_t poscols, freecols, fixedcols, boxedcols, othercols;
    std::int32_t bincols, intcols, semicontcols, semiintcols;
    std::int32_t qpcols;
    std::int64_t qpnz;
    std::int32_t qcrows, qcrhsnz, qclerows, qcgerows;
    std::int64_t qcquadnz, qclinnz;
    std::int32_t indrows, indrhsnz;
    std::int64_t indlinnz;
    std::int32_t indcompl, indlerows, indeqrows, indotherrows;
    // Magnitudes (the bound pair signed): smallest lower and largest upper.
    stats_range matrix, rhs, rangeval, obj, lower, upper, qcoef, qcquad, qclin, qcrhs, indlin, indrhs, lazycoef,
        lazyrhs, cutcoef, cutrhs;
    std::int32_t sos, sos1;
    std::int64_t sos1nz;
    std::int32_t sos1kind, sos2;
    std::int64_t sos2nz;
    std::int32_t sos2kind;
    std::int32_t lazyrhsnz, lazygerows, lazylerows, lazyeqrows, lazyrows;
    std::int64_t lazynz;
    std::int32_t cutrhsnz, cutgerows, cutlerows, cuteqrows, cutrows;
    std::int64_t cutnz;
};

// Range functions over the problem data; scaled data are turned back into
// the caller's units as they are read.
void stats_matrix_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk);
void stats_rhs_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk);
// Over the ranged rows, zero values included: 1e75 and -1e75 without any.
void stats_rangeval_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk);
void stats_obj_range(const lp_data* d, bool scaled, stats_range* out, detclock* clk);
// Finite lower and upper bounds, signed (a semi-continuous column counts
// with lower bound 0): lower->min is the smallest lower bound, upper->max
// the largest upper bound.
void stats_bound_range(const lp_data* d, bool scaled, stats_range* lower, stats_range* upper, detclock* clk);
// The member count of the SOS of one type and the code of the column
// kinds among the members.
void stats_sos_members(const sos_data* sos, const char* ctype, char type, std::int64_t* members, int* code);
// The nine 64-bit counts narrowed into the entry's int outputs (nzcnt,
// qpnz, qcquadnz, qclinnz, indlinnz, sos1nz, sos2nz, lazynz, cutnz) by
// saturation: 0, or 1810 when one did not fit.
inline constexpr int kStatsWideCounts = 9;
int stats_narrow_wide(const prob_stats& st, int* const out[kStatsWideCounts]);
// 0, or 1 when the flush (reported) or the indicator statistics fail.
int probstats_compute(zlmenv* env, zlmlp* lp, prob_stats* st);
// Nonzeros per column (key 'c', rows + 1 entries) or per row (key 'r',
// columns + 1 entries) over the columns that are not fixed: 0 or 1.
int stats_histogram(zlmenv* env, zlmlp* lp, int key, int* hist);

}  // namespace zelmo
