// Sparse Cholesky factorization: the face of the Cholesky area to the rest of
// the library. One record, cholesky_factor, carries a sparse symmetric
// positive (semi)definite matrix (the barrier's A Theta A', a QP's Q, a
// cone matrix) through ordering, symbolic analysis, the numeric supernodal
// L D L' factorization and the solves. The record owns every array it
// points to; all of them come from the environment's allocator.
//
// Permutation pair: perm[k] is the unpermuted row placed at position k and
// iperm is its inverse. Either array may serve as the scratch of the
// in-place permutations below; it then holds the identity until its owner
// rebuilds it from the other one.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zelmo {

struct zlmenv;
struct detclock;
struct barrier_state;
struct bar_dense_split;

// Per-thread records of the numeric factorization (built by the numeric
// set-up; opaque here).
struct chol_thread_rec;

// Out-of-core store of the factor's values, embedded in the factor.
struct chol_ooc {
    std::int64_t window_size;       // doubles for resident panels
    std::int64_t budget;            // working storage in doubles
    char directory[536];            // folder of the files; empty when none
    std::FILE** files;              // factor files first, then update files
    std::int64_t factor_files;
    std::int64_t update_files;
    std::int64_t file_capacity;     // doubles per file
    std::int32_t* panel_class;      // per panel first column: 2, 1 or 0
    double* window;                 // resident panels, back to back
    double* spare;                  // inside window: one panel read from disk
    std::int64_t* update_offset;    // per subtree root: its update matrix
    std::int64_t* subtree_storage;  // n + 1 entries
    std::int32_t resident_first;
    std::int32_t resident_end;
    std::int64_t factor_size;
    std::int64_t update_size;
};

// Doubles of one out-of-core file: 1 GiB.
inline constexpr std::int64_t kCholOocFileCapacity = 134217728;

struct cholesky_factor {
    std::int32_t n;                 // order of L
    std::int32_t m;                 // constraint rows behind it (n otherwise)
    std::int32_t threads;
    double* values;                 // L by supernodes, 32-byte aligned
    std::int32_t** col_rows;        // row list of each supernode, at its first column
    std::int32_t* col_count;        // nonzeros of each column of L, diagonal included
    std::int64_t* col_start;        // n + 1 prefix sums of col_count
    std::int32_t* snode;            // first column: its last column; others: the first
    std::int64_t* pull_start;       // n + 1 starts of the update lists
    std::int32_t* pull_src;
    std::int32_t* pull_pos;
    double* diag;                   // the pivots D
    double* diag_ref;               // reference magnitude of each pivot
    std::int64_t nnz;
    double flops;
    std::int32_t* perm;             // max(n, m): position -> unpermuted index
    std::int32_t* iperm;            // max(n, m): unpermuted index -> position
    double pivot_ratio;             // largest over smallest pivot, last factorization
    double min_pivot;
    std::int32_t neg_pivots;
    std::int32_t dropped_pivots;
    std::int64_t pf_count;          // product-form updates stored
    std::int64_t pf_capacity;
    std::int32_t* pf_alloc;         // allocated length of each update's lists
    std::int32_t* pf_len;
    std::int32_t** pf_index;
    double** pf_value;
    double** pf_mult;
    std::int32_t* panel_of;
    std::int32_t* task_first;       // only with several threads
    std::int32_t* task_end;
    std::int32_t* panel_done;       // per-supernode done flags, several threads only
    std::int32_t out_of_core;
    // Where the triangular sweeps run with several threads (the
    // factorization keeps its threads either way): 0 chooses by the
    // factor's size (kCholTeamSweepEntries), 1 always on the calling
    // thread, -1 always on the team. A caller that solves many times per
    // factorization on a factor with little width to share sets 1: the
    // sweeps' tasks then mostly wait on each other's flags.
    std::int32_t serial_sweeps;
    // 1: the barrier's iteration kernels run on the calling thread whatever
    // the factor's thread count (set by the symbolic analysis of a barrier
    // factor whose vectors are too short to share; 0 otherwise).
    std::int32_t serial_kernels;
    // Numeric factorizations that ended well, counted from creation; the
    // solve layer keys what it learnt about a factor's values to it.
    std::uint64_t factorizations;
    std::uint64_t refine_stamp;     // the factorization refine_contracts belongs to
    std::int32_t refine_contracts;  // 1: a checked refinement of it contracted
    chol_ooc ooc;
    std::int32_t* thr_posmap;       // threads x n
    std::int32_t* thr_iscratch;     // threads x (n + 1)
    double* thr_dbuf;               // threads x buf_len, 32-byte aligned
    std::int64_t buf_len;
    chol_thread_rec* numeric;
    // The cone barrier's normal matrix formed ahead of a threaded
    // factorization, column by column in L's pattern (col_start order);
    // formed_valid while it holds the current weights. NULL: every panel
    // forms its own columns.
    double* formed;
    std::int32_t formed_valid;
};

