// Small side-effect-free tests of a problem: validity, type, derived records,
// solution kinds and status, and the counts callers see.
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "lu/lu.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "qp/qp.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Hidden parameter that, set to 1, keeps every objective to the convex
// target whatever the optimality target says.
constexpr int kParamNonconvexOff = 1125;

// These are the types whose problem hangs off a base problem, the one lp_resolve_fixed steps to. A
// new fixed type must be added here, or that function would test the fixed problem itself instead
// of its base.
bool is_fixed_type(std::int32_t t) { return t == kProbFixedMilp || t == kProbFixedMiqp || t == kProbFixedMiqcp; }
// Goes by type number alone: 5, 7, 8 and 9. The quadratically constrained types 10 to 13 are not
// in the set, even when such a problem holds a q_obj record.
bool is_qobj_type(std::int32_t t) { return t == kProbQp || t == kProbMiqp || t == kProbFixedMiqp || t == kProbNodeQp; }
// The 0 for a missing solution record equals none of the kAlg codes (kAlgNone is -1), so callers
// can compare the result without testing for the record. lp itself must not be null.
std::int32_t method_of(const zlmlp* lp) { return lp->solution != nullptr ? lp->solution->method : 0; }
// Like method_of, it dereferences lp, so callers test lp for null first or call it behind a
// predicate that has done so.
bool exists(const zlmlp* lp) { return lp->solution != nullptr && lp->solution->exists != 0; }

}  // namespace

// The self test ties validity to the address: a record copied byte for byte to another place still
// points at the old one and fails. Most predicates here call this first, which lets them read
// lp->data without a test of their own.
int lp_is_valid(const zlmlp* lp) {
    return lp != nullptr && lp->data != nullptr && lp->self == lp ? 1 : 0;
}

// Fixed types do not count here, although each has a MIP counterpart: type 1 answers 1, type 3
// answers 0.
int lp_is_mip(const zlmlp* lp) {
    return lp_is_valid(lp) && (lp->probtype == kProbMilp || lp->probtype == kProbMiqp ||
                               lp->probtype == kProbMiqcp);
}

// The same test in the form of a status. A null or invalid problem also gets ZLMERR_NOT_MIP.
int lp_check_mip(const zlmlp* lp) { return lp_is_mip(lp) ? 0 : ZLMERR_NOT_MIP; }

int lp_is_single_problem(const zlmlp* lp) {
    return lp_is_valid(lp) && (!is_fixed_type(lp->probtype) || lp->probtype >= 64);
}

int lp_is_milp_or_fixed(const zlmlp* lp) {
    return lp_is_valid(lp) && (lp->probtype == kProbMilp || lp->probtype == kProbFixedMilp);
}

int lp_is_qp(const zlmlp* lp) { return lp_is_valid(lp) && lp->probtype == kProbQp; }

int lp_is_miqp(const zlmlp* lp) {
    return lp_is_valid(lp) && (lp->probtype == kProbMiqp || lp->probtype == kProbFixedMiqp);
}

int lp_is_miqcp(const zlmlp* lp) {
    return lp_is_valid(lp) && (lp->probtype == kProbMiqcp || lp->probtype == kProbFixedMiqcp);
}

int lp_has_qobj_type(const zlmlp* lp) { return lp_is_valid(lp) && is_qobj_type(lp->probtype); }

// A range test over the enum values 10 to 13, so it depends on the four quadratically constrained
// types staying adjacent in lp_probtype.
int lp_has_qconstr_type(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->probtype >= kProbQcp && lp->probtype <= kProbFixedMiqcp;
}

// Asks for the record, not the type, so it can differ from lp_has_qobj_type in both directions: a
// type 10 problem with a q_obj answers 1 here and 0 there.
int lp_has_qobj(const zlmlp* lp) { return lp_is_valid(lp) && lp->q_obj != nullptr; }
int lp_has_qobj_twin(const zlmlp* lp) { return lp_has_qobj(lp); }
int lp_q_is_separable(const zlmlp* lp) {
    if (!lp_has_qobj_type(lp) || lp->q_obj == nullptr || lp->q_obj->q == nullptr) return 0;
    return lp->q_obj->q->diagonal != 0 ? 1 : 0;
}

