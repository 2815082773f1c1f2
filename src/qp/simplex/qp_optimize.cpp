// The simplex road of a QP: checks, presolve, the solve of the presolved
// problem, the mapping back, and always a closing QP simplex run on the
// KKT-form problem of the unreduced QP from the basis mapped back.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "presolve/driver.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/matrix_compression.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "qp/simplex/qp_simplex.hpp"
#include "qp/simplex/qpspx_view.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "lpopt/lp_drivers.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kErrSingular = 1256;
constexpr int kErrNotConvex = 5002;

// ADVIND and the two internal settings a call may change, back on exit.
class optimize_settings {
public:
    explicit optimize_settings(zlmenv* env)
        : env_(env),
          advance_(param_int(env, kQpParamAdvInd)),
          messages_(param_int(env, kQpParamPresolveMsgs)),
          kernel_(param_int(env, kQpParamLuKernel)) {}
    ~optimize_settings() {
        param_set_int(env_, kQpParamAdvInd, advance_);
        param_set_int(env_, kQpParamPresolveMsgs, messages_);
        param_set_int(env_, kQpParamLuKernel, kernel_);
    }
    optimize_settings(const optimize_settings&) = delete;
    optimize_settings& operator=(const optimize_settings&) = delete;
    int advance() const { return advance_; }
    int kernel() const { return kernel_; }

private:
    zlmenv* env_;
    int advance_, messages_, kernel_;
};

double start_threshold(zlmenv* env) {
    const double mk = param_dbl(env, kQpParamEpMrk);
    return param_int(env, kQpParamNumEmphasis) != 0 && mk == 0.01 ? 0.9 : mk;
}

// The KKT problem, built or with its bounds brought up to date.
int ready_kkt(zlmenv* env, zlmlp* lp) {
    if (lp->q_obj->kkt == nullptr) return qp_build_kkt(env, lp, 0);
    if (lp->q_obj->kkt->kkt_info->bounds_current == 0) qp_kkt_sync_bounds(env, lp);
    return 0;
}

// The LP simplex on a presolved problem that lost its quadratic part.
int solve_linear(zlmenv* env, zlmlp* red, int method, clk_timer* timer, double* mk) {
    (void)timer;
    (void)mk;
    return method == kAlgPrimal ? lpopt_optimize_lp(env, red, ZLM_ALG_PRIMAL, nullptr)
                                : lpopt_optimize_lp(env, red, ZLM_ALG_DUAL, nullptr);
}

