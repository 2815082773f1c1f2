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

}  // namespace zelmo
