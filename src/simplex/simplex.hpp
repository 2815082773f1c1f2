// Simplex machinery: the face of the simplex area to the rest of the
// library. The records below are what the problem area creates, clears and
// frees and what the primal and dual methods share: the per-row estimates,
// the pricing candidate list, the row-wise nonbasic matrix, the primal
// pricing records (partial, full, devex, steepest edge), the dual pricing
// records and the primal simplex state.
//
// Every simplex array uses one column index space: the structural columns
// 0..ncols-1, one range column per ranged row up to ncols_rng, one slack
// unit column per 'L' or 'G' row up to ncols_slk, then the unit columns a
// solve appends up to ncols_cur.
#pragma once

#include <cstdint>

#include "simplex/sifting/sift.hpp"
#include "runtime/heap.hpp"
#include "simplex/spx_vectors.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;

// Values of magnitude kSpxNoEntry mark a basic or excluded column in the
// ratio-cost and quotient arrays; computed reduced costs are clamped to
// kSpxHuge.
inline constexpr double kSpxNoEntry = 1e37;
inline constexpr double kSpxHuge = 1e75;
// Asks for the duals and reduced costs to be recomputed before pricing.
inline constexpr std::int32_t kSpxRecompute = 2100000000;
// Internal codes passed between the simplex routines.
inline constexpr int kSpxContradictory = 9022;
// Column flags of the simplex work record.
inline constexpr std::int32_t kColKept = 1;
inline constexpr std::int32_t kColFixedOut = 2;
inline constexpr std::int32_t kColDropped = 32;
inline constexpr std::int32_t kColExcluded = 33;

// ---------------------------------------------------------------- per-row estimates

// Work estimates beside each simplex state's pricing. state: 0 fresh, 1
// computed per row, 2 computed per column, 3 off (small or too dense), 4 off
// (disabled or suspended), 5 stale, 6 stale after a per-row computation or
// recomputed from stale, 7 stale after a per-column computation.
struct row_estimate {
    std::int32_t state;
    std::int32_t count;
    double bias;
    double cap;
    double* weights;
    double* row_counts;
    double* col_counts;
};

struct row_estimate_snapshot {
    std::int32_t state;
    double* weights;
};

std::int64_t spx_rowest_size(std::int64_t n, std::int64_t ignored = 0);
void spx_rowest_init(row_estimate* r, void* block, std::int32_t count, std::int32_t m,
                     std::int32_t n, int disabled, detclock* clock);
void spx_rowest_free(zlmenv* env, void** block);
void spx_rowest_compute(row_estimate* r, zlmlp* lp, detclock* clock);
void spx_rowest_update(row_estimate* r, zlmlp* lp, detclock* clock);
void spx_row_estimate_update(row_estimate* r, zlmlp* lp, detclock* clock);
void spx_rowest_mark_stale(row_estimate* r);
// After the refactorization route: a raised threshold marks the dual state's
// estimates stale; a newly installed basis refreshes the primal state's
// estimates, else the dual state's.
void spx_rowest_after_refactor(zlmlp* lp, int threshold_changed, int installed, detclock* clock);
void spx_rowest_set_state(row_estimate* r, std::int32_t request, detclock* clock);
int spx_rowest_save_off(zlmenv* env, row_estimate* r, row_estimate_snapshot* snap);
void spx_rowest_restore(zlmenv* env, row_estimate* r, row_estimate_snapshot* snap);

// ---------------------------------------------------------------- pricing candidate list

// Picks the index of the most negative key either by a scan of all entries
// (mode 1) or from a kept heap of the negative keys (mode 0), switching by
// the measured number of changed keys per use. Mode 2 asks for a restart.
struct price_candlist {
    std::int32_t n;
    std::int32_t* positions;
    std::int32_t* items;
    double* keys;
    double change_sum;
    std::int64_t uses;
    std::int32_t refresh;
    std::int32_t mode;
    heap_index heap;
    row_estimate* mult;
};

std::int64_t spx_candlist_size(std::int64_t n);
void spx_candlist_init(price_candlist* list, void* memory, std::int32_t n, row_estimate* mult);
void spx_candlist_restart(price_candlist* list);
void spx_candlist_reset(price_candlist* list);
void spx_list_clear(heap_index* heap);
void spx_candlist_update(zlmenv* env, price_candlist* list, const double* values,
                         std::int32_t count, const std::int32_t* changed);
