// Presolve, postsolve and scaling: the face of the presolve area to the rest
// of the library.
//
// A presolve works on one presolve_state hung on its problem: a working copy
// of the problem by columns and by rows, the row activity bounds kept in step
// with every bound change, the work queues of the rows and columns whose
// neighbourhood changed, and the postsolve stack from which the unreduced
// solution is rebuilt.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/clock.hpp"
#include "runtime/limits.hpp"
#include "runtime/locks.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct lp_data;
struct detclock;
struct thr_task;

// Keep-in-step modes of a presolved copy (the state's keep_mode).
inline constexpr std::int32_t kInStepOff = 0;
inline constexpr std::int32_t kInStepOn = 1;
inline constexpr std::int32_t kInStepMirroring = 2;

// Removal statuses of col_map.
inline constexpr std::int32_t kColAtLower = -1;
inline constexpr std::int32_t kColAtUpper = -2;
inline constexpr std::int32_t kColByRecord = -3;
inline constexpr std::int32_t kColSubstituted = -4;
inline constexpr std::int32_t kColDualReduced = -5;
inline constexpr std::int32_t kColRemovedAtLower = -6;
inline constexpr std::int32_t kColRemovedAtUpper = -7;
inline constexpr std::int32_t kColIneqSubstituted = -8;

// Thresholds shared by every pass: entries at or below kPreZero are no
// entries; bounds at or beyond kPreInf are infinite; derived bounds at or
// beyond kPreHuge are applied only when forced.
inline constexpr double kPreZero = 1e-13;
inline constexpr double kPreInf = 1e20;
inline constexpr double kPreHuge = 1e10;
// Outward factors of the activity bounds: 1 + 2^-52 and 1 - 3 * 2^-53.
inline constexpr double kPreUp = 0x1.0000000000001p+0;
inline constexpr double kPreDown = 0x1.ffffffffffffdp-1;

// col_aux flag bits: one group of three bits per kind of outside tie.
inline constexpr std::int32_t kAuxProtected = 0x7;
inline constexpr std::int32_t kAuxQuadObj = 0x38;
inline constexpr std::int32_t kAuxQuadCon = 0x1c0;
inline constexpr std::int32_t kAuxSos = 0xe00;
inline constexpr std::int32_t kAuxIndicator = 0x7000;
inline constexpr std::int32_t kAuxNoIncrease = 0x12492;
inline constexpr std::int32_t kAuxNoDecrease = 0x24924;

// One recorded reduction, in two shapes. A substitution record (the only
// shape of the short records handed out in MIP mode) gives a column's value
// from a constant and other columns; a reduction record (long records only)
// holds a kind 1 to 42 with three values. Both shapes keep next and the
// payload pointers in the same fields, so a record can be taken and given
// its payload before its caller picks the shape; each record is written and
// read in one shape only.
struct postsolve_record {
    union {
        std::int32_t kind;   // reduction: 1 to 42
        std::int32_t col;    // substitution: the column whose value it gives
    };
    union {
        std::int32_t index;   // reduction: column, or a row (some kinds ~row)
        std::int32_t nterms;  // substitution: -1 plain fixing, else entries
    };
    union {
        double a;       // reduction
        double value;   // substitution: the constant
    };
    postsolve_record* next;  // the record pushed before it
    std::int32_t* ind;       // payload indices
    double* val;             // payload values
    // The long records only.
    std::int32_t count;
    double b;
    double c;
};

// The value a lifting record gives its column at x: x_a^2 / x_b, x_a^2
// without a divisor, 1 / x_b without a dividend, and 0 where the divisor
// is 0 (a column that stands for a quotient over a zero head is unused).
inline double pre_lift_link_value(const postsolve_record* r, const double* x) {
    const double f = r->ind[1] < 0 ? 1.0 : x[r->ind[1]] * x[r->ind[1]];
    if (r->ind[2] < 0) return f;
    const double g = x[r->ind[2]];
    return g == 0.0 ? 0.0 : f / g;
}

