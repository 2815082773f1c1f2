// The barrier work record a problem keeps between solves.
#include "barrier/barrier.hpp"

#include "env/env.hpp"
#include "problem/problem.hpp"

namespace zelmo {

void bar_free_of_problem(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp) || lp->barrier == nullptr) return;
    mem_allocator* a = env_allocator(env);
    barrier_work* b = lp->barrier;
    mem_free_and_null(a, &b->x);
    mem_free_and_null(a, &b->y);
    mem_free(a, b);
    lp->barrier = nullptr;
}

}  // namespace zelmo
