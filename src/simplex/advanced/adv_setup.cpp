// Set-up and closing of the advanced basis operations: the basis head taken
// from the solution record when it is sound and factored, otherwise built
// from the stored basis statuses and factored here; basic values, duals and
// reduced costs of that basis; the column-space helpers the workers share;
// the exchange of one basic variable for a nonbasic one; and the simplex
// set-up an operation runs in (states, bound check, fixed columns out,
// stored norms) with the closing step that undoes it.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/basis_solves.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_kernels.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Singular bases the factorization may repair during basis operations; a
// caller's basis is often far from a simplex basis.
constexpr std::int32_t kAdvSingLimit = 1000000;
// Hidden parameter: below 0 the factorization keeps the head's order.
constexpr int kParamResort = 1120;
// Hidden parameter: the mode in which fixed columns are put back.
constexpr int kParamRestoreMode = 1017;
constexpr int kParamAdvInd = 1001;
constexpr int kParamDPriInd = 1009;
constexpr int kParamEpMrk = 1013;
constexpr int kParamEpOpt = 1014;
constexpr int kParamPPriInd = 1029;
constexpr int kParamScaInd = 1034;

// The dual norms of the head when the dual state holds them in force.
const double* loaded_dual_norms(const zlmlp* lp) {
    const dual_simplex_state* ds = lp->dspx;
    if (ds == nullptr || ds->norms == nullptr || ds->norms->valid == 0) return nullptr;
    return ds->norms->weights;
}

// True when the solution record names m distinct columns of the current
// space as its head, and the statuses agree with it.
bool head_sound(zlmenv* env, const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    if (s == nullptr || s->head == nullptr || s->vstat == nullptr || s->xbasic == nullptr) return false;
    if (!lp_solution_is_simplex(lp)) return false;
    const std::int32_t m = d->nrows;
    const std::int32_t ncur = d->ncols_cur;
    std::int32_t* seen = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(ncur) + 1, sizeof(std::int32_t)));
    if (seen == nullptr) return false;
    bool ok = true;
    for (std::int32_t k = 0; k < m && ok; ++k) {
        const std::int32_t j = s->head[k];
        if (j < 0 || j >= ncur || seen[j] != 0 || s->vstat[j] != kBasic) ok = false;
        else seen[j] = 1;
    }
    for (std::int32_t j = 0; j < ncur && ok; ++j)
        if (s->vstat[j] == kBasic && seen[j] == 0) ok = false;
    mem_free_env(env, &seen);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(m) + static_cast<std::uint64_t>(ncur));
    return ok;
}

// A nonbasic status that suits the column's bounds: lower when finite, else
// upper when finite, else free.
std::int32_t resting_status(const lp_data* d, std::int32_t j) {
    double l, u;
    spx_adv_bounds(d, j, &l, &u);
    if (l > -kInfBound) return kAtLower;
    if (u < kInfBound) return kAtUpper;
    return kFreeSuper;
}

// Statuses of the columns follow the head: head columns basic, every other
// basic column put to rest.
void sync_statuses(zlmlp* lp) {
    lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j)
        if (s->vstat[j] == kBasic) s->vstat[j] = -1;
    for (std::int32_t k = 0; k < d->nrows; ++k) s->vstat[s->head[k]] = kBasic;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j)
        if (s->vstat[j] == -1) s->vstat[j] = resting_status(d, j);
}

// Head and statuses from the stored basis record: structural statuses as
// given, each row's logical basic when its row status is basic, appended
// unit columns for basic rows without a logical. A head with too many basic
// columns keeps the first m; one with too few is filled with the logicals
// of the remaining rows, and the factorization repairs what is dependent.
int head_from_stored_basis(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const lp_basis* b = lp->basis;
    const std::int32_t n = d->ncols;
    const std::int32_t m = d->nrows;
    spx_drop_unit_columns(lp);
    std::int32_t count = 0;
    auto take = [&](std::int32_t j) {
        if (count < m) {
            s->head[count++] = j;
            s->vstat[j] = kBasic;
        } else {
            s->vstat[j] = resting_status(d, j);
        }
    };
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t st = b->cstat[j];
        if (st == kBasic) take(j);
        else s->vstat[j] = st == kAtUpper || st == kFreeSuper || st == kAtLower ? st : resting_status(d, j);
    }
    for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t j = spx_row_column_find(lp, i, nullptr);
        if (b->rstat[i] == kBasic) {
            if (j < 0) j = spx_add_unit_column(lp, i);
            if (j < 0) return ZLMERR_NO_MEMORY;
            take(j);
        } else if (j >= 0) {
            s->vstat[j] = b->rstat[i] == kAtUpper && j < d->ncols_rng ? kAtUpper : kAtLower;
        }
    }
    for (std::int32_t i = 0; i < m && count < m; ++i) {
        if (b->rstat[i] == kBasic) continue;
        const std::int32_t j = spx_row_column_get(lp, i, nullptr);
        if (j < 0) return ZLMERR_NO_MEMORY;
        if (s->vstat[j] != kBasic) take(j);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n) + 4 * static_cast<std::uint64_t>(m));
    return count == m ? 0 : ZLMERR_NO_BASIS;
}

