// The barrier optimizer's entry: the crossover decided, the barrier phase
// run (presolve, interior point, the result mapped back), then the
// crossover from the barrier point on the problem itself, and the time
// lines. Every parameter the run changes is put back on every way out.
//
// The crossover takes the road every simplex start takes: the barrier's
// values and duals become the problem's start, and the simplex worker's
// crossover step turns them into the basis it finishes from (presolving
// the problem afresh and carrying the start into the reduced problem).
#include <cmath>
#include <cstdio>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamPresolveMessages = 1043;
constexpr int kParamStageFactor = 3037;
constexpr int kCrossNone = -1;
constexpr int kCrossPrimal = 1;
constexpr int kCrossDual = 2;

// The parameters a run changes for its duration.
struct driver_params {
    zlmenv* env;
    int advind, perind, messages, crossalg;
    double stage, markowitz;
    explicit driver_params(zlmenv* e)
        : env(e), advind(param_int(e, ZLM_PARAM_ADVIND)), perind(param_int(e, ZLM_PARAM_PERIND)),
          messages(param_int(e, kParamPresolveMessages)), crossalg(param_int(e, ZLM_PARAM_BARCROSSALG)),
          stage(param_dbl(e, kParamStageFactor)), markowitz(param_dbl(e, ZLM_PARAM_EPMRK)) {}
    void restore() const {
        param_set_int(env, ZLM_PARAM_ADVIND, advind);
        param_set_int(env, ZLM_PARAM_PERIND, perind);
        param_set_int(env, kParamPresolveMessages, messages);
        param_set_int(env, ZLM_PARAM_BARCROSSALG, crossalg);
        param_set_dbl(env, kParamStageFactor, stage);
        param_set_dbl(env, ZLM_PARAM_EPMRK, markowitz);
    }
};

// The crossover of a code: -1 none, 1 primal, 2 dual, 0 for a code no
// method answers to ('N' among them: only the lower-case letter means
// none).
int resolve_code(int code) {
    switch (code) {
        case 'p': case 'P': case 'o': case 'O': case 1: return kCrossPrimal;
        case 'd': case 'D': case 't': case 'T': case 2: return kCrossDual;
        case 'n': case -1: return kCrossNone;
        default: return 0;
    }
}

void print_total(zlmenv* env, const clk_timer* overall) {
    if (param_int(env, ZLM_PARAM_SIMDISPLAY) == 0) return;
    char label[64];
    std::snprintf(label, sizeof label, "\nTotal time on %d threads = ", thr_usable_threads(env));
    clk_print_elapsed(env, env->channel[kChanResults], label, overall, -1, nullptr);
}

// barrier_point_as_start's answer for a point that is no start.
constexpr int kNoStart = -1;

