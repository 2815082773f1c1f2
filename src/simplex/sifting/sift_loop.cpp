// The work-LP loop of sifting: build or refresh the work LP, choose its
// first columns, solve it, then alternate column selection and re-solves in
// two phases (phase 1 drives the artificials to zero, phase 2 optimizes the
// true objective) until no column is selected; the sifted problem's
// solution and basis are then built from the last work LP.
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "presolve/scaling.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {

namespace {

namespace P = sift_param;

// The methods a work LP can be solved with here: the primal and dual
// simplex and the barrier (which crosses over to the basis the next work
// LP starts from); any other request (the network optimizer, automatic)
// is served by the primal simplex, which keeps a work LP primal feasible
// as columns come and go.
int effective_method(int m) {
    return m == ZLM_ALG_PRIMAL || m == ZLM_ALG_DUAL || m == ZLM_ALG_BARRIER ? m : ZLM_ALG_PRIMAL;
}

void results(zlmenv* env, const char* fmt, long long a, long long b) {
    clk_suspend(env);
    chan_print(env, env->channel[kChanResults], fmt, a, b);
    clk_resume(env);
}

void results_value(zlmenv* env, const char* fmt, double v) {
    clk_suspend(env);
    chan_print(env, env->channel[kChanResults], fmt, v);
    clk_resume(env);
}

int pos(int rc) { return rc < 0 ? -rc : rc; }

// The parameters a run overrides, put back on every exit.
struct saved_params {
    int advance, messages, preind, predual, reduce, simdisplay, bardisplay, crossalg, ppriind, trust,
        netdisplay, scaind;
    std::int64_t itlim;
    double epopt, objllim, objulim;
    void save(const zlmenv* env) {
        advance = param_int(env, P::kAdvance);
        messages = param_int(env, P::kPresolveMessages);
        preind = param_int(env, P::kPreInd);
        predual = param_int(env, P::kPreDual);
        reduce = param_int(env, P::kReduce);
        simdisplay = param_int(env, P::kSimDisplay);
        bardisplay = param_int(env, 3010);
        crossalg = param_int(env, P::kBarCrossAlg);
        ppriind = param_int(env, P::kPPriInd);
        trust = param_int(env, P::kTrust);
        netdisplay = param_int(env, 5005);
        scaind = param_int(env, P::kScaInd);
        itlim = param_long(env, P::kItLim);
        epopt = param_dbl(env, P::kEpOpt);
        objllim = param_dbl(env, P::kObjLLim);
        objulim = param_dbl(env, P::kObjULim);
    }
    void restore(zlmenv* env) const {
        param_set_int(env, P::kAdvance, advance);
        param_set_int(env, P::kPresolveMessages, messages);
        param_set_int(env, P::kPreInd, preind);
        param_set_int(env, P::kPreDual, predual);
        param_set_int(env, P::kReduce, reduce);
        param_set_int(env, P::kSimDisplay, simdisplay);
        param_set_int(env, 3010, bardisplay);
        param_set_int(env, P::kBarCrossAlg, crossalg);
        param_set_int(env, P::kPPriInd, ppriind);
        param_set_int(env, P::kTrust, trust);
        param_set_int(env, 5005, netdisplay);
        param_set_int(env, P::kScaInd, scaind);
        param_set_long(env, P::kItLim, itlim);
        param_set_dbl(env, P::kEpOpt, epopt);
        param_set_dbl(env, P::kObjLLim, objllim);
        param_set_dbl(env, P::kObjULim, objulim);
    }
};

// Returns from the second phase to the first that a run allows.
constexpr int kMaxPhaseReturns = 8;

int call_pricer(zlmenv* env, sifting_state* s) {
    env_lock_guard g{};
    (void)thr_env_lock_enter(&g, env);
    const int rc = s->pricer(env, s, 0, s->pricer_data);
    thr_env_lock_leave(&g);
    return rc;
}

int read_solution_status(zlmenv* env, zlmlp* work, int phase) {
    const int st = work->status;
    switch (st) {
        case ZLM_STAT_OPTIMAL:
        case ZLM_STAT_OPTIMAL_INFEAS: return kSiftRunning;
        case ZLM_STAT_UNBOUNDED: return kSiftUnbounded;
        case ZLM_STAT_INFEASIBLE: return kSiftInfeasible;
        case ZLM_STAT_NUM_BEST: {
            // A work LP that ended on its best basis has shown neither a ray
            // nor an infeasibility, and its flags say only what its point
            // and its duals are: an unbounded or infeasible read here would
            // end the loop on a claim no proof stands behind, which the
            // finishing run (held to no iterations) then reports. Such a run
            // stops, and the problem is finished from the basis reached. A
            // dual feasible work LP of the second phase (or the first) goes
            // back to the artificials' phase, which is no claim: that phase
            // answers for itself.
            int pf = 0, df = 0;
            (void)lp_solninfo(env, work, nullptr, nullptr, &pf, &df);
            if (pf && df) return kSiftRunning;
            if (df && phase != 1) return kSiftInfeasible;
            return kSiftStopped;
        }
        case ZLM_STAT_ABORT_OBJ_LIM:
        case ZLM_STAT_ABORT_PRIM_OBJ_LIM:
        case ZLM_STAT_ABORT_DUAL_OBJ_LIM: return phase == 1 ? kSiftRunning : kSiftStopped;
        default: return -1;
    }
}

// Phase 1 passes run until the infeasibility is gone: the artificials may
// be within the feasibility tolerance while the sum is not yet below it.
bool phase1_values_feasible(zlmenv* env, sifting_state* s) {
    const lp_data* d = s->problem->data;
    const std::int32_t w = s->work_count;
    const std::int32_t m = d->nrows;
    const double tol = param_dbl(env, P::kEpRhs);
    double* x = mem_env_alloc_array<double>(env, w);
    if (x == nullptr) return false;
    bool ok = lp_get_x(env, s->work_lp, x, 0, w - 1) == 0;
    for (std::int32_t p = 0; ok && p < w; ++p) {
        const std::int32_t j = s->position_map[p];
        if (j < 0) ok = std::fabs(x[p]) <= tol;
        else ok = x[p] >= d->lb[j] - tol && x[p] <= d->ub[j] + tol;
    }
    (void)m;
    mem_free_env(env, &x);
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(w));
    return ok;
}

