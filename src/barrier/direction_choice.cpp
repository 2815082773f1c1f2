// Which direction an iteration takes: the predictor, its second-order
// correction, or one of the central corrections after it, each rated by
// the merit of its step lengths. The best one is kept aside while the
// others are tried and put back at the end.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Caps the count derived from the work ratio; an explicit setting is not held to it.
constexpr std::int64_t kMaxCandidates = 21;

bool has_upper(const barrier_state* st) { return (st->boundflags & kBarHasUpper) != 0; }

// The saved and the working slots of one direction.
struct dir_slots {
    // Eight is the full count: four slots for any problem, three more with upper bounds, and fvec
    // last.
    double* v[8];
    std::int64_t len[8];
    int count;
};

// Working and saved lists are built by the same calls in the same order, so index k means the same
// vector in both. copy_direction depends on this, and a new vector has to be added here as a pair.
dir_slots slots(const barrier_state* st, barrier_iter_data* it, bool saved) {
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    dir_slots s{};
    auto add = [&](double* work, double* best, std::int64_t len) {
        s.v[s.count] = saved ? best : work;
        s.len[s.count++] = len;
    };
    add(it->dx, it->best_dx, nm);
    add(it->dy, it->best_dy, m);
    add(it->dz, it->best_dz, nm);
    add(it->corr, it->best_corr, nm);
    if (has_upper(st)) {
        add(it->ds, it->best_ds, n);
        add(it->dw, it->best_dw, n);
        add(it->corr_u, it->best_corr_u, n);
    }
    add(it->fvec, it->best_fvec, nm);
    return s;
}

// Copies one way or the other between the working and saved slots. The returned entry count lets
// the callers charge the work; the scalars such as dtau are theirs to copy.
u64 copy_direction(const barrier_state* st, barrier_iter_data* it, bool to_saved) {
    const dir_slots work = slots(st, it, false), best = slots(st, it, true);
    u64 entries = 0;
    for (int k = 0; k < work.count; ++k) {
        double* from = to_saved ? work.v[k] : best.v[k];
        double* to = to_saved ? best.v[k] : work.v[k];
        for (std::int64_t q = 0; q < work.len[k]; ++q) to[q] = from[q];
        entries += bar_units(work.len[k]);
    }
    return entries;
}

// Second-order terms of the predictor for the first correction.
void second_order_terms(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, detclock* counter) {
    // Each term is minus the product of the primal and dual changes, divided by the present
    // distance to the bound. With x = 2, bound 0, dx = -1 and dz = 0.5 the entry is 0.25. Entries
    // without a finite bound get 0, so stale values from an earlier iteration cannot remain.
    const std::int64_t n = st->cols, m = st->rows;
    const double tau = pt->tau, dtau = it->dtau;
    if ((st->boundflags & kBarNonzeroLower) != 0) {
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j];
            it->corr[j] = bar_lower_finite(l) ? -(it->dx[j] - dtau * l) * it->dz[j] / (pt->x[j] - tau * l) : 0.0;
        }
    } else {
        // Without the flag the lower bounds count as 0, so the tau terms drop out of the same
        // formula.
        for (std::int64_t j = 0; j < n; ++j) it->corr[j] = -it->dx[j] * it->dz[j] / pt->x[j];
    }
    if (has_upper(st))
        for (std::int64_t j = 0; j < n; ++j) {
            const double u = st->ub[j];
            // The bracket is the step of the upper slack, the same expression bar_recover_dt
            // stores in ds.
            it->corr_u[j] = bar_upper_finite(u) ? -it->dw[j] * (it->ru[j] - it->dx[j] + u * dtau) / pt->s[j] : 0.0;
        }
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t k = n + i;
        it->corr[k] = bar_has_slack(st->sense[i]) ? -it->dx[k] * it->dz[k] / pt->x[k] : 0.0;
    }
    clk_charge(counter, 4 * bar_units(n + m) + (has_upper(st) ? 5 * bar_units(n) : 0));
}

// Scales in place, so successive calls multiply. A caller that wants another factor later has to
// pass the ratio of the new one to the old.
void scale_residuals(const barrier_state* st, barrier_iter_data* it, double f, detclock* counter) {
    const std::int64_t n = st->cols, m = st->rows;
    for (std::int64_t i = 0; i < m; ++i) it->rp[i] *= f;
    for (std::int64_t k = 0; k < n + m; ++k) it->rd[k] *= f;
    if (it->ru != nullptr && has_upper(st))
        for (std::int64_t j = 0; j < n; ++j) it->ru[j] *= f;
    clk_charge(counter, bar_units(2 * (n + m) + n));
}

}  // namespace

