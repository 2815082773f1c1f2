// The one install routine every builder of Q passes through, the exact
// symmetry test in front of it, and the re-derivation of the summary
// fields that the merge of pending entries reuses.
//
// Storage: the column arrays are kept for a diagonal Q too (every reader
// of Q walks them); `diagonal` marks the separable form, in which every
// column holds at most its diagonal entry and `diag` is all of Q.
#include <algorithm>
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Takes an array over from the caller's pointer.
template <class T>
T* take(T** p) {
    if (p == nullptr) return nullptr;
    T* v = *p;
    *p = nullptr;
    return v;
}

// Column arrays for a diagonal given alone: one entry per nonzero value
// (NaN counts as nonzero), each in its own slot.
int columns_from_diagonal(mem_allocator* a, q_matrix* q, std::int32_t n) {
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (q->diag[j] != 0.0) ++nz;
    q->beg = blk_alloc<std::int64_t>(a, q->colspace);
    q->cnt = blk_alloc<std::int32_t>(a, q->colspace);
    q->ind = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(nz, 1));
    q->val = blk_alloc<double>(a, std::max<std::int64_t>(nz, 1));
    if (q->beg == nullptr || q->cnt == nullptr || q->ind == nullptr || q->val == nullptr) return ZLMERR_NO_MEMORY;
    q->nzspace = std::max<std::int64_t>(nz, 1);
    std::int64_t p = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        q->beg[j] = p;
        q->cnt[j] = 0;
        if (q->diag[j] == 0.0) continue;
        q->ind[p] = j;
        q->val[p++] = q->diag[j];
        q->cnt[j] = 1;
    }
    return 0;
}

}  // namespace

std::int32_t qp_colspace(const zlmlp* lp) {
    const lp_data* d = lp->data;
    return std::max({d->colcap, d->ncols, d->ncols_rng, std::int32_t{1}});
}

int qp_rebuild_derived(zlmenv* env, q_matrix* q, std::int32_t n, std::int32_t n_rng, std::int32_t colspace) {
    mem_allocator* a = env_allocator(env);
    if (q->col_list == nullptr || q->col_pos == nullptr || q->colspace < colspace) {
        if (blk_resize(a, &q->col_list, colspace) != 0 || blk_resize(a, &q->col_pos, colspace) != 0)
            return ZLMERR_NO_MEMORY;
    }
    q->ncols = n;
    q->nnz_cols = 0;
    q->nnz = 0;
    q->offdiag = 0;
    std::int32_t spoiled = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        q->diag[j] = 0.0;
        if (q->cnt[j] < 1) {
            q->col_pos[j] = -1;
            continue;
        }
        q->col_pos[j] = q->nnz_cols;
        q->col_list[q->nnz_cols++] = j;
        if (q->cnt[j] > 1 || q->ind[q->beg[j]] != j) spoiled = 1;
        for (std::int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
            if (q->ind[p] == j) q->diag[j] = q->val[p];
            else ++q->offdiag;
        }
        q->nnz += q->cnt[j];
        work += static_cast<std::uint64_t>(q->cnt[j]);
    }
    q->diagonal = spoiled ? 0 : 1;
    // Range columns are never Q columns.
    for (std::int32_t j = n; j < n_rng && j < colspace; ++j) {
        q->col_pos[j] = -1;
        q->diag[j] = 0.0;
    }
    clk_charge_env(env, work + 3 * static_cast<std::uint64_t>(n_rng > n ? n_rng : n));
    return 0;
}

int qp_install(zlmenv* env, zlmlp* lp, std::int64_t** beg, std::int32_t** cnt, std::int32_t** ind, double** val,
               std::int64_t nzspace, double** diag) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // 1. and 2.
    qp_free_qobj(env, lp);
    chg_notify(env, lp, kChgQuadCopied);
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    const std::int32_t colspace = qp_colspace(lp);
    // 3.
    auto* o = blk_calloc<q_objective>(a, 1);
    q_matrix* q = o != nullptr ? blk_calloc<q_matrix>(a, 1) : nullptr;
    auto fail = [&]() {
        if (o != nullptr) {
            o->q = q;
            lp->q_obj = o;
            qp_free_qobj(env, lp);
        }
        // Whatever was not taken over yet stays the caller's to free.
        lp_set_type(lp);
        return ZLMERR_NO_MEMORY;
    };
    if (q == nullptr) return fail();
    q->colspace = colspace;
    const bool separable = diag != nullptr && *diag != nullptr;
    if (separable) {
        q->diag = take(diag);
        // Column arrays handed in beside a diagonal are not kept.
        if (beg != nullptr) mem_free_and_null(a, beg);
        if (cnt != nullptr) mem_free_and_null(a, cnt);
        if (ind != nullptr) mem_free_and_null(a, ind);
        if (val != nullptr) mem_free_and_null(a, val);
        if (columns_from_diagonal(a, q, d->ncols) != 0) return fail();
    } else {
        q->beg = take(beg);
        q->cnt = take(cnt);
        q->ind = take(ind);
        q->val = take(val);
        q->nzspace = nzspace;
        q->diag = blk_calloc<double>(a, colspace);
        if (q->diag == nullptr || q->beg == nullptr || q->cnt == nullptr) return fail();
        if (q->ind == nullptr || q->val == nullptr) {
            // No entries at all: one slot keeps the arrays present.
            mem_free_and_null(a, &q->ind);
            mem_free_and_null(a, &q->val);
            q->ind = blk_alloc<std::int32_t>(a, 1);
            q->val = blk_alloc<double>(a, 1);
            q->nzspace = 1;
            if (q->ind == nullptr || q->val == nullptr) return fail();
            for (std::int32_t j = 0; j < d->ncols; ++j) q->cnt[j] = 0;
        }
    }
    // 4. to 8.
    if (qp_rebuild_derived(env, q, d->ncols, d->ncols_rng, colspace) != 0) return fail();
    o->q = q;
    lp->q_obj = o;
    // 9. A scaled problem holds Q in its scaled columns.
    if (lp_is_scaled(lp)) qp_scale_by_columns(lp, d->colscale, clk_current(env));
    // 10.
    lp_set_type(lp);
    return 0;
}

