// The incumbent store every search thread shares: the best integer-feasible
// solution of one MIP solve, the cutoffs derived from it and from the
// user's cutoff parameters, a short history of earlier incumbents (best
// first) and optional per-thread records.
//
// Locking: one read-write lock per store. Every change of a record takes
// the write lock, bulk readers take the read lock; each acquisition is
// first tried and the wall time spent blocked goes to the environment's
// lock-wait total. The single-field readers take no lock: the words they
// read (objective, cutoffs, the has-incumbent word, the has-values and
// stale flags, the update count) are loaded and stored atomically, so a
// reader sees either the value before or after a concurrent update.
//
// A new incumbent never stays local: in the write-locked section that
// stores it the store counts it, updates the solve state's reference
// objective and estimate factors, re-keys the open nodes, runs cutoff
// fixing and prunes the tree and its node files at the new cutoff.
#pragma once

#include <cstdint>

#include "runtime/locks.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct sol_record;

// 1e75 stands for no objective and no cutoff.
inline constexpr double kIncNone = 1e75;

struct history_entry {
    double* values;     // column_count entries, one buffer per slot
    double objective;   // 1e75 in an empty slot
    std::int32_t copied;  // 1: copied from the master store, 0: pushed here
};

struct incumbent_record {
    std::int32_t restart;          // restart number when found (-1 initially)
    std::int64_t node_count;       // -1: no incumbent (read unlocked)
    std::int64_t node_number;      // node count plus the state's node offset
    std::int64_t iteration_count;
    std::int32_t has_values;       // read unlocked
    std::int32_t stale;            // read unlocked
    std::int32_t submit_flag;
    double objective;              // minimisation sense; read unlocked
    double incumbent_cutoff;       // never above user_cutoff; read unlocked
    double user_cutoff;            // read unlocked
    double* values;
    std::int32_t column_status_count;
    std::int32_t* column_status;
    std::int32_t row_status_count;
    std::int32_t* row_status;
    sol_record* solution;          // owned
    std::int32_t history_used;     // read unlocked
    std::int32_t history_capacity;
    history_entry* history;
    std::int32_t history_generation;
    std::int32_t synced_generation;
};

struct incumbent_store {
    thr_rwlock lock;
    incumbent_record* current;
    incumbent_record* thread_records;  // only when thread_record_count > 1
    std::int32_t node_mode;
    std::int32_t use_incumbent_cutoff;
    std::int32_t user_cutoff_mode;
    std::int32_t heuristic_bound_mode;
    double pool_gap;
    double pool_agap;
    std::int64_t update_count;  // read unlocked
    std::int32_t thread_record_count;
    double int_tol;
    double objective_step;
    double objective_base;
    double objective_constant;
    // The value of a solution the user's problem holds that this store's
    // problem could not take (a restart's presolve under the cutoff may cut
    // it off): its cutoff, which the grid found later tightens, and which a
    // worse point found here does not loosen.
    double outside_objective;
    double obj_dif;
    double rel_obj_dif;
    double barrier_tol;
    std::int32_t column_count;
    zlmlp* cutoff_problem;
    std::int32_t cutoff_no_symmetry;
    mip_solve_state* state;
};

// Where a solution came from, kept with it.
struct inc_provenance {
    std::int32_t restart;
    std::int64_t node_count;
    std::int64_t node_number;
    std::int64_t iteration_count;
    std::int32_t submit_flag;
};

// ---------------------------------------------------------------- life

int inc_store_create(zlmenv* env, const zlmlp* lp, incumbent_store** out);
int inc_store_clone(zlmenv* env, incumbent_store* source, incumbent_store** out);
void inc_store_free(zlmenv* env, incumbent_store** store);
int inc_set_thread_records(zlmenv* env, incumbent_store* s, int count);
int inc_set_slot_count(zlmenv* env, incumbent_store* s, int n);
void inc_attach_cutoff_problem(incumbent_store* s, zlmlp* lp, int no_symmetry);
void inc_attach_state(incumbent_store* s, mip_solve_state* state);
void inc_set_objective_grid(incumbent_store* s, double step, double base);
void inc_reload_params(zlmenv* env, incumbent_store* s);

// ---------------------------------------------------------------- single fields (no lock)

