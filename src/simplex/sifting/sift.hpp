// Sifting: an LP with many more columns than rows solved as a sequence of
// small work LPs, each holding every row, one artificial column per row and
// a changing subset of the columns. The columns left out are priced against
// the duals of the last work LP; those that price out enter, those that sit
// firmly at a bound leave. The state of a run lives in a sifting_state,
// which the unreduced problem keeps between calls so that an advanced start
// reuses its work LP.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;
struct sifting_state;

// The column-selection callback of each pass: (environment handle, state,
// 0, data) -> status. It reports its work through the state's changed flag
// and added and deleted counts.
using sift_pricer_fn = int (*)(void* env, sifting_state* state, int reserved, void* data);

// Sifting statuses of a run.
inline constexpr int kSiftRunning = 0;
inline constexpr int kSiftInfeasible = 1;
inline constexpr int kSiftUnbounded = 2;
inline constexpr int kSiftStopped = 3;
inline constexpr int kSiftSolvedDirectly = 4;

// Parameters sifting reads or overrides for its nested solves.
namespace sift_param {
inline constexpr int kAdvance = 1001;
inline constexpr int kEpMrk = 1013;
inline constexpr int kEpOpt = 1014;
inline constexpr int kEpRhs = 1016;
inline constexpr int kTrust = 1017;
inline constexpr int kSimDisplay = 1019;
inline constexpr int kItLim = 1020;
inline constexpr int kObjLLim = 1025;
inline constexpr int kObjULim = 1026;
inline constexpr int kPPriInd = 1029;
inline constexpr int kPreInd = 1030;
inline constexpr int kScaInd = 1034;
inline constexpr int kPresolveMessages = 1043;
inline constexpr int kPreDual = 1044;
inline constexpr int kReduce = 1057;
inline constexpr int kLpMethod = 1062;
inline constexpr int kCompress = 1066;
inline constexpr int kSiftDisplay = 1076;
inline constexpr int kSiftAlg = 1077;
inline constexpr int kSiftItLim = 1078;
inline constexpr int kMemoryEmphasis = 1082;
inline constexpr int kNumericalEmphasis = 1083;
inline constexpr int kBarCrossAlg = 3018;
}  // namespace sift_param

// Outside-status codes of a problem column (1: in the work LP).
inline constexpr int kSiftAtLower = 0;
inline constexpr int kSiftInside = 1;
inline constexpr int kSiftAtUpper = 2;
inline constexpr int kSiftFree = 3;

// The random bound shifts that break a stall of the work-LP objective.
struct sift_perturbation {
    sifting_state* state;
    double opt_tol;
    std::int64_t stall_limit;
    double magnitude;
    std::int64_t stall_count;
    std::int32_t phase;
    double last_objective;
};

// The data of the default column selection, one entry per problem column
// (work values over work columns).
struct sift_pricer_data {
    std::int32_t capacity;
    double* work_values;
    double* reduced_costs;
    double* scores;
    double* weights;
    std::int32_t* candidates;
    std::int32_t last_phase;
};

struct sifting_state {
    zlmlp* problem;
    zlmlp* work_lp;
    std::int32_t saved_scaling;
    std::int32_t initial_count;
    std::int32_t work_count;
    std::int32_t map_capacity;
    std::int32_t* index_map;     // problem column -> work position, -1 outside
    std::int32_t* outside;       // problem column -> outside status
    std::int32_t* position_map;  // work position -> problem column, -(i + 1) for row i's artificial
    sift_perturbation perturb;
    double* perturbed_lb;        // NULL when not perturbed; the block holds the upper bounds too
    double* perturbed_ub;
    sift_pricer_fn pricer;
    void* pricer_data;
    double drift;
    double offset;
    std::int32_t crossover_choice;
    std::int32_t work_method;
    std::int32_t phase;
    std::int64_t phase1_count;
    std::int64_t iteration_count;
    std::int32_t changed;
    std::int32_t added;
    std::int32_t deleted;
    std::int32_t start_kind;
    std::int32_t status;
};

// ---------------------------------------------------------------- optimizer

