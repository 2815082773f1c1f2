// The cut pools of the branch-and-cut search: cut records and their kinds,
// the read-write-locked pool with duplicate detection, lists of pool
// positions, the sets of pools through which the search threads exchange
// their cuts, the add-cut routines, and loading, selecting, purging and
// separating pooled cuts.
//
// Life of a cut: a separator hands its row to an adder, which normalises
// it and stores it in the thread's new-cut pool; selection thins that pool;
// the exchange publishes it into the shared pool and imports everybody's
// cuts in one published order; the loader appends the imported cuts to the
// thread's LP, so that the LP's cut rows from the set's base row on are the
// shared list up to the thread's seen position; purging moves rows that
// stopped binding to the purged-cut pool, and pool separation brings back
// those that become violated.
//
// Locks: one read-write lock per pool. Where several are held the order is
// destination (write), source (read), the set's shared pool (read). Every
// lock is first tried; a blocked wait is added to the environment's
// lock-wait total.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;
struct search_controls;
struct mem_pool;
struct hash_table;
struct thr_rwlock;
struct detclock;
struct wbuf_cache;

// ---------------------------------------------------------------- kinds

inline constexpr int kCutKindCount = 31;

enum cut_kind : int {
    kCutCover = 0,
    kCutGubCover,
    kCutFlowCover,
    kCutClique,
    kCutFractional,
    kCutMir,
    kCutFlowPath,
    kCutDisjunctive,
    kCutImpliedBound,
    kCutZeroHalf,
    kCutMcf,
    kCutLocalCover,
    kCutTightening,
    kCutObjDisjunction,
    kCutLiftProject,
    kCutUser,
    kCutLazy,
    kCutSolnPool,
    kCutLocalImplied,
    kCutBqp,
    kCutRlt,
    kCutBenders,
    kCutDiscard,
    kCutLocal,
    kCutGcs,
    kCutEnumCover,
    kCutUserPurged1,
    kCutUserPurged2,
    kCutCone,
    kCutMcCormick,
    kCutNode
};

// In a set's counters slot 30 is no cut count: it holds the pooled cut rows
// currently in the LP.
inline constexpr int kCutCounterLpRows = 30;
// Generation number of user cuts taken into a pool and of cuts derived from
// node-local rows.
inline constexpr int kCutStatusUserOrLocal = 2100000000;
// Ratio limit at or above which the adders do not test coefficient ratios.
inline constexpr double kCutNoRatioLimit = 1e75;

// Letter used in LP row names ("%c%lld"); '?' outside 0..30.
char cut_kind_letter(int kind);
// Node-log label; NULL outside 0..30.
const char* cut_kind_name(int kind);
// The labels of kinds 0..30 followed by a NULL entry.
const char* const* cut_kind_name_table();
// The end-of-solve summary format of the family led by kind ("... applied:
// %lld\n"), NULL for kinds without a line or counted with another kind.
const char* cut_kind_summary_format(int kind);
// The count printed on a kind's summary line (its own counter plus the kinds
// counted with it).
long long cut_kind_summary_total(const int* counters, int kind);
// Writes the summary lines of every family with a nonzero total into buf
// (NUL-terminated, cut at size); returns the length needed.
long long cut_summary_write(const int* counters, char* buf, long long size);

// ---------------------------------------------------------------- records

struct cut_record {
    double rhs;
    std::int32_t status;  // >= 0 live (its generation number), < 0 deleted
    std::int32_t nnz;
    std::int32_t* ind;
    double* val;
    std::uint8_t shared;  // 1: made in a shared arena, stored by pointer, never freed alone
    std::int8_t kind;
    char sense;           // 'L' or 'E'
};

