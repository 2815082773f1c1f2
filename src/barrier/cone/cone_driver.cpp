// The cone barrier's driver: the check that a problem is in the one form
// the iteration reads, the work record made (or the kept one taken up
// again) with its cone codes, cone row lists and normal-equations factor,
// the rows in the factor's order while the loop runs and back in the
// problem's order on every path, and the point copied out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "barrier/cone/cone.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/solve_frame.hpp"
#include "cholesky/cholesky.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

int refuse(zlmenv* env, const char* what, long long index) {
    chan_print(env, env->channel[kChanError], "Cone barrier: %s %lld is not in second-order cone form.\n", what, index);
    return ZLMERR_NOT_FOR_QCP;
}

class cone_solve : private bar_solve_frame {
public:
    cone_solve(zlmenv* env, zlmlp* lp, barrier_work* kept) : bar_solve_frame(env, lp, kept) {}

    int run(double* x, double* slack, double* dj, double* pi, double* objective, int* pfeas, int* dfeas,
            std::int64_t* iterations) {
        *objective = 0.0;
        *pfeas = *dfeas = 0;
        *iterations = 0;
        const int status = iterate(objective, pfeas, dfeas, iterations);
        return close(status, x, slack, dj, pi);
    }

private:
    int iterate(double* objective, int* pfeas, int* dfeas, std::int64_t* iterations) {
        const bool kept = work_ != nullptr;
        if (kept) {
            if (int s = bar_work_refresh(env_, lp_, work_->state); s != 0) return s;
            if (work_->point != nullptr) socp_rescale_tau(work_, 0);
        } else {
            int status = 0;
            work_ = bar_work_create(env_, lp_, &status);
            if (work_ == nullptr) return status;
        }
        if (int s = lim_check_termination(env_); s != 0) return s;
        barrier_state* st = work_->state;
        st->kind = 2;
        bar_mark_ranged_rows(work_, 'E', counter());
        marked_ = true;
        const std::int32_t m = st->rows;
        if (!scratch_.p) return ZLMERR_NO_MEMORY;
        if (!kept) {
            if (int s = bar_row_copy_alloc(env_, work_); s != 0) return s;
            bar_row_copy_fill(st, counter());
            // Dense columns stay out of the sparse factor. A dense column
            // outside the cones becomes a border row of the factor (its
            // block -I keeps the matrix quasi-definite); a cone's dense
            // columns fold in by rank-one updates instead, the cone by its
            // vector v v' and the downdate of its head's own term, a member
            // by the cone's weight, since a head's negative weight in the
            // border would break that form. Two update slots per column.
            if (int s = socp_dense_columns(env_, work_); s != 0) return s;
            const bar_dense_split* d = work_->dense;
            const std::int64_t updates = d != nullptr ? 2 * static_cast<std::int64_t>(d->apart_count) : 0;
            const std::int32_t order = d != nullptr && d->handling == 1 ? m + d->split_count : m;
            if (int s = chol_create_factor(env_, &work_->factor, m, order, updates, st->threads); s != 0) return s;
            work_->factor->serial_sweeps = 1;
            if (int s = ord_order_normal(env_, st, work_->factor, work_->dense); s != 0) return s;
        }
        if (int s = lim_check_termination(env_); s != 0) return s;
        cholesky_factor* f = work_->factor;
        if (kept) {
            // The same count the first analysis chose for this factor.
            const std::int32_t threads = chol_factor_threads(st, f, st->threads);
            if (f->numeric == nullptr || f->threads != threads)
                if (int s = chol_factor_numeric(env_, st, f, work_->dense, threads); s != 0) return s;
            point_rows(f->perm);
        } else {
            if (int s = bar_factor_analyze(env_, work_, 1); s != 0) return s;
            if (int s = bar_point_create(env_, work_); s != 0) return s;
            if (int s = bar_iter_data_create(env_, work_, 1); s != 0) return s;
            f = work_->factor;
            point_in_factor_order_ = true;
        }
        chol_permute_normal_data(env_, st, f->perm, scratch_.p);
        unpermute_ = true;
        bar_row_copy_fill(st, counter());
        if (bar_dense_split* d = work_->dense; d != nullptr && d->handling == 1) {
            // The border's store follows the rows into the factor's order
            // (the symbolic analysis read it in the problem's).
            env_array<std::int32_t> map(env_, static_cast<std::int64_t>(f->n) + 1);
            if (map.p == nullptr) return ZLMERR_NO_MEMORY;
            for (std::int32_t k = 0; k < f->n; ++k) map[k] = k;
            chol_dense_rows(env_, st, d, map.p);
        }
        if (int s = socp_cone_rows(env_, work_); s != 0) return s;
        if (int s = lim_check_termination(env_); s != 0) return s;
        const int status = socp_iterate(env_, work_, kept ? 1 : 0, objective, pfeas, dfeas, iterations);
        if (status == ZLM_STAT_ABORT_IT_LIM || is_limit_stop(status)) {
            if (*iterations < 1 && is_limit_stop(status)) return status;
            keep_ = *iterations >= 1;
        } else if (status >= 1000) {
            return status;
        }
        copied_ = true;
        return status;
    }

