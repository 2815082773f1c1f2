// The QP simplex driver: the set-up of the KKT problem's simplex records,
// the starting basis, the iteration loop with its limits, callback, log and
// progress monitor, and the decisions after a pass (take back the
// perturbation, tighten a relaxed tolerance, reinclude dropped variables,
// retry without scaling) before the result goes back to the QP.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/crossover/qp_crossover.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "runtime/random.hpp"
#include "runtime/text.hpp"
#include "simplex/simplex.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kQpSOptimal = 1;
constexpr int kQpSUnbounded = 2;
constexpr int kQpSInfeasible = 3;
constexpr int kQpSOptimalInfeas = 5;
constexpr int kQpSNumBest = 6;
// Largest sign miss of the answer's reduced costs and row duals, relative
// to the size of their terms, that an optimal claim keeps: well above the
// optimality tolerance's share of a scaled problem read back unscaled,
// far below a dual of the wrong sign.
constexpr double kAnswerMiss = 1e-5;
constexpr int kQpSItLim = 10;
constexpr int kQpSTimeLim = 11;
constexpr int kQpSObjLim = 12;
constexpr int kQpSUser = 13;
constexpr int kQpSDetTimeLim = 25;
constexpr int kErrSingular = 1256;
constexpr int kContradictory = 9022;
constexpr int kTicksPerAttempt = 16;
constexpr int kTicksPerIteration = 2;
constexpr int kMaxTightenings = 2;
constexpr int kMaxRemovals = 100;
// Pricing attempts without a finished iteration after which the run gives
// up with the best basis it has: a pivot refused again and again on a
// fresh factor would otherwise never end.
constexpr std::int64_t kMaxBarrenAttempts = 5000;
constexpr std::int32_t kMaxOpenPairRepairs = 3;
constexpr std::int64_t kPerturbAfterRefusals = 200;
constexpr std::int32_t kOpenPairRefusals = 50;

// The parameters and the random state the run borrows, back on every exit.
class borrowed_settings {
public:
    explicit borrowed_settings(zlmenv* env)
        : env_(env),
          head_sort_(param_int(env, kQpParamHeadSort)),
          kernel_(param_int(env, kQpParamLuKernel)) {
        rand_get_state(env, &random_);
        rand_reset(env);
        param_set_int(env, kQpParamHeadSort, -1);
        if (kernel_ == 0) param_set_int(env, kQpParamLuKernel, 1);
    }
    ~borrowed_settings() {
        rand_set_state(env_, random_);
        param_set_int(env_, kQpParamHeadSort, head_sort_);
        param_set_int(env_, kQpParamLuKernel, kernel_);
    }
    borrowed_settings(const borrowed_settings&) = delete;
    borrowed_settings& operator=(const borrowed_settings&) = delete;
    int kernel() const { return kernel_; }

private:
    zlmenv* env_;
    int head_sort_, kernel_;
    std::uint64_t random_ = 0;
};

std::int32_t size_class(std::int32_t m) {
    return m < 100 ? 5 : m < 500 ? 10 : m < 1000 ? 15 : m < 5000 ? 20 : m < 10000 ? 25 : m < 100000 ? 30 : 35;
}

std::int32_t singular_level(std::int32_t m) { return m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4; }

// The crossover results after which qstart builds the basis instead: a
// basis that does not fit the point, a point far outside its bounds, a
// singular basis.
bool crossover_fallback(int rc) { return rc == kQpXoDistant || rc == kQpXoInfeasible || rc == kErrSingular; }

bool limit_status(int s) { return s == kQpSItLim || s == kQpSTimeLim || s == kQpSUser || s == kQpSDetTimeLim; }

