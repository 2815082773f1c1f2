// The presolve driver and what stands around it: set-up of the state, the
// loops over the reduction passes, the summary that builds the reduced
// problem (or its dual), the outcome maps, the progress report and the
// writer of the presolved problem.
#pragma once

#include <cstdint>

#include "presolve/presolve.hpp"

namespace zelmo {

struct qp_q_factor;

struct zlmchannel;

// Method arguments of the driver besides the simplex and barrier codes.
inline constexpr int kPreMethodWrite = -1;
inline constexpr int kPreMethodBenders = 13;
// Presolve for no particular optimizer.
inline constexpr int kPreMethodAny = 2100000000;

// Bits of the first pass-skip word (hidden parameter 1145): a set bit turns
// its pass off.
inline constexpr std::uint64_t kSkipDependentRows = 0x1;
inline constexpr std::uint64_t kSkipQuadraticPass = 0x2;
inline constexpr std::uint64_t kSkipCheckColumns = 0x4;
inline constexpr std::uint64_t kSkipCheckRows = 0x8;
inline constexpr std::uint64_t kSkipDualParallelColumns = 0x10;
inline constexpr std::uint64_t kSkipSlackColumnSingletons = 0x20;
inline constexpr std::uint64_t kSkipColumnBounds = 0x40;
inline constexpr std::uint64_t kSkipDualFixColumns = 0x80;
inline constexpr std::uint64_t kSkipFreeColumnSingletons = 0x100;
inline constexpr std::uint64_t kSkipForcingRows = 0x200;
inline constexpr std::uint64_t kSkipParallelRows = 0x400;
inline constexpr std::uint64_t kSkipImpliedRows = 0x800;
inline constexpr std::uint64_t kSkipSparsify = 0x1000;
inline constexpr std::uint64_t kSkipDualBounds = 0x2000;
inline constexpr std::uint64_t kSkipAggregator = 0x4000;
inline constexpr std::uint64_t kSkipQuadraticConstraints = 0x8000;
inline constexpr std::uint64_t kSkipDualBoundSingletons = 0x10000;
inline constexpr std::uint64_t kSkipBoundStrengthening = 0x20000;
inline constexpr std::uint64_t kSkipRelaxedBounds = 0x40000;

// ---------------------------------------------------------------- pass table

// One reduction pass as the driver calls it: the problem whose presolve
// state it works on, and an argument whose meaning the pass's slot gives
// (the dependent-row mode, the aggregator mode). 0 goes on, -1 (round ends
// and queue refresh only) goes to the final phase, any other value ends
// presolve with it.
using pre_pass_fn = int (*)(zlmenv* env, zlmlp* lp, int arg);

// When a pass of a table may run, besides its skip bit.
inline constexpr std::uint32_t kPassPrimal = 0x1;     // REDUCE odd
inline constexpr std::uint32_t kPassNoPrimal = 0x2;   // REDUCE even
inline constexpr std::uint32_t kPassDual = 0x4;       // dual level above 0
inline constexpr std::uint32_t kPassPureLp = 0x8;     // no quadratic data
inline constexpr std::uint32_t kPassSparsify = 0x10;  // hidden 1071 bit value 4

struct pre_pass {
    std::uint64_t skip_bit;
    std::uint32_t needs;
    pre_pass_fn fn;
    const char* name;
};

// The passes of one inner round and of one outer pass, in their order.
extern const pre_pass pre_inner_passes[];
extern const int pre_inner_pass_count;
extern const pre_pass pre_outer_passes[];
extern const int pre_outer_pass_count;
// Single passes the driver calls at fixed points.
extern const pre_pass pre_dependent_rows_pass;
extern const pre_pass pre_aggregator_pass;
extern const pre_pass pre_bound_strengthening_pass;
extern const pre_pass pre_relaxed_bounds_pass;

// ---------------------------------------------------------------- driver and set-up

// The presolve of a continuous optimizer: 0 with the state and its reduced
// problem (NULL when everything was eliminated) attached to the problem, or
// no state at all when presolve changed nothing; otherwise an outcome code
// (1101, 1106, 1117, 1118, 1123, 1124) or an error, the state freed.
int pre_run_presolve(zlmenv* env, zlmlp* lp, int method);
// Whether one row of lp, over lp's bounds, shows that no point meets the
// rows and bounds within the feasibility tolerance tol (crossed bounds
// show it too): the one kind of infeasibility presolve finds that needs no
// chain of reductions, whose errors a badly scaled model can magnify.
bool pre_rows_prove_infeasible(zlmenv* env, const zlmlp* lp, double tol);
// Whether one column of lp, with no entry in any row, improves the
// objective towards an infinite bound by more than tol: the one kind of
// "infeasible or unbounded" presolve finds that needs no reduction.
bool pre_columns_prove_dual_infeasible(zlmenv* env, const zlmlp* lp, double tol);
int pre_setup_state(zlmenv* env, zlmlp* lp, int method, int caller_mode, int with_threads);

// ---------------------------------------------------------------- summary and reduced problem

int pre_print_summary(zlmenv* env, zlmlp* lp, presolve_state* ps);
int pre_build_reduced_problem(zlmenv* env, zlmlp* lp);
int pre_keep_column(const std::int32_t* col_len, const std::int32_t* col_aux, int sos_present,
                    std::int32_t j);
int pre_resize_problem_arrays(zlmenv* env, presolve_state* ps, std::int32_t n, std::int32_t m,
                              std::int64_t z);
void pre_free_work_arrays(zlmenv* env, presolve_state* ps, int keep);
void pre_free_side_arrays(zlmenv* env, presolve_state* ps);
// "LP", "QP", "QCP", "MIP", "MIQP" or "MIQCP" for the messages.
const char* pre_kind_word(const zlmlp* lp, const presolve_state* ps);

// ---------------------------------------------------------------- dual formation

int pre_form_dual(zlmenv* env, presolve_state* ps);
int pre_build_dual(zlmenv* env, presolve_state* ps, std::int32_t* n, std::int32_t* m,
                   double* objsense);

// ---------------------------------------------------------------- outcomes and progress

int pre_report_progress(zlmenv* env, zlmlp* lp, clk_timer* timer);
int pre_status_to_error(int code);
// One factorization's cost (sum of squared column counts) on each barrier
// road of a convex QP whose Q is not separable: the augmented system from
// its own ordering and symbolic analysis, the separable form's normal
// equations from a minimum-degree elimination over the stacked [A; F'] of
// Q's factor f, or a nested dissection of them where that is cheaper and
// worth trying. 0 or 1001.
int pre_qp_road_costs(zlmenv* env, const zlmlp* lp, const qp_q_factor* f, double* augmented, double* normal);
int pre_limit_to_error(int code);
int pre_status_from_outcome(zlmenv* env, zlmlp* lp, int code);
int pre_mip_status_from_outcome(zlmlp* lp, int code, int has_incumbent, detclock* counter);
int pre_dual_reductions_allowed(const zlmenv* env);
std::uint64_t pre_presolve_ticks(zlmenv* env, const zlmlp* lp);
void pre_set_column_bound(presolve_state* ps, std::int32_t j, char which, detclock* counter, double x);
// Presolve for the QP optimizers by QP method: 1 and 3 the primal road, 2
// the dual, every other method the barrier's QP presolve.
int pre_run_presolve_qp(zlmenv* env, zlmlp* lp, int qp_method);
// The presolve of a problem with a quadratic objective for the barrier
// (mode 4, one run, primal and dual reductions forced); built by the QP
// area.
int pre_run_qp_presolve(zlmenv* env, zlmlp* lp);
int pre_write_presolved(zlmenv* env, zlmlp* lp, const char* file, void* device, double* offset);

// ---------------------------------------------------------------- queue start and neighbour lists

int pre_neighbour_list_2(zlmenv* env, std::int32_t* use_list, std::int32_t* count, std::int32_t* list,
                         std::int32_t na, std::int32_t nb, std::int32_t nq, const std::int32_t* queued,
                         const std::int64_t* a_beg, const std::int64_t* a_end, const std::int32_t* a_ind,
                         const std::int64_t* b_beg, const std::int64_t* b_end, const std::int32_t* b_ind,
                         std::int32_t* a_len, std::int32_t* b_len, int restrict_flag);
void pre_neighbour_list_1(std::int32_t* use_list, std::int32_t* count, std::int32_t* list, std::int32_t na,
                          std::int32_t nb, std::int32_t nqa, const std::int32_t* queued_a, std::int32_t nqb,
                          const std::int32_t* queued_b, const std::int64_t* b_beg, const std::int64_t* b_end,
                          const std::int32_t* b_ind, std::int32_t* a_len, std::int32_t* b_len,
                          detclock* counter);

}  // namespace zelmo
