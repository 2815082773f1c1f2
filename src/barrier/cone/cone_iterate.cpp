// The cone barrier's loop: a Mehrotra predictor and one corrector on the
// normal equations per iteration, both cut back into a wide neighbourhood
// of the central path, a fraction of the step to the boundary, and the
// Nesterov-Todd scaling of the new point; in the homogeneous embedding
// (tau, kappa) when the work record asks for it. It prints the barrier log,
// decides the outcome and leaves the final (or best) point in the record.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "barrier/kernel_util.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr int kParamStallAfter = 3023;
constexpr int kParamStageTol = 3032;
constexpr double kFeasibleRel = 1e-8;
constexpr double kObjHuge = 9.999999999999999e75;
constexpr int kRing = 20;
// How far the ray that the convergence tests find may miss its rows (or
// dual rows), against its objective: the random infeasible QCPs that end
// there miss by up to 2e-5 of theirs; a diverged run missed by 3.6 times.
constexpr double kRayClaimRoom = 1e-3;

bool displays(zlmenv* env) { return param_int(env, ZLM_PARAM_BARDISPLAY) > 0; }

void say(zlmenv* env, const char* text) {
    if (displays(env)) chan_print(env, env->channel[kChanResults], "%s", text);
}

double norm1(const double* v, std::int64_t count) {
    double s = 0.0;
    for (std::int64_t i = 0; i < count; ++i) s += std::fabs(v[i]);
    return s;
}

class cone_loop {
public:
    cone_loop(zlmenv* env, barrier_work* work)
        : env_(env), work_(work), st_(work->state), pt_(work->point), it_(work->iter_data),
          v_(socp_vectors_of(work->iter_data)), counter_(bar_counter(env)) {
        n_ = st_->cols;
        m_ = st_->rows;
        nm_ = static_cast<std::int64_t>(n_) + m_;
        eps_ = param_dbl(env, ZLM_PARAM_BARQCPEPCOMP);
        double u = param_dbl(env, kParamStageTol);
        if (u == 0.0) u = 1.0;
        eps2_ = std::fmax(u * eps_, 1e-12);
        mprev_ = eps_;
        limit_ = param_long(env, ZLM_PARAM_BARITLIM);
        stall_after_ = param_long(env, kParamStallAfter);
        range_ = param_dbl(env, ZLM_PARAM_BAROBJRNG);
        nu_ = static_cast<double>(bar_cone_nu(st_, counter_));
        for (std::int32_t i = 0; i < m_; ++i) bmax_ = std::fmax(bmax_, std::fabs(st_->rhs[i]));
        for (std::int32_t j = 0; j < n_; ++j) cmax_ = std::fmax(cmax_, std::fabs(st_->obj[j]));
        s_.homogeneous = it_->selfdual != 0 ? 1 : 0;
        // Dense columns bordering the factor leave the directions less
        // exact than a plain factor's: the step keeps farther from the
        // boundary. Columns folded in by updates keep the plain step (a
        // shorter one there costs digits of the final point, not safety).
        const bar_dense_split* dense = work->dense;
        rho_ = dense != nullptr && dense->handling == 1 && dense->split_count > 0 ? 0.95 : 0.998;
    }

