// The gate of the quadratic-constraint pass: the cones' bound tightening
// runs while the state holds a cone record with a cone still open. The pass
// belongs to the quadratic-constraint area.
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "presolve/setup_hooks.hpp"
#include "problem/problem.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// The record's first two counts: entries, and entries that are no cone.
bool qc_presolve_info_open(const qc_presolve_info* info);

int pre_qc_cone_pass(zlmenv* env, zlmlp* lp, double* lower, double* upper) {
    presolve_state* ps = lp->presolve;
    if (ps == nullptr || ps->qc_info == nullptr) return 0;
    if (!qc_presolve_info_open(ps->qc_info)) return 0;
    return qcp_presolve_cones(env, lp, ps, lower, upper);
}

}  // namespace zelmo
