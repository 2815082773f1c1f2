// Pivoting the logicals of listed rows into the basis by primal steps, and
// listed fixed columns out of it by dual steps. A row's logical that got
// into the basis stays there for the rest of the call; a variable neither
// direction can move stays where it was and the call goes on.
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu_factor.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/adv_basis.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Entry check shared by both pivot calls. Pending changes are flushed before the basis is looked
// for, either a basis or a simplex solution is enough to go on, and a count of 0 is accepted here.
int open_listed(zlmenv* env, zlmlp* lp, std::int32_t count, std::int32_t limit) {
    if (int rc = spx_adv_lp_only(lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_has_basis(lp) && !lp_has_simplex_solution(lp)) return ZLMERR_NO_BASIS;
    if (count < 0 || count > limit) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

// Needs xbasic to match the current head, so spx_pivot_in recomputes the basic values first. With
// a tolerance of 1e-6 and bounds 0..5, a value of 5.0000005 passes and 5.00001 fails.
bool primal_feasible(zlmenv* env, const zlmlp* lp) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const double f = param_dbl(env, ZLM_PARAM_EPRHS);
    for (std::int32_t k = 0; k < d->nrows; ++k) {
        double l, u;
        // Bounds come from the problem data, not from the ratio context, so a logical that was
        // free during the pivoting is judged by its real bounds here.
        spx_adv_bounds(d, s->head[k], &l, &u);
        if (s->xbasic[k] > u + f || s->xbasic[k] < l - f) return false;
    }
    return true;
}

// Checks the sign of each nonbasic reduced cost against the side its variable rests at. With a
// tolerance of 1e-6, a value of -0.5 fails at the lower bound, passes at the upper bound and fails
// for a free variable.
int dual_feasible(zlmenv* env, zlmlp* lp, const double* dj) {
    const lp_data* d = lp->data;
    const lp_solution* s = lp->solution;
    const double t = param_dbl(env, ZLM_PARAM_EPOPT);
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        const std::int32_t st = s->vstat[j];
        if (st == kBasic) continue;
        double l, u;
        spx_adv_bounds(d, j, &l, &u);
        // A fixed variable may rest at either side, so neither sign of its reduced cost counts
        // against it.
        if (u - l < 1e-10) continue;
        if (st == kFreeSuper && (dj[j] > t || dj[j] < -t)) return 0;
        if (st == kAtLower && dj[j] < -t) return 0;
        if (st == kAtUpper && dj[j] > t) return 0;
    }
    return 1;
}

}  // namespace

