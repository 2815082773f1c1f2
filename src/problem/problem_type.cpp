// Operations on a whole problem that several areas share: the type that
// follows the content, the cached +-1 equality class, the cleanup of tiny
// numbers, dropping the basis with the presolve state, and the
// advanced-start rule applied before every optimization.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"

// Cleanup operations of the areas that own the other parts of a model.

namespace zelmo {

void gc_cleanup(gc_store* store, detclock* counter, double eps);
void mip_rows_cleanup(mip_rows* rows, detclock* counter, double eps);
void qcp_cleanup(qconstr_set* set, detclock* counter, double eps);

namespace {

bool is_mixed_integer(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->ctype != nullptr) return true;
    const chg_cache* c = d->cache;
    return c != nullptr && !c->empty && c->col_count > 0 && c->col_type != nullptr;
}

// Removes the entries of magnitude below eps from one column, keeping the
// order of the others; returns the new count.
std::int32_t squeeze(std::int32_t* ind, double* val, std::int64_t beg, std::int32_t cnt,
                     double eps) {
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const double v = val[beg + k];
        if (std::fabs(v) < eps) continue;
        ind[beg + kept] = ind[beg + k];
        val[beg + kept] = v;
        ++kept;
    }
    return kept;
}

void zero_tiny(double* v, std::int64_t n, double eps) {
    if (v == nullptr) return;
    for (std::int64_t k = 0; k < n; ++k)
        if (std::fabs(v[k]) < eps) v[k] = 0.0;
}

void cleanup_qobj(q_matrix* q, double eps, detclock* counter) {
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < q->ncols; ++j) {
        if (q->cnt[j] == 0) continue;
        work += static_cast<std::uint64_t>(q->cnt[j]);
        q->cnt[j] = squeeze(q->ind, q->val, q->beg[j], q->cnt[j], eps);
    }
    // The summary follows the entries: lists of nonempty columns, counts and
    // the diagonal flag with the diagonal values.
    q->nnz_cols = 0;
    q->nnz = 0;
    q->offdiag = 0;
    q->diagonal = 1;
    for (std::int32_t j = 0; j < q->ncols; ++j) {
        q->col_pos[j] = -1;
        q->diag[j] = 0.0;
        if (q->cnt[j] == 0) continue;
        q->col_pos[j] = q->nnz_cols;
        q->col_list[q->nnz_cols++] = j;
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) {
            if (q->ind[k] == j)
                q->diag[j] = q->val[k];
            else
                ++q->offdiag;
        }
        if (q->cnt[j] != 1 || q->ind[q->beg[j]] != j) q->diagonal = 0;
        q->nnz += q->cnt[j];
    }
    zero_tiny(q->diag, q->ncols, eps);
    clk_charge(counter, work + 2 * static_cast<std::uint64_t>(q->ncols));
}

}  // namespace

void lp_set_type(zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    const bool mi = is_mixed_integer(lp);
    if (lp->qconstrs != nullptr)
        lp->probtype = mi ? kProbMiqcp : kProbQcp;
    else if (lp->q_obj != nullptr)
        lp->probtype = mi ? kProbMiqp : kProbQp;
    else
        lp->probtype = mi ? kProbMilp : kProbLp;
}

void lp_pm1_reset(zlmlp* lp) {
    if (lp_is_valid(lp)) lp->data->pm1_class = -1;
}

void lp_pm1_class(zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    lp_data* d = lp->data;
    if (d->pm1_class != -1) return;
    d->pm1_class = 0;
    if (d->ctype != nullptr || lp->node_link != nullptr || lp->q_obj != nullptr ||
        lp->qconstrs != nullptr || d->scale_mode >= 0)
        return;
    bool zero_seen = false;
    bool unit_seen = false;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        if (d->sense[i] != 'E') return;
        const double r = d->rhs[i];
        if (r == 0.0)
            zero_seen = true;
        else if (r == 1.0 || r == -1.0)
            unit_seen = true;
        else
            return;
    }
    if (!zero_seen) return;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const std::int64_t b = d->matbeg[j];
        for (std::int64_t p = b; p < b + d->matcnt[j]; ++p)
            if (std::fabs(d->matval[p]) != 1.0) return;
    }
    d->pm1_class = unit_seen ? 1 : 2;
}

int prob_cleanup(zlmenv* env, zlmlp* lp, double eps) {
    if (int status = chg_flush(env, lp); status != 0) return status;
    if (!(eps > 0.0)) return 0;
    chg_notify(env, lp, kChgNonzeros);
    chg_notify(env, lp, kChgCoefNonbasic);
    lp_data* d = lp->data;
    detclock* counter = clk_current(env);
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        work += static_cast<std::uint64_t>(d->matcnt[j]);
        d->matcnt[j] = squeeze(d->matind, d->matval, d->matbeg[j], d->matcnt[j], eps);
        d->colend[j] = d->matbeg[j] + d->matcnt[j];
    }
    zero_tiny(d->obj, d->ncols, eps);
    zero_tiny(d->ub, d->ncols, eps);
    zero_tiny(d->lb, d->ncols, eps);
    zero_tiny(d->rhs, d->nrows, eps);
    zero_tiny(d->rngval, d->nrows, eps);
    clk_charge(counter, work + 3 * static_cast<std::uint64_t>(d->ncols) + 2 * static_cast<std::uint64_t>(d->nrows));
    if (lp->q_obj != nullptr && lp->q_obj->q != nullptr) cleanup_qobj(lp->q_obj->q, eps, counter);
    if (lp->qconstrs != nullptr) qcp_cleanup(lp->qconstrs, counter, eps);
    if (d->gencons != nullptr) gc_cleanup(d->gencons, counter, eps);
    if (d->usercuts != nullptr) mip_rows_cleanup(d->usercuts, counter, eps);
    if (d->lazycons != nullptr) mip_rows_cleanup(d->lazycons, counter, eps);
    return 0;
}

void lp_drop_basis_and_presolve(zlmenv* env, zlmlp* lp) {
    pre_free_state(env, lp);
    lp_drop_basis(env, lp);
}

void lp_start_advanced(zlmenv* env, zlmlp* lp) {
    const int advance = param_int(env, kParamAdvance);
    if (advance == 1) return;
    if (advance == 2 && !lp_is_mip(lp)) return;
    // What is dropped here is preparation, not work of the solve.
    clk_suspend_guard quiet(env);
    chg_notify(env, lp, 66);
    // Keep the priority order (bit 1), and with advance 2 the MIP starts
    // (bit 2).
    mip_data_reset(env, lp, advance == 2 ? 3 : 1);
}

}  // namespace zelmo
