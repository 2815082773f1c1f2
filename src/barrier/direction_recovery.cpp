// Recovery of the full search direction once the normal equations gave the
// row direction: the primal direction from it, the upper-slack direction
// from that, and the dual directions from the primal one and the
// complementarity target. Serial or in slices on the factor's records.
#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/mat_gather.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// dx = theta [A S]' dy - sub over the columns [c0, c1) and the slack
// entries of rows [r0, r1), each entry formed and finished in one visit
// (the bits of the product followed by a pass of the scaling).
// In parts the gathers prefetch (see mat_gather.hpp).
template <bool Prefetch = false>
void dx_slice(const barrier_state* st, const barrier_iter_data* it, const double* sub, double* out, const double* in,
              std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1) {
    const std::int64_t n = st->cols;
    const double* theta = it->theta;
    const std::int64_t ahead = Prefetch ? bar_column_ahead(st, c0, c1) : 0;
    for (std::int64_t j = c0; j < c1; ++j) {
        if constexpr (Prefetch) {
            if (j + ahead < c1) bar_column_prefetch(st, j + ahead, in);
        }
        out[j] = theta[j] * bar_column_entry(st, j, in) - sub[j];
    }
    for (std::int64_t i = r0; i < r1; ++i)
        out[n + i] = theta[n + i] * bar_slack_entry(st->sense[i], in[i]) - sub[n + i];
}

void dx_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_work* w = a->work;
    std::int64_t r0, r1;
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    dx_slice<true>(w->state, w->iter_data, a->sub, a->out, a->in, rec->col_first, rec->col_end, r0, r1);
}

// Steps 1 to 4 of the dual directions over one block; returns its work.
std::int64_t dz_slice(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, int mode, double mu,
                      std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1) {
    const std::int64_t n = st->cols;
    const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    const double tau = pt->tau;
    double* dz = it->dz;
    double* dw = it->dw;
    const double* dx = it->dx;
    std::int64_t work = 0;
    // Each column's dz and dw in one visit, so dx and the bounds are read
    // once.
    for (std::int64_t j = c0; j < c1; ++j) {
        if (!lower || bar_lower_finite(st->lb[j])) {
            const double d = lower ? pt->x[j] - tau * st->lb[j] : pt->x[j];
            const double start = mode != 0 ? mu / d + it->corr[j] : 0.0;
            dz[j] = start - (pt->z[j] + dx[j] * pt->z[j] / d);
            work += 6;
        } else {
            dz[j] = 0.0;
            work += 1;
        }
        if (!upper) continue;
        if (bar_upper_finite(st->ub[j])) {
            const double t = pt->s[j];
            const double start = mode != 0 ? mu / t + it->corr_u[j] : 0.0;
            dw[j] = (dx[j] - it->ru[j]) * pt->w[j] / t - pt->w[j] + start;
            work += 6;
        } else {
            dw[j] = 0.0;
            work += 1;
        }
    }
    for (std::int64_t i = r0; i < r1; ++i) {
        const std::int64_t k = n + i;
        if (!bar_has_slack(st->sense[i])) {
            dz[k] = 0.0;
            work += 1;
            continue;
        }
        const double start = mode != 0 ? mu / pt->x[k] + it->corr[k] : 0.0;
        dz[k] = start - (pt->z[k] + dx[k] * pt->z[k] / pt->x[k]);
        work += 6;
    }
    return work;
}

void dz_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    barrier_work* w = a->work;
    std::int64_t c0, c1, r0, r1;
    bar_equal_share(w->state->cols, rec->run_threads, rec->number, &c0, &c1);
    bar_equal_share(w->state->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->kernel_work = dz_slice(w->state, w->point, w->iter_data, a->mode, a->scalar[0], c0, c1, r0, r1);
}

}  // namespace

int bar_recover_dx(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_iter_data* it,
                   const double* sub, double* out, const double* in) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    const u64 n = bar_units(st->cols), m = bar_units(st->rows), nnz = bar_units(st->nnz);
    if (parts > 1 && st->nnz >= 100 * static_cast<std::int64_t>(parts)) {
        bar_part_args a{work, in, out, nullptr, nullptr, nullptr, sub, {0.0, 0.0}, 0};
        const int status = bar_run_parts(env, work, &a, dx_part);
        if (status == 0) {
            const u64 p = static_cast<u64>(parts);
            clk_charge(counter, (3 * n + 3 * m) / p + (2 * (nnz + m) + 4 * n) / p + 8 * p);
            return 0;
        }
        if (status != kErrNotEnoughThreads) return status;
    }
    dx_slice(st, it, sub, out, in, 0, st->cols, 0, st->rows);
    clk_charge(counter, 3 * n + 3 * m + 2 * (nnz + m) + 4 * n);
    return 0;
}

void bar_recover_dt(zlmenv* env, const barrier_state* st, barrier_iter_data* it, detclock* counter) {
    if (it->ds == nullptr) return;
    // Entrywise, so any cut gives the serial bits; each slice counts its
    // finite bounds for the charge.
    std::int64_t finite[kBarMaxSlices] = {};
    auto slice = [&](int sl, int k) {
        std::int64_t c0, c1;
        bar_equal_share(st->cols, k, sl, &c0, &c1);
        std::int64_t count = 0;
        for (std::int64_t j = c0; j < c1; ++j) {
            if (bar_upper_finite(st->ub[j])) {
                it->ds[j] = it->ru[j] - it->dx[j] + st->ub[j] * it->dtau;
                ++count;
            } else {
                it->ds[j] = 0.0;
            }
        }
        finite[sl] = count;
    };
    const int ran = bar_run_slices(env, bar_slice_count(env, st->cols), slice);
    std::int64_t count = 0;
    for (int q = 0; q < ran; ++q) count += finite[q];
    clk_charge(counter, bar_slice_units(bar_units(st->cols) + 3 * bar_units(count), ran));
}

void bar_recover_dt(const barrier_state* st, barrier_iter_data* it, detclock* counter) {
    bar_recover_dt(nullptr, st, it, counter);
}

int bar_recover_dz(zlmenv* env, barrier_work* work, const barrier_state* st, const barrier_point* pt,
                   barrier_iter_data* it, int mode, double mu) {
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    if (parts > 1 && static_cast<std::int64_t>(st->cols) + st->rows >= 100 * static_cast<std::int64_t>(parts)) {
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {mu, 0.0}, mode};
        const int status = bar_run_parts(env, work, &a, dz_part);
        if (status == 0) {
            const chol_thread_rec* rec = work->factor->numeric;
            u64 sum = 0;
            for (int p = 0; p < parts; ++p) sum += bar_units(rec[p].kernel_work);
            const u64 p = static_cast<u64>(parts);
            clk_charge(counter, sum / p + 2 * p + 1);
            return 0;
        }
        if (status != kErrNotEnoughThreads) return status;
    }
    clk_charge(counter, bar_units(dz_slice(st, pt, it, mode, mu, 0, st->cols, 0, st->rows)));
    return 0;
}

}  // namespace zelmo
