// Partial pricing inside a primal run. The sections record keys its
// candidates by reduced costs it forms itself from the duals; the run
// checks the column it returns against the bounds and the exact reduced
// cost, since a few columns (degenerate at a bound that moved, rejected by
// the ratio test) are not the record's to know about.
#include "simplex/primal_partial_pricing.hpp"

#include "simplex/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

// Keeps a sections record supplied with the costs, duals and column flags of a primal run, and
// turns its proposals into an entering column. pspx_partial_open comes first;
// pspx_partial_set_costs and pspx_partial_dual_step then mark the record stale whenever costs or
// duals move. pspx_partial_choose loops over proposals, checks each against bounds and exact
// reduced cost, and excludes the refused ones through the same flags the record reads.
// pspx_partial_release hands excluded columns back once their iteration has come.
int pspx_partial_open(zlmenv* env, zlmlp* lp, primal_partial* p, const double* lo, const double* up) {
    *p = primal_partial{};
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols_rng + d->rowcap + 1;
    p->flags = mem_env_alloc_array<std::int32_t>(env, n);
    p->excluded = mem_env_alloc_array<std::int32_t>(env, n);
    p->until = mem_env_alloc_array<std::int64_t>(env, n);
    // The struct was zeroed first, so on a partial failure pspx_partial_close finds null, not
    // garbage, for an array that was not obtained.
    if (p->flags == nullptr || p->excluded == nullptr || p->until == nullptr) {
        pspx_partial_close(env, lp, p);
        return ZLMERR_NO_MEMORY;
    }
    p->n = n;
    if (int rc = pricing_sections_create(env, lp); rc != 0) {
        pspx_partial_close(env, lp, p);
        return rc;
    }
    for (std::int32_t j = 0; j < n; ++j) p->flags[j] = j < d->ncols_cur && lo[j] == up[j] ? kColFixedOut : 0;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    p->open = true;
    return 0;
}

void pspx_partial_close(zlmenv* env, zlmlp* lp, primal_partial* p) {
    pricing_sections_free(env, lp);
    mem_free_env(env, &p->flags);
    mem_free_env(env, &p->excluded);
    mem_free_env(env, &p->until);
    *p = primal_partial{};
}

void pspx_partial_set_costs(zlmlp* lp, const partial_view& v) {
    pricing_sections* rec = lp->pspx != nullptr ? lp->pspx->partial : nullptr;
    if (rec == nullptr) return;
    const std::int32_t n = lp->data->ncols_rng;
    // Phase 1 prices columns as -y^T a_j, so the record's costs are zeroed and not taken from
    // v.cost.
    for (std::int32_t j = 0; j < n; ++j) rec->costs[j] = v.phase == 1 ? 0.0 : v.cost[j];
    pspx_partial_mark_stale(rec);
    spxk::charge(clk_current(lp->env), static_cast<std::uint64_t>(n));
}

void pspx_partial_dual_step(zlmlp* lp, double* y, const spx_svec* v, double scale, detclock* clock) {
    for (std::int32_t k = 0; k < v->count; ++k) y[v->ind[k]] += scale * v->val[k];
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(v->count));
    if (lp->pspx != nullptr && lp->pspx->partial != nullptr) pspx_partial_mark_stale(lp->pspx->partial);
}

void pspx_partial_exclude(primal_partial* p, std::int32_t j, std::int64_t until) {
    if (j < 0 || j >= p->n) return;
    // A column already flagged is not listed again, so excluded holds no duplicates and count
    // stays within its n slots.
    if (p->flags[j] != kColExcluded) {
        // A kept column leaves the record's list at its next selection.
        if (p->flags[j] == kColFixedOut) return;
        p->flags[j] = kColExcluded;
        p->excluded[p->count++] = j;
    }
    // An exclusion is only ever lengthened: with until[j] at 12, a call asking for 9 leaves 12.
    if (until > p->until[j]) p->until[j] = until;
}

void pspx_partial_release(primal_partial* p, std::int64_t now, detclock* clock) {
    std::int32_t k = 0;
    for (std::int32_t t = 0; t < p->count; ++t) {
        const std::int32_t j = p->excluded[t];
        // Due means until <= now: a column refused at iteration 7 carries until 8, stays for now =
        // 7 and returns for now = 8. Survivors are packed to the front in place, as k never passes
        // t.
        if (now >= 0 && p->until[j] > now) {
            p->excluded[k++] = j;
            continue;
        }
        if (p->flags[j] == kColExcluded) p->flags[j] = 0;
        p->until[j] = 0;
    }
    spxk::charge(clock, static_cast<std::uint64_t>(p->count));
    p->count = k;
}

std::int32_t pspx_partial_choose(zlmenv* env, zlmlp* lp, primal_partial* p, const partial_view& v, double tol,
                                 std::int64_t iteration, int* dir, double* dj) {
    pricing_sections* rec = lp->pspx != nullptr ? lp->pspx->partial : nullptr;
    if (rec == nullptr) return -1;
    detclock* clock = clk_current(env);
    lp_solution* sol = lp->solution;
    double* const pi = sol->pi;
    // The selection reads duals through the solution, so pi is pointed at the run's duals
    // meanwhile. Both ways out of the loop reach the restore below; a return added inside it would
    // leave pi redirected.
    sol->pi = v.y;
    std::int32_t q = -1;
    // Every refusal leaves a column out, so the loop ends within the columns.
    for (std::int32_t tries = 0; tries <= p->n; ++tries) {
        const std::int32_t j = pspx_partial_select(rec, lp, p->flags, nullptr, clock, tol);
        if (j < 0) break;
        spx_svec col;
        spx_get_column(lp, j, &col);
        double s = v.phase == 1 ? 0.0 : v.cost[j];
        for (std::int32_t k = 0; k < col.count; ++k) s -= v.y[col.ind[k]] * col.val[k];
        spxk::charge(clock, 2 * static_cast<std::uint64_t>(col.count) + 4);
        const std::int32_t st = v.status[j];
        // A column must also have room to move. With cost 3, dual 2 and coefficient 2, s = 3 - 4 =
        // -1, so increasing pays, but only from a value strictly below its upper bound.
        if (s < -tol && (st == kAtLower || st == kFreeSuper) && v.up[j] > v.x[j]) {
            *dir = kDirIncrease;
        } else if (s > tol && (st == kAtUpper || st == kFreeSuper) && v.lo[j] < v.x[j]) {
            *dir = kDirDecrease;
        } else {
            pspx_partial_exclude(p, j, iteration + 1);
            continue;
        }
        *dj = s;
        q = j;
        break;
    }
    sol->pi = pi;
    return q;
}

}  // namespace zelmo