double inc_get_objective(const incumbent_store* s);
double inc_get_record_objective(const incumbent_store* s, int k);
double inc_get_objective_or_inf(const incumbent_store* s);
double inc_get_incumbent_cutoff(const incumbent_store* s);
double inc_get_effective_cutoff(const incumbent_store* s);
double inc_get_relaxation_cutoff(const incumbent_store* s);
double inc_prune_bound(const incumbent_store* s);
double inc_get_heuristic_cutoff(const incumbent_store* s);
int inc_gap_open(zlmenv* env, const incumbent_store* s, double bound);
// 1 when the value of a solution the user's problem holds, carried in
// without its point (inc_tighten_cutoff), lies within the gap tolerances
// of bound: a region bounded so is closed as the store's own incumbent of
// that value would close it.
int inc_outside_gap_closed(zlmenv* env, const incumbent_store* s, double bound);
int inc_has_incumbent(const incumbent_store* s);
int inc_problem_has_incumbent(const zlmlp* lp);
int inc_has_x(const incumbent_store* s);
int inc_has_values(const incumbent_store* s);
int inc_values_stale(const incumbent_store* s);
int inc_get_submit_flag(const incumbent_store* s);
int inc_get_restart(const incumbent_store* s);
std::int64_t inc_get_serial(const incumbent_store* s);
std::int64_t inc_get_node_found(const incumbent_store* s);
std::int64_t inc_get_iterations_found(const incumbent_store* s);
std::int64_t inc_get_update_count(const incumbent_store* s);
int inc_get_history_count(const incumbent_store* s);
int inc_get_history_used(const incumbent_store* s);
int inc_get_history_capacity(const incumbent_store* s);
int inc_get_thread_record_count(const incumbent_store* s);
int inc_get_use_incumbent_cutoff(const incumbent_store* s);
double inc_get_pool_gap(const incumbent_store* s);
double inc_get_pool_agap(const incumbent_store* s);
void inc_get_objective_grid(const incumbent_store* s, double* step, double* base);
// A bound raised to the least objective value on the store's grid that it
// does not exceed (the bound itself without a grid, or with a barrier
// tolerance, or when it is no finite bound).
double inc_grid_bound(const incumbent_store* s, double bound);
void inc_set_use_incumbent_cutoff(incumbent_store* s, int v);
void inc_set_node_mode(incumbent_store* s, int v);
void inc_set_pool_gap(incumbent_store* s, double v);
void inc_set_pool_agap(incumbent_store* s, double v);
void inc_set_heuristic_bound_mode(incumbent_store* s, int v);
void inc_set_user_cutoff_mode(incumbent_store* s, int v);
double inc_get_value(const incumbent_store* s, int j);

// ---------------------------------------------------------------- locked reads

double inc_get_cutoff(zlmenv* env, incumbent_store* s);
double inc_get_value_locked(zlmenv* env, incumbent_store* s, int j);
// 3023 without values (x untouched); a NULL x copies nothing.
int inc_copy_x(zlmenv* env, incumbent_store* s, double* x);
// Objective, values and the basis statuses; a status array shorter than
// the stored one gets what fits, its count becomes the negative surplus
// and the result 1207 (unless already 3023).
int inc_get_full(zlmenv* env, incumbent_store* s, double* obj, double* x, int* ccount, int* cstat, int* rcount,
                 int* rstat);
int inc_get_full_unlocked(zlmenv* env, const incumbent_store* s, double* obj, double* x, int* ccount, int* cstat,
                          int* rcount, int* rstat);
int inc_get_history_entry(zlmenv* env, incumbent_store* s, int k, double* x, double* obj);

// ---------------------------------------------------------------- changes

void inc_set_objective_and_flag(zlmenv* env, incumbent_store* s, double obj, int flag);
// The cutoff a new objective x gives (before the user cutoff caps it).
double inc_cutoff_rule(const incumbent_store* s, double x);
// Stores the solution when its objective is strictly below the target
// record's (record k with thread records, else the current one, whose
// previous solution goes to the history first), with the new-incumbent
// effects when there are no thread records. The locked core of every
// offer; x may be NULL (no values: the target's old values turn stale).
int inc_store_if_better(zlmenv* env, incumbent_store* s, int k, double objective, const inc_provenance* from,
                        const double* x, int stale, int* accepted);
// What a full offer stores beside the values: the basis statuses (kept
// only as a pair with positive counts) and a solution record, which the
// store takes over when the offer wins (NULL afterwards). The offer wins
// when threshold, not the objective, lies strictly below the target's.
struct inc_offer_extras {
    double threshold;
    std::int32_t ccount;
    const std::int32_t* cstat;
    std::int32_t rcount;
    const std::int32_t* rstat;
    sol_record* solution;
};
int inc_store_offer(zlmenv* env, incumbent_store* s, int k, double objective, const inc_provenance* from,
                    const double* x, int stale, inc_offer_extras* extras, int* accepted);