    int close(int status, double* x, double* slack, double* dj, double* pi) {
        if (work_ == nullptr) return status;
        if (barrier_point* pt = point_to_copy(&status); pt != nullptr) {
            if (pt->tau > 0.0) socp_rescale_tau(work_, 1);
            socp_store_solution(work_->state, pt, x, slack, dj, pi);
        }
        rows_back();
        release();
        return status;
    }
};

}  // namespace

int socp_dense_columns(zlmenv* env, barrier_work* work) {
    if (int s = bar_find_dense_columns_cone(env, work, false); s != 0) return s;
    const bar_dense_split* d = work->dense;
    if (d == nullptr || d->split_count == 0 || d->apart_count == 0) return 0;
    // Border rows and product-form updates do not combine: updates folded
    // into a bordered factor solved another matrix (residuals of 1e-2 on a
    // small cone problem). With a cone column kept apart, the columns
    // outside the cones fold in by updates as well.
    bar_dense_split_free(env, &work->dense);
    work->state->densesplit = 0;
    return bar_find_dense_columns_cone(env, work, true);
}

int socp_check_cone_form(zlmenv* env, zlmlp* lp) {
    const qconstr_set* set = lp->qconstrs;
    const lp_data* d = lp->data;
    if (lp_has_qobj(lp)) return refuse(env, "objective of problem", 0);
    if (set == nullptr) return 0;
    env_array<std::int8_t> role(env, d->ncols);
    if (role.p == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(role.p, 0, static_cast<std::size_t>(d->ncols > 0 ? d->ncols : 1));
    u64 units = static_cast<u64>(d->ncols);
    for (std::int32_t c = 0; c < set->count; ++c) {
        const qconstr* q = set->items[c];
        const double sign = q->sense == 'L' ? 1.0 : -1.0;
        if (q->lin_count != 0 || q->rhs != 0.0 || q->sense == 'E' || q->quad_count < 1)
            return refuse(env, "quadratic constraint", c);
        std::int64_t heads = 0;
        for (std::int64_t k = 0; k < q->quad_count; ++k) {
            const double v = q->quad_val[k] * sign;
            const std::int32_t j = q->quad_row[k];
            if (q->quad_col[k] != j || !(v == -1.0 || v == 1.0) || j < 0 || j >= d->ncols || role[j] != 0)
                return refuse(env, "quadratic constraint", c);
            heads += v == -1.0;
            role[j] = v == -1.0 ? 1 : 2;
        }
        // A cone of one member is x_head >= 0; any other count of heads is
        // not a second-order cone.
        if (heads != 1) return refuse(env, "quadratic constraint", c);
        units += 3 * static_cast<u64>(q->quad_count);
    }
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double l = d->lb[j], u = d->ub[j];
        const bool ok = role[j] == 2 ? (l <= -kBarInfBound && u >= kBarInfBound) : (l == 0.0 && u >= kBarInfBound);
        if (!ok) return refuse(env, "column", j);
    }
    for (std::int32_t i = 0; i < d->nrows; ++i)
        if (d->sense[i] == 'R') return refuse(env, "ranged row", i);
    clk_charge(bar_counter(env), units + static_cast<u64>(d->ncols) + static_cast<u64>(d->nrows));
    return 0;
}