int run_body(zlmenv* env, zlmlp* lp, clk_timer* timer, int method, int by_network, const optimize_settings& saved) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_has_qconstr_type(lp)) return ZLMERR_NOT_FOR_QCP;
    if (!lp_has_qobj_type(lp) || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return ZLMERR_NOT_QP;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    double mk = start_threshold(env);
    const int advance = saved.advance();
    if (advance == 0) lp_drop_basis_and_presolve(env, lp);
    else if (lp->presolve != nullptr &&
             !(lp_presolve_params_match(env, lp, method) != 0 && param_int(env, kQpParamPreInd) != 0))
        pre_free_state(env, lp);
    bool presolve = true, user_basis = false;
    if (lp->presolve != nullptr && advance != 0) {
        zlmlp* red = lp->presolve->reduced_lp;
        if (red != nullptr && !lp_has_basis(red) && lp_has_basis(lp)) {
            pre_free_state(env, lp);
            presolve = false;
        }
    } else if (lp->presolve == nullptr) {
        if (param_int(env, kQpParamPreInd) == 0 || (advance != 0 && lp_has_basis(lp))) presolve = false;
        user_basis = advance != 0 && lp_has_basis(lp);
    }
    if (param_int(env, kQpParamSimDisplay) == 0) param_set_int(env, kQpParamPresolveMsgs, 0);
    std::int64_t counters[3] = {0, 0, 0};
    int aborted = 0;
    bool ran_presolve = false;
    // Whether the run below starts from a basis carried back from the
    // presolved problem's optimum.
    bool started_from_basis = false;
    if (presolve) {
        chg_notify(env, lp, 62);
        lp_unscale(env, lp);
        int rc = lp->presolve == nullptr ? pre_run_presolve(env, lp, method) : 0;
        if (rc == ZLMERR_NO_MEMORY) {
            chan_print(env, env->channel[kChanWarning], "Insufficient memory for presolve.\n");
            pre_free_state(env, lp);
        } else if (rc != 0) {
            return rc;
        } else if (lp->presolve != nullptr) {
            ran_presolve = true;
            zlmlp* red = lp->presolve->reduced_lp;
            bool basic = true;
            if (red != nullptr) {
                // The problem itself is not touched while its presolved copy
                // is solved: its large arrays may wait packed.
                lp_pack_rec pack{};
                const bool packed = lp_pack_while_presolved(env, lp);
                if (packed) lp_compress(env, lp, &pack);
                int ready = 0;
                if (lp_has_qobj_type(red) && red->q_obj != nullptr && red->q_obj->q != nullptr) {
                    ready = ready_kkt(env, red);
                    if (ready == 0) {
                        double red_mk = mk;
                        rc = qp_simplex_optimize(env, red, red->q_obj->kkt, 0, 0, 0, timer, &red_mk, 0, method,
                                                 by_network, 0);
                        red->status = red->q_obj->kkt->status;
                    }
                } else {
                    rc = solve_linear(env, red, method, timer, &mk);
                }
                if (packed) {
                    if (const int urc = lp_uncompress(env, lp, &pack); urc != 0) return urc;
                }
                if (ready != 0) return ready;
                if (rc != 0 && rc != ZLMERR_NO_MEMORY) return rc;
                aborted = red->status == ZLM_STAT_ABORT_USER ? 1 : 0;
                basic = lp_has_qobj_type(red) ? lp_has_qp_basic_primal(red) != 0 : lp_has_basic_primal(red) != 0;
                if (red->solution != nullptr) {
                    counters[0] = red->solution->counters[kCntSimplex];
                    counters[1] = red->solution->counters[kCntPhase1];
                    counters[2] = red->solution->counters[kCntOther];
                    if (saved.kernel() == 0) param_set_int(env, kQpParamLuKernel, -1);
                }
                if (!lp_status_not_solved(red)) chg_notify(env, red, 58);
            }
            bool uncrushed = false;
            if (basic && post_uncrush_solution(env, lp, kUncrushBasis) == 0) {
                uncrushed = true;
                started_from_basis = true;
                if (zlmlp* k = lp->q_obj->kkt; k != nullptr) {
                    chg_notify(env, k, 43);
                    lp_clear_simplex_flag(k);
                    lp_clear_simplex_flag2(k);
                }
            } else if (!basic) {
                lp_drop_solution(env, lp);
            }
            if (!uncrushed || (lp->presolve != nullptr && lp_presolve_has_start(lp) == 0))
                pre_free_state(env, lp);
            if (uncrushed) param_set_int(env, kQpParamAdvInd, 1);
        }
    }
    if (!ran_presolve && lp->q_obj->kkt == nullptr && qp_terms_all_fixed(lp, clk_current(env)) == 0) {
        if (lp->q_obj->q->diagonal == 0 && lp->q_obj->chol == nullptr) {
            const int rc = pre_limit_to_error(qp_factor_q(env, lp->q_obj, lp->data->objsense));
            if (rc != 0) return rc;
        }
        if (qp_quick_convexity_test(lp, 1, clk_current(env)) == 0) {
            const err_arg what("objective");
            return err_print_args(env, nullptr, kErrNotConvex, &what, 1);
        }
    }
    if (int rc = ready_kkt(env, lp); rc != 0) return rc;
    zlmlp* kkt = lp->q_obj->kkt;
    int rc = qp_simplex_optimize(env, lp, kkt, counters[0], counters[1], counters[2], timer, &mk, aborted, method,
                                 by_network, 0);
    lp->status = kkt->status;
    // A start basis that is singular before the run's first pivot says
    // nothing of the problem: the run is made again from a basis of its
    // own. The basis carried back from the presolved problem can be one
    // (entries of 1e-7 beside 3e6 in a row of a MIQP's root relaxation,
    // whose reduced problem the dual had solved), and the error ended the
    // search at its root.
    const bool from_basis = user_basis || started_from_basis;
    if (rc == kErrSingular && from_basis && kkt->solution != nullptr &&
        kkt->solution->counters[kCntSimplex] == counters[0]) {
        if (param_int(env, kQpParamSimDisplay) != 0)
            chan_print(env, env->channel[kChanWarning], "Advanced basis is singular.\n");
        lp_drop_basis(env, lp);
        lp_drop_solution(env, lp);
        lp_drop_basis(env, kkt);
        lp_drop_solution(env, kkt);
        lu_invalidate(env, kkt);
        mk = start_threshold(env);
        rc = qp_simplex_optimize(env, lp, kkt, counters[0], counters[1], counters[2], timer, &mk, aborted, method,
                                 by_network, 0);
        lp->status = kkt->status;
    }
    return rc;
}

}  // namespace

