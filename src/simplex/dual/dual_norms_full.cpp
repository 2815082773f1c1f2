// Full steepest edge of the dual (pricing mode 3): the weight of position
// p is the squared norm of row p of B^-1 [I | A], where the columns of A
// are the basic columns and the nonbasic columns the pivot rows hold:
//
//     w_p = ||rho_p||^2 + 1 + ||rho_p^T A_N||^2,   rho_p = e_p^T B^-1.
//
// The identity block is the slack space: every row counts with a slack of
// its own, whatever its logical column does, so the weights never fall
// below 1 and a row whose inverse row is short but whose pivot row is long
// weighs what its edge really moves. After a pivot on (r, q) the rows of
// B^-1 [I | A] change as those of B^-1 do:
//
//     eta_r' = eta_r / alpha_r,   eta_i' = eta_i - (alpha_i / alpha_r) eta_r,
//
// so with tau = B^-1 [I | A][I | A]^T rho_r the update is exact:
// w_i' = w_i - 2 (alpha_i / alpha_r) tau_i + (alpha_i / alpha_r)^2 ||eta_r||^2.
// Over the basic columns [I | A]^T rho_r is e at the leaving column alone,
// whose solve gives e_r; for i != r, tau_i is the entry of the solve of the
// slack-space vector rho + sum over the pivot row of alpha_j a_j.
//
// ||eta_r||^2 is at hand exactly: rho was solved for and the pivot row
// formed, and the leaving column's own entry 1 counts unless the column
// leaves the space once nonbasic (the unit columns of equality rows and
// the fixed columns the pivot rows pass over): its coordinate is dropped
// then, from the leaving weight and from every updated weight alike.
//
// The pivot row, the entering column and rho are all in their true signs
// here (the row kernels undo the negated storage of columns at their upper
// bound), so the cross term takes 1 / alpha_r as it stands.
#include <cmath>

#include "runtime/detclock.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/dual/dual.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// ||rho||^2 + ||rho^T A_N||^2 over the pivot row of rho, formed in the
// run's row arrays and cleared again.
double inverse_and_pivot_row_norm2(dspx_run* run, const spx_svec* rho, detclock* clock) {
    double w = 0.0;
    for (std::int32_t k = 0; k < rho->count; ++k) w += rho->val[k] * rho->val[k];
    spx_pivrow_compute(run->lp, &run->prow, rho, run->alpha_row, run->touched, &run->ntouched, clock);
    for (std::int32_t k = 0; k < run->ntouched; ++k) {
        const std::int32_t j = run->touched[k];
        w += run->alpha_row[j] * run->alpha_row[j];
        run->alpha_row[j] = 0.0;
    }
    clk_charge(clock, 2 * static_cast<std::uint64_t>(rho->count + run->ntouched));
    run->ntouched = 0;
    return w;
}

}  // namespace

int dspx_full_norms(dspx_run* run) {
    run->weights_pending = 0;
    zlmlp* lp = run->lp;
    detclock* clock = clk_current(run->env);
    const std::int32_t m = run->m;
    if (int rc = spx_pivrow_sync(run->env, lp, &run->prow, -1); rc != 0) return rc;
    // A row that one basic column touches, with entry v at position p,
    // makes rho_p = e_i / v: no solve. The scratch arrays are the ratio
    // test's and the flips', idle between pivots.
    std::int32_t* count = run->cand;
    std::int32_t* at = run->flip_sv.ind;
    double* coef = run->cand_ratio;
    const std::uint64_t entries = dspx_touch_rows(lp, count, at, coef);
    double* w = run->weight;
    for (std::int32_t p = 0; p < m; ++p) w[p] = -1.0;
    spx_svec one{1, nullptr, nullptr};
    for (std::int32_t i = 0; i < m; ++i) {
        if (count[i] != 1 || coef[i] == 0.0) continue;
        double inv = 1.0 / coef[i];
        one.ind = &i;
        one.val = &inv;
        w[at[i]] = 1.0 + inverse_and_pivot_row_norm2(run, &one, clock);
    }
    clk_charge(clock, 5 * entries + 4 * static_cast<std::uint64_t>(m));
    for (std::int32_t p = 0; p < m; ++p) {
        if (w[p] >= 0.0) continue;
        if (int rc = spx_solve_btran_unit(lp, p, &run->rho_sv, clock); rc != 0) return rc;
        w[p] = 1.0 + inverse_and_pivot_row_norm2(run, &run->rho_sv, clock);
    }
    run->rho_sv.count = 0;
    dspx_pricing_refresh(run);
    return 0;
}