// Kinds of the reduction records: the numbering replay reads them by.
enum postsolve_kind : std::int32_t {
    kPsDualFixDown = 1,          // column removed downward with its rows
    kPsDualFixUp = 2,            // column removed upward with its rows
    kPsFixedColumn = 3,          // bounds equal; b is the value
    kPsFixAtLower = 4,           // b is the value
    kPsFixAtUpper = 5,           // c is the value
    kPsRowSingletonLower = 6,    // a row singleton raised a lower bound
    kPsRowSingletonUpper = 7,    // a row singleton lowered an upper bound
    kPsRowSingletonFixed = 8,    // an equality singleton fixed the column
    kPsForcingRowMin = 9,        // forcing row at its minimum activity
    kPsForcingRowMax = 10,       // forcing row at its maximum activity
    kPsFreeColumnSingleton = 11, // free column singleton substituted out
    kPsFixAtZero = 12,
    kPsSlackSingletonLower = 13,
    kPsSlackSingletonUpper = 14,
    kPsAggregated = 15,          // substituted through an equality row
    kPsTwoEntryLower = 16,       // bounds moved onto the kept column
    kPsTwoEntryBoth = 17,
    kPsTwoEntryUpper = 18,
    kPsDuplicateFreeMerge = 19,
    kPsSingletonDualBound = 20,
    kPsDuplicateSplitMerge = 21,
    kPsParallelRows = 22,
    kPsQuadraticFix = 23,        // fixed at its separable stationary point
    kPsQColumn = 24,             // the Q column of a removed column
    kPsRangeColumn = 25,
    kPsQcShift = 26,
    kPsAggregatedIneq = 27,      // substituted through an inequality row
    kPsReserved = 28,            // replayed, never pushed here
    kPsQcFixedColumn = 30,       // a column fixed inside a quadratic constraint
    kPsForcingRowQc = 31,
    kPsKindLast = 42,
    // Row r rewritten as r + m * (equality row l): index r, count 1,
    // payload [l] / [m]. Only the duals move: l takes m times r's dual.
    kPsRowCombination = 43
};

// A substitution record with this term count is a plain fixing.
inline constexpr std::int32_t kSubstFixing = -1;
// Special forms of a substitution payload, told by its first index.
inline constexpr std::int32_t kSubstDualUp = -1;
inline constexpr std::int32_t kSubstDualDown = -2;
inline constexpr std::int32_t kSubstDuplicateSplit = -3;
inline constexpr std::int32_t kSubstDuplicateFree = -4;
inline constexpr std::int32_t kSubstRangeColumn = -5;
inline constexpr std::int32_t kSubstProductLink = -6;
inline constexpr std::int32_t kSubstUnitLink = -7;
// A lifting column of a cone row is a unit link: x_a^2 / x_b, with -1
// for a missing factor (x_a^2 alone, or 1 / x_b).
inline constexpr std::int32_t kSubstLiftLink = kSubstUnitLink;

// Bytes of a short (substitution-only) and of a long record slot.
inline constexpr std::uint64_t kShortRecordBytes = __builtin_offsetof(postsolve_record, count);
inline constexpr std::uint64_t kLongRecordBytes = sizeof(postsolve_record);

// The chunk pool records and payloads are carved from.
struct postsolve_pool {
    std::int32_t recs_per_chunk;
    std::int64_t dbls_per_chunk;
    std::int64_t ints_per_chunk;
    std::int32_t recs_used;
    std::int64_t dbls_used;
    std::int64_t ints_used;
    char* rec_chunk;
    double* dbl_chunk;
    std::int32_t* int_chunk;
};

// Every chunk of the pool, freed with the state.
struct pool_chunk_node {
    void* chunk;
    pool_chunk_node* next;
};

// Threads lent to the parallel tasks run inside presolve.
struct presolve_threads {
    std::int32_t pool_threads;
    std::int32_t pool_depth;
    std::int32_t pool_busy;
    thr_task* pool_tasks;
    detclock** pool_monitors;
    limit_frame* pool_limits;
    thr_mutex_cond sync;
};

struct sos_data;
struct ind_table;
struct qc_presolve_info;
struct mpre_hash_table;
struct var_link_forest;
struct value_lattice;

