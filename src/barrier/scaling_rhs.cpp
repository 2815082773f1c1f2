// The diagonal scaling of the normal equations and the right-hand sides
// built from it: the predictor's scaled dual residual and row right-hand
// side, the self-dual cost vector and the first correction's term. One
// pass over the columns and rows, one charge per call; the entrywise
// passes run in slices on the team (every slice count gives the serial
// bits), the free-column rule's sums stay serial in index order.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr double kFreeDefault = 1e8;   // free-column scale when no other entry reaches 1
constexpr double kFreeCeiling = 1e37;
constexpr double kFreeHarmonic = 1e6;  // pulls the scale toward 1e6 times the harmonic mean
constexpr double kFreeFloor = 1e-6;    // smallest share of the largest free value

int bound_case(const barrier_state* st) { return st->boundflags & (kBarHasUpper | kBarNonzeroLower); }

// Scaling of a column with a finite bound, and 0 for a free column; q is
// the quadratic diagonal term added to the dual side (0 for an LP).
inline double column_theta(const barrier_state* st, const barrier_point* pt, std::int64_t j, int bc, double q) {
    const double x = pt->x[j], z = pt->z[j];
    switch (bc) {
        case 0:
            return x / (q * x + z);
        case kBarHasUpper:
            if (!bar_upper_finite(st->ub[j])) return x / (q * x + z);
            return x * pt->s[j] / ((q * x + z) * pt->s[j] + pt->w[j] * x);
        case kBarNonzeroLower:
            if (!bar_lower_finite(st->lb[j])) return 0.0;
            {
                const double d = x - pt->tau * st->lb[j];
                return d / (q * d + z);
            }
        default: {
            const bool lo = bar_lower_finite(st->lb[j]), up = bar_upper_finite(st->ub[j]);
            if (lo) {
                const double d = x - pt->tau * st->lb[j];
                if (!up) return d / (q * d + z);
                return pt->s[j] * d / ((q * d + z) * pt->s[j] + pt->w[j] * d);
            }
            if (up) return pt->s[j] / (q * pt->s[j] + pt->w[j]);
            return 0.0;
        }
    }
}

bool column_bounded(const barrier_state* st, std::int64_t j) {
    return bar_lower_finite(st->lb[j]) || bar_upper_finite(st->ub[j]);
}

// Free columns get a scale well above the others so that their directions
// are barely damped, but not so far above that the factor loses them; it
// follows their own size against the largest free value.
void free_column_rule(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, bool quadratic) {
    const std::int64_t n = st->cols, m = st->rows;
    const double* theta = it->theta;
    std::int64_t k = 0;
    double tmax = 0.0, inv = 0.0;
    auto visit = [&](double t) {
        if (t > tmax) tmax = t;
        if (t >= 1.0) {
            ++k;
            inv += 1.0 / t;
        }
    };
    for (std::int64_t j = 0; j < n; ++j)
        if (column_bounded(st, j)) visit(theta[j]);
    for (std::int64_t i = 0; i < m; ++i)
        if (bar_has_slack(st->sense[i])) visit(theta[n + i]);
    auto takes_rule = [&](std::int32_t j) { return !quadratic || st->qdiag[j] == 0.0; };
    double v = 0.0;
    for (std::int32_t f = 0; f < st->freecols; ++f) {
        const std::int32_t j = st->freelist[f];
        if (takes_rule(j)) v = std::fmax(v, std::fabs(pt->x[j]));
    }
    if (v == 0.0) v = 1.0;
    double c = kFreeDefault;
    if (k > 0) {
        c = std::fmin(kFreeCeiling, tmax);
        const double d = kFreeHarmonic / (inv / static_cast<double>(k));
        if (d <= c) c = std::sqrt(c * d);
    }
    for (std::int32_t f = 0; f < st->freecols; ++f) {
        const std::int32_t j = st->freelist[f];
        if (takes_rule(j)) it->theta[j] = (std::fmax(kFreeFloor * v, std::fabs(pt->x[j])) / v) * c;
    }
}

void row_theta(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, std::int64_t r0,
               std::int64_t r1) {
    const std::int64_t n = st->cols;
    for (std::int64_t i = r0; i < r1; ++i)
        it->theta[n + i] = bar_has_slack(st->sense[i]) ? pt->x[n + i] / pt->z[n + i] : 0.0;
}