int factor_head(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    // A fresh pivot tolerance is the one in force: an operation that asks
    // for a stricter one raises the setting for its duration.
    const double epmrk = param_dbl(env, kParamEpMrk);
    if (lp->spx_work == nullptr) {
        if (int rc = lp_prepare_simplex_record(env, lp, d->ncols_cur, epmrk); rc != 0) return rc;
    } else if (lp->spx_work->work_dim != d->ncols_cur) {
        // A record left by a run (or sized before unit columns were
        // appended) is kept: it may hold the fixed columns an operation
        // took out. Only the factorization settings start afresh.
        if (lp->spx_work->fix_out != 0) {
            lp->spx_work->markowitz = epmrk;
        } else if (int rc = lp_prepare_simplex_record(env, lp, d->ncols_cur, epmrk); rc != 0) {
            return rc;
        }
    }
    spx_work* w = lp->spx_work;
    if (w->singlim < kAdvSingLimit) w->singlim = kAdvSingLimit;
    w->singular_count = 0;
    double u = spxk::factor_threshold(lp);
    // Positions must stay where the caller saw them: no re-sorting of the
    // head by the factorization during basis operations.
    const int resort = param_int(env, kParamResort);
    if (resort >= 0) param_set_int(env, kParamResort, -1);
    const int rc = lu_factor_basis(env, lp, &u, 1, nullptr, 1e-11);
    if (resort >= 0) param_set_int(env, kParamResort, resort);
    w->markowitz = u;
    if (rc != 0 && rc != kLuSingularRepaired) return rc;
    sync_statuses(lp);
    return rc;
}

}  // namespace

// ---------------------------------------------------------------- column space

void spx_adv_bounds(const lp_data* d, std::int32_t j, double* lower, double* upper) {
    if (j < d->ncols_rng) {
        *lower = d->lb[j];
        *upper = d->ub[j];
    } else if (j < d->ncols_slk) {
        *lower = 0.0;
        *upper = kInfBound;
    } else {
        *lower = 0.0;
        *upper = 0.0;
    }
}

double spx_adv_nonbasic_value(const zlmlp* lp, std::int32_t j) {
    double l, u;
    spx_adv_bounds(lp->data, j, &l, &u);
    const std::int32_t st = lp->solution->vstat[j];
    if (st == kAtUpper) return u < kInfBound ? u : (l > -kInfBound ? l : 0.0);
    if (st == kFreeSuper) {
        const candidate_list* c = &lp->solution->psuper;
        const std::int32_t at = c->count > 0 ? spx_cand_position(c, j) : -1;
        return at >= 0 && c->value != nullptr ? c->value[at] : 0.0;
    }
    if (l > -kInfBound) return l;
    return u < kInfBound ? u : 0.0;
}

std::int32_t spx_adv_api_index(const zlmlp* lp, std::int32_t j) {
    if (j < 0 || j == kAdvNone) return kAdvNone;
    if (j < lp->data->ncols) return j;
    return -1 - spx_column_row(lp, j);
}

std::int32_t spx_adv_internal_index(zlmlp* lp, std::int32_t api) {
    const lp_data* d = lp->data;
    if (api >= 0) return api < d->ncols ? api : -1;
    if (api < -d->nrows) return -1;
    return spx_row_column_get(lp, -1 - api, nullptr);
}

double spx_adv_logical_coef(const lp_data* d, std::int32_t j) {
    if (j < d->ncols_rng) return d->matval[d->matbeg[j]];
    return d->slack_sign[j - d->ncols_rng];
}

