// The primal simplex from the slack basis or a given one to its final status, for the
// optimizer entry points and for tests that link the library's objects.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct primal_outcome {
    int status;                 // ZLM_STAT_* of the run
    double objective;           // in the problem's sense, with its offset
    std::int64_t iterations;
    std::int64_t phase1_iterations;
    std::int64_t factorizations;
    std::int32_t shifts;
    double primal_infeas;       // largest bound or row violation left
    std::int64_t steep_from;    // iteration from which steepest edge priced, -1 never
    std::int32_t unscaled_retry;  // the scaled optimum failed the unscaled problem and was redone unscaled
    std::int64_t superbasics;     // superbasic columns the start values made
    std::int64_t pushes;          // superbasic pushes and exchanges made
    std::int32_t extended;        // the factor computed in extended precision at the end
    std::int32_t factor_kept = 0;  // the final factor stays with the problem, its basis in keep
};

// The basis a node relaxation's optimal primal run leaves with its fresh
// final factor: the head, the basic values by position (working units) and
// the statuses of the logical columns ncols .. ncols + nlogical - 1, which
// the caller's statuses do not carry. Every array lives in block, which
// pspx_leave_kept_factor frees. The solution record must name all of it
// before anything reads the head: the basis operations and the dual's test
// of the head read the statuses of every column of the working space, the
// branching's readers the basic values by position.
struct primal_kept_factor {
    void* block = nullptr;
    std::int32_t* head = nullptr;
    double* xbasic = nullptr;
    std::int32_t* logical = nullptr;
    std::int32_t nlogical = 0;
};

// Basis statuses in the caller's terms: per column 0 at lower, 1 basic,
// 2 at upper, 3 free at zero or superbasic; per row 1 when its slack (or
// range column) is basic, 2 when a ranged row sits at the upper end of its
// range, else 0. Start values (per structural column, in the problem's
// internal units) make the nonbasic columns that lie inside their bounds
// superbasic at their values: all of them over the slack basis, the ones
// with start status 3 over given statuses.
struct primal_basis {
    const std::int32_t* start_cstat;  // with start_rstat: the start, else the slack basis
    const std::int32_t* start_rstat;
    std::int32_t* cstat;              // the final statuses, or NULL
    std::int32_t* rstat;
    const double* start_x = nullptr;
    // Without a start: 1 tries the primal crash before the slack basis.
    std::int32_t crash = 1;
    // Steepest-edge weights stored with the start (by structural column,
    // count of them, and by row), or NULL; used only when they fit it.
    const double* start_cnorm = nullptr;
    const double* start_rnorm = nullptr;
    std::int32_t start_ncnorm = 0;
    // Out: the final steepest-edge weights in the same form (0 for a basic
    // variable), with *ncnorm the count, or -1 when the run priced otherwise.
    double* cnorm = nullptr;
    double* rnorm = nullptr;
    std::int32_t* ncnorm = nullptr;
    // Out: 1 when the run started from the stored weights.
    std::int32_t* norms_used = nullptr;
    // The call the solve finishes: the iterations its earlier runs made
    // (the log numbers on from them, so that this run's log continues
    // theirs instead of starting afresh).
    std::int64_t logged_before = 0;
    // Or NULL: an optimal run on a node relaxation leaves its final factor
    // with the problem and the basis it is of here, for the dual run that
    // takes the final basis over (see pspx_keep_final_factor).
    primal_kept_factor* keep = nullptr;
};

// After the run's results are installed in the problem's solution record
// (installed: that succeeded), the kept basis goes into it (head, basic
// values, every logical column's status) when the factor still is that
// basis's; otherwise the factor is dropped. The block is freed either way.
void pspx_leave_kept_factor(zlmenv* env, zlmlp* lp, primal_kept_factor* kept, bool installed);

// Pricing: 0 automatic (partial pricing, which gives way to devex or
// steepest edge), -1 partial pricing throughout, 4 Dantzig over all
// columns, 1 devex, 2 steepest edge from exact weights, 3
// steepest edge from reference weights of 1. Any other value answers 1257.
// x receives the structural values (ncols entries), pi the row duals
// (nrows entries) in the problem's sense; either may be NULL. opt_tol: the
// optimality tolerance of the run, 0 for the parameter's.
int pspx_solve(zlmenv* env, zlmlp* lp, std::int32_t pricing, primal_outcome* out, double* x,
               double* pi = nullptr, primal_basis* basis = nullptr, double opt_tol = 0.0);
// Whether the statuses name a basis whose basic values lie within their
// bounds (at the feasibility tolerance); 0 or the factorization's code.
// The test reuses the factor a dual run left when the statuses name its
// head, and keeps it; otherwise it factors the basis on its own.
int pspx_basis_feasible(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat,
                        int* feasible);
// The same test on the factor a dual run left, when the statuses name the
// head of the problem's solution record and that factor is still the one
// the run ended on: *answered true with *feasible its answer; otherwise
// *answered false and nothing is changed. The factor and the solution
// record are only read. 0 or the solve's code.
int pspx_kept_basis_feasible(zlmenv* env, zlmlp* lp, const std::int32_t* cstat, const std::int32_t* rstat,
                             int* feasible, bool* answered);

// Moves every superbasic variable of the problem's solution record (set up
// by spx_prepare_basis and spx_set_superbasics) to a bound or into the
// basis with the primal simplex's push steps, and stores the basis reached
// as the problem's basis. A push step shorter than limit is not taken;
// -1e75 takes every step. The second argument is reserved (NULL). A basis
// whose values are not primal feasible is stored unchanged. 0, 1262, 1001
// or the factorization's code.
int spx_push_superbasics(zlmenv* env, zlmlp* lp, void* none, double limit);

}  // namespace zelmo
