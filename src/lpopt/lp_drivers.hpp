// The LP optimizer drivers behind the optimize entry points.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The method an LP optimization uses: the LP method parameter when it
// names the primal simplex, otherwise the dual simplex.
int lpopt_choose_method(zlmenv* env, zlmlp* lp, int* method);

// Solves the LP with the given method (ZLM_ALG_PRIMAL or ZLM_ALG_DUAL) and
// leaves status, objective, values, duals and the iteration count in the
// problem's solution record. 0 also when the solve ends infeasible,
// unbounded or at a limit: the status tells.
int lpopt_solve(zlmenv* env, zlmlp* lp, int method);

}  // namespace zelmo
