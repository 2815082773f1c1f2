// The read side of the problem object: the workers behind the public getters
// of problem data, names, basis statuses and norms, solution values, the
// small counters and status texts, and the whole-problem operations that
// several areas share (problem type, cleanup, handles, advanced start).
//
// Every value handed out is in the caller's units and objective sense:
// pending changes are flushed into the problem first, and where the problem
// stores scaled data the workers undo the scaling on the way out. Ranges are
// inclusive (begin..end); a begin above the end is an empty range. Outputs
// belong to the caller. The environment may be NULL for internal callers;
// their work is then charged to the dummy counter.
#pragma once

#include <cstdint>

struct zlmserializer;
struct zlmdeserializer;

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Solution methods as the solution record keeps them.
// Solution types of ZLMsolninfo.
inline constexpr int kSolnNone = 0;
inline constexpr int kSolnBasic = 1;
inline constexpr int kSolnNonbasic = 2;
inline constexpr int kSolnPrimal = 3;
// Solution statuses the queries test.
inline constexpr int kStatOptimal = 1;
inline constexpr int kStatUnbounded = 2;
inline constexpr int kStatInfeasible = 3;
inline constexpr int kStatAbortObjLim = 12;
inline constexpr int kMipStatOptimalTol = 102;
// The longest long status text with its terminating zero.
inline constexpr int kStatStringMax = 55;

// Places of the iteration and crossover counters in the solution record.
enum lp_counter : int {
    kCntBarrier = 0,
    kCntSifting = 1,
    kCntSiftingPhase1 = 2,
    kCntOther = 3,
    kCntSimplex = 4,
    kCntPhase1 = 5,
    kCntCrossPPush = 6,
    kCntCrossPExch = 7,
    kCntCrossDPush = 8,
    kCntCrossDExch = 9
};

// ---------------------------------------------------------------- problem data

// 64-bit nonzero count of the caller's columns plus the pending nonzeros;
// pending triplets are flushed first (a failed flush gives 0 and its code in
// *status when given).
std::int64_t lp_num_nz(zlmenv* env, zlmlp* lp, int* status);
// Entries of the caller's columns whose row is marked nonzero in rowmask;
// -1 when the flush fails.
std::int64_t lp_num_nz_in_rows(zlmenv* env, zlmlp* lp, const std::int32_t* rowmask);

// Range copies: each runs the environment check, the fixed-type
// resolution (1009), the flush, the range check under its entry point's
// name (1200), the output test (1004), then copies.
int lp_get_obj(zlmenv* env, zlmlp* lp, double* obj, int begin, int end);
int lp_get_rhs(zlmenv* env, zlmlp* lp, double* rhs, int begin, int end);
int lp_get_sense(zlmenv* env, zlmlp* lp, char* sense, int begin, int end);
int lp_get_lb(zlmenv* env, zlmlp* lp, double* lb, int begin, int end);
int lp_get_ub(zlmenv* env, zlmlp* lp, double* ub, int begin, int end);
// Flush and copy only (its entry point makes the other checks); zeros when
// the problem holds no range values.
int lp_get_rngval(zlmenv* env, zlmlp* lp, double* rngval, int begin, int end);

// Columns or rows begin..end in sparse form with the surplus protocol: with
// space 0 and a surplus output the call is a size query (surplus = -needed,
// 1207 when anything is needed); otherwise the entries that fit are written,
// the begin array is complete, surplus = space - needed and 1207 when that
// is negative. Linear in the entries of the range (rows: in the entries of
// the caller's columns).
int lp_get_cols(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* cmatbeg,
                int* cmatind, double* cmatval, std::int64_t cmatspace, std::int64_t* surplus,
                int begin, int end);
int lp_get_rows(zlmenv* env, zlmlp* lp, std::int64_t* nzcnt, std::int64_t* rmatbeg,
                int* rmatind, double* rmatval, std::int64_t rmatspace, std::int64_t* surplus,
                int begin, int end);

