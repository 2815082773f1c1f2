// Iterative refinement of a normal-equations direction with the factor in
// hand: a badly conditioned normal matrix solves the Newton system only
// loosely, so the residual of the direction is fed back through the same
// factor for at most ten passes, keeping the best direction met.
#include <cmath>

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

constexpr int kMaxPasses = 10;
constexpr int kParamNumericalEmphasis = 1083;

void report(zlmenv* env, double orig, double refined, double target, int passes) {
    if (env == nullptr || param_int(env, ZLM_PARAM_BARDISPLAY) < 2) return;
    chan_print(env, env->channel[kChanResults], "Refinement - orig %.2e, refined %.2e, target %.2e, %d iter\n",
               orig, refined, target, passes);
}

// Number of extra rows, from m on, that the factor carries for split dense columns. With no dense
// record or another handling it is zero, and the loops over those rows do nothing.
std::int32_t split_count(const barrier_work* work) {
    const bar_dense_split* d = work->dense;
    return d != nullptr && d->handling == 1 ? d->split_count : 0;
}

// The dual directions, dtau and the self-dual part put back after dx and dy
// changed (or the self-dual part alone when they did not).
int finish(zlmenv* env, barrier_work* work, bool improved, double mu) {
    barrier_iter_data* it = work->iter_data;
    int status = 0;
    if (improved) {
        status = bar_recover_dz(env, work, work->state, work->point, it, it->kept_number != 0 ? 1 : 0, mu);
        if (status != 0) return status;
    }
    if (it->selfdual != 0) {
        if (improved) {
            status = bar_selfdual_dtau(env, work, it->kept_number, mu);
            if (status != 0) return status;
        }
        // Both refinements combined with -dtau on entry; this puts that part back, with the new
        // dtau after an improvement and the same one otherwise.
        status = bar_selfdual_combine(env, work, it->dtau);
        if (status != 0) return status;
    }
    bar_recover_dt(env, work->state, it, bar_counter(env));
    return 0;
}

}  // namespace

