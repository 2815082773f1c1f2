// Primal and dual crossover ahead of the simplex run they feed: the
// superbasis, the two push phases in the method's order, and the basis
// they reach handed to the simplex as the problem's start basis.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "simplex/crossover/crossover_run.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/pricing/ratio_test.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamAdvInd = 1001;

// The nonbasic status a column that is still superbasic takes in a
// basis: its nearer bound, free at zero without bounds.
std::int32_t settle(const spx_basis_state& b, std::int32_t j) {
    const std::int32_t st = b.status[j];
    if (st != kFreeSuper) return st;
    const bool lo = b.lo[j] > -kBoundInf, up = b.up[j] < kBoundInf;
    if (!lo && !up) return kFreeSuper;
    if (!up) return kAtLower;
    if (!lo) return kAtUpper;
    return b.up[j] - b.x[j] > b.x[j] - b.lo[j] ? kAtLower : kAtUpper;
}

// The statuses in the caller's terms: per row basic when its slack, range
// or unit column is basic, at upper when its range column is.
void caller_basis(const zlmlp* lp, const xover_run* r, std::int32_t* cstat, std::int32_t* rstat) {
    const lp_data* d = lp->data;
    const spx_basis_state& b = r->b;
    for (std::int32_t j = 0; j < d->ncols; ++j) cstat[j] = settle(b, j);
    for (std::int32_t i = 0; i < d->nrows; ++i) rstat[i] = kAtLower;
    for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j)
        if (settle(b, j) == kAtUpper) rstat[spx_column_row(lp, j)] = kAtUpper;
    for (std::int32_t p = 0; p < b.m; ++p)
        if (b.head[p] >= d->ncols) rstat[spx_column_row(lp, b.head[p])] = kBasic;
}

// Which feasibility the basis reached has: the basic values against their
// bounds, and the reduced costs of the true costs against the statuses.
// One solve and one pricing pass; 0 or the solve's code.
int judge_basis(zlmlp* lp, xover_run* r) {
    spx_basis_state& b = r->b;
    double pworst = 0.0;
    // A superbasic left inside its bounds is settled on a bound when the
    // basis is handed over, which moves the basic values: no judgement.
    for (std::int32_t j = 0; j < b.n; ++j)
        if (b.status[j] == kFreeSuper && (b.lo[j] > -kBoundInf || b.up[j] < kBoundInf)) pworst = kBoundInf;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t j = b.head[p];
        pworst = std::max({pworst, b.lo[j] - b.xb[p], b.xb[p] - b.up[j]});
        r->cB[p] = r->c[j];
    }
    if (int rc = xover_reprice(lp, r); rc != 0) return rc;
    double dworst = 0.0;
    for (std::int32_t j = 0; j < b.n; ++j) {
        if (b.status[j] == kBasic || b.lo[j] == b.up[j]) continue;
        const double d = r->d[j];
        const bool lo = b.lo[j] > -kBoundInf, up = b.up[j] < kBoundInf;
        if (b.status[j] == kFreeSuper || (!lo && !up)) dworst = std::max(dworst, std::fabs(d));
        else if (b.status[j] == kAtLower) dworst = std::max(dworst, -d);
        else dworst = std::max(dworst, d);
    }
    spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(b.m) + 2 * static_cast<std::uint64_t>(b.n));
    r->counts->judged = 1;
    r->counts->primal_worst = pworst;
    r->counts->dual_worst = dworst;
    return 0;
}

}  // namespace

