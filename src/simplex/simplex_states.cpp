// Freeing and invalidating the dual simplex records a problem holds.
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

void free_candlist_arrays(mem_allocator* a, price_candlist* l) {
    mem_free_and_null(a, &l->positions);
    mem_free_and_null(a, &l->items);
    mem_free_and_null(a, &l->keys);
    l->n = 0;
}

}  // namespace

void dspx_free_state(zlmenv* env, zlmlp* lp) {
    // A second call finds dspx null and returns here, because the last step below clears it.
    if (!lp_is_valid(lp) || lp->dspx == nullptr) return;
    mem_allocator* a = spxk::alloc(env);
    // These three take the problem rather than the record, so they must run while lp->dspx still
    // points to it. The record itself goes last, after the arrays its fields point to.
    dspx_free_cleanup(env, lp);
    dnorms_free(env, lp);
    dspx_full_pricing_free(env, lp);
    dual_simplex_state* s = lp->dspx;
    dspx_free_kept_workspace(env, s);
    mem_free_and_null(a, &s->marks);
    mem_free_and_null(a, &s->ratio_cost);
    mem_free_and_null(a, &s->dj);
    mem_free_and_null(a, &s->decrease_ok);
    mem_free_and_null(a, &s->weights);
    mem_free_and_null(a, &s->owed_head);
    s->norms_owed = 0;
    s->norms_exact = 0;
    s->stored_norms_exact = 0;
    spx_svec_free(env, &s->rho);
    spx_hvec_free(env, &s->row_work);
    mem_free_and_null(a, &s->estimate.weights);
    mem_free_and_null(a, &s->estimate.row_counts);
    mem_free_and_null(a, &s->estimate.col_counts);
    free_candlist_arrays(a, &s->cand);
    mem_free(a, s);
    lp->dspx = nullptr;
}

// Clears flags and frees nothing, so dspx_stored_norms_exact answers false until norms_exact is
// set again. Without a norms record the two flags on the dual record are still cleared.
void dnorms_invalidate(zlmlp* lp) {
    if (lp == nullptr || lp->dspx == nullptr) return;
    if (lp->dspx->norms != nullptr) lp->dspx->norms->valid = 0;
    lp->dspx->norms_exact = 0;
    lp->dspx->stored_norms_exact = 0;
}

bool dspx_stored_norms_exact(const zlmlp* lp) {
    if (lp == nullptr || lp->dspx == nullptr || lp->dspx->norms_exact == 0) return false;
    const lp_basis* b = lp->basis;
    // The answer holds for one problem size only: with 10 rows recorded and 12 now it is false, as
    // it is without a basis.
    return lp->data->nrows == lp->dspx->exact_rows && lp->data->ncols == lp->dspx->exact_cols && b != nullptr &&
           b->ndnorm == lp->data->nrows;
}

void dspx_vouch_stored_norms_exact(zlmlp* lp) {
    if (lp != nullptr && lp->dspx != nullptr) lp->dspx->stored_norms_exact = 1;
}

void dspx_mark_costs_stale(zlmlp* lp) {
    if (lp != nullptr && lp->dspx != nullptr) lp->dspx->costs_valid = 0;
}

}  // namespace zelmo
