// The progress records of a MIP search: the statistics of each run, the
// best bound kept exact over threads, the shared counters, the condition
// statistics of node bases, the column lock counts and the merge of queued
// column links. The node log has its own face (node_log.hpp).
//
// Values are in the internal minimisation form: 1e75 stands for no value
// above and -1e75 for none below. Worker copies of the records are
// reconciled with the master's at the search's synchronisations, while the
// workers wait, so the merged figures never depend on thread timing.
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct var_link_forest;

inline constexpr double kProgNone = 1e75;

// Read-write lock of a progress record, first tried, then waited for with
// the blocked time added to the environment's lock-wait total.
class prog_lock {
public:
    prog_lock(zlmenv* env, thr_rwlock* lock, bool write);
    ~prog_lock();
    prog_lock(const prog_lock&) = delete;
    prog_lock& operator=(const prog_lock&) = delete;

private:
    thr_rwlock* lock_;
};

// ---------------------------------------------------------------- search statistics

struct mip_search_stats {
    thr_rwlock lock;
    std::int32_t columns;
    std::int32_t rows;
    std::int64_t root_passes;
    std::int64_t nodes_done;
    std::int64_t open_nodes;
    std::int64_t open_nodes_base;
    std::int64_t fixed_mark;
    double cut_loop_seconds;
    double root_lp_seconds;
    double cut_loop_ticks;
    double root_lp_ticks;
    double first_bound;
    double root_bound;
    std::int64_t root_iterations;
    std::int64_t first_bound_iterations;
    std::int32_t root_cuts;
    std::int32_t had_open_nodes;
    std::int64_t last_iterations;
    double node_bound;
    double incumbent_value;
    std::int64_t node_bound_open;
    std::int64_t max_open_nodes;
    std::int32_t incumbent_updates;
    std::int32_t stalled;
    std::int64_t stall_checks;
    std::int64_t stall_streak;
    std::int32_t stall_count_prev;
    double stall_balance_prev;
    double stall_cutoff_prev;
    double stall_bound_prev;
    std::int64_t stall_serial_prev;
    double node_balance;
    double node_balance_sum;
    double node_balance_base;
    double node_balance_weight;
    double node_balance_decay;
    double change_trend;
    double change_trend_sum;
    double change_trend_base;
    double change_trend_weight;
    double change_trend_decay;
    std::int32_t incumbents_found;
    std::int64_t root_passes_base;
    std::int32_t root_cuts_base;
    std::int32_t incumbent_updates_base;
    std::int32_t incumbents_found_base;
    // What the root loop's LP solves gave, read by the statistics summary
    // only (the search's own decisions never look at them): the first and
    // the latest bound with their iteration counts, and the solves.
    double root_lp_first;
    double root_lp_last;
    std::int64_t root_lp_first_iterations;
    std::int64_t root_lp_last_iterations;
    std::int64_t root_lp_count;
};

// The runs of one problem in run order (held by the problem).
struct mip_search_stats_list {
    std::int32_t capacity;
    std::int32_t count;
    mip_search_stats** runs;
};

// Node kinds told apart by the balance: a node entering with kind 5, or
// leaving with kind 3 or 5, moves only the open-node count.
inline constexpr int kStatsNodeQuiet = 5;
inline constexpr int kStatsNodeRemovedQuiet = 3;
// A change value at or above this is no value.
inline constexpr double kStatsNoChange = 2100000000.0;

int mipprog_stats_list_create(zlmenv* env, mip_search_stats_list** list, std::int32_t capacity);
int mipprog_stats_new_run(zlmenv* env, zlmlp* problem, mip_solve_state* state, std::int32_t columns,
                          std::int32_t rows);
// The record of a new pass for state (none made when it has one), appended
// to the runs of the user's problem orig_lp, taking over the previous
// run's search-wide counts (incumbents found, incumbent updates, most open
// nodes). A new sequence frees the runs of the earlier one first
// (mipprog_stats_list_free). 0 or an error code.
int mipprog_merge_prev(zlmenv* env, zlmlp* orig_lp, mip_solve_state* state, std::int32_t columns,
                       std::int32_t rows);
std::int32_t mipprog_stats_list_count(const mip_search_stats_list* list);
void mipprog_stats_list_free(zlmenv* env, zlmlp* problem);
int mipprog_stats_clone(zlmenv* env, mip_search_stats* source, mip_search_stats** copy);
void mipprog_stats_free(zlmenv* env, mip_search_stats** record);
void mipprog_stats_merge(mip_search_stats* master, mip_search_stats* worker, std::int32_t threads);
void mipprog_stats_summary(const mip_search_stats_list* list, double* root_bound, double* first_bound,
                           double* cut_seconds, double* root_lp_seconds, double* cut_ticks, double* root_lp_ticks,
                           std::int64_t* root_iterations, std::int64_t* first_bound_iterations,
                           std::int32_t* restarts, std::int64_t* root_passes, std::int32_t* columns,
                           std::int32_t* rows);

void mipprog_root_pass(zlmenv* env, mip_search_stats* record, std::int64_t iterations, std::int32_t cuts,
                       double bound);