std::int64_t inc_count_since_sync(zlmenv* env, incumbent_store* clone, incumbent_store* master);
void inc_sync_clone(zlmenv* env, incumbent_store* clone, incumbent_store* master);
std::int64_t inc_merge_clone(zlmenv* env, incumbent_store* clone, incumbent_store* master);
int inc_promote_slot(zlmenv* env, incumbent_store* s, int k);

// ---------------------------------------------------------------- maintenance and bulk access

void inc_read_lock(zlmenv* env, incumbent_store* s);
void inc_write_lock(zlmenv* env, incumbent_store* s);
void inc_unlock(incumbent_store* s);
int inc_copy_x_range(zlmenv* env, incumbent_store* s, int first, int last, double* x);
int inc_copy_x_or_history(zlmenv* env, incumbent_store* s, double* x);
int inc_get_integer_values(zlmenv* env, incumbent_store* s, int* indices, double* values, const char* types,
                           int* count);
double inc_max_int_infeas(zlmenv* env, incumbent_store* s, const char* types, double tolerance, int* status);
void inc_copy_progress_from(zlmenv* env, incumbent_store* s, incumbent_store* other);
void inc_reset_update_count(incumbent_store* s);
void inc_set_update_count(incumbent_store* s, std::int64_t n);
void inc_set_barrier_tol(incumbent_store* s, double t);
double inc_get_user_cutoff(const incumbent_store* s);
int inc_get_column_count(const incumbent_store* s);
double inc_get_int_tol(const incumbent_store* s);
void inc_set_user_cutoff(zlmenv* env, incumbent_store* s, double x);
void inc_tighten_cutoff(zlmenv* env, incumbent_store* s, double x);
// Forgets the incumbent, its history and every thread record's solution
// (the user's cutoff stays): a resumed search whose incumbent a tighter
// cutoff rules out goes on as one that never had one.
void inc_drop_incumbent(zlmenv* env, incumbent_store* s);
// Puts x (column_count values) with its objective (minimisation sense) in
// place of the current incumbent's values, which must exist; the cutoffs
// and the history stay. For the end of a solve, when the reported point is
// repaired.
void inc_replace_values(zlmenv* env, incumbent_store* s, const double* x, double objective);
// Sets the objective's grid and lowers the cutoff to the grid's step below
// the best value known: the store's own incumbent, or a value it holds
// only from outside (inc_tighten_cutoff).
void inc_apply_objective_grid(zlmenv* env, incumbent_store* s, double step, double base);
double inc_cutoff_for_value(const incumbent_store* s, int mode, double x);
void inc_prune_tree(zlmenv* env, incumbent_store* s);
void inc_delete_ranges(zlmenv* env, incumbent_store* s, int r1, int r2, int c1, int c2);
int inc_load_sol_record(zlmenv* env, incumbent_store* s, zlmlp* lp);
double inc_history_insert(zlmenv* env, incumbent_store* s, const double* values, int k, double objective);
void inc_clear_history(incumbent_store* s);
// A feasible solution of slot k's problem that the store did not take
// (not better than the incumbent), kept in the slot's history, which stays
// ordered by objective: a solution worse than the last slot, or one the
// record already holds, is not kept. Takes the write lock. 1 when kept.
int inc_remember_candidate(zlmenv* env, incumbent_store* s, const double* x, int k, double objective);
int inc_offer_pending_objective(zlmenv* env, incumbent_store* s, int k, double objective);
// The history of lp's store, worst first, and then its incumbent, each
// carried into the presolved problem other and offered to other's store
// (inc_offer_crushed), with the provenance of lp's incumbent. *accepted
// (may be NULL) counts what other's store took. 0 or an error code.
int inc_replay_history(zlmenv* env, zlmlp* lp, zlmlp* other, int* accepted);

// ---------------------------------------------------------------- inside the store's files

// The new-incumbent effects; the caller holds the write lock.
void inc_new_incumbent_effects(zlmenv* env, incumbent_store* s);
// The loosening of a user cutoff x: x + |1e-10 x| + 1e-10, then onto the
// objective grid (no grid with a barrier tolerance).
double inc_loosen_user_cutoff(const incumbent_store* s, double x);
void inc_record_set(zlmenv* env, incumbent_store* s, incumbent_record* r, double objective, double cutoff,
                    const inc_provenance* from, const double* x, int stale);
// Atomic access to the words read without the lock.
double inc_load(const double& v);
void inc_store_word(double& v, double x);
void inc_set_history_used(incumbent_record* r, std::int32_t n);

}  // namespace zelmo