// The short name other areas use for the record.
using chol_factor = cholesky_factor;

// Smallest per-thread dense buffer, in doubles.
inline constexpr std::int64_t kCholMinBufLen = 13664;

// ---------------------------------------------------------------- life cycle

// Makes a factor of order n over m constraint rows (note: m before n) with
// room for pf_capacity product-form updates, set up for threads threads,
// and stores it in *slot at once. 0, or 1001 when an allocation fails or a
// size overflows; the partly built record then stays in *slot for
// chol_free_factor.
int chol_create_factor(zlmenv* env, cholesky_factor** slot, std::int32_t m, std::int32_t n,
                       std::int64_t pf_capacity, std::int32_t threads);
// Frees the factor and everything it owns and clears *slot; NULL is fine,
// and so is any array left NULL by a failed creation.
void chol_free_factor(zlmenv* env, cholesky_factor** slot);
// Length of one thread's dense buffer: max(13664, 2n, 2m) rounded up to a
// multiple of 4 doubles, so each thread's slice stays 32-byte aligned.
std::int64_t chol_buffer_length(std::int32_t n, std::int32_t m);
// Releases the per-thread records of the numeric factorization.
void chol_free_numeric(zlmenv* env, cholesky_factor* f);

// The empty out-of-core store, and its release (files closed, arrays freed).
void chol_ooc_init(chol_ooc* store);
void chol_ooc_close(zlmenv* env, chol_ooc* store);

// ---------------------------------------------------------------- factor order

// Renumbers the barrier's rows by the permutation (position -> index):
// every row index r becomes perm^-1(r), each column's entries are sorted by
// the new index with their values, and rhs and sense move along. Called
// with the factor's perm it puts the data into the factor's order, with its
// iperm back. scratch (m entries) ends as the identity. Charges and returns
// the work units of the pass (the sorts charge their own).
std::uint64_t chol_permute_normal_data(zlmenv* env, barrier_state* state, const std::int32_t* perm,
                                       std::int32_t* scratch);
// Moves entry r of v (m doubles) to perm^-1(r) in place; NULL does nothing
// and leaves scratch alone, otherwise scratch ends as the identity.
void chol_permute_vector(std::int32_t m, const std::int32_t* perm, double* v, std::int32_t* scratch,
                         detclock* counter);
// Fills the split store of the dense columns by position through map (m
// entries: the identity, or the factor's iperm); returns the state's nnz.
std::int64_t chol_dense_rows(zlmenv* env, const barrier_state* state, bar_dense_split* dense,
                             const std::int32_t* map);

// Other names the barrier code calls the same three operations by.
inline std::uint64_t chol_permute_rows(zlmenv* env, barrier_state* state, const std::int32_t* perm,
                                       std::int32_t* scratch) {
    return chol_permute_normal_data(env, state, perm, scratch);
}
inline std::uint64_t bar_permute_problem_rows(zlmenv* env, barrier_state* state, const std::int32_t* perm,
                                              std::int32_t* scratch) {
    return chol_permute_normal_data(env, state, perm, scratch);
}
inline void bar_permute_vector(std::int32_t m, const std::int32_t* perm, double* v, std::int32_t* scratch,
                               detclock* counter) {
    chol_permute_vector(m, perm, v, scratch, counter);
}
inline std::int64_t bar_dense_append_pattern(zlmenv* env, const barrier_state* state, bar_dense_split* dense,
                                             const std::int32_t* map) {
    return chol_dense_rows(env, state, dense, map);
}
inline std::int64_t chol_dense_setup(zlmenv* env, const barrier_state* state, bar_dense_split* dense,
                                     const std::int32_t* map) {
    return chol_dense_rows(env, state, dense, map);
}