    int run(int resume, double* objective, int* pfeas, int* dfeas, std::int64_t* iterations) {
        iter_ = resume != 0 && it_->best1.point != nullptr && it_->best1.point->stamp >= 0 ? it_->best1.point->stamp : 0;
        start_ = iter_;
        it_->pfeas_seen = it_->dfeas_seen = 0;
        *pfeas = *dfeas = 0;
        int status = 0;
        if (resume != 0 && it_->best1.point != nullptr && it_->best1.point->stamp >= 0) {
            bar_restore_point(work_, &it_->best1, counter_);
            status = socp_reset_scaling(env_, work_, 1);
        } else {
            resume = 0;
            status = socp_reset_scaling(env_, work_, 0);
            for (std::int64_t j = 0; j < nm_; ++j) pt_->x[j] = pt_->z[j] = v_.lambda[j];
            for (std::int32_t i = 0; i < m_; ++i) pt_->y[i] = 0.0;
            pt_->tau = pt_->kappa = 1.0;
            it_->ratio_hist[0] = 1.0;
        }
        if (s_.homogeneous == 0) {
            pt_->tau = 1.0;
            pt_->kappa = 0.0;
        }
        for (int r = 0; r < kRing; ++r) ring_c_[r] = ring_p_[r] = ring_d_[r] = kBarNotComputed;
        s_.sigma = 0.0;
        s_.beta = 0.1;
        if (status == 0) {
            socp_residuals(env_, work_, &s_);
            measures();
            if (resume == 0) {
                it_->ref_pinf = std::fmax(1.0, pt_->pinf_sum * pt_->tau);
                it_->ref_dinf = std::fmax(1.0, pt_->dinf_sum * pt_->tau);
                it_->ref_compl = std::fmax(1.0, pt_->compl_total);
                it_->ref_gap = std::fmax(1.0, std::fabs(pt_->gap * pt_->tau + pt_->kappa));
            }
        }
        while (status == 0) {
            measures();
            bar_log_line(env_, work_, iter_);
            bar_save_if_better(env_, work_, iter_);
            status = tests();
            status = callback_and_limits(status);
            if (status == ZLM_STAT_OPTIMAL && 1e-4 * std::fabs(st_->objoffset) > std::fabs(pt_->primal_obj + st_->objoffset) + 1e-4)
                chan_print(env_, env_->channel[kChanWarning],
                           "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");
            chan_flush(env_->channel[kChanResults]);
            *objective = pt_->primal_obj + st_->objoffset;
            *iterations = iter_;
            if (status != 0) break;
            const int slot = static_cast<int>(iter_ % kRing);
            ring_p_[slot] = pt_->pinf_sum + pt_->uinf_sum;
            ring_d_[slot] = pt_->dinf_sum;
            ring_c_[slot] = it_->pfeas_seen != 0 && it_->dfeas_seen != 0 ? pt_->compl_total : kBarNotComputed;
            ++iter_;
            *iterations = iter_;
            status = step();
            // Allocation and factor failures end the loop at once.
            if (status != 0 && immediate_) return status;
        }
        return finish(status, pfeas, dfeas, iterations);
    }

private:
    void measures() {
        const double tau = pt_->tau;
        double cx = 0.0, by = 0.0, xz = 0.0;
        for (std::int32_t j = 0; j < n_; ++j) cx += st_->obj[j] * pt_->x[j];
        for (std::int32_t i = 0; i < m_; ++i) by += st_->rhs[i] * pt_->y[i];
        for (std::int64_t j = 0; j < nm_; ++j) xz += pt_->x[j] * pt_->z[j];
        pt_->xnorm_cols = norm1(pt_->x, n_);
        pt_->xnorm = norm1(pt_->x, nm_);
        pt_->ynorm = norm1(pt_->y, m_);
        pt_->znorm = norm1(pt_->z, nm_);
        pt_->primal_obj = cx / tau;
        pt_->dual_obj = st_->objsense * by / tau;
        pt_->gap = st_->objsense * (pt_->primal_obj - pt_->dual_obj);
        pt_->compl_total = tau * pt_->kappa + xz;
        pt_->mu = pt_->compl_total;
        pt_->pinf_rel = (pt_->pinf_sum + pt_->uinf_sum) / (1.0 + pt_->xnorm / tau);
        pt_->dinf_rel = pt_->dinf_sum / (1.0 + (pt_->ynorm + pt_->znorm) / tau);
        pt_->stamp = iter_;
        if (pt_->pinf_rel < kFeasibleRel) it_->pfeas_seen = 1;
        if (pt_->dinf_rel < kFeasibleRel) it_->dfeas_seen = 1;
        clk_charge(counter_, 5 * bar_units(nm_) + 2 * bar_units(m_));
    }

    double ring_ratio(double now, const double* ring) const {
        const double old = ring[iter_ % kRing];
        return now / (old == 0.0 ? 1.0 : old);
    }

