// An empty quadratic objective for a problem whose type is set to a
// quadratic one, and the copy of a quadratic objective into another
// problem (clones and the continuous copies of a MIP).
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {

// A matrix over n columns, all empty, with room for nz entries.
q_matrix* matrix_new(mem_allocator* a, std::int32_t n, std::int64_t nz) {
    auto* q = blk_calloc<q_matrix>(a, 1);
    if (q == nullptr) return nullptr;
    q->beg = blk_calloc<std::int64_t>(a, n);
    q->cnt = blk_calloc<std::int32_t>(a, n);
    q->col_list = blk_calloc<std::int32_t>(a, n);
    q->col_pos = blk_alloc<std::int32_t>(a, n);
    q->diag = blk_calloc<double>(a, n);
    q->ind = blk_alloc<std::int32_t>(a, nz);
    q->val = blk_alloc<double>(a, nz);
    if (q->beg == nullptr || q->cnt == nullptr || q->col_list == nullptr || q->col_pos == nullptr ||
        q->diag == nullptr || q->ind == nullptr || q->val == nullptr) {
        mem_free_and_null(a, &q->beg);
        mem_free_and_null(a, &q->cnt);
        mem_free_and_null(a, &q->col_list);
        mem_free_and_null(a, &q->col_pos);
        mem_free_and_null(a, &q->diag);
        mem_free_and_null(a, &q->ind);
        mem_free_and_null(a, &q->val);
        mem_free(a, q);
        return nullptr;
    }
    for (std::int32_t j = 0; j < n; ++j) q->col_pos[j] = -1;
    q->ncols = q->colspace = n;
    q->nzspace = nz;
    q->diagonal = 1;
    return q;
}

}  // namespace

int qp_create_empty(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (lp->q_obj != nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    auto* o = blk_calloc<q_objective>(a, 1);
    if (o == nullptr) return ZLMERR_NO_MEMORY;
    o->q = matrix_new(a, lp->data->ncols, 0);
    if (o->q == nullptr) {
        mem_free(a, o);
        return ZLMERR_NO_MEMORY;
    }
    lp->q_obj = o;
    return 0;
}

int qp_clone_qobj(zlmenv* env, const zlmlp* src, zlmlp* dst) {
    if (src->q_obj == nullptr) return 0;
    qp_free_qobj(env, dst);
    mem_allocator* a = env_allocator(env);
    auto* o = blk_calloc<q_objective>(a, 1);
    if (o == nullptr) return ZLMERR_NO_MEMORY;
    const q_matrix* s = src->q_obj->q;
    if (s != nullptr) {
        const std::int64_t nz = s->ncols > 0 ? s->beg[s->ncols - 1] + s->cnt[s->ncols - 1] : 0;
        o->q = matrix_new(a, s->ncols, nz);
        if (o->q == nullptr) {
            mem_free(a, o);
            return ZLMERR_NO_MEMORY;
        }
        q_matrix* q = o->q;
        const auto n = static_cast<std::size_t>(s->ncols);
        std::memcpy(q->beg, s->beg, n * sizeof(std::int64_t));
        std::memcpy(q->cnt, s->cnt, n * sizeof(std::int32_t));
        std::memcpy(q->col_list, s->col_list, n * sizeof(std::int32_t));
        std::memcpy(q->col_pos, s->col_pos, n * sizeof(std::int32_t));
        std::memcpy(q->diag, s->diag, n * sizeof(double));
        std::memcpy(q->ind, s->ind, static_cast<std::size_t>(nz) * sizeof(std::int32_t));
        std::memcpy(q->val, s->val, static_cast<std::size_t>(nz) * sizeof(double));
        q->nnz_cols = s->nnz_cols;
        q->nnz = s->nnz;
        q->offdiag = s->offdiag;
        q->diagonal = s->diagonal;
    }
    dst->q_obj = o;
    return 0;
}

}  // namespace zelmo
