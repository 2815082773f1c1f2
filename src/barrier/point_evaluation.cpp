// The measures of a barrier point (objectives, gap, complementarity,
// relative infeasibilities, feasibility states and progress), the
// complementarity a pair of steps would reach, and the iteration log line.
//
// The point's figures read here: pinf_sum, uinf_sum and dinf_sum are the
// primal, upper-bound and dual residual sums; their largest entries
// pinf_max, uinf_max and dinf_max are the scaled forms the feasibility
// tests take; ynorm and znorm are the two dual norms.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Applied to a residual sum divided by its norm plus one. It is also the floor under both progress
// thresholds, so movement below it is ignored.
constexpr double kFeasibleRelative = 1e-8;
constexpr double kFeasibleEntry = 1e-6;
// A relative residual counts as fallen only when the previous one exceeds the new one by more than
// this factor: 3e-4 to 1e-4 counts, since 3e-4 > 1.5e-4, but 1.4e-4 to 1e-4 does not.
constexpr double kProgressFactor = 1.5;

bool lower_bit(const barrier_state* st) { return (st->boundflags & kBarNonzeroLower) != 0; }
bool upper_bit(const barrier_state* st) { return (st->boundflags & kBarHasUpper) != 0; }

// Total complementarity of the current point, before any cone replacement.
double current_complementarity(const barrier_state* st, const barrier_point* pt, int selfdual, detclock* counter) {
    const std::int64_t n = st->cols, m = st->rows;
    double c = 0.0;
    // Without the flag every column contributes the plain product x*z. With it, x is measured from
    // its bound times tau, because x itself carries the scale tau, and columns without a finite
    // lower bound contribute nothing.
    if (!lower_bit(st)) {
        for (std::int64_t j = 0; j < n; ++j) c += pt->x[j] * pt->z[j];
    } else {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_lower_finite(st->lb[j])) c += (pt->x[j] - st->lb[j] * pt->tau) * pt->z[j];
    }
    for (std::int64_t i = 0; i < m; ++i) c += pt->x[n + i] * pt->z[n + i];
    if (upper_bit(st))
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_upper_finite(st->ub[j])) c += pt->s[j] * pt->w[j];
    if (selfdual != 0) c += pt->tau * pt->kappa;
    clk_charge(counter, 2 * bar_units(n) + bar_units(m) + (upper_bit(st) ? 2 * bar_units(n) : 0));
    return c;
}

}  // namespace

// Counts the products that bar_complementarity_cone sums: one per column, one per row with a
// slack, and one for tau and kappa. Five columns and three rows, two of them with slacks, give 5 +
// 2 + 1 = 8.
std::int64_t bar_count_pairs(const barrier_state* st, detclock* counter) {
    std::int64_t open = 0;
    for (std::int64_t i = 0; i < st->rows; ++i) open += bar_has_slack(st->sense[i]) ? 1 : 0;
    clk_charge(counter, bar_units(st->rows));
    return st->cols + open + 1;
}

// Differs from current_complementarity in three ways: a column without a finite lower bound still
// adds x*z, rows without a slack are left out, and the upper-bound products s*w do not appear. The
// tau*kappa term is added whatever the self-dual setting.
double bar_complementarity_cone(const barrier_state* st, const barrier_point* pt, detclock* counter) {
    const std::int64_t n = st->cols, m = st->rows;
    double c = 0.0;
    for (std::int64_t j = 0; j < n; ++j)
        c += bar_lower_finite(st->lb[j]) ? (pt->x[j] - st->lb[j] * pt->tau) * pt->z[j] : pt->x[j] * pt->z[j];
    for (std::int64_t i = 0; i < m; ++i)
        if (bar_has_slack(st->sense[i])) c += pt->x[n + i] * pt->z[n + i];
    clk_charge(counter, 3 * bar_units(n) + 2 * bar_units(m));
    return c + pt->kappa * pt->tau;
}

