// The direction of one correction: the normal-equations right-hand side
// from fvec, the solve, the primal direction with the split dense columns'
// entries, the dual directions and, in the self-dual form, the step of tau
// with which the direction is combined with the second direction.
#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

bool has_upper(const barrier_state* st) { return (st->boundflags & kBarHasUpper) != 0; }
bool has_lower(const barrier_state* st) { return (st->boundflags & kBarNonzeroLower) != 0; }

// The self-dual passes run in parts only when each part gets a hundred
// entries of columns and rows.
bool in_parts(const barrier_work* work, int parts) {
    const barrier_state* st = work->state;
    // The sum is widened before the addition, so it cannot overflow 32 bits. With 8 parts the pass
    // is divided from 800 entries up; 799 run serially.
    return parts > 1 && static_cast<std::int64_t>(st->cols) + st->rows >= 100 * static_cast<std::int64_t>(parts);
}

u64 combine_units(const barrier_state* st, std::int64_t cols, std::int64_t rows, std::int64_t open,
                  std::int64_t finlower, std::int64_t finupper) {
    u64 units = 6 * bar_units(rows) + 3 * bar_units(open);
    units += has_lower(st) ? 3 * bar_units(cols) + 4 * bar_units(finlower) : 6 * bar_units(cols);
    if (has_upper(st)) units += bar_units(cols) + 4 * bar_units(finupper);
    return units;
}

}  // namespace

// Handles one range of columns and rows. Work is added to *count, not stored, so the caller must
// have set it beforehand.
void bar_selfdual_combine_range(const barrier_state* st, const barrier_point* pt, barrier_iter_data* it,
                                std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1, double t,
                                std::int64_t* count) {
    std::int64_t ignored = 0;
    bar_hsd_combine(st, pt, it, t, c0, c1, r0, r1, &ignored);
    std::int64_t open = 0, fl = 0, fu = 0;
    for (std::int64_t i = r0; i < r1; ++i) open += bar_has_slack(st->sense[i]) ? 1 : 0;
    for (std::int64_t j = c0; j < c1; ++j) {
        fl += bar_lower_finite(st->lb[j]) ? 1 : 0;
        fu += bar_upper_finite(st->ub[j]) ? 1 : 0;
    }
    *count += static_cast<std::int64_t>(combine_units(st, c1 - c0, r1 - r0, open, fl, fu));
}

// t is signed: bar_solve_direction passes dtau to mix in the second direction, and the refinement
// passes -dtau to take it out before it measures residuals.
int bar_selfdual_combine(zlmenv* env, barrier_work* work, double t) {
    const barrier_state* st = work->state;
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    if (in_parts(work, parts)) {
        chol_thread_rec* rec = work->factor->numeric;
        // bar_selfdual_dtau gets its partial sums back in this same dscratch slot, so t has to be
        // written afresh before each run.
        for (int p = 0; p < parts; ++p) rec[p].dscratch[0] = t;
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {t, 0.0}, 0};
        const int status = bar_run_parts(env, work, &a, bar_hsd_combine_part);
        if (status == 0) {
            u64 sum = 0;
            for (int p = 0; p < parts; ++p) sum += bar_units(rec[p].kernel_work);
            const u64 pp = static_cast<u64>(parts);
            // A parallel run is charged the mean work per part plus a small overhead: 4 parts with
            // 4000 units in total cost 4 + 1000 + 1 = 1005.
            clk_charge(counter, pp + sum / pp + 1);
            return 0;
        }
        // 9031: no team to run the parts on; the serial pass gives the
        // same values, the updates being entrywise.
        if (status != kErrNotEnoughThreads) return status;
    }
    std::int64_t ignored = 0;
    bar_hsd_combine(st, work->point, work->iter_data, t, 0, st->cols, 0, st->rows, &ignored);
    clk_charge(counter, combine_units(st, st->cols, st->rows, st->openrows, st->finlower, st->finupper));
    return 0;
}