// Depends on the environment only, no problem is looked at. Target 3 with parameter 1125 at 0
// gives 1; the same target with 1125 at 1 gives 0.
int lp_nonconvex_target(const zlmenv* env) {
    const int target = param_int(env, ZLM_PARAM_OPTIMALITYTARGET);
    return param_int(env, kParamNonconvexOff) == 0 && (target == 2 || target == 3) ? 1 : 0;
}

int lp_has_nodeqcp(const zlmlp* lp) { return lp_is_valid(lp) && lp->nodeqcp != nullptr; }

// A quadratic objective record makes the answer 0 before any linear coefficient is read. A problem
// without columns counts as having a zero objective.
int lp_objective_is_zero(const zlmlp* lp, detclock* counter) {
    if (!lp_is_valid(lp) || lp->q_obj != nullptr) return 0;
    const lp_data* d = lp->data;
    std::int32_t j = 0;
    while (j < d->ncols && d->obj[j] == 0.0) ++j;
    // The charge is the number of leading zeros passed, not the column count: for objective 0, 0,
    // 5, 0 the scan stops at j = 2 and charges 2.
    if (counter != nullptr) clk_charge(counter, static_cast<std::uint64_t>(j));
    return j == d->ncols ? 1 : 0;
}

int lp_is_scaled(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->data->rowscale != nullptr && lp->data->colscale != nullptr;
}

// Both the pointer array and the character store are required; one without the other counts as no
// names.
int lp_has_col_names(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->data->colname != nullptr && lp->data->colnamestore != nullptr;
}

int lp_has_row_names(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->data->rowname != nullptr && lp->data->rownamestore != nullptr;
}

int lp_has_presolve(const zlmlp* lp) { return lp_is_valid(lp) && lp->presolve != nullptr; }

// *out is written only when lp is of a fixed type. For other types it keeps what the caller put
// there, so a caller that goes on with *out has to set it to lp beforehand.
int lp_resolve_fixed(zlmlp* lp, zlmlp** out) {
    if (lp == nullptr) return 0;
    if (is_fixed_type(lp->probtype)) {
        lp = lp->base;
        if (out != nullptr) *out = lp;
    }
    // After a step to the base this judges the base, so a fixed problem with a null base answers
    // 0, with *out null as well.
    return lp_is_valid(lp);
}

int lp_resolve_fixed_twin(zlmlp* lp, zlmlp** out) { return lp_resolve_fixed(lp, out); }

// ---------------------------------------------------------------- derived records

int lp_has_basis_record(const zlmlp* lp) { return lp_is_valid(lp) && lp->basis != nullptr; }

// A basis record may exist with only some of its arrays, so each kind of content has its own test.
// This one needs the statuses of both columns and rows.
int lp_has_basis(const zlmlp* lp) {
    return lp_has_basis_record(lp) && lp->basis->cstat != nullptr && lp->basis->rstat != nullptr;
}

int lp_has_basis_values(const zlmlp* lp) {
    return lp_has_basis_record(lp) && lp->basis->xstart != nullptr && lp->basis->sstart != nullptr;
}

int lp_has_basis_duals(const zlmlp* lp) {
    return lp_has_basis_record(lp) && lp->basis->djstart != nullptr && lp->basis->pistart != nullptr;
}

int lp_has_pnorms(const zlmlp* lp) {
    return lp_has_basis_record(lp) && lp->basis->pnorm != nullptr && lp->basis->pnorm_row != nullptr;
}

// Besides the arrays, a nonzero count is needed: allocated but unfilled norms answer 0.
int lp_has_dnorms(const zlmlp* lp) {
    return lp_has_basis_record(lp) && lp->basis->dnorm != nullptr &&
           lp->basis->dnorm_head != nullptr && lp->basis->ndnorm != 0;
}

