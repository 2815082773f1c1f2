// The supernodal part of an LDL' factor: per supernode its pivot columns in
// one run of final positions, its unit lower trapezoid and the inverses of
// its diagonal pivots, the lists of supernodes that update it, and the
// matrix source. Three orders meet here: problem order (the caller's),
// position order (position i holds problem index perm[i]) and final order
// (the pivot of position i sits at final position storage_pos[i]).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "cholesky/ldl/ldl.hpp"
#include "runtime/memory.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct qpbar_newton;
struct ldl_block_store;
struct ldl_supernodal;
struct ldl_delayed;
struct ldl_snode;

// Work of a pass (the units of qpbar_ldl_group_tasks, about c r^2 per
// supernode) below which the team is not started: a millisecond or so on
// one thread, against a start that costs about a tenth of that.
inline constexpr std::uint64_t kLdlTeamMinWork = std::uint64_t{1} << 20;

// Pivot kinds of the supernodal form, one per final position.
inline constexpr std::uint8_t kLdlKind1x1 = 0;
inline constexpr std::uint8_t kLdlKindPairFirst = 1;
inline constexpr std::uint8_t kLdlKindPairSecond = 2;
inline constexpr std::uint8_t kLdlKindZero = 3;

// A growing list of supernode numbers.
struct ldl_int_list {
    std::int32_t count;
    std::int32_t* items;
    std::int64_t capacity;
};

// One bit per supernode with the count of bits set, so that a sparse set
// is cleared by flipping its bits instead of zeroing every byte.
struct ldl_bitset {
    std::uint8_t* bytes;
    std::int32_t set_count;
    std::int64_t byte_count;
};

// A chunk of a thread's update buffer; the head of the chain is current.
struct ldl_work_buffer {
    ldl_work_buffer* prev;
    std::int64_t capacity;  // doubles
    std::int64_t used;      // doubles taken
    double* data;
};

// What one thread of a numeric pass owns, and the shared task accounting
// it reaches through pointers (guarded by the queue mutex).
struct ldl_thread_slot {
    ldl_supernodal* owner;
    detclock* counter;         // own tick counter, NULL with one thread
    detclock* shared_counter;  // where finished tasks are charged
    std::int32_t status;
    std::int32_t thread_no;
    std::int32_t* scratch;
    std::int32_t empty_updates;
    std::int32_t delayed;
    std::int32_t static_pivots;
    std::int32_t* task_done;
    std::uint64_t* task_work;
    std::int32_t* account_cursor;
    // Raised (atomically) by the first worker that fails on its own, so the
    // others mark what is left failed instead of factoring it.
    std::int32_t* stop_flag;
};

// Pivot values (or their inverses) of one supernode: a diagonal per pivot
// column and one off-diagonal per 2x2 pair, all in one storage block.
struct ldl_pivot_store {
    double* diagonal;
    double* pair_offdiag;
    std::int32_t* pair_second;
    std::int32_t* pair_first;
    std::int32_t pair_count;
    std::int32_t pivot_count;
    void* storage;
};

// Columns a supernode could not pivot, waiting in its parent's chain of the
// delaying thread; the values stay in the source's front until merged.
struct ldl_delayed {
    ldl_snode* source;
    std::int32_t source_no;
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t ld;
    std::int32_t* positions;    // inside the source's cols
    std::int32_t* old_offdiag;  // owned copy of the source's rows before the delay
    double* values;             // front entry (first delayed, first delayed)
    ldl_delayed* next;
};

// The entries handed to the thread team are its own task records.
using ldl_task = thr_task;

struct ldl_snode {
    std::int32_t ncols;
    std::int32_t nrows;
    std::int32_t first;        // its first position
    double* front;             // frontal block while factoring (not owned)
    std::int32_t* cols;        // positions of its own columns
    std::uint8_t* kinds;
    std::int32_t* offdiag;     // nrows - ncols positions, ascending; ncols slots in front of it
    void* pivots;
    void* pivot_inverse;
    ldl_int_list* updaters;    // supernodes with a row in its columns, ascending
    ldl_int_list* updaters2;   // dependency copy, with two or more threads
    std::int32_t parent;       // supernode of its first off-diagonal row, -1 none
    void** pending;
    std::int32_t threads;
    std::uint8_t flag;
};

