// The LP optimizer drivers behind the optimize entry points, and the
// workers the rest of the library calls to solve an LP inside a running
// optimization.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct zlmnet;
struct clk_timer;
struct dspx_settings;

using lpopt_fn = int (*)(zlmenv* env, zlmlp* lp, clk_timer* timer);

// The method an LP optimization uses (1 primal .. 6 concurrent): the LP
// method parameter when set, else the automatic rules. 0, 1009, or the
// change flush's status.
// Whether the problem's stored basis is primal feasible, which the primal
// simplex then takes. The test factors the basis: past the run's limits it
// is not made and the answer is no, so the dual takes the basis untested
// and stops before its own start.
bool lpopt_stored_basis_primal_feasible(zlmenv* env, zlmlp* lp);
int lpopt_choose_method(zlmenv* env, zlmlp* lp, int allow_concurrent, int* method);

// Drivers: the advance step, then the worker on the thread team (or, from
// inside a running optimization, on this thread). Workers: a limit frame
// around the LP driver; no team, no advance step.
int lpopt_drive_lp(zlmenv* env, zlmlp* lp, clk_timer* timer);
// A linear program's "infeasible" that came from presolve and that no row
// of the caller's model shows alone: presolve found it through chains of
// reductions, and on a badly scaled model a value known to the tolerance,
// divided by a tiny entry of a row it fixes, moves a bound by far more than
// the tolerance (a feasible LP with entries from 1e-12 to 1e4 was called
// infeasible at a row its fixings had left no room). Such a finding is no
// proof; the caller's run is made again without presolve. So is presolve's
// "infeasible or unbounded" that neither such a row nor an empty column of
// the caller's model improving without limit shows: the column it found
// empty may have lost its entries as rounding (a substitution's products
// of 3e-18) on a model whose optimum lies out at 6e19. And so is an optimum
// whose postsolved reduced costs miss the optimality tolerance in the
// caller's units (duals near 1e13 whose rounding leaves 1e-2). And so is
// a run from no start of the caller's (cold: presolve ran on the model as
// it is) that ended on a basis without a verdict: the reduced model's basis
// carried back can leave the unreduced run where neither simplex settles
// (a fixed column made basic through a singleton row of 1e-7 whose rounding
// puts it 3.6e-9 past its bound), while the unreduced model from no start
// has its answer.
bool lpopt_presolve_verdict_unproven(zlmenv* env, zlmlp* lp, bool cold);
// Whether the coming call presolves the model from no start of its own:
// presolve on and no start the advance setting would take.
bool lpopt_presolves_cold(zlmenv* env, const zlmlp* lp);
int lpopt_presolve_off(zlmenv* env, int off);  // sets the presolve switch; returns its old value
// Whether an optimum is a barrier point (no basis) that the barrier's own
// reductions, made with presolve off, carried back unproven as a point
// from presolve is: duals whose terms round by more than the optimality
// tolerance allows on its objective (the reductions' fixings through rows
// of 1e-8 entries can leave such a point hundreds of objective units from
// the optimum, its duals near 1e19 cancelling to the digits rounding
// leaves), or reduced costs its duals do not give. The point is dropped.
bool lpopt_barrier_reductions_unproven(zlmenv* env, zlmlp* lp);
int lpopt_reductions_off(zlmenv* env, int value);  // sets the reductions switch; returns its old value
// Presolve's "infeasible or unbounded" back after a run without presolve
// that ended without a verdict of its own (its best point, an objective
// limit): that run settles nothing either way, and the finding it was to
// check is what is known (a planted ray whose direction the unreduced
// runs' checks refuse row by row on a badly scaled draw).
void lpopt_keep_presolve_dual_verdict(zlmenv* env, zlmlp* lp, int first_status);
int lpopt_status(const zlmlp* lp);  // the problem's solution status
// The caller's optimizer call run: run() again, presolve off, when the
// first run's infeasibility, or infeasibility or unboundedness, or
// optimum, is presolve's and unproven, or a cold run ended without one.
// A run with presolve off (the caller's or that second one) whose barrier
// point came back from the barrier's own reductions unproven is made once
// more without reductions.
template <class Run>
int lpopt_hold_presolve_verdict(zlmenv* env, zlmlp* lp, Run run) {
    const bool cold = lpopt_presolves_cold(env, lp);
    int rc = run();
    if (rc != 0) return rc;
    const bool again = lpopt_presolve_verdict_unproven(env, lp, cold);
    const int first = lpopt_status(lp);
    const int saved = lpopt_presolve_off(env, 0);
    if (again) {
        rc = run();
        if (rc == 0) lpopt_keep_presolve_dual_verdict(env, lp, first);
    }
    if (rc == 0 && (again || saved == 0) && lpopt_barrier_reductions_unproven(env, lp)) {
        const int reduce = lpopt_reductions_off(env, 0);
        rc = run();
        (void)lpopt_reductions_off(env, reduce);
    }
    (void)lpopt_presolve_off(env, saved);
    return rc;
}
int lpopt_drive_primal(zlmenv* env, zlmlp* lp, clk_timer* timer);
int lpopt_drive_dual(zlmenv* env, zlmlp* lp, clk_timer* timer);
// A road that finishes on a simplex run (sifting, the network's, the race)
// holds the run's unbounded claim to a ray meeting each row of the
// caller's model to its own terms, as the simplex roads do: a free column
// whose only bounding row has entries of 9e-10 opens a "ray" that breaks
// that row by the whole of its term, 9e-10 per unit step, inside every
// unit-step tolerance, on a model whose optimum lies out at 2.2e9. Such a
// claim is answered afresh, from no start, by the run's simplex road with
// every hold that road puts on its claims (the tries at tight tolerances
// and other scalings among them); without a ray that holds the answer is
// the run's best point. Linear programs only, on the caller's thread with
// the environment idle; the call counts every run's iterations.
int lpopt_hold_simplex_ray(zlmenv* env, zlmlp* lp, clk_timer* timer);
// A simplex road run by held (its claims held to the caller's model), run
// once more from no start under the other scaling when it ends without an
// answer: scaled in error 1256 (singular bases through every repair),
// unscaled on its best basis without a verdict (then equilibrated), or
// equilibrated there (then geometric). A second run that fails,
// or answers no better (an infeasible claim taken only on a certificate
// that proves it in each column's own terms), leaves the first one's
// answer, run again. The call counts every run's iterations.
int lpopt_road_under_other_scaling(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_fn held);
// The barrier run by held with its crossover setting, run once more
// equilibrated when it ran unscaled and stopped on its best interior point
// without a verdict (no crossover after it): the second run's answer is
// taken as the simplex roads' is, else the first run is made again. The
// call counts every run's barrier iterations.
using barrier_road_fn = int (*)(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover);
int lpopt_barrier_under_other_scaling(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover,
                                      barrier_road_fn held);
