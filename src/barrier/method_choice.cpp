// The barrier phase of a barrier run: presolve when the driver has not,
// the interior-point solve of the reduced problem (or of the problem
// itself), the result mapped back, and the barrier time. The method choice
// solves problems without rows or without columns in closed form, sends a
// Q in general form, a nonconvex target and every problem under hidden
// parameter 3027 at 0 to the augmented system, everything else to the
// normal equations, and turns the solve's outcome into a solution status
// or an error with its line.
#include <cmath>

#include "barrier/augmented/augmented.hpp"
#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "barrier/kernel_util.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/infeasible_proof.hpp"
#include "lpopt/lp_symmetry.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "problem/matrix_compression.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "runtime/clock.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamAugmentedOff = 3027;
constexpr int kParamBarAlg = 3007;
constexpr double kTinyCoef = 1e-10;

bool displays(zlmenv* env) { return param_int(env, ZLM_PARAM_BARDISPLAY) != 0; }

// A quadratic objective with entries, held in general form rather than as
// a separable diagonal.
bool general_q(const zlmlp* lp) {
    return lp_has_qobj(lp) && lp->q_obj->q != nullptr && lp->q_obj->q->nnz > 0 && !lp_q_is_separable(lp);
}

// The problem counts as convex unless it has a quadratic objective, the
// caller asks for a nonconvex target and the strict test of Q says no.
bool counts_convex(zlmenv* env, const zlmlp* lp) {
    if (!lp_has_qobj(lp) || !lp_nonconvex_target(env)) return true;
    return qp_is_convex(lp, 1, bar_counter(env)) != 0;
}

// Prints the table text of an error the solve did not print itself and
// returns it negated (already printed).
int printed_error(zlmenv* env, int code) {
    int s = code;
    err_report(env, &s);
    return -code;
}

}  // namespace

// An unbounded dual proves the primal infeasible. An infeasible dual only
// leaves the primal infeasible or unbounded: both sides can be infeasible.
void bar_swap_dual_status(int* status) {
    switch (*status) {
        case ZLM_STAT_UNBOUNDED: *status = ZLM_STAT_INFEASIBLE; break;
        case ZLM_STAT_INFEASIBLE: *status = ZLM_STAT_INForUNBD; break;
        case ZLM_STAT_ABORT_PRIM_OBJ_LIM: *status = ZLM_STAT_ABORT_DUAL_OBJ_LIM; break;
        case ZLM_STAT_ABORT_DUAL_OBJ_LIM: *status = ZLM_STAT_ABORT_PRIM_OBJ_LIM; break;
        default: break;
    }
}

int bar_closed_form_columns(const lp_data* d, double* x, double* dj, double* objective, const double* qdiag,
                            double zero_cost) {
    int outcome = ZLM_STAT_OPTIMAL;
    double obj = 0.0;
    const double s = d->objsense;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double f = d->colscale != nullptr ? d->colscale[j] : 1.0;
        const double lb = d->lb[j] <= -kInfBound ? d->lb[j] : d->lb[j] * f;
        const double ub = d->ub[j] >= kInfBound ? d->ub[j] : d->ub[j] * f;
        const double c = s * d->obj[j];
        const double t = qdiag != nullptr ? s * 0.5 * qdiag[j] : 0.0;
        double v = 0.0;
        if (std::fabs(t) > kTinyCoef) {
            // The minimizer of t x^2 + c x, clipped into the bounds.
            const double w = -c / (2.0 * t);
            v = w > ub ? ub : std::fmax(lb, w);
        } else if (std::fabs(c) < kTinyCoef ||
                   (std::fabs(c) <= zero_cost && (c < 0.0 ? ub >= kInfBound : lb <= -kInfBound))) {
            // A column free of cost may sit anywhere in its bounds: 0 when
            // they hold it, else the bound nearest 0, never a point outside.
            v = lb > 0.0 ? lb : ub < 0.0 ? ub : 0.0;
        } else if (c < 0.0) {
            v = ub;
            if (ub >= kInfBound) outcome = ZLM_STAT_UNBOUNDED;
        } else {
            v = lb;
            if (lb <= -kInfBound) outcome = ZLM_STAT_UNBOUNDED;
        }
        x[j] = v;
        dj[j] = c + 2.0 * t * v;
        obj += d->obj[j] * v + (qdiag != nullptr ? 0.5 * qdiag[j] * v * v : 0.0);
    }
    *objective = obj;
    return outcome;
}

