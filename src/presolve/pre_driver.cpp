// The presolve driver: set-up, the start passes, the three nested loops of
// reductions (inner rounds, outer passes, aggregator steps), the end passes,
// the final phase that decides about the dual and builds the reduced
// problem, and the exit that maps outcomes and frees a failed state.
//
// The passes sit in small tables, each behind its bit of the first skip
// word.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/driver.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamMessages = 1043;
constexpr int kParamRestartVariant = 1085;
constexpr int kParamReduce = 1057;
constexpr int kParamAggMode = 1146;
constexpr std::int32_t kNoLimitCount = 2100000000;

int check_rows(zlmenv* env, zlmlp* lp, int) { return pre_check_rows(env, lp); }

}  // namespace

// Inner-round passes, in the order a round runs them.
const pre_pass pre_inner_passes[] = {
    {kSkipSlackColumnSingletons, kPassPrimal | kPassDual, pre_pass_slack_singletons, "slack column singletons"},
    {kSkipColumnBounds, kPassPrimal, pre_pass_column_bounds, "column bounds"},
    {kSkipDualFixColumns, kPassDual, pre_pass_dual_fix, "dual fixing"},
    {kSkipFreeColumnSingletons, kPassPrimal, pre_pass_free_singletons, "free column singletons"},
    {kSkipForcingRows, kPassPrimal, pre_pass_forcing_rows, "forcing rows"},
    {kSkipCheckRows, kPassPrimal, check_rows, "row check"},
};
const int pre_inner_pass_count = sizeof pre_inner_passes / sizeof pre_inner_passes[0];

// Outer-pass reductions, in order; the first one also runs at the start
// when presolve itself is off.
const pre_pass pre_outer_passes[] = {
    {kSkipDualParallelColumns, kPassDual, pre_pass_dual_parallel_columns, "dual parallel columns"},
    {kSkipParallelRows, kPassPrimal, pre_pass_parallel_rows, "parallel rows"},
    {kSkipImpliedRows, kPassPrimal, pre_pass_implied_rows, "implied rows"},
    {kSkipSparsify, kPassPrimal | kPassSparsify, pre_pass_sparsify, "sparsification"},
    {kSkipDualBounds, kPassPureLp | kPassDual, pre_pass_dual_bounds, "dual bounds"},
};
const int pre_outer_pass_count = sizeof pre_outer_passes / sizeof pre_outer_passes[0];

// Argument: 1 the start mode, 0 the end mode.
const pre_pass pre_dependent_rows_pass = {kSkipDependentRows, kPassPrimal, pre_pass_dependent_rows, "dependent rows"};
// Argument: the aggregator mode.
const pre_pass pre_aggregator_pass = {kSkipAggregator, kPassPrimal, agg_run_pass, "aggregator"};
const pre_pass pre_bound_strengthening_pass = {kSkipBoundStrengthening, kPassPrimal | kPassPureLp, pre_pass_bound_strengthening,
                                               "bound strengthening"};
// Runs on the reduced problem (the lp argument).
const pre_pass pre_relaxed_bounds_pass = {kSkipRelaxedBounds, kPassPrimal | kPassPureLp, pre_pass_relaxed_bounds, "relaxed bounds"};

