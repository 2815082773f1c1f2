// The crash bases: a start for a simplex run without an advanced basis.
// Both begin with the slack columns of the 'L' and 'G' rows and fill the
// other rows, as a triangle, from an order of preference over the columns;
// what remains gets the row's own range or unit column. The primal crash
// prefers free and loosely bounded columns, leaves dense columns to the
// last and, by the crash parameter, prefers cheap (or dear) columns. The
// dual crash first gives equality rows whose coefficients are all 1 their
// cheapest column, the costs of the row's columns dropping by that cost so
// that the start stays dual feasible, and lets only columns whose shifted
// cost is zero enter afterwards. A crash basis is kept only when it
// factorizes well scaled and well conditioned.
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/lu.hpp"
#include "lu/lu_factor.hpp"
#include "lu/lu_solve.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "simplex/simplex.hpp"
#include "simplex/spx_kernels.hpp"
#include "simplex/start_basis.hpp"

namespace zelmo {

namespace {

constexpr int kParamCraInd = 1007;
constexpr int kCrashGaveUp = 9001;
// A slack row's threshold: a structural column with an entry there above
// it may not join the triangle. The first primal attempt lets any entry
// pass; the second keeps columns away from large slack-row entries.
constexpr double kSlackRowOpen = 1e75;
constexpr double kSlackRowTight = 0.01;
constexpr std::int32_t kExcluded = 2;

using spxk::finite;

std::int64_t column_length(const lp_data* d, std::int32_t j) {
    return j < d->ncols_rng ? d->colend[j] - d->matbeg[j] : 1;
}

// Per-row and per-column work arrays of one crash, freed together.
struct crash_work {
    mem_allocator* alloc = nullptr;
    double* threshold = nullptr;   // per row
    std::int32_t* count = nullptr;     // per row: basic columns with an entry there
    std::int32_t* pivoted = nullptr;   // per row
    double* lo = nullptr;          // per column of the working LP without units
    double* up = nullptr;
    double* key = nullptr;
    std::int32_t* order = nullptr;
    std::int32_t* mark = nullptr;  // kExcluded: not for the completion
    std::int32_t m = 0;
    std::int32_t n = 0;            // columns up to the slacks

    ~crash_work() {
        mem_free_and_null(alloc, &threshold);
        mem_free_and_null(alloc, &count);
        mem_free_and_null(alloc, &pivoted);
        mem_free_and_null(alloc, &lo);
        mem_free_and_null(alloc, &up);
        mem_free_and_null(alloc, &key);
        mem_free_and_null(alloc, &order);
        mem_free_and_null(alloc, &mark);
    }

    bool open(zlmenv* env, const zlmlp* lp) {
        alloc = env_alloc_of(env);
        m = lp->data->nrows;
        n = lp->data->ncols_slk;
        threshold = blk_calloc<double>(alloc, m + 1);
        count = blk_calloc<std::int32_t>(alloc, m + 1);
        pivoted = blk_calloc<std::int32_t>(alloc, m + 1);
        lo = blk_calloc<double>(alloc, n + 1);
        up = blk_calloc<double>(alloc, n + 1);
        key = blk_calloc<double>(alloc, n + 1);
        order = blk_calloc<std::int32_t>(alloc, n + 1);
        mark = blk_calloc<std::int32_t>(alloc, n + 1);
        if (threshold == nullptr || count == nullptr || pivoted == nullptr || lo == nullptr || up == nullptr ||
            key == nullptr || order == nullptr || mark == nullptr)
            return false;
        std::int32_t cursor = 0;
        for (std::int32_t j = 0; j < n; ++j) spx_column_bounds(lp, j, &lo[j], &up[j], &cursor);
        return true;
    }

