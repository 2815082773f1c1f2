// The dual crash basis: a start for a dual run without an advanced basis.
// The slack columns of the 'L' and 'G' rows come first; equality rows whose
// coefficients are all 1 are then given their cheapest column, the costs of
// the row's columns dropping by that cost so that the basis stays dual
// feasible; the rows left are filled, as a triangle, only by columns whose
// shifted cost is zero, and what remains by the row's own slack, range or
// unit column. The caller keeps the basis only when its factorization is
// sound.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/sort.hpp"
#include "simplex/dual.hpp"

namespace zelmo {

namespace {

constexpr int kParamCraInd = 1007;
constexpr int kCrashGaveUp = 9001;

bool finite(double v) { return v > -kInfBound && v < kInfBound; }

// Nonbasic status by bounds, a boxed column on the side its cost points to.
std::int32_t status_by_bounds_and_cost(double lower, double upper, double cost) {
    if (finite(lower) && finite(upper)) return cost < 0.0 ? kAtUpper : kAtLower;
    return dspx_status_by_bounds(lower, upper);
}

struct crash_work {
    double* threshold;        // per row
    std::int32_t* count;      // per row: basic columns with an entry there
    std::int32_t* pivoted;    // per row
    std::int32_t* row_order;  // per row
    std::int32_t* row_len;    // per row
    double* shifted;          // per column
    std::int32_t* used;       // per column
};

void free_work(mem_allocator* a, crash_work* w) {
    mem_free_and_null(a, &w->threshold);
    mem_free_and_null(a, &w->count);
    mem_free_and_null(a, &w->pivoted);
    mem_free_and_null(a, &w->row_order);
    mem_free_and_null(a, &w->row_len);
    mem_free_and_null(a, &w->shifted);
    mem_free_and_null(a, &w->used);
}

void make_basic(dspx_run* run, std::int32_t j, std::int32_t* count) {
    lp_solution* s = run->lp->solution;
    s->vstat[j] = kBasic;
    s->head[*count] = j;
    run->pos[j] = (*count)++;
}

// Triangular completion over the ordered candidates: a column is taken
// when it has a large entry in a row no basic column has touched yet (a
// new triangle row), or else a usable entry in an uncovered row while its
// entries in covered rows stay below their thresholds.
void complete_triangular(dspx_run* run, crash_work* w, const std::int32_t* order, std::int32_t n_order,
                         std::int32_t* count) {
    const lp_data* d = run->lp->data;
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < n_order && *count < run->m; ++k) {
        const std::int32_t j = order[k];
        ++work;
        if (run->pos[j] >= 0 || w->used[j] == 2 || run->lower0[j] == run->upper0[j]) continue;
        if (j >= run->nmat) {
            const std::int32_t i = spx_column_row(run->lp, j);
            if (i < 0 || w->pivoted[i]) continue;
            make_basic(run, j, count);
            w->pivoted[i] = 1;
            w->threshold[i] = 1e73;
            ++w->count[i];
            continue;
        }
        std::int32_t row = -1;
        double best = 0.99;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            const std::int32_t i = d->matind[p];
            const double a = std::fabs(d->matval[p]);
            if (w->count[i] == 0 && !w->pivoted[i] && a > best) {
                best = a;
                row = i;
            }
        }
        if (row < 0) {
            best = 1e-10;
            bool rejected = false;
            for (std::int64_t p = d->matbeg[j]; p < d->colend[j] && !rejected; ++p) {
                const std::int32_t i = d->matind[p];
                const double a = std::fabs(d->matval[p]);
                if (w->pivoted[i]) rejected = a > w->threshold[i];
                else if (a > best) {
                    best = a;
                    row = i;
                }
            }
            if (rejected) row = -1;
        }
        work += static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]);
        if (row < 0) continue;
        make_basic(run, j, count);
        w->pivoted[row] = 1;
        w->threshold[row] = 0.01 * best;
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) ++w->count[d->matind[p]];
    }
    clk_charge(clk_current(run->env), 3 * work);
}

// Candidates by preference: free columns, then one-sided columns with a
// bound of the wrong sign, then slack columns and one-sided columns with a
// bound of the right sign, then boxed columns; within a bucket by the
// column's length plus its bound term.
std::int32_t preference_order(dspx_run* run, std::int32_t* order, double* key) {
    const lp_data* d = run->lp->data;
    std::int32_t n_order = 0;
    for (int b = 1; b <= 4; ++b) {
        const std::int32_t first = n_order;
        for (std::int32_t j = 0; j < d->ncols_slk; ++j) {
            const double l = run->lower0[j], u = run->upper0[j];
            const double len = j < run->nmat ? static_cast<double>(d->colend[j] - d->matbeg[j]) : 1.0;
            int bucket;
            double k = len;
            if (j >= run->nmat) {
                bucket = 3;
            } else if (!finite(l) && !finite(u)) {
                bucket = 1;
            } else if (finite(l) && !finite(u)) {
                bucket = l < 0.0 ? 2 : 3;
                k += l;
            } else if (!finite(l)) {
                bucket = u > 0.0 ? 2 : 3;
                k -= u;
            } else {
                bucket = 4;
                k += l - u;
            }
            if (bucket != b) continue;
            order[n_order++] = j;
            key[j] = k;
        }
        if (n_order - first > 1)
            sort_dbl_index_by_key(n_order - first, key, order + first, clk_current(run->env));
    }
    return n_order;
}

}  // namespace

