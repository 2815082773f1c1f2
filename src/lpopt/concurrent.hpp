// The concurrent optimizer: one LP solved by several methods at once, each
// in a clone environment on its own copy of the problem; the first method
// to finish with a basic solution wins, and a last simplex run on the
// caller's problem from the winner's basis finishes it.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;

// Threads a concurrent LP would occupy (the return) and the methods it
// would run (*methods, when given), for the problem or none.
int lpopt_concurrent_threads(const zlmenv* env, const zlmlp* lp, int* methods);
// 0, or the negated error code after printing it. barrier_permission 0
// keeps the barrier out of the race (the barrier's own crossover passes
// 0); with 1 the barrier races as a clone unless its crossover is off.
int lpopt_run_concurrent(zlmenv* env, zlmlp* lp, clk_timer* timer, int barrier_permission);
// The worker (slot 11 of the method table) and the driver (slot 4).
int lpopt_solve_concurrent(zlmenv* env, zlmlp* lp, clk_timer* timer);
int lpopt_drive_concurrent(zlmenv* env, zlmlp* lp, clk_timer* timer);

}  // namespace zelmo
