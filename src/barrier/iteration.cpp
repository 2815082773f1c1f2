// The predictor-corrector loop of the normal-equations barrier: each pass
// measures the point, lets the termination tests decide, factors the
// normal matrix for the new scaling, solves the predictor, lets the
// direction choice add its corrections, refines, shortens the step to stay
// inside and takes it. The best point seen is kept, so a run that ends
// badly hands back that point rather than the last one.
#include <algorithm>
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/start_point.hpp"
#include "cholesky/cholesky.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "runtime/thread_team.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr int kParamStallAfter = 3023;
constexpr int kParamStepFactor = 3025;
constexpr int kParamCleanup = 3027;
constexpr int kParamStageFactor = 3037;
constexpr double kFeasRel = 1e-8;
constexpr double kSmallMax = 9.999999999999999e-6;
// A standard step with nothing left to centre stops just short of 1 so
// no pair lands exactly on zero.
constexpr double kAlmostOne = 0.9999999999999998;
// The final row polish: at most three solves, each kept only when it at
// least halves the rows' residual.
constexpr int kPolishPasses = 3;
constexpr double kPolishGain = 0.5;
// A column whose x passed its upper bound by more than this, relative to
// 1 + |u| in the caller's units, goes back onto it before the polish: far
// below any feasibility tolerance, some ten thousand roundings above.
constexpr double kBoundExcess = 1e-12;
// The last row polish caps the scales this far above their median: a
// span the factor resolves (its dropped-pivot test sits near 1e-13 of a
// diagonal), wide enough that columns on their bounds barely move.
constexpr double kCapAboveMedian = 1e10;

bool has_upper(const barrier_state* st) { return (st->boundflags & kBarHasUpper) != 0 && st->finupper > 0; }

double rel_primal(const barrier_point* pt) { return (pt->pinf_sum + pt->uinf_sum) / (pt->xnorm + 1.0); }
double rel_dual(const barrier_point* pt) { return pt->dinf_sum / (1.0 + pt->ynorm + pt->znorm); }

// Complementarity pairs of the running iteration: one per column with a
// finite lower bound (every column when all lower bounds are 0), one per
// finite upper bound, one per row with a slack.
std::int64_t count_pairs(const barrier_state* st, detclock* counter) {
    std::int64_t pairs = st->cols;
    for (std::int32_t j = 0; j < st->cols; ++j) {
        if ((st->boundflags & kBarHasUpper) != 0 && bar_upper_finite(st->ub[j])) ++pairs;
        if ((st->boundflags & kBarNonzeroLower) != 0 && !bar_lower_finite(st->lb[j])) --pairs;
    }
    for (std::int32_t i = 0; i < st->rows; ++i) pairs += st->sense[i] != 'E' ? 1 : 0;
    clk_charge(counter, bar_units(st->cols) + bar_units(st->rows));
    return pairs;
}

// The start of a fresh run. Modes 0 and 1 take the least-squares start,
// whose factor then shows which equality rows are dependent; mode 2 the
// fixed point, which needs no factor.
int start_point(zlmenv* env, barrier_work* work, int* outcome) {
    *outcome = 0;
    barrier_iter_data* it = work->iter_data;
    if (it->selfdual == 2) {
        bar_start_point_fixed(env, work);
        const barrier_point* pt = work->point;
        it->start_ratio = pt->tau / pt->kappa;
        // The initial ratio heads the ratio history; the ring of the last
        // ten follows it.
        it->ratio_hist[0] = it->start_ratio;
        return 0;
    }
    int status = bar_start_point(env, work, outcome);
    it->ratio_hist[0] = it->start_ratio;
    if (status != 0 || *outcome != 0) return status;
    const cholesky_factor* before = work->factor;
    status = bar_drop_dependent_rows(env, work);
    // A failed rebuild leaves the rows in the problem's own order (and the
    // factor replaced): the solve must not put them back a second time.
    if (status != 0 && work->factor != before) it->rows_restored = 1;
    return status;
}

// The guard of a step after a stalled refinement: infeasibilities may
// grow at most so far; a step that breaks it is taken again shorter.
struct infeas3 {
    double p, u, d;
};

double limit_of(double before, double norm) {
    return std::fmin(1000.0 * before, std::fmax(1e-9 * (norm + 1.0), 20.0 * before));
}

class loop {
public:
    loop(zlmenv* env, barrier_work* work) : env_(env), work_(work), st_(work->state), it_(work->iter_data) {}

