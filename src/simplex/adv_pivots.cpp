// Ratio tests for variables a caller names and the pivot a caller chooses:
// what a primal step of a nonbasic variable or a dual step of a basic one
// would do, and the basis change itself with either partner left to the
// ratio test.
//
// Directions are those of the variable in the caller's terms: for a
// structural or range column its own value, for a row its activity, which
// moves against a slack column of positive coefficient.
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "lu/lu.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Internal direction of column v for the caller's "down".
int down_direction(const lp_data* d, std::int32_t v) {
    // The value of such a column is what the caller means, so down is simply -1.
    if (v < d->ncols_rng) return -1;
    // In x + s = 10 the activity x falls from 8 to 7 as s rises from 2 to 3, so down is +1 for the
    // slack. With a negative coefficient both fall together and down is -1.
    return spx_adv_logical_coef(d, v) >= 0.0 ? 1 : -1;
}

// kAdvRejected is an internal code and must not reach the caller; other codes, 0 included, pass
// unchanged.
int caller_status(int internal) { return internal == kAdvRejected ? ZLMERR_BAD_PIVOT : internal; }

int empty_list(zlmenv* env) {
    chan_print(env, env->channel[kChanWarning], "Variable list empty.\n");
    return 0;
}

// Work arrays of one call: a column or row of the basis inverse by
// position, the pivot row over the current columns, the reduced costs.
struct adv_arrays {
    // Has no initial value. The destructor frees through it, so open must be called on every
    // object, and it sets this before it allocates.
    zlmenv* env;
    double* alpha = nullptr;
    double* row = nullptr;
    double* dj = nullptr;
    // alpha is indexed by basis position, row and dj by current column. The latter two are sized
    // by ncols_cur at this moment, so a column added later would lie past their end. After a
    // failure the destructor releases what was obtained.
    int open(zlmenv* e, const lp_data* d) {
        env = e;
        alpha = mem_env_alloc_array<double>(e, d->nrows);
        row = mem_env_alloc_array<double>(e, d->ncols_cur);
        dj = mem_env_alloc_array<double>(e, d->ncols_cur);
        return alpha == nullptr || row == nullptr || dj == nullptr ? ZLMERR_NO_MEMORY : 0;
    }
    // Lets the callers return from any point after open without freeing these arrays themselves.
    ~adv_arrays() {
        mem_free_env(env, &alpha);
        mem_free_env(env, &row);
        mem_free_env(env, &dj);
    }
};

// Dual ratio test of position p in the caller's direction (-1 down, +1 up).
adv_dual_step dual_for_position(zlmenv* env, zlmlp* lp, std::int32_t p, int caller_dir,
                                adv_arrays* w) {
    // w->row must already hold the pivot row of position p and w->dj the current reduced costs;
    // this function computes neither.
    const lp_data* d = lp->data;
    // Turns the caller's direction into the internal one. For a structural column, down gives -1 *
    // 1 = -1; for a slack of positive coefficient, down gives -1 * -1 = +1.
    const int dir = caller_dir * -down_direction(d, lp->solution->head[p]);
    adv_dual_step r = spx_adv_dual_test(env, lp, p, dir, w->row, w->dj);
    const std::int32_t v = lp->solution->head[p];
    // A reduced cost in scaled terms is d / s_v for a column and r_i d for
    // the logical of row i.
    if (r.status == 0 && lp_is_scaled(lp) && r.step < kSpxHuge)
        r.step = v < d->ncols_rng ? r.step * d->colscale[v] : r.step / d->rowscale[spx_column_row(lp, v)];
    return r;
}

// A primal step of v in scaled terms, in the caller's: a column moves by
// t / s_v, the logical of row i by r_i t.
double caller_step(const zlmlp* lp, std::int32_t v, double t) {
    const lp_data* d = lp->data;
    // A huge step stands for no limit and has to stay recognizable, so it is not scaled. Otherwise
    // a step of 6 becomes 3 for a column of scale 2, and 12 for the logical of a row of scale 2.
    if (!lp_is_scaled(lp) || t >= kSpxHuge) return t;
    return v < d->ncols_rng ? t / d->colscale[v] : t * d->rowscale[spx_column_row(lp, v)];
}

}  // namespace

