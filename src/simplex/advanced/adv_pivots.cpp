// Ratio tests for variables a caller names and the pivot a caller chooses:
// what a primal step of a nonbasic variable or a dual step of a basic one
// would do, and the basis change itself with either partner left to the
// ratio test.
//
// Directions are those of the variable in the caller's terms: for a
// structural or range column its own value, for a row its activity, which
// moves against a slack column of positive coefficient.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/advanced/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Internal direction of column v for the caller's "down".
int down_direction(const lp_data* d, std::int32_t v) {
    if (v < d->ncols_rng) return -1;
    return spx_adv_logical_coef(d, v) >= 0.0 ? 1 : -1;
}

// An operation that ends early after its set-up still gives back the
// fixed columns the set-up took out: left out, their bounds and the
// right-hand side stay shifted for the next solve. After the closing step
// there is nothing left to give back.
struct release_on_exit {
    zlmenv* env;
    zlmlp* lp;
    ~release_on_exit() { spx_adv_release(env, lp); }
};

int caller_status(int internal) { return internal == kAdvRejected ? ZLMERR_BAD_PIVOT : internal; }

int empty_list(zlmenv* env) {
    chan_print(env, env->channel[kChanWarning], "Variable list empty.\n");
    return 0;
}

// Dual ratio test of the position the context's row was computed for, in
// the caller's direction (-1 down, +1 up) of the variable basic there.
adv_dual_step dual_for_position(adv_ratio_ctx* c, std::int32_t p, int caller_dir) {
    zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    const std::int32_t v = lp->solution->head[p];
    adv_dual_step r = spx_adv_dual_ratio(c, caller_dir * -down_direction(d, v));
    // A reduced cost in scaled terms is d / s_v for a column and r_i d for
    // the logical of row i.
    if (r.status == 0 && lp_is_scaled(lp) && r.step < kSpxHuge)
        r.step = v < d->ncols_rng ? r.step * d->colscale[v] : r.step / d->rowscale[spx_column_row(lp, v)];
    return r;
}

// The penalties are read as proofs (a child whose rise reaches the cutoff
// gap is closed without being solved), so no entry of the row may be left
// out of them. The dual ratio test passes over entries below its pivot
// tolerance, which is right for choosing a pivot but not for a bound: a
// column that can travel 1e9 with a tableau entry of 1e-10 moves the basic
// variable by 0.1 at the price of its reduced cost alone, and its ratio
// can be far below the test's. Every small entry whose column's travel
// makes it count bounds both directions' penalties (its sign, at that
// size, is not to be trusted). In the caller's units, 1e75 without one.
double small_pivot_floor(adv_ratio_ctx* c, std::int32_t p) {
    zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    const std::int32_t* st = lp->solution->vstat;
    constexpr double kSmallPivot = 1e-7;
    constexpr double kTravelMatters = 1e-9;
    double best = kSpxHuge;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        if (st[j] == kBasic || c->dstat[j] == kBasic) continue;
        const double a = std::fabs(c->raw_row[j]);
        if (a == 0.0 || a >= kSmallPivot) continue;
        const double travel = c->wub[j] - c->wlb[j];
        if (a * travel <= kTravelMatters) continue;
        const bool free = c->dstat[j] == kFreeSuper;
        const double dj = free ? std::fabs(c->dj[j]) : std::max(c->dj[j], 0.0);
        best = std::min(best, dj / a);
    }
    if (best < kSpxHuge && lp_is_scaled(lp)) {
        const std::int32_t v = lp->solution->head[p];
        best = v < d->ncols_rng ? best * d->colscale[v] : best / d->rowscale[spx_column_row(lp, v)];
    }
    return best;
}

// A primal step of v in scaled terms, in the caller's: a column moves by
// t / s_v, the logical of row i by r_i t.
double caller_step(const zlmlp* lp, std::int32_t v, double t) {
    const lp_data* d = lp->data;
    if (!lp_is_scaled(lp) || t >= kSpxHuge) return t;
    return v < d->ncols_rng ? t / d->colscale[v] : t * d->rowscale[spx_column_row(lp, v)];
}

// Internal variables of a caller's list, -1 where out of range.
struct index_list {
    zlmenv* env;
    std::int32_t* v = nullptr;
    explicit index_list(zlmenv* e) : env(e) {}
    ~index_list() { mem_free_env(env, &v); }
};

