// The presolved copy a problem keeps, its reformulation list and the maps
// between the problem and its presolved problem.
#include "presolve/presolve.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

void pre_free_state(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->presolve == nullptr) return;
    presolve_state* p = lp->presolve;
    if (p->in_step == kInStepMirroring) return;
    mem_allocator* a = env_allocator(env);
    if (p->reduced != nullptr) {
        if (lp_is_valid(lp) && lp_is_valid(p->reduced)) {
            lp_data* d = lp->data;
            const lp_data* r = p->reduced->data;
            if (r->rfilemul > d->rfilemul) d->rfilemul = r->rfilemul;
            if (r->cfilemul > d->cfilemul) d->cfilemul = r->cfilemul;
        }
        lp_free(env, &p->reduced);
    }
    mem_free_and_null(a, &p->rowmap);
    mem_free_and_null(a, &p->colmap);
    mem_free(a, p);
    lp->presolve = nullptr;
}

void pre_free_hook_list(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_allocator* a = env_allocator(env);
    gc_reform_node* n = lp->reform_head;
    while (n != nullptr) {
        gc_reform_node* next = n->next;
        if (n->ops != nullptr && n->ops->free_data != nullptr) n->ops->free_data(env, n->data);
        mem_free(a, n);
        n = next;
    }
    lp->reform_head = nullptr;
    lp->reform_tail = nullptr;
}

namespace {

int crush(const std::int32_t* map, std::int32_t known, std::int32_t n_own,
          std::int32_t n_reduced, const double* in, double* out) {
    if (map == nullptr) {
        // Without reductions the presolved problem has the same shape.
        if (n_own != n_reduced) return ZLMERR_PRESLV_NO_PROB;
        for (std::int32_t j = 0; j < n_own; ++j) out[j] = in[j];
        return 0;
    }
    for (std::int32_t j = 0; j < n_reduced; ++j) out[j] = 0.0;
    for (std::int32_t j = 0; j < known && j < n_own; ++j)
        if (map[j] >= 0 && map[j] < n_reduced) out[map[j]] = in[j];
    return 0;
}

}  // namespace

int post_crush_x(zlmenv*, zlmlp* lp, const double* x, double* out) {
    if (lp == nullptr || lp->presolve == nullptr || !lp_is_valid(lp->presolve->reduced))
        return ZLMERR_PRESLV_NO_PROB;
    const presolve_state* p = lp->presolve;
    return crush(p->colmap, p->ncols_known, lp->data->ncols, p->reduced->data->ncols, x, out);
}

int post_crush_pi(zlmenv*, zlmlp* lp, const double* pi, double* out) {
    if (lp == nullptr || lp->presolve == nullptr || !lp_is_valid(lp->presolve->reduced))
        return ZLMERR_PRESLV_NO_PROB;
    const presolve_state* p = lp->presolve;
    return crush(p->rowmap, p->nrows_known, lp->data->nrows, p->reduced->data->nrows, pi, out);
}

void scale_drop_factors(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->data == nullptr) return;
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    d->rowscale = nullptr;
    d->colscale = nullptr;
    mem_free_and_null(a, &d->rowscale_store);
    mem_free_and_null(a, &d->colscale_store);
    d->scale_mode = -1;
}

int scale_has_owned_factors(const zlmlp* lp) {
    return lp != nullptr && lp->data != nullptr && lp->data->rowscale_store != nullptr &&
                   lp->data->colscale_store != nullptr
               ? 1
               : 0;
}

}  // namespace zelmo
