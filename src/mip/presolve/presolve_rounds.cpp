// The body of the MIP presolve between building the presolve copy and
// building the reduced problem: the passes before the rounds, three nested
// loops (inner rounds of cheap passes, outer rounds of expensive ones,
// aggregator tries), and the passes after the rounds. Every step sits behind
// a bit of the first MIP skip word.
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "mip/presolve/structure/structure_passes.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/driver.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// Drives the reductions over one shared presolve state and decides by its counters when to stop: a
// snapshot is taken before a batch of passes and compared with the counters after it.
// mpre_run_rounds is the entry and expects the limits, the primal and dual flags and the zeroed
// counts in the run record to be set already. Cheap passes repeat until they stall, then the
// expensive ones run, then the aggregator, whose success starts the cycle again. A nonzero code
// from a pass ends everything at once and travels up unchanged to the caller.
bool mpre_skipped(const mpre_run& r, int bit) { return ((r.lp->presolve->skip_word[1] >> bit) & 1) != 0; }

namespace {

constexpr int kParamMessages = 1043;
constexpr int kParamAggMode = 1146;
constexpr int kParamQueueMode = 1104;
// Rounds that only move bounds or coefficients stop after this many in a
// row: past it they rarely pay for themselves.
constexpr std::int32_t kInnerStreak = 50;
// With 2, two outer rounds in a row that only move bounds or coefficients may go on, and the third
// ends the loop.
constexpr std::int32_t kOuterStreak = 2;

presolve_state* state(const mpre_run& r) { return r.lp->presolve; }

// 'I' columns with bounds exactly [0, 1] become 'B'.
void promote_binaries(mpre_run& r) {
    presolve_state* ps = state(r);
    if (ps->ctype == nullptr) return;
    detclock* ticks = pre_counter(r.env);
    const std::int32_t n = ps->orig_cols;
    // In queue mode 1 only the listed columns are visited, and the list counts only while it is
    // shorter than the full column range; otherwise all columns are scanned.
    const bool listed = ps->queue_mode == 1 && ps->col_round_start < n;
    const std::int32_t count = listed ? ps->col_round_start : n;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t j = listed ? ps->col_round_list[k] : k;
        // The bounds are compared exactly, so an upper bound of 0.9999999 does not qualify. Empty
        // columns are passed over.
        if (ps->col_len[j] <= 0 || ps->ctype[j] != 'I' || ps->lb[j] != 0.0 || ps->ub[j] != 1.0) continue;
        ps->ctype[j] = 'B';
        ++ps->cols_to_binary;
        pre_queue_neighbors(ps, j, 1, 0, ticks);
    }
    clk_charge(ticks, 3 * static_cast<std::uint64_t>(count));
}

int pre_round_passes(mpre_run& r) {
    presolve_state* ps = state(r);
    // Settings 1 and 3 look for dependent rows here, 2 and 3 again in post_round_passes, so 3 does
    // both.
    if (r.primal && (ps->p_depind == 1 || ps->p_depind == 3) && !mpre_skipped(r, kMpreSkipDependentRows))
        if (int rc = pre_pass_dependent_rows(r.env, r.lp, 1); rc != 0) return rc;
    pre_compute_activity_bounds(ps, pre_counter(r.env));
    mpre_recount_row_int(ps, pre_counter(r.env));
    if (int rc = mpre_columns_before_rounds(r); rc != 0) return rc;
    if (!r.qobj && !mpre_skipped(r, kMpreSkipCheckColumns))
        if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
    if (r.primal && !mpre_skipped(r, kMpreSkipCheckRows))
        if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    if (int rc = mpre_step_precedence_rows(r, 0); rc != 0) return rc;
    // Queue mode pays only on copies of some size.
    if (param_int(r.env, kParamQueueMode) == 0 || ps->orig_rows < 10 || ps->orig_cols < 10) return 0;
    // Reached only with at least 10 rows and 10 columns; otherwise queue_mode is not started here
    // and the later switches between modes 1 and 2 leave a 0 alone.
    return pre_start_queues(r.env, ps);
}