int cut_get_kind(const cut_record* cut);
int cut_get_status(const cut_record* cut);
char cut_get_sense(const cut_record* cut);
double cut_get_rhs(const cut_record* cut);
int cut_get_nnz(const cut_record* cut);
const std::int32_t* cut_get_ind(const cut_record* cut);
const double* cut_get_val(const cut_record* cut);
// 1 when the row holds at every point of the search (no node-local row,
// nothing derived from one), 0 otherwise.
int cut_is_global(const cut_record* cut);
// a.x - rhs, |a.x - rhs| for an 'E' row; three units per nonzero.
double cut_violation(const cut_record* cut, const double* x, detclock* counter);
// Frees a record made by cut_make_record (its arrays are the caller's).
void cut_free_record(zlmenv* env, cut_record** cut);
// Whether a cut of this kind that leaves the LP is kept in the purged-cut
// pool for the nodes to separate (not the kinds cheap to find again or tied
// to one point of the search).
bool cut_kept_when_purged(int kind);

// ---------------------------------------------------------------- pools

inline constexpr int kCutDupExact = -1;
inline constexpr int kCutDupScaled = 0;
inline constexpr int kCutDupParallel = 1;
inline constexpr int kCutDupNone = -2;

struct cut_pool {
    thr_rwlock* lock;
    std::int32_t count;     // slots in use, dead and emptied ones included
    std::int32_t dup_hits;
    std::int32_t deleted;
    std::int32_t capacity;
    std::int64_t nnz_total;
    std::int64_t nnz_deleted;
    cut_record** items;
    std::uint8_t* loaded;   // optional: 1 = the cut at this slot is in the LP
    mem_pool* arena;
    hash_table* index;      // modes -1, 0, 1: cut -> position
    std::int32_t dup_mode;
    std::int32_t shared_arena;
    cut_pool* parent;
    std::int32_t kind_counts[kCutKindCount];
    cut_record** saved_items;   // only inside the selection
    std::int32_t hidden_prefix;
};

int cpool_create(zlmenv* env, int cut_capacity, std::int64_t nnz_capacity, int dup_mode, int shared_arena,
                 cut_pool* parent, cut_pool** out);
void cpool_free(zlmenv* env, cut_pool** pool);
void cpool_clear(zlmenv* env, cut_pool* pool);
int cpool_clone(zlmenv* env, const cut_pool* src, int independent, int shared_arena, cut_pool** out);
int cpool_change_dup_mode(zlmenv* env, cut_pool* pool, int mode);
int cpool_attach_loaded_flags(zlmenv* env, cut_pool* pool);
void cpool_drop_loaded_flags(zlmenv* env, cut_pool* pool);

// The caller holds the pool's write lock. dup and position may be NULL.
int cpool_insert(zlmenv* env, cut_pool* pool, const cut_record* cut, int* dup, int* position);
void cpool_delete(zlmenv* env, cut_pool* pool, int position);
void cpool_compact(zlmenv* env, cut_pool* pool);
int cpool_delete_list(zlmenv* env, cut_pool* pool, int n, const int* positions);
int cpool_delete_range(zlmenv* env, cut_pool* pool, int first, int end);
int cpool_truncate(zlmenv* env, cut_pool* pool, int first);
int cpool_sync_pair(zlmenv* env, cut_pool* a, cut_pool* b, int* pos_a, int* pos_b);

int cpool_cut_at(const cut_pool* pool, int position, cut_record** out);
int cpool_copy_cut(zlmenv* env, cut_pool* pool, int position, char* kind, int* status, int* nnz, double* rhs,
                   char* sense, int* ind, double* val);
int cpool_live_count(const cut_pool* pool);
std::int64_t cpool_live_nnz(const cut_pool* pool);
int cpool_dup_hits(const cut_pool* pool);

// Lock helpers with the try-then-block pattern (NULL pool: nothing).
void cpool_lock_read(zlmenv* env, cut_pool* pool);
void cpool_lock_write(zlmenv* env, cut_pool* pool);
void cpool_unlock(cut_pool* pool);