// Finds dtau as num / den, then dkappa from it. The run with number 0 stores dtau_pred and
// dkappa_pred, which runs with another number read, so it has to come first. tau is a divisor
// throughout and must not be zero.
int bar_selfdual_dtau(zlmenv* env, barrier_work* work, std::int64_t number, double mu) {
    const barrier_state* st = work->state;
    const barrier_point* pt = work->point;
    barrier_iter_data* it = work->iter_data;
    detclock* counter = bar_counter(env);
    const double tau = pt->tau, kappa = pt->kappa;
    double o = pt->gap * tau;
    if (number != 0) {
        const double k = mu / tau - it->dtau_pred * it->dkappa_pred / tau;
        if (it->infeas_reduce != 0) {
            // With gamma 0 this equals gap * tau + k, the value of the other branch. With gap *
            // tau 3, kappa 1 and gamma 0.25 it is 4 * 0.75 - 1 = 2, plus k.
            o = (pt->gap * tau + kappa) * (1.0 - it->gamma) - kappa + k;
        } else {
            o += k;
        }
    }
    double den = kappa / tau, num = o;
    const int parts = bar_part_count(work);
    bool done = false;
    if (in_parts(work, parts)) {
        bar_part_args a{work, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0.0, 0.0}, 0};
        const int status = bar_run_parts(env, work, &a, bar_hsd_sums_part);
        if (status != 0 && status != kErrNotEnoughThreads) return status;
        if (status == 0) {
            // Two interleaved running sums over the parts, so the result
            // depends on the part count only, never on timing.
            const chol_thread_rec* rec = work->factor->numeric;
            double den_odd = 0.0, num_odd = 0.0;
            int p = 0;
            // With 5 parts, parts 0 and 2 go to the first sum and parts 1 and 3 to the odd one;
            // the odd sum is then added, and part 4 last. Another order could change the last bits
            // of the result.
            for (; p + 1 < parts; p += 2) {
                den += rec[p].dscratch[0];
                num += rec[p].dscratch[1];
                den_odd += rec[p + 1].dscratch[0];
                num_odd += rec[p + 1].dscratch[1];
            }
            den += den_odd;
            num += num_odd;
            if (p < parts) {
                den += rec[p].dscratch[0];
                num += rec[p].dscratch[1];
            }
            u64 sum = 0;
            for (int q = 0; q < parts; ++q) sum += bar_units(rec[q].kernel_work);
            const u64 pp = static_cast<u64>(parts);
            clk_charge(counter, 2 * pp + sum / pp + 1);
            done = true;
        }
    }
    if (!done) {
        // Reached for small problems, a single part or no team. Unlike the entrywise combine, a
        // sum taken in one sweep can round differently from the sum over parts.
        double h = 0.0, v = 0.0;
        std::int64_t ignored = 0;
        bar_hsd_sums(st, pt, it, 0, st->cols, 0, st->rows, &h, &v, &ignored);
        den += h;
        num += v;
        const u64 un = bar_units(st->cols);
        u64 units = 4 * (un + bar_units(st->rows));
        if (has_upper(st)) units += 2 * un + 4 * bar_units(st->finupper);
        if (has_lower(st)) units += 2 * un + 4 * bar_units(st->finlower);
        clk_charge(counter, units);
    }
    // An exactly singular tau equation leaves tau where it is; a NaN
    // denominator is passed on for the step to meet.
    it->dtau = den == 0.0 ? 0.0 : num / den;
    if (number == 0) {
        // Solves kappa * dtau + tau * dkappa = -tau * kappa. With tau 2, kappa 1 and dtau 0.5 it
        // gives -2.5 / 2 = -1.25, and 0.5 - 2.5 = -2 agrees.
        it->dkappa = (-(tau + it->dtau) * kappa) / tau;
        it->dtau_pred = it->dtau;
        it->dkappa_pred = it->dkappa;
    } else {
        // The same relation, with mu less the stored product added on the right.
        it->dkappa = (-(tau + it->dtau) * kappa + mu - it->dtau_pred * it->dkappa_pred) / tau;
    }
    return 0;
}

// Each step feeds the next: dy gives dx, the pair gives dz, dtau follows from these, and dt comes
// last, after the combination. An error returns at once and leaves the direction half built.
int bar_solve_direction(zlmenv* env, barrier_work* work, std::int64_t number, double mu) {
    const barrier_state* st = work->state;
    barrier_iter_data* it = work->iter_data;
    const bar_dense_split* dense = work->dense;
    const bool split = dense != nullptr && dense->handling == 1;
    const std::int64_t m = st->rows;
    detclock* counter = bar_counter(env);
    // The row residuals are added where the product writes its rows.
    int status = split ? bar_mat_times_masked_plus(env, work, it->rhs, it->fvec, dense->mark, it->rp)
                       : bar_mat_times_plus(env, work, it->rhs, it->fvec, it->rp);
    if (status != 0) return status;
    if (split) {
        for (std::int32_t k = 0; k < dense->split_count; ++k) {
            const std::int32_t c = dense->split_list[k];
            // Dividing dx = theta * A'dy - fvec by theta gives A'dy - dx / theta = fvec / theta,
            // the extra row of a split column with its dx as the unknown. The theta of a split
            // column must not be zero.
            it->rhs[m + k] = it->fvec[c] / it->theta[c];
        }
        clk_charge(counter, 4 * bar_units(dense->split_count));
    }
    status = bar_factor_solve(env, work, it->dy, it->rhs);
    if (status != 0) return status;
    status = bar_recover_dx(env, work, st, it, it->fvec, it->dx, it->dy);
    if (status != 0) return status;
    if (split) {
        // bar_recover_dx has just written dx; the solved values now replace the entries of the
        // split columns, and have to be in place before dz is formed.
        for (std::int32_t k = 0; k < dense->split_count; ++k) it->dx[dense->split_list[k]] = it->dy[m + k];
        clk_charge(counter, 3 * bar_units(dense->split_count));
    }
    status = bar_recover_dz(env, work, st, work->point, it, number != 0 ? 1 : 0, mu);
    if (status != 0) return status;
    if (it->selfdual != 0) {
        status = bar_selfdual_dtau(env, work, number, mu);
        if (status == 0) status = bar_selfdual_combine(env, work, it->dtau);
        if (status != 0) return status;
    }
    bar_recover_dt(env, st, it, counter);
    return 0;
}

}  // namespace zelmo
