// The sub-MIP heuristics of the search: neighbourhoods of fixed bounds
// around a reference point solved as small MIPs in a child environment,
// the combination of known solutions (population crossover, agreement of
// the three best), the feasibility-only sub-MIP with a zero objective,
// and the schedule that decides which of them runs at the root, at a
// node, and over the MIP starts kept for repair.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct search_controls;
struct callback_context;
struct heur_stats;
struct detclock;
struct heur_node_save;

// ---------------------------------------------------------------- outcomes and modes

// What one neighbourhood attempt came to; it steers the adaptive share.
inline constexpr int kNbhdFailed = 0;       // no child or no sub-problem could be made
inline constexpr int kNbhdImproved = 1;     // an improving solution was stored
inline constexpr int kNbhdOptimal = 2;      // the sub-MIP was solved to optimality
inline constexpr int kNbhdSubInfeasible = 3;
inline constexpr int kNbhdInfeasible = 4;   // propagation or the builder proved it empty
inline constexpr int kNbhdLimit = 5;        // a limit ended it without an improvement
inline constexpr int kNbhdTooLarge = 6;

// How the neighbourhood is drawn (and how the sub-MIP solve treats it).
inline constexpr int kNbhdRins = 0;
inline constexpr int kNbhdRandom = 1;
inline constexpr int kNbhdLpIntegral = 2;
inline constexpr int kNbhdStart = 3;        // completion of a MIP start
inline constexpr int kNbhdRinsStart = 4;
inline constexpr int kNbhdNodeFixed = 5;
inline constexpr int kNbhdAgree = 6;
inline constexpr int kNbhdCrossover = 7;
inline constexpr int kNbhdDual = 8;

// The largest count any neighbourhood or sub-MIP may have.
inline constexpr std::int64_t kNbhdNoLimit = 2100000000;

// ---------------------------------------------------------------- adaptive share

// The share F and step S of a code after an attempt with outcome o:
// an improvement keeps F; an optimal, infeasible or empty sub-MIP widens
// the neighbourhood (F falls by S, not below 0.05), a limit narrows it (F
// rises by S), a too large one narrows it twice as fast (F rises by 2 S),
// both capped at 0.99; each of those shrinks S by a quarter, not below
// 0.01. Other outcomes change nothing.
void heur_nbhd_adapt(int outcome, double* fraction, double* step);

// The RINS choice over k candidates: key[i] is the candidate's score (6 an
// agreeing integer column, 4 a continuous one at an agreeing bound, 2 a
// disagreeing integer column) plus a draw in [0, 1); order receives the
// candidates by decreasing key. The number to fix is returned: trunc(k F)
// when F is not 0, else the agreeing count, and then *fraction becomes
// agreeing / k (when k > 0).
std::int32_t heur_rins_choose(std::int32_t k, double* key, std::int32_t* order, std::int32_t agreeing,
                              double* fraction, detclock* ticks);

// ---------------------------------------------------------------- sub-MIP solve

// The worker context a heuristic hands through to the incumbent offers.
struct heur_worker {
    int slot;
    int slots;
    int thread;
    std::int64_t node_offset;
};

// Solves the neighbourhood lb/ub (clamped into the global bounds in place)
// of problem as a sub-MIP built from the node LP's rows and brings an
// improving result back through the node LP: its integer columns fixed to
// the sub-MIP's values, the node relaxation solved and offered. senses (or
// NULL) replace the node LP's row senses (mode 8). *found, *objective
// (problem's own sense times value), *sub_status (-1 nothing solved, 101
// all fixed, 103 an empty global range) and *outcome (may be NULL)
// report; int_values (or NULL) receives the sub-MIP's integer part. The
// node LP is not restored here: the callers save and reload the node.
int heur_submip_solve(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, mip_node* node, int mode, std::int64_t col_limit, double* lb,
                      double* ub, const char* senses, int* found, double* objective, double* int_values,
                      int* sub_status, const heur_worker* worker, int* outcome);

// The tick limit (1e75: none) a sub-MIP of mode gets at tick count now
// (read as bc_search_count reads it, the terms of the search's start);
// the dual-based mode may lower *node_limit as well.
double heur_submip_tick_limit(const mip_solve_state* state, int mode, std::uint64_t now, std::int64_t* node_limit);

// Every polishing setting of a sub-MIP's child back at its default.
void heur_submip_no_polish(zlmenv* child);

// Puts the node LP back from save when it holds the node (bounds, basis,
// relaxation solved again) and frees save; status unless it is 0, else
// the restore's.
int heur_nbhd_restore(zlmenv* env, zlmlp* problem, mip_solve_state* state, zlmlp* node_lp, mip_ext* ext,
                      callback_context* cbctx, heur_node_save* save, int status);

// ---------------------------------------------------------------- neighbourhoods

// Fills lb/ub (and, mode 8, senses for the node LP's rows) with the
// neighbourhood of mode around the node solution x; *free_count counts
// the columns left free, *infeasible is 1 when propagation proved it
// empty and *adaptive 1 for the modes whose share is learned.
// original is the problem before presolve, whose pool solutions mode 1
// takes without an incumbent (NULL: the searched problem itself).
int heur_nbhd_build(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* original, zlmlp* node_lp,
                    mip_ext* ext, const double* x, int mode, int code, double* lb, double* ub, char* senses,
                    int start_index, std::int32_t* free_count, int* infeasible, int* adaptive);

