// Basis-inverse queries: the basis head with the basic values, columns and
// rows of B^-1 and of B^-1 A, solves with B and its transpose for a caller
// vector, the basis position of a variable and the objective constant.
// Results are in the problem's own units: when the problem carries scale
// factors, inputs are scaled on the way in and results unscaled on the way
// out. The basis is the caller's B: structural columns of A and, for a
// row's logical, the unit column of that row, whose value is the row's
// slack (right-hand side less activity). Internally the logical of a
// greater-than or ranged row enters its row with -1, so positions holding
// one have their sign turned on the way in and out.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Unscale factor of the basic variable v: 1/s_v for a matrix column, the
// row factor of its row for a logical column; 1 when unscaled.
double unscale_of(const zlmlp* lp, std::int32_t v) {
    if (!lp_is_scaled(lp)) return 1.0;
    const lp_data* d = lp->data;
    if (v < d->ncols_rng) return 1.0 / d->colscale[v];
    return d->rowscale[spx_column_row(lp, v)];
}

// +1, or -1 at a position whose basic logical enters its row negated.
double sign_at(const zlmlp* lp, std::int32_t k) {
    const std::int32_t v = lp->solution->head[k];
    if (v < lp->data->ncols) return 1.0;
    return spx_adv_logical_coef(lp->data, v) < 0.0 ? -1.0 : 1.0;
}

// u(head[k]) times the sign of position k: the factor that takes an
// internal value by position to the caller's.
double out_factor(const zlmlp* lp, std::int32_t k) {
    return sign_at(lp, k) * unscale_of(lp, lp->solution->head[k]);
}

double row_scale(const zlmlp* lp, std::int32_t i) {
    return lp_is_scaled(lp) ? lp->data->rowscale[i] : 1.0;
}

// Flush, then the basis in place (installed from the stored statuses when
// no factor is held). without: the code for a problem without any basis.
int open_basis(zlmenv* env, zlmlp* lp, int without) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const int rc = spx_adv_install(env, lp, kAdvQuery);
    return rc == ZLMERR_NO_LU_FACTOR ? without : rc;
}

}  // namespace

int spx_get_bhead(zlmenv* env, zlmlp* lp, std::int32_t* head, double* x) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_SOLN); rc != 0) return rc;
    if (!lp_has_simplex_solution(lp)) return ZLMERR_NO_SOLN;
    const lp_solution* s = lp->solution;
    const std::int32_t m = lp->data->nrows;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t v = s->head[k];
        if (head != nullptr) head[k] = spx_adv_api_index(lp, v);
        if (x != nullptr) x[k] = s->xbasic[k] * out_factor(lp, k);
    }
    clk_charge_env(env, (head != nullptr ? 2 : 0) * static_cast<std::uint64_t>(m) +
                            (x != nullptr ? (lp_is_scaled(lp) ? 4 : 2) : 0) * static_cast<std::uint64_t>(m));
    return 0;
}

int spx_binvcol(zlmenv* env, zlmlp* lp, std::int32_t j, double* x) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    double* e = mem_env_alloc_array<double>(env, m);
    if (e == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(e, 0, sizeof(double) * static_cast<std::size_t>(m));
    e[j] = 1.0 / row_scale(lp, j);
    const int rc = spx_solve_ftran_dense(lp, x, e, clk_current(env));
    mem_free_env(env, &e);
    if (rc != 0) return rc;
    for (std::int32_t k = 0; k < m; ++k) x[k] *= out_factor(lp, k);
    clk_charge_env(env, static_cast<std::uint64_t>(m) * (lp_is_scaled(lp) ? 6 : 4));
    return 0;
}

int spx_binvrow(zlmenv* env, zlmlp* lp, std::int32_t i, double* y) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    std::memset(y, 0, sizeof(double) * static_cast<std::size_t>(m));
    y[i] = out_factor(lp, i);
    if (int rc = spx_solve_btran_inplace(lp, y, clk_current(env)); rc != 0) return rc;
    if (lp_is_scaled(lp))
        for (std::int32_t r = 0; r < m; ++r) y[r] /= row_scale(lp, r);
    clk_charge_env(env, static_cast<std::uint64_t>(m) * (lp_is_scaled(lp) ? 5 : 4));
    return 0;
}

