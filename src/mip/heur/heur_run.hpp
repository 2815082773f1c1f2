// The road every primal heuristic of the search takes: the per-code
// statistics and the tick budget drawn from them, the dispatcher that runs
// a heuristic by its code, the completion and submission of candidates,
// the restore of the node LP afterwards, the search status after a find,
// and the schedule of the root and the nodes with the heuristics it runs
// itself (rounding with propagation, the rounding dive, the fixing
// heuristic of all-binary problems).
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct search_controls;
struct callback_context;
struct sos_data;
struct ind_table;
struct heur_rand_stream;
struct detclock;

// ---------------------------------------------------------------- statistics

// Codes 2 to 36 name heuristics; entry 0 holds the totals.
inline constexpr int kHeurFirstCode = 2;
inline constexpr int kHeurLastCode = 36;

struct heur_code_stats {
    std::uint64_t successes;
    std::uint64_t fruitless;
    std::uint64_t ticks;  // raw counter units
};

struct heur_stats {
    thr_rwlock lock;
    heur_code_stats entry[kHeurLastCode + 1];
};

// 0, 1001 (*out NULL) or the lock's failure (the record is returned and
// must be freed).
int heur_stats_create(zlmenv* env, heur_stats** out);
void heur_stats_free(zlmenv* env, heur_stats** stats);
// b := a; b := b - a; a := a + b. Nothing when either is NULL or both are
// the same record. None of them locks.
void heur_stats_copy(const heur_stats* a, heur_stats* b);
void heur_stats_subtract(const heur_stats* a, heur_stats* b);
void heur_stats_add(heur_stats* a, const heur_stats* b);

// ---------------------------------------------------------------- random stream

void heur_rand_init(zlmenv* env, heur_rand_stream* stream);
void heur_rand_load(const mip_solve_state* state, search_controls* controls);
void heur_rand_store(mip_solve_state* state, const search_controls* controls);
// Advances the generator and returns its draw in [0, 1).
double heur_rand_draw(heur_rand_stream* stream);
// Advances the generator and returns bits 32 to 62 of the new state.
std::uint64_t heur_rand_bits(heur_rand_stream* stream);

// ---------------------------------------------------------------- dispatcher

// The tick budget of one run of code: 1e75 for none, <= 0 to skip.
double heur_budget(zlmenv* env, const heur_stats* stats, int code, const mip_solve_state* state);

int heur_dispatch(zlmenv* env, heur_stats* stats, int code, mip_solve_state* state, zlmlp* problem, void* aux,
                  zlmlp* node_lp, mip_ext* ext, callback_context* cbctx, mip_node* node, void* extra, int thread,
                  int pass, int batch, std::int64_t iter_offset, int* found_out, double* objective_out,
                  int start_index);

// The clique search as a heuristic job of a search worker (failed-literal
// lookahead, 10000 ticks) while there is no incumbent; a find queues the
// incumbent event and takes the search status as a dispatched code does.
// No code books it: the codes' table has no slot for it.
int heur_dispatch_clique_job(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                             callback_context* cbctx, mip_node* node, int thread, int* found_out);

// When set, runs in place of the routine of every code (tests use it to
// see the booking of a run that finds, fails or meets its tick limit).
using heur_routine_fn = int (*)(zlmenv* env, int code, int* found, double* objective);
extern heur_routine_fn heur_routine_override;

// When set, told of every run that found a new incumbent: the code, or
// kHeurCliqueJobCode for the search workers' clique search. Benches use it
// to name the heuristic behind a first incumbent; nothing in the solver
// sets it.
inline constexpr int kHeurCliqueJobCode = 100;
using heur_find_fn = void (*)(zlmenv* env, int code);
extern heur_find_fn heur_find_observer;

// The two limits code 32 hands its neighbourhood sub-MIP for n columns:
// min(trunc(0.98 n), trunc(0.8 n + 500)) and min(trunc(0.5 n),
// trunc(0.25 n + 200)), each sum capped at 2147483647.
void heur_code32_limits(std::int64_t n, std::int64_t* first, std::int64_t* second);
// The round limit and target of code 34 at a node of sequence number seq.
void heur_code34_args(std::int64_t limit, double target, std::int64_t seq, std::int64_t* round_limit,
                      double* target_out);

// ---------------------------------------------------------------- completion and status

// Raises the controls' heuristic nesting count for its scope; no controls,
// no count.
struct heur_nesting_hold {
    search_controls* c;
    explicit heur_nesting_hold(search_controls* controls);
    explicit heur_nesting_hold(mip_ext* ext);
    ~heur_nesting_hold();
    heur_nesting_hold(const heur_nesting_hold&) = delete;
    heur_nesting_hold& operator=(const heur_nesting_hold&) = delete;
};

int heur_offer_lp_solution(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                           callback_context* cbctx, int skip_bounds, int origin, double* objective, int* found,
                           int* update_flag, double* objective_out, int thread, int allow_improve);
int heur_complete_fixed(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, const double* x, int skip_bounds, int origin,
                        const std::int32_t* col_status, std::int32_t row_count, const std::int32_t* row_status,
                        void* sep, std::int64_t* iterations, int* found, int* update_flag, double* objective_out,
                        int thread);
// heur_complete_fixed around a node: with a node, the node LP is saved
// first and put back afterwards. *found and *objective (may be NULL) are
// written only when the point was accepted.
int heur_complete_at_node(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                          callback_context* cbctx, mip_node* node, const double* x, int skip_bounds, int origin,
                          int* found, double* objective, int thread);
int heur_offer_node_lp(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective_out, int thread,
                       int force_save);