// One sequence of passes of the current phase.
int sifting_iteration(zlmenv* env, sifting_state* s) {
    const double saved_epopt = param_dbl(env, P::kEpOpt);
    const bool phase1 = s->phase == 1;
    if (s->status != kSiftRunning) return 0;
    int rc = 0;
    std::uint64_t passes = 0;
    const std::int64_t itlim = param_long(env, P::kSiftItLim);
    const int display = param_int(env, P::kSiftDisplay);
    for (;;) {
        if (s->iteration_count >= itlim) {
            s->status = kSiftStopped;
            break;
        }
        ++passes;
        if ((rc = sift_check_stall(env, &s->perturb)) != 0) break;
        s->changed = 0;
        s->added = 0;
        s->deleted = 0;
        if ((rc = call_pricer(env, s)) != 0) break;
        if (s->changed == 0) {
            if (!phase1) break;
            // A tighter optimality tolerance for the next selection; the
            // parameter's own floor ends the tightening as well.
            const double eps = param_dbl(env, P::kEpOpt);
            if (eps <= 1e-10) break;
            param_set_dbl(env, P::kEpOpt, eps * 0.1);
            if (!(param_dbl(env, P::kEpOpt) < eps)) break;
            continue;
        }
        if ((rc = sift_perturb_start(env, &s->perturb)) != 0) break;
        if ((rc = sift_work_solve(env, s)) != 0) break;
        int type = 0;
        if ((rc = lp_solninfo(env, s->work_lp, nullptr, &type, nullptr, nullptr)) != 0) break;
        double obj = 1e75;
        if (type != 0 && (rc = sift_get_objval(env, s, &obj)) != 0) break;
        if (s->added != 0 || s->deleted != 0) {
            if (phase1) ++s->phase1_count;
            ++s->iteration_count;
            if (display != 0) {
                if (display == 2) results(env, "\n", 0, 0);
                results(env, "Sifting iteration %4lld [%5lld]:   ", s->iteration_count,
                        static_cast<long long>(s->work_count - s->problem->data->nrows));
                if (!phase1) results_value(env, "Objective     = %20.6f\n", obj);
                else if (s->saved_scaling == -1) results_value(env, "Infeasibility = %20.6f\n", obj);
                else results_value(env, "Scaled infeas = %20.6f\n", obj);
                if (display == 2) results(env, "\n", 0, 0);
            }
        }
        if (s->status == kSiftInfeasible) break;
        if (phase1 && obj <= param_dbl(env, P::kObjLLim)) break;
        if (s->status != kSiftRunning) break;
    }
    clk_charge_env(env, passes);
    param_set_dbl(env, P::kEpOpt, saved_epopt);
    return rc;
}