// Every column of a problem as the caller reads it (lp_get_cols over all
// columns), in arrays of its own: beg has n + 1 entries with beg[n] = nz.
// ok() is false when the problem cannot be read or memory runs out. For the
// checks that hold an answer to the caller's own coefficients.
struct lp_caller_columns {
    zlmenv* env;
    std::int64_t nz = 0;
    std::int64_t* beg = nullptr;
    int* ind = nullptr;
    double* val = nullptr;
    lp_caller_columns(zlmenv* env, zlmlp* lp);
    ~lp_caller_columns();
    lp_caller_columns(const lp_caller_columns&) = delete;
    lp_caller_columns& operator=(const lp_caller_columns&) = delete;
    bool ok() const { return beg != nullptr; }
};

// One matrix coefficient, objective entry (i = -1), right-hand side (j = -1),
// range value (j = -2) or objective constant (i = j = -1).
int lp_get_coef(zlmenv* env, zlmlp* lp, int i, int j, double* coef);
// The constant term of the objective (flushes first).
int lp_get_objoffset(zlmenv* env, zlmlp* lp, double* offset);

// ---------------------------------------------------------------- names

// Internal UTF-8 names with the surplus protocol of the name getters; the
// entry points convert into the API encoding.
int lp_get_probname(zlmenv* env, zlmlp* lp, char* buf, std::int64_t bufspace,
                    std::int64_t* surplus);
int lp_get_objname(zlmenv* env, zlmlp* lp, char* buf, std::int64_t bufspace,
                   std::int64_t* surplus);
int lp_get_colname(zlmenv* env, zlmlp* lp, char** name, char* namestore,
                   std::int64_t storespace, std::int64_t* surplus, int begin, int end);
int lp_get_rowname(zlmenv* env, zlmlp* lp, char** name, char* namestore,
                   std::int64_t storespace, std::int64_t* surplus, int begin, int end);
// First row (column) of the given UTF-8 name; 1210 when none bears it.
int lp_getrowindex(zlmenv* env, zlmlp* lp, const char* name, int* index);
int lp_getcolindex(zlmenv* env, zlmlp* lp, const char* name, int* index);

// ---------------------------------------------------------------- basis and norms

int lp_get_base(zlmenv* env, zlmlp* lp, int* cstat, int* rstat);
// Statuses and the dual norms in basic-variable order: basic columns by
// index, then basic slacks by row (1262 when the stored head does not
// describe the basis, 1264 without one norm per row).
int lp_get_basednorms(zlmenv* env, zlmlp* lp, int* cstat, int* rstat, double* dnorm);
int lp_get_dnorms(zlmenv* env, zlmlp* lp, double* norm, int* head, int* len);
int lp_get_pnorms(zlmenv* env, zlmlp* lp, double* cnorm, double* rnorm, int* len);
// 1 when the problem holds column and row statuses; the environment check's
// code goes to *status.
int lp_can_get_base(zlmenv* env, zlmlp* lp, int* status);

// ---------------------------------------------------------------- solution

// The shared core: the stored solution turned into the caller's units and
// sign for rows rbegin..rend and columns cbegin..cend (outputs indexed from
// the range begins, each optional). No range or argument checks.
int lp_solution_core(zlmenv* env, zlmlp* lp, int* lpstat, double* objval, double* x,
                     double* pi, double* slack, double* dj, int rbegin, int rend, int cbegin,
                     int cend);

int lp_get_solution(zlmenv* env, zlmlp* lp, int* lpstat, double* objval, double* x, double* pi,
                    double* slack, double* dj);
int lp_get_objval(zlmenv* env, zlmlp* lp, double* objval);
int lp_get_x(zlmenv* env, zlmlp* lp, double* x, int begin, int end);
int lp_get_pi(zlmenv* env, zlmlp* lp, double* pi, int begin, int end);
int lp_get_dj(zlmenv* env, zlmlp* lp, double* dj, int begin, int end);
// The next three leave the range check to their entry points.
int lp_get_slack(zlmenv* env, zlmlp* lp, double* slack, int begin, int end);
int lp_get_ax(zlmenv* env, zlmlp* lp, double* ax, int begin, int end);
int lp_get_rowinfeas(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin,
                     int end);
int lp_get_colinfeas(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin,
                     int end);