struct presolve_state {
    std::int32_t method;
    std::int32_t on_working_copy;
    clk_timer timer;
    std::int32_t p_preind;
    std::int32_t p_prepass;
    std::int32_t p_reduce;
    std::int32_t p_prelinear;
    std::int32_t keep_mode;  // kInStepOff, kInStepOn, kInStepMirroring
    std::int32_t node_kind;
    std::int32_t sw_1092, sw_1059, sw_1069, sw_1060, sw_1061, sw_1094, sw_1070, sw_1072, sw_1071,
        sw_1091;
    std::int32_t mip_sw_2180;
    std::int32_t sw_1100;
    std::int32_t range_sw_1079;
    double tol_1055, tol_2096, tol_2097, tol_1095;
    std::int32_t p_aggind;
    std::int32_t p_depind;
    std::int32_t dual_mode;
    std::int32_t p_predual;
    std::int32_t p_coeredind;
    std::int32_t mip_sw_1042;
    std::int32_t p_bndstrenind;
    std::int32_t p_symmetry;
    std::int64_t p_aggfill;
    std::int32_t caller_mode;
    std::int32_t p_qpmakepsd;
    std::int32_t p_qtolin;
    double bar_3031;
    std::int32_t rows_removed;
    std::int32_t rows_added;
    std::int32_t cols_removed;
    std::int32_t cols_added;
    std::int64_t coefs_changed;
    std::int32_t ind_removed;
    std::int32_t sos_removed;
    std::int32_t qc_removed;
    std::int64_t substitutions;
    std::int64_t bound_changes;
    std::int64_t cols_to_binary;
    std::int32_t pass_limit;
    std::int32_t restart_count;
    zlmlp* reduced_lp;
    // Names the reduced problem apart from every other one this process
    // made (0 before the first): a later reduced problem may be allocated
    // where a freed one lay, so its address does not tell them apart.
    std::uint64_t reduced_serial;
    std::int32_t reform_flags;
    double obj_offset;
    double obj_sense;
    std::int64_t* col_beg;
    std::int32_t* col_cnt;
    std::int32_t* row_ind;
    double* mat_val;
    double* lb;
    double* ub;
    const double* orig_lb;
    const double* orig_ub;
    double* rhs;
    double* obj;
    // A bound on each cost's rounding error from the reductions that moved
    // cost onto it (0 for a cost as the user gave it); may be absent. A
    // substitution through a tiny entry multiplies what the cost of the
    // substituted column carried, and a verdict that reads a cost
    // difference must not rest on less than this.
    double* obj_err;
    std::int64_t q_nnz;
    std::int64_t* q_beg;
    std::int32_t* q_cnt;
    std::int32_t* q_ind;
    double* q_val;
    double* q_diag;
    std::int32_t p_opttarget;
    std::int32_t qp_use_factor;
    std::int32_t qp_use_ldl;
    std::int32_t qp_lin_binary;
    std::int32_t qp_sw_1126;
    std::int32_t qp_sw_1125;
    std::int32_t qp_strict;
    std::int32_t qp_convex;
    char* sense;
    char* ctype;
    char** col_names;
    char* col_name_buf;
    std::int64_t col_name_buf_size;
    char** row_names;
    char* row_name_buf;
    std::int64_t row_name_buf_size;
    std::int32_t* row_map;
    std::int32_t* col_map;
    std::int32_t sos_count;
    std::int32_t* sos_info;
    postsolve_record* subst_list;
    postsolve_record* reduction_list;
    double* growth_weight;
    std::int32_t crush_rows;
    std::int32_t crush_cols;
    void* crush_work[5];
    std::int32_t n_threads;
    void** thread_buf_a;
    void** thread_buf_b;
    std::int32_t orig_rows;
    std::int32_t orig_cols_total;
    std::int32_t orig_cols;
    std::int32_t user_cols;
    std::int32_t n_qconstr;
    std::int32_t has_q_cols;
    std::int32_t setup_cols;
    std::int64_t orig_nnz;
    std::int32_t row_cap;
    std::int32_t col_cap;
    std::int64_t nz_cap;
    std::int32_t is_mip;
    double feas_tol;
    double int_tol;
    double opt_tol;
    double bndstr_tol;
    std::int32_t tail_count;
    std::int32_t range_pair_count;
    std::int32_t* range_keep_rows;
    std::int32_t* range_drop_rows;
    double* range_ratios;
    var_link_forest* link_forest;
    mpre_hash_table* mip_hash;
    value_lattice* col_lattice;
    std::int64_t* col_end;
    std::int64_t* row_beg;
    std::int64_t* row_end;
    std::int32_t* rw_col_ind;
    double* rw_val;
    std::int32_t* row_len;
    std::int32_t* col_len;
    double* act_max;
    std::int32_t* act_max_inf;
    double* act_min;
    std::int32_t* act_min_inf;
    std::int32_t* row_int_cnt;
    double* dual_lb;
    double* dual_ub;
    std::uint8_t* bndstr_marks;
    std::int32_t* col_aux;
    double* ref_point;
    postsolve_pool* pool;
    pool_chunk_node* chunk_list;
    qc_presolve_info* qc_info;
    std::int32_t* qc_map;
    sos_data* sos_copy;
    ind_table* ind_info;
    // Work queues (only while queue_mode is nonzero).
    std::int32_t queue_mode;  // 0 off, 1 inner rounds, 2 outer passes
    std::int32_t col_round_start;
    std::int32_t col_round_count;
    std::int32_t row_round_start;
    std::int32_t row_round_count;
    std::int32_t col_pend_start;
    std::int32_t col_pend_count;
    std::int32_t row_pend_start;
    std::int32_t row_pend_count;
    std::uint8_t* col_round_mark;
    std::uint8_t* row_round_mark;
    std::uint8_t* col_pend_mark;
    std::uint8_t* row_pend_mark;
    std::int32_t* col_round_list;
    std::int32_t* row_round_list;
    std::int32_t* col_pend_list;
    std::int32_t* row_pend_list;
    std::int32_t* queue_scratch;
    // Each state has a thread record of its own, even without threads: a
    // shared empty record would be written by every presolve at once.
    presolve_threads* thread_pool;
    presolve_threads no_threads;
    std::int32_t* benders_part;
    std::int32_t benders_count;
    std::int32_t duals_unavailable;
    std::int32_t qcp_duals;
    // 1 when the objective's quadratic part became a cone (the last cone,
    // numbered n_qconstr): its dual vector rides behind the constraints'.
    std::int32_t qc_objective_cone;
    std::uint64_t skip_word[3];
    // Kept in step by the modification functions: the room of the maps and
    // the unreduced columns and rows they cover.
    std::int32_t row_map_space;
    std::int32_t col_map_space;
    std::int32_t nrows_known;
    std::int32_t ncols_known;
    // Row passes of the MIP presolve: set when a coefficient change left a
    // long column of the column-wise copy behind, to be rebuilt once.
    std::int32_t mpre_cols_stale;
    // Nested presolves folded into this state (root restarts).
    std::int32_t nested_folds;
};

