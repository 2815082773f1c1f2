// Column generator of the cone barrier's normal-equations matrix
//   M = sum over ordinary columns k of theta_k a_k a_k'
//     + sum over cones with head h of w_h (-a_h a_h' + sum of a_k a_k' over its other columns)
//     + sum over rank-one vectors u of u u' + the row terms,
// bordered by the split dense columns. Only the lower part of a column is
// formed, so every entry of M is made once.
#include <algorithm>
#include <cmath>

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/task_group.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

// The split columns bordering the matrix add 1e-10 to the diagonal of every
// constraint row in direct mode, so an equality row without entries still
// meets its border with a nonzero pivot.
constexpr double kBorderLift = 1e-10;

struct cone_view {
    const barrier_state* st;
    const double* theta;
    const std::int32_t* marker;
    const double* weight;
    const std::int32_t* skip;  // dense-split marks; NULL: none
    // The factor of column k's entries for row value a.
    double factor(std::int32_t k, double a) const {
        const std::int32_t m = marker != nullptr ? marker[k] : 0;
        if (m >= 0) return a * theta[k];
        const std::int32_t h = -1 - m;
        return k == h ? -a * weight[h] : a * weight[h];
    }
    bool cone(std::int32_t k) const { return marker != nullptr && marker[k] < 0; }
};

void mapped_column(const barrier_work* work, const cone_view& cv, std::int32_t q, std::int32_t j, double* v,
                   u64* units) {
    const barrier_state* st = cv.st;
    const cholesky_factor* f = work->factor;
    const bar_dense_split* split = work->dense;
    const std::int32_t n = f->n;
    const std::int32_t* iperm = f->iperm;
    const std::int32_t i = f->perm[j];
    if (i >= n - q) {
        const std::int32_t s = split->split_list[i - (n - q)];
        const double r = std::sqrt(cv.theta[s]);
        v[j] = -1.0;
        for (std::int64_t x = st->matbeg[s]; x < st->matend[s]; ++x) {
            const std::int32_t p = iperm[st->matind[x]];
            if (p >= j) v[p] += r * st->matval[x];
        }
        *units += 3 * static_cast<u64>(st->matend[s] - st->matbeg[s]) + 1;
        return;
    }
    if (st->sense[i] != 'E') v[j] = cv.theta[st->cols + i];
    const bar_row_copy* rc = st->rowcopy;
    for (std::int64_t e = rc->rowbeg[i]; e < rc->rowbeg[i + 1]; ++e) {
        const std::int32_t k = rc->colind[e];
        *units += 5;
        if (cv.skip != nullptr && cv.skip[k] != 0) continue;
        const double fk = cv.factor(k, st->matval[rc->pos[e]]);
        for (std::int64_t x = st->matbeg[k]; x < st->matend[k]; ++x) {
            const std::int32_t p = iperm[st->matind[x]];
            if (p >= j) v[p] += st->matval[x] * fk;
        }
        *units += 3 * static_cast<u64>(st->matend[k] - st->matbeg[k]) + (cv.cone(k) ? 5 : 3);
    }
    if (const bar_rank_one* r1 = work->iter_data->rank_one; r1 != nullptr)
        for (std::int64_t e = r1->row_beg[i]; e < r1->row_beg[i + 1]; ++e) {
            const std::int32_t u = r1->row_vec[e];
            std::int64_t o = r1->vec_beg[u];
            while (o < r1->vec_beg[u + 1] && iperm[r1->vec_row[o]] != j) ++o;
            *units += 4 + static_cast<u64>(o - r1->vec_beg[u]);
            if (o == r1->vec_beg[u + 1]) continue;
            const double vo = r1->vec_val[o];
            for (std::int64_t x = r1->vec_beg[u]; x < r1->vec_beg[u + 1]; ++x) {
                const std::int32_t p = iperm[r1->vec_row[x]];
                if (p >= j) v[p] += r1->vec_val[x] * vo;
            }
            *units += 3 * static_cast<u64>(r1->vec_beg[u + 1] - r1->vec_beg[u]);
        }
    if (q > 0)
        for (std::int64_t e = split->store_beg[j]; e < split->store_beg[j + 1]; ++e) {
            const std::int32_t t = split->store_col[e];
            const std::int32_t p = iperm[n - q + t];
            if (p >= j) v[p] += std::sqrt(cv.theta[split->split_list[t]]) * split->store_val[e];
            *units += 4;
        }
}