void mipprog_node_done(zlmenv* env, mip_search_stats* record, std::int64_t iterations, std::int64_t nodes_done,
                       std::int64_t open_nodes, double change, double bound);
void mipprog_incumbent_found(zlmenv* env, mip_search_stats* record, std::int64_t iterations, double objective);
void mipprog_root_time(mip_search_stats* record, int kind, double seconds, double ticks);
// The bound the root ends with, the one the restart checkpoint compares
// the tree's bound with.
void mipprog_root_bound(zlmenv* env, mip_search_stats* record, double bound);
// One LP solve of the root loop, for the summary.
void mipprog_root_lp(zlmenv* env, mip_search_stats* record, std::int64_t iterations, double bound);
void mipprog_node_added(zlmenv* env, mip_search_stats* record, const void* node, int kind);
void mipprog_node_removed(zlmenv* env, mip_search_stats* record, const void* node, int kind);
void mipprog_nodes_removed(zlmenv* env, mip_search_stats* record, std::int64_t count);
void mipprog_set_window(zlmenv* env, mip_search_stats* record, std::int64_t n);
void mipprog_set_fixed_mark(zlmenv* env, mip_search_stats* record, std::int64_t value);

double mipprog_node_balance(zlmenv* env, mip_search_stats* record);
double mipprog_change_trend(zlmenv* env, mip_search_stats* record);
void mipprog_read_root(zlmenv* env, mip_search_stats* record, std::int64_t* passes, std::int32_t* cuts,
                       std::int64_t* iterations, double* first_bound, double* root_bound);
void mipprog_read_nodes(zlmenv* env, mip_search_stats* record, std::int64_t* iterations, std::int64_t* nodes_done,
                        std::int64_t* open_at_bound, std::int64_t* max_open, std::int32_t* incumbents,
                        double* node_bound, double* incumbent_value);
std::int32_t mipprog_incumbents_found(zlmenv* env, mip_search_stats* record);
std::int64_t mipprog_open_nodes(zlmenv* env, mip_search_stats* record);
std::int64_t mipprog_fixed_mark(zlmenv* env, mip_search_stats* record);
int mipprog_stalled(zlmenv* env, mip_search_stats* record, std::int32_t count, std::int64_t serial, double bound,
                    double cutoff);

// What the restart checkpoint reads. The reference node count is the
// fixed mark (0: none): the node count at which most columns were found
// fixed, after which a fresh presolve of the much smaller problem pays.
// The node-cut ratio is the node balance (the tree grows while it is
// positive, shrinks while negative) and its trend the change trend, both
// 1e75 until five nodes are done. A restart pays when the stall test finds
// the tree growing while the bound closes little of the gap and neither
// the incumbent nor the fixed count moves since the last test; as that
// test, it never says yes on its first call.
std::int64_t mipprog_checkpoint_ref(zlmenv* env, mip_search_stats* record);
double mipstats_node_cut_ratio(zlmenv* env, mip_search_stats* record);
double mipstats_node_cut_trend(zlmenv* env, mip_search_stats* record);
int mipstats_restart_pays(zlmenv* env, mip_search_stats* record, std::int64_t fixed, std::int64_t serial,
                          double bound, double cutoff);
// The root bound and the best bound of the latest node report, and the
// objective of the latest incumbent recorded (1e75 each while unknown).
void mipprog_stats_bounds(zlmenv* env, mip_search_stats* record, double* root_bound, double* best_bound);
double mipprog_stats_incumbent(zlmenv* env, mip_search_stats* record);

// ---------------------------------------------------------------- bound keeper and counters

// Best bound = min(common, every slot, cap). A keeper has no lock: it is
// used by one thread at a time, or by the master at a synchronisation.
struct bound_keeper {
    std::int32_t slot_count;
    double common;
    double cap;
    double* slot_values;
};

bound_keeper* mipprog_bound_create(zlmenv* env, int* status);
bound_keeper* mipprog_bound_clone(zlmenv* env, const bound_keeper* source, int* status);
int mipprog_bound_resize(zlmenv* env, bound_keeper* keeper, std::int32_t n);
void mipprog_bound_free(zlmenv* env, bound_keeper** keeper);
double mipprog_best_bound(const bound_keeper* keeper);
double mipprog_bound_min_open(const bound_keeper* keeper);
void mipprog_set_bound(bound_keeper* keeper, double value);
void mipprog_set_bound_cap(bound_keeper* keeper, double value);
void mipprog_bound_set_slot(bound_keeper* keeper, std::int32_t i, double value);
void mipprog_bound_merge(bound_keeper* master, bound_keeper* worker, std::int32_t n);

inline constexpr int kSharedCounterCount = 7;

struct shared_counters {
    thr_rwlock lock;
    std::int64_t counters[kSharedCounterCount];
};

