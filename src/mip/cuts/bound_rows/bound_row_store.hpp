// Rows of bound literals ("clauses"): in every feasible solution at least
// one literal of a row holds. A literal is (column, sense, value) with
// sense '0' (x <= 0), '1' (x >= 1), 'L' (x <= value) or 'G' (x >= value).
// Literals '0' and 'L' bound the column from above (side 0), '1' and 'G'
// from below (side 1); every per-column structure exists once per side.
//
// The store holds the rows; a watch set is one thread's two-watched-literal
// structure over a store, through which it propagates the rows as clauses.
// The learned store of a search receives the clauses node learning derives;
// the long-row store holds MIP presolve's long covering rows, frozen and
// read without the lock, with a per-column index of its rows.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "mip/probing/probing.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct mip_solve_state;

// Truth tolerances of literals; fixed, not parameters.
inline constexpr double kBrowZeroTol = 1e-6;
inline constexpr double kBrowOneTol = 0.999999;

// Work charged to a counter the caller may leave out (NULL: not counted).
void brow_charge(detclock* ticks, std::uint64_t units);

// Grows or makes *array to count elements through the environment's
// allocator; false (the array as it was) when that fails.
bool brow_resize_bytes(zlmenv* env, void** array, std::uint64_t bytes);
template <class T>
bool brow_resize(zlmenv* env, T** array, std::int64_t count) {
    void* p = *array;
    if (!brow_resize_bytes(env, &p, static_cast<std::uint64_t>(count > 0 ? count : 1) * sizeof(T))) return false;
    *array = static_cast<T*>(p);
    return true;
}

inline int brow_side(char sense) { return sense == '1' || sense == 'G' ? 1 : 0; }

// 1 when the literal holds for every x in [lb, ub], -1 when for none, 0 open.
inline int brow_literal_state(char sense, double value, double lb, double ub) {
    switch (sense) {
        case '0':
            return ub <= kBrowZeroTol ? 1 : (lb > kBrowZeroTol ? -1 : 0);
        case '1':
            return lb >= kBrowOneTol ? 1 : (ub < kBrowOneTol ? -1 : 0);
        case 'L':
            return ub <= value + kBrowZeroTol ? 1 : (lb > value + kBrowZeroTol ? -1 : 0);
        case 'G':
            return lb >= value - kBrowZeroTol ? 1 : (ub < value - kBrowZeroTol ? -1 : 0);
        default:
            return 0;
    }
}