// Outputs optional; written even when the flush fails, whose code is the
// result.
int lp_solninfo(zlmenv* env, zlmlp* lp, int* method, int* type, int* pfeas, int* dfeas);
// Method of the solution (1217 into *status and 0 without one); no flush.
int lp_get_method(zlmenv* env, zlmlp* lp, int* status);
// Dual slack vector of quadratic constraint q.
int lp_get_qconstr_dslack(zlmenv* env, zlmlp* lp, int q, int* nz, int* ind, double* val,
                          int space, int* surplus);
// Row slacks of a caller's x in the caller's units (rhs - activity; for
// ranged rows activity - rhs) in a new vector the caller frees.
int lp_slack_of_x(zlmenv* env, zlmlp* lp, const double* x, double** out);

// ---------------------------------------------------------------- counters and status texts

// Counters of the last solve; the status (1009, 1217, a flush code) goes to
// *status when given and the result is then 0.
std::int64_t lp_get_itcnt(zlmenv* env, zlmlp* lp, int* status);
std::int64_t lp_get_baritcnt(zlmenv* env, zlmlp* lp, int* status);
std::int64_t lp_get_phase1cnt(zlmenv* env, zlmlp* lp, int* status);
std::int64_t lp_get_itcnt_other(zlmenv* env, zlmlp* lp);
// A counter read by its own entry point after its checks.
std::int64_t lp_solution_counter(const zlmlp* lp, int which);
int lp_get_psbcnt(zlmenv* env, zlmlp* lp, int* status);
int lp_get_dsbcnt(zlmenv* env, zlmlp* lp, int* status);
int lp_get_ijdiv(zlmenv* env, zlmlp* lp, int* idiv, int* jdiv);
// The long (short) text of a status code into buf (kStatStringMax bytes);
// returns buf, or NULL with "Unknown status value" ("Unknown stat value")
// in buf for a code the table lacks.
char* lp_get_statstring(int code, char* buf);
char* lp_get_statstring_short(int code, char* buf);

// ---------------------------------------------------------------- whole-problem operations

// Recomputes the type from the content (column types, quadratic
// constraints, quadratic objective).
void lp_set_type(zlmlp* lp);
// The cached +-1 equality class: computed once, reset by changes.
void lp_pm1_class(zlmlp* lp);
void lp_pm1_reset(zlmlp* lp);
// Removes every coefficient, bound, right-hand side and range value of
// magnitude below eps (worker of ZLMcleanup).
int prob_cleanup(zlmenv* env, zlmlp* lp, double eps);
// A problem handle through a serializer: 16 bytes, the address and eight
// zero bytes. A loaded address is taken only when it is a problem attached
// to the environment's tree; otherwise 1009 and *out stays NULL.
int lp_store_handle(zlmenv* env, zlmserializer* ser, const zlmlp* lp);
int lp_load_handle(zlmenv* env, zlmdeserializer* deser, zlmlp** out);
void lp_drop_basis_and_presolve(zlmenv* env, zlmlp* lp);
// Applies ZLMPARAM_Advance before an optimization.
void lp_start_advanced(zlmenv* env, zlmlp* lp);

// ---------------------------------------------------------------- MIP results
// What the queries need of the MIP search.
struct incumbent_store;
int bc_results_available(const zlmlp* lp);
int bc_has_incumbent(const zlmlp* lp);
int bc_dual_feasible_flag(const zlmlp* lp);
int bc_status_relaxed(const zlmlp* lp);
// 1 when the current incumbent stores its column values.
int bc_incumbent_has_x(const zlmlp* lp);
int inc_get_solution(zlmenv* env, zlmlp* lp, double* objval, double* x, double* slack,
                     int rbegin, int rend, int cbegin, int cend);

// ---------------------------------------------------------------- shared steps

// The opening steps of a query: environment check (skipped for internal
// callers without an environment), fixed type replaced by its base problem
// (1009 when that is not valid), flush of pending changes. *lp may change.
int q_open(zlmenv* env, zlmlp** lp);
// The same without the flush.
int q_open_noflush(zlmenv* env, zlmlp** lp);

// Safe forms of the hooks above (0 when absent).
int q_mip_results(const zlmlp* lp);
int q_mip_incumbent(const zlmlp* lp);
int q_mip_incumbent_x(const zlmlp* lp);

}  // namespace zelmo
