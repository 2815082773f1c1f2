// The MIP records of a problem as far as the problem data model needs them.
// The MIP extension, its search state, the pool and the lock set cannot be
// created yet; each is a single block until the MIP code gives it content.
// These definitions are weak so that the full ones of the MIP code take
// their place when they land.
#include "mip/mip_records.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

[[gnu::weak]] void mip_free_node_link(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_free_and_null(env_allocator(env), &lp->node_link);
}

[[gnu::weak]] void mip_ext_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->mip);
}

[[gnu::weak]] void mip_data_free(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_allocator* a = env_allocator(env);
    lp_data* d = lp->data;
    mem_free_and_null(a, &d->usercuts);
    mem_free_and_null(a, &d->lazycons);
    mem_free_and_null(a, &d->sos);
    mem_free_and_null(a, &d->gencons);
    mem_free_and_null(a, &d->indicators);
    mem_free_and_null(a, &d->ctype);
    d->nint = 0;
}

[[gnu::weak]] void mip_data_reset(zlmenv* env, zlmlp* lp, std::int32_t keep_flags) {
    if (!lp_is_valid(lp) || lp->mip == nullptr) return;
    bc_state_free(env, lp);
    mip_release_symmetry(env, lp->mip);
    if (keep_flags == 0) mip_ext_free(env, lp);
}

[[gnu::weak]] int mip_install_ctype(zlmenv* env, zlmlp* lp, char* ctype) {
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    lp_data* d = lp->data;
    std::int32_t nint = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (ctype[j] != 'C') ++nint;
    for (std::int32_t j = d->ncols; j < d->ncols_rng; ++j) ctype[j] = 'C';
    mem_free_and_null(env_allocator(env), &d->ctype);
    d->ctype = ctype;
    d->nint = nint;
    chg_notify(env, lp, kChgCtypesInstalled);
    if (lp_has_qobj_type(lp)) lp->probtype = kProbMiqp;
    else if (lp_has_qconstr_type(lp)) lp->probtype = kProbMiqcp;
    else lp->probtype = kProbMilp;
    return 0;
}

[[gnu::weak]] int mip_has_solve_state(const zlmlp*) { return 0; }

[[gnu::weak]] int bc_state_free(zlmenv*, zlmlp*) { return 0; }

[[gnu::weak]] void mip_release_symmetry(zlmenv*, mip_ext*) {}

[[gnu::weak]] void mip_locks_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->mip_locks);
}

[[gnu::weak]] void pool_free(zlmenv* env, solution_pool** pool) {
    if (pool == nullptr) return;
    mem_free_and_null(env_allocator(env), pool);
}

[[gnu::weak]] void pool_filters_free(zlmenv* env, pool_filter_set** filters) {
    if (filters == nullptr) return;
    mem_free_and_null(env_allocator(env), filters);
}

[[gnu::weak]] void pool_filters_drop_types(zlmenv*, pool_filter_set*) {}

[[gnu::weak]] void pool_note_problem_change(zlmenv*, zlmlp*, std::int32_t) {}

}  // namespace zelmo
