// The saved-point slots of the iteration (the best point kept for crossover,
// scaling and a later solve; a backup point the loop can return to) and the
// final push of a nearly feasible point onto its bounds.
#include <cmath>
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// Objective changes below this, relative to the objective, are free.
constexpr double kFreeMove = 1e-10;

// A null on either side skips the copy, which covers s and w in models without upper bounds. Sizes
// are not checked, so both points must have been allocated for the same dimensions.
void copy_doubles(double* to, const double* from, std::int64_t count) {
    if (to != nullptr && from != nullptr && count > 0)
        std::memcpy(to, from, sizeof(double) * static_cast<std::size_t>(count));
}

// The arrays and the figures a slot keeps (not the norms: they are
// recomputed with the next step).
void copy_point(const barrier_state* st, barrier_point* to, const barrier_point* from, detclock* counter) {
    const std::int64_t n = st->cols, m = st->rows;
    copy_doubles(to->x, from->x, n + m);
    copy_doubles(to->z, from->z, n + m);
    copy_doubles(to->y, from->y, m);
    copy_doubles(to->s, from->s, n);
    copy_doubles(to->w, from->w, n);
    to->pinf_sum = from->pinf_sum;
    to->pinf_max = from->pinf_max;
    to->pinf_rel = from->pinf_rel;
    to->prev_prel = from->prev_prel;
    to->uinf_sum = from->uinf_sum;
    to->uinf_max = from->uinf_max;
    to->dinf_sum = from->dinf_sum;
    to->dinf_max = from->dinf_max;
    to->dinf_rel = from->dinf_rel;
    to->prev_drel = from->prev_drel;
    to->compl_total = from->compl_total;
    to->primal_obj = from->primal_obj;
    to->dual_obj = from->dual_obj;
    to->gap = from->gap;
    to->stamp = from->stamp;
    to->tau = from->tau;
    to->tau_copy = from->tau_copy;
    to->kappa = from->kappa;
    clk_charge(counter, 2 * bar_units(n + m) + bar_units(m) + (from->s != nullptr ? 2 * bar_units(n) : 0));
}

}  // namespace

// Smaller is better: the result is the largest of four measures, each divided by its reference
// value, so one bad measure cannot be hidden by the others. The references must be nonzero, and
// the gap and complementarity must come from an evaluation of this same point.
double bar_point_merit(const barrier_point* pt, const barrier_iter_data* it) {
    const double tau = pt->tau;
    // Multiplying by tau brings the residuals back to the scaled form: sums of 0.02 and 0.01 with
    // tau 0.5 and a reference of 0.03 give 0.5.
    double v = (pt->pinf_sum + pt->uinf_sum) * tau / it->ref_pinf;
    v = std::fmax(v, pt->dinf_sum * tau / it->ref_dinf);
    v = std::fmax(v, pt->compl_total / it->ref_compl);
    return std::fmax(v, std::fabs(pt->gap * tau + pt->kappa) / it->ref_gap);
}

// Overwrites the slot unconditionally; its point must exist. The stamp is set after the copy,
// which would otherwise leave the stamp of the last evaluation.
void bar_save_point(barrier_work* work, bar_saved_point* slot, std::int64_t itn, detclock* counter) {
    copy_point(work->state, slot->point, work->point, counter);
    slot->point->stamp = itn;
    slot->value = bar_point_merit(work->point, work->iter_data);
}

// The stamp returns with the point, so it then names the iteration of the save. Norms, feasibility
// states and the progress flag keep their present values until they are recomputed.
void bar_restore_point(barrier_work* work, const bar_saved_point* slot, detclock* counter) {
    copy_point(work->state, work->point, slot->point, counter);
}

void bar_save_if_better(zlmenv* env, barrier_work* work, std::int64_t itn) {
    bar_saved_point* slot = &work->iter_data->best1;
    // A slot without a point means that no best point is kept, so this is a valid state and not an
    // error.
    if (slot->point == nullptr) return;
    const double merit = bar_point_merit(work->point, work->iter_data);
    // A later point of the same merit does not displace the first.
    if (slot->point->stamp >= 0 && (slot->value <= merit || slot->point->stamp == itn)) return;
    copy_point(work->state, slot->point, work->point, bar_counter(env));
    slot->point->stamp = itn;
    slot->value = merit;
}