void direct_column(const barrier_work* work, const cone_view& cv, std::int32_t q, std::int32_t j, double* v,
                   u64* units) {
    const barrier_state* st = cv.st;
    const bar_dense_split* split = work->dense;
    const std::int32_t n = work->factor->n;
    if (j >= n - q) {
        v[j] -= 1.0;
        return;
    }
    if (st->sense[j] != 'E') v[j] = cv.theta[st->cols + j];
    if (q > 0) v[j] += kBorderLift;
    const bar_row_copy* rc = st->rowcopy;
    for (std::int64_t e = rc->rowbeg[j]; e < rc->rowbeg[j + 1]; ++e) {
        const std::int32_t k = rc->colind[e];
        *units += 5;
        if (cv.skip != nullptr && cv.skip[k] != 0) continue;
        const std::int64_t u = rc->pos[e];
        const std::int64_t end = st->matend[k];
        const double fk = cv.factor(k, st->matval[u]);
        const std::int64_t len = end - u;
        if (st->matind[end - 1] - j == len - 1) {
            // Rows j, j+1, ... without a gap: one contiguous run.
            double* w = v + j;
            const double* a = st->matval + u;
            for (std::int64_t t = 0; t < len; ++t) w[t] += a[t] * fk;
            *units += 2 * static_cast<u64>(len);
        } else {
            for (std::int64_t x = u; x < end; ++x) v[st->matind[x]] += st->matval[x] * fk;
            *units += 3 * static_cast<u64>(len);
        }
        *units += cv.cone(k) ? 5 : 3;
    }
    if (const bar_rank_one* r1 = work->iter_data->rank_one; r1 != nullptr)
        for (std::int64_t e = r1->row_beg[j]; e < r1->row_beg[j + 1]; ++e) {
            const std::int32_t u = r1->row_vec[e];
            const std::int64_t b = r1->vec_beg[u], end = r1->vec_beg[u + 1];
            *units += 4;
            if (b == end) continue;
            const std::int32_t first = r1->vec_row[b], last = r1->vec_row[end - 1];
            if (last - first == end - b - 1) {
                // Contiguous rows: known from the first and last row alone.
                const std::int64_t o = b + (j - first);
                const double vo = r1->vec_val[o];
                for (std::int64_t x = o; x < end; ++x) v[j + (x - o)] += r1->vec_val[x] * vo;
                *units += 2 * static_cast<u64>(end - o);
            } else {
                // The cone's rows are sorted: find row j by halving, so a
                // long cone costs its own entries, not its length per row.
                const std::int32_t* at = std::lower_bound(r1->vec_row + b, r1->vec_row + end, j);
                const std::int64_t o = at - r1->vec_row;
                *units += 2 + static_cast<u64>(std::log2(static_cast<double>(end - b) + 1.0));
                if (o == end || *at != j) continue;
                const double vo = r1->vec_val[o];
                for (std::int64_t x = o; x < end; ++x) v[r1->vec_row[x]] += r1->vec_val[x] * vo;
                *units += 3 * static_cast<u64>(end - o);
            }
        }
    if (q > 0)
        for (std::int64_t e = split->store_beg[j]; e < split->store_beg[j + 1]; ++e) {
            const std::int32_t t = split->store_col[e];
            v[n - q + t] += std::sqrt(cv.theta[split->split_list[t]]) * split->store_val[e];
            *units += 4;
        }
}

}  // namespace