// ================================================================ orderings, symbolic analysis, matrix access
// The fill-reducing orderings (cholesky/ordering/), the supernodal symbolic
// analysis and the accessors of the matrices the factor never stores.

struct barrier_work;
struct qconstr;
struct clk_timer;
struct ord_source;

// The ordering entry: method 1 approximate minimum degree, 2 approximate
// minimum fill, any other value nested dissection (a multisection ordered
// by minimum fill, separators last). Consumes the lists of degree and
// adjacency (freed by the final pass). sepmark (n, the caller's scratch)
// carries class labels into the minimum-degree and minimum-fill passes
// (class 0 eliminated first) and is overwritten by nested dissection; seed
// starts its random state. flops_out (the sum of squared column counts of
// L) is required, nnz_out (nonzeros of L) optional; weight NULL means all
// 1. 0, 1001 or the stop code of the termination check.
int ord_compute_ordering(zlmenv* env, std::int32_t n, std::int32_t* degree, std::int32_t** adjacency,
                         const std::int32_t* weight, int method, std::int32_t* sepmark, std::uint32_t seed,
                         std::int32_t* perm, std::int64_t* nnz_out, std::int64_t* flops_out, clk_timer* timer,
                         int skip_dense);
// Orders A·Θ·A' (dense columns left out, or bordering it when the split
// is of kind 2) into factor->perm by ZLM_PARAM_BARORDER; 0 without rows.
int ord_order_normal(zlmenv* env, const barrier_state* state, cholesky_factor* factor,
                     const bar_dense_split* split);
// Orders Q given by columns (n vertices, vertex -> column, column begins and
// counts, row indices, row -> vertex) into perm; 0 for n <= 0.
int ord_order_q(zlmenv* env, std::int32_t n, const std::int32_t* vertex_col, const std::int64_t* col_beg,
                const std::int32_t* col_cnt, const std::int32_t* row_ind, const std::int32_t* row_vertex,
                std::int32_t* perm);
// Orders a quadratic constraint's cone matrix (its var_count vertices, the
// both-triangle copy when present, else the stored triplets) into the perm
// of its factor; col_vertex maps problem columns to vertices. 0 when
// var_count <= 0; 1004 without a factor.
int ord_order_cone(zlmenv* env, const qconstr* cone, const std::int32_t* col_vertex);
inline int chol_order_rows(zlmenv* env, const barrier_state* state, cholesky_factor* factor,
                           const bar_dense_split* split) {
    return ord_order_normal(env, state, factor, split);
}
inline int chol_order(zlmenv* env, std::int32_t n, const std::int32_t* vertex_col, const std::int64_t* col_beg,
                      const std::int32_t* col_cnt, const std::int32_t* row_ind, const std::int32_t* row_vertex,
                      std::int32_t* perm) {
    return ord_order_q(env, n, vertex_col, col_beg, col_cnt, row_ind, row_vertex, perm);
}
inline int chol_order_qconstr(zlmenv* env, const qconstr* cone, const std::int32_t* col_vertex) {
    return ord_order_cone(env, cone, col_vertex);
}
inline int chol_order_graph(zlmenv* env, std::int32_t n, std::int32_t* degree, std::int32_t** adjacency,
                            const std::int32_t* weight, int method, std::int32_t* sepmark, std::uint32_t seed,
                            std::int32_t* perm, std::int64_t* nnz_out, std::int64_t* flops_out, clk_timer* timer,
                            int skip_dense) {
    return ord_compute_ordering(env, n, degree, adjacency, weight, method, sepmark, seed, perm, nnz_out, flops_out,
                                timer, skip_dense);
}

