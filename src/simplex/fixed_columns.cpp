// Bound classification before a simplex solve, and fixed columns taken out
// of play: their bounds become [0, 0], their value moves into the
// right-hand side and their cost into the objective correction, so that the
// simplex never prices or pivots on them. After the solve everything is put
// back bit for bit, and basic fixed columns get their value back.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/text.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

// A gap below this is a fixed column; below its negative, a contradiction.
constexpr double kFixedGap = 1e-10;

void warn_contradictory(zlmenv* env, zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    char buf[64];
    const char* name = j < d->ncols
                           ? str_col_name(d->colname, d->ncols, j, buf)
                           : str_row_name(env, d->rowname, d->nrows, spx_column_row(lp, j));
    if (env != nullptr)
        chan_print(env, env->channel[kChanWarning], "Warning:  Bounds on '%s' contradictory.\n", name);
}

void free_saved(mem_allocator* a, spx_work* w) {
    mem_free_and_null(a, &w->fix_cols);
    mem_free_and_null(a, &w->fix_lb);
    mem_free_and_null(a, &w->fix_ub);
    mem_free_and_null(a, &w->fix_rhs);
}

// Taken out at its lower bound, a narrow column leaves width times entry in
// its rows' right-hand sides: a move the rows' tolerance may not absorb
// once a small entry elsewhere in the row turns it into a large bound.
// The move counts in the problem's own units as well as the scaled ones: a
// row scaled down by 1e-6 shows a move of 5e-5 as 5e-11, yet the answer is
// judged unscaled.
bool narrow_moves_own_rows(const lp_data* d, const double* rs, std::int32_t j, double gap) {
    double w = 0.0;
    for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
        const double f = rs != nullptr ? std::max(1.0, rs[d->matind[p]]) : 1.0;
        w = std::max(w, std::fabs(d->matval[p]) * f);
    }
    if (gap * w >= kFixedGap) return true;
    // The same width moves the objective by width times cost, which the
    // correction taken at the lower bound never sees: a column 9e-11 wide
    // in scaled units under a cost of -8e10 was taken out at its lower bound
    // with 7.5 of objective left at its upper one, and the dual stopped at a
    // cutoff of 6.1 on a node whose optimum is -0.7.
    return gap * std::fabs(d->obj[j]) >= kFixedGap;
}

// The move a narrow column leaves in a row's right-hand side is taken up
// by the row's other columns, and a small entry there turns it into a
// large move of that column and so of its other rows: through
// -x3 + 1e-7 x4 = b and an entry of 1e6 on x4 elsewhere, a width of 7e-16
// on x3 moved the second row by 7e-3, and a node whose relaxation holds
// the optimum within 1e-15 was solved "infeasible" with x3 at its lower
// bound. A column k of row r moves by width * |a_jr| / |a_kr| and carries
// that onto its largest entry, so each row keeps the largest
// far_k / |a_kr| over its columns in play (and the runner-up, for the
// column itself); one pass over the matrix serves every narrow column
// however many there are. A column in more rows than the test is meant for
// stays boxed, which is always sound.
constexpr std::int64_t kChainRowsScanned = 16;

void narrow_moves_through_rows(zlmenv* env, const lp_data* d, const double* rs, std::int32_t count,
                               const std::int32_t* cols, const double* gaps, unsigned char* moves) {
    std::int32_t asked = 0;
    for (std::int32_t t = 0; t < count; ++t) {
        if (moves[t] != 0) continue;
        const std::int64_t len = d->colend[cols[t]] - d->matbeg[cols[t]];
        if (len > kChainRowsScanned) moves[t] = 1;
        else if (len > 0) ++asked;
    }
    if (asked == 0) return;
    const std::int32_t m = d->nrows;
    env_array<double> best(env, m), second(env, m);
    env_array<std::int32_t> best_col(env, m);
    if (best.p == nullptr || second.p == nullptr || best_col.p == nullptr) {
        for (std::int32_t t = 0; t < count; ++t)
            if (moves[t] == 0 && d->colend[cols[t]] > d->matbeg[cols[t]]) moves[t] = 1;
        return;
    }
    // -1 leaves a row no narrow column meets out of the pass.
    for (std::int32_t i = 0; i < m; ++i) best[i] = -1.0, second[i] = 0.0, best_col[i] = -1;
    for (std::int32_t t = 0; t < count; ++t) {
        if (moves[t] != 0) continue;
        for (std::int64_t p = d->matbeg[cols[t]]; p < d->colend[cols[t]]; ++p) best[d->matind[p]] = 0.0;
    }
    for (std::int32_t k = 0; k < d->ncols; ++k) {
        if (!(d->ub[k] > d->lb[k])) continue;
        double far = 0.0;  // k's largest entry, in the rows' own units too
        bool meets = false;
        for (std::int64_t p = d->matbeg[k]; p < d->colend[k]; ++p) {
            const std::int32_t r = d->matind[p];
            const double f = rs != nullptr ? std::max(1.0, rs[r]) : 1.0;
            far = std::max(far, std::fabs(d->matval[p]) * f);
            meets = meets || best[r] >= 0.0;
        }
        if (!meets) continue;
        for (std::int64_t p = d->matbeg[k]; p < d->colend[k]; ++p) {
            const std::int32_t r = d->matind[p];
            const double a = std::fabs(d->matval[p]);
            if (best[r] < 0.0 || a == 0.0) continue;
            const double reach = far / a;
            if (reach > best[r]) second[r] = best[r], best[r] = reach, best_col[r] = k;
            else if (reach > second[r]) second[r] = reach;
        }
    }
    for (std::int32_t t = 0; t < count; ++t) {
        if (moves[t] != 0) continue;
        const std::int32_t j = cols[t];
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j] && moves[t] == 0; ++p) {
            const std::int32_t r = d->matind[p];
            const double reach = best_col[r] == j ? second[r] : best[r];
            if (gaps[t] * std::fabs(d->matval[p]) * reach >= kFixedGap) moves[t] = 1;
        }
    }
}

}  // namespace