    int run(int resume, double* objective, int* primal_feasible, int* dual_feasible, std::int64_t* iterations,
            int* accurate) {
        detclock* counter = bar_counter(env_);
        barrier_state* st = work_->state;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        std::int64_t iteration = resume != 0 ? it->resume_iter : 0;
        *iterations = iteration;
        run_.start = iteration;
        run_.first_stage = -1;
        run_.best = param_dbl(env_, ZLM_PARAM_BAREPCOMP);
        run_.row_polish = 0;
        run_.ray_retries = 0;
        run_.stall_after = param_long(env_, kParamStallAfter);
        const std::int64_t pairs = count_pairs(st, counter);
        st->pairs = pairs;
        if (resume != 0) {
            bar_restore_point(work_, &it->best1, counter);
        } else {
            int outcome = 0;
            const int status = start_point(env_, work_, &outcome);
            if (status != 0) return status;
            if (outcome != 0) return outcome;
        }
        pt = work_->point;
        const std::int64_t W = bar_direction_candidates(env_, work_);
        it->min_pinf_sum = it->min_pinf_max = it->min_dinf_sum = it->min_dinf_max = kBarNotComputed;
        double frac = param_dbl(env_, kParamStepFactor);
        const bool quad = st->qdiag != nullptr;
        const bool emphasis = param_int(env_, ZLM_PARAM_NUMERICALEMPHASIS) != 0;
        if (frac == 0.0) frac = emphasis ? 0.99 : quad ? 0.995 : 0.99995;
        if (work_->dense != nullptr && work_->dense->total > 0 && it->selfdual != 0 && !quad) {
            frac = std::fmin(frac, 0.95);
            run_.stall_after =
                std::max<std::int64_t>(run_.stall_after, param_dbl(env_, kParamStageFactor) != 0.0 ? 75 : 100);
        }
        for (int k = 0; k < 20; ++k)
            it->hist_compl[k] = it->hist_gap[k] = it->hist_pinf[k] = it->hist_dinf[k] = kBarNotComputed;
        if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
        if (resume == 0) {
            measure(iteration);
            const double tau = pt->tau;
            it->ref_pinf = std::fmax(1.0, (pt->pinf_sum + pt->uinf_sum) * tau);
            it->ref_dinf = std::fmax(1.0, pt->dinf_sum * tau);
            it->ref_compl = std::fmax(1.0, pt->compl_total);
            it->ref_gap = std::fmax(1.0, std::fabs(pt->gap * tau + pt->kappa));
        }

        int outcome = 0;
        for (;;) {
            clk_charge(counter, 3 + bar_units(pairs));
            if (it->selfdual == 0) bar_lift_small_pairs(env_, work_);
            measure(iteration);
            bar_log_line(env_, work_, iteration);
            double c = 0.0, pinf = 0.0, obj = 0.0;
            outcome = bar_check_termination(env_, work_, &c, pairs, iteration, &pinf, &obj, &run_);
            *objective = obj;
            if (iteration == run_.first_stage) bar_save_if_better(env_, work_, iteration);
            if (outcome != 0) break;
            const std::int64_t slot = iteration % 20;
            it->hist_compl[slot] = pt->compl_total;
            it->hist_gap[slot] = pt->gap;
            it->hist_pinf[slot] = pt->pinf_sum + pt->uinf_sum;
            it->hist_dinf[slot] = pt->dinf_sum;
            ++iteration;
            *iterations = iteration;
            it->resume_iter = iteration;
            // The predictor's scaled dual residual comes with the scaling
            // (the factorization changes neither Θ nor what it reads).
            bar_scaling_and_dual_residual(env_, work_);
            if (int s = bar_factor_normal(env_, work_); s != 0) return s;
            if (int s = predictor(); s != 0) return s;
            double mu = c;
            if (int s = bar_choose_direction(env_, work_, W, iteration, c, &mu); s != 0) return s;
            int passes = 0, status = 0;
            const bool full = work_->dense != nullptr && !quad;
            const int t = full ? bar_refine_full(env_, work_, &passes, &status, mu)
                               : bar_refine_primal(env_, work_, &passes, &status, pinf,
                                                   work_->factor->pivot_ratio, mu);
            if (status != 0) return status;
            // Every iterate is a candidate for the kept point: a run that ends
            // on its best point after a few poor last steps hands crossover
            // its nearest point to the optimal face, not the last one of a
            // sample (dfl001 at 4 threads kept iteration 24 when 25 was better
            // on every measure, and crossover then needed 1,193 simplex
            // iterations against 109 from the 1-thread point).
            bar_save_if_better(env_, work_, iteration - 1);
            if (t > kBarRefineStalled) {
                outcome = kBarNumTrouble;
                break;
            }
            if (passes > 0) {
                double ap = 0.0, ad = 0.0;
                if (int s = bar_step_lengths(env_, work_, st, pt, it, &ap, &ad); s != 0) return s;
                it->kept_ap = ap;
                it->kept_ad = ad;
            }
            double ap = 0.0, ad = 0.0;
            taken_steps(frac, mu, pairs, emphasis, &ap, &ad);
            if (t == kBarRefineStalled) bar_save_point(work_, &it->best2, iteration - 1, counter);
            const infeas3 before{pt->pinf_sum, pt->uinf_sum, pt->dinf_sum};
            bar_take_step(env_, st, pt, it, ap, ad);
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            if (t == kBarRefineStalled) {
                if (int s = guard_step(before, &ap, &ad); s != 0) return s;
            }
            it->last_ap = ap;
            it->last_ad = ad;
        }
        return close(outcome, iteration, objective, primal_feasible, dual_feasible, accurate);
    }

private:
    void measure(std::int64_t iteration) {
        barrier_point* pt = work_->point;
        bar_point_evaluate(env_, work_, iteration);
        pt->pinf_rel = rel_primal(pt);
        pt->dinf_rel = rel_dual(pt);
    }