void qp_kkt_sync_bounds(zlmenv* env, zlmlp* lp) {
    zlmlp* kkt = lp->q_obj->kkt;
    kkt->kkt_info->bounds_current = 1;
    lp_unscale(env, lp);
    const lp_data* d = lp->data;
    lp_data* k = kkt->data;
    const std::int32_t n = d->ncols;
    const bool scaled = lp_is_scaled(kkt) && k->colscale != nullptr;
    for (std::int32_t j = 0; j < n; ++j) {
        const double r = scaled ? k->colscale[j] : 1.0;
        k->lb[j] = d->lb[j] > -kInfBound ? d->lb[j] * r : -kInfBound;
        k->ub[j] = d->ub[j] < kInfBound ? d->ub[j] * r : kInfBound;
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
    lp_clear_simplex_flag(kkt);
    lp_clear_simplex_flag2(kkt);
    lp_solution* s = kkt->solution;
    if (!lp_has_qp_simplex_solution(kkt) || s == nullptr || s->vstat == nullptr) return;
    for (std::int32_t j = 0; j < n; ++j) {
        std::int32_t& st = s->vstat[j];
        if (st == kBasic) continue;
        const bool lo_inf = k->lb[j] <= -kInfBound, up_inf = k->ub[j] >= kInfBound;
        if (lo_inf && up_inf) st = kFreeSuper;
        else if (lo_inf && st == kAtLower) st = kAtUpper;
        else if (st == kAtUpper && up_inf) st = kAtLower;
        else if (st == kFreeSuper) st = !lo_inf ? kAtLower : kAtUpper;
    }
}

int qp_optimize_from_point(zlmenv* env, zlmlp* lp, clk_timer* timer, int method, const qp_interior_point* point) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (method != kAlgPrimal && method != kAlgDual) return ZLMERR_BAD_METHOD;
    int rc = 0;
    {
        optimize_settings saved(env);
        // The point belongs to the unreduced QP: the crossover runs on its
        // own KKT problem, and a start that does not fit falls back to a
        // fresh qstart basis, not to a kept one.
        param_set_int(env, kQpParamAdvInd, 0);
        rc = chg_flush(env, lp);
        if (rc == 0 && (!lp_has_qobj_type(lp) || lp->q_obj == nullptr || lp->q_obj->q == nullptr)) rc = ZLMERR_NOT_QP;
        if (rc == 0) {
            lp_unscale(env, lp);
            rc = ready_kkt(env, lp);
        }
        if (rc == 0) {
            double mk = start_threshold(env);
            rc = qp_simplex_optimize_from(env, lp, lp->q_obj->kkt, 0, 0, 0, timer, &mk, 0, method, 0, 0, point);
            lp->status = lp->q_obj->kkt->status;
        }
        if (rc != 0) rc = pre_status_from_outcome(env, lp, rc);
    }
    return rc;
}

int qp_optimize(zlmenv* env, zlmlp* lp, clk_timer* timer, int method, int by_network) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    int rc = 0;
    {
        optimize_settings saved(env);
        lim_call_prof_callback(env, 2);
        // A fixed-type problem stands for its base problem, the QP with
        // its integers fixed, whichever road reached here.
        zlmlp* qp = lp;
        if (!lp_resolve_fixed_twin(lp, &qp)) rc = ZLMERR_NO_PROBLEM;
        else if (method != kAlgPrimal && method != kAlgDual) rc = ZLMERR_BAD_METHOD;
        if (rc == 0) rc = run_body(env, qp, timer, method, by_network, saved);
        if (lp_is_valid(qp) && qp->presolve != nullptr && lp_presolve_has_start(qp) == 0) pre_free_state(env, qp);
        if (rc != 0 && lp_is_valid(qp)) rc = pre_status_from_outcome(env, qp, rc);
    }
    lim_call_prof_callback(env, 3);
    return rc;
}

}  // namespace zelmo
