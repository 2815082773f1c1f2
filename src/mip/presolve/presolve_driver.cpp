// The MIP presolve driver: builds the presolve copy of a mixed-integer
// problem, runs the rounds, builds the reduced problem with its summary and
// maps the outcome onto the presolve statuses. Mode 2 only reformulates
// (ranged rows into range columns, the starting basis carried over); hidden
// parameter 1085 repeats an infeasible or unbounded finding once, stopping
// the repeat's rounds just short of where the first run ended.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/presolve_rounds.hpp"
#include "presolve/driver.hpp"
#include "presolve/lp_reductions.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamMessages = 1043;
constexpr int kParamRepeat = 1085;
constexpr std::int32_t kNoRoundLimit = 2100000000;
constexpr int kProbMiqp = 7;

bool has_ranged_rows(const zlmlp* lp) { return lp->data->ncols_rng > lp->data->ncols; }
bool has_indicators(const zlmlp* lp) { return lp->data->indicators != nullptr && lp->data->indicators->count > 0; }
bool has_semicontinuous(const zlmlp* lp) {
    const lp_data* d = lp->data;
    if (d->ctype == nullptr) return false;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
    return false;
}
// Columns the reformulation adds besides range columns.
bool needs_no_columns(const zlmlp* lp) { return lp->data->gencons == nullptr && !has_semicontinuous(lp); }
// Structure presolve turns into rows and columns of its own: the driver
// then runs in mode 1.
bool has_special_structure(const zlmlp* lp) {
    return has_ranged_rows(lp) || has_indicators(lp) || lp->data->gencons != nullptr || has_semicontinuous(lp);
}

void derive(mpre_run& r) {
    const presolve_state* ps = r.lp->presolve;
    r.qobj = ps->n_qconstr == 0 && (ps->q_beg != nullptr || ps->q_diag != nullptr);
    r.linear = ps->n_qconstr == 0 && !r.qobj;
    r.primal = ps->p_preind != 0 && ps->p_reduce % 2 == 1;
    r.dual = ps->p_preind != 0 && ps->p_reduce >= 2;
    r.pass_limit = ps->p_preind == 0 ? 0 : ps->p_prepass < 0 ? kNoRoundLimit : ps->p_prepass;
    r.agg_limit = ps->p_preind == 0 ? 0 : ps->p_aggind < 0 ? kNoRoundLimit : ps->p_aggind;
    r.passes_done = 0;
    r.agg_tries = 0;
}

// Mode 2 with ranged rows: the reduced problem holds one range column per
// ranged row; with an advanced start the column takes the row's status and
// the row becomes basic-at-zero status 0.
int carry_basis(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    zlmlp* red = ps != nullptr ? ps->reduced_lp : nullptr;
    if (red == nullptr || param_int(env, ZLM_PARAM_ADVIND) == 0 || !lp_has_basis(lp)) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, nr = d->ncols_rng, m = d->nrows;
    env_array<std::int32_t> cstat(env, nr), rstat(env, m);
    if (cstat.p == nullptr || rstat.p == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = lp_get_base(env, lp, cstat.p, rstat.p); rc != 0) return rc;
    for (std::int32_t k = n; k < nr; ++k) {
        const std::int32_t r = d->matind[d->matbeg[k]];
        cstat[k] = rstat[r];
        rstat[r] = 0;
    }
    clk_charge(pre_counter(env), 5 * static_cast<std::uint64_t>(nr - n) + 2 * static_cast<std::uint64_t>(m + n));
    return lp_copy_start(env, red, cstat.p, rstat.p, nullptr, nullptr, nullptr, nullptr);
}

int reformulate_only(zlmenv* env, zlmlp* lp, bool miqp) {
    const int saved = param_int(env, kParamMessages);
    (void)param_set_int(env, kParamMessages, 0);
    int rc = pre_setup_state(env, lp, -1, 2, 1);
    if (rc == 0) rc = pre_print_summary(env, lp, lp->presolve);
    if (rc == 0) rc = carry_basis(env, lp);
    (void)param_set_int(env, kParamMessages, saved);
    zlmlp* red = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
    if (rc == 0 && miqp && red != nullptr && !lp_has_qobj_type(red)) rc = mip_chg_prob_type(env, red, kProbMiqp, nullptr);
    return rc;
}

// One attempt; *primal_anyway is set when a finding on a problem with
// indicators, general constraints or semi-continuous columns may stand
// as infeasible-or-unbounded.
int attempt(mpre_run& r, int mode, std::int32_t round_limit, bool miqp, bool* primal_anyway) {
    zlmenv* env = r.env;
    zlmlp* lp = r.lp;
    if (mode == 2 && has_ranged_rows(lp) && !has_indicators(lp) && needs_no_columns(lp))
        return reformulate_only(env, lp, miqp);
    if (mode == 0 && has_special_structure(lp)) mode = 1;
    const int method = bend_is_original_problem(lp) ? kPreMethodBenders : -1;
    if (int rc = pre_setup_state(env, lp, method, mode, 1); rc != 0) return rc;
    derive(r);
    presolve_state* ps = lp->presolve;
    int rc = 0;
    if (mode == 2 || round_limit == 0) {
        pre_compute_activity_bounds(ps, pre_counter(env));
        mpre_recount_row_int(ps, pre_counter(env));
    } else {
        ps->pass_limit = round_limit;
        rc = mpre_run_rounds(r);
        if (rc == -1) rc = 0;
        // The cones of a MIQCP tighten their members on the bounds the
        // rounds left (bit 15 of the MIP skip word switches it off).
        if (rc == 0 && ps->qc_info != nullptr && ((ps->skip_word[1] >> 15) & 1) == 0)
            rc = pre_qc_cone_pass(env, lp, ps->lb, ps->ub);
    }
    if (rc == 0) rc = pre_report_progress(env, lp, &r.timer);
    if (rc == 0) {
        pre_compute_activity_bounds(ps, pre_counter(env));
        rc = pre_print_summary(env, lp, ps);
    }
    if ((rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_UNBD) &&
        (has_indicators(lp) || lp->data->gencons != nullptr || has_semicontinuous(lp)))
        *primal_anyway = true;
    return rc;
}

}  // namespace