std::int32_t spx_adv_position(const zlmlp* lp, std::int32_t j) {
    const lp_solution* s = lp->solution;
    if (j < 0 || s->vstat[j] != kBasic) return -1;
    for (std::int32_t k = 0; k < lp->data->nrows; ++k)
        if (s->head[k] == j) return k;
    return -1;
}

int spx_adv_ftran_column(zlmenv* env, zlmlp* lp, std::int32_t j, double* alpha) {
    const std::int32_t m = lp->data->nrows;
    spx_hvec out{};
    if (spx_hvec_alloc(env, &out, m) != 0) return ZLMERR_NO_MEMORY;
    detclock* clk = clk_current(env);
    const int rc = spx_solve_ftran_column(lp, j, &out, clk);
    if (rc == 0) {
        // The solve's result is dense by position already; its list only
        // says where the nonzeros are.
        std::memcpy(alpha, out.val, sizeof(double) * static_cast<std::size_t>(m));
        clk_charge(clk, static_cast<std::uint64_t>(m));
    }
    spx_hvec_free(env, &out);
    return rc;
}

int spx_adv_btran_row(zlmenv* env, zlmlp* lp, std::int32_t p, double* rho, double* row) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    spx_svec unit{0, mem_env_alloc_array<std::int32_t>(env, m), mem_env_alloc_array<double>(env, m)};
    int rc = unit.ind == nullptr || unit.val == nullptr ? ZLMERR_NO_MEMORY : 0;
    detclock* clk = clk_current(env);
    if (rc == 0) rc = spx_solve_btran_unit(lp, p, &unit, clk);
    if (rc == 0) {
        std::memset(rho, 0, sizeof(double) * static_cast<std::size_t>(m));
        for (std::int32_t q = 0; q < unit.count; ++q) rho[unit.ind[q]] = unit.val[q];
        clk_charge(clk, static_cast<std::uint64_t>(m) + 3 * static_cast<std::uint64_t>(unit.count));
    }
    mem_free_env(env, &unit.ind);
    mem_free_env(env, &unit.val);
    if (rc != 0 || row == nullptr) return rc;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        spx_svec col;
        spx_get_column(lp, j, &col);
        double sum = 0.0;
        for (std::int32_t k = 0; k < col.count; ++k) sum += rho[col.ind[k]] * col.val[k];
        row[j] = sum;
        work += static_cast<std::uint64_t>(col.count) + 1;
    }
    clk_charge(clk, 3 * work);
    return 0;
}

// ---------------------------------------------------------------- values

namespace {

// r := b - A_N x_N over the rows.
void rhs_minus_nonbasic(zlmenv* env, const zlmlp* lp, double* r) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    std::memcpy(r, d->rhs, sizeof(double) * static_cast<std::size_t>(d->nrows));
    std::uint64_t work = static_cast<std::uint64_t>(d->nrows);
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        if (s->vstat[j] == kBasic) continue;
        const double x = spx_adv_nonbasic_value(lp, j);
        if (x == 0.0) continue;
        spx_svec col;
        spx_get_column(lp, j, &col);
        for (std::int32_t k = 0; k < col.count; ++k) r[col.ind[k]] -= col.val[k] * x;
        work += static_cast<std::uint64_t>(col.count);
    }
    clk_charge_env(env, 2 * work + static_cast<std::uint64_t>(d->ncols_cur));
}

}  // namespace

int spx_adv_basic_values(zlmenv* env, zlmlp* lp) {
    const std::int32_t m = lp->data->nrows;
    if (m == 0) return 0;
    double* r = mem_env_alloc_array<double>(env, m);
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    rhs_minus_nonbasic(env, lp, r);
    const int rc = spx_solve_ftran_dense(lp, lp->solution->xbasic, r, clk_current(env));
    mem_free_env(env, &r);
    return rc;
}