// Free singletons and dual fixing need dual reductions as well as primal ones in the first branch;
// with dual reductions alone, dual fixing is the one reduction left of that branch.
int inner_round(mpre_run& r) {
    presolve_state* ps = state(r);
    if (r.primal) {
        if (r.dual && !mpre_skipped(r, kMpreSkipFreeSingletons))
            if (int rc = pre_pass_free_singletons(r.env, r.lp, 0); rc != 0) return rc;
        if (!mpre_skipped(r, kMpreSkipColumnBounds))
            if (int rc = pre_pass_column_bounds(r.env, r.lp, 0); rc != 0) return rc;
        if (r.dual && !mpre_skipped(r, kMpreSkipDualFix))
            if (int rc = pre_pass_dual_fix(r.env, r.lp, 0); rc != 0) return rc;
        if (!mpre_skipped(r, kMpreSkipColumnSingletons))
            if (int rc = pre_pass_slack_singletons(r.env, r.lp, 0); rc != 0) return rc;
        if (ps->p_bndstrenind != 0) {
            if (!mpre_skipped(r, kMpreSkipBoundStrengthen))
                if (int rc = mpre_bound_strengthen(r.env, r.lp, &r.timer); rc != 0) return rc;
            // The setting is read again, so a bound strengthening that clears it also stops the
            // lattice rounding in the same round.
            if (ps->p_bndstrenind != 0 && !mpre_skipped(r, kMpreSkipLatticeRound))
                if (int rc = mpre_round_bounds_to_lattice(r.env, r.lp, &r.timer); rc != 0) return rc;
        }
        mpre_step_coef_reduce(r);
        if (!mpre_skipped(r, kMpreSkipForcingRows))
            if (int rc = pre_pass_forcing_rows(r.env, r.lp, 0); rc != 0) return rc;
    } else if (r.dual && !mpre_skipped(r, kMpreSkipDualFix)) {
        if (int rc = pre_pass_dual_fix(r.env, r.lp, 0); rc != 0) return rc;
    }
    // Comes after the bound passes, so an integer column whose bounds reached [0, 1] in this round
    // turns binary at once.
    if (!mpre_skipped(r, kMpreSkipPromoteBinaries)) promote_binaries(r);
    if (r.primal && !mpre_skipped(r, kMpreSkipCheckRows))
        if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    return pre_end_inner_round(r.env, ps);
}

int outer_passes(mpre_run& r) {
    presolve_state* ps = state(r);
    const mpre_snapshot t = mpre_take_snapshot(ps);
    if (int rc = mpre_step_integer_rows(r); rc != 0) return rc;
    if (int rc = mpre_step_lattice_passes(r, 0); rc != 0) return rc;
    // Forcing rows already ran in the inner rounds; they are worth another look only if the
    // integer row or lattice steps above moved a bound or a coefficient.
    if (r.primal && (ps->bound_changes != t.bound_changes || ps->coefs_changed != t.changed) &&
        !mpre_skipped(r, kMpreSkipForcingRows))
        if (int rc = pre_pass_forcing_rows(r.env, r.lp, 0); rc != 0) return rc;
    mpre_step_coef_strengthen(r);
    if (int rc = mpre_step_coeflp(r); rc != 0) return rc;
    if (int rc = mpre_columns_outer_early(r); rc != 0) return rc;
    if (r.dual && !mpre_skipped(r, kMpreSkipDualParallelColumns))
        if (int rc = pre_pass_dual_parallel_columns(r.env, r.lp, 0); rc != 0) return rc;
    if (r.primal && !mpre_skipped(r, kMpreSkipParallelRows))
        if (int rc = pre_pass_parallel_rows(r.env, r.lp, 0); rc != 0) return rc;
    // One stall test for the steps that wait for the outer rounds to stall:
    // true in the first outer round of the aggregator round.
    std::int32_t streak = r.outer_streak;
    // The test works on a copy of the streak, because mpre_no_progress advances it and
    // outer_rounds makes the counting call itself once the round is over. Progress is measured
    // from the start of this function.
    const bool stalled = r.outer_in_agg == 0 || mpre_no_progress(ps, t, kOuterStreak, &streak) != 0;
    if (int rc = mpre_structure_sos(r, stalled); rc != 0) return rc;
    if (int rc = mpre_step_probing(r, stalled); rc != 0) return rc;
    if (int rc = mpre_structure_rows(r); rc != 0) return rc;
    if (int rc = mpre_step_implied_bounds(r); rc != 0) return rc;
    if (r.linear && r.dual && !mpre_skipped(r, kMpreSkipDualBounds))
        if (int rc = pre_pass_dual_bounds(r.env, r.lp, 0); rc != 0) return rc;
    if (int rc = mpre_columns_outer_late(r); rc != 0) return rc;
    return 0;
}