// Test hook: while positive, the tick limit of the second run under the
// other scaling (of that run alone), so that a test can stop it where no
// model's run reaches a limit inside it.
extern double lpopt_test_second_run_ticks;
int lpopt_solve_lp(zlmenv* env, zlmlp* lp, clk_timer* timer);
int lpopt_solve_primal(zlmenv* env, zlmlp* lp, clk_timer* timer);
// A primal run's "infeasible" (or best basis without a verdict) on a linear
// program goes on with the dual simplex from the basis it ended on, whose
// answer is an optimum or an infeasibility held to its certificate; any
// other answer is left as it is.
int lpopt_primal_infeasible_to_dual(zlmenv* env, zlmlp* lp, clk_timer* timer);
int lpopt_solve_dual(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The QP optimizer: OPTIMALITYTARGET 3 to the MIP optimizer, else the
// method QPMETHOD names (0 and 4 the barrier); driver and worker.
int lpopt_drive_qp(zlmenv* env, zlmlp* lp, clk_timer* timer);
int lpopt_solve_qp(zlmenv* env, zlmlp* lp, clk_timer* timer);

// The network simplex on a network: on the thread team (or directly from
// inside a running optimization), under a fresh limit frame, between the
// profiling callback's calls with codes 2 and 3.
int lpopt_drive_netprimopt(zlmenv* env, zlmnet* net, clk_timer* timer);

// The hybrid network optimizer (method letter as ZLMhybnetopt takes it):
// the driver on the thread team, the worker under a limit frame.
int lpopt_drive_network(zlmenv* env, zlmlp* lp, clk_timer* timer, int method);
int lpopt_solve_network(zlmenv* env, zlmlp* lp, clk_timer* timer, int method);

// The barrier: the driver puts the worker on a team of every thread the
// environment allows, the worker runs the barrier optimizer under a limit
// frame. crossover as bar_optimize takes it (-1 none, 0 the barrier's own
// crossover setting, or a method letter); baropt never crosses over,
// hybbar (method-table slots 3 and 10) crosses over as the setting says.
int lpopt_solve_barrier(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover);
// An optimal status on a continuous problem (not one with quadratic
// constraints) whose x misses the caller's rows or bounds by more than the
// feasibility tolerance, each relative to 1 + |its side|, becomes optimal
// with unscaled infeasibilities.
void lpopt_check_returned_point(zlmenv* env, zlmlp* lp);
// A simplex optimum whose duals in the caller's units miss the optimality
// tolerance falls to the run's best point (ZLM_STAT_NUM_BEST).
void lpopt_hold_simplex_duals(zlmenv* env, zlmlp* lp);
// An optimal status on an LP answered by the barrier road (its point, or
// the crossover's basis) whose duals give a column a reduced cost of the
// wrong sign for its bounds or, with a basis, for its status, or a dual
// objective away from the point's (each beyond ten times the optimality
// tolerance of the terms summed, in the caller's units), becomes optimal
// with unscaled infeasibilities.
void lpopt_check_barrier_duals(zlmenv* env, zlmlp* lp);
// Whether the point of a continuous LP or QP, in the caller's units, has
// its reduced costs and inequality rows' duals complementary to the
// caller's own bounds and slacks: the products summed within ten times the
// optimality tolerance of 1 + |objective|; with quadratic constraints,
// only the columns outside them. True when the point cannot be read.
bool lpopt_barrier_point_complementary(zlmenv* env, zlmlp* lp);
// Whether an LP answer's duals prove its objective on the caller's model
// to the optimality tolerance: their Lagrangian bound (each row's dual and
// each reduced cost at the least its interval allows, none pointing at an
// infinite side beyond the rounding of its terms) meets the objective.
bool lpopt_duals_bound_objective(zlmenv* env, zlmlp* lp);
int lpopt_drive_hybbar(zlmenv* env, zlmlp* lp, clk_timer* timer, int crossover);
int lpopt_drive_baropt(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The certificate of a nonconvex quadratic objective: its worker (the
// factor of Q may run on the team) under a limit frame, on a team of every
// thread the environment allows. x gets one entry per column.
int lpopt_drive_qpindefcertificate(zlmenv* env, zlmlp* lp, double* x);
int lpopt_solve_baropt(zlmenv* env, zlmlp* lp, clk_timer* timer);
int lpopt_solve_hybbar(zlmenv* env, zlmlp* lp, clk_timer* timer);

// Drivers of methods 1..6 and of the MIP in slots 0..6, their workers 7
// slots later; the slot of an LP method number, or -1.
extern const lpopt_fn lpopt_method_table[14];
int lpopt_method_slot(int method);

// One LP solve in mode 1 (primal) or 2 (dual) with the parameters it may
// change restored on exit. Leaves status, objective, values, duals, the
// iteration counts and (primal) the basis in the problem. 0 also when the
// solve ends infeasible, unbounded or at a limit: the status tells.
int lpopt_optimize_lp(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer);

// The Benders road of the LP optimize call: true when the problem went
// there (its status in *status); otherwise a record left by an earlier
// Benders solve is dropped, except that of an internal copy, and the LP is
// solved as usual. A nested call never reroutes.
bool lpopt_benders_road(zlmenv* env, zlmlp* lp, clk_timer* timer, int* status);

// The Benders method of the LP optimizer: the problem presolved as for any
// method (the passes that would break its partition stay off), the reduced
// problem decomposed and solved by the Benders loop, and its point carried
// back with the caller's slacks and objective.
int lpopt_benders_lp(zlmenv* env, zlmlp* lp, clk_timer* timer);

// The finishing run of a presolved solve whose reduced solution the caller
// has mapped back onto the problem (a basis with its values): the run the LP
// driver makes after its own presolve, in mode 1 (primal) or 2 (dual), in a
// limit frame. Without a basis the run starts afresh.
int lpopt_finish_mapped(zlmenv* env, zlmlp* lp, int mode, clk_timer* timer);

// Whether the run on a presolved problem's reduced problem goes back to the
// caller's problem: when it ended optimal, or stopped by a limit (iterations,
// time, deterministic time, a user abort) on a basis. A stopped run's basis
// carries its work over; dropping it would leave the caller's problem its
// own start and, for a limit of the run alone, spend that limit again.
bool lpopt_reduced_run_maps_back(const zlmlp* red);

// The dual simplex with the given settings and its results installed; a
// run that ends optimal on a basis the true costs make dual infeasible is
// finished by the primal simplex from that basis.
int lpopt_run_dual(zlmenv* env, zlmlp* lp, const dspx_settings* set);

// ZLMstrongbranch: the advance step, then the strong-branching worker on a
// thread team of min(count, maximum threads) threads under a limit frame
// (the task), or directly from inside a running optimization.
int lpopt_strongbranch(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, double* down,
                       double* up, std::int64_t itlim);
int lpopt_strongbranch_task(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, double* down,
                            double* up, std::int64_t itlim);

}  // namespace zelmo