int spx_adv_duals(zlmenv* env, zlmlp* lp, double* y, double* d) {
    const lp_data* dt = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = dt->nrows;
    const double sense = dt->objsense < 0 ? -1.0 : 1.0;
    double* yy = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(m) * 2);
    if (yy == nullptr) return ZLMERR_NO_MEMORY;
    double* cb = yy + m;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t j = s->head[k];
        cb[k] = j < dt->ncols ? sense * dt->obj[j] : 0.0;
    }
    int rc = m > 0 ? spx_solve_btran(lp, yy, cb, clk_current(env)) : 0;
    if (rc == 0 && d != nullptr) {
        std::uint64_t work = 0;
        for (std::int32_t j = 0; j < dt->ncols_cur; ++j) {
            if (s->vstat[j] == kBasic) {
                d[j] = 0.0;
                continue;
            }
            spx_svec col;
            spx_get_column(lp, j, &col);
            double v = j < dt->ncols ? sense * dt->obj[j] : 0.0;
            for (std::int32_t k = 0; k < col.count; ++k) v -= yy[col.ind[k]] * col.val[k];
            d[j] = v;
            work += static_cast<std::uint64_t>(col.count) + 1;
        }
        clk_charge_env(env, 3 * work);
    }
    if (rc == 0 && y != nullptr) std::memcpy(y, yy, sizeof(double) * static_cast<std::size_t>(m));
    mem_free_env(env, &yy);
    return rc;
}

// ---------------------------------------------------------------- set-up

int spx_adv_lp_only(const zlmlp* lp) {
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (lp_has_qobj_type(lp)) return ZLMERR_NOT_FOR_QP;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    return 0;
}

namespace {

// The head, its factorization and its basic values. start: the solution is
// to become the one of an installed start basis (values recomputed, status
// 13) even when its head and factorization can stay.
int install_head(zlmenv* env, zlmlp* lp, adv_need need, bool start) {
    const lp_data* d = lp->data;
    // A head without an existing solution behind it gives way to a basis
    // copied in since (a basis copy clears the solution's existence).
    const bool sound = head_sound(env, lp) && (lp->solution->exists != 0 || !lp_has_basis(lp));
    const bool factored = d->nrows == 0 || lp_has_factor(lp);
    if (sound && factored && !start) return 0;
    if (sound && factored) {
        if (int rc = spx_adv_basic_values(env, lp); rc != 0) return rc;
        lp->status = ZLM_STAT_ABORT_USER;
        return 0;
    }
    bool created = start;
    if (!sound) {
        if (!lp_has_basis(lp)) return need == kAdvQuery ? ZLMERR_NO_LU_FACTOR : ZLMERR_NO_BASIS;
        if (lp->solution == nullptr || lp->solution->head == nullptr || !lp_solution_is_simplex(lp)) {
            if (int rc = lp_solution_prepare(env, lp, kAlgPivot); rc != 0) return rc;
            created = true;
        }
        // A live solution whose run kept no head (its basis was stored
        // instead) stays that solution; anything else becomes the solution
        // of the installed start basis.
        if (!(lp->solution->exists != 0 && lp->status != 0)) created = true;
        if (int rc = head_from_stored_basis(env, lp); rc != 0) return rc;
    }
    if (d->nrows > 0) {
        const int rc = factor_head(env, lp);
        if (rc != 0 && rc != kLuSingularRepaired) return rc;
    }
    if (int rc = spx_adv_basic_values(env, lp); rc != 0) return rc;
    if (created) {
        lp->solution->exists = 1;
        lp->solution->method = kAlgPivot;
        lp->solution->pfeas = 0;
        lp->solution->dfeas = 0;
        lp->status = ZLM_STAT_ABORT_USER;
    }
    return 0;
}

}  // namespace

int spx_adv_install(zlmenv* env, zlmlp* lp, adv_need need) {
    clk_charge_env(env, 1);
    return install_head(env, lp, need, false);
}

int spx_adv_refactor(zlmenv* env, zlmlp* lp) {
    int rc = lp->data->nrows > 0 ? factor_head(env, lp) : 0;
    if (rc != 0 && rc != kLuSingularRepaired) return rc;
    const int vrc = spx_adv_basic_values(env, lp);
    return vrc != 0 ? vrc : rc;
}

int spx_adv_store_basis(zlmenv* env, zlmlp* lp) { return spx_save_basis(env, lp, nullptr); }