void chol_cone_normal_column(const barrier_work* work, std::int32_t j, double* v, detclock* counter) {
    const bar_dense_split* split = work->dense;
    const barrier_iter_data* it = work->iter_data;
    const cone_view cv{work->state, it->theta, it->col_map, it->col_weight,
                       split != nullptr ? split->mark : nullptr};
    const std::int32_t q = split != nullptr && split->handling == 1 ? split->split_count : 0;
    u64 units = 0;
    if (split != nullptr && split->kind == 2) mapped_column(work, cv, q, j, v, &units);
    else direct_column(work, cv, q, j, v, &units);
    clk_charge(counter, units);
}

namespace {

// One member's share of the formation: a run of whole columns, its own
// dense column and its own count of work.
struct form_part {
    const barrier_work* work;
    std::int32_t first, end;
    double* x;
    detclock clock;
};

void form_columns(form_part* p) {
    const cholesky_factor* f = p->work->factor;
    for (std::int32_t j = p->first; j < p->end; ++j) {
        const std::int32_t first = f->snode[j] >= j ? j : f->snode[j];
        const std::int32_t* rows = f->col_rows[first] + (j - first);
        const std::int32_t count = f->col_count[j];
        for (std::int32_t t = 0; t < count; ++t) p->x[rows[t]] = 0.0;
        chol_cone_normal_column(p->work, j, p->x, &p->clock);
        double* out = f->formed + f->col_start[j];
        for (std::int32_t t = 0; t < count; ++t) out[t] = p->x[rows[t]];
        clk_charge(&p->clock, 3 * static_cast<u64>(count));
    }
}

void form_task(thr_worker_ctx*, void* arg) { form_columns(static_cast<form_part*>(arg)); }

}  // namespace

int chol_cone_normal_form(zlmenv* env, barrier_work* work, std::int32_t threads) {
    cholesky_factor* f = work->factor;
    const std::int32_t n = f->n;
    f->formed_valid = 0;
    if (n <= 0) return 0;
    if (f->formed == nullptr && !bar_take(env, &f->formed, f->col_start[n])) return ZLMERR_NO_MEMORY;
    const std::int32_t parts = threads < 1 ? 1 : threads;
    env_array<double> dense(env, static_cast<std::int64_t>(parts) * n);
    env_array<form_part> part(env, parts);
    env_array<thr_task> task(env, parts);
    if (dense.p == nullptr || part.p == nullptr || task.p == nullptr) return ZLMERR_NO_MEMORY;
    // Runs of columns with about equal shares of L's pattern: a column's
    // work grows with its entries.
    const std::int64_t total = f->col_start[n];
    std::int32_t j = 0;
    for (std::int32_t t = 0; t < parts; ++t) {
        const std::int64_t upto = total * (t + 1) / parts;
        form_part& p = part.p[t];
        p.work = work;
        p.first = j;
        while (j < n && (t == parts - 1 || f->col_start[j + 1] <= upto)) ++j;
        p.end = j;
        p.x = dense.p + static_cast<std::int64_t>(t) * n;
        p.clock.count.store(0, std::memory_order_relaxed);
        p.clock.shift = 0;
        task.p[t] = thr_task{form_task, &p};
    }
    int st = parts > 1 ? thr_team_run_untimed(env, task.p, parts) : kErrNotEnoughThreads;
    if (st == kErrNotEnoughThreads) {
        // No team to share with: the same runs one after another.
        for (std::int32_t t = 0; t < parts; ++t) form_columns(&part.p[t]);
        st = 0;
    }
    if (st != 0) return st;
    // The work of every column, however the runs were shared.
    u64 units = static_cast<u64>(n) + static_cast<u64>(parts);
    for (std::int32_t t = 0; t < parts; ++t) units += clk_count(&part.p[t].clock);
    clk_charge(clk_current(env), units);
    f->formed_valid = 1;
    return 0;
}

}  // namespace zelmo
