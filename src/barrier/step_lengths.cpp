// Step lengths: the largest primal and dual steps, each at most 1.05, that
// keep every bounded primal and dual value nonnegative, with the tau and
// kappa limits and the equalisation of the self-dual form and the equal
// steps of a quadratic objective. The ratio test runs serially or in slices.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Both steps start at this value and are only ever lowered, so a part with an empty share reports
// 1.05 and does not affect the minimum over the parts.
constexpr double kLongestStep = 1.05;

// The ratio rule on one pair: the step stops where v + alpha dv reaches 0.
inline void ratio(double v, double dv, double* alpha) {
    // For v >= 0 and a nonnegative alpha the test passes only when dv < 0, so the division never
    // meets a zero dv. With v = 2, dv = -4 and alpha = 1.05 the trial value is -2.2, and alpha
    // becomes 0.5.
    if (*alpha * dv + v < 0.0) *alpha = -v / dv;
}

// Slicing needs at least 100 columns and rows together per part: 4 parts need 400. The 64-bit
// casts keep the sum and the product from overflowing.
bool slices_pay(const barrier_state* st, int parts) {
    return parts > 1 && static_cast<std::int64_t>(st->cols) + st->rows >= 100 * static_cast<std::int64_t>(parts);
}

// The limits and the work count are left in the thread's own record, where bar_step_lengths merges
// them after the run, so parts share no output.
void ratio_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(w->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->dscratch[0] = kLongestStep;
    rec->dscratch[1] = kLongestStep;
    rec->kernel_work = 0;
    bar_ratio_test_slice(w->state, w->point, w->iter_data, c0, c1, r0, r1, &rec->dscratch[0], &rec->dscratch[1],
                         &rec->kernel_work);
}

// The two steps arrive in a->scalar. The partial sum overwrites the ratio result in dscratch[0],
// which is harmless because bar_step_lengths has already merged that result.
void cross_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(w->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->kernel_work = 0;
    rec->dscratch[0] = bar_hsd_cross_term_slice(w->state, w->point, w->iter_data, c0, c1, r0, r1, a->scalar[0],
                                                a->scalar[1], &rec->kernel_work);
}

}  // namespace

// ap and ad are read as well as written: the slice can only lower them, and work_count is added
// to. Ranges are half-open, columns c0 to c1 and rows r0 to r1. As the results are plain minima,
// slices can be combined in any order.
void bar_ratio_test_slice(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it,
                          std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double* ap, double* ad,
                          std::int64_t* work_count) {
    const std::int64_t n = st->cols;
    const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    double p = *ap, d = *ad;
    std::int64_t w = 0;
    if (lower) {
        // In the self-dual form the bound moves with tau, so the distance to it is x - tau l and
        // its change dx - dtau l. With x = 3, l = 1, tau = 2, dx = -1 and dtau = 1 these are 1 and
        // -2, which limits the step to 0.5.
        const double tau = pt->tau, dtau = it->dtau;
        for (std::int64_t j = c0; j < c1; ++j) {
            const double l = st->lb[j];
            // A column without a finite lower bound limits neither step here, and its infinite
            // bound must not enter the arithmetic.
            if (!bar_lower_finite(l)) continue;
            ratio(pt->x[j] - tau * l, it->dx[j] - dtau * l, &p);
            ratio(pt->z[j], it->dz[j], &d);
            w += 6;
        }
    } else {
        // Without the flag lb is not read at all: each column counts as bounded below by 0, so x
        // is itself the distance.
        for (std::int64_t j = c0; j < c1; ++j) {
            ratio(pt->x[j], it->dx[j], &p);
            ratio(pt->z[j], it->dz[j], &d);
        }
        w += 4 * (c1 > c0 ? c1 - c0 : 0);
    }
    if (upper)
        for (std::int64_t j = c0; j < c1; ++j) {
            if (!bar_upper_finite(st->ub[j])) continue;
            ratio(pt->s[j], it->ds[j], &p);
            ratio(pt->w[j], it->dw[j], &d);
            w += 4;
        }
    for (std::int64_t i = r0; i < r1; ++i) {
        // The slack of row i sits at n + i, behind the columns. Rows without a slack have no pair
        // to keep nonnegative.
        if (!bar_has_slack(st->sense[i])) continue;
        ratio(pt->x[n + i], it->dx[n + i], &p);
        ratio(pt->z[n + i], it->dz[n + i], &d);
        w += 4;
    }
    *ap = p;
    *ad = d;
    *work_count += w + (c1 > c0 ? c1 - c0 : 0) + (r1 > r0 ? r1 - r0 : 0);
}