std::int32_t spx_candlist_select(zlmenv* env, price_candlist* list, const double* values);
void spx_candlist_update_ratio(zlmenv* env, price_candlist* list, const double* values,
                               const double* weights, std::int32_t count,
                               const std::int32_t* changed);
// Ratio keys value / weight (weights positive).
std::int32_t spx_candlist_select_ratio(zlmenv* env, price_candlist* list, const double* values,
                                       const double* weights);
// Whether the list is in kept-list mode (its heap follows every update).
bool spx_candlist_keeps(const price_candlist* list);
// A choice the owner made by its own scan of every key while the list is
// in full-scan mode (the keys computed on the way, as the list would):
// the list counts it as one of its own, best as the scan found it.
void spx_candlist_scanned(zlmenv* env, price_candlist* list, std::int32_t best, std::uint64_t per_entry);
// Whether the list's choice rests on key for entry i (always under full
// scan, which computes keys afresh; in the kept heap, the key stored).
bool spx_candlist_holds(const price_candlist* list, std::int32_t i, double key);
void spx_candlist_update_bounded(zlmenv* env, price_candlist* list, const double* values,
                                 std::int32_t count, const std::int32_t* changed,
                                 const std::int32_t* flags, double x, const double* lower,
                                 const double* upper);
std::int32_t spx_candlist_select_bounded(zlmenv* env, price_candlist* list, const double* values,
                                         const std::int32_t* flags, const double* lower,
                                         const double* upper, double x);

// ---------------------------------------------------------------- row-wise matrix

// Row-wise copy of the columns in play. Plain form (sections 0): nonbasic
// columns only, columns at their upper bound negated, slots reserved for the
// basic ones. Sections form (sections K > 0): every column in play, in
// column order, cut into K column ranges. All-structural form: every
// structural column, for standalone copies.
struct rowwise_matrix {
    std::int32_t valid;
    std::int64_t capacity;
    std::int32_t row_count;
    std::int32_t sections;
    std::int64_t* section_start;
    unsigned char* unit_flags;
    std::int64_t* row_start;  // m + 1 entries: the last one is the block's end
    std::int64_t* row_end;
    std::int32_t* col_index;
    double* value;
    long double* xacc;
    std::int32_t xacc_count;
    // Which fill this is (unique in the process) and how many column edits
    // (add, remove, negate) it has had since: a run that saw both last
    // knows nobody else changed the matrix under it.
    std::uint64_t fill_id;
    std::uint64_t edits;
};

int spx_rowmat_build(zlmenv* env, zlmlp* lp);
int spx_rowmat_fill(zlmenv* env, rowwise_matrix* r, zlmlp* lp, const double* glb,
                    const double* gub, int mode);
rowwise_matrix* spx_rowmat_new(zlmenv* env, std::int32_t m, std::int64_t capacity, int* status);
int spx_rowmat_create(zlmenv* env, zlmlp* lp, std::int64_t capacity);
void spx_rowmat_free(zlmenv* env, zlmlp* lp);
void spx_rowmat_destroy(zlmenv* env, rowwise_matrix** r);
int spx_rowmat_alloc_xacc(zlmenv* env, zlmlp* lp);
void spx_rowmat_invalidate(zlmlp* lp);
// As spx_rowmat_invalidate, and the MIP link's count becomes -1.
void spx_rowmat_invalidate_all(zlmlp* lp);
void spx_rowmat_add_column(zlmlp* lp, std::int32_t j, detclock* clock);
void spx_rowmat_remove_column(zlmlp* lp, std::int32_t j, detclock* clock);
void spx_rowmat_negate_column(zlmlp* lp, std::int32_t j, detclock* clock);
void spx_rowmat_negate_columns(zlmlp* lp, std::int32_t count, const std::int32_t* cols,
                               std::int32_t* marks, detclock* clock);
// y := c_B B^-1, out := base - y^T A_N. 0, or the solve's code.
int spx_btran_price_row(zlmlp* lp, double* y, double* out, const double* base, detclock* clock);
// out := base (or 0) - sum over the rows of y_i times row i, over the plain
// or sections form, without a solve.
void spx_price_rows_dense(zlmlp* lp, const double* y, double* out, const double* base,
                          detclock* clock);
