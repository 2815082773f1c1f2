// Small read-only queries on a problem and its last solution: iteration
// counters, superbasic counts, the diverging variable of an unbounded or
// infeasible simplex result, and the texts of solution status codes (the
// long ones answer callers, the short ones go into the node log).
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {

namespace {

struct status_row {
    std::int32_t code;
    const char* text;
    const char* brief;
};

// In this order; the row with code 0 ends the table.
constexpr status_row kStatusTable[] = {
    {1, "optimal", "optimal"},
    {2, "unbounded", "unbounded"},
    {3, "infeasible", "infeasible"},
    {12, "objective limit exceeded", "obj limit exceeded"},
    {15, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {14, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {17, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {16, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {19, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {18, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {126, "feasopt aborted", "feasopt aborted"},
    {21, "primal objective limit exceeded", "prim olim exceeded"},
    {22, "dual objective limit exceeded", "dual olim exceeded"},
    {24, "satisfies first-order optimality conditions", "first order"},
    {4, "unbounded or infeasible", "unbd or infeasible"},
    {5, "optimal with unscaled infeasibilities", "opt/unscaled inf."},
    {20, "optimal face unbounded", "opt face unbounded"},
    {6, "non-optimal", "non-optimal"},
    {10, "iteration limit exceeded", "iter lim exceeded"},
    {11, "time limit exceeded", "time lim exceeded"},
    {25, "deterministic time limit exceeded", "dettilim exceeded"},
    {13, "user aborted", "user aborted"},
    {30, "conflict feasible", "conflict feasible"},
    {31, "minimal conflict", "minimal conflict"},
    {32, "non-minimal conflict", "non-min conflict"},
    {33, "conflict time limit exceeded", "conf timelim exc."},
    {39, "conflict deterministic time limit exceeded", "conf dettilim exc."},
    {34, "conflict iteration limit exceeded", "conf iterlim exc."},
    {35, "conflict node limit exceeded", "conf nodelim exc."},
    {36, "conflict objective limit exceeded", "conf objlim exc."},
    {37, "conflict memory limit exceeded", "conf memlim exc."},
    {38, "conflict user abort", "conf user abort"},
    {23, "feasible solution", "feasible solution"},
    {101, "integer optimal solution", "int optimal sol."},
    {102, "integer optimal, tolerance", "int optimal (tol)"},
    {103, "integer infeasible", "integer infeasible"},
    {104, "solution limit exceeded", "sol limit exceeded"},
    {105, "node limit exceeded", "node lim exc, feas"},
    {106, "node limit exceeded, no integer solution", "node lim, no sol"},
    {107, "time limit exceeded", "time lim exc, feas"},
    {108, "time limit exceeded, no integer solution", "time lim, no sol"},
    {131, "deterministic time limit exceeded", "dettilim exc, feas"},
    {132, "deterministic time limit exceeded, no integer solution", "dettilim, no sol"},
    {109, "error termination", "error, feasible"},
    {110, "error termination, no integer solution", "error, no solution"},
    {111, "memory limit exceeded", "memory lim, feas"},
    {112, "memory limit exceeded, no integer solution", "memory lim, no sol"},
    {113, "aborted", "aborted, feasible"},
    {114, "aborted, no integer solution", "aborted, no sol"},
    {115, "integer optimal with unscaled infeasibilities", "opt, unscaled inf"},
    {116, "error termination", "error, feas, tree"},
    {117, "error termination, no integer solution, no tree", "error, no sol,tree"},
    {118, "integer unbounded", "integer unbounded"},
    {119, "integer infeasible or unbounded", "int inf or unbound"},
    {121, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {120, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {123, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {122, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {125, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {124, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {127, "integer feasible solution", "integer feasible"},
    {128, "populate solution limit exceeded", "populate sol limit exceeded"},
    {129, "all reachable solutions enumerated, integer optimal", "enum completed"},
    {130, "all reachable solutions enumerated, pool tolerance", "enum (tol) compltd"},
    {203, "iteration limit exceeded", "iter lim exc, feas"},
    {204, "iteration limit exceeded, no integer solution", "iter limit, no sol"},
    {133, "constructed relaxation is unbounded", "relaxation unbounded"},
    {40, "master problem in Benders is unbounded", "master problem unbounded"},
    {134, "master problem in Benders is unbounded", "master problem unbounded"},
    {41, "master did not converge", "no convergence"},
    {0, nullptr, nullptr},
};

const status_row* find_status(int code) {
    for (const status_row* r = kStatusTable; r->code != 0; ++r)
        if (r->code == code) return r;
    return nullptr;
}

// Shared steps of the iteration counters: the solution must be of a kind
// that keeps the counter.
std::int64_t counter_of(zlmenv* env, zlmlp* lp, int* status, int which, bool phase1) {
    if (status != nullptr) *status = 0;
    int rc = q_open(env, &lp);
    if (rc == 0) {
        const bool ok = phase1 ? lp_has_simplex_solution(lp) || lp_has_qp_simplex_solution(lp)
                               : lp_has_simplex_solution(lp) || lp_has_qp_simplex_solution(lp) ||
                                     lp_has_barrier_solution(lp);
        if (!ok) rc = ZLMERR_NO_SOLN;
    }
    if (rc != 0) {
        if (status != nullptr) *status = rc;
        return 0;
    }
    return lp->solution->counters[which];
}

int superbasic_count(zlmenv* env, zlmlp* lp, int* status, bool primal) {
    if (status != nullptr) *status = 0;
    int rc = chg_flush(env, lp);
    if (rc == 0) {
        const bool has = primal ? lp_solution_has_primal_superbasics(lp)
                                : lp_solution_has_dual_superbasics(lp);
        if (!has) rc = ZLMERR_SBASE_INCOMPAT;
    }
    if (rc != 0) {
        if (status != nullptr) *status = rc;
        return 0;
    }
    return primal ? lp->solution->psuper.count : lp->solution->dsuper.count;
}

}  // namespace

char* lp_get_statstring(int code, char* buf) {
    const status_row* r = find_status(code);
    std::strcpy(buf, r != nullptr ? r->text : "Unknown status value");
    return r != nullptr ? buf : nullptr;
}

char* lp_get_statstring_short(int code, char* buf) {
    const status_row* r = find_status(code);
    std::strcpy(buf, r != nullptr ? r->brief : "Unknown stat value");
    return r != nullptr ? buf : nullptr;
}

std::int64_t lp_get_itcnt(zlmenv* env, zlmlp* lp, int* status) {
    return counter_of(env, lp, status, kCntSimplex, false);
}

std::int64_t lp_get_baritcnt(zlmenv* env, zlmlp* lp, int* status) {
    return counter_of(env, lp, status, kCntBarrier, false);
}

std::int64_t lp_get_phase1cnt(zlmenv* env, zlmlp* lp, int* status) {
    return counter_of(env, lp, status, kCntPhase1, true);
}

std::int64_t lp_get_itcnt_other(zlmenv* env, zlmlp* lp) {
    int status = 0;
    const std::int64_t n = counter_of(env, lp, &status, kCntOther, false);
    if (status != 0) err_report(env, &status);
    return status != 0 ? 0 : n;
}

std::int64_t lp_solution_counter(const zlmlp* lp, int which) {
    return lp->solution != nullptr ? lp->solution->counters[which] : 0;
}

int lp_get_psbcnt(zlmenv* env, zlmlp* lp, int* status) {
    return superbasic_count(env, lp, status, true);
}

int lp_get_dsbcnt(zlmenv* env, zlmlp* lp, int* status) {
    return superbasic_count(env, lp, status, false);
}

int lp_get_ijdiv(zlmenv* env, zlmlp* lp, int* idiv, int* jdiv) {
    if (idiv != nullptr) *idiv = -1;
    if (jdiv != nullptr) *jdiv = -1;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_has_basic_primal(lp)) return ZLMERR_NO_SOLN;
    const std::int32_t m = lp->solution->method;
    if (m == kAlgPrimal && lp->status != kStatUnbounded) return ZLMERR_NOT_UNBOUNDED;
    if (m == kAlgDual && lp->status != kStatInfeasible) return ZLMERR_NOT_DUAL_UNBOUNDED;
    if (idiv == nullptr || jdiv == nullptr) return ZLMERR_NULL_POINTER;
    const std::int32_t p = lp->solution->sol_mark;
    if (p < 0) return ZLMERR_NO_SOLN;
    const lp_data* d = lp->data;
    if (p < d->ncols) {
        *jdiv = p;
    } else if (p < d->ncols_rng) {
        *idiv = d->matind[d->matbeg[p]];
    } else if (p - d->ncols_rng < d->ncols_slk - d->ncols_rng) {
        *idiv = d->slack_rows[p - d->ncols_rng];
    } else {
        // A position the slack list does not know names no variable.
        return ZLMERR_NO_SOLN;
    }
    return 0;
}

}  // namespace zelmo