// A by rows and the diagonal, as the numeric kernels read K. The residual
// of the refined solve reads K from the problem when there is one, else
// from a symmetric matrix given by its lower triangle (not owned), else
// from the block store.
struct ldl_source {
    ldl_block_store* blocks;
    const zlmlp* problem;
    const std::int32_t* perm;
    double* diag;
    std::int64_t* row_begin;
    std::int32_t* row_index;
    double* row_value;
    // The lower triangle by columns (lower_n of them), each column's
    // diagonal entry first; lower_map takes a matrix index to its position.
    std::int32_t lower_n;
    const std::int64_t* lower_begin;
    const std::int32_t* lower_index;
    const double* lower_value;
    const std::int32_t* lower_map;
    // The residual product's vectors in problem order (n each), part of the
    // owning part's group (e); NULL in sources assembled by hand, which
    // then take them per call.
    double* res_u;
    long double* res_v;
};

// The matrix assembled into dense supernode blocks. Supernode k's row list
// holds its own column positions in order, then its off-diagonal row
// positions ascending; entry (r, c) of its block (nrows x ncols, column
// after column) is the matrix entry between row-list item r and own column
// c. All arrays live in one storage block.
struct ldl_block_store {
    std::int32_t n;
    std::int32_t nsuper;
    std::int32_t include_q;
    std::int32_t* col_snode;
    std::int32_t* ncols;
    std::int32_t* nrows;
    std::int32_t** offdiag_start;
    std::int32_t** row_start;
    double** block;
    std::int32_t* row_storage;
    double* value_storage;
    void* storage;
};

struct ldl_supernodal {
    zlmenv* env;
    std::int32_t n;
    std::int32_t nsuper;
    std::int32_t empty_updates;
    std::int32_t static_pivots;
    std::int32_t delayed;
    double knorm;
    double* offdiag_sum;
    double offdiag_max;
    std::int32_t* col_snode;    // supernode of each position
    std::int32_t* perm;         // position -> problem index
    std::int32_t* pivot_order;  // final position -> position
    std::int32_t* storage_pos;  // position -> final position
    double* diag_const;
    double* diag_orig;
    std::int32_t diag_gathered;
    double* pos_update;
    double* neg_update;
    ldl_snode** snodes;
    double pivot_tol;
    double static_pivot;
    std::int32_t* offdiag_rows;  // rows below the diagonal blocks, as positions, supernode after supernode
    std::int32_t* offdiag_final;  // the same rows as final positions, for the solves (in offdiag_rows's block)
    std::uint8_t* pivot_kind;    // per final position
    double* dinv;                // per final position
    double* dinv_offdiag;        // per 2x2 pair in final order
    std::int32_t retry;
    std::int32_t norm_state;
    std::int32_t include_q;
    std::int32_t* sn_rows;
    std::int32_t* sn_cols;
    double** sn_block;           // unit lower trapezoid, column-major, leading dimension sn_rows
    std::int32_t* sn_first;      // final position of the first pivot
    std::int32_t* sn_kind_start;
    std::int64_t* sn_row_start;
    ldl_source* source;
    std::int32_t threads;
    // Per-thread resources, fixed in number when the part is created.
    ldl_bitset** marks;
    ldl_bitset** marks2;             // NULL with one thread
    ldl_work_buffer** work_buffers;
    ldl_task* tasks;
    pthread_mutex_t* queue_mutex;
    ldl_thread_slot* slots;
    std::int32_t task_count;
    std::int32_t* task_first;
    std::int32_t* task_end;
    std::int32_t next_task;
    std::uint8_t* snode_state;       // 0 pending, 1 factored, 2 failed
    // Set by a pass that failed: the links are rebuilt from the supernodes'
    // columns before the next pass, since a merge cut short may have left
    // an updater list incomplete.
    std::int32_t relink;
    std::uint64_t team_min_work;     // kLdlTeamMinWork unless a test lowers it
    // Vectors of n for the solves, the factor check and the refinement,
    // taken once with the part (group (e)) so that an iteration of the
    // barrier allocates none of them. NULL in records assembled without
    // qpbar_ldl_create, which take them per call instead.
    double* work_x;
    double* work_y;
    double* work_solve;
    long double* work_kx;
};

