// The quadratic objective of a problem: its records, their release, the
// growth with new columns and the merge of pending quadratic entries.
#include <cstring>

#include "cholesky/ldl/ldl.hpp"
#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"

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

// Grows the per-column arrays to hold n columns; the slots themselves are
// the caller's to set.
int grow_columns(mem_allocator* a, q_matrix* q, std::int32_t n) {
    if (n <= q->colspace) return 0;
    std::int64_t cap = static_cast<std::int64_t>(n) + n / 2 + 16;
    if (cap > 2147483647) cap = 2147483647;
    if (blk_resize(a, &q->beg, cap) != 0 || blk_resize(a, &q->cnt, cap) != 0 ||
        blk_resize(a, &q->col_list, cap) != 0 || blk_resize(a, &q->col_pos, cap) != 0 ||
        blk_resize(a, &q->diag, cap) != 0)
        return ZLMERR_NO_MEMORY;
    q->colspace = static_cast<std::int32_t>(cap);
    return 0;
}

}  // namespace

void qp_free_qobj(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr) return;
    mem_allocator* a = env_allocator(env);
    q_objective* o = lp->q_obj;
    free_matrix(a, &o->q);
    qp_free_q_factor(env, &o->chol);
    // The LDL' factor of Q holds a block per supernode besides its record.
    qpbar_free_factor(env, reinterpret_cast<ldl_factor**>(&o->ldl));
    // The KKT problem is on no environment's list (its builder took it
    // off): freed as a problem of the environment's tree, it was looked for
    // in every environment of the tree, and the lists of other threads'
    // environments change under the search while their node problems build
    // their own KKT problems (a parallel MIP with a quadratic objective:
    // a read of a freed list entry, and nodes that differed from run to
    // run).
    if (o->kkt != nullptr) lp_destroy(env, &o->kkt, 1);
    mem_free(a, o);
    lp->q_obj = nullptr;
}

void qp_free_obj_scale(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->obj_scale);
}

void qp_drop_factors(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr) return;
    qp_free_q_factor(env, &lp->q_obj->chol);
    qpbar_free_factor(env, reinterpret_cast<ldl_factor**>(&lp->q_obj->ldl));
}

void qp_drop_kkt(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->kkt == nullptr) return;
    lp_destroy(env, &lp->q_obj->kkt, 1);
}

void qp_notify_kkt(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->q_obj == nullptr || !lp_is_valid(lp->q_obj->kkt)) return;
    chg_notify(env, lp->q_obj->kkt, kChgBasisCopied);
}

int q_add_cols(zlmlp* lp, std::int32_t new_count, detclock* counter) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return 0;
    q_matrix* q = lp->q_obj->q;
    if (new_count <= q->ncols) return 0;
    if (int rc = grow_columns(env_allocator(lp->env), q, new_count); rc != 0) return ZLMERR_NO_MEMORY;
    // New columns are empty and begin where the last column ends, so the
    // free room behind it stays reachable by local shifting.
    const std::int64_t end = q->ncols > 0 ? q->beg[q->ncols - 1] + q->cnt[q->ncols - 1] : 0;
    for (std::int32_t j = q->ncols; j < new_count; ++j) {
        q->beg[j] = end;
        q->cnt[j] = 0;
        q->col_pos[j] = -1;
        q->diag[j] = 0.0;
    }
    if (counter != nullptr) clk_charge(counter, 2 * static_cast<std::uint64_t>(new_count - q->ncols));
    q->ncols = new_count;
    return 0;
}

int qp_cover_range_columns(zlmlp* lp, std::int32_t ncols_rng, detclock* counter) {
    if (lp == nullptr || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return 0;
    q_matrix* q = lp->q_obj->q;
    if (int rc = grow_columns(env_allocator(lp->env), q, ncols_rng); rc != 0) return ZLMERR_NO_MEMORY;
    // A range column is never a Q column: a stale diagonal there would
    // reach the barrier's separable diagonal as a quadratic term.
    for (std::int32_t j = q->ncols; j < ncols_rng; ++j) {
        q->col_pos[j] = -1;
        q->diag[j] = 0.0;
    }
    if (counter != nullptr && ncols_rng > q->ncols) clk_charge(counter, 2 * static_cast<std::uint64_t>(ncols_rng - q->ncols));
    return 0;
}

}  // namespace zelmo