    void clear_rows() {
        for (std::int32_t i = 0; i < m; ++i) {
            threshold[i] = 0.0;
            count[i] = 0;
            pivoted[i] = 0;
        }
    }
};

void append_basic(lp_solution* s, std::int32_t j, std::int32_t* head_count) {
    s->vstat[j] = kBasic;
    s->head[(*head_count)++] = j;
}

// Every slack column basic, its row pivoted with the given threshold.
void slacks_basic(zlmlp* lp, crash_work* w, double threshold, std::int32_t* head_count) {
    const lp_data* d = lp->data;
    for (std::int32_t j = d->ncols_rng; j < d->ncols_slk; ++j) {
        const std::int32_t i = spx_column_row(lp, j);
        append_basic(lp->solution, j, head_count);
        w->pivoted[i] = 1;
        w->count[i] = 1;
        w->threshold[i] = threshold;
    }
}

}  // namespace

std::int32_t crash_pick_row(const crash_rows& r, const std::int32_t* ind, const double* val, std::int64_t len,
                            double* entry) {
    std::int32_t row = -1;
    double best = 0.99;
    for (std::int64_t p = 0; p < len; ++p) {
        const std::int32_t i = ind[p];
        const double a = std::fabs(val[p]);
        if (r.count[i] == 0 && !r.pivoted[i] && a > best) {
            best = a;
            row = i;
        }
    }
    if (row < 0) {
        best = 1e-10;
        for (std::int64_t p = 0; p < len; ++p) {
            const std::int32_t i = ind[p];
            const double a = std::fabs(val[p]);
            if (r.pivoted[i]) {
                if (a > r.threshold[i]) return -1;
            } else if (a > best) {
                best = a;
                row = i;
            }
        }
    }
    *entry = best;
    return row;
}

void crash_claim_row(crash_rows& r, std::int32_t row, double entry, const std::int32_t* ind, std::int64_t len) {
    r.pivoted[row] = 1;
    r.threshold[row] = 0.01 * entry;
    for (std::int64_t p = 0; p < len; ++p) ++r.count[ind[p]];
}

namespace {

// Triangular completion over the ordered candidates: a column is taken
// when it has a large entry in a row no basic column has touched yet (a
// new triangle row), or else a usable entry in an uncovered row while its
// entries in covered rows stay below their thresholds.
void dspx_complete_triangular(zlmenv* env, zlmlp* lp, crash_work* w, std::int32_t n_order, std::int32_t* head_count) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    crash_rows rows{w->threshold, w->count, w->pivoted};
    std::uint64_t work = 0;
    for (std::int32_t k = 0; k < n_order && *head_count < w->m; ++k) {
        const std::int32_t j = w->order[k];
        ++work;
        if (s->vstat[j] == kBasic || w->mark[j] == kExcluded || w->lo[j] == w->up[j]) continue;
        if (j >= d->ncols_rng) {
            const std::int32_t i = spx_column_row(lp, j);
            if (i < 0 || w->pivoted[i]) continue;
            append_basic(s, j, head_count);
            w->pivoted[i] = 1;
            w->threshold[i] = 1e73;
            ++w->count[i];
            continue;
        }
        const std::int64_t len = d->colend[j] - d->matbeg[j];
        double best = 0.0;
        const std::int32_t row = crash_pick_row(rows, d->matind + d->matbeg[j], d->matval + d->matbeg[j], len, &best);
        work += static_cast<std::uint64_t>(len);
        if (row < 0) continue;
        append_basic(s, j, head_count);
        crash_claim_row(rows, row, best, d->matind + d->matbeg[j], len);
        work += static_cast<std::uint64_t>(len);
    }
    clk_charge(clk_current(env), 3 * work);
}

// The preference bucket of a column and the bound term of its key: free
// columns first, then one-sided columns with a bound of the wrong sign,
// then slack columns and one-sided columns with a bound of the right sign,
// then boxed columns by their range.
int bucket_of(const lp_data* d, std::int32_t j, double l, double u, double* term) {
    *term = 0.0;
    if (j >= d->ncols_rng) return 3;
    if (!finite(l) && !finite(u)) return 1;
    if (finite(l) && !finite(u)) {
        *term = l;
        return l < 0.0 ? 2 : 3;
    }
    if (!finite(l)) {
        *term = -u;
        return u > 0.0 ? 2 : 3;
    }
    *term = l - u;
    return 4;
}

// Sorts the candidates bucket by bucket (bucket[j] of column j, 1 to 4)
// into w->order, each bucket by increasing key.
std::int32_t order_by_buckets(zlmenv* env, crash_work* w, const std::int32_t* bucket) {
    // One counting pass places the columns bucket by bucket, each bucket in
    // index order, as four scans of the columns would; the sorts then see
    // the same input. The charge stays that of the four scans.
    std::int32_t start[6] = {0, 0, 0, 0, 0, 0};
    for (std::int32_t j = 0; j < w->n; ++j)
        if (bucket[j] >= 1 && bucket[j] <= 4) ++start[bucket[j] + 1];
    for (std::int32_t b = 1; b <= 4; ++b) start[b + 1] += start[b];
    std::int32_t at[5] = {0, start[1], start[2], start[3], start[4]};
    for (std::int32_t j = 0; j < w->n; ++j)
        if (bucket[j] >= 1 && bucket[j] <= 4) w->order[at[bucket[j]]++] = j;
    for (std::int32_t b = 1; b <= 4; ++b) {
        const std::int32_t first = start[b], count = start[b + 1] - start[b];
        if (count > 1) sort_dbl_index_by_key(count, w->key, w->order + first, clk_current(env));
    }
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(w->n));
    return start[5];
}