// A test's check of cut validity: while active() answers nonzero, every
// globally valid cut stored by cpool_insert must hold at each of the
// npoints points of x (ncols values each, one after the other) within tol;
// each cut that does not is counted once in violations. Process-wide; NULL
// removes it. Not for production use: it exists so that cut tests can prove
// their cuts against known solutions.
//
// Cutoff reductions rightly remove every point no better than the
// incumbent (a bound fixed because a branch cannot beat it, then cuts over
// that bound), so with objective given (point p's value in the incumbent
// store's sense) a cut filed once the main search has noted an incumbent
// within 1e-6 of point p's value is not checked against p. Without it every
// point is checked always, which suits searches that cannot reach them.
struct cut_validity_probe {
    const double* x;
    int ncols;
    double tol;
    int (*active)(void* user);
    void* user;
    std::int64_t violations;
    std::int64_t checked;
    int npoints = 1;
    const double* objective = nullptr;
    double incumbent = 1e75;  // the best objective the main search noted
};
void cpool_set_validity_probe(cut_validity_probe* probe);
// The same check of a row valid only within the node bounds lb..ub (ncols
// columns): made when the probe's point lies within them.
void cpool_probe_local_row(const zlmenv* env, int nnz, const std::int32_t* ind, const double* val, double rhs,
                           const double* lb, const double* ub, int ncols);
// The main search found a solution of this objective (sub-MIPs are left out:
// their incumbents are over their own columns).
void cpool_probe_note_incumbent(const zlmenv* env, double objective);

// ---------------------------------------------------------------- index lists

struct cut_index_list {
    cut_pool* pool;
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t* entries;
};

struct cut_pool_set;

int cpool_list_create(zlmenv* env, int n, cut_pool* pool, cut_index_list** holder);
int cpool_list_create_shared(zlmenv* env, int n, const cut_pool_set* set, cut_index_list** holder);
void cpool_list_free(zlmenv* env, cut_index_list** holder);
void cpool_list_clear(cut_index_list* list);
int cpool_list_append(zlmenv* env, cut_index_list* list, int position);
int cpool_list_copy(zlmenv* env, cut_index_list* dst, const cut_index_list* src);
int cpool_list_remove_at(cut_index_list* list, int position, detclock* counter);
int cpool_list_remove_sorted(cut_index_list* list, int n, const int* positions, detclock* counter);
int cpool_list_entry(const cut_index_list* list, int position, int* out);
int cpool_list_cut_at(const cut_index_list* list, int position, cut_record** out);
int cpool_list_copy_cut(zlmenv* env, const cut_index_list* list, int position, char* kind, int* status, int* nnz,
                        double* rhs, char* sense, int* ind, double* val);
int cpool_list_count(const cut_index_list* list);
int cpool_list_contains(const cut_index_list* list, int position, detclock* counter);
void cpool_list_attach_shared(cut_index_list* list, const cut_pool_set* set);
// In-memory form for node records of this process (it holds the pool's
// address, so it never goes to a file).
std::int64_t cpool_list_bytes(const cut_index_list* list);
int* cpool_list_write(const cut_index_list* list, int* buffer, detclock* counter);
cut_index_list* cpool_list_read(zlmenv* env, int** cursor, int* status);

// ---------------------------------------------------------------- pool sets

struct cut_snapshot {
    std::int32_t count;
    std::int32_t capacity;
    cut_record** items;
};

struct cut_pool_set {
    cut_pool_set* parent;
    cut_index_list* shared_list;   // the parent's for a sharing set, NULL for a private one
    cut_pool* shared_pool;
    cut_pool** new_pools;
    cut_pool** imported_pools;
    cut_index_list** thread_lists;
    std::int32_t base_row;
    std::int32_t thread_count;
    std::int32_t mode;
    std::int32_t counters[kCutKindCount];
    cut_snapshot* snapshot;
};

int cpool_set_create(zlmenv* env, int base_row, int mode, cut_pool_set** out);
int cpool_set_create_linked(zlmenv* env, int base_row, int mode, cut_pool_set* parent, int share, int snapshot,
                            cut_pool_set** out);
int cpool_set_clone(zlmenv* env, cut_pool_set* src, int independent, int share, int snapshot, cut_pool_set** out);
int cpool_set_resize(zlmenv* env, cut_pool_set* set, int n);
void cpool_set_free(zlmenv* env, cut_pool_set** set);
void cpool_set_clear_shared(zlmenv* env, cut_pool_set* set, int* seen);
void cpool_set_clear_thread(zlmenv* env, cut_pool_set* set, int thread);

