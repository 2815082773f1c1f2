// Rows valid on both sides of an indicator's disjunction: every implication
// of a group (one indicator column) is written in the other columns of the
// equality rows of its target, the inequalities of each side are summed,
// and the two sums are merged into one row that holds whichever value the
// indicator takes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/ind_linearize.hpp"
#include "gencons/indicators.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// In sparse_acc a stored value of exactly 0 means the column is not listed yet, so a sum that
// cancels must be kept at some tiny nonzero value instead.
constexpr double kPlaceholder = 1e-13;

// A dense vector with the list of its nonzero positions.
struct sparse_acc {
    // val is indexed by column and idx lists the touched columns; both point into buffers owned by
    // the caller.
    double* val;
    std::int32_t* idx;
    std::int32_t count;
    // Right-hand side of the accumulated inequality, read as sum of val[l] * x_l <= constant.
    double constant;

    void add(std::int32_t l, double v) {
        if (val[l] == 0) idx[count++] = l;
        val[l] += v;
        // If 2 and then -2 are added, the sum is 0 and a third add would list the column a second
        // time, overrunning idx in the worst case.
        if (val[l] == 0) val[l] = kPlaceholder;
    }
    // Resets only the listed positions, so the cost follows the entries used and not the number of
    // columns.
    void clear() {
        for (std::int32_t k = 0; k < count; ++k) val[idx[k]] = 0;
        count = 0;
        constant = 0;
    }
};

// f (x_j - b) >= 0 written through every equality row of x_j; 1 when a free
// column makes that impossible.
int implied_expr(const lp_data* d, const ind_rows& rows, std::int32_t j, double f, double b, sparse_acc& acc,
                 std::uint64_t* work) {
    for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const std::int32_t i = d->matind[p];
        const double g = d->matval[p];
        // Rows from rows.m on are not in the copy, so beg and end have no entry for them. An
        // inequality would not determine x_j, and a tiny g would blow up the quotients.
        if (i >= rows.m || d->sense[i] != 'E' || std::fabs(g) < 1e-10) continue;
        // Solving the row for x_j turns the bound into a row over the others. With 2 x_j + 4 x_l =
        // 10, f = 1 and b = 3, the constant grows by 5 - 3 = 2 and x_l gets 4 / 2 = 2, giving 2
        // x_l <= 2.
        acc.constant += f * (d->rhs[i] / g - b);
        for (std::int64_t q = rows.beg[i]; q < rows.end[i]; ++q) {
            const std::int32_t l = rows.ind[q];
            ++*work;
            if (l == j) continue;
            // The merge picks each coefficient by the sign of its column, so a column that can
            // take both signs rules out the group. Terms added before this return stay in acc
            // until the caller clears it.
            if (d->lb[l] < 0 && d->ub[l] > 0) return 1;
            acc.add(l, f * rows.val[q] / g);
        }
    }
    return 0;
}

}  // namespace

// Counting sort of the column-wise matrix into rows, with column indices ascending inside each
// row. On a failed allocation the arrays already obtained stay in rc, and the caller releases them
// with ind_rows_free.
int ind_rows_build(zlmenv* env, const lp_data* d, ind_rows* rc) {
    const std::int32_t m = d->nrows, n = d->ncols;
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
    rc->m = m;
    rc->beg = mem_env_alloc_array<std::int64_t>(env, static_cast<std::int64_t>(m) + 1);
    rc->end = mem_env_alloc_array<std::int64_t>(env, m > 0 ? m : 1);
    rc->ind = mem_env_alloc_array<std::int32_t>(env, nnz > 0 ? nnz : 1);
    rc->val = mem_env_alloc_array<double>(env, nnz > 0 ? nnz : 1);
    if (rc->beg == nullptr || rc->end == nullptr || rc->ind == nullptr || rc->val == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(rc->beg, rc->beg + m + 1, 0);
    // Counts go one slot ahead so that the prefix sums give row starts: row lengths 2, 0, 3 become
    // beg = 0, 2, 2, 5.
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++rc->beg[d->matind[p] + 1];
    for (std::int32_t i = 0; i < m; ++i) rc->beg[i + 1] += rc->beg[i];
    // end starts as each row's insertion cursor and has reached the row's true end once the fill
    // is done.
    for (std::int32_t i = 0; i < m; ++i) rc->end[i] = rc->beg[i];
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            rc->ind[rc->end[i]] = j;
            rc->val[rc->end[i]++] = d->matval[p];
        }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nnz) + static_cast<std::uint64_t>(m + n));
    return 0;
}

void ind_rows_free(zlmenv* env, ind_rows* r) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &r->beg);
    mem_free_and_null(a, &r->end);
    mem_free_and_null(a, &r->ind);
    mem_free_and_null(a, &r->val);
}