int qp_check_symmetric(zlmenv* env, const std::int64_t* beg, const std::int32_t* cnt, const std::int32_t* ind,
                       const double* val, std::int64_t nzspace, std::int32_t n) {
    if (nzspace <= 0) return kErrQCapacity;
    if (n <= 0) return 0;
    env_array<std::int32_t> head(env, n), link(env, n);
    env_array<std::int64_t> cursor(env, n);
    env_array<double> dense(env, n);
    if (head.p == nullptr || link.p == nullptr || cursor.p == nullptr || dense.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        head[j] = -1;
        dense[j] = 0.0;
    }
    // Each column waits in the list of the row at its cursor; with rows
    // ascending in every column, column c reaches row j's list exactly when
    // the sweep stands at column j, so each pair (c, j) is compared once.
    for (std::int32_t c = n - 1; c >= 0; --c) {
        if (cnt[c] == 0) continue;
        cursor[c] = beg[c];
        const std::int32_t r = ind[beg[c]];
        link[c] = head[r];
        head[r] = c;
    }
    int rc = 0;
    std::uint64_t work = 0;
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        for (std::int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p) dense[ind[p]] = val[p];
        while (head[j] >= 0) {
            const std::int32_t c = head[j];
            head[j] = link[c];
            const double mine = val[cursor[c]];  // Q(j, c)
            const double theirs = dense[c];      // Q(c, j)
            if (mine != theirs || std::isnan(mine) || std::isnan(theirs)) {
                rc = ZLMERR_Q_NOT_SYMMETRIC;
                break;
            }
            dense[c] = 0.0;
            if (++cursor[c] < beg[c] + cnt[c]) {
                const std::int32_t r = ind[cursor[c]];
                link[c] = head[r];
                head[r] = c;
            }
        }
        // An entry of column j whose partner was never met is left behind.
        for (std::int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p) {
            if (rc == 0 && dense[ind[p]] != 0.0) rc = ZLMERR_Q_NOT_SYMMETRIC;
            dense[ind[p]] = 0.0;
        }
        work += 2 + 3 * static_cast<std::uint64_t>(cnt[j]);
    }
    clk_charge_env(env, work + 2 * static_cast<std::uint64_t>(n));
    return rc;
}

int qp_install_checked(zlmenv* env, zlmlp* lp, std::int64_t** beg, std::int32_t** cnt, std::int32_t** ind,
                       double** val, std::int64_t nzspace) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    const std::int32_t n = lp->data->ncols;
    int rc = 0;
    if (nzspace <= 0) {
        rc = kErrQCapacity;
    } else {
        detclock* counter = clk_current(env);
        for (std::int32_t j = 0; j < n; ++j)
            if ((*cnt)[j] > 1)
                sort_int_asc_long((*cnt)[j], *ind + (*beg)[j], reinterpret_cast<std::int64_t*>(*val + (*beg)[j]),
                                  counter);
        rc = qp_check_symmetric(env, *beg, *cnt, *ind, *val, nzspace, n);
    }
    if (rc == ZLMERR_Q_NOT_SYMMETRIC) {
        chan_print(env, env->channel[kChanError], err_text(env, ZLMERR_Q_NOT_SYMMETRIC), "objective");
        rc = -ZLMERR_Q_NOT_SYMMETRIC;
    }
    if (rc != 0) {
        qp_free_qobj(env, lp);
        lp_set_type(lp);
        return rc;
    }
    return qp_install(env, lp, beg, cnt, ind, val, nzspace, nullptr);
}

int qp_install_separable(zlmenv* env, zlmlp* lp, double** diag) {
    const int rc = qp_install(env, lp, nullptr, nullptr, nullptr, nullptr, 0, diag);
    if (rc != 0) qp_free_qobj(env, lp);
    lp_set_type(lp);
    return rc;
}

}  // namespace zelmo
