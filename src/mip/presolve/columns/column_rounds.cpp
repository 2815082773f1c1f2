// Where the column passes sit in the MIP presolve rounds, each behind its
// switches: the reductions allowed, its parameter and its bit of the first
// MIP skip word.
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/presolve/columns/column_passes.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

constexpr int kParamTwoValue = 2146;        // two-value columns at 2 or more
constexpr int kParamDominated = 2038;       // the dominated-column passes and the module bounds
// Just under the 32-bit maximum of 2147483647, so as max_len it puts practically no limit on row
// length.
constexpr std::int32_t kLongRows = 2100000000;


// Mode 2 splits three-entry rows with the objective test, mode 3 rows of any practical length with
// the test, and higher modes the same rows without it. strict is 0 throughout, unlike the call
// inside the outer rounds.
int disaggregate_after_rounds(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    const std::int32_t mode = ps->mip_sw_2180;
    if (!r.primal || mode < 2) return 0;
    // Runs ahead of the skip test, so the activity bounds are recomputed even when the splitting
    // itself is switched off.
    pre_compute_activity_bounds(ps, pre_counter(r.env));
    if (mpre_skipped(r, kMpreSkipDisaggregate)) return 0;
    // Compared after the pass: an unchanged count means no row was split, and the parallel-row
    // pass is left out.
    const std::int32_t added = ps->rows_added;
    const int rc = mode == 2 ? mpre_disaggregate_rows(r.env, ps, 3, 1, 0)
                             : mpre_disaggregate_rows(r.env, ps, kLongRows, mode == 3 ? 1 : 0, 0);
    if (rc != 0 || ps->rows_added == added || mpre_skipped(r, kMpreSkipParallelRows)) return rc;
    // Rows split from several aggregated rows may repeat each other.
    return pre_pass_parallel_rows(r.env, r.lp, 1);
}

// Sets and indicators hold columns outside the rows, where no activity
// bound reaches.
bool no_outside_ties(const zlmlp* lp) {
    const lp_data* d = lp->data;
    return !(d->sos != nullptr && d->sos->count > 0) && !(d->indicators != nullptr && d->indicators->count > 0);
}

}  // namespace

// Queue mode 1 reads the round lists, any other nonzero mode the pending ones.
void mpre_queued_list(const presolve_state* ps, bool rows, const std::int32_t** list, std::int32_t* count) {
    if (ps->queue_mode == 0) return;
    const bool round = ps->queue_mode == 1;
    const std::int32_t* l = rows ? (round ? ps->row_round_list : ps->row_pend_list)
                                 : (round ? ps->col_round_list : ps->col_pend_list);
    const std::int32_t c = rows ? (round ? ps->row_round_start : ps->row_pend_start)
                                : (round ? ps->col_round_start : ps->col_pend_start);
    // With 10 rows, a count of 10 leaves both outputs untouched and a count of 4 hands out the
    // list. Callers must therefore set *list to NULL beforehand.
    if (c >= (rows ? ps->orig_rows : ps->orig_cols)) return;
    *list = l;
    *count = c;
}

int mpre_columns_before_rounds(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    const lp_data* d = r.lp->data;
    const bool sets = d->sos != nullptr && d->sos->count > 0;
    const bool indicators = d->indicators != nullptr && d->indicators->count > 0;
    // Decided once here; the late outer step reads the flag and clears it when the pass stops
    // paying off.
    r.dual_singletons = ps->sw_1069 != 0 && r.primal && r.dual && !sets && !indicators;
    if (r.qobj && r.dual && ps->p_qpmakepsd != 0) mpre_binary_squares_to_linear(ps, pre_counter(r.env));
    return 0;
}

