// The solves with the basis factorization that the simplex machinery needs,
// behind one small face: each call picks the factor copy in use from the
// factor's flags. Every call answers ZLMERR_NO_LU_FACTOR (1258) when the
// problem holds no usable factorization.
#pragma once

#include <cstdint>

#include "simplex/simplex.hpp"

namespace zelmo {

// y B = c for dense row vectors of length m (y may alias nothing).
int spx_solve_btran(zlmlp* lp, double* y, const double* c, detclock* clock);
// In place: v := B^-T v for a dense vector of length m (tau of the weights).
int spx_solve_btran_inplace(zlmlp* lp, double* v, detclock* clock);
// The final duals y of a run (y B = c, c the costs by basis position, head
// the basic column of each position): when a basic column's reduced cost
// c_p - y a_p is beyond 1e-9 of its size, y is refined with the factor
// (a solve on the residual, twice at most) and each refinement kept only
// when it shrinks the largest such residual. Through an ill-conditioned
// basis a single solve left basic columns with reduced costs of 1e-2, and
// the caller read duals of the wrong sign. work holds 2m doubles.
// xb (optional): the basic values by position. A residual that is rounding
// beside its column's terms still moves the dual objective by r_p xb_p on
// a column at a huge value (1.9e-13 on a basic column at -2.45e14 parted
// the dual objective from the primal by 46); with xb, y is also refined
// while the residuals so weighed exceed 1e-9 of 1 + sum |c_p xb_p|.
int spx_refine_final_duals(zlmlp* lp, const std::int32_t* head, double* y, const double* c, double* work,
                           detclock* clock, const double* xb = nullptr);
// rho := e_r^T B^-1 as a sparse vector over rows.
int spx_solve_btran_unit(zlmlp* lp, std::int32_t r, spx_svec* rho, detclock* clock);
// In place: the sparse vector v over basis positions becomes v^T B^-1 over rows.
int spx_solve_btran_sparse(zlmlp* lp, spx_svec* v, detclock* clock);
// alpha := B^-1 a_j by basis position, in list form.
int spx_solve_ftran_column(zlmlp* lp, std::int32_t j, spx_hvec* alpha, detclock* clock);
// As spx_solve_ftran_column, and the factor keeps the column's spike for
// the update that brings j into the basis.
int spx_solve_ftran_entering(zlmlp* lp, std::int32_t j, spx_hvec* alpha, detclock* clock);
// out := B^-1 b in list form, for b a sparse vector over rows (out's
// listed entries are cleared first, as by the entering-column solve),
// leaving a spike the entering column's solve kept in place.
int spx_solve_ftran_sparse_aside(zlmlp* lp, const spx_svec* b, spx_hvec* out, detclock* clock);
// dest := B^-1 b for a dense right-hand side of length m.
int spx_solve_ftran_dense(zlmlp* lp, double* dest, const double* b, detclock* clock);
// As spx_solve_ftran_dense for b the column a_j (dense), and the factor
// keeps a_j's spike for the update that brings j into the basis, exactly
// as the update would load it: the copy of b into dest (charged even when
// they are one array), then spx_solve_ftran_dense_over.
int spx_solve_ftran_dense_entering(zlmlp* lp, std::int32_t j, double* dest, const double* b,
                                   detclock* clock);
// v := B^-1 v, and with j >= 0 the factor keeps a_j's spike as
// spx_solve_ftran_dense_entering does. Charged as the solves above with a
// right-hand side of its own (whose copy this one saves), so a caller that
// builds the right-hand side in the result's array runs on the same ticks.
int spx_solve_ftran_dense_over(zlmlp* lp, std::int32_t j, double* v, detclock* clock);
// dest := B^-1 b for b packed (rows listed once), and with j >= 0 (b then
// the column a_j) the factor keeps a_j's spike as
// spx_solve_ftran_dense_entering does. The result and the charge are those
// of spx_solve_ftran_dense_over on b laid out in dest, without the caller's
// clearing and scatter.
int spx_solve_ftran_dense_packed(zlmlp* lp, std::int32_t j, const spx_svec* b, double* dest, detclock* clock);
// As spx_solve_ftran_dense_entering for lane 0 (dest[0] := B^-1 b[0], b[0]
// the column a_j), and dest[l] := B^-1 b[l] for the other lanes l < count
// (at most 3) in the same pass over the factor, each charged on clock[l]:
// each result and each charge as its own solve would give it. An input
// may share its array with any output. *saved gets the factor entries
// applied to a lane beyond the first at their position.
int spx_solve_ftran_dense_entering_lanes(zlmlp* lp, std::int32_t j, std::int32_t count, double* const* dest,
                                         const double* const* b, detclock* const* clock, std::int64_t* saved);
// Estimated nonzeros of each row of B^-1 pushed through the factor's
// patterns (counts holds 1.0 per position on entry).
int spx_solve_reach_count(zlmlp* lp, double* counts, detclock* clock);
// Nonzeros of the factor right after the factorization and of the basis
// then; -1 each without a factor.
std::int64_t spx_factor_nnz(const zlmlp* lp);
std::int64_t spx_basis_nnz(const zlmlp* lp);
// Nonzero when the factor computes in extended precision.
int spx_factor_extended(const zlmlp* lp);

}  // namespace zelmo