struct bound_row_store {
    pthread_rwlock_t lock;
    std::int32_t lock_ready;
    std::int32_t frozen;
    std::int32_t ncols;
    std::int32_t row_capacity;
    std::int64_t entry_capacity;
    std::int32_t nrows;
    // Rows [0, synced_rows) equal, in content and order, the first rows of
    // the store this one was last merged with.
    std::int32_t synced_rows;
    std::int32_t removed_rows;  // rows the latest compaction removed
    // Advances at every compaction and wholesale replacement: watch sets
    // built for another generation rebuild themselves.
    std::int64_t generation;
    // Unique per store made in this process: a set that watched another
    // store (one freed and replaced) rebuilds itself like one of another
    // generation.
    std::int64_t serial;
    std::int64_t own_generation_at_merge;
    std::int32_t merged_row_count;
    std::int64_t merged_generation;
    std::int64_t* row_begin;  // row_capacity
    std::int64_t* row_end;
    std::int32_t* columns;    // entry_capacity
    double* values;           // absent while every literal is '0' or '1'
    char* senses;
    double* score[2];         // per side and column: sum of 1 / row length
    // Column index: rows holding a side-s literal on column j are
    // index_rows[index_begin[s][j] .. index_begin[s][j + 1]). Side 0 fills
    // [0, S0), side 1 [S0, S0 + S1). A side's begin array is absent when it
    // has no literal (side 1: when the store has no literal at all).
    std::int64_t* index_begin[2];
    std::int32_t* index_rows;
    // The proofs behind the clauses, kept as linear rows
    // sum lin_coefs x(lin_cols) >= lin_rhs of lin_begin[r] .. lin_begin[r+1]
    // (lin_errors: bounds on the coefficients' rounding errors). Where the
    // proof runs over general integers its clause is long and rarely
    // decides anything, while the row itself still tightens bounds. They
    // belong to the store's own thread: copies, clones and merges leave
    // them out, and the store of a newer reduced problem gets them in its
    // own columns (brow_store_translate).
    std::int32_t lin_rows;
    std::int32_t lin_row_capacity;
    std::int64_t lin_entry_capacity;
    // Entries kept at most (0: not yet sized by the problem's matrix).
    std::int64_t lin_entry_limit;
    // Entries visited at most per node before the rest waits in the queue.
    std::int64_t lin_visit_budget;
    std::int64_t* lin_begin;  // lin_row_capacity + 1
    double* lin_rhs;          // lin_row_capacity
    std::int32_t* lin_cols;   // lin_entry_capacity
    double* lin_coefs;
    double* lin_errors;
    // A node's propagation visits only the rows its bound changes can make
    // tighten something, found through the entries of each column: those of
    // rows [0, lin_csc_rows) packed by column (column j's at
    // lin_csc_begin[j] .. lin_csc_begin[j + 1] of lin_csc), those of later
    // rows in a list per column (lin_head[j], then the next link of each,
    // -1 ends) until the packing is made again.
    std::int32_t lin_csc_rows;
    std::int32_t* lin_csc_begin;     // ncols + 1
    struct brow_lin_link* lin_csc;   // lin_entry_capacity
    std::int32_t* lin_head;          // ncols
    struct brow_lin_link* lin_links; // lin_entry_capacity
    // Rows [0, lin_tracked) keep their activity state over the bounds
    // lin_lb and lin_ub (the last node's, as propagated); lin_tracked -1:
    // the bounds are not set.
    std::int32_t lin_tracked;
    struct brow_lin_state* lin_state;  // lin_row_capacity
    // Rows to visit, kept across nodes when a node's budget runs out.
    std::int32_t lin_queue_head;
    std::int32_t lin_queue_count;
    std::int32_t* lin_queue;         // lin_row_capacity
    double* lin_lb;                  // ncols
    double* lin_ub;
    double* lin_node_lb;             // ncols, the node's bounds as read
    double* lin_node_ub;
    // What the rows did over the current window of propagations (nodes
    // found empty, work), and the nodes for which no proof is kept after a
    // window in which they did too little for their work.
    std::int32_t lin_window_calls;
    std::int32_t lin_window_pruned;
    std::uint64_t lin_window_start;  // the thread's work count at its start
    std::uint64_t lin_window_units;  // the rows' work units in it
    std::int64_t lin_pause;
    std::int64_t lin_next_pause;
    std::int64_t lin_visited;        // row entries visited so far
};

// An entry of a linear row as its column's entries hold it (next: the list
// link of an entry not yet packed).
struct brow_lin_link {
    double coef;
    std::int32_t row;
    std::int32_t next;
};

// A linear row over the tracked bounds: the finite part of its max
// activity, the number of its terms at an infinite bound (huge when it holds
// a semi-continuous column), an upper bound on d (ub - lb) over its integer
// columns' terms (a row whose max activity exceeds its right-hand side by
// that much can tighten nothing), and whether it is queued.
struct brow_lin_state {
    double top;
    double span;
    double rhs;
    std::int32_t open;
    std::int32_t queued;
};

inline double brow_store_value(const bound_row_store* s, std::int64_t p) {
    return s->values != nullptr ? s->values[p] : (s->senses[p] == '0' ? 0.0 : 1.0);
}

// ---------------------------------------------------------------- store

// 50 rows and 500 entries. 0, the lock's code or 1001 (*out untouched).
int brow_store_create(zlmenv* env, bound_row_store** out, std::int32_t ncols);
int brow_store_create_sized(zlmenv* env, bound_row_store** out, std::int32_t ncols, std::int32_t row_capacity,
                            std::int64_t entry_capacity);
void brow_store_free(zlmenv* env, bound_row_store** store);
// A deep copy, taken under the source's read lock, that starts synced with
// the source. 0 or 1001 (a partly built copy stays in *out).
int brow_store_clone(zlmenv* env, bound_row_store** out, bound_row_store* source);
// Copies the source's content into dest (generations only when asked). 0 or
// 1001 (dest usable with its old content).
int brow_store_copy(zlmenv* env, bound_row_store* dest, const bound_row_store* source, int copy_generations);
int brow_store_reserve_rows(zlmenv* env, bound_row_store* store, std::int64_t rows);
int brow_store_reserve_entries(zlmenv* env, bound_row_store* store, std::int64_t entries);
// Appends one row under the write lock. Values may be NULL when every sense
// is '0' or '1'. *total (may be NULL) gets the entry count in every case.
// 0 or 1001 (the store unchanged).
int brow_store_add_row(zlmenv* env, bound_row_store* store, std::int32_t length, const std::int32_t* columns,
                       const double* values, const char* senses, std::int64_t* total);