// The last solutions of the pool of original (the problem before presolve;
// NULL: problem itself), the last stored first, in the columns of problem:
// up to want of them into out[0..), their objectives in minimisation form
// into objectives; *got is how many. None when original has quadratic or
// general constraints; a solution the presolve cannot carry over ends the
// list there.
int heur_pool_references(zlmenv* env, zlmlp* problem, zlmlp* original, int want, double** out, double* objectives,
                         int* got);
// The incumbent of original (the problem before presolve) in the columns of
// problem, into out, when the searched problem's own store has none: a
// repeated presolve that tightened the problem by the incumbent's cutoff can
// leave that point outside the reduced problem, where it no longer is an
// incumbent but still marks where the search found its best. *got is 1 when
// out holds it.
int heur_user_incumbent_reference(zlmenv* env, zlmlp* problem, zlmlp* original, double* out, int* got);
// Whether original, the user's problem behind problem, holds an incumbent
// with values: what heur_user_incumbent_reference starts from.
bool heur_user_incumbent_known(const zlmlp* problem, const zlmlp* original);

// The engine of codes 19-24, 26, 27 and 32: builds the neighbourhood,
// solves it, adapts the code's share and, early in the search and within
// retry_ticks (raw counts), retries a neighbourhood that was too easy,
// empty or too large, at most five attempts. The node LP is back as it
// was on return.
int heur_nbhd_submip(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int mode, int code, std::int64_t max_free,
                     std::int64_t col_limit, std::uint64_t retry_ticks, int* found, double* objective,
                     const heur_worker* worker, int start_index);

// The mode, the most free columns and the column limit of a
// neighbourhood code over n columns; false for another code.
bool heur_nbhd_code_args(int code, std::int64_t n, int* mode, std::int64_t* max_free, std::int64_t* col_limit);

// ---------------------------------------------------------------- solution combining

// Up to 19 members ordered by objective, the working slot behind them.
inline constexpr int kPopulationSlots = 20;

// Places the working slot's solution (values[count], objectives[count])
// among the members by objective, or drops it as a duplicate (within
// 1e-5 relative in objective and 0.5 on every integer column of ctype).
// values holds kPopulationSlots array pointers that are exchanged.
void heur_population_insert(std::int32_t ncols, const char* ctype, double** values, double* objectives,
                            int* count, std::uint64_t* work);

// Code 30: mutation, box and pairwise crossover of the incumbent and the
// earlier incumbents kept with it.
int heur_crossover(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                   callback_context* cbctx, mip_node* node, int* found, double* objective, const heur_worker* worker);

// Code 31: fixes what the incumbent and two earlier incumbents agree on;
// runs once per state of the incumbent store.
int heur_three_agree(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                     callback_context* cbctx, mip_node* node, int* found, double* objective, const heur_worker* worker);

// ---------------------------------------------------------------- zero objective

// A short MIP on the problem with its objective dropped; with share set
// (problems with 10% to 90% objective columns) only the rows free of
// objective columns are solved that way, the rest optimised over the
// remaining columns. The point is completed on the node LP (or, with
// direct set, checked and submitted as it is).
int heur_zero_objective(zlmenv* env, zlmlp* problem, mip_ext* ext, mip_solve_state* state, zlmlp* node_lp,
                        callback_context* cbctx, mip_node* node, int log_thread, int slot, int direct, int pump,
                        int code35, int share, int* found, double* objective);
int heur_zeroobj_worker(zlmenv* env, zlmlp* problem, mip_ext* ext, mip_solve_state* state, zlmlp* node_lp,
                        callback_context* cbctx, mip_node* node, int log_thread, int direct, int slot, int* found,
                        double* objective);
int heur_zeroobj_code35(zlmenv* env, zlmlp* problem, mip_ext* ext, mip_solve_state* state, zlmlp* node_lp,
                        callback_context* cbctx, mip_node* node, int log_thread, int direct, int share, int slot,
                        int* found, double* objective);

// ---------------------------------------------------------------- schedule

// The schedule at the root (at_root 1) and at the nodes; full 0 runs the
// RINS family alone. Reports the last find.
int heur_schedule_node(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                       callback_context* cbctx, mip_node* node, int* found, double* objective, int at_root, int full,
                       int thread);
// The heuristics that work from known solutions (codes 23, 30 and 31).
int heur_schedule_solutions(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                            callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);
// Codes 11 and 26 over every MIP start kept for repair.
int heur_delayed_starts(zlmenv* env, mip_solve_state* state, zlmlp* problem, zlmlp* node_lp, mip_ext* ext,
                        callback_context* cbctx, mip_node* node, int* found, double* objective, int thread);

// The MIP starts kept for repair (values over the state's problem, NaN
// where a start gives none): free them, keep one more (0 or 1001), and
// carry the user problem's kept starts into the searched problem's state
// through the presolve's map.
void heur_delayed_free(zlmenv* env, mip_solve_state* state);
int heur_delayed_keep(zlmenv* env, mip_solve_state* state, const double* values, std::int32_t n);
int heur_delayed_take_over(zlmenv* env, zlmlp* user, zlmlp* searched, mip_solve_state* state);

// The root's call of the schedule, after the root's cut rounds: the
// repair of kept MIP starts with its message, then the node schedule.
int heur_schedule_root(zlmenv* env, zlmlp* lp, mip_solve_state* state, mip_ext* ext, callback_context* ctx,
                       mip_node* node);

}  // namespace zelmo