    int tests() {
        if (iter_ - start_ >= limit_) {
            say(env_, " Barrier iteration limit exceeded.\n");
            return ZLM_STAT_ABORT_IT_LIM;
        }
        if (const int s = lim_check_termination(env_); s != 0) {
            say(env_, s == ZLM_STAT_ABORT_TIME_LIM   ? " Barrier time limit exceeded.\n"
                      : s == ZLM_STAT_ABORT_DETTIME_LIM ? " Barrier limit exceeded.\n"
                                                        : " Barrier aborted.\n");
            return s;
        }
        const double tau = pt_->tau, kappa = pt_->kappa;
        const double H = std::fmax(0.0, pt_->pinf_sum * tau / it_->ref_pinf);
        const double I = pt_->dinf_sum * tau / it_->ref_dinf;
        // The gap is judged against the dual objective as reported, constant
        // included, when that is the smaller: a reduced QCP whose aggregator
        // moved some 2200 into the constant (an objective near 3.37) stopped
        // "optimal" at 3.3695095 against 3.3695753, its gap of 2.2e-4 small
        // only beside the value without the constant.
        const double dsize = std::fmin(std::fabs(pt_->dual_obj), std::fabs(pt_->dual_obj + st_->objoffset));
        const double J = std::fabs(pt_->gap) / std::fmax(1.0, dsize);
        const double G = std::fabs(pt_->gap * tau + kappa) / it_->ref_gap;
        const double T = tau / std::fmax(1.0, kappa);
        const double R = pt_->compl_total / it_->ref_compl;
        // A NaN anywhere compares false with every bound below and would run
        // the loop to its iteration limit.
        if (std::isnan(H) || std::isnan(I) || std::isnan(J) || std::isnan(G) || std::isnan(R) ||
            std::isnan(pt_->primal_obj) || std::isnan(pt_->dual_obj))
            return kBarNumTrouble;
        if (const int ray = ray_verdict(); ray != 0) return ray;
        const bool two_stage = eps2_ < eps_;
        bool to_range = false;
        if (two_stage && first_stage_ >= 0) {
            const double M = std::fmax(H, std::fmax(I, J));
            if (0.5 * mprev_ > M && M > eps2_) {
                mprev_ = M;
                to_range = true;
            } else {
                return ZLM_STAT_OPTIMAL;
            }
        }
        if (!to_range) {
            const double qc = ring_ratio(pt_->compl_total, ring_c_);
            const double qp = ring_ratio(pt_->pinf_sum + pt_->uinf_sum, ring_p_);
            const double qd = ring_ratio(pt_->dinf_sum, ring_d_);
            const bool ps = it_->pfeas_seen != 0, ds = it_->dfeas_seen != 0;
            if (ps && ds) {
                if (qc > 0.9) return ZLM_STAT_NUM_BEST;
            } else if (iter_ >= stall_after_) {
                if (ps && qd > 0.99) return ZLM_STAT_NUM_BEST;
                if (ds && qp > 0.99) return ZLM_STAT_NUM_BEST;
                if (!ps && !ds && qp > 0.99 && qd > 0.99) return ZLM_STAT_NUM_BEST;
            }
            bool decided_nothing = true;
            if (H < eps_ && I < eps_) {
                // Optimality also asks the rows and the dual rows to hold
                // against their own data, not only against the start's
                // residuals: a start far off would otherwise accept rows
                // missed by 1e-5 and an objective short by as much. The
                // rows' allowance grows with their largest side only up to
                // ten times the tolerance: a reduced problem's rows (its
                // quadratic rows made cones, columns substituted out) had
                // sides of 230 and 589 where the caller's rows had sides
                // near 1, and postsolve carried a residual of 4e-5 into
                // them whole (a row missed by 1.8e-5, an optimum 6e-5 off).
                const double row_room = eps_ * std::fmin(1.0 + bmax_, 10.0);
                if (J < eps_ && pt_->pinf_max < row_room && pt_->dinf_max < eps_ * (1.0 + cmax_)) {
                    if (two_stage && first_stage_ < 0) {
                        first_stage_ = iter_;
                    } else {
                        return ZLM_STAT_OPTIMAL;
                    }
                    decided_nothing = false;
                } else if (G < eps_ && T < 1e-4 * eps_ && kappa > tau) {
                    // The objectives only say which side the ray would be
                    // on; the claim stands when that side's iterate is one.
                    // A run that diverged (qp_random_truth 9565, QCP draw
                    // 94, presolve off: rows missed by 2.5e5 beside an
                    // objective of 6.8e4) met these tests and called an
                    // infeasible model unbounded.
                    const int claim = -st_->objsense * pt_->primal_obj < st_->objsense * pt_->dual_obj
                                          ? ZLM_STAT_INFEASIBLE
                                          : ZLM_STAT_UNBOUNDED;
                    if (ray_holds(claim, kRayClaimRoom)) return claim;
                }
            }
            if (decided_nothing && R < 0.01 * eps_ && T < 1e-4 * eps_) return ZLM_STAT_NUM_BEST;
        }
        const double P = pt_->primal_obj + st_->objoffset, D = pt_->dual_obj + st_->objoffset;
        int s = 0;
        if (st_->objsense > 0) {
            s = P < -range_ ? ZLM_STAT_ABORT_PRIM_OBJ_LIM : D > range_ ? ZLM_STAT_ABORT_DUAL_OBJ_LIM : 0;
        } else {
            s = D < -range_ ? ZLM_STAT_ABORT_DUAL_OBJ_LIM : P > range_ ? ZLM_STAT_ABORT_PRIM_OBJ_LIM : 0;
        }
        if (std::fabs(D) > kObjHuge || std::fabs(P) > kObjHuge) s = kBarNumTrouble;
        return s;
    }