void spx_price_row_hybrid(spx_hvec* result, const spx_svec* rho, const rowwise_matrix* r,
                          const std::int32_t* status, std::int64_t* work, detclock* clock);
// As spx_price_row_hybrid over the plain form without extended slots, but
// the result holds rho^T a_j itself (stored_upper marks the columns the
// matrix holds negated) with zeros and cancellations left out; *listed is
// the count the hybrid kernel's result would have had. With raw, a row
// the kernel's listed route makes is left unfinished (*raw set): the
// hybrid kernel's sums, signed as the matrix stores the columns, with
// cancellations still listed as spxk::kCancelledEntry (and no zero listed:
// the first sum a column gets is never left at zero); its reader finishes
// it over stored_upper, the dual's ratio test inside its first pass over
// the candidates.
void spx_price_row_alpha(spx_hvec* result, const spx_svec* rho, const rowwise_matrix* r,
                         const std::int32_t* status, const unsigned char* stored_upper, std::int32_t* listed,
                         std::int64_t* work, detclock* clock, bool* raw = nullptr);
struct spx_price_measure {
    std::int64_t total;
};
void spx_price_row_split(std::int32_t n, spx_hvec* result, const spx_svec* rho,
                         const rowwise_matrix* r, const std::int32_t* status,
                         std::int32_t* structural, spx_price_measure* measure, detclock* clock);
void spx_rowprod_sparse(const std::int64_t* rstart, const std::int64_t* rend,
                        const std::int32_t* cind, const double* cval, const spx_svec* v,
                        double* out, const double* base, std::int32_t ncols, detclock* clock);
void spx_rowprod_dense(const std::int64_t* rstart, const std::int64_t* rend,
                       const std::int32_t* cind, const double* cval, const double* v,
                       std::int32_t m, double* out, const double* base, std::int32_t ncols,
                       detclock* clock);

// ---------------------------------------------------------------- primal pricing records

// Header shared by pricing_full, pricing_devex and pnorm_set, so that the
// cost code can take any of them.
inline constexpr int kPriceCandidates = 36;
struct pricing_header {
    std::int64_t word;
    std::int32_t mark;
    std::int32_t free_count;
    std::int32_t* free_list;
    std::int32_t candidates[kPriceCandidates];
    double* cost;
};

struct pricing_full {
    pricing_header h;
    spx_svec rho;
    spx_hvec prow;
    price_candlist cand;
    void* block;
};

struct pricing_devex {
    pricing_header h;
    double* weights;
    double* quotients;
    spx_svec rho;
    spx_hvec prow;
    price_candlist cand;
    std::int32_t refresh;
    void* block;
};

struct pricing_sections {
    std::int64_t word;
    std::int32_t size;         // columns priced per section (f)
    std::int32_t threshold;    // kept count that ends a scan (h), lowered down to 2
    std::int32_t count;        // sections (g)
    std::int32_t current;
    std::int32_t kept;
    std::int32_t candidates[kPriceCandidates - 1];
    double* costs;
    std::int32_t* kept_col;
    unsigned char* kept_dir;
    std::int32_t* kept_pos;  // kept slots, those ranked from size on last
    std::int64_t word2;
    double* kept_key;
    std::int32_t kept_capacity;
    double chosen;
    row_estimate* mult;
    std::int32_t refresh;
    void* block;
};

struct pnorm_set {
    pricing_header h;
    double* weights;
    double* quotients;
    spx_svec rho;
    spx_hvec prow;
    std::int32_t* col_ints;
    spx_hvec column;
    double* tau;
    price_candlist cand;
    std::int32_t stale;
    // The first quoted entries of quoted_list have their quotients set by
    // the last weight update, for the changed list that follows it.
    std::int32_t quoted;
    const std::int32_t* quoted_list;
    std::int32_t* frame_col;  // optional, quick-start form only
    std::int32_t* frame_pos;
    void* block;
};

// ---------------------------------------------------------------- primal simplex state

struct spx_perturbation {
    std::int32_t in_force;
    std::int32_t count;
    double magnitude;
};

struct spx_progress_monitor {
    std::int64_t last_iteration;
    double last_objective;
    std::int32_t stalls;
};