namespace {

// What one driver call keeps besides the state.
struct driver_run {
    zlmenv* env;
    zlmlp* lp;
    int method;
    clk_timer timer;
    bool qobj;
    bool qcon;
    bool pure_lp;
    std::int32_t restart_limit;
    bool first_run;
    // Limits and switches derived after set-up.
    std::int32_t agg_tries;
    std::int32_t outer_limit;
    bool primal;
    int dual_level;
    std::int32_t outer_done;
    std::int32_t tries_done;
    std::uint64_t work;
};

presolve_state* state(const driver_run& r) { return r.lp->presolve; }

bool skipped(const driver_run& r, std::uint64_t bit) { return (state(r)->skip_word[0] & bit) != 0; }

bool allowed(const driver_run& r, const pre_pass& p) {
    if (p.fn == nullptr || skipped(r, p.skip_bit)) return false;
    if ((p.needs & kPassPrimal) != 0 && !r.primal) return false;
    if ((p.needs & kPassNoPrimal) != 0 && r.primal) return false;
    if ((p.needs & kPassDual) != 0 && r.dual_level <= 0) return false;
    if ((p.needs & kPassPureLp) != 0 && !r.pure_lp) return false;
    if ((p.needs & kPassSparsify) != 0 && (state(r)->sw_1071 & 4) == 0) return false;
    return true;
}

int run_pass(driver_run& r, const pre_pass& p, int arg = 0) {
    if (!allowed(r, p)) return 0;
    return p.fn(r.env, r.lp, arg);
}

void derive_limits(driver_run& r) {
    presolve_state* ps = state(r);
    r.agg_tries = ps->p_preind == 0 ? 0 : ps->p_aggind < 0 ? 1 : ps->p_aggind;
    if (ps->dual_mode == 0 && !(ps->p_reduce == 3 && ps->p_prelinear != 0)) ps->dual_mode = -1;
    if (ps->p_preind == 0) r.outer_limit = 1;
    else if (ps->p_prepass < 0) r.outer_limit = kNoLimitCount;
    else if (ps->dual_mode == -1) r.outer_limit = ps->p_prepass;
    else r.outer_limit = ps->p_prepass == 0 ? 1 : ps->p_prepass;
    r.primal = ps->p_reduce % 2 == 1;
    r.dual_level = ps->p_reduce <= 1 ? 0 : ps->p_prelinear == 1 ? 2 : 1;
    r.outer_done = 0;
    r.tries_done = 0;
}

// The start passes and the work lists; nonzero ends the run.
int start_passes(driver_run& r) {
    presolve_state* ps = state(r);
    if (r.primal && (ps->p_depind == 1 || ps->p_depind == 3 || ps->p_depind == -1) &&
        allowed(r, pre_dependent_rows_pass)) {
        bool run = ps->p_depind != -1;
        if (!run) {
            lp_pm1_class(r.lp);
            run = r.lp->data->pm1_class == 1 || r.lp->data->pm1_class == 2;
        }
        if (run)
            if (int rc = run_pass(r, pre_dependent_rows_pass, 1); rc != 0) return rc;
    }
    pre_compute_activity_bounds(ps, pre_counter(r.env));
    if (!r.qobj && !skipped(r, kSkipCheckColumns))
        if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
    // A QP's empty columns are fixed at their own minimizer instead.
    if (r.qobj && !skipped(r, kSkipCheckColumns))
        if (int rc = qp_presolve_columns(r.env, r.lp, ps); rc != 0) return rc;
    if (r.primal && !skipped(r, kSkipCheckRows))
        if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    if (r.dual_level > 0 && ps->p_preind == 0)
        if (int rc = run_pass(r, pre_outer_passes[0]); rc != 0) return rc;
    return pre_start_queues(r.env, ps);
}

// One outer pass with its inner rounds. Sets *changed when the outer-pass
// reductions removed anything. -1 goes to the final phase.
int outer_pass(driver_run& r, bool* changed) {
    presolve_state* ps = state(r);
    if (ps->queue_mode != 0) ps->queue_mode = 1;
    for (;;) {
        const std::int32_t rows = ps->rows_removed, cols = ps->cols_removed;
        if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
        for (int k = 0; k < pre_inner_pass_count; ++k)
            if (int rc = run_pass(r, pre_inner_passes[k]); rc != 0) return rc;
        ++r.work;
        if (int rc = pre_end_inner_round(r.env, ps); rc != 0) return rc;
        if (ps->rows_removed == rows && ps->cols_removed == cols) break;
    }
    if (ps->queue_mode != 0) ps->queue_mode = 2;
    const std::int32_t rows = ps->rows_removed, cols = ps->cols_removed, qcs = ps->qc_removed;
    for (int k = 0; k < pre_outer_pass_count; ++k)
        if (int rc = run_pass(r, pre_outer_passes[k]); rc != 0) return rc;
    ++r.outer_done;
    *changed = ps->rows_removed != rows || ps->cols_removed != cols || ps->qc_removed != qcs;
    if (*changed) ++r.work;
    return pre_end_outer_pass(r.env, ps);
}

// The aggregator steps around the outer passes. -1 goes to the final phase.
int reduction_loops(driver_run& r) {
    presolve_state* ps = state(r);
    for (;;) {
        const std::int32_t rows = ps->rows_removed, cols = ps->cols_removed, qcs = ps->qc_removed;
        const std::int64_t subst = ps->substitutions;
        while (r.outer_done < r.outer_limit) {
            bool changed = false;
            if (int rc = outer_pass(r, &changed); rc != 0) return rc;
            if (!changed) break;
        }
        if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
        if (r.primal && r.tries_done < r.agg_tries &&
            (r.tries_done == 0 || rows != ps->rows_removed || cols != ps->cols_removed || qcs != ps->qc_removed)) {
            const int h = param_int(r.env, kParamAggMode) & 3;
            const int mode = h == 2 || (h == 1 && r.method == kAlgBarrier) ? 1 : 0;
            const std::int64_t before = ps->substitutions;
            if (int rc = run_pass(r, pre_aggregator_pass, mode); rc != 0) return rc;
            if (ps->substitutions > before) {
                if (int rc = pre_refresh_queues(r.env, ps); rc != 0) return rc;
                if (!skipped(r, kSkipCheckColumns))
                    if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
                if (!skipped(r, kSkipCheckRows))
                    if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
            }
            ++r.tries_done;
        }
        if (ps->substitutions <= subst) return 0;
    }
}

int end_passes(driver_run& r) {
    presolve_state* ps = state(r);
    pre_free_queues(r.env, ps);
    if (param_int(r.env, kParamMessages) != 0) {
        if (r.tries_done == 1)
            chan_print(r.env, r.env->channel[kChanResults], "Tried aggregator 1 time.\n");
        else
            chan_print(r.env, r.env->channel[kChanResults], "Tried aggregator %d times.\n", r.tries_done);
    }
    if (r.primal) {
        if ((ps->p_depind == 2 || ps->p_depind == 3))
            if (int rc = run_pass(r, pre_dependent_rows_pass, 0); rc != 0) return rc;
        if (r.qcon && !skipped(r, kSkipQuadraticConstraints))
            if (int rc = pre_qc_cone_pass(r.env, r.lp, ps->lb, ps->ub); rc != 0) return rc;
        if (r.qcon && !skipped(r, kSkipCheckColumns))
            if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
        if (r.outer_limit != 0 && r.outer_limit == r.outer_done && !skipped(r, kSkipCheckRows))
            if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    } else if (r.qcon && !skipped(r, kSkipCheckColumns)) {
        if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
    }
    return 0;
}

// The columns of length one at [0, inf) or (-inf, 0] whose cost bounds the
// dual of their row: taken out with their dual bound recorded.
int dual_bound_singletons(driver_run& r) {
    presolve_state* ps = state(r);
    mem_allocator* a = env_allocator(r.env);
    const std::int64_t m = std::max(ps->row_cap, 1);
    if (ps->dual_lb == nullptr) ps->dual_lb = blk_alloc<double>(a, m);
    if (ps->dual_ub == nullptr) ps->dual_ub = blk_alloc<double>(a, m);
    if (ps->dual_lb == nullptr || ps->dual_ub == nullptr) return ZLMERR_NO_MEMORY;
    const double s = ps->obj_sense;
    for (std::int32_t i = 0; i < ps->orig_rows; ++i) {
        switch (ps->sense[i]) {
            case 'E': ps->dual_lb[i] = -kPreInf, ps->dual_ub[i] = kPreInf; break;
            case 'G':
                if (s > 0) ps->dual_lb[i] = 0.0, ps->dual_ub[i] = kPreInf;
                else ps->dual_lb[i] = -kPreInf, ps->dual_ub[i] = 0.0;
                break;
            case 'L':
                if (s < 0) ps->dual_lb[i] = 0.0, ps->dual_ub[i] = kPreInf;
                else ps->dual_lb[i] = -kPreInf, ps->dual_ub[i] = 0.0;
                break;
            default: break;
        }
    }
    std::uint64_t units = 2 * static_cast<std::uint64_t>(ps->orig_rows);
    int rc = 0;
    if (ps->p_reduce >= 2) {
        for (std::int32_t j = 0; rc == 0 && j < ps->orig_cols; ++j) {
            units += 7;
            const double c = ps->obj[j];
            if (ps->col_len[j] != 1 || c == 0.0) continue;
            const double l = ps->lb[j], u = ps->ub[j];
            const bool at_zero_lower = l == 0.0 && u >= kPreInf;
            const bool at_zero_upper = u == 0.0 && l <= -kPreInf;
            if (!at_zero_lower && !at_zero_upper) continue;
            std::int32_t i = -1;
            double av = 0.0;
            for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
                units += 2;
                if (ps->row_len[ps->row_ind[p]] > 0) {
                    i = ps->row_ind[p];
                    av = ps->mat_val[p];
                    break;
                }
            }
            if (i < 0 || ps->row_len[i] == 1) continue;
            const double ratio = c / av;
            const int parity = ((l == 0.0) + (s > 0) + (av > 0)) % 2;
            std::int32_t kind = at_zero_lower ? kPsFixAtLower : kPsFixAtUpper;
            if (parity == 1 && ratio < ps->dual_ub[i]) {
                ps->dual_ub[i] = ratio;
                kind = kPsSingletonDualBound;
            } else if (parity == 0 && ratio > ps->dual_lb[i]) {
                ps->dual_lb[i] = ratio;
                kind = kPsSingletonDualBound;
            }
            const std::int32_t side = u == 0.0 ? 1 : 0;
            rc = pre_push_removed_column(r.env, ps, j, kind, ps->col_len[j], ps->row_len, c, l, u, ps->col_beg,
                                         ps->col_end, ps->row_ind, ps->mat_val, side);
            if (rc == 0) rc = pre_fix_column_at_bound(r.env, ps, j, side);
        }
    }
    clk_charge(pre_counter(r.env), units);
    return rc;
}