// Tests each listed variable without changing the basis. An entry that is basic or cannot be
// resolved does not stop the call: it gets a huge ratio, no leaving variable and a bad pivot
// status, and the next entry follows.
int spx_pratio(zlmenv* env, zlmlp* lp, std::int32_t* indices, std::int32_t cnt,
               double* downratio, double* upratio, std::int32_t* downleave,
               std::int32_t* upleave, std::int32_t* downleavestatus,
               std::int32_t* upleavestatus, std::int32_t* downstatus, std::int32_t* upstatus) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cnt == 0) return empty_list(env);
    if (downratio == nullptr && upratio == nullptr && downleave == nullptr && upleave == nullptr) return 0;
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    const lp_data* d = lp->data;
    adv_arrays w;
    if (int rc = w.open(env, d); rc != 0) return rc;
    // A side is tested only if at least one of its outputs was asked for.
    const bool want_down = downratio || downleave || downleavestatus || downstatus;
    const bool want_up = upratio || upleave || upleavestatus || upstatus;
    for (std::int32_t k = 0; k < cnt; ++k) {
        const std::int32_t api = indices[k];
        const std::int32_t v = api == kAdvNone ? -1 : spx_adv_internal_index(lp, api);
        const bool usable = v >= 0 && lp->solution->vstat[v] != kBasic;
        // The direction is a separate argument of the ratio test, so one column solve serves both
        // sides.
        if (usable)
            if (int rc = spx_adv_ftran_column(env, lp, v, w.alpha); rc != 0) return rc;
        for (int side = 0; side < 2; ++side) {
            const bool down = side == 0;
            if (!(down ? want_down : want_up)) continue;
            adv_primal_step r{kAdvRejected, kSpxHuge, kAdvNone, kAtLower};
            if (usable) {
                const int dir = down ? down_direction(d, v) : -down_direction(d, v);
                r = spx_adv_primal_test(env, lp, v, dir, w.alpha, nullptr);
            }
            std::int32_t leave = kAdvNone;
            // Success with a negative position means that no basic variable blocks first: the
            // variable itself is reported as the one that stops the step.
            if (r.status == 0) leave = r.position < 0 ? api : spx_adv_api_index(lp, lp->solution->head[r.position]);
            double* ratio = down ? downratio : upratio;
            std::int32_t* lv = down ? downleave : upleave;
            std::int32_t* ls = down ? downleavestatus : upleavestatus;
            std::int32_t* st = down ? downstatus : upstatus;
            // After a failure v may be -1, which caller_step would use as an index, so the step is
            // then stored as it is.
            if (ratio != nullptr) ratio[k] = r.status == 0 ? caller_step(lp, v, r.step) : r.step;
            if (lv != nullptr) lv[k] = leave;
            if (ls != nullptr) ls[k] = r.status == 0 ? r.leave_status : -1;
            if (st != nullptr) st[k] = caller_status(r.status);
        }
        // The caller's list is written back in the form spx_adv_api_index gives; entries that
        // could not be resolved keep their value.
        if (v >= 0) indices[k] = spx_adv_api_index(lp, v);
        clk_charge_env(env, 12);
    }
    return spx_adv_finish(env, lp, kAlgPivot);
}

