// The last word of a simplex run on feasibility: its final values read in
// the problem's own units and measured against the rows as a user would
// measure them, whatever scaling and tolerance adjustments the run used.
#pragma once

#include <cstdint>

#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

// Largest violation of the final values x (every simplex column 0..n-1 at
// its value, scaled like the problem) in the problem's own units: of a
// structural bound relative to 1 + |bound|, of a row (its residual
// |b - A x| plus its slack's bound) relative to 1 + |rhs|. lower and upper
// are the true bounds of the simplex columns; work holds m doubles and is
// left zero. Charges its work on the environment's current clock.
// The factor that takes a primal value (or bound violation) of simplex
// column j from the scaled working problem to the problem's own units: a
// matrix column's over its column factor, a slack's or unit column's times
// its row factor; a reduced cost goes by the inverse.
inline double spx_primal_unscale(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (d->colscale == nullptr || d->rowscale == nullptr || lp_is_scaled(lp) == 0) return 1.0;
    if (j < d->ncols_rng) return 1.0 / d->colscale[j];
    const std::int32_t row = spx_column_row(lp, j);
    return row >= 0 ? d->rowscale[row] : 1.0;
}

double spx_relative_violation(zlmenv* env, const zlmlp* lp, const double* x, const double* lower,
                              const double* upper, std::int32_t n, double* work);

// Final values that miss the rows, refined with the basis factorization:
// x holds every simplex column 0..n-1 at its value (the basic ones, at
// head[0..m-1], included) and violation is spx_relative_violation of x.
// A round sums the residual b - A x in extended precision, solves with it
// and moves the basic values by the correction; it is kept only when the
// violation shrinks or stays within allowed, two rounds at most. Answers
// the violation of the values left in x. Charges its work on the
// environment's current clock.
// broken (optional): set to the largest violation of a basic structural
// bound, relative to 1 + |bound| in the problem's own units, among the
// values of a round refused; 0 when none was. Values refined through the
// basis that meet the rows but leave a basic column's bounds are the
// basis's own: in exact arithmetic it is primal infeasible.
double spx_refine_final_values(zlmenv* env, zlmlp* lp, const std::int32_t* head, double* x, const double* lower,
                               const double* upper, std::int32_t n, double violation, double allowed = 0.0,
                               double* broken = nullptr);

// Whether the rows' residuals b - A x, each weighed by its dual y_i (x
// every simplex column 0..n-1 at its value, y per row in the same units),
// move the objective by more than tol relative to 1 + |c x|: a point inside
// the feasibility tolerance whose misses fall on rows of huge duals is
// worth more than the basis is. The residuals are summed in extended
// precision. Such values are refined with the feasibility tolerance as
// what a round may leave: through the ill-conditioned basis that such
// duals come from, the first round's correction can overshoot on other
// rows (2e-7 to 9.8e-7), the second then bring them back (1.2e-7) with
// the objectives met. Charges its work on the environment's current clock.
bool spx_priced_rows_miss(zlmenv* env, const zlmlp* lp, const double* x, const double* y, const double* c,
                          std::int32_t n, double tol);

}  // namespace zelmo