// One aggregator round: outer rounds, each with its inner rounds, until
// they stall or the pass limit is reached. -1 goes to the finish.
int outer_rounds(mpre_run& r) {
    presolve_state* ps = state(r);
    std::int32_t outer_streak = 0;
    // These two restart with each aggregator round, while passes_done does not: with a pass limit
    // of 5, three rounds before the aggregator leave two for after it.
    r.outer_in_agg = 0;
    r.last_probe_round = -1;
    while (r.passes_done < r.pass_limit) {
        // Mode 1 holds during the inner rounds and mode 2 during the outer passes;
        // promote_binaries uses its column list only in mode 1.
        if (ps->queue_mode != 0) ps->queue_mode = 1;
        std::int32_t inner_streak = 0;
        for (;;) {
            const mpre_snapshot s = mpre_take_snapshot(ps);
            if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
            if (int rc = inner_round(r); rc != 0) return rc;
            if (mpre_no_progress(ps, s, kInnerStreak, &inner_streak)) break;
            // Progress with a streak of 0 means that rows, columns or other constraints went away,
            // not just bounds moved, so the outer rounds get their full allowance back.
            if (inner_streak == 0) outer_streak = 0;
            ++r.inner_rounds;
            ++r.work;
        }
        if (ps->queue_mode != 0) ps->queue_mode = 2;
        // Taken after the inner rounds, so the outer loop goes on only if the expensive passes
        // themselves achieved something.
        const mpre_snapshot t = mpre_take_snapshot(ps);
        if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
        r.outer_streak = outer_streak;
        if (int rc = outer_passes(r); rc != 0) return rc;
        ++r.passes_done;
        if (int rc = pre_end_outer_pass(r.env, ps); rc != 0) return rc;
        if (mpre_no_progress(ps, t, kOuterStreak, &outer_streak)) break;
        ++r.outer_in_agg;
        ++r.work;
    }
    return 0;
}

int aggregator_loop(mpre_run& r) {
    presolve_state* ps = state(r);
    // The last field is compared with the substitution count, which -1 lies below even when it is
    // 0, so the first progress test passes and the aggregator gets its first try.
    mpre_snapshot agg = {0, 0, 0, 0, -1};
    for (;;) {
        if (int rc = outer_rounds(r); rc != 0) return rc;
        if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
        // With agg_limit 1 the order is outer rounds, one aggregator try, outer rounds again if
        // the try paid, then the end.
        if (!r.primal || ps->p_aggind == 0 || r.agg_tries >= r.agg_limit || !mpre_progress_since(ps, agg)) return 0;
        agg = mpre_take_snapshot(ps);
        // From here on this field holds substitutions instead of changed coefficients, as
        // mpre_progress_since expects; without the overwrite it would compare two unrelated
        // counters.
        agg.changed = ps->substitutions;
        if (int rc = mpre_step_lattice_passes(r, 1); rc != 0) return rc;
        if (int rc = mpre_step_binary_driven(r); rc != 0) return rc;
        if (int rc = mpre_step_twin_rows(r); rc != 0) return rc;
        if (!mpre_skipped(r, kMpreSkipAggregator)) {
            // Bits 2 and 3 of the parameter form a number from 0 to 3, and only 2 selects mode 1:
            // a value of 8 gives 1, while 4 and 12 give 0.
            const int mode = ((param_int(r.env, kParamAggMode) >> 2) & 3) == 2 ? 1 : 0;
            if (int rc = agg_run_aggregator(r.env, r.lp, nullptr, mode); rc != 0) return rc;
        }
        if (int rc = pre_refresh_queues(r.env, ps); rc != 0) return rc;
        // The outer rounds may have left mode 2, so mode 1 is set again for the column passes that
        // follow the aggregator.
        if (ps->queue_mode != 0) ps->queue_mode = 1;
        if (int rc = mpre_columns_after_aggregator(r); rc != 0) return rc;
        ++r.agg_tries;
        // A try that changed nothing ends the loop without another set of outer rounds. The try is
        // counted first, even when the skip bit kept the aggregator itself from running.
        if (!mpre_progress_since(ps, agg)) return 0;
        ++r.work;
        mpre_recount_row_int(ps, pre_counter(r.env));
        if (!mpre_skipped(r, kMpreSkipCheckColumns))
            if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
        if (!mpre_skipped(r, kMpreSkipCheckRows))
            if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    }
}