// Everything that is not a column of the work LP at its bounds lands in
// the row's artificial, whose bound is widened to hold it (with room of one
// per row so that the work LP stays feasible while columns move).
int phase1_artificials(zlmenv* env, sifting_state* s) {
    const lp_data* d = s->problem->data;
    const std::int32_t m = d->nrows;
    const std::int32_t w = s->work_count;
    double* x = mem_env_alloc_array<double>(env, w);
    double* act = mem_env_alloc_array<double>(env, m);
    double* rhs = mem_env_alloc_array<double>(env, m);
    std::int32_t* idx = mem_env_alloc_array<std::int32_t>(env, 2 * static_cast<std::int64_t>(m));
    double* val = mem_env_alloc_array<double>(env, 2 * static_cast<std::int64_t>(m));
    char* lu = mem_env_alloc_array<char>(env, 2 * static_cast<std::int64_t>(m));
    std::int32_t* oidx = mem_env_alloc_array<std::int32_t>(env, w);
    double* oval = mem_env_alloc_array<double>(env, w);
    int rc = 0;
    if (x == nullptr || act == nullptr || rhs == nullptr || idx == nullptr || val == nullptr || lu == nullptr ||
        oidx == nullptr || oval == nullptr)
        rc = ZLMERR_NO_MEMORY;
    const bool have_x = rc == 0 && lp_get_x(env, s->work_lp, x, 0, w - 1) == 0;
    if (rc == 0 && m > 0) rc = lp_get_rhs(env, s->work_lp, rhs, 0, m - 1);
    double* rlo = nullptr;
    std::int32_t nb = 0, no = 0;
    if (rc == 0) {
        std::memset(act, 0, sizeof(double) * static_cast<std::size_t>(m));
        const lp_data* wd = s->work_lp->data;
        for (std::int32_t p = m; p < w; ++p) {
            const std::int32_t j = s->position_map[p];
            double v = have_x ? x[p] : 0.0;
            const double l = wd->lb[p], u = wd->ub[p];
            if (v < l) v = l;
            if (v > u) v = u;
            if (!have_x) v = l > -kInfBound ? l : u < kInfBound ? u : 0.0;
            if (v == 0.0) continue;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) act[d->matind[k]] += d->matval[k] * v;
        }
        const double mm = static_cast<double>(m);
        for (std::int32_t i = 0; i < m; ++i) {
            double lo = rhs[i], hi = rhs[i];
            const char sense = d->sense[i];
            if (sense == 'L') lo = -1e300;
            else if (sense == 'G') hi = 1e300;
            else if (sense == 'R' && d->rngval != nullptr) {
                const double r = d->rngval[i];
                if (r >= 0) hi = rhs[i] + r;
                else lo = rhs[i] + r;
            }
            double v = 0.0;
            if (act[i] < lo) v = lo - act[i];
            else if (act[i] > hi) v = hi - act[i];
            if (v == 0.0) continue;
            const double cur_l = wd->lb[i], cur_u = wd->ub[i];
            if (v > 0 && v > cur_u) {
                idx[nb] = i;
                val[nb] = v + mm;
                lu[nb++] = 'U';
                oidx[no] = i;
                oval[no++] = 1.0;
            } else if (v < 0 && v < cur_l) {
                idx[nb] = i;
                val[nb] = v - mm;
                lu[nb++] = 'L';
                oidx[no] = i;
                oval[no++] = -1.0;
            }
        }
        clk_charge_env(env, static_cast<std::uint64_t>(w) * 3 + static_cast<std::uint64_t>(m) * 4);
        if (nb > 0) rc = pos(lp_chg_bds(env, s->work_lp, nb, idx, lu, val));
    }
    (void)rlo;
    if (rc == 0) rc = pos(lp_chg_objsen(env, s->work_lp, 1));
    if (rc == 0 && s->phase != 1) {
        for (std::int32_t p = 0; p < w; ++p) {
            oidx[p] = p;
            oval[p] = 0.0;
        }
        rc = pos(lp_chg_obj(env, s->work_lp, w, oidx, oval));
        // The artificials already widened in an earlier phase 1 keep their
        // bounds; every one with room counts in the objective.
        no = 0;
        const lp_data* wd = s->work_lp->data;
        for (std::int32_t i = 0; rc == 0 && i < m; ++i) {
            if (wd->ub[i] > 0.0) {
                oidx[no] = i;
                oval[no++] = 1.0;
            } else if (wd->lb[i] < 0.0) {
                oidx[no] = i;
                oval[no++] = -1.0;
            }
        }
        s->phase = 1;
    }
    if (rc == 0 && no > 0) rc = pos(lp_chg_obj(env, s->work_lp, no, oidx, oval));
    mem_free_env(env, &x);
    mem_free_env(env, &act);
    mem_free_env(env, &rhs);
    mem_free_env(env, &idx);
    mem_free_env(env, &val);
    mem_free_env(env, &lu);
    mem_free_env(env, &oidx);
    mem_free_env(env, &oval);
    return rc;
}

}  // namespace