// Corrects dy alone and rebuilds dx from it and fvec, so just the primal row residual is measured.
// Errors go to *status while the return value stays kBarRefineDone, so a caller has to look at
// *status first.
int bar_refine_primal(zlmenv* env, barrier_work* work, int* iterations, int* status, double pinf, double ratio,
                      double mu) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    *iterations = 0;
    *status = 0;
    const bool emphasis = env != nullptr && param_int(env, kParamNumericalEmphasis) != 0;
    // The floor of 1e10 matters for small pinf: at 1e-6 the second bound is only 2e9, and a ratio
    // of 5e9 is still not poor. With pinf 1e-3 that bound is 2e12, so a ratio of 1e12 passes too.
    const bool poor = ratio > 1e10 && ratio > 1e16 * pinf / 5.0;
    if (!poor && !emphasis && work->dense == nullptr && st->freecols <= 0) return kBarRefineDone;
    detclock* counter = bar_counter(env);
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    const std::int32_t d = split_count(work);
    const u64 um = bar_units(m);
    // With xnorm 999 and pinf 1e-4 the three terms are 1e-8, 1e-6 and 2e-5, so the target is 2e-5.
    // Once pinf has dropped to 1e-7, the xnorm term rules with 1e-6.
    const double target = std::fmax(1e-8, std::fmax(1e-8 * (pt->xnorm + 1.0) / 10.0, pinf / 5.0));
    // rp and fvec describe the direction before the second direction was mixed in, so that part is
    // taken out before residuals are formed.
    if (it->selfdual != 0) {
        *status = bar_selfdual_combine(env, work, -it->dtau);
        if (*status != 0) return kBarRefineDone;
    }
    double best = kBarNotComputed, prev = kBarNotComputed, orig = 0.0;
    bool improved = false;
    int code = kBarRefineDone;
    int pass = 0;
    for (;;) {
        const double* v = pass == 0 ? it->dx : it->cand_dx;
        int s = bar_mat_times(env, work, it->rhs, v);
        if (s != 0) {
            *status = s;
            *iterations = pass;
            return kBarRefineDone;
        }
        for (std::int64_t i = 0; i < m; ++i) it->rhs[i] -= it->rp[i];
        // The residual belongs to the m real rows, but the solve reads the split rows as well; old
        // values left there would enter the correction.
        for (std::int32_t k = 0; k < d; ++k) it->rhs[m + k] = 0.0;
        clk_charge(counter, 2 * um + bar_units(d));
        const double nv = bar_norm1(v, nm, counter);
        const double r = bar_norm1(it->rhs, m, counter);
        best = std::fmin(best, r);
        if (pass == 0) {
            orig = r;
        } else if (r < prev) {
            // dx stays old here and is rebuilt once after the loop, since cand_dx was made from
            // this same dy.
            for (std::int64_t i = 0; i < m; ++i) it->dy[i] = it->cand_dy[i];
            clk_charge(counter, 2 * um);
            improved = true;
        }
        if (r < target) break;
        if (r >= prev) {
            code = kBarRefineStalled;
            break;
        }
        // The residual is judged against the length of the direction: r 2e4 with nv 9 gives 2000
        // and ends the loop. An improvement already taken is still kept.
        if (work->dense == nullptr && r / (nv + 1.0) > 1000.0) {
            code = kBarRefineDiverged;
            break;
        }
        prev = r;
        s = bar_factor_solve(env, work, it->gvec, it->rhs);
        if (s != 0) {
            *status = s;
            *iterations = pass;
            return kBarRefineDone;
        }
        // rhs holds the product minus rp, an excess, so the solution for it is subtracted.
        for (std::int64_t i = 0; i < m; ++i) it->cand_dy[i] = it->dy[i] - it->gvec[i];
        clk_charge(counter, 3 * um);
        s = bar_recover_dx(env, work, st, it, it->fvec, it->cand_dx, it->cand_dy);
        if (s != 0) {
            *status = s;
            *iterations = pass;
            return kBarRefineDone;
        }
        if (++pass == kMaxPasses) break;
    }
    clk_charge(counter, 2 * bar_units(pass));
    *iterations = pass;
    if (improved) {
        *status = bar_recover_dx(env, work, st, it, it->fvec, it->dx, it->dy);
        if (*status != 0) return kBarRefineDone;
    }
    *status = finish(env, work, improved, mu);
    if (*status != 0) return kBarRefineDone;
    report(env, orig, best, target, pass);
    return code;
}