int cpool_exchange(zlmenv* env, cut_pool_set* set, int thread, int* seen, cut_index_list* positions);
int cpool_exchange_into(zlmenv* env, cut_pool_set* target, cut_pool* src, int first, int end, int clear,
                        cut_index_list* positions, int* seen, cut_pool* imported, cut_index_list* thread_list);
int cpool_exchange_private(zlmenv* env, cut_pool_set* target, cut_pool_set* set, int first, int end, int clear,
                           int* seen);

// A search worker's own root set, forked from src: its shared pool holds
// src's shared records of list positions 0..seen-1 by pointer (src must
// outlive it) and its list names them in that order, so that a copy of the
// LP whose cut rows are that prefix of src's list matches the fork's list.
// It has threads per-thread slots and src's counters. 1200 when a listed
// position holds no live record.
int cpool_set_fork(zlmenv* env, const cut_pool_set* src, int seen, int threads, cut_pool_set** out);
// The meeting of a fork with the set it was forked from, under the
// master's shared-pool lock: the fork's list entries from *published on go
// into the master's shared pool (copied: the fork's arena dies with it) and
// list, then the master's list entries from *master_seen up to where this
// publication began are appended to the fork's pool and list (by pointer),
// so the fork's thread imports and loads them like its own (import 0:
// they are passed over). Duplicates already listed on the receiving side
// are not listed again. Afterwards both cursors stand at the ends of the
// lists.
int cpool_fork_sync(zlmenv* env, cut_pool_set* master, cut_pool_set* fork, int* published, int* master_seen,
                    int import);

cut_pool* cpool_thread_pool(const cut_pool_set* set, int thread);
cut_index_list* cpool_shared_list(const cut_pool_set* set);
cut_index_list* cpool_parent_shared_list(const cut_pool_set* set);
cut_snapshot* cpool_set_snapshot(const cut_pool_set* set);
int cpool_set_is_private(const cut_pool_set* set);
int cpool_set_shared_live_count(const cut_pool_set* set);
int* cpool_set_kind_counts(cut_pool_set* set);
void cpool_set_count_kind(cut_pool_set* set, int kind, int n);
void cpool_thread_kind_counts(const cut_pool_set* set, int thread, int* out);
int cpool_thread_kind_count(const cut_pool_set* set, int thread, int kind);
long long cpool_set_kind_total(const cut_pool_set* set, int kind);
int cpool_snapshot_count(const cut_snapshot* snapshot);
int cpool_snapshot_cut_at(const cut_snapshot* snapshot, int position, cut_record** out);
int cpool_shared_cut_status(zlmenv* env, const cut_pool_set* set, int list_position);
int cpool_pool_cut_status(zlmenv* env, const cut_pool_set* set, int pool_position);
int cpool_find_lp_row(zlmenv* env, zlmlp* lp, wbuf_cache* work, int row, const cut_pool_set* set, int* position);
int cpool_set_remove_shared(cut_pool_set* set, int n, const int* positions, detclock* counter);
int cpool_set_refresh_snapshot(zlmenv* env, cut_pool_set* set, const cut_index_list* list, int from);

// Callback information of the cut families: the cut-count items of the MIP
// callbacks, answered from a set's counters. 0 with an int written to
// result, 1003 when which is no cut-count item.
int lim_get_callback_info_mip(const cut_pool_set* set, int which, void* result);

// ---------------------------------------------------------------- adders

// Normal form: entries with |a| <= 1e-13 dropped, 'G' negated to 'L',
// indices ascending, largest |a| 1. Returns 1 when the row is rejected by
// the ratio limit. Works in place on the caller's arrays.
int cut_normalize_row(double* rhs, int* n, char* sense, int* ind, double* val, detclock* counter, double limit);
int cpool_add_cut(zlmenv* env, cut_pool_set* set, int thread, int kind, int status, int n, double rhs, double limit,
                  char sense, int* ind, double* val, int* dup, int* position, int* rejected);
int cpool_add_cut_to_pool(zlmenv* env, cut_pool* pool, int kind, int status, int n, char sense, double rhs,
                          double limit, int* ind, double* val, int* dup, int* position, int* rejected);