void spx_narrow_moves_rows(zlmenv* env, const zlmlp* lp, std::int32_t count, const std::int32_t* cols,
                           const double* gaps, unsigned char* moves) {
    const lp_data* d = lp->data;
    const double* rs = lp_is_scaled(lp) != 0 ? d->rowscale : nullptr;
    for (std::int32_t t = 0; t < count; ++t) {
        const std::int32_t j = cols[t];
        // Truly fixed columns (the common case) need no look at their
        // entries; rows' own columns have none.
        if (!(gaps[t] > 0.0) || j >= d->ncols) moves[t] = 2;
        else moves[t] = narrow_moves_own_rows(d, rs, j, gaps[t]) ? 1 : 0;
    }
    narrow_moves_through_rows(env, d, rs, count, cols, gaps, moves);
    for (std::int32_t t = 0; t < count; ++t)
        if (moves[t] == 2) moves[t] = 0;
}

std::int32_t spx_first_contradictory(const zlmlp* lp) {
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j)
        if (d->ub[j] < kInfBound && d->ub[j] - d->lb[j] < -kFixedGap) return j;
    return -1;
}

void spx_warn_contradictory(zlmenv* env, zlmlp* lp, std::int32_t j) {
    const bool node = lp->probtype == kProbNodeLp || lp->probtype == kProbNodeQp || lp->probtype == kProbNodeQcp;
    if (j >= 0 && !node) warn_contradictory(env, lp, j);
}

int spx_check_bounds(zlmenv* env, zlmlp* lp, std::int32_t* kind) {
    spx_work* w = lp->spx_work;
    if (w->start_ready != 0) return 0;
    const lp_data* d = lp->data;
    for (std::int32_t j = 0; j < d->ncols_slk; ++j) kind[j] = 0;
    int result = 0;
    std::int32_t nfree = 0;
    std::int32_t nfixed = 0;
    std::int64_t nz = 0;
    std::int64_t nz_fixed = 0;
    std::int32_t nnarrow = 0;
    // Node problems of a MIP search meet contradictions routinely: no warning.
    const bool quiet = lp->probtype == kProbNodeLp || lp->probtype == kProbNodeQp || lp->probtype == kProbNodeQcp;
    for (std::int32_t j = 0; j < d->ncols_rng; ++j) {
        const double lo = d->lb[j];
        const double up = d->ub[j];
        const std::int64_t len = d->colend[j] - d->matbeg[j];
        nz += len;
        if (lo <= -kInfBound && up >= kInfBound) {
            ++nfree;
        } else if (up < kInfBound && up - lo < kFixedGap) {
            if (up - lo < -kFixedGap) {
                if (result == 0 && !quiet) warn_contradictory(env, lp, j);
                result = kSpxContradictory;
            } else {
                kind[j] = kColFixedOut;
                ++nfixed;
                nz_fixed += len;
                if (up - lo > 0.0 && j < d->ncols) ++nnarrow;
            }
        }
    }
    if (nnarrow > 0) {
        // Narrow columns that still move a row stay in play, boxed; all of
        // them are judged in one pass over the matrix.
        env_array<std::int32_t> cols(env, nnarrow);
        env_array<double> gaps(env, nnarrow);
        env_array<unsigned char> moves(env, nnarrow);
        std::int32_t t = 0;
        for (std::int32_t j = 0; j < d->ncols && t < nnarrow; ++j) {
            if (kind[j] != kColFixedOut || !(d->ub[j] - d->lb[j] > 0.0)) continue;
            if (cols.p != nullptr && gaps.p != nullptr) cols[t] = j, gaps[t] = d->ub[j] - d->lb[j];
            ++t;
        }
        const bool judged = cols.p != nullptr && gaps.p != nullptr && moves.p != nullptr;
        if (judged) spx_narrow_moves_rows(env, lp, nnarrow, cols.p, gaps.p, moves.p);
        // Without room to judge them every narrow column stays boxed.
        for (std::int32_t j = 0, u = 0; j < d->ncols && u < nnarrow; ++j) {
            if (kind[j] != kColFixedOut || !(d->ub[j] - d->lb[j] > 0.0)) continue;
            if (!judged || moves[u] != 0) {
                kind[j] = 0;
                --nfixed;
                nz_fixed -= d->colend[j] - d->matbeg[j];
            }
            ++u;
        }
    }
    w->count_a = (d->ncols_slk - d->ncols_rng) + nz - nz_fixed;
    w->count_b = nfree;
    w->count_d = nfixed;
    w->start_ready = 1;
    w->aux_ready = 0;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(d->ncols_rng) + static_cast<std::uint64_t>(d->ncols_slk) +
                            static_cast<std::uint64_t>(d->ncols_rng));
    return result;
}

