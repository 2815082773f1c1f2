// The MIP records of a problem that the lock set owns, as far as the
// problem data model needs them: the node link and the lock set are single
// blocks here. The solve state has its own (mip/search/), the solution
// pool too (mip/pool/).
#include "mip/mip_records.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

void mip_free_node_link(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_free_and_null(env_allocator(env), &lp->node_link);
}

void mip_locks_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->mip_locks);
}

}  // namespace zelmo