int mipprog_counters_create(zlmenv* env, shared_counters** record);
int mipprog_counters_clone(zlmenv* env, shared_counters** record, const shared_counters* source);
void mipprog_counters_free(zlmenv* env, shared_counters** record);
void mipprog_counters_add(zlmenv* env, shared_counters* record, std::int64_t d0, std::int64_t d1, std::int64_t d2,
                          std::int64_t d3, std::int64_t d4, std::int64_t d5, std::int64_t d6);
void mipprog_counters_read(zlmenv* env, shared_counters* record, std::int64_t* c0, std::int64_t* c1,
                           std::int64_t* c2, std::int64_t* c3, std::int64_t* c4, std::int64_t* c5,
                           std::int64_t* c6);
void mipprog_counters_subtract(const shared_counters* a, shared_counters* b);
void mipprog_counters_add_from(shared_counters* a, const shared_counters* b);
void mipprog_counters_copy_values(const shared_counters* a, shared_counters* b);

// ---------------------------------------------------------------- condition statistics

// Classes of a basis condition number: below 1e7 stable, below 1e10
// suspicious, below 1e14 unstable, else ill-posed.
struct mipprog_kappa {
    thr_rwlock lock;
    double max_kappa;
    std::int64_t calls;
    std::int64_t bases;
    std::int64_t stable;
    std::int64_t suspicious;
    std::int64_t unstable;
    std::int64_t illposed;
};

mipprog_kappa* mipprog_kappa_create(zlmenv* env, int* status);
mipprog_kappa* mipprog_kappa_clone(zlmenv* env, mipprog_kappa* source, int* status);
void mipprog_kappa_free(zlmenv* env, mipprog_kappa** record);
void mipprog_kappa_subtract(const mipprog_kappa* a, mipprog_kappa* b);
void mipprog_kappa_add_from(mipprog_kappa* a, const mipprog_kappa* b);
void mipprog_kappa_copy_values(const mipprog_kappa* a, mipprog_kappa* b);
void mipprog_kappa_copy_locked(zlmenv* env, mipprog_kappa* target, mipprog_kappa* source);
void mipprog_kappa_copy_problem(zlmenv* env, zlmlp* target, zlmlp* source);
// The record of the problem's MIP solve state; NULL when any link is missing.
mipprog_kappa* mipprog_kappa_stats(zlmlp* lp);

// 0 stable, 1 suspicious, 2 unstable, 3 ill-posed.
int mipprog_kappa_classify(double kappa);
// mode: 1 examines every tenth call, 2 every call, anything else records
// nothing. The condition estimate charges no ticks.
int mipprog_kappa_record(zlmenv* env, int mode, mipprog_kappa* record, zlmlp* node_problem);
void mipprog_kappa_report(zlmenv* env, zlmlp* problem);
int mipprog_kappa_quality(zlmenv* env, zlmlp* problem, double* max, double* stable, double* suspicious,
                          double* unstable, double* illposed, double* attention);

std::int64_t mipprog_kappa_count(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_num_stable(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_suspicious(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_unstable(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_illposed(zlmenv* env, mipprog_kappa* stats);
double mipprog_kappa_frac_stable(zlmenv* env, mipprog_kappa* stats);
double mipprog_kappa_frac_suspicious(zlmenv* env, mipprog_kappa* stats);
double mipprog_kappa_frac_unstable(zlmenv* env, mipprog_kappa* stats);
double mipprog_kappa_frac_illposed(zlmenv* env, mipprog_kappa* stats);
double mipprog_kappa_max(zlmenv* env, mipprog_kappa* stats);
double mipprog_kappa_attention(zlmenv* env, mipprog_kappa* stats);

// ---------------------------------------------------------------- column locks

// Down locks: rows that block decreasing a column; up locks: rows that
// block increasing it. One block holds the header and both arrays.
struct col_lock_counts {
    std::int32_t* down_locks;
    std::int32_t* up_locks;
    std::int32_t free_columns;
    std::int32_t ncols;
};

int col_locks_create(zlmenv* env, col_lock_counts** record, const zlmlp* problem);
void col_locks_free(zlmenv* env, col_lock_counts** record);
inline std::int32_t col_locks_down(const col_lock_counts* r, std::int32_t j) { return r->down_locks[j]; }
inline std::int32_t col_locks_up(const col_lock_counts* r, std::int32_t j) { return r->up_locks[j]; }
inline int col_locks_no_down(const col_lock_counts* r, std::int32_t j) { return r->down_locks[j] == 0 ? 1 : 0; }
inline int col_locks_no_up(const col_lock_counts* r, std::int32_t j) { return r->up_locks[j] == 0 ? 1 : 0; }
inline int col_locks_roundable(const col_lock_counts* r, std::int32_t j) {
    return r->down_locks[j] == 0 || r->up_locks[j] == 0 ? 1 : 0;
}
inline std::int32_t col_locks_num_free(const col_lock_counts* r) { return r->free_columns; }

// ---------------------------------------------------------------- queued column links

// Applies the pending relations of a worker's queue forest to the shared
// forest (NULL: the relations are only dropped) and empties the queue.
void impl_merge_link_queue(zlmenv* env, var_link_forest* forest, var_link_forest* queue);

}  // namespace zelmo