// One reformulated constraint hung on a problem, freed through its own
// operation.
struct gc_reform_node;
struct gc_reform_ops {
    void (*free_data)(zlmenv* env, void* data);
    // x holds one value per column of the linearised problem: extend fills
    // the columns this node added (flags may be NULL), restore the result
    // column it stands for. Either may be NULL.
    int (*extend)(zlmenv* env, void* data, double* x, std::int32_t* flags);
    int (*restore)(zlmenv* env, void* data, double* x);
};
struct gc_reform_node {
    gc_reform_node* next;
    void* data;
    const gc_reform_ops* ops;
    gc_reform_node* prev;
};

// ---------------------------------------------------------------- state and records

// Frees the presolved copy (nothing while a change is mirrored into it);
// the problem keeps the larger of its own and the copy's file multipliers.
void pre_free_state(zlmenv* env, zlmlp* lp);
// A fresh serial for a reduced problem (see presolve_state::reduced_serial).
std::uint64_t pre_next_reduced_serial();
void pre_free_hook_list(zlmenv* env, zlmlp* lp);

// Starts the chunk pool of a state: sizes from the unreduced counts and
// hidden parameter 1045, and the first chunks. 0 or 1001 (no pool record);
// a missing first chunk only makes the first push fail.
int pre_pool_start(zlmenv* env, presolve_state* ps, std::int64_t rows_cols, std::int64_t nnz);

// Frees what the crush and uncrush functions cache in the state (status
// and reduced-to-original maps, fixed values, record lists, every slot's
// scratch); the next use builds it again for the state as it is then.
void pre_drop_crush_caches(zlmenv* env, presolve_state* ps);

// One record from the pool with room for n payload entries; NULL when out
// of memory.
postsolve_record* pre_push_postsolve(zlmenv* env, presolve_state* ps, std::int64_t n);
int pre_fix_column(zlmenv* env, presolve_state* ps, std::int32_t j, double x);
int pre_push_removed_column(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t kind,
                            std::int32_t n, const std::int32_t* crossing_len, double a, double b,
                            double c, const std::int64_t* starts, const std::int64_t* ends,
                            const std::int32_t* indices, const double* values, std::int32_t side);
int pre_push_qp_fix(zlmenv* env, presolve_state* ps, std::int32_t j, double x, double d);

// ---------------------------------------------------------------- bounds and fixing

int pre_tighten_column_bounds(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t r,
                              std::int32_t force, std::int64_t* changes, double new_lb,
                              double new_ub);
