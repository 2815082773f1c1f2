// The presolve of a problem with a quadratic objective for the barrier: the
// set-up in barrier mode (where Q is tested and may take its separable
// form), the LP reductions in their QP order with primal and dual
// reductions forced for the run, the QP column pass at the start and the
// end, the summary that builds the reduced problem, and the factors of Q
// freed before it returns.
#include <cmath>

#include "cholesky/ldl/ldl.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"
#include "presolve/driver.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "presolve/presolve.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr int kParamMessages = 1043;
constexpr std::int32_t kNoLimitCount = 2100000000;
// Lock bits that block a move up, a move down, either.
constexpr std::int32_t kLockUp = 0x12492;
constexpr std::int32_t kLockDown = 0x24924;
// The union of the two masks above. Bit 0 lies outside it, so kProtected has to be tested on its
// own.
constexpr std::int32_t kLockAny = 0x36db6;
constexpr std::int32_t kProtected = 0x1;

// The term s(½qx² + cx) with x factored out. At an infinite x and a nonzero q the product keeps a
// definite sign, where the expanded form could subtract infinity from infinity.
double column_value(double s, double q, double c, double x) { return s * x * (0.5 * q * x + c); }

// tries and passes count over the whole run, across the cycles, so agg_limit and pass_limit bound
// totals. The saved values mean nothing until forced is set.
struct qp_run {
    zlmenv* env;
    zlmlp* lp;
    clk_timer timer;
    std::int32_t agg_limit = 0;
    std::int32_t pass_limit = 0;
    std::int32_t tries = 0;
    std::int32_t passes = 0;
    bool forced = false;
    std::int32_t saved_reduce = 0;
    std::int32_t saved_linear = 0;
};

presolve_state* state_of(const qp_run& r) { return r.lp->presolve; }

// Packs both counts into one number that the loops compare for equality. Rows and columns cannot
// offset each other while the column count stays below the multiplier: 2 rows and 3 columns give
// 8000000017.
std::int64_t removed(const presolve_state* ps) {
    return static_cast<std::int64_t>(ps->rows_removed) * 4000000007LL + ps->cols_removed;
}

// The inner loop of one pass; *turns is the number of turns it made.
int inner_loop(qp_run& r, int* turns) {
    presolve_state* ps = state_of(r);
    *turns = 0;
    // A turn that removes nothing still counts and ends the loop, so turns is 1 when the first
    // turn found nothing and larger when it did. pass_loop relies on that.
    for (;;) {
        const std::int64_t before = removed(ps);
        if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
        if (int rc = pre_pass_free_singletons(r.env, r.lp, 0); rc != 0) return rc;
        if (int rc = pre_pass_column_bounds(r.env, r.lp, 0); rc != 0) return rc;
        if (int rc = pre_pass_dual_fix(r.env, r.lp, 0); rc != 0) return rc;
        if (int rc = pre_pass_slack_singletons(r.env, r.lp, 0); rc != 0) return rc;
        if (int rc = pre_pass_forcing_rows(r.env, r.lp, 0); rc != 0) return rc;
        if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
        if (int rc = pre_end_inner_round(r.env, ps); rc != 0) return rc;
        ++*turns;
        if (removed(ps) == before) return 0;
    }
}

int pass_loop(qp_run& r) {
    presolve_state* ps = state_of(r);
    bool first = true, implied_changed = false;
    while (r.passes < r.pass_limit) {
        const std::int64_t before = removed(ps);
        if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
        if (int rc = pre_pass_dual_parallel_columns(r.env, r.lp, 0); rc != 0) return rc;
        if (int rc = pre_parallel_rows_pass(r.env, r.lp, 0); rc != 0) return rc;
        const bool outer_changed = removed(ps) != before;
        // The last inner loop ended on a turn without removals, and neither the implied-row check
        // nor the two parallel passes has removed anything after it, so a further inner loop is
        // skipped.
        if (!outer_changed && !first && !implied_changed) {
            ++r.passes;
            return 0;
        }
        int turns = 0;
        if (int rc = inner_loop(r, &turns); rc != 0) return rc;
        if (!(turns > 1 || first || outer_changed)) {
            ++r.passes;
            return 0;
        }
        const std::int64_t mid = removed(ps);
        if (int rc = pre_check_implied_rows(r.env, r.lp); rc != 0) return rc;
        implied_changed = removed(ps) != mid;
        if (int rc = pre_end_outer_pass(r.env, ps); rc != 0) return rc;
        ++r.passes;
        first = false;
        // Removals by the parallel passes alone do not earn another pass; the inner loop or the
        // implied-row check must have removed something.
        if (!(turns > 1 || implied_changed)) return 0;
    }
    return 0;
}

