// The start-basis choice shared by the simplex methods: the head an earlier
// run left, checked; the problem's stored basis, translated into the
// working LP and completed; the crash of the method; the slack basis.
#include "simplex/start_basis.hpp"

#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Hidden: at 0 or above the factorization may re-sort the head by column.
constexpr int kParamResort = 1120;

}  // namespace

std::int32_t dspx_status_by_bounds(double lower, double upper) {
    const bool lo = lower > -kInfBound, up = upper < kInfBound;
    if (!lo && !up) return kFreeSuper;
    if (!lo) return kAtUpper;
    if (!up || lower == 0.0) return kAtLower;
    if (upper == 0.0) return kAtUpper;
    return std::fabs(upper) > std::fabs(lower) ? kAtLower : kAtUpper;
}

void spx_column_bounds(const zlmlp* lp, std::int32_t j, double* lower, double* upper, std::int32_t* cursor) {
    const lp_data* d = lp->data;
    if (j < d->ncols_rng) {
        *lower = d->lb[j] <= -kInfBound ? -kInfBound : d->lb[j];
        *upper = d->ub[j] >= kInfBound ? kInfBound : d->ub[j];
        // A fixed column taken out for the run starts where its true bounds
        // put it.
        spx_true_fixed_bounds(lp, j, lower, upper, cursor);
    } else if (j < d->ncols_slk) {
        *lower = 0.0;
        *upper = kInfBound;
    } else {
        *lower = 0.0;
        *upper = 0.0;
    }
}

double spx_column_cost(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (j >= d->ncols) return 0.0;
    return (d->objsense < 0 ? -1.0 : 1.0) * d->obj[j];
}

// The column of each row of the working LP, as the column search finds
// it: the range column of an 'R' row; else the first slack or appended
// unit column of the row, else a range column; -1 for a row without one.
void dspx_map_row_columns(const zlmlp* lp, std::int32_t* own, detclock* clock) {
    const lp_data* d = lp->data;
    for (std::int32_t i = 0; i < d->nrows; ++i) own[i] = -1;
    for (std::int32_t j = d->ncols_cur - 1; j >= d->ncols_rng; --j) {
        const std::int32_t i = spx_column_row(lp, j);
        if (i >= 0) own[i] = j;
    }
    for (std::int32_t j = d->ncols_rng - 1; j >= d->ncols; --j) {
        const std::int32_t i = spx_column_row(lp, j);
        if (i >= 0 && (d->sense[i] == 'R' || own[i] < d->ncols_rng)) own[i] = j;
    }
    if (clock != nullptr) clk_charge(clock, 2 * static_cast<std::uint64_t>(d->ncols_cur - d->ncols) + d->nrows);
}

// The row's own column, a new unit column when it has none.
std::int32_t dspx_own_column(zlmlp* lp, std::int32_t* own, std::int32_t i) {
    if (own[i] < 0) own[i] = spx_add_unit_column(lp, i);
    return own[i];
}

namespace {

// A head kept from an earlier run is used only when it names m distinct
// columns of the current working LP; the statuses of the others are made
// to agree (a basic status left over becomes the status by bounds).
bool keep_carried(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows, n = d->ncols_cur;
    for (std::int32_t j = 0; j < n; ++j)
        if (s->vstat[j] == kBasic) s->vstat[j] = -1;
    bool sound = true;
    for (std::int32_t i = 0; i < m && sound; ++i) {
        const std::int32_t j = s->head[i];
        if (j < 0 || j >= n || s->vstat[j] == kBasic) sound = false;
        else s->vstat[j] = kBasic;
    }
    std::int32_t cursor = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (s->vstat[j] == kBasic && !sound) s->vstat[j] = -1;
        if (s->vstat[j] != -1) continue;
        double l, u;
        spx_column_bounds(lp, j, &l, &u, &cursor);
        s->vstat[j] = dspx_status_by_bounds(l, u);
    }
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(m));
    return sound;
}

// The stored status of a column applied over its status by bounds: a
// status its bounds cannot carry falls back to the bounds' one.
std::int32_t stored_status(std::int32_t stored, double lower, double upper, std::int32_t by_bounds) {
    if (stored == kAtUpper && upper < kInfBound) return kAtUpper;
    if (stored == kFreeSuper && lower <= -kInfBound && upper >= kInfBound) return kFreeSuper;
    if (stored == kAtLower && lower > -kInfBound) return kAtLower;
    return by_bounds;
}