int spx_adv_exchange(zlmenv* env, zlmlp* lp, std::int32_t p, std::int32_t leave_status,
                     std::int32_t q) {
    lp_solution* s = lp->solution;
    if (p < 0) {
        s->vstat[q] = leave_status;
        return spx_adv_basic_values(env, lp);
    }
    const std::int32_t m = lp->data->nrows;
    // A repair compacts the head and appends unit columns for the rows left
    // without a pivot, so the old head is kept whole to be put back: setting
    // back only position p left the repair's columns basic elsewhere and the
    // leaving column twice in the head.
    std::int32_t* head0 = mem_env_alloc_array<std::int32_t>(env, m);
    if (head0 == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(head0, s->head, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    const std::int32_t out = s->head[p];
    const std::int32_t old_q = s->vstat[q];
    const std::int32_t out_status = leave_status == kBasic ? resting_status(lp->data, out) : leave_status;
    s->head[p] = q;
    s->vstat[q] = kBasic;
    s->vstat[out] = out_status;
    const int rc = spx_adv_refactor(env, lp);
    if (rc == 0) {
        mem_free_env(env, &head0);
        return 0;
    }
    // A basis the factorization had to repair is not the one asked for: put
    // the old one back. Columns the repair made basic rest again (a unit
    // column at its only bound), the columns it dropped are basic again.
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t j = s->head[k];
        s->vstat[j] = j == q ? old_q : resting_status(lp->data, j);
    }
    std::memcpy(s->head, head0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    for (std::int32_t k = 0; k < m; ++k) s->vstat[head0[k]] = kBasic;
    s->vstat[q] = old_q;
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(m));
    mem_free_env(env, &head0);
    const int back = spx_adv_refactor(env, lp);
    if (back != 0 && back != kLuSingularRepaired) return back;
    return rc == kLuSingularRepaired ? ZLMERR_SINGULAR : rc;
}

// Values, slacks, duals, reduced costs and objective of the basis in the
// solution record, in the conventions the solution queries read: slacks
// with the internal sign of greater-than rows, range-row activity less the
// right-hand side on the range columns, duals and reduced costs in the
// objective's sense with columns at their upper bound turned.
static int refresh_values(zlmenv* env, zlmlp* lp, const adv_ratio_ctx* same) {
    lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    const std::int32_t nx = d->ncols_rng > n ? d->ncols_rng : n;
    if (s->values == nullptr) {
        double* v = mem_env_alloc_array<double>(env, static_cast<std::int64_t>(nx) + m + 1);
        if (v == nullptr) return ZLMERR_NO_MEMORY;
        s->values = v;
    }
    s->x = s->values;
    s->slack = s->values + nx;
    for (std::int32_t j = 0; j < n; ++j) s->x[j] = s->vstat[j] == kBasic ? 0.0 : spx_adv_nonbasic_value(lp, j);
    for (std::int32_t k = 0; k < m; ++k)
        if (s->head[k] < n) s->x[s->head[k]] = s->xbasic[k];
    double* slack = s->slack;
    for (std::int32_t i = 0; i < m; ++i) slack[i] = d->rhs[i];
    double obj = d->objoffset;
    for (std::int32_t j = 0; j < n; ++j) {
        const double xj = s->x[j];
        if (xj == 0.0) continue;
        obj += d->obj[j] * xj;
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) slack[d->matind[k]] -= d->matval[k] * xj;
    }
    for (std::int32_t p = n; p < d->ncols_rng; ++p) s->x[p] = -slack[d->matind[d->matbeg[p]]];
    for (std::int32_t i = 0; i < m; ++i)
        if (d->sense[i] == 'G' || (d->sense[i] == 'R' && d->ncols_rng <= n)) slack[i] = -slack[i];
    s->sol_values[0] = obj;
    s->sol_value_count = 1;
    int rc = 0;
    if (same != nullptr) {
        // The operation's own duals of this head and factor: the solve
        // below would repeat them bit for bit, so only its units are
        // charged.
        if (m > 0) std::memcpy(s->pi, same->y, sizeof(double) * static_cast<std::size_t>(m));
        for (std::int32_t j = 0; j < n; ++j) s->dj[j] = s->vstat[j] == kAtUpper ? -same->raw_dj[j] : same->raw_dj[j];
        clk_charge(same->duals_clock, same->duals_units);
    } else {
        double* dj = mem_env_alloc_array<double>(env, d->ncols_cur);
        if (dj == nullptr) return ZLMERR_NO_MEMORY;
        rc = spx_adv_duals(env, lp, s->pi, dj);
        if (rc == 0)
            for (std::int32_t j = 0; j < n; ++j) s->dj[j] = s->vstat[j] == kAtUpper ? -dj[j] : dj[j];
        mem_free_env(env, &dj);
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(lp_matrix_end(d)) + 3 * static_cast<std::uint64_t>(n + m));
    return rc;
}