int cut_make_record(zlmenv* env, cut_record** out, int kind, int status, char sense, int n, double rhs,
                    double limit, int* ind, double* val, int* rejected);
int cpool_add_record(zlmenv* env, cut_pool_set* set, int thread, const cut_record* cut, int* dup, int* position);
int cpool_add_record_to_pool(zlmenv* env, cut_pool* pool, const cut_record* cut, int* dup, int* position);
int cpool_add_records(zlmenv* env, cut_pool* pool, int n, cut_record* const* records);
int cpool_add_pool(zlmenv* env, cut_pool_set* set, int thread, const cut_pool* src, int* count, std::int64_t* nnz);
int cpool_copy_live(zlmenv* env, cut_pool* dst, const cut_pool* src);
int cpool_import_pool(zlmenv* env, cut_pool* dst, cut_pool* src, cut_pool_set* set, int* seen, int copy,
                      int* added);
int cpool_import_shared(zlmenv* env, cut_pool* dst, cut_pool_set* set, int first_position, int* count, int copy);

// ---------------------------------------------------------------- loading

int cpool_load_and_reset(zlmenv* env, zlmlp* lp, cut_pool_set* set, int thread);
int cpool_load_range(zlmenv* env, zlmlp* lp, cut_pool_set* set, int thread, int first);
int cutpool_load_rows(zlmenv* env, zlmlp* lp, cut_pool* pool, const cut_index_list* list, int first);

// ---------------------------------------------------------------- selection

double cut_score(int n, char sense, const int* ind, const double* val, const double* x, const double* ref,
                 double rhs, double sigma, const double* lb, const double* ub, const double* d, double* V,
                 double* W, double* K, double* M, int* movable, detclock* counter);

struct cut_select_args {
    const double* x;
    const double* ref;   // incumbent or NULL
    const double* lb;
    const double* ub;
    double rho;          // minimum relative violation
    double sigma;        // minimum score
    double tau;          // minimum reference slack (with ref only)
    double pi;           // parallelism threshold
    const double* d;     // reduced costs or NULL
    cut_pool* discard;   // receiver of discarded cuts or NULL
    int ncols;
    int skip;            // leading slots left alone
    int max_cuts;        // C
    int first_pass;      // L
    std::int64_t max_nnz;  // E
    int max_movable;     // A
    int sign_mode;       // 1 sign-pattern parallelism, 0 cosine
};

int cpool_select_cuts(zlmenv* env, cut_pool* pool, const cut_select_args* args);
int cpool_select_thread_cuts(zlmenv* env, cut_pool_set* set, int thread, const cut_select_args* args);

// ---------------------------------------------------------------- purging

// Deletes the inactive shared-list cut rows of lp, the working LP of the
// search problem (its MIP extension gives the solve state and the thread's
// controls: the main set, the purged-cut pool, the seen position, whether
// counter slot 30 follows), then solves lp again when rows left.
int cpool_purge_root_rows(zlmenv* env, zlmlp* problem, zlmlp* lp, void* cb_context, int use_basis);
// A node LP: inactive rows from first_row on leave; the node's own rows in
// the controls (cut references, implication rows, local rows) follow the
// deletion, those deleted leaving the node. With thread_rows the last rows
// are the thread's new-cut pool (live count of them, in pool order),
// otherwise the rows after the model's and the node's own are shared-list
// entries from position 0 on. Purged pool cuts go to the purged-cut pool
// with collect. The LP is not solved again.
int cpool_purge_node_rows(zlmenv* env, mip_solve_state* state, const zlmlp* problem, zlmlp* lp,
                          search_controls* node, int first_row, int collect, int thread_rows, int thread);

// ---------------------------------------------------------------- separation

int cpool_separate(zlmenv* env, cut_pool* pool, const double* x, int max_cuts, std::int64_t max_nnz,
                   cut_pool* target, double threshold, int* count, std::int64_t* nnz, int* found);
int cpool_all_satisfied(zlmenv* env, cut_pool* pool, const double* x, double tolerance);

}  // namespace zelmo
