// The KKT-form problem "qpkkt" of a QP: the optimality conditions without
// complementarity, as a linear problem of 'E' rows that the QP simplex
// pivots on. Columns x (n), row slacks t (m), row duals pi (m), reduced
// costs d (n) and row-dual slacks w (m); rows: the primal rows, one dual
// row per QP column and one row per constraint tying its dual to w.
#include <cstring>

#include "env/attached.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/problem_file.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/kkt_arrays.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kKktInf = 1e20;
constexpr int kParamKktFile = 4011;  // internal: file the KKT problem is written to
constexpr int kParamScaInd = 1034;   // ZLM_PARAM_SCAIND

// Bounds of row i's slack: fixed at 0 for an equality, [0, inf) for an
// inequality and the range column's interval for a ranged row.
void slack_bounds(const lp_data* d, std::int32_t i, double* lo, double* hi) {
    const char s = d->sense[i];
    if (s == 'E') {
        *lo = *hi = 0.0;
    } else if (s == 'R') {
        const double r = d->rngval != nullptr ? d->rngval[i] : 0.0;
        *lo = r > 0 ? 0.0 : r;
        *hi = r > 0 ? r : 0.0;
    } else {
        *lo = 0.0;
        *hi = kKktInf;
    }
}

// Restores ZLM_PARAM_SCAIND on every way out of the constructor call.
struct scaind_override {
    zlmenv* env;
    int saved;
    explicit scaind_override(zlmenv* e) : env(e), saved(param_int(e, kParamScaInd)) { param_set_int(env, kParamScaInd, -1); }
    scaind_override(const scaind_override&) = delete;
    scaind_override& operator=(const scaind_override&) = delete;
    ~scaind_override() { param_set_int(env, kParamScaInd, saved); }
};

}  // namespace