// What the LP callback may ask of the pass it is paused in: the objective
// the solution record keeps, whether the phase reached is feasible for the
// side the method keeps feasible, and the iterations. The infeasibility
// sums are not kept for a quadratic objective.
int callback_answer(const void* run, zlmenv*, int which, void* result) {
    const auto* kkt = static_cast<const zlmlp*>(run);
    const lp_solution* sol = kkt->solution;
    if (sol == nullptr || kkt->qpspx == nullptr) return ZLMERR_CALLBACK;
    switch (which) {
        case ZLM_CALLBACK_INFO_PRIMAL_OBJ:
        case ZLM_CALLBACK_INFO_DUAL_OBJ: *static_cast<double*>(result) = qp_user_objective(kkt, sol->sol_values[0]); return 0;
        case ZLM_CALLBACK_INFO_PRIMAL_FEAS:
        case ZLM_CALLBACK_INFO_DUAL_FEAS:
            if (sol->method != (which == ZLM_CALLBACK_INFO_PRIMAL_FEAS ? kAlgPrimal : kAlgDual))
                return ZLMERR_NOT_FOR_QP;
            *static_cast<int*>(result) = kkt->qpspx->phase == 2 ? 1 : 0;
            return 0;
        case ZLM_CALLBACK_INFO_ITCOUNT:
        case ZLM_CALLBACK_INFO_ITCOUNT_LONG:
            return cb_put_count(which, ZLM_CALLBACK_INFO_ITCOUNT_LONG, sol->counters[kCntSimplex], result);
        default: return ZLMERR_NOT_FOR_QP;
    }
}

bool user_stops(zlmenv* env, zlmlp* kkt) {
    return lim_call_lp_callback_with(env, kkt, ZLM_CALLBACK_QPSIMPLEX, callback_answer, kkt);
}

void set_limit_flags(zlmlp* kkt) {
    if (kkt->qpspx != nullptr && kkt->qpspx->phase == 1)
        qp_set_feasibility(kkt->solution, 0, 0);
    else
        qp_set_feasibility(kkt->solution, 1, 0);
}

// Set-up of one pass: scaling, the work record, the factor, the solution
// record, the state and the bound check.
int pass_setup(zlmenv* env, zlmlp* kkt, int scale_mode, double markowitz, int method, int extended,
               const std::int64_t counters[3], const std::int64_t cross[4]) {
    chg_notify(env, kkt, 62);
    scale_problem(env, kkt, scale_mode);
    const std::int32_t rows = kkt->data->nrows;
    if (int rc = lp_prepare_simplex_record(env, kkt, rows, markowitz); rc != 0) return rc;
    spx_work* sw = kkt->spx_work;
    sw->itlim = param_long(env, kQpParamItLim);
    sw->batch_size = size_class(rows);
    sw->time_limit = param_dbl(env, kQpParamTiLim);
    sw->sing_tol = param_dbl(env, kQpParamSingTol);
    const int singlim = param_int(env, kQpParamSingLim);
    std::int32_t level = singular_level(rows);
    if (singlim > 0 && singlim <= level) level = singlim - 1;
    sw->singlim = singlim;
    sw->fix_after = level;
    const double sense = kkt->data->objsense;
    // The limits are the user's; the run compares them with its own
    // objective, which the scaling made the user's over L.
    const double lower = qp_run_objective(kkt, param_dbl(env, kQpParamObjLLim));
    const double upper = qp_run_objective(kkt, param_dbl(env, kQpParamObjULim));
    if (method == kAlgPrimal)
        sw->obj_limit = sense > 0 ? lower : -upper;
    else
        sw->obj_limit = sense < 0 ? -lower : upper;
    sw->error_estimate = 0.0;
    sw->residual_checks = 0;
    sw->perturb_hold_iter = 0;
    sw->obj_correction = 0.0;
    sw->enter_col = sw->leave_col = sw->leave_pos = -1;
    if (kkt->factor == nullptr) {
        const int rc = extended != 0 ? lu_switch_to_extended(env, kkt) : lu_create_any(env, kkt);
        if (rc != 0) return rc;
    }
    if (int rc = lp_solution_prepare(env, kkt, method); rc != 0) return rc;
    kkt->solution->method = method;
    if (int rc = qp_state_init(env, kkt); rc != 0) return rc;
    qp_state_copy_working_data(kkt, clk_current(env));
    lp_solution* sol = kkt->solution;
    // The crossover runs on the first pass only; a later pass keeps its counts.
    sol->counters[kCntCrossPPush] = cross[0];
    sol->counters[kCntCrossPExch] = cross[1];
    sol->counters[kCntCrossDPush] = cross[2];
    sol->counters[kCntCrossDExch] = cross[3];
    sol->counters[kCntSimplex] = counters[0];
    sol->counters[kCntPhase1] = counters[1];
    sol->counters[kCntOther] = counters[2];
    sw->start_ready = 0;
    if (int rc = spx_check_bounds(env, kkt, sw->col_work); rc != 0) return rc;
    return qp_take_out_fixed_columns(env, kkt);
}

