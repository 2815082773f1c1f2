// The fixed start of the self-dual form without reduction: every primal
// distance and every dual value at one constant, no solve; and kappa with
// its history, which every start sets from the start's duality gap.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "env/params.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Hidden settings that replace the computed start values when positive.
constexpr int kParamStartPrimal = 3001;
constexpr int kParamStartDual = 3005;

}  // namespace

// A null env reads as 0, which the start routines below treat like an unset parameter, since they
// accept only positive values.
double bar_start_setting(zlmenv* env, int dual) {
    if (env == nullptr) return 0.0;
    return param_dbl(env, dual != 0 ? kParamStartDual : kParamStartPrimal);
}

// Reads tau, kappa, x, y, z and, with upper bounds, w, so the start must have stored them all
// first. The returned ratio tau / kappa is kept by the least-squares start and ignored by the two
// constant ones.
double bar_start_kappa(const barrier_state* st, barrier_point* pt, barrier_iter_data* it, detclock* counter) {
    const std::int64_t n = st->cols, m = st->rows;
    double g = 0.0;
    for (std::int64_t j = 0; j < n; ++j) g += st->objsense * st->obj[j] * pt->x[j];
    for (std::int64_t i = 0; i < m; ++i) g -= st->rhs[i] * pt->y[i];
    u64 units = 2 * bar_units(n) + 2 * bar_units(m) + 11;
    if ((st->boundflags & kBarHasUpper) != 0) {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_upper_finite(st->ub[j])) g += st->ub[j] * pt->w[j];
        units += bar_units(n) + 2 * bar_units(st->finupper);
    }
    // Without this flag the lower bounds count as zero and would add nothing to the gap.
    if ((st->boundflags & kBarNonzeroLower) != 0) {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_lower_finite(st->lb[j])) g -= st->lb[j] * pt->z[j];
        units += bar_units(n) + 2 * bar_units(st->finlower);
    }
    // Only a negative gap replaces kappa; otherwise the caller's value stands. With tau 1, a
    // minimised cost of -3 on a single column at x = 1 and no other terms, g is -3, kappa becomes
    // 3 and the ratio 1/3. With cost 3, a kappa of 1 stays and the ratio is 1.
    if (g < 0.0) pt->kappa = -g;
    // A zero kappa would make the ratio infinite.
    if (pt->kappa == 0.0) pt->kappa = 1.0;
    const double r = pt->tau / pt->kappa;
    // The whole history takes the start's ratio, so no entry from before the start is left in it.
    for (double& h : it->ratio_hist) h = r;
    clk_charge(counter, units);
    return r;
}

// Without the lower-bound flag, columns are placed by p alone, as if each lower bound were zero;
// lb is not read.
void bar_start_point_fixed(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    const double ps = bar_start_setting(env, 0), ds = bar_start_setting(env, 1);
    const double p = ps > 0.0 ? ps : 1.0, d = ds > 0.0 ? ds : 1.0;
    it->pfeas_seen = it->dfeas_seen = 0;
    it->start_primal = p;
    it->start_dual = d;
    const std::int64_t n = st->cols, m = st->rows;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    if ((st->boundflags & kBarNonzeroLower) != 0) {
        for (std::int64_t j = 0; j < n; ++j) {
            const double l = st->lb[j], u = st->ub[j];
            // With p = 1, a lower bound of 2 gives x = 3, an upper bound of 5 alone gives x = 4,
            // and a free column starts at 0. The lower bound wins when both are finite.
            pt->x[j] = bar_lower_finite(l) ? l + p : (bar_upper_finite(u) ? u - p : 0.0);
            pt->z[j] = bar_lower_finite(l) ? d : 0.0;
        }
    } else {
        for (std::int64_t j = 0; j < n; ++j) {
            pt->x[j] = p;
            pt->z[j] = d;
        }
    }
    if (upper)
        for (std::int64_t j = 0; j < n; ++j) {
            const bool fin = bar_upper_finite(st->ub[j]);
            // The slack is p whatever u - x is: for a box from 0 to 10 and p = 1, x and s are both
            // 1, so x + s need not equal u at the start.
            pt->s[j] = fin ? p : 0.0;
            pt->w[j] = fin ? d : 0.0;
        }
    for (std::int64_t i = 0; i < m; ++i) {
        // Equality rows have no slack, so both their primal and dual entries stay zero.
        const bool slack = st->sense[i] != 'E';
        pt->x[n + i] = slack ? p : 0.0;
        pt->z[n + i] = slack ? d : 0.0;
        pt->y[i] = 0.0;
    }
    double xmax = 0.0;
    for (std::int64_t k = 0; k < n + m; ++k) xmax = std::fmax(xmax, std::fabs(pt->x[k]));
    if (upper)
        for (std::int64_t j = 0; j < n; ++j) xmax = std::fmax(xmax, std::fabs(pt->s[j]));
    it->start_xmax = 1.0 + xmax;
    // Must precede bar_start_kappa, which divides tau by kappa and keeps this kappa unless the gap
    // is negative.
    pt->tau = pt->tau_copy = pt->kappa = 1.0;
    clk_charge(counter, 4 * bar_units(n + m) + 3 * bar_units(m) + (upper ? 4 * bar_units(n) : 0));
    bar_start_kappa(st, pt, it, counter);
}

// Differs from bar_start_point_fixed in testing each column's own bounds whatever the flags say,
// and in filling s and w whenever s is allocated.
void bar_start_point_const(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    const double ps = bar_start_setting(env, 0), ds = bar_start_setting(env, 1);
    const double p = ps > 0.0 ? ps : 1.0, d = ds > 0.0 ? ds : 1.0;
    it->pfeas_seen = it->dfeas_seen = 0;
    it->start_primal = p;
    it->start_dual = d;
    const std::int64_t n = st->cols, m = st->rows;
    for (std::int64_t j = 0; j < n; ++j) {
        const double l = st->lb[j], u = st->ub[j];
        pt->x[j] = bar_lower_finite(l) ? l + p : (bar_upper_finite(u) ? u - p : 0.0);
        pt->z[j] = bar_lower_finite(l) ? d : 0.0;
    }
    if (pt->s != nullptr)
        for (std::int64_t j = 0; j < n; ++j) {
            const bool fin = bar_upper_finite(st->ub[j]);
            pt->s[j] = fin ? p : 0.0;
            pt->w[j] = fin ? d : 0.0;
        }
    for (std::int64_t i = 0; i < m; ++i) {
        const bool slack = st->sense[i] != 'E';
        pt->x[n + i] = slack ? p : 0.0;
        pt->z[n + i] = slack ? d : 0.0;
        pt->y[i] = 0.0;
    }
    // The slacks count toward the largest entry only when the flag and the array are both there;
    // otherwise bar_point_xmax gets zero flags and a null pointer.
    const bool upper = (st->boundflags & kBarHasUpper) != 0 && pt->s != nullptr;
    it->start_xmax = bar_point_xmax(n + m, static_cast<std::int32_t>(n), upper ? st->boundflags : 0, pt->x,
                                    upper ? pt->s : nullptr, counter) +
                     1.0;
    pt->tau = pt->tau_copy = pt->kappa = 1.0;
    clk_charge(counter, 4 * bar_units(n + m) + 3 * bar_units(m) + (pt->s != nullptr ? 4 * bar_units(n) : 0));
    bar_start_kappa(st, pt, it, counter);
}

}  // namespace zelmo
