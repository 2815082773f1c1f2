// The problem object: the face of the problem data model to the rest of the
// library. A problem (zlmlp) holds its data record (lp_data: rows, columns,
// the column-wise matrix with room to grow, bounds, senses, range values,
// names, column types, scale factors) and every record derived from the data
// (basis, solution, factorization, simplex states, presolved copy, MIP, QP,
// Benders, conflict and pool extensions). Every change goes through a change
// code (chg_notify), and additions may wait in the pending-change cache
// (chg_cache) until the next query flushes them (chg_flush).
#pragma once

#include <cstdint>

#include "problem/names.hpp"
#include "simplex/spx_vectors.hpp"

namespace zelmo {

struct zlmenv;
struct mem_allocator;
struct detclock;

// Records of other areas that a problem owns.
struct lu_factor;
struct primal_simplex_state;
struct dual_simplex_state;
struct rowwise_matrix;
struct sifting_state;
struct presolve_state;
struct gc_reform_node;
struct barrier_work;
struct q_objective;
struct qp_kkt_info;
struct obj_scale_record;
struct qpspx_state;
struct qconstr_set;
struct conflict_record;
struct benders_record;
struct miqp_side_record;
struct anno_vector;
struct mip_ext;
struct mip_search_stats_list;
struct mip_lock_set;
struct mip_rows;
struct sos_data;
struct gc_store;
struct ind_table;
struct pool_filter_set;
struct solution_pool;
struct chg_cache;

// Problem types.
enum lp_probtype : std::int32_t {
    kProbLp = 0,
    kProbMilp = 1,
    kProbFixedMilp = 3,
    kProbNodeLp = 4,
    kProbQp = 5,
    kProbMiqp = 7,
    kProbFixedMiqp = 8,
    kProbNodeQp = 9,
    kProbQcp = 10,
    kProbMiqcp = 11,
    kProbNodeQcp = 12,
    kProbFixedMiqcp = 13
};

// Methods that filled a solution record (the algorithm codes).
inline constexpr std::int32_t kAlgNone = -1;
inline constexpr std::int32_t kAlgPrimal = 1;
inline constexpr std::int32_t kAlgDual = 2;
inline constexpr std::int32_t kAlgBarrier = 4;
inline constexpr std::int32_t kAlgPivotIn = 8;
inline constexpr std::int32_t kAlgPivot = 10;
inline constexpr std::int32_t kAlgFeasopt = 11;
inline constexpr std::int32_t kAlgMip = 12;
inline constexpr std::int32_t kAlgBenders = 13;
inline constexpr std::int32_t kAlgRobust = 14;

// Bounds of this magnitude and above count as infinite; stored bounds are
// clamped to it.
inline constexpr double kInfBound = 1e20;
// Start statuses of a basis.
inline constexpr std::int32_t kAtLower = 0;
inline constexpr std::int32_t kBasic = 1;
inline constexpr std::int32_t kAtUpper = 2;
inline constexpr std::int32_t kFreeSuper = 3;
// Internal codes without a row in the error table.
inline constexpr int kErrCapacityTooSmall = 9021;
inline constexpr int kErrRangeColumnsDontFit = 9023;
inline constexpr int kErrNoSourceBasis = 9007;
inline constexpr int kErrBasisDimensions = 9008;

struct lp_data {
    char* name;
    std::int32_t nrows;
    std::int32_t ncols;
    std::int32_t rowcap;
    std::int32_t colcap;
    std::int64_t nzcap;
    std::int64_t rownamesz;
    std::int64_t colnamesz;
    std::int32_t objsense;
    double* obj;
    double* rhs;
    char* sense;
    char* objname;
    char** rowname;
    char** colname;
    char* rownamestore;
    char* colnamestore;
    std::int64_t* matbeg;
    std::int32_t* matcnt;
    std::int32_t* matind;
    double* matval;
    double* lb;
    double* ub;
    double* rngval;
    char* ctype;
    mip_rows* usercuts;
    mip_rows* lazycons;
    sos_data* sos;
    gc_store* gencons;
    ind_table* indicators;
    std::int32_t ncols_rng;
    std::int32_t ncols_slk;
    std::int32_t ncols_cur;
    std::int32_t ncols_dropped;
    std::int32_t slacks_valid;
    std::int32_t nint;
    std::int32_t pm1_class;
    std::int32_t colname_next;
    std::int32_t rowname_next;
    std::int64_t* colend;
    double* alt_lb;
    double* alt_ub;
    std::int32_t* slack_rows;
    double* slack_sign;
    std::int32_t scale_mode;
    double* rowscale;
    double* colscale;
    double* rowscale_store;
    double* colscale_store;
    double rfilemul;
    double cfilemul;
    double objoffset;
    std::int64_t eta_hint;
    std::int64_t lu_hint;
    std::int32_t tol_adapt;
    double tol_b_param;
    double tol_a_param;
    double tol_b;
    double tol_a;
    chg_cache* cache;
};

// Starting basis, start values and pricing norms (arrays sized by the
// capacities, not the counts).
struct lp_basis {
    std::int32_t* cstat;
    std::int32_t* rstat;
    double* xstart;
    double* sstart;
    double* djstart;
    double* pistart;
    std::int32_t start_aux;
    void* start_extra1;
    void* start_extra2;
    void* start_extra3;
    double* pnorm;
    double* pnorm_row;
    std::int32_t npnorm;
    double* dnorm;
    std::int32_t* dnorm_head;
    std::int32_t ndnorm;
};

// Result of the last solve, laid out for the method that filled it.
struct lp_solution {
    void* block;
    std::int32_t current;
    std::int32_t exists;
    std::int32_t aux_flag;
    std::int32_t method;
    std::int32_t pfeas;
    std::int32_t dfeas;
    std::int64_t counters[10];
    std::int32_t sol_mark;
    double sol_values[4];
    std::int64_t sol_value_count;
    std::int32_t* vstat;
    double* x;
    double* slack;
    double* pi;
    double* dj;
    std::int32_t* head;
    double* row_work_a;
    double* xbasic;
    double* row_work_b;
    double* row_work_c;
    std::int32_t sol_int;
    double* ray;
    std::int64_t reserved[3];
    candidate_list psuper;
    candidate_list dsuper;
    spx_svec* pieces;
    std::int32_t npieces;
    // Column values and slacks an LP optimizer left in the caller's terms
    // (x and slack point into it when set); freed with the record.
    double* values;
    // Sum of the primal infeasibilities of the basic solution in the
    // problem's own units, left by the closing step of a basis operation.
    double pinfeas_sum;
    // How far the last step of a normal-equations barrier solve moved each
    // complementary pair relative to where it stood (avail 1 once filled):
    // per column its lower and its upper pair, per row its slack pair;
    // -1 where a column lacks that bound or a row is an equation. Laid out
    // in the barrier record's block, NULL for every other method.
    std::int32_t bar_ratio_avail;
    double* bar_ratio_lower;
    double* bar_ratio_upper;
    double* bar_ratio_rows;
};

// Tolerances and work arrays that survive between simplex calls.
struct spx_work {
    std::int32_t work_dim;
    std::int32_t* col_work;
    std::int32_t start_ready;
    std::int64_t count_a;
    std::int32_t count_b;
    double* row_work;
    // Fixed columns taken out of the simplex (count_d of them; aux_ready
    // says the list is valid): their bounds and the right-hand side before
    // the shift, and the objective with their contribution.
    std::int32_t fix_capacity;
    std::int32_t* fix_cols;
    double* fix_lb;
    double* fix_ub;
    double* fix_rhs;
    double obj_correction;
    // 1 while the problem data itself holds the shifted form, between a
    // run's or a basis operation's set-up and its close: the data must be
    // put back exactly once.
    std::int32_t fix_out;
    // Run settings loaded by the primal settings.
    std::int64_t itlim;
    std::int32_t batch_size;
    std::int32_t sing_allowed;
    double time_limit;
    double sing_tol;
    double obj_limit;
    std::int64_t prep_a;
    std::int32_t prep_b;
    std::int64_t prep_c;
    std::int64_t prep_d;
    std::int32_t prep_e;
    std::int32_t prep_f;
    std::int32_t aux_ready;
    std::int32_t count_c;
    std::int32_t count_d;
    void* extra[4];
    std::int64_t prep_g;
    spx_hvec hvec;
    std::int32_t mark_a;
    std::int32_t mark_b;
    std::int32_t mark_c;
    std::int32_t* dim_int_a;
    std::int32_t* dim_int_b;
    double* dim_dbl_a;
    double* dim_dbl_b;
    double* dim_dbl_c;
    std::int32_t* dim_int_c;
    std::int64_t prep_h;
    double markowitz;
    double feas_tol_used;
    double opt_tol_used;
    double base_tol;
    std::int32_t mark_d;
    std::int64_t prep_i;
    double small_tol;
    std::int32_t prep_j[4];
    // Counters of the basis factorization driver: successful
    // factorizations, the singularity limit, singular factorizations met
    // in this solve, and the count after which repairs fix variables.
    std::int64_t factor_count;
    std::int32_t singlim;
    std::int32_t singular_count;
    std::int32_t fix_after;
    // The pivot the factor update works on: entering column, leaving basis
    // position and the variable that leaves there (the head already holds
    // the entering one when the update runs), the entering column's FTRAN by position, and the nonzeros
    // of the working matrix (for the refactorization cost estimate).
    std::int32_t enter_col;
    std::int32_t leave_pos;
    std::int32_t leave_col;
    double* pivot_column;
    std::int64_t matrix_nnz;
    // The QP simplex's own counters: the error its steps have gathered
    // since the last refactorization, the primal-residual checks made, and
    // the iteration before which no new perturbation starts.
    double error_estimate;
    std::int64_t residual_checks;
    std::int64_t perturb_hold_iter;
};

// Infeasibility-analysis result: four arrays and two counts, the kind
// (1 complete, 2 partial: the candidates left when a limit stopped the
// analysis) and the analysis setting it was made under, so that a later
// analysis reuses it only under the same setting.
struct iis_record {
    std::int32_t nrows;
    std::int32_t ncols;
    std::int32_t* rows;
    std::int32_t* rowstat;
    std::int32_t* cols;
    std::int32_t* colstat;
    std::int32_t kind;
    std::int32_t setting;
};

// Columns presolve must keep.
struct protected_cols_record {
    std::int32_t count;
    std::int32_t* cols;
};

// Small MIP link record; the row-wise matrix code sets marker to -1 when it
// invalidates its matrix. The link is not owned.
struct mip_node_link {
    std::int32_t word;
    std::int32_t marker;
    void* link;
    // The column types of the MIP the node problem belongs to: shared with
    // that problem, never owned (NULL when not given).
    const char* ctype;
};

struct zlmlp {
    zlmlp* self;          // first word: the record itself while it lives
    zlmenv* env;          // second word: root environment of the creator
    zlmlp* origin;
    zlmlp* user_origin;
    std::int32_t status;
    std::int32_t probtype;
    anno_vector* anno_dbl;
    anno_vector* anno_long;
    lp_data* data;
    lp_basis* basis;
    protected_cols_record* protected_cols;
    lp_solution* solution;
    pool_filter_set* pool_filters;
    solution_pool* pool;
    lu_factor* factor;
    struct spx_work* spx_work;
    primal_simplex_state* pspx;
    qpspx_state* qpspx;
    iis_record* iis;
    conflict_record* conflict;
    dual_simplex_state* dspx;
    rowwise_matrix* rowwise;
    presolve_state* presolve;
    std::int32_t copy_mark;
    gc_reform_node* reform_head;
    gc_reform_node* reform_tail;
    mip_ext* mip;
    mip_lock_set* mip_locks;
    zlmlp* base;
    zlmlp* copy2;
    // On a node relaxation: the indicator table of the problem it relaxes,
    // borrowed, never owned. Its implications are no rows of the
    // relaxation, so every bound change there passes through them.
    const ind_table* node_indicators;
    mip_node_link* node_link;
    barrier_work* barrier;
    q_objective* q_obj;
    qp_kkt_info* kkt_info;  // on a KKT-form problem only: the pairing of its columns
    obj_scale_record* obj_scale;
    sifting_state* sifting;
    qconstr_set* qconstrs;
    zlmlp* nodeqcp;
    miqp_side_record* miqp_side;
    zlmlp* indefqp;
    benders_record* benders;
    mip_search_stats_list* search_stats;  // the statistics of every MIP run, in run order
};

// ---------------------------------------------------------------- life cycle

zlmlp* lp_create_from_arrays(zlmenv* env, int* status, char** name, std::int32_t ncols,
                             std::int32_t nrows, std::int32_t objsense, double** obj,
                             double** rhs, char** sense, std::int64_t** matbeg,
                             std::int32_t** matcnt, std::int32_t** matind, double** matval,
                             double** lb, double** ub, double** rngval, char*** colname,
                             char** colnamestore, char*** rowname, char** rownamestore,
                             std::int32_t colcap, std::int32_t rowcap, std::int64_t nzcap,
                             std::int64_t colnamesz, std::int64_t rownamesz, char** ctype);
zlmlp* lp_create(zlmenv* env, int* status, const char* name);
void lp_free(zlmenv* env, zlmlp** lp);
void lp_reset_factor_hints(zlmenv* env, lp_data* d);
void lp_destroy(zlmenv* env, zlmlp** lp, int free_record);

// A problem a worker makes for its own use (a clone, a repair LP), freed
// on every way out.
struct lp_owner {
    zlmenv* env;
    zlmlp* lp = nullptr;
    ~lp_owner() {
        if (lp != nullptr) lp_free(env, &lp);
    }
};

// ---------------------------------------------------------------- reading a model

// Copies what a copy of new data keeps of a problem's data record: the file
// multipliers and the adaptive tolerances, settings of the problem rather
// than of the model.
void lp_keep_data_settings(const lp_data* from, lp_data* to);

// A spare problem for a read into lp to build into, carrying the settings
// of lp's data record; NULL with status 0 when lp is read in place (a node
// problem), NULL with the error otherwise.
zlmlp* lp_read_scratch(zlmenv* env, zlmlp* lp, int* status);
// Ends a read built into *spare: with status 0 the read's model replaces
// lp's in a step that cannot fail, otherwise lp stays as it was. Frees
// *spare either way (NULL leaves lp untouched) and answers status.
int lp_read_finish(zlmenv* env, zlmlp* lp, zlmlp** spare, int status);

// ---------------------------------------------------------------- internal columns

int lp_add_range_columns(zlmenv* env, zlmlp* lp);
int lp_set_column_ends(zlmenv* env, zlmlp* lp);
int lp_build_slack_list(zlmenv* env, zlmlp* lp);
void lp_reset_internal_columns(zlmlp* lp, std::int32_t slack_columns);
void lp_clear_slack_flag(zlmlp* lp);

// ---------------------------------------------------------------- predicates

int lp_is_valid(const zlmlp* lp);
int lp_is_mip(const zlmlp* lp);
int lp_check_mip(const zlmlp* lp);
int lp_is_single_problem(const zlmlp* lp);
int lp_is_milp_or_fixed(const zlmlp* lp);
int lp_is_qp(const zlmlp* lp);
int lp_is_miqp(const zlmlp* lp);
int lp_is_miqcp(const zlmlp* lp);
int lp_has_qobj_type(const zlmlp* lp);
int lp_has_qconstr_type(const zlmlp* lp);
int lp_has_qobj(const zlmlp* lp);
int lp_has_qobj_twin(const zlmlp* lp);
// A problem of a quadratic-objective type whose Q is held as its diagonal.
int lp_q_is_separable(const zlmlp* lp);
// The caller asks for a local or global optimum of a nonconvex objective
// (optimality target 2 or 3) and hidden parameter 1125 does not forbid it.
int lp_nonconvex_target(const zlmenv* env);
int lp_has_nodeqcp(const zlmlp* lp);
int lp_objective_is_zero(const zlmlp* lp, detclock* counter);
int lp_is_scaled(const zlmlp* lp);
int lp_has_col_names(const zlmlp* lp);
int lp_has_row_names(const zlmlp* lp);
int lp_has_presolve(const zlmlp* lp);
int lp_resolve_fixed(zlmlp* lp, zlmlp** out);
int lp_resolve_fixed_twin(zlmlp* lp, zlmlp** out);
int lp_has_basis_record(const zlmlp* lp);
int lp_has_basis(const zlmlp* lp);
int lp_has_basis_values(const zlmlp* lp);
int lp_has_basis_duals(const zlmlp* lp);
int lp_has_pnorms(const zlmlp* lp);
int lp_has_dnorms(const zlmlp* lp);
int lp_has_factor(const zlmlp* lp);
int lp_factor_second_flag(const zlmlp* lp);
int lp_has_row_estimate(const zlmlp* lp);
int lp_dual_pricing_active(const zlmlp* lp);
int lp_simplex_record_flag(const zlmlp* lp);
int lp_has_solution_record(const zlmlp* lp);
int lp_solution_is_simplex(const zlmlp* lp);
int lp_solution_is_qp_simplex(const zlmlp* lp);
int lp_solution_is_feasopt(const zlmlp* lp);
int lp_solution_is_robust(const zlmlp* lp);
int lp_solution_is_barrier(const zlmlp* lp);
int lp_solution_is_primal_simplex(const zlmlp* lp);
int lp_solution_is_dual_simplex(const zlmlp* lp);
int lp_has_simplex_solution(const zlmlp* lp);
int lp_has_qp_simplex_solution(const zlmlp* lp);
int lp_has_barrier_solution(const zlmlp* lp);
int lp_simplex_solution_own_infeasible(const zlmlp* lp);
int lp_has_basic_primal(const zlmlp* lp);
int lp_has_qp_basic_primal(const zlmlp* lp);
int lp_has_feasopt_status(const zlmlp* lp);
int lp_has_benders_status(const zlmlp* lp);
int lp_has_barrier_status(const zlmlp* lp);
int lp_has_robust_solution(const zlmlp* lp);
int lp_has_any_solution(const zlmlp* lp);
int lp_has_optimal_or_infeas_solution(const zlmlp* lp);
int lp_has_optimal_solution(const zlmlp* lp);
int lp_solution_primal_feasible(const zlmlp* lp);
int lp_solution_dual_feasible(const zlmlp* lp);
int lp_has_dual_solution(const zlmlp* lp);
int lp_solution_has_primal_superbasics(const zlmlp* lp);
int lp_solution_has_dual_superbasics(const zlmlp* lp);
int lp_solution_within_tols(zlmenv* env, const zlmlp* lp);
int lp_status_unbounded(const zlmlp* lp);
int lp_status_obj_limit(const zlmlp* lp);
int lp_status_user_abort(const zlmlp* lp);
int lp_status_it_limit(const zlmlp* lp);
int lp_status_time_limit(const zlmlp* lp);
int lp_status_dettime_limit(const zlmlp* lp);
int lp_status_not_solved(const zlmlp* lp);
int lp_status_is_final(const zlmlp* lp, int flag);
int lp_presolve_has_start(const zlmlp* lp);
int lp_presolve_params_match(const zlmenv* env, const zlmlp* lp, int method);
// Counts seen by callers: the stored ones plus those waiting in the cache.
std::int32_t lp_num_cols(const zlmenv* env, const zlmlp* lp);
std::int32_t lp_num_rows(const zlmenv* env, const zlmlp* lp);

// ---------------------------------------------------------------- derived records

int lp_new_basis_record(zlmenv* env, zlmlp* lp);
void lp_drop_basis(zlmenv* env, zlmlp* lp);
int lp_solution_prepare(zlmenv* env, zlmlp* lp, std::int32_t method);
void lp_drop_solution(zlmenv* env, zlmlp* lp);
void lp_clear_solution_flag(zlmlp* lp);
void lp_clear_solution_exists(zlmlp* lp);
int lp_clear_status(zlmlp* lp);
int lp_prepare_simplex_record(zlmenv* env, zlmlp* lp, std::int32_t work_dim, double markowitz);
void lp_drop_simplex_record(zlmenv* env, zlmlp* lp);
void lp_clear_simplex_flag(zlmlp* lp);
void lp_clear_simplex_flag2(zlmlp* lp);
// An IIS record with its arrays, attached or not; *rec becomes NULL.
void lp_free_iis_record(zlmenv* env, iis_record** rec);
void lp_drop_iis(zlmenv* env, zlmlp* lp);
void lp_drop_record72(zlmenv* env, zlmlp* lp);
void lp_drop_copy_a(zlmenv* env, zlmlp* lp);
void lp_drop_copy_b(zlmenv* env, zlmlp* lp);
void lp_drop_nodeqcp(zlmenv* env, zlmlp* lp);
void lp_drop_indefqp(zlmenv* env, zlmlp* lp);
void lp_drop_work_records(zlmenv* env, zlmlp* lp);
void lp_get_refactor_interval(zlmenv* env, std::int32_t* interval, std::int32_t* flag);

// ---------------------------------------------------------------- change notification

// Change codes sent by this area.
enum chg_code : std::int32_t {
    kChgCoefNonbasic = 6,
    kChgCtypesInstalled = 9,
    kChgObjective = 16,
    kChgProblemCopied = 17,
    kChgRowsAdded = 18,
    kChgNames = 24,
    kChgQuadCopied = 25,
    kChgQuadCoef = 27,
    kChgColsAdded = 29,
    kChgColsFlushed = 30,
    kChgNonzeros = 35,
    kChgBasisCopied = 43,
    kChgBasisCarried = 44,
    kChgDualNorms = 45
};

void chg_notify(zlmenv* env, zlmlp* lp, std::int32_t code);
void chg_drop_all(zlmenv* env, zlmlp* lp, std::int32_t with_base);

// ---------------------------------------------------------------- basis copy

int lp_copy_basis_values(zlmenv* env, zlmlp* lp, const std::int32_t* cstat,
                         const std::int32_t* rstat, const double* x, const double* slack,
                         const double* dj, const double* pi, std::int32_t mode);
int lp_copy_start(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat,
                  const double* cprim, const double* rprim, const double* cdual,
                  const double* rdual);
int lp_copy_base(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat);
int lp_copy_basednorms(zlmenv* env, zlmlp* lp, const std::int32_t* cstat,
                       const std::int32_t* rstat, const double* dnorm);
int lp_copy_dnorms(zlmenv* env, zlmlp* lp, const double* norm, const std::int32_t* head,
                   std::int32_t len);
int lp_copy_pnorms(zlmenv* env, zlmlp* lp, const double* cnorm, const double* rnorm,
                   std::int32_t len);
int lp_copy_basis_from(zlmenv* env, zlmlp* source, zlmlp* target);
// The same, announcing code 43 on the target only with notify set. A problem
// that takes over the basis of its base problem as that one is dropped keeps
// its status and solution: the basis belongs to the same problem.
int lp_copy_basis_record(zlmenv* env, zlmlp* source, zlmlp* target, int notify);

// ---------------------------------------------------------------- storage

// Room for an addition: new columns, rows, ranged rows and nonzeros, with
// the names of the new columns and rows (or NULL) and the column types of
// the new columns (or NULL). Grows geometrically.
int lp_reserve(zlmenv* env, zlmlp* lp, std::int32_t new_cols, std::int32_t new_rows,
               std::int32_t new_ranged, std::int64_t new_nz, const char* const* colnames,
               const char* const* rownames, const char* ctype);
// Packs all columns (to ncols_rng) from position 0 without gaps.
void mat_compact_columns(lp_data* d, detclock* counter);
// The end of the stored matrix entries (colend of the last internal column).
std::int64_t lp_matrix_end(const lp_data* d);

// ---------------------------------------------------------------- appends

int lp_addcols_core(zlmenv* env, zlmlp* lp, std::int32_t ccnt, const double* obj,
                    const double* lb, const double* ub, const char* ctype,
                    const char* const* colname);
int lp_append_rows(zlmenv* env, zlmlp* lp, std::int32_t count, const double* rhs,
                   const char* sense, const double* rngval, const char* const* names,
                   std::int32_t keep_internal);
int lp_append_nz_triplets(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int32_t* rows,
                          const std::int32_t* cols, const double* values);
int lp_append_nz_rows(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                      std::int64_t nnz, const std::int64_t* starts, const std::int32_t* cols,
                      const double* values);
int lp_append_nz_cols(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t nvec,
                      std::int64_t nnz, const std::int64_t* starts, const std::int32_t* rows,
                      const double* values);
void lp_start_update_dj(zlmenv* env, zlmlp* lp, std::int32_t first);
void lp_start_update_slack(zlmenv* env, zlmlp* lp, std::int32_t first);
// Removes the columns from first on and the rows from first_row on again
// (the undo of a failed flush); the problem keeps what it held before.
void lp_truncate(zlmenv* env, zlmlp* lp, std::int32_t ncols, std::int32_t nrows);

}  // namespace zelmo

#include "problem/change_cache.hpp"