// Rows still open get their own range or unit column, in row order.
void cover_open_rows(zlmenv* env, zlmlp* lp, crash_work* w, std::int32_t* head_count) {
    lp_solution* s = lp->solution;
    if (*head_count >= w->m) return;
    std::int32_t* own = w->count;  // the counts are done with
    dspx_map_row_columns(lp, own, clk_current(env));
    for (std::int32_t i = 0; i < w->m && *head_count < w->m; ++i) {
        if (w->pivoted[i]) continue;
        const std::int32_t j = dspx_own_column(lp, own, i);
        if (j < 0 || s->vstat[j] == kBasic) continue;
        append_basic(s, j, head_count);
        w->pivoted[i] = 1;
    }
}

// Statuses after a factorization whose repair may have replaced columns
// of the head: a column pushed out goes to its status by bounds.
void sync_after_repair(zlmlp* lp) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j)
        if (s->vstat[j] == kBasic) s->vstat[j] = -1;
    for (std::int32_t p = 0; p < d->nrows; ++p) s->vstat[s->head[p]] = kBasic;
    std::int32_t cursor = 0;
    for (std::int32_t j = 0; j < d->ncols_cur; ++j) {
        if (s->vstat[j] != -1) continue;
        double l, u;
        spx_column_bounds(lp, j, &l, &u, &cursor);
        s->vstat[j] = j < d->ncols_rng ? dspx_status_by_bounds(l, u) : kAtLower;
    }
}

// Factorizes the crash basis: 0 when it is well scaled (pivot magnitudes
// within a factor 1000) and well conditioned (estimate at most 1e10);
// 1 when the scaling failed, 2 when the conditioning did. The factor is
// invalidated on failure. On success *used, when asked for, gets the
// threshold the factorization ended with.
int check_factor(zlmenv* env, zlmlp* lp, double markowitz, double* used = nullptr) {
    double u = markowitz;
    double ratio = 0.0;
    int rc = lu_factor_basis(env, lp, &u, 1, &ratio, 1e-11);
    if (rc == kLuSingularRepaired) {
        sync_after_repair(lp);
        rc = 0;
    }
    if (rc != 0 || !(ratio <= 1000.0)) {
        lu_invalidate(env, lp);
        return 1;
    }
    double kappa = 0.0;
    if (lu_condition_estimate(env, lp, &kappa, 1e11) != 0 || !(kappa >= 0.0) || kappa > 1e10) {
        lu_invalidate(env, lp);
        return 2;
    }
    if (used != nullptr) *used = u;
    return 0;
}

void units_at_lower(zlmlp* lp) {
    const lp_data* d = lp->data;
    for (std::int32_t j = d->ncols_slk; j < d->ncols_cur; ++j) lp->solution->vstat[j] = kAtLower;
}

}  // namespace

std::int32_t dspx_status_by_bounds_and_cost(double lower, double upper, double cost) {
    if (finite(lower) && finite(upper)) return cost < 0.0 ? kAtUpper : kAtLower;
    return dspx_status_by_bounds(lower, upper);
}

