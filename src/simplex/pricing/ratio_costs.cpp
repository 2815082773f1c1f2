// Signed costs per column from which both simplex methods recompute reduced
// costs and with which their ratio tests decide whether a column may enter:
// the primal side keeps them in the active pricing record, the dual side in
// its state. A column that cannot enter (basic, fixed out, or temporarily
// excluded) carries kSpxNoEntry.
#include <algorithm>

#include "simplex/spx_kernels.hpp"

namespace zelmo {

// Takes the first record present, in the order devex, full, steep. Null means there is no primal
// state or none of the three records, and the callers then leave the primal side alone.
double* spx_primal_cost_array(const zlmlp* lp) {
    const primal_simplex_state* s = lp->pspx;
    if (s == nullptr) return nullptr;
    if (s->devex != nullptr) return s->devex->h.cost;
    if (s->full != nullptr) return s->full->h.cost;
    if (s->steep != nullptr) return s->steep->h.cost;
    return nullptr;
}

namespace {

// Flags may be absent, in which case the basis status alone decides.
bool blocked(const zlmlp* lp, std::int32_t j) {
    const std::int32_t* flags = spxk::col_flags(lp);
    return lp->solution->vstat[j] == kBasic || (flags != nullptr && flags[j] != 0);
}

// Needs a primal state, which a non-null result of spx_primal_cost_array guarantees. The objective
// plays no part in phase 1, so a column that may enter gets 0. Later a signed cost of 3 stays 3 at
// the lower bound and becomes -3 at the upper one.
double primal_cost(const zlmlp* lp, std::int32_t j) {
    if (blocked(lp, j)) return kSpxNoEntry;
    if (lp->pspx->phase == 1) return 0.0;
    const double c = spxk::signed_cost(lp->data, j);
    return lp->solution->vstat[j] == kAtUpper ? -c : c;
}

// Starts from the stored reduced cost, so dj must be current: with objsense -1 and dj 2 the result
// is -2, or 2 at the upper bound.
double dual_cost(const zlmlp* lp, std::int32_t j) {
    if (blocked(lp, j)) return kSpxNoEntry;
    const double v = static_cast<double>(lp->data->objsense) * lp->dspx->dj[j];
    return lp->solution->vstat[j] == kAtUpper ? -v : v;
}

}  // namespace

// Refreshes one entry on whichever sides keep an array; columns from ncols_slk on lie beyond what
// the fill functions cover and are ignored.
void spx_set_ratio_cost(zlmlp* lp, std::int32_t j) {
    if (j >= lp->data->ncols_slk) return;
    if (double* cost = spx_primal_cost_array(lp); cost != nullptr) cost[j] = primal_cost(lp, j);
    if (lp->dspx != nullptr && lp->dspx->ratio_cost != nullptr) lp->dspx->ratio_cost[j] = dual_cost(lp, j);
}

void spx_fill_primal_costs(zlmlp* lp, detclock* clock) {
    double* cost = spx_primal_cost_array(lp);
    if (cost == nullptr) return;
    const std::int32_t total = lp->data->ncols_slk;
    for (std::int32_t j = 0; j < total; ++j) cost[j] = primal_cost(lp, j);
    spxk::charge(clock, 3 * static_cast<std::uint64_t>(total));
}

void spx_fill_ratio_costs(zlmlp* lp, detclock* clock) {
    dual_simplex_state* s = lp->dspx;
    if (s == nullptr || s->ratio_cost == nullptr) return;
    const std::int32_t total = lp->data->ncols_slk;
    for (std::int32_t j = 0; j < total; ++j) s->ratio_cost[j] = dual_cost(lp, j);
    s->costs_valid = 1;
    spxk::charge(clock, 3 * static_cast<std::uint64_t>(total));
}

void spx_clear_special_flags(zlmlp* lp, detclock* clock) {
    spx_work* w = lp->spx_work;
    const std::int32_t total = lp->data->ncols_slk;
    if (lp->pspx != nullptr && lp->pspx->excluded && w != nullptr) {
        for (std::int32_t j = 0; j < total; ++j) {
            // Other nonzero marks stay in place. The mark is removed before the cost is
            // recomputed, so that the new cost reflects the cleared state.
            if (w->col_work[j] != kColExcluded) continue;
            w->col_work[j] = 0;
            spx_set_ratio_cost(lp, j);
        }
        lp->pspx->excluded = 0;
        spxk::charge(clock, 2 * static_cast<std::uint64_t>(total));
    }
    // Dual marks belong to rows, so no column cost has to follow them.
    dual_simplex_state* ds = lp->dspx;
    if (ds != nullptr && ds->excluded && ds->marks != nullptr) {
        const std::int32_t m = lp->data->nrows;
        for (std::int32_t i = 0; i < m; ++i)
            if (ds->marks[i] == kColExcluded) ds->marks[i] = 0;
        ds->excluded = 0;
        spxk::charge(clock, 2 * static_cast<std::uint64_t>(m));
    }
}

// Computes cost minus y times the column: cost 5, entries 2 and 1 and y equal to 1 in both rows
// give 2, or -2 at the upper bound. The primal state's phase wins when both states exist; phase 1
// drops the cost.
void spx_compute_rc_column(const zlmlp* lp, std::int32_t j, double* out, const double* y, detclock* clock) {
    const lp_data* d = lp->data;
    double v;
    if (j < d->ncols_rng) {
        const std::int32_t phase = lp->pspx != nullptr ? lp->pspx->phase : lp->dspx != nullptr ? lp->dspx->phase : 0;
        v = phase == 1 ? 0.0 : spxk::signed_cost(d, j);
        std::uint64_t ticks = 0;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            const double yi = y[d->matind[p]];
            if (yi == 0.0) continue;
            v -= yi * d->matval[p];
            ticks += 4;
        }
        spxk::charge(clock, ticks);
        if (lp->solution != nullptr && lp->solution->vstat[j] == kAtUpper) v = -v;
    } else {
        // Columns from ncols_rng on have a single entry and no cost: sign -1 and y 4 give 4.
        const std::int32_t k = j - d->ncols_rng;
        v = -d->slack_sign[k] * y[d->slack_rows[k]];
    }
    *out = std::clamp(v, -kSpxHuge, kSpxHuge);
}

}  // namespace zelmo