int lp_has_factor(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->factor != nullptr && lp->factor->factored != 0;
}

int lp_factor_second_flag(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->factor != nullptr && lp->factor->factored_held != 0;
}

// Either simplex state is enough. Only null is ruled out here; the validity of the problem is not
// checked.
int lp_has_row_estimate(const zlmlp* lp) {
    if (lp == nullptr) return 0;
    if (lp->pspx != nullptr && lp->pspx->estimate.state != 0) return 1;
    if (lp->dspx != nullptr && lp->dspx->estimate.state != 0) return 1;
    return 0;
}

int lp_dual_pricing_active(const zlmlp* lp) {
    return lp != nullptr && lp->dspx != nullptr && lp->dspx->norms != nullptr &&
           lp->dspx->norms->valid != 0;
}

int lp_simplex_record_flag(const zlmlp* lp) {
    return lp != nullptr && lp->spx_work != nullptr && lp->spx_work->start_ready != 0;
}

// ---------------------------------------------------------------- solutions

int lp_has_solution_record(const zlmlp* lp) { return lp != nullptr && lp->solution != nullptr; }

// Methods 1, 2 and 8 to 10 count, but not on a quadratic-objective type: there methods 1 and 2 are
// reported by lp_solution_is_qp_simplex instead, so the two never both answer 1.
int lp_solution_is_simplex(const zlmlp* lp) {
    if (lp == nullptr) return 0;
    std::int32_t m = method_of(lp);
    bool simplex = m == kAlgPrimal || m == kAlgDual || (m >= kAlgPivotIn && m <= kAlgPivot);
    return simplex && !lp_has_qobj_type(lp);
}

int lp_solution_is_qp_simplex(const zlmlp* lp) {
    std::int32_t m = lp != nullptr ? method_of(lp) : 0;
    return lp_has_qobj_type(lp) && (m == kAlgPrimal || m == kAlgDual);
}

// This and the next four look at the method code only. A record prepared for a method but not yet
// marked as existing passes them; the lp_has_ forms add that mark.
int lp_solution_is_feasopt(const zlmlp* lp) { return lp != nullptr && method_of(lp) == kAlgFeasopt; }
int lp_solution_is_robust(const zlmlp* lp) { return lp != nullptr && method_of(lp) == kAlgRobust; }
int lp_solution_is_barrier(const zlmlp* lp) { return lp != nullptr && method_of(lp) == kAlgBarrier; }
int lp_solution_is_primal_simplex(const zlmlp* lp) { return lp != nullptr && method_of(lp) == kAlgPrimal; }
int lp_solution_is_dual_simplex(const zlmlp* lp) { return lp != nullptr && method_of(lp) == kAlgDual; }

int lp_has_simplex_solution(const zlmlp* lp) { return lp_solution_is_simplex(lp) && exists(lp); }
int lp_has_qp_simplex_solution(const zlmlp* lp) { return lp_solution_is_qp_simplex(lp) && exists(lp); }
int lp_has_barrier_solution(const zlmlp* lp) { return lp_solution_is_barrier(lp) && exists(lp); }

// Each method is held to its own side: primal simplex to pfeas, dual simplex to dfeas. With method
// 2, dfeas 0 and pfeas 1 the answer is 1. The pivoting methods 8 to 10 have no such side and
// answer 0.
int lp_simplex_solution_own_infeasible(const zlmlp* lp) {
    if (!lp_has_simplex_solution(lp)) return 0;
    std::int32_t m = method_of(lp);
    if (m == kAlgPrimal) return lp->solution->pfeas != 1;
    if (m == kAlgDual) return lp->solution->dfeas != 1;
    return 0;
}