int final_phase(driver_run& r) {
    presolve_state* ps = state(r);
    if (ps->dual_mode == 0 && ps->orig_rows > 0 && ps->orig_cols_total > 0)
        if (int rc = pre_form_dual(r.env, ps); rc != 0) return rc;
    if (ps->dual_mode != -1 && !skipped(r, kSkipDualBoundSingletons))
        if (int rc = dual_bound_singletons(r); rc != 0) return rc;
    if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
    const bool strengthen = ps->p_bndstrenind == 1 ||
                            (r.method == kAlgDual && ps->p_bndstrenind == -1 && ps->orig_cols_total > 10000);
    if (ps->dual_mode == -1 && strengthen)
        if (int rc = run_pass(r, pre_bound_strengthening_pass); rc != 0) return rc;
    pre_compute_activity_bounds(ps, pre_counter(r.env));
    if (int rc = pre_print_summary(r.env, r.lp, ps); rc != 0) return rc;
    // The summary drops a state that changed nothing.
    ps = state(r);
    if (ps != nullptr && ps->reduced_lp != nullptr && allowed(r, pre_relaxed_bounds_pass))
        return pre_relaxed_bounds_pass.fn(r.env, ps->reduced_lp, 0);
    return 0;
}

int run_once(driver_run& r) {
    if (int rc = pre_setup_state(r.env, r.lp, r.method, 0, 0); rc != 0) return rc;
    derive_limits(r);
    presolve_state* ps = state(r);
    if (r.restart_limit == 0) {
        pre_compute_activity_bounds(ps, pre_counter(r.env));
        return final_phase(r);
    }
    ps->pass_limit = r.restart_limit;
    int rc = start_passes(r);
    if (rc == 0) rc = reduction_loops(r);
    if (rc == 0) rc = end_passes(r);
    if (rc == -1) rc = 0;
    if (rc != 0) return rc;
    return final_phase(r);
}