int bar_closed_form_rows(const lp_data* d, double tol, double* slack, double* pi, double* objective) {
    int outcome = ZLM_STAT_OPTIMAL;
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const double r = d->rhs[i];
        pi[i] = 0.0;
        switch (d->sense[i]) {
            case 'E':
                slack[i] = r;
                if (std::fabs(r) > tol) outcome = ZLM_STAT_INFEASIBLE;
                break;
            case 'G':
                slack[i] = -r;
                if (r > tol) outcome = ZLM_STAT_INFEASIBLE;
                break;
            case 'R': {
                // Zero activity must lie in the row's interval: testing the
                // right-hand side alone, as for 'L', would call the row
                // [-1, 1] infeasible.
                slack[i] = r;
                const double w = d->rngval != nullptr ? d->rngval[i] : 0.0;
                const double lo = std::fmin(r, r + w), hi = std::fmax(r, r + w);
                if (lo > tol || hi < -tol) outcome = ZLM_STAT_INFEASIBLE;
                break;
            }
            default:  // 'L'
                slack[i] = r;
                if (r < -tol) outcome = ZLM_STAT_INFEASIBLE;
                break;
        }
    }
    *objective = 0.0;
    return outcome;
}

int bar_map_outcome(zlmenv* env, int outcome) {
    zlmchannel* res = env->channel[kChanResults];
    switch (outcome) {
        case ZLM_STAT_OPTIMAL_FACE_UNBOUNDED:
            if (displays(env)) chan_print(env, res, " Barrier detects unbounded optimal face.\n");
            return outcome;
        case ZLM_STAT_ABORT_PRIM_OBJ_LIM:
            if (displays(env)) {
                chan_print(env, res, " Barrier limit on primal objective exceeded.\n");
                chan_print(env, res, " Unbounded barrier solution (dependent on objective limit).\n");
            }
            return outcome;
        case ZLM_STAT_ABORT_DUAL_OBJ_LIM:
            if (displays(env)) {
                chan_print(env, res, " Barrier limit on dual objective exceeded.\n");
                chan_print(env, res, " Infeasible barrier solution (dependent on objective limit).\n");
            }
            return outcome;
        case kBarNumTrouble:
            chan_print(env, env->channel[kChanWarning], "Numerical difficulties in barrier algorithm.\n");
            return -kBarNumTrouble;
        case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 11: case 13: case 24: case 25:
            return outcome;
        default: break;
    }
    if (outcome <= 0) return outcome;
    // The team's stop is never printed; every other error is printed here
    // once, the solve having returned it unprinted.
    if (outcome == kErrStopped) return -outcome;
    if (outcome >= 1000) return printed_error(env, outcome);
    return -outcome;
}

