// The reductions of this family in the shape of the driver's pass table:
// the problem whose presolve state they work on and an unused argument.
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/problem.hpp"

namespace zelmo {

int pre_pass_dual_parallel_columns(zlmenv* env, zlmlp* lp, int) { return pre_dual_parallel_columns(env, lp); }

int pre_pass_parallel_rows(zlmenv* env, zlmlp* lp, int) { return pre_parallel_rows_pass(env, lp, 0); }

// A rewrite of row r by m times equality row l leaves the primal values
// alone; the record it pushes in an LP presolve moves m times r's dual onto l.
int pre_pass_sparsify(zlmenv* env, zlmlp* lp, int) {
    return pre_sparsify_rows(env, lp, lp->presolve);
}

int pre_pass_dual_bounds(zlmenv* env, zlmlp* lp, int) { return pre_apply_dual_bounds(env, lp); }

}  // namespace zelmo