// Dual counterpart of spx_pratio: here the listed variables must be basic, and one that is not
// gets the rejected result while the call goes on.
int spx_dratio(zlmenv* env, zlmlp* lp, std::int32_t* indices, std::int32_t cnt,
               double* downratio, double* upratio, std::int32_t* downenter,
               std::int32_t* upenter, std::int32_t* downstatus, std::int32_t* upstatus) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (cnt == 0) return empty_list(env);
    if (downratio == nullptr && upratio == nullptr && downenter == nullptr && upenter == nullptr) return 0;
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    const lp_data* d = lp->data;
    adv_arrays w;
    if (int rc = w.open(env, d); rc != 0) return rc;
    // The basis stays the same throughout the list, so one set of reduced costs serves all
    // entries.
    if (int rc = spx_adv_duals(env, lp, nullptr, w.dj); rc != 0) return rc;
    // Basis position of every current column, so that a long list costs no
    // search per entry.
    std::int32_t* where = mem_env_alloc_array<std::int32_t>(env, d->ncols_cur);
    if (where == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) where[j] = -1;
    // With head = {4, 1} this gives where[4] = 0 and where[1] = 1; the -1 left elsewhere marks a
    // nonbasic column.
    for (std::int32_t k = 0; k < d->nrows; ++k) where[lp->solution->head[k]] = k;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(d->ncols_cur) + 2 * static_cast<std::uint64_t>(d->nrows));
    const bool want_down = downratio || downenter || downstatus;
    const bool want_up = upratio || upenter || upstatus;
    for (std::int32_t k = 0; k < cnt; ++k) {
        // A row without a logical column has nothing basic to test: it is
        // looked up, never given a new column (the work arrays are sized).
        const std::int32_t api = indices[k];
        std::int32_t v = -1;
        // Rows are coded as -1 - i, so -3 names row 2. An index outside both ranges leaves v at -1
        // and ends up as a rejected entry.
        if (api >= 0 && api < d->ncols) v = api;
        else if (api < 0 && api >= -d->nrows) v = spx_row_column_find(lp, -1 - api, nullptr);
        const std::int32_t p = v >= 0 ? where[v] : -1;
        if (p >= 0)
            if (int rc = spx_adv_btran_row(env, lp, p, w.alpha, w.row); rc != 0) {
                mem_free_env(env, &where);
                return rc;
            }
        for (int side = 0; side < 2; ++side) {
            const bool down = side == 0;
            if (!(down ? want_down : want_up)) continue;
            adv_dual_step r{kAdvRejected, kSpxHuge, -1};
            if (p >= 0) r = dual_for_position(env, lp, p, down ? -1 : 1, &w);
            double* ratio = down ? downratio : upratio;
            std::int32_t* en = down ? downenter : upenter;
            std::int32_t* st = down ? downstatus : upstatus;
            if (ratio != nullptr) ratio[k] = r.step;
            if (en != nullptr) en[k] = r.enter >= 0 ? spx_adv_api_index(lp, r.enter) : kAdvNone;
            if (st != nullptr) st[k] = caller_status(r.status);
        }
        if (v >= 0) indices[k] = spx_adv_api_index(lp, v);
        clk_charge_env(env, 10);
    }
    mem_free_env(env, &where);
    return spx_adv_finish(env, lp, kAlgPivot);
}

// Takes structural columns only and is stricter than spx_dratio: the first index that is out of
// range or not basic ends the call with an error, while ratios stored for earlier entries remain.
int spx_mdleave(zlmenv* env, zlmlp* lp, const std::int32_t* indices, std::int32_t cnt,
                double* downratio, double* upratio) {
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (cnt == 0) return empty_list(env);
    if (indices == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    const lp_data* d = lp->data;
    adv_arrays w;
    if (int rc = w.open(env, d); rc != 0) return rc;
    if (int rc = spx_adv_duals(env, lp, nullptr, w.dj); rc != 0) return rc;
    std::int32_t* where = mem_env_alloc_array<std::int32_t>(env, d->ncols);
    if (where == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < d->ncols; ++j) where[j] = -1;
    // Logicals in the basis are left out because the map has only ncols entries.
    for (std::int32_t k = 0; k < d->nrows; ++k)
        if (lp->solution->head[k] < d->ncols) where[lp->solution->head[k]] = k;
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols) + static_cast<std::uint64_t>(d->nrows));
    int rc = 0;
    for (std::int32_t k = 0; k < cnt && rc == 0; ++k) {
        const std::int32_t j = indices[k];
        if (j < 0 || j >= d->ncols) {
            rc = err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(j));
            break;
        }
        const std::int32_t p = where[j];
        if (p < 0) {
            rc = ZLMERR_INDEX_NOT_BASIC;
            break;
        }
        if ((rc = spx_adv_btran_row(env, lp, p, w.alpha, w.row)) != 0) break;
        if (downratio != nullptr) downratio[k] = dual_for_position(env, lp, p, -1, &w).step;
        if (upratio != nullptr) upratio[k] = dual_for_position(env, lp, p, 1, &w).step;
        clk_charge_env(env, 2);
    }
    mem_free_env(env, &where);
    return rc;
}

