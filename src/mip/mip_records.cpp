// The MIP records of a problem that the lock set owns, as far as the
// problem data model needs them. The lock set cannot be created yet; it is a
// single block until its code gives it content. These definitions are weak
// so that the full ones take their place when they land. The solve state
// has its own (mip/search/), the solution pool too (mip/pool/).
#include "mip/mip_records.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

[[gnu::weak]] void mip_free_node_link(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_free_and_null(env_allocator(env), &lp->node_link);
}

[[gnu::weak]] void mip_locks_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->mip_locks);
}

}  // namespace zelmo