// One cycle is a pass loop and perhaps one aggregator call, and a cycle that adds substitutions
// leads to another. s0 is read before the passes, so their substitutions count too.
int cycles(qp_run& r) {
    presolve_state* ps = state_of(r);
    for (;;) {
        const std::int64_t r0 = removed(ps);
        const std::int64_t s0 = ps->substitutions;
        if (int rc = pass_loop(r); rc != 0) return rc;
        // The first try needs no progress; a later one needs removals by the passes of this same
        // cycle.
        if (r.tries < r.agg_limit && (r.tries == 0 || removed(ps) != r0)) {
            const std::int64_t before = ps->substitutions;
            if (int rc = agg_run_aggregator(r.env, r.lp, &r.timer, 1); rc != 0) return rc;
            if (ps->substitutions > before) {
                if (int rc = pre_refresh_queues(r.env, ps); rc != 0) return rc;
                if (int rc = pre_check_columns(r.env, ps); rc != 0) return rc;
                if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
            }
            ++r.tries;
        }
        if (ps->substitutions <= s0) return 0;
    }
}

int run_steps(qp_run& r) {
    if (int rc = pre_setup_state(r.env, r.lp, kAlgBarrier, 0, 0); rc != 0) return rc;
    presolve_state* ps = state_of(r);
    // The passes run with primal and dual reductions whatever the caller
    // asked (the set-up's own decisions saw the caller's values); the
    // state's copies are put back when the run ends.
    r.saved_reduce = ps->p_reduce;
    r.saved_linear = ps->p_prelinear;
    r.forced = true;
    ps->p_reduce = 3;
    ps->p_prelinear = 1;
    // With p_preind 0 the aggregator is off and one pass remains. Otherwise p_aggind -1 and
    // p_prepass 3 give 1 try and 3 passes, and a negative p_prepass lifts the pass limit in
    // practice.
    r.agg_limit = ps->p_preind == 0 ? 0 : ps->p_aggind < 0 ? 1 : ps->p_aggind;
    r.pass_limit = ps->p_preind == 0 ? 1 : ps->p_prepass < 0 ? kNoLimitCount : ps->p_prepass;
    // Automatic dependency checking means none here: the barrier finds the
    // dependent rows of the reduced problem itself.
    if (ps->p_depind == 1 || ps->p_depind == 3)
        if (int rc = pre_find_dependent_rows(r.env, r.lp, 1); rc != 0) return rc;
    pre_compute_activity_bounds(ps, pre_counter(r.env));
    if (int rc = qp_presolve_columns(r.env, r.lp, ps); rc != 0) return rc;
    if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    if (int rc = pre_pass_dual_parallel_columns(r.env, r.lp, 0); rc != 0) return rc;
    if (int rc = pre_start_queues(r.env, ps); rc != 0) return rc;
    if (int rc = cycles(r); rc != 0) return rc;
    pre_free_queues(r.env, ps);
    if (param_int(r.env, kParamMessages) != 0) {
        if (r.tries == 1) chan_print(r.env, r.env->channel[kChanResults], "Tried aggregator 1 time.\n");
        else chan_print(r.env, r.env->channel[kChanResults], "Tried aggregator %d times.\n", r.tries);
    }
    if (ps->p_depind == 2 || ps->p_depind == 3)
        if (int rc = pre_find_dependent_rows(r.env, r.lp, 0); rc != 0) return rc;
    // Reaching the limit may have cut the passes short, so the rows are checked once more. A limit
    // of 0 would equal the untouched count and is excluded.
    if (r.pass_limit != 0 && r.passes == r.pass_limit)
        if (int rc = pre_check_rows(r.env, r.lp); rc != 0) return rc;
    if (int rc = qp_presolve_columns(r.env, r.lp, ps); rc != 0) return rc;
    if (int rc = pre_report_progress(r.env, r.lp, &r.timer); rc != 0) return rc;
    pre_compute_activity_bounds(ps, pre_counter(r.env));
    return pre_print_summary(r.env, r.lp, ps);
}

}  // namespace