// A vector of n: the one a part holds, else one taken for the call and
// freed with this object. p is NULL when that allocation failed.
template <class T>
struct ldl_scratch {
    zlmenv* env;
    T* own = nullptr;
    T* p;
    ldl_scratch(zlmenv* e, T* held, std::int64_t n) : env(e), p(held) {
        if (p == nullptr) p = own = mem_env_alloc_array<T>(e, n > 0 ? n : 1);
    }
    ~ldl_scratch() {
        if (own != nullptr) mem_free_env(env, &own);
    }
    ldl_scratch(const ldl_scratch&) = delete;
    ldl_scratch& operator=(const ldl_scratch&) = delete;
};

// ---------------------------------------------------------------- lists
// A new list of capacity 16 in *slot; 1001 with nothing left allocated.
int qpbar_list_create(zlmenv* env, ldl_int_list** slot);
void qpbar_list_free(zlmenv* env, ldl_int_list** slot);
// dst's items become a copy of src's (capacity = count = src's count).
int qpbar_list_copy(zlmenv* env, ldl_int_list* dst, const ldl_int_list* src);
// count 0; a different capacity reallocates max(capacity, 16) items.
int qpbar_list_reset(zlmenv* env, ldl_int_list* list, std::int64_t capacity);
// 0 when the list is not empty and its last item is value, else -1.
int qpbar_list_last_is(const ldl_int_list* list, std::int32_t value);
// Appends, doubling the capacity when full; 1001 when that fails.
int qpbar_list_append(zlmenv* env, ldl_int_list* list, std::int32_t value);

// ---------------------------------------------------------------- structure
// Each supernode k joins the updaters of every supernode that owns a run of
// its off-diagonal positions; with rebuild 0 its parent becomes the owner
// of its first off-diagonal row (-1 without one). With rebuild 1 col_snode
// and the updaters are rebuilt from the supernodes' columns first and the
// parents stay. 0 or 1001.
int qpbar_ldl_link_snodes(zlmenv* env, std::int32_t nsuper, ldl_snode** snodes, std::int32_t* col_snode,
                          int rebuild);
// With more than one thread, updaters2 of every supernode becomes a copy of
// its updaters. 0 or 1001.
int qpbar_ldl_copy_lists(zlmenv* env, ldl_supernodal* sn);
// A by rows from the problem's columns into the source (all NULL without
// rows). 0 or 1001.
int qpbar_source_transpose(zlmenv* env, ldl_source* source);

// Adds problem column `column` of K into the dense column col through map
// (problem index -> row of the block, -1 for rows not in it): -s*Q when
// include_q and the problem has a Q, A's entries, and with add_diag the
// Newton diagonal of newton; a row index takes its row of A from newton.
void qpbar_scatter_column(const zlmlp* problem, const qpbar_newton* newton, std::int32_t column,
                          const std::int32_t* map, double* col, int include_q, int add_diag, detclock* counter);
// The same from a source, which always adds its diagonal.
void qpbar_assemble_column(const ldl_source* source, double* col, std::int32_t column, const std::int32_t* map,
                           int include_q, detclock* counter);
// Assembles the whole matrix into a block store on the source's blocks
// (replacing one there); 0, or 1001 with the blocks left NULL.
int qpbar_block_store_build(zlmenv* env, ldl_supernodal* sn);
void qpbar_block_store_free(zlmenv* env, ldl_block_store** slot);

// ---------------------------------------------------------------- creation and release
// Analysis of a symbolically factored augmented system into its supernodal
// part (f->supernodal): supernodes, links, A by rows, the diagonal's
// constant part and the assembled block store. data supplies the Newton
// diagonal. 0 or a status, the part freed and the slot NULL on failure.
int qpbar_ldl_analyze(zlmenv* env, const zlmlp* problem, const qpbar_newton* data, ldl_factor* f, int include_q);
// Creates the part in *slot when NULL, then fills it for the supernode
// sizes; on failure the part is freed and the slot left NULL.
int qpbar_ldl_setup(zlmenv* env, ldl_supernodal** slot, std::int32_t n, std::int32_t nsuper,
                    const std::int32_t* ncols, const std::int32_t* nrows, int include_q);