int spx_remove_fixed_columns(zlmenv* env, zlmlp* lp, double* lower, double* upper, double* rhs,
                             double objoffset) {
    spx_work* w = lp->spx_work;
    const lp_data* d = lp->data;
    w->obj_correction = objoffset;
    std::int32_t nfix = w->count_d;
    if (nfix == 0) {
        w->aux_ready = 1;
        if (lp->dspx != nullptr) lp->dspx->obj_correction = w->obj_correction;
        return 0;
    }
    mem_allocator* a = spxk::alloc(env);
    std::uint64_t ticks = 0;
    const bool keep = w->fix_cols != nullptr && w->fix_capacity >= nfix && nfix >= w->fix_capacity - 200;
    if (!keep) {
        w->aux_ready = 0;
        free_saved(a, w);
        const std::int64_t cap = static_cast<std::int64_t>(nfix) + 100 > 2147483647 ? nfix : nfix + 100;
        w->fix_capacity = static_cast<std::int32_t>(cap);
        w->fix_cols = blk_alloc<std::int32_t>(a, cap);
        w->fix_lb = blk_alloc<double>(a, cap);
        w->fix_ub = blk_alloc<double>(a, cap);
        w->fix_rhs = blk_alloc<double>(a, d->nrows);
        if (w->fix_cols == nullptr || w->fix_lb == nullptr || w->fix_ub == nullptr || w->fix_rhs == nullptr) {
            free_saved(a, w);
            w->fix_capacity = 0;
            return ZLMERR_NO_MEMORY;
        }
    }
    if (w->aux_ready == 0) {
        std::int32_t k = 0;
        for (std::int32_t j = 0; j < d->ncols_rng && k < nfix; ++j) {
            if (w->col_work[j] != kColFixedOut) continue;
            w->fix_cols[k] = j;
            w->fix_lb[k] = lower[j];
            w->fix_ub[k] = upper[j];
            lower[j] = 0.0;
            upper[j] = 0.0;
            ++k;
        }
        ticks += 2 * static_cast<std::uint64_t>(d->ncols_rng);
        // A kind another pass overwrote leaves its column in play: the list
        // holds what was really taken out, and the count follows it.
        nfix = w->count_d = k;
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) w->fix_rhs[i] = rhs[i];
    ticks += 2 * static_cast<std::uint64_t>(d->nrows);
    double correction = 0.0;
    for (std::int32_t k = 0; k < nfix; ++k) {
        const std::int32_t j = w->fix_cols[k];
        lower[j] = 0.0;
        upper[j] = 0.0;
        const double v = w->fix_lb[k];
        if (v != 0.0) {
            for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) rhs[d->matind[p]] -= d->matval[p] * v;
            ticks += 3 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        }
        correction += d->obj[j] * v;
    }
    ticks += 8 * static_cast<std::uint64_t>(nfix);
    w->obj_correction += correction;
    w->aux_ready = 1;
    if (lp->dspx != nullptr) lp->dspx->obj_correction = w->obj_correction;
    clk_charge_env(env, ticks);
    return 0;
}