    // The predictor direction (number 0) in the working vectors; the
    // self-dual form solves for the second direction at the same time and
    // combines the two by the step of tau.
    int predictor() {
        const barrier_state* st = st_;
        barrier_iter_data* it = it_;
        const bar_dense_split* dense = work_->dense;
        const bool split = dense != nullptr && dense->handling == 1;
        const std::int64_t m = st->rows;
        detclock* counter = bar_counter(env_);
        int s = 0;
        if (it->selfdual != 0) {
            bar_selfdual_cost_vector(env_, work_, it->gvec);
            s = split ? bar_mat_times_masked(env_, work_, it->rhs2, it->gvec, dense->mark)
                      : bar_mat_times(env_, work_, it->rhs2, it->gvec);
            if (s != 0) return s;
            for (std::int64_t i = 0; i < m; ++i) it->rhs2[i] -= st->rhs[i];
            if (split)
                for (std::int32_t k = 0; k < dense->split_count; ++k) {
                    const std::int32_t col = dense->split_list[k];
                    it->rhs2[m + k] = it->gvec[col] / it->theta[col];
                }
            clk_charge(counter, bar_units(m) + (split ? 4 * bar_units(dense->split_count) : 0));
            if ((s = bar_predictor_product(env_, work_, it->fvec, it->rhs)) != 0) return s;
            if ((s = bar_factor_solve2(env_, work_, it->dy, it->rhs, it->dy2, it->rhs2)) != 0) return s;
            if ((s = bar_recover_dx(env_, work_, st, it, it->fvec, it->dx, it->dy)) != 0) return s;
            if ((s = bar_recover_dx(env_, work_, st, it, it->gvec, it->dx2, it->dy2)) != 0) return s;
        } else {
            if ((s = bar_predictor_product(env_, work_, it->fvec, it->rhs)) != 0) return s;
            if ((s = bar_factor_solve(env_, work_, it->dy, it->rhs)) != 0) return s;
            if ((s = bar_recover_dx(env_, work_, st, it, it->fvec, it->dx, it->dy)) != 0) return s;
        }
        if (split) {
            for (std::int32_t k = 0; k < dense->split_count; ++k) {
                const std::int32_t col = dense->split_list[k];
                it->dx[col] = it->dy[m + k];
                if (it->selfdual != 0) it->dx2[col] = it->dy2[m + k];
            }
            clk_charge(counter, 3 * bar_units(dense->split_count));
        }
        if ((s = bar_recover_dz(env_, work_, st, work_->point, it, 0, 0.0)) != 0) return s;
        if (it->selfdual != 0) {
            if ((s = bar_selfdual_dtau(env_, work_, 0, 0.0)) != 0) return s;
            if ((s = bar_selfdual_combine(env_, work_, it->dtau)) != 0) return s;
        }
        bar_recover_dt(env_, st, it, counter);
        return 0;
    }

    // The step lengths actually taken from the kept (ap, ad).
    void taken_steps(double frac, double mu, std::int64_t pairs, bool emphasis, double* ap_out, double* ad_out) {
        barrier_iter_data* it = it_;
        double ap = it->kept_ap, ad = it->kept_ad;
        if (it->selfdual != 0) {
            ap = std::fmin(1.0, frac * ap);
            ad = std::fmin(1.0, frac * ad);
            it->tau_step = ap;
            it->kappa_step = ad;
        } else if (mu == 0.0 && ap == 1.0 && ad == 1.0) {
            ap = ad = kAlmostOne;
        } else {
            ap *= frac;
            ad *= frac;
            if (emphasis && pairs > 0) {
                for (int h = 0; h < 5 && !balanced(ap, ad, pairs); ++h) {
                    ap *= 0.5;
                    ad *= 0.5;
                }
            }
            ap = std::fmin(1.0, ap);
            ad = std::fmin(1.0, ad);
        }
        *ap_out = ap;
        *ad_out = ad;
    }