int socp_cone_rows(zlmenv* env, barrier_work* work) {
    const barrier_state* st = work->state;
    barrier_iter_data* it = work->iter_data;
    const std::int32_t n = st->cols, m = st->rows, cones = st->qccount;
    mem_free_env(env, &it->col_map);
    mem_free_env(env, &it->col_weight);
    mem_free_env(env, &it->cone_scratch);
    bar_rank_one_free(env, &it->rank_one);
    if (!bar_take(env, &it->col_map, n) || !bar_take(env, &it->col_weight, n, true) ||
        !bar_take(env, &it->cone_scratch, socp_scratch_size(n, m)))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) it->col_map[j] = j;
    u64 units = static_cast<u64>(n);
    if (cones == 0) {
        clk_charge(bar_counter(env), units);
        return 0;
    }
    for (std::int32_t k = 0; k < cones; ++k) {
        const std::int32_t h = st->qcind[st->qcbeg[k]];
        for (std::int64_t q = st->qcbeg[k]; q < st->qcbeg[k + 1]; ++q) it->col_map[st->qcind[q]] = ~h;
    }
    auto* r1 = static_cast<bar_rank_one*>(mem_env_calloc(env, 1, sizeof(bar_rank_one)));
    if (r1 == nullptr) return ZLMERR_NO_MEMORY;
    it->rank_one = r1;
    r1->count = cones;
    env_array<std::int32_t> mark(env, m), rows(env, m);
    if (mark.p == nullptr || rows.p == nullptr || !bar_take(env, &r1->vec_beg, static_cast<std::int64_t>(cones) + 1) ||
        !bar_take(env, &r1->row_beg, static_cast<std::int64_t>(m) + 1, true))
        return ZLMERR_NO_MEMORY;
    std::fill(mark.p, mark.p + m, -1);
    // A cone whose head is kept apart adds its vector by an update after
    // the sparse factorization: the rows' lists leave it out.
    const bar_dense_split* dense = work->dense;
    auto apart = [&](std::int32_t k) {
        return dense != nullptr && dense->mark[st->qcind[st->qcbeg[k]]] != 0;
    };
    // First pass: the size of each cone's row list and each row's count.
    std::int64_t total = 0;
    for (std::int32_t k = 0; k < cones; ++k) {
        r1->vec_beg[k] = total;
        for (std::int64_t q = st->qcbeg[k]; q < st->qcbeg[k + 1]; ++q) {
            const std::int32_t j = st->qcind[q];
            for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) {
                const std::int32_t i = st->matind[p];
                if (mark[i] == k) continue;
                mark[i] = k;
                ++total;
                if (!apart(k)) ++r1->row_beg[i + 1];
            }
            units += 2 * bar_units(st->matend[j] - st->matbeg[j]);
        }
    }
    r1->vec_beg[cones] = total;
    for (std::int32_t i = 0; i < m; ++i) r1->row_beg[i + 1] += r1->row_beg[i];
    if (!bar_take(env, &r1->vec_row, total) || !bar_take(env, &r1->vec_val, total, true) ||
        !bar_take(env, &r1->row_vec, r1->row_beg[m]))
        return ZLMERR_NO_MEMORY;
    std::fill(mark.p, mark.p + m, -1);
    for (std::int32_t i = 0; i < m; ++i) rows[i] = static_cast<std::int32_t>(r1->row_beg[i]);
    for (std::int32_t k = 0; k < cones; ++k) {
        std::int64_t at = r1->vec_beg[k];
        for (std::int64_t q = st->qcbeg[k]; q < st->qcbeg[k + 1]; ++q) {
            const std::int32_t j = st->qcind[q];
            for (std::int64_t p = st->matbeg[j]; p < st->matend[j]; ++p) {
                const std::int32_t i = st->matind[p];
                if (mark[i] == k) continue;
                mark[i] = k;
                r1->vec_row[at++] = i;
                if (!apart(k)) r1->row_vec[rows[i]++] = k;
            }
        }
        std::sort(r1->vec_row + r1->vec_beg[k], r1->vec_row + at);
        units += 2 * bar_units(at - r1->vec_beg[k]) + 1;
    }
    clk_charge(bar_counter(env), units + 2 * bar_units(total) + static_cast<u64>(m));
    return 0;
}