std::int32_t brow_store_row_count(const bound_row_store* store);
std::int64_t brow_store_entry_count(const bound_row_store* store);
void brow_store_scores(const bound_row_store* store, std::int32_t column, double* side0, double* side1);
void brow_store_freeze(bound_row_store* store);
// Readers of a frozen store take no lock; writers always do. Waits are
// added to the environment's lock-wait total.
void brow_store_read_lock(zlmenv* env, bound_row_store* store);
void brow_store_read_unlock(bound_row_store* store);
void brow_store_write_lock(zlmenv* env, bound_row_store* store);
void brow_store_write_unlock(bound_row_store* store);
// Builds the column index under the write lock. 0 or 1001 (none installed).
int brow_store_build_column_index(zlmenv* env, bound_row_store* store);

struct bound_row_set;

// Removes the rows the set marks deleted; the caller holds the write lock
// and the set has a slot for every row. Resets the set.
void brow_store_compact(bound_row_store* store, bound_row_set* set, detclock* ticks);
// Makes the global and the thread's store hold the same row sequence; the
// caller keeps every other user away from both. 0 or 1001.
int brow_store_merge(zlmenv* env, bound_row_store* global, bound_row_store* local, bound_row_set* local_set,
                     detclock* ticks);
void brow_store_clear(bound_row_store* store, bound_row_set* set);
// Carries the rows of source (NULL: the learned store of red's solve state)
// into the learned store of newer, the reduced problem red's own presolve
// made: literals on kept columns renamed, literals on fixed columns decided
// at their fixed value (a true one drops the row, a false one the literal),
// a row of one literal made a bound of newer, a row of substituted columns
// left behind; then the linear rows the same way (brow_translate_linear). 0, 1001, or 1117 when a row loses every literal (nothing
// better than the cutoff is left; newer is then unchanged).
int brow_store_translate(zlmenv* env, zlmlp* red, zlmlp* newer, bound_row_store* source);

// ---------------------------------------------------------------- watch set

struct bound_row_set {
    std::int32_t ncols;
    std::int32_t capacity;       // of every per-slot array
    std::int32_t watched_rows;   // store rows [0, watched_rows) have watches
    std::int32_t pending_deletions;
    std::int64_t generation;     // of the store the watches were built for
    std::int64_t store_serial;   // of that store (0: none yet)
    double* snap_lb;             // ncols; -1e75 at creation
    double* snap_ub;             // ncols; 1e75 at creation
    // Entry position of each row's two watched literals: -1 none, -2 the
    // row is deleted.
    std::int64_t* watch[2];
    // List heads per watch kind, side and column (-1 empty) and the links.
    std::int32_t* head[2][2];    // [watch][side], ncols each
    std::int32_t* next[2];       // [watch], per slot
    std::int32_t* prev[2];
    index_queue rows;            // rows to re-examine
    std::int32_t* row_ring;
    std::int32_t* row_marks;
    std::int32_t conflict_row;   // -1 none
    double* activity;            // per slot, or NULL (learned-store set only)
    // Per slot: 1 when the row's last visit left both watches on literals
    // that can still hold. Relaxing a bound cannot make such a row force
    // anything, so relaxations queue only the rows that are not firm; a
    // watch can turn false only by a tightening, which queues the row.
    std::uint8_t* firm;
    double mean_useful;          // 500 at creation
    // Store rows hit by bound changes (long-row set only): mark 1 queued,
    // 2 hit again while queued. Unbound when absent.
    index_queue store_rows;
    std::int32_t* store_ring;
    std::int32_t* store_marks;
    // Node learning's workspace: four int arrays and two double arrays of
    // ncols, the third and fourth int arrays zero between uses.
    void* proof_block;
    std::int32_t* proof_int[4];
    double* proof_dbl[2];
};