// Reads the residual sums, their largest entries and the norms of the current point, so these must
// be up to date before the call; tau must be nonzero. The objectives, gap and complementarity
// stored here are what bar_point_merit and bar_log_line read later.
void bar_point_evaluate(zlmenv* env, barrier_work* work, std::int64_t itn) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    const std::int64_t n = st->cols, m = st->rows;
    const double tau = pt->tau;
    const double s = st->objsense;

    double pobj = 0.0;
    for (std::int64_t j = 0; j < n; ++j) pobj += st->obj[j] * pt->x[j];
    pobj /= tau;
    double quad = 0.0;
    if (st->qdiag != nullptr) {
        for (std::int64_t j = 0; j < n; ++j) quad += st->qdiag[j] * pt->x[j] * pt->x[j];
        // The quadratic term holds x twice, so it needs tau squared. With tau 0.5, x 1 and a
        // diagonal entry of 3 it gives 3 / 0.25 = 12, which is 3 times the square of the unscaled
        // value 2.
        quad /= tau * tau;
        pobj += 0.5 * quad;
    }
    double dobj = 0.0;
    for (std::int64_t i = 0; i < m; ++i) dobj += st->rhs[i] * pt->y[i];
    dobj /= tau;
    if (upper_bit(st))
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_upper_finite(st->ub[j])) dobj -= st->ub[j] * pt->w[j] / tau;
    if (lower_bit(st))
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_lower_finite(st->lb[j])) dobj += st->lb[j] * pt->z[j] / tau;
    // The factor s cancels against the multiplication by s that follows, so for a sense of 1 or -1
    // the dual objective loses half the quadratic term either way.
    if (st->qdiag != nullptr) dobj -= 0.5 * s * quad;
    dobj *= s;
    clk_charge(counter, 2 * bar_units(n) + bar_units(m) + (st->qdiag != nullptr ? 2 * bar_units(n) : 0) +
                            (upper_bit(st) ? bar_units(n) : 0) + (lower_bit(st) ? bar_units(n) : 0));

    double compl_total = current_complementarity(st, pt, it->selfdual, counter);
    if (st->kind == 2) compl_total = bar_complementarity_cone(st, pt, counter);

    pt->primal_obj = pobj;
    pt->dual_obj = dobj;
    pt->compl_total = compl_total;
    // The sense makes the gap positive while the primal objective is the worse one: maximizing
    // with s = -1, a primal of 10 and a dual of 12 give 2.
    pt->gap = s * (pobj - dobj);
    pt->stamp = itn;

    const double rp = (pt->pinf_sum + pt->uinf_sum) / (pt->xnorm + 1.0);
    const double rd = pt->dinf_sum / (pt->ynorm + 1.0 + pt->znorm);
    // Either test is enough. A sum of 2e-7 with xnorm 99 gives 2e-9 and passes, whatever the
    // largest entries are. The state can fall back to 1 at a later point, while pfeas_seen stays
    // set.
    if (rp < kFeasibleRelative || (pt->pinf_max < kFeasibleEntry && pt->uinf_max < kFeasibleEntry)) {
        pt->pstate = 2;
        it->pfeas_seen = 1;
    } else {
        pt->pstate = 1;
    }
    if (rd < kFeasibleRelative || pt->dinf_max < kFeasibleEntry) {
        pt->dstate = 2;
        it->dfeas_seen = 1;
    } else {
        pt->dstate = 1;
    }
    const double pp = pt->prev_prel, pd = pt->prev_drel;
    const double P = std::fmax(kProgressFactor * rp, kFeasibleRelative);
    const double D = std::fmax(kProgressFactor * rd, kFeasibleRelative);
    // True when both residuals fell, or when one fell and the other was already below the
    // feasibility limit at the previous evaluation. If both were below it, the result is 0. The
    // previous figures must be read before they are overwritten further down.
    const bool fell = (pp > P && (pd > D || pd < kFeasibleRelative)) || (pp < kFeasibleRelative && pd > D);
    pt->progress = fell ? 1 : 0;
    pt->prev_prel = rp;
    pt->prev_drel = rd;
}

// Evaluates the products at the point moved by ap along the primal step and ad along the dual
// step, without changing the point. Two zero lengths take the shortcut through
// current_complementarity, which does not read the step arrays.
double bar_step_complementarity(const barrier_work* work, detclock* counter, double ap, double ad) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const barrier_iter_data* it = work->iter_data;
    if (ap == 0.0 && ad == 0.0) return current_complementarity(st, pt, it->selfdual, counter);
    const std::int64_t n = st->cols, m = st->rows;
    // Tau and kappa move by the alpha_p and alpha_d kept in the iteration data, not by the
    // arguments, so those two fields have to be set before a self-dual call with a nonzero length.
    const double tn = it->selfdual != 0 ? pt->tau + it->alpha_p * it->dtau : 1.0;
    double c = 0.0;
    if (lower_bit(st)) {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_lower_finite(st->lb[j]))
                c += (pt->x[j] + ap * it->dx[j] - st->lb[j] * tn) * (pt->z[j] + ad * it->dz[j]);
    } else {
        for (std::int64_t j = 0; j < n; ++j) c += (pt->x[j] + ap * it->dx[j]) * (pt->z[j] + ad * it->dz[j]);
    }
    for (std::int64_t i = 0; i < m; ++i)
        c += (pt->x[n + i] + ap * it->dx[n + i]) * (pt->z[n + i] + ad * it->dz[n + i]);
    // No step array exists for the upper slack s; its step follows from keeping x + s equal to
    // ub*tau, with ru as the remaining residual. For ru 0, dx 2, ub 10 and dtau 0.1 it is 0 - 2 +
    // 1 = -1.
    if (upper_bit(st))
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_upper_finite(st->ub[j]))
                c += (pt->s[j] + ap * (it->ru[j] - it->dx[j] + st->ub[j] * it->dtau)) * (pt->w[j] + ad * it->dw[j]);
    if (it->selfdual != 0) c += (pt->kappa + it->alpha_d * it->dkappa) * tn;
    clk_charge(counter, 5 * bar_units(n) + 4 * bar_units(m) + (upper_bit(st) ? 6 * bar_units(n) : 0));
    return c;
}

// The guard is declared first so that it covers the whole function, early return included. The
// column titles are printed with iteration 0 only.
void bar_log_line(zlmenv* env, barrier_work* work, std::int64_t itn) {
    clk_suspend_guard quiet(env);
    if (param_int(env, ZLM_PARAM_BARDISPLAY) < 1) return;
    const barrier_point* pt = work->point;
    const barrier_iter_data* it = work->iter_data;
    zlmchannel* ch = env->channel[kChanResults];
    const bool hsd = it->selfdual != 0;
    if (itn == 0)
        chan_print(env, ch, " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj", "Prim Inf",
                   "Upper Inf", "Dual Inf", hsd ? "Inf Ratio" : " ");
    // The offset is added only for display; the stored objectives, and the gap made from them,
    // exclude it.
    const double off = work->state->objoffset;
    chan_print(env, ch, " %3lld %15.7e %15.7e %9.2e %9.2e %9.2e", static_cast<long long>(itn), pt->primal_obj + off,
               pt->dual_obj + off, pt->pinf_sum, pt->uinf_sum, pt->dinf_sum);
    if (hsd) chan_print(env, ch, " %9.2e", pt->tau / pt->kappa / it->ratio_hist[0]);
    chan_print(env, ch, "\n");
}

}  // namespace zelmo
