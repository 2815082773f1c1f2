// Probing: tentative bound changes inside a probing context, their
// propagation over rows (activities kept incrementally), cliques, clique
// rows, indicators and special ordered sets, and their undo; the lists of
// accepted changes; probing one binary; and the root probing driver with
// its workers.
//
// Literals: j stands for column j fixed to 0, n + j for column j fixed to 1.
#pragma once

#include <cstdint>

#include "mip/probing/probing.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct prop_view;
struct clique_table;
struct implication_table;
struct var_link_forest;
struct mip_solve_state;
struct node_workspace;
struct clk_timer;
struct cutoff_fixing_table;

// A row whose activities take no part in probing carries this infinite count.
inline constexpr std::int32_t kProbeRowOut = 2100000000;

// The record an undo log tracks: its first member is the array.
struct probe_bounds {
    double* values;
};

// A worker copy's thresholds, kept in the order found until the merge
// replays them into the master's table: the copies never write the shared
// table side by side. Room for two per candidate the worker may probe, so
// an append never fails.
struct probe_threshold_buffer {
    std::int32_t* index;  // column, or n + i for row i's slack
    std::int32_t* target;
    double* value;
    std::int32_t count;
    std::int32_t capacity;
};

// What the reduced-cost test of a probe reads from the solved relaxation:
// per column the objective rise per unit of raising its lower bound
// (nonbasic at lower) and of lowering its upper bound (nonbasic at upper),
// both 0 for a basic column; the relaxation's objective and the cutoff in
// the same (minimising) sense; and the table that keeps thresholds.
//
// Beside it, the objective's own least value over the probe's box: floor is
// its least value over the bounds the call started from and cost the
// objective coefficients in the minimising sense (NULL: no finite floor).
// A probe that only moves columns the relaxation holds basic raises no
// reduced cost, but may still push that least value past the cutoff.
struct probe_rc_test {
    const double* rise_lower;  // n
    const double* rise_upper;  // n
    double objective;
    double cutoff;
    cutoff_fixing_table* table;  // NULL: no thresholds recorded, unless buffered
    probe_threshold_buffer* buffer = nullptr;  // a worker copy's, with table NULL
    const double* cost = nullptr;  // n
    double floor = -1e75;
};

// The buffered thresholds into table in the order found; the buffer is
// emptied. 2 ticks per entry on ticks.
void probe_thresholds_replay(probe_threshold_buffer* buffer, cutoff_fixing_table* table, detclock* ticks);

// Everything one probing worker changes and reads. The view supplies the
// matrices, senses, right-hand sides, ranges, types, lattice, sets,
// indicators and clique rows; the bounds, activities, senses and tables are
// the context's own (a worker's copy, or the solve state's).
struct probe_context {
    const prop_view* view;
    std::int32_t n;
    std::int32_t m;
    probe_bounds lower;  // n + m entries
    probe_bounds upper;
    double* min_act;  // m
    double* max_act;
    std::int32_t* min_inf;
    std::int32_t* max_inf;
    char* sense;  // m, writable: probing may turn rows into equalities
    probe_undo_log* lb_log;
    probe_undo_log* ub_log;
    clique_table* global_cliques;
    clique_table* local_cliques;
    const implication_table* global_impl;
    implication_table* local_impl;
    var_link_forest* links;
    std::int32_t* literal_work;   // n + 2 entries
    const std::int32_t* literal_marks;  // 2n or NULL: 1 = no consequences, never queued
    detclock* ticks;
    const probe_rc_test* rc = nullptr;  // NULL: no relaxation to test against
};

// Row queue slots: r (at-most side), m + r (at-least side), 2m and 2m + 1
// (objective sides, unused here), 2m + 2 + k (set k). Literal queue: 2n.
inline std::int32_t probe_row_queue_size(const probe_context* c, std::int32_t sets) { return 2 * c->m + 2 + sets; }

// Minimum of the row (negated when negate) over the bounds, rounded
// outward; terms with an infinite bound are counted instead of summed.
void probe_row_min_activity(std::int64_t count, const std::int32_t* cols, const double* vals, const double* lower,
                            const double* upper, int negate, double* sum, std::int32_t* infinite, detclock* ticks);
// Fills the four activity arrays over the context's bounds; rows that are
// not plain 'L', 'E' or 'G', or that the short-row rule rejects when
// row classes are given, are left out.
void probe_activities_init(probe_context* c);

void probe_set_bound(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t j, char kind,
                     int* infeasible, double x, std::int32_t* fixings, std::int32_t* tightenings);
void probe_change_bound(probe_context* c, std::int32_t j, char kind, index_queue* rows, index_queue* lits,
                        int use_implications, double x, int* infeasible, std::int32_t* fixings,
                        std::int32_t* tightenings);
// The implied bounds of every binary in the current logs, upper-bound log
// (literal value 0) first, from the local table (when it differs and holds
// entries) and the global one; a bound is applied when it passes the
// current one by more than margin. Stops at a contradiction.
void probe_log_implications(probe_context* c, index_queue* rows, index_queue* lits, double margin, int* infeasible,
                            std::int32_t* fixings, std::int32_t* tightenings);