int reform_ind_disjunctive(zlmenv* env, zlmlp* lp) {
    if (int rc = chg_flush_cache(env, lp, 0); rc != 0) return rc;
    const ind_table* t = lp->data->indicators;
    if (t == nullptr || t->count < 2) return 0;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, count = t->count;
    mem_allocator* a = env_allocator(env);
    // Zeroed so that the cleanup below sees null pointers even when ind_rows_build never ran.
    ind_rows rows{};
    auto* perm = mem_env_alloc_array<std::int32_t>(env, count);
    auto* vals = static_cast<double*>(mem_env_calloc(env, 2 * static_cast<std::uint64_t>(n > 0 ? n : 1), sizeof(double)));
    auto* idx = mem_env_alloc_array<std::int32_t>(env, 2 * static_cast<std::int64_t>(n > 0 ? n : 1));
    auto* out_ind = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    auto* out_val = mem_env_alloc_array<double>(env, n > 0 ? n : 1);
    int rc = perm == nullptr || vals == nullptr || idx == nullptr || out_ind == nullptr || out_val == nullptr
                 ? ZLMERR_NO_MEMORY
                 : ind_rows_build(env, d, &rows);
    std::uint64_t work = 0;
    if (rc == 0) {
        std::iota(perm, perm + count, 0);
        // Brings the implications of one indicator column together without moving the table
        // itself.
        std::stable_sort(perm, perm + count, [&](std::int32_t x, std::int32_t y) { return t->ind_col[x] < t->ind_col[y]; });
        // acc[0]: active at 0 (sign -1); acc[1]: active at 1.
        sparse_acc acc[2] = {{vals, idx, 0, 0}, {vals + n, idx + n, 0, 0}};
        for (std::int32_t g0 = 0; g0 < count && rc == 0;) {
            std::int32_t g1 = g0 + 1;
            while (g1 < count && t->ind_col[perm[g1]] == t->ind_col[perm[g0]]) ++g1;
            bool ok = g1 - g0 >= 2;
            // An implication with an equality sense, or one whose target cannot be rewritten,
            // drops the whole group.
            for (std::int32_t k = g0; k < g1 && ok; ++k) {
                const std::int32_t e = perm[k];
                const char s = t->sense[e];
                if (s != 'G' && s != 'L') ok = false;
                else ok = implied_expr(d, rows, t->target[e], s == 'G' ? 1.0 : -1.0, t->rhs[e],
                                       acc[t->state[e] == -1 ? 0 : 1], &work) == 0;
            }
            // Both sides must contribute: with nothing known for one indicator value, no merged
            // row would follow.
            if (ok && acc[0].count > 0 && acc[1].count > 0) {
                // Merge into the sign +1 side: the weaker coefficient wins.
                for (std::int32_t k = 0; k < acc[0].count; ++k) {
                    const std::int32_t l = acc[0].idx[k];
                    // Columns seen only on side 0 join the list with an implicit coefficient of 0,
                    // and the zero test keeps shared columns from being listed twice.
                    if (acc[1].val[l] == 0) acc[1].idx[acc[1].count++] = l;
                }
                std::int32_t m = 0;
                for (std::int32_t k = 0; k < acc[1].count; ++k) {
                    const std::int32_t l = acc[1].idx[k];
                    const double v0 = acc[0].val[l], v1 = acc[1].val[l];
                    // For x >= 0 the smaller coefficient keeps the left side below both sums; for
                    // x <= 0 the larger one does. With nonnegative columns, 2x + y <= 4 and x + 3y
                    // <= 6 merge into x + y <= 6.
                    acc[1].val[l] = d->lb[l] < 0 ? std::fmax(v0, v1) : std::fmin(v0, v1);
                    if (acc[1].val[l] == 0) acc[1].val[l] = kPlaceholder;
                    out_ind[m++] = l;
                }
                std::sort(out_ind, out_ind + m);
                std::int32_t kept = 0;
                for (std::int32_t k = 0; k < m; ++k) {
                    const double w = acc[1].val[out_ind[k]];
                    // Drops cancelled terms and columns whose merged coefficient is 0.
                    if (std::fabs(w) > kPlaceholder) {
                        out_ind[kept] = out_ind[k];
                        out_val[kept++] = w;
                    }
                }
                work += static_cast<std::uint64_t>(m);
                if (kept > 0) {
                    // The larger constant is needed because only one of the two sums is known to
                    // hold at a time.
                    const double rhs = std::fmax(acc[0].constant, acc[1].constant);
                    const char sense = 'L';
                    const std::int64_t beg = 0;
                    rc = lp_add_rows(env, lp, 0, 1, kept, &rhs, &sense, &beg, out_ind, out_val, nullptr, nullptr);
                }
            }
            // Runs for rejected groups too, since their partial sums would otherwise leak into the
            // next indicator's row.
            acc[0].clear();
            acc[1].clear();
            g0 = g1;
        }
    }
    clk_charge_env(env, work + static_cast<std::uint64_t>(count));
    mem_free(a, perm);
    mem_free(a, vals);
    mem_free(a, idx);
    mem_free(a, out_ind);
    mem_free(a, out_val);
    ind_rows_free(env, &rows);
    if (rc == 0) rc = chg_flush(env, lp);
    return rc;
}

}  // namespace zelmo