// Dual reductions keep the optimal points, not every point: on a model
// without an optimum (a cost ray) they may cut off every point, and a
// primal pass then finds "infeasible" on a model that has points (an
// unbounded LP was answered infeasible after the aggregator and the dual
// bounds had worked on it). An infeasibility found with dual reductions on
// therefore stands only when a run with primal reductions alone finds it
// too; otherwise the problem goes on from that run's reduced problem.
int confirm_infeasible(driver_run& r) {
    const int saved = param_int(r.env, kParamReduce);
    param_set_int(r.env, kParamReduce, 1);
    r.first_run = true;
    int rc = run_once(r);
    param_set_int(r.env, kParamReduce, saved);
    if (rc != 0) pre_free_state(r.env, r.lp);
    rc = pre_status_to_error(rc);
    // Without dual reductions any finding is infeasibility.
    return rc == ZLMERR_PRESLV_INForUNBD ? ZLMERR_PRESLV_INF : rc;
}

}  // namespace

int pre_run_presolve(zlmenv* env, zlmlp* lp, int method) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    driver_run r{};
    r.env = env;
    r.lp = lp;
    r.method = method;
    clk_timer_start(env, &r.timer);
    lim_call_prof_callback(env, 4);
    r.qobj = lp_has_qobj_type(lp) != 0;
    r.qcon = lp_has_qconstr_type(lp) != 0;
    r.pure_lp = !r.qobj && !r.qcon;
    r.restart_limit = kNoLimitCount;
    r.first_run = true;
    int rc;
    for (;;) {
        rc = run_once(r);
        // The variant that repeats an infeasible or unbounded finding stops
        // the second run at the round end where the first one ended.
        if (param_int(env, kParamRestartVariant) > 0 && r.first_run && lp->presolve != nullptr &&
            (rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_UNBD)) {
            r.restart_limit = lp->presolve->restart_count;
            pre_free_state(env, lp);
            r.first_run = false;
            continue;
        }
        break;
    }
    if (rc != 0) pre_free_state(env, lp);
    if (param_int(env, kParamMessages) != 0)
        clk_print_elapsed(env, env->channel[kChanResults], "Presolve time = ", &r.timer, -1, nullptr);
    rc = pre_status_to_error(rc);
    if (rc == ZLMERR_PRESLV_INForUNBD) {
        // Without dual reductions a finding can only be infeasibility. Without
        // primal ones it is a contradiction among dual arguments: the dual is
        // infeasible, which leaves the primal infeasible or unbounded, never
        // unbounded for sure (a column whose cost improves without limit says
        // nothing of rows that no point satisfies).
        if (r.dual_level == 0) rc = ZLMERR_PRESLV_INF;
    }
    if (rc == ZLMERR_PRESLV_INF && r.dual_level > 0 && r.pure_lp && lp_is_mip(lp) == 0) rc = confirm_infeasible(r);
    lim_call_prof_callback(env, 5);
    clk_charge_env(env, r.work);
    return rc;
}