int spx_pivot_in(zlmenv* env, zlmlp* lp, const std::int32_t* rows, std::int32_t count) {
    if (int rc = open_listed(env, lp, count, lp->data->nrows); rc != 0) return rc;
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    if (count == 0 && display) {
        chan_print(env, env->channel[kChanWarning], "No rows to pivot in.\n");
        return 0;
    }
    if (count > 0 && rows == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t m = lp->data->nrows;
    // The whole list is checked before the status is cleared and the basis prepared, so a bad
    // index leaves both alone.
    for (std::int32_t k = 0; k < count; ++k)
        if (rows[k] < 0 || rows[k] >= m) return err_print(env, ZLMERR_ROW_INDEX_RANGE, static_cast<long long>(rows[k]));
    lp->status = 0;
    if (int rc = spx_prepare_basis(env, lp, 1, 0); rc != 0) return rc;
    // The scan stops at the first listed row whose logical is not basic.
    std::int32_t scanned = 0;
    bool all_basic = true;
    while (scanned < count && all_basic) {
        // A row without a logical column gives a negative index and counts as not basic: it still
        // needs a unit column below.
        const std::int32_t j = spx_row_column_find(lp, rows[scanned++], nullptr);
        all_basic = j >= 0 && lp->solution->vstat[j] == kBasic;
    }
    clk_charge_env(env, static_cast<std::uint64_t>(count) + 2 * static_cast<std::uint64_t>(scanned));
    if (all_basic && display) {
        chan_print(env, env->channel[kChanWarning], "All indicated row variables are basic.\n");
        return spx_adv_finish(env, lp, kAlgPivot);
    }
    const std::int32_t n = lp->data->ncols;
    std::int32_t* mark = mem_env_alloc_array<std::int32_t>(env, m > 0 ? m : 1);
    if (mark == nullptr) return ZLMERR_NO_MEMORY;
    std::uint64_t mark_work = 2 * static_cast<std::uint64_t>(m);
    // Rows that have a logical column already; the others get a unit column.
    std::memset(mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    // Taken before unit columns are appended. In this first use, mark tells which rows own a
    // logical; the columns from n up to here are the ones that exist already.
    const std::int32_t ncur0 = lp->data->ncols_cur;
    for (std::int32_t j = n; j < ncur0; ++j) mark[spx_column_row(lp, j)] = 1;
    mark_work += 2 * static_cast<std::uint64_t>(ncur0 > n ? ncur0 : n) + 4 * static_cast<std::uint64_t>(count);
    int rc = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        if (mark[rows[k]] != 0) continue;
        if (spx_add_unit_column(lp, rows[k]) < 0) rc = ZLMERR_NO_MEMORY;
        // Marking the row at once keeps a duplicate from getting a second column: for rows 3, 3
        // the first entry adds one and the second is skipped.
        mark[rows[k]] = 1;
    }
    std::memset(mark, 0, sizeof(std::int32_t) * static_cast<std::size_t>(m));
    // Second use of the same array: from here on mark tells which rows the caller listed, and both
    // free_pass and the pivot loop rely on that meaning.
    for (std::int32_t k = 0; k < count; ++k) mark[rows[k]] = 1;
    adv_ratio_ctx c;
    if (rc == 0) rc = spx_adv_ratio_open(env, lp, &c);
    // A listed row's logical in the basis is free while the call runs, so
    // that no ratio test ever lets it leave again.
    auto free_pass = [&]() {
        std::uint64_t freed = 0;
        for (std::int32_t p = 0; p < m; ++p) {
            const std::int32_t h = lp->solution->head[p];
            // Positions held by structural columns or by logicals of unlisted rows keep their
            // bounds and can still be chosen to leave.
            if (h < n || mark[spx_column_row(lp, h)] == 0) continue;
            c.lbB[p] = -kInfBound;
            c.ubB[p] = kInfBound;
            ++freed;
        }
        clk_charge_env(env, 3 * freed + 2 * static_cast<std::uint64_t>(m));
    };
    if (rc == 0) free_pass();
    long long moved = 0;
    // Read again after the unit columns were added, so that the loop reaches them as well.
    const std::int32_t ncur = lp->data->ncols_cur;
    for (std::int32_t j = n; j < ncur && rc == 0; ++j) {
        mark_work += 2;
        if (lp->solution->vstat[j] == kBasic || mark[spx_column_row(lp, j)] == 0) continue;
        lp->solution->vstat[j] = kFreeSuper;
        // Prepares the context for column j, which the ratio tests in both directions and the
        // basis change then work from.
        if ((rc = spx_adv_ratio_ftran(&c, j)) != 0) break;
        // Upward first, downward only if that finds no leaving position. A step that no basic
        // variable blocks has position -1 and would not bring j into the basis, so it counts as a
        // failure here.
        adv_primal_step r = spx_adv_primal_ratio(&c, j, 1);
        if (r.status != 0 || r.position < 0) r = spx_adv_primal_ratio(&c, j, -1);
        // No basic variable can make room: the logical stays out.
        if (r.status != 0 || r.position < 0) continue;
        const lu_factor* f = lp->factor;
        const int x = spx_adv_basis_change(&c, r.position, r.leave_status, j);
        // A singular result does not end the call. Whether j got in is therefore read from its
        // status below, not from this code. Other errors leave the loop by rc, so that mark and
        // the context are still released.
        if (x != 0 && x != ZLMERR_SINGULAR) {
            rc = x;
            break;
        }
        // A refactorization read the basic bounds again.
        if (f != nullptr && f->update_count == 0) free_pass();
        if (lp->solution->vstat[j] == kBasic) {
            ++moved;
            // The basis order may differ after the change, so the expected position is used only
            // if j is really there; otherwise it is searched for.
            const std::int32_t p = lp->solution->head[r.position] == j ? r.position : spx_adv_position(lp, j);
            if (p >= 0) {
                // Without a refactorization free_pass does not run again, so the newcomer's
                // position has to be freed here before the next ratio test.
                c.lbB[p] = -kInfBound;
                c.ubB[p] = kInfBound;
            }
        }
    }
    clk_charge_env(env, mark_work);
    mem_free_env(env, &mark);
    spx_adv_ratio_close(&c);
    // The feasibility check below reads these values, so they are brought in line with the final
    // basis first.
    if (rc == 0) rc = spx_adv_basic_values(env, lp);
    if (rc == 0) rc = spx_adv_finish(env, lp, kAlgPivotIn);
    if (rc == 0) {
        if (display) {
            if (moved == 1) chan_print(env, env->channel[kChanResults], "1 row pivoted in.\n");
            else chan_print(env, env->channel[kChanResults], "%lld rows pivoted in.\n", moved);
        }
        lp->solution->pfeas = primal_feasible(env, lp) ? 1 : 0;
        // The primal steps pay no regard to reduced costs, so dual feasibility is not claimed.
        lp->solution->dfeas = 0;
        lp->status = ZLM_STAT_NUM_BEST;
    }
    return rc;
}

// Counterpart of spx_pivot_in: for each listed column still basic, its pivot row is formed, a dual
// ratio test picks the entering column, and the two change places.
int spx_pivot_out(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count) {
    if (int rc = open_listed(env, lp, count, lp->data->ncols); rc != 0) return rc;
    const bool display = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    if (count == 0 && display) {
        chan_print(env, env->channel[kChanWarning], "No variables to pivot out.\n");
        return 0;
    }
    if (count > 0 && cols == nullptr) return ZLMERR_NULL_POINTER;
    const lp_data* d = lp->data;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = cols[k];
        if (j < 0 || j >= d->ncols) return err_print(env, ZLMERR_COL_INDEX_RANGE, static_cast<long long>(j));
        // Bounds 2..2 pass and 0..1 is refused. Later steps rely on this: either direction and
        // either resting side will do for such a column.
        if (d->ub[j] - d->lb[j] >= 1e-10) return ZLMERR_NOT_FIXED;
    }
    const lp_solution* s0 = lp->solution;
    // The null test is needed because open_listed also accepts a problem that has a basis but no
    // solution yet.
    if ((s0 != nullptr && (s0->psuper.count > 0 || s0->dsuper.count > 0)) || lp_has_basis_values(lp))
        return ZLMERR_SBASE_INCOMPAT;
    if (int rc = spx_prepare_basis(env, lp, 1, 0); rc != 0) return rc;
    // The scan stops at the first basic column it examines.
    std::int32_t scanned = 0;
    bool none_basic = true;
    while (scanned < count && none_basic) none_basic = lp->solution->vstat[cols[scanned++]] != kBasic;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(count) + 2 * static_cast<std::uint64_t>(scanned));
    if (none_basic && display) {
        chan_print(env, env->channel[kChanWarning], "All indicated variables are nonbasic.\n");
        return 0;
    }
    const std::int32_t m = d->nrows;
    const std::int32_t n = d->ncols;
    // Basis position of every basic structural column, rebuilt only when a
    // pivot moved the column looked for.
    std::int32_t* where = static_cast<std::int32_t*>(mem_env_calloc(env, static_cast<std::uint64_t>(n) + 1, sizeof(std::int32_t)));
    std::uint64_t map_work = 0;
    // Old entries are not cleared, so where[j] means something only while j is basic and the head
    // at that position is j.
    auto fill_map = [&](std::uint64_t per_position) {
        for (std::int32_t p = 0; p < m; ++p)
            if (lp->solution->head[p] < n) where[lp->solution->head[p]] = p;
        map_work += per_position * static_cast<std::uint64_t>(m);
    };
    adv_ratio_ctx c;
    int rc = where == nullptr ? ZLMERR_NO_MEMORY : spx_adv_ratio_open(env, lp, &c);
    if (rc == 0) fill_map(1);
    long long moved = 0;
    for (std::int32_t k = 0; k < count && rc == 0; ++k) {
        const std::int32_t j = cols[k];
        map_work += 3;
        // This also passes over a duplicate whose first entry was already pivoted out.
        if (lp->solution->vstat[j] != kBasic) continue;
        // One comparison shows whether the remembered position still holds. Only a mismatch pays
        // for a pass over all m positions.
        if (lp->solution->head[where[j]] != j) fill_map(2);
        const std::int32_t p = where[j];
        if ((rc = spx_adv_ratio_row(&c, p)) != 0) break;
        // A fixed column rests at either side: the first direction that
        // finds an entering column wins.
        adv_dual_step r = spx_adv_dual_ratio(&c, 1);
        if (r.status != 0 || r.enter < 0) r = spx_adv_dual_ratio(&c, -1);
        // No entering column in either direction: the variable stays basic, which is not an error.
        if (r.status != 0 || r.enter < 0) continue;
        // The bounds are less than 1e-10 apart, so the lower one serves whichever direction won.
        const int x = spx_adv_basis_change(&c, p, kAtLower, r.enter);
        if (x != 0 && x != ZLMERR_SINGULAR) {
            rc = x;
            break;
        }
        // Counted by the resulting status, because a singular result is tolerated above and may
        // leave j basic.
        if (lp->solution->vstat[j] != kBasic) ++moved;
    }
    clk_charge_env(env, map_work);
    mem_free_env(env, &where);
    spx_adv_ratio_close(&c);
    double* dj = mem_env_alloc_array<double>(env, d->ncols_cur);
    // An earlier error code is kept; the failed allocation is reported only if nothing went wrong
    // before.
    if (rc == 0 && dj == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0) rc = spx_adv_finish(env, lp, ZLM_ALG_PIVOTOUT);
    // Computed after the last pivot, so that dual_feasible sees the reduced costs of the final
    // basis.
    if (rc == 0) rc = spx_adv_duals(env, lp, nullptr, dj);
    if (rc == 0) {
        if (display) {
            if (moved == 1) chan_print(env, env->channel[kChanResults], "One variable pivoted out.\n");
            else chan_print(env, env->channel[kChanResults], "%lld variables pivoted out.\n", moved);
        }
        lp->solution->dfeas = dual_feasible(env, lp, dj);
        lp->solution->pfeas = 0;
        lp->status = ZLM_STAT_NUM_BEST;
    }
    mem_free_env(env, &dj);
    return rc;
}

}  // namespace zelmo
