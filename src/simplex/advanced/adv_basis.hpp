// Advanced basis operations: the workers behind the entry points that let a
// caller read the basis and its factorization, run ratio tests, pivot by
// hand, test feasibility and ask for certificates of infeasibility and
// unboundedness.
//
// Every worker acts on the problem's current basis in the simplex index
// space (structural columns, range columns, slack columns, appended unit
// columns). When the problem holds no factorization of a sound basis head,
// the basis is installed from the stored basis statuses and factored
// (spx_adv_install). Results are reported in the caller's form: column j as
// j, the logical (slack, range or unit) column of row i as -1 - i, and
// kAdvNone where there is no variable.
#pragma once

#include <cstdint>

#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_vectors.hpp"

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct lp_data;
struct detclock;

// No variable in index results; "chosen by a ratio test" in pivot arguments.
inline constexpr std::int32_t kAdvNone = 2100000000;
// Internal code of a step the ratio tests cannot make or a pivot refused.
inline constexpr int kAdvRejected = 9003;
// Status of a one-sided ratio test that met no blocking variable.
inline constexpr int kAdvUnbounded = 2;

// ---------------------------------------------------------------- set-up

// How spx_adv_install treats a problem without a usable factor: kAdvQuery
// installs a stored basis only (1258 without one), kAdvOperate also falls
// back on the stored basis but answers 1262 without one.
enum adv_need : int { kAdvQuery = 0, kAdvOperate = 1 };

// 1017, 1018 or 1031 for a MIP, a quadratic objective or quadratic
// constraints: the basis operations are for linear programs only.
int spx_adv_lp_only(const zlmlp* lp);
// Makes sure the solution record holds a sound head, matching column
// statuses and basic values, and that the problem's factor holds a
// factorization of that head. 0, 1258/1262 (no basis), 1001, or the
// factorization's code.
int spx_adv_install(zlmenv* env, zlmlp* lp, adv_need need);
// Factors the current head again (after a basis change) and recomputes the
// basic values. 0, 9002 when the factorization had to repair the head, or
// an error code.
int spx_adv_refactor(zlmenv* env, zlmlp* lp);
// x_B := B^-1 (b - A_N x_N) from the column statuses.
int spx_adv_basic_values(zlmenv* env, zlmlp* lp);
// Duals y (m) and reduced costs d (over the current columns) of the basis
// for the internal minimisation (costs multiplied by the objective sense;
// logical columns cost 0). Either output may be NULL.
int spx_adv_duals(zlmenv* env, zlmlp* lp, double* y, double* d);
// Stores the basis of the solution record in the problem's basis record.
int spx_adv_store_basis(zlmenv* env, zlmlp* lp);

// The simplex machinery set up for an operation on the current basis:
// the dual state when want_dual (or when norms or a start basis call for
// it), the primal state when want_primal, the bound check (contradictory
// bounds warned about, not refused), the fixed columns taken out, the head
// installed and factored, the stored pricing norms loaded for the pricing
// in force, and the solution flagged as existing. A problem without a
// simplex solution of an optimal or optimal-infeasible run gets its start
// basis installed, its basic values recomputed and status 13. The first
// form keeps the head's order in every factorization of the call; the
// caller's form scales the problem first and always takes the fixed
// columns out. 0, 1262 (no basis), 1001, or the factorization's code;
// on failure the fixed columns are back.
int spx_prepare_basis(zlmenv* env, zlmlp* lp, int want_primal, int want_dual);
int spx_prepare_basis_api(zlmenv* env, zlmlp* lp, int want_primal, int want_dual);
// The closing step of an operation set up by either form, with method
// ZLM_ALG_PIVOT: see spx_adv_finish.
int spx_finish_basis_op(zlmenv* env, zlmlp* lp);
// Puts back the fixed columns an operation took out and did not close (an
// error on its way); nothing when none are out.
void spx_adv_release(zlmenv* env, zlmlp* lp);
// Sum of the basic variables' bound violations: in working units, or
// (working_units 0 on a scaled problem) in the problem's own.
double spx_sum_primal_infeas(const zlmlp* lp, int working_units, detclock* clock);

// ---------------------------------------------------------------- column space