int brow_set_create(zlmenv* env, bound_row_set** out, std::int32_t ncols, int with_activity,
                    int with_store_queue);
int brow_set_create_sized(zlmenv* env, bound_row_set** out, std::int32_t ncols, std::int32_t slots,
                          int with_activity, int with_store_queue);
void cut_free_bound_row_set(zlmenv* env, bound_row_set** set);
void brow_set_drop_store_queue(zlmenv* env, bound_row_set* set);
// A copy with empty queues (marks kept), mean useful activity 500 and no
// workspace. 0 or 1001.
int brow_set_copy(zlmenv* env, bound_row_set** out, const bound_row_set* source);
std::int32_t brow_set_row_count(const bound_row_set* set);
void brow_set_save_bounds(bound_row_set* set, const double* lb, const double* ub, detclock* ticks);
// Bound tightened ('L' lower rose, 'U' upper fell): queues the rows that
// watch literals the change can falsify.
void brow_set_queue_watchers(bound_row_set* set, std::int32_t column, char kind, detclock* ticks);
// Bound relaxed ('L' lower fell, 'U' upper rose): queues the rows whose
// literals it can re-open.
void brow_set_note_relaxed(bound_row_set* set, std::int32_t column, char kind, detclock* ticks);
// brow_set_queue_watchers, then the store rows the change can make true
// into the store-row queue (with a column index and a store-row queue).
void brow_set_note_tightened(bound_row_set* set, const bound_row_store* store, std::int32_t column, char kind,
                             detclock* ticks);
// Notifies every difference between the bounds and the snapshot; the
// snapshot is not changed.
void brow_set_note_bounds(zlmenv* env, bound_row_set* set, const bound_row_store* store, const double* lb,
                          const double* ub);
// The next store row hit at least twice; rows hit once are dropped; -1 empty.
std::int32_t brow_set_next_store_row(bound_row_set* set, detclock* ticks);
void brow_set_clear_queue(bound_row_set* set, detclock* ticks);
void brow_set_clear_store_queue(bound_row_set* set, detclock* ticks);
int brow_set_fit_store(zlmenv* env, bound_row_set* set, const bound_row_store* store);
int brow_set_extend(zlmenv* env, bound_row_set* set, const bound_row_store* store);
// 1 when the set's watches were built for this store and generation.
inline int brow_set_matches(const bound_row_set* set, const bound_row_store* store) {
    return set->generation == store->generation && set->store_serial == store->serial ? 1 : 0;
}
void brow_set_reset(zlmenv* env, bound_row_set* set, const bound_row_store* store, detclock* ticks);
void brow_set_drop_unsynced(const bound_row_store* store, bound_row_set* set, detclock* ticks);
// Unlinks row r from the list of watch w (when its position is >= 0).
void brow_set_unlink(bound_row_set* set, const bound_row_store* store, std::int32_t row, int w);
void brow_set_link(bound_row_set* set, const bound_row_store* store, std::int32_t row, int w, std::int64_t pos);
// Marks row r deleted (both watches unlinked and -2).
void brow_set_delete_row(bound_row_set* set, const bound_row_store* store, std::int32_t row);

// ---------------------------------------------------------------- propagation

// Processes queued rows until the queue is empty or a row is in conflict.
// cols: 2 * ncols entries (c: upper bound of c fell, ncols + c: lower rose).
// Returns and writes 1 on a conflict, else 0; *changes gets the bounds
// changed. A set that cannot grow propagates nothing and reports nothing.
int brow_propagate(zlmenv* env, bound_row_store* store, bound_row_set* set, index_queue* cols, double* lb,
                   double* ub, int* infeasible, int* changes);
void brow_propagate_row(bound_row_store* store, bound_row_set* set, index_queue* cols, std::int32_t row,
                        double* lb, double* ub, int* infeasible, int* changes, detclock* ticks);
// Compacts the store at 10000 pending deletions (forced: at one). 0 or 1001.
int brow_purge(zlmenv* env, bound_row_store* store, bound_row_set* set, int force);

// ---------------------------------------------------------------- learning

// The proof sum d(i) x(j(i)) >= rhs, valid for every solution better than
// the cutoff; err: per-coefficient error bounds (NULL: 1e-10 each).
struct brow_proof {
    std::int32_t count;
    const std::int32_t* columns;
    const double* coefs;
    const double* errors;
    double rhs;
};

