// Central corrections: the products a slightly longer step would give are
// predicted, and every pair whose product would leave the band [0.1, 10]
// times their average gets a term in the correction's right-hand side that
// pulls it back. The terms add up in corr and corr_u over the corrections
// of an iteration; fvec takes the scaled change.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Calls fn(p, dp, d, dd, kind, index) for every pair over the ranges: kind
// 0 a lower pair of a column, 1 an upper pair, 2 a row pair (index n + i).
template <class Fn>
void each_pair(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it, std::int64_t c0,
               std::int64_t c1, std::int64_t r0, std::int64_t r1, Fn fn) {
    const std::int64_t n = st->cols;
    const double tau = pt->tau, dtau = it->dtau;
    for (std::int64_t j = c0; j < c1; ++j) {
        const double l = st->lb[j];
        if (bar_lower_finite(l)) fn(pt->x[j] - tau * l, it->dx[j] - l * dtau, pt->z[j], it->dz[j], 0, j);
    }
    if ((st->boundflags & kBarHasUpper) != 0) {
        for (std::int64_t j = c0; j < c1; ++j) {
            const double u = st->ub[j];
            if (bar_upper_finite(u)) fn(pt->s[j], it->ru[j] - it->dx[j] + u * dtau, pt->w[j], it->dw[j], 1, j);
        }
    }
    for (std::int64_t i = r0; i < r1; ++i)
        if (bar_has_slack(st->sense[i])) fn(pt->x[n + i], it->dx[n + i], pt->z[n + i], it->dz[n + i], 2, n + i);
}

std::int64_t range_units(std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, int per_entry) {
    return per_entry * ((c1 > c0 ? c1 - c0 : 0) * 2 + (r1 > r0 ? r1 - r0 : 0));
}

// Step 2 over the ranges: the sum of the predicted products and their count.
void trial_gap(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it, std::int64_t c0,
               std::int64_t c1, std::int64_t r0, std::int64_t r1, double ap, double ad, double* sum,
               std::int64_t* count) {
    double s = 0.0;
    std::int64_t k = 0;
    each_pair(st, pt, it, c0, c1, r0, r1, [&](double p, double dp, double d, double dd, int, std::int64_t) {
        s += (p + ap * dp) * (d + ad * dd);
        ++k;
    });
    *sum = s;
    *count = k;
}

void bar_trial_gap_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(w->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    std::int64_t k = 0;
    trial_gap(w->state, w->point, w->iter_data, c0, c1, r0, r1, a->scalar[0], a->scalar[1], &rec->dscratch[0], &k);
    rec->dscratch[1] = static_cast<double>(k);
    rec->kernel_work = range_units(c0, c1, r0, r1, 5);
}

void bar_center_correct_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(w->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    // The target and the band come in the argument block (sub).
    std::int64_t k = 0;
    double sum = 0.0;
    bar_center_correct_slice(w->state, w->point, w->iter_data, c0, c1, r0, r1, a->sub[0], a->scalar[0],
                             a->scalar[1], a->sub[1], a->sub[2], &sum, &k, nullptr);
    rec->dscratch[0] = sum;
    rec->dscratch[1] = static_cast<double>(k);
    rec->kernel_work = range_units(c0, c1, r0, r1, 6);
}

}  // namespace

void bar_center_correct_slice(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it,
                              std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double mu,
                              double ap, double ad, double lo, double hi, double* sum, std::int64_t* count,
                              detclock* counter) {
    std::int64_t k = 0;
    double s = 0.0;
    each_pair(st, pt, it, c0, c1, r0, r1, [&](double p, double dp, double d, double dd, int kind, std::int64_t q) {
        const double v = (p + ap * dp) * (d + ad * dd);
        double delta;
        if (v < lo) {
            delta = lo - v;
        } else if (v > hi) {
            // Never ask a product to come down by more than the band's top.
            delta = std::fmax(-hi, hi - v);
        } else {
            return;
        }
        if (delta == 0.0) return;
        double* acc = kind == 1 ? &it->corr_u[q] : &it->corr[q];
        // The increment never takes the pair's dual below zero at target mu.
        const double inc = std::fmax(-(mu / p + d + *acc), delta / p);
        *acc += inc;
        it->fvec[q] += kind == 1 ? it->theta[q] * inc : -it->theta[q] * inc;
        s += inc;
        ++k;
    });
    *sum = s;
    *count = k;
    if (counter != nullptr) clk_charge(counter, bar_units(range_units(c0, c1, r0, r1, 6)));
}

void bar_center_correct(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_point* pt,
                        barrier_iter_data* it, std::int64_t* out_count, double mu, double alpha_p, double alpha_d) {
    detclock* counter = bar_counter(env);
    const double ap = std::fmin(1.2 * alpha_p + 0.1, 1.0);
    const double ad = std::fmin(1.2 * alpha_d + 0.1, 1.0);
    const std::int64_t n = st->cols, m = st->rows;
    const int parts = bar_part_count(work);
    const bool sliced = parts > 1 && n + m >= 100 * static_cast<std::int64_t>(parts);
    chol_thread_rec* rec = sliced ? work->factor->numeric : nullptr;
    auto charge_parts = [&]() {
        u64 total = 0;
        for (int p = 0; p < parts; ++p) total += bar_units(rec[p].kernel_work);
        clk_charge(counter, total / static_cast<u64>(parts));
    };
    bar_part_args args{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {ap, ad}, 0};
    // Step 2: the predicted products.
    double sum = 0.0;
    std::int64_t pairs = 0;
    bool done = false;
    if (sliced) {
        const int status = bar_run_parts(env, work, &args, bar_trial_gap_part);
        if (status == 0) {
            for (int p = 0; p < parts; ++p) {
                sum += rec[p].dscratch[0];
                pairs += static_cast<std::int64_t>(rec[p].dscratch[1]);
            }
            charge_parts();
            done = true;
        }
    }
    if (!done) {
        trial_gap(st, pt, it, 0, n, 0, m, ap, ad, &sum, &pairs);
        clk_charge(counter, bar_units(range_units(0, n, 0, m, 5)));
    }
    // Step 3: the band around the predicted average.
    double lo = 0.0, hi = 0.0;
    if (pairs > 0) {
        double avg = sum / static_cast<double>(pairs);
        if (avg < 0.0) avg = mu / static_cast<double>(pairs);
        lo = 0.1 * avg;
        hi = 10.0 * avg;
    }
    // Step 4: the corrections.
    std::int64_t corrected = 0;
    done = false;
    if (sliced) {
        const double band[3] = {mu, lo, hi};
        args.sub = band;
        const int status = bar_run_parts(env, work, &args, bar_center_correct_part);
        if (status == 0) {
            for (int p = 0; p < parts; ++p) corrected += static_cast<std::int64_t>(rec[p].dscratch[1]);
            charge_parts();
            done = true;
        }
    }
    if (!done) {
        double ignored = 0.0;
        bar_center_correct_slice(st, pt, it, 0, n, 0, m, mu, ap, ad, lo, hi, &ignored, &corrected, counter);
    }
    *out_count = corrected;
}

}  // namespace zelmo