// Bounds of a column of the simplex space: structural and range columns
// their own, slack columns [0, inf), appended unit columns [0, 0].
void spx_adv_bounds(const lp_data* d, std::int32_t j, double* lower, double* upper);
// Value of a nonbasic column by its status.
double spx_adv_nonbasic_value(const zlmlp* lp, std::int32_t j);
// The caller's form of a column of the simplex space.
std::int32_t spx_adv_api_index(const zlmlp* lp, std::int32_t j);
// The column of the simplex space behind a caller's index, appending a unit
// column for a row that has none; -1 when out of range.
std::int32_t spx_adv_internal_index(zlmlp* lp, std::int32_t api);
// Coefficient of a logical column (the sign it enters its row with).
double spx_adv_logical_coef(const lp_data* d, std::int32_t j);
// Basis position of column j, -1 when nonbasic (linear search).
std::int32_t spx_adv_position(const zlmlp* lp, std::int32_t j);
// alpha := B^-1 a_j by position (dense, m entries).
int spx_adv_ftran_column(zlmenv* env, zlmlp* lp, std::int32_t j, double* alpha);
// rho := e_p^T B^-1 (dense, m entries) and, when row is given, the pivot
// row alpha_j = rho a_j over the current columns.
int spx_adv_btran_row(zlmenv* env, zlmlp* lp, std::int32_t p, double* rho, double* row);

// ---------------------------------------------------------------- ratio tests

struct adv_primal_step {
    int status;            // 0, kAdvUnbounded, or kAdvRejected
    double step;           // how far the entering variable moves (>= 0)
    std::int32_t position; // leaving basis position, -1 for a bound flip
    std::int32_t leave_status;  // status the leaving variable takes
};

struct adv_dual_step {
    int status;            // 0, kAdvUnbounded, or kAdvRejected
    double step;           // dual step length (>= 0)
    std::int32_t enter;    // entering column, -1 when none
};

// The simplex's ratio tests and basis change run for a caller's step: one
// workspace and the views they read, built on the installed basis. Open
// after every unit column the call appends; refresh after a basis change
// made elsewhere. Basic bounds by position (lbB, ubB) may be widened by the
// caller to keep a basic variable from leaving.
struct adv_ratio_ctx;
void spx_adv_ratio_close(adv_ratio_ctx* c);

struct adv_ratio_ctx {
    zlmenv* env = nullptr;
    zlmlp* lp = nullptr;
    ratio_work* rw = nullptr;
    double* lbB = nullptr;      // per position
    double* ubB = nullptr;
    double* rho = nullptr;      // row p of the basis inverse by row (m)
    double* y = nullptr;        // duals (m)
    double* wlb = nullptr;      // per variable
    double* wub = nullptr;
    double* x = nullptr;        // values of the nonbasic variables
    double* dj = nullptr;       // reduced costs in pricing form
    double* raw_dj = nullptr;   // reduced costs of the internal minimisation
    double* raw_row = nullptr;  // pivot row over the current columns
    std::int32_t* dstat = nullptr;  // statuses the dual test reads (fixed columns out)
    std::int32_t* counts = nullptr;
    spx_hvec col{};             // FTRAN of col_var by position
    spx_hvec row{};             // pivot row in pricing signs
    std::int32_t col_var = -1;
    bool duals_fresh = false;
    // The counter the fresh duals were charged to and the units they took.
    detclock* duals_clock = nullptr;
    std::uint64_t duals_units = 0;
    primal_ratio_view pv{};
    dual_ratio_view dv{};
    ~adv_ratio_ctx() { spx_adv_ratio_close(this); }
};

int spx_adv_ratio_open(zlmenv* env, zlmlp* lp, adv_ratio_ctx* c);
// Bounds, nonbasic values and basic bounds from the solution record.
void spx_adv_ratio_refresh(adv_ratio_ctx* c);
// Duals and reduced costs of the current basis (kept until a change).
int spx_adv_ratio_duals(adv_ratio_ctx* c);
// col := B^-1 a_v.
int spx_adv_ratio_ftran(adv_ratio_ctx* c, std::int32_t v);
// rho := e_p^T B^-1 and the pivot row over the current columns.
int spx_adv_ratio_row(adv_ratio_ctx* c, std::int32_t p);
// Primal ratio test of nonbasic v moving up (dir +1) or down (-1) in the
// internal sense, on the column of spx_adv_ratio_ftran.
adv_primal_step spx_adv_primal_ratio(adv_ratio_ctx* c, std::int32_t v, int dir);
// Dual ratio test of the position of spx_adv_ratio_row, the leaving
// variable going to its lower (dir -1) or upper (+1) bound.
adv_dual_step spx_adv_dual_ratio(adv_ratio_ctx* c, int dir);
// One basis change: position r leaves with status S and q enters, or
// (r = -1) q moves to the bound of status S. 0, ZLMERR_SINGULAR or the
// factor's failure.
int spx_adv_basis_change(adv_ratio_ctx* c, std::int32_t r, std::int32_t S, std::int32_t q);

