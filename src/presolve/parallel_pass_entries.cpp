// The reductions of this family in the shape of the driver's pass table:
// the problem whose presolve state they work on and an unused argument.
#include "presolve/parallel_passes.hpp"
#include "problem/problem.hpp"

namespace zelmo {

int pre_pass_dual_parallel_columns(zlmenv* env, zlmlp* lp, int) { return pre_dual_parallel_columns(env, lp); }

int pre_pass_parallel_rows(zlmenv* env, zlmlp* lp, int) { return pre_parallel_rows_pass(env, lp, 0); }

// A rewrite of row r by m times equality row l leaves the primal values
// alone but moves m times r's dual onto l. Until the dual replay applies the
// record that says so, an LP presolve, whose duals are always carried back,
// leaves its rows as they are; a MIP presolve carries no duals back.
int pre_pass_sparsify(zlmenv* env, zlmlp* lp, int) {
    presolve_state* ps = lp->presolve;
    if (!ps->is_mip && !kRowCombinationReplayed) return 0;
    return pre_sparsify_rows(env, lp, ps);
}

int pre_pass_dual_bounds(zlmenv* env, zlmlp* lp, int) { return pre_apply_dual_bounds(env, lp); }

}  // namespace zelmo