    // With tau vanishing against kappa the iterate is a ray rather than a
    // point: x / tau runs off along a direction the rows and cones admit
    // (an unbounded problem) or y / tau along a dual one (an infeasible
    // problem). The rows' residual then stays fixed while the objective
    // grows without end, and the stall rules below would stop with the
    // last iterate as a "best" point of an objective that means nothing.
    // The ray decides once its own residual (of A x - b tau, b tau
    // vanishing) is small against its objective.
    int ray_verdict() const {
        if (s_.homogeneous == 0 || !(pt_->kappa > pt_->tau)) return 0;
        if (ray_holds(ZLM_STAT_UNBOUNDED, eps_)) return ZLM_STAT_UNBOUNDED;
        if (ray_holds(ZLM_STAT_INFEASIBLE, eps_)) return ZLM_STAT_INFEASIBLE;
        return 0;
    }

    // Whether the iterate is a ray of the given kind within a residual of
    // room times its objective: x / tau along a primal one (the rows' miss
    // small against the objective it gains), y / tau along a dual one.
    bool ray_holds(int kind, double room) const {
        if (kind == ZLM_STAT_UNBOUNDED) {
            const double p = st_->objsense * pt_->primal_obj;
            return p < 0.0 && pt_->pinf_sum + bmax_ < room * -p;
        }
        const double d = st_->objsense * pt_->dual_obj;
        return d > 0.0 && pt_->dinf_sum + cmax_ < room * d;
    }

    int callback_and_limits(int status) {
        const int where = st_->qdiag != nullptr ? ZLM_CALLBACK_QPBARRIER : ZLM_CALLBACK_BARRIER;
        // Feasible as the run will report it: an optimum on both sides,
        // otherwise by the relative residuals.
        const bool optimal = status == ZLM_STAT_OPTIMAL;
        const bar_callback_view view{work_, iter_, optimal || pt_->pinf_rel < kFeasibleRel ? 1 : 0,
                                     optimal || pt_->dinf_rel < kFeasibleRel ? 1 : 0};
        if (lim_call_lp_callback_with(env_, work_->problem, where, bar_callback_answer, &view))
            return ZLM_STAT_ABORT_USER;
        if (const int s = lim_check_termination(env_); s != 0) return s;
        return status;
    }

    // One predictor-corrector iteration from the current point.
    int step() {
        immediate_ = true;
        if (int rc = socp_factor_weights(env_, work_); rc != 0) return rc;
        if (int rc = bar_factor_normal(env_, work_); rc != 0) return rc;
        // Predictor: the residuals of the point were formed with sigma 0.
        s_.sigma = 0.0;
        if (int rc = socp_compl_rhs(env_, work_, &s_, 0, 0.0); rc != 0) return rc;
        immediate_ = false;
        if (int rc = socp_direction(env_, work_, &s_); rc != 0) return rc;
        double alpha_aff = socp_max_step(st_, pt_, v_, s_, counter_);
        s_.beta = 1e-5;
        alpha_aff = socp_neighborhood_step(work_, s_, alpha_aff, counter_);
        s_.dtau_aff = s_.dtau;
        s_.dkappa_aff = s_.dkappa;
        // Centring.
        double sum = pt_->tau * pt_->kappa;
        for (std::int64_t j = 0; j < nm_; ++j) sum += v_.lambda[j] * v_.lambda[j];
        const double mu = sum / nu_;
        const double a = std::fmin(1.0, alpha_aff);
        double sigma = (1.0 - a) * std::fmin((1.0 - a) * (1.0 - a), 0.5);
        sigma = std::fmin(0.5, std::fmax(1e-4, sigma));
        if (mu < 0.001 * eps_) sigma = std::fmax(0.1, sigma);
        s_.beta = a > 0.4 ? 1e-3 : 1e-4;
        // Corrector.
        s_.sigma = sigma;
        socp_residuals(env_, work_, &s_);
        immediate_ = true;
        if (int rc = socp_compl_rhs(env_, work_, &s_, 1, mu); rc != 0) return rc;
        immediate_ = false;
        if (int rc = socp_direction(env_, work_, &s_); rc != 0) return rc;
        double alpha = socp_max_step(st_, pt_, v_, s_, counter_);
        alpha = socp_neighborhood_step(work_, s_, alpha, counter_);
        alpha = std::fmin(1.0, alpha) * rho_;
        for (std::int64_t j = 0; j < nm_; ++j) {
            v_.xt[j] = v_.lambda[j] + alpha * v_.dxt[j];
            v_.zt[j] = v_.lambda[j] + alpha * v_.dzt[j];
        }
        for (std::int32_t i = 0; i < m_; ++i) pt_->y[i] += alpha * v_.dy[i];
        if (s_.homogeneous != 0) {
            pt_->tau += alpha * s_.dtau;
            pt_->kappa += alpha * s_.dkappa;
        }
        clk_charge(counter_, 6 * bar_units(nm_) + bar_units(m_));
        if (int rc = socp_update_scaling(env_, work_); rc != 0) return rc;
        socp_scale_mul(st_, v_, v_.lambda, pt_->x, counter_);
        socp_scale_div(st_, v_, v_.lambda, pt_->z, counter_);
        s_.sigma = 0.0;
        socp_residuals(env_, work_, &s_);
        return 0;
    }