// Whether the working bounds or costs still differ from the KKT problem's
// own: shifts of the initial form are not counted, and a result is only
// accepted on the true data.
bool working_data_differs(const zlmlp* kkt) {
    const qpspx_state* s = kkt->qpspx;
    const lp_data* d = kkt->data;
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (s->saved_rhs[i] != d->rhs[i]) return true;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (s->saved_lb[j] != d->lb[j] || s->saved_ub[j] != d->ub[j]) return true;
    return false;
}

// The dropped-variable check of a pass that repaired its basis: the count
// of reincluded variables and of violations among them.
void check_dropped(zlmenv* env, zlmlp* kkt, std::int64_t* reincluded, std::int64_t* violations) {
    qp_view v(kkt);
    const qpspx_state* s = v.s;
    const lp_data* d = kkt->data;
    const bool show = param_int(env, kQpParamSimDisplay) != 0;
    const bool scaled = lp_is_scaled(kkt);
    *reincluded = *violations = 0;
    for (std::int32_t i = 0; i < v.rows; ++i) {
        const std::int32_t z = v.head[i];
        std::int32_t mate;
        if (z >= v.dcf) mate = z - v.dcf;
        else if (z < v.npairs) mate = v.dcf + z;
        else continue;
        const bool mz = v.flag(z) == kColDropped, mm = v.flag(mate) == kColDropped;
        if (!mz && !mm) continue;
        if (mz) v.flags[z] = 0;
        if (mm) v.flags[mate] = 0;
        ++*reincluded;
        const double t = s->feas_tol;
        const double y = v.xbasic[i];
        double viol = 0.0;
        char buf[64];
        if (z < v.npairs) {
            if (y > d->ub[z] + t) viol = y - d->ub[z];
            else if (y < d->lb[z] - t) viol = d->lb[z] - y;
            if (viol != 0.0) {
                ++*violations;
                if (show) {
                    clk_suspend(env);
                    chan_print(env, env->channel[kChanResults],
                               scaled ? "Scaled bound violation of dropped variable '%.255s' = %g\n"
                                      : "Bound violation of dropped variable '%.255s' = %g\n",
                               str_col_name(d->colname, d->ncols, z, buf), viol);
                    clk_resume(env);
                }
            }
        } else {
            const std::int32_t st = v.status[mate];
            if (((st == kAtLower || st == kFreeSuper) && y < -t) || ((st == kAtUpper || st == kFreeSuper) && y > t))
                viol = -y;
            if (viol != 0.0) {
                ++*violations;
                if (show) {
                    clk_suspend(env);
                    chan_print(env, env->channel[kChanResults],
                               scaled ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                                      : "Reduced cost of dropped variable '%.255s' = %g\n",
                               str_col_name(d->colname, d->ncols, mate, buf), viol);
                    clk_resume(env);
                }
            }
        }
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(v.rows));
}

void warn(zlmenv* env, const char* format, long long value = 0) {
    if (param_int(env, kQpParamSimDisplay) == 0) return;
    clk_suspend(env);
    chan_print(env, env->channel[kChanWarning], format, value);
    clk_resume(env);
}

// When the run began, by the clock and in ticks: the time limits hold for
// the whole run, however many passes it resumes.
struct run_start {
    double seconds;
    std::uint64_t ticks;
};