// Primal distance of column j to its lower bound.
double lower_gap(const barrier_state* st, const barrier_point* pt, std::int64_t j) {
    return pt->x[j] - pt->tau * st->lb[j];
}

}  // namespace

namespace {

// The slice's column and row shares of a run in `slices`.
void slice_shares(const barrier_state* st, int slice, int slices, std::int64_t* c0, std::int64_t* c1,
                  std::int64_t* r0, std::int64_t* r1) {
    bar_equal_share(st->cols, slices, slice, c0, c1);
    bar_equal_share(st->rows, slices, slice, r0, r1);
}

}  // namespace

namespace {

// Column j's scale, with the quadratic diagonal when Quadratic (a
// template argument, so that each loop inlines its one form).
template <bool Quadratic>
inline double scaled_column(const barrier_state* st, const barrier_point* pt, std::int64_t j, int bc) {
    if constexpr (!Quadratic) return column_theta(st, pt, j, bc, 0.0);
    const double qj = st->qdiag[j];
    // No bound: the quadratic term alone scales the column; one without it
    // is left to the free-column rule.
    if (!column_bounded(st, j)) return qj != 0.0 ? st->objsense / qj : 0.0;
    return column_theta(st, pt, j, bc, st->objsense * qj);
}

// The scaling's charge in `slices`, the free-column rule's included.
u64 scaling_units(const barrier_state* st, bool quadratic, int slices) {
    const int bc = bound_case(st);
    const u64 un = bar_units(st->cols), fu = bar_units(st->finupper), fl = bar_units(st->finlower);
    const u64 um = bar_units(st->rows), uo = bar_units(st->openrows), uf = bar_units(st->freecols);
    u64 units = 0;
    if (!quadratic) {
        units = bc == 0 ? 3 * un : bc == kBarHasUpper ? 4 * un + 2 * fu : bc == kBarNonzeroLower ? 2 * un + 2 * fl
                                                                                              : 3 * un + 2 * (fu + fl);
    } else {
        units = bc == 0 ? 4 * un : bc == kBarHasUpper ? 5 * un + 2 * fu : bc == kBarNonzeroLower ? 3 * un + fl : 7 * un;
    }
    units = bar_slice_units(units + 2 * um + 2 * uo, slices);
    if (st->freecols > 0) units += um + uo + (quadratic ? 2 * uf + 4 * un : 3 * uf + 3 * un);
    return units;
}

// Entry j of the scaled dual residual, from column j's scale t.
inline double dual_residual_column(const barrier_state* st, const barrier_point* pt, const barrier_iter_data* it,
                                   std::int64_t j, bool upper, double t) {
    double e = bar_lower_finite(st->lb[j]) ? pt->z[j] : 0.0;
    if (upper && bar_upper_finite(st->ub[j])) e = e - pt->w[j] - pt->w[j] * it->ru[j] / pt->s[j];
    return (e + it->rd[j]) * t;
}

// The scaled dual residual's charge in `slices`.
u64 dual_residual_units(const barrier_state* st, int slices) {
    const int bc = bound_case(st);
    const u64 un = bar_units(st->cols), fu = bar_units(st->finupper), fl = bar_units(st->finlower);
    const u64 um = bar_units(st->rows);
    u64 units = bc == kBarHasUpper ? 3 * un + 3 * fu : bc == 3 ? 3 * un + fl + 4 * fu : 2 * un + fl;
    units += 2 * um + 4 * (un + um);
    return bar_slice_units(units, slices);
}

// Θ, and with fvec the scaled dual residual from each entry's new scale in
// the same visit (the bits of the scaling followed by its own pass: the
// residual reads nothing the scaling does not, but its rd and ru). The
// free-column rule sets those columns' scales after the slices, so their
// residual entries are formed again from the scales it set.
// Returns the slices that ran.
template <bool Quadratic>
int scaling(zlmenv* env, const barrier_state* st, const barrier_point* pt, barrier_iter_data* it, double* fvec) {
    constexpr bool quadratic = Quadratic;
    const int bc = bound_case(st);
    const std::int64_t n = st->cols;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    auto slice = [&](int s, int k) {
        std::int64_t c0, c1, r0, r1;
        slice_shares(st, s, k, &c0, &c1, &r0, &r1);
        if (fvec == nullptr) {
            for (std::int64_t j = c0; j < c1; ++j) it->theta[j] = scaled_column<Quadratic>(st, pt, j, bc);
            row_theta(st, pt, it, r0, r1);
            return;
        }
        // Every read of an entry comes before its writes: the vectors are
        // laid out alike, so a read after a write to another vector at the
        // same index would wait on that write's address.
        for (std::int64_t j = c0; j < c1; ++j) {
            const double t = scaled_column<Quadratic>(st, pt, j, bc);
            const double f = dual_residual_column(st, pt, it, j, upper, t);
            it->theta[j] = t;
            fvec[j] = f;
        }
        for (std::int64_t i = r0; i < r1; ++i) {
            const std::int64_t k = n + i;
            const double z = pt->z[k];
            const double t = bar_has_slack(st->sense[i]) ? pt->x[k] / z : 0.0;
            const double f = (z + it->rd[k]) * t;
            it->theta[k] = t;
            fvec[k] = f;
        }
    };
    const int ran = bar_run_slices(env, bar_slice_count(env, n + st->rows), slice);
    if (st->freecols > 0) {
        free_column_rule(st, pt, it, quadratic);
        if (fvec != nullptr)
            for (std::int32_t f = 0; f < st->freecols; ++f) {
                const std::int32_t j = st->freelist[f];
                fvec[j] = dual_residual_column(st, pt, it, j, upper, it->theta[j]);
            }
    }
    clk_charge(bar_counter(env), scaling_units(st, quadratic, ran));
    return ran;
}

}  // namespace