    int finish(int status, int* pfeas, int* dfeas, std::int64_t* iterations) {
        bar_save_if_better(env_, work_, iter_);
        *iterations = iter_;
        auto limit_outs = [&]() {
            *pfeas = pt_->pinf_rel < kFeasibleRel ? 1 : 0;
            *dfeas = pt_->dinf_rel < kFeasibleRel ? 1 : 0;
        };
        if (status == ZLM_STAT_OPTIMAL) {
            *pfeas = *dfeas = 1;
            return status;
        }
        // A ray's verdict keeps the ray: the best point of the log would be
        // an earlier iterate, and one far out along the ray passes the
        // relative feasibility test below with rows missed by a constant.
        if (status == ZLM_STAT_UNBOUNDED || status == ZLM_STAT_INFEASIBLE || status == ZLM_STAT_ABORT_TIME_LIM ||
            status == ZLM_STAT_ABORT_USER || status == ZLM_STAT_ABORT_DETTIME_LIM) {
            limit_outs();
            return status;
        }
        const barrier_point* best = it_->best1.point;
        if (best != nullptr && best->stamp >= 0) {
            bar_restore_point(work_, &it_->best1, counter_);
            if (displays(env_) && best->stamp != iter_) {
                clk_suspend_guard quiet(env_);
                zlmchannel* ch = env_->channel[kChanResults];
                const double off = st_->objoffset;
                chan_print(env_, ch, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", pt_->primal_obj + off, pt_->dual_obj + off,
                           pt_->pinf_sum, pt_->uinf_sum, pt_->dinf_sum);
                if (s_.homogeneous != 0) chan_print(env_, ch, " %9.2e", pt_->tau / pt_->kappa / it_->ratio_hist[0]);
                chan_print(env_, ch, "\n");
            }
        }
        if (pt_->pinf_rel < kFeasibleRel && pt_->dinf_rel < kFeasibleRel && status != ZLM_STAT_ABORT_IT_LIM) {
            *pfeas = *dfeas = 1;
            return ZLM_STAT_NUM_BEST;
        }
        limit_outs();
        if (status == kBarNumTrouble) {
            say(env_, "Numerical difficulties encountered.\n");
            return ZLM_STAT_NUM_BEST;
        }
        if (status >= 1000) return pt_->pinf_rel < kFeasibleRel && pt_->dinf_rel < kFeasibleRel ? ZLM_STAT_NUM_BEST : status;
        return status;
    }

    zlmenv* env_;
    barrier_work* work_;
    barrier_state* st_;
    barrier_point* pt_;
    barrier_iter_data* it_;
    socp_vectors v_;
    detclock* counter_;
    socp_scalars s_{};
    std::int32_t n_ = 0, m_ = 0;
    std::int64_t nm_ = 0;
    double bmax_ = 0.0, cmax_ = 0.0;
    double eps_ = 1e-7, eps2_ = 1e-7, mprev_ = 1e-7, range_ = 1e20, nu_ = 1.0, rho_ = 0.998;
    std::int64_t limit_ = 0, stall_after_ = 50, iter_ = 0, start_ = 0, first_stage_ = -1;
    double ring_c_[kRing] = {}, ring_p_[kRing] = {}, ring_d_[kRing] = {};
    bool immediate_ = false;
};

}  // namespace

int socp_iterate(zlmenv* env, barrier_work* work, int resume, double* objective, int* primal_feasible,
                 int* dual_feasible, std::int64_t* iterations) {
    cone_loop loop(env, work);
    return loop.run(resume, objective, primal_feasible, dual_feasible, iterations);
}

}  // namespace zelmo