// Workspace that every ratio test shares; one block, arrays on 16 bytes.
struct ratio_work {
    std::int32_t capacity;
    std::int32_t long_step;
    std::int32_t accept;
    // Above zero, a pivot too small for the usual test is still taken when
    // its step, or the entering column's whole range, improves the objective
    // by more than this: the only way on from a column whose reduced cost is
    // tiny but whose step is huge (a degenerate pivot may open that step).
    double far_gain;
    std::int32_t far_degenerate;  // degenerate small pivots taken so
                                  // (far_gain), a few per run at most
    std::int64_t iteration_bound;
    std::int32_t structural_limit;
    const std::int32_t* col_counts;  // borrowed
    double min_pivot;
    double tol;
    std::int32_t count;
    std::int32_t range_count;
    std::int32_t* index;
    double* ratio;
    double* magnitude;
    std::int32_t list_end;
    std::int32_t passed_count;
    std::int32_t* passed;  // 2n
    std::int32_t* second;  // 2n
    std::int32_t* marks;
    std::int32_t touched_end;
    std::int32_t result;
    double step;
    double harris;
    double objchange;
    double largest;
    std::int32_t leaving_status;
};

struct primal_simplex_state {
    std::int32_t phase;
    std::int32_t cleanup;
    std::int32_t pricing_mode;  // -1 partial, 0 automatic, 1 devex, 2/3 steepest edge, 4 full
    std::int32_t rejected;
    std::int32_t counter;
    std::int32_t recompute;     // kSpxRecompute: duals and reduced costs stale
    spx_perturbation perturb;
    double feas_tol;
    double feas_tol2;
    double feas_tol_p1;
    double opt_tol;
    double opt_tol_p1;
    std::int32_t residual_adjusted;
    spx_progress_monitor monitor;
    double* lower;
    double* upper;
    double* rhs;
    spx_svec work;
    pricing_sections* partial;
    pricing_full* full;
    pricing_devex* devex;
    pnorm_set* steep;
    std::int32_t batch;
    std::int32_t* batch_buffer;
    ratio_work* ratio;
    row_estimate estimate;
    std::int32_t pricing_param;
    std::int32_t excluded;      // some column carries flag 33
    std::int64_t prow_samples;
    double prow_work;
    double prow_nnz;
    std::int64_t ftran_samples;
    double ftran_work;
    std::int64_t rsolve_samples;
    double rsolve_work_a;
    double rsolve_work_b;
    double dual_infeas;         // measured dual infeasibility of the last run
    double primal_infeas;       // measured primal infeasibility of the last run
    void* block;
};