// The stored basis (statuses of the problem's columns and rows) translated
// into the working LP: a row stored basic makes its own column basic (a
// new unit column for an 'E' row). Too many basic columns: the first m in
// index order are kept; too few: the rows left uncovered, in order, get
// their own column. A dependent set is repaired by the factorization that
// follows.
int dspx_install_advanced_basis(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = d->nrows, n = d->ncols, nmat = d->ncols_rng;
    env_array<std::int32_t> own(env, m);
    if (own.p == nullptr) return ZLMERR_NO_MEMORY;
    dspx_map_row_columns(lp, own.p, clk_current(env));
    for (std::int32_t i = 0; i < m; ++i)
        if (rstat[i] == kBasic && dspx_own_column(lp, own.p, i) < 0) return ZLMERR_NO_MEMORY;
    std::int32_t count = 0, cursor = 0;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        double l, u;
        spx_column_bounds(lp, j, &l, &u, &cursor);
        std::int32_t st = j < nmat ? dspx_status_by_bounds(l, u) : kAtLower;
        std::int32_t want = -1;
        if (j < n) {
            want = cstat[j];
        } else {
            const std::int32_t i = spx_column_row(lp, j);
            if (i >= 0 && (own[i] == j || j < nmat)) want = rstat[i];
            if (want == kBasic && own[i] != j) want = -1;
        }
        if (want == kBasic) {
            if (count < m) {
                st = kBasic;
                ++count;
            }
        } else if (j < nmat && want >= 0) {
            st = stored_status(want, l, u, st);
        }
        s->vstat[j] = st;
    }
    // A basis of the wrong size is factorized with steadier pivots.
    std::int64_t stored_basic = 0;
    for (std::int32_t j = 0; j < n; ++j) stored_basic += cstat[j] == kBasic;
    for (std::int32_t i = 0; i < m; ++i) stored_basic += rstat[i] == kBasic;
    if (stored_basic != m && lp->spx_work != nullptr && lp->spx_work->markowitz < 0.1) lp->spx_work->markowitz = 0.1;
    if (count < m) {
        // Rows covered by a basic column of their own are done; the others,
        // in order, take theirs until the head is full.
        for (std::int32_t i = 0; i < m && count < m; ++i) {
            const std::int32_t j = dspx_own_column(lp, own.p, i);
            if (j < 0) return ZLMERR_NO_MEMORY;
            if (s->vstat[j] != kBasic) {
                s->vstat[j] = kBasic;
                ++count;
            }
        }
    }
    std::int32_t p = 0;
    for (std::int32_t j = 0; j < d->ncols_cur && p < m; ++j)
        if (s->vstat[j] == kBasic) s->head[p++] = j;
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(d->ncols_cur) + 2 * static_cast<std::uint64_t>(m));
    return p == m ? 0 : ZLMERR_NO_MEMORY;
}

// Every row's own column basic: the slack of an 'L' or 'G' row, the range
// column of an 'R' row, a unit column fixed at 0 for an 'E' row.
int slack_basis(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    env_array<std::int32_t> own(env, d->nrows);
    if (own.p == nullptr) return ZLMERR_NO_MEMORY;
    dspx_map_row_columns(lp, own.p, clk_current(env));
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const std::int32_t j = dspx_own_column(lp, own.p, i);
        if (j < 0) return ZLMERR_NO_MEMORY;
        s->head[i] = j;
    }
    std::int32_t cursor = 0;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        double l, u;
        spx_column_bounds(lp, j, &l, &u, &cursor);
        s->vstat[j] = j < d->ncols_rng ? dspx_status_by_bounds(l, u) : kAtLower;
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) s->vstat[s->head[i]] = kBasic;
    clk_charge(clk_current(env), 2 * static_cast<std::uint64_t>(d->ncols_cur) + 2 * static_cast<std::uint64_t>(d->nrows));
    return 0;
}

}  // namespace

int dspx_install_start_basis(zlmenv* env, zlmlp* lp, const spx_start_request& req, int* source) {
    // No factorization made while the start is built may re-sort the head:
    // the positions the methods hand back must stay where they put them.
    struct resort_off {
        zlmenv* env;
        int saved;
        explicit resort_off(zlmenv* e) : env(e), saved(param_int(e, kParamResort)) {
            if (saved >= 0) param_set_int(env, kParamResort, -1);
        }
        ~resort_off() {
            if (saved >= 0) param_set_int(env, kParamResort, saved);
        }
    } guard(env);
    int from = kStartSlack;
    if (req.advance != 0 && req.carried != 0 && keep_carried(env, lp)) {
        from = kStartCarried;
    } else if (req.advance != 0 && req.cstat != nullptr && req.rstat != nullptr) {
        if (dspx_install_advanced_basis(env, lp, req.cstat, req.rstat) == 0) from = kStartStored;
        else chan_print(env, env->channel[kChanWarning], "Advanced basis not built.\n");
    }
    if (from == kStartSlack && req.crash != 0 && (req.method == kAlgPrimal || req.method == kAlgDual)) {
        // A crash that gives up only passes the turn to the slack basis.
        const int rc = req.method == kAlgPrimal ? dspx_crash_primal(env, lp) : dspx_crash_dual(env, lp);
        if (rc == 0) from = kStartCrash;
    }
    if (from == kStartSlack)
        if (int rc = slack_basis(env, lp); rc != 0) return rc;
    if (source != nullptr) *source = from;
    return 0;
}

}  // namespace zelmo
