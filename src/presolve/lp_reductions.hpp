// The classic reductions of LP presolve: row and column singletons, forcing
// and redundant rows, dual fixing by row locks, dependent equality rows, the
// implied-bound row checks, bound strengthening and the relaxed bounds of
// the reduced problem; with the two single-column primitives they share and
// the builders of the postsolve records they leave.
//
// Every pass returns 0 to go on or a status that ends presolve: 1117 for a
// proven infeasibility, 1101 when a fixing meets an infinite bound, 1001
// when a record cannot be had.
#pragma once

#include <cstdint>

#include "presolve/presolve.hpp"

namespace zelmo {

// The largest ratio between a row's entries (or between two parallel
// columns) through which a reduction may make one column's value the
// quotient of the others' terms by a tiny entry: the slack of an equality
// row, the split of two merged parallel columns. Beyond it the rounding of
// the larger terms (some 1e-16 of them), divided by the tiny entry, reaches
// the tolerances the quotient's bounds are held to, and a costless
// direction along it ends at values of 1e15 whose objective terms no longer
// add up to the optimum.
inline constexpr double kPreTinyPivotRatio = 1e9;

// ---------------------------------------------------------------- record builders

// A reduction record with room for n payload entries, linked at the head of
// reduction_list (long records only). 0 or 1001; out gets the record or NULL.
int pre_push_reduction_record(zlmenv* env, presolve_state* ps, std::int64_t n,
                              postsolve_record** out);
// The same, with kind, index, count and the three values filled in.
int pre_push_reduction_values(zlmenv* env, presolve_state* ps, std::int64_t n,
                              postsolve_record** out, std::int32_t kind, std::int32_t index,
                              double a, double b, double c, std::int32_t count);
// A substitution record with room for n entries at the head of subst_list.
int pre_push_subst_record(zlmenv* env, presolve_state* ps, std::int64_t n,
                          postsolve_record** out);
// x[column] = constant + sum of coef[k] x[ind[k]]: a filled substitution record.
int pre_push_subst_terms(zlmenv* env, presolve_state* ps, std::int32_t column, std::int32_t n,
                         const std::int32_t* ind, const double* coef, double constant,
                         postsolve_record** out);
// Records that column is the product of columns p and q (form -6), or the
// unit link x_p^2 / x_q (form -7).
int pre_push_link_record(zlmenv* env, presolve_state* ps, std::int32_t column, std::int32_t p,
                         std::int32_t q, double value);
int pre_push_link_record_unit(zlmenv* env, presolve_state* ps, std::int32_t column,
                              std::int32_t p, std::int32_t q);
// Records that the lifting column stands for x_a^2 / x_b; a or b may be
// -1 for none (presolve indices throughout).
int pre_push_lift_record(zlmenv* env, presolve_state* ps, std::int32_t column, std::int32_t a,
                         std::int32_t b);

// ---------------------------------------------------------------- single-column primitives

// The tightest bounds of column j that its active rows imply through the
// activity bounds, with l and u read from the given arrays; rounded for
// integer types and, with lattice set, onto the column's value lattice; with
// cost set, tightened further by the sign of the column's cost.
void pre_single_column_implied_bounds(const presolve_state* ps, std::int32_t j, char type,
                                      std::int32_t lattice, const double* lb, const double* ub,
                                      double* lo, double* hi, std::int32_t cost,
                                      detclock* counter);
// Drops one bound of column j (side nonzero: the upper) and keeps the
// activity bounds of its rows in step.
void pre_relax_column_bound(presolve_state* ps, std::int32_t j, std::int32_t side,
                            detclock* counter);

// ---------------------------------------------------------------- passes of the rounds

int pre_check_column_bounds(zlmenv* env, zlmlp* lp);
int pre_free_column_singletons(zlmenv* env, presolve_state* ps);
int pre_slack_column_singletons(zlmenv* env, presolve_state* ps);
int pre_push_singleton_record(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t kind,
                              std::int32_t row, std::int32_t row_length, double a, double rhs,
                              double cost_value, double lb_j, double ub_j,
                              const std::int32_t* col_len, const std::int64_t* row_beg,
                              const std::int64_t* row_end, const std::int32_t* rw_col_ind,
                              const double* rw_val);
int pre_check_forcing_rows(zlmenv* env, zlmlp* lp);
int pre_forcing_row_has_small_entry(std::int64_t beg, std::int64_t end, const std::int32_t* ind,
                                    const double* val, const std::int32_t* col_len,
                                    const double* lb, double tol, const double* ub,
                                    detclock* counter);
int pre_dual_fix_columns(zlmenv* env, presolve_state* ps);
int pre_row_integral_for_column(std::int32_t count, const std::int32_t* ind, const double* val,
                                const std::int32_t* col_len, const char* ctype,
                                detclock* counter, double a, double b);
int pre_find_dependent_rows(zlmenv* env, zlmlp* lp, std::int32_t at_start);
int pre_check_implied_rows(zlmenv* env, zlmlp* lp);
// The cones' pass with the given column bounds (the state's are updated
// too) while the state's cone record has an open cone; 0 otherwise.
int pre_qc_cone_pass(zlmenv* env, zlmlp* lp, double* lower, double* upper);
void pre_implied_col_bounds(presolve_state* ps, double* impl_hi, double* impl_lo,
                            std::int32_t* selective, std::int32_t* row_list,
                            std::int32_t* row_count, detclock* counter);

// ---------------------------------------------------------------- final phase

int pre_strengthen_bounds(zlmenv* env, presolve_state* ps, double* impl_hi, double* impl_lo);
void pre_set_strengthened_bound(presolve_state* ps, std::int32_t* list_len, std::int32_t* row_list,
                                std::uint8_t* row_marks, std::int32_t j, double* bound_array,
                                double x, std::int32_t is_upper, detclock* counter);
// The driver's step around pre_strengthen_bounds: applies the implied bounds
// with a margin and leaves bndstr_marks and bndstr_tol in the state.
int pre_apply_bound_strengthening(zlmenv* env, presolve_state* ps);

int pre_build_relaxed_bounds(zlmenv* env, zlmlp* lp);
void lp_activity_bounds(const zlmlp* lp, const double* lb, const double* ub, double* act_max,
                        double* act_min, std::int32_t* max_inf, std::int32_t* min_inf,
                        detclock* counter);

}  // namespace zelmo

namespace zelmo {

// The passes above in the driver's calling form (environment, the problem
// that carries the state, the slot's argument).
int pre_pass_column_bounds(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_slack_singletons(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_free_singletons(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_dual_fix(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_forcing_rows(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_implied_rows(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_dependent_rows(zlmenv* env, zlmlp* lp, int at_start);
int pre_pass_bound_strengthening(zlmenv* env, zlmlp* lp, int arg);
int pre_pass_relaxed_bounds(zlmenv* env, zlmlp* reduced, int arg);

}  // namespace zelmo
