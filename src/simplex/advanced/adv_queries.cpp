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
#include "lu/lu.hpp"
#include "lu/lu_solve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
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

// x[k] = w * value * (the caller's factor of position k) for each nonzero
// of a solve result by basis position; the count of entries written.
std::int32_t scatter_by_position(const zlmlp* lp, const spx_hvec* v, double w, double* x) {
    if (v->count >= 0) {
        for (std::int32_t q = 0; q < v->count; ++q) {
            const std::int32_t k = v->ind[q];
            x[k] = w * v->val[k] * out_factor(lp, k);
        }
        return v->count;
    }
    // The solve went dense: every position is read once.
    for (std::int32_t k = 0; k < v->dim; ++k)
        if (v->val[k] != 0.0) x[k] = w * v->val[k] * out_factor(lp, k);
    return v->dim;
}

void free_row(zlmenv* env, spx_svec* row) {
    mem_free_env(env, &row->ind);
    mem_free_env(env, &row->val);
    row->count = 0;
}

// Row i of B^-1 in scaled terms, as a sparse vector over rows: the unit
// vector of position i, weighted by that position's caller factor, taken
// through the sparse BTRAN. The caller frees the row (free_row).
int basis_inverse_row(zlmenv* env, zlmlp* lp, std::int32_t i, spx_svec* row) {
    const std::int32_t m = lp->data->nrows;
    row->count = 0;
    row->ind = mem_env_alloc_array<std::int32_t>(env, m);
    row->val = mem_env_alloc_array<double>(env, m);
    if (row->ind == nullptr || row->val == nullptr) return ZLMERR_NO_MEMORY;
    row->count = 1;
    row->ind[0] = i;
    row->val[0] = out_factor(lp, i);
    return lu_btran_sparse(lp->factor, row, row, clk_current(env));
}

// y[r] = value / r_r for each nonzero of a row of B^-1 in scaled terms.
void scatter_by_row(const zlmlp* lp, const spx_svec* row, double* y) {
    for (std::int32_t q = 0; q < row->count; ++q) {
        const std::int32_t r = row->ind[q];
        y[r] = row->val[q] / row_scale(lp, r);
    }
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
    const bool scaled = lp_is_scaled(lp) != 0;
    spx_hvec out{};
    if (spx_hvec_alloc(env, &out, m) != 0) return ZLMERR_NO_MEMORY;
    std::int32_t ind[1] = {j};
    double val[1] = {1.0 / row_scale(lp, j)};
    const spx_svec unit{1, ind, val};
    detclock* clk = clk_current(env);
    const int rc = lu_ftran_sparse(lp->factor, &out, &unit, clk);
    if (rc == 0) {
        std::memset(x, 0, sizeof(double) * static_cast<std::size_t>(m));
        const std::int32_t hits = scatter_by_position(lp, &out, 1.0, x);
        clk_charge(clk, static_cast<std::uint64_t>(m) + (scaled ? 5u : 3u) * static_cast<std::uint64_t>(hits));
    }
    spx_hvec_free(env, &out);
    return rc;
}

int spx_binvrow(zlmenv* env, zlmlp* lp, std::int32_t i, double* y) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    spx_svec row{};
    const int rc = basis_inverse_row(env, lp, i, &row);
    if (rc == 0) {
        std::memset(y, 0, sizeof(double) * static_cast<std::size_t>(m));
        scatter_by_row(lp, &row, y);
        clk_charge_env(env, static_cast<std::uint64_t>(m) +
                                (lp_is_scaled(lp) ? 4u : 3u) * static_cast<std::uint64_t>(row.count));
    }
    free_row(env, &row);
    return rc;
}