int xover_before_simplex(zlmenv* env, zlmlp* lp, int method, xover_counts* counts) {
    *counts = xover_counts{};
    // Primal values alone are a start for the simplex, not for crossover,
    // which needs the reduced costs to choose its moves.
    if (param_int(env, kParamAdvInd) == 0 || lp_has_basis(lp) || !lp_has_basis_values(lp) ||
        !lp_has_basis_duals(lp))
        return 0;
    const lp_data* d = lp->data;
    if (d->nrows == 0) return 0;
    const std::int64_t n = d->ncols, m = d->nrows;
    std::int32_t* stat = mem_env_alloc_array<std::int32_t>(env, n + m + 1);
    if (stat == nullptr) return ZLMERR_NO_MEMORY;
    xover_run r{};
    r.counts = counts;
    const bool primal = method == ZLM_ALG_PRIMAL;
    bool drop = false;
    int rc = xover_open(env, lp, &r);
    if (rc == 0) {
        counts->ran = 1;
        xover_say(env, &r, primal ? "\nPrimal crossover.\n" : "\nDual crossover.\n");
        rc = xover_build_superbasis(env, lp, &r);
        // A start the factorization cannot turn into a basis is given up:
        // the simplex starts as if there had been none.
        if (rc != 0) {
            chan_print(env, env->channel[kChanWarning],
                       primal ? "Primal superbasis not built.\n" : "Dual superbasis not built.\n");
            rc = kXoverSkipped;
            drop = true;
        }
    }
    if (rc == 0) rc = primal ? xover_primal_phase(env, lp, &r, true) : xover_dual_phase(env, lp, &r, false, 1);
    // Dual crossover chooses its primal superbasics afresh from the start
    // values once its dual phase has settled the basis.
    if (rc == 0 && r.stopped == 0 && !primal) rc = xover_search_primal_superbasics(env, lp, &r, false);
    if (rc == 0 && r.stopped == 0)
        rc = primal ? xover_dual_phase(env, lp, &r, true, 0) : xover_primal_phase(env, lp, &r, false);
    // The dual simplex starts from statuses alone: the basic columns that
    // the primal phase brought in with a nonzero start reduced cost are
    // taken out again here rather than left to its phase 1. The pass is
    // part of the primal phase's result and has no log of its own.
    if (rc == 0 && r.stopped == 0 && !primal) {
        const int display = r.display;
        r.display = 0;
        rc = xover_dual_phase(env, lp, &r, false, 2);
        r.display = display;
    }
    if (rc == 0 && r.stopped == 0) rc = judge_basis(lp, &r);
    // Pushes that walk into a basis the factor's repairs cannot keep
    // regular leave no basis to hand over, but they settle nothing about
    // the problem either: the simplex starts as if there had been no start
    // (from a barrier point of 5e17 on an unbounded model without scaling,
    // the dual crossover's last pass ended the call in error 1256 where
    // every simplex road from no start finds the ray).
    if (rc == ZLMERR_SINGULAR) {
        chan_print(env, env->channel[kChanWarning],
                   primal ? "Primal crossover basis singular.\n" : "Dual crossover basis singular.\n");
        rc = kXoverSkipped;
        drop = true;
    }
    if (r.stopped == ZLM_STAT_ABORT_USER) counts->stop_status = ZLM_STAT_ABORT_USER;
    if (rc == 0) caller_basis(lp, &r, stat, stat + n);
    xover_close(env, lp, &r);
    if (rc == kXoverSkipped) {
        mem_free_env(env, &stat);
        if (drop) lp_drop_basis(env, lp);
        return 0;
    }
    if (rc == 0) rc = lp_copy_basis_values(env, lp, stat, stat + n, nullptr, nullptr, nullptr, nullptr, 2);
    mem_free_env(env, &stat);
    return rc;
}

void xover_store_counts(zlmlp* lp, const xover_counts* counts) {
    if (counts->ran == 0 || lp->solution == nullptr) return;
    lp->solution->counters[kCntCrossPPush] = counts->primal_push;
    lp->solution->counters[kCntCrossPExch] = counts->primal_exchange;
    lp->solution->counters[kCntCrossDPush] = counts->dual_push;
    lp->solution->counters[kCntCrossDExch] = counts->dual_exchange;
}

}  // namespace zelmo
