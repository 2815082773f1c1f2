// Column exclusions and partial pricing inside a primal run. The run
// borrows the work record's flag array, where every pricing record looks
// for the columns it must pass over: fixed columns, columns the ratio test
// refused for a while, and under partial pricing the sections record's
// kept candidates.
#include "simplex/primal/primal_partial_pricing.hpp"

#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

// Resets p without freeing, so a p still open must be closed first. Any failure past the first
// allocation goes through pspx_partial_close, which copes with a half-filled record.
int pspx_partial_open(zlmenv* env, zlmlp* lp, primal_partial* p, const double* lo, const double* up,
                      bool sections) {
    *p = primal_partial{};
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols_slk;
    if (lp->spx_work == nullptr || lp->spx_work->col_work == nullptr) return ZLMERR_NO_MEMORY;
    p->saved = mem_env_alloc_array<std::int32_t>(env, n);
    p->excluded = mem_env_alloc_array<std::int32_t>(env, n);
    p->until = mem_env_alloc_array<std::int64_t>(env, n);
    // With no columns, null arrays are no failure.
    if ((n > 0 && (p->saved == nullptr || p->excluded == nullptr || p->until == nullptr))) {
        pspx_partial_close(env, lp, p);
        return ZLMERR_NO_MEMORY;
    }
    if (sections) {
        if (int rc = pricing_sections_create(env, lp); rc != 0) {
            pspx_partial_close(env, lp, p);
            return rc;
        }
    }
    p->flags = lp->spx_work->col_work;
    p->n = n;
    for (std::int32_t j = 0; j < n; ++j) {
        p->saved[j] = p->flags[j];
        p->flags[j] = lo[j] == up[j] ? kColFixedOut : 0;
        p->until[j] = 0;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n));
    // Set only once every flag is saved: on the failure paths above open is still false, so the
    // close frees the lists but writes no flags.
    p->open = true;
    return 0;
}

void pspx_partial_close(zlmenv* env, zlmlp* lp, primal_partial* p) {
    pricing_sections_free(env, lp);
    // The reset at the end clears open, so a second close writes no flags back.
    if (p->open)
        for (std::int32_t j = 0; j < p->n; ++j) p->flags[j] = p->saved[j];
    mem_free_env(env, &p->saved);
    mem_free_env(env, &p->excluded);
    mem_free_env(env, &p->until);
    *p = primal_partial{};
}

void pspx_partial_end_sections(zlmenv* env, zlmlp* lp, primal_partial* p) {
    pricing_sections* rec = lp->pspx != nullptr ? lp->pspx->partial : nullptr;
    if (rec != nullptr && p->open) {
        for (std::int32_t k = 0; k < rec->kept; ++k) {
            const std::int32_t j = rec->kept_col[k];
            // A kept column that was excluded meanwhile carries kColExcluded and stays out. This
            // pass needs the record's kept list, so it comes before the free.
            if (j >= 0 && j < p->n && p->flags[j] == kColKept) p->flags[j] = 0;
        }
        clk_charge_env(env, 2 * static_cast<std::uint64_t>(rec->kept));
    }
    pricing_sections_free(env, lp);
}

void pspx_partial_set_costs(zlmlp* lp, const partial_view& v, detclock* clock) {
    pricing_sections* rec = lp->pspx != nullptr ? lp->pspx->partial : nullptr;
    if (rec == nullptr) return;
    const std::int32_t n = lp->data->ncols_rng;
    // Slack columns have no entry here; partial_dj prices them from the duals alone.
    for (std::int32_t j = 0; j < n; ++j) rec->costs[j] = v.phase == 1 ? 0.0 : v.cost[j];
    pspx_partial_mark_stale(rec);
    spxk::charge(clock, static_cast<std::uint64_t>(n));
}

void pspx_partial_dual_step(zlmlp* lp, double* y, const spx_svec* v, double scale, detclock* clock) {
    for (std::int32_t k = 0; k < v->count; ++k) y[v->ind[k]] += scale * v->val[k];
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(v->count));
    // Kept keys were formed from the old y; the mark makes the next selection reprice them.
    if (lp->pspx != nullptr && lp->pspx->partial != nullptr) pspx_partial_mark_stale(lp->pspx->partial);
}

void pspx_partial_exclude(primal_partial* p, std::int32_t j, std::int64_t until) {
    if (j < 0 || j >= p->n) return;
    // A column already excluded is not listed twice, which keeps the list within its n entries.
    if (p->flags[j] != kColExcluded) {
        // A kept column leaves the record's list at its next selection.
        if (p->flags[j] == kColFixedOut) return;
        p->flags[j] = kColExcluded;
        p->excluded[p->count++] = j;
    }
    // The later end wins: after 50, a call with 40 leaves 50 and one with 70 gives 70.
    if (until > p->until[j]) p->until[j] = until;
}

// Compacts the list in place. With columns 4, 7, 9 ending at 10, 30, 20 and now = 20, columns 4
// and 9 come back, 7 moves to the front and 2 is returned. A given released array needs room for
// count entries.
std::int32_t pspx_partial_release(primal_partial* p, std::int64_t now, detclock* clock, std::int32_t* released) {
    std::int32_t k = 0;
    std::int32_t out = 0;
    for (std::int32_t t = 0; t < p->count; ++t) {
        const std::int32_t j = p->excluded[t];
        if (now >= 0 && p->until[j] > now) {
            p->excluded[k++] = j;
            continue;
        }
        if (p->flags[j] == kColExcluded) {
            p->flags[j] = 0;
            if (released != nullptr) released[out] = j;
            ++out;
        }
        // Cleared so that a later, shorter exclusion is not stretched to this old end.
        p->until[j] = 0;
    }
    spxk::charge(clock, static_cast<std::uint64_t>(p->count));
    p->count = k;
    return out;
}

}  // namespace zelmo