// Whether one row of the caller's model, over the caller's bounds, shows
// that no point meets the rows and bounds within the feasibility tolerance:
// its activity's reach misses the row's limits by more than what the
// tolerance allows on the bounds (each entry's share) and on the row, and by
// more than the rounding of the sums. Crossed bounds show it too.
bool pre_rows_prove_infeasible(zlmenv* env, const zlmlp* lp, double tol) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows;
    const std::int32_t n = std::max(d->ncols_rng, d->ncols);
    for (std::int32_t j = 0; j < n; ++j)
        if (d->lb[j] - d->ub[j] > tol) return true;
    if (m == 0) return false;
    // Per row: the least and most activity (their finite parts and how many
    // infinite terms each has), the entries' sum and the terms' size.
    double* lo = mem_env_alloc_array<double>(env, 4 * static_cast<std::int64_t>(m));
    std::int32_t* inf = mem_env_alloc_array<std::int32_t>(env, 2 * static_cast<std::int64_t>(m));
    bool proved = false;
    if (lo != nullptr && inf != nullptr) {
        double* hi = lo + m;
        double* width = hi + m;
        double* size = width + m;
        std::fill(lo, lo + 4 * static_cast<std::int64_t>(m), 0.0);
        std::fill(inf, inf + 2 * static_cast<std::int64_t>(m), 0);
        std::uint64_t work = 8 * static_cast<std::uint64_t>(m);
        for (std::int32_t j = 0; j < n; ++j) {
            const double l = d->lb[j], u = d->ub[j];
            const std::int64_t end = d->matbeg[j] + d->matcnt[j];
            work += 2 * static_cast<std::uint64_t>(end - d->matbeg[j]) + 1;
            for (std::int64_t k = d->matbeg[j]; k < end; ++k) {
                const std::int32_t i = d->matind[k];
                const double a = d->matval[k];
                if (a == 0.0) continue;
                const double at_lo = a > 0.0 ? l : u, at_hi = a > 0.0 ? u : l;
                if (std::fabs(at_lo) >= kInfBound) ++inf[i];
                else lo[i] += a * at_lo, size[i] += std::fabs(a * at_lo);
                if (std::fabs(at_hi) >= kInfBound) ++inf[m + i];
                else hi[i] += a * at_hi, size[i] += std::fabs(a * at_hi);
                width[i] += std::fabs(a);
            }
        }
        const bool ranged_by_columns = d->ncols_rng > d->ncols;
        for (std::int32_t i = 0; i < m && !proved; ++i) {
            double rlo = d->rhs[i], rhi = d->rhs[i];
            const char s = d->sense[i];
            if (s == 'L') rlo = -kInfBound;
            else if (s == 'G') rhi = kInfBound;
            else if (s == 'R' && !ranged_by_columns && d->rngval != nullptr)
                rlo = d->rhs[i] + std::min(0.0, d->rngval[i]), rhi = d->rhs[i] + std::max(0.0, d->rngval[i]);
            const double slack = tol * (1.0 + width[i]) + 1e-9 * (1.0 + size[i] + std::fabs(d->rhs[i]));
            if (inf[i] == 0 && rhi < kInfBound && lo[i] - rhi > slack) proved = true;
            if (inf[m + i] == 0 && rlo > -kInfBound && rlo - hi[i] > slack) proved = true;
        }
        clk_charge_env(env, work);
    }
    mem_free_env(env, &lo);
    mem_free_env(env, &inf);
    return proved;
}


// Whether one column of the caller's model shows that it has no optimum:
// no entry in any row, and a cost that improves towards an infinite bound
// by more than the tolerance. Presolve finds such a column after its
// reductions too, where the entries it dropped as rounding may have been
// all that held the column (a product of 3e-18 left by a substitution
// through a row of 2e-9 was the one entry of a column whose optimum lies
// at 6e19).
bool pre_columns_prove_dual_infeasible(zlmenv* env, const zlmlp* lp, double tol) {
    const lp_data* d = lp->data;
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    bool proved = false;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < d->ncols && !proved; ++j) {
        const double t = d->obj[j] * sense;
        ++work;
        if (!((t < -tol && d->ub[j] >= kInfBound) || (t > tol && d->lb[j] <= -kInfBound))) continue;
        bool empty = true;
        const std::int64_t end = d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end && empty; ++k) empty = d->matval[k] == 0.0;
        work += static_cast<std::uint64_t>(end - d->matbeg[j]);
        proved = empty;
    }
    clk_charge_env(env, work);
    return proved;
}

}  // namespace zelmo