// The supernodal symbolic analysis of an ordered matrix of kind 'b' (the
// normal equations of src->state, with split), 'q' or 'c' (src's arrays or
// cone): fills col_rows, col_count, col_start, snode, nnz and flops,
// renumbers perm (and iperm, its inverse) so that every supernode is one
// block before its parent, prints the statistics when print is set, decides
// in or out of core, allocates values in core and hands the factor to the
// numeric set-up. 0, 1001 (no memory, a count or the integer space too
// large, over the size cap), or the numeric set-up's status.
int chol_symbolic(zlmenv* env, cholesky_factor* factor, bar_dense_split* split, std::int32_t m, std::int32_t n,
                  char kind, int print, std::int32_t* perm, std::int32_t* iperm, const ord_source* src);
// Kind 'b' on the work record's factor, split and state.
int chol_symbolic_normal(zlmenv* env, barrier_work* work, int print);
// Kind 'q' with Q's column structure as ord_order_q takes it.
int chol_symbolic_q(zlmenv* env, cholesky_factor* factor, std::int32_t n, const std::int32_t* vertex_col,
                    const std::int64_t* col_beg, const std::int32_t* col_cnt, const std::int32_t* row_ind,
                    const std::int32_t* row_vertex, std::int32_t* perm, std::int32_t* iperm);
// Kind 'c' on the cone's own factor.
int chol_symbolic_cone(zlmenv* env, const qconstr* cone, const std::int32_t* col_vertex);
inline int chol_symbolic_analysis(zlmenv* env, cholesky_factor* factor, bar_dense_split* split, std::int32_t m,
                                  std::int32_t n, char kind, int print, std::int32_t* perm, std::int32_t* iperm,
                                  const ord_source* src) {
    return chol_symbolic(env, factor, split, m, n, kind, print, perm, iperm, src);
}
inline int bar_factor_analyze(zlmenv* env, barrier_work* work, int print) {
    return chol_symbolic_normal(env, work, print);
}
inline int chol_symbolic_qconstr(zlmenv* env, const qconstr* cone, const std::int32_t* col_vertex) {
    return chol_symbolic_cone(env, cone, col_vertex);
}
// Test hook: while nonzero the symbolic analysis stops before amalgamation
// and renumbering (the structure is the plain elimination's, values are not
// allocated and the numeric set-up is not run).
extern int chol_test_symbolic_plain;
// Tests set this to run even a small barrier factor on several threads.
extern int chol_test_parallel_small;
// Tests set this to sweep panel by panel, with the runs of one-column
// panels taken like any other panel.
extern int chol_test_panel_sweeps;
// Tests and the solve bench set this to sweep the border block's columns
// through their row lists, as before the block.
extern int chol_test_no_border_block;
// The threads a barrier factor of this size runs on when threads are
// asked: one for a small factor, and for the cone barrier (st->kind 2) no
// more than its operation count keeps busy. st may be NULL.
std::int32_t chol_factor_threads(const barrier_state* st, const cholesky_factor* f, std::int32_t threads);

// Column k of the lower triangle of the normal-equations matrix in the
// factor's order, added into v (n doubles): A_s·Θ_s·A_s' + diag(θ_r) over
// the rows, bordered by the split columns with -1/θ_c on their diagonal.
void chol_assemble_normal_column(const barrier_work* work, std::int32_t k, double* v, detclock* counter);
// Adds to w[r] the flops row r costs when the matrix is formed (columns
// with a nonzero mark left out; mark may be NULL).
void chol_assembly_row_work(const barrier_state* state, double* w, const std::int32_t* mark, detclock* counter);
// Total work of forming the matrix: the sum of c(c+1) over unmarked columns.
double chol_assembly_work(const barrier_state* state, const std::int32_t* mark, detclock* counter);
// The pattern of a cone matrix by vertex (both triangles, no self loops)
// with the factor's permutation pair: what the symbolic analysis reads.
struct chol_cone_pattern {
    std::int32_t n;
    const std::int64_t* beg;
    const std::int32_t* adj;
    const std::int32_t* perm;
    const std::int32_t* iperm;
};
// Appends the unmarked positions >= k of column k of the permuted cone
// matrix (k itself included), marking them; returns the work charged.
std::uint64_t chol_cone_row_pattern(const chol_cone_pattern* cone, std::int32_t k, std::int32_t* list,
                                    std::int32_t* marks, std::int32_t* len, detclock* counter);