void probe_row_tighten(probe_context* c, std::int32_t r, int side, index_queue* rows, index_queue* lits,
                       int* infeasible, std::int32_t* fixings, std::int32_t* tightenings);
void probe_clique_consequences(probe_context* c, const clique_table* table, index_queue* rows, index_queue* lits,
                               std::int32_t j, int v, int* infeasible, std::int32_t* fixings,
                               std::int32_t* tightenings);
void probe_indicator_consequences(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t j, char kind,
                                  int* infeasible, std::int32_t* fixings, std::int32_t* tightenings);
void probe_propagate(probe_context* c, index_queue* rows, index_queue* lits, int* infeasible,
                     std::int32_t* fixings, std::int32_t* tightenings);
// Restores the activities first (they need the values reached), then both
// logs' bounds.
void probe_undo(probe_context* c);

// ---------------------------------------------------------------- change lists

void probe_apply_one(probe_context* c, std::int32_t j, char kind, index_queue* rows, index_queue* lits, double x,
                     int with_consequences, int* infeasible);
void probe_reset_logs(probe_context* c);
void probe_apply_changes(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t count,
                         const std::int32_t* cols, const char* kinds, const double* values, int with_consequences,
                         int* infeasible, std::int32_t* fixings, std::int32_t* tightenings);

// ---------------------------------------------------------------- one binary

// The work arrays of probe_binary: a scratch map of max(2m, n) ints (first
// 2m zero), a change list of 2n entries.
struct probe_scratch {
    std::int32_t* map;
    std::int32_t* change_col;
    char* change_kind;
    double* change_val;
    // Row slacks a probe direction keeps away from 0: (row, direction,
    // least slack), room for 2m + 2 entries; NULL arrays: none collected.
    std::int32_t* slack_row = nullptr;
    std::int32_t* slack_lit = nullptr;
    double* slack_bound = nullptr;
    std::int32_t slack_count = 0;
};

// Appends to the scratch's slack lists every row of a column in the
// context's current logs whose slack the bounds reached keep at 1e-4 or
// more ('L' and 'G' rows whose slack is not binary), with direction v.
void probe_slack_implications(probe_context* c, probe_scratch* s, int v);

// The objective bound the current logs imply against the relaxation: its
// objective plus the reduced costs of the moves the logs hold. Above the
// cutoff the probe is cut off (*infeasible = 1); otherwise, with mode >= 0
// and a table, the bound becomes the threshold of index (column, or n + i
// for row i's slack) keeping the other value 1 - d (a slack: 0).
void probe_reduced_cost_test(probe_context* c, std::int32_t index, int d, int mode, int* infeasible);

// logs: lower 0, lower 1, upper 0, upper 1. mode >= 0 root (the level), < 0
// report only. x: LP values or NULL. 0, 1001, 101 or 103 (the accepted
// changes contradict: 101 with an incumbent, else 103).
int probe_binary(zlmenv* env, probe_context* c, probe_undo_log* logs, index_queue* rows, index_queue* lits,
                 const double* x, std::int32_t j, int mode, int has_incumbent, int* infeasible_direction,
                 std::int32_t* fixings, std::int32_t* tightenings, probe_scratch* scratch,
                 std::int32_t* list_length, double* work, std::int64_t literal_budget);

// Probes the slack of row r at 1 (a row whose slack takes only 0 and 1:
// every free column at the value that leaves the row slackest). When that
// contradicts (or the reduced costs cut it off), the slack's upper bound
// becomes 0; with change_sense the context's row becomes an equality too.
// Either way *equalities grows by one. Otherwise what the probe reached
// becomes implications of the slack at 1 in the local table. Uses logs 0
// and 2; work (may be NULL) grows by the ticks spent. 0 or 1001.
int probe_row_slack(zlmenv* env, probe_context* c, probe_undo_log* logs, index_queue* rows, index_queue* lits,
                    std::int32_t r, int change_sense, std::int32_t* equalities, probe_scratch* scratch,
                    double* work);
// Whether row r's slack takes only the values 0 and 1 at the bounds lb, ub
// (n + m entries): an 'L' or 'G' row over binaries with integral
// coefficients and side, one unit away from its tightest activity.
bool probe_row_has_binary_slack(const prop_view* v, const double* lb, const double* ub, std::int32_t r,
                                detclock* ticks);

// ---------------------------------------------------------------- driver

// Root probing over the solve state's global bounds. level: -1 nothing, 0
// automatic, 1 .. 4, 5 unbounded. loop_mode and x belong to the root cut
// loop (x its relaxation values). links: the forest that receives the
// links (NULL: a forest of the call, dropped at the end). Statuses: 0,
// 1001, 101 or 103, or the stopping status of a callback or limit.
int probing_start(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, const double* x, int level,
                  int loop_mode, int infeasible_to_bound, clk_timer* timer, std::int64_t* out_count,
                  var_link_forest* links);
int probing_pass(zlmenv* env, zlmlp* lp, mip_solve_state* state, node_workspace* ws, const double* x, int level,
                 int loop_mode, int infeasible_to_bound, clk_timer* timer, std::int64_t* out_count,
                 var_link_forest* links);
// The level root processing probes at: ZLM_PARAM_PROBE, or 3 when it is 0
// under best-bound emphasis.
int probing_level(zlmenv* env);

}  // namespace zelmo