// The record with its arrays for n, nsuper and the usable thread count;
// 1001, or 1234 when the queue mutex cannot be made; slot NULL then.
int qpbar_ldl_create(zlmenv* env, ldl_supernodal** slot, std::int32_t n, std::int32_t nsuper);
void qpbar_ldl_free(zlmenv* env, ldl_supernodal** slot);
void qpbar_ldl_free_part(zlmenv* env, ldl_factor* f);
int qpbar_snode_create(zlmenv* env, ldl_snode** slot, std::int32_t ncols, std::int32_t nrows, std::int32_t threads);
void qpbar_snode_free(zlmenv* env, ldl_snode** slot);
int qpbar_workbuf_create(zlmenv* env, ldl_work_buffer** slot, std::int64_t capacity);
void qpbar_workbuf_free_chain(zlmenv* env, ldl_work_buffer** slot);
int qpbar_bitset_create(zlmenv* env, ldl_bitset** slot, std::int32_t bits);
void qpbar_bitset_free(zlmenv* env, ldl_bitset** slot);
void qpbar_delayed_free(zlmenv* env, ldl_delayed** slot);
void qpbar_pivot_store_free(zlmenv* env, ldl_pivot_store** slot);

// ---------------------------------------------------------------- norms and products
// The infinity norm of K, computing only what norm_state says is missing;
// *status 0, or 1001 when scratch cannot be had (the value is then no norm).
double qpbar_ldl_norms(zlmenv* env, ldl_supernodal* sn, int* status);
// y = K x in positions; 0 or 1001.
int qpbar_ldl_multiply(zlmenv* env, const ldl_supernodal* sn, const double* x, double* y);
// y += a x over count entries; nothing (and no ticks) for count <= 0 or a == 0.
void qpbar_axpy(std::int64_t count, const double* x, double* y, detclock* counter, double a);

// ---------------------------------------------------------------- work buffers and bit sets
// Room for m doubles (an odd m rounded up) from the thread's update buffer,
// growing the chain by a chunk when the head is full; 0 or 1001.
int qpbar_workbuf_take(zlmenv* env, ldl_supernodal* sn, double** out, std::int64_t m, std::int32_t thread);
// Gives the last room taken back.
void qpbar_workbuf_give_back(ldl_supernodal* sn, std::int64_t m, std::int32_t thread);
// The chain becomes one empty chunk as large as all of it was; 0 or 1001.
int qpbar_workbuf_reset(zlmenv* env, ldl_work_buffer** head);
void qpbar_bitset_add(ldl_bitset* b, std::int32_t bit);
void qpbar_bitset_add_list(ldl_bitset* b, const ldl_int_list* list);
// The set bits in bytes 0..k/8, ascending, into list unless the counts
// already agree; 0 or 1001.
int qpbar_list_from_bitset(zlmenv* env, ldl_int_list* list, const ldl_bitset* b, std::int32_t k);
// Clears the set bits (by the list of them when that is cheaper).
void qpbar_bitset_clear(ldl_bitset* b, std::int32_t k, const std::int32_t* items, std::int32_t count);

// ---------------------------------------------------------------- elimination
// A pivot store for c pivot columns in one block; 0 or 1001.
int qpbar_pivot_store_create(zlmenv* env, ldl_pivot_store** slot, std::int32_t c);
// Fresh kinds and both pivot stores for the supernode's ncols; 0 or 1001.
int qpbar_snode_pivot_arrays(zlmenv* env, ldl_snode* s);
// Symmetric interchange of front rows and columns a and b (the caller
// swaps the cols entries); 0 or 1001.
int qpbar_front_swap(zlmenv* env, double* front, std::int64_t ld, std::int32_t a, std::int32_t b);
// Index of value in the ascending items (*missing 0), or its insertion
// point (*missing 1).
std::int32_t qpbar_find_sorted(std::int32_t value, const std::int32_t* items, std::int32_t count, int* missing,
                               detclock* ticks);