int lp_has_basic_primal(const zlmlp* lp) { return lp_has_simplex_solution(lp) && lp->status != 0; }
int lp_has_qp_basic_primal(const zlmlp* lp) { return lp_has_qp_simplex_solution(lp) && lp->status != 0; }
int lp_has_feasopt_status(const zlmlp* lp) {
    return lp_solution_is_feasopt(lp) && exists(lp) && lp->status != 0;
}
// Benders is recognized by the problem, not by the method code in its solution record.
int lp_has_benders_status(const zlmlp* lp) {
    return bend_is_original_problem(lp) && exists(lp) && lp->status != 0;
}
int lp_has_barrier_status(const zlmlp* lp) { return lp_has_barrier_solution(lp) && lp->status != 0; }
int lp_has_robust_solution(const zlmlp* lp) { return lp_solution_is_robust(lp) && exists(lp); }

// A solution counts only with a nonzero status beside it, whichever method made it. Thus clearing
// the status hides the solution from this test while the record stays.
int lp_has_any_solution(const zlmlp* lp) {
    if (lp == nullptr) return 0;
    if (lp_has_basic_primal(lp) || lp_has_qp_basic_primal(lp)) return 1;
    bool other = (lp_solution_is_feasopt(lp) || lp_solution_is_robust(lp) ||
                  bend_is_original_problem(lp) || lp_solution_is_barrier(lp)) &&
                 exists(lp);
    return other && lp->status != 0;
}

int lp_has_optimal_or_infeas_solution(const zlmlp* lp) {
    return lp_has_any_solution(lp) && (lp->status == 1 || lp->status == 5);
}

int lp_has_optimal_solution(const zlmlp* lp) { return lp_has_any_solution(lp) && lp->status == 1; }

// Reads the feasibility flag alone, without asking whether the solution is marked as existing.
int lp_solution_primal_feasible(const zlmlp* lp) {
    return lp != nullptr && lp->solution != nullptr && lp->solution->pfeas == 1;
}
int lp_solution_dual_feasible(const zlmlp* lp) {
    return lp != nullptr && lp->solution != nullptr && lp->solution->dfeas == 1;
}
int lp_has_dual_solution(const zlmlp* lp) {
    return lp != nullptr && exists(lp) && lp->solution->pi != nullptr && lp->solution->dj != nullptr;
}
int lp_solution_has_primal_superbasics(const zlmlp* lp) {
    return lp != nullptr && lp->solution != nullptr && lp->solution->psuper.count > 0;
}
int lp_solution_has_dual_superbasics(const zlmlp* lp) {
    return lp != nullptr && lp->solution != nullptr && lp->solution->dsuper.count > 0;
}

// Tells whether the last simplex result still meets the tolerances in force now. The tolerances
// used must be no looser than the current ones: a run made at 1e-6 fails once the parameter is
// tightened to 1e-9, even with zero infeasibility.
int lp_solution_within_tols(zlmenv* env, const zlmlp* lp) {
    if (lp == nullptr || lp->spx_work == nullptr || (lp->pspx == nullptr && lp->dspx == nullptr))
        return 0;
    const double eprhs = param_dbl(env, kParamEpRhs);
    const double epopt = param_dbl(env, kParamEpOpt);
    const double epmrk = param_dbl(env, kParamEpMarkowitz);
    const spx_work* w = lp->spx_work;
    // When both simplex states are present, the primal one supplies both infeasibilities.
    double dinf = lp->pspx != nullptr ? lp->pspx->dual_infeas : lp->dspx->dual_infeas;
    double pinf = lp->pspx != nullptr ? lp->pspx->primal_infeas : lp->dspx->primal_infeas;
    // The 1e-10 allowance absorbs rounding in the Markowitz value and the measured
    // infeasibilities; the two tolerances are compared exactly.
    return w->feas_tol_used <= eprhs && w->opt_tol_used <= epopt &&
           w->markowitz - 1e-10 <= epmrk && dinf - 1e-10 <= epopt && pinf - 1e-10 <= eprhs;
}

// ---------------------------------------------------------------- status

