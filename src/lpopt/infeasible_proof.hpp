// The proof behind a linear program's "infeasible" answer, for the LP
// drivers that hold every run's claim to it.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;

// A dual simplex run's "infeasible" stands only with a certificate that
// proves it on the caller's model; otherwise it falls to the run's best
// point (ZLM_STAT_NUM_BEST) and *refused is set. A run from the caller's
// start (resolve not null) is held to a certificate that shows no point
// within the feasibility tolerance, and *resolve is set where it has none.
// *uncertified is set for a claim, scaled or not, no certificate stands
// behind. 0 or ZLMERR_NO_MEMORY.
int lpopt_confirm_infeasible(zlmenv* env, zlmlp* lp, bool* resolve = nullptr, bool* refused = nullptr,
                             bool* uncertified = nullptr);

// Whether a dual simplex run's "infeasible" stands on a certificate that
// proves it on the caller's model with each column's combination let pass
// as rounding only by its own terms' share, as every claim is held: a
// scaled run's claim may pass a free column's single term of 3.6e-15 as
// the rounding of multipliers near 1e3, while that column, moved to 1.1e15,
// makes up the certificate's whole margin of 4 (a draw whose next change,
// to the objective only, every road answers unbounded).
bool lpopt_infeasible_proven_in_own_terms(zlmenv* env, zlmlp* lp);

// An interior-point run's "infeasible" (or "infeasible or unbounded")
// rests on its own residuals, on the form it solved: the presolved,
// scaled, perhaps dualized rows. *unproven is set when the problem is a
// linear program given such an answer by such a run and its row
// multipliers, read in the caller's units, prove nothing on the caller's
// model (nor do they negated). 0 or ZLMERR_NO_MEMORY.
int lpopt_barrier_infeasible_unproven(zlmenv* env, zlmlp* lp, bool* unproven);

// A claim lpopt_confirm_infeasible marked uncertified, answered afresh by
// the road other (from no start), then by second when that is given and
// the first answer is such a claim too, and under scaling both once more
// unscaled; a claim still without a certificate falls to the run's best
// point (ZLM_STAT_NUM_BEST).
using lpopt_road_fn = int (*)(zlmenv* env, zlmlp* lp, clk_timer* timer);
// road run from no start (the advance setting 0 for that run only), the
// iterations of the runs before it counted in its own.
int lpopt_run_afresh(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn road);
// An optimum from the caller's start whose point misses one of the
// caller's rows by more than the feasibility tolerance of that row scaled
// to a largest entry of 1 is answered by the road (its whole call, held
// claims and all) run afresh when that run's optimum meets every row so;
// else the first answer is put back. The call counts both runs'
// iterations.
void lpopt_hold_warm_rows(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn road);
int lpopt_answer_uncertified(zlmenv* env, zlmlp* lp, clk_timer* timer, lpopt_road_fn other,
                             lpopt_road_fn second = nullptr);

}  // namespace zelmo