// K between positions i and j, read from the problem.
double qpbar_source_entry(const ldl_source* source, std::int32_t i, std::int32_t j, int include_q, detclock* ticks);
// Eliminates the front of supernode k (nrows > ncols): Bunch-Parlett on a
// pivot block that is not negligible, else a threshold search with pivot
// tolerance u; static pivots when static_pivot < 1; what cannot be pivoted
// is delayed to the parent through this thread's pending chain. The kinds
// and pivot stores must be sized for ncols. 0 or 1001.
int qpbar_snode_eliminate(zlmenv* env, ldl_snode* s, std::int32_t k, ldl_supernodal* sn, std::int32_t thread,
                          std::int32_t* delayed, double u, std::int32_t* statics);
// The same for a front without off-diagonal rows; never delays.
int qpbar_snode_eliminate_full(zlmenv* env, ldl_snode* s, ldl_supernodal* sn, std::int32_t thread, double u);

// ---------------------------------------------------------------- dense kernels
// Lower triangle of the m x m C: each column j (rows j..m-1) cleared unless
// keep, then C(j.., j) += alpha B(j, i) A(j.., i) for every i < k whose
// multiplier is not zero. A and B are m x k.
void qpbar_dense_syrk_lower(std::int32_t m, std::int32_t k, const double* A, std::int64_t lda, const double* B,
                            std::int64_t ldb, double alpha, int keep, double* C, std::int64_t ldc, detclock* ticks);
// C (m x n) = A B' with A m x k and B n x k, skipping zero entries of B.
void qpbar_dense_gemm_nt(std::int32_t m, std::int32_t n, std::int32_t k, const double* A, std::int64_t lda,
                         const double* B, std::int64_t ldb, double* C, std::int64_t ldc, detclock* ticks);
// W (m x c, leading dimension m) = L D for the first c pivots of a store,
// 2x2 pairs included.
void qpbar_dense_apply_d(const ldl_pivot_store* pivots, std::int32_t m, std::int32_t c, const double* L,
                         std::int64_t ldl, double* W, detclock* ticks);

// ---------------------------------------------------------------- fronts and the pass
// Supernode k's front from this thread's buffer: its stored block, or the
// matrix once its structure changed by delays; seeds the diagonal sums.
int qpbar_snode_assemble(zlmenv* env, ldl_supernodal* sn, std::int32_t k, const std::int32_t* perm,
                         std::int32_t* pivot_map, std::int32_t thread);
// Subtracts L D L' of the earlier supernode d from k's front, through the
// maps (position -> front index); an update that meets none of k's columns
// only counts as empty. 0 or 1001.
int qpbar_snode_update(zlmenv* env, ldl_supernodal* sn, const ldl_snode* d, ldl_snode* k, std::int32_t* index_lists,
                       const std::int32_t* pivot_map, const std::int32_t* offdiag_map, std::int32_t* empty_updates,
                       std::int32_t thread);
// Takes the columns children delayed into P (number k) into its front,
// lists and updater lists, records in source order; 0 or a status.
int qpbar_snode_merge_delayed(zlmenv* env, ldl_snode* P, ldl_supernodal* sn, std::int32_t k, std::int32_t thread);
// Gives a delay that was never merged back to its source: the columns
// and off-diagonal rows it had before, and the record freed.
void qpbar_delayed_undo(zlmenv* env, ldl_delayed** slot);
// After a failed pass: every delay still waiting in a chain goes back to
// its source, so no record points into the fronts of the pass, and the
// links are marked to be rebuilt.
void qpbar_sn_drop_pending(zlmenv* env, ldl_supernodal* sn);
// Merge, fresh pivot arrays and the elimination of supernode k.
int qpbar_snode_factor(zlmenv* env, ldl_snode* s, std::int32_t k, ldl_supernodal* sn, std::int32_t thread,
                       std::int32_t* delayed, double u, std::int32_t* statics);
