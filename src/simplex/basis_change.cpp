// Basis change and value updates. The basic values move along the entering
// column; the factor takes the pivot as an update, and when it chose to
// refactorize instead the values are recomputed from scratch so that the
// drift of the updates does not outlive the factor.
#include "simplex/basis_change.hpp"

#include <cmath>

#include "env/params.hpp"
#include "lu/lu_factor.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// Hidden: nonzero fixes the precision of the factor (above 0 extended).
constexpr int kParamExtendedFactor = 1093;

}  // namespace

double spx_nonbasic_value(const spx_basis_state* s, std::int32_t j) {
    switch (s->status[j]) {
        case kAtLower: return s->lo[j] > -kBoundInf ? s->lo[j] : (s->up[j] < kBoundInf ? s->up[j] : 0.0);
        case kAtUpper: return s->up[j] < kBoundInf ? s->up[j] : (s->lo[j] > -kBoundInf ? s->lo[j] : 0.0);
        default: return 0.0;
    }
}

int spx_compute_basic_values(spx_basis_state* s) {
    const lp_data* d = s->lp->data;
    detclock* clk = clk_current(s->env);
    for (std::int32_t i = 0; i < s->m; ++i) s->work[i] = d->rhs[i];
    std::uint64_t touched = 0;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        if (s->status[j] == kBasic) continue;
        const double v = s->x[j];
        if (v == 0.0) continue;
        spx_svec col;
        spx_get_column(s->lp, j, &col);
        for (std::int32_t k = 0; k < col.count; ++k) s->work[col.ind[k]] -= v * col.val[k];
        touched += static_cast<std::uint64_t>(col.count);
    }
    spxk::charge(clk, 2 * touched + static_cast<std::uint64_t>(d->ncols_cur));
    return spx_solve_ftran_dense(s->lp, s->xb, s->work, clk);
}

namespace {

// Statuses after a factorization that may have replaced columns of the
// head by slack or unit columns.
void sync_statuses(spx_basis_state* s) {
    const std::int32_t n = s->lp->data->ncols_cur;
    s->n = n;
    for (std::int32_t j = 0; j < n; ++j)
        if (s->status[j] == kBasic) s->status[j] = -1;
    for (std::int32_t p = 0; p < s->m; ++p) s->status[s->head[p]] = kBasic;
    for (std::int32_t j = 0; j < n; ++j) {
        if (s->status[j] != -1) continue;
        // A variable pushed out of the basis goes to its nearer bound.
        const double l = s->lo[j], u = s->up[j];
        s->status[j] = l > -kBoundInf ? kAtLower : u < kBoundInf ? kAtUpper : kFreeSuper;
        s->x[j] = spx_nonbasic_value(s, j);
    }
}

}  // namespace

int spx_refactor(spx_basis_state* s) {
    double u = s->markowitz;
    // The head before the factorization, in the work array that the basic
    // values overwrite anyway: a repair gives each column it pushes out a
    // status of its own, and the column's value must follow that status
    // (it still holds the 0 of a basic variable).
    for (std::int32_t p = 0; p < s->m; ++p) s->work[p] = static_cast<double>(s->head[p]);
    int st = lu_factor_basis(s->env, s->lp, &u, 1, nullptr, s->singtol);
    // A singular basis was repaired: the rest of the run computes in
    // extended precision, unless the factor already does or the choice of
    // precision is fixed.
    const lu_factor* f = s->lp->factor;
    if (st == kLuSingularRepaired && param_int(s->env, kParamExtendedFactor) == 0 && f != nullptr &&
        f->is_extended == 0) {
        if (int rc = lu_switch_to_extended(s->env, s->lp); rc != 0) return rc;
        st = lu_factor_basis(s->env, s->lp, &u, 1, nullptr, s->singtol);
        if (st == 0) st = kLuSingularRepaired;
    }
    s->markowitz = u;
    ++s->factor_count;
    s->refactored = 1;
    const bool repaired = st == kLuSingularRepaired;
    if (repaired) st = 0;
    if (st != 0) return st;
    sync_statuses(s);
    if (repaired) {
        for (std::int32_t p = 0; p < s->m; ++p) {
            const auto j = static_cast<std::int32_t>(s->work[p]);
            if (j < s->n && s->status[j] != kBasic) s->x[j] = spx_nonbasic_value(s, j);
        }
        spxk::charge(clk_current(s->env), 2 * static_cast<std::uint64_t>(s->m));
    }
    return spx_compute_basic_values(s);
}

int spx_ftran_entering(spx_basis_state* s, std::int32_t q) {
    return spx_solve_ftran_column(s->lp, q, &s->column, clk_current(s->env));
}

void spx_update_primal_values(spx_basis_state* s, const spx_hvec* column, std::int32_t r,
                              double t, double entering_value) {
    if (t != 0.0) {
        if (column->count >= 0) {
            for (std::int32_t k = 0; k < column->count; ++k) {
                const std::int32_t p = column->ind[k];
                s->xb[p] -= t * column->val[p];
            }
        } else {
            for (std::int32_t p = 0; p < s->m; ++p) s->xb[p] -= t * column->val[p];
        }
        spxk::charge(clk_current(s->env), 2 * static_cast<std::uint64_t>(column->count >= 0 ? column->count : s->m));
    }
    if (r >= 0) s->xb[r] = entering_value;
}

int spx_basis_change(spx_basis_state* s, std::int32_t r, std::int32_t S, std::int32_t q, int dir,
                     double t) {
    const double signed_t = dir == kDirIncrease ? t : -t;
    const double xq_new = s->x[q] + signed_t;
    s->refactored = 0;
    ++s->iterations;
    if (r < 0) {
        spx_update_primal_values(s, &s->column, -1, signed_t, 0.0);
        s->status[q] = S;
        s->x[q] = spx_nonbasic_value(s, q);
        return 0;
    }
    double alpha_r = s->column.val[r];
    if (alpha_r == 0.0) s->column.val[r] = alpha_r = 1e-13;
    const std::int32_t f = s->head[r];
    spx_update_primal_values(s, &s->column, r, signed_t, xq_new);
    // The factor takes the pivot before the head changes.
    spx_work* sw = s->lp->spx_work;
    sw->enter_col = q;
    sw->leave_pos = r;
    sw->leave_col = f;
    sw->pivot_column = s->column.val;
    if (s->column.count >= 0) {
        // The update reads a dense column by position.
        (void)0;
    }
    std::int32_t ustatus = 0;
    const int up = lu_update_pivot(s->lp, 0, &ustatus, clk_current(s->env), alpha_r);
    s->status[f] = S;
    s->x[f] = spx_nonbasic_value(s, f);
    s->status[q] = kBasic;
    s->x[q] = 0.0;
    s->head[r] = q;
    int rc = 0;
    if (up != 0) {
        rc = spx_refactor(s);
    } else {
        const std::int64_t before = sw->factor_count;
        rc = lu_update_refactor_check(s->env, s->lp);
        if (rc == 0 && sw->factor_count != before) {
            s->refactored = 1;
            ++s->factor_count;
            sync_statuses(s);
            rc = spx_compute_basic_values(s);
        }
    }
    sw->pivot_column = nullptr;
    return rc;
}

}  // namespace zelmo
