// The barrier work record a problem keeps between solves.
#include "barrier/barrier.hpp"

#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

int bar_free_of_problem(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    if (lp->barrier == nullptr) return 1;
    mem_free(env_allocator(env), lp->barrier);
    lp->barrier = nullptr;
    return 0;
}

}  // namespace zelmo
