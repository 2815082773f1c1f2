// The quadratic objective of a problem: its records, their release, the
// growth with new columns and the merge of pending quadratic entries.
#include <cstring>

#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {

void free_matrix(mem_allocator* a, q_matrix** pq) {
    if (*pq == nullptr) return;
    q_matrix* q = *pq;
    mem_free_and_null(a, &q->beg);
    mem_free_and_null(a, &q->cnt);
    mem_free_and_null(a, &q->ind);
    mem_free_and_null(a, &q->val);
    mem_free_and_null(a, &q->col_list);
    mem_free_and_null(a, &q->col_pos);
    mem_free_and_null(a, &q->diag);
    mem_free(a, q);
    *pq = nullptr;
}

// Grows the per-column arrays to hold n columns; new columns are empty.
int grow_columns(mem_allocator* a, q_matrix* q, std::int32_t n) {
    if (n <= q->ncols) return 0;
    if (n > q->colspace) {
        std::int64_t cap = static_cast<std::int64_t>(n) + n / 2 + 16;
        if (cap > 2147483647) cap = 2147483647;
        if (blk_resize(a, &q->beg, cap) != 0 || blk_resize(a, &q->cnt, cap) != 0 ||
            blk_resize(a, &q->col_list, cap) != 0 || blk_resize(a, &q->col_pos, cap) != 0 ||
            blk_resize(a, &q->diag, cap) != 0)
            return ZLMERR_NO_MEMORY;
        q->colspace = static_cast<std::int32_t>(cap);
    }
    std::int64_t end = q->ncols > 0 ? q->beg[q->ncols - 1] + q->cnt[q->ncols - 1] : 0;
    for (std::int32_t j = q->ncols; j < n; ++j) {
        q->beg[j] = end;
        q->cnt[j] = 0;
        q->col_pos[j] = -1;
        q->diag[j] = 0.0;
    }
    q->ncols = n;
    return 0;
}

// Summary fields from the entries.
void summarize(q_matrix* q) {
    q->nnz_cols = 0;
    q->nnz = 0;
    q->offdiag = 0;
    q->diagonal = 1;
    for (std::int32_t j = 0; j < q->ncols; ++j) {
        q->diag[j] = 0.0;
        q->col_pos[j] = -1;
        if (q->cnt[j] == 0) continue;
        q->col_pos[j] = q->nnz_cols;
        q->col_list[q->nnz_cols++] = j;
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) {
            if (q->ind[k] == j) {
                q->diag[j] = q->val[k];
            } else {
                ++q->offdiag;
                q->diagonal = 0;
            }
        }
        q->nnz += q->cnt[j];
    }
}

}  // namespace

void qp_free_qobj(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr) return;
    mem_allocator* a = env_allocator(env);
    q_objective* o = lp->q_obj;
    free_matrix(a, &o->q);
    mem_free_and_null(a, &o->chol);
    mem_free_and_null(a, &o->ldl);
    if (o->kkt != nullptr) lp_free(env, &o->kkt);
    mem_free(a, o);
    lp->q_obj = nullptr;
}

void qp_free_obj_scale(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->obj_scale);
}

void qpspx_free_state(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->qpspx == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &lp->qpspx->work);
    mem_free_and_null(a, &lp->qpspx);
}

void qp_drop_factors(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr) return;
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &lp->q_obj->chol);
    mem_free_and_null(a, &lp->q_obj->ldl);
}

void qp_drop_kkt(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->kkt == nullptr) return;
    lp_free(env, &lp->q_obj->kkt);
}

void qp_notify_kkt(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || !lp_is_valid(lp->q_obj->kkt)) return;
    chg_notify(env, lp->q_obj->kkt, kChgBasisCopied);
}

void qp_kkt_clear_scale(zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || !lp_is_valid(lp->q_obj->kkt)) return;
    if (lp->q_obj->kkt->obj_scale != nullptr) lp->q_obj->kkt->obj_scale->state = 0;
}

int q_add_cols(zlmlp* lp, std::int32_t new_count, detclock* counter) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return 0;
    q_matrix* q = lp->q_obj->q;
    if (new_count <= q->ncols) return 0;
    if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>(new_count - q->ncols));
    return grow_columns(env_allocator(lp->env), q, new_count);
}

int q_apply_pending(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    // Columns waiting in the change cache are not in the column count yet:
    // the merge would size the matrix without them and index past it. The
    // cache's own entries also precede these, so a later value still wins.
    if (const chg_cache* c = lp->data->cache; c != nullptr && !c->empty)
        if (int rc = chg_flush_cache(env, lp, 1); rc != 0) return rc;
    return q_merge_entries(env, lp, count, first, second, values);
}