inline std::uint64_t socp_cone_structure(const chol_cone_pattern* cone, std::int32_t k, std::int32_t* list,
                                         std::int32_t* marks, std::int32_t* len, detclock* counter) {
    return chol_cone_row_pattern(cone, k, list, marks, len, counter);
}

// ======================================================= numeric factorization

struct q_matrix;

// The context of one numeric factorization, built by its caller. The kind
// of matrix follows from the fields: the quadratic reference makes it Q
// (times scale), the third reference an explicit symmetric matrix; without
// either it is the normal-equations matrix of the barrier_work in owner.
struct chol_factor_ctx {
    void* owner;                       // barrier_work, or the QP/cone owner; may be NULL
    cholesky_factor* factor;
    const q_matrix* quadratic;         // Q of a QP, by columns
    double scale;                      // applied to Q's entries (1.0 otherwise)
    const void* third;                 // explicit matrix of a quadratic constraint
    const std::int32_t* position_map;  // Q column -> factor position; NULL: through the factor
};

// Sets up the numeric part after the symbolic analysis: panels, update
// lists, tasks, one record per thread, locks and counters; again only when
// the thread count changes. problem and dense may be NULL. 0, 1001, 1810
// (size overflow), 1234 (the mutex failed) or an out-of-core status; on
// failure the numeric part is released.
int chol_factor_numeric(zlmenv* env, barrier_state* problem, cholesky_factor* f,
                        bar_dense_split* dense, int threads);
// Factors the context's matrix into its factor, on the factor's threads;
// the caller has reset the four pivot statistics. 0, 1001, 1001 with no
// numeric part, or the stop status a thread met (13, 11, 25).
int chol_factorize(chol_factor_ctx* ctx, detclock* caller);
inline int chol_refactor(chol_factor_ctx* ctx, detclock* caller) { return chol_factorize(ctx, caller); }
// Column j of the finished factor: the pivot first, then L's entries below
// it, with their positions; *count entries.
void chol_get_column(const chol_thread_rec* rec, int j, int* count, std::int32_t* rows,
                     double* values, detclock* counter);

// ======================================================= solves and updates
// The triangular sweeps with L (unit diagonal), in place on vectors of the
// factor's order: forward L·y = b, backward L'·x = y, one vector or two in
// one pass (each of the pair gets the bits of its single sweep). D and the
// product-form updates are left to the caller. 0; 1001 when the per-task
// block cannot be had (vector untouched); an out-of-core read failure
// (1802, vector partly updated); a team failure other than "no team".
int chol_forward_solve(zlmenv* env, cholesky_factor* f, double* x);
int chol_forward_solve_pair(zlmenv* env, cholesky_factor* f, double* x1, double* x2);
int chol_backward_solve(zlmenv* env, cholesky_factor* f, double* x);
int chol_backward_solve_pair(zlmenv* env, cholesky_factor* f, double* x1, double* x2);

// Product-form rank-one updates. Each adds x·v·v' to the factored matrix
// as one more factor I + (w β' below the diagonal) kept in slot pf_count.
// v (n entries, factor order) is used as scratch. 0, 1001, or the forward
// solve's failure (nothing stored either way).
int chol_pf_update(zlmenv* env, barrier_work* work, double* v, double x);
// Column j of A scattered into work_vec (through iperm with a split of
// kind 2, whose data keeps the problem's order), then added with scale x.
int chol_pf_update_column(zlmenv* env, barrier_work* work, std::int32_t j, double* work_vec, double x);
// The cone barrier's pair of terms for column j through the iteration
// data's gvec: its own vector of column j (pair_vectors) with scale +1,
// then column j of A with scale -cone8[j]. With a split of kind 2 both go
// through iperm. The first failure is returned; 1003 without the vectors.
int chol_pf_update_pair(zlmenv* env, barrier_work* work, std::int32_t j);
// The cone barrier's kept-apart columns folded into the factor after the
// sparse factorization, from its rank-one record: per cone whose head is
// apart, +v v' then the head's own -eta^2 a_h a_h'; then every other apart
// column with its weight (theta outside the cones, eta^2 of its cone's head
// inside). The first failure is returned.
int chol_cone_apart_updates(zlmenv* env, barrier_work* work);
// One stored update's factor applied to y: L~^-1 forward, L~^-T backward.
void chol_pf_forward(std::int32_t p, const std::int32_t* pos, const double* w, const double* beta, double* y,
                     detclock* counter);