int pre_fix_column_at_bound(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t mode);

// ---------------------------------------------------------------- work queues and checks

// Queues one index in the current queue mode (nothing while it is 0).
void pre_queue_col(presolve_state* ps, std::int32_t j);
void pre_queue_row(presolve_state* ps, std::int32_t i);
void pre_queue_neighbors(presolve_state* ps, std::int32_t index, std::int32_t is_column,
                         std::int32_t skip_self, detclock* counter);
// Enters queue mode when hidden parameter 1104 is on and the copy has at
// least 10 rows and 10 columns: 0, or 1001 with the queues off.
int pre_start_queues(zlmenv* env, presolve_state* ps);
int pre_refresh_queues(zlmenv* env, presolve_state* ps);
void pre_free_queues(zlmenv* env, presolve_state* ps);
void pre_compute_activity_bounds(presolve_state* ps, detclock* counter);
void pre_transpose_active(std::int32_t m, std::int32_t n, const std::int32_t* row_len,
                          const std::int64_t* col_start, const std::int64_t* col_end,
                          const std::int32_t* row_ind, double threshold, const double* values,
                          std::int64_t* out_start, std::int64_t* out_end, std::int32_t* out_ind,
                          double* out_val, detclock* counter);
int pre_check_columns(zlmenv* env, presolve_state* ps);
int pre_check_column(zlmenv* env, presolve_state* ps, std::int32_t len, std::int32_t j, double l,
                     double u, double c);
int pre_check_rows(zlmenv* env, zlmlp* lp);
int pre_check_row(zlmenv* env, zlmlp* lp, const char* sense, const double* rhs, std::int32_t i,
                  std::int32_t len, double tol);

// ---------------------------------------------------------------- rows and round ends

int pre_remove_row(zlmenv* env, presolve_state* ps, const std::int64_t* row_beg,
                   const std::int64_t* row_end, const std::int32_t* rw_col_ind,
                   std::int32_t* row_len, std::int32_t* col_len, std::int32_t row,
                   std::int32_t check_columns, std::int32_t update_columns);
int pre_end_inner_round(zlmenv* env, presolve_state* ps);
int pre_end_outer_pass(zlmenv* env, presolve_state* ps);
void pre_select_singleton_cols(presolve_state* ps, std::int32_t* use_list, std::int32_t* count,
                               detclock* counter);
void pre_select_bound_cols(presolve_state* ps, std::int32_t with_queued_cols,
                           std::int32_t* use_list, std::int32_t* count, detclock* counter);

// ---------------------------------------------------------------- loading

// Copies of the special ordered sets and the indicator table, and the flag
// bits of the columns they tie (s structural columns); nothing without flags.
int pre_load_ties(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t s, detclock* counter);
int pre_load_copy(zlmenv* env, zlmlp* lp, presolve_state* ps, lp_data* d, std::int32_t m,
                  std::int32_t n, std::int32_t presolved_at_setup, const double* lb_copy,
                  const double* ub_copy, void** qc_record);
// The internal entry that drives loading until the presolve driver exists:
// builds a state on the problem with room for extra rows, columns and
// nonzeros, loads the copy and computes the activity bounds. 0 with the
// state attached at lp->presolve, or the first error with no state left.
int pre_prepare_copy(zlmenv* env, zlmlp* lp, std::int32_t extra_rows, std::int32_t extra_cols,
                     std::int64_t extra_nz);
// The same, with the basic presolve run first when basic is nonzero: its
// tightened bounds (kept for a MIP) and its redundant rows, which the copy
// leaves out. q_rewrite says how set-up decided to rewrite Q (1 through its
// Cholesky factor, 2 through its LDL' factor, 0 not at all): the loader
// reserves the room of that rewriting behind each column. qc_record is the
// quadratic constraints' record of set-up (taken over and freed by the
// load when given): the state gets its cone record and the load rewrites
// the constraints into the reserved room. lb_copy and ub_copy, when both
// are given, are the column bounds the copy starts from in place of the
// problem's (the bounds set-up's propagation found, which the quadratic
// constraints' record already relies on).
int pre_prepare_copy_basic(zlmenv* env, zlmlp* lp, std::int32_t extra_rows, std::int32_t extra_cols,
                           std::int64_t extra_nz, int basic, int q_rewrite = 0, void** qc_record = nullptr,
                           const double* lb_copy = nullptr, const double* ub_copy = nullptr);