int mpre_map_outcome(int status, bool primal, bool dual) {
    if (status != ZLMERR_PRESLV_INForUNBD) return status;
    // Without dual reductions a finding can only be infeasibility; without
    // primal ones only unboundedness.
    if (!primal) status = ZLMERR_PRESLV_UNBD;
    if (!dual) status = ZLMERR_PRESLV_INF;
    return status;
}

int mpre_presolve(zlmenv* env, zlmlp* lp, int mode) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const int saved_messages = param_int(env, kParamMessages);
    const int reduce = param_int(env, ZLM_PARAM_REDUCE);
    lim_call_prof_callback(env, 4);
    mpre_run r{};
    r.env = env;
    r.lp = lp;
    clk_timer_start(env, &r.timer);
    const int display = param_int(env, ZLM_PARAM_MIPDISPLAY);
    const bool miqp = lp_is_miqp(lp) != 0;
    bool primal_anyway = false;
    std::int32_t round_limit = kNoRoundLimit;
    int rc = 0;
    for (int k = 0; k < 2; ++k) {
        rc = attempt(r, mode, round_limit, miqp, &primal_anyway);
        const bool finding = rc == ZLMERR_PRESLV_INForUNBD || rc == ZLMERR_PRESLV_INF || rc == ZLMERR_PRESLV_UNBD;
        if (k > 0 || !finding || param_int(env, kParamRepeat) <= 0 || lp->presolve == nullptr) break;
        // The repeat stops its rounds where the first run found the problem
        // infeasible or unbounded, and returns the problem as it was then.
        round_limit = lp->presolve->restart_count;
        pre_free_state(env, lp);
    }
    // A point presolve made by itself is checked against the stored lazy
    // rows only; with a lazy-constraint callback and no stored rows the
    // callback would never see it, so the user's problem is solved as it is.
    // A reduced problem left without columns is such a point too: its
    // search offered the point presolve had fixed without a call to the
    // callback, and a model infeasible with the callback's row was called
    // optimal at -10 on a point breaking that row by 12.
    auto solved_by_presolve = [&] {
        const zlmlp* red = lp->presolve != nullptr ? lp->presolve->reduced_lp : nullptr;
        return lp->presolve != nullptr && (red == nullptr || red->data == nullptr || red->data->ncols == 0);
    };
    if (rc == 0 && mode != 2 && solved_by_presolve() && mpre_lazy_callback_only(env, lp)) {
        pre_free_state(env, lp);
        // As it is, but in the form the search reads: range columns,
        // indicator implications and the switch binaries of semi-continuous
        // and semi-integer columns exist only in the reformulated copy, as
        // with presolve off. Searched without them, a semi-continuous column
        // kept its lower bound, the root relaxation was infeasible and a
        // model whose optimum is 8 was called infeasible. The user's
        // indicators and other general constraints are held in the general
        // constraint store, not in the indicator table: searched as they
        // were, an indicator the node relaxations never held stayed an
        // infeasibility no branch removes, every node was dropped with it,
        // and a feasible model ended without a solution.
        if (has_special_structure(lp)) {
            rc = attempt(r, 2, kNoRoundLimit, miqp, &primal_anyway);
            if (rc == 0 && solved_by_presolve()) pre_free_state(env, lp);
        }
    }
    // A presolve that cannot take the quadratic constraints (1811) leaves
    // a problem that has them to be searched as it is.
    if (rc == ZLMERR_UNSUPPORTED_OPERATION && lp_has_qconstr_type(lp)) {
        pre_free_state(env, lp);
        rc = 0;
    }
    if (rc != 0) pre_free_state(env, lp);
    if (param_int(env, kParamMessages) != 0 && display != 0)
        clk_print_elapsed(env, env->channel[kChanResults], "Presolve time = ", &r.timer, -1, nullptr);
    // The column and bound checks judge by ZLM_PARAM_REDUCE alone, with
    // presolve off too (the mode that carries quadratic constraints): an
    // empty column that improves without limit is a dual finding there
    // as well, and infeasibility is not what it shows.
    const bool primal_checks = reduce % 2 == 1, dual_checks = reduce >= 2;
    rc = mpre_map_outcome(pre_status_to_error(rc), r.primal || primal_anyway || primal_checks, r.dual || dual_checks);
    if (rc == ZLMERR_Q_NOT_POS_DEF) {
        err_print(env, ZLMERR_Q_NOT_POS_DEF, "objective");
        rc = -ZLMERR_Q_NOT_POS_DEF;
    }
    lim_call_prof_callback(env, 5);
    (void)param_set_int(env, kParamMessages, saved_messages);
    clk_charge_env(env, r.work);
    return rc;
}

}  // namespace zelmo