int dspx_crash_primal(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    crash_work w;
    if (!w.open(env, lp)) return ZLMERR_NO_MEMORY;
    const std::int32_t m = d->nrows, nmat = d->ncols_rng;
    // The buckets take the room of the marks until the sort (nothing is
    // excluded in the primal crash; the marks are cleared after it).
    std::int32_t* bucket = w.mark;
    // Density cut: a column longer than 32 times the average length of the
    // columns that can move is tried last.
    std::int64_t long_cut = static_cast<std::int64_t>(m) + 1;
    if (d->ncols > 0) {
        std::int64_t total = 0;
        for (std::int32_t j = 0; j < d->ncols; ++j)
            if (w.up[j] - w.lo[j] > 1e-10) total += d->colend[j] - d->matbeg[j];
        long_cut = 32 * total / d->ncols;
    }
    const int craind = param_int(env, kParamCraInd);
    double cmax = 0.0;
    for (std::int32_t j = 0; j < d->ncols; ++j) cmax = std::fmax(cmax, std::fabs(spx_column_cost(lp, j)));
    const double cost_scale = craind != 0 && cmax > 1e-10 ? (craind > 0 ? 1.0 : -1.0) / (100.0 * cmax) : 0.0;
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(d->ncols));
    const double markowitz = spxk::factor_threshold(lp);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double slack_threshold = attempt == 0 ? kSlackRowOpen : kSlackRowTight;
        for (std::int32_t j = 0; j < nmat; ++j) s->vstat[j] = dspx_status_by_bounds(w.lo[j], w.up[j]);
        for (std::int32_t j = nmat; j < d->ncols_slk; ++j) s->vstat[j] = kAtLower;
        units_at_lower(lp);
        w.clear_rows();
        std::int32_t head_count = 0;
        slacks_basic(lp, &w, slack_threshold, &head_count);
        if (head_count < m) {
            for (std::int32_t j = 0; j < w.n; ++j) {
                double term = 0.0;
                int b = bucket_of(d, j, w.lo[j], w.up[j], &term);
                if (j < d->ncols && d->colend[j] - d->matbeg[j] > long_cut) {
                    b = 4;
                    term = 0.0;
                }
                if (j < d->ncols) term += cost_scale * spx_column_cost(lp, j);
                bucket[j] = b;
                w.key[j] = term;
            }
            const std::int32_t n_order = order_by_buckets(env, &w, bucket);
            for (std::int32_t j = 0; j < w.n; ++j) w.mark[j] = 0;
            dspx_complete_triangular(env, lp, &w, n_order, &head_count);
        }
        cover_open_rows(env, lp, &w, &head_count);
        clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(d->ncols_cur) + 2 * static_cast<std::uint64_t>(m));
        if (head_count < m) return kCrashGaveUp;
        const int rc = check_factor(env, lp, markowitz);
        if (rc == 0) return 0;
        if (rc == 2) return kCrashGaveUp;
    }
    return kCrashGaveUp;
}