int qp_build_kkt(zlmenv* env, zlmlp* lp, int with_objective) {
    (void)with_objective;  // every caller asks for the zero objective
    if (!lp_is_valid(lp) || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int64_t n = d->ncols;
    const std::int64_t m = d->nrows;
    // Column indices are 32-bit: 2n + 3m columns must fit, with one spare.
    if (n > 1073741823 || m > 715827882 || 2 * n + 3 * m > 2147483647 - 1) return ZLMERR_NO_MEMORY;
    qp_drop_kkt(env, lp);
    // The KKT problem is always built from unscaled data.
    lp_unscale(env, lp);

    const q_matrix* q = lp->q_obj->q;
    const double s = d->objsense < 0 ? -1.0 : 1.0;
    std::int64_t annz = 0;
    for (std::int64_t j = 0; j < n; ++j) annz += d->matcnt[j];
    std::int64_t qnnz = 0;
    const std::int64_t qn = q->ncols < n ? q->ncols : n;
    for (std::int64_t j = 0; j < qn; ++j) qnnz += q->cnt[j];
    constexpr std::int64_t kMaxNz = 0x3fffffffffffffffLL;
    if (annz > kMaxNz / 4 || qnnz > kMaxNz / 4) return ZLMERR_NO_MEMORY;
    const std::int64_t nz = 2 * (annz + m) + qnnz + n + m;
    const std::int64_t ncols = 2 * n + 3 * m;
    const std::int64_t nrows = n + 2 * m;

    mem_allocator* a = env_allocator(env);
    kkt_arrays k(a);
    k.name = blk_alloc<char>(a, 6);
    k.obj = blk_calloc<double>(a, ncols + 1);
    k.rhs = blk_calloc<double>(a, nrows + 1);
    k.sense = blk_alloc<char>(a, nrows + 1);
    k.beg = blk_alloc<std::int64_t>(a, ncols + 1);
    k.cnt = blk_alloc<std::int32_t>(a, ncols + 1);
    k.ind = blk_alloc<std::int32_t>(a, nz + 1);
    k.val = blk_alloc<double>(a, nz + 1);
    k.lb = blk_alloc<double>(a, ncols + 1);
    k.ub = blk_alloc<double>(a, ncols + 1);
    k.fill = blk_alloc<std::int64_t>(a, m + 1);
    if (k.name == nullptr || k.obj == nullptr || k.rhs == nullptr || k.sense == nullptr || k.beg == nullptr ||
        k.cnt == nullptr || k.ind == nullptr || k.val == nullptr || k.lb == nullptr || k.ub == nullptr ||
        k.fill == nullptr)
        return ZLMERR_NO_MEMORY;
    std::memcpy(k.name, "qpkkt", 6);

    std::int64_t p = 0;
    // x: A's column, then -s times Q's column in the dual rows.
    for (std::int64_t j = 0; j < n; ++j) {
        k.beg[j] = p;
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            k.ind[p] = d->matind[e];
            k.val[p++] = d->matval[e];
        }
        if (j < qn)
            for (std::int64_t e = q->beg[j]; e < q->beg[j] + q->cnt[j]; ++e) {
                k.ind[p] = static_cast<std::int32_t>(m + q->ind[e]);
                k.val[p++] = -s * q->val[e];
            }
        k.cnt[j] = static_cast<std::int32_t>(p - k.beg[j]);
        k.lb[j] = d->lb[j];
        k.ub[j] = d->ub[j];
    }
    // t: the slack of each primal row.
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t c = n + i;
        k.beg[c] = p;
        k.cnt[c] = 1;
        k.ind[p] = static_cast<std::int32_t>(i);
        k.val[p++] = kkt_slack_sign(d->sense[i]);
        slack_bounds(d, static_cast<std::int32_t>(i), &k.lb[c], &k.ub[c]);
    }
    // pi: row i of A transposed into the dual rows, then its sign in the
    // row tying it to w. One pass over A's columns in order appends each
    // entry to its row's column, so every pi column comes out in ascending
    // dual-row order.
    for (std::int64_t i = 0; i < m; ++i) k.cnt[n + m + i] = 0;
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++k.cnt[n + m + d->matind[e]];
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t c = n + m + i;
        k.beg[c] = p;
        k.fill[i] = p;
        p += k.cnt[c] + 1;
        ++k.cnt[c];
        k.lb[c] = -kKktInf;
        k.ub[c] = kKktInf;
    }
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            const std::int64_t at = k.fill[d->matind[e]]++;
            k.ind[at] = static_cast<std::int32_t>(m + j);
            k.val[at] = d->matval[e];
        }
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t at = k.fill[i];
        k.ind[at] = static_cast<std::int32_t>(n + m + i);
        k.val[at] = kkt_slack_sign(d->sense[i]);
    }
    // d and w: the unit partners of x and t.
    for (std::int64_t j = 0; j < n + m; ++j) {
        const std::int64_t c = n + 2 * m + j;
        k.beg[c] = p;
        k.cnt[c] = 1;
        k.ind[p] = static_cast<std::int32_t>(m + j);
        k.val[p++] = 1.0;
        k.lb[c] = -kKktInf;
        k.ub[c] = kKktInf;
    }
    for (std::int64_t r = 0; r < nrows; ++r) k.sense[r] = 'E';
    for (std::int64_t i = 0; i < m; ++i) k.rhs[i] = d->rhs[i];
    for (std::int64_t j = 0; j < n; ++j) k.rhs[m + j] = s * d->obj[j];
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(nz) + 4 * static_cast<std::uint64_t>(ncols + nrows));

    int status = 0;
    zlmlp* kkt = nullptr;
    {
        scaind_override hold(env);
        kkt = lp_create_from_arrays(env, &status, &k.name, static_cast<std::int32_t>(ncols),
                                    static_cast<std::int32_t>(nrows), d->objsense < 0 ? -1 : 1, &k.obj, &k.rhs,
                                    &k.sense, &k.beg, &k.cnt, &k.ind, &k.val, &k.lb, &k.ub, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, static_cast<std::int32_t>(ncols + 1),
                                    static_cast<std::int32_t>(nrows + 1), nz + 1, 0, 0, nullptr);
    }
    if (kkt == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    // The quadratic objective owns the KKT problem, not the environment.
    env_detach(env, kAttachProblem, kkt);
    kkt->data->objoffset = d->objoffset;
    kkt->probtype = lp->probtype;
    auto* info = blk_calloc<qp_kkt_info>(a, 1);
    if (info == nullptr) {
        lp_destroy(env, &kkt, 1);
        return ZLMERR_NO_MEMORY;
    }
    info->qp_ncols = static_cast<std::int32_t>(n);
    info->qr_row_first = static_cast<std::int32_t>(m);
    info->npairs = static_cast<std::int32_t>(n + m);
    info->dual_col_first = static_cast<std::int32_t>(n + 2 * m);
    info->bounds_current = 1;
    info->qcolpos_ref = q->col_pos;
    info->obj_scale = 1.0;
    info->kkt_scale = 1.0;
    kkt->kkt_info = info;
    lp->q_obj->kkt = kkt;

    const char* file = param_str(env, kParamKktFile);
    if (file != nullptr && file[0] != '\0') {
        // Writing a debugging copy is no work of the solve.
        clk_suspend_guard quiet(env);
        return io_writeprob(env, kkt, file, nullptr);
    }
    return 0;
}

void qp_free_kkt_info(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->kkt_info == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->kkt_info);
}

void qp_kkt_bounds_stale(zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || !lp_is_valid(lp->q_obj->kkt)) return;
    if (lp->q_obj->kkt->kkt_info != nullptr) lp->q_obj->kkt->kkt_info->bounds_current = 0;
}

}  // namespace zelmo