// Runs once, after the queues are freed, and nothing here leads back into the rounds. The row
// check comes after the forcing rows, so it sees what they changed.
int post_round_passes(mpre_run& r) {
    presolve_state* ps = state(r);
    if (int rc = mpre_structure_post_cliques(r); rc != 0) return rc;
    if (int rc = mpre_step_knapsack_lifting(r); rc != 0) return rc;
    if (int rc = mpre_columns_post_primal(r); rc != 0) return rc;
    if (r.primal && ps->p_depind >= 2 && !mpre_skipped(r, kMpreSkipDependentRows))
        if (int rc = pre_pass_dependent_rows(r.env, r.lp, 0); rc != 0) return rc;
    if (int rc = mpre_step_precedence_rows(r, 1); rc != 0) return rc;
    if (!r.qobj && !mpre_skipped(r, kMpreSkipCheckColumns))
        if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
    if (r.primal) {
        if (!mpre_skipped(r, kMpreSkipForcingRows))
            if (int rc = pre_pass_forcing_rows(r.env, r.lp, 0); rc != 0) return rc;
        if (!mpre_skipped(r, kMpreSkipCheckRows))
            if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    }
    if (int rc = mpre_columns_post_final(r); rc != 0) return rc;
    return mpre_structure_post_sos(r);
}

}  // namespace

mpre_snapshot mpre_take_snapshot(const presolve_state* ps) {
    return {ps->rows_removed, ps->cols_removed,
            static_cast<std::int64_t>(ps->ind_removed) + ps->sos_removed + ps->qc_removed, ps->bound_changes,
            ps->coefs_changed};
}

// Returns 1 to stop. A removed row, column or constraint clears the streak and goes on; no change
// at all stops at once; changes to bounds or coefficients alone go on until the streak exceeds the
// limit.
int mpre_no_progress(const presolve_state* ps, const mpre_snapshot& s, std::int32_t limit, std::int32_t* streak) {
    const mpre_snapshot now = mpre_take_snapshot(ps);
    if (now.rows != s.rows || now.cols != s.cols || now.constraints != s.constraints) {
        *streak = 0;
        return 0;
    }
    if (now.bound_changes == s.bound_changes && now.changed == s.changed) return 1;
    return ++*streak > limit ? 1 : 0;
}

// Changed coefficients alone do not count as progress here. The snapshot must carry the
// substitution count in its changed field, as aggregator_loop arranges.
int mpre_progress_since(const presolve_state* ps, const mpre_snapshot& agg) {
    const mpre_snapshot now = mpre_take_snapshot(ps);
    return ps->substitutions > agg.changed || now.bound_changes > agg.bound_changes || now.rows != agg.rows ||
           now.cols != agg.cols || now.constraints != agg.constraints;
}

int mpre_run_rounds(mpre_run& r) {
    presolve_state* ps = state(r);
    int rc = pre_round_passes(r);
    if (rc == 0) rc = aggregator_loop(r);
    // Any nonzero code, -1 included, skips the message and the passes after the rounds. The
    // driver's attempt turns -1 into 0 and goes on to the summary.
    if (rc == 0) {
        pre_free_queues(r.env, ps);
        if (param_int(r.env, kParamMessages) != 0) {
            if (r.agg_tries == 1) chan_print(r.env, r.env->channel[kChanResults], "Tried aggregator 1 time.\n");
            else chan_print(r.env, r.env->channel[kChanResults], "Tried aggregator %d times.\n", r.agg_tries);
        }
        rc = post_round_passes(r);
    }
    return rc;
}

}  // namespace zelmo