void bar_compute_scaling(zlmenv* env, const barrier_state* st, const barrier_point* pt, barrier_iter_data* it) {
    scaling<false>(env, st, pt, it, nullptr);
}

void bar_compute_scaling_qdiag(zlmenv* env, const barrier_state* st, const barrier_point* pt,
                               barrier_iter_data* it) {
    scaling<true>(env, st, pt, it, nullptr);
}

void bar_scaling_and_dual_residual(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    const int ran = st->qdiag != nullptr ? scaling<true>(env, st, work->point, work->iter_data, work->iter_data->fvec)
                                         : scaling<false>(env, st, work->point, work->iter_data, work->iter_data->fvec);
    // The residual's charge as its own pass would have it: in slices of the
    // factor's part count, where the team that ran the scaling's slices
    // has that many members.
    int slices = bar_slice_count(bar_part_count(work), st->cols + st->rows);
    if (ran <= 1 || slices > thr_team_thread_count(env)) slices = 1;
    clk_charge(bar_counter(env), dual_residual_units(st, slices));
}

void bar_scaled_dual_residual(zlmenv* env, barrier_work* work, double* fvec) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const barrier_iter_data* it = work->iter_data;
    const std::int64_t n = st->cols, m = st->rows;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    auto slice = [&](int s, int k) {
        std::int64_t c0, c1, r0, r1;
        slice_shares(st, s, k, &c0, &c1, &r0, &r1);
        for (std::int64_t j = c0; j < c1; ++j) fvec[j] = dual_residual_column(st, pt, it, j, upper, it->theta[j]);
        for (std::int64_t i = n + r0; i < n + r1; ++i) fvec[i] = (pt->z[i] + it->rd[i]) * it->theta[i];
    };
    const int ran = bar_run_slices(env, bar_slice_count(bar_part_count(work), n + m), slice);
    clk_charge(bar_counter(env), dual_residual_units(st, ran));
}

int bar_predictor_rhs(zlmenv* env, barrier_work* work, double* fvec, double* rhs) {
    bar_scaled_dual_residual(env, work, fvec);
    return bar_predictor_product(env, work, fvec, rhs);
}

int bar_predictor_product(zlmenv* env, barrier_work* work, const double* fvec, double* rhs) {
    const barrier_state* st = work->state;
    const barrier_iter_data* it = work->iter_data;
    const bar_dense_split* dense = work->dense;
    const bool split = dense != nullptr && dense->handling == 1;
    // The row residuals are added where the product writes its rows.
    const int status = split ? bar_mat_times_masked_plus(env, work, rhs, fvec, dense->mark, it->rp)
                             : bar_mat_times_plus(env, work, rhs, fvec, it->rp);
    if (status != 0) return status;
    if (split) {
        for (std::int32_t k = 0; k < dense->split_count; ++k) {
            const std::int32_t c = dense->split_list[k];
            rhs[st->rows + k] = fvec[c] / it->theta[c];
        }
        clk_charge(bar_counter(env), 4 * bar_units(dense->split_count));
    }
    return 0;
}