int pspx_init_state(zlmenv* env, zlmlp* lp);
void pspx_load_settings(zlmenv* env, zlmlp* lp, std::int32_t pricing_mode);
void pspx_free_state(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- dual simplex state

// Dual steepest-edge weights and their work arrays.
struct dnorm_set {
    std::int32_t pricing_type;
    std::int32_t fresh;
    double* values;
    std::int64_t word;
    std::int32_t int_a;
    std::int32_t int_b;
    std::int32_t valid;
    std::int32_t second;
    std::int32_t* index;
    double* weights;
    double* work;
    price_candlist cand;
    std::int32_t devex;
    std::int64_t stats[8];
    double stat_d[3];
    std::int32_t stat_i[2];
    void* block;
};

struct dual_pricing_full {
    std::int32_t first;
    double* values;
    std::int64_t word;
    std::int32_t int_a;
    std::int32_t int_b;
    std::int32_t* index;
    price_candlist cand;
    void* block;
};

struct dual_simplex_state {
    std::int32_t phase;          // 1 or 2
    std::int32_t costs_valid;    // 0: ratio-test costs must be recomputed
    std::int32_t residual_adjusted;
    std::int32_t pricing_type;   // the dual pricing indicator in force
    std::int32_t unit_start;     // unit starting weights under auto and devex
    std::int32_t quiet_norms;    // no "Initializing dual steep norms" message
    std::int32_t excluded;       // some position mark carries 33
    std::int32_t nmarks;
    std::int32_t* marks;         // per position
    double* ratio_cost;          // per column
    double* dj;                  // per column
    double obj_correction;
    double phase1_tol;
    double phase2_tol;
    double class_tol;
    std::int32_t* decrease_ok;   // per column
    spx_svec rho;
    spx_hvec row_work;           // over columns
    std::int32_t* pricing_index;
    std::int32_t pricing_index_len;
    dual_pricing_full* full;
    dnorm_set* norms;
    row_estimate estimate;
    price_candlist cand;
    double dual_infeas;
    double primal_infeas;
    // Carried by the dual simplex between its runs.
    std::int32_t exit_on_phase1;  // the cleanup loop stops once in phase 1
    std::int32_t refresh_values;  // kSpxRecompute: basic values stale
    std::int32_t refresh_hold;
    double opt_tol;
    double dual_tol_base;
    std::int64_t values_epoch;    // factorization count of the last basic values
    std::int64_t iterations;      // of the last run
    // Basis position whose row proved the last run infeasible (-1: none),
    // the first row a Farkas certificate is read from.
    std::int32_t infeasible_pos;
    std::int32_t nweights;        // row weights held for the head of the last run
    double* weights;
    // The last run's exact norms are owed (nweights 0 meanwhile): owed_head
    // is the head they belong to, whose factor the problem still holds.
    std::int32_t norms_owed;
    std::int32_t owed_rows;
    std::int32_t owed_cols;
    std::int32_t* owed_head;
    // The norms the last run stored with its final basis are that basis's
    // exact norms (solved for at its start, no pivot since); and a caller's
    // word that the norms stored with the basis now are exact, for the next
    // run that loads them. Any change of norms or basis clears both, and
    // the first holds only while the rows and columns are those it was
    // set for (exact_rows, exact_cols).
    std::int32_t norms_exact;
    std::int32_t stored_norms_exact;
    std::int32_t exact_rows;
    std::int32_t exact_cols;
    // The run record of the dual cleanup loop while one is set up.
    void* cleanup_run;
    // The factor serial the last completed run ended on (0: none, or a run
    // that failed since), and a caller's request that the next run start
    // from that run's head and, while the serial still matches, its factor.
    std::uint64_t kept_serial;
    std::int32_t kept_request;
    // The arrays of the last run made at such a request, for the next one
    // of the same size to take over (dual_state.cpp).
    void* kept_workspace;
};

// Creates the problem's dual state or resets it for a new run: 0 or 1001.
int dspx_init_state(zlmenv* env, zlmlp* lp);
// Tolerances and pricing mode of a run, from the parameters.
void dspx_set_limits(zlmenv* env, zlmlp* lp, std::int32_t pricing_mode);
void dspx_free_state(zlmenv* env, zlmlp* lp);
// For a caller that re-solves a problem after changing only bounds,
// right-hand sides or costs (a Benders block at a new master point): the
// next dual run starts from the head the last one ended on and keeps its
// factor when nothing has touched that since. Neither kind of change makes
// a basis factor wrong; only the basic values and duals move. A matrix
// change drops the dual state and the factor, and with them the request.
void dspx_request_kept_start(zlmlp* lp);
// For the same caller, before it asks for such a run: whether the head the
// last dual run ended optimal on is optimal again at the bounds as they are
// now, the data having changed since in column bounds only (costs, matrix
// and right-hand sides as the run left them; the caller vouches for that).
// Boxed nonbasic columns whose reduced costs point to their other bound go
// there; the basic values follow from one solve with the kept factor. When
// every basic value is within its bounds by feas_tol (in working units and
// in the problem's own), *optimal is 1 and the solution record, status and
// objective are as a run of no pivot would leave them, the head, factor
// and duals untouched. Otherwise *optimal is 0 and the problem is left to
// a run. With listed, the count matrix columns listed are the only ones
// whose bounds changed since the record was last made (by a run or this
// call) and only their steps are taken, else every nonbasic column is read
// afresh. work holds 2 m doubles. 0 or the factor's error.
int dspx_kept_reoptimize(zlmenv* env, zlmlp* lp, double feas_tol, double opt_tol, double* work, int* optimal,
                         const std::int32_t* listed = nullptr, std::int32_t count = 0);
// Frees the run arrays a dual state keeps for the next run.
void dspx_free_kept_workspace(zlmenv* env, dual_simplex_state* s);
void dspx_free_cleanup(zlmenv* env, zlmlp* lp);
void sift_free_state(zlmenv* env, zlmlp* lp);
void dnorms_invalidate(zlmlp* lp);
// Whether the dual norms stored with the problem's basis are the exact
// norms of that basis, as the last dual run left them.
bool dspx_stored_norms_exact(const zlmlp* lp);
// For a caller that has just copied in a basis with norms it knows to be
// that basis's exact norms (taken with it from an earlier run that left
// them exact): the next run that starts from them counts them as exact.
void dspx_vouch_stored_norms_exact(zlmlp* lp);
// Norms a run left owed to the problem: solved for now while the head and
// its factor are still those of the run's end, dropped otherwise.
int dspx_settle_owed_norms(zlmenv* env, zlmlp* lp);
// Marks the norms of the problem's head owed (after a run that left them so).
int dspx_owe_norms(zlmenv* env, zlmlp* lp);
void dspx_mark_costs_stale(zlmlp* lp);


// ---------------------------------------------------------------- column layout and stored basis

// The range or unit column carrying row i's bounds, or -1.
std::int32_t spx_row_column_find(const zlmlp* lp, std::int32_t row, detclock* clock);
// As spx_row_column_find, appending a unit column when the row has none;
// -1 for a row outside the problem.
std::int32_t spx_row_column_get(zlmlp* lp, std::int32_t row, detclock* clock);
std::int32_t spx_add_unit_column(zlmlp* lp, std::int32_t row);
// Drops the unit columns the simplex appended (ncols_cur = ncols_slk).
std::int32_t spx_drop_unit_columns(zlmlp* lp);
// The row of a range or unit column, -1 for a structural one.
std::int32_t spx_column_row(const zlmlp* lp, std::int32_t j);
// The view of column j: count entries at rows ind with values val.
void spx_get_column(const zlmlp* lp, std::int32_t j, spx_svec* view);

int spx_save_basis(zlmenv* env, zlmlp* lp, const double* dnorms);
int spx_save_simplex_basis(zlmenv* env, zlmlp* lp, const double* dnorms, int with_values);
int spx_save_dual_norms(zlmenv* env, zlmlp* lp, const double* norms);
int spx_save_unit_dual_norms(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- fixed columns

int spx_check_bounds(zlmenv* env, zlmlp* lp, std::int32_t* kind);
// For each column cols[t], its bounds gaps[t] apart (below the fixing gap),
// whether it is still wide enough to move a row, under its own entries or
// through another column of its rows: moves[t] = 1 keeps it in play as a
// boxed column instead of taking it out at its lower bound. One pass over
// the matrix judges them all.
void spx_narrow_moves_rows(zlmenv* env, const zlmlp* lp, std::int32_t count, const std::int32_t* cols,
                           const double* gaps, unsigned char* moves);
// The first matrix column whose bounds contradict each other, or -1; the
// warning a solve prints for it (none for node problems).
std::int32_t spx_first_contradictory(const zlmlp* lp);
void spx_warn_contradictory(zlmenv* env, zlmlp* lp, std::int32_t j);
int spx_remove_fixed_columns(zlmenv* env, zlmlp* lp, double* lower, double* upper, double* rhs,
                             double objoffset);
void spx_restore_fixed_columns(zlmlp* lp, int mode, detclock* clock);
// A run's set-up and close: the classification made afresh and the fixed
// columns taken out of the problem data (nothing on contradictory bounds,
// which the run proves infeasible), then put back exactly once. The put-back
// answers how many columns came back; they are the first entries of the
// work record's saved list, and the caller moves its own copies of their
// bounds and values back with them.
int spx_take_out_fixed_columns(zlmenv* env, zlmlp* lp);
std::int32_t spx_put_back_fixed_columns(zlmlp* lp, int mode, detclock* clock);
// The true bounds of matrix column j while it is taken out (unchanged
// otherwise): what the start basis chooses its status by. A pass over the
// columns in increasing order hands in a cursor (starting at 0) into the
// saved list, which then walks forward instead of searching it anew for
// each column.
void spx_true_fixed_bounds(const zlmlp* lp, std::int32_t j, double* lower, double* upper,
                           std::int32_t* cursor = nullptr);
// The objective of the fixed columns taken out at their values, in the
// problem's sense; 0 while none are out.
double spx_fixed_objective(const zlmlp* lp);

// ---------------------------------------------------------------- tolerance ladders

void spx_raise_pivot_threshold(double* t);
void spx_lower_tolerance(double* t);
void spx_raise_tolerance(double* t);
void spx_lower_tolerance_b(double* t);
// Folds a measured residual r (twice the largest error) into a tolerance:
// it never falls outside phase 1, grows at most tenfold per call, or
// straight to 1e-6 from below; in phase 1 the first measurement sets it.
void spx_widen_tolerance(double* tol, double r, bool phase1, std::int32_t* adjusted);
void spx_dual_residual(zlmlp* lp, double* tol, detclock* clock);
void spx_primal_residual(zlmlp* lp, double* tol, detclock* clock);

// ---------------------------------------------------------------- ratio-test costs

void spx_set_ratio_cost(zlmlp* lp, std::int32_t j);
void spx_fill_primal_costs(zlmlp* lp, detclock* clock);
void spx_fill_ratio_costs(zlmlp* lp, detclock* clock);
void spx_clear_special_flags(zlmlp* lp, detclock* clock);
void spx_compute_rc_column(const zlmlp* lp, std::int32_t j, double* out, const double* y,
                           detclock* clock);
// The cost array of the active primal record (devex, full, steepest edge).
double* spx_primal_cost_array(const zlmlp* lp);

// ---------------------------------------------------------------- primal pricing

int pricing_sections_create(zlmenv* env, zlmlp* lp);
int pricing_full_create(zlmenv* env, zlmlp* lp);
int pricing_devex_create(zlmenv* env, zlmlp* lp);
void pricing_sections_free(zlmenv* env, zlmlp* lp);
void pricing_full_free(zlmenv* env, zlmlp* lp);
void pricing_devex_free(zlmenv* env, zlmlp* lp);
void spx_reset_pse_weights(zlmlp* lp, detclock* clock);

void pspx_devex_select(zlmenv* env, pricing_devex* rec, zlmlp* lp, const std::int32_t* flags,
                       std::int32_t* out, double t);
void pspx_devex_tell(zlmenv* env, pricing_devex* rec, zlmlp* lp, std::int32_t k,
                     const std::int32_t* vars);
int pspx_devex_reprice(pricing_devex* rec, double* dj, zlmlp* lp, double* y, detclock* clock);
int pspx_devex_update(zlmenv* env, pricing_devex* rec, zlmlp* lp, std::int32_t r, std::int32_t f,
                      std::int32_t q, const spx_hvec* alpha, spx_svec** rho, spx_hvec** prow);
void pspx_full_select(zlmenv* env, pricing_full* rec, zlmlp* lp, const std::int32_t* flags,
                      std::int32_t* out, double t);
void pspx_full_tell(zlmenv* env, pricing_full* rec, zlmlp* lp, std::int32_t k,
                    const std::int32_t* vars);
int pspx_full_reprice(pricing_full* rec, double* dj, zlmlp* lp, double* y, detclock* clock);
void pspx_full_reset(pricing_full* rec);
std::int32_t pspx_partial_select(pricing_sections* rec, zlmlp* lp, std::int32_t* flags,
                                 std::int32_t* out, detclock* clock, double t);
double pspx_partial_chosen_value(const pricing_sections* rec);
int pspx_partial_reprice(pricing_sections* rec, zlmlp* lp, double* y, detclock* clock);
int pspx_partial_update(pricing_sections* rec, std::int32_t q, std::int32_t r, std::int32_t f,
                        spx_svec* cost_changes, zlmlp* lp, double step, double dq, double* y,
                        const spx_svec* rho, detclock* clock);
void pspx_partial_mark_stale(pricing_sections* rec);
void pspx_partial_mark_stale_b(pricing_sections* rec);
// The slot the sort of the n >= 1 keys puts first, or -1 when only the sort
// can say (the least key tied, or a NaN key).
std::int32_t pspx_kept_least(const double* key, std::int32_t n);
// pos takes the n slots in the order the sort of the keys gives them.
void pspx_kept_sort(const double* key, std::int32_t n, std::int32_t* pos);
// pos takes the n slots so that pos[f..n) holds exactly the slots the sort
// of the keys (none NaN) puts there; the order on each side is free.
void pspx_kept_split(const double* key, std::int32_t n, std::int32_t f, std::int32_t* pos);

// Steepest edge.
int pnorms_create(zlmenv* env, zlmlp* lp);
void pnorms_free(zlmenv* env, zlmlp* lp);
int pnorms_alloc_framework(zlmenv* env, zlmlp* lp);
void pnorms_init(zlmenv* env, zlmlp* lp, int* stop, int use_stored);
int pnorms_init_rowwise(zlmenv* env, zlmlp* lp, double* weights, int* stop);
// A pivot row the caller hands in (*prow) lists the columns its next
// pnorms_update_quotients starts with; the update reads the row's entries
// once and leaves them zero.
int pnorms_update(pnorm_set* rec, zlmlp* lp, std::int32_t r, std::int32_t leaving,
                  std::int32_t q, spx_hvec* alpha, spx_svec** rho, spx_hvec** prow,
                  detclock* clock);
// The weight update alone, once rho's pivot row and tau = B^-T alpha_q are at hand.
void pnorms_apply_update(pnorm_set* rec, zlmlp* lp, std::int32_t r, std::int32_t leaving,
                         std::int32_t q, spx_hvec* alpha, const spx_hvec* prow,
                         const double* tau, detclock* clock);
void pnorms_select(zlmenv* env, pnorm_set* rec, zlmlp* lp, const std::int32_t* excluded,
                   std::int32_t* out, double x);
void pnorms_mark_stale(pnorm_set* rec);
void pnorms_update_quotients(zlmenv* env, pnorm_set* rec, zlmlp* lp, std::int32_t count,
                             const std::int32_t* changed);
int pnorms_reprice(pnorm_set* rec, double* dj, zlmlp* lp, double* y, detclock* clock);
int spx_killpnorms(zlmenv* env, zlmlp* lp);

// Dispatch.
// Creates the record of the state's pricing mode (-1 and 0 partial, 1
// devex, 2 and 3 steepest edge, 4 full); 1257 for any other mode.
int pspx_create_pricing(zlmenv* env, zlmlp* lp);
int pspx_select_entering(zlmenv* env, primal_simplex_state* s, zlmlp* lp, std::int32_t* out);
void pspx_pricing_tell(zlmenv* env, primal_simplex_state* s, zlmlp* lp, std::int32_t count,
                       const std::int32_t* vars);
void pspx_pricing_reset(primal_simplex_state* s);
int pspx_pricing_after_pivot(zlmenv* env, primal_simplex_state* s, zlmlp* lp, std::int32_t r,
                             std::int32_t f, std::int32_t q, spx_hvec* alpha, spx_svec** rho,
                             spx_hvec** prow);
int spx_recompute_reduced_costs(zlmlp* lp, double* dj, double* y, detclock* clock);
void spx_status_after_bound_change(struct lp_solution* s, std::int32_t j, double lower,
                                   double upper);
int spx_recompute_basic_values(zlmlp* lp, double* dest, detclock* clock);
int dspx_select_leaving(zlmenv* env, dual_simplex_state* s, zlmlp* lp, std::int32_t* pos,
                        std::int32_t* second);
void dspx_pricing_tell_positions(zlmenv* env, dual_simplex_state* s, zlmlp* lp, std::int32_t count,
                                 const std::int32_t* positions);
void dspx_pricing_refresh(dual_simplex_state* s, int value);
void dspx_candlist_refresh(zlmenv* env, dual_simplex_state* s, zlmlp* lp, std::int32_t count,
                           const std::int32_t* vars);

// Dual pricing records.
int dspx_full_pricing_create(zlmenv* env, zlmlp* lp);
void dspx_full_pricing_free(zlmenv* env, zlmlp* lp);
int dnorms_create(zlmenv* env, zlmlp* lp);
int dnorms_create_keep_rowmat(zlmenv* env, zlmlp* lp);
void dnorms_free(zlmenv* env, zlmlp* lp);
void dnorms_init(zlmenv* env, zlmlp* lp, int* stop, int use_stored);
void dnorms_init_full(zlmenv* env, zlmlp* lp, double* weights, int* stop);
int spx_killdnorms(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