// Measures the row relation and dx = theta * A'dy - fvec together and corrects dx and dy as a
// pair, so dx needs no rebuilding before finish. *status and the return value work as in
// bar_refine_primal.
int bar_refine_full(zlmenv* env, barrier_work* work, int* iterations, int* status, double mu) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    const bar_dense_split* dense = work->dense;
    *iterations = 0;
    *status = 0;
    detclock* counter = bar_counter(env);
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    const std::int32_t d = split_count(work);
    const u64 um = bar_units(m), unm = bar_units(nm), ud = bar_units(d);
    if (it->selfdual != 0) {
        *status = bar_selfdual_combine(env, work, -it->dtau);
        if (*status != 0) return kBarRefineDone;
    }
    // No floor on these targets: the full form also answers for the dual
    // relation, whose size follows y.
    const double ptarget = std::fmax(1e-8 * (pt->xnorm + 1.0) / 10.0, pt->pinf_sum / 5.0);
    const double dtarget = std::fmax(1e-8 * (1.0 + pt->ynorm) / 10.0, pt->dinf_sum / 5.0);
    double prev = kBarNotComputed, orig = 0.0;
    bool improved = false;
    int code = kBarRefineDone;
    int pass = 0;
    auto fail = [&](int s) {
        *status = s;
        *iterations = pass;
        return kBarRefineDone;
    };
    for (;;) {
        const double* v = pass == 0 ? it->dx : it->cand_dx;
        const double* u = pass == 0 ? it->dy : it->cand_dy;
        int s = bar_mat_times_both(env, work, it->rhs, it->gvec, v, u);
        if (s != 0) return fail(s);
        for (std::int64_t i = 0; i < m; ++i) it->rhs[i] -= it->rp[i];
        // gvec held A'u and becomes the dual residual, which vanishes when v = theta * A'u - fvec.
        for (std::int64_t k = 0; k < nm; ++k) it->gvec[k] = it->theta[k] * it->gvec[k] - v[k] - it->fvec[k];
        clk_charge(counter, 2 * um + 5 * unm);
        const double pr = bar_norm1(it->rhs, m, counter);
        const double dr = bar_norm1(it->gvec, nm, counter);
        const double r = pr + dr;
        // Comparisons with NaN are false, so without this test the loop would neither stall nor
        // meet a target. The candidate is dropped and the pair kept so far stays.
        if (std::isnan(r)) {
            code = kBarRefineDiverged;
            break;
        }
        if (pass == 0) {
            orig = r;
        } else if (prev > r) {
            for (std::int64_t k = 0; k < nm; ++k) it->dx[k] = it->cand_dx[k];
            for (std::int64_t i = 0; i < m; ++i) it->dy[i] = it->cand_dy[i];
            clk_charge(counter, 2 * unm + 2 * um);
            improved = true;
        }
        // A gain below 1e-10 ends the loop even though the candidate was just taken: prev 1e-6 and
        // r 9.9995e-7 differ by only 5e-11.
        if (r > prev - 1e-10) {
            code = kBarRefineStalled;
            break;
        }
        prev = r;
        if (pr < ptarget && dr < dtarget) break;
        // The correction's right-hand side [A S] g + rhs, built in cand_dx
        // while the residual rhs is still needed.
        s = d > 0 ? bar_mat_times_masked(env, work, it->cand_dx, it->gvec, dense->mark)
                  : bar_mat_times(env, work, it->cand_dx, it->gvec);
        if (s != 0) return fail(s);
        for (std::int64_t i = 0; i < m; ++i) it->cand_dx[i] += it->rhs[i];
        for (std::int32_t k = 0; k < d; ++k) {
            const std::int32_t c = dense->split_list[k];
            it->cand_dx[m + k] = it->gvec[c] / it->theta[c];
        }
        clk_charge(counter, 2 * um + 4 * ud);
        s = bar_factor_solve(env, work, it->cand_dy, it->cand_dx);
        if (s != 0) return fail(s);
        s = bar_mat_trans_times(env, work, it->cand_dx, it->cand_dy);
        if (s != 0) return fail(s);
        // For the corrected pair to have no residual, the correction (cx, cy) must satisfy A cx =
        // rhs and cx = theta * A'cy - gvec. Putting the second into the first gives the right-hand
        // side solved above; this line then applies the second.
        for (std::int64_t k = 0; k < nm; ++k) it->cand_dx[k] = it->theta[k] * it->cand_dx[k] - it->gvec[k];
        // Split entries come from the extra rows of the solve and replace what the line above
        // wrote, so this has to stand between the two loops over nm.
        for (std::int32_t k = 0; k < d; ++k) it->cand_dx[dense->split_list[k]] = it->cand_dy[m + k];
        for (std::int64_t k = 0; k < nm; ++k) it->cand_dx[k] = it->dx[k] - it->cand_dx[k];
        for (std::int64_t i = 0; i < m; ++i) it->cand_dy[i] = it->dy[i] - it->cand_dy[i];
        clk_charge(counter, 4 * unm + 3 * (ud + unm + um));
        if (++pass == kMaxPasses) break;
    }
    clk_charge(counter, 2 * bar_units(pass));
    *iterations = pass;
    *status = finish(env, work, improved, mu);
    if (*status != 0) return kBarRefineDone;
    report(env, orig, prev, ptarget + dtarget, pass);
    return code;
}

}  // namespace zelmo