    // Whether every complementarity product after the trial step stays
    // within five orders of the mean.
    bool balanced(double ap, double ad, std::int64_t pairs) const {
        const barrier_state* st = st_;
        const barrier_point* pt = work_->point;
        const barrier_iter_data* it = it_;
        const std::int64_t n = st->cols, m = st->rows;
        double lo = kBarNotComputed, hi = -kBarNotComputed, sum = 0.0;
        auto add = [&](double v) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
            sum += v;
        };
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = lower ? st->lb[j] : 0.0;
            if (bar_lower_finite(l)) add((pt->x[j] - l + ap * it->dx[j]) * (pt->z[j] + ad * it->dz[j]));
            if (has_upper(st) && bar_upper_finite(st->ub[j]))
                add((pt->s[j] + ap * (it->ru[j] - it->dx[j])) * (pt->w[j] + ad * it->dw[j]));
        }
        for (std::int64_t i = 0; i < m; ++i)
            if (st->sense[i] != 'E') add((pt->x[n + i] + ap * it->dx[n + i]) * (pt->z[n + i] + ad * it->dz[n + i]));
        clk_charge(bar_counter(env_), 6 * bar_units(n) + 4 * bar_units(m));
        const double mean = sum / static_cast<double>(pairs);
        return lo > 1e-5 * mean && hi < mean / 1e-5;
    }

    int guard_step(const infeas3& before, double* ap, double* ad) {
        const barrier_state* st = st_;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        const double Lp = limit_of(before.p, pt->xnorm), Lu = limit_of(before.u, pt->xnorm_cols);
        const double Ld = limit_of(before.d, pt->ynorm);
        double a = *ap, b = *ad;
        if (pt->pinf_sum > Lp) {
            a = *ap * std::fmin(1.0, (Lp - before.p) / (pt->pinf_sum - before.p));
            if (pt->uinf_sum > Lu) a *= std::fmin(1.0, (Lu - before.u) / (pt->uinf_sum - before.u));
        }
        if (pt->dinf_sum > Ld) b = *ad * std::fmin(1.0, (Ld - before.d) / (pt->dinf_sum - before.d));
        if (*ap > a || *ad > b) {
            a = std::fmax(*ap / 100.0, a);
            b = std::fmax(*ad / 100.0, b);
            if (*ap > a || *ad > b) {
                bar_restore_point(work_, &it->best2, bar_counter(env_));
                if (it->selfdual != 0) {
                    it->tau_step = a;
                    it->kappa_step = b;
                }
                bar_take_step(env_, st, pt, it, a, b);
                if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            }
            *ap = a;
            *ad = b;
        }
        return 0;
    }

    int close(int outcome, std::int64_t iteration, double* objective, int* primal_feasible, int* dual_feasible,
              int* accurate) {
        barrier_state* st = work_->state;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        detclock* counter = bar_counter(env_);
        bar_save_if_better(env_, work_, iteration);
        const bool kept_last = outcome == ZLM_STAT_OPTIMAL || outcome == ZLM_STAT_ABORT_IT_LIM ||
                               outcome == ZLM_STAT_ABORT_TIME_LIM || outcome == ZLM_STAT_ABORT_USER ||
                               outcome == ZLM_STAT_ABORT_DETTIME_LIM || outcome == kErrStopped;
        bool older = false;  // the point handed back is an earlier iterate's
        if (!kept_last && it->best1.point != nullptr && it->best1.point->stamp >= 0) {
            const std::int64_t stamp = it->best1.point->stamp;
            older = stamp != iteration;
            bar_restore_point(work_, &it->best1, counter);
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            bar_point_evaluate(env_, work_, stamp);
            // The objective handed back is the restored point's.
            *objective = pt->primal_obj + st->objoffset;
            if (param_int(env_, ZLM_PARAM_BARDISPLAY) > 0 && stamp != iteration) {
                zlmchannel* ch = env_->channel[kChanResults];
                chan_print(env_, ch, "  *  %15.7e %15.7e %9.2e %9.2e %9.2e", pt->primal_obj + st->objoffset,
                           pt->dual_obj + st->objoffset, pt->pinf_sum, pt->uinf_sum, pt->dinf_sum);
                if (it->selfdual != 0) chan_print(env_, ch, " %9.2e", pt->tau / pt->kappa / it->ratio_hist[0]);
                chan_print(env_, ch, "\n");
            }
        }
        if (!kept_last) {
            if (rel_primal(pt) < kFeasRel && rel_dual(pt) < kFeasRel) {
                outcome = ZLM_STAT_NUM_BEST;
            } else if (outcome == kBarNumTrouble) {
                outcome = ZLM_STAT_NUM_BEST;
                if (param_int(env_, ZLM_PARAM_BARDISPLAY) > 0)
                    chan_print(env_, env_->channel[kChanResults], "Numerical difficulties encountered.\n");
            }
        }
        const bool quad = st->qdiag != nullptr;
        if (!quad && iteration > 0 &&
            (outcome == ZLM_STAT_OPTIMAL || outcome == ZLM_STAT_NUM_BEST)) {
            if (int s = polish_rows(iteration); s != 0) return s;
            // The polish solves with the factor of the last scaling. A run
            // that went back to an earlier point left that factor at a
            // later one, whose scaling no longer fits it: when the rows are
            // still off in the caller's units the point is factored at its
            // own scaling and polished again, so that the projection onto
            // the rows is accurate there (lotfi and share1b cut a
            // hundred-thousandth from their optima kept a row 1e-5 off with
            // the later factor and met it to 1e-11 with their own). A point
            // the first polish settles stays as it is: the crossover from
            // dfl001's point at four threads, polished anew, took 420
            // simplex iterations where it takes under 200.
            bool off = false;
            if (older && bar_point_rows_off(env_, work_)) {
                bar_scaling_and_dual_residual(env_, work_);
                if (int s = bar_factor_normal(env_, work_); s != 0) return s;
                if (int s = polish_rows(iteration); s != 0) return s;
                off = bar_point_rows_off(env_, work_);
            } else if (!older && (outcome == ZLM_STAT_NUM_BEST || run_.row_polish >= kBarRowPolishIterations)) {
                // A last point that met the tests before the iterations for
                // the rows ran out had its rows in place (the tests go on
                // while one is off), so it is not looked at again.
                off = bar_point_rows_off(env_, work_);
            }
            if (off) {
                if (int s = polish_rows_with_capped_scaling(iteration); s != 0) return s;
            }
            *objective = pt->primal_obj + st->objoffset;
            // A run that stalled at its optimum (greenbea: the rows stuck
            // at 1e-1 while x grew along the optimal face) is optimal once
            // its polished point meets the loop's own test.
            if (outcome == ZLM_STAT_NUM_BEST) {
                if (!bar_point_meets_optimality(env_, work_)) {
                    if (int s = absorb_dual_residuals(iteration); s != 0) return s;
                }
                if (bar_point_meets_optimality(env_, work_)) outcome = ZLM_STAT_OPTIMAL;
            }
        } else if (quad && outcome == ZLM_STAT_NUM_BEST && bar_point_meets_optimality(env_, work_)) {
            // A QP's rows are not polished (moving x would move Q x and
            // the dual residual with it), but the point handed back may
            // still be one that met the loop's own test: CVXQP1_L passed
            // it, went on only because a row was off in the model's units,
            // and its further steps lost the rows (the factor is past its
            // accuracy that close to the optimum) until the run fell back
            // to that point as numerical trouble.
            outcome = ZLM_STAT_OPTIMAL;
        }
        if (!minima_small() && it->selfdual == 0 && param_int(env_, kParamCleanup) == 1 && !quad) {
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            bar_push_to_bounds(env_, work_);
            bar_split_final_point(work_, counter);
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
        }
        if (outcome == ZLM_STAT_OPTIMAL) {
            *primal_feasible = *dual_feasible = 1;
        } else {
            *primal_feasible = rel_primal(pt) < kFeasRel ? 1 : 0;
            *dual_feasible = rel_dual(pt) < kFeasRel ? 1 : 0;
        }
        *accurate = minima_small() ? 1 : 0;
        it->ratios_allowed = it->selfdual == 0 && !quad && iteration > 0 ? 1 : 0;
        return outcome;
    }

    // The rows of the final point, moved onto their right-hand sides with
    // the last factor: dx = Θ[A S]'(M^-1 rp) meets [A S]dx = rp and moves
    // the columns near a bound (small Θ) least. The iterations judge the
    // rows by their sum against the size of x, so a point whose x has
    // grown along its optimal face (columns without cost at 1e8) may pass
    // with single rows off by whole units; each pass costs one solve and
    // the point is kept only when the rows' residual at least halves, the
    // duals untouched. Columns past their upper bounds go onto them first,
    // so the first pass meets the rows that move shifts.
    int polish_rows(std::int64_t itn) {
        const barrier_state* st = st_;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        detclock* counter = bar_counter(env_);
        const bar_dense_split* dense = work_->dense;
        const bool split = dense != nullptr && dense->handling == 1;
        const std::int64_t n = st->cols, m = st->rows;
        if (work_->factor == nullptr) return 0;
        // A first pass that does not pay returns to the point as the loop
        // left it, before any column went back onto its bound.
        const bool moved = onto_upper_bounds(itn);
        if (moved) {
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            measure(itn);
        }
        for (int pass = 0; pass < kPolishPasses; ++pass) {
            const double before = pt->pinf_sum;
            if (!(before > 0.0)) return 0;
            for (std::int64_t i = 0; i < m; ++i) it->rhs[i] = it->rp[i];
            for (std::int64_t k = 0; k < n + m; ++k) it->fvec[k] = 0.0;
            u64 units = 2 * bar_units(m) + bar_units(n + m);
            if (split) {
                for (std::int32_t k = 0; k < dense->split_count; ++k) it->rhs[m + k] = 0.0;
                units += bar_units(dense->split_count);
            }
            clk_charge(counter, units);
            if (int s = bar_factor_solve(env_, work_, it->dy, it->rhs); s != 0) return s;
            if (int s = bar_recover_dx(env_, work_, st, it, it->fvec, it->dx, it->dy); s != 0) return s;
            if (split) {
                for (std::int32_t k = 0; k < dense->split_count; ++k)
                    it->dx[dense->split_list[k]] = it->dy[m + k];
                clk_charge(counter, 3 * bar_units(dense->split_count));
            }
            // In the self-dual form tau and kappa stay: the rows are met
            // for the tau the point has.
            it->dtau = it->dkappa = 0.0;
            bar_recover_dt(env_, st, it, counter);
            clip_to_bounds();
            if (pass > 0 || !moved) bar_save_point(work_, &it->best2, itn, counter);
            for (std::int64_t k = 0; k < n + m; ++k) it->dz[k] = 0.0;
            if (it->dw != nullptr)
                for (std::int64_t j = 0; j < n; ++j) it->dw[j] = 0.0;
            clk_charge(counter, bar_units(n + m) + bar_units(n));
            bar_take_step(env_, st, pt, it, 1.0, 0.0);
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            if (!(pt->pinf_sum < kPolishGain * before)) {
                bar_restore_point(work_, &it->best2, counter);
                if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
                measure(itn);
                return 0;
            }
            measure(itn);
        }
        return 0;
    }

    // The row polish once more, on a factor whose scales are capped at
    // kCapAboveMedian times their median. Far past the point where the
    // complementarity products reach rounding size, the scales of a point
    // span some 1e40 (lotfi under an objective cut: the columns off their
    // bounds near 1e35 to 1e42, those on them near 1 to 1e8), and the
    // factor of A Θ A' keeps only the large ones: a direction the columns
    // off their bounds do not span is a dropped pivot, and the rows in it
    // stay where they are however often the polish solves (3e-4 off in
    // the caller's units, by an amount that hangs on the rounding of the
    // dense kernels: one processor's kernels dropped one pivot, another's
    // two). Any positive scale gives a step that meets the rows; capped,
    // the columns off their bounds share the step about evenly, those on
    // them still move some ten orders of magnitude less, and the factor
    // resolves every direction. Only a point whose rows are still off in
    // the caller's units comes here, and each pass is kept only when it
    // halves the rows' residual, so a point the earlier polish met keeps
    // its result. The scales are put back afterwards.
    int polish_rows_with_capped_scaling(std::int64_t itn) {
        const barrier_state* st = st_;
        barrier_iter_data* it = it_;
        detclock* counter = bar_counter(env_);
        const std::int64_t total = st->cols + st->rows;
        if (work_->factor == nullptr || total <= 0) return 0;
        env_array<double> kept(env_, total);
        env_array<double> pos(env_, total);
        if (kept.p == nullptr || pos.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int64_t k = 0; k < total; ++k) kept[k] = it->theta[k];
        // The scales of the point itself: the last ones the loop formed
        // belong to the iterate before its last step.
        bar_scaling_and_dual_residual(env_, work_);
        std::int64_t count = 0;
        double largest = 0.0;
        for (std::int64_t k = 0; k < total; ++k) {
            const double t = it->theta[k];
            if (t > 0.0) {
                pos[count++] = t;
                largest = std::fmax(largest, t);
            }
        }
        clk_charge(counter, 3 * bar_units(total));
        int status = 0;
        if (count > 0) {
            std::nth_element(pos.p, pos.p + count / 2, pos.p + count);
            clk_charge(counter, 2 * bar_units(count));
            const double cap = kCapAboveMedian * pos[count / 2];
            // Scales that span no more than the factor resolves already
            // gave the polish its best.
            if (largest > cap) {
                for (std::int64_t k = 0; k < total; ++k) it->theta[k] = std::fmin(it->theta[k], cap);
                clk_charge(counter, bar_units(total));
                status = bar_factor_normal(env_, work_);
                if (status == 0) status = polish_rows(itn);
            }
        }
        for (std::int64_t k = 0; k < total; ++k) it->theta[k] = kept[k];
        clk_charge(counter, 2 * bar_units(total));
        return status;
    }

    // Columns past their upper bounds put back onto them, their slacks
    // kept: x + s = u with s > 0 asks x to take the upper residual when
    // that residual outweighs the slack. The loop's tests read the upper
    // residuals by their sum against the size of x, so a column the
    // scaling made small may end with x beyond u in the caller's units
    // (nesm: columns scaled by 1/32 ended 1.3e-6 over bounds near 0.2, and
    // a last row polish that met x + s = u drove their slacks negative).
    // Only an excess that counts in the caller's units, relative to 1 +
    // |u| there, moves: one of rounding size (dfl001: 1e-15 on bounds of
    // 2 to 54) would only change the point crossover starts from. The rows
    // the move shifts join the residual the row polish then meets. True
    // when a column moved, the point before the first move saved in best2.
    bool onto_upper_bounds(std::int64_t itn) {
        const barrier_state* st = st_;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        if (!has_upper(st) || pt->s == nullptr || it->ru == nullptr) return false;
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        const double tau = pt->tau;
        // The caller's 1 in the scaled units of a column: its scale factor
        // for a structural column, the reciprocal of its row's for a range
        // column (the rows sit in the factor's order).
        const zlmlp* lp = work_->problem;
        const bool scaled = lp != nullptr && scale_has_factors(lp) != 0;
        const bool renumbered = work_->factor != nullptr && !(work_->dense != nullptr && work_->dense->kind == 2);
        const std::int32_t* perm = renumbered ? work_->factor->perm : nullptr;
        auto one = [&](std::int64_t j) {
            if (!scaled) return 1.0;
            if (j < st->structcols) return lp->data->colscale_store[j];
            const std::int32_t k = st->matind[st->matbeg[j]];
            return 1.0 / lp->data->rowscale_store[perm != nullptr ? perm[k] : k];
        };
        bool moved = false;
        std::int64_t over = 0;
        for (std::int64_t j = 0; j < st->cols; ++j) {
            if (!bar_upper_finite(st->ub[j]) || !(it->ru[j] < -pt->s[j])) continue;
            ++over;
            const double excess = -(it->ru[j] + pt->s[j]) / tau;
            if (!(excess > kBoundExcess * (one(j) + std::fabs(st->ub[j])))) continue;
            if (!moved) bar_save_point(work_, &it->best2, itn, bar_counter(env_));
            // A slack wider than the column's box leaves it on its lower
            // bound, the rest of the residual where it was.
            const double l = lower ? st->lb[j] : 0.0;
            const double x = bar_lower_finite(l) ? std::fmax(pt->x[j] + it->ru[j], tau * l) : pt->x[j] + it->ru[j];
            it->ru[j] = (tau * st->ub[j] - x) - pt->s[j];
            pt->x[j] = x;
            moved = true;
        }
        clk_charge(bar_counter(env_), 3 * bar_units(st->cols) + 4 * bar_units(over));
        return moved;
    }

    // The dual residual of each bounded column and slack taken into its
    // bound's dual (z up or w down, never below 0), y untouched. A stalled
    // run may leave single dual entries off (dfl001: 4e-6 in one column
    // with every sum at 1e-15); the point is kept only when its largest
    // dual entry falls.
    int absorb_dual_residuals(std::int64_t itn) {
        const barrier_state* st = st_;
        barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        detclock* counter = bar_counter(env_);
        const std::int64_t n = st->cols, m = st->rows;
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        const bool upper = has_upper(st) && pt->w != nullptr;
        const double before = pt->dinf_max;
        bar_save_point(work_, &it->best2, itn, counter);
        for (std::int64_t j = 0; j < n; ++j) {
            double r = it->rd[j];
            if (r == 0.0) continue;
            if (!lower || bar_lower_finite(st->lb[j])) {
                const double z = std::fmax(0.0, pt->z[j] + r);
                r -= z - pt->z[j];
                pt->z[j] = z;
            }
            if (upper && bar_upper_finite(st->ub[j])) {
                const double w = std::fmax(0.0, pt->w[j] - r);
                pt->w[j] = w;
            }
        }
        for (std::int64_t i = 0; i < m; ++i)
            if (st->sense[i] != 'E') pt->z[n + i] = std::fmax(0.0, pt->z[n + i] + it->rd[n + i]);
        clk_charge(counter, 6 * bar_units(n) + 2 * bar_units(m));
        if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
        measure(itn);
        if (!(pt->dinf_max < before)) {
            bar_restore_point(work_, &it->best2, counter);
            if (int s = bar_update_residuals(env_, work_, st, pt, it); s != 0) return s;
            measure(itn);
        }
        return 0;
    }

    // The direction cut so that a full step keeps every bounded column and
    // every slack on its side of its bound: an entry that would cross one
    // stops on it. Cutting entries rather than shortening the whole step
    // lets the rest of the point meet its rows even when one column near
    // its bound has a long direction (d2q06c: a step of 0.16 otherwise).
    void clip_to_bounds() {
        const barrier_state* st = st_;
        const barrier_point* pt = work_->point;
        barrier_iter_data* it = it_;
        const std::int64_t n = st->cols, m = st->rows;
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        const bool upper = has_upper(st) && pt->s != nullptr && it->ds != nullptr;
        const double tau = pt->tau;
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = lower ? tau * st->lb[j] : 0.0;
            double& dx = it->dx[j];
            const double old = dx;
            if (bar_lower_finite(l)) dx = std::fmax(dx, std::fmin(0.0, l - pt->x[j]));
            if (upper && bar_upper_finite(st->ub[j])) {
                // s + ds >= 0 with ds = ru - dx.
                it->ds[j] += old - dx;
                if (pt->s[j] + it->ds[j] < 0.0) {
                    const double cut = -(pt->s[j] + it->ds[j]);
                    const double back = std::fmin(cut, std::fmax(0.0, dx));
                    dx -= back;
                    it->ds[j] += back;
                }
            }
        }
        for (std::int64_t i = 0; i < m; ++i)
            if (st->sense[i] != 'E') it->dx[n + i] = std::fmax(it->dx[n + i], std::fmin(0.0, -pt->x[n + i]));
        clk_charge(bar_counter(env_), 5 * bar_units(n) + 2 * bar_units(m));
    }

    bool minima_small() const {
        const barrier_point* pt = work_->point;
        const barrier_iter_data* it = it_;
        const bool p = it->min_pinf_max < kSmallMax || it->min_pinf_sum / (pt->xnorm + 1.0) < 1e-6;
        const bool d = it->min_dinf_max < kSmallMax || it->min_dinf_sum / (pt->ynorm + 1.0) < 1e-6;
        return p && d;
    }

    zlmenv* env_;
    barrier_work* work_;
    const barrier_state* st_;
    barrier_iter_data* it_;
    bar_term_run run_{};
};

}  // namespace

