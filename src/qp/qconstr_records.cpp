// The quadratic constraints a problem holds: their release with the problem.
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

// The constraint set has no content yet that could own further blocks. The
// definition is weak so that the full one of the quadratic-constraint code
// takes its place when that lands.
[[gnu::weak]] void qcp_free_of_problem(zlmenv* env, zlmlp* lp) {
    if (lp == nullptr || lp->qconstrs == nullptr) return;
    mem_free_and_null(env_allocator(env), &lp->qconstrs);
}

}  // namespace zelmo
