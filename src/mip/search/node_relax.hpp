// The node relaxation of the search: the one wrapper every relaxation solve
// of a MIP goes through, the bound writers that move a thread's node LP from
// node to node while keeping its basis warm, and the fractionality tests.
#pragma once

#include <cstdint>

#include "mip/mip_solve_state.hpp"
#include "mip/search/progress.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct search_controls;

// ---------------------------------------------------------------- bounds

// A column counts as fixed below this range.
inline constexpr double kNodeFixedGap = 1e-10;

// One bound of column j (user units; scaled when the LP is), keeping the
// basis status, the fixed/free bookkeeping and the change notification.
void node_lp_set_lb(zlmenv* env, zlmlp* lp, std::int32_t j, double value);
void node_lp_set_ub(zlmenv* env, zlmlp* lp, std::int32_t j, double value);
// Sets bounds by kind 'L', 'U', 'B'; an infinite bound on the wrong side is
// refused with a warning. Columns outside the LP are skipped.
int node_lp_chg_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                       const double* values);
// Tightens only: 'L' raises, 'U' lowers, 'B' fixes; nothing ever loosens.
int node_lp_tighten_core(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                         const double* values);
// The tightening, with the implications of the LP's indicator table applied.
int node_lp_tighten_bounds(zlmenv* env, zlmlp* lp, std::int32_t n, const std::int32_t* cols, const char* kinds,
                           const double* values);
// Loads whole bound arrays (columns, then one slack entry per row; rows m);
// rows whose new slack upper bound is exactly 0 become equalities.
// *tightened (may be NULL) tells whether any bound moved inward or a sense
// changed.
int node_set_lp_bounds(zlmenv* env, zlmlp* lp, std::int32_t m, const double* lower, const double* upper,
                       int* tightened);
// Writes only the bounds that differ; the caller notifies. Returns the work
// in ticks (7 per column scanned), or a negative status.
std::int64_t node_lp_set_bounds_changed(zlmenv* env, zlmlp* lp, std::int32_t m, const double* lower,
                                        const double* upper);

// The tightening of the solve state's global bounds (never loosening).
void bc_global_tighten(zlmenv* env, mip_solve_state* state, std::int32_t ncols, std::int32_t n,
                       const std::int32_t* cols, const char* kinds, const double* values);

// The bound a branch in direction 'D' (down) or other (up) puts on a column
// of the type at value v.
double branch_bound_for_direction(char direction, char type, char* kind, double v);

// ---------------------------------------------------------------- fractionality

// Fraction of v above its integer part when v counts as fractional for a
// column of the type ('B' or 'I'; any other type is never fractional), else 0.
double node_fraction(char type, double v, double tol);
// Fractional integer columns of the LP's solution: the count, the sum of
// min(f, 1 - f), and (arrays optional) basis position or column with its
// fraction. inside: values outside their bounds are not counted.
int node_fractional_summary(zlmenv* env, const zlmlp* lp, const char* ctype, int inside, std::int32_t* count,
                            double* sum, double tol, std::int32_t* positions, double* fractions);

// ---------------------------------------------------------------- solve

// Solves the node relaxation: the incumbent cutoff as objective limit, the
// MIP iteration budget, bounded re-solves, the fault filter; every touched
// parameter is put back. 0, 204 (MIP iteration limit), 108, 132, 114, or an
// error. Method: 0 automatic, 1 primal, 2 dual, 3 network, 4 barrier,
// 5 sifting, 6 concurrent. iterations and ticks are accumulated; objective
// is in minimisation form. Every output may be NULL.
int node_solve_relaxation(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                          const char* ctype, int method, node_lp_fault* fault, std::int64_t* iterations,
                          std::int64_t* ticks, double* objective, double* x);

// The same solve with the method and pricing chosen by what earlier choices
// cost in this search (the controls' method when it is fixed); records the
// cost of the choice made. Pricing parameters stay at the chosen values.
int node_solve_relaxation_tuned(zlmenv* env, mip_solve_state* state, zlmlp* lp, mip_ext* ext, void* cb_context,
                                const char* ctype, node_lp_fault* fault, std::int64_t* iterations,
                                std::int64_t* ticks, double* objective, double* x);
// The cheapest choice of first..last by recorded ticks per solve, prior
// solves counted as free (-1 when none scores below 1e75); its mean
// iterations and score go to the optional outputs.
int node_lp_choice_best(zlmenv* env, mip_solve_state* state, const search_controls* controls, int first, int last,
                        double* mean_iterations, double prior, double* best_score);

// Outcomes beside 0 and the errors.
inline constexpr int kNodeItLimit = 204;

}  // namespace zelmo
