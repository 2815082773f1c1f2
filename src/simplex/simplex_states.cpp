// Freeing and invalidating the simplex records a problem holds.
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

void pspx_free_state(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->pspx == nullptr) return;
    mem_allocator* a = env_allocator(env);
    primal_simplex_state* s = lp->pspx;
    mem_free_and_null(a, &s->estimate.values);
    mem_free_and_null(a, &s->weights);
    mem_free_and_null(a, &s->costs);
    mem_free(a, s);
    lp->pspx = nullptr;
}

void dspx_free_state(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->dspx == nullptr) return;
    mem_allocator* a = env_allocator(env);
    dual_simplex_state* s = lp->dspx;
    if (s->pricing != nullptr) mem_free_and_null(a, &s->pricing->norms);
    mem_free_and_null(a, &s->pricing);
    mem_free_and_null(a, &s->estimate.values);
    mem_free(a, s);
    lp->dspx = nullptr;
}

void sift_free_state(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->sifting == nullptr) return;
    mem_allocator* a = env_allocator(env);
    sifting_state* s = lp->sifting;
    mem_free_and_null(a, &s->work_a);
    mem_free_and_null(a, &s->work_b);
    if (s->work_lp != nullptr) lp_free(env, &s->work_lp);
    mem_free(a, s);
    lp->sifting = nullptr;
}

void spx_rowmat_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->rowwise == nullptr) return;
    mem_allocator* a = env_allocator(env);
    rowwise_matrix* r = lp->rowwise;
    mem_free_and_null(a, &r->start);
    mem_free_and_null(a, &r->end);
    mem_free_and_null(a, &r->ind);
    mem_free_and_null(a, &r->val);
    mem_free(a, r);
    lp->rowwise = nullptr;
}

void spx_rowmat_invalidate(zlmlp* lp) {
    if (lp_is_valid(lp) && lp->rowwise != nullptr) lp->rowwise->valid = 0;
}

void spx_rowmat_invalidate_all(zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    spx_rowmat_invalidate(lp);
    if (lp->node_link != nullptr) lp->node_link->marker = -1;
}

void dnorms_invalidate(zlmlp* lp) {
    if (lp != nullptr && lp->dspx != nullptr && lp->dspx->pricing != nullptr)
        lp->dspx->pricing->valid = 0;
}

void dspx_mark_costs_stale(zlmlp* lp) {
    if (lp != nullptr && lp->dspx != nullptr) lp->dspx->costs_valid = 0;
}

void spx_drop_unit_columns(zlmlp* lp) {
    if (lp != nullptr && lp->data != nullptr) lp->data->ncols_cur = lp->data->ncols_slk;
}

}  // namespace zelmo