int bar_choose_method(zlmenv* env, zlmlp* lp, double* x, double* slack, double* dj, double* pi, double* objective,
                      int* pfeas, int* dfeas, std::int64_t* iterations, const int* end_feasible,
                      const bar_ratio_out* ratios) {
    const lp_data* d = lp->data;
    int outcome = 0;
    *iterations = 0;
    if (ratios != nullptr && ratios->made != nullptr) *ratios->made = 0;
    const bool cones = lp->qconstrs != nullptr && lp->qconstrs->count > 0;
    const bool convex = cones || counts_convex(env, lp);
    const bool augmented = !cones && (!convex || param_int(env, kParamAugmentedOff) == 0 || general_q(lp));
    if (cones) {
        // Only the cone form is solved as it stands: anything else would be
        // solved as a different problem.
        if (int rc = socp_check_cone_form(env, lp); rc != 0) return -rc;
        outcome = socp_solve_into(env, lp, lp->barrier, x, slack, dj, pi, objective, pfeas, dfeas, iterations);
    } else if (d->nrows == 0 && convex && !general_q(lp)) {
        const q_matrix* qm = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
        outcome = bar_closed_form_columns(d, x, dj, objective, qm != nullptr && qm->nnz > 0 ? qm->diag : nullptr,
                                          param_dbl(env, ZLM_PARAM_EPOPT));
        *objective += d->objoffset;
        clk_charge(bar_counter(env), 6 * bar_units(d->ncols));
        *pfeas = *dfeas = 1;
    } else if (d->ncols == 0) {
        outcome = bar_closed_form_rows(d, param_dbl(env, ZLM_PARAM_EPRHS), slack, pi, objective);
        *objective += d->objoffset;
        clk_charge(bar_counter(env), 3 * bar_units(d->nrows));
        *pfeas = *dfeas = 1;
    } else if (augmented) {
        int both = 0;
        outcome = qpbar_iterate(env, lp, x, slack, dj, pi, objective, pfeas, dfeas, iterations, &both);
        if (both != 0 && (outcome == 2 || outcome == 3 || outcome == 20 || outcome == 21 || outcome == 22))
            outcome = ZLM_STAT_NUM_BEST;
    } else {
        int accurate = 0;
        outcome = bar_solve_normal(env, lp, lp->barrier, x, slack, dj, pi, objective, pfeas, dfeas, iterations,
                                   &accurate, ratios);
        // The standard form a QP takes by default reads infeasibility from
        // residual products, which a badly scaled QP can meet while its
        // complementarity falls faster than its rows are met; the
        // self-dual form proves infeasibility by its certificate, so it
        // decides before the verdict stands.
        if (outcome == ZLM_STAT_INFEASIBLE && lp_has_qobj(lp) && lp->barrier == nullptr &&
            param_int(env, kParamBarAlg) == 0) {
            (void)param_set_int(env, kParamBarAlg, 1);
            std::int64_t more = 0;
            outcome = bar_solve_normal(env, lp, nullptr, x, slack, dj, pi, objective, pfeas, dfeas, &more, &accurate,
                                       ratios);
            (void)param_set_int(env, kParamBarAlg, 0);
            *iterations += more;
        }
    }
    if (end_feasible != nullptr && *end_feasible != 0 &&
        (outcome == 2 || outcome == 3 || outcome == 4 || outcome == 20 || outcome == 21 || outcome == 22))
        outcome = ZLM_STAT_NUM_BEST;
    return bar_map_outcome(env, outcome);
}

namespace {

// The solve of one problem by the method choice into its own solution
// record, which the caller prepared for the barrier.
int solve_into_record(zlmenv* env, zlmlp* p, const int* end_feasible, std::int64_t* iterations) {
    lp_solution* s = p->solution;
    double objective = 0.0;
    int pfeas = 0, dfeas = 0;
    const bar_ratio_out ratios{&s->bar_ratio_avail, s->bar_ratio_lower, s->bar_ratio_upper, s->bar_ratio_rows};
    const int outcome =
        bar_choose_method(env, p, s->x, s->slack, s->dj, s->pi, &objective, &pfeas, &dfeas, iterations, end_feasible,
                          &ratios);
    s->sol_values[0] = objective;
    s->pfeas = pfeas;
    s->dfeas = dfeas;
    s->counters[kCntBarrier] = *iterations;
    return outcome;
}

// The symmetry step before a solve: a problem without status that does
// not start from its own basis may be solved through its aggregate.
// 0 when the solve still has to run; otherwise the outcome.
int symmetry_step(zlmenv* env, zlmlp* p, clk_timer* timer) {
    if (p->status >= 1) return 0;
    if (lp_has_basis_record(p) && param_int(env, ZLM_PARAM_ADVIND) != 0) return 0;
    const int r = lpopt_solve_symmetry_aggregated(env, p, kAlgBarrier, timer);
    if (r != 0) return -std::abs(r);
    return p->status >= 1 ? p->status : 0;
}

// The dual form's "infeasible" becomes the caller's "infeasible or
// unbounded", which nothing after it holds to the dual form's rows: its
// multipliers (a ray of the caller's model) must prove those rows
// infeasible as a reader of them would check it. A run on the dual form
// of a model with an optimum (its iterates diverging to objectives near
// -1e11) ended infeasible on multipliers that prove nothing; such a run
// ends on its best point.
bool dual_form_unproven(zlmenv* env, zlmlp* red) {
    if (red == nullptr || red->solution == nullptr) return true;
    const int status = red->status, exists = red->solution->exists;
    red->status = ZLM_STAT_INFEASIBLE;
    red->solution->exists = 1;
    bool unproven = true;
    if (lpopt_barrier_infeasible_unproven(env, red, &unproven) != 0) unproven = true;
    red->status = status;
    red->solution->exists = exists;
    return unproven;
}

struct param_save {
    int id;
    int value;
};

}  // namespace