// The fixed columns taken out of play that the basis holds basic with their
// reduced cost out of the basis.
std::int32_t basic_fixed_columns(zlmenv* env, const zlmlp* kkt) {
    const spx_work* w = kkt->spx_work;
    if (w == nullptr || w->fix_out == 0 || kkt->solution == nullptr || kkt->solution->vstat == nullptr) return 0;
    const qp_view v(kkt);
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < v.npairs; ++j)
        if (w->col_work[j] == kColFixedOut && v.status[j] == kBasic && v.status[v.partner(j)] != kBasic) ++count;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(v.npairs));
    return count;
}

// The iteration loop of a pass from its resume point; the pass result.
int iterate(zlmenv* env, zlmlp* kkt, clk_timer* timer, int abort, const borrowed_settings& saved,
            const run_start& began) {
    qpspx_state* s = kkt->qpspx;
    spx_work* sw = kkt->spx_work;
    lp_solution* sol = kkt->solution;
    const int display = param_int(env, kQpParamSimDisplay);
    const int pi_mode = param_int(env, kQpParamPiMode);
    const double det_limit = param_dbl(env, kQpParamDetTiLim);
    const double start = began.seconds;
    const std::uint64_t ticks0 = began.ticks;
    const bool dual = sol->method == kAlgDual;
    if (int rc = qp_recompute_basis(env, kkt); rc != 0) return rc;
    if (saved.kernel() == 0) param_set_int(env, kQpParamLuKernel, -1);
    qp_progress_start_pass(kkt);
    std::int64_t logged_factors = sw->factor_count;
    std::int32_t logged_phase = s->phase;
    std::int64_t barren = 0;
    std::int32_t open_refusals = 0;
    std::int32_t repairs = 0;
    std::int32_t last_phase = s->phase;
    for (;;) {
        const bool stopped_by_user = user_stops(env, kkt);
        int term = lim_check_termination(env);
        if (term == 0 && sw->time_limit < 1e75 && clk_since(env, start) >= sw->time_limit) term = kQpSTimeLim;
        if (term == 0 && det_limit < 1e75 &&
            clk_ticks_from_count(clk_count(clk_current(env)) - ticks0) >= det_limit)
            term = kQpSDetTimeLim;
        const bool at_limit = sol->counters[kCntSimplex] >= sw->itlim;
        if (at_limit || abort != 0 || stopped_by_user || term != 0) {
            if (term >= 1000 || term <= -1000) return term;
            if (!(pi_mode != 0 && qp_tolerances_at_user_values(env, kkt) != 0) && kkt->factor != nullptr &&
                kkt->factor->update_count > 0) {
                if (int rc = qp_refactor(env, kkt); rc != 0) return rc;
            }
            if (stopped_by_user) return kQpSUser;
            if (at_limit) return kQpSItLim;
            return term != 0 ? term : kQpSUser;
        }
        // Pricing and pivot; a refused pivot prices again.
        int rc = 0;
        for (;;) {
            std::int32_t q = -1;
            s->refusals_in_a_row = barren;
            clk_charge_env(env, kTicksPerAttempt);
            rc = qp_price(env, kkt, &q);
            if (rc != 0 || kkt->status != 0 || q < 0) break;
            rc = qp_pivot(env, kkt, q);
            if (rc != kQpRetry) break;
            // The complement of an open pair refused again and again: the
            // pair is closed by the repair and the basis recomputed.
            // A repair that leads back into the same refusals, or refusals
            // without end, stall this method: the driver lets the other
            // one finish from the basis reached.
            if (s->open_pair >= 0 && ++open_refusals >= kOpenPairRefusals) {
                open_refusals = 0;
                if (++repairs > kMaxOpenPairRepairs) {
                    rc = kQpStalled;
                    break;
                }
                qp_repair_open_pair(env, kkt);
                if ((rc = qp_recompute_basis(env, kkt)) != 0) break;
            }
            // Refusals of degenerate steps with small pivots: a
            // perturbation of the kind the mode enforces makes the
            // blockers distinct.
            if (++barren == kPerturbAfterRefusals && s->perturb.active == 0 && s->perturb.enabled != 0) {
                if (qp_primal_mode(kkt))
                    qp_perturb_bounds(env, kkt, 2);
                else
                    qp_perturb_costs(env, kkt, 2);
                if ((rc = qp_recompute_basis(env, kkt)) != 0) break;
            }
            if (barren > kMaxBarrenAttempts) {
                rc = kQpStalled;
                break;
            }
        }
        if (rc != 0) return rc;
        // The objective limit, in phase 2 with no open pair, and only once
        // the leftover shifts of the method's own side are back: until
        // then the objective is the shifted problem's.
        if (kkt->status == 0 && s->phase == 2 && s->open_pair < 0) {
            const double sense = kkt->data->objsense;
            auto crossed = [&] {
                const double z = sol->sol_values[0] * sense;
                return dual ? (s->bound_shift_left == 0 && z > sw->obj_limit)
                            : (s->cost_shift_left == 0 && sw->obj_limit > z);
            };
            if (crossed()) {
                bool stop = pi_mode > 0 && qp_tolerances_at_user_values(env, kkt) != 0;
                if (!stop) {
                    if (kkt->factor != nullptr && kkt->factor->update_count > 0) {
                        if (int r2 = qp_refactor(env, kkt); r2 != 0) return r2;
                    }
                    qp_store_objective(kkt, qp_objective_value(kkt, clk_current(env)));
                    stop = s->phase == 2 && crossed();
                }
                if (stop) {
                    kkt->status = kQpSObjLim;
                    qp_set_feasibility(sol, 1, 0);
                }
            }
        }
        if (kkt->status != 0) return 0;
        barren = 0;
        open_refusals = 0;
        // Phase 1 may have shifted what it does not enforce (costs for the
        // primal method, bounds for the dual); its end takes them back
        // silently.
        if (last_phase == 1 && s->phase == 2) {
            if (dual)
                qp_unshift_bounds(env, kkt, 1);
            else
                qp_unshift_costs(env, kkt, 1);
            if (s->dense_flag < 1.0) qp_refresh_pricing(kkt, clk_current(env));
            qp_store_objective(kkt, qp_objective_value(kkt, clk_current(env)));
        }
        last_phase = s->phase;
        if (display != 0 && timer != nullptr && clk_timer_interval_due(env, timer, -1.0) != 0) {
            clk_suspend(env);
            clk_print_elapsed(env, env->channel[kChanResults], "Elapsed time = ", timer,
                              static_cast<long long>(sol->counters[kCntSimplex]), "iterations");
            clk_resume(env);
        }
        if (int r2 = qp_progress_check(env, kkt); r2 != 0) return r2;
        ++sol->counters[kCntSimplex];
        if (s->phase == 1) ++sol->counters[kCntPhase1];
        clk_charge_env(env, kTicksPerIteration);
        if (display >= 2) {
            qp_log_detail(env, kkt);
        } else if (display == 1 && (sw->factor_count != logged_factors || s->phase != logged_phase)) {
            logged_factors = sw->factor_count;
            logged_phase = s->phase;
            qp_log_line(env, kkt);
        }
    }
}

}  // namespace