// The driver of method 5 (behind ZLMsiftopt and the LP method parameter).
int lpopt_drive_sift(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The worker of method 5: 0 with the problem's status, solution and basis
// set; otherwise an error code.
int sift_optimize(zlmenv* env, zlmlp* lp, clk_timer* timer);
// The two counters of the problem's solution record; without a record
// 1217 goes to *status (when given) and the result is 0.
std::int64_t sift_get_itcnt(zlmenv* env, zlmlp* lp, int* status);
std::int64_t sift_get_phase1cnt(zlmenv* env, zlmlp* lp);
// Test hook: while positive, a scaled optimum counts as inaccurate in the
// caller's units without being measured (the run without scaling follows),
// and the count goes down by one.
extern int sift_test_inaccurate;
// Test hook: while positive, counts down by one at each work-LP solve; the
// solve that brings it to 0 ends as a best basis without a verdict whose
// point is primal feasible and whose duals are not.
extern int sift_test_unsettled_work;

// ---------------------------------------------------------------- state

sifting_state* sift_state_create(zlmenv* env, zlmlp* lp, int start_kind, int* status);
// Frees a state that no problem holds.
void sift_state_destroy(zlmenv* env, sifting_state** state);
// Frees the state attached to lp (the problem's field becomes NULL).
void sift_free_state(zlmenv* env, zlmlp* lp);
int sift_set_pricer(zlmenv* env, sifting_state* state, sift_pricer_fn callback, void* data);
void sift_get_pricer(const sifting_state* state, sift_pricer_fn* callback, void** data);
int sift_get_objval(zlmenv* env, sifting_state* state, double* objective);
int sift_compute_x(zlmenv* env, sifting_state* state, double* x, int begin, int end);
int sift_compute_slack(zlmenv* env, sifting_state* state, double* slack, int begin, int end);

// ---------------------------------------------------------------- work LP

int sift_ensure_maps(zlmenv* env, sifting_state* state);
int sift_build_work_lp(zlmenv* env, sifting_state* state);
// list: problem columns, -(i + 1) for row i's artificial. The caller has
// made sure that every entry is in range, outside the work LP and named
// once (sift_check_column_list).
int sift_add_columns(zlmenv* env, sifting_state* state, const std::int32_t* list, std::int32_t n);
// Entries that are not problem columns beyond the initial columns of the
// work LP, or that repeat, are dropped from the request.
int sift_delete_columns(zlmenv* env, sifting_state* state, const std::int32_t* list, std::int32_t n);
// 1200 for an entry outside -rows .. columns - 1; for additions also 1200
// for a column already in the work LP or named twice. No change is made.
int sift_check_column_list(zlmenv* env, sifting_state* state, const int* list, int n, int adding);
int sift_recompute_rhs(zlmenv* env, sifting_state* state);
int sift_refresh_work_lp(zlmenv* env, sifting_state* state);
int sift_choose_initial_columns(zlmenv* env, sifting_state* state);
int sift_compute_dj(zlmenv* env, sifting_state* state, double* dj, int begin, int end);
// The bound value of an outside column (lower, upper or 0 by its status;
// perturbed bounds while the perturbation is in force).
double sift_outside_value(const sifting_state* state, std::int32_t j);

// ---------------------------------------------------------------- column selection

int sift_default_pricer(void* env, sifting_state* state, int reserved, void* data);
int sift_price_columns(sift_pricer_data* data, zlmenv* env, sifting_state* state);
void sift_pricer_data_free(zlmenv* env, sift_pricer_data** data);
// Reorders list[0..n) so that its first k entries carry the k smallest
// scores; charges the counter twice the comparisons and exchanges.
void sift_select_best(std::int32_t* list, const double* scores, std::int32_t n, std::int32_t k,
                      std::uint64_t* work);

// ---------------------------------------------------------------- perturbation

void sift_perturb_init(zlmenv* env, sift_perturbation* p, sifting_state* state);
void sift_perturb_free(zlmenv* env, sift_perturbation* p);
int sift_perturb_active(const sift_perturbation* p);
int sift_check_stall(zlmenv* env, sift_perturbation* p);
int sift_perturb_start(zlmenv* env, sift_perturbation* p);
int sift_perturb_remove(zlmenv* env, sift_perturbation* p);
void sift_perturbed_bounds(zlmenv* env, sift_perturbation* p, std::int32_t n, const std::int32_t* list,
                           double* lower, double* upper);

// ---------------------------------------------------------------- work-LP loop

int sift_run(zlmenv* env, sifting_state* state);
int sift_work_solve(zlmenv* env, sifting_state* state);
int sift_enter_phase1(zlmenv* env, sifting_state* state);
int sift_enter_phase2(zlmenv* env, sifting_state* state);
int sift_finish(zlmenv* env, sifting_state* state);

}  // namespace zelmo