int sift_test_unsettled_work = 0;

int sift_work_solve(zlmenv* env, sifting_state* s) {
    const int messages = param_int(env, P::kPresolveMessages);
    param_set_int(env, P::kPresolveMessages, 0);
    int rc = 0;
    if (s->work_method == -1) {
        s->status = kSiftStopped;
    } else {
        const int saved_method = param_int(env, P::kLpMethod);
        param_set_int(env, P::kLpMethod, effective_method(s->work_method));
        rc = pos(lpopt_solve_lp(env, s->work_lp, nullptr));
        param_set_int(env, P::kLpMethod, saved_method);
        if (rc == 0 && sift_test_unsettled_work > 0 && --sift_test_unsettled_work == 0 &&
            s->work_lp->solution != nullptr) {
            s->work_lp->status = ZLM_STAT_NUM_BEST;
            s->work_lp->solution->dfeas = 0;
        }
        if (rc == 0) {
            const int t = lim_check_termination(env);
            if (t >= 1000) rc = t;
            else if (t != 0) s->work_lp->status = t;
        }
        if (rc == 0) {
            const int st = read_solution_status(env, s->work_lp, s->phase);
            s->status = st >= 0 ? st : kSiftStopped;
            if (st < 0 && param_int(env, P::kSiftDisplay) > 0 && s->problem->self == s->problem) {
                clk_suspend(env);
                chan_print(env, env->channel[kChanResults], "Failure to solve work LP\n");
                clk_resume(env);
            }
        }
    }
    param_set_int(env, P::kPresolveMessages, messages);
    return rc;
}

int sift_enter_phase1(zlmenv* env, sifting_state* s) {
    if (int rc = phase1_artificials(env, s); rc != 0) return rc;
    param_set_dbl(env, P::kObjLLim, param_dbl(env, P::kEpRhs) * 0.01);
    return sift_work_solve(env, s);
}