void spx_restore_fixed_columns(zlmlp* lp, int mode, detclock* clock) {
    spx_work* w = lp->spx_work;
    lp_solution* s = lp->solution;
    // The bounds and the right-hand side come back even without a solution
    // record: the problem data must never keep the shifted form.
    if (w == nullptr || w->count_d == 0 || w->fix_cols == nullptr || w->aux_ready == 0) return;
    lp_data* d = lp->data;
    const std::int32_t nfix = w->count_d;
    for (std::int32_t k = 0; k < nfix; ++k) {
        const std::int32_t j = w->fix_cols[k];
        d->lb[j] = w->fix_lb[k];
        d->ub[j] = w->fix_ub[k];
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) d->rhs[i] = w->fix_rhs[i];
    spxk::charge(clock, 5 * static_cast<std::uint64_t>(nfix) + 2 * static_cast<std::uint64_t>(d->nrows));
    w->obj_correction = d->objoffset;
    if (lp->dspx != nullptr) lp->dspx->obj_correction = w->obj_correction;
    if (s == nullptr) return;

    bool fix_values = s->dfeas != 0 || s->method != kAlgDual;
    if (fix_values && mode > 0) {
        std::int32_t st = lp->status;
        if (st == ZLM_STAT_INFEASIBLE && s->method == kAlgDual && mode < 3) st = ZLM_STAT_OPTIMAL;
        fix_values = st == ZLM_STAT_OPTIMAL || st == ZLM_STAT_OPTIMAL_INFEAS;
    }
    if (fix_values && s->head != nullptr && s->vstat != nullptr && s->xbasic != nullptr) {
        bool any_basic = 2 * static_cast<std::int64_t>(nfix) >= d->nrows;
        for (std::int32_t k = 0; k < nfix && !any_basic; ++k) any_basic = s->vstat[w->fix_cols[k]] == kBasic;
        spxk::charge(clock, 2 * static_cast<std::uint64_t>(nfix));
        if (any_basic) {
            for (std::int32_t r = 0; r < d->nrows; ++r) {
                const std::int32_t j = s->head[r];
                if (j < d->ncols_rng && w->col_work[j] == kColFixedOut) s->xbasic[r] += d->lb[j];
            }
            spxk::charge(clock, 3 * static_cast<std::uint64_t>(d->nrows));
        }
    }
}

void spx_true_fixed_bounds(const zlmlp* lp, std::int32_t j, double* lower, double* upper, std::int32_t* cursor) {
    const spx_work* w = lp->spx_work;
    if (w == nullptr || w->fix_out == 0 || w->col_work[j] != kColFixedOut) return;
    // The saved list is in index order: a search from the start finds j in
    // log steps; a pass over increasing columns finds it where the last one
    // left off, every entry passed at most once in the whole pass (deep in
    // a tree most columns of a node relaxation may be fixed).
    const std::int32_t* end = w->fix_cols + w->count_d;
    const std::int32_t* at = nullptr;
    if (cursor != nullptr) {
        at = w->fix_cols + std::min<std::int32_t>(*cursor, w->count_d);
        while (at != end && *at < j) ++at;
        *cursor = static_cast<std::int32_t>(at - w->fix_cols);
    } else {
        at = std::lower_bound(static_cast<const std::int32_t*>(w->fix_cols), end, j);
    }
    if (at == end || *at != j) return;
    *lower = w->fix_lb[at - w->fix_cols];
    *upper = w->fix_ub[at - w->fix_cols];
}

double spx_fixed_objective(const zlmlp* lp) {
    const spx_work* w = lp->spx_work;
    return w != nullptr && w->fix_out != 0 ? w->obj_correction - lp->data->objoffset : 0.0;
}

int spx_take_out_fixed_columns(zlmenv* env, zlmlp* lp) {
    spx_work* w = lp->spx_work;
    if (w == nullptr) return 0;
    // Still out from a run that did not close: shifting again would count
    // the fixed values twice.
    if (w->fix_out != 0) return 0;
    w->obj_correction = lp->data->objoffset;
    // The saved list and the classification are made again from the data as
    // it is now: scaling or unscaling moves bounds without telling the work
    // record, and a list kept from before would put back bounds of the
    // other form.
    w->start_ready = 0;
    lp_data* d = lp->data;
    if (spx_check_bounds(env, lp, w->col_work) == kSpxContradictory) {
        // The run goes on with the true bounds and proves the problem
        // infeasible; the warning has been printed.
        w->start_ready = 0;
        w->count_d = 0;
        return 0;
    }
    if (int rc = spx_remove_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset); rc != 0) return rc;
    w->fix_out = w->count_d > 0 ? 1 : 0;
    return 0;
}

std::int32_t spx_put_back_fixed_columns(zlmlp* lp, int mode, detclock* clock) {
    spx_work* w = lp->spx_work;
    if (w == nullptr || w->fix_out == 0) return 0;
    w->fix_out = 0;
    spx_restore_fixed_columns(lp, mode, clock);
    return w->count_d;
}

}  // namespace zelmo