bool all_finite(const double* v, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// The barrier point, in the caller's units, as the start of the crossover;
// kNoStart when a value of it is not finite.
int barrier_point_as_start(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    env_array<double> x(env, d->ncols), dj(env, d->ncols), slack(env, d->nrows), pi(env, d->nrows);
    if (x.p == nullptr || dj.p == nullptr || slack.p == nullptr || pi.p == nullptr) return ZLMERR_NO_MEMORY;
    const int rc = lp_solution_core(env, lp, nullptr, nullptr, x.p, pi.p, slack.p, dj.p, 0, d->nrows - 1, 0,
                                    d->ncols - 1);
    if (rc != 0) return rc;
    // A claim the barrier ends on far out (an infeasible model whose
    // iterates ran past 1e20) can leave values that overflowed in the
    // unscaling: no crossover starts from them, and the caller's call is
    // not failed for them; the barrier's own claim stands as judged.
    if (!all_finite(x.p, d->ncols) || !all_finite(dj.p, d->ncols) || !all_finite(slack.p, d->nrows) ||
        !all_finite(pi.p, d->nrows))
        return kNoStart;
    // The crossover presolves the problem afresh with the start carried in.
    pre_free_state(env, lp);
    return lp_copy_start(env, lp, nullptr, nullptr, x.p, slack.p, dj.p, pi.p);
}

class driver {
public:
    driver(zlmenv* env, zlmlp* lp, int code) : env_(env), lp_(lp), code_(code) {}

    int run() {
        if (!lp_resolve_fixed_twin(lp_, &lp_)) return ZLMERR_NO_PROBLEM;
        if (int rc = chg_flush(env_, lp_); rc != 0) return rc;
        if (lp_is_mip(lp_)) return ZLMERR_NOT_FOR_MIP;
        clk_timer_init(&overall_);
        clk_timer_start(env_, &overall_);
        if (param_int(env_, ZLM_PARAM_BARDISPLAY) == 0) param_set_int(env_, kParamPresolveMessages, 0);
        const bool advance = param_int(env_, ZLM_PARAM_ADVIND) != 0;
        if (!advance) lp_drop_basis_and_presolve(env_, lp_);
        if (lp_has_qconstr_type(lp_)) {
            const bool accepted = code_ == 0 ? param_int(env_, ZLM_PARAM_BARCROSSALG) <= 0
                                             : resolve_code(code_) == kCrossNone;
            if (!accepted) return ZLMERR_NOT_FOR_QCP;
            if (lp_->presolve != nullptr && (!advance || !lp_presolve_params_match(env_, lp_, kAlgBarrier)))
                pre_free_state(env_, lp_);
            if (!advance) bar_free_of_problem(env_, lp_);
            // The cone barrier takes the problem presolve rewrote into cones.
            param_set_int(env_, ZLM_PARAM_BARCROSSALG, -1);
            int end_feasible = 0;
            if (int rc = bar_presolve_and_solve(env_, lp_, 0, &end_feasible, &overall_); rc != 0) return rc;
            // No crossover follows the cone barrier: a point its duals do
            // not price as optimal on the caller's bounds (a column fixed
            // in a box 3.4e-14 wide) reads the weaker status.
            if (lp_->status == ZLM_STAT_OPTIMAL && !lpopt_barrier_point_complementary(env_, lp_)) {
                lp_->status = ZLM_STAT_OPTIMAL_INFEAS;
                if (lp_->solution != nullptr) lp_->solution->dfeas = 0;
            }
            print_total(env_, &overall_);
            return 0;
        }
        const bool quadratic = lp_has_qobj(lp_) != 0;
        int cross = 0;
        bool automatic_none = false;
        if (code_ == 0) {
            const int alg = param_int(env_, ZLM_PARAM_BARCROSSALG);
            // Automatic crossover leaves a QP at the barrier's point and is the
            // primal for an LP at every thread count. A race of primal and dual
            // crossover in a deterministic team cannot end before its dual
            // clone (the other clones start behind it), so it would cost the
            // dual crossover's time, from a barrier point the slower of the
            // two: dfl001 took 2.4 s at 4 threads against 0.9 s at one.
            cross = alg == -1 || (alg == 0 && quadratic) ? kCrossNone : alg == 2 ? kCrossDual : kCrossPrimal;
            automatic_none = alg == 0 && quadratic;
        } else {
            cross = resolve_code(code_);
            if (cross == 0) return ZLMERR_BAD_METHOD;
        }
        if (lp_->presolve != nullptr && (!advance || !lp_presolve_params_match(env_, lp_, kAlgBarrier)))
            pre_free_state(env_, lp_);
        if (!advance) bar_free_of_problem(env_, lp_);

        int end_feasible = 0;
        if (cross == kCrossNone) {
            param_set_int(env_, ZLM_PARAM_BARCROSSALG, -1);
            const int rc = bar_presolve_and_solve(env_, lp_, 0, &end_feasible, &overall_);
            if (rc != 0) return rc;
            // The optimizer's own choice for a QP (the QP optimizer's
            // default and barrier settings, the automatic method) answers
            // as an optimizer: a first-order point of a QP the barrier
            // found convex (a nonconvex Q stops it with 5002 unless a
            // nonconvex target was asked) is that QP's optimum, so it is
            // reported optimal. The barrier called alone keeps status 24.
            if (code_ == 0 && quadratic && lp_->status == ZLM_STAT_FIRSTORDER && lp_nonconvex_target(env_) == 0)
                lp_->status = ZLM_STAT_OPTIMAL;
            // The iterations judge the presolved, scaled rows; the point the
            // caller reads comes back through the unscaling and the
            // postsolve, and far optima (x near 1e9 against right-hand
            // sides below 10) or a last step that moved a row keep it off
            // the caller's rows.
            lpopt_check_returned_point(env_, lp_);
            // A QP's point is held to the caller's bounds as its duals
            // price them: a column the presolve fixed at one end of a box
            // 3.4e-14 wide can come back priced at -3e13 toward the other,
            // a claim 1.0 off the optimum. The automatic choice crosses
            // over from that point (the crossover presolves afresh and
            // finishes with the QP simplex, which keeps the box); a caller
            // who asked for the point alone reads the weaker status.
            if (quadratic && lp_->status == ZLM_STAT_OPTIMAL && lp_has_barrier_solution(lp_) &&
                !lpopt_barrier_point_complementary(env_, lp_)) {
                if (automatic_none) {
                    const std::int64_t bar_its = lp_->solution->counters[kCntBarrier];
                    crossover_ready_ = true;
                    const int rc2 = crossover(kCrossPrimal);
                    if (lp_->solution != nullptr) lp_->solution->counters[kCntBarrier] = bar_its;
                    if (rc2 != 0) return rc2;
                } else {
                    lp_->status = ZLM_STAT_OPTIMAL_INFEAS;
                    if (lp_->solution != nullptr) lp_->solution->dfeas = 0;
                }
            }
            print_total(env_, &overall_);
            return 0;
        }
        // Crossover wants the tighter second-stage stop of the barrier.
        if (param_dbl(env_, kParamStageFactor) == 0.0) param_set_dbl(env_, kParamStageFactor, 0.1);
        int rc = bar_presolve_and_solve(env_, lp_, 0, &end_feasible, &overall_);
        param_set_dbl(env_, kParamStageFactor, saved_stage_);
        if (rc != 0 && end_feasible == 0) return rc;
        const std::int64_t bar_its = lp_->solution != nullptr ? lp_->solution->counters[kCntBarrier] : 0;
        // The augmented-system barrier ends at a first-order point (status
        // 24); unless the caller asked for a nonconvex target, the QP is
        // convex and that point is its optimum, which crossover turns into
        // a basis as it does an optimal point of the other barrier.
        const bool first_order = lp_->status == ZLM_STAT_FIRSTORDER && quadratic && lp_nonconvex_target(env_) == 0;
        if ((lp_status_is_final(lp_, end_feasible) || first_order) && lp_has_barrier_solution(lp_)) {
            crossover_ready_ = true;
            rc = crossover(cross);
            if (lp_->solution != nullptr) lp_->solution->counters[kCntBarrier] = bar_its;
            if (rc != 0) return rc;
        }
        print_total(env_, &overall_);
        return 0;
    }

    void set_saved_stage(double v) { saved_stage_ = v; }

    // On every way out: a presolved copy left behind a crossover that no
    // later call can start from (the problem's status is final and the
    // reduced problem holds no start) only holds memory, so it goes.
    void release_spent_presolve() {
        if (!crossover_ready_ || !lp_is_valid(lp_) || lp_->presolve == nullptr) return;
        if (lp_presolve_has_start(lp_) == 0) pre_free_state(env_, lp_);
    }

private:
    int crossover(int cross) {
        if (lp_has_qobj(lp_) != 0) return qp_crossover_from_barrier(cross);
        if (int rc = barrier_point_as_start(env_, lp_); rc != 0) return rc == kNoStart ? 0 : rc;
        // The crossover works from the start it was just given.
        param_set_int(env_, ZLM_PARAM_ADVIND, 1);
        double markowitz = param_dbl(env_, ZLM_PARAM_EPMRK);
        if (param_int(env_, ZLM_PARAM_NUMERICALEMPHASIS) != 0 && markowitz == 0.01) markowitz = 0.9;
        param_set_dbl(env_, ZLM_PARAM_EPMRK, markowitz);
        return cross == kCrossPrimal ? lpopt_solve_primal(env_, lp_, &overall_) : lpopt_solve_dual(env_, lp_, &overall_);
    }

    // A QP crosses over from the barrier point on its own KKT problem;
    // the QP simplex of the crossover's method finishes from the basis.
    int qp_crossover_from_barrier(int cross) {
        const lp_data* d = lp_->data;
        env_array<double> x(env_, d->ncols), dj(env_, d->ncols), slack(env_, d->nrows), pi(env_, d->nrows);
        if (x.p == nullptr || dj.p == nullptr || slack.p == nullptr || pi.p == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = lp_solution_core(env_, lp_, nullptr, nullptr, x.p, pi.p, slack.p, dj.p, 0, d->nrows - 1, 0,
                                      d->ncols - 1);
            rc != 0)
            return rc;
        pre_free_state(env_, lp_);
        const qp_interior_point point{x.p, dj.p, pi.p};
        return qp_optimize_from_point(env_, lp_, &overall_, cross == kCrossPrimal ? kAlgPrimal : kAlgDual, &point);
    }

    zlmenv* env_;
    zlmlp* lp_;
    int code_;
    clk_timer overall_{};
    double saved_stage_ = 0.0;
    bool crossover_ready_ = false;
};

}  // namespace

int bar_optimize(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    lim_call_prof_callback(env, 2);
    const driver_params saved(env);
    if (crossover == 0 && param_int(env, ZLM_PARAM_SOLUTIONTYPE) == 2) param_set_int(env, ZLM_PARAM_BARCROSSALG, -1);
    // The caller's timer only adds to the total line, which this run's own
    // overall timer prints.
    (void)timer;
    driver d(env, lp, crossover);
    d.set_saved_stage(saved.stage);
    int status = d.run();
    d.release_spent_presolve();
    saved.restore();
    if (status != 0) status = pre_status_from_outcome(env, lp, status);
    lim_call_prof_callback(env, 3);
    return status;
}

}  // namespace zelmo