int dspx_crash_dual(dspx_run* run) {
    zlmlp* lp = run->lp;
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    const std::int32_t m = run->m;
    mem_allocator* a = env_alloc_of(run->env);
    crash_work w{};
    w.threshold = blk_calloc<double>(a, m);
    w.count = blk_calloc<std::int32_t>(a, m);
    w.pivoted = blk_calloc<std::int32_t>(a, m);
    w.row_order = blk_calloc<std::int32_t>(a, m);
    w.row_len = blk_calloc<std::int32_t>(a, m);
    w.shifted = blk_calloc<double>(a, run->n);
    w.used = blk_calloc<std::int32_t>(a, run->n);
    if (w.threshold == nullptr || w.count == nullptr || w.pivoted == nullptr || w.row_order == nullptr ||
        w.row_len == nullptr || w.shifted == nullptr || w.used == nullptr) {
        free_work(a, &w);
        return ZLMERR_NO_MEMORY;
    }
    std::uint64_t work = 0;
    std::int32_t count = 0;
    for (std::int32_t j = 0; j < run->n; ++j) {
        s->vstat[j] = kAtLower;
        run->pos[j] = -1;
    }
    for (std::int32_t j = run->nmat; j < d->ncols_slk; ++j) {
        const std::int32_t i = spx_column_row(lp, j);
        make_basic(run, j, &count);
        w.pivoted[i] = 1;
        w.count[i] = 1;
        w.threshold[i] = 1e75;
    }
    for (std::int32_t j = 0; j < run->nmat; ++j) w.shifted[j] = run->cost0[j];

    // Equality rows of ones, shortest first.
    std::int32_t n_rows = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (d->sense[i] != 'E' || run->row_start[i + 1] == run->row_start[i]) continue;
        bool ones = true;
        for (std::int64_t p = run->row_start[i]; p < run->row_start[i + 1] && ones; ++p)
            ones = std::fabs(run->row_val[p] - 1.0) <= 1e-10;
        work += static_cast<std::uint64_t>(run->row_start[i + 1] - run->row_start[i]);
        if (!ones) continue;
        w.row_len[n_rows] = static_cast<std::int32_t>(run->row_start[i + 1] - run->row_start[i]);
        w.row_order[n_rows++] = i;
    }
    if (n_rows > 1) {
        // Sort the rows by length: keys by row index, then the index list.
        std::int32_t* keys = w.count;  // all rows of 'E' sense still count 0 here
        for (std::int32_t t = 0; t < n_rows; ++t) keys[w.row_order[t]] = w.row_len[t];
        sort_int_index_by_key(n_rows, keys, w.row_order, clk_current(run->env));
        for (std::int32_t t = 0; t < n_rows; ++t) keys[w.row_order[t]] = 0;
    }
    const int craind = param_int(run->env, kParamCraInd);
    for (std::int32_t t = 0; t < n_rows; ++t) {
        const std::int32_t i = w.row_order[t];
        bool taken = false;
        std::int32_t best = -1;
        for (std::int64_t p = run->row_start[i]; p < run->row_start[i + 1]; ++p) {
            const std::int32_t j = run->row_col[p];
            if (w.used[j]) taken = true;
            if (best < 0 || w.shifted[j] < w.shifted[best]) best = j;
        }
        work += static_cast<std::uint64_t>(run->row_start[i + 1] - run->row_start[i]);
        if (taken || best < 0 || run->pos[best] >= 0) continue;
        const double c = w.shifted[best];
        if (c >= 0.0 && craind == 1) continue;
        for (std::int64_t p = run->row_start[i]; p < run->row_start[i + 1]; ++p) {
            w.shifted[run->row_col[p]] -= c;
            w.used[run->row_col[p]] = 1;
        }
        make_basic(run, best, &count);
        w.pivoted[i] = 1;
        w.count[i] = static_cast<std::int32_t>(run->row_start[i + 1] - run->row_start[i]);
        w.threshold[i] = 1.0;
    }
    for (std::int32_t j = 0; j < run->nmat; ++j) {
        if (run->pos[j] < 0) s->vstat[j] = status_by_bounds_and_cost(run->lower0[j], run->upper0[j], w.shifted[j]);
        // Only columns whose shifted cost is zero may still enter.
        w.used[j] = std::fabs(w.shifted[j]) > 1e-10 ? 2 : 0;
    }
    for (std::int32_t j = run->nmat; j < run->n; ++j) w.used[j] = 0;
    if (count < m) {
        double* key = run->cand_ratio;
        std::int32_t* order = run->cand;
        const std::int32_t n_order = preference_order(run, order, key);
        complete_triangular(run, &w, order, n_order, &count);
        for (std::int32_t t = 0; t < n_order; ++t) key[order[t]] = 0.0;
    }
    // Rows still open get their own slack, range or unit column.
    for (std::int32_t i = 0; i < m && count < m; ++i) {
        if (w.pivoted[i]) continue;
        const std::int32_t j = spx_row_column_find(lp, i, nullptr);
        if (j < 0 || run->pos[j] >= 0) continue;
        make_basic(run, j, &count);
        w.pivoted[i] = 1;
    }
    clk_charge(clk_current(run->env), 3 * (work + static_cast<std::uint64_t>(run->n) + static_cast<std::uint64_t>(m)));
    free_work(a, &w);
    if (count < m) return kCrashGaveUp;

    return 0;
}

}  // namespace zelmo
