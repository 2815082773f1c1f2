// The MIP records of a problem that the search and the lock set own, as far
// as the problem data model needs them. The search state and the lock set
// cannot be created yet; each is a single block until their code gives it
// content. These definitions are weak so that the full ones take their
// place when they land. The solution pool has its own (mip/pool/).
#include "mip/mip_records.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

[[gnu::weak]] void mip_free_node_link(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return;
    mem_free_and_null(env_allocator(env), &lp->node_link);
}

[[gnu::weak]] int mip_has_solve_state(const zlmlp*) { return 0; }

[[gnu::weak]] int bc_state_free(zlmenv*, zlmlp*) { return 0; }

[[gnu::weak]] void mip_locks_free(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->mip_locks);
}

}  // namespace zelmo