// The local and global view learning works on: local bounds of the node
// box, the solve state's global bounds (written under its lock), the
// column types ('B', 'C', other integer) and the learned store and set.
struct brow_learn_view {
    std::int32_t ncols;
    const double* local_lb;
    const double* local_ub;
    double* global_lb;
    double* global_ub;
    const char* ctype;
    mip_solve_state* state;  // NULL: no lock to take
    bound_row_store* store;
    bound_row_set* set;
    double feas_tol;
    int probe;               // ZLM_PARAM_PROBE
};

// Learns from one proof: a stored row, global bounds, or crossed bounds on
// column 0 (the problem is infeasible). 0 or an error code.
int brow_learn_from_proof(zlmenv* env, const brow_learn_view* view, const brow_proof* proof);

// Sizes the linear rows by the problem's matrix: entries kept and entries
// visited per node grow with its nonzeros and columns (a propagation then
// costs about what a pass over the matrix does).
void brow_store_size_linear(bound_row_store* store, std::int64_t nonzeros, std::int32_t ncols);
// Keeps the proof as a linear row of the store (proofs longer than 300
// entries are left out, and every proof during a pause; at 2000 rows or the
// entry limit the older half goes). 0 or 1001 (the store unchanged).
int brow_store_add_linear(zlmenv* env, bound_row_store* store, const brow_proof* proof);
// Propagates the store's linear rows over lb and ub (ncols each, the
// node's bounds), leaving the result in the store's lin_lb and lin_ub.
// Only the rows that hold a column whose bound differs from the last call's
// result, or that were added or left queued since, are visited, and no more
// entries than the budget (0: about five passes over the rows). 1 when a
// row cannot hold within the bounds (the result is then partly tightened),
// 0, or 1001.
int brow_propagate_linear(zlmenv* env, bound_row_store* store, const char* ctype, const double* lb,
                          const double* ub, std::int64_t budget, detclock* ticks);
// The same propagation for a side of a branching tried before the node
// divides: its work and a side it refutes (a child never made) count in the
// rows' window, the call itself not, since the window weighs what the rows
// empty against the nodes they are propagated for.
int brow_probe_linear(zlmenv* env, bound_row_store* store, const char* ctype, const double* lb,
                      const double* ub, std::int64_t budget, detclock* ticks);
// 1 while the store keeps no proof after a window in which its rows did
// next to nothing (one node of the pause counted), else 0.
int brow_linear_paused(bound_row_store* store);
// Carries the linear rows of source into dest, the store of the reduced
// problem newer that red's presolve made: kept columns renamed (status:
// red's column map), a column presolve fixed moved to the right-hand side
// at its value, a row with a substituted column left behind. 0 or 1001.
int brow_translate_linear(zlmenv* env, const bound_row_store* source, bound_row_store* dest,
                          const std::int32_t* status, const zlmlp* red, std::int32_t new_ncols);

struct search_controls;

// Node processing's call after a node LP ended infeasible or stopped at the
// objective limit. 0 (also when nothing is learned) or an error code.
int brow_learn_at_node(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state,
                       search_controls* controls);
// Whether brow_learn_at_node would look for a proof at all (learning on, one
// thread on the solve state, a linear node LP over the problem's columns).
bool brow_learns_at_node(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, const mip_solve_state* state,
                         const search_controls* controls);
// The learned store when its rows apply to the node (learning on, one
// thread, the thread's set and workspace as wide as the node LP), else NULL.
bound_row_store* brow_node_rows(zlmenv* env, const zlmlp* problem, const zlmlp* node_lp, mip_solve_state* state,
                                search_controls* controls);
// Node processing's call before the node LP is solved: propagates the
// learned proofs' linear rows (those of the columns the node changed) and
// then the learned clauses over the node LP's bounds and writes the
// tightenings into it. *infeasible 1 when a row or a clause is violated.
int brow_propagate_node(zlmenv* env, zlmlp* problem, zlmlp* node_lp, mip_solve_state* state,
                        search_controls* controls, int* infeasible);
// The learned store of a solve state, made on first use (NULL when that
// fails).
bound_row_store* brow_state_store(zlmenv* env, mip_solve_state* state, std::int32_t ncols);

}  // namespace zelmo
