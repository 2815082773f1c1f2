// Strong branching: limited dual simplex trials on the children of branching
// candidates, each started from the node LP's own optimal basis and factor.
// The trial core borrows the node LP through a workspace (detached records,
// bounds changed and undone in place) and gives everything back on every
// way out; the runner spreads one call over the clone environments; the
// ZLMstrongbranch worker checks a caller's arguments and runs the core.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct sos_data;
struct ind_table;
struct bound_change_list;
struct detclock;
struct lp_solution;
struct lp_data;
struct lu_factor;
struct lp_basis;

// Marks of a trial side: not evaluated, evaluated without an optimal trial
// LP; any value >= 0 counts the fractional integer columns of the trial LP.
inline constexpr std::int32_t kSbMarkNone = -1;
inline constexpr std::int32_t kSbMarkNoOptimum = 2147483647;
// A lookahead that never stops the trials.
inline constexpr std::int32_t kSbNoLookahead = 2100000000;
// The value of an infeasible side (times the objective sense) and of both
// sides of a nonbasic column (times minus the sense).
inline constexpr double kSbInfeasible = 1e75;
inline constexpr double kSbNonbasic = 1e20;

// The candidate lists and result arrays of one trial call. Arrays are the
// caller's; the core writes only the result arrays. Marks come in pairs
// (both or neither); set lists need sets; marks need column types.
struct sb_request {
    const sos_data* sets = nullptr;
    const ind_table* indicators = nullptr;
    const char* ctype = nullptr;
    const std::int32_t* cols = nullptr;
    // Where the caller divides each column candidate: the node point its
    // branching reads. The trials start with a solve of their own, which
    // may move the point (a node left optimal with unscaled
    // infeasibilities); a trial at the floor of the moved value would
    // measure another split than the children the caller makes, and its
    // value, taken as a child's bound, could exceed what that child's
    // relaxation proves. NULL: at the problem's own point after that solve.
    const double* values = nullptr;
    double int_tol = 0.0;
    std::int32_t ncols = 0;
    double* down = nullptr;
    double* up = nullptr;
    std::int32_t* down_mark = nullptr;
    std::int32_t* up_mark = nullptr;
    const char* prefer = nullptr;  // 'D', 'U', 'B' or other per column candidate
    const std::int32_t* set_list = nullptr;
    const std::int64_t* split = nullptr;
    std::int32_t nsets = 0;
    double* left = nullptr;
    double* right = nullptr;
    std::int32_t* left_mark = nullptr;
    std::int32_t* right_mark = nullptr;
    std::int64_t itlim = 0;
    std::int32_t lookahead = kSbNoLookahead;
    std::int32_t unlimited_objective = 0;
    std::int64_t* iterations = nullptr;  // out, may be NULL
};

// The trial core on one problem in one environment: 0, 1001, 1252, 1261,
// -1201 (already printed), 1263, 1266, 1270, or a status of the dual
// simplex or the set fixings.
int sb_trials(zlmenv* env, zlmlp* lp, const sb_request* req);

// The twin of the core for a problem with a quadratic objective: every
// trial is a QP simplex run on the problem's KKT form from the node's KKT
// basis. No marked mode and no side preferences; the same statuses but
// 1261, -1201 for a column outside the quadratic problem's columns. Marks
// are -1 for every side without an optimal trial.
int sb_qp_trials(zlmenv* env, zlmlp* qp, const sb_request* req);
// Trial solves run by sb_qp_trials in this process, for tests and logs
// that must see the quadratic trials at work.
std::int64_t sb_qp_trial_solves();
// The KKT problem's working records made the node's again: the solution
// record copied from the kept one, the factor a copy of the kept one (a
// failed copy drops the basis records, change code 46, and is returned).
int sb_qp_restore_node_basis(zlmenv* env, zlmlp* kkt, const lu_factor* factor, const lp_solution* solution);
// Basic structural columns of the quadratic problem of type 'B' or 'I'
// that are fractional in the KKT problem's QP simplex solution: count and
// the sum of their distances to the nearest integer (0 and 0 without one).
int sb_qp_fractional_summary(zlmenv* env, const zlmlp* kkt, const char* ctype, std::int32_t* count, double* sum,
                             double tol);

// The stop test after a solve: a nonzero status stays; an aborted solve
// becomes 1263; else the termination test: 1266 for the time limit, 1270
// for the deterministic one, 1263 for an abort, other codes unchanged.
int sb_check_stop(int* status, zlmenv* env, const zlmlp* lp, int* flag);
int sb_check_stop_noflag(int* status, zlmenv* env, const zlmlp* lp);

// ---------------------------------------------------------------- workspace