int heur_search_status(zlmenv* env, zlmlp* problem, mip_solve_state* state, std::int64_t solution_limit);
int heur_submit_point(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* owner, search_controls* controls,
                      int thread, int check_model, int check_lazy, int pass, const double* x, int* found,
                      double* objective_out);

// The node LP as a heuristic found it: its column bounds, basis and row
// count, taken before the heuristic changes anything and put back by
// heur_node_lp_prepare. A snapshot is the controls' node-save area.
struct heur_node_save {
    std::int32_t ncols;
    std::int32_t nrows;
    double* lb;
    double* ub;
    std::int32_t* cstat;
    std::int32_t* rstat;
    // The dual pricing norms stored with that basis, keyed by basic
    // variable as the basis record keeps them, when they are its exact
    // norms (ndnorm 0: none kept).
    double* dnorm;
    std::int32_t* dnorm_head;
    std::int32_t ndnorm;
    int scaled;   // whether the norms are those of the scaled problem
    int has_basis;
    int optimal;  // the basis was an optimal one of the node LP
    int saved;
};
// 0 or 1001 (nothing kept).
int heur_node_save_take(zlmenv* env, zlmlp* node_lp, heur_node_save* save);
void heur_node_save_free(zlmenv* env, heur_node_save* save);
// Puts the saved node LP back (bounds, and the basis with its exact dual
// norms while the row count is the saved one; rows stay), re-solves it
// without a tick limit and recomputes the controls' infeasibility figures.
// Returns status unless it is 0, else the first failure of the restore. A
// save that holds nothing re-solves only.
int heur_node_lp_prepare(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                         callback_context* cbctx, const char* ctype, const sos_data* sos, ind_table* indicators,
                         heur_node_save* save, int status);

// Integer infeasibility of the node LP's solution: fractional integer
// columns, violated sets and violated indicator implications.
int heur_lp_infeasibility(zlmenv* env, zlmlp* problem, zlmlp* node_lp, double tol, std::int32_t* count);

// ---------------------------------------------------------------- routines

int heur_round_propagate(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                         callback_context* cbctx, mip_node* node, int* found, double* objective, int mode,
                         int thread);
int heur_rounding_dive(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);
int heur_binary_submip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);

// The deviation limit of a round of rounding with propagation in mode
// (code - 3) for the node's integer infeasibility.
std::int64_t heur_round_limit(int mode, std::int32_t infeasibility);

// One round of fixings of the rounding dive in mode m (0 fractional
// extremes, 1 randomised, 2 nearest) over values x and node bounds lb/ub;
// *progress counts the fixings of fractional columns. Modes 0 and 1 scan
// the node LP's basic variables when basic (one per row, list_len of them,
// entries of n or more being slacks) is given, else every column.
void heur_dive_fix(int m, std::int32_t n, const char* ctype, const double* x, const double* lb, const double* ub,
                   const double* glb, const double* gub, double eps, heur_rand_stream* stream, std::int32_t* cols,
                   double* values, char* kinds, std::int32_t* count, std::int32_t* progress, detclock* ticks,
                   const std::int32_t* basic = nullptr, std::int32_t list_len = 0);

// The candidates of the order by fraction of rounding with propagation
// into cand and key (closest to integral first): the columns of type other
// than 'C' and 'S' with lb < ub and |x| < 2.1e9, read from the node LP's
// basic variables when basic (list_len of them, entries of n or more being
// slacks) is given, else every column. Returns their count.
std::int32_t heur_fraction_order(std::int32_t n, const char* ctype, const double* lb, const double* ub,
                                 const double* x, double tol, const std::int32_t* basic, std::int32_t list_len,
                                 std::int32_t* cand, double* key, detclock* ticks);

// The node LP's basic variables, one per row, when its last solve was a
// simplex solve that left them (entries of the column count or more are
// slacks); else none.
const std::int32_t* heur_basic_list(const zlmlp* node_lp);

// The top group of candidates sorted by decreasing key: the first position
// (from 1) whose predecessor's key exceeds 1.5 times its own, else count.
std::int32_t heur_top_group(const double* keys, std::int32_t count);

// ---------------------------------------------------------------- schedule

int heur_root_driver(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int* found, double* objective, int root,
                     std::int64_t pump_suppress, int extended, int thread, int pass, int batch,
                     std::int64_t iter_offset);

// The root's calls: after the root cut rounds (after_loop 1; pump_arg 1
// when the cut loop ran, so the pump had its turn) or after cut round
// pump_arg of the loop (after_loop 0, the short schedule).
int heur_root_run(zlmenv* env, zlmlp* lp, mip_solve_state* state, mip_ext* ext, callback_context* ctx,
                  mip_node* node, int after_loop, std::int64_t pump_arg);

// The form node processing calls: a node of the tree, no pump; flags is
// the extended-schedule flag.
int heur_root_driver(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* ctx, mip_node* node, int* found, double* objective, int flags,
                     std::int64_t work_limit);

// The dispatcher as the schedule calls it; tests replace it to see the
// codes a call starts.
using heur_dispatch_fn = int (*)(zlmenv*, heur_stats*, int, mip_solve_state*, zlmlp*, void*, zlmlp*, mip_ext*,
                                 callback_context*, mip_node*, void*, int, int, int, std::int64_t, int*, double*, int);
extern heur_dispatch_fn heur_schedule_dispatch;

// The clique job as a search worker runs it, from its node calls or on the
// node-count checkpoint's request (bit 0x20); tests replace it to count the
// calls.
using heur_clique_job_fn = int (*)(zlmenv*, mip_solve_state*, zlmlp*, zlmlp*, mip_ext*, callback_context*, mip_node*,
                                   int, int*);
extern heur_clique_job_fn heur_worker_clique_job;

}  // namespace zelmo