int mpre_columns_outer_early(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (r.qobj && r.dual && ps->p_qpmakepsd != 0 && !mpre_skipped(r, kMpreSkipBinarySquares))
        mpre_binary_squares_to_linear(ps, pre_counter(r.env));
    // The squares above need only dual reductions, so they come before this exit.
    if (!r.primal) return 0;
    if (r.dual && !mpre_skipped(r, kMpreSkipSingletonCover))
        if (int rc = mpre_fix_singleton_cover(r.env, ps); rc != 0) return rc;
    // Limits of 3 to 3 entries admit three-entry rows only. Splitting keeps every integer point,
    // so r.dual is not asked for, unlike the cover pass, which fixes columns by cost.
    if (ps->mip_sw_2180 != 0 && !mpre_skipped(r, kMpreSkipDisaggregate))
        if (int rc = mpre_disaggregate_rows(r.env, ps, 3, 1, 1); rc != 0) return rc;
    return 0;
}

int mpre_columns_outer_late(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (r.outer_in_agg == 0 && r.primal && r.dual && ps->is_mip && param_int(r.env, kParamDominated) != 0 &&
        !mpre_skipped(r, kMpreSkipDominatedColumns))
        if (int rc = mpre_dominated_columns(r.env, ps); rc != 0) return rc;
    // The pass judges a column by its linear cost and its rows, so a quadratic objective,
    // quadratic constraints, sets or indicators rule it out.
    if (r.outer_in_agg == 0 && r.primal && r.dual && !r.qobj && ps->is_mip && ps->n_qconstr == 0 &&
        param_int(r.env, kParamDominated) != 0 && no_outside_ties(r.lp) && !mpre_skipped(r, kMpreSkipDualBounds)) {
        std::int32_t count = 0;
        if (int rc = mpre_redundancy_bounds(r.env, ps, &count); rc != 0) return rc;
    }
    if (!r.dual_singletons) return 0;
    // Stays 0 when the skip bit is set, which still refreshes the activities below and then ends
    // the pass.
    std::int32_t count = 0;
    if (!mpre_skipped(r, kMpreSkipDualSingletons))
        if (int rc = mpre_dual_singleton_bounds(r.env, ps, &count); rc != 0) return rc;
    // A count of -1 means nothing was touched. At 0 no bound moved, but columns may have become
    // implied integers, so the rows' integer counts are redone too.
    if (count >= 0) {
        pre_compute_activity_bounds(ps, pre_counter(r.env));
        mpre_recount_row_int(ps, pre_counter(r.env));
    }
    // A count of 3 keeps the pass alive for the next outer round; 0 or -1 retires it.
    if (count <= 0) r.dual_singletons = false;
    return 0;
}

int mpre_columns_after_aggregator(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (ps->p_bndstrenind == 0 || param_int(r.env, kParamTwoValue) < 2 || mpre_skipped(r, kMpreSkipTwoValue)) return 0;
    return mpre_two_value_binaries(r.env, ps);
}

int mpre_columns_post_primal(mpre_run& r) {
    presolve_state* ps = r.lp->presolve;
    if (!r.primal) return 0;
    // Fixing a dominated binary keeps an optimum but may cut off other integer points, hence
    // r.dual here and not for the lifting below.
    if (r.dual && ps->is_mip && param_int(r.env, kParamDominated) != 0 && !mpre_skipped(r, kMpreSkipDominatedBinaries))
        if (int rc = mpre_dominated_binaries(r.env, ps); rc != 0) return rc;
    if (ps->sw_1092 != 0 && !mpre_skipped(r, kMpreSkipHydraulicLifting)) return mpre_hydraulic_lifting(r.env, ps);
    return 0;
}

int mpre_columns_post_final(mpre_run& r) {
    // Goes first: linearization appends three-entry rows holding binaries, which the splitting
    // would otherwise scan as well.
    if (int rc = disaggregate_after_rounds(r); rc != 0) return rc;
    presolve_state* ps = r.lp->presolve;
    // Needs r.dual because the product rows bound the new column only from the side the objective
    // pushes it to.
    if (r.qobj && r.dual && ps->p_qtolin != 0 && !mpre_skipped(r, kMpreSkipLinearizeQobj))
        return mpre_linearize_qobj(r.env, ps);
    return 0;
}

}  // namespace zelmo