// What one core call keeps of the node LP while it runs trials on it.
struct sb_workspace {
    zlmenv* env;
    zlmlp* lp;
    lp_solution* node_solution;  // detached
    lu_factor* node_factor;      // detached
    lp_basis* node_basis;        // detached: trial runs store their bases
    double* node_weights;        // the dual state's row weights (m), or NULL
    std::int32_t node_nweights;
    std::int32_t node_phase;
    std::int64_t node_dual_iterations;
    double node_primal_infeas;
    double node_dual_infeas;
    std::int64_t node_values_epoch;
    std::int32_t node_infeasible_pos;
    std::int32_t* basis_pos;     // basis position per variable, -1 nonbasic
    double* saved_lb;            // bound-change scratch (cap entries each)
    double* saved_ub;
    std::int32_t* marks;         // per column, for implied fixings
    bound_change_list* changes;
    std::int32_t cap;
    std::int32_t open;           // records detached
    // The column of the trial in progress and its bounds before the trial
    // (-1 none), undone by the close when a stop interrupts a trial.
    std::int32_t trial_col;
    double trial_lb;
    double trial_ub;
};

// Allocation of the workspace's arrays (bound-change scratch for cap
// entries); 0 or 1001 with nothing detached.
int sb_ws_alloc(zlmenv* env, zlmlp* lp, std::int32_t cap, sb_workspace* ws);
void sb_copy_solution(const lp_data* d, lp_solution* dst, const lp_solution* src, bool row_work);
double sb_trial_cutoff(double z, double sense, double obj_lower, double obj_upper);
std::int32_t sb_fixing_capacity(const sb_request* q);
// Detaches the node's solution, factor and stored basis and saves the dual
// row weights; the problem gets a working solution record. 0 or 1001.
int sb_ws_open(sb_workspace* ws);
// The working records become the node's again: solution record, dual
// weights and a copy of the node factor. A failed factor copy clears the
// problem's status and derived records (change code 46) and is returned.
int sb_restore_node_basis(sb_workspace* ws);
// Sets both bounds of a column in range (0 <= column < columns); others
// are ignored. The dual simplex takes fixed columns out itself per run.
void sb_set_column_bounds(zlmlp* lp, std::int32_t col, detclock* counter, double lower, double upper);
// Applies the trial bounds of a column (col >= 0) and then the list's
// changes, remembering what they replaced.
void sb_apply_trial_bounds(sb_workspace* ws, std::int32_t col, double lower, double upper, int with_list);
// Puts back the list's bounds (last first) and empties it, then the
// trial column's bounds.
void sb_undo_trial_bounds(sb_workspace* ws);
// Applies the list's changes tentatively to lower/upper (scaled by the
// column factors when given), undoes them, and says whether any crossed.
int sb_probe_bound_changes(double* lower, double* upper, const double* colscale, const bound_change_list* list,
                           double* saved_lb, double* saved_ub, detclock* counter);
// The fixings implied by fixing an indicator column to 1 (up) or 0 (down)
// into the list; 1 when they cross.
int sb_probe_implied_changes(sb_workspace* ws, const ind_table* table, std::int32_t col, int up, int* status);
// Puts everything back; success restores the node's status too. 0, or the
// first error met while putting back.
int sb_ws_close(sb_workspace* ws, int success, std::int32_t node_status);
// A column with implications in the indicator table.
bool sb_has_implications(const ind_table* t, std::int32_t col, std::int32_t ncols);

// The factor copy the trials use; tests replace it to inject a failure.
using sb_factor_copy_fn = int (*)(zlmenv* env, zlmlp* lp, const lu_factor* src);
extern sb_factor_copy_fn sb_factor_copy;

// ---------------------------------------------------------------- entries

// The search's entry for column candidates: pinned factor precision, a
// preliminary dual solve, then the core serially or on clone environments.
int sb_run_column_trials(zlmenv* env, zlmlp* lp, const sos_data* sets, const ind_table* indicators, const char* ctype,
                         const std::int32_t* cols, const double* values, double int_tol, std::int32_t ncols,
                         double* down, double* up, std::int32_t* down_mark, std::int32_t* up_mark, const char* prefer,
                         std::int64_t itlim, std::int32_t lookahead, std::int32_t unlimited_objective, int threads,
                         std::int64_t* iterations);
// The same for SOS split candidates (no iteration total, threads as given).
int sb_run_set_trials(zlmenv* env, zlmlp* lp, const sos_data* sets, const ind_table* indicators,
                      const char* ctype, const std::int32_t* set_list, double int_tol, const std::int64_t* split,
                      std::int32_t nsets, double* left, double* right, std::int32_t* left_mark,
                      std::int32_t* right_mark, std::int64_t itlim, std::int32_t unlimited_objective, int threads);
// One call spread over min(clones, threads) workers, each on its own copy
// of the problem in its own clone environment with a static share of both
// lists (columns forward, sets from the back).
int sb_parallel_trials(zlmenv* env, zlmlp* lp, const sb_request* req, int threads);
// The share [first, last) of worker a of n over c candidates; reversed
// gives worker 0 the last share.
void sb_static_share(std::int32_t c, int n, int a, bool reversed, std::int32_t* first, std::int32_t* last);

// The worker behind ZLMstrongbranch.
int sb_strongbranch_worker(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count, double* down,
                           double* up, std::int64_t itlim);

}  // namespace zelmo