// ---------------------------------------------------------------- measures

double spx_sum_primal_infeas(const zlmlp* lp, int working_units, detclock* clock) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows;
    if (s == nullptr || s->head == nullptr || s->xbasic == nullptr) return 0.0;
    const bool own = working_units == 0 && lp_is_scaled(lp);
    double sum = 0.0;
    for (std::int32_t k = 0; k < m; ++k) {
        const std::int32_t j = s->head[k];
        const double x = s->xbasic[k];
        double v = 0.0;
        if (j < d->ncols_rng) {
            if (d->lb[j] > -kInfBound && x < d->lb[j]) v = d->lb[j] - x;
            else if (d->ub[j] < kInfBound && x > d->ub[j]) v = x - d->ub[j];
            if (own) v /= d->colscale[j];
        } else {
            // A slack may not go below 0; an appended unit column must be 0.
            v = j < d->ncols_slk ? (x < 0.0 ? -x : 0.0) : std::fabs(x);
            if (own) v *= d->rowscale[spx_column_row(lp, j)];
        }
        sum += v;
    }
    clk_charge(clock, (own ? 4 : 2) * static_cast<std::uint64_t>(m));
    return sum;
}

// ---------------------------------------------------------------- operation set-up

namespace {

bool basis_method(std::int32_t method) {
    return method == kAlgPrimal || method == kAlgDual || method == kAlgPivotIn || method == ZLM_ALG_PIVOTOUT ||
           method == kAlgPivot;
}

// What the problem holds decides what the set-up must do beyond the
// states the caller asks for.
struct prep_class {
    bool partial;  // a primal run with partial pricing left its records
    bool start;    // no solution of an optimal run: install a start basis
    bool dnorms;   // stored dual norms fit the dual pricing in force
    bool pnorms;   // stored primal norms fit the primal pricing in force
};

prep_class classify(zlmenv* env, const zlmlp* lp) {
    const lp_solution* s = lp->solution;
    prep_class f{};
    f.partial = lp->pspx != nullptr && lp->pspx->partial != nullptr && s != nullptr && s->method == kAlgPrimal;
    f.start = s == nullptr || !basis_method(s->method) ||
              (lp->status != ZLM_STAT_OPTIMAL && lp->status != ZLM_STAT_OPTIMAL_INFEAS);
    const int dpri = param_int(env, kParamDPriInd);
    const int ppri = param_int(env, kParamPPriInd);
    f.dnorms = lp_has_dnorms(lp) && dpri >= 2 && dpri <= 4;
    f.pnorms = lp_has_pnorms(lp) && (ppri == 2 || ppri == 3);
    return f;
}

// Fixed columns out of the simplex: their bounds [0, 0], their value in the
// right-hand side. The basic values follow the shifted problem.
int take_fixed_out(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    spx_work* w = lp->spx_work;
    if (w->fix_out != 0) return 0;
    if (int rc = spx_remove_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset); rc != 0) return rc;
    if (w->count_d == 0) return 0;
    w->fix_out = 1;
    return lp_has_factor(lp) || d->nrows == 0 ? spx_adv_basic_values(env, lp) : 0;
}