// The partner left open chosen by a ratio test on the installed basis and
// the basis change made: q enters (-1: chosen by the dual test for the
// leaving position r), the variable at position r leaves with status
// stat (-1: chosen by the primal test for q). kAdvRejected when no partner
// can be found or the pair is unfit, ZLMERR_SINGULAR for a pivot element
// that would leave the basis singular.
int pivot_partners(adv_ratio_ctx* c, std::int32_t q, std::int32_t r, std::int32_t leavestat) {
    zlmlp* lp = c->lp;
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const bool both = q >= 0 && r >= 0;
    int rc = 0;
    std::int32_t enter = q;
    std::int32_t stat = leavestat;
    if (q < 0) {
        // The entering variable by the dual ratio test: the leaving
        // variable's bounds decide which sides can be left towards.
        if ((rc = spx_adv_ratio_row(c, r)) != 0) return rc;
        const double l = c->lbB[r], u = c->ubB[r];
        bool to_lower = false, to_upper = false;
        if (u < kInfBound && l <= -kInfBound) {
            to_upper = true;
            stat = kAtUpper;
        } else if (u < kInfBound && u - l < 1e-10) {
            to_lower = to_upper = true;
            stat = kAtLower;
        } else if (u < kInfBound) {
            if (stat == kAtLower) {
                to_lower = true;
            } else {
                to_upper = true;
                stat = kAtUpper;
            }
        } else if (l > -kInfBound) {
            to_lower = true;
            stat = kAtLower;
        } else {
            to_lower = to_upper = true;
            stat = kFreeSuper;
        }
        adv_dual_step lo{kAdvRejected, 0.0, -1}, hi{kAdvRejected, 0.0, -1};
        if (to_lower) lo = spx_adv_dual_ratio(c, -1);
        if (to_upper) hi = spx_adv_dual_ratio(c, 1);
        const bool lo_ok = lo.status == 0 && lo.enter >= 0;
        const bool hi_ok = hi.status == 0 && hi.enter >= 0;
        if (!lo_ok && !hi_ok) return kAdvRejected;
        const bool take_hi = hi_ok && (!lo_ok || hi.step > lo.step);
        enter = take_hi ? hi.enter : lo.enter;
    } else if (r < 0) {
        // The leaving variable by the primal ratio test.
        if ((rc = spx_adv_ratio_ftran(c, q)) != 0) return rc;
        const std::int32_t st = s->vstat[q];
        adv_primal_step up{kAdvRejected, kSpxHuge, kAdvNone, 0}, dn = up;
        if (st == kAtLower || st == kFreeSuper) up = spx_adv_primal_ratio(c, q, 1);
        if (st == kAtUpper || st == kFreeSuper) dn = spx_adv_primal_ratio(c, q, -1);
        const bool up_ok = up.status == 0, dn_ok = dn.status == 0;
        if (!up_ok && !dn_ok) return kAdvRejected;
        const adv_primal_step& pick = up_ok && (!dn_ok || dn.step > up.step) ? up : dn;
        r = pick.position;
        stat = pick.leave_status;
        if (r < 0) {
            // The entering variable reached its own other bound first.
            rc = spx_adv_basis_change(c, -1, stat, q);
            r = kAdvNone;
        }
    }
    if (both) {
        // Both partners given: the leaving variable must be able to
        // rest at the status asked for.
        const double l = c->lbB[r], u = c->ubB[r];
        if ((stat == kAtUpper && u >= kInfBound) || (stat == kAtLower && l <= -kInfBound && u < kInfBound) ||
            stat < kAtLower || stat > kFreeSuper || stat == kBasic)
            return kAdvRejected;
    }
    if (r >= 0 && r != kAdvNone) {
        if (s->head[r] >= d->ncols_rng) stat = kAtLower;
        // A pivot element this small would leave the basis singular.
        if (q < 0) {
            if (std::fabs(c->raw_row[enter]) < 1e-9) return kAdvRejected;
        } else if (both) {
            if ((rc = spx_adv_ratio_ftran(c, enter)) != 0) return rc;
            if (std::fabs(c->col.val[r]) < 1e-9) return ZLMERR_SINGULAR;
        }
        rc = spx_adv_basis_change(c, r, stat, enter);
    }
    return rc;
}

}  // namespace