double socp_rescale_tau(barrier_work* work, int divide) {
    const barrier_state* st = work->state;
    barrier_point* pt = work->point;
    const double tau = pt->tau;
    const std::int64_t nm = static_cast<std::int64_t>(st->cols) + st->rows;
    for (std::int64_t j = 0; j < nm; ++j) {
        pt->x[j] = divide != 0 ? pt->x[j] / tau : pt->x[j] * tau;
        pt->z[j] = divide != 0 ? pt->z[j] / tau : pt->z[j] * tau;
    }
    for (std::int32_t i = 0; i < st->rows; ++i) pt->y[i] = divide != 0 ? pt->y[i] / tau : pt->y[i] * tau;
    return divide != 0 ? 1.0 / tau : tau;
}

void socp_store_solution(const barrier_state* st, const barrier_point* pt, double* x, double* slack, double* dj,
                         double* pi) {
    bar_copy_solution(st, pt, x, slack, dj, pi, clk_dummy_counter());
}

int socp_solve_into(zlmenv* env, zlmlp* lp, barrier_work* kept, double* x, double* slack, double* dj, double* pi,
                    double* objective, int* primal_feasible, int* dual_feasible, std::int64_t* iterations) {
    cone_solve solve(env, lp, kept);
    return solve.run(x, slack, dj, pi, objective, primal_feasible, dual_feasible, iterations);
}

int socp_optimize(zlmenv* env, zlmlp* lp) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_resolve_fixed_twin(lp, &lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (lp_is_mip(lp)) return ZLMERR_NOT_FOR_MIP;
    if (int rc = socp_check_cone_form(env, lp); rc != 0) return rc;
    lp_unscale(env, lp);
    if (param_int(env, ZLM_PARAM_ADVIND) == 0) bar_free_of_problem(env, lp);
    chg_notify(env, lp, 40);
    if (int rc = lp_solution_prepare(env, lp, kAlgBarrier); rc != 0) return rc;
    lp_solution* s = lp->solution;
    s->sol_values[0] = 0.0;
    s->counters[kCntBarrier] = 0;
    s->pfeas = s->dfeas = 0;
    double objective = 0.0;
    int pfeas = 0, dfeas = 0;
    std::int64_t its = 0;
    const int status =
        socp_solve_into(env, lp, lp->barrier, s->x, s->slack, s->dj, s->pi, &objective, &pfeas, &dfeas, &its);
    s = lp->solution;
    if (s != nullptr) {
        s->sol_values[0] = objective;
        s->pfeas = pfeas;
        s->dfeas = dfeas;
        s->counters[kCntBarrier] = its;
    }
    if (status >= 1 && status <= 999) {
        lp->status = status;
        if (s != nullptr) s->exists = 1;
        return 0;
    }
    return status;
}

}  // namespace zelmo