int lp_status_unbounded(const zlmlp* lp) {
    return lp_is_valid(lp) && (lp->status == 2 || lp->status == 4 || lp->status == 21);
}
int lp_status_obj_limit(const zlmlp* lp) {
    return lp_is_valid(lp) && (lp->status == 12 || lp->status == 22);
}
int lp_status_user_abort(const zlmlp* lp) { return lp_is_valid(lp) && lp->status == 13; }
int lp_status_it_limit(const zlmlp* lp) { return lp_is_valid(lp) && lp->status == 10; }
int lp_status_time_limit(const zlmlp* lp) { return lp_is_valid(lp) && lp->status == 11; }
int lp_status_dettime_limit(const zlmlp* lp) { return lp_is_valid(lp) && lp->status == 25; }
// Everything but 1, 2, 3 and 5 counts, including 0 and the limit statuses. An invalid problem
// answers 0, so 0 does not prove that it was solved.
int lp_status_not_solved(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->status != 1 && lp->status != 2 && lp->status != 3 &&
           lp->status != 5;
}

// Statuses 1, 5, 6 and 20 are final whatever the flag. Without the flag nothing else is; with it,
// everything is except a user abort (13) and the iteration, time and deterministic time limits
// (10, 11, 25). Status 0 therefore answers 0 or 1 depending on the flag.
int lp_status_is_final(const zlmlp* lp, int flag) {
    bool valid = lp_is_valid(lp);
    std::int32_t s = lp != nullptr ? lp->status : 0;
    if (valid && (s == 1 || s == 5 || s == 6 || s == 20)) return 1;
    if (!flag) return 0;
    if (valid && s == 13) return 0;
    if (s == 10 || s == 11 || s == 25) return 0;
    return 1;
}

// The order of the tests matters: a copy kept in step answers 1 even at status 1, where otherwise
// statuses 1, 2, 3 and 5 answer 0. Without a presolved copy any remaining status answers 1.
int lp_presolve_has_start(const zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    if (lp->presolve != nullptr && lp->presolve->keep_mode != 0) return 1;
    if (lp->status == 1 || lp->status == 2 || lp->status == 3 || lp->status == 5) return 0;
    if (lp->presolve == nullptr) return 1;
    const zlmlp* r = lp->presolve->reduced_lp;
    if (r == nullptr) return 0;
    // The start is looked for in the reduced problem, not in lp: a basis, start values or a
    // barrier record will do.
    return lp_has_basis(r) || lp_has_basis_values(r) || (r != nullptr && r->barrier != nullptr);
}

// Whether the stored presolved copy was made for this method (2100000000:
// any) under the presolve settings in force now; a copy made under other
// settings would hand the optimizer a different reduced problem.
int lp_presolve_params_match(const zlmenv* env, const zlmlp* lp, int method) {
    if (!lp_is_valid(lp) || lp->presolve == nullptr) return 0;
    const presolve_state* ps = lp->presolve;
    if (method != 2100000000 && ps->method != method) return 0;
    // The settings are compared with those recorded in the presolve state, so changing any of the
    // five and then setting it back makes the copy match again.
    return ps->p_preind == param_int(env, ZLM_PARAM_PREIND) && ps->p_prepass == param_int(env, ZLM_PARAM_PREPASS) &&
                   ps->p_reduce == param_int(env, ZLM_PARAM_REDUCE) &&
                   ps->p_prelinear == param_int(env, ZLM_PARAM_PRELINEAR) &&
                   ps->p_predual == param_int(env, ZLM_PARAM_PREDUAL)
               ? 1
               : 0;
}

// ---------------------------------------------------------------- counts

std::int32_t lp_num_cols(const zlmenv*, const zlmlp* lp) {
    // Nothing is flushed: with 100 stored and 5 waiting columns the answer is 105 and the cache
    // stays as it is. Index checks such as the one in pre_chg_obj use this count, so a waiting
    // column is already a legal index.
    if (!lp_is_valid(lp)) return 0;
    const chg_cache* c = lp->data->cache;
    return lp->data->ncols + (c != nullptr && !c->empty ? c->col_count : 0);
}

std::int32_t lp_num_rows(const zlmenv*, const zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    const chg_cache* c = lp->data->cache;
    return lp->data->nrows + (c != nullptr && !c->empty ? c->row_count : 0);
}

}  // namespace zelmo