int bar_iterate(zlmenv* env, barrier_work* work, int resume, double* objective, int* primal_feasible,
                int* dual_feasible, std::int64_t* iterations, int* accurate) {
    *objective = 0.0;
    *primal_feasible = *dual_feasible = *accurate = 0;
    loop l(env, work);
    return l.run(resume, objective, primal_feasible, dual_feasible, iterations, accurate);
}

void bar_split_final_point(barrier_work* work, detclock* counter) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    const std::int64_t n = st->cols, m = st->rows;
    const double tau = pt->tau;
    for (std::int64_t i = 0; i < m; ++i) {
        double& slack = pt->x[n + i];
        if (st->sense[i] == 'L') {
            const double g = slack + it->rp[i];
            slack = std::fmax(0.0, g);
            it->rp[i] = std::fmin(0.0, g);
        } else if (st->sense[i] == 'G') {
            const double d = slack - it->rp[i];
            slack = std::fmax(0.0, d);
            it->rp[i] = std::fmax(0.0, -d);
        } else {
            slack = 0.0;
        }
    }
    const bool upper = (st->boundflags & kBarHasUpper) != 0 && pt->s != nullptr;
    for (std::int64_t j = 0; j < n; ++j) {
        if (upper && bar_upper_finite(st->ub[j])) {
            const double room = st->ub[j] * tau - pt->x[j];
            if (room >= 0.0) {
                pt->s[j] = room;
                it->ru[j] = 0.0;
            } else {
                pt->s[j] = 0.0;
                it->ru[j] = room;
            }
        }
        const double w = upper ? pt->w[j] : 0.0;
        const double r = pt->z[j] + it->rd[j] - w;
        if (r > 0.0) {
            if (upper) pt->w[j] = 0.0;
            if (bar_lower_finite(st->lb[j])) {
                pt->z[j] = r;
                it->rd[j] = 0.0;
            } else {
                pt->z[j] = 0.0;
                it->rd[j] = r;
            }
        } else {
            pt->z[j] = 0.0;
            if (upper && bar_upper_finite(st->ub[j])) {
                pt->w[j] = -r;
                it->rd[j] = 0.0;
            } else {
                if (upper) pt->w[j] = 0.0;
                it->rd[j] = r;
            }
        }
    }
    clk_charge(counter, 3 * bar_units(m) + 6 * bar_units(n));
}

}  // namespace zelmo