// Fixes a column at the minimizer of its own quadratic term, which is valid when it has no rows
// and no products with other columns. pre_check_columns runs at the end even if no Q is held or
// p_reduce is below 2.
int qp_presolve_columns(zlmenv* env, zlmlp* lp, presolve_state* ps) {
    (void)lp;
    const bool has_q = ps->q_diag != nullptr || ps->q_beg != nullptr;
    if (ps->p_reduce >= 2 && has_q) {
        const double s = ps->obj_sense;
        u64 visited = 0;
        for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
            ++visited;
            const double l = ps->lb[j], u = ps->ub[j], c = ps->obj[j];
            if (ps->col_len[j] < 0 || u - l < 1e-10) continue;
            double q = 0.0;
            if (ps->q_diag != nullptr) {
                q = ps->q_diag[j];
            } else {
                // With Q held by columns, the single entry must be the column's own diagonal; an
                // off-diagonal one would tie its best value to another column.
                if (ps->q_cnt[j] != 1 || ps->q_ind[ps->q_beg[j]] != j) continue;
                q = ps->q_val[ps->q_beg[j]];
            }
            if (ps->col_len[j] != 0 || q == 0.0) continue;
            auto f = [&](double x) { return column_value(s, q, c, x); };
            // Infinite ends are never the minimizer of a convex term; the
            // comparisons below keep them out unless the term is linear.
            double m = f(u) >= f(l) ? l : u;
            double best = std::fmin(f(l), f(u));
            bool interior = false;
            // The derivative s(qx + c) vanishes here. With s = 1, q = 2, c = -6 on [0, 10], xs is
            // 3 and f(3) = -9 beats f(0) = 0 and f(10) = 40. For a concave term xs is a maximum,
            // and the comparison with best turns it down.
            const double xs = -c / q;
            if (l <= xs && xs <= u) {
                if (ps->ctype != nullptr && ps->ctype[j] != 'C') {
                    // An integer column tries both neighbours of xs: s = 1, q = 2, c = -5.4 give
                    // xs = 2.7, f(2) = -6.8 and f(3) = -7.2, so 3 wins. If u equals x0 + 1, its
                    // value is already in best.
                    const double x0 = std::floor(xs);
                    if (f(x0) <= best) m = x0;
                    best = std::fmin(best, f(x0));
                    if (u > x0 + 1 && f(x0 + 1) <= best) m = x0 + 1;
                } else if (f(xs) <= best) {
                    m = xs;
                    interior = true;
                }
            }
            if (!std::isfinite(m)) continue;
            const std::int32_t w = ps->col_aux != nullptr ? ps->col_aux[j] & ~kAuxQuadObj : 0;
            // A column the caller protected keeps its bounds.
            if ((w & kProtected) != 0) continue;
            // An interior point needs both lock masks clear, an end just the one for its
            // direction. With w = 0x2, an up lock, the column may go to l but not to u or between
            // them.
            const bool allowed = (w & kLockAny) == 0 || ((w & kLockDown) == 0 && m <= l) || ((w & kLockUp) == 0 && m >= u);
            if (!allowed) continue;
            ps->lb[j] = ps->ub[j] = m;
            if (interior)
                if (int rc = pre_push_qp_fix(env, ps, j, m, 0.0); rc != 0) return rc;
        }
        clk_charge(pre_counter(env), 3 * 2 * visited);
    }
    return pre_check_columns(env, ps);
}

int pre_run_qp_presolve(zlmenv* env, zlmlp* lp) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    qp_run r{};
    r.env = env;
    r.lp = lp;
    clk_timer_start(env, &r.timer);
    int rc = run_steps(r);
    clk_charge(pre_counter(env), static_cast<u64>(r.passes));
    // Runs after failure as well as success, and before the state may be freed below. forced is
    // still false when the set-up failed, and then there is nothing to put back.
    if (presolve_state* ps = lp->presolve; ps != nullptr && r.forced) {
        ps->p_reduce = r.saved_reduce;
        ps->p_prelinear = r.saved_linear;
    }
    if (lp->q_obj != nullptr) {
        // The pointer is cleared too, so qp_current_factor returns null for this problem until Q
        // is factored again.
        qp_free_q_factor(env, &lp->q_obj->chol);
        qpbar_free_factor(env, reinterpret_cast<ldl_factor**>(&lp->q_obj->ldl));
    }
    // Status -1 ends the steps early without being an error, so the presolve state is kept.
    if (rc == -1) rc = 0;
    if (rc != 0) pre_free_state(env, lp);
    if (param_int(env, kParamMessages) != 0)
        clk_print_elapsed(env, env->channel[kChanResults], "Presolve time = ", &r.timer, -1, nullptr);
    return pre_status_to_error(rc);
}

}  // namespace zelmo
