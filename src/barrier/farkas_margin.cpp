// Whether the row multipliers y of a barrier point prove its rows
// infeasible: the least y'b may take against the most y'[A S]x can reach
// within the column bounds and the slacks' signs. The self-dual form's
// duals run along such a ray as tau goes to zero, but the tests on its
// residuals judge the whole homogeneous point; this one judges y alone,
// the way an independent reader of the certificate would.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/mat_gather.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// An entry of y'A this far below the sum of its terms' magnitudes is the
// rounding of the sum: a ray of size 1e13 leaves entries of a few units
// where the exact product is zero.
constexpr double kTermNoise = 1e-9;

}  // namespace

double bar_farkas_margin(zlmenv* env, const barrier_work* work, const double* y) {
    const barrier_state* st = work->state;
    const std::int64_t n = st->cols, m = st->rows;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
    // A record without its matrix (or its multipliers) proves nothing.
    if ((n > 0 && (st->matbeg == nullptr || st->matend == nullptr || st->matind == nullptr)) ||
        (m > 0 && (y == nullptr || st->rhs == nullptr || st->sense == nullptr)))
        return -1.0;
    double rows = 0.0, cols = 0.0, size = 0.0;
    bool proves = true;
    for (std::int64_t i = 0; i < m && proves; ++i) {
        rows += y[i] * st->rhs[i];
        size += std::fabs(y[i] * st->rhs[i]);
        // A slack of [A S] is at least 0 without an upper bound: its entry
        // of y'[A S] may not be positive.
        const double v = bar_slack_entry(st->sense[i], y[i]);
        proves = !(v > 0.0);
    }
    std::int64_t j = 0, entries = 0;
    for (; j < n && proves; ++j) {
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        entries += e - b;
        double v = 0.0, mag = 0.0;
        for (std::int64_t k = b; k < e; ++k) {
            const double t = (st->allones[j] != 0 ? 1.0 : st->matval[k]) * y[st->matind[k]];
            v += t;
            mag += std::fabs(t);
        }
        if (!(std::fabs(v) > kTermNoise * mag)) continue;
        const double l = lower ? st->lb[j] : 0.0;
        const double u = upper ? st->ub[j] : kBarInfBound;
        const double bound = v > 0.0 ? u : l;
        if (!(v > 0.0 ? bar_upper_finite(bound) : bar_lower_finite(bound))) {
            proves = false;
            break;
        }
        cols += v * bound;
        size += std::fabs(v * bound);
    }
    clk_charge(bar_counter(env), 2 * bar_units(m) + 3 * bar_units(j) + 3 * bar_units(entries));
    if (!proves) return -1.0;
    const double margin = (rows - cols) / (1.0 + size);
    return margin == margin ? margin : -1.0;
}

// A primal ray holds each row's recession cone to this share of a unit
// step once scaled to a largest column entry of 1, relative to the row's
// terms (the slacks take up the rest of the row by their signs), and the
// bounds' recession cone to a billionth of that entry; its objective must
// fall by more than the rounding of its terms. The unit step is measured
// on the row scaled to a largest entry of at most 1: a row whose entries
// are all near 1e-9 is as binding as any other, and against an absolute
// share it held nothing (a column with an entry of 8e-10 in an equation
// and a cost of -4.8e-9 passed as a ray though its cost was its row's
// price, on a model with an optimum).
//
// The unit step stands for the part of the homogeneous point that is not
// the ray: the components a millionth of the ray's largest or less (b tau
// and the iterate's residual spread over the columns the ray leaves
// still). Only those may leave a row off by more than a share of its
// terms; the ray's own terms must cancel. A row of entries 5e-12 and 1,
// the ray along the 5e-12 column alone, was held to the unit step of the
// entry 1 and passed, on a model with an optimum whose point has a column
// at 2.6e12.
constexpr double kRayRowShare = 1e-6;
constexpr double kRayBoundShare = 1e-9;
constexpr double kRayObjectiveNoise = 1e-9;

bool bar_primal_ray_holds(zlmenv* env, const barrier_work* work, const double* x) {
    const barrier_state* st = work->state;
    const std::int64_t n = st->cols, m = st->rows;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
    if (x == nullptr || st->obj == nullptr ||
        (n > 0 && (st->matbeg == nullptr || st->matend == nullptr || st->matind == nullptr)) ||
        (m > 0 && st->sense == nullptr))
        return false;
    double big = 0.0;
    for (std::int64_t j = 0; j < n; ++j) big = std::fmax(big, std::fabs(x[j]));
    if (!(big > 0.0) || !std::isfinite(big)) return false;
    double* sum = mem_env_alloc_array<double>(env, 4 * m + 1);
    if (sum == nullptr) return false;
    double* mag = sum + m;
    double* unit = mag + m;
    double* rest = unit + m;  // the terms of the components that are not the ray
    for (std::int64_t i = 0; i < m; ++i) sum[i] = mag[i] = unit[i] = rest[i] = 0.0;
    bool holds = true;
    double gain = 0.0, gain_size = 0.0;
    std::int64_t entries = 0;
    for (std::int64_t j = 0; j < n && holds; ++j) {
        const double d = x[j] / big;
        const double l = lower ? st->lb[j] : 0.0;
        const double u = upper ? st->ub[j] : kBarInfBound;
        if ((bar_lower_finite(l) && d < -kRayBoundShare) || (bar_upper_finite(u) && d > kRayBoundShare)) holds = false;
        // Along a column with curvature a convex objective grows without
        // end: a ray of a quadratic objective leaves such columns still.
        if (st->qdiag != nullptr && st->qdiag[j] != 0.0 && std::fabs(d) > kRayBoundShare) holds = false;
        gain += st->obj[j] * d;
        gain_size += std::fabs(st->obj[j] * d);
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        entries += e - b;
        for (std::int64_t k = b; k < e; ++k) {
            const double a = st->allones[j] != 0 ? 1.0 : st->matval[k];
            const double t = a * d;
            const std::int32_t i = st->matind[k];
            sum[i] += t;
            mag[i] += std::fabs(t);
            if (!(std::fabs(d) > kRayRowShare)) rest[i] += std::fabs(t);
            unit[i] = std::fmax(unit[i], std::fabs(a));
        }
    }
    // A row with a slack of [A S] (S = 1 on a less-than row, -1 on a
    // greater-than row, its slack at least 0) lets the ray move one way.
    for (std::int64_t i = 0; i < m && holds; ++i) {
        const double step = std::fmin(kRayRowShare * std::fmin(unit[i], 1.0), rest[i] + kRayRowShare * mag[i]);
        const double t = kRayRowShare * mag[i] + step;
        const char sense = st->sense[i];
        if ((sense != 'G' && sum[i] > t) || (sense != 'L' && sum[i] < -t)) holds = false;
    }
    gain *= st->objsense;
    holds = holds && gain < -kRayObjectiveNoise * (1.0 + gain_size);
    clk_charge(bar_counter(env), 3 * bar_units(n) + 3 * bar_units(entries) + 4 * bar_units(m));
    mem_free_env(env, &sum);
    return holds;
}

}  // namespace zelmo
