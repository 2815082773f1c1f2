// The LP reductions in the form the presolve driver's pass tables call.
#include "presolve/lp_reductions.hpp"
#include "problem/problem.hpp"

namespace zelmo {

// Gives reductions with differing parameter lists one common signature, so that a table can hold
// them side by side; each wrapper returns its reduction's result unchanged.
int pre_pass_column_bounds(zlmenv* env, zlmlp* lp, int) { return pre_check_column_bounds(env, lp); }
int pre_pass_slack_singletons(zlmenv* env, zlmlp* lp, int) {
    return pre_slack_column_singletons(env, lp->presolve);
}
int pre_pass_free_singletons(zlmenv* env, zlmlp* lp, int) {
    return pre_free_column_singletons(env, lp->presolve);
}
int pre_pass_dual_fix(zlmenv* env, zlmlp* lp, int) { return pre_dual_fix_columns(env, lp->presolve); }
// Needs the whole lp, since the message naming an infeasible row first checks its index against
// lp->data.
int pre_pass_forcing_rows(zlmenv* env, zlmlp* lp, int) { return pre_check_forcing_rows(env, lp); }
// Zero can also mean that the bound arrays could not be allocated and no row was tested.
int pre_pass_implied_rows(zlmenv* env, zlmlp* lp, int) { return pre_check_implied_rows(env, lp); }
// The one entry here that passes its third argument on.
int pre_pass_dependent_rows(zlmenv* env, zlmlp* lp, int at_start) {
    return pre_find_dependent_rows(env, lp, at_start);
}
int pre_pass_bound_strengthening(zlmenv* env, zlmlp* lp, int) {
    return pre_apply_bound_strengthening(env, lp->presolve);
}
int pre_pass_relaxed_bounds(zlmenv* env, zlmlp* reduced, int) { return pre_build_relaxed_bounds(env, reduced); }

}  // namespace zelmo
