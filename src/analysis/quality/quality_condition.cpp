// Condition numbers of the current basis: the estimate the factorization
// gives, the exact ||B|| ||B^-1|| in the infinity norm from m sparse FTRAN
// solves, and the statistics of the estimates sampled in a MIP search. A
// quadratic objective is judged on the basis of its KKT form problem, where
// the QP simplex works.
#include <cmath>

#include "analysis/quality/quality.hpp"
#include "env/env.hpp"
#include "lu/lu_solve.hpp"
#include "mip/pool/progress.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/spx_vectors.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Past this the basis is singular for every practical purpose.
constexpr double kKappaCap = 1e37;

// The problem whose factor describes the basis: the KKT form for a
// quadratic objective. NULL when there is none.
zlmlp* factor_owner(zlmlp* lp) {
    if (!lp_has_qobj(lp)) return lp;
    if (lp->q_obj == nullptr || lp->q_obj->kkt == nullptr || !lp_is_valid(lp->q_obj->kkt)) return nullptr;
    return lp->q_obj->kkt;
}

// Frees the solve vectors on every path.
struct exact_work {
    zlmenv* env;
    spx_hvec w{};
    env_array<double> acc;
    exact_work(zlmenv* e, std::int32_t m) : env(e), acc(e, m) {}
    ~exact_work() { spx_hvec_free(env, &w); }
};

}  // namespace

int qual_get_kappa(zlmenv* env, zlmlp* lp, double* value) {
    if (value == nullptr) return ZLMERR_NULL_POINTER;
    *value = -1.0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* owner = factor_owner(lp);
    if (owner == nullptr) return ZLMERR_NO_LU_FACTOR;
    // The KKT form may hold a factor the QP simplex marked as kept.
    const bool usable = owner == lp ? lp_has_factor(owner) != 0
                                    : lp_has_factor(owner) != 0 || lp_factor_second_flag(owner) != 0;
    if (!usable) return ZLMERR_NO_LU_FACTOR;
    if (int rc = lu_condition_estimate(env, owner, value, kKappaCap); rc != 0) {
        *value = -1.0;
        return rc;
    }
    if (*value > kKappaCap) *value = kKappaCap;
    return 0;
}

int qual_exact_kappa(zlmenv* env, zlmlp* lp, double* value) {
    if (value == nullptr) return ZLMERR_NULL_POINTER;
    *value = -1.0;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* owner = factor_owner(lp);
    if (owner == nullptr || !lp_has_factor(owner) || owner->solution == nullptr || owner->solution->head == nullptr)
        return ZLMERR_NO_LU_FACTOR;
    const lp_data* d = owner->data;
    const std::int32_t m = d->nrows;
    const std::int32_t ncols = d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols;
    const std::int32_t* head = owner->solution->head;
    exact_work work(env, m);
    if (work.acc.p == nullptr || spx_hvec_alloc(env, &work.w, m) != 0) return ZLMERR_NO_MEMORY;
    double* acc = work.acc.p;
    detclock* clk = clk_current(env);

    // ||B||: row sums of the basic columns; a logical adds 1 in its row.
    for (std::int32_t r = 0; r < m; ++r) acc[r] = 0.0;
    std::uint64_t entries = 0;
    for (std::int32_t p = 0; p < m; ++p) {
        const std::int32_t v = head[p];
        if (v >= 0 && v < ncols) {
            const std::int64_t end = d->matbeg[v] + d->matcnt[v];
            for (std::int64_t k = d->matbeg[v]; k < end; ++k) acc[d->matind[k]] += std::fabs(d->matval[k]);
            entries += static_cast<std::uint64_t>(d->matcnt[v]);
        } else if (v >= ncols) {
            const std::int32_t r = d->slack_rows != nullptr ? d->slack_rows[v - ncols] : v - ncols;
            if (r >= 0 && r < m) acc[r] += 1.0;
        }
    }
    double norm_b = 0.0;
    for (std::int32_t r = 0; r < m; ++r) norm_b = std::fmax(norm_b, acc[r]);
    clk_charge(clk, 3 * entries + 3 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(m));

    // ||B^-1||: column i of B^-1 solves B w = e_i; its magnitudes add into
    // the row sums by basis position.
    for (std::int32_t r = 0; r < m; ++r) acc[r] = 0.0;
    std::int32_t ind[1] = {0};
    double val[1] = {1.0};
    const spx_svec unit{1, ind, val};
    for (std::int32_t i = 0; i < m; ++i) {
        ind[0] = i;
        if (int rc = lu_ftran_sparse(owner->factor, &work.w, &unit, clk); rc != 0) return rc;
        spx_hvec& w = work.w;
        std::uint64_t touched = 0;
        if (w.count >= 0) {
            for (std::int32_t q = 0; q < w.count; ++q) {
                const std::int32_t k = w.ind[q];
                acc[k] += std::fabs(w.val[k]);
                w.val[k] = 0.0;
            }
            touched = static_cast<std::uint64_t>(w.count);
        } else {
            for (std::int32_t k = 0; k < m; ++k) {
                acc[k] += std::fabs(w.val[k]);
                w.val[k] = 0.0;
            }
            touched = static_cast<std::uint64_t>(m);
        }
        w.count = 0;
        clk_charge(clk, 2 * touched);
        if (int st = lim_check_termination(env); st != 0) return std::abs(st) >= 1000 ? st : ZLMERR_TILIM_CONDITION_NO;
    }
    double norm_inv = 0.0;
    for (std::int32_t r = 0; r < m; ++r) norm_inv = std::fmax(norm_inv, acc[r]);
    clk_charge(clk, static_cast<std::uint64_t>(m));
    *value = norm_b * norm_inv;
    return 0;
}

int qual_mip_kappa(zlmenv* env, zlmlp* lp, int what, double* value) {
    double v[6] = {0, 0, 0, 0, 0, 0};
    int rc = mipprog_kappa_quality(env, lp, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    // A presolved search samples the bases of the presolved problem it ran
    // on, and its statistics stay there.
    if (rc == ZLMERR_NO_KAPPASTATS && lp->presolve != nullptr && lp->presolve->reduced_lp != nullptr &&
        lp_is_mip(lp->presolve->reduced_lp))
        rc = mipprog_kappa_quality(env, lp->presolve->reduced_lp, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    *value = 0.0;
    if (rc != 0) return rc;
    switch (what) {
        case ZLM_KAPPA_STABLE: *value = v[1]; break;
        case ZLM_KAPPA_SUSPICIOUS: *value = v[2]; break;
        case ZLM_KAPPA_UNSTABLE: *value = v[3]; break;
        case ZLM_KAPPA_ILLPOSED: *value = v[4]; break;
        case ZLM_KAPPA_MAX: *value = v[0]; break;
        case ZLM_KAPPA_ATTENTION: *value = v[5]; break;
        default: return ZLMERR_BAD_ARGUMENT;
    }
    return 0;
}

}  // namespace zelmo