// Tries to move each column to its lower and then its upper bound, accepting a move if it hardly
// worsens the objective and adds little to the row residuals. Bounds are compared with x directly,
// without tau, so the point must be in unscaled form. Slacks and rp are updated with each accepted
// move, so later columns are tested against the current residuals.
void bar_push_to_bounds(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    double* rp = work->iter_data->rp;
    const std::int64_t n = st->cols, m = st->rows;
    if (n <= 0) return;
    double R = 0.0;
    for (std::int64_t i = 0; i < m; ++i) R += std::fabs(rp[i]);
    // Each accepted move may raise the residual sum by less than an nth of its starting value.
    // With at most two moves per column the growth stays below 2R, and when R is 0 nothing moves.
    const double allowed = R / static_cast<double>(n);
    const double objscale = std::fabs(pt->primal_obj) + 1.0;
    u64 walked = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        for (int side = 0; side < 2; ++side) {
            const double bound = side == 0 ? st->lb[j] : st->ub[j];
            // An infinite bound is no place to move to: a column without
            // entries would pass the residual test and carry 1e20 away.
            if (std::fabs(bound) >= kBarInfBound) continue;
            // Taken afresh for each side, since an accepted move to the lower bound has already
            // changed x; if both sides pass, the column ends at its upper bound.
            const double d = bound - pt->x[j];
            // Only a worsening is limited; moves that improve the objective pass. Minimizing at an
            // objective of 99 with a cost of 2, a shift of 1e-9 gives 2e-9 / 100 = 2e-11 and
            // passes.
            if (st->objsense * d * st->obj[j] / objscale >= kFreeMove) continue;
            double delta = 0.0;
            // Trial pass: sums the change in absolute residual over the column's rows without
            // writing anything, so a rejected move needs no undoing.
            for (std::int64_t k = b; k < e; ++k) {
                const std::int32_t r = st->matind[k];
                const double a = st->matval[k];
                double er;
                if (st->sense[r] == 'L') {
                    // The slack absorbs the move as far as it can stay nonnegative, and only the
                    // rest becomes residual. Slack 0.5, coefficient 2, shift 0.5 and residual 0
                    // give -0.5, so the slack would end at 0 and the residual at -0.5.
                    er = std::fmin(pt->x[n + r] - a * d + rp[r], 0.0);
                } else if (st->sense[r] == 'G') {
                    const double v = a * d + pt->x[n + r] - rp[r];
                    er = v > 0.0 ? 0.0 : -v;
                } else {
                    er = rp[r] - a * d;
                }
                delta += std::fabs(er) - std::fabs(rp[r]);
            }
            walked += bar_units(e - b);
            // Written as a negation so that a NaN change also rejects the move.
            if (!(delta < allowed)) continue;
            // Commits the move with the same formulas as the trial; the two passes must stay in
            // step, or the accepted change would differ from the tested one. Here v is taken
            // before the slack and rp are written, as both new values depend on both old ones.
            for (std::int64_t k = b; k < e; ++k) {
                const std::int32_t r = st->matind[k];
                const double a = st->matval[k];
                if (st->sense[r] == 'L') {
                    const double v = pt->x[n + r] - a * d + rp[r];
                    pt->x[n + r] = std::fmax(v, 0.0);
                    rp[r] = std::fmin(v, 0.0);
                } else if (st->sense[r] == 'G') {
                    const double v = a * d + pt->x[n + r] - rp[r];
                    pt->x[n + r] = std::fmax(v, 0.0);
                    rp[r] = v > 0.0 ? 0.0 : -v;
                } else {
                    pt->x[n + r] = 0.0;
                    rp[r] = rp[r] - a * d;
                }
            }
            walked += bar_units(e - b);
            pt->x[j] = bound;
        }
    }
    clk_charge(bar_counter(env), 6 * walked);
}

}  // namespace zelmo