int spx_binvacol(zlmenv* env, zlmlp* lp, std::int32_t j, double* x) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    double* a = mem_env_alloc_array<double>(env, m);
    if (a == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(a, 0, sizeof(double) * static_cast<std::size_t>(m));
    // A logical is the unit column of its row in the caller's terms.
    double w;
    if (j < 0) {
        a[-1 - j] = 1.0 / row_scale(lp, -1 - j);
        w = 1.0;
    } else {
        spx_svec col;
        spx_get_column(lp, j, &col);
        for (std::int32_t k = 0; k < col.count; ++k) a[col.ind[k]] += col.val[k];
        w = lp_is_scaled(lp) ? d->colscale[j] : 1.0;
    }
    const int rc = spx_solve_ftran_dense(lp, x, a, clk_current(env));
    mem_free_env(env, &a);
    if (rc != 0) return rc;
    for (std::int32_t k = 0; k < m; ++k) x[k] *= w * out_factor(lp, k);
    clk_charge_env(env, static_cast<std::uint64_t>(m) * (lp_is_scaled(lp) ? 7 : 4));
    return 0;
}

int spx_binvarow(zlmenv* env, zlmlp* lp, std::int32_t i, double* z) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    double* rho = mem_env_alloc_array<double>(env, m);
    if (rho == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(rho, 0, sizeof(double) * static_cast<std::size_t>(m));
    rho[i] = out_factor(lp, i);
    if (int rc = spx_solve_btran_inplace(lp, rho, clk_current(env)); rc != 0) {
        mem_free_env(env, &rho);
        return rc;
    }
    std::uint64_t work = 2 * static_cast<std::uint64_t>(m);
    for (std::int32_t c = 0; c < n; ++c) {
        z[c] = 0.0;
        if (s->vstat[c] == kBasic) continue;
        double sum = 0.0;
        for (std::int64_t k = d->matbeg[c]; k < d->colend[c]; ++k) sum += rho[d->matind[k]] * d->matval[k];
        z[c] = lp_is_scaled(lp) ? sum * d->colscale[c] : sum;
        work += 3 * static_cast<std::uint64_t>(d->colend[c] - d->matbeg[c]) + 3;
    }
    // The basic structural column of row i is its unit, every other basic
    // structural column zero: exact, not left to rounding.
    if (s->head[i] < n) z[s->head[i]] = 1.0;
    mem_free_env(env, &rho);
    clk_charge_env(env, work);
    return 0;
}

int spx_ftran_api(zlmenv* env, zlmlp* lp, double* x) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    double* a = mem_env_alloc_array<double>(env, m);
    if (a == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) a[i] = x[i] / row_scale(lp, i);
    const int rc = spx_solve_ftran_dense(lp, x, a, clk_current(env));
    mem_free_env(env, &a);
    if (rc != 0) return rc;
    for (std::int32_t k = 0; k < m; ++k) x[k] *= out_factor(lp, k);
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(m));
    return 0;
}

int spx_btran_api(zlmenv* env, zlmlp* lp, double* y) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    for (std::int32_t k = 0; k < m; ++k) y[k] *= out_factor(lp, k);
    if (int rc = spx_solve_btran_inplace(lp, y, clk_current(env)); rc != 0) return rc;
    if (lp_is_scaled(lp))
        for (std::int32_t i = 0; i < m; ++i) y[i] /= row_scale(lp, i);
    clk_charge_env(env, 5 * static_cast<std::uint64_t>(m));
    return 0;
}

int spx_getijrow(zlmenv* env, zlmlp* lp, std::int32_t i, std::int32_t j, std::int32_t* row) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    *row = -1;
    const int rc = spx_adv_install(env, lp, kAdvQuery);
    if (rc != 0 && rc != ZLMERR_NO_LU_FACTOR) return rc;
    if (rc != 0 || !lp_has_basic_primal(lp)) return ZLMERR_NO_SOLN;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    if (i < 0 && j < 0) return ZLMERR_INDEX_NOT_BASIC;
    if ((i >= 0 && j >= 0) || j >= d->ncols || i >= m) return ZLMERR_INDEX_RANGE;
    const lp_solution* s = lp->solution;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t v = s->head[k];
        const bool hit = j >= 0 ? v == j : (v >= d->ncols && spx_column_row(lp, v) == i);
        if (hit) {
            *row = k;
            clk_charge_env(env, (j >= 0 ? 1 : 2) * static_cast<std::uint64_t>(k + 1));
            return 0;
        }
    }
    clk_charge_env(env, (j >= 0 ? 1 : 2) * static_cast<std::uint64_t>(m));
    return ZLMERR_INDEX_NOT_BASIC;
}

int spx_get_objoffset(zlmenv* env, zlmlp* lp, double* offset) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    *offset = lp->data->objoffset;
    return 0;
}

int spx_getgrad(zlmenv* env, zlmlp* lp, std::int32_t j, std::int32_t* head, double* y) {
    if (y != nullptr)
        if (int rc = spx_binvacol(env, lp, j, y); rc != 0) return rc;
    if (head != nullptr) return spx_get_bhead(env, lp, head, nullptr);
    return 0;
}

}  // namespace zelmo