int prepare_steps(zlmenv* env, zlmlp* lp, int want_primal, int want_dual, bool api, const prep_class& f) {
    lp_data* d = lp->data;
    if (lp->spx_work == nullptr) {
        if (int rc = lp_prepare_simplex_record(env, lp, d->ncols_cur, param_dbl(env, kParamEpMrk)); rc != 0)
            return rc;
    }
    if (want_dual != 0 || f.partial || f.start || f.dnorms) {
        if (int rc = dspx_init_state(env, lp); rc != 0) return rc;
        dspx_set_limits(env, lp, param_int(env, kParamDPriInd));
        // The caller's step is tested against the optimality tolerance.
        lp->dspx->opt_tol = param_dbl(env, kParamEpOpt);
    }
    if ((want_primal != 0 || f.pnorms) && lp->pspx == nullptr) {
        if (int rc = pspx_init_state(env, lp); rc != 0) return rc;
        // The settings are a run's; the repair limit of the basis
        // operations' factorizations stays.
        const std::int32_t singlim = lp->spx_work->singlim;
        pspx_load_settings(env, lp, param_int(env, kParamPPriInd));
        lp->spx_work->singlim = singlim;
    }
    if (lp->factor == nullptr && d->nrows > 0) {
        if (int rc = lu_create_any(env, lp); rc != 0) return rc;
    }
    // The head first: a start basis or a repaired factorization may append
    // unit columns, and the bound classification covers the columns in play.
    if (int rc = install_head(env, lp, kAdvOperate, f.start); rc != 0) return rc;
    const int brc = spx_check_bounds(env, lp, lp->spx_work->col_work);
    if (brc != 0 && brc != kSpxContradictory) return brc;
    if (f.start || api) {
        if (int rc = take_fixed_out(env, lp); rc != 0) return rc;
    }
    primal_simplex_state* ps = lp->pspx;
    if (ps != nullptr && ps->lower != nullptr && ps->upper != nullptr && ps->rhs != nullptr) {
        std::memcpy(ps->lower, d->lb, sizeof(double) * static_cast<std::size_t>(d->ncols));
        std::memcpy(ps->upper, d->ub, sizeof(double) * static_cast<std::size_t>(d->ncols));
        std::memcpy(ps->rhs, d->rhs, sizeof(double) * static_cast<std::size_t>(d->nrows));
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols) + static_cast<std::uint64_t>(d->nrows));
    }
    // The right-hand side the simplex recomputes basic values from.
    if (f.start && lp->dspx != nullptr && lp->spx_work->row_work != nullptr && d->nrows > 0)
        rhs_minus_nonbasic(env, lp, lp->spx_work->row_work);
    if (f.start || f.partial) {
        detclock* clock = clk_current(env);
        spx_fill_primal_costs(lp, clock);
        spx_fill_ratio_costs(lp, clock);
    }
    int stop = 0;
    if (f.dnorms) {
        if (int rc = spx_rowmat_build(env, lp); rc != 0) return rc;
        if (int rc = dnorms_create_keep_rowmat(env, lp); rc != 0) return rc;
        dnorms_init(env, lp, &stop, param_int(env, kParamAdvInd) != 0 ? 1 : 0);
    }
    if (f.pnorms) {
        if (int rc = pnorms_create(env, lp); rc != 0) return rc;
        pnorms_init(env, lp, &stop, 1);
    }
    // The installed start basis becomes the stored one; norms loaded above
    // go with it rather than being dropped before they are read.
    if (f.start) {
        if (int rc = spx_save_basis(env, lp, loaded_dual_norms(lp)); rc != 0) return rc;
    }
    lp->solution->exists = 1;
    return 0;
}

int prepare(zlmenv* env, zlmlp* lp, int want_primal, int want_dual, bool api) {
    // The first form keeps every head order of the call as it is.
    const int resort = api ? 0 : param_int(env, kParamResort);
    if (!api) param_set_int(env, kParamResort, -1);
    if (api) scale_problem(env, lp, param_int(env, kParamScaInd));
    const prep_class f = classify(env, lp);
    const int rc = prepare_steps(env, lp, want_primal, want_dual, api, f);
    clk_charge_env(env, 1);
    if (!api) param_set_int(env, kParamResort, resort);
    if (rc != 0) spx_adv_release(env, lp);
    return rc;
}

}  // namespace

int spx_prepare_basis(zlmenv* env, zlmlp* lp, int want_primal, int want_dual) {
    return prepare(env, lp, want_primal, want_dual, false);
}

int spx_prepare_basis_api(zlmenv* env, zlmlp* lp, int want_primal, int want_dual) {
    return prepare(env, lp, want_primal, want_dual, true);
}

void spx_adv_release(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    spx_work* w = lp->spx_work;
    if (w == nullptr || w->fix_out == 0) return;
    spx_put_back_fixed_columns(lp, param_int(env, kParamRestoreMode), clk_current(env));
    // The basic values of the true bounds, whatever the restore did.
    const lp_solution* s = lp->solution;
    if (s != nullptr && s->head != nullptr && s->xbasic != nullptr && (lp->data->nrows == 0 || lp_has_factor(lp)))
        spx_adv_basic_values(env, lp);
}