int spx_pratio(zlmenv* env, zlmlp* lp, std::int32_t* indices, std::int32_t cnt,
               double* downratio, double* upratio, std::int32_t* downleave,
               std::int32_t* upleave, std::int32_t* downleavestatus,
               std::int32_t* upleavestatus, std::int32_t* downstatus, std::int32_t* upstatus) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cnt == 0) return empty_list(env);
    if (downratio == nullptr && upratio == nullptr && downleave == nullptr && upleave == nullptr) return 0;
    if (int rc = spx_prepare_basis_api(env, lp, 1, 0); rc != 0) return rc;
    release_on_exit guard{env, lp};
    // The caller's indices in the simplex space first: a row without a
    // logical gets its unit column before the views are built.
    index_list vars(env);
    vars.v = mem_env_alloc_array<std::int32_t>(env, cnt);
    if (vars.v == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < cnt; ++k)
        vars.v[k] = indices[k] == kAdvNone ? -1 : spx_adv_internal_index(lp, indices[k]);
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(cnt));
    adv_ratio_ctx c;
    if (int rc = spx_adv_ratio_open(env, lp, &c); rc != 0) return rc;
    const lp_data* d = lp->data;
    const bool want_down = downratio || downleave || downleavestatus || downstatus;
    const bool want_up = upratio || upleave || upleavestatus || upstatus;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t v = vars.v[k];
        const bool usable = v >= 0 && lp->solution->vstat[v] != kBasic;
        if (usable)
            if (int rc = spx_adv_ratio_ftran(&c, v); rc != 0) return rc;
        for (int side = 0; side < 2; ++side) {
            const bool down = side == 0;
            if (!(down ? want_down : want_up)) continue;
            adv_primal_step r{kAdvRejected, kSpxHuge, kAdvNone, kAtLower};
            if (usable) r = spx_adv_primal_ratio(&c, v, down ? down_direction(d, v) : -down_direction(d, v));
            std::int32_t leave = kAdvNone;
            if (r.status == 0) leave = r.position < 0 ? indices[k] : spx_adv_api_index(lp, lp->solution->head[r.position]);
            double* ratio = down ? downratio : upratio;
            std::int32_t* lv = down ? downleave : upleave;
            std::int32_t* ls = down ? downleavestatus : upleavestatus;
            std::int32_t* st = down ? downstatus : upstatus;
            if (ratio != nullptr) ratio[k] = r.status == 0 ? caller_step(lp, v, r.step) : r.step;
            if (lv != nullptr) lv[k] = leave;
            if (ls != nullptr) ls[k] = r.status == 0 ? r.leave_status : -1;
            if (st != nullptr) st[k] = caller_status(r.status);
        }
        clk_charge_env(env, 5);
    }
    for (std::int32_t k = 0; k < cnt; ++k)
        if (vars.v[k] >= 0) indices[k] = spx_adv_api_index(lp, vars.v[k]);
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(cnt));
    spx_adv_ratio_close(&c);
    return spx_adv_finish(env, lp, kAlgPivot);
}

int spx_dratio(zlmenv* env, zlmlp* lp, std::int32_t* indices, std::int32_t cnt,
               double* downratio, double* upratio, std::int32_t* downenter,
               std::int32_t* upenter, std::int32_t* downstatus, std::int32_t* upstatus) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cnt == 0) return empty_list(env);
    if (downratio == nullptr && upratio == nullptr && downenter == nullptr && upenter == nullptr) return 0;
    if (int rc = spx_prepare_basis_api(env, lp, 0, 1); rc != 0) return rc;
    release_on_exit guard{env, lp};
    adv_ratio_ctx c;
    if (int rc = spx_adv_ratio_open(env, lp, &c); rc != 0) return rc;
    const lp_data* d = lp->data;
    // Basis position of every current column, so that a long list costs no
    // search per entry.
    index_list where(env);
    where.v = mem_env_alloc_array<std::int32_t>(env, d->ncols_cur);
    if (where.v == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) where.v[j] = -1;
    for (std::int32_t k = 0; k < d->nrows; ++k) where.v[lp->solution->head[k]] = k;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(cnt) + 2 * static_cast<std::uint64_t>(d->nrows));
    const bool want_down = downratio || downenter || downstatus;
    const bool want_up = upratio || upenter || upstatus;
    for (std::int32_t k = 0; k < cnt; ++k) {
        // A row without a logical column has nothing basic to test: it is
        // looked up, never given a new column (the views are sized).
        const std::int32_t api = indices[k];
        std::int32_t v = -1;
        if (api >= 0 && api < d->ncols) v = api;
        else if (api < 0 && api >= -d->nrows) v = spx_row_column_find(lp, -1 - api, nullptr);
        const std::int32_t p = v >= 0 ? where.v[v] : -1;
        if (p >= 0)
            if (int rc = spx_adv_ratio_row(&c, p); rc != 0) return rc;
        for (int side = 0; side < 2; ++side) {
            const bool down = side == 0;
            if (!(down ? want_down : want_up)) continue;
            adv_dual_step r{kAdvRejected, kSpxHuge, -1};
            if (p >= 0) r = dual_for_position(&c, p, down ? -1 : 1);
            double* ratio = down ? downratio : upratio;
            std::int32_t* en = down ? downenter : upenter;
            std::int32_t* st = down ? downstatus : upstatus;
            if (ratio != nullptr) ratio[k] = r.step;
            if (en != nullptr) en[k] = r.enter >= 0 ? spx_adv_api_index(lp, r.enter) : kAdvNone;
            if (st != nullptr) st[k] = caller_status(r.status);
        }
        if (v >= 0) indices[k] = spx_adv_api_index(lp, v);
        clk_charge_env(env, 5 + 4);
    }
    spx_adv_ratio_close(&c);
    return spx_adv_finish(env, lp, kAlgPivot);
}