int sift_enter_phase2(zlmenv* env, sifting_state* s) {
    if (s->phase == 2) return 0;
    if (s->phase == 0) {
        s->phase = 2;
        s->initial_count = s->work_count;
        return 0;
    }
    // Leave phase 1 from a work LP solved to the end, and drop the columns
    // phase 1 brought in that its duals would price out again.
    const int saved_method = s->work_method;
    s->work_method = ZLM_ALG_PRIMAL;
    int rc = sift_work_solve(env, s);
    s->work_method = saved_method;
    if (rc != 0) return rc;
    if (s->status == kSiftStopped || s->status == kSiftSolvedDirectly) return 0;
    const std::int32_t w = s->work_count;
    std::int32_t* list = mem_env_alloc_array<std::int32_t>(env, w);
    double* dj = mem_env_alloc_array<double>(env, w);
    if (list == nullptr || dj == nullptr) rc = ZLMERR_NO_MEMORY;
    if (rc == 0 && lp_get_dj(env, s->work_lp, dj, 0, w - 1) == 0 && lp_has_basis(s->work_lp)) {
        const double t = param_dbl(env, P::kEpOpt);
        const std::int32_t* cstat = s->work_lp->basis->cstat;
        std::int32_t q = 0;
        for (std::int32_t p = s->initial_count; p < w; ++p) {
            const std::int32_t j = s->position_map[p];
            if (j < 0) continue;
            if ((cstat[p] == kAtLower && dj[p] > t) || (cstat[p] == kAtUpper && dj[p] < -t)) list[q++] = j;
        }
        rc = sift_delete_columns(env, s, list, q);
    }
    mem_free_env(env, &list);
    mem_free_env(env, &dj);
    if (rc != 0) return rc;
    param_set_dbl(env, P::kObjLLim, -1e75);
    s->phase = 2;
    if ((rc = sift_refresh_work_lp(env, s)) != 0) return rc;
    return sift_work_solve(env, s);
}

namespace {

// The record keeps duals and reduced costs with a sign its getters take off
// again, and which sign depends on whether the solution is its own method's
// infeasible one. Feasibility flags set after the finishing run installed
// its values would make the getters read them reversed on a maximisation:
// the stored values are turned with the flags.
void set_feasibility(zlmlp* lp, int pfeas, int dfeas) {
    lp_solution* sol = lp->solution;
    const double before = lp_simplex_solution_own_infeasible(lp) ? 1.0 : static_cast<double>(lp->data->objsense);
    sol->pfeas = pfeas;
    sol->dfeas = dfeas;
    const double after = lp_simplex_solution_own_infeasible(lp) ? 1.0 : static_cast<double>(lp->data->objsense);
    if (before == after) return;
    if (sol->pi != nullptr)
        for (std::int32_t i = 0; i < lp->data->nrows; ++i) sol->pi[i] = -sol->pi[i];
    if (sol->dj != nullptr)
        for (std::int32_t j = 0; j < lp->data->ncols; ++j) sol->dj[j] = -sol->dj[j];
}

}  // namespace