int spx_binvacol(zlmenv* env, zlmlp* lp, std::int32_t j, double* x) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const bool scaled = lp_is_scaled(lp) != 0;
    spx_hvec out{};
    if (spx_hvec_alloc(env, &out, m) != 0) return ZLMERR_NO_MEMORY;
    // A logical is the unit column of its row in the caller's terms; a
    // structural column is read as stored (scaled on a scaled problem).
    std::int32_t ind[1] = {-1 - j};
    double val[1] = {1.0};
    spx_svec col{1, ind, val};
    double w = 1.0;
    if (j < 0) {
        w = 1.0 / row_scale(lp, -1 - j);
    } else {
        spx_get_column(lp, j, &col);
        if (scaled) w = d->colscale[j];
    }
    detclock* clk = clk_current(env);
    const int rc = lu_ftran_sparse(lp->factor, &out, &col, clk);
    if (rc == 0) {
        std::memset(x, 0, sizeof(double) * static_cast<std::size_t>(m));
        const std::int32_t hits = scatter_by_position(lp, &out, w, x);
        clk_charge(clk, static_cast<std::uint64_t>(m) + (scaled ? 6u : 3u) * static_cast<std::uint64_t>(hits));
    }
    spx_hvec_free(env, &out);
    return rc;
}

int spx_binvarow(zlmenv* env, zlmlp* lp, std::int32_t i, double* z) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const bool scaled = lp_is_scaled(lp) != 0;
    double* rho = mem_env_alloc_array<double>(env, m);
    if (rho == nullptr) return ZLMERR_NO_MEMORY;
    spx_svec row{};
    int rc = basis_inverse_row(env, lp, i, &row);
    if (rc != 0) {
        free_row(env, &row);
        mem_free_env(env, &rho);
        return rc;
    }
    // The row stays in scaled terms for the products: each column's sum is
    // unscaled once at the end.
    std::memset(rho, 0, sizeof(double) * static_cast<std::size_t>(m));
    for (std::int32_t q = 0; q < row.count; ++q) rho[row.ind[q]] = row.val[q];
    std::uint64_t work = 2 * static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(row.count);
    for (std::int32_t c = 0; c < n; ++c) {
        z[c] = 0.0;
        if (s->vstat[c] == kBasic) continue;
        double sum = 0.0;
        for (std::int64_t k = d->matbeg[c]; k < d->colend[c]; ++k) sum += rho[d->matind[k]] * d->matval[k];
        z[c] = scaled ? sum * d->colscale[c] : sum;
        work += 3 * static_cast<std::uint64_t>(d->colend[c] - d->matbeg[c]) + 3;
    }
    if (scaled) work += 2 * static_cast<std::uint64_t>(n);
    // The basic structural column of row i is its unit, every other basic
    // structural column zero: exact, not left to rounding.
    if (s->head[i] < n) z[s->head[i]] = 1.0;
    free_row(env, &row);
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
    if (lp_is_scaled(lp)) clk_charge_env(env, 5 * static_cast<std::uint64_t>(m));
    return 0;
}

int spx_btran_api(zlmenv* env, zlmlp* lp, double* y) {
    if (int rc = open_basis(env, lp, ZLMERR_NO_LU_FACTOR); rc != 0) return rc;
    const std::int32_t m = lp->data->nrows;
    for (std::int32_t k = 0; k < m; ++k) y[k] *= out_factor(lp, k);
    if (int rc = spx_solve_btran_inplace(lp, y, clk_current(env)); rc != 0) return rc;
    if (lp_is_scaled(lp))
        for (std::int32_t i = 0; i < m; ++i) y[i] /= row_scale(lp, i);
    if (lp_is_scaled(lp)) clk_charge_env(env, 5 * static_cast<std::uint64_t>(m));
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

int spx_getgrad(zlmenv* env, zlmlp* lp, std::int32_t j, std::int32_t* head, double* y) {
    if (y != nullptr)
        if (int rc = spx_binvacol(env, lp, j, y); rc != 0) return rc;
    if (head != nullptr) return spx_get_bhead(env, lp, head, nullptr);
    return 0;
}

}  // namespace zelmo