int spx_leave_penalties(zlmenv* env, zlmlp* lp, const std::int32_t* positions, std::int32_t count, double* down,
                        double* up) {
    for (std::int32_t k = 0; k < count; ++k) down[k] = up[k] = 0.0;
    if (count <= 0) return 0;
    const std::int32_t m = lp->data->nrows;
    // The set-up may refactor: the positions are carried through it as
    // the variables basic there.
    index_list vars(env);
    vars.v = mem_env_alloc_array<std::int32_t>(env, count);
    if (vars.v == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < count; ++k)
        vars.v[k] = positions[k] >= 0 && positions[k] < m ? lp->solution->head[positions[k]] : -1;
    const std::int32_t method = lp->solution->method;
    if (int rc = spx_prepare_basis_api(env, lp, 0, 1); rc != 0) return rc;
    release_on_exit guard{env, lp};
    adv_ratio_ctx c;
    if (int rc = spx_adv_ratio_open(env, lp, &c); rc != 0) return rc;
    for (std::int32_t k = 0; k < count; ++k) {
        // A row costs a solve with the factor: a long list (every
        // fractional basic column of a large root) is the work of many
        // pivots, so a limit or a stop ends it early. The entries not
        // reached keep 0, the weakest penalty there is, and the call
        // succeeds: the caller's own check sees the stop.
        if (k > 0 && lim_check_termination(env) != 0) break;
        std::int32_t p = positions[k];
        if (p < 0 || p >= m) continue;
        if (lp->solution->head[p] != vars.v[k]) {
            p = -1;
            for (std::int32_t i = 0; i < m && p < 0; ++i)
                if (lp->solution->head[i] == vars.v[k]) p = i;
            if (p < 0) continue;
        }
        if (int rc = spx_adv_ratio_row(&c, p); rc != 0) return rc;
        // The dual test of the row is in the entering side's terms: the
        // test of direction +1 prices the basic variable's fall.
        const double floor = small_pivot_floor(&c, p);
        down[k] = std::min(dual_for_position(&c, p, 1).step, floor);
        up[k] = std::min(dual_for_position(&c, p, -1).step, floor);
        clk_charge_env(env, 9 + 2 * static_cast<std::uint64_t>(lp->data->ncols_cur));
    }
    // No pivot was made: the closing step's duals are the ones the rows'
    // tests priced with.
    const int rc = spx_adv_finish_same_basis(env, lp, method, &c);
    spx_adv_ratio_close(&c);
    return rc;
}