int sift_finish(zlmenv* env, sifting_state* s) {
    zlmlp* lp = s->problem;
    const lp_data* d = lp->data;
    if (s->status == kSiftSolvedDirectly) return 0;
    lp->status = 0;
    zlmlp* work = s->work_lp;
    if (work->solution == nullptr || work->solution->exists == 0 || !lp_has_basis(work)) {
        lp_drop_solution(env, lp);
        lp->status = work->status;
        return 0;
    }
    const std::int32_t n = d->ncols, m = d->nrows;
    std::int32_t* cstat = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(n) + m);
    if (cstat == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t* rstat = cstat + n;
    const std::int32_t* wc = work->basis->cstat;
    const std::int32_t* wr = work->basis->rstat;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t p = s->index_map[j];
        if (p >= 0) cstat[j] = wc[p];
        else cstat[j] = s->outside[j] == kSiftAtUpper ? kAtUpper : s->outside[j] == kSiftFree ? kFreeSuper : kAtLower;
    }
    for (std::int32_t i = 0; i < m; ++i) rstat[i] = wc[i] == kBasic ? kBasic : wr[i];
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(n + m));
    int rc = pos(lp_copy_base(env, lp, cstat, rstat));
    mem_free_env(env, &cstat);
    if (rc != 0) return rc;
    const std::int64_t saved_itlim = param_long(env, P::kItLim);
    if (s->status != kSiftRunning) param_set_long(env, P::kItLim, 0);
    const int saved_ppri = param_int(env, P::kPPriInd);
    param_set_int(env, P::kPPriInd, -1);
    const int method = effective_method(s->work_method);
    rc = pos(method == ZLM_ALG_DUAL ? lpopt_solve_dual(env, lp, nullptr) : lpopt_solve_primal(env, lp, nullptr));
    param_set_int(env, P::kPPriInd, saved_ppri);
    param_set_long(env, P::kItLim, saved_itlim);
    if (rc != 0) return rc;
    lp_solution* sol = lp->solution;
    const int st = lp->status;
    // An optimum of the working problem that its values do not carry to
    // the rows (ZLM_STAT_OPTIMAL_INFEAS) is the finishing run's own answer
    // too: the sifting loop's optimum of its last work LP says no more. So
    // is a finishing run on the whole problem, free of the iteration limit,
    // that ends on its best basis without a verdict: the loop's optimum
    // rests on the work LP's duals, and the whole problem's basis then
    // prices a column in (a reduced cost of 0.016 of the wrong sign on a
    // badly scaled draw, 201761, was answered optimal).
    const bool finish_unsettled = st == ZLM_STAT_NUM_BEST && s->status == kSiftRunning && s->phase == 2;
    if (st != ZLM_STAT_OPTIMAL && st != ZLM_STAT_UNBOUNDED && st != ZLM_STAT_INFEASIBLE &&
        st != ZLM_STAT_OPTIMAL_INFEAS && !finish_unsettled) {
        int pf = 0, df = 0, status = work->status;
        if (s->phase == 2) {
            pf = 1;
            if (s->status == kSiftRunning) {
                df = 1;
                status = ZLM_STAT_OPTIMAL;
            } else if (s->status == kSiftUnbounded) {
                status = ZLM_STAT_UNBOUNDED;
            }
        } else if (s->phase == 1) {
            status = s->status == kSiftStopped ? work->status : ZLM_STAT_INFEASIBLE;
        } else {
            status = s->status == kSiftInfeasible ? ZLM_STAT_INFEASIBLE
                     : s->status == kSiftUnbounded ? ZLM_STAT_UNBOUNDED
                                                   : work->status;
        }
        // A run stopped by the sifting iteration limit leaves an optimal
        // work LP behind, which says nothing of the problem.
        if (s->status == kSiftStopped && status == ZLM_STAT_OPTIMAL) status = ZLM_STAT_ABORT_IT_LIM;
        lp->status = status;
        if (sol != nullptr) set_feasibility(lp, pf, df);
    }
    if (sol != nullptr) {
        sol->current = 1;
        sol->counters[kCntSifting] = s->iteration_count;
        sol->counters[kCntSiftingPhase1] = s->phase1_count;
    }
    return 0;
}