// Gives the first-order change of the complementarity per unit of the longer step, with the other
// side held at its present value. The caller uses only the sign of the total over all slices.
double bar_hsd_cross_term_slice(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it,
                                std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double ap,
                                double ad, std::int64_t* work_count) {
    if (ap == ad) return 0.0;
    const std::int64_t n = st->cols;
    const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    double m = 0.0;
    std::int64_t w = 2 * (c1 > c0 ? c1 - c0 : 0) + 2 * (r1 > r0 ? r1 - r0 : 0);
    if (ap > ad) {
        for (std::int64_t j = c0; j < c1; ++j) m += pt->z[j] * it->dx[j];
        for (std::int64_t i = r0; i < r1; ++i) m += pt->z[n + i] * it->dx[n + i];
        if (upper)
            for (std::int64_t j = c0; j < c1; ++j)
                if (bar_upper_finite(st->ub[j])) m += pt->w[j] * it->ds[j];
        // Completes z dx to z (dx - dtau l), the change of the distance to the bound. With z = 2,
        // dx = -1, l = 1 and dtau = 0.5 the column gives -2 - 1 = -3. Infinite bounds stay out of
        // the sum.
        if (lower) {
            double s = 0.0;
            for (std::int64_t j = c0; j < c1; ++j)
                if (bar_lower_finite(st->lb[j])) s += pt->z[j] * st->lb[j];
            m -= it->dtau * s;
        }
    } else {
        // The mirror case, the dual step being longer: the distances x - tau l and s are held and
        // multiplied by dz and dw.
        for (std::int64_t j = c0; j < c1; ++j) m += pt->x[j] * it->dz[j];
        for (std::int64_t i = r0; i < r1; ++i) m += pt->x[n + i] * it->dz[n + i];
        if (lower) {
            double s = 0.0;
            for (std::int64_t j = c0; j < c1; ++j)
                if (bar_lower_finite(st->lb[j])) s += st->lb[j] * it->dz[j];
            m -= pt->tau * s;
        }
        if (upper)
            for (std::int64_t j = c0; j < c1; ++j)
                if (bar_upper_finite(st->ub[j])) m += pt->s[j] * it->dw[j];
    }
    if (upper) w += 2 * (c1 > c0 ? c1 - c0 : 0);
    if (lower) w += 2 * (c1 > c0 ? c1 - c0 : 0);
    *work_count += w;
    return m;
}

// The order matters: ratio test, then the tau and kappa limits, then the equalisation, which
// compares the limited steps. A nonzero return leaves the outputs and the stored steps unwritten.
int bar_step_lengths(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_point* pt,
                     barrier_iter_data* it, double* ap_out, double* ad_out) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    const bool sliced = slices_pay(st, parts);
    const u64 p = static_cast<u64>(parts);
    double ap = kLongestStep, ad = kLongestStep;
    bool done = false;
    if (sliced) {
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0.0, 0.0}, 0};
        const int status = bar_run_parts(env, work, &a, ratio_part);
        if (status == 0) {
            const chol_thread_rec* rec = work->factor->numeric;
            u64 sum = 0;
            for (int q = 0; q < parts; ++q) {
                ap = std::fmin(ap, rec[q].dscratch[0]);
                ad = std::fmin(ad, rec[q].dscratch[1]);
                sum += bar_units(rec[q].kernel_work);
            }
            // Charges the average work of a part plus an overhead that grows with the parts: 1000
            // units over 4 parts cost 250 + 9 = 259.
            clk_charge(counter, sum / p + 2 * p + 1);
            done = true;
        } else if (status != kErrNotEnoughThreads) {
            return status;
        }
    }
    // Also reached when too few threads were available; ap and ad still hold their starting value
    // then, so the serial pass starts afresh.
    if (!done) {
        std::int64_t w = 0;
        bar_ratio_test_slice(st, pt, it, 0, st->cols, 0, st->rows, &ap, &ad, &w);
        clk_charge(counter, bar_units(w));
    }
    if (it->selfdual != 0) {
        // There is one tau for both sides, so its limit caps both steps: tau = 1 with dtau = -4
        // gives 0.25. If that is below both, they come out equal and the cross term is skipped.
        if (it->dtau < 0.0) {
            const double lim = pt->tau / -it->dtau;
            ap = std::fmin(ap, lim);
            ad = std::fmin(ad, lim);
        }
        if (it->dkappa < 0.0) {
            const double lim = pt->kappa / -it->dkappa;
            ap = std::fmin(ap, lim);
            ad = std::fmin(ad, lim);
        }
        if (ap != ad) {
            double m = 0.0;
            bool summed = false;
            if (sliced) {
                bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {ap, ad}, 0};
                const int status = bar_run_parts(env, work, &a, cross_part);
                if (status == 0) {
                    const chol_thread_rec* rec = work->factor->numeric;
                    u64 sum = 0;
                    for (int q = 0; q < parts; ++q) {
                        // Parts are added in index order, so the rounding does not depend on which
                        // thread finishes first.
                        m += rec[q].dscratch[0];
                        sum += bar_units(rec[q].kernel_work);
                    }
                    clk_charge(counter, sum / p + 2 * p + 1);
                    summed = true;
                } else if (status != kErrNotEnoughThreads) {
                    return status;
                }
            }
            if (!summed) {
                std::int64_t w = 0;
                m = bar_hsd_cross_term_slice(st, pt, it, 0, st->cols, 0, st->rows, ap, ad, &w);
                clk_charge(counter, bar_units(w));
            }
            // The longer step would raise the complementarity: both take
            // the shorter one.
            if (m > 0.0) {
                if (ap > ad) {
                    ap = ad;
                } else {
                    ad = ap;
                }
            }
        }
    }
    // With a quadratic objective the dual residual contains Qx, so it shrinks in proportion only
    // if the primal and dual sides move by the same step.
    if (st->qdiag != nullptr) ap = ad = std::fmin(ap, ad);
    it->alpha_p = ap;
    it->alpha_d = ad;
    *ap_out = ap;
    *ad_out = ad;
    return 0;
}

}  // namespace zelmo