// Exchanges the basic variable at position p (leaving with status
// leave_status) for column q, refactors and recomputes the basic values.
// p = -1 moves q to the bound leave_status without a basis change. 0,
// ZLMERR_SINGULAR (the old basis is back) or an error code.
int spx_adv_exchange(zlmenv* env, zlmlp* lp, std::int32_t p, std::int32_t leave_status,
                     std::int32_t q);
// The closing step of a basis operation: reduced costs, the primal
// infeasibility sum, the fixed columns put back (with the basic values of
// the true bounds), the given method, solution flagged as existing, basis
// stored with the dual norms when they are in force.
int spx_adv_finish(zlmenv* env, zlmlp* lp, std::int32_t method);
// As spx_adv_finish after an operation that changed neither the head nor
// the factor since c formed its duals: the record takes c's duals and
// reduced costs, the very values a fresh solve would give, and the clock
// the units that solve would charge.
int spx_adv_finish_same_basis(zlmenv* env, zlmlp* lp, std::int32_t method, const adv_ratio_ctx* c);

// ---------------------------------------------------------------- workers

// Per unit of movement, the objective rise of driving the basic variable
// at each position down (up) until it leaves the basis: one dual ratio
// test each, in the caller's units, 1e75 without a step; 0 for a position
// out of range, and for the positions a limit or stop request left
// unreached. The solution's method is kept.
int spx_leave_penalties(zlmenv* env, zlmlp* lp, const std::int32_t* positions, std::int32_t count, double* down,
                        double* up);
int spx_get_bhead(zlmenv* env, zlmlp* lp, std::int32_t* head, double* x);
int spx_binvcol(zlmenv* env, zlmlp* lp, std::int32_t j, double* x);
int spx_binvrow(zlmenv* env, zlmlp* lp, std::int32_t i, double* y);
int spx_binvacol(zlmenv* env, zlmlp* lp, std::int32_t j, double* x);
int spx_binvarow(zlmenv* env, zlmlp* lp, std::int32_t i, double* z);
int spx_ftran_api(zlmenv* env, zlmlp* lp, double* x);
int spx_btran_api(zlmenv* env, zlmlp* lp, double* y);
int spx_getijrow(zlmenv* env, zlmlp* lp, std::int32_t i, std::int32_t j, std::int32_t* row);
int spx_getgrad(zlmenv* env, zlmlp* lp, std::int32_t j, std::int32_t* head, double* y);

int spx_getweight(zlmenv* env, zlmlp* lp, std::int32_t rcnt, const std::int64_t* begin,
                  const std::int32_t* ind, const double* val, double* weight,
                  std::int32_t dpriind);
int spx_dualfarkas(zlmenv* env, zlmlp* lp, double* y, double* proof);
// The Farkas multipliers of basis position basic (the row the dual simplex
// stopped at, or the best proving one, when basic < 0), oriented and
// sign-restricted as spx_dualfarkas gives them; y may be NULL.
int spx_dual_farkas_row(zlmenv* env, zlmlp* lp, double* y, double* proof, std::int32_t basic);
int spx_get_ray(zlmenv* env, zlmlp* lp, double* d);
// The same; *refuted (when given) is set when the search found a direction
// and the check on the caller's model refused it as a ray.
int spx_get_ray_checked(zlmenv* env, zlmlp* lp, double* d, bool* refuted);
// A simplex run's unbounded status is kept only when the ray query finds a
// ray that holds on the caller's model; otherwise it becomes the run's best
// point (ZLM_STAT_NUM_BEST), as it does when the query fails. 0 or
// ZLMERR_NO_MEMORY (the claim dropped as well).
int spx_confirm_unbounded(zlmenv* env, zlmlp* lp);
// Test hook: while nonzero, each confirmation's ray query answers this code
// in place of its own, and each such answer counts one in the second.
extern int spx_test_ray_query_error;
extern int spx_test_ray_query_replaced;
// An optimal simplex run on an unscaled model whose tiny column (entries
// all below 1e-3) improves the objective towards an infinite bound in its
// own unit, inside the tolerance, becomes unbounded where the ray search
// finds a ray that holds on the caller's model. 0 or ZLMERR_NO_MEMORY.
int spx_confirm_optimal_rays(zlmenv* env, zlmlp* lp);
// Whether an unbounded simplex run's ray holds every row of the caller's
// model to a share of the row's own terms (a unit step's share beyond them
// is rounding), a stricter test than the one that keeps the status.
bool spx_ray_holds_row_by_row(zlmenv* env, zlmlp* lp);
int spx_copypartialbase(zlmenv* env, zlmlp* lp, std::int32_t rcnt, const std::int32_t* rind,
                        const std::int32_t* rstat, std::int32_t ccnt, const std::int32_t* cind,
                        const std::int32_t* cstat);

