// One normal-equations barrier solve of a problem: the work record made
// (or the kept one refreshed), the dense columns found, the factor made,
// ordered and analysed, the problem's rows renumbered into the factor's
// order while the loop runs, the solution copied out and the ratios of the
// last step made.
//
// The work record borrows the problem's own matrix, right-hand side and
// senses, and the factor's order is put into them in place: every path out
// of here, failures included, puts the rows and the ranged rows' senses
// back before it returns.
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/solve_frame.hpp"
#include "cholesky/cholesky.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "presolve/scaling.hpp"
#include "problem/problem.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

bool kind2(const barrier_work* w) { return w->dense != nullptr && w->dense->kind == 2; }

class normal_solve : private bar_solve_frame {
public:
    normal_solve(zlmenv* env, zlmlp* lp, barrier_work* work) : bar_solve_frame(env, lp, work) {}

    int run(double* x, double* slack, double* dj, double* pi, double* objective, int* pfeas, int* dfeas,
            std::int64_t* iterations, int* accurate, const bar_ratio_out* ratios) {
        *objective = 0.0;
        *iterations = 0;
        *pfeas = *dfeas = 0;
        *accurate = 0;
        if (ratios != nullptr && ratios->made != nullptr) *ratios->made = 0;
        int status = iterate(objective, pfeas, dfeas, iterations, accurate);
        return close(status, x, slack, dj, pi, *iterations, ratios);
    }

private:
    int iterate(double* objective, int* pfeas, int* dfeas, std::int64_t* iterations, int* accurate) {
        scale_problem(env_, lp_, param_int(env_, ZLM_PARAM_SCAIND));
        const bool kept = work_ != nullptr;
        if (kept) {
            bar_work_refresh(env_, lp_, work_->state);
            if (work_->iter_data != nullptr && work_->iter_data->selfdual != 0 && work_->point != nullptr)
                bar_point_scale(work_, 0, counter());
        } else {
            int status = 0;
            work_ = bar_work_create(env_, lp_, &status);
            if (work_ == nullptr) return status;
        }
        if (int s = lim_check_termination(env_); s != 0) return s;
        barrier_state* st = work_->state;
        bar_mark_ranged_rows(work_, 'E', counter());
        marked_ = true;
        const std::int32_t threads = st->threads;
        const std::int32_t m = st->rows;
        if (!kept) {
            if (int s = bar_row_copy_alloc(env_, work_); s != 0) return s;
            bar_row_copy_fill(st, counter());
            if (int s = bar_find_dense_columns(env_, work_); s != 0) return s;
            std::int32_t order = m;
            std::int64_t capacity = 0;
            if (const bar_dense_split* d = work_->dense; d != nullptr) {
                st->densesplit = 1;
                if (d->handling == 1) order = m + d->split_count;
                capacity = d->apart_count;
            }
            if (int s = chol_create_factor(env_, &work_->factor, m, order, capacity, threads); s != 0) return s;
            if (int s = ord_order_normal(env_, st, work_->factor, work_->dense); s != 0) return s;
        }
        if (int s = lim_check_termination(env_); s != 0) return s;
        if (!scratch_.p) return ZLMERR_NO_MEMORY;
        cholesky_factor* f = work_->factor;
        if (kept) {
            if (f->numeric == nullptr || f->threads != threads) {
                // The factorization's own status tells what failed: a
                // size overflow, a mutex or the out-of-core store.
                if (int s = chol_factor_numeric(env_, st, f, work_->dense, threads); s != 0) return s;
            }
            st->threads = threads;
            if (!kind2(work_)) point_rows(f->perm);
        } else {
            if (int s = bar_factor_analyze(env_, work_, 1); s != 0) return s;
            if (int s = bar_point_create(env_, work_); s != 0) return s;
            if (int s = bar_iter_data_create(env_, work_, 0); s != 0) return s;
            f = work_->factor;
            point_in_factor_order_ = !kind2(work_);
        }
        if (!kind2(work_)) {
            chol_permute_normal_data(env_, st, f->perm, scratch_.p);
            unpermute_ = true;
        }
        bar_row_copy_fill(st, counter());
        if (bar_dense_split* d = work_->dense; d != nullptr && d->handling == 1) {
            // The split store follows the rows into the factor's order; the
            // symbolic analysis above read it in the problem's order.
            env_array<std::int32_t> map(env_, static_cast<std::int64_t>(f->n) + 1);
            if (map.p == nullptr) return ZLMERR_NO_MEMORY;
            for (std::int32_t k = 0; k < f->n; ++k) map[k] = kind2(work_) ? f->iperm[k] : k;
            chol_dense_rows(env_, st, d, map.p);
        }
        if (int s = lim_check_termination(env_); s != 0) return s;
        int status = bar_iterate(env_, work_, kept ? 1 : 0, objective, pfeas, dfeas, iterations, accurate);
        if (work_->iter_data->rows_restored != 0) {
            // A failed row drop already put the rows back.
            unpermute_ = false;
            point_in_factor_order_ = false;
            work_->iter_data->rows_restored = 0;
        }
        if (status == ZLM_STAT_ABORT_IT_LIM) {
            keep_ = true;
        } else if (is_limit_stop(status)) {
            if (*iterations < 1) return status;
            keep_ = true;
        } else if (err_is_error_code(status)) {
            return status;
        }
        copied_ = true;
        return status;
    }