int sift_run(zlmenv* env, sifting_state* s) {
    saved_params saved{};
    saved.save(env);
    zlmlp* lp = s->problem;
    const int siftalg = param_int(env, P::kSiftAlg);
    s->status = kSiftStopped;
    // The sifted problem is scaled once here; the work LPs copy its scaled
    // columns and are never scaled themselves.
    s->saved_scaling = param_int(env, P::kScaInd);
    scale_problem(env, lp, s->saved_scaling);
    param_set_int(env, P::kScaInd, -1);
    param_set_dbl(env, P::kObjLLim, -1e75);
    param_set_dbl(env, P::kObjULim, 1e75);
    param_set_int(env, P::kPreDual, 0);
    param_set_int(env, P::kTrust, 0);
    param_set_int(env, P::kReduce, 3);
    param_set_int(env, P::kPPriInd, 1);
    param_set_int(env, P::kBarCrossAlg, -1);
    if (param_int(env, P::kSiftDisplay) < 2) {
        param_set_int(env, P::kSimDisplay, 0);
        param_set_int(env, 3010, 0);
        param_set_int(env, 5005, 0);
    }
    // Bounds a previous run left perturbed would disagree with the
    // refreshed work LP.
    sift_perturb_free(env, &s->perturb);
    sift_perturb_init(env, &s->perturb, s);

    int rc = sift_ensure_maps(env, s);
    s->phase = 0;
    if (rc == 0) rc = s->work_lp == nullptr ? sift_build_work_lp(env, s) : sift_refresh_work_lp(env, s);
    if (rc == 0) rc = pos(lp_chg_objsen(env, s->work_lp, lp->data->objsense));
    if (rc == 0) rc = sift_recompute_rhs(env, s);
    s->status = kSiftRunning;
    if (rc == 0) rc = sift_choose_initial_columns(env, s);
    if (rc == 0 && s->status != kSiftSolvedDirectly) {
        const int method_before = s->work_method;
        param_set_int(env, P::kAdvance, 1);
        param_set_int(env, P::kSimDisplay, 0);
        rc = sift_work_solve(env, s);
        if (rc == 0 && s->status != kSiftStopped) {
            int type = 0;
            (void)lp_solninfo(env, s->work_lp, nullptr, &type, nullptr, nullptr);
            if (type == 0) {
                const int m = param_int(env, P::kLpMethod);
                param_set_int(env, P::kLpMethod, effective_method(s->work_method));
                rc = pos(lpopt_solve_lp(env, lp, nullptr));
                param_set_int(env, P::kLpMethod, m);
                s->status = kSiftSolvedDirectly;
            } else if (s->status == kSiftRunning) {
                rc = sift_enter_phase2(env, s);
            } else if (s->status == kSiftInfeasible) {
                rc = sift_enter_phase1(env, s);
            }
        }
        s->work_method = method_before;
        param_set_int(env, P::kSimDisplay, saved.simdisplay);
    }

    std::uint64_t steps = 0;
    if (rc == 0 && s->status != kSiftUnbounded && s->status != kSiftStopped && s->status != kSiftSolvedDirectly) {
        int k = 0;
        bool in_phase1 = s->phase == 1;
        if (!in_phase1) s->work_method = siftalg;
        bool done = false;
        while (!done) {
            if (in_phase1) {
                ++steps;
                const std::int32_t before = s->work_count;
                if ((rc = sifting_iteration(env, s)) != 0 || s->status == kSiftStopped) break;
                if (s->status == kSiftInfeasible) {
                    if (s->work_lp->solution == nullptr || s->work_lp->solution->exists == 0) break;
                    if ((rc = sift_enter_phase1(env, s)) != 0 || s->status == kSiftInfeasible) break;
                    continue;
                }
                if (k > 3 && s->work_count == before) break;
                double sum = 0.0;
                if ((rc = sift_get_objval(env, s, &sum)) != 0) break;
                if (sum > param_dbl(env, P::kEpRhs) && !phase1_values_feasible(env, s)) break;
                if ((rc = sift_enter_phase2(env, s)) != 0) break;
                if (s->phase == 1) continue;
                if (k < 2) s->work_method = siftalg;
                in_phase1 = false;
                continue;
            }
            ++steps;
            if ((rc = sifting_iteration(env, s)) != 0) break;
            if (s->status == kSiftRunning) {
                if (!sift_perturb_active(&s->perturb)) break;
                if ((rc = sift_perturb_remove(env, &s->perturb)) != 0) break;
                const int wm = s->work_method;
                if (wm != ZLM_ALG_BARRIER && siftalg == 0) s->work_method = ZLM_ALG_DUAL;
                rc = sift_work_solve(env, s);
                s->work_method = wm;
                if (rc != 0) break;
                if (s->status == kSiftRunning) continue;
            }
            if (s->status == kSiftUnbounded || s->status == kSiftStopped) break;
            if (s->status == kSiftInfeasible) {
                // A work LP answered infeasible after a first phase had
                // found points, again and again: on a badly scaled problem
                // its claims can rest on no proof, and the two phases then
                // hand the same columns back and forth without end (the
                // objective still, until the time limit). The full problem
                // is solved from the basis reached instead.
                if (k >= kMaxPhaseReturns) {
                    s->status = kSiftRunning;
                    break;
                }
                if ((rc = sift_enter_phase1(env, s)) != 0) break;
                s->work_method = ZLM_ALG_PRIMAL;
                ++k;
                if (s->status == kSiftUnbounded || s->status == kSiftStopped || s->status == kSiftSolvedDirectly) break;
                in_phase1 = true;
            }
        }
    }
    clk_charge_env(env, steps);
    param_set_dbl(env, P::kObjLLim, saved.objllim);
    param_set_dbl(env, P::kObjULim, saved.objulim);

    if (rc == 0) {
        rc = sift_finish(env, s);
    } else {
        lp_drop_solution(env, lp);
        lp_free(env, &s->work_lp);
        s->work_count = 0;
        s->map_capacity = 0;
        mem_free_env(env, &s->position_map);
        s->index_map = nullptr;
        s->outside = nullptr;
        lp->status = 0;
    }
    saved.restore(env);
    return rc;
}

}  // namespace zelmo