int q_merge_entries(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* first,
                    const std::int32_t* second, const double* values) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    chg_notify(env, lp, kChgQuadCoef);
    if (count <= 0) return 0;
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    const std::int32_t n = d->ncols;

    q_objective* o = lp->q_obj;
    bool created = false;
    if (o == nullptr) {
        o = blk_calloc<q_objective>(a, 1);
        if (o == nullptr) return ZLMERR_NO_MEMORY;
        lp->q_obj = o;
        created = true;
    }
    if (o->q == nullptr) {
        o->q = blk_calloc<q_matrix>(a, 1);
        if (o->q == nullptr) {
            if (created) mem_free_and_null(a, &lp->q_obj);
            return ZLMERR_NO_MEMORY;
        }
    }
    q_matrix* q = o->q;
    // A record made by this call goes again when the merge cannot be made.
    auto fail = [&](int rc) {
        if (created) qp_free_qobj(env, lp);
        return rc;
    };
    if (int rc = grow_columns(a, q, n); rc != 0) return fail(rc);

    // Merge: old entries first, then the new ones in order, bucketed by
    // column; within a column the last value of a row wins.
    const std::int64_t old_nnz = q->ncols > 0 ? q->beg[q->ncols - 1] + q->cnt[q->ncols - 1] : 0;
    const std::int64_t total = old_nnz + count;
    std::int64_t* start = blk_calloc<std::int64_t>(a, static_cast<std::int64_t>(q->ncols) + 1);
    std::int32_t* rows = blk_alloc<std::int32_t>(a, total);
    double* vals = blk_alloc<double>(a, total);
    std::int64_t* last = blk_alloc<std::int64_t>(a, q->ncols);
    if (start == nullptr || rows == nullptr || vals == nullptr || last == nullptr) {
        mem_free_and_null(a, &start);
        mem_free_and_null(a, &rows);
        mem_free_and_null(a, &vals);
        mem_free_and_null(a, &last);
        return fail(ZLMERR_NO_MEMORY);
    }
    const bool scaled = lp_is_scaled(lp);
    for (std::int32_t j = 0; j < q->ncols; ++j) start[j + 1] = q->cnt[j];
    for (std::int64_t k = 0; k < count; ++k) ++start[second[k] + 1];
    for (std::int32_t j = 0; j < q->ncols; ++j) start[j + 1] += start[j];
    std::int64_t* fill = last;  // reused as the fill pointer first
    for (std::int32_t j = 0; j < q->ncols; ++j) fill[j] = start[j];
    for (std::int32_t j = 0; j < q->ncols; ++j)
        for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) {
            rows[fill[j]] = q->ind[k];
            vals[fill[j]++] = q->val[k];
        }
    for (std::int64_t k = 0; k < count; ++k) {
        std::int32_t i = first[k];
        std::int32_t j = second[k];
        double v = values[k];
        if (scaled) v /= d->colscale[i] * d->colscale[j];
        rows[fill[j]] = i;
        vals[fill[j]++] = v;
    }
    // Within each column keep the last entry of every row, and no zeros.
    for (std::int32_t i = 0; i < q->ncols; ++i) last[i] = -1;
    std::int64_t w = 0;
    for (std::int32_t j = 0; j < q->ncols; ++j) {
        std::int64_t begin = w;
        for (std::int64_t k = start[j]; k < start[j + 1]; ++k) {
            std::int32_t i = rows[k];
            if (last[i] >= begin) {
                vals[last[i]] = vals[k];
            } else {
                rows[w] = i;
                vals[w] = vals[k];
                last[i] = w++;
            }
        }
        std::int64_t keep = begin;
        for (std::int64_t k = begin; k < w; ++k) {
            last[rows[k]] = -1;
            if (vals[k] == 0.0) continue;
            rows[keep] = rows[k];
            vals[keep++] = vals[k];
        }
        w = keep;
        q->beg[j] = begin;
        q->cnt[j] = static_cast<std::int32_t>(w - begin);
    }
    mem_free_and_null(a, &q->ind);
    mem_free_and_null(a, &q->val);
    q->ind = rows;
    q->val = vals;
    q->nzspace = total;
    mem_free_and_null(a, &start);
    mem_free_and_null(a, &last);
    summarize(q);
    clk_charge_env(env, 9 * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(total));

    // A problem with quadratic terms carries a quadratic-objective type.
    if (q->nnz > 0) {
        if (lp->probtype == kProbLp) lp->probtype = kProbQp;
        else if (lp->probtype == kProbMilp) lp->probtype = kProbMiqp;
    }
    return 0;
}

}  // namespace zelmo