void chol_pf_backward(std::int32_t p, const std::int32_t* pos, const double* w, const double* beta, double* y,
                      detclock* counter);
// Forward sweep with L followed by the stored updates 0..pf_count-1.
int chol_forward_with_updates(zlmenv* env, cholesky_factor* f, double* x);

// Resets the pivot statistics and factors the context's matrix; 0 for an
// empty factor.
int chol_factor_only(chol_factor_ctx* ctx, detclock* counter);

// Out-of-core store: set-up after the numeric set-up (budget, directory,
// files), the factorization through the window, the transfers and the
// removal of the files and the directory.
int chol_ooc_setup(zlmenv* env, chol_thread_rec* rec0, chol_ooc* store);
int chol_ooc_factorize(chol_thread_rec* rec0, detclock* counter);
// Mode 0: panel s from row position p to its end; 1: a window starting at
// s; 2: a window ending with s. NULL with *status 1802 on a read failure,
// NULL with 0 for another mode.
double* chol_ooc_fetch_panel(chol_thread_rec* rec, int s, std::int64_t p, int mode, int* status,
                             detclock* counter);
int chol_ooc_read(chol_ooc* store, int stream, std::int64_t pos, std::int64_t count, double* buf,
                  detclock* counter);
int chol_ooc_write(chol_ooc* store, int stream, std::int64_t pos, std::int64_t count, const double* buf,
                   detclock* counter);
void chol_ooc_remove(chol_ooc* store, detclock* counter);
// Adds a block of a subtree root's update matrix (a rows from row_list, the
// first s of them its columns, stored like a panel of width s) into the
// target panel of width e through the target's position map; dst (a ints)
// is scratch.
void chol_extend_add(std::int64_t a, int s, const std::int32_t* row_list, const double* block, int e,
                     double* target, std::int32_t* dst, const std::int32_t* map, detclock* counter);
// Test hooks: a smaller file capacity (0 keeps the default), and a
// transfer count after which reads (or writes) fail (-1: never).
extern std::int64_t chol_test_ooc_file_capacity;
extern std::int64_t chol_test_ooc_fail_read_after;
extern std::int64_t chol_test_ooc_fail_write_after;
// Test hook: while nonzero every panel goes through the window (no subtree
// keeps an update matrix), the road on which out of core repeats the
// in-core factor bit for bit.
extern int chol_test_ooc_window_only;

// The column generator of Q, defined with the QP code: column k (factor
// order) of scale·Q at the factor positions of its rows.
void qp_chol_q_column(chol_factor_ctx* ctx, int k, double* out, detclock* counter);
// Column k (factor order) of one quadratic constraint's Q, the context's
// third reference, its position map turning problem columns into the
// constraint's variables: assigned at the factor positions of its rows.
void chol_qconstr_column(chol_factor_ctx* ctx, int k, double* out, detclock* counter);
// Column j (factor order) of the cone barrier's normal-equations matrix at
// positions j and below: cone blocks with their head weight negated,
// rank-one terms, row terms and the border rows of split dense columns.
void chol_cone_normal_column(const barrier_work* work, std::int32_t j, double* v, detclock* counter);
// Every column of the cone barrier's normal matrix formed into the factor's
// store (f->formed) on threads members of the team, each column by one
// member with the same generator, so the values do not depend on the
// thread count; the work of all columns is charged to the caller. 0 or
// 1001.
int chol_cone_normal_form(zlmenv* env, barrier_work* work, std::int32_t threads);

}  // namespace zelmo