void dspx_full_gather(dspx_run* run) {
    const std::int32_t* touched = run->touched;
    const double* alpha_row = run->alpha_row;
    double row2 = 0.0;
    for (std::int32_t k = 0; k < run->ntouched; ++k) row2 += alpha_row[touched[k]] * alpha_row[touched[k]];
    run->full_row2 = row2;
    const spx_svec& rho = run->rho_sv;
    // With rho nearly as long as the matrix has columns the vector would
    // come out dense and its gathering cost a pass over most of the
    // matrix: tau is solved from rho alone then, and the updates carry the
    // part the pivot row adds as an error the floors keep sound.
    run->full_from_rho = !(0.75 * run->nmat > rho.count) || run->full_sv.ind == nullptr ? 1 : 0;
    detclock* clock = clk_current(run->env);
    clk_charge(clock, 2 * static_cast<std::uint64_t>(run->ntouched));
    if (run->full_from_rho != 0) return;
    // rho and alpha_j a_j gather in flip_acc over the rows marked in
    // flip_mark, which the flips of this pivot use only after the pack
    // below left both all zero again.
    spx_svec* v = &run->full_sv;
    std::int32_t nb = 0;
    for (std::int32_t k = 0; k < rho.count; ++k) dspx_acc_add(run, v, rho.ind[k], rho.val[k], &nb);
    std::uint64_t entries = 0;
    for (std::int32_t k = 0; k < run->ntouched; ++k) {
        const std::int32_t j = touched[k];
        const double a = alpha_row[j];
        const spx_svec c = spxk::column(run->lp, j);
        for (std::int32_t e = 0; e < c.count; ++e) dspx_acc_add(run, v, c.ind[e], a * c.val[e], &nb);
        entries += static_cast<std::uint64_t>(c.count);
    }
    dspx_acc_pack(run, v, nb);
    clk_charge(clock, 2 * (entries + static_cast<std::uint64_t>(rho.count)) + 3 * static_cast<std::uint64_t>(nb));
}

int dspx_full_update(dspx_run* run, std::int32_t r, double ar) {
    detclock* clock = clk_current(run->env);
    const spx_svec* b = run->full_from_rho != 0 ? &run->rho_sv : &run->full_sv;
    if (int rc = dspx_solve_tau(run, b, run->tau_density, clock); rc != 0) return rc;
    run->tau_density = 0.9 * run->tau_density + 0.1 * static_cast<double>(run->ntau) / run->m;
    // A pivot entry at rounding level would send the weights to infinity.
    if (std::fabs(ar) < 1e-10) ar = ar < 0.0 ? -1e-10 : 1e-10;
    const double g = 1.0 / ar;
    double e = 0.0;
    for (std::int32_t k = 0; k < run->rho_sv.count; ++k) e += run->rho_sv.val[k] * run->rho_sv.val[k];
    const std::int32_t leaving = run->lp->solution->head[r];
    const double own = spx_rowmat_holds(run->lp, leaving) ? 1.0 : 0.0;
    double big = g * g * (run->full_row2 + e + own);
    big = big > 1e37 ? 1e37 : big;
    const double lead = big > 1.0 ? big : 1.0;
    const std::int32_t* nz = run->col_nz;
    const double* col = run->col;
    const double* tau = run->tau;
    double* w = run->weight;
    for (std::int32_t k = 0; k < run->ncol_nz; ++k) {
        const std::int32_t p = nz[k];
        const double a = col[p];
        if (a == 0.0) continue;
        w[p] += (lead * a - 2.0 * g * tau[p]) * a;
    }
    // Every weight is at least 1 + (alpha_i / alpha_r)^2: its own basic
    // column and the leaving column's entry. An update that cancels below
    // 1 falls back on that bound; the touched positions are tested when
    // few, else one pass in order over all rows is the cheaper road.
    if (2 * run->ncol_nz < run->m) {
        for (std::int32_t k = 0; k < run->ncol_nz; ++k) {
            const std::int32_t p = nz[k];
            if (w[p] < 1.0) w[p] = g * g * col[p] * col[p] + 1.0;
        }
    } else {
        for (std::int32_t p = 0; p < run->m; ++p)
            if (w[p] < 1.0) w[p] = g * g * col[p] * col[p] + 1.0;
    }
    w[r] = lead;
    clk_charge(clock, 2 * static_cast<std::uint64_t>(run->rho_sv.count) + 4 * static_cast<std::uint64_t>(run->ncol_nz));
    return 0;
}

}  // namespace zelmo