    int close(int status, double* x, double* slack, double* dj, double* pi, std::int64_t iterations,
              const bar_ratio_out* ratios) {
        if (work_ == nullptr) return status;
        if (barrier_point* pt = point_to_copy(&status); pt != nullptr) {
            if (work_->iter_data != nullptr && work_->iter_data->selfdual != 0) bar_point_scale(work_, 1, counter());
            bar_copy_solution(work_->state, pt, x, slack, dj, pi, counter());
        }
        rows_back();
        if (ratios != nullptr && work_->iter_data != nullptr && work_->iter_data->ratios_allowed != 0 &&
            ratios->colratio != nullptr && ratios->upratio != nullptr && ratios->rowratio != nullptr && copied_ &&
            iterations > 0) {
            make_ratios(ratios);
        }
        release();
        return status;
    }

    // now / before for one entry; an entry that stood at 0 and stayed there
    // did not move (a slack at zero with a zero step gave 0/0).
    static double share(double now, double before) { return now == 0.0 && before == 0.0 ? 1.0 : now / before; }
    static double moved(double now, double before) { return std::fabs(share(now, before)); }

    // Per-variable ratios of the last step: how far the last step moved
    // each pair relative to where it stood.

    void make_ratios(const bar_ratio_out* r) {
        const barrier_state* st = work_->state;
        const barrier_point* pt = work_->point;
        const barrier_iter_data* it = work_->iter_data;
        const cholesky_factor* f = work_->factor;
        const std::int64_t n = st->cols, m = st->rows;
        const double ap = it->last_ap, ad = it->last_ad;
        const bool lower = (st->boundflags & kBarNonzeroLower) != 0;
        const bool upper = (st->boundflags & kBarHasUpper) != 0 && pt->s != nullptr;
        for (std::int64_t j = 0; j < n; ++j) {
            const double zr = std::fabs(1.0 - share(pt->z[j], pt->z[j] - it->dz[j] * ad));
            if (lower) {
                const double l = st->lb[j];
                r->colratio[j] = !bar_lower_finite(l)
                                     ? -1.0
                                     : 0.5 * (zr + moved(pt->x[j] - l, pt->x[j] - l - it->dx[j] * ap));
            } else {
                r->colratio[j] = 0.5 * (moved(pt->x[j], pt->x[j] - it->dx[j] * ap) + zr);
            }
            r->upratio[j] = upper && bar_upper_finite(st->ub[j])
                                ? moved(pt->w[j], pt->w[j] - it->dw[j] * ad)
                                : -1.0;
        }
        // The point is in the problem's row order here, the direction still
        // in the factor's.
        for (std::int64_t i = 0; i < m; ++i) {
            const std::int64_t k = kind2(work_) ? i : f->iperm[i];
            if (st->sense[i] == 'E') {
                r->rowratio[i] = -1.0;
                continue;
            }
            const double s = pt->x[n + i], y = pt->y[i];
            r->rowratio[i] = 0.5 * (moved(s, s - it->dx[n + k] * ap) + std::fabs(1.0 - share(y, y - it->dy[k] * ad)));
        }
        std::uint64_t units = (lower ? 4 : 5) * bar_units(n) + (upper ? 3 : 1) * bar_units(n);
        units += 4 * bar_units(st->openrows) + 2 * bar_units(m);
        clk_charge(counter(), units);
        *r->made = 1;
    }

};

}  // namespace

int bar_solve_normal(zlmenv* env, zlmlp* lp, barrier_work* work, double* x, double* slack, double* dj,
                     double* pi, double* objective, int* primal_feasible, int* dual_feasible,
                     std::int64_t* iterations, int* accurate, const bar_ratio_out* ratios) {
    normal_solve solve(env, lp, work);
    return solve.run(x, slack, dj, pi, objective, primal_feasible, dual_feasible, iterations, accurate, ratios);
}

}  // namespace zelmo