// Either partner may be kAdvNone, and then a ratio test supplies it. The same variable in both
// places asks for a move between its bounds. In each case the work ends in one spx_adv_exchange.
int spx_pivot_api(zlmenv* env, zlmlp* lp, std::int32_t jenter, std::int32_t jleave,
                  std::int32_t leavestat) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    if (int rc = spx_adv_install(env, lp, kAdvOperate); rc != 0) return rc;
    lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    // With 3 rows and 5 columns the valid indices are -3..4, besides kAdvNone.
    auto in_range = [&](std::int32_t j) { return j == kAdvNone || (j >= -m && j < n); };
    if ((jenter == kAdvNone && jleave == kAdvNone) || !in_range(jenter) || !in_range(jleave))
        return ZLMERR_BAD_PIVOT;
    const std::int32_t q = jenter == kAdvNone ? -1 : spx_adv_internal_index(lp, jenter);
    const std::int32_t out = jleave == kAdvNone ? -1 : spx_adv_internal_index(lp, jleave);
    // A negative internal index is normal for a partner left open, but for one that was named it
    // means the lookup failed.
    if ((jenter != kAdvNone && q < 0) || (jleave != kAdvNone && out < 0)) return ZLMERR_NO_MEMORY;
    lp_solution* s = lp->solution;
    if (q >= 0 && s->vstat[q] == kBasic) return ZLMERR_BAD_PIVOT;
    // The old status and feasibility flags describe a basis that is about to change. They are
    // dropped before any pivot work, and no return below restores them.
    lp->status = ZLM_STAT_ABORT_USER;
    s->pfeas = 0;
    s->dfeas = 0;

    int rc = 0;
    if (q >= 0 && q == out) {
        // A bound move of a nonbasic variable.
        double l, u;
        spx_adv_bounds(d, q, &l, &u);
        const bool logical = q >= d->ncols_rng;
        // A logical can rest only at its lower bound; other variables need a finite bound on the
        // side asked for. A column with bounds 0..infinity can go to lower but not to upper.
        if ((logical && leavestat != kAtLower) || (leavestat != kAtLower && leavestat != kAtUpper && leavestat != kFreeSuper) ||
            (leavestat == kAtLower && l <= -kInfBound) || (leavestat == kAtUpper && u >= kInfBound))
            return ZLMERR_BAD_PIVOT;
        // A variable already at the wanted status needs no exchange, and the call succeeds.
        if (leavestat != s->vstat[q]) rc = spx_adv_exchange(env, lp, -1, leavestat, q);
    } else {
        std::int32_t r = out >= 0 ? spx_adv_position(lp, out) : -1;
        // A named leaving variable has to be basic. From here on r is -1 only when the choice was
        // left to the ratio test.
        if (out >= 0 && r < 0) return ZLMERR_BAD_PIVOT;
        adv_arrays w;
        // Opened after both indices were resolved, so that row and dj cover any column the lookup
        // may have added.
        if ((rc = w.open(env, d)) != 0) return rc;
        std::int32_t enter = q;
        std::int32_t stat = leavestat;
        if (q < 0) {
            // The entering variable by the dual ratio test: the leaving
            // variable's bounds decide which sides can be left towards.
            if ((rc = spx_adv_duals(env, lp, nullptr, w.dj)) != 0) return rc;
            // The position is valid here: without an entering variable a leaving one must have
            // been named, and it was found basic above.
            if ((rc = spx_adv_btran_row(env, lp, r, w.alpha, w.row)) != 0) return rc;
            double l, u;
            spx_adv_bounds(d, out, &l, &u);
            bool to_lower = false, to_upper = false;
            // Only the upper bound is finite, so the variable can leave towards that side alone,
            // whatever status the caller passed.
            if (u < kInfBound && l <= -kInfBound) {
                to_upper = true;
                stat = kAtUpper;
            } else if (u < kInfBound && u - l < 1e-10) {
                // Fixed: both directions end at the same value, so both are tried and the lower
                // status fits either.
                to_lower = to_upper = true;
                stat = kAtLower;
            } else if (u < kInfBound) {
                // Both bounds are finite and differ, so the caller decides: kAtLower tests the
                // downward side, and any other status is taken as upper.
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
            // These are internal directions of the variable itself, down towards its lower bound
            // and up towards its upper one, so no conversion by down_direction takes place.
            if (to_lower) lo = spx_adv_dual_test(env, lp, r, -1, w.row, w.dj);
            if (to_upper) hi = spx_adv_dual_test(env, lp, r, 1, w.row, w.dj);
            const bool lo_ok = lo.status == 0 && lo.enter >= 0;
            const bool hi_ok = hi.status == 0 && hi.enter >= 0;
            if (!lo_ok && !hi_ok) return ZLMERR_BAD_PIVOT;
            // If both sides succeed the longer dual step wins, and a tie goes to the lower side:
            // steps 2 and 3 take the upper side, 3 and 3 the lower.
            const bool take_hi = hi_ok && (!lo_ok || hi.step > lo.step);
            enter = take_hi ? hi.enter : lo.enter;
        } else if (r < 0) {
            // The leaving variable by the primal ratio test.
            if ((rc = spx_adv_ftran_column(env, lp, q, w.alpha)) != 0) return rc;
            const std::int32_t st = s->vstat[q];
            // Both start as rejected, so a side that is not tested cannot be chosen.
            adv_primal_step up{kAdvRejected, kSpxHuge, kAdvNone, 0}, dn = up;
            // A variable at a bound can only move away from it; a free one is tried both ways.
            if (st == kAtLower || st == kFreeSuper) up = spx_adv_primal_test(env, lp, q, 1, w.alpha, nullptr);
            if (st == kAtUpper || st == kFreeSuper) dn = spx_adv_primal_test(env, lp, q, -1, w.alpha, nullptr);
            const bool up_ok = up.status == 0, dn_ok = dn.status == 0;
            if (!up_ok && !dn_ok) return ZLMERR_BAD_PIVOT;
            // The longer step wins and a tie goes upward: up 4 and down 6 choose down.
            const adv_primal_step& c = up_ok && (!dn_ok || dn.step > up.step) ? up : dn;
            // The position may still be -1 if no basic variable blocks. The exchange then gets no
            // leaving position, as in the bound move above.
            r = c.position;
            stat = c.leave_status;
        }
        if (q >= 0 && out >= 0) {
            // Both partners given: the leaving variable must be able to
            // rest at the status asked for.
            double l, u;
            spx_adv_bounds(d, out, &l, &u);
            if ((stat == kAtUpper && u >= kInfBound) || (stat == kAtLower && l <= -kInfBound && u < kInfBound) ||
                stat < kAtLower || stat > kFreeSuper || stat == kBasic)
                return ZLMERR_BAD_PIVOT;
        }
        // A logical rests at its lower bound whatever was asked for or found above; this comes
        // last so that it overrides both.
        if (r >= 0 && s->head[r] >= d->ncols_rng) stat = kAtLower;
        if (r >= 0 && enter >= 0) {
            // A pivot element this small would leave the basis singular.
            if (q < 0) {
                // The pivot row was already formed for the dual ratio test, so the element can be
                // read without another solve.
                if (std::fabs(w.row[enter]) < 1e-9) return ZLMERR_BAD_PIVOT;
            } else if (out >= 0) {
                // With both partners named no ratio test has run and alpha is still unset, so the
                // entering column is solved for here before its element at r is checked.
                if ((rc = spx_adv_ftran_column(env, lp, enter, w.alpha)) != 0) return rc;
                if (std::fabs(w.alpha[r]) < 1e-9) return ZLMERR_SINGULAR;
            }
        }
        rc = spx_adv_exchange(env, lp, r, stat, enter);
    }
    clk_charge_env(env, 1);
    // Runs even if the exchange failed; its own code is used only when there is no earlier error.
    const int fin = spx_adv_finish(env, lp, kAlgPivot);
    if (rc == 0) rc = fin;
    // Translated last, so that internal codes from both the exchange and the finishing step are
    // covered.
    if (rc == kAdvRejected) rc = ZLMERR_BAD_PIVOT;
    if (rc == kLuSingularRepaired) rc = ZLMERR_SINGULAR;
    return rc;
}

}  // namespace zelmo