int bar_presolve_and_solve(zlmenv* env, zlmlp* lp, int reuse, int* end_feasible, clk_timer* timer) {
    clk_timer bar_timer{};
    clk_timer_init(&bar_timer);
    const bool timed = param_int(env, ZLM_PARAM_SIMDISPLAY) != 0;
    if (timed) clk_timer_start(env, &bar_timer);
    int result = 0;
    std::int64_t iterations = 0;
    bool presolved_here = false, mapping = false;
    int outcome = 0;
    zlmlp* red = nullptr;
    auto finish = [&](int r) {
        if (timed)
            clk_print_elapsed(env, env->channel[kChanResults], "Barrier time = ", &bar_timer, -1, nullptr);
        return r != 0 ? pre_status_from_outcome(env, lp, r) : 0;
    };
    if (!lp_resolve_fixed_twin(lp, &lp)) return finish(ZLMERR_NO_PROBLEM);
    if (int rc = chg_flush(env, lp); rc != 0) return finish(rc);
    if (lp_is_mip(lp)) return finish(ZLMERR_NOT_FOR_MIP);
    lp_unscale(env, lp);
    chg_notify(env, lp, 40);
    if (int rc = lp_solution_prepare(env, lp, kAlgBarrier); rc != 0) return finish(rc);
    // A presolved copy kept from a solve without QCP duals holds none of the
    // records that rebuild them: asked for now, the problem is presolved
    // again rather than answered without duals.
    if (reuse == 0 && lp->barrier == nullptr && lp->presolve != nullptr && lp->presolve->qcp_duals == 0 &&
        lp_has_qconstr_type(lp) && param_int(env, ZLM_PARAM_CALCQCPDUALS) != 0)
        pre_free_state(env, lp);
    if (reuse == 0 && lp->barrier == nullptr) {
        presolved_here = true;
        if (lp->presolve == nullptr) {
            int rc = lp_has_qobj(lp) ? pre_run_qp_presolve(env, lp) : pre_run_presolve(env, lp, kAlgBarrier);
            // The barrier presolves even with presolve off: an infeasibility
            // found through chains of reductions, which no row of the model
            // shows alone, is no proof on a badly scaled LP, and the barrier
            // runs on the problem itself instead.
            if (rc == ZLMERR_PRESLV_INF && !lp_has_qobj(lp) && !lp_has_qconstr_type(lp) &&
                !pre_rows_prove_infeasible(env, lp, param_dbl(env, ZLM_PARAM_EPRHS))) {
                pre_free_state(env, lp);
                rc = 0;
            }
            if (rc != 0) {
                pre_free_state(env, lp);
                lp_drop_solution(env, lp);
                return finish(rc);
            }
        }
    }
    // A QP presolved here takes its reduced problem as it is; one that was
    // not, and whose Q is not separable, is presolved again so that it is.
    const bool qp_here = presolved_here && lp_has_qobj(lp);
    // Without a presolved copy a general Q has no separable form to take:
    // it goes to the method choice (the augmented system) rather than to a
    // nested run that would come back here.
    const bool restricted =
        !qp_here && ((general_q(lp) && lp->presolve != nullptr) ||
                     param_int(env, ZLM_PARAM_REDUCE) != 3 || param_int(env, ZLM_PARAM_PRELINEAR) != 1);
    if (restricted && !presolved_here) {
        // Reductions were restricted for the caller's presolve: the reduced
        // problem is solved by a nested barrier run with full reductions.
        zlmlp* target = lp;
        if (lp->presolve != nullptr) target = lp->presolve->reduced_lp;
        if (lp->presolve != nullptr && target == nullptr) {
            outcome = ZLM_STAT_OPTIMAL;
            mapping = true;
        } else {
            const param_save saved[] = {{ZLM_PARAM_REDUCE, param_int(env, ZLM_PARAM_REDUCE)},
                                        {ZLM_PARAM_PRELINEAR, param_int(env, ZLM_PARAM_PRELINEAR)},
                                        {ZLM_PARAM_PREIND, param_int(env, ZLM_PARAM_PREIND)},
                                        {ZLM_PARAM_PREPASS, param_int(env, ZLM_PARAM_PREPASS)},
                                        {ZLM_PARAM_PREDUAL, param_int(env, ZLM_PARAM_PREDUAL)}};
            param_set_int(env, ZLM_PARAM_REDUCE, 3);
            param_set_int(env, ZLM_PARAM_PRELINEAR, 1);
            param_set_int(env, ZLM_PARAM_PREIND, 1);
            param_set_int(env, ZLM_PARAM_PREPASS, -1);
            param_set_int(env, ZLM_PARAM_PREDUAL, -1);
            bool failed = false;
            if (target->status < 1) {
                int r = symmetry_step(env, target, timer);
                if (r < 0 && (-r >= 1000 || -r == kBarNumTrouble)) {
                    outcome = r;
                    failed = true;
                }
                if (!failed && target->status < 1) {
                    r = bar_optimize(env, target, timer, -1);
                    // Any negative result is a failure already printed; a
                    // positive one of 1000 or more, or 42, is one to print.
                    if (r < 0 || r >= 1000 || r == kBarNumTrouble) {
                        outcome = r < 0 ? r : -r;
                        failed = true;
                    }
                }
            }
            if (!failed) {
                if (target != lp && lp->presolve != nullptr) {
                    if (target->solution != nullptr) {
                        mapping = true;
                    } else {
                        lp_drop_solution(env, lp);
                    }
                }
                outcome = target->status;
            }
            if (target->solution != nullptr) iterations = target->solution->counters[kCntBarrier];
            for (const param_save& p : saved) param_set_int(env, p.id, p.value);
        }
    } else if (presolved_here && lp->presolve != nullptr) {
        red = lp->presolve->reduced_lp;
        if (red == nullptr) {
            outcome = ZLM_STAT_OPTIMAL;
            mapping = true;
        } else {
            chg_notify(env, red, 40);
            lp_unscale(env, red);
            if (int rc = lp_solution_prepare(env, red, kAlgBarrier); rc != 0) {
                pre_free_state(env, lp);
                lp_drop_solution(env, lp);
                return finish(rc);
            }
            // The problem itself is not touched while its reduced problem
            // is solved: its large arrays may wait packed.
            lp_pack_rec pack{};
            const bool packed = lp_pack_while_presolved(env, lp);
            if (packed) lp_compress(env, lp, &pack);
            outcome = symmetry_step(env, red, timer);
            if (outcome == 0) outcome = solve_into_record(env, red, end_feasible, &iterations);
            if (packed) {
                // A failed restore leaves the problem emptied, its presolved
                // copy and solution gone with it.
                if (const int urc = lp_uncompress(env, lp, &pack); urc != 0) return finish(urc);
            }
            if (outcome > 0) {
                red->status = outcome;
                mapping = true;
            }
        }
    } else {
        outcome = symmetry_step(env, lp, timer);
        if (outcome == 0) outcome = solve_into_record(env, lp, end_feasible, &iterations);
        if (lp->solution != nullptr) lp->solution->counters[kCntBarrier] = iterations;
    }

    if (lp->presolve != nullptr) {
        red = lp->presolve->reduced_lp;
        if (lp->presolve->dual_mode == 1) {
            if (outcome == ZLM_STAT_INFEASIBLE && dual_form_unproven(env, red)) outcome = ZLM_STAT_NUM_BEST;
            bar_swap_dual_status(&outcome);
        }
    }
    bool map_failed = false;
    if (mapping) {
        if (red != nullptr && red->solution != nullptr) red->solution->exists = 1;
        // A problem with quadratic constraints maps back through its cone
        // records, with the duals of its constraints when they were kept.
        const int type = lp_has_qconstr_type(lp) ? kUncrushQcp : kUncrushSolution;
        if (int rc = post_uncrush_solution(env, lp, type); rc != 0) {
            result = rc;
            map_failed = true;
        }
        if (red == nullptr && lp->presolve != nullptr) pre_free_state(env, lp);
        if (lp->solution != nullptr) lp->solution->counters[kCntBarrier] = iterations;
    }
    if (!map_failed) {
        if (outcome < 1) {
            result = outcome;
        } else {
            lp->status = outcome;
            if (lp->solution != nullptr) lp->solution->exists = 1;
        }
    }
    if (presolved_here && result != 0) {
        pre_free_state(env, lp);
        lp_drop_solution(env, lp);
    }
    return finish(result);
}

}  // namespace zelmo