int qp_simplex_optimize(zlmenv* env, zlmlp* qp, zlmlp* kkt, std::int64_t it_total, std::int64_t it_phase1,
                        std::int64_t it_other, clk_timer* timer, double* markowitz, int abort, int method,
                        int by_network, int extended) {
    return qp_simplex_optimize_from(env, qp, kkt, it_total, it_phase1, it_other, timer, markowitz, abort, method,
                                    by_network, extended, nullptr);
}

int qp_simplex_optimize_from(zlmenv* env, zlmlp* qp, zlmlp* kkt, std::int64_t it_total, std::int64_t it_phase1,
                             std::int64_t it_other, clk_timer* timer, double* markowitz, int abort, int method,
                             int by_network, int extended, const qp_interior_point* point) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(kkt) || kkt->kkt_info == nullptr) return ZLMERR_NO_PROBLEM;
    if (method != kAlgPrimal && method != kAlgDual) return ZLMERR_BAD_METHOD;
    const run_start began{clk_now(env), clk_count(clk_current(env))};
    borrowed_settings saved(env);
    int scale_mode = param_int(env, kQpParamScaInd);
    int advanced = param_int(env, kQpParamAdvInd);
    std::int64_t counters[3] = {it_total, it_phase1, it_other};
    std::int64_t cross[4] = {0, 0, 0, 0};
    // What the pass so far counted, carried into the next one.
    auto keep_counts = [&]() {
        const std::int64_t* c = kkt->solution->counters;
        counters[0] = c[kCntSimplex];
        counters[1] = c[kCntPhase1];
        counters[2] = c[kCntOther];
        cross[0] = c[kCntCrossPPush];
        cross[1] = c[kCntCrossPExch];
        cross[2] = c[kCntCrossDPush];
        cross[3] = c[kCntCrossDExch];
    };
    int pass_state = 0;
    bool switched = false;
    bool restarted = false;
    const int first_method = method;
    // Whether the basis the run was handed holds a fixed column basic.
    bool fixed_basic = false;
    double mk = *markowitz;
    int result = 0;
    // What an unscaled retry starts from, for the scaled pass after it.
    double retry_mk = mk;
    double retry_tol[3] = {0.0, 0.0, 0.0};
    for (;;) {
        int removals = 0, tightenings = 0, reinclusions = 0;
        // A pass after another one scales the problem anew: the fixed
        // columns come back first and go out again in the new units.
        qp_put_back_fixed_columns(kkt, clk_current(env));
        result = pass_setup(env, kkt, scale_mode, mk, method, extended, counters, cross);
        if (result == kContradictory) break;
        if (result != 0) break;
        kkt->status = 0;
        // An interior point is crossed over once, on the first pass; any
        // start that does not fit it leaves the basis to qstart.
        int crossed = 1;
        if (point != nullptr && qp != nullptr) {
            int stop = 0;
            crossed = qp_xo_build_start_basis(env, qp, kkt, point);
            if (crossed == 0) crossed = qp_crossover(env, qp, kkt, point, &stop);
            point = nullptr;
            if (crossed != 0 && !crossover_fallback(crossed)) {
                result = crossed;
                break;
            }
            if (crossed == 0 && (stop != 0 || kkt->status != 0)) {
                if (kkt->status != 0) set_limit_flags(kkt);
                break;
            }
        }
        if (crossed != 0) qstart(env, qp, kkt, kkt->solution->vstat, kkt->solution->head, advanced, by_network);
        if (pass_state == 0 && !switched && !restarted && advanced != 0) fixed_basic = basic_fixed_columns(env, kkt) > 0;
        if (pass_state == 2) {
            qpspx_state* s = kkt->qpspx;
            s->feas_tol = retry_tol[0];
            s->feas_tol_b = retry_tol[1];
            s->feas_tol_c = retry_tol[2];
        }
        if (param_int(env, kQpParamPerInd) != 0) {
            result = qp_recompute_basis(env, kkt);
            if (result != 0) break;
            if (method == kAlgDual)
                qp_perturb_costs(env, kkt, 2);
            else
                qp_perturb_bounds(env, kkt, 2);
        }
        for (;;) {
            result = iterate(env, kkt, timer, abort, saved, began);
            qpspx_state* s = kkt->qpspx;
            if (result == kQpStalled) break;
            // A pass stopped by a limit ends with its limit status: resuming
            // it to take back shifts would meet the same limit before its
            // first pivot, and some shifts only go with a pivot.
            const bool limited = limit_status(result);
            if (limited) {
                kkt->status = result;
                result = 0;
                set_limit_flags(kkt);
            }
            if (s == nullptr) break;
            const bool counted = s->perturb.active != 0 || s->perturb.shift_count > 0;
            if (counted || (result == 0 && working_data_differs(kkt))) {
                if (counted) {
                    qp_remove_perturbation(env, kkt);
                } else if (method == kAlgDual) {
                    qp_unshift_bounds(env, kkt, 1);
                    qp_unshift_costs(env, kkt, 1);
                } else {
                    qp_unshift_costs(env, kkt, 1);
                    qp_unshift_bounds(env, kkt, 1);
                }
                if (result == 0 && !limited) {
                    kkt->status = 0;
                    qp_set_feasibility(kkt->solution, 0, 0);
                    if (++removals > kMaxRemovals) s->perturb.enabled = 0;
                    // With the perturbation off, shifts that the passes
                    // still put in and take back without a pivot between
                    // them go round for ever (a strong-branching trial of
                    // three iterations went round half a million times,
                    // until the search's time limit): the pass has stalled,
                    // and ends as a stall does.
                    if (removals > 2 * kMaxRemovals) {
                        result = kQpStalled;
                        break;
                    }
                    continue;
                }
                break;
            }
            const double eprhs = param_dbl(env, kQpParamEpRhs);
            const int st = kkt->status;
            if (result == 0 && tightenings < kMaxTightenings && (st == 1 || st == 2 || st == 3) &&
                s->feas_tol > eprhs) {
                s->feas_tol = eprhs;
                s->tol_tightened_flag = 0;
                s->feas_tol_b = std::min(s->feas_tol_b, eprhs);
                s->feas_tol_c = std::min(s->feas_tol_c, eprhs);
                kkt->status = 0;
                qp_set_feasibility(kkt->solution, 0, 0);
                ++tightenings;
                continue;
            }
            if (result == 0 && s->repairs_since_save + kkt->spx_work->singular_count > 0 &&
                (st == 1 || st == 2 || st == 3)) {
                std::int64_t back = 0, bad = 0;
                check_dropped(env, kkt, &back, &bad);
                // Reincluded variables that violate nothing are accepted
                // whatever the display says; only the message depends on it.
                if (back > 0 && bad == 0) {
                    warn(env, "Dropped variables satisfy KKT conditions.\n");
                } else if (bad > 0 && reinclusions < 1) {
                    ++reinclusions;
                    warn(env, "Attempting to reinclude dropped variables.\n");
                    kkt->status = 0;
                    qp_set_feasibility(kkt->solution, 0, 0);
                    s->tol_tightened_flag = 0;
                    continue;
                } else if (bad > 0) {
                    warn(env, "There are %lld violations to optimality.\n", static_cast<long long>(bad));
                    kkt->status = kQpSNumBest;
                    if (s->phase == 1)
                        qp_set_feasibility(kkt->solution, 0, 0);
                    else
                        qp_set_feasibility(kkt->solution, 1, 1);
                }
            }
            break;
        }
        if (result == kQpStalled) {
            // Once only: the other method from the basis reached.
            if (!switched) {
                switched = true;
                method = method == kAlgPrimal ? kAlgDual : kAlgPrimal;
                advanced = 1;
                keep_counts();
                continue;
            }
            // Both stalled from a basis the run was handed (a parent
            // node's, the caller's) that holds a fixed column basic with
            // its reduced cost out of the basis: neither method could pivot
            // the column out, and its refusals came back on every factor
            // (node problems of a squared-slack relaxation with every
            // binary fixed, from the parent's basis: both methods stalled
            // within ten iterations; from their own start both solve
            // them). Once, the method asked for starts over from the run's
            // own starting basis; a stall there ends with the best basis
            // there is.
            if (!restarted && fixed_basic && qp != nullptr) {
                restarted = true;
                switched = false;
                method = first_method;
                advanced = 0;
                keep_counts();
                continue;
            }
            result = 0;
            kkt->status = kQpSNumBest;
            qp_set_feasibility(kkt->solution, 0, 0);
        }
        if (result != 0 && !(pass_state == 1 && result == kErrSingular)) break;
        qpspx_state* s = kkt->qpspx;
        if (result == kErrSingular && pass_state == 1) {
            mk = retry_mk;
            keep_counts();
            scale_mode = param_int(env, kQpParamScaInd);
            pass_state = 2;
            continue;
        }
        if (kkt->solution != nullptr && kkt->factor != nullptr && kkt->factor->factored != 0)
            kkt->solution->exists = 1;
        if (kkt->solution != nullptr && kkt->status != 0 &&
            !(param_int(env, kQpParamPiMode) >= 2 && qp_tolerances_at_user_values(env, kkt) != 0))
            qp_store_objective(kkt, qp_objective_value(kkt, clk_current(env)));
        if (kkt->status == kQpSUnbounded && s->phase == 1) {
            kkt->status = kQpSInfeasible;
            qp_set_feasibility(kkt->solution, 0, 0);
        }
        mk = kkt->spx_work->markowitz;
        qp_check_unscaled(env, kkt);
        // An answer that is optimal only in the scaled problem, or an
        // infeasibility found there (no proof for the user's problem: a
        // column fixed at 2e-6 under an entry of 2e6 gave a dual ray in the
        // scaled units that the unscaled rows do not have, and a feasible
        // QP, and the MIP root on it, were called infeasible), is tried
        // once more without scaling, from the basis reached. The
        // infeasibility is retried whatever the dual values' recomputation
        // mode: the search solves its nodes in a mode of its own, and a
        // node of a feasible MIQP (the known optimum meeting every row and
        // bound) was closed as infeasible there where the root, solved in
        // the default mode, had been rescued by this retry.
        const bool infeasible = method == kAlgDual ? kkt->status == kQpSUnbounded : kkt->status == kQpSInfeasible;
        if ((infeasible || (param_int(env, kQpParamPiMode) == 0 && kkt->status == kQpSOptimalInfeas)) &&
            pass_state == 0 && lp_is_scaled(kkt) && s->open_pair < 0 && qp != nullptr &&
            qp_basis_to_qp(env, qp, 0) == 0) {
            retry_mk = mk;
            retry_tol[0] = s->feas_tol;
            retry_tol[1] = s->feas_tol_b;
            retry_tol[2] = s->feas_tol_c;
            keep_counts();
            pass_state = 1;
            advanced = 1;
            scale_mode = -1;
            continue;
        }
        break;
    }
    qp_put_back_fixed_columns(kkt, clk_current(env));
    chan_flush(env->channel[kChanResults]);
    *markowitz = kkt->spx_work != nullptr ? kkt->spx_work->markowitz : mk;
    if (qp != nullptr && result == 0 && kkt->solution != nullptr) {
        double miss = 0.0;
        int rc = qp_solution_to_qp(env, qp, &miss);
        // An optimal claim whose answer, read back in the QP's terms, breaks
        // the sign conditions of its reduced costs or row duals is no
        // optimum: its basic values came from something other than the
        // point it reports. The weaker status keeps the point.
        if (rc == 0 && miss > kAnswerMiss && (kkt->status == kQpSOptimal || kkt->status == kQpSOptimalInfeas)) {
            warn(env, "Solution fails the optimality conditions of the QP.\n");
            kkt->status = kQpSNumBest;
            kkt->solution->dfeas = 0;
            if (qp->solution != nullptr) qp->solution->dfeas = 0;
        }
        if (rc == 0) rc = qp_basis_to_qp(env, qp, kkt->qpspx != nullptr && kkt->qpspx->open_pair >= 0 ? 1 : 0);
        if (rc != 0) {
            kkt->status = 0;
            qp_set_feasibility(kkt->solution, 0, 0);
            if (qp->solution != nullptr) qp->solution->pfeas = qp->solution->dfeas = 0;
            result = rc;
        }
    }
    if (method == kAlgDual) {
        if (kkt->status == kQpSUnbounded) kkt->status = kQpSInfeasible;
        else if (kkt->status == kQpSInfeasible) kkt->status = kQpSUnbounded;
    }
    if (result == kContradictory) {
        // Bounds that cross leave no point, and no feasibility to claim:
        // the flags of the last solve go with its values, in the KKT
        // problem's record and in the QP's. Left standing, a node QP whose
        // bounds had crossed read as infeasible yet primal and dual
        // feasible, and the rounding heuristic that took it for solved got
        // 1217 reading its point.
        kkt->status = kQpSInfeasible;
        if (kkt->solution != nullptr) {
            kkt->solution->exists = 0;
            kkt->solution->pfeas = kkt->solution->dfeas = 0;
        }
        if (qp != nullptr && qp->solution != nullptr) {
            qp->solution->exists = 0;
            qp->solution->pfeas = qp->solution->dfeas = 0;
        }
        result = 0;
    }
    return result;
}

}  // namespace zelmo
