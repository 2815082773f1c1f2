// Lifting of complementarity pairs whose product fell far below the
// average: one side of the pair is raised toward the value that would put
// the product at the average, paid for by the residual of its equation
// plus a small allowance, and the residual takes the same change so the
// point stays consistent with it. Four passes, each spending its own
// residual: duals (rd), row slacks (rp), columns (rp and ru), upper slacks
// (ru).
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/numeric.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kMinAllowance = 1e-7;

// Granted raise for residual r: r + a when r pays (r > 0), else a alone,
// never beyond the wanted raise g.
double grant(double r, double a, double g) { return r > 0.0 ? std::fmin(r + a, g) : std::fmin(a, g); }

double allowance(double norm, double pairs) { return std::fmax(kMinAllowance, norm / pairs); }

}  // namespace

double bar_lift_duals_slice(const barrier_state* st, barrier_point* pt, barrier_iter_data* it, std::int64_t c0,
                            std::int64_t c1, std::int64_t r0, std::int64_t r1, double a, double mu) {
    const std::int64_t n = st->cols;
    auto lift = [&](double p, double* d, double other_ok, double r, double* res, double sign) {
        if (!(0.01 * mu > p * *d) || !(other_ok > 0.0)) return;
        const double g = mu / p - *d;
        const double h = grant(sign * r, a, g);
        if (h > 0.5 * *d) {
            *d += h;
            *res -= sign * h;
        }
    };
    for (std::int64_t j = c0; j < c1; ++j)
        if (bar_lower_finite(st->lb[j])) {
            const double p = pt->x[j] - st->lb[j];
            lift(p, &pt->z[j], p, it->rd[j], &it->rd[j], 1.0);
        }
    for (std::int64_t i = r0; i < r1; ++i)
        if (bar_has_slack(st->sense[i])) {
            const std::int64_t k = n + i;
            lift(pt->x[k], &pt->z[k], pt->x[k], it->rd[k], &it->rd[k], 1.0);
        }
    if (pt->w != nullptr)
        for (std::int64_t j = c0; j < c1; ++j)
            if (bar_upper_finite(st->ub[j])) {
                // The upper dual enters the dual row with the other sign: a
                // negative residual pays for its raise.
                lift(pt->s[j], &pt->w[j], pt->s[j], it->rd[j], &it->rd[j], -1.0);
            }
    return bar_slice_norm1(it->rp, r0, r1);
}

double bar_lift_row_slacks_slice(const barrier_state* st, barrier_point* pt, barrier_iter_data* it,
                                 std::int64_t r0, std::int64_t r1, double a, double mu) {
    const std::int64_t n = st->cols;
    for (std::int64_t i = r0; i < r1; ++i) {
        if (!bar_has_slack(st->sense[i])) continue;
        const std::int64_t k = n + i;
        const double p = pt->x[k], d = pt->z[k];
        if (!(0.01 * mu > p * d) || !(d > 0.0)) continue;
        const double h = grant(it->rp[i], a, mu / d - p);
        if (h > 0.5 * p) {
            pt->x[k] += h;
            it->rp[i] += st->sense[i] == 'L' ? -h : h;
        }
    }
    return bar_slice_norm1(it->rp, r0, r1);
}

double bar_lift_columns_slice(const barrier_state* st, barrier_point* pt, barrier_iter_data* it, std::int64_t c0,
                              std::int64_t c1, double a, double mu) {
    const bool upper = pt->s != nullptr;
    for (std::int64_t j = c0; j < c1; ++j) {
        if (!bar_lower_finite(st->lb[j])) continue;
        const double p = pt->x[j] - st->lb[j], d = pt->z[j];
        if (!(0.01 * mu > p * d) || !(d > 0.0)) continue;
        double g = mu / d - p;
        // Every row the column enters bounds the raise by what its residual
        // can absorb.
        for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q) {
            const double v = st->matval[q], r = it->rp[st->matind[q]];
            g = v * r > 0.0 ? std::fmin(g, std::fabs(r) / std::fabs(v) + a) : std::fmin(g, a / std::fabs(v));
        }
        // Only a finite upper bound has an upper residual to pay from; a
        // column without one is not held to the bare allowance.
        const bool bounded = upper && it->ru != nullptr && bar_upper_finite(st->ub[j]);
        if (bounded) g = grant(it->ru[j], a, g);
        if (!(g > 0.5 * p)) continue;
        pt->x[j] += g;
        if (bounded) it->ru[j] -= g;
        for (std::int64_t q = st->matbeg[j]; q < st->matend[j]; ++q) it->rp[st->matind[q]] -= g * st->matval[q];
    }
    return upper && it->ru != nullptr ? bar_slice_norm1(it->ru, c0, c1) : 0.0;
}