// ---------------------------------------------------------------- thread tasks

// Gives the state its thread record: n >= 2 threads with their monitors, or
// its own empty record. 0, 1001 or 1809; a missing monitor leaves the empty
// record.
int pre_threads_create(zlmenv* env, presolve_state* ps, std::int32_t n);
int pre_thread_task_begin(zlmenv* env, presolve_threads* pool, thr_task_fn fn, void* first,
                          std::int64_t stride, std::int32_t max_threads);
void pre_thread_task_end(zlmenv* env, presolve_threads* pool);

// Work units charged where no fixed rate is prescribed elsewhere, kept the
// same in every routine: queueing 3 per entry visited; starting the queues
// 2 and refreshing them 3 per row and column; the fixed-width test of the
// column check 2 per entry; the row pass 2 per listed row and 3 per entry of
// a removed row; the transpose 2 per row, 3 per entry and 1 per column;
// loading 4 per row and 6 per column for sides, bounds and types, 3 per
// entry and 4 per column for the matrix, 1 per name and per 8 name bytes,
// 3 per Q entry; the value lattice 2 and the rounding of integer bounds 3
// per column; the copy of the special ordered sets 2 per member and 1 per
// set, the marks of their members 4 per member and 4 per set; the column-link forest 1 per column
// made a root; the quadratic-constraint flags 2 per column.
//
// Whether presolve messages are printed for this state (hidden 1043 on and
// the problem its own base problem).
bool pre_messages_on(const zlmenv* env, const presolve_state* ps);
detclock* pre_counter(const zlmenv* env);

// Moves t = a_k * r off the cost of column k, where r is known only to
// within r_err, and grows k's cost-error bound by what that and the
// subtraction's own rounding may add.
// t is passed as the caller computes it, so that the cost itself comes out
// as it always did.
inline void pre_shift_cost_by(presolve_state* ps, std::int32_t k, double t, double a_k, double r_err) {
    if (ps->obj_err != nullptr)
        ps->obj_err[k] += std::fabs(a_k) * r_err + 0x1p-52 * (std::fabs(ps->obj[k]) + 2 * std::fabs(t));
    ps->obj[k] -= t;
}
inline void pre_shift_cost(presolve_state* ps, std::int32_t k, double a_k, double r, double r_err) {
    pre_shift_cost_by(ps, k, a_k * r, a_k, r_err);
}

// The error bound of obj[j] / a.
inline double pre_cost_ratio_error(const presolve_state* ps, std::int32_t j, double a) {
    const double e = ps->obj_err != nullptr ? ps->obj_err[j] : 0.0;
    return (e + 0x1p-52 * std::fabs(ps->obj[j])) / std::fabs(a);
}

// The error bound of column j's cost (0 where no bound is kept).
inline double pre_cost_error(const presolve_state* ps, std::int32_t j) {
    return ps->obj_err != nullptr ? ps->obj_err[j] : 0.0;
}

// What a test at the optimality tolerance adds for a cost error bound e:
// a bound below 1e-3 of the tolerance is the rounding every shifted cost
// carries, which the tolerance already allows, and adds nothing, so that
// the reductions of well-conditioned models stay exactly as they were.
inline double pre_cost_noise(const presolve_state* ps, double e) {
    return e > 1e-3 * ps->opt_tol ? e : 0.0;
}

// Scale factors: drop them (the problem counts as unscaled afterwards).
void scale_drop_factors(zlmenv* env, zlmlp* lp);
int scale_has_owned_factors(const zlmlp* lp);

// Maps a primal (column) or dual (row) vector of the problem onto its
// presolved problem; 1103 without one.
int post_crush_x(zlmenv* env, zlmlp* lp, const double* x, double* out);
// The same for a MIP with quadratic rows: the columns their reformulation
// added, which no record of the caller's columns gives, are left NaN in
// out, for the caller to fill in and to check on the presolved problem's
// rows and quadratic rows before it trusts the point.
int post_crush_x_quadratic_rows(zlmenv* env, zlmlp* lp, const double* x, double* out);
int post_crush_pi(zlmenv* env, zlmlp* lp, const double* pi, double* out);

// Stores the MIP status of a finished optimization for a presolve outcome
// or a paired limit status (1101, 1117, 1118, 106, 108, ...) and returns 0;
// any other code comes back unchanged.
int pre_mip_final_status(zlmenv* env, zlmlp* lp, int status);

}  // namespace zelmo