void bar_selfdual_cost_vector(zlmenv* env, barrier_work* work, double* g) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    const barrier_iter_data* it = work->iter_data;
    const std::int64_t n = st->cols, m = st->rows;
    const u64 un = bar_units(n);
    u64 units = 4 * un + bar_units(m);
    for (std::int64_t j = 0; j < n; ++j) g[j] = st->objsense > 0 ? -st->obj[j] : st->obj[j];
    if ((st->boundflags & kBarHasUpper) != 0) {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_upper_finite(st->ub[j])) g[j] += pt->w[j] * st->ub[j] / pt->s[j];
        units += un + 3 * bar_units(st->finupper);
    }
    if ((st->boundflags & kBarNonzeroLower) != 0) {
        for (std::int64_t j = 0; j < n; ++j)
            if (bar_lower_finite(st->lb[j])) g[j] += pt->z[j] * st->lb[j] / lower_gap(st, pt, j);
        units += un + 2 * bar_units(st->finlower);
    }
    for (std::int64_t j = 0; j < n; ++j) g[j] *= it->theta[j];
    for (std::int64_t i = 0; i < m; ++i) g[n + i] = 0.0;
    clk_charge(bar_counter(env), units);
}

void bar_corrector_rhs(zlmenv* env, const barrier_state* st, const barrier_point* pt, barrier_iter_data* it,
                       double mu) {
    const std::int64_t n = st->cols, m = st->rows, nm = n + m;
    const int bc = bound_case(st);
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    // Every entry of the corrector term t and of fvec comes from the same
    // entry of the inputs, in the order the passes of one operation each
    // would take: one visit per entry, in slices, with the serial bits at
    // any cut. t is used where it is formed and not kept (nothing reads
    // it after fvec took it in).
    auto slice = [&](int sl, int k) {
        std::int64_t c0, c1, r0, r1;
        slice_shares(st, sl, k, &c0, &c1, &r0, &r1);
        for (std::int64_t j = c0; j < c1; ++j) {
            const double x = pt->x[j];
            double v = 0.0;
            switch (bc) {
                case 0:
                    v = mu / x;
                    break;
                case kBarHasUpper:
                    v = bar_upper_finite(st->ub[j]) ? mu * (1.0 / x - 1.0 / pt->s[j]) : mu / x;
                    break;
                case kBarNonzeroLower:
                    v = bar_lower_finite(st->lb[j]) ? mu / lower_gap(st, pt, j) : 0.0;
                    break;
                default:
                    if (bar_lower_finite(st->lb[j])) v = mu / lower_gap(st, pt, j);
                    if (bar_upper_finite(st->ub[j])) v -= mu / pt->s[j];
                    break;
            }
            v += upper ? it->corr[j] - it->corr_u[j] : it->corr[j];
            it->fvec[j] -= it->theta[j] * v;
        }
        for (std::int64_t i = n + r0; i < n + r1; ++i) {
            double v = bar_has_slack(st->sense[i - n]) ? mu / pt->x[i] : 0.0;
            v += it->corr[i];
            it->fvec[i] -= it->theta[i] * v;
        }
    };
    const int ran = bar_run_slices(env, bar_slice_count(env, nm), slice);
    const u64 un = bar_units(n), um = bar_units(m), fu = bar_units(st->finupper), fl = bar_units(st->finlower);
    const u64 cols = bc == 0 ? 2 * un : bc == kBarHasUpper ? 3 * un + fu : bc == kBarNonzeroLower ? un + 2 * fl
                                                                                           : 2 * (un + fl + fu);
    clk_charge(bar_counter(env),
               bar_slice_units((un + um) + cols + 2 * bar_units(st->openrows) + um + (upper ? 3 * un : 2 * un) +
                                   2 * um + 3 * (un + um),
                               ran));
}

}  // namespace zelmo
