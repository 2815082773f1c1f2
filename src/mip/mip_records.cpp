// The MIP records of a problem that the lock set owns, as far as the
// problem data model needs them: the node link and the lock set are single
// blocks here. The solve state has its own (mip/search/), the solution
// pool too (mip/pool/).
#include "mip/mip_records.hpp"

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"

namespace zelmo {

void mip_free_node_link(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_free_and_null(env_allocator(env), &lp->node_link);
}

int mip_set_coltype_link(zlmenv* env, zlmlp* lp, const char* ctype) {
    auto* link = static_cast<mip_node_link*>(mem_calloc(env_allocator(env), 1, sizeof(mip_node_link)));
    if (link == nullptr) return ZLMERR_NO_MEMORY;
    link->word = lp->data->ncols;
    link->marker = -1;
    link->link = nullptr;
    link->ctype = ctype;
    mip_free_node_link(env, lp);
    lp->node_link = link;
    return 0;
}

void mip_locks_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->mip_locks);
}

}  // namespace zelmo
