// Keeps the saved barrier point in the problem's space when the scale
// factors are applied to the problem or removed from it. Column values and
// upper slacks go with the column factor, their duals against it; row
// slacks go against the row factor, row duals and slack duals with it.
#include <algorithm>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "cholesky/cholesky.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

const barrier_point* saved_point_of(const zlmlp* lp) {
    if (lp == nullptr || lp->barrier == nullptr || lp->data == nullptr) return nullptr;
    const barrier_work* w = lp->barrier;
    if (w->iter_data == nullptr || w->state == nullptr) return nullptr;
    const barrier_point* p = w->iter_data->best1.point;
    return p != nullptr && p->stamp >= 0 ? p : nullptr;
}

// scale 1 applies the factors, 0 removes them.
void move_saved_point(zlmlp* lp, detclock* counter, bool scale) {
    const barrier_point* cp = saved_point_of(lp);
    if (cp == nullptr) return;
    const lp_data* d = lp->data;
    const double* r = d->rowscale;
    const double* c = d->colscale;
    if (r == nullptr || c == nullptr) return;
    barrier_point* p = lp->barrier->iter_data->best1.point;
    const barrier_work* w = lp->barrier;
    const std::int64_t n = w->state->cols, m = w->state->rows;
    const std::int64_t ns = std::min<std::int64_t>(n, std::max(d->ncols_rng, d->ncols));
    // In dense mode 2 the point is in the problem's row order; otherwise
    // its row part follows the factor's.
    const bool problem_order = w->dense != nullptr && w->dense->kind == 2;
    const std::int32_t* perm = !problem_order && w->factor != nullptr ? w->factor->perm : nullptr;
    const bool upper = p->s != nullptr && p->w != nullptr;
    for (std::int64_t j = 0; j < ns; ++j) {
        const double f = c[j];
        if (scale) {
            p->x[j] *= f;
            p->z[j] /= f;
            if (upper) {
                p->s[j] *= f;
                p->w[j] /= f;
            }
        } else {
            p->x[j] /= f;
            p->z[j] *= f;
            if (upper) {
                p->s[j] /= f;
                p->w[j] *= f;
            }
        }
    }
    for (std::int64_t i = 0; i < m; ++i) {
        const double f = r[perm != nullptr ? perm[i] : i];
        if (scale) {
            p->x[n + i] /= f;
            p->z[n + i] *= f;
            p->y[i] *= f;
        } else {
            p->x[n + i] *= f;
            p->z[n + i] /= f;
            p->y[i] /= f;
        }
    }
    clk_charge(counter, (upper ? 4 : 2) * bar_units(ns) + 3 * bar_units(m));
}

}  // namespace

void bar_saved_point_scale(zlmlp* lp, detclock* counter) { move_saved_point(lp, counter, true); }

void bar_saved_point_unscale(zlmlp* lp, detclock* counter) { move_saved_point(lp, counter, false); }

}  // namespace zelmo