// The side with the larger relative infeasibility counts double. Steps of 0.9 primal and 0.5 dual
// rate 2.3 when the primal is worse and 1.9 otherwise. The caps sit just above 1, so a longer step
// earns nothing beyond them.
double bar_step_merit(const barrier_state* st, const barrier_point* pt, double ap, double ad) {
    const double c = st->qdiag != nullptr ? 1.0050251256281406 : 1.000050002500125;
    const double a = std::fmin(ap, c), d = std::fmin(ad, c);
    return pt->pinf_rel > pt->dinf_rel ? 2.0 * a + d : a + 2.0 * d;
}

// With save other than 1 just the rating is recorded and the saved vectors stay as they were.
// Restoring is then meaningful only while the working slots still hold the rated direction.
void bar_keep_best_direction(zlmenv* env, const barrier_state* st, barrier_iter_data* it, std::int64_t number,
                             std::int64_t vars, int save, double ap, double ad, double merit) {
    if (save == 1) {
        const u64 entries = copy_direction(st, it, true);
        it->best_dtau = it->dtau;
        it->best_dkappa = it->dkappa;
        it->best_tau_step = it->tau_step;
        it->best_kappa_step = it->kappa_step;
        clk_charge(bar_counter(env), 2 * entries);
    }
    it->kept_number = number;
    it->kept_vars = vars;
    it->kept_ap = ap;
    it->kept_ad = ad;
    it->kept_merit = merit;
}

void bar_restore_best_direction(zlmenv* env, const barrier_state* st, barrier_iter_data* it) {
    const u64 entries = copy_direction(st, it, false);
    it->dtau = it->best_dtau;
    it->dkappa = it->best_dkappa;
    it->tau_step = it->best_tau_step;
    it->kappa_step = it->best_kappa_step;
    clk_charge(bar_counter(env), 2 * entries);
}

// The count includes the first correction, so it is one more than the number of central
// corrections. A setting of 0 gives 1; a negative setting, or no environment, leaves the choice to
// the work ratio below.
std::int64_t bar_direction_candidates(zlmenv* env, const barrier_work* work) {
    const std::int64_t setting = env != nullptr ? param_long(env, ZLM_PARAM_BARMAXCOR) : -1;
    std::int64_t w = 1;
    if (setting >= 0) {
        // A huge setting cannot overflow: every candidate after the 21st
        // is refused by the loop's own stop rules long before.
        w = setting < INT64_MAX ? setting + 1 : setting;
    } else if (work->factor != nullptr) {
        const barrier_state* st = work->state;
        const cholesky_factor* f = work->factor;
        // Compares the factor's flops with a cost built from the nonzeros of the factor and matrix
        // and from the problem's dimensions. The higher the ratio, the more corrections one
        // factorization is made to serve.
        const double r = f->flops / (2.0 * (static_cast<double>(f->nnz) + static_cast<double>(st->nnz)) +
                                     30.0 * (static_cast<double>(st->rows) + st->cols));
        // The cut-off does not grow with the thread count: the solves and
        // kernels of a correction run on the same team as the factor and
        // speed up with it, so a correction costs the same share of an
        // iteration at every count. Raising it with the threads dropped
        // the corrections on mid-sized factors (pilot87, pilot, maros-r7 at
        // four threads), and the half again as many iterations cost more
        // than the threads gained.
        constexpr double t = 50.0;
        if (r >= t) {
            const double d = f->out_of_core != 0 ? 500.0 : t;
            // In core, a ratio of 120 gives 2 + 3 = 5 candidates, and the cap is reached at 900.
            // Out of core the divisor is 500, so 120 gives 3.
            w = std::min<std::int64_t>(static_cast<std::int64_t>(r / d) + 3, kMaxCandidates);
        }
    }
    if (env != nullptr && param_int(env, ZLM_PARAM_BARDISPLAY) >= 2)
        chan_print(env, env->channel[kChanResults], "Max number of central corrections is %lld\n",
                   static_cast<long long>(w - 1));
    return w;
}