int spx_mdleave(zlmenv* env, zlmlp* lp, const std::int32_t* indices, std::int32_t cnt,
                double* downratio, double* upratio) {
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return empty_list(env);
    if (indices == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_prepare_basis(env, lp, 0, 1); rc != 0) return rc;
    const lp_data* d = lp->data;
    adv_ratio_ctx c;
    if (int rc = spx_adv_ratio_open(env, lp, &c); rc != 0) return rc;
    index_list where(env);
    where.v = mem_env_alloc_array<std::int32_t>(env, d->ncols);
    if (where.v == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < d->ncols; ++j) where.v[j] = -1;
    for (std::int32_t k = 0; k < d->nrows; ++k)
        if (lp->solution->head[k] < d->ncols) where.v[lp->solution->head[k]] = k;
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols) + static_cast<std::uint64_t>(d->nrows));
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t j = indices[k];
        if (j < 0 || j >= d->ncols) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(j));
        const std::int32_t p = where.v[j];
        if (p < 0) return ZLMERR_INDEX_NOT_BASIC;
        if (int rc = spx_adv_ratio_row(&c, p); rc != 0) return rc;
        if (downratio != nullptr) downratio[k] = dual_for_position(&c, p, -1).step;
        if (upratio != nullptr) upratio[k] = dual_for_position(&c, p, 1).step;
        clk_charge_env(env, 2 + 5);
    }
    return 0;
}

int spx_pivot_api(zlmenv* env, zlmlp* lp, std::int32_t jenter, std::int32_t jleave,
                  std::int32_t leavestat) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    if (int rc = spx_prepare_basis_api(env, lp, 1, 1); rc != 0) return rc;
    release_on_exit guard{env, lp};
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    auto in_range = [&](std::int32_t j) { return j == kAdvNone || (j >= -m && j < n); };
    if ((jenter == kAdvNone && jleave == kAdvNone) || !in_range(jenter) || !in_range(jleave))
        return ZLMERR_BAD_PIVOT;
    const std::int32_t q = jenter == kAdvNone ? -1 : spx_adv_internal_index(lp, jenter);
    const std::int32_t out = jleave == kAdvNone ? -1 : spx_adv_internal_index(lp, jleave);
    if ((jenter != kAdvNone && q < 0) || (jleave != kAdvNone && out < 0)) return ZLMERR_NO_MEMORY;
    lp_solution* s = lp->solution;
    if (q >= 0 && s->vstat[q] == kBasic) return ZLMERR_BAD_PIVOT;
    lp->status = ZLM_STAT_ABORT_USER;
    s->pfeas = 0;
    s->dfeas = 0;
    adv_ratio_ctx c;
    if (int rc = spx_adv_ratio_open(env, lp, &c); rc != 0) return rc;

    int rc = 0;
    if (q >= 0 && q == out) {
        // A bound move of a nonbasic variable.
        const double l = c.wlb[q], u = c.wub[q];
        const bool logical = q >= d->ncols_rng;
        if ((logical && leavestat != kAtLower) || (leavestat != kAtLower && leavestat != kAtUpper && leavestat != kFreeSuper) ||
            (leavestat == kAtLower && l <= -kInfBound) || (leavestat == kAtUpper && u >= kInfBound))
            return ZLMERR_BAD_PIVOT;
        if (leavestat != s->vstat[q]) rc = spx_adv_basis_change(&c, -1, leavestat, q);
    } else {
        // The leaving variable is looked up in the head.
        std::int32_t r = out >= 0 ? spx_adv_position(lp, out) : -1;
        if (out >= 0) clk_charge_env(env, static_cast<std::uint64_t>(m));
        if (out >= 0 && r < 0) return ZLMERR_BAD_PIVOT;
        rc = pivot_partners(&c, q, r, leavestat);
    }
    spx_adv_ratio_close(&c);
    clk_charge_env(env, 1);
    const int fin = spx_adv_finish(env, lp, kAlgPivot);
    if (rc == 0) rc = fin;
    if (rc == kAdvRejected) rc = ZLMERR_BAD_PIVOT;
    if (rc == kLuSingularRepaired) rc = ZLMERR_SINGULAR;
    return rc;
}

int spx_pivot_internal(zlmenv* env, zlmlp* lp, std::int32_t enter, std::int32_t leave_pos,
                       std::int32_t leavestat) {
    if (enter == kAdvNone && leave_pos == kAdvNone) return kAdvRejected;
    const std::int32_t q = enter == kAdvNone ? -1 : enter;
    const std::int32_t r = leave_pos == kAdvNone ? -1 : leave_pos;
    const lp_data* d = lp->data;
    if (q >= d->ncols_cur || r >= d->nrows || (q >= 0 && lp->solution->vstat[q] == kBasic)) return kAdvRejected;
    adv_ratio_ctx c;
    if (int rc = spx_adv_ratio_open(env, lp, &c); rc != 0) return rc;
    const int rc = pivot_partners(&c, q, r, leavestat);
    clk_charge_env(env, 1);
    return rc;
}

}  // namespace zelmo