int spx_pratio(zlmenv* env, zlmlp* lp, std::int32_t* indices, std::int32_t cnt,
               double* downratio, double* upratio, std::int32_t* downleave,
               std::int32_t* upleave, std::int32_t* downleavestatus,
               std::int32_t* upleavestatus, std::int32_t* downstatus, std::int32_t* upstatus);
int spx_dratio(zlmenv* env, zlmlp* lp, std::int32_t* indices, std::int32_t cnt,
               double* downratio, double* upratio, std::int32_t* downenter,
               std::int32_t* upenter, std::int32_t* downstatus, std::int32_t* upstatus);
int spx_mdleave(zlmenv* env, zlmlp* lp, const std::int32_t* indices, std::int32_t cnt,
                double* downratio, double* upratio);
int spx_pivot_api(zlmenv* env, zlmlp* lp, std::int32_t jenter, std::int32_t jleave,
                  std::int32_t leavestat);
// The pivot of spx_pivot_api on internal indices, for callers that hold an
// installed basis: enter is a column of the simplex space, leave_pos a basis
// position, either kAdvNone for the ratio test to choose. No set-up and no
// closing step. 0, kAdvRejected when no partner can be found, or the basis
// change's code.
int spx_pivot_internal(zlmenv* env, zlmlp* lp, std::int32_t enter, std::int32_t leave_pos,
                       std::int32_t leavestat);
int spx_pivot_in(zlmenv* env, zlmlp* lp, const std::int32_t* rows, std::int32_t count);
int spx_pivot_out(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count);
// The work of the two after their argument checks and early answers, for
// callers that checked the problem and the list themselves (the MIP search
// pivots fixed columns out of node problems this way).
int spx_pivot_in_body(zlmenv* env, zlmlp* lp, const std::int32_t* rows, std::int32_t count);
int spx_pivot_out_body(zlmenv* env, zlmlp* lp, const std::int32_t* cols, std::int32_t count);

// The problem written as a SAV file after a random perturbation of size
// eps: of the bounds (primal) or of the costs (dual).
int spx_pperwrite(zlmenv* env, zlmlp* lp, const char* name, double eps);
int spx_pperwrite_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps);
int spx_dperwrite(zlmenv* env, zlmlp* lp, const char* name, double eps);
int spx_dperwrite_dev(zlmenv* env, zlmlp* lp, const char* name, zlmiodevice* dev, double eps);

// Places nonbasic variables (column j, or -1 - i for row i's logical) at
// the given values as superbasics and recomputes the basic values. Indices
// are trusted to lie in -m .. n-1. 0 or 1001.
int spx_set_superbasics(zlmenv* env, zlmlp* lp, std::int32_t cnt, const std::int32_t* indices,
                        const double* values);

int spx_checkpfeas(zlmenv* env, zlmlp* lp, std::int32_t* infeas);
int spx_checkdfeas(zlmenv* env, zlmlp* lp, std::int32_t* infeas);
int spx_checksoln(zlmenv* env, zlmlp* lp, std::int32_t* status);
int spx_setphase2(zlmenv* env, zlmlp* lp);
// Both tests on the installed basis (no set-up, no closing step), recorded
// as the solution's feasibility flags and status: 1 when optimal, else 0.
int spx_check_optimality(zlmenv* env, zlmlp* lp);
// The most violated basic variable in the caller's form (kAdvNone when the
// basis is primal feasible) and, when worst is given, its violation (the
// tolerance when none).
std::int32_t spx_max_primal_infeas(zlmenv* env, zlmlp* lp, double* worst);
// The most violated nonbasic reduced cost in the caller's form (kAdvNone
// when the basis is dual feasible or has no columns) and, when worst is
// given, the most negative value found (minus the tolerance when none).
std::int32_t spx_max_dual_infeas(zlmenv* env, zlmlp* lp, double* worst);

}  // namespace zelmo