// Expects the predictor in the working slots and leaves the chosen direction there. A nonzero
// status returns at once, without restoring the kept direction or writing mu_out.
int bar_choose_direction(zlmenv* env, barrier_work* work, std::int64_t candidates, std::int64_t iteration,
                         double c, double* mu_out) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    const std::int64_t w = candidates;
    const double pairs = static_cast<double>(st->pairs);
    double mu = c;
    double ap = 0.0, ad = 0.0;
    int status = bar_step_lengths(env, work, st, pt, it, &ap, &ad);
    if (status != 0) return status;
    double merit = bar_step_merit(st, pt, ap, ad);
    it->alpha_p = it->alpha_d = 0.0;
    // The predictor is rated as number 0 without saving its vectors, as the first correction
    // replaces this rating whatever its merit.
    bar_keep_best_direction(env, st, it, 0, 0, 0, ap, ad, merit);
    std::int64_t fails = 0, last = 0;
    const bool reduce = it->selfdual != 0 && it->infeas_reduce != 0;
    for (std::int64_t u = 1; u <= w; ++u) {
        std::int64_t vars = 1;
        if (u == 1) {
            // Capped at 1 so that the comparisons with 1.0 below recognise a full step.
            ap = std::fmin(1.0, ap);
            ad = std::fmin(1.0, ad);
            second_order_terms(st, pt, it, counter);
            const double c_aff = bar_step_complementarity(work, counter, ap, ad);
            if (reduce) {
                double s = 0.5;
                if (c > 0.0) {
                    // A ratio of 0.5 gives 0.25 * 0.5 = 0.125. At 0.9 the square is cut to 0.5,
                    // giving 0.45, which the next clamp lowers to 0.25.
                    const double r = c_aff / c;
                    s = std::fmin(r * r, 0.5) * r;
                }
                it->gamma = std::fmin(0.25, std::fmax(1e-4, s));
                mu = pairs + 1.0 > 0.0 ? c * it->gamma / (pairs + 1.0) : 0.0;
            } else if (it->selfdual != 0) {
                // A ratio of 0.05 keeps its square, 0.0025. At 0.5 the square is above 0.01, so
                // the cube 0.125 is used, and mode 2 limits that to 0.1.
                const double r = c > 0.0 ? c_aff / c : 0.0;
                double s = r * r;
                if (s > 0.01) {
                    s = r * r * r;
                    s = it->selfdual == 2 ? (s < 1e-4 ? 1e-4 : std::fmin(0.1, s)) : s;
                }
                mu = c * s / (pairs + 1.0);
            } else if (pairs <= 0.0) {
                mu = 0.0;
            } else {
                // With c = 100, 50 pairs and c_aff = 20 this is 0.4 * 0.2 * 0.2 = 0.016. If the
                // mean c / pairs is below 1 and a step falls short, c / pairs^2 is used instead: c
                // = 10 over 50 pairs gives 0.004.
                const double shrink = c > 0.0 ? (c_aff / pairs) * (c_aff / c) * (c_aff / c) : 0.0;
                if (c / pairs >= 1.0 || (ap == 1.0 && ad == 1.0)) {
                    mu = shrink;
                } else {
                    mu = c / (pairs * pairs);
                }
                // Zero here makes the test below leave the loop before any corrector is built.
                if (ap == 1.0 && ad == 1.0 && st->qdiag == nullptr && pt->pstate == 2 && pt->dstate == 2) mu = 0.0;
            }
            // Full steps with nothing to centre: the predictor stands.
            if (mu == 0.0 && ap >= 1.0 && ad >= 1.0) break;
            if (reduce) {
                // it->gamma has to keep the value used here, because the retry below undoes this
                // scaling with it.
                scale_residuals(st, it, 1.0 - it->gamma, counter);
                bar_scaled_dual_residual(env, work, it->fvec);
            }
            bar_corrector_rhs(env, st, pt, it, mu);
        } else {
            bar_center_correct(env, work, st, pt, it, &vars, mu, ap, ad);
        }
        // Nothing to correct: no solve, no rating, no failure counted, and last still names the
        // previous solve.
        if (vars <= 0) continue;
        status = bar_solve_direction(env, work, u, mu);
        if (status != 0) return status;
        last = u;
        status = bar_step_lengths(env, work, st, pt, it, &ap, &ad);
        if (status != 0) return status;
        merit = bar_step_merit(st, pt, ap, ad);
        // kept_merit is still the predictor's at this point. A predictor rated 2.4 triggers the
        // retry when the correction falls below 1.2.
        if (u == 1 && iteration < 10 && merit < 0.5 * it->kept_merit && it->kept_merit > 0.01) {
            // The first correction spoilt a good predictor early: centre
            // less and solve again.
            if (reduce) {
                // With gamma 0.2 and a merit ratio of 0.3, g is 0.06 and mu shrinks by the same
                // 0.3. The ratio counts as at least 0.1, and g never goes below 1e-4.
                const double g = std::fmin(0.25, std::fmax(1e-4, std::fmax(0.1, merit / it->kept_merit) * it->gamma));
                mu = mu * g / it->gamma;
                // The residuals already carry 1 - gamma, so the ratio brings them to 1 - g: 0.8 *
                // (0.94 / 0.8) = 0.94.
                scale_residuals(st, it, (1.0 - g) / (1.0 - it->gamma), counter);
                it->gamma = g;
                bar_scaled_dual_residual(env, work, it->fvec);
                bar_corrector_rhs(env, st, pt, it, mu);
            } else {
                // A merit three times worse divides mu by 3. The limit of 10 also covers a merit
                // of 0, where q becomes infinite.
                const double q = it->kept_merit / merit;
                const double mu2 = mu / std::fmin(q, 10.0);
                const double delta = mu2 - mu;
                const std::int64_t n = st->cols;
                // Only the change in mu is applied to fvec, with opposite signs for lower and
                // upper bounds, so the right side need not be rebuilt.
                for (std::int64_t j = 0; j < n; ++j) {
                    if (bar_lower_finite(st->lb[j]))
                        it->fvec[j] -= delta / (pt->x[j] - st->lb[j] * pt->tau) * it->theta[j];
                    if (has_upper(st) && bar_upper_finite(st->ub[j]))
                        it->fvec[j] += delta / pt->s[j] * it->theta[j];
                }
                for (std::int64_t i = 0; i < st->rows; ++i)
                    if (bar_has_slack(st->sense[i])) it->fvec[n + i] -= delta / pt->x[n + i] * it->theta[n + i];
                clk_charge(counter, 4 * bar_units(n + st->rows));
                mu = mu2;
            }
            status = bar_solve_direction(env, work, 1, mu);
            if (status != 0) return status;
            status = bar_step_lengths(env, work, st, pt, it, &ap, &ad);
            if (status != 0) return status;
            merit = bar_step_merit(st, pt, ap, ad);
        }
        // A gain under 2 percent counts as a failure although the direction may still be kept:
        // 2.02 against 2.0 does both. The count has to come before kept_merit is updated.
        if (u > 1 && 1.02 * it->kept_merit > merit) ++fails;
        if (u == 1) {
            // With a single candidate nothing can overwrite the working slots, so the copy is
            // skipped.
            bar_keep_best_direction(env, st, it, u, vars, w != 1 ? 1 : 0, ap, ad, merit);
        } else if (merit > it->kept_merit) {
            bar_keep_best_direction(env, st, it, u, vars, 1, ap, ad, merit);
        }
        // Stops when the merit drops below a tenth of the best or failures pass a fifth of the
        // candidates: with 21 the fifth failure ends the loop, with fewer than 5 the first does.
        if (u > 1 && (it->kept_merit / 10.0 > merit || fails > w / 5)) break;
    }
    // Needed when the last solve was not the kept one; the kept one was then saved, since more
    // than one candidate was allowed. A last of 0 means the predictor is still in place.
    if (last != it->kept_number && last != 0) bar_restore_best_direction(env, st, it);
    // Candidate 1 is the first correction, so a kept number of 3 prints as 2.
    if (env != nullptr && w > 1 && param_int(env, ZLM_PARAM_BARDISPLAY) >= 2)
        chan_print(env, env->channel[kChanResults], "Iteration %lld did %lld central corrections %lld vars\n",
                   static_cast<long long>(iteration), static_cast<long long>(std::max<std::int64_t>(it->kept_number - 1, 0)),
                   static_cast<long long>(it->kept_vars));
    *mu_out = mu;
    return 0;
}

}  // namespace zelmo