// ---------------------------------------------------------------- closing step

namespace {

// Whether the basis record names as basic exactly the columns of the
// solution's head: an operation that made no pivot (and whose set-up
// repaired nothing) ends on the basis the record already holds.
bool record_holds_head(zlmenv* env, const zlmlp* lp) {
    const lp_basis* b = lp->basis;
    const lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    if (b == nullptr || b->cstat == nullptr || b->rstat == nullptr || s == nullptr || s->head == nullptr) return false;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::int64_t basic = 0;
    for (std::int32_t j = 0; j < n; ++j) basic += b->cstat[j] == kBasic ? 1 : 0;
    for (std::int32_t i = 0; i < m; ++i) basic += b->rstat[i] == kBasic ? 1 : 0;
    bool same = basic == m;
    for (std::int32_t k = 0; k < m && same; ++k) {
        const std::int32_t j = s->head[k];
        if (j < 0 || j >= d->ncols_cur) same = false;
        else if (j < n) same = b->cstat[j] == kBasic;
        else same = b->rstat[spx_column_row(lp, j)] == kBasic;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n) + 3 * static_cast<std::uint64_t>(m));
    return same;
}

// The closing save of an operation on the basis it started from. The
// record's dual norms are keyed by variable and belong to the basis alone:
// with no norms loaded for the pricing in force they stay with it, where
// the plain save would drop them. The branching penalties of a node read
// its optimal basis this way, and the child solved next from that basis
// then started from unit weights instead of its parent's norms.
int save_same_basis(zlmenv* env, zlmlp* lp) {
    const double* loaded = loaded_dual_norms(lp);
    lp_basis* b = lp->basis;
    if (loaded != nullptr || b == nullptr || b->dnorm == nullptr || b->dnorm_head == nullptr || b->ndnorm <= 0 ||
        !record_holds_head(env, lp))
        return spx_save_basis(env, lp, loaded);
    double* norms = b->dnorm;
    std::int32_t* heads = b->dnorm_head;
    const std::int32_t count = b->ndnorm;
    b->dnorm = nullptr;
    b->dnorm_head = nullptr;
    b->ndnorm = 0;
    const int rc = spx_save_basis(env, lp, nullptr);
    if (rc == 0 && lp->basis == b && b->dnorm == nullptr && b->dnorm_head == nullptr) {
        b->dnorm = norms;
        b->dnorm_head = heads;
        b->ndnorm = count;
        return 0;
    }
    mem_allocator* a = spxk::alloc(env);
    mem_free_and_null(a, &norms);
    mem_free_and_null(a, &heads);
    return rc;
}

int finish(zlmenv* env, zlmlp* lp, std::int32_t method, const adv_ratio_ctx* same, bool same_basis = false) {
    lp_solution* s = lp->solution;
    detclock* clock = clk_current(env);
    const primal_simplex_state* ps = lp->pspx;
    if (ps != nullptr && ps->partial != nullptr) spx_fill_ratio_costs(lp, clock);
    s->pinfeas_sum = spx_sum_primal_infeas(lp, 0, clock);
    spx_adv_release(env, lp);
    if (int rc = refresh_values(env, lp, same); rc != 0) return rc;
    s->exists = 1;
    s->method = method;
    if (lp->spx_work != nullptr) {
        lp->spx_work->start_ready = 0;
        lp->spx_work->count_b = 0;
    }
    // The plain row-wise copy holds the nonbasic columns of the head it was
    // built for.
    if (lp->rowwise != nullptr) lp->rowwise->valid = 0;
    if (same_basis) return save_same_basis(env, lp);
    return spx_save_basis(env, lp, loaded_dual_norms(lp));
}

}  // namespace

int spx_adv_finish(zlmenv* env, zlmlp* lp, std::int32_t method) { return finish(env, lp, method, nullptr); }

int spx_adv_finish_same_basis(zlmenv* env, zlmlp* lp, std::int32_t method, const adv_ratio_ctx* c) {
    const bool usable = c != nullptr && c->duals_fresh && c->duals_clock != nullptr && c->duals_clock == clk_current(env);
    return finish(env, lp, method, usable ? c : nullptr, true);
}

int spx_finish_basis_op(zlmenv* env, zlmlp* lp) { return spx_adv_finish(env, lp, kAlgPivot); }

}  // namespace zelmo