int dspx_crash_dual(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    lp_solution* s = lp->solution;
    crash_work w;
    if (!w.open(env, lp)) return ZLMERR_NO_MEMORY;
    const std::int32_t m = d->nrows, nmat = d->ncols_rng;
    // Rows of ones: the 'E' rows all of whose entries are 1, with the list
    // of their columns, gathered from the columns.
    env_array<std::int64_t> row_start(env, m + 1);
    env_array<std::int32_t> row_ok(env, m), rows(env, m), row_len(env, m), used(env, w.n);
    env_array<double> shifted(env, w.n);
    if (row_start.p == nullptr || row_ok.p == nullptr || rows.p == nullptr || row_len.p == nullptr ||
        shifted.p == nullptr || used.p == nullptr)
        return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < m; ++i) row_len[i] = 0;
    for (std::int32_t j = 0; j < w.n; ++j) used[j] = 0;
    std::uint64_t work = 0;
    std::int32_t equalities = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        row_ok.p[i] = d->sense[i] == 'E' ? 1 : 0;
        equalities += row_ok.p[i];
    }
    // The passes over the entries serve the equality rows only; without
    // any they find nothing, and are charged as made.
    for (std::int32_t j = 0; j < nmat && equalities > 0; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
            const std::int32_t i = d->matind[p];
            if (!row_ok.p[i]) continue;
            if (std::fabs(d->matval[p] - 1.0) > 1e-10) row_ok.p[i] = 0;
            else ++row_len.p[i];
        }
    const std::int64_t nnz = nmat > 0 ? d->colend[nmat - 1] : 0;
    work += static_cast<std::uint64_t>(nnz) + static_cast<std::uint64_t>(m);
    std::int32_t n_rows = 0;
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (!row_ok.p[i] || row_len.p[i] == 0) {
            row_ok.p[i] = 0;
            continue;
        }
        rows.p[n_rows++] = i;
        total += row_len.p[i];
    }
    env_array<std::int32_t> row_col(env, total);
    if (row_col.p == nullptr) return ZLMERR_NO_MEMORY;
    row_start[0] = 0;
    for (std::int32_t i = 0; i < m; ++i) row_start.p[i + 1] = row_start.p[i] + (row_ok.p[i] ? row_len.p[i] : 0);
    {
        // Fill by columns, so that each row lists its columns in index order.
        for (std::int32_t i = 0; i < m; ++i) row_len.p[i] = 0;
        for (std::int32_t j = 0; j < nmat && n_rows > 0; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) {
                const std::int32_t i = d->matind[p];
                if (row_ok.p[i]) row_col.p[row_start.p[i] + row_len.p[i]++] = j;
            }
        work += static_cast<std::uint64_t>(nnz);
    }

    for (std::int32_t j = 0; j < nmat; ++j) s->vstat[j] = kAtLower;
    for (std::int32_t j = nmat; j < d->ncols_slk; ++j) s->vstat[j] = kAtLower;
    units_at_lower(lp);
    std::int32_t head_count = 0;
    slacks_basic(lp, &w, kSlackRowOpen, &head_count);
    for (std::int32_t j = 0; j < nmat; ++j) shifted.p[j] = spx_column_cost(lp, j);

    // Equality rows of ones, shortest first.
    if (n_rows > 1) sort_int_index_by_key(n_rows, row_len.p, rows.p, clk_current(env));
    const int craind = param_int(env, kParamCraInd);
    for (std::int32_t t = 0; t < n_rows; ++t) {
        const std::int32_t i = rows.p[t];
        bool taken = false;
        std::int32_t best = -1;
        for (std::int64_t p = row_start.p[i]; p < row_start.p[i + 1]; ++p) {
            const std::int32_t j = row_col.p[p];
            if (used.p[j]) taken = true;
            if (best < 0 || shifted.p[j] < shifted.p[best]) best = j;
        }
        work += static_cast<std::uint64_t>(row_start.p[i + 1] - row_start.p[i]);
        if (taken || best < 0 || s->vstat[best] == kBasic) continue;
        const double c = shifted.p[best];
        if (c >= 0.0 && craind == 1) continue;
        for (std::int64_t p = row_start.p[i]; p < row_start.p[i + 1]; ++p) {
            shifted.p[row_col.p[p]] -= c;
            used.p[row_col.p[p]] = 1;
        }
        append_basic(s, best, &head_count);
        w.pivoted[i] = 1;
        w.count[i] = static_cast<std::int32_t>(row_start.p[i + 1] - row_start.p[i]);
        w.threshold[i] = 1.0;
    }
    for (std::int32_t j = 0; j < nmat; ++j) {
        if (s->vstat[j] != kBasic) {
            s->vstat[j] = dspx_status_by_bounds_and_cost(w.lo[j], w.up[j], shifted.p[j]);
        }
        // Only columns whose shifted cost is zero may still enter.
        w.mark[j] = std::fabs(shifted.p[j]) > 1e-10 ? kExcluded : 0;
    }
    if (head_count < m) {
        // Dual keys: the column's length plus its bound term.
        std::int32_t* bucket = used.p;  // done with: the buckets take its room
        for (std::int32_t j = 0; j < w.n; ++j) {
            double term = 0.0;
            bucket[j] = bucket_of(d, j, w.lo[j], w.up[j], &term);
            w.key[j] = static_cast<double>(column_length(d, j)) + term;
        }
        const std::int32_t n_order = order_by_buckets(env, &w, bucket);
        dspx_complete_triangular(env, lp, &w, n_order, &head_count);
    }
    cover_open_rows(env, lp, &w, &head_count);
    clk_charge(clk_current(env), 3 * (work + static_cast<std::uint64_t>(d->ncols_cur) + static_cast<std::uint64_t>(m)));
    if (head_count < m) return kCrashGaveUp;
    // The dual starts on this factor (it is the one its own factorization
    // of the same head would make), so the threshold it ended with is the
    // run's, as after any factorization of the run.
    double u = spxk::factor_threshold(lp);
    if (check_factor(env, lp, u, &u) != 0) return kCrashGaveUp;
    if (lp->spx_work != nullptr) lp->spx_work->markowitz = u;
    return 0;
}

}  // namespace zelmo