// One pass over all supernodes and the packed arrays; 0 or a status.
int qpbar_sn_factor_pass(zlmenv* env, ldl_supernodal* sn);
// The supernodes of a pass in order on the calling thread (thread 0).
int qpbar_sn_factor_sequential(zlmenv* env, ldl_supernodal* sn);
// The elimination of a pass on the thread team: threads claim one task
// (supernode) at a time under the queue mutex, wait for the supernodes it
// depends on through their state bytes, and charge each task's work divided
// by the thread count in task order. A team that cannot give the threads
// runs the pass on the calling thread, which gives the same factor.
int qpbar_sn_factor_threaded(zlmenv* env, ldl_supernodal* sn);
// The tasks of a threaded pass: runs of consecutive supernodes, each run
// as long as its work stays within a grain small against one thread's
// share (one supernode at least); one task per supernode on one thread,
// and a single task (run without the team) when the whole pass is small.
// 0 or 1001.
int qpbar_ldl_group_tasks(zlmenv* env, ldl_supernodal* sn);
// The body of one team thread of a threaded pass; its slot's status.
int qpbar_sn_factor_worker(ldl_thread_slot* slot);
// The counter the work of a pass is charged to: a team thread's own
// counter while it runs a threaded pass, else the environment's current.
detclock* qpbar_ldl_ticks(const zlmenv* env);
// Loads newton's diagonal, factors, checks ||K x - b||_1 <= 1e-6 for
// b = 1/n and refactors with stronger controls while it fails (retry 1
// when the last check still failed). 0 or a status.
int qpbar_sn_factor(zlmenv* env, const qpbar_newton* newton, ldl_factor* f);
// ---------------------------------------------------------------- refined solve
// v (problem order) := K^-1 v by iterative refinement on the supernodal
// factor: at most 11 solves, residuals in extended precision, stopping at
// a relative residual below 1e-14 or when it grows. 0 or 1001.
int qpbar_ldl_solve_refined(zlmenv* env, const ldl_factor* f, double* v);
// The refinement in position order with the residual's max-norm, 1-norm
// and relative size; 0 or 1001.
int qpbar_sn_refine(zlmenv* env, const ldl_supernodal* sn, const double* b, double* x, double* out_max, double* out_1,
                    double* out_rel);
// kx := K x (positions) with each product a double and the sums extended,
// K read from the problem, the lower triangle or the block store of the
// source; 0, 1001, or 1003 for a source that describes no matrix.
int qpbar_sn_residual_product(zlmenv* env, const ldl_source* source, std::int32_t n, const double* x, long double* kx,
                              int include_q);

// Pivot counts of the packed factor (a 2x2 block counts its two signs).
ldl_inertia qpbar_sn_inertia(const ldl_supernodal* sn);

// Accessors.
inline std::int32_t qpbar_ldl_norm_state(const ldl_supernodal* sn) { return sn->norm_state; }
inline void qpbar_ldl_set_norm_state(ldl_supernodal* sn, std::int32_t state) { sn->norm_state = state; }
inline void qpbar_ldl_clear_diag_flag(ldl_supernodal* sn) { sn->diag_gathered = 0; }
inline void qpbar_ldl_set_pivot_tol(ldl_supernodal* sn, double tol) { sn->pivot_tol = tol; }
inline void qpbar_ldl_set_static_pivot(ldl_supernodal* sn, double v) { sn->static_pivot = v; }

// ---------------------------------------------------------------- packed-form solves
void qpbar_sn_gather(const ldl_supernodal* sn, const double* src, double* dst, detclock* ticks);
void qpbar_sn_scatter(const ldl_supernodal* sn, const double* src, double* dst, detclock* ticks);
// dst (final order) := L^-1 of src (position order).
void qpbar_sn_forward(const ldl_supernodal* sn, const double* src, double* dst, detclock* ticks);
void qpbar_sn_diag_solve(const ldl_supernodal* sn, double* v, detclock* ticks);
// src (final order) := L'^-1 src, then dst (position order) from it.
void qpbar_sn_backward(const ldl_supernodal* sn, double* src, double* dst, detclock* ticks);
// v (position order) := K^-1 v without refinement; 1001 when the
// temporary cannot be had (v unchanged), else 0.
int qpbar_sn_solve(zlmenv* env, const ldl_supernodal* sn, double* v);

}  // namespace zelmo