namespace {

// Work units of the passes over a range, charged by the serial path as
// they are and by the parts as their mean.
u64 dual_units(std::int64_t cols, std::int64_t rows, bool upper) {
    return 6 * bar_units(cols) + 9 * bar_units(rows) + (upper ? 6 * bar_units(cols) : 0);
}
u64 row_units(std::int64_t rows) { return 5 * bar_units(rows); }
u64 upper_units(std::int64_t cols) { return 6 * bar_units(cols); }

// The part's equal shares of the columns and rows.
void shares(const chol_thread_rec* rec, const barrier_state* st, std::int64_t* c0, std::int64_t* c1,
            std::int64_t* r0, std::int64_t* r1) {
    bar_equal_share(st->cols, rec->run_threads, rec->number, c0, c1);
    bar_equal_share(st->rows, rec->run_threads, rec->number, r0, r1);
}

// A pass pays on the team when every part gets at least 100 entries.
bool parts_pay(int parts, std::int64_t entries) {
    return parts > 1 && entries >= 100 * static_cast<std::int64_t>(parts);
}

// Runs body in parts and charges the mean of their units; false when the
// team could not take the parts, and the caller runs the serial body. A
// lift has no status to hand on, so a busy team is no different.
bool run_in_parts(zlmenv* env, barrier_work* work, double a, double mu, void (*body)(chol_thread_rec*),
                  detclock* counter) {
    bar_part_args args{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {a, mu}, 0};
    if (bar_run_parts(env, work, &args, body) != 0) return false;
    const chol_thread_rec* rec = work->factor->numeric;
    const int parts = rec[0].threads;
    u64 sum = 0;
    for (int q = 0; q < parts; ++q) sum += bar_units(rec[q].kernel_work);
    const u64 p = static_cast<u64>(parts);
    clk_charge(counter, sum / p + 2 * p + 1);
    return true;
}

// The upper-slack pass over columns [c0, c1).
void upper_slacks_slice(const barrier_state* st, barrier_point* pt, barrier_iter_data* it, std::int64_t c0,
                        std::int64_t c1, double a, double mu) {
    for (std::int64_t j = c0; j < c1; ++j) {
        if (!bar_upper_finite(st->ub[j])) continue;
        const double p = pt->s[j], d = pt->w[j];
        if (!(0.01 * mu > p * d) || !(d > 0.0)) continue;
        const double h = grant(it->ru[j], a, mu / d - p);
        if (h > 0.5 * p) {
            pt->s[j] += h;
            it->ru[j] -= h;
        }
    }
}

void lift_duals_part(chol_thread_rec* rec) {
    const bar_part_args* args = bar_part_args_of(rec);
    const barrier_work* w = args->work;
    std::int64_t c0, c1, r0, r1;
    shares(rec, w->state, &c0, &c1, &r0, &r1);
    bar_lift_duals_slice(w->state, w->point, w->iter_data, c0, c1, r0, r1, args->scalar[0], args->scalar[1]);
    rec->kernel_work = static_cast<std::int64_t>(dual_units(c1 - c0, r1 - r0, w->point->w != nullptr));
}

void lift_row_slacks_part(chol_thread_rec* rec) {
    const bar_part_args* args = bar_part_args_of(rec);
    const barrier_work* w = args->work;
    std::int64_t c0, c1, r0, r1;
    shares(rec, w->state, &c0, &c1, &r0, &r1);
    bar_lift_row_slacks_slice(w->state, w->point, w->iter_data, r0, r1, args->scalar[0], args->scalar[1]);
    rec->kernel_work = static_cast<std::int64_t>(row_units(r1 - r0));
}

void lift_upper_slacks_part(chol_thread_rec* rec) {
    const bar_part_args* args = bar_part_args_of(rec);
    const barrier_work* w = args->work;
    std::int64_t c0, c1, r0, r1;
    shares(rec, w->state, &c0, &c1, &r0, &r1);
    upper_slacks_slice(w->state, w->point, w->iter_data, c0, c1, args->scalar[0], args->scalar[1]);
    rec->kernel_work = static_cast<std::int64_t>(upper_units(c1 - c0));
}

}  // namespace

void bar_lift_small_pairs(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    if (st->pairs <= 0) return;
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    const int parts = bar_part_count(work);
    const double pairs = static_cast<double>(st->pairs);
    const double mu = bar_step_complementarity(work, counter, 0.0, 0.0) / pairs;
    // Every pass changes only its own entries, so the parts give the serial
    // values whatever their count. The norm each pass hands on is summed
    // over the whole vector in index order rather than from the parts'
    // sums: the allowances, and with them every raise, then keep the same
    // bits at every part count.
    const double a1 = allowance(bar_norm1(it->rd, nm, counter), pairs);
    double rp1;
    if (parts_pay(parts, nm) && run_in_parts(env, work, a1, mu, lift_duals_part, counter)) {
        rp1 = bar_slice_norm1(it->rp, 0, m);
        clk_charge(counter, bar_units(m));
    } else {
        rp1 = bar_lift_duals_slice(st, pt, it, 0, n, 0, m, a1, mu);
        clk_charge(counter, dual_units(n, m, pt->w != nullptr));
    }
    const double a2 = allowance(rp1, pairs);
    double rp2;
    if (parts_pay(parts, m) && run_in_parts(env, work, a2, mu, lift_row_slacks_part, counter)) {
        rp2 = bar_slice_norm1(it->rp, 0, m);
        clk_charge(counter, bar_units(m));
    } else {
        rp2 = bar_lift_row_slacks_slice(st, pt, it, 0, m, a2, mu);
        clk_charge(counter, row_units(m));
    }
    // A column's raise moves the residual of every row it enters: the
    // column pass stays serial so that no two parts write one row.
    const double a3 = allowance(rp2, pairs);
    const double ru3 = bar_lift_columns_slice(st, pt, it, 0, n, a3, mu);
    clk_charge(counter, 6 * bar_units(n) + 2 * bar_units(st->nnz));
    if (pt->s != nullptr && it->ru != nullptr) {
        const double a4 = allowance(ru3, pairs);
        if (!(parts_pay(parts, n) && run_in_parts(env, work, a4, mu, lift_upper_slacks_part, counter))) {
            upper_slacks_slice(st, pt, it, 0, n, a4, mu);
            clk_charge(counter, upper_units(n));
        }
    }
}

}  // namespace zelmo
