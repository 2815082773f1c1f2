// A feasible start for the primal simplex from the problem with its
// objective set to zero: presolved, solved, and carried back as a basis.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;

// The nested primal solve of the reduced problem.
using zero_start_solver = int (*)(zlmenv* env, zlmlp* lp, clk_timer* timer);

// Under the zero-objective start switch (hidden parameter 1097): negative
// never runs; 0 runs on problems of 2000 rows or more with a nonzero
// objective whose trial point (every column at its bound nearest zero)
// violates a row; positive always runs. On success the problem holds the
// carried-back basis and *done is 1; *iterations is the nested solve's
// count and *aborted tells whether the caller's callback stopped it. The
// objective and the parameters are the caller's again on every return.
// 0, 1001, or an error of the objective change or of the nested solve;
// presolve outcomes (infeasible, unbounded, limits) are not errors here.
int dspx_zero_objective_start(zlmenv* env, zlmlp* lp, clk_timer* timer, zero_start_solver solve, int* aborted,
                              std::int64_t* iterations, int* done);

// The trial-point test alone: *violated is 1 when the problem is large
// enough, has a nonzero objective, and its trial point violates a row.
int dspx_zero_start_test(zlmenv* env, const zlmlp* lp, int* violated);

}  // namespace zelmo
